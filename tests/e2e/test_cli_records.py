"""velkano-cli's account of every phone: lines, summary, exit status, --log and --json."""
import hashlib
import json
import pathlib
import re
import socket
import subprocess
import unittest

from test_cli_end_to_end import CATALOG, CLI, Phone, PhoneTestCase, find_image, flash
from language_region import FRAMES, frame_address

LAST_FRAME = "%06X" % frame_address(FRAMES - 1)

LOG_KEYS = ["time", "port", "phone", "result", "code", "stage", "address", "model", "version", "flash_id",
            "pack", "image_sha256", "seconds", "rtt_median_ms", "rtt_p95_ms", "detail", "host", "catalog_sha256",
            "catalog_key"]
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read_log(path):
    lines = pathlib.Path(path).read_text().splitlines()
    return [json.loads(line) for line in lines]


class PhoneRecords(PhoneTestCase):
    def setUp(self):
        self.dir = self.scratch("velkano-records-")
        self.log = self.dir / "phones.jsonl"

    def test_runs_and_their_records(self):
        cases = [
            # what, simulator options, flash options, exit statuses, expected records
            ("three phones, the middle one without an image",
             ["--phones", "3", "--versions", "0x43,0x20,0x08"], ["--pack", "3", "--count", "3"], (4,),
             [dict(phone=1, result="flashed", code=0, stage="closing", address=LAST_FRAME, version="43", pack=3,
                   model="VELKANO 6110", flash_id="00B5", image_sha256=sha256(find_image(CATALOG, 0x43, 3)[1])),
              dict(phone=2, result="no-pack", code=0, stage="closing", address=None, version="20", pack=3,
                   image_sha256=None),
              dict(phone=3, result="flashed", code=0, stage="closing", address=LAST_FRAME, version="08", pack=3,
                   image_sha256=sha256(find_image(CATALOG, 0x08, 3)[1]))],
             ["phone 1: flashed pack 3 (VELKANO 6110, software 43, flash 00B5) in ",
              "phone 2: NOT flashed: no image of pack 3 for software version 20 (pack 3 has 08 10 12 43 46 49 51 53)",
              "phone 3: flashed pack 3 (VELKANO 6110, software 08, flash 00B5) in ",
              "3 phones in ", " phones/h): 2 flashed, 1 without an image\n"]),
            ("a hang-up during the upload",
             ["--phones", "1", "--versions", "0x43", "--fault", "hang-up-pack:300"], ["--pack", "1"], (5, 9),
             # frame 300 was never acknowledged: frame 299's address is the last
             [dict(phone=1, result="failed", stage="upload", address="%06X" % frame_address(298), version="43",
                   pack=1)],
             ["phone 1: FAILED during upload at %06X: " % frame_address(298),
              "; its language region is partly written, flash it again",
              "1 phone in ", " phones/h): 0 flashed, 1 failed\n"]),
            ("--give-up-after: the closing command never answered",
             ["--phones", "1", "--versions", "0x43", "--fault", "no-close-reply"],
             ["--pack", "1", "--give-up-after", "2"], (9,),
             [dict(phone=1, result="failed", code=9, stage="closing", address=LAST_FRAME,
                   detail="gave up after 2 s waiting for the reply to the closing command")],
             ["phone 1: FAILED during closing", "gave up after 2 s waiting for the reply to the closing command",
              "1 phone in ", " phones/h): 0 flashed, 1 failed\n"]),
        ]
        for what, sim_args, args, statuses, records, texts in cases:
            with self.subTest(what):
                self.log.unlink(missing_ok=True)
                phone = Phone(*sim_args)
                result = flash(phone.port, *args, "--log", str(self.log), timeout=60)
                phone.stop(timeout=2)  # a phone left waiting is not waited for
                self.assertIn(result.returncode, statuses, result.stdout + result.stderr)
                logged = read_log(self.log)
                self.assertEqual(len(logged), len(records), logged)
                for line, expected in zip(logged, records):
                    self.assertEqual(list(line), LOG_KEYS)
                    self.assertRegex(line["time"], TIME)
                    self.assertEqual(line["port"], phone.port)
                    self.assertEqual(line["host"], socket.gethostname())
                    self.assertIsInstance(line["seconds"], float)
                    for key, value in expected.items():
                        self.assertEqual(line[key], value, f"{what}: {key}")
                    if line["result"] == "failed":
                        self.assertEqual(line["code"], result.returncode)
                for text in texts:
                    self.assertIn(text, result.stdout)

    def test_json_events_carry_time_and_phone_and_the_records(self):
        phone = Phone("--phones", "2", "--versions", "0x43,0x20")
        result = flash(phone.port, "--pack", "3", "-n", "2", "--json", f"--log={self.log}")
        phone.stop()
        self.assertEqual(result.returncode, 4, result.stderr)
        events = [json.loads(line) for line in result.stdout.splitlines()]
        for event in events:
            self.assertIn("t", event)
            self.assertIn("phone", event)
        times = [e["t"] for e in events]
        self.assertEqual(times, sorted(times))
        records = [e for e in events if e["event"] == "phone"]
        logged = read_log(self.log)
        self.assertEqual([{k: v for k, v in r.items() if k not in ("event", "schema", "t")} for r in records], logged)
        self.assertEqual(events[-1]["event"], "end")
        self.assertEqual((events[-1]["status"], events[-1]["flashed"], events[-1]["no_pack"]), (4, 1, 1))
        # Progress: far fewer events than frames, and each phase's last position is sent.
        first = [e["done"] - 1 for e in events if e["event"] == "progress" and e["phone"] == 1 and e["address"]
                 and not e["ended"]]
        per_second = {}
        for e in events:
            if e["event"] == "progress":
                per_second[int(e["t"])] = per_second.get(int(e["t"]), 0) + 1
        self.assertLessEqual(max(per_second.values()), 30, per_second)  # ~25, and each phase's last
        self.assertIn(FRAMES - 1, first)  # the upload's last frame
        self.assertIn(204, first)  # the service application's last frame

    def test_an_unwritable_log_refuses_the_run_before_any_byte(self):
        phone = Phone("--phones", "1")
        bad = self.dir / "no-such-folder" / "phones.jsonl"
        result = flash(phone.port, "--pack", "1", "--log", str(bad), timeout=30)
        phone.process.send_signal(15)
        phone.stop()
        self.assertEqual(result.returncode, 2)
        self.assertIn(str(bad), result.stderr)
        self.assertEqual(phone.report()["phones"][0]["bytesReceived"], 0)

    def test_two_flashers_share_one_log(self):
        phones = [Phone("--phones", "3", "--versions", "0x43,0x20,0x51") for _ in range(2)]
        runs = [subprocess.Popen([CLI, "flash", "--port", p.port, "--pack", "3", "--count", "3", "--log",
                                  str(self.log)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for p in phones]
        self.assertEqual([r.wait(timeout=120) for r in runs], [4, 4])
        for p in phones:
            p.stop()
        logged = read_log(self.log)  # every line parses
        self.assertEqual(sorted((r["port"], r["phone"]) for r in logged),
                         sorted((p.port, n) for p in phones for n in (1, 2, 3)))


class Conventions(PhoneTestCase):
    def run_cli(self, *args):
        return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=30)

    def test_help_version_and_usage_errors(self):
        version = self.run_cli("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^velkano-cli \d+\.\d+")
        for args in (["flash", "--help"], ["help", "flash"]):
            shown = self.run_cli(*args)
            self.assertEqual(shown.returncode, 0, args)
            self.assertIn("--log FILE", shown.stdout)
        overview = self.run_cli("--help")
        for status in ("0 ", "4 ", "1 ", "5 ", "6 ", "7 ", "9 ", "3 ", "2 "):
            self.assertIn("  " + status, overview.stdout)
        for args, see in ((["flash", "--port"], "flash "), (["flash", "--bogus"], "flash "),
                          (["flash", "-p", "x", "--pack=abc"], "flash "), (["nothing"], "")):
            bad = self.run_cli(*args)
            self.assertEqual(bad.returncode, 2, args)
            self.assertEqual(bad.stderr.splitlines()[1:], [f"see velkano-cli {see}--help"], args)
            self.assertEqual(bad.stdout, "")

    def test_a_missing_port_is_named_with_a_hint(self):
        log = self.scratch("velkano-missing-port-") / "phones.jsonl"
        result = self.run_cli("flash", "--port=/dev/velkano-nothing", "--pack", "1", "--log", str(log))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("`velkano-cli ports` lists the serial ports", result.stderr)
        # A port that never opened is no phone: no record, no phone line, no phones/h.
        self.assertEqual(read_log(log), [])
        self.assertIn("Error: /dev/velkano-nothing not found\n", result.stderr)
        self.assertNotIn("phone 1:", result.stdout)
        self.assertNotIn("phones/h", result.stdout)

    def test_outside_text_reaches_the_terminal_escaped(self):
        hostile = "\x1b]2;owned\x07\x1b[2J"
        folder = self.scratch("velkano-escapes-")
        manifest = folder / "manifest.txt"
        manifest.write_text(f"{hostile} 3\n")
        cases = [  # (what, arguments, exit status)
            ("a port path", ["flash", "--port", "/dev/velkano-" + hostile, "--pack", "1"], 1),
            ("an unknown option", ["flash", "--bogus" + hostile], 2),
            ("a log path", ["flash", "--port", "/dev/null", "--pack", "1", "--log", f"/nonexistent{hostile}/x"], 2),
            ("a manifest's field", ["catalog", "build", str(manifest), "-o", str(folder / "out.bin")], 1),
            ("a catalogue path", ["packs", "--catalog", f"/nonexistent{hostile}"], 3),
        ]
        for what, args, status in cases:
            with self.subTest(what):
                result = self.run_cli(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                for shown in (result.stdout, result.stderr):
                    self.assertNotIn("\x1b", shown)
                    self.assertNotIn("\x07", shown)
                self.assertIn("\\x1B]2;owned\\x07\\x1B[2J", result.stdout + result.stderr)

    def test_ports_as_json(self):
        result = self.run_cli("ports", "--json")
        self.assertEqual(result.returncode, 0)
        for port in json.loads(result.stdout):
            self.assertTrue({"name", "driver", "usb_id", "serial", "product", "by_id", "com", "usb_port"} <= set(port))


class ExitStatusTable(unittest.TestCase):
    """The exit statuses --help lists (made from the program's one table) are those the
    operator's page's table, the Windows README and flash --help's summary give, each once."""

    ROOT = pathlib.Path(__file__).resolve().parents[2]

    @staticmethod
    def statuses(text):
        return [int(n) for n in re.findall(r"\d+", text)]

    def test_every_account_of_the_exit_statuses_agrees_with_the_help(self):
        usage = subprocess.run([CLI, "--help"], capture_output=True, text=True, timeout=30).stdout
        listed = usage.split("Exit status:\n", 1)[1]
        table = [int(m) for m in re.findall(r"^  (\d+)  ", listed, re.M)]
        self.assertEqual(sorted(table), [0, 1, 2, 3, 4, 5, 6, 7, 9])

        operator = (self.ROOT / "docs" / "operator.md").read_text()
        section = operator.split("Exit status (decided in this order", 1)[1].split("\n\n", 2)[1]
        rows = [line.split("|")[1] for line in section.splitlines() if re.match(r"\s*\| [\d, ]+ \|", line)]
        readme_statuses = [n for row in rows for n in self.statuses(row)]
        self.assertEqual(sorted(readme_statuses), sorted(table), section)

        windows = (self.ROOT / "packaging" / "README-windows.txt").read_text()
        windows_list = windows.split("Exit statuses of velkano-cli", 1)[1].split("\n\nA failure", 1)[0]
        self.assertEqual([int(m) for m in re.findall(r"^  (\d+)  ", windows_list, re.M)], table)

        flash_help = subprocess.run([CLI, "flash", "--help"], capture_output=True, text=True, timeout=30).stdout
        summary = flash_help.split("\nexit status: ", 1)[1]
        self.assertEqual(sorted(self.statuses(summary)), sorted(table))


if __name__ == "__main__":
    unittest.main()
