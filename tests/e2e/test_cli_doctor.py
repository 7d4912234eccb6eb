"""velkano-cli doctor on real ports: a pseudo-terminal that another process holds (a
program, then a flashing station) is named with its program and PID and stands in the way
(1); free again, it is ready (0); a port that is not there stands in the way; bad usage is 2.
(The findings themselves are tested on made-up systems: tests/port/serial_setup_check_test.cpp.)"""
import os
import pathlib
import subprocess
import sys
import time
import unittest

CLI = os.environ["VELKANO_CLI"]

RUN_TIMEOUT_S = 60
HOLDER = "import os, sys; fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY); print('held', flush=True); sys.stdin.read()"


def doctor(*ports):
    return subprocess.run([CLI, "doctor", *ports], capture_output=True, text=True, timeout=RUN_TIMEOUT_S,
                          stdin=subprocess.DEVNULL)


def program_of(pid):
    return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()


class Doctor(unittest.TestCase):
    def setUp(self):
        # A pseudo-terminal nobody else has: its master here, its slave closed.
        self.master, slave = os.openpty()
        self.port = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, self.master)

    def assert_held_by(self, process):
        """doctor names process as the port's holder, a problem, and exits with 1."""
        result = doctor(self.port)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        holder = f"{program_of(process.pid)} (PID {process.pid})"
        self.assertIn(f"{self.port}: problem: in use by {holder}; a port serves one program at a time. "
                      f"Fix: end {holder}", result.stdout)
        self.assertTrue(result.stdout.endswith("1 problem stands in the way of flashing\n"), result.stdout)

    def assert_ready(self):
        result = doctor(self.port)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, f"{self.port}: ready: it opens\nnothing stands in the way of flashing\n")

    def test_a_port_another_program_holds_is_named_with_the_program_and_its_pid(self):
        self.assert_ready()
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, self.port], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.assertEqual(holder.stdout.readline(), "held\n")
        try:
            self.assert_held_by(holder)
        finally:
            holder.stdin.close()
            holder.wait(timeout=RUN_TIMEOUT_S)
            holder.stdout.close()
        self.assert_ready()

    def test_a_station_waiting_for_its_phone_holds_its_port(self):
        station = subprocess.Popen([CLI, "flash", "--port", self.port, "--pack", "3", "--loop"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   text=True)
        try:
            # It holds the port once it waits for the phone's boot ROM.
            deadline = time.monotonic() + RUN_TIMEOUT_S
            while doctor(self.port).returncode == 0 and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assert_held_by(station)
        finally:
            station.terminate()
            station.communicate(timeout=RUN_TIMEOUT_S)
        self.assert_ready()

    def test_a_port_that_is_not_there_and_bad_usage(self):
        result = doctor(self.port, "/dev/velkano-no-such-port")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            f"{self.port}: ready: it opens",
            "/dev/velkano-no-such-port: problem: not found. Fix: plug the adapter in, or name another port: "
            "velkano-cli ports lists them",
            "1 problem stands in the way of flashing"])
        usage = subprocess.run([CLI, "doctor", "--json"], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
        self.assertEqual(usage.returncode, 2)
        self.assertEqual(usage.stderr, "velkano-cli: --json does not go with doctor\nsee velkano-cli doctor --help\n")


if __name__ == "__main__":
    unittest.main()
