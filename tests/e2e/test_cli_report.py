"""velkano-cli report: small logs with known answers, damaged lines, time filters, exit
statuses, and the report of a real run's log."""
import csv
import html
import html.parser
import io
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from test_cli_end_to_end import CLI, PhoneTestCase, flash

PHONE_KEYS = ["phones", "flashed", "no_pack", "failed", "yield", "phones_per_hour", "seconds_median", "seconds_p95",
              "rtt_p95_ms", "slow_adapter", "by_stage", "by_code", "aborted", "yield_without_aborted", "rtt_median_ms",
              "no_pack_by_version"]
HOUR_KEYS = ["start", "end", "phones", "flashed", "no_pack", "failed", "aborted", "yield", "yield_without_aborted"]
USAGE_LINE = ("usage: velkano-cli report [--json] [--html FILE] [--since TIME] [--until TIME] [--csv FILE] "
              "[--csv-hours FILE] [--wide] [--hours] [--tz ZONE] [--shift NAME=HH:MM-HH:MM]... [--csv-shifts FILE] "
              "[--csv-packs FILE] [--csv-models FILE] [--target-per-hour N] PATH...")


def record(time, port="COM3", result="flashed", seconds=9.5, host="pc-1", code=0, stage="closing", rtt=1.2, **extra):
    """A log line as the flasher writes it (host last); host=None or rtt=None leave the key out."""
    fields = dict(time=time, port=port, phone=1, result=result, code=code, stage=stage, address="0CFFC0",
                  model="VELKANO 6110", version="43", flash_id="00B5", pack=3, image_sha256="ab" * 32, seconds=seconds,
                  rtt_median_ms=rtt - 0.1 if isinstance(rtt, float) else rtt, rtt_p95_ms=rtt, detail=None, host=host)
    if host is None:
        del fields["host"]
    if rtt is None:
        del fields["rtt_median_ms"], fields["rtt_p95_ms"]
    fields.update(extra)
    return json.dumps(fields, separators=(",", ":"))


def failed(time, stage, code, **kw):
    return record(time, result="failed", stage=stage, code=code, **kw)


def T(clock):
    return f"2026-12-13T{clock}Z"


def station(host, port, **figures):
    return dict(host=host, port=port, **figures)


# what, the logs (name: lines, or text), arguments before the paths, expected: status, figures of the JSON
# (top-level and stations, only those named), stderr texts.
CASES = [
    ("one station: yield, phones per hour, median and p95 seconds, round trips",
     {"a.jsonl": [record(T("08:00:00.000"), seconds=10, rtt=1.1), record(T("08:00:20.000"), seconds=12, rtt=1.3),
                  failed(T("08:00:40.000"), "upload", 9, seconds=5, rtt=1.2)]},
     [], 0,
     dict(records=3, damaged_lines=0, first=T("08:00:00.000"), last=T("08:00:40.000"),
          stations=[station("pc-1", "COM3", phones=3, flashed=2, no_pack=0, failed=1, yield_=2 / 3,
                            phones_per_hour=240, seconds_median=11, seconds_p95=12, rtt_p95_ms=1.3,
                            by_stage={"upload": 1}, by_code={"9": 1})]),
     []),
    ("several hosts in a folder: one station per host and port, only *.jsonl read",
     {"pc-a.jsonl": [record(T("08:00:00.000"), host="pc-a"), record(T("09:00:00.000"), host="pc-a", seconds=10)],
      "pc-b.jsonl": [record(T("08:30:00.000"), host="pc-b"), record(T("08:31:00.000"), host="pc-b", port="COM4",
                                                                    rtt=17.5)],
      "notes.txt": "not a log\n"},
     [], 0,
     dict(records=4, stations=[station("pc-a", "COM3", phones=2, phones_per_hour=2 / ((3600 + 10) / 3600)),
                               station("pc-b", "COM3", phones=1), station("pc-b", "COM4", phones=1, rtt_p95_ms=17.5)],
          total=dict(phones=4, flashed=4, yield_=1, phones_per_hour=4 / ((3600 + 10) / 3600), seconds_median=9.5,
                     seconds_p95=10, rtt_p95_ms=17.5)),
     []),
    ("no phone but without an image: no seconds, no round trips",
     {"a.jsonl": [record(T("08:00:00.000"), result="no-pack", seconds=1.5, rtt=None, address=None),
                  record(T("08:01:00.000"), result="no-pack", seconds=1.5, rtt=None)]},
     [], 0,
     dict(total=dict(phones=2, flashed=0, no_pack=2, failed=0, yield_=0, seconds_median=None, seconds_p95=None,
                     rtt_p95_ms=None, by_stage={}, by_code={})),
     []),
    ("every phone failed: by stage and by code",
     {"a.jsonl": [failed(T("08:00:00.000"), "ignition", 7, rtt=None), failed(T("08:01:00.000"), "upload", 5),
                  failed(T("08:02:00.000"), "upload", 9), failed(T("08:03:00.000"), "boot", 9, rtt=None)]},
     [], 0,
     dict(total=dict(phones=4, failed=4, yield_=0, seconds_median=None, by_stage={"ignition": 1, "upload": 2, "boot": 1},
                     by_code={"5": 1, "7": 1, "9": 2}, rtt_p95_ms=1.2)),
     []),
    ("damaged lines: counted, the first 10 named with their line, never stopping the report",
     {"a.jsonl": [record(T("08:00:00.000")), "not json", "[1, 2]", '{"time":"2026-12-13T08:00:00Z"}',
                  record(T("08:01:00.000"), result="exploded"), record("yesterday"), record(T("08:02:00.000"), seconds="9"),
                  record(T("08:03:00.000"), port=""), failed(T("08:04:00.000"), "upload", "9"),
                  record(T("08:05:00.000"), rtt="fast"), '{"time":', "{}", record(T("08:06:00.000"), host=7),
                  "", record(T("08:07:00.000"))]},
     [], 0,
     dict(records=2, damaged_lines=12),
     ["a.jsonl:2: not JSON", "a.jsonl:3: not a JSON object", "a.jsonl:4: missing keys 'port', 'result', 'seconds'",
      "a.jsonl:5: 'result' is not flashed, no-pack or failed", "a.jsonl:6: 'time' is not an ISO 8601 time",
      "a.jsonl:7: 'seconds' is not a number", "a.jsonl:8: 'port' is not a port name",
      "a.jsonl:9: 'code' is not a failure code", "a.jsonl:10: 'rtt_p95_ms' is not a number", "a.jsonl:11: not JSON",
      "12 damaged lines in all"]),
    ("a torn last line",
     {"a.jsonl": record(T("08:00:00.000")) + "\n" + record(T("08:01:00.000"))[:70]},
     [], 0, dict(records=1, damaged_lines=1), ["a.jsonl:2: a torn last line (not JSON"]),
    ("a whole last line without its line end is a record; CRLF and blank lines are read",
     {"a.jsonl": record(T("08:00:00.000")) + "\r\n\n  \n" + record(T("08:01:00.000"))},
     [], 0, dict(records=2, damaged_lines=0), []),
    ("older records without host or round trips, newer ones with keys not known",
     {"a.jsonl": [record(T("08:00:00.000"), host=None, rtt=None), record(T("08:01:00.000"), host=None, rtt=None),
                  record(T("08:02:00.000"), operator="Ann", extra={"nested": [1, {"host": "no"}]})]},
     [], 0,
     dict(stations=[station("pc-1", "COM3", phones=1, rtt_p95_ms=1.2),
                    station("unknown", "COM3", phones=2, rtt_p95_ms=None)]),
     []),
    ("--since and --until: from since, up to before until",
     {"a.jsonl": [record(T("07:00:00.000")), record(T("08:00:00.000")), record(T("08:59:59.999")),
                  record(T("09:00:00.000"))]},
     ["--since", "2026-12-13T08:00:00Z", "--until=2026-12-13T09:00"], 0,
     dict(records=2, first=T("08:00:00.000"), last=T("08:59:59.999")), []),
    ("--since with a zone, --until a day",
     {"a.jsonl": [record(T("07:00:00.000")), record(T("08:00:00.000")), record("2026-12-14T00:00:00.000Z")]},
     ["--since=2026-12-13T10:00+02:00", "--until", "2026-12-14"], 0,
     dict(records=1, first=T("08:00:00.000")), []),
    ("a time far ahead (beyond what a clock in ns holds)",
     {"a.jsonl": [record("4052-12-13T08:00:00.000Z"), record("4052-12-13T09:00:00.000Z")]},
     ["--since", "4000-01-01"], 0,
     dict(records=2, first="4052-12-13T08:00:00.000Z", last="4052-12-13T09:00:00.000Z"), []),
    ("records, but none in the time range: an empty report",
     {"a.jsonl": [record(T("07:00:00.000"))]},
     ["--since", "2026-12-14"], 0,
     dict(records=0, first=None, total=dict(phones=0, yield_=None, phones_per_hour=None), stations=[]), []),
    ("aborts apart: a user break (6) is failed and aborted, the yield both ways, each station and hour",
     {"a.jsonl": [record(T("08:00:00.000")), record(T("08:01:00.000")), failed(T("08:02:00.000"), "upload", 6),
                  failed(T("08:03:00.000"), "erase", 9), record(T("08:04:00.000"), port="COM4"),
                  failed(T("09:05:00.000"), "info", 6, port="COM4")]},
     [], 0,
     dict(total=dict(phones=6, flashed=3, failed=3, aborted=2, yield_=0.5, yield_without_aborted=0.75,
                     by_code={"6": 2, "9": 1}, by_stage={"upload": 1, "erase": 1, "info": 1}),
          stations=[station("pc-1", "COM3", phones=4, failed=2, aborted=1, yield_without_aborted=2 / 3),
                    station("pc-1", "COM4", phones=2, failed=1, aborted=1, yield_=0.5, yield_without_aborted=1)],
          hours=[dict(start="2026-12-13T08:00:00Z", end="2026-12-13T09:00:00Z", phones=5, failed=2, aborted=1,
                      yield_=0.6, yield_without_aborted=0.75),
                 dict(start="2026-12-13T09:00:00Z", phones=1, failed=1, aborted=1, yield_=0, yield_without_aborted=None)]),
     []),
    ("without an image by software version: the images to obtain, a record without a version as unknown",
     {"a.jsonl": [record(T("08:00:00.000"), result="no-pack", version="20"),
                  record(T("08:01:00.000"), result="no-pack", version="20", port="COM4"),
                  record(T("08:02:00.000"), result="no-pack", version="51"),
                  record(T("08:03:00.000"), result="no-pack", version=None),
                  record(T("08:04:00.000"), version="43"), failed(T("08:05:00.000"), "boot", 9, version=None)]},
     [], 0,
     dict(total=dict(no_pack=4, no_pack_by_version={"20": 2, "51": 1, "unknown": 1}),
          stations=[station("pc-1", "COM3", no_pack_by_version={"20": 1, "51": 1, "unknown": 1}),
                    station("pc-1", "COM4", no_pack_by_version={"20": 1})]),
     []),
    ("hours: every hour from the first phone's to the last's, an empty one too",
     {"a.jsonl": [record(T("08:10:00.000")), record(T("08:50:00.000")), record(T("10:05:00.000"))]},
     [], 0,
     dict(clock="Z", hours_by="hour",
          hours=[dict(start="2026-12-13T08:00:00Z", phones=2), dict(start="2026-12-13T09:00:00Z", phones=0, yield_=None),
                 dict(start="2026-12-13T10:00:00Z", end="2026-12-13T11:00:00Z", phones=1)]),
     []),
    ("--tz: a half-hour clock moves the hour boundary (two UTC hours are one local hour); records read as they are",
     {"a.jsonl": [record(T("07:45:00.000")), record(T("08:15:00.000"))]},
     ["--tz", "+00:30"], 0,
     dict(first=T("07:45:00.000"), clock="+00:30",
          hours=[dict(start="2026-12-13T08:00:00+00:30", end="2026-12-13T09:00:00+00:30", phones=2)]),
     []),
    ("--tz west of UTC: the day's last UTC hours are the evening before",
     {"a.jsonl": [record(T("03:30:00.000")), record(T("05:10:00.000"))]},
     ["--tz=-05:00"], 0,
     dict(clock="-05:00", hours=[dict(start="2026-12-12T22:00:00-05:00", phones=1),
                                 dict(start="2026-12-12T23:00:00-05:00", phones=0),
                                 dict(start="2026-12-13T00:00:00-05:00", phones=1)]),
     []),
    ("days instead of hours over more than 3 days, cut at midnight on the --tz clock",
     {"a.jsonl": [record("2026-12-10T23:30:00.000Z"), record("2026-12-11T00:30:00.000Z"),
                  record("2026-12-14T12:00:00.000Z")]},
     ["--tz", "UTC"], 0,
     dict(clock="Z", hours_by="day",
          hours=[dict(start="2026-12-10T00:00:00Z", end="2026-12-11T00:00:00Z", phones=1),
                 dict(start="2026-12-11T00:00:00Z", phones=1), dict(start="2026-12-12T00:00:00Z", phones=0),
                 dict(start="2026-12-13T00:00:00Z", phones=0), dict(start="2026-12-14T00:00:00Z", phones=1)]),
     []),
    ("--tz Europe/Berlin: the clock set back on 2026-10-25 shows 02:00 twice, at each offset",
     {"a.jsonl": [record("2026-10-25T00:30:00.000Z"), record("2026-10-25T01:30:00.000Z")]},
     ["--tz", "Europe/Berlin"], 0,
     dict(clock="Europe/Berlin", hours_by="hour",
          hours=[dict(start="2026-10-25T02:00:00+02:00", end="2026-10-25T02:00:00+01:00", phones=1),
                 dict(start="2026-10-25T02:00:00+01:00", end="2026-10-25T03:00:00+01:00", phones=1)]),
     []),
    ("--tz America/Chicago: the clock set forward on 2026-03-08 skips 02:00",
     {"a.jsonl": [record("2026-03-08T07:30:00.000Z"), record("2026-03-08T08:30:00.000Z")]},
     ["--tz", "America/Chicago"], 0,
     dict(clock="America/Chicago",
          hours=[dict(start="2026-03-08T01:00:00-06:00", end="2026-03-08T03:00:00-05:00", phones=1),
                 dict(start="2026-03-08T03:00:00-05:00", end="2026-03-08T04:00:00-05:00", phones=1)]),
     []),
    ("--tz Europe/Berlin by day: the day the clock is set back lasts 25 hours",
     {"a.jsonl": [record("2026-10-24T12:00:00.000Z"), record("2026-10-25T12:00:00.000Z"),
                  record("2026-10-27T12:00:00.000Z")]},
     ["--tz", "Europe/Berlin"], 0,
     dict(hours_by="day", hours=[
         dict(start="2026-10-24T00:00:00+02:00", end="2026-10-25T00:00:00+02:00", phones=1),
         dict(start="2026-10-25T00:00:00+02:00", end="2026-10-26T00:00:00+01:00", phones=1),
         dict(start="2026-10-26T00:00:00+01:00", phones=0), dict(start="2026-10-27T00:00:00+01:00", phones=1)]),
     []),
    ("--tz Europe/Berlin by day: the day the clock is set forward lasts 23 hours",
     {"a.jsonl": [record("2026-03-28T12:00:00.000Z"), record("2026-03-29T12:00:00.000Z"),
                  record("2026-03-31T12:00:00.000Z")]},
     ["--tz", "Europe/Berlin"], 0,
     dict(hours_by="day", hours=[
         dict(start="2026-03-28T00:00:00+01:00", end="2026-03-29T00:00:00+01:00", phones=1),
         dict(start="2026-03-29T00:00:00+01:00", end="2026-03-30T00:00:00+02:00", phones=1),
         dict(start="2026-03-30T00:00:00+02:00", phones=0), dict(start="2026-03-31T00:00:00+02:00", phones=1)]),
     []),
    ("--tz CET in winter: an hour ahead of UTC, the records' first and last kept in UTC",
     {"a.jsonl": [record(T("08:00:00.000"))]},
     ["--tz", "CET"], 0,
     dict(clock="CET", first=T("08:00:00.000"),
          hours=[dict(start="2026-12-13T09:00:00+01:00", end="2026-12-13T10:00:00+01:00", phones=1)]),
     []),
    ("slow adapter by the median of the phones' round-trip medians; a loaded PC's p95 alone is not one",
     {"a.jsonl": [record(T("08:00:00.000"), rtt=4.6, rtt_median_ms=4.5), record(T("08:01:00.000"), rtt=4.9,
                                                                             rtt_median_ms=4.3),
                  record(T("08:00:00.000"), port="COM4", rtt=17.0, rtt_median_ms=1.0),
                  record(T("08:01:00.000"), port="COM4", rtt=1.4, rtt_median_ms=1.2),
                  record(T("08:00:00.000"), port="COM5", rtt_median_ms="fast"), record(T("08:01:00.000"), port="COM6",
                                                                                       rtt=None)]},
     [], 0,
     dict(damaged_lines=0,
          stations=[station("pc-1", "COM3", rtt_median_ms=4.4, rtt_p95_ms=4.9, slow_adapter=True),
                    station("pc-1", "COM4", rtt_median_ms=1.1, rtt_p95_ms=17.0, slow_adapter=False),
                    station("pc-1", "COM5", rtt_median_ms=None, rtt_p95_ms=1.2, slow_adapter=False),
                    station("pc-1", "COM6", rtt_median_ms=None, rtt_p95_ms=None, slow_adapter=False)],
          total=dict(rtt_median_ms=2.75, slow_adapter=False)),
     []),
    ("status 1: no readable record", {"a.jsonl": ["garbage"], "b.jsonl": ""}, [], 1, None,
     ["a.jsonl:1: not JSON", "no readable phone record in 2 logs"]),
    ("status 1: a folder without logs", {"notes.txt": record(T("08:00:00.000"))}, [], 1, None, ["no readable"]),
]

USAGE = [
    ([], "report needs a PATH"),
    (["--since", "yesterday", "x"], "--since takes an ISO 8601 time"),
    (["--until", "2026-13-01", "x"], "--until takes an ISO 8601 time"),
    (["--since", "2026-12-14", "--until", "2026-12-13", "x"], "--since must come before --until"),
    (["--bogus", "x"], "unknown option '--bogus' for report"),
    (["--json=yes", "x"], "--json takes no value"),
    (["--html"], "--html needs a value"),
    (["--html", "/no/such/folder/page.html", "x"], "no folder /no/such/folder"),
    (["--tz", "Mars/Olympus_Mons", "x"], "not 'Mars/Olympus_Mons': no time zone Mars/Olympus_Mons in "),
    (["--tz", "../../etc/passwd", "x"], "neither an offset nor a time zone's name"),
    (["--tz", "zone.tab", "x"], "it is no compiled zone file"),
    (["--target-per-hour", "0", "x"], "--target-per-hour takes a whole number of phones from 1 up, not '0'"),
    (["--target-per-hour", "12.5", "x"], "--target-per-hour takes a whole number of phones from 1 up, not '12.5'"),
    (["--target-per-hour", "99999999999", "x"], "--target-per-hour takes a whole number of phones from 1 up"),
    (["--csv-packs", "/no/such/folder/p.csv", "x"], "--csv-packs /no/such/folder/p.csv: no folder /no/such/folder"),
    (["--csv-models", "m.csv", "--csv-packs", "m.csv", "x"], "--csv-packs and --csv-models name one file, m.csv"),
]


class ReportCases(PhoneTestCase):
    def report(self, *args):
        return subprocess.run([CLI, "report", *args], capture_output=True, text=True, timeout=60)

    def write_logs(self, logs):
        folder = self.scratch("velkano-report-")
        for name, lines in logs.items():
            (folder / name).write_text(lines if isinstance(lines, str) else "\n".join(lines) + "\n")
        return folder

    def assertFigures(self, got, expected, where):
        for key, value in expected.items():
            key = key.rstrip("_")
            if isinstance(value, float) or (isinstance(value, int) and key in ("phones_per_hour", "seconds_median",
                                                                               "seconds_p95", "rtt_p95_ms", "yield")):
                self.assertAlmostEqual(got[key], value, places=3, msg=f"{where}: {key}")
            elif key == "stations":
                self.assertEqual([(s["host"], s["port"]) for s in got[key]], [(s["host"], s["port"]) for s in value])
                for mine, theirs in zip(got[key], value):
                    self.assertFigures(mine, theirs, f"{where}: {theirs['host']} {theirs['port']}")
            elif key == "total":
                self.assertFigures(got[key], value, f"{where}: total")
            elif key == "hours":
                self.assertEqual(len(got[key]), len(value), f"{where}: hours {got[key]}")
                for n, (mine, theirs) in enumerate(zip(got[key], value)):
                    self.assertFigures(mine, theirs, f"{where}: hours[{n}]")
            else:
                self.assertEqual(got[key], value, f"{where}: {key}")

    def test_logs_with_known_answers(self):
        for what, logs, args, status, figures, errors in CASES:
            with self.subTest(what):
                folder = self.write_logs(logs)
                result = self.report("--json", *args, str(folder))
                self.assertEqual(result.returncode, status, result.stderr)
                for text in errors:
                    self.assertIn(text, result.stderr)
                if status != 0:
                    self.assertEqual(result.stdout, "")
                    continue
                report = json.loads(result.stdout)
                self.assertEqual(list(report), ["records", "damaged_lines", "first", "last", "total", "stations", "clock",
                                                "hours_by", "hours", "packs", "models"])
                for kind in ("pack", "model"):
                    self.assertEqual(sum(n["phones"] for n in report[kind + "s"]), report["total"]["phones"], kind)
                for s in report["stations"] + [report["total"]]:
                    self.assertEqual([k for k in s if k not in ("host", "port")], PHONE_KEYS)
                    self.assertEqual(s["phones"], s["flashed"] + s["no_pack"] + s["failed"])
                    self.assertLessEqual(s["aborted"], s["failed"])
                    self.assertEqual(sum(s["no_pack_by_version"].values()), s["no_pack"])
                for h in report["hours"]:
                    self.assertEqual(list(h), HOUR_KEYS)
                self.assertEqual(sum(h["phones"] for h in report["hours"]), report["total"]["phones"])
                self.assertFigures(report, figures, what)
                # The text says the same, a row per station.
                text = self.report(*args, str(folder))
                self.assertEqual(text.returncode, 0)
                for s in report["stations"]:
                    self.assertRegex(text.stdout, rf"(?m)^{s['host']} +{s['port']} +{s['phones']} +{s['flashed']} ")
                self.assertRegex(text.stdout, rf"(?m)^total +{len(report['stations'])} stations? +"
                                              rf"{report['total']['phones']} ")

    def test_a_zone_s_repeated_hour_and_long_day_in_the_text(self):
        """The text tells the repeated hour apart by its offset and names a day that is not 24 hours long;
        the first and last times are on the zone's clock."""
        folder = self.write_logs({"a.jsonl": [record("2026-10-25T00:30:00.000Z"), record("2026-10-25T01:30:00.000Z")]})
        hours = self.report("--hours", "--tz", "Europe/Berlin", str(folder))
        self.assertEqual(hours.returncode, 0, hours.stderr)
        self.assertIn("2 records from 1 log; 0 damaged lines\nfrom 2026-10-25T02:30:00+02:00 to 2026-10-25T02:30:00+01:00\n",
                      hours.stdout)
        self.assertRegex(hours.stdout, r"(?m)^hour \(Europe/Berlin\) +phones")
        self.assertRegex(hours.stdout, r"(?m)^2026-10-25 02:00\+02 +1 +1 ")
        self.assertRegex(hours.stdout, r"(?m)^2026-10-25 02:00\+01 +1 +1 ")
        folder = self.write_logs({"a.jsonl": [record("2026-10-22T12:00:00.000Z"), record("2026-10-25T12:00:00.000Z")]})
        days = self.report("--hours", "--tz", "Europe/Berlin", str(folder))
        self.assertRegex(days.stdout, r"(?m)^2026-10-24 +0 +0 ")
        self.assertRegex(days.stdout, r"(?m)^2026-10-25 \(25 h\) +1 +1 ")

    def test_shifts_by_date_a_night_belonging_to_the_date_it_starts(self):
        """Three shifts on a +01:00 clock: the night's phone after midnight counts in the night that began the day
        before; JSON, the CSV file and the text agree; a shift list with a gap counts the phones outside it."""
        folder = self.write_logs({"a.jsonl": [
            record(T("05:30:00.000")),  # 06:30 local: early
            record(T("13:30:00.000")),  # 14:30: late
            record(T("22:30:00.000")),  # 23:30: the night of the 13th
            failed("2026-12-14T04:00:00.000Z", "upload", 9),  # 05:00 on the 14th: still the night of the 13th
            failed("2026-12-14T04:10:00.000Z", "boot", 5),
            failed("2026-12-14T04:20:00.000Z", "upload", 9)]})
        shifts = ["--shift", "early=06:00-14:00", "--shift", "late=14:00-22:00", "--shift", "night=22:00-06:00"]
        csv_path = folder.parent / (folder.name + "-shifts.csv")
        self.addCleanup(lambda: csv_path.unlink(missing_ok=True))
        result = self.report("--json", "--tz", "+01:00", *shifts, "--csv-shifts", str(csv_path), str(folder))
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual(list(report)[-2:], ["shifts", "outside_shifts"])
        got = [(s["shift"], s["date"], s["start"], s["end"], s["phones"], s["flashed"], s["top_failure_code"],
                s["top_failure_phones"]) for s in report["shifts"]]
        self.assertEqual(got, [
            ("early", "2026-12-13", "2026-12-13T06:00:00+01:00", "2026-12-13T14:00:00+01:00", 1, 1, None, 0),
            ("late", "2026-12-13", "2026-12-13T14:00:00+01:00", "2026-12-13T22:00:00+01:00", 1, 1, None, 0),
            ("night", "2026-12-13", "2026-12-13T22:00:00+01:00", "2026-12-14T06:00:00+01:00", 4, 1, 9, 2)])
        night = report["shifts"][2]
        self.assertAlmostEqual(night["yield"], 0.25)
        self.assertAlmostEqual(night["phones_per_hour"], 4 / 8)
        self.assertEqual(night["top_failure"], "Boot sequence failed")
        self.assertEqual(report["outside_shifts"], 0)
        rows = list(csv.DictReader(io.StringIO(csv_path.read_bytes().decode(), newline="")))
        self.assertEqual([(r["row"], r["shift"], r["date"], r["phones"]) for r in rows],
                         [("shift", "early", "2026-12-13", "1"), ("shift", "late", "2026-12-13", "1"),
                          ("shift", "night", "2026-12-13", "4"), ("outside", "", "", "0")])
        text = self.report("--wide", "--tz", "+01:00", *shifts, str(folder))
        self.assertRegex(text.stdout, r"(?m)^night +2026-12-13 +4 +1 +25.0 % +0.5 +9 Boot sequence failed \(2\)$")
        self.assertIn("outside every shift: 0 phones", text.stdout)
        gap = self.report("--json", "--tz", "+01:00", "--shift", "early=06:00-14:00", str(folder))
        self.assertEqual(json.loads(gap.stdout)["outside_shifts"], 5)
        for bad, said in ((["--shift", "a=06:00-14:00", "--shift", "b=13:00-15:00"], "overlap"),
                          (["--shift", "a=22:00-06:00", "--shift", "b=05:59-07:00"], "overlap"),
                          (["--shift", "a=06:00-14:00", "--shift", "a=15:00-16:00"], "share a name"),
                          (["--shift", "early 06-14"], "--shift takes NAME=HH:MM-HH:MM"),
                          (["--shift", "x=25:00-06:00"], "--shift takes NAME=HH:MM-HH:MM"),
                          (["--csv-shifts", str(csv_path)], "--csv-shifts needs the shifts")):
            with self.subTest(bad=bad):
                refused = self.report(*bad, str(folder))
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn(said, refused.stderr)

    def test_only_the_first_ten_damaged_lines_are_named(self):
        folder = self.write_logs({"a.jsonl": ["bad"] * 25 + [record(T("08:00:00.000"))]})
        result = self.report(str(folder / "a.jsonl"))
        self.assertEqual(result.returncode, 0)
        named = [line for line in result.stderr.splitlines() if ": not JSON" in line]
        self.assertEqual([line.split(": not JSON")[0] for line in named], [f"{folder / 'a.jsonl'}:{n}" for n in range(1, 11)])
        self.assertIn("25 damaged lines in all", result.stderr)

    def test_the_edges_of_json_are_read_as_before(self):
        # Where JSON readers differ, a line reads as a strict RFC 8259 reader has it: a byte
        # order mark before it, text beyond ASCII, an escaped pair, a deep nesting in a key
        # not used, a tiny number are records; broken UTF-8, a lone escaped surrogate, a
        # number no double holds, a NUL byte, a trailing comma are not JSON.
        good = record(T("08:00:00.000"))
        inner = good[1:-1]
        rows = [
            ("\ufeff" + good, True),
            ('{"host":"Łódź-pc",' + inner + "}", True),
            ('{"note":"\\ud83d\\ude00",' + inner + "}", True),
            ('{"deep":' + "[" * 100000 + "]" * 100000 + "," + inner + "}", True),
            ('{"tiny":1e-400,' + inner + "}", True),
            ('{"big":18446744073709551616,' + inner + "}", True),
            ('{"note":"\udcff",' + inner + "}", False),  # (written as UTF-8: a raw surrogate)
            ('{"note":"\\udc00",' + inner + "}", False),
            ('{"note":"\\ud800x",' + inner + "}", False),
            ('{"huge":1e400,' + inner + "}", False),
            ('{"huge":-2e308,' + inner + "}", False),
            (good[:-1] + ',"nul":"a\x00b"}', False),
            (good + "\x00", False),
            (good[:-1] + ",}", False),
            ('{"note":"tab\tin text",' + inner + "}", False),
        ]
        folder = self.scratch("velkano-report-edges-")
        for n, (line, readable) in enumerate(rows):
            with self.subTest(row=n):
                log = folder / f"{n}.jsonl"
                log.write_bytes(line.encode("utf-8", "surrogatepass") + b"\n")
                result = self.report("--json", str(log))
                self.assertEqual(result.returncode, 0 if readable else 1, result.stderr[:300])
                if not readable:
                    self.assertIn(f"{log}:1: not JSON at byte ", result.stderr)

    def test_a_long_log_read_in_blocks_keeps_its_line_numbers(self):
        # Several blocks of lines (about 1 MB each), a line longer than any block, and
        # damaged lines far in: counted once each, named with their own line numbers.
        lines = [record(T(f"{8 + n // 3600:02d}:{n // 60 % 60:02d}:{n % 60:02d}.000"), seconds=9 + n % 3)
                 for n in range(12000)]
        lines[5000] = "x" * (3 << 20)
        lines[9000] = "{torn"
        folder = self.write_logs({"a.jsonl": lines})
        result = self.report("--json", str(folder), str(folder / "a.jsonl"))  # the same file twice: read once
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual((report["records"], report["damaged_lines"]), (11998, 2))
        self.assertEqual(report["total"]["flashed"], 11998)
        self.assertIn("a.jsonl:5001: a line longer than 1048576 bytes", result.stderr)
        self.assertIn("a.jsonl:9001: not JSON", result.stderr)

    def test_bad_usage_is_2_and_an_unreadable_path_3(self):
        folder = self.write_logs({"a.jsonl": [record(T("08:00:00.000"))]})
        for args, error in USAGE:
            with self.subTest(args=args):
                result = self.report(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(error, result.stderr)
                self.assertEqual(result.stderr.splitlines()[1:], ["see velkano-cli report --help"])
        missing = folder / "missing.jsonl"
        result = self.report(str(folder), str(missing))
        self.assertEqual(result.returncode, 3)
        self.assertIn(f"cannot read {missing}: ", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_help_names_the_command_and_its_statuses(self):
        for args in (["report", "--help"], ["help", "report"]):
            shown = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=30)
            self.assertEqual(shown.returncode, 0, args)
            self.assertIn(USAGE_LINE, shown.stdout)
            self.assertIn("exit status: 0 a report was made; 1 no readable record", shown.stdout)
        overview = subprocess.run([CLI, "--help"], capture_output=True, text=True, timeout=30).stdout
        self.assertIn("velkano-cli report [--json] [--html FILE]", overview)

    def test_a_run_log_reported(self):
        folder = self.scratch("velkano-report-run-")
        log = folder / "phones.jsonl"
        phone = self.phone("--phones", "3", "--versions", "0x43,0x20,0x08")
        run = flash(phone.port, "--pack", "3", "--count", "3", "--log", str(log))
        phone.stop()
        self.assertEqual(run.returncode, 4, run.stderr)
        result = subprocess.run([CLI, "report", "--json", str(folder)], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        [only] = report["stations"]
        self.assertEqual((only["host"], only["port"]), (socket.gethostname(), phone.port))
        self.assertEqual((only["phones"], only["flashed"], only["no_pack"], only["failed"]), (3, 2, 1, 0))
        self.assertIsNotNone(only["rtt_p95_ms"])
        logged = [json.loads(line) for line in log.read_text().splitlines()]
        flashed = sorted(r["seconds"] for r in logged if r["result"] == "flashed")
        self.assertAlmostEqual(only["seconds_median"], sum(flashed) / 2, places=3)


def csv_value(text, like):
    """A CSV cell read back as --json has the value: empty null, numbers as numbers."""
    if text == "":
        return None
    if isinstance(like, bool):
        return text == "true"
    if isinstance(like, (int, float)):
        return json.loads(text)
    return text


class ReportFiles(PhoneTestCase):
    """The files report writes besides its text (--csv, --csv-hours, --html), the rules of
    the paths it writes and reads, and the text's table by hour."""

    LOG = [record(T("07:45:00.000"), host="pc,1"), failed(T("08:15:00.000"), "upload", 6, host="pc,1"),
           record(T("08:20:00.000"), result="no-pack", version="20", port='COM"4'),
           failed(T("10:59:00.000"), "erase", 9, port='COM"4')]

    def setUp(self):
        self.dir = self.scratch("velkano-report-files-")
        self.log = self.dir / "line.jsonl"
        self.log.write_text("\n".join(self.LOG) + "\n")

    def report(self, *args, timeout=60):
        return subprocess.run([CLI, "report", *args], capture_output=True, text=True, timeout=timeout)

    def test_on_a_full_disk_every_output_is_written_or_named_and_no_old_copy_stays(self):
        """The page and two CSV files on a full 64 KB tmpfs, a third CSV file elsewhere: the one elsewhere is
        written, each of the others named on stderr and its earlier copy gone (none left looking current)."""
        disk = self.dir / "small"
        disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(disk)], capture_output=True,
                                 text=True)
        if mounted.returncode != 0:
            self.fail(f"cannot mount a small tmpfs for the full disk (needs root): {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(disk)], capture_output=True)
        old = {name: disk / name for name in ("page.html", "x.csv", "xh.csv")}
        for path in old.values():
            path.write_text("an earlier report\n")
        filler = disk / "filler"
        fill = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fill, b"x" * 4096):
                pass
        except OSError:  # the disk is full
            pass
        finally:
            os.close(fill)
        elsewhere = self.dir / "shifts.csv"
        result = self.report("--html", str(old["page.html"]), "--csv", str(old["x.csv"]), "--csv-hours",
                             str(old["xh.csv"]), "--shift", "day=06:00-18:00", "--csv-shifts", str(elsewhere),
                             str(self.log))
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(f"velkano-cli: --html {old['page.html']} was not written: ", result.stderr)
        # Each is this report's (the space an earlier copy freed may take a small file) or named and gone.
        for option, name, start in (("--html", "page.html", "<!DOCTYPE html>"), ("--csv", "x.csv", "row,host,port,"),
                                    ("--csv-hours", "xh.csv", "row,start,end,")):
            if f"velkano-cli: {option} {old[name]} was not written: " in result.stderr:
                self.assertFalse(old[name].exists(), f"the earlier {name} stayed behind")
            else:
                self.assertTrue(old[name].read_text().startswith(start), f"{name} is neither new nor named")
        self.assertTrue(elsewhere.read_text().startswith("row,shift,date,"))
        self.assertFalse([p for p in disk.iterdir() if p.name.endswith(".tmp")])  # no temporary left either

    def test_csv_files_read_back_as_the_json(self):
        stations, hours = self.dir / "stations.csv", self.dir / "hours.csv"
        result = self.report("--json", "--tz", "+01:00", "--csv", str(stations), "--csv-hours", str(hours),
                             str(self.log))
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        for path in (stations, hours):
            self.assertIn(b"\r\n", path.read_bytes())  # RFC 4180's line ends
        rows = list(csv.DictReader(io.StringIO(stations.read_text(), newline="")))
        self.assertEqual(list(rows[0]), ["row", "host", "port"] + [k for k in PHONE_KEYS if "by_" not in k])
        self.assertEqual([r["row"] for r in rows], ["station"] * len(report["stations"]) + ["total"])
        for row, expected in zip(rows, report["stations"] + [report["total"]]):
            for key, value in expected.items():
                if key in row:
                    self.assertEqual(csv_value(row[key], value), value, f"{row['row']} {key}")
        self.assertEqual((rows[0]["host"], rows[1]["port"]), ("pc,1", 'COM"4'))  # quoted, read back whole
        periods = list(csv.DictReader(io.StringIO(hours.read_text(), newline="")))
        self.assertEqual(list(periods[0]), ["row"] + HOUR_KEYS)
        self.assertEqual([p["row"] for p in periods], ["hour"] * len(report["hours"]) + ["total"])
        for row, expected in zip(periods, report["hours"]):
            for key, value in expected.items():
                self.assertEqual(csv_value(row[key], value), value, f"{row['start']} {key}")
        total = periods[-1]
        for key in ("phones", "flashed", "no_pack", "failed", "aborted", "yield", "yield_without_aborted"):
            self.assertEqual(csv_value(total[key], report["total"][key]), report["total"][key], f"total {key}")
        self.assertEqual((total["start"], total["end"]), (report["hours"][0]["start"], report["hours"][-1]["end"]))
        self.assertEqual(report["hours"][0]["start"], "2026-12-13T08:00:00+01:00")

    def test_packs_and_models_in_every_output(self):
        """Phones by pack and by model, nulls among them and names a log may hold (quotes, markup, commas, a
        line break): --json has the known answers, the CSV files read back whole, the text shows each name
        once made printable, and the page escapes them."""
        hostile_model, hostile_pack = '<b>"6150",\nx</b>', 'a,"b"<i>'
        log = self.dir / "names.jsonl"
        log.write_text("\n".join([
            record(T("08:00:00.000"), pack=3, seconds=10), record(T("08:01:00.000"), pack=3, seconds=12),
            record(T("08:02:00.000"), pack=12, model=hostile_model, seconds=9),
            failed(T("08:03:00.000"), "boot", 9, pack=None, model=None, version=None),
            record(T("08:04:00.000"), result="no-pack", pack=2, model=hostile_model, seconds=1.2),
            record(T("08:05:00.000"), pack=hostile_pack, seconds=11),
            record(T("08:06:00.000"), pack=3.5, model="x" * 65, seconds=9.5)]) + "\n")

        def figures(phones, flashed, no_pack, failed, median):
            return dict(phones=phones, flashed=flashed, no_pack=no_pack, failed=failed, yield_=flashed / phones,
                        seconds_median=median)
        packs = [("2", figures(1, 0, 1, 0, None)), ("3", figures(2, 2, 0, 0, 11)), ("12", figures(1, 1, 0, 0, 9)),
                 (hostile_pack, figures(1, 1, 0, 0, 11)), (None, figures(2, 1, 0, 1, 9.5))]
        models = [(hostile_model, figures(2, 1, 1, 0, 9)), ("VELKANO 6110", figures(3, 3, 0, 0, 11)),
                  (None, figures(2, 1, 0, 1, 9.5))]
        paths = {kind: self.dir / f"{kind}s.csv" for kind in ("pack", "model")}
        result = self.report("--json", "--csv-packs", str(paths["pack"]), "--csv-models", str(paths["model"]), str(log))
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        for kind, expected in (("pack", packs), ("model", models)):
            got = report[kind + "s"]
            self.assertEqual([n[kind] for n in got], [name for name, _ in expected])
            for row, (name, figures_) in zip(got, expected):
                self.assertEqual(list(row), [kind, "phones", "flashed", "no_pack", "failed", "yield", "seconds_median"])
                for key, value in figures_.items():
                    key = key.rstrip("_")
                    if value is None:
                        self.assertIsNone(row[key], f"{kind} {name}: {key}")
                    else:
                        self.assertAlmostEqual(row[key], value, places=4, msg=f"{kind} {name}: {key}")
            rows = list(csv.DictReader(io.StringIO(paths[kind].read_text(), newline="")))
            self.assertEqual(list(rows[0]), ["row", kind, "phones", "flashed", "no_pack", "failed", "yield",
                                             "seconds_median"])
            self.assertEqual([(r["row"], r[kind]) for r in rows],
                             [(kind, name or "") for name, _ in expected] + [("total", "")])
            for row, expected_row in zip(rows, got + [report["total"]]):
                for key in ("phones", "flashed", "no_pack", "failed", "yield", "seconds_median"):
                    self.assertEqual(csv_value(row[key], expected_row[key]), expected_row[key], f"{kind} {key}")

        text = self.report("--target-per-hour", "30", str(log))
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertEqual([line for line in text.stdout.splitlines() if len(line) > 80], [])
        per_hour = report["total"]["phones_per_hour"]
        self.assertIn(f"the line's phones per hour: {per_hour:.1f} against a target of 30 ({per_hour / 30 * 100:.1f} %)",
                      text.stdout)
        self.assertRegex(text.stdout, r"(?m)^pack +phones +flashed +yield +median s\n2 +1 +0 +0\.0 % +-\n"
                                      r"3 +2 +2 +100\.0 % +11\.00\n12 +1 +1 ")
        self.assertRegex(text.stdout, r'(?m)^a,"b"<i> +1 +1 +100\.0 % +11\.00\nunknown +2 +1 +50\.0 % +9\.50$')
        self.assertRegex(text.stdout, r'(?m)^model +phones +flashed +yield +median s\n<b>"6150",\\x0Ax</b> +2 +1 ')
        wide = self.report("--wide", str(log))
        self.assertRegex(wide.stdout, r"(?m)^model +phones +flashed +no image +failed +yield +median s\n"
                                      r'<b>"6150",\\x0Ax</b> +2 +1 +1 +0 +50\.0 % +9\.00\nVELKANO 6110 +3 +3 +0 +0 ')
        # A model name as long as may be fits 80 columns, cut.
        long_names = self.dir / "long.jsonl"
        long_names.write_text(record(T("08:00:00.000"), model="\u00e9" * 32) + "\n")
        cut = self.report(str(long_names))
        self.assertEqual([line for line in cut.stdout.splitlines() if len(line) > 80], [])
        self.assertIn("\u00e9" * 32, self.report("--wide", str(long_names)).stdout)

        page = self.dir / "page.html"
        shown = self.report("--html", str(page), str(log))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        source = page.read_text()
        self.assertNotIn("<b>", source)
        self.assertNotIn("<i>", source)
        cells = PageCells()
        cells.feed(source)
        for kind, expected in (("pack", packs), ("model", models)):
            for name, figures_ in expected:
                row = cells.rows[(kind + "s", (name or "").replace("\n", "\\x0A"))]  # made printable
                self.assertEqual((int(row["phones"]), int(row["flashed"])), (figures_["phones"], figures_["flashed"]),
                                 f"{kind} {name}")
            total = cells.rows[(kind + "s", kind + "s-total")]
            self.assertEqual(int(total["phones"]), report["total"]["phones"])
        self.assertIn("<td>unknown</td>", source)

    def test_the_text_fits_80_columns_and_wide_has_every_column(self):
        many = self.dir / "many.jsonl"
        many.write_text("".join(record(T(f"08:{m:02d}:00.000"), host="line-pc-07", port=f"/dev/ttyUSB{m % 12}", rtt=5.5)
                                + "\n" for m in range(60)) +
                        "".join(failed(T("09:30:00.000"), stage, code) + "\n"
                                for stage, code in (("upload", 9), ("erase", 5), ("boot", 7), ("closing", 6))))
        for args in ([], ["--hours"], ["--hours", "--tz", "Europe/Berlin"], ["--shift", "early=06:00-14:00"]):
            with self.subTest(args=args):
                narrow = self.report(*args, str(many))
                self.assertEqual(narrow.returncode, 0, narrow.stderr)
                wide_lines = [line for line in narrow.stdout.splitlines() if len(line) > 80]
                self.assertEqual(wide_lines, [], "wider than 80 columns")
        narrow = self.report(str(many))
        self.assertRegex(narrow.stdout, r"(?m)^host +port +phones +flashed +failed +yield +phones/h +median s$")
        self.assertRegex(narrow.stdout, r"(?m)^  line-pc-07 /dev/ttyUSB0$")  # the slow adapters named below instead
        wide = self.report("--wide", str(many))
        self.assertRegex(wide.stdout, r"(?m)^host +port +phones +flashed +no image +failed +aborted +yield +w/o aborted "
                                      r"+phones/h +median s +p95 s +rtt median ms +rtt p95 ms$")
        self.assertRegex(wide.stdout, r"(?m)^line-pc-07 +/dev/ttyUSB0 .* slow adapter$")

    def test_the_text_shows_aborts_versions_and_on_asking_the_hours(self):
        plain = self.report("--wide", str(self.log))
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertRegex(plain.stdout, r"(?m)^host +port +phones +flashed +no image +failed +aborted +yield +w/o aborted")
        self.assertIn("without an image, by software version (the images to obtain): 20: 1", plain.stdout)
        self.assertIn("aborted: 1 failed phone was stopped by the operator (user break); yield without them 33.3 %",
                      plain.stdout)
        self.assertNotIn("the line by hour", plain.stdout)
        hours = self.report("--wide", "--hours", "--tz", "+02:00", str(self.log))
        self.assertEqual(hours.returncode, 0, hours.stderr)
        self.assertRegex(hours.stdout, r"(?m)^hour \(UTC\+02:00\) +phones +flashed +no image +failed +aborted")
        self.assertRegex(hours.stdout, r"(?m)^2026-12-13 09:00 +1 +1 +0 +0 +0 +100.0 % +100.0 %$")
        self.assertRegex(hours.stdout, r"(?m)^2026-12-13 10:00 +2 +0 +1 +1 +1 +0.0 % +0.0 %$")
        self.assertRegex(hours.stdout, r"(?m)^2026-12-13 11:00 +0 +0 +0 +0 +0 +- +-$")
        self.assertRegex(hours.stdout, r"(?m)^total +4 +1 +1 +2 +1 +25.0 % +33.3 %$")

    def test_an_output_that_may_not_be_replaced_is_refused_before_anything(self):
        fifo = self.dir / "pipe"
        os.mkfifo(fifo)
        link = self.dir / "link.jsonl"
        link.symlink_to(self.log)
        folder = self.dir / "sub"
        folder.mkdir()
        (self.dir / "other.html").write_text("old page")
        same = str(self.dir / "." / "line.jsonl")
        cases = [
            (["--html", str(self.log)], f"--html {self.log} is the log {self.log} read by this report; it is left as it is"),
            (["--html", same], "is the log"),
            (["--csv", str(link)], "is the log"),
            (["--csv-hours", str(fifo)], f"--csv-hours {fifo} is a FIFO, not a regular file; it is left as it is"),
            (["--html", "/dev/null"], "--html /dev/null is a device, not a regular file"),
            (["--csv", str(folder)], f"--csv {folder} is a folder"),
            (["--html", str(self.dir / "other.html"), "--csv", str(self.dir / "other.html")],
             "--html and --csv name one file"),
        ]
        before = self.log.read_bytes()
        for args, message in cases:
            with self.subTest(args=args):
                result = self.report(*args, str(self.dir), timeout=30)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.log.read_bytes(), before)
        self.assertTrue(fifo.is_fifo() and pathlib.Path("/dev/null").is_char_device())
        self.assertEqual((self.dir / "other.html").read_text(), "old page")
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         ["line.jsonl", "link.jsonl", "other.html", "pipe", "sub"])  # no temporary left

    def test_a_path_that_is_no_file_or_folder_is_3_at_once(self):
        fifo = self.dir / "writerless.jsonl"
        os.mkfifo(fifo)
        for path, kind in ((fifo, "a FIFO"), ("/dev/zero", "a device")):
            with self.subTest(path=path):
                result = self.report(str(self.log), str(path), timeout=20)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertIn(f"cannot read {path}: it is {kind}, not a log file or a folder", result.stderr)
                self.assertEqual(result.stdout, "")
        # In a folder, a *.jsonl that is a FIFO is not a log: passed over, never opened.
        result = self.report("--json", str(self.dir), timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["records"], 4)


TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"
ARTEFACTS = pathlib.Path(os.environ.get("VELKANO_ARTEFACTS", "build/linux/test-artefacts"))
CHROMIUM = shutil.which("chromium")
# Headless, offline and alone: nothing fetched, nothing of the machine's own profile.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars"]
# The test's own measuring script, added to a copy of the page (the page has none), with the
# charts the page must have in place of REQUIRED: each chart's text boxes as rendered, against
# the chart's frame, its marker lines and each other; the page's blocks against each other and
# the window's width; and each chart it must have drawn.
LAYOUT_CHECK = """<script>
const required = REQUIRED, faults = [], charts = [];
const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 &&
                          b.top < a.bottom - 0.5;
for (const svg of document.querySelectorAll('svg.chart')) {
  const frame = svg.viewBox.baseVal, name = svg.getAttribute('aria-label');
  const shown = svg.getBoundingClientRect();
  // A chart counts as drawn when it takes room on the page and carries its figures as text.
  if (shown.width > 0 && shown.height > 0 && svg.querySelectorAll('text').length > 0) charts.push(name);
  const lines = [...svg.querySelectorAll('line.limit-line, line.median-line, line.p95-line')].map(l => ({
    x: l.x1.baseVal.value, top: Math.min(l.y1.baseVal.value, l.y2.baseVal.value),
    bottom: Math.max(l.y1.baseVal.value, l.y2.baseVal.value)}));
  const boxes = [];
  for (const text of svg.querySelectorAll('text')) {
    const b = text.getBBox(), what = name + ': "' + text.textContent + '"';
    if (b.x < frame.x || b.y < frame.y || b.x + b.width > frame.x + frame.width || b.y + b.height > frame.y + frame.height)
      faults.push('outside its chart: ' + what);
    for (const l of lines)
      if (l.x > b.x && l.x < b.x + b.width && l.bottom > b.y && l.top < b.y + b.height)
        faults.push('on a marker line: ' + what);
    const box = {left: b.x, top: b.y, right: b.x + b.width, bottom: b.y + b.height, what: what};
    for (const other of boxes)
      if (overlap(box, other)) faults.push('texts on each other: ' + other.what + ' and "' + text.textContent + '"');
    boxes.push(box);
  }
}
// The page's blocks: the sections, and the headings, tables, charts and figures in each, never on each other.
const name = e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + ' "' + e.textContent.slice(0, 40) + '"';
for (const parent of [document.body, ...document.querySelectorAll('section, .figures')]) {
  const blocks = [...parent.children].filter(e => e.getBoundingClientRect().height > 0 && e.tagName !== 'SCRIPT');
  for (let i = 0; i < blocks.length; ++i)
    for (let j = i + 1; j < blocks.length; ++j)
      if (overlap(blocks[i].getBoundingClientRect(), blocks[j].getBoundingClientRect()))
        faults.push('blocks on each other: ' + name(blocks[i]) + ' and ' + name(blocks[j]));
}
if (document.documentElement.scrollWidth > window.innerWidth)
  faults.push('wider than the window: ' + document.documentElement.scrollWidth + ' px');
for (const chart of required)
  if (!charts.some(c => c.startsWith(chart))) faults.push('not drawn: ' + chart);
const out = document.createElement('pre');
out.id = 'layout-faults';
// The tables that do not fit the window and scroll in their own box.
const scrolling = [...document.querySelectorAll('table')].filter(t => t.scrollWidth > t.clientWidth + 1).map(t => t.id);
out.textContent = JSON.stringify({faults: faults, charts: charts, scrolling: scrolling});
document.body.appendChild(out);
</script>"""
# The charts the page must have.
PAGE_CHARTS = ["Phones per hour, the line", "Phones per station and hour", "Failed phones by stage",
               "Failed phones by code", "Seconds per flashed phone",
               "Round-trip median per station against the slow-adapter line"]


class PageCells(html.parser.HTMLParser):
    """The page's table cells: rows by (host, port), their name (a pack, a model), their start (an hour) or their id, cells
    by their data-key, data-stage, data-code or data-version."""

    def __init__(self):
        super().__init__()
        self.rows = {}  # (table id, row name) -> {key: text}
        self.table = self.row = self.cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.table = a.get("id")
        elif tag == "tr":
            name = ((a["data-host"], a["data-port"]) if "data-host" in a else a["data-name"] if "data-name" in a
                    else a.get("data-start") or a.get("id"))
            self.row = self.rows.setdefault((self.table, name), {}) if name is not None else None
        elif tag == "td" and self.row is not None:
            key = (a.get("data-key") or a.get("data-stage") or (a.get("data-code") and "code " + a["data-code"])
                   or a.get("data-version"))
            self.cell = key
            if key:
                self.row[key] = ""

    def handle_endtag(self, tag):
        if tag == "td":
            self.cell = None

    def handle_data(self, data):
        if self.cell:
            self.row[self.cell] += data


class ReportPageInChromium(unittest.TestCase):
    """A generated day of a line of fifty stations: the page as Chromium renders it shows the figures of
    --json, headline figures first, the line over time and a station by hour map, opens offline, lays out
    without overlaps at two widths, and leaves its screenshot and a printed copy in the build."""

    STATIONS = 50

    def setUp(self):
        self.assertTrue(CHROMIUM, "no chromium: ./dev installs it")
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="velkano-report-page-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        logs = self.dir / "logs"
        subprocess.run([sys.executable, str(TOOLS / "make_phone_logs.py"), "--out", str(logs), "--hours", "24",
                        "--hosts", "5", "--ports", str(self.STATIONS)], check=True, timeout=300)
        with open(logs / "line-pc-2.jsonl", "a") as log:
            log.write('{"time":"2026-12-13T12:00:00.000Z","port":\n')  # one damaged line

    def chromium(self, *args):
        profile = self.dir / "profile"  # a fresh one each time
        shutil.rmtree(profile, ignore_errors=True)
        return subprocess.run([CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", *args],
                              capture_output=True, text=True, timeout=180)

    def layout_faults(self, source, width):
        """The faults the measuring script finds in the page's source at a window width, and the charts drawn;
        the page as Chromium rendered it in self.dom."""
        checked = self.dir / "report-checked.html"
        checked.write_text(source.replace("</body>", LAYOUT_CHECK.replace("REQUIRED", json.dumps(PAGE_CHARTS)) +
                                          "</body>"))
        shown = self.chromium(f"--window-size={width},3300", "--dump-dom", checked.as_uri())
        self.assertEqual(shown.returncode, 0, shown.stderr)
        faults = re.search(r'<pre id="layout-faults">(.*?)</pre>', shown.stdout, re.S)
        self.assertIsNotNone(faults, "the measuring script did not run")
        self.dom = shown.stdout
        return json.loads(html.unescape(faults.group(1)))

    def test_the_page_shows_the_figures_of_json(self):
        page = self.dir / "report.html"
        report = subprocess.run([CLI, "report", "--json", "--tz", "+01:00", "--target-per-hour", "12000", "--html",
                                 str(page), str(self.dir / "logs")], capture_output=True, text=True, timeout=120)
        self.assertEqual(report.returncode, 0, report.stderr)
        figures = json.loads(report.stdout)
        self.assertEqual((len(figures["stations"]), figures["damaged_lines"]), (self.STATIONS, 1))
        self.assertEqual(figures["target_per_hour"], 12000)
        self.assertTrue(any(s["slow_adapter"] for s in figures["stations"]))

        source = page.read_text()
        self.assertNotRegex(source, r"<script|<link|<img|<iframe|@import|src=|url\((?!#)")
        self.assertEqual(set(re.findall(r"\w+://[^\"' )]+", source)), {"http://www.w3.org/2000/svg"})  # a name only
        for chart in PAGE_CHARTS:
            self.assertIn(f'aria-label="{chart}', source)

        # Rendered at two widths: no text leaves its chart, sits on a marker line or on another text; no block
        # lies on another; nothing is wider than the window; every chart the page must have is drawn.
        for width in (800, 1280):
            with self.subTest(width=width):
                measured = self.layout_faults(source, width)
                self.assertEqual(measured["faults"], [])
                self.assertEqual(sorted(set(c.split(" (")[0] for c in measured["charts"])), sorted(PAGE_CHARTS))
                if width == 1280:  # a desktop's window shows every table whole
                    self.assertEqual(measured["scrolling"], [])
        dom = self.dom  # the page as rendered at 1280
        # Headline figures first, before any table or chart: phones, flashed, yield, phones per hour against the target.
        headline = re.search(r'<section id="headline">(.*?)</section>', dom, re.S)
        self.assertIsNotNone(headline)
        self.assertLess(dom.index('id="headline"'), min(dom.index("<table"), dom.index('class="chart"')))
        total = figures["total"]
        for key, shown in (("phones", str(total["phones"])), ("flashed", str(total["flashed"])),
                           ("yield", f"{total['yield'] * 100:.1f} %"), ("per-hour", f"{total['phones_per_hour']:.1f}")):
            self.assertRegex(headline.group(1), rf'id="headline-{key}"><span class="value">{re.escape(shown)}</span>')
        self.assertIn(f'against a target of <span id="target">12000</span>: <span id="target-share">'
                      f'{total["phones_per_hour"] / 12000 * 100:.1f} %</span>', headline.group(1))
        # Every time on the --tz clock, the header's too.
        self.assertIn(f"from 5 logs, {figures['first'][:11]}07:", dom)
        summary = re.search(r'<p class="note" id="summary">(.*?)</p>', dom, re.S).group(1)
        self.assertRegex(summary, r"records from 5 logs, 2026-12-13T07:00:\d\d\+01:00 to 2026-12-14T06:59:\d\d\+01:00;")
        self.assertNotRegex(summary, r"\d\dZ")

        cells = PageCells()
        cells.feed(dom)
        shown = [(None, s) for s in figures["stations"]] + [("total", figures["total"])]
        for name, expected in shown:
            row = cells.rows[("stations", name or (expected["host"], expected["port"]))]
            where = name or f"{expected['host']} {expected['port']}"
            for key in ("phones", "flashed", "no_pack", "failed"):
                self.assertEqual(int(row[key]), expected[key], f"{where}: {key}")
            for key, scale, decimals in (("yield", 100, 1), ("phones_per_hour", 1, 1), ("seconds_median", 1, 2),
                                         ("seconds_p95", 1, 2), ("rtt_p95_ms", 1, 2)):
                text = row[key].replace(" %", "")
                if expected[key] is None:
                    self.assertEqual(text, "-", f"{where}: {key}")
                else:
                    self.assertAlmostEqual(float(text), expected[key] * scale, delta=0.5 * 10 ** -decimals + 1e-9,
                                           msg=f"{where}: {key}")
            failures = cells.rows[("failures", name and "failures-total" or (expected["host"], expected["port"]))]
            self.assertEqual(int(failures["failed"]), expected["failed"])
            for stage, n in expected["by_stage"].items():
                self.assertEqual(int(failures[stage]), n, f"{where}: stage {stage}")
            for code, n in expected["by_code"].items():
                self.assertEqual(int(failures["code " + code]), n, f"{where}: code {code}")
            self.assertEqual(int(row["aborted"]), expected["aborted"], f"{where}: aborted")
            for key, scale, decimals in (("yield_without_aborted", 100, 1), ("rtt_median_ms", 1, 2)):
                self.assertAlmostEqual(float(row[key].replace(" %", "")), expected[key] * scale,
                                       delta=0.5 * 10 ** -decimals + 1e-9, msg=f"{where}: {key}")
            if expected["no_pack"]:
                versions = cells.rows[("no-image-versions", name and "no-image-total" or (expected["host"], expected["port"]))]
                self.assertEqual({v: int(n) for v, n in versions.items() if int(n)}, expected["no_pack_by_version"])
        # The line by hour on the --tz clock: a row per hour of --json, then the total.
        hours = [cells.rows[("hours", h["start"])] for h in figures["hours"]]
        self.assertEqual(len(hours), 24)
        for shown_row, expected in zip(hours, figures["hours"]):
            for key in ("phones", "flashed", "no_pack", "failed", "aborted"):
                self.assertEqual(int(shown_row[key]), expected[key], f"{expected['start']}: {key}")
        self.assertEqual(int(cells.rows[("hours", "hours-total")]["phones"]), figures["total"]["phones"])
        self.assertIn("hours at UTC+01:00", source)
        # The packs and models as --json has them.
        for kind in ("pack", "model"):
            for expected in figures[kind + "s"]:
                row = cells.rows[(kind + "s", expected[kind] or "")]
                self.assertEqual((int(row["phones"]), int(row["flashed"])), (expected["phones"], expected["flashed"]))

        # The station by hour map: a row of 24 cells per station, each with its phones as text and in its
        # <title>, adding up to the station's phones; a legend of its shades.
        heat = re.search(r'<svg[^>]*aria-label="Phones per station and hour".*?</svg>', source, re.S).group(0)
        by_station = {}
        for title, station, phones, value in re.findall(
                r'<title>(([^<,]+), [^<]*?): (\d+) phones, [^<]*</title></rect><text[^>]*>(\d+)</text>', heat):
            self.assertEqual(phones, value, title)
            by_station.setdefault(html.unescape(station), []).append(int(value))
        self.assertEqual({name: len(cells_) for name, cells_ in by_station.items()},
                         {f"{s['host']} {s['port']}": 24 for s in figures["stations"]})
        for s in figures["stations"]:
            self.assertEqual(sum(by_station[f"{s['host']} {s['port']}"]), s["phones"])
        self.assertIn(">phones:</text>", heat)

        # As printed: the print rules on a window as wide as an A4 page's text (186 mm at 96 px an inch).
        printed_rules = source.replace("@media print {", "@media all {")
        self.assertNotEqual(printed_rules, source)
        self.assertEqual(self.layout_faults(printed_rules, 703)["faults"], [])
        # The check fails when a chart is missing: the page without its line chart, or without its map.
        for chart in ("Phones per hour, the line", "Phones per station and hour"):
            with self.subTest(missing=chart):
                without = re.sub(rf'<svg[^>]*aria-label="{re.escape(chart)}.*?</svg>', "", source, count=1, flags=re.S)
                self.assertNotEqual(without, source)
                self.assertEqual(self.layout_faults(without, 1280)["faults"], [f"not drawn: {chart}"])

        ARTEFACTS.mkdir(parents=True, exist_ok=True)
        screenshot, printed = ARTEFACTS / "report-page.png", ARTEFACTS / "report-page.pdf"
        for artefact in (screenshot, printed):
            artefact.unlink(missing_ok=True)
        shutil.copy(page, ARTEFACTS / "report-page.html")
        shot = self.chromium("--window-size=1280,3300", f"--screenshot={screenshot.resolve()}", page.as_uri())
        self.assertEqual(shot.returncode, 0, shot.stderr)
        self.assertEqual(screenshot.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        narrow = self.chromium("--window-size=800,3300", f"--screenshot={(ARTEFACTS / 'report-page-800.png').resolve()}",
                               page.as_uri())
        self.assertEqual(narrow.returncode, 0, narrow.stderr)
        pdf = self.chromium("--no-pdf-header-footer", f"--print-to-pdf={printed.resolve()}", page.as_uri())
        self.assertEqual(pdf.returncode, 0, pdf.stderr)
        self.assertEqual(printed.read_bytes()[:5], b"%PDF-")


if __name__ == "__main__":
    unittest.main()
