#!/usr/bin/env python3
"""velkano-cli report against jq on a generated log of 1,000,000 records (3 hosts, 8 ports).

report runs as a line in Europe would: --tz Europe/Berlin and three shifts (the line by pack
and by model it always counts).

Both compute each station's phones, flashed, without an image and failed (report does far
more: percentiles, hours, failures); their counts must agree. Printed: wall seconds, CPU
seconds, peak memory and MB/s of each (report's best of three runs) and of a plain cat of
the same file (the I/O floor), how many times faster report is than jq, and how near it
comes to cat.
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

TOOLS = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(TOOLS))
from bench import vm_hwm_kib  # noqa: E402

# report's runs, the best of which counts.
REPORT_RUNS = 3

# What a user would write instead: one pass over the lines, counts per host and port.
JQ_PROGRAM = ('reduce inputs as $r ({}; (($r.host // "unknown") + " " + $r.port) as $k'
              ' | .[$k].phones += 1 | .[$k][$r.result] += 1)')


def measured(command, output):
    """Runs command with stdout to output: wall and CPU seconds, peak memory in KiB."""
    started = time.monotonic()
    with open(output, "w") as out:
        process = subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE, text=True)
        peak = 0
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            peak = max(peak, vm_hwm_kib(process.pid))
            time.sleep(0.01)
    wall = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"report bench: {command[0]} failed: {process.stderr.read().strip()}")
    return dict(wall=wall, cpu=usage.ru_utime + usage.ru_stime, peak_kib=peak)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/linux", type=pathlib.Path)
    parser.add_argument("--records", type=int, default=1_000_000)
    args = parser.parse_args()
    cli = args.build / "src" / "cli" / "velkano-cli"
    jq = shutil.which("jq")
    if not jq:
        sys.exit("report bench: jq is not installed (./dev installs it)")
    folder = pathlib.Path(tempfile.mkdtemp(prefix="velkano-report-bench-"))
    try:
        log = folder / "phones.jsonl"
        subprocess.run([sys.executable, str(TOOLS / "make_phone_logs.py"), "--one", "--out", str(log),
                        "--records", str(args.records), "--hosts", "3", "--ports", "8"], check=True)
        size_mb = log.stat().st_size / 1e6
        print(f"\nreport against jq, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}: {args.records:,} records "
              f"({size_mb:.0f} MB) over 3 hosts and 8 ports; load average before: {os.getloadavg()[0]:.2f} "
              f"on {os.cpu_count()} CPUs")
        floor = measured(["cat", str(log)], os.devnull)  # the file in the page cache, as the others find it
        # As a line in Europe reports it: on its zone's clock, by its three shifts.
        # Its best of a few runs: one run of under a second on a shared machine is as much the
        # other programs' as its own (jq's long run evens that out).
        runs = [measured([str(cli), "report", "--json", "--tz", "Europe/Berlin", "--shift", "early=06:00-14:00",
                          "--shift", "late=14:00-22:00", "--shift", "night=22:00-06:00", str(log)],
                         folder / "report.json") for _ in range(REPORT_RUNS)]
        ours = min(runs, key=lambda r: r["wall"])
        theirs = measured([jq, "-n", JQ_PROGRAM, str(log)], folder / "jq.json")
        report = json.loads((folder / "report.json").read_text())
        counted = json.loads((folder / "jq.json").read_text())
        for s in report["stations"]:
            other = counted[f"{s['host']} {s['port']}"]
            mine = (s["phones"], s["flashed"], s["no_pack"], s["failed"])
            if mine != (other["phones"], other.get("flashed", 0), other.get("no-pack", 0), other.get("failed", 0)):
                sys.exit(f"report bench: report and jq disagree on {s['host']} {s['port']}: {mine} against {other}")
        walls = ", ".join(f"{r['wall']:.2f}" for r in runs)
        print(f"  report's {len(runs)} runs, wall s: {walls} (the best below)")
        print(f"  {'':<16} {'wall s':>8} {'CPU s':>8} {'peak MiB':>9} {'MB/s':>7}")
        shifted = sum(s["phones"] for s in report["shifts"]) + report["outside_shifts"]
        if shifted != report["total"]["phones"]:
            sys.exit(f"report bench: the shifts hold {shifted} phones, the total {report['total']['phones']}")
        for kind in ("packs", "models"):  # always counted, as every report counts them
            held = sum(n["phones"] for n in report[kind])
            if held != report["total"]["phones"]:
                sys.exit(f"report bench: the {kind} hold {held} phones, the total {report['total']['phones']}")
        for name, r in (("report --json", ours), ("jq (counts only)", theirs), ("cat (I/O floor)", floor)):
            print(f"  {name:<16} {r['wall']:>8.2f} {r['cpu']:>8.2f} {r['peak_kib'] / 1024:>9.1f} "
                  f"{size_mb / r['wall']:>7.0f}")
        print(f"  report is {theirs['wall'] / ours['wall']:.1f} x faster than jq in wall time "
              f"({theirs['cpu'] / ours['cpu']:.1f} x in CPU time); the counts agree "
              f"(aim: at least 30 x in wall time on a quiet machine, 15 x in CPU time, under 64 MiB)")
        print(f"  report takes {ours['wall'] / floor['wall']:.1f} x the wall time of cat reading the same file")
        print(f"  load average after: {os.getloadavg()[0]:.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
