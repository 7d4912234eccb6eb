"""A station that outlives its adapter: velkano-cli with --keep-going on a port whose far
end goes away mid-upload (the simulator ended: its pseudo-terminal's node is gone, as an
unplugged adapter's tty is) and comes back under another device name, the station's port a
link that is pointed at the new line (as /dev/serial/by-id follows an adapter)."""
import fcntl
import json
import os
import pathlib
import queue
import signal
import subprocess
import termios
import threading
import time
import unittest

from test_cli_end_to_end import CATALOG, CLI, PhoneTestCase, find_image

WAIT_S = 60  # each wait for the flasher to say something
NEVER_MS = 600000  # a power-on delay no test waits out


class Flasher:
    """velkano-cli flash in the background, its stdout lines in a queue."""

    def __init__(self, *args):
        self.process = subprocess.Popen([CLI, "flash", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        self.said = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, predicate):
        """Reads lines until one satisfies predicate; that line."""
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            self.said.append(line)
            if predicate(line):
                return line
        raise AssertionError(f"the flasher never said it; it said:\n" + "\n".join(self.said[-20:]))

    def stop(self):
        """Ctrl-C, then the rest of what it said; its status."""
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        while (line := self.lines.get(timeout=WAIT_S)) is not None:
            self.said.append(line)
        self.stderr = self.process.stderr.read()
        return self.process.returncode


def event(name):
    return lambda line: line.startswith("{") and json.loads(line)["event"] == name


def waiting_for_phone(line):
    return event("step")(line) and json.loads(line)["step"] == "waiting_for_phone"


def upload_progress(line):
    return event("progress")(line) and json.loads(line)["stage"] == "upload"


class BackAfterReplug(PhoneTestCase):
    def setUp(self):
        self.folder = self.scratch("velkano-replug-")
        self.link = self.folder / "adapter"
        self.log = self.folder / "phones.jsonl"

    def point(self, phone):
        """The station's link to phone's line, replaced at once."""
        new = self.folder / "adapter.new"
        new.unlink(missing_ok=True)
        new.symlink_to(phone.port)
        os.replace(new, self.link)

    def pull(self, phone):
        """The adapter unplugged: the simulator ends at once, its line's node goes, and so
        does the station's link to it (as udev takes a by-id link away). A link left
        pointing at the node's name would lead the station to whatever line next gets that
        name: another test's phone, whose own flasher then finds its port busy."""
        phone.process.kill()
        phone.stop()
        self.link.unlink(missing_ok=True)

    def test_a_phone_failed_by_the_lost_adapter_then_the_next_phone_on_its_new_line(self):
        for json_mode in (True, False):
            with self.subTest(json=json_mode):
                self.log.unlink(missing_ok=True)
                first = self.phone("--phones", "1", "--versions", "0x43")
                self.point(first)
                flasher = Flasher("--port", str(self.link), "--pack", "3", "--loop", "--keep-going",
                                  "--log", str(self.log), *(["--json"] if json_mode else []))
                flasher.wait_for(upload_progress if json_mode else lambda line: "Uploading language pack" in line)
                self.pull(first)
                lost = flasher.wait_for(event("port_lost") if json_mode else lambda l: "come back" in l)
                time.sleep(0.6)  # a look or two finds nothing
                # Its second phone is switched on long after the test: Ctrl-C, once the
                # station says it waits for that phone, finds it waiting.
                second = self.phone("--phones", "2", "--versions", "0x43", "--power-on-ms", f"0,{NEVER_MS}")
                self.point(second)
                back = flasher.wait_for(event("port_back") if json_mode else lambda l: " is back" in l)
                flasher.wait_for(event("phone") if json_mode else lambda line: line.startswith("phone 2:"))
                flasher.wait_for(waiting_for_phone if json_mode else lambda line: line == "Waiting for ignition ...")
                status = flasher.stop()
                second.stop(timeout=0)
                self.assertEqual(status, 5, flasher.stderr)  # the worst over the shift: the failed phone's
                records = [json.loads(line) for line in self.log.read_text().splitlines()]
                self.assertEqual([(r["phone"], r["result"], r["code"], r["stage"]) for r in records],
                                 [(1, "failed", 5, "upload"), (2, "flashed", 0, "closing")])
                self.assertIn("the adapter went away", records[0]["detail"])
                self.assertEqual({r["port"] for r in records}, {str(self.link)})  # a link is a port as given
                self.assertEqual(second.region(1), find_image(CATALOG, 0x43, 3)[1])
                said = "\n".join(flasher.said)
                if json_mode:
                    self.assertEqual(json.loads(lost)["text"], f"waiting for {self.link} to come back")
                    self.assertEqual(json.loads(back)["device"], str(self.link))
                    self.assertEqual(said.count('"port_lost"'), 1)
                    end = json.loads(flasher.said[-1])
                    self.assertEqual((end["event"], end["phones"], end["failed"]), ("end", 2, 1))
                else:
                    self.assertEqual(said.count("to come back"), 1, said)
                    self.assertIn(f"{self.link} is back", back)
                    self.assertRegex(said, r"phone 1: FAILED during upload( at [0-9A-F]{6})?: Data transmit error "
                                           r"encountered: the adapter went away")

    def test_ctrl_c_while_waiting_for_the_port_is_the_normal_end(self):
        first = self.phone("--phones", "1", "--versions", "0x43")
        self.point(first)
        flasher = Flasher("--port", str(self.link), "--pack", "3", "--count", "3", "-k", "--json")
        flasher.wait_for(event("phone"))  # the first phone flashed
        flasher.wait_for(event("step"))   # the second awaited
        self.pull(first)
        flasher.wait_for(event("port_lost"))
        self.assertEqual(flasher.stop(), 0, flasher.stderr)
        end = json.loads(flasher.said[-1])
        self.assertEqual((end["event"], end["code"], end["phones"], end["flashed"]), ("end", 0, 1, 1))
        self.assertEqual(flasher.stderr, "")

    def test_without_keep_going_the_lost_adapter_ends_the_station(self):
        first = self.phone("--phones", "1", "--versions", "0x43")
        self.point(first)
        flasher = Flasher("--port", str(self.link), "--pack", "3", "--loop", "--json", "--log", str(self.log))
        flasher.wait_for(upload_progress)
        self.pull(first)
        self.assertEqual(flasher.process.wait(timeout=WAIT_S), 5)
        flasher.stop()
        self.assertNotIn("port_lost", "\n".join(flasher.said))
        self.assertEqual([json.loads(line)["code"] for line in self.log.read_text().splitlines()], [5])


class IdentitiesAtStart(unittest.TestCase):
    def test_an_identity_that_matches_no_adapter_is_not_found(self):
        for port in ("usb:velkano-no-such-adapter", "usb-port:99-9.9"):
            with self.subTest(port=port):
                result = subprocess.run([CLI, "flash", "--port", port, "--pack", "1"],
                                        capture_output=True, text=True, timeout=WAIT_S)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"Error: {port} not found", result.stderr)
                self.assertIn("velkano-cli ports", result.stderr)

    def test_with_keep_going_the_station_waits_for_it_and_ctrl_c_ends_it_as_not_found(self):
        for port in ("usb:velkano-no-such-adapter", "usb-port:99-9.9"):
            with self.subTest(port=port):
                flasher = Flasher("--port", port, "--pack", "1", "--loop", "-k")
                flasher.wait_for(lambda line: line == f"waiting for {port}: not found")
                self.assertEqual(flasher.stop(), 1, flasher.stderr)
                self.assertIn("velkano-cli ports", flasher.stderr)
                self.assertEqual(sum("not found" in line for line in flasher.said), 1, flasher.said)


def hold_port(test, port):
    """Holds port as the flasher would (another program's hold: ModemManager probing a fresh
    adapter, a terminal program) until test ends; a function that lets it go sooner."""
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    fcntl.ioctl(fd, termios.TIOCEXCL)

    held = [fd]

    def release():
        if held:
            try:
                fcntl.ioctl(held[0], termios.TIOCNXCL)
            except OSError:  # the line hung up: its simulator has ended
                pass
            os.close(held.pop())
    test.addCleanup(release)
    return release


class HeldAtStart(PhoneTestCase):
    """A port another program holds when the shift starts (ModemManager probing a fresh
    adapter, a terminal program): the exclusive hold the flasher itself takes and honours."""

    def hold(self, port):
        return hold_port(self, port)

    def test_with_keep_going_the_station_waits_names_the_holder_and_flashes_once_freed(self):
        free = self.phone("--phones", "1", "--versions", "0x43")
        held = self.phone("--phones", "1", "--versions", "0x43")
        release = self.hold(held.port)
        flasher = Flasher("-p", free.port, "-p", held.port, "--pack", "3", "--count", "1", "-k")
        waiting = flasher.wait_for(lambda line: line.startswith(f"{held.port}: waiting for "))
        self.assertEqual(waiting, f"{held.port}: waiting for {held.port}: in use by "
                                  f"{pathlib.Path(os.readlink('/proc/self/exe')).name} (PID {os.getpid()})")
        release()
        flasher.wait_for(lambda line: line.startswith(f"{held.port}: phone 1:"))
        status = flasher.process.wait(timeout=WAIT_S)  # the count done: it ends by itself
        flasher.stop()
        self.assertEqual(status, 0, flasher.stderr)
        for phone in (free, held):
            phone.stop()
            self.assertEqual(phone.region(1), find_image(CATALOG, 0x43, 3)[1])
        said = "\n".join(flasher.said)
        self.assertEqual(said.count("waiting for"), 1, said)  # said once: the reason never changed
        for phone in (free, held):
            self.assertRegex(said, f"{phone.port}: 1 phone in [0-9.]+ s")
        self.assertRegex(flasher.said[-1], r"^total: 2 phones in [0-9.]+ s .*: 2 flashed$")

    def test_the_json_event_names_the_fault_and_the_holder(self):
        held = self.phone("--phones", "1", "--versions", "0x43")
        release = self.hold(held.port)
        flasher = Flasher("-p", held.port, "--pack", "3", "--count", "1", "-k", "--json")
        waiting = json.loads(flasher.wait_for(event("port_waiting")))
        self.assertEqual((waiting["port_id"], waiting["fault"], waiting["holder_pid"]), (held.port, "busy", os.getpid()))
        release()
        flasher.wait_for(event("port_back"))
        flasher.wait_for(event("phone"))
        status = flasher.process.wait(timeout=WAIT_S)  # the count done: it ends by itself
        flasher.stop()
        self.assertEqual(status, 0, flasher.stderr)
        held.stop()

    def test_without_keep_going_the_held_port_ends_its_station_and_the_summary_lists_it(self):
        free = self.phone("--phones", "1", "--versions", "0x43")
        held = self.phone("--phones", "1", "--versions", "0x43")
        self.hold(held.port)
        result = subprocess.run([CLI, "flash", "-p", free.port, "-p", held.port, "--pack", "3"],
                                capture_output=True, text=True, timeout=WAIT_S)
        free.stop()
        held.stop(timeout=0)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(f"{held.port}: Error: Port is busy: {held.port} is in use by another program", result.stderr)
        self.assertRegex(result.stdout, f"{held.port}: 0 phones in [0-9.]+ s")
        self.assertRegex(result.stdout, f"{free.port}: 1 phone in [0-9.]+ s")


class EveryAdapter(PhoneTestCase):
    """--every-adapter on a machine where the stations are the ports given (no USB adapter
    here; the rig has them): it goes on until Ctrl-C, which ends a station that never saw
    a phone normally; without --pack it is bad usage."""

    def test_ctrl_c_ends_a_station_that_saw_no_phone_normally(self):
        phone = self.phone("--phones", "1", "--versions", "0x43", "--power-on-ms", "60000")
        flasher = Flasher("--every-adapter", "--port", phone.port, "--pack", "3", "--loop", "-k", "--json")
        flasher.wait_for(waiting_for_phone)
        self.assertEqual(flasher.stop(), 0, flasher.stderr)
        end = json.loads(flasher.said[-1])
        self.assertEqual((end["event"], end["port"], end["code"], end["phones"]), ("end", phone.port, 0, 0))

    def test_every_adapter_needs_the_pack(self):
        result = subprocess.run([CLI, "flash", "--every-adapter"], capture_output=True, text=True, timeout=WAIT_S)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--every-adapter needs --pack", result.stderr)


if __name__ == "__main__":
    unittest.main()
