"""velkano-cli.exe under Wine flashing a simulated phone through a COM port."""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time
import tty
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
        for shown in ("Model: VELKANO 6110", "Software version: 43", "Phones: 1"):
            self.assertIn(shown, result.stdout)
        self.assertIn("Execution completed", result.stderr)
        self.assertEqual(region, find_image(CATALOG, 0x43, 3)[1])



class StoppedLine:
    """A pseudo-terminal whose far end never reads, kept full: the flasher's bytes soon
    find no room on it (the port's purge at open may empty it; it is filled again at
    once). Wired to a COM port of the project's Wine prefix."""

    def __init__(self, number):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.slave, False)
        self.stop = threading.Event()
        self.filler = threading.Thread(target=self.fill)
        self.filler.start()
        self.link = wine_prefix() / "dosdevices" / f"com{number}"
        fresh = self.link.with_name(f"com{number}.new")
        if fresh.is_symlink():
            fresh.unlink()
        fresh.symlink_to(os.ttyname(self.slave))
        os.replace(fresh, self.link)

    def __enter__(self):
        return self

    def fill(self):
        """What the slave writes waits for the master, which nobody reads."""
        while not self.stop.is_set():
            try:
                os.write(self.slave, b"\x55" * 4096)
            except BlockingIOError:
                self.stop.wait(0.01)

    def __exit__(self, *exc):
        self.stop.set()
        self.filler.join()
        self.link.unlink(missing_ok=True)
        os.close(self.master)
        os.close(self.slave)


class CliUnderWineOnAStoppedLine(unittest.TestCase):
    def test_a_write_the_line_never_takes_is_a_transmit_error_with_its_record(self):
        ensure_prefix(wine_prefix())
        with tempfile.TemporaryDirectory() as work, StoppedLine(COM_NUMBER):
            log = pathlib.Path(work) / "phones.jsonl"
            start = time.monotonic()
            result = subprocess.run([str(WINE_RUN), CLI, "flash", "--port", f"COM{COM_NUMBER}", "--pack", "3",
                                     "--log", str(log)], capture_output=True, text=True, timeout=120)
            seconds = time.monotonic() - start
            records = [json.loads(line) for line in log.read_text().splitlines()]
        print(f"[ figures  ] velkano-cli.exe on a line that never takes a byte: exit {result.returncode} "
              f"after {seconds:.1f} s (Wine's start included)", flush=True)
        self.assertEqual(result.returncode, 5, result.stdout + result.stderr)
        self.assertLess(seconds, 60)  # the stall limit is 2 s; Wine's start on a busy machine is the rest
        self.assertEqual(len(records), 1, records)
        record = records[0]
        self.assertEqual((record["result"], record["code"], record["stage"], record["port"]),
                         ("failed", 5, "ignition", f"COM{COM_NUMBER}"))
        self.assertEqual(record["detail"], "the line took no data for 2000 ms")


if __name__ == "__main__":
    unittest.main()
