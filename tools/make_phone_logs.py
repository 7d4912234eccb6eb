#!/usr/bin/env python3
"""Phone logs as velkano-cli flash --log writes them, for the report's bench and its page.

Each station (host, port) flashes phones back to back from --start (--records in all, or
for --hours): most flashed in about
9.3 s, a few without an image, a few failed at a stage with its code; one adapter in every
four behind a 16 ms latency timer (slow round trips, slower phones). Deterministic for a
given --seed. One log per host (HOST.jsonl in --out), or all records in one file (--one).
"""
import argparse
import itertools
import datetime
import json
import pathlib
import random

FAILURES = [("ignition", 7, "Phone not connected"), ("boot", 9, None), ("upload", 5, "write timed out"),
            ("upload", 9, None), ("erase", 9, None), ("closing", 7, None), ("service", 6, None)]


def iso(t):
    return datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def station_records(rng, host, port, start, phones, slow, until=None):
    t = start
    for n in itertools.count(1) if until else range(1, phones + 1):
        if until and t >= until:
            return
        roll = rng.random()
        rtt_median = rng.uniform(16.2, 16.9) if slow else rng.uniform(0.9, 1.3)
        rtt_p95 = rtt_median + rng.uniform(0.2, 0.8)
        record = dict(time=iso(t), port=port, phone=n, result="flashed", code=0, stage="closing", address="0CFFC0",
                      model="VELKANO 6110", version="43", flash_id="00B5", pack=3, image_sha256="ab" * 32,
                      seconds=0.0, rtt_median_ms=round(rtt_median, 3), rtt_p95_ms=round(rtt_p95, 3), detail=None,
                      host=host)
        if roll < 0.02:
            # the versions the catalogue lacks, most often 20 (taken by the phone's number: the
            # random sequence, and so every other figure, stays as it was)
            record.update(result="no-pack", address=None, version=("20", "51", "20", "08")[n % 4], image_sha256=None,
                          seconds=1.2,
                          rtt_median_ms=None, rtt_p95_ms=None)
        elif roll < 0.05:
            stage, code, detail = rng.choice(FAILURES)
            record.update(result="failed", code=code, stage=stage, detail=detail,
                          seconds=round(rng.uniform(2, 8), 3))
            if stage in ("ignition", "boot"):
                record.update(address=None, model=None, version=None, flash_id=None, pack=None, image_sha256=None,
                              rtt_median_ms=None, rtt_p95_ms=None)
        else:
            record["seconds"] = round(rng.gauss(29.3 if slow else 9.3, 0.25), 3)
        yield record
        t += record["seconds"] + rng.uniform(2.0, 6.0)  # the operator changes the phone


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, required=True, help="a folder (or the file, with --one)")
    parser.add_argument("--records", type=int, default=1000, help="records in all")
    parser.add_argument("--hosts", type=int, default=3)
    parser.add_argument("--ports", type=int, default=8, help="stations in all, spread over the hosts")
    parser.add_argument("--start", default="2026-12-13T06:00:00Z")
    parser.add_argument("--hours", type=float, help="each station works this long (instead of --records)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--one", action="store_true", help="all records in the one file --out")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    start = datetime.datetime.fromisoformat(args.start.replace("Z", "+00:00")).timestamp()
    stations = [(f"line-pc-{s % args.hosts + 1}", f"/dev/ttyUSB{s // args.hosts}") for s in range(args.ports)]
    until = start + args.hours * 3600 if args.hours else None
    per_station = [args.records // args.ports + (1 if s < args.records % args.ports else 0) for s in range(args.ports)]
    files = {}
    if args.one:
        args.out.parent.mkdir(parents=True, exist_ok=True)
        one = open(args.out, "w")
    else:
        args.out.mkdir(parents=True, exist_ok=True)
    try:
        for s, ((host, port), phones) in enumerate(zip(stations, per_station)):
            if not args.one and host not in files:
                files[host] = open(args.out / f"{host}.jsonl", "w")
            out = one if args.one else files[host]
            lines = (json.dumps(r, separators=(",", ":")) for r in
                     station_records(rng, host, port, start + s * 7.0, phones, slow=s % 4 == 3, until=until))
            out.write("\n".join(lines) + "\n")
    finally:
        for f in ([one] if args.one else files.values()):
            f.close()


if __name__ == "__main__":
    main()
