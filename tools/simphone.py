#!/usr/bin/env python3
"""velkano-phone-sim started for tests and scripts: the one launcher they all use.

As a module (tests, the bench):

    with SimPhone(SIM, "--phones", "1") as phone:
        run_the_flasher(phone.port)      # the pseudo-terminal's path
        phone.stop()                     # its exit status, once the phones asked for are done
        phone.region(1), phone.report(), phone.stderr
    # its temporary folder is gone here

As a program (shell scripts), it runs a command against a phone; `simphone.py --help` says
how (the text is in command_line_parser below).
"""
import argparse
import atexit
import json
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
DEFAULT_SIM = ROOT / "build" / "linux" / "sim" / "velkano-phone-sim"
START_TIMEOUT_S = 20    # for the simulator to print its terminal's path
STOP_TIMEOUT_S = 10     # for it to end after SIGTERM
REWIRE_PERIOD_S = 0.2   # how often a COM link Wine may re-point is checked
LINK_ROOT = "/tmp"      # the phones' links: short paths, as a board's narrow columns show them
WINE_BOOT_BAUD = 38400  # Wine cannot set 28800 bit/s on a pseudo-terminal and uses this


def wine_prefix():
    """The project's Wine prefix: the same choice as cmake/wine-run.sh."""
    return pathlib.Path(os.environ.get("VELKANO_WINEPREFIX") or ROOT / "build" / "wineprefix")


# Holds a pty as the controlling terminal of a session of its own. Otherwise wineserver,
# a session leader without a terminal that opens devices without O_NOCTTY, takes it as
# its own: closing the master then sends it SIGHUP (it dumps its objects), and a 0x03 sent
# while the line is still cooked (before the port has set it up) SIGINT (it shuts down,
# taking the program with it). The holder ignores all of those.
HOLDER = """
import os, signal, sys
for s in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGTTIN,
          signal.SIGTTOU):
    signal.signal(s, signal.SIG_IGN)
fd = os.open(sys.argv[1], os.O_RDWR)
print("held", flush=True)
sys.stdin.read()
"""


def hold_terminal(path):
    """A process holding the terminal at path until its standard input is closed."""
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, path], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, start_new_session=True)
    holder.stdout.readline()
    return holder


def release_terminal(holder):
    holder.stdin.close()
    holder.stdout.close()
    holder.wait(timeout=STOP_TIMEOUT_S)


class SimPhone:
    """velkano-phone-sim in the background; its pseudo-terminal's path in .port.

    options go to the simulator after --dump and --report into the phone's folder (work,
    kept; else a temporary one, removed by close()). wine: the flasher runs under Wine,
    so its boot at 38400 bit/s counts as at 28800 and the terminal is held in a session of
    its own. log: the simulator's standard error goes to a file (.stderr), else to this
    process's."""

    def __init__(self, sim, *options, work=None, wine=False, log=True):
        self.owned = work is None
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="velkano-sim-") if work is None else work)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.log_path = self.dir / "sim.log" if log else None
        self.process = self.holder = None
        self.links = []
        self.device = ""
        self.returncode = None
        # The flasher is given a link of this phone's own, never the terminal's number: a
        # station kept going after its simulator ended would otherwise open whatever terminal
        # the system next gives that number (another test's phone). The link goes with it.
        self.link_dir = pathlib.Path(tempfile.mkdtemp(prefix="vk", dir=LINK_ROOT))
        # Named apart too: the board names a station by its port's last part.
        self.link = link = self.link_dir / f"phone-{self.link_dir.name[2:7]}"
        atexit.register(self.close)
        command = [str(sim), "--dump", str(self.dir / "dump"), "--report", str(self.dir / "report.json"),
                   "--link", str(link),
                   *(["--accept-boot-speed", str(WINE_BOOT_BAUD)] if wine else []), *map(str, options)]
        log_file = open(self.log_path, "w") if log else None
        try:
            # A session of its own: a Ctrl-C at the terminal reaches the flasher, and the
            # simulator is stopped here after it.
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log_file,
                                            start_new_session=True)
        finally:
            if log_file:
                log_file.close()
        ready, _, _ = select.select([self.process.stdout], [], [], START_TIMEOUT_S)
        self.device = self.process.stdout.readline().decode(errors="replace").strip() if ready else ""
        self.process.stdout.close()
        if not self.device.startswith("/dev/"):
            self.close()
            raise RuntimeError(f"velkano-phone-sim did not start: {self.device!r} {self.stderr}")
        self.port = str(link)
        if wine:
            self.holder = hold_terminal(self.device)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def stderr(self):
        try:
            return self.log_path.read_text(errors="replace") if self.log_path else ""
        except OSError:
            return ""

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self, timeout=STOP_TIMEOUT_S):
        """Waits up to timeout seconds for the simulator to end by itself (the phones
        asked for are done), then ends it; its exit status."""
        if self.process is None:
            return self.returncode
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.returncode = self.process.returncode
        self.unlink_port()
        if self.holder:
            release_terminal(self.holder)
            self.holder = None
        return self.returncode

    def close(self):
        """Ends the simulator, removes the COM links made and the temporary folder."""
        if self.running():
            self.stop(timeout=0)
        elif self.process is not None:
            self.stop()
        for link in self.links:
            if link.is_symlink() and os.readlink(link) == self.port:
                link.unlink()
        self.links = []
        shutil.rmtree(self.link_dir, ignore_errors=True)  # the phone's link with it
        if self.owned:
            shutil.rmtree(self.dir, ignore_errors=True)
        atexit.unregister(self.close)

    def switch_on(self):
        """Switches the phone on the line on now (one started with a long --power-on-ms)."""
        self.process.send_signal(signal.SIGUSR1)

    def unlink_port(self):
        """The phone's link goes once its simulator has ended (it removes the link itself,
        unless it was killed)."""
        if self.link.is_symlink() and os.readlink(self.link) == self.device:
            self.link.unlink()

    def report(self):
        return json.loads((self.dir / "report.json").read_text())

    def region(self, n, timeout=10):
        """The language region of phone n, once the phone has left the line (waited for
        up to timeout seconds while the simulator runs)."""
        path = self.dir / "dump" / f"phone-{n}.bin"
        deadline = time.monotonic() + timeout
        while not path.exists() and self.running() and time.monotonic() < deadline:
            time.sleep(0.05)
        if not path.exists():
            raise AssertionError(f"phone {n} did not finish; simulator said:\n{self.stderr}")
        return path.read_bytes()

    def wire_com(self, number, prefix=None):
        """Points COM port number of a Wine prefix (the project's by default) at the phone's
        line, in one step; the link goes at close(). Again whenever Wine has re-pointed it."""
        link = (prefix or wine_prefix()) / "dosdevices" / f"com{number}"
        fresh = link.with_name(f"com{number}.new")
        if fresh.is_symlink():
            fresh.unlink()
        fresh.symlink_to(self.port)
        os.replace(fresh, link)
        if link not in self.links:
            self.links.append(link)
        return link

    def keep_wired(self, number, stop_event, prefix=None):
        """Re-wires COM port number whenever it points elsewhere, until stop_event is set."""
        link = self.wire_com(number, prefix)
        while not stop_event.wait(REWIRE_PERIOD_S):
            if not link.is_symlink() or os.readlink(link) != self.port:
                self.wire_com(number, prefix)


def phones_asked(options):
    """The N of --phones N among simulator options (0: no end)."""
    for i, option in enumerate(options):
        if option.startswith("--phones="):
            return int(option.split("=", 1)[1] or 0)
        if option == "--phones" and i + 1 < len(options):
            return int(options[i + 1])
    return 0


def command_line_parser():
    parser = argparse.ArgumentParser(
        prog="simphone.py", allow_abbrev=False, formatter_class=argparse.RawDescriptionHelpFormatter,
        usage="%(prog)s [--sim PATH] [--work DIR] [--wine-com N] [SIMULATOR OPTION ...] -- COMMAND [ARG ...]",
        description="Runs COMMAND against a simulated phone (velkano-phone-sim on a pseudo-terminal):\n"
                    "every \"{port}\" in its arguments, and $VELKANO_PHONE_PORT, is the phone's line.\n"
                    "When COMMAND ends it waits up to 10 s for the phones asked for with --phones N,\n"
                    "then stops the simulator.",
        epilog="Any other option before \"--\" goes to the simulator: --phones N, --versions V,V,...,\n"
               "--fault FAULT, --pace, --latency-ms L and more (velkano-phone-sim --help lists them).\n"
               "\n"
               "example, from the top of the tree after ./dev build:\n"
               "  tools/simphone.py --phones 1 -- build/linux/src/cli/velkano-cli flash --port {port} --pack 1\n"
               "\n"
               "exit status: COMMAND's when it failed, else the simulator's (0: every phone asked\n"
               "for finished and the PC broke no rule of the line); 2 on bad usage.")
    parser.add_argument("--sim", type=pathlib.Path, metavar="PATH",
                        default=pathlib.Path(os.environ.get("VELKANO_SIM") or DEFAULT_SIM),
                        help="the simulator program (default: $VELKANO_SIM, else "
                             "build/linux/sim/velkano-phone-sim of this tree)")
    parser.add_argument("--work", type=pathlib.Path, metavar="DIR",
                        help="keep each phone's language region (DIR/dump/phone-<n>.bin) and the "
                             "simulator's report (DIR/report.json) there (default: a temporary "
                             "folder, removed at the end)")
    parser.add_argument("--wine-com", type=int, metavar="N",
                        help="the line is COM port N of the project's Wine prefix, kept wired while "
                             "COMMAND runs; the boot at 38400 bit/s that Wine uses counts as 28800")
    return parser


def main(argv):
    parser = command_line_parser()
    if "--" not in argv:
        parser.parse_known_args(argv)  # --help, -h
        parser.error("no command: put it after \"--\"")
    split = argv.index("--")
    args, sim_options = parser.parse_known_args(argv[:split])
    command = argv[split + 1:]
    if not command:
        parser.error("no command after --")
    if not args.sim.is_file():
        parser.error(f"no simulator at {args.sim}: build it first (./dev build), or name it with --sim")

    phone = SimPhone(args.sim, *sim_options, work=args.work, wine=args.wine_com is not None, log=False)
    stop_wiring = threading.Event()
    wiring = None
    try:
        port = phone.port
        if args.wine_com is not None:
            wiring = threading.Thread(target=phone.keep_wired, args=(args.wine_com, stop_wiring), daemon=True)
            wiring.start()
            port = f"COM{args.wine_com}"
            print(f"simphone: the phone's line is {phone.port}, wired to {port}", file=sys.stderr)
        else:
            print(f"simphone: the phone's line is {phone.port}", file=sys.stderr)
        env = dict(os.environ, VELKANO_PHONE_PORT=port)
        try:
            child = subprocess.Popen([a.replace("{port}", port) for a in command], env=env)
        except OSError as e:  # the statuses a shell gives: 127 not found, 126 not runnable
            reason = e.strerror
            if isinstance(e, FileNotFoundError) and os.sep not in command[0]:
                reason = "not on the PATH; give its path, such as build/linux/src/cli/velkano-cli"
            print(f"simphone: cannot run {command[0]}: {reason}", file=sys.stderr)
            phone.stop(timeout=0)
            return 127 if isinstance(e, FileNotFoundError) else 126
        for stop in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(stop, lambda number, _: child.send_signal(number))
        while True:
            try:
                status = child.wait()
                break
            except KeyboardInterrupt:
                pass  # a Ctrl-C at the terminal reached the command too, which handles it
        if status < 0:
            status = 128 - status
        wait = STOP_TIMEOUT_S if status == 0 and phones_asked(sim_options) > 0 else 0
        sim_status = phone.stop(timeout=wait)
        if sim_status < 0:
            sim_status = 128 - sim_status
        if sim_status != 0:
            print(f"simphone: velkano-phone-sim ended with {sim_status}", file=sys.stderr)
        return status or sim_status
    finally:
        stop_wiring.set()
        if wiring:
            wiring.join()
        phone.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
