#!/usr/bin/env python3
"""velkano-cli on an idle line: what stations cost while nothing happens on them.

16 stations waiting for their phones (simulated phones that are never switched on), on a
terminal of 120 x 40, so that the board is drawn; then, their simulators ended, the same 16
stations waiting for their ports to come back (--loop --keep-going). Each spell's CPU is
read from /proc's counters of the flasher's threads over 20 s (% of one core: the
scheduler's run time, with the 10 ms ticks of user and system time beside it), and each
thread's wake-ups a second (the times it went to sleep). Then one ignition try taken
apart: one station waiting for its phone under strace -c, its system calls per try. And
the floor: ignition_floor.c (built here with cc), the same tries on as many lines and
nothing else, measured the same way.
With --compare OTHER, OTHER (another velkano-cli) is measured in the same run, side by side.
"""
import argparse
import contextlib
import fcntl
import os
import pathlib
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from gui_bench import cpu_seconds  # noqa: E402
from simphone import SimPhone  # noqa: E402

FLOOR_SOURCE = pathlib.Path(__file__).resolve().parent / "ignition_floor.c"
NEVER_ON_MS = str(0xFFFFFFFF)  # the simulator's longest power-on time: 49 days
SAY_TIMEOUT_S = 60.0


class TerminalFlasher:
    """velkano-cli on a pseudo-terminal of 120 x 40; what it writes is read as it comes."""

    def __init__(self, command):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        self.master = master
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.text = ""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 1)
                if not ready:
                    continue
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.text += chunk.decode(errors="replace")

    def wait_said(self, words, times):
        """Waits until the flasher has said words times over, less once for each station that
        ended on an error (a terminal another program holds); how many said it."""
        deadline = time.monotonic() + SAY_TIMEOUT_S
        while time.monotonic() < deadline:
            with self.lock:
                said, ended = self.text.count(words), self.text.count("Error: ")
            if said >= times - ended:
                return said
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        sys.exit(f"bench --idle: the flasher did not say {words!r} {times} times:\n{self.text[-2000:]}")

    def stop(self):
        """Ctrl-C, as at the terminal: to the flasher's whole group (strace and what it runs)."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.close(self.master)


def thread_counters(pid):
    """Each thread's (nanoseconds on a CPU, times it went to sleep), from the scheduler's
    own counters: exact, where /proc's user and system times are counted in 10 ms ticks."""
    counters = {}
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            ran = int((task / "schedstat").read_text().split()[0])
            status = (task / "status").read_text()
        except (OSError, ValueError, IndexError):
            continue  # a thread that ended meanwhile
        sleeps = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M).group(1))
        counters[task.name] = (ran, sleeps)
    return counters


def spell(pid, seconds):
    """Over seconds: % of a core (the scheduler's count, and /proc's ticks beside it) and
    each thread's wake-ups a second, most first."""
    start_threads, start_ticks, start = thread_counters(pid), cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    end_threads, end_ticks, took = thread_counters(pid), cpu_seconds(pid), time.monotonic() - start
    ran = sum(end_threads[t][0] - start_threads.get(t, (0, 0))[0] for t in end_threads)
    wakes = sorted(((end_threads[t][1] - start_threads.get(t, (0, 0))[1]) / took for t in end_threads), reverse=True)
    return dict(percent=100 * ran / 1e9 / took, tick_percent=100 * (end_ticks - start_ticks) / took, wakes=wakes)


def wakes_text(wakes):
    """Threads' wake-ups a second, alike ones grouped: "16 x 33.1, 1 x 1.0, 2 x 0"."""
    groups = []
    for rate in wakes:
        shown = f"{rate:.1f}" if rate >= 0.05 else "0"
        if groups and groups[-1][1] == shown:
            groups[-1][0] += 1
        else:
            groups.append([1, shown])
    return ", ".join(f"{n} x {shown}" for n, shown in groups)


def idle_line(cli, sim, stations, seconds, settle):
    """% of a core: stations waiting for phones, then the same waiting for their ports.

    The stations open the simulators' links, not their terminals: a terminal's name is
    taken again by the next pseudo-terminal anybody makes, a link of the bench's own is not."""
    with contextlib.ExitStack() as stack:
        links = pathlib.Path(stack.enter_context(tempfile.TemporaryDirectory(prefix="velkano-idle-")))
        sims = [stack.enter_context(SimPhone(sim, "--power-on-ms", NEVER_ON_MS, "--link", links / f"line{i}"))
                for i in range(stations)]
        ports = [a for i in range(stations) for a in ("--port", str(links / f"line{i}"))]
        flasher = TerminalFlasher([str(cli), "flash", *ports, "--pack", "1", "--loop", "--keep-going"])
        stack.callback(flasher.stop)
        waiting = flasher.wait_said("Waiting for ignition", stations)
        time.sleep(settle)
        phones = spell(flasher.process.pid, seconds)
        for s in sims:
            s.close()  # its terminal and link go: the station waits for it to come back
        flasher.wait_said("to come back", waiting)
        time.sleep(settle)
        ports = spell(flasher.process.pid, seconds)
    return waiting, phones, ports


def floor_line(sim, stations, seconds, settle):
    """The same spell for ignition_floor.c (built here): the least those tries can cost."""
    with contextlib.ExitStack() as stack:
        work = pathlib.Path(stack.enter_context(tempfile.TemporaryDirectory(prefix="velkano-floor-")))
        program = work / "ignition_floor"
        subprocess.run(["cc", "-O2", "-pthread", "-o", str(program), str(FLOOR_SOURCE)], check=True)
        sims = [stack.enter_context(SimPhone(sim, "--power-on-ms", NEVER_ON_MS, "--link", work / f"line{i}"))
                for i in range(stations)]
        floor = stack.enter_context(subprocess.Popen([str(program), *(str(work / f"line{i}") for i in range(stations))],
                                                     stdout=subprocess.PIPE, text=True))
        stack.callback(floor.kill)
        if floor.stdout.readline().strip() != "trying":
            sys.exit("bench --idle: ignition_floor did not start")
        time.sleep(settle)
        return spell(floor.pid, seconds)


def one_try(cli, sim, seconds):
    """One station waiting for its phone under strace -c: (tries, calls a try, {call: count a try})."""
    with SimPhone(sim, "--power-on-ms", NEVER_ON_MS) as phone, \
            tempfile.NamedTemporaryFile("r", suffix=".strace") as counts:
        flasher = TerminalFlasher(["strace", "-f", "-c", "-o", counts.name, str(cli), "flash", "--port", phone.port,
                                   "--pack", "1", "--loop"])
        try:
            flasher.wait_said("Waiting for ignition", 1)
            time.sleep(seconds)
        finally:
            flasher.stop()
        calls = {}
        for line in counts.read().splitlines():
            match = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
            if match and match.group(2) != "total":
                calls[match.group(2)] = int(match.group(1))
    tries = calls.get("write", 0)
    if tries == 0:
        sys.exit("bench --idle: strace saw no ignition byte written")
    return tries, sum(calls.values()) / tries, {name: n / tries for name, n in calls.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/linux", type=pathlib.Path)
    parser.add_argument("--compare", type=pathlib.Path, help="another velkano-cli, measured beside this build's")
    parser.add_argument("--stations", default=16, type=int)
    parser.add_argument("--seconds", default=20.0, type=float, help="each spell measured (20)")
    parser.add_argument("--settle", default=2.0, type=float, help="after the stations said they wait (2)")
    args = parser.parse_args()
    sim = args.build / "sim" / "velkano-phone-sim"
    programs = [("this build", args.build / "src" / "cli" / "velkano-cli")]
    if args.compare:
        programs.append((str(args.compare), args.compare))

    print(f"Velkano bench --idle, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; "
          f"load average before: {os.getloadavg()[0]:.2f} on {os.cpu_count()} CPUs")
    for name, cli in programs:
        waiting, phones, ports = idle_line(cli, sim, args.stations, args.seconds, args.settle)
        print(f"  {name}: {waiting} stations waiting for phones {phones['percent']:6.3f} % of a core "
              f"(aim: under 1 % for 16; in /proc's ticks {phones['tick_percent']:.2f} %); "
              f"waiting for their ports {ports['percent']:6.3f} % (aim: under 0.1 %; "
              f"in ticks {ports['tick_percent']:.2f} %)")
        print(f"    wake-ups a second by thread, waiting for phones: {wakes_text(phones['wakes'])}")
        print(f"    waiting for their ports: {wakes_text(ports['wakes'])}")
    floor = floor_line(sim, args.stations, args.seconds, args.settle)
    print(f"  the floor (ignition_floor.c: the tries alone, a thread a line): {args.stations} lines "
          f"{floor['percent']:6.3f} % of a core; wake-ups a second by thread: {wakes_text(floor['wakes'])}")
    for name, cli in programs:
        tries, per_try, calls = one_try(cli, sim, 5.0)
        top = ", ".join(f"{call} {n:.2f}" for call, n in sorted(calls.items(), key=lambda c: -c[1])[:6])
        print(f"  {name}: one ignition try (strace -c, {tries} tries): {per_try:.2f} system calls ({top})")
    print(f"  load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
