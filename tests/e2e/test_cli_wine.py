"""velkano-cli.exe under Wine flashing a simulated phone through a COM port."""
import os
import pathlib
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tools"))
sys.path.insert(0, str(HERE.parent / "port"))
from catalog_image import find_image  # noqa: E402
from simphone import SimPhone, wine_prefix  # noqa: E402
from wine_com_peer import WINE_RUN, ensure_prefix  # noqa: E402

CLI = os.environ.get("VELKANO_CLI_EXE", "build/windows/src/cli/velkano-cli.exe")
SIM = os.environ.get("VELKANO_SIM", "build/linux/sim/velkano-phone-sim")
CATALOG = pathlib.Path(os.environ.get("VELKANO_CATALOG", "build/windows/res/catalog.bin")).read_bytes()
COM_NUMBER = 11  # a number Wine's device manager leaves alone


@unittest.skipUnless(os.access(SIM, os.X_OK), f"no phone simulator at {SIM}: build the linux preset first")
class CliUnderWine(unittest.TestCase):
    def test_flashes_pack_3_into_a_version_43_phone(self):
        ensure_prefix(wine_prefix())
        with SimPhone(SIM, "--phones", "1", "--versions", "0x43", "--erase-ms", "50", wine=True) as phone:
            phone.wire_com(COM_NUMBER)
            result = subprocess.run([str(WINE_RUN), CLI, "flash", "--port", f"COM{COM_NUMBER}", "--pack", "3"],
                                    capture_output=True, text=True, timeout=120)
            status = phone.stop(timeout=30)
            region = phone.region(1)
            said = phone.stderr
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Wine's 38400 bit/s for the boot is accepted; the simulator sees no other fault.
        self.assertEqual(status, 0, said)
        for shown in ("Model: VELKANO 6110", "Software version: 43", "phone 1: flashed pack 3 ("):
            self.assertIn(shown, result.stdout)
        self.assertRegex(result.stdout, r"\n1 phone in [0-9.]+ s \([0-9]+ phones/h\): 1 flashed\r?\n$")
        self.assertEqual(region, find_image(CATALOG, 0x43, 3)[1])


if __name__ == "__main__":
    unittest.main()
