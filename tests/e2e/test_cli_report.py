"""velkano-cli report: small logs with known answers, damaged lines, time filters, exit
statuses, and the report of a real run's log."""
import html.parser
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
              "[--csv-hours FILE] [--hours] [--tz OFFSET] PATH...")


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
                                                "hours_by", "hours"])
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

    def test_only_the_first_ten_damaged_lines_are_named(self):
        folder = self.write_logs({"a.jsonl": ["bad"] * 25 + [record(T("08:00:00.000"))]})
        result = self.report(str(folder / "a.jsonl"))
        self.assertEqual(result.returncode, 0)
        named = [line for line in result.stderr.splitlines() if ": not JSON" in line]
        self.assertEqual([line.split(": not JSON")[0] for line in named], [f"{folder / 'a.jsonl'}:{n}" for n in range(1, 11)])
        self.assertIn("25 damaged lines in all", result.stderr)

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


TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"
ARTEFACTS = pathlib.Path(os.environ.get("VELKANO_ARTEFACTS", "build/linux/test-artefacts"))
CHROMIUM = shutil.which("chromium")
# Headless, offline and alone: nothing fetched, nothing of the machine's own profile.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars", "--window-size=1000,3300"]


class PageCells(html.parser.HTMLParser):
    """The page's table cells: rows by (host, port) or "total", cells by their data-key,
    data-stage or data-code."""

    def __init__(self):
        super().__init__()
        self.rows = {}  # (table id, row name) -> {key: text}
        self.table = self.row = self.cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.table = a.get("id")
        elif tag == "tr":
            name = (a["data-host"], a["data-port"]) if "data-host" in a else a.get("id")
            self.row = self.rows.setdefault((self.table, name), {}) if name else None
        elif tag == "td" and self.row is not None:
            key = a.get("data-key") or a.get("data-stage") or (a.get("data-code") and "code " + a["data-code"])
            self.cell = key
            if key:
                self.row[key] = ""

    def handle_endtag(self, tag):
        if tag == "td":
            self.cell = None

    def handle_data(self, data):
        if self.cell:
            self.row[self.cell] += data


@unittest.skipUnless(CHROMIUM, "no chromium: ./dev installs it")
class ReportPageInChromium(unittest.TestCase):
    """A generated day of four stations: the page as Chromium renders it shows the figures of
    --json, opens offline, and leaves its screenshot and a printed copy in the build."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="velkano-report-page-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        logs = self.dir / "logs"
        subprocess.run([sys.executable, str(TOOLS / "make_phone_logs.py"), "--out", str(logs), "--hours", "24",
                        "--hosts", "3", "--ports", "4"], check=True, timeout=120)
        with open(logs / "line-pc-2.jsonl", "a") as log:
            log.write('{"time":"2026-12-13T12:00:00.000Z","port":\n')  # one damaged line

    def chromium(self, *args):
        profile = self.dir / "profile"  # a fresh one each time
        shutil.rmtree(profile, ignore_errors=True)
        return subprocess.run([CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", *args],
                              capture_output=True, text=True, timeout=180)

    def test_the_page_shows_the_figures_of_json(self):
        page = self.dir / "report.html"
        report = subprocess.run([CLI, "report", "--json", "--html", str(page), str(self.dir / "logs")],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(report.returncode, 0, report.stderr)
        figures = json.loads(report.stdout)
        self.assertEqual((len(figures["stations"]), figures["damaged_lines"]), (4, 1))
        self.assertTrue(any(s["slow_adapter"] for s in figures["stations"]))

        source = page.read_text()
        self.assertNotRegex(source, r"<script|<link|<img|<iframe|@import|src=|url\((?!#)")
        self.assertEqual(set(re.findall(r"\w+://[^\"' )]+", source)), {"http://www.w3.org/2000/svg"})  # a name only
        for chart in ("Phones per hour", "Failed phones by stage", "Failed phones by code", "Seconds per flashed phone",
                      "Round-trip median per station against the slow-adapter line"):
            self.assertIn(chart, source)

        dom = self.chromium("--dump-dom", page.as_uri())
        self.assertEqual(dom.returncode, 0, dom.stderr)
        cells = PageCells()
        cells.feed(dom.stdout)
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

        ARTEFACTS.mkdir(parents=True, exist_ok=True)
        screenshot, printed = ARTEFACTS / "report-page.png", ARTEFACTS / "report-page.pdf"
        for artefact in (screenshot, printed):
            artefact.unlink(missing_ok=True)
        shutil.copy(page, ARTEFACTS / "report-page.html")
        shot = self.chromium(f"--screenshot={screenshot.resolve()}", page.as_uri())
        self.assertEqual(shot.returncode, 0, shot.stderr)
        self.assertEqual(screenshot.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        pdf = self.chromium("--no-pdf-header-footer", f"--print-to-pdf={printed.resolve()}", page.as_uri())
        self.assertEqual(pdf.returncode, 0, pdf.stderr)
        self.assertEqual(printed.read_bytes()[:5], b"%PDF-")


if __name__ == "__main__":
    unittest.main()
