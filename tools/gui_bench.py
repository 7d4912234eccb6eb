#!/usr/bin/env python3
"""velkano.exe under Wine on a virtual X display: idle, then one paced phone.

Starts the program in a Wine prefix of the bench's own, lets it settle, and measures the
CPU of velkano.exe and of wineserver over an idle spell (as % of one core). Then wires COM1
to a simulated phone pacing the wire at the real speeds, flashes it from the dialog and
prints the CPU of both during the flash and the time from the "Success" box's OK to the
idle display (the button reading "Flash Language" again).
"""
import argparse
import os
import pathlib
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from simphone import SimPhone  # noqa: E402
from wine_desktop import Probe, VirtualDisplay, Wine  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class CpuMeter:
    """CPU of velkano.exe, wineserver and the prefix's other Wine processes (the probe
    left out) over a spell."""

    GROUPS = ("velkano.exe", "wineserver", "other Wine processes")

    def __init__(self, wine, program, probe):
        self.wine, self.program, self.probe = wine, program, probe

    def group(self, name):
        if name == self.program:
            return "velkano.exe"
        if name.startswith("wineserver"):
            return "wineserver"
        return None if name == self.probe else "other Wine processes"

    def sample(self):
        used = dict.fromkeys(self.GROUPS, 0.0)
        for pid, name in self.wine.processes().items():
            group = self.group(name)
            try:
                if group:
                    used[group] += cpu_seconds(pid)
            except OSError:
                pass  # ended meanwhile
        return time.monotonic(), used

    @staticmethod
    def percent(start, end):
        """{group: % of one core} between two samples."""
        wall = end[0] - start[0]
        return {group: 100 * (end[1][group] - start[1][group]) / wall for group in start[1]}


def print_cpu(title, percent, seconds):
    print(f"  {title} ({seconds:.1f} s)")
    for group, value in percent.items():
        print(f"    {group:<22} {value:6.2f} % of a core")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--windows-build", default=ROOT / "build" / "windows", type=pathlib.Path)
    parser.add_argument("--linux-build", default=ROOT / "build" / "linux", type=pathlib.Path)
    parser.add_argument("--velkano", type=pathlib.Path, help="the program (default: the Windows build's)")
    parser.add_argument("--wine-run", default=ROOT / "cmake" / "wine-run.sh", type=pathlib.Path)
    parser.add_argument("--prefix", default=ROOT / "build" / "wineprefix-bench", type=pathlib.Path)
    parser.add_argument("--idle-s", default=30.0, type=float)
    parser.add_argument("--settle-s", default=5.0, type=float, help="after the window shows, before measuring")
    parser.add_argument("--erase-ms", default="500")
    args = parser.parse_args()

    velkano = args.velkano or args.windows_build / "src" / "ui" / "velkano.exe"
    probe_exe = args.windows_build / "tests" / "ui" / "velkano_ui_probe.exe"
    sim = args.linux_build / "sim" / "velkano-phone-sim"
    for needed in (velkano, probe_exe, sim):
        if not needed.exists():
            print(f"bench --gui: {needed} is missing; build both presets", file=sys.stderr)
            return 1

    display = VirtualDisplay()
    wine = Wine(args.wine_run, args.prefix, display)
    phone = None
    try:
        wine.run("prefix set-up", [str(probe_exe), "noop"])
        wine.start([str(velkano)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        probe = Probe(wine, probe_exe)
        probe.ask("window", 120)
        time.sleep(args.settle_s)
        meter = CpuMeter(wine, velkano.name, probe_exe.name)

        start = meter.sample()
        time.sleep(args.idle_s)
        idle = CpuMeter.percent(start, meter.sample())

        phone = SimPhone(sim, "--phones", "1", "--pace", "--erase-ms", args.erase_ms, wine=True)
        wine.wire(1, phone.port)
        # Measured from the button to the phone's end (the simulator stops after it), so that
        # the probe's looking for the box does not count.
        start = meter.sample()
        probe.ask("click")
        phone.stop(timeout=300)
        end = meter.sample()
        box = probe.ask("box", 60, "idle")
        if (box["title"], box["text"]) != ("Success", "Execution completed"):
            print(f"bench --gui: the flash ended with {box['title']}: {box['text']}", file=sys.stderr)
            return 1
        flash = CpuMeter.percent(start, end)

        print("Velkano bench --gui: velkano.exe under Wine on Xvfb")
        print_cpu("idle", idle, args.idle_s)
        print_cpu("one paced phone, from the button to its last reply", flash, end[0] - start[0])
        print(f"  from the box's OK to the idle display   {box['idle_ms']} ms")
        probe.ask("close")
        probe.stop()
        return 0
    finally:
        if phone:
            phone.close()
        wine.stop()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
