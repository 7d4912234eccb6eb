"""velkano.exe started with --log FILE, under Wine, through the harness of gui_test.py
(same options):

    gui_log_test.py --velkano EXE --probe EXE --wine-run SCRIPT --sim PROGRAM
                    --catalog BIN --work DIR
"""
import hashlib
import json
import struct
import sys

import gui_test
from gui_test import PACK, STATUS, Phone, ProgramPerCase, windows_path

# The keys of velkano-cli's records (docs/records-and-events.md): the desktop program's are the same.
RECORD_KEYS = ["time", "port", "phone", "result", "code", "stage", "address", "model", "version", "flash_id",
               "pack", "image_sha256", "seconds", "rtt_median_ms", "rtt_p95_ms", "detail", "host", "catalog_sha256",
               "catalog_key"]


class LogOptionTest(ProgramPerCase):
    scratch_prefix = "velkano-ui-log-"
    needs_phone = True

    def test_one_phone_gives_one_record_with_the_flashed_regions_hash(self):
        log = self.dir / "phones log.jsonl"  # a space, as in a path from a shortcut
        phone = Phone("--power-on-ms", "300")
        self.addCleanup(phone.close)
        self.wine.wire(1, phone.device)
        program, probe = self.start("--log", windows_path(log))
        probe.ask("window", 60)
        probe.ask("click")
        box = probe.ask("box", 120)
        self.assertEqual((box["title"], box["text"]), ("Success", "Execution completed"))
        region = phone.region(1)
        probe.ask("close")
        self.assertEqual(program.wait(timeout=20), 0)

        records = [json.loads(line) for line in log.read_text().splitlines()]
        self.assertEqual(len(records), 1, records)
        record = records[0]
        self.assertEqual(list(record), RECORD_KEYS)
        self.assertEqual((record["result"], record["code"], record["port"], record["phone"]),
                         ("flashed", 0, "COM1", 1))
        self.assertEqual(record["image_sha256"], hashlib.sha256(region).hexdigest())
        self.assertEqual(record["detail"], None)
        # The carried catalogue (the build's catalogue file as it is carried), unsigned.
        self.assertEqual(record["catalog_sha256"], hashlib.sha256(gui_test.args.catalog.read_bytes()).hexdigest())
        self.assertEqual(record["catalog_key"], None)

    def test_the_window_closed_during_an_upload_writes_the_phones_record(self):
        log = self.dir / "closed.jsonl"
        # Its answers held 5 ms (an adapter's latency timer): the upload's 1024 frames last
        # well past the close.
        phone = Phone("--power-on-ms", "300", "--latency-ms", "5")
        self.addCleanup(phone.close)
        self.wine.wire(1, phone.device)
        program, probe = self.start("--log", windows_path(log))
        probe.ask("window", 60)
        probe.ask("click")
        probe.ask("wait-text", STATUS, "Uploading language pack ...", 120)
        probe.ask("close")
        self.assertEqual(program.wait(timeout=30), 0)
        [record] = [json.loads(line) for line in log.read_text().splitlines()]
        self.assertEqual((record["result"], record["code"], record["stage"], record["port"], record["phone"]),
                         ("failed", 6, "upload", "COM1", 1), record)
        self.assertEqual(record["detail"], "the window was closed")
        self.assertRegex(record["address"] or "", r"^0[CD][0-9A-F]{4}$")

    def test_a_log_that_cannot_be_opened_is_named_in_an_error_box_before_the_window(self):
        folder = self.dir / "a folder"
        folder.mkdir()
        program, probe = self.start("--log", windows_path(folder))
        box = probe.ask("lone-box", 60)
        self.assertEqual((box["title"], box["icon"]), ("Error", True))
        self.assertIn("cannot open the log", box["text"])
        self.assertIn("a folder", box["text"])
        self.assertEqual(program.wait(timeout=20), 1)
        self.assertFalse(probe.ask("window", 0, check=False)["ok"])  # no window ever opened

    def test_the_catalogue_argument_works_beside_it(self):
        image = bytes((i * 7) & 0xFF for i in range(65536))
        catalog = self.dir / "site.bin"
        catalog.write_bytes(struct.pack("<I", 1) + bytes([0x43, 5]) + image)
        log = self.dir / "beside.jsonl"
        program, probe = self.start(windows_path(catalog), "--log", windows_path(log))
        probe.ask("window", 60)
        self.assertEqual(probe.texts()[PACK], "5")
        probe.ask("close")
        self.assertEqual(program.wait(timeout=20), 0)
        self.assertTrue(log.exists())
        self.assertEqual(log.read_text(), "")  # no phone, no record


if __name__ == "__main__":
    sys.exit(gui_test.run_cases())
