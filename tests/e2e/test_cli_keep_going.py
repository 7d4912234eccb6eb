"""velkano-cli through a shift: --keep-going past a bad phone, and the text a line operator reads."""
import json
import pathlib
import re
import subprocess
import unittest

from test_cli_end_to_end import CATALOG, CLI, PhoneTestCase, find_image, flash
from test_cli_replug import Flasher

SUMMARY = r"(\d+) phones? in \d+\.\d s \(\d+ phones/h\): "
FRAME_100 = "no acknowledgement of the frame at 0C18C0"  # pack frame 100, not acknowledged
UPLOAD_FAILED = ("FAILED during upload at 0C1880: Boot sequence failed: " + FRAME_100 +
                 "; its language region is partly written, flash it again")


def read_log(path):
    return [json.loads(line) for line in pathlib.Path(path).read_text().splitlines()]


class KeepGoing(PhoneTestCase):
    def setUp(self):
        self.log = self.scratch("velkano-keep-going-") / "phones.jsonl"

    def served(self, phone):
        """What the simulated line saw of each phone the flasher reached: finished, or
        abandoned (switched off and on again). The next phone waits on the line, untouched."""
        return ["finished" if p["finished"] else "abandoned" if p["abandoned"] else "unfinished"
                for p in phone.report()["phones"] if p["bytesReceived"] > 0]

    def test_a_phone_failing_mid_shift_is_recorded_and_the_station_goes_on(self):
        for json_mode in (False, True):
            with self.subTest(json=json_mode):
                self.log.unlink(missing_ok=True)
                phone = self.phone("--phones", "3", "--versions", "0x43,0x43,0x08", "--fault", "no-ack-pack:100@2")
                result = flash(phone.port, "--pack", "3", "--count", "3", "--keep-going", "--log", str(self.log),
                               *(["--json"] if json_mode else []))
                phone.stop(timeout=2)  # the abandoned phone leaves it one short of three finished
                self.assertEqual(result.returncode, 9, result.stdout + result.stderr)
                logged = read_log(self.log)
                self.assertEqual([(r["phone"], r["result"], r["code"]) for r in logged],
                                 [(1, "flashed", 0), (2, "failed", 9), (3, "flashed", 0)])
                self.assertEqual((logged[1]["stage"], logged[1]["address"], logged[1]["detail"]),
                                 ("upload", "0C1880", FRAME_100))
                self.assertEqual(self.served(phone), ["finished", "abandoned", "finished"])
                self.assertEqual(phone.region(1), find_image(CATALOG, 0x43, 3)[1])
                self.assertEqual(phone.region(3), find_image(CATALOG, 0x08, 3)[1])
                if json_mode:
                    events = [json.loads(line) for line in result.stdout.splitlines()]
                    end = events[-1]
                    self.assertEqual({k: end[k] for k in ("event", "status", "phones", "flashed", "failed")},
                                     {"event": "end", "status": 9, "phones": 3, "flashed": 2, "failed": 1})
                    self.assertIsInstance(end["seconds"], float)
                    rate = 3 * 3600 / end["seconds"]  # from seconds given to the millisecond
                    self.assertAlmostEqual(end["phones_per_hour"], rate, delta=1 + rate / 100)
                else:
                    lines = [line for line in result.stdout.splitlines() if line.startswith("phone ")]
                    self.assertEqual(lines[1], "phone 2: " + UPLOAD_FAILED)
                    self.assertRegex(result.stdout, "\n" + SUMMARY + "2 flashed, 1 failed\n$")

    def test_each_of_two_stations_keeps_going_on_its_own(self):
        a = self.phone("--phones", "3", "--versions", "0x43", "--fault", "no-ack-pack:100@2")
        b = self.phone("--phones", "3", "--versions", "0x43", "--fault", "no-ack-pack:100@1")
        result = subprocess.run([CLI, "flash", "-p", a.port, "-p", b.port, "--pack", "3", "-kn3", "--log",
                                 str(self.log)], capture_output=True, text=True, timeout=180)
        a.stop(timeout=2)
        b.stop(timeout=2)
        self.assertEqual(result.returncode, 9, result.stdout + result.stderr)
        logged = read_log(self.log)
        for phone, failed in ((a, 2), (b, 1)):
            self.assertEqual([(r["phone"], r["result"]) for r in logged if r["port"] == phone.port],
                             [(n, "failed" if n == failed else "flashed") for n in (1, 2, 3)])
            self.assertEqual(self.served(phone), ["abandoned" if n == failed else "finished" for n in (1, 2, 3)])
            self.assertIn(f"{phone.port}: phone {failed}: {UPLOAD_FAILED}\n", result.stdout)
            self.assertRegex(result.stdout, f"{phone.port}: " + SUMMARY + "2 flashed, 1 failed\n")
        self.assertRegex(result.stdout, "\ntotal: " + SUMMARY + "4 flashed, 2 failed\n$")

    def test_a_hang_up_of_the_line_is_the_adapter_gone_and_the_station_waits_for_it(self):
        # The line hung up under the upload (the simulator closes its end, whose node then
        # goes, as an unplugged adapter's tty does): phone 2 failed (5), its record, and the
        # station waits for its port instead of ending; Ctrl-C then is the normal end, the
        # status the failed phone's.
        phone = self.phone("--phones", "3", "--versions", "0x43", "--fault", "hang-up-pack:300@2")
        flasher = Flasher("--port", phone.port, "--pack", "3", "--count", "3", "--keep-going", "--log",
                          str(self.log))
        flasher.wait_for(lambda line: line == f"waiting for {phone.port} to come back")
        status = flasher.stop()
        phone.stop(timeout=2)
        self.assertEqual(status, 5, "\n".join(flasher.said) + flasher.stderr)
        logged = read_log(self.log)
        self.assertEqual([(r["result"], r["code"]) for r in logged], [("flashed", 0), ("failed", 5)])
        self.assertTrue(logged[-1]["detail"].startswith("the adapter went away"), logged[-1])
        self.assertRegex("\n".join(flasher.said) + "\n", "\n" + SUMMARY + "1 flashed, 1 failed\n$")


class LineText(PhoneTestCase):
    """The text of one phone, as an operator at the line reads it: the stages, the phone's
    data, its line and the summary; on stderr only what is not said there."""

    STAGES = ["Initializing connection ...", "Waiting for ignition ...", "Executing boot sequence ...",
              "Loading service application ...", "Reading info ...", "  Model: VELKANO 6110",
              "  Software version: 43", "  Flash id: 00B5", "Erasing flash ...", "Uploading language pack ..."]
    DEMO = "warning: the image of pack 3 for software 43 is a demonstration image, not a real language pack"

    def test_one_flashed_phone_and_one_failed_phone_line_by_line(self):
        # (what, simulator options, exit status, stdout lines after the stages (regular expressions))
        cases = [
            ("flashed", [], 0,
             ["Exiting ...", r"phone 1: flashed pack 3 \(VELKANO 6110, software 43, flash 00B5\) in \d+\.\d s",
              SUMMARY + "1 flashed"]),
            ("failed", ["--fault", "no-ack-pack:100"], 9,
             [re.escape("phone 1: " + UPLOAD_FAILED), SUMMARY + "0 flashed, 1 failed"]),
        ]
        for what, sim_args, status, ending in cases:
            with self.subTest(what):
                phone = self.phone("--phones", "1", "--versions", "0x43", *sim_args)
                result = flash(phone.port, "--pack", "3")
                phone.stop(timeout=2)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(lines[:len(self.STAGES)], self.STAGES)
                rest = lines[len(self.STAGES):]
                self.assertEqual(len(rest), len(ending), result.stdout)
                for line, pattern in zip(rest, ending):
                    self.assertRegex(line, "^" + pattern + "$")
                self.assertEqual(result.stderr.splitlines(), [self.DEMO])


if __name__ == "__main__":
    unittest.main()
