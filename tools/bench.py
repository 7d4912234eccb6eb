#!/usr/bin/env python3
"""velkano-cli against simulated phones pacing the wire at the real speeds, in one run.

One station: each phone's wall time against the wire-time bound for the bytes actually
exchanged (11 bits a byte at 28800 and 115200 bit/s, plus the phone's own erase time), the
median of the phones' ratios, and that wall time split: the wire-time bound, the simulator's
own lateness in handing over each reply, the flasher's turnarounds (a reply's last byte handed
over to the flasher's next bytes seen, on the simulator's clock) and what is left; then one
more phone with the flasher's system calls traced by perf, for the flasher's own part of
a turnaround (its poll's return to its next write). Two and four stations in one flasher: phones per hour against
one station's; the flasher's CPU time per station and its peak memory. One station behind an
adapter's latency timer of 1 and 16 ms: seconds a phone and phones per hour.
"""
import argparse
import contextlib
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from simphone import SimPhone  # noqa: E402

BITS_PER_BYTE = 11  # start, 8 data, parity, stop


def vm_hwm_kib(pid: int) -> int:
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def phone_figures(record):
    """A phone's wall time (ignition to closing reply) and its wire-time bound, in seconds."""
    stages = {s["stage"]: s["atMs"] for s in record["stages"]}
    wall = (stages["finished"] - stages["ignition"]) / 1000
    erase = (stages["erased"] - stages["erase"]) / 1000
    wire = sum((counts["received"] + counts["sent"]) * BITS_PER_BYTE / int(speed)
               for speed, counts in record["bytesBySpeed"].items())
    return wall, wire + erase


def wall_split(record):
    """A phone's wall time taken apart (seconds): the bound, the simulator's lateness over
    its replies, the flasher's turnarounds, the rest; and the turnarounds' median and 99th
    percentile (microseconds)."""
    wall, bound = phone_figures(record)
    late, turn = record["pacing"]["replyLate"], record["pacing"]["turnaround"]
    late_s, turn_s = late["totalUs"] / 1e6, turn["totalUs"] / 1e6
    return dict(wall=wall, bound=bound, late=late_s, turn=turn_s, rest=wall - bound - late_s - turn_s,
                turn_median=turn["medianUs"], turn_p99=turn["p99Us"], turns=turn["count"],
                late_median=late["medianUs"], late_p99=late["p99Us"])


def print_split(records):
    """The median phone's wall time, stage by stage, as seconds and as shares of the wall."""
    splits = [wall_split(r) for r in records]
    median = {key: statistics.median(s[key] for s in splits) for key in splits[0]}
    wall = median["wall"]
    print(f"  a phone's wall time taken apart (median of {len(splits)} phones, on the simulator's clock):")
    for name, key in (("wire-time bound (bytes and erase)", "bound"),
                      ("simulator's lateness over its replies", "late"),
                      ("flasher's turnarounds", "turn"), ("the rest", "rest")):
        print(f"    {name:<40} {median[key]:7.3f} s  {100 * median[key] / wall:6.2f} %")
    print(f"    {'wall':<40} {wall:7.3f} s")
    print(f"  flasher's turnaround: median {median['turn_median']} us, p99 {median['turn_p99']} us over "
          f"{median['turns']:.0f} replies; the simulator's reply lateness: median {median['late_median']} us, "
          f"p99 {median['late_p99']} us (aim: the flasher's share within 0.5 %)")


SYSCALL_READ, SYSCALL_WRITE, SYSCALL_PPOLL = 0, 1, 271  # x86-64's numbers
TRACE_LINE = re.compile(r"\s*(\d+)\s+([\d.]+):\s+raw_syscalls:sys_(enter|exit): NR (\d+)(?: = (-?\d+))?")


def own_turnarounds(script_lines):
    """The flasher's own part of each turnaround (µs), from its system calls as perf saw
    them: from the return of the poll that found a reply's last bytes (the read after it
    took them) to the start of the write of its next bytes, thread by thread."""
    arrived, polled, turns = {}, {}, []
    for line in script_lines:
        match = TRACE_LINE.match(line)
        if not match:
            continue
        tid, at, way, call = match.group(1), float(match.group(2)) * 1e6, match.group(3), int(match.group(4))
        result = int(match.group(5)) if match.group(5) is not None else None
        if way == "exit" and call == SYSCALL_PPOLL:
            polled[tid] = at if result and result > 0 else None
            if not result:
                arrived.pop(tid, None)  # waited out: what is written next answers nothing
        elif way == "exit" and call == SYSCALL_READ and result and result > 0 and polled.get(tid) is not None:
            arrived[tid] = polled[tid]
        elif way == "enter" and call == SYSCALL_WRITE and tid in arrived:
            turns.append(at - arrived.pop(tid))
    return turns


def traced_phone(args):
    """One more paced phone with the flasher's system calls traced by perf: the simulator's
    turnarounds and the flasher's own part of them (µs); None without perf."""
    if shutil.which("perf") is None:
        return None
    sim = args.build / "sim" / "velkano-phone-sim"
    cli = args.build / "src" / "cli" / "velkano-cli"
    with SimPhone(sim, "--phones", "1", "--pace", "--versions", args.version, "--erase-ms", args.erase_ms,
                  log=False) as line, tempfile.TemporaryDirectory(prefix="velkano-trace-") as work:
        data = pathlib.Path(work) / "perf.data"
        traced = subprocess.run(["perf", "record", "-q", "-e", "raw_syscalls:sys_enter,raw_syscalls:sys_exit",
                                 "-o", str(data), "--", str(cli), "flash", "--port", line.port, "--pack", args.pack],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line.stop(timeout=30)
        if traced.returncode != 0:
            print(f"  (perf could not trace the flasher: {traced.stderr.strip()[-300:]})")
            return None
        script = subprocess.run(["perf", "script", "-i", str(data), "--ns", "-F", "tid,time,event,trace"],
                                capture_output=True, text=True)
        record = line.report()["phones"][0]
    return dict(own=own_turnarounds(script.stdout.splitlines()), split=wall_split(record))


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def print_own_part(traced):
    """The flasher's own part of its turnarounds beside the simulator's view of them."""
    if traced is None:
        print("  the flasher's own part of a turnaround: not measured (perf is not installed)")
        return
    own, split = traced["own"], traced["split"]
    own_s = sum(own) / 1e6
    print(f"  one more phone, its system calls traced by perf (a microsecond or two more a call): wall "
          f"{split['wall']:.3f} s, turnarounds on the simulator's clock {split['turn']:.3f} s "
          f"(median {split['turn_median']} us over {split['turns']})")
    print(f"    the flasher's own part (its poll's return to its next write): {own_s:.4f} s, "
          f"{100 * own_s / split['wall']:.2f} % of the wall (aim: within 0.5 %); median {statistics.median(own):.0f} us, "
          f"p99 {percentile(own, 0.99):.0f} us over {len(own)}")
    print(f"    the rest of a turnaround, the pseudo-terminal both ways and the simulator's wake-up: "
          f"{split['turn'] - own_s:.3f} s, {100 * (split['turn'] - own_s) / split['wall']:.2f} %")


def run(args, stations, phones, *sim_options):
    """One flasher with one station per simulated phone line, phones each; its figures."""
    sim = args.build / "sim" / "velkano-phone-sim"
    cli = args.build / "src" / "cli" / "velkano-cli"
    with contextlib.ExitStack() as stack:
        lines = [stack.enter_context(SimPhone(sim, "--phones", str(phones), "--pace", "--versions", args.version,
                                              "--erase-ms", args.erase_ms, *sim_options, log=False))
                 for _ in range(stations)]
        ports = [a for line in lines for a in ("--port", line.port)]
        started = time.monotonic()
        flasher = subprocess.Popen([str(cli), "flash", *ports, "--pack", args.pack, "--count", str(phones)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # The flasher's own peak (VmHWM): the rusage figure would include the Python process
        # it was forked from.
        peak_kib = 0
        while True:
            pid, status, usage = os.wait4(flasher.pid, os.WNOHANG)
            if pid:
                break
            peak_kib = max(peak_kib, vm_hwm_kib(flasher.pid))
            time.sleep(0.02)
        wall = time.monotonic() - started
        code = os.waitstatus_to_exitcode(status)
        for line in lines:
            line.stop(timeout=30)
        if code != 0:
            sys.exit(f"bench: the flasher ended with {code}: {flasher.stderr.read().strip()}")
        records = [r for line in lines for r in line.report()["phones"]]
    cpu = usage.ru_utime + usage.ru_stime
    return dict(wall=wall, cpu=cpu, peak_kib=peak_kib, phones=stations * phones,
                per_hour=stations * phones * 3600 / wall, figures=[phone_figures(r) for r in records],
                by_speed=records[0]["bytesBySpeed"], records=records)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/linux", type=pathlib.Path)
    parser.add_argument("--pack", default="1")
    parser.add_argument("--version", default="0x43")
    parser.add_argument("--erase-ms", default="500")
    parser.add_argument("--phones", default=5, type=int, help="phones a station (5)")
    args = parser.parse_args()

    print(f"Velkano bench, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; wire paced at the real speeds; "
          f"load average before: {os.getloadavg()[0]:.2f} on {os.cpu_count()} CPUs")
    one = run(args, 1, args.phones)
    for speed, counts in sorted(one["by_speed"].items(), key=lambda item: int(item[0])):
        total = counts["received"] + counts["sent"]
        print(f"  a phone's bytes at {int(speed):>6} bit/s  {total:>7}  ({counts['received']} to the phone, "
              f"{counts['sent']} back)  {total * BITS_PER_BYTE / int(speed):7.3f} s on the wire")
    ratios = [wall / bound for wall, bound in one["figures"]]
    print(f"  wire-time bound of a phone (erase included)  {one['figures'][0][1]:7.3f} s")
    print(f"  one station, {args.phones} phones: wall / bound median {statistics.median(ratios):.4f} "
          f"(from {min(ratios):.4f} to {max(ratios):.4f}; aim: within 1.02)")

    print_split(one["records"])
    print_own_part(traced_phone(args))

    rows = [("1 station", one)]
    for stations in (2, 4):
        rows.append((f"{stations} stations", run(args, stations, args.phones)))
    print(f"\n  {'':<12} {'phones':>6} {'wall s':>8} {'phones/h':>9} {'x 1 station':>11} {'CPU s/station':>13} "
          f"{'CPU %':>6} {'peak KiB':>9}")
    stations_of = {"1 station": 1, "2 stations": 2, "4 stations": 4}
    for name, r in rows:
        n = stations_of[name]
        print(f"  {name:<12} {r['phones']:>6} {r['wall']:>8.1f} {r['per_hour']:>9.0f} "
              f"{r['per_hour'] / one['per_hour']:>11.2f} {r['cpu'] / n:>13.3f} {100 * r['cpu'] / r['wall']:>6.2f} "
              f"{r['peak_kib']:>9}")
    print("  (aim: 4 stations at least 3.8 x one station's phones per hour)")

    print(f"\n  one station behind an adapter's latency timer, {args.phones} phones:")
    for latency in ("1", "16"):
        r = run(args, 1, args.phones, "--latency-ms", latency)
        seconds = statistics.median(wall for wall, _ in r["figures"])
        print(f"  --latency-ms {latency:>2}: {seconds:6.2f} s a phone (median), {r['per_hour']:5.0f} phones/h "
              f"(no latency: {statistics.median(w for w, _ in one['figures']):.2f} s, {one['per_hour']:.0f} phones/h)")
    print(f"  load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
