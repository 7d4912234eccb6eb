"""velkano.exe started with a catalogue file as its argument, under Wine, through the
harness of gui_test.py (same options):

    gui_catalog_test.py --velkano EXE --probe EXE --wine-run SCRIPT --sim PROGRAM
                        --catalog BIN --work DIR
"""
import pathlib
import struct
import sys
import unittest

import gui_test
from gui_test import LANGUAGES, PACK, VERSIONS, ProgramPerCase, windows_path
from language_region import SIZE as IMAGE_SIZE


class CatalogArgumentTest(ProgramPerCase):
    scratch_prefix = "velkano-ui-catalog-"

    def test_a_good_catalogue_is_used_instead_of_the_carried_one(self):
        self.uses_catalogue(self.dir / "site catalogue.bin")  # a space, as in a dropped file's path

    def test_a_catalogue_whose_path_holds_the_version_option_is_used_not_taken_for_it(self):
        folder = self.dir / "--version-2"
        folder.mkdir()
        self.uses_catalogue(folder / "site.bin")

    def uses_catalogue(self, catalog):
        image = bytes((i * 7) & 0xFF for i in range(IMAGE_SIZE))
        catalog.write_bytes(struct.pack("<I", 1) + bytes([0x43, 5]) + image)
        program, probe = self.start(windows_path(catalog))
        probe.ask("window", 60)
        texts = probe.texts()
        self.assertEqual((texts[PACK], texts[LANGUAGES], texts[VERSIONS]), ("5", "", " 43"))
        probe.ask("close")
        self.assertEqual(program.wait(timeout=20), 0)

    def test_a_damaged_catalogue_is_named_in_an_error_box_and_ends_the_program_with_1(self):
        catalog = self.dir / "damaged.bin"
        catalog.write_bytes(struct.pack("<I", 0))
        program, probe = self.start(windows_path(catalog))
        box = probe.ask("lone-box", 60)
        self.assertEqual((box["title"], box["icon"]), ("Error", True))
        self.assertIn("damaged.bin", box["text"])
        self.assertIn("the count is 0", box["text"])
        self.assertEqual(program.wait(timeout=20), 1)
        self.assertFalse(probe.ask("window", 0, check=False)["ok"])  # no window ever opened


def main():
    gui_test.args, rest = gui_test.parse_args(sys.argv[1:])
    gui_test.args.work.mkdir(parents=True, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
