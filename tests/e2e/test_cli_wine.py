"""velkano-cli.exe under Wine flashing a simulated phone through a COM port."""
import json
import os
import pathlib
import queue
import shutil
import socket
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
from wine_desktop import windows_path  # noqa: E402
from wine_com_peer import WINE_RUN, ensure_prefix  # noqa: E402

CLI = os.environ.get("VELKANO_CLI_EXE", "build/windows/src/cli/velkano-cli.exe")
LINUX_CLI = os.environ.get("VELKANO_CLI", "build/linux/src/cli/velkano-cli")
SIM = os.environ.get("VELKANO_SIM", "build/linux/sim/velkano-phone-sim")
CATALOG = pathlib.Path(os.environ.get("VELKANO_CATALOG", "build/windows/res/catalog.bin")).read_bytes()
COM_NUMBER = 11  # a number Wine's device manager leaves alone
BREAK = os.environ.get("VELKANO_CONSOLE_BREAK", "build/windows/tests/e2e/velkano_console_break.exe")


class ReportUnderWine(unittest.TestCase):
    def test_a_zone_s_clock_gives_the_answers_of_the_linux_build(self):
        """The report on a time zone's clock across its daylight-saving changes: velkano-cli.exe with the
        zone files it carries says what the Linux build says with the system's, hour by hour and day by
        day (the repeated hour, the 23- and 25-hour days), in JSON and in the text."""
        folder = pathlib.Path(tempfile.mkdtemp(prefix="velkano-wine-report-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        times = ["2026-03-08T07:30:00.000Z", "2026-03-08T08:30:00.000Z", "2026-03-29T00:30:00.000Z",
                 "2026-03-29T01:30:00.000Z", "2026-10-25T00:30:00.000Z", "2026-10-25T01:30:00.000Z",
                 "2026-10-25T02:30:00.000Z", "2026-11-01T06:30:00.000Z", "2026-11-01T07:30:00.000Z"]
        log = folder / "phones.jsonl"
        log.write_text("".join(json.dumps(dict(time=t, port="COM3", phone=1, result="flashed", code=0, stage="closing",
                                               version="43", seconds=9.5, host="pc-1")) + "\n" for t in times))
        environment = {k: v for k, v in os.environ.items() if k != "TZDIR"}  # each build its own zone files
        ensure_prefix(wine_prefix())
        said = {}
        runs = [(zone, "2026-01-01", "2027-01-01", shape) for zone in ("Europe/Berlin", "America/Chicago", "+05:30")
                for shape in ("--json", "--hours")]  # by day: the 23- and 25-hour days
        runs += [("Europe/Berlin", "2026-10-25T00:00Z", "2026-10-25T03:00Z", shape) for shape in ("--json", "--hours")]
        runs += [("America/Chicago", "2026-03-08T06:00Z", "2026-03-08T10:00Z", "--json"), ("CET", "2026-01-01",
                                                                                          "2027-01-01", "--json")]
        for zone, since, until, shape in runs:
            args = ["report", shape, "--tz", zone, "--since", since, "--until", until]
            with self.subTest(zone=zone, since=since, shape=shape):
                linux = subprocess.run([LINUX_CLI, *args, str(log)], capture_output=True, text=True,
                                       timeout=60, env=environment)
                windows = subprocess.run([str(WINE_RUN), CLI, *args, windows_path(log)], capture_output=True,
                                         text=True, timeout=120, env=environment)
                self.assertEqual(linux.returncode, 0, linux.stderr)
                self.assertEqual(windows.returncode, 0, windows.stderr)
                self.assertEqual(windows.stdout.replace("\r\n", "\n"), linux.stdout)
                said[zone, since, shape] = linux.stdout
        # What both said holds the changes: the repeated hour at each offset, the 23-hour day.
        fall_back = said["Europe/Berlin", "2026-10-25T00:00Z", "--hours"]
        self.assertRegex(fall_back, r"(?m)^2026-10-25 02:00\+02 +1 ")
        self.assertRegex(fall_back, r"(?m)^2026-10-25 02:00\+01 +1 ")
        self.assertIn("2026-03-29 (23 h)", said["Europe/Berlin", "2026-01-01", "--hours"])


def setUpModule():
    if not os.access(SIM, os.X_OK):
        raise AssertionError(f"no phone simulator at {SIM}: build the linux preset first")


class CliUnderWine(unittest.TestCase):
    def test_flashes_pack_3_into_a_version_43_phone(self):
        ensure_prefix(wine_prefix())
        with SimPhone(SIM, "--phones", "1", "--versions", "0x43", "--erase-ms", "50", wine=True) as phone:
            phone.wire_com(COM_NUMBER)
            log = pathlib.Path(tempfile.mkdtemp(prefix="velkano-wine-log-")) / "phones.jsonl"
            self.addCleanup(shutil.rmtree, log.parent, ignore_errors=True)
            result = subprocess.run([str(WINE_RUN), CLI, "flash", "--port", f"COM{COM_NUMBER}", "--pack", "3",
                                     "--log", windows_path(log)], capture_output=True, text=True, timeout=120)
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
        # The record names the computer, as Windows gives its name (Wine: the host's).
        [record] = [json.loads(line) for line in log.read_text().splitlines()]
        self.assertEqual((record["port"], record["result"]), (f"COM{COM_NUMBER}", "flashed"))
        self.assertEqual(record["host"].lower(), socket.gethostname().lower())

    def test_a_com_port_whose_far_end_goes_away_and_comes_back(self):
        """-k: the line behind COM11 goes away mid-upload. Wine reads a line whose far end
        is gone as silence, not as an error: the phone fails as one that stopped answering
        (9), and the station finds the port gone at its next open (Windows: the COM port
        removed), waits, finds it again once COM11 leads to a new line (the port list read
        again), and flashes the phone there (--count 2 ends it)."""
        ensure_prefix(wine_prefix())
        first = SimPhone(SIM, "--phones", "1", "--versions", "0x43", "--erase-ms", "50", wine=True)
        self.addCleanup(first.close)
        first.wire_com(COM_NUMBER)
        flasher = subprocess.Popen([str(WINE_RUN), CLI, "flash", "--port", f"COM{COM_NUMBER}", "--pack", "3",
                                    "--count", "2", "-k", "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        said = []

        def wait_for(event, stage=None):
            for line in flasher.stdout:
                said.append(line.strip())
                told = json.loads(line)
                if told["event"] == event and (stage is None or told.get("stage") == stage):
                    return told
            self.fail(f"velkano-cli.exe never said {event}: {said[-10:]} {flasher.stderr.read()}")

        try:
            wait_for("progress", "upload")
            first.process.kill()
            first.stop()
            lost = wait_for("port_lost")
            second = SimPhone(SIM, "--phones", "1", "--versions", "0x43", "--erase-ms", "50", wine=True)
            self.addCleanup(second.close)
            second.wire_com(COM_NUMBER)
            back = wait_for("port_back")
            flasher.wait(timeout=120)
            region = second.region(1)
        finally:
            if flasher.poll() is None:
                flasher.kill()
                flasher.wait()
        said += [line.strip() for line in flasher.stdout]
        records = [json.loads(line) for line in said if json.loads(line)["event"] == "phone"]
        self.assertEqual([(r["result"], r["code"], r["stage"]) for r in records],
                         [("failed", 9, "upload"), ("flashed", 0, "closing")], said)
        self.assertEqual(flasher.returncode, 9, said)
        self.assertEqual(sum(json.loads(line)["event"] == "port_lost" for line in said), 1, said)
        self.assertEqual((lost["text"], back["device"]), (f"waiting for COM{COM_NUMBER} to come back",
                                                          f"COM{COM_NUMBER}"))
        self.assertEqual(region, find_image(CATALOG, 0x43, 3)[1])

    def test_report_of_a_small_log(self):
        ensure_prefix(wine_prefix())
        folder = pathlib.Path(tempfile.mkdtemp(prefix="velkano-wine-report-"))
        log, page = folder / "pc-1.jsonl", folder / "report.html"
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        lines = [{"time": "2026-12-13T08:00:00.000Z", "port": "COM3", "result": "flashed", "code": 0,
                  "stage": "closing", "seconds": 10.0, "rtt_p95_ms": 1.5, "host": "pc-1"},
                 {"time": "2026-12-13T08:00:30.000Z", "port": "COM3", "result": "failed", "code": 9,
                  "stage": "upload", "seconds": 6.0, "rtt_p95_ms": 17.0, "host": "pc-1"}]
        log.write_text("\n".join(json.dumps(line) for line in lines) + "\n{torn")
        result = subprocess.run([str(WINE_RUN), CLI, "report", "--json", "--html", windows_path(page),
                                 windows_path(folder)], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual((report["records"], report["damaged_lines"]), (2, 1))
        self.assertIn("pc-1.jsonl:3: a torn last line", result.stderr)
        [station] = report["stations"]
        self.assertEqual((station["host"], station["port"], station["phones"], station["flashed"], station["failed"]),
                         ("pc-1", "COM3", 2, 1, 1))
        self.assertEqual((station["phones_per_hour"], station["seconds_median"], station["rtt_p95_ms"]), (200, 10, 17))
        self.assertEqual((station["by_stage"], station["by_code"]), ({"upload": 1}, {"9": 1}))
        self.assertIn("<svg", page.read_text())


def run_cli(*args, timeout=120):
    return subprocess.run([str(WINE_RUN), CLI, *args], capture_output=True, text=True, timeout=timeout)


# Where the FTDI driver keeps an adapter's settings, by the port's name.
FTDI_DEVICES = r"HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS"
FTDI_ADAPTER = FTDI_DEVICES + r"\VID_0403+PID_6001+VLK0001A\0000\Device Parameters"


class DoctorUnderWine(unittest.TestCase):
    """velkano-cli.exe doctor: a COM port that opens is ready, with its FTDI adapter's latency
    timer from the registry; one that is not there stands in the way (1). (Wine 8 lets a
    second program open a COM port another holds, so the held port is not shown here.)"""

    def reg(self, *args):
        subprocess.run([str(WINE_RUN), "reg", *args], capture_output=True, timeout=120, check=True)

    def test_a_ports_latency_timer_and_a_port_that_is_not_there(self):
        ensure_prefix(wine_prefix())
        port = f"COM{COM_NUMBER}"
        self.reg("add", FTDI_ADAPTER, "/v", "PortName", "/d", port, "/f")
        self.reg("add", FTDI_ADAPTER, "/v", "LatencyTimer", "/t", "REG_DWORD", "/d", "16", "/f")
        self.addCleanup(self.reg, "delete", FTDI_DEVICES, "/f")
        with SimPhone(SIM, "--phones", "1", wine=True) as phone:
            phone.wire_com(COM_NUMBER)
            found = run_cli("doctor", port, "COM200")
        self.assertEqual(found.returncode, 1, found.stdout + found.stderr)
        self.assertEqual(found.stdout.replace("\r\n", "\n").splitlines(), [
            f"{port}: ready: it opens",
            f"{port}: advice: the FTDI adapter's latency timer is 16 ms: each of a phone's round trips may wait for "
            "it. Fix: in Device Manager: the port's Properties, Port Settings, Advanced, Latency Timer (msec): 1; "
            "then plug the adapter in again",
            "COM200: problem: not found. Fix: plug the adapter in (and install its driver: FTDI, CH340, CP210x), or "
            "name another port: velkano-cli ports lists them",
            "1 problem stands in the way of flashing (1 piece of advice)"])


class EdgePathsUnderWine(unittest.TestCase):
    """What the operator hands velkano-cli.exe: refused with its status and the path named,
    every file as it was, and the phone given no byte."""

    def setUp(self):
        ensure_prefix(wine_prefix())
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="velkano-wine-edge-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def test_catalog_build_onto_its_own_manifest_or_image_is_refused(self):
        image = bytes((i * 13 + 5) & 0xFF for i in range(65536))
        (self.dir / "img.bin").write_bytes(image)
        (self.dir / "manifest.txt").write_text("43 3 img.bin\n10 1\n")
        (self.dir / "sub").mkdir()
        manifest = windows_path(self.dir / "manifest.txt")
        rows = [
            ("the manifest", manifest, "is the manifest itself"),
            ("the manifest by another spelling", windows_path(self.dir / "sub") + "\\..\\manifest.txt",
             "is the manifest itself"),
            ("an image", windows_path(self.dir / "img.bin"), "is the image of line 1"),
        ]
        for what, output, message in rows:
            with self.subTest(what):
                result = run_cli("catalog", "build", manifest, "-o", output)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"output {output} {message}", result.stderr)
                self.assertEqual((self.dir / "manifest.txt").read_text(), "43 3 img.bin\n10 1\n")
                self.assertEqual((self.dir / "img.bin").read_bytes(), image)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["img.bin", "manifest.txt", "sub"])

    def test_a_log_that_is_a_folder_and_one_port_by_two_names_are_refused_before_the_port(self):
        (self.dir / "logs").mkdir()
        folder = windows_path(self.dir / "logs")
        rows = [
            ("a log that is a folder", ["-p", f"COM{COM_NUMBER}", "--log", folder],
             f"cannot open the log {folder}: it is a directory"),
            ("one port by two names", ["-p", f"COM{COM_NUMBER}", "-p", f"\\\\.\\com{COM_NUMBER}"],
             f"--port COM{COM_NUMBER} and --port \\\\.\\com{COM_NUMBER} are the same device"),
        ]
        for what, args, message in rows:
            with self.subTest(what):
                with SimPhone(SIM, "--phones", "1", wine=True) as phone:
                    phone.wire_com(COM_NUMBER)
                    result = run_cli("flash", *args, "--pack", "3", timeout=60)
                    phone.process.send_signal(15)
                    phone.stop(timeout=30)
                    received = phone.report()["phones"][0]["bytesReceived"]
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(received, 0)
                self.assertTrue((self.dir / "logs").is_dir())
                self.assertEqual(list((self.dir / "logs").iterdir()), [])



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
    def test_a_write_the_line_never_takes_is_a_transmit_error(self):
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
        # No phone ever answered: the station's error, not a phone's record.
        self.assertEqual(records, [])
        self.assertIn("the line took no data for 2000 ms", result.stderr)
        self.assertNotIn("phone 1:", result.stdout)


class ConsoleEventsUnderWine(unittest.TestCase):
    """A console control event to velkano-cli.exe mid-upload finishes the shift: the phone
    goes on to its end and its record, exit 0. A second one aborts: a user break (6), its
    record. The event is CTRL_C_EVENT, sent to the console by GenerateConsoleCtrlEvent: Wine 8
    refuses to send CTRL_BREAK_EVENT (its server sends a console no event but Ctrl-C), and
    the program takes both alike."""

    def run_with_events(self, events):
        """velkano-cli.exe on a phone, given one console event per word of events once it says
        the upload is under way (each after the one before was taken); its status, records
        and the phone."""
        ensure_prefix(wine_prefix())
        phone = SimPhone(SIM, "--phones", "1", "--versions", "0x43", "--erase-ms", "50", "--latency-ms", "3",
                         wine=True)
        self.addCleanup(phone.close)
        phone.wire_com(COM_NUMBER)
        log = pathlib.Path(tempfile.mkdtemp(prefix="velkano-wine-break-")) / "phones.jsonl"
        self.addCleanup(shutil.rmtree, log.parent, ignore_errors=True)
        flasher = subprocess.Popen([str(WINE_RUN), BREAK, CLI, "flash", "--port", f"COM{COM_NUMBER}", "--pack", "3",
                                    "--json", "--log", windows_path(log)], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: flasher.poll() is None and flasher.kill())
        errors = queue.Queue()
        threading.Thread(target=lambda: [errors.put(line.rstrip()) for line in flasher.stderr] + [errors.put(None)],
                         daemon=True).start()
        said = []

        def error_line(wanted):
            while (line := errors.get(timeout=120)) is not None:
                said.append(line)
                if line.startswith(wanted):
                    return line
            self.fail(f"velkano-cli.exe never said {wanted!r} on stderr: {said}")

        for line in flasher.stdout:
            event = json.loads(line)
            if event["event"] == "progress" and event["stage"] == "upload" and event["done"] > 0:
                break
        else:
            self.fail("velkano-cli.exe never said the upload was under way")
        for n, event in enumerate(events):
            flasher.stdin.write(event + "\n")
            flasher.stdin.flush()
            self.assertRegex(error_line("console_break:"), r" sent$")
            if n == 0:
                error_line("finishing 1 phone; Ctrl-C again to abort")
        flasher.stdout.read()
        status = flasher.wait(timeout=120)
        records = [json.loads(line) for line in log.read_text().splitlines()]
        phone.stop(timeout=30)
        return status, records, phone

    def test_a_console_event_mid_upload_finishes_the_phone(self):
        status, records, phone = self.run_with_events(["c"])
        self.assertEqual(status, 0, records)
        self.assertEqual([(r["result"], r["code"], r["stage"]) for r in records], [("flashed", 0, "closing")])
        self.assertEqual(phone.region(1), find_image(CATALOG, 0x43, 3)[1])

    def test_a_second_console_event_aborts_the_phone(self):
        status, records, _ = self.run_with_events(["c", "c"])
        self.assertEqual(status, 6, records)
        self.assertEqual([(r["result"], r["code"], r["stage"]) for r in records], [("failed", 6, "upload")])


if __name__ == "__main__":
    unittest.main()
