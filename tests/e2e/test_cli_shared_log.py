"""One log file shared by several flashers while appends fail: a flush the disk refuses, a
take-back held up, a full disk under many writers.

A writer that takes back a record cuts only its own bytes, under the file's lock: every
other writer's records stay whole, no line is damaged, no NUL byte appears, and every
record that is missing was announced by its writer."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import unittest

from test_cli_end_to_end import CLI, PhoneTestCase, traced_environment


def log_lines(path):
    """The log's records; fails the test on a damaged line or a NUL byte."""
    data = pathlib.Path(path).read_bytes()
    assert b"\0" not in data, "a NUL byte in the log"
    assert data == b"" or data.endswith(b"\n"), "the log ends in a torn line"
    return [json.loads(line) for line in data.decode().splitlines()]


def missing_phones(stderr):
    """The phones whose record a flasher said is not in the log."""
    return sorted(int(n) for n in re.findall(r"the record of phone (\d+) is not in it", stderr))


class SharedLog(PhoneTestCase):
    def setUp(self):
        self.dir = self.scratch("velkano-shared-log-")

    def flasher(self, port, log, *args, trace=(), trace_to=os.devnull):
        command = [CLI, "flash", "--port", port, "--pack", "3", "--log", str(log), *args]
        if trace:
            command = ["strace", "-f", "-o", str(trace_to), *trace, *command]
        return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                env=traced_environment() if trace else None)

    def test_a_writer_whose_record_fails_cuts_only_its_own_bytes(self):
        self.assertTrue(shutil.which("strace"), "strace is not installed (./dev installs it)")
        # (what, strace's faults for the first writer, its status, its record kept, whether
        # the second writer must have found the log locked: it came to append while the
        # first held the lock for its 2 s, and waited rather than wrote under a take-back)
        rows = [
            ("its flush fails", ["-e", "inject=fsync:error=EIO"], 3, False, None),
            ("its flush fails and its take-back waits 2 s", ["-e", "inject=fsync:error=EIO",
                                                             "-e", "inject=ftruncate:delay_enter=2s"], 3, False, True),
            ("its flush takes 2 s", ["-e", "inject=fsync:delay_enter=2s"], 0, True, True),
        ]
        others = 8  # the second writer's phones, one record about every half second
        for what, faults, status, kept, waited in rows:
            with self.subTest(what):
                log = self.dir / (what.replace(" ", "-") + ".jsonl")
                locks = self.dir / (what.replace(" ", "-") + ".flock")
                first = self.phone("--phones", "1")
                second = self.phone("--phones", str(others))
                traced = self.flasher(first.port, log, trace=faults)
                other = self.flasher(second.port, log, "--count", str(others), trace=["--seccomp-bpf", "-e", "trace=flock"],
                                     trace_to=locks)
                _, traced_err = traced.communicate(timeout=120)
                _, other_err = other.communicate(timeout=120)
                self.assertEqual(traced.returncode, status, traced_err)
                self.assertEqual(other.returncode, 0, other_err)
                records = log_lines(log)
                self.assertEqual([r["phone"] for r in records if r["port"] == second.port],
                                 list(range(1, others + 1)))
                self.assertEqual([r["phone"] for r in records if r["port"] == first.port], [1] if kept else [])
                self.assertEqual(missing_phones(traced_err), [] if kept else [1])
                if waited:
                    self.assertIn("EAGAIN", locks.read_text(), "the second writer never found the log locked")

    def test_many_writers_on_a_full_disk_keep_every_line_whole_and_announce_what_is_missing(self):
        folder = self.dir / "small"
        folder.mkdir()
        # A file system with room for about 22 records, for 36 phones.
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", str(folder)],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.fail("cannot mount a small file system here: this case needs root where mount is "
                      "allowed: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], capture_output=True)
        log = folder / "phones.jsonl"
        count = 6
        flashers = []  # (process, its ports)
        for _ in range(3):
            phones = [self.phone("--phones", str(count)) for _ in range(2)]
            ports = [p.port for p in phones]
            command = [CLI, "flash", "--pack", "3", "--count", str(count), "--log", str(log)]
            for port in ports:
                command += ["--port", port]
            flashers.append((subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                              text=True), ports))
        results = [(process.communicate(timeout=200)[1], process.returncode, ports) for process, ports in flashers]
        records = log_lines(log)
        self.assertLess(len(records), 3 * 2 * count, "the disk was never full")
        for stderr, status, ports in results:
            short = []  # the first phone without a record, of each station the disk stopped
            for port in ports:
                phones = [r["phone"] for r in records if r["port"] == port]
                self.assertEqual(phones, list(range(1, len(phones) + 1)), port)
                if len(phones) < count:
                    short.append(len(phones) + 1)
            self.assertEqual(missing_phones(stderr), sorted(short), stderr)
            self.assertEqual(status, 3 if short else 0, stderr)


if __name__ == "__main__":
    unittest.main()
