#!/usr/bin/env python3
"""One phone flashed by velkano-cli with the simulator pacing the wire at the real speeds.

Prints the phone's wall time against the wire-time bound for the bytes actually exchanged
(11 bits a byte at 28800 and 115200 bit/s, plus the phone's own erase time), their ratio,
and the flasher's CPU time and peak memory.
"""
import argparse
import os
import pathlib
import subprocess
import sys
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


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/linux", type=pathlib.Path)
    parser.add_argument("--pack", default="1")
    parser.add_argument("--version", default="0x43")
    parser.add_argument("--erase-ms", default="500")
    args = parser.parse_args()

    sim = args.build / "sim" / "velkano-phone-sim"
    cli = args.build / "src" / "cli" / "velkano-cli"
    with SimPhone(sim, "--phones", "1", "--pace", "--versions", args.version, "--erase-ms", args.erase_ms) as phone:
        started = time.monotonic()
        flasher = subprocess.Popen([str(cli), "flash", "--port", phone.port, "--pack", args.pack],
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
        flasher_wall = time.monotonic() - started
        code = os.waitstatus_to_exitcode(status)
        phone.stop(timeout=30)
        if code != 0:
            print(f"bench: the flasher ended with {code}: {flasher.stderr.read().strip()}", file=sys.stderr)
            return 1
        record = phone.report()["phones"][0]

    stages = {s["stage"]: s["atMs"] for s in record["stages"]}
    wall = (stages["finished"] - stages["ignition"]) / 1000
    erase = (stages["erased"] - stages["erase"]) / 1000
    by_speed = record["bytesBySpeed"]
    wire = sum((counts["received"] + counts["sent"]) * BITS_PER_BYTE / int(speed)
               for speed, counts in by_speed.items())
    bound = wire + erase
    cpu = usage.ru_utime + usage.ru_stime

    print("Velkano bench: one phone, wire paced at the real speeds")
    for speed, counts in sorted(by_speed.items(), key=lambda item: int(item[0])):
        total = counts["received"] + counts["sent"]
        print(f"  bytes at {int(speed):>6} bit/s  {total:>7}  ({counts['received']} to the phone, "
              f"{counts['sent']} back)  {total * BITS_PER_BYTE / int(speed):7.3f} s on the wire")
    print(f"  phone's erase time               {erase:7.3f} s")
    print(f"  wire-time bound                  {bound:7.3f} s")
    print(f"  phone's wall time (ignition to closing reply)  {wall:7.3f} s")
    print(f"  ratio wall / bound               {wall / bound:7.4f}   (aim: within 1.03)")
    print(f"  flasher wall time (with waiting for ignition)  {flasher_wall:7.3f} s")
    print(f"  flasher CPU time                 {cpu:7.3f} s = {100 * cpu / flasher_wall:.2f}% of its wall time "
          f"(user {usage.ru_utime:.3f}, system {usage.ru_stime:.3f}; aim: under 3%)")
    print(f"  flasher peak memory              {peak_kib} KiB (resident)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
