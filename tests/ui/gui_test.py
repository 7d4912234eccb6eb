"""velkano.exe under Wine on a virtual X display, operated through the probe program.

Each test class starts its own Xvfb, runs velkano.exe in a Wine prefix kept for these
tests (the dialog fonts and Wine-drawn window frames are set up in it once), wires COM1
to a simulated phone's pseudo-terminal and drives the dialog with the probe:

    gui_test.py --velkano EXE --probe EXE --wine-run SCRIPT --sim PROGRAM
                --catalog BIN --work DIR [TestClass ...]

Screenshots go to DIR/artifacts.
"""
import argparse
import json
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
from catalog_image import find_image  # noqa: E402
from simphone import SimPhone  # noqa: E402

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for these tests
SCREEN = (1024, 768)
WINE_FONTS = pathlib.Path("/usr/share/wine/fonts")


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


class VirtualDisplay:
    """Xvfb on the first free display number (it picks the number itself)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 20)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                self.process.kill()
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def screenshot(self, path, rect):
        left, top, right, bottom = rect
        subprocess.run(["import", "-display", self.name, "-window", "root", "-crop",
                        f"{right - left}x{bottom - top}+{left}+{top}", "+repage", str(path)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pixels(self, x, y, width, height):
        """{(x, y): (r, g, b)} of a screen area, relative to its corner."""
        out = subprocess.run(["import", "-display", self.name, "-window", "root", "-crop",
                              f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                             check=True, capture_output=True, text=True).stdout
        found = {}
        for line in out.splitlines()[1:]:
            place, rest = line.split(":", 1)
            colour = rest.split("#")[1][:6]
            found[tuple(int(v) for v in place.split(","))] = tuple(
                int(colour[i:i + 2], 16) for i in (0, 2, 4))
        return found

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Wine:
    """The tests' own prefix; nothing else runs in it, so it can be ended as a whole."""

    def __init__(self, display):
        self.prefix = args.work / "wineprefix"
        self.env = dict(os.environ, VELKANO_WINEPREFIX=str(self.prefix), WINEPREFIX=str(self.prefix),
                        DISPLAY=display.name)
        self.run("probe-noop", [str(args.probe), "noop"])
        ready = self.prefix / ".velkano-ui-ready"
        if not ready.exists():
            # Wine looks for its own fonts in the prefix only: without them the dialog is
            # laid out in a substitute font and the title bar buttons lose their glyphs.
            fonts = self.prefix / "drive_c" / "windows" / "Fonts"
            for font in WINE_FONTS.glob("*"):
                shutil.copy(font, fonts / font.name)
            # Wine draws the window frame itself: there is no window manager on the display.
            self.run("reg", ["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                             "/d", "N", "/f"])
            ready.touch()

    def run(self, what, command):
        result = subprocess.run([str(args.wine_run)] + command, env=self.env, capture_output=True,
                                text=True, timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"{what} failed: {result.stdout}{result.stderr}")

    def start(self, command, **kwargs):
        return subprocess.Popen([str(args.wine_run)] + command, env=self.env, **kwargs)

    def wire(self, port, device):
        # Wine's device manager points com1 at the machine's first serial port when the
        # prefix starts up, so the link is made again right before each run.
        link = self.prefix / "dosdevices" / f"com{port}"
        fresh = link.with_name(f"com{port}.new")
        if fresh.is_symlink():
            fresh.unlink()
        fresh.symlink_to(device)
        os.replace(fresh, link)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)


class Probe:
    """probe.exe serving one command per line."""

    def __init__(self, wine):
        self.process = wine.start([str(args.probe), "serve"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def ask(self, *words, check=True):
        line = " ".join(f'"{w}"' if " " in str(w) else str(w) for w in words)
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError(f"probe ended during: {line}")
        result = json.loads(answer)
        if check and not result["ok"]:
            raise AssertionError(f"{line}: {result['error']}")
        return result

    def texts(self):
        return self.ask("texts")["texts"]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)


class Phone(SimPhone):
    """velkano-phone-sim on a pseudo-terminal for velkano.exe under Wine; plays phones
    until stopped."""

    def __init__(self, *options):
        super().__init__(args.sim, "--erase-ms", "50", *options, wine=True)
        self.device = self.port


class VelkanoCase(unittest.TestCase):
    """One velkano.exe for the class, on its own display."""

    needs_phone = True

    @classmethod
    def setUpClass(cls):
        if cls.needs_phone and not args.sim.exists():
            raise unittest.SkipTest(f"no phone simulator at {args.sim}: build the linux preset first")
        cls.artifacts = args.work / "artifacts"
        cls.artifacts.mkdir(parents=True, exist_ok=True)
        cls.display = VirtualDisplay()
        cls.phones = []
        try:
            cls.wine = Wine(cls.display)
            cls.program = cls.wine.start([str(args.velkano)], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            cls.probe = Probe(cls.wine)
            cls.window = cls.probe.ask("window", 60)
        except Exception:
            cls.tearDownClass()
            raise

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

    def box(self, timeout=60):
        return self.probe.ask("box", timeout)

    def assertIdle(self):
        self.assertShows(IDLE)
        self.assertEqual(self.probe.ask("progress")["pos"], 0)

    def shot(self, name):
        self.display.screenshot(self.artifacts / name, self.window["rect"])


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
        deadline = time.monotonic() + 10
        while True:  # the first tick of the lights timer may still be due
            seen = self.display.pixels(x + 329, y + 150, 7, 16)
            if {k: seen[k] for k in expected} == expected or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual({k: seen[k] for k in expected}, expected)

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
        phone = self.phone("--power-on-ms", "1500", "--erase-ms", "300")  # software version 43
        self.probe.ask("step", "up")
        self.assertShows({PACK: "3"})
        before = int(self.probe.texts()[PHONES])

        self.probe.ask("click")
        watched = ",".join([STATUS, PORT_STATE, MODEL, VERSION, FLASH, BUTTON, ADDRESS])
        first = self.probe.ask("watch", watched, 120, STATUS, "Uploading language pack ...")
        self.assertEqual(first["end"], "text", first)
        time.sleep(1)
        self.shot("flash-middle.png")
        rest = self.probe.ask("watch", watched, 120)
        self.assertEqual(rest["end"], "box", rest)
        box = self.box()
        self.shot("flash-end.png")

        # Every status shown comes in the run's order; the short-lived ones may pass between
        # two looks, the slow ones (made slow by the phone here) are always seen.
        statuses = first["seen"][STATUS] + rest["seen"][STATUS]
        self.assertTrue(is_subsequence(statuses[1:], RUN_STATUSES), statuses)
        for status in ["Waiting for ignition ...", "Executing boot sequence ...",
                       "Loading service application ...", "Erasing flash ...",
                       "Uploading language pack ..."]:
            self.assertIn(status, statuses)
        self.assertEqual(statuses[-1], "Ready")
        self.assertIn("28800", first["seen"][PORT_STATE])
        self.assertIn("115200", first["seen"][PORT_STATE] + rest["seen"][PORT_STATE])
        self.assertEqual(rest["max_range"], 1024)
        # Sampled: the last positions (up to 1023, one per frame) can pass between looks.
        self.assertGreater(rest["max_pos"], 900)
        self.assertLessEqual(rest["max_pos"], 1023)
        # The address readout steps through the region in 64-byte frames, then shows its end.
        addresses = [a for a in rest["seen"][ADDRESS] if len(a) == 6]
        self.assertEqual(addresses, sorted(addresses))
        self.assertTrue(all(0x0C0000 <= int(a, 16) < 0x0D0000 and int(a, 16) % 64 == 0
                            for a in addresses[:-1]), addresses)
        self.assertEqual(addresses[-1], "0D0000")

        self.assertEqual((box["title"], box["text"], box["icon"]), ("Success", "Execution completed", False))
        self.assertTrue(box["owner_disabled"])
        self.assertShows({PHONES: str(before + 1), MODEL: "VELKANO 6110", VERSION: "43", FLASH: "00B5",
                          ADDRESS: "0D0000", STATUS: "Ready", PORT_STATE: "CLOSED",
                          BUTTON: "Flash Language"})
        self.assertEqual(self.probe.ask("progress")["pos"], 0)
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
            box = self.box()
            self.assertEqual((box["title"], box["text"], box["icon"]),
                             ("Error", "No language pack for detected software version", False))
            self.probe.ask("wait-text", PHONES, str(before + phone), 30)
            if phone == 1:
                self.probe.ask("check", 0)  # read after the next phone: the run ends with it
        box = self.box()
        self.assertEqual((box["title"], box["text"]), ("Success", "Execution completed"))
        self.assertShows({PHONES: str(before + 2), VERSION: "20", ADDRESS: "3326", STATUS: "Ready",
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


def main():
    global args
    args, rest = parse_args(sys.argv[1:])
    args.work.mkdir(parents=True, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        return 1
    return SKIPPED if result.skipped and len(result.skipped) >= result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
