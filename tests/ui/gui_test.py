"""velkano.exe under Wine on a virtual X display, operated through the probe program.

Each test class starts its own Xvfb, runs velkano.exe in a Wine prefix kept for these
tests (set up on first use by cmake/wine-run.sh), wires COM1 to a simulated phone's
pseudo-terminal and drives the dialog with the probe:

    gui_test.py --velkano EXE --probe EXE --wine-run SCRIPT --sim PROGRAM
                --catalog BIN --work DIR [TestClass ...]

Screenshots go to DIR/artifacts.
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tests"))
from catalog_image import find_image  # noqa: E402
from language_region import END, FRAME_SIZE, FRAMES, START  # noqa: E402
from simphone import SimPhone  # noqa: E402
from unittest_runner import status_of  # noqa: E402
from wine_desktop import Probe, VirtualDisplay, Wine, windows_path  # noqa: E402

SCREEN = (1024, 768)
# The worker updates the display after a box it showed is dismissed: how long the fields
# it then sets may take to show what they should, on a loaded machine.
SETTLE_S = 15


def control_ids(header):
    """{name: number, as the probe writes it} of the program's #define'd resource numbers."""
    found = re.findall(r"^#define\s+(ID\w+)\s+(\d+)\s*$", header.read_text(), re.MULTILINE)
    return dict(found)


# The numbers are the program's own, read from the header its resource script includes.
ID = control_ids(ROOT / "src" / "ui" / "control_ids.h")
STATUS, PORT_STATE, MODEL, VERSION, FLASH, ADDRESS, PHONES, ELAPSED, RATE, BUTTON = (
    ID["IDC_" + name] for name in ("STATUS", "PORT_STATE", "MODEL", "VERSION", "FLASH", "ADDRESS",
                                   "PHONES", "ELAPSED", "RATE", "BUTTON"))
PACK, LANGUAGES, VERSIONS, PORT_BOX = (
    ID["IDC_" + name] for name in ("PACK_NUMBER", "PACK_LANGUAGES", "PACK_VERSIONS", "PORT_BOX"))
IDLE = {BUTTON: "Flash Language", STATUS: "Ready", PORT_STATE: "CLOSED", MODEL: "", VERSION: "", FLASH: ""}

args = None

# The status line through one phone with a pack.
RUN_STATUSES = ["Initializing connection ...", "Waiting for ignition ...", "Executing boot sequence ...",
                "Loading service application ...", "Ready", "Reading info ...", "Erasing flash ...",
                "Uploading language pack ...", "Exiting ...", "Ready"]


def is_subsequence(items, sequence):
    """True when items appear in sequence in its order (repeats of one item allowed)."""
    position = 0
    for item in items:
        while position < len(sequence) and sequence[position] != item:
            position += 1
        if position == len(sequence):
            return False
    return True


def parse_args(argv):
    parser = argparse.ArgumentParser()
    for name in ("velkano", "probe", "wine-run", "sim", "catalog", "work"):
        parser.add_argument("--" + name, required=True, type=pathlib.Path)
    return parser.parse_known_args(argv)


def make_wine(display):
    """The tests' own prefix, made and set up on first use."""
    wine = Wine(args.wine_run, args.work / "wineprefix", display)
    wine.run("probe-noop", [str(args.probe), "noop"])
    return wine


class ProgramPerCase(unittest.TestCase):
    """One display, prefix and scratch folder for the class; one velkano.exe per case,
    started with the case's own arguments."""
    scratch_prefix = "velkano-ui-"
    needs_phone = False

    @classmethod
    def setUpClass(cls):
        if cls.needs_phone and not args.sim.exists():
            raise AssertionError(f"no phone simulator at {args.sim}: build the linux preset first")
        cls.dir = pathlib.Path(tempfile.mkdtemp(prefix=cls.scratch_prefix))
        cls.display = VirtualDisplay()
        try:
            cls.wine = make_wine(cls.display)
        except Exception:
            cls.display.stop()
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()
        cls.display.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def start(self, *arguments):
        program = self.wine.start([str(args.velkano), *arguments],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end, program)
        probe = Probe(self.wine, args.probe)
        self.addCleanup(probe.stop)
        return program, probe

    @staticmethod
    def end(program):
        """A case that failed may leave its program up (a box no one closed): it must not
        hold the next case's ports and windows."""
        if program.poll() is None:
            program.kill()
            program.wait(timeout=20)


class Phone(SimPhone):
    """velkano-phone-sim on a pseudo-terminal for velkano.exe under Wine; plays phones
    until stopped."""

    def __init__(self, *options):
        super().__init__(args.sim, "--erase-ms", "50", *options, wine=True)


class VelkanoCase(unittest.TestCase):
    """One velkano.exe for the class, on its own display."""

    needs_phone = True

    @classmethod
    def setUpClass(cls):
        if cls.needs_phone and not args.sim.exists():
            raise AssertionError(f"no phone simulator at {args.sim}: build the linux preset first")
        cls.artifacts = args.work / "artifacts"
        cls.artifacts.mkdir(parents=True, exist_ok=True)
        cls.display = VirtualDisplay(SCREEN)
        cls.phones = []
        try:
            cls.wine = make_wine(cls.display)
            cls.prepare()
            cls.program = cls.wine.start([str(args.velkano)], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            cls.probe = Probe(cls.wine, args.probe)
            cls.window = cls.probe.ask("window", 60)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def prepare(cls):
        """What the class needs before the program starts."""

    @classmethod
    def tearDownClass(cls):
        for phone in cls.phones:
            phone.close()
        if hasattr(cls, "wine"):
            cls.wine.stop()
        cls.display.stop()

    def phone(self, *options, port=1):
        phone = Phone(*options)
        self.phones.append(phone)
        self.wine.wire(port, phone.device)
        return phone

    @classmethod
    def close_program(cls):
        """Closes the main window; the program's exit code."""
        cls.probe.ask("close")
        code = cls.program.wait(timeout=20)
        cls.probe.stop()
        return code

    def assertShows(self, expected, texts=None):
        texts = texts or self.probe.texts()
        self.assertEqual({k: texts[k] for k in expected}, expected)

    def settled(self, expected, progress=None):
        """The dialog's texts (and progress position) once they show expected, or at the end of
        SETTLE_S: the worker goes on updating the display after a box it waited on is gone."""
        deadline = time.monotonic() + SETTLE_S
        while True:
            texts, position = self.probe.texts(), self.probe.ask("progress")["pos"]
            shown = {k: texts[k] for k in expected} == expected
            if (shown and progress in (None, position)) or time.monotonic() > deadline:
                return texts, position
            time.sleep(0.05)

    def assertSettles(self, expected, progress=None):
        """The display comes to show expected (and the progress position) within SETTLE_S."""
        texts, position = self.settled(expected, progress)
        self.assertShows(expected, texts)
        if progress is not None:
            self.assertEqual(position, progress)

    def box(self, timeout=60):
        return self.probe.ask("box", timeout)

    def assertIdle(self):
        """The idle display, the progress bar empty, after the box that ended a run."""
        self.assertSettles(IDLE, progress=0)

    def shot(self, name):
        self.display.screenshot(self.artifacts / name, self.window["rect"])

    def assertBoxFramed(self, name):
        """The message box coming up has its frame and title bar drawn (by Wine itself: the
        display has no window manager), so that "Error" and "Success" can be told apart."""
        rect = self.probe.ask("showbox", 60)["rect"]
        self.display.screenshot(self.artifacts / name, rect)
        left, top, right, bottom = rect
        face = self.display.pixels(left + 8, bottom - 8, 1, 1)[(0, 0)]  # the box's own colour
        title_row = self.display.pixels(left + 4, top + 8, right - left - 8, 1).values()
        bar = [colour for colour in title_row if colour != face]
        self.assertGreater(len(bar), (right - left) * 3 // 4, "no title bar drawn on the box")

    def assertCountersFrameBottomWhole(self):
        """The bottom rows of the PHONES / PPH frame, where the auto-loop box's top line runs
        along it, are whole lines: no field drawn inside has wiped a piece of them."""
        left, top, right, bottom = self.probe.ask("rect", ID["IDC_COUNTERS_FRAME"])["rect"]
        x, y = self.window["dialog_origin"]
        seen = self.display.pixels(x + left + 3, y + bottom - 5, right - left - 6, 5)
        rows = {row: {colour for (_, r), colour in seen.items() if r == row} for row in range(5)}
        self.assertTrue(all(len(colours) == 1 for colours in rows.values()), rows)


class StartUpTest(VelkanoCase):
    needs_phone = False

    def test_start_up_display(self):
        answer = self.probe.ask("texts")
        self.assertEqual(answer["count"], 33)
        self.assertShows({
            PACK: "1", LANGUAGES: " ENG GER FRA ITA NED", VERSIONS: " 08 10 12 43 46 49 51 53",
            PORT_BOX: "COM1", PHONES: "0", STATUS: "Ready", PORT_STATE: "CLOSED", BUTTON: "Flash Language",
            MODEL: "", VERSION: "", FLASH: "", ADDRESS: "", ELAPSED: "", RATE: "",
            ID["IDC_MODEL_LABEL"]: "MOBILE TYPE", ID["IDC_PACK_LABEL"]: "SELECTED LANGUAGE PACK",
            ID["IDC_AUTO_LOOP"]: "Auto-Loop Mode",
        }, answer["texts"])
        self.assertEqual(answer["classes"][ID["IDC_PACK_STEPPER"]], "msctls_updown32")
        self.assertEqual(answer["classes"][ID["IDC_PROGRESS"]], "msctls_progress32")
        self.assertEqual(self.probe.ask("progress")["pos"], 0)
        self.shot("start-up.png")

    def test_port_box_lists_com1_to_com4_first(self):
        ports = self.probe.ask("ports")["ports"]
        self.assertEqual(ports[:4], ["COM1", "COM2", "COM3", "COM4"])
        numbers = [int(name[3:]) for name in ports[4:]]
        self.assertEqual(numbers, sorted(set(numbers)))
        self.assertTrue(all(n > 4 for n in numbers), ports)

    def test_manifest_system_dpi_aware_with_classic_controls(self):
        answer = self.probe.ask("manifest", windows_path(args.velkano))
        # As the system reads them from the program.
        self.assertEqual((answer["dpiAware"], answer["dpiAwareness"]), ("true", "system"))
        manifest = ElementTree.fromstring(answer["manifest"])
        supported = {element.get("Id") for element in manifest.iter() if element.tag.endswith("}supportedOS")}
        self.assertTrue({"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
                         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"} <= supported, supported)  # 10 and 11
        # Common Controls 6 would draw the controls in the system's theme.
        self.assertNotIn("Microsoft.Windows.Common-Controls", answer["manifest"])

    def test_window_centred_with_fixed_size(self):
        width, height = self.window["screen"]
        self.assertEqual((width, height), SCREEN)
        left, top = (width >> 1) - 174, (height >> 1) - 96
        self.assertEqual(self.window["rect"], [left, top, left + 348, top + 192])
        self.assertTrue(self.window["visible"] and self.window["dialog_visible"])

    def test_lights_idle_black_in_sunken_cells(self):
        grey, white, light_grey, black = (0x80,) * 3, (0xFF,) * 3, (0xC0,) * 3, (0,) * 3
        cell = {(0, 0): grey, (3, 0): grey, (6, 0): light_grey, (0, 3): grey, (6, 3): white,
                (0, 6): light_grey, (3, 6): white, (6, 6): white, (1, 1): black, (3, 3): black,
                (5, 5): black}
        # The receive light at (329, 150), the transmit light at (329, 159) of the dialog.
        expected = {(x, y + top): colour for (x, y), colour in cell.items() for top in (0, 9)}
        x, y = self.window["dialog_origin"]

        def lights_seen():
            deadline = time.monotonic() + 10
            while True:  # the dialog's painting may still be due
                seen = self.display.pixels(x + 329, y + 150, 7, 16)
                if {k: seen[k] for k in expected} == expected or time.monotonic() > deadline:
                    return {k: seen[k] for k in expected}
                time.sleep(0.1)

        self.assertEqual(lights_seen(), expected)
        # Erased and painted again: the dialog's painting draws them, not only a change.
        self.probe.ask("repaint")
        self.assertEqual(lights_seen(), expected)

    def test_pack_stepping(self):
        packs = {
            "1": (" ENG GER FRA ITA NED", " 08 10 12 43 46 49 51 53"),
            "3": (" ENG GER POL RUS SLO", " 08 10 12 43 46 49 51 53"),
            "8": (" ENG GER FRA CSK MAG", " 08 10 12 43 46 49 51 53"),
        }
        # 8 is the top and 1 the bottom: a step beyond them leaves the pack as it is.
        for way, expected in [("up", "3"), ("up", "8"), ("up", "8"), ("down", "3"), ("down", "1"),
                              ("down", "1"), ("up", "3"), ("down", "1")]:
            self.probe.ask("step", way)
            languages, versions = packs[expected]
            self.assertShows({PACK: expected, LANGUAGES: languages, VERSIONS: versions})

    @classmethod
    def tearDownClass(cls):
        try:
            code = cls.close_program()
        finally:
            super().tearDownClass()
        if code != 0:
            raise AssertionError(f"velkano.exe ended with {code} after its window closed")


class FlashTest(VelkanoCase):
    def test_full_flash_of_pack_3(self):
        self.probe.ask("step", "up")
        self.assertShows({PACK: "3"})
        before = int(self.probe.texts()[PHONES])

        # The phone (software version 43) makes the short stages last for the watch: it is
        # switched on once the program says it waits for the ignition; it leaves its first
        # boot block unanswered, which the flasher waits out (about 3 s of the boot sequence)
        # and goes on; its erase takes 1 s; its answers are held 5 ms (an adapter's latency
        # timer), so the upload's 1024 frames last past the look at its middle.
        phone = self.phone("--power-on-ms", "600000", "--erase-ms", "1000", "--fault", "silent-after-block:1",
                           "--latency-ms", "5")
        self.probe.ask("click")
        watched = ",".join([STATUS, PORT_STATE, MODEL, VERSION, FLASH, BUTTON, ADDRESS])
        waiting = self.probe.ask("watch", watched, 120, STATUS, "Waiting for ignition ...")
        self.assertEqual(waiting["end"], "text", waiting)
        phone.switch_on()
        first = self.probe.ask("watch", watched, 120, STATUS, "Uploading language pack ...")
        self.assertEqual(first["end"], "text", first)
        time.sleep(1)
        self.shot("flash-middle.png")
        rest = self.probe.ask("watch", watched, 120)
        self.assertEqual(rest["end"], "box", rest)
        box = self.box()
        self.shot("flash-end.png")
        self.assertCountersFrameBottomWhole()  # the rate has been drawn

        # Every status shown comes in the run's order; the short-lived ones may pass between
        # two looks, the slow ones (made slow by the phone here) are always seen.
        statuses = waiting["seen"][STATUS] + first["seen"][STATUS] + rest["seen"][STATUS]
        self.assertTrue(is_subsequence(statuses[1:], RUN_STATUSES), statuses)
        for status in ["Waiting for ignition ...", "Executing boot sequence ...",
                       "Loading service application ...", "Erasing flash ...",
                       "Uploading language pack ..."]:
            self.assertIn(status, statuses)
        self.assertEqual(statuses[-1], "Ready")
        self.assertIn("28800", waiting["seen"][PORT_STATE] + first["seen"][PORT_STATE])
        self.assertIn("115200", first["seen"][PORT_STATE] + rest["seen"][PORT_STATE])
        self.assertEqual(rest["max_range"], FRAMES)
        # Sampled: the last positions (up to FRAMES - 1, one per frame) can pass between looks.
        self.assertGreater(rest["max_pos"], FRAMES * 7 // 8)
        self.assertLessEqual(rest["max_pos"], FRAMES - 1)
        # The address readout steps through the region frame by frame, then shows its end.
        addresses = [a for a in rest["seen"][ADDRESS] if len(a) == 6]
        self.assertEqual(addresses, sorted(addresses))
        self.assertTrue(all(START <= int(a, 16) < END and (int(a, 16) - START) % FRAME_SIZE == 0
                            for a in addresses[:-1]), addresses)
        self.assertEqual(addresses[-1], "%06X" % END)

        self.assertEqual((box["title"], box["text"], box["icon"]), ("Success", "Execution completed", False))
        self.assertTrue(box["owner_disabled"])
        self.assertSettles({PHONES: str(before + 1), MODEL: "VELKANO 6110", VERSION: "43", FLASH: "00B5",
                            ADDRESS: "%06X" % END, STATUS: "Ready", PORT_STATE: "CLOSED",
                            BUTTON: "Flash Language"}, progress=0)
        texts = self.probe.texts()
        self.assertRegex(texts[ELAPSED], r"^00:\d\d$")
        self.assertRegex(texts[RATE], r"^\d+$")

        index, image = find_image(args.catalog.read_bytes(), 0x43, 3)
        self.assertEqual(index, 10)
        self.assertTrue(phone.region(1) == image, "the phone's language region differs from the image")


    def test_auto_loop_over_phones_without_pack(self):
        # Version 20 has no pack: each phone ends with a box the worker waits on.
        self.phone("--versions", "20", "--power-on-ms", "300")
        self.probe.ask("check", 1)
        self.probe.ask("click")
        before = int(self.probe.texts()[PHONES])
        for phone in (1, 2):
            if phone == 2:
                # Unchecked while the second phone's box is up: the worker reads Auto-Loop
                # Mode after that box, so the run ends with this phone.
                self.probe.ask("showbox", 60)
                self.probe.ask("check", 0)
            box = self.box()
            self.assertEqual((box["title"], box["text"], box["icon"]),
                             ("Error", "No language pack for detected software version", False))
            self.probe.ask("wait-text", PHONES, str(before + phone), 30)
        box = self.box()
        self.assertEqual((box["title"], box["text"]), ("Success", "Execution completed"))
        self.assertSettles({PHONES: str(before + 2), VERSION: "20", ADDRESS: "3326", STATUS: "Ready",
                            PORT_STATE: "CLOSED", BUTTON: "Flash Language"})
        self.probe.ask("nobox")


class FailureTest(VelkanoCase):
    def abort_in_ignition_wait(self):
        self.probe.ask("wait-text", STATUS, "Waiting for ignition ...", 30)
        self.assertShows({BUTTON: "Abort"})
        started = time.monotonic()
        self.probe.ask("click")
        box = self.box(30)
        return box, time.monotonic() - started

    def test_failed_run_returns_to_idle_and_a_new_run_starts_at_once(self):
        # A wrong reply to the information request, then one after the phone's data is shown.
        for fault in ("wrong-code:0xC2", "wrong-code:0x21"):
            with self.subTest(fault=fault):
                self.phone("--fault", fault)
                self.probe.ask("click")
                if fault == "wrong-code:0xC2":
                    self.assertBoxFramed("failure-box.png")
                box = self.box()
                self.assertEqual((box["title"], box["text"], box["icon"]),
                                 ("Error", "Boot sequence failed", True))
                self.assertIdle()

        self.phone("--power-on-ms", "600000")
        self.probe.ask("click")
        self.abort_in_ignition_wait()
        self.assertIdle()

    def test_abort_during_ignition_wait_on_com3(self):
        # The phone is on COM3 only: a run that opened COM1 would end with "Port is busy".
        self.phone("--power-on-ms", "600000", port=3)
        self.wine.wire(1, "/nonexistent")
        self.probe.ask("port", 2)
        self.assertShows({PORT_BOX: "COM3"})
        try:
            self.probe.ask("click")
            box, waited = self.abort_in_ignition_wait()
        finally:
            self.probe.ask("port", 0)
        self.assertEqual((box["title"], box["text"], box["icon"]), ("Error", "User break", True))
        self.assertLess(waited, 10)
        self.assertIdle()
        self.probe.ask("nobox")

    @classmethod
    def tearDownClass(cls):
        # Closing the window in the middle of a run ends the program, worker and all.
        try:
            phone = Phone("--power-on-ms", "600000")
            cls.phones.append(phone)
            cls.wine.wire(1, phone.device)
            cls.probe.ask("click")
            cls.probe.ask("wait-text", STATUS, "Waiting for ignition ...", 30)
            code = cls.close_program()
        finally:
            super().tearDownClass()
        if code != 0:
            raise AssertionError(f"velkano.exe ended with {code} when closed during a run")


class PortsTest(VelkanoCase):
    """A USB adapter's port: COM7 wired to the phone, declared to Wine as a port of the
    machine before the program starts, with COM10 and COM12 beside it."""

    @classmethod
    def prepare(cls):
        cls.com7 = Phone("--power-on-ms", "300")
        cls.phones.append(cls.com7)
        cls.wine.declare_ports({7: cls.com7.device, 12: "/dev/null", 10: "/dev/null"})

    def test_ports_beyond_com4_follow_in_numeric_order(self):
        ports = self.probe.ask("ports")["ports"]
        self.assertEqual(ports[:4], ["COM1", "COM2", "COM3", "COM4"])
        self.assertTrue({"COM7", "COM10", "COM12"} <= set(ports[4:]), ports)
        numbers = [int(name[3:]) for name in ports[4:]]
        self.assertEqual(numbers, sorted(set(numbers)), ports)
        self.assertShows({PORT_BOX: "COM1"})

    def test_flash_through_com7(self):
        self.wine.wire(1, "/nonexistent")  # a run that opened COM1 would end with "Port is busy"
        self.probe.ask("port", self.probe.ask("ports")["ports"].index("COM7"))
        self.assertShows({PORT_BOX: "COM7", PACK: "1"})
        try:
            self.probe.ask("click")
            box = self.box()
        finally:
            self.probe.ask("port", 0)
        self.assertEqual((box["title"], box["text"]), ("Success", "Execution completed"))
        self.assertSettles({STATUS: "Ready", PORT_STATE: "CLOSED", BUTTON: "Flash Language"})
        _, image = find_image(args.catalog.read_bytes(), 0x43, 1)
        self.assertTrue(self.com7.region(1) == image, "the phone's language region differs from the image")

    @classmethod
    def tearDownClass(cls):
        try:
            if hasattr(cls, "wine"):
                cls.wine.stop()
                cls.wine.declare_ports({})
        finally:
            super().tearDownClass()


def run_cases():
    """Runs the cases of the script that calls it (its own main) with the harness's options;
    0 when they passed, 1 otherwise, the runner's SKIPPED when one was skipped."""
    global args
    args, rest = parse_args(sys.argv[1:])
    args.work.mkdir(parents=True, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return status_of(program.result)


if __name__ == "__main__":
    sys.exit(run_cases())
