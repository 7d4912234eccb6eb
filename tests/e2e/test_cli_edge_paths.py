"""The paths the operator's environment hands the tools: what is at an output, a manifest,
a log or a port's path, a full disk, a folder that goes away.

Each row gives the status, the message naming the path, and that nothing else changed: the
device node, FIFO, manifest and images are what they were, and where the run was refused
the simulated phone saw no byte."""
import json
import os
import pathlib
import re
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from test_cli_end_to_end import CLI, SIM, Phone, PhoneTestCase, flash, traced_environment

IMAGE = bytes((i * 13 + 5) & 0xFF for i in range(65536))
RECORD_BYTES = 350  # about one phone's log line


def cli(*args, timeout=30, **kwargs):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=timeout, **kwargs)


def snapshot(folder):
    """Every entry of folder: its kind, a device's number, a link's target, a file's bytes."""
    seen = {}
    for path in sorted(pathlib.Path(folder).rglob("*")):
        st = path.lstat()
        if stat.S_ISLNK(st.st_mode):
            seen[str(path)] = ("link", os.readlink(path))
        elif stat.S_ISREG(st.st_mode):
            seen[str(path)] = ("file", path.read_bytes())
        elif stat.S_ISCHR(st.st_mode):
            seen[str(path)] = ("device", st.st_rdev)
        else:
            seen[str(path)] = (stat.S_IFMT(st.st_mode),)
    return seen


def make_device(path):
    """A character device node like /dev/null (needs root); False where it cannot be made."""
    try:
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        return True
    except PermissionError:
        return False


def make_socket(path):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(str(path))
    return server


def catalogue(*entries):
    """A catalogue file's bytes: the (version, pack) entries, each with its own image."""
    body = b"".join(bytes([v, p]) for v, p in entries)
    images = b"".join(bytes([i]) * 65536 for i in range(len(entries)))
    return struct.pack("<I", len(entries)) + body + images


class CatalogBuildPaths(PhoneTestCase):
    def setUp(self):
        self.dir = self.scratch("velkano-edge-build-")
        (self.dir / "img.bin").write_bytes(IMAGE)
        self.manifest = self.dir / "manifest.txt"
        self.manifest.write_text("43 3 img.bin\n10 1\n")
        (self.dir / "sub").mkdir()

    def test_an_output_that_is_no_regular_file_or_one_of_the_inputs_is_refused_and_left_as_it_was(self):
        d = self.dir
        rows = [
            # what, output, how to make what is there, message after "output <path> "
            ("a device node", d / "node", make_device, "is a device, not a regular file"),
            ("a FIFO", d / "fifo", os.mkfifo, "is a FIFO, not a regular file"),
            ("a socket", d / "sock", make_socket, "is a socket, not a regular file"),
            ("a directory", d / "sub", None, "is a directory, not a regular file"),
            ("the manifest itself", self.manifest, None, "is the manifest itself"),
            ("the manifest by another spelling", d / "sub" / ".." / "manifest.txt", None, "is the manifest itself"),
            ("a symbolic link to the manifest", d / "to-manifest", lambda p: p.symlink_to(self.manifest),
             "is the manifest itself"),
            ("an image", d / "img.bin", None, "is the image of line 1"),
            ("a hard link to an image", d / "alias.bin", lambda p: os.link(d / "img.bin", p),
             "is the image of line 1"),
        ]
        for what, output, make, message in rows:
            with self.subTest(what):
                if make is not None:
                    made = make(output)
                    if made is False:
                        self.fail("mknod is not permitted here: this case needs root (CAP_MKNOD)")
                    if isinstance(made, socket.socket):
                        self.addCleanup(made.close)
                before = snapshot(d)
                result = cli("catalog", "build", str(self.manifest), "-o", str(output))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"output {output} {message}", result.stderr)
                self.assertEqual(snapshot(d), before)  # no temporary left either
        self.assertEqual((d / "img.bin").read_bytes(), IMAGE)

    def test_a_manifest_that_is_no_regular_file_or_holds_a_nul_or_an_endless_line_is_refused_at_once(self):
        d = self.dir
        os.mkfifo(d / "fifo")
        (d / "nul.txt").write_bytes(b"43 3 img.bin\x00junk\n")
        (d / "long.txt").write_bytes(b"43 3 img.bin\n" + b"#" * 100_000 + b"\n")
        (d / "image-fifo.txt").write_text("43 3 fifo\n")
        rows = [
            # what, manifest, message (a FIFO would block open() for ever; /dev/zero has no end)
            ("a FIFO", d / "fifo", f"{d / 'fifo'}: cannot be read: it is a FIFO, not a regular file"),
            ("/dev/zero", pathlib.Path("/dev/zero"), "/dev/zero: cannot be read: it is a device, not a regular file"),
            ("a NUL in an image's name", d / "nul.txt", f"{d / 'nul.txt'}:1: a NUL byte in the line"),
            ("a line of 100,000 bytes", d / "long.txt", f"{d / 'long.txt'}:2: the line is longer than 4096 bytes"),
            ("a FIFO as an image", d / "image-fifo.txt", "fifo' is not a file (it is a FIFO)"),
        ]
        for what, manifest, message in rows:
            with self.subTest(what):
                before = snapshot(d)
                result = cli("catalog", "build", str(manifest), "-o", str(d / "out.bin"), timeout=10)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(snapshot(d), before)

    def test_the_catalogue_is_on_the_disk_before_its_name_and_the_name_after_it(self):
        self.assertTrue(shutil.which("strace"), "strace is not installed (./dev installs it)")
        out = self.dir / "site.bin"
        out.write_bytes(b"the old catalogue")
        trace = self.dir / "trace.txt"
        result = subprocess.run(["strace", "-f", "-o", str(trace), "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2",
                                 CLI, "catalog", "build", str(self.manifest), "-o", str(out)],
                                capture_output=True, text=True, timeout=60, env=traced_environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        calls = [line.split(None, 1)[1] for line in trace.read_text().splitlines() if " " in line]
        temporary = next(i for i, c in enumerate(calls) if c.startswith("openat(") and ".tmp\"" in c and "O_CREAT" in c)
        fd = calls[temporary].rsplit("= ", 1)[1].strip()
        synced = next(i for i, c in enumerate(calls) if c.startswith(f"fsync({fd})"))
        renamed = next(i for i, c in enumerate(calls) if c.startswith("rename") and str(out) + "\"" in c)
        folder = next(i for i, c in enumerate(calls) if c.startswith("openat(") and f"\"{self.dir}\"" in c
                      and "O_DIRECTORY" in c)
        folder_fd = calls[folder].rsplit("= ", 1)[1].strip()
        folder_synced = next(i for i, c in enumerate(calls) if c.startswith(f"fsync({folder_fd})") and i > folder)
        self.assertLess(temporary, synced)
        self.assertLess(synced, renamed)
        self.assertLess(renamed, folder_synced)


class FlashPaths(PhoneTestCase):
    def setUp(self):
        self.dir = self.scratch("velkano-edge-flash-")

    def refused(self, args, status, message, keep=()):
        """Runs flash against a phone that must see no byte; the files in keep unchanged."""
        phone = self.phone("--phones", "1")
        args = [a.replace("{port}", phone.port) if isinstance(a, str) else a for a in args]
        message = message.replace("{port}", phone.port)
        before = snapshot(self.dir)
        kept_nodes = {str(p): (os.lstat(p).st_mode, os.lstat(p).st_rdev) for p in keep}
        result = cli("flash", *map(str, args), timeout=20)
        phone.process.send_signal(15)
        phone.stop()
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        self.assertIn(message, result.stderr)
        self.assertEqual(phone.report()["phones"][0]["bytesReceived"], 0)
        self.assertEqual(snapshot(self.dir), before)
        self.assertEqual({str(p): (os.lstat(p).st_mode, os.lstat(p).st_rdev) for p in keep}, kept_nodes)

    def test_a_log_or_metrics_file_that_is_no_regular_file_the_port_the_catalogue_or_the_log_is_refused_before_any_port(self):
        d = self.dir
        os.mkfifo(d / "fifo")
        (d / "folder").mkdir()
        server = make_socket(d / "sock")
        self.addCleanup(server.close)
        has_node = make_device(d / "node")
        site = d / "site.bin"
        site.write_bytes(catalogue((0x43, 1), (0x10, 1)))
        for option, refused in (("--log", "cannot open the log "), ("--metrics", "cannot use the metrics file ")):
            rows = [
                # what, the file, other flash options, message
                ("a FIFO with no reader", d / "fifo", [], f"{refused}{d / 'fifo'}: it is a FIFO, not a regular file"),
                ("a directory", d / "folder", [], f"{refused}{d / 'folder'}: it is a directory"),
                ("a socket", d / "sock", [], f"{refused}{d / 'sock'}: it is a socket"),
                ("the port", "{port}", [], refused + "{port}: it is the port {port}"),
                ("the catalogue file", site, ["--catalog", site], f"{refused}{site}: it is the catalogue file {site}"),
                ("/dev/stdout on a pipe", "/dev/stdout", [], f"{refused}/dev/stdout: it is a FIFO"),
            ]
            if has_node:
                rows.append(("a device node", d / "node", [], f"{refused}{d / 'node'}: it is a device"))
            if option == "--metrics":
                rows.append(("the log, not made yet", d / "folder" / ".." / "phones.jsonl", ["--log", d / "phones.jsonl"],
                             f"{refused}{d / 'folder' / '..' / 'phones.jsonl'}: it is the log {d / 'phones.jsonl'}"))
            for what, path, options, message in rows:
                with self.subTest(option=option, what=what):
                    keep = [p for p in (d / "fifo", d / "node", d / "sock") if p.exists() or p.is_symlink()]
                    self.refused(["--port", "{port}", "--pack", "1", *options, option, path], 2, message, keep)

    def test_one_device_by_two_spellings_is_refused_before_any_port(self):
        link = self.dir / "phone-line"
        rows = [
            ("a symbolic link to it", lambda phone: str(link), "are the same device"),
            ("its device with /./ in its path", lambda phone: phone.device.replace("/dev/", "/dev/./"),
             "are the same device"),
        ]
        for what, second, message in rows:
            with self.subTest(what):
                phone = self.phone("--phones", "1")
                link.unlink(missing_ok=True)
                link.symlink_to(phone.port)
                other = second(phone)
                result = cli("flash", "-p", phone.port, "-p", other, "--pack", "1")
                phone.process.send_signal(15)
                phone.stop()
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(f"--port {phone.port} and --port {other} {message}", result.stderr)
                self.assertEqual(phone.report()["phones"][0]["bytesReceived"], 0)

    def test_a_console_on_one_of_the_ports_is_refused_before_any_port(self):
        # (what, stdout on the port, stderr on the port, where the refusal is said)
        rows = [("standard output", True, False, "stderr"),
                ("standard error", False, True, "stdout"),
                ("both", True, True, None)]
        for what, out_on_port, err_on_port, told in rows:
            with self.subTest(what):
                phone = self.phone("--phones", "1")
                line = os.open(phone.port, os.O_WRONLY | os.O_NOCTTY)
                self.addCleanup(os.close, line)
                result = subprocess.run([CLI, "flash", "-p", phone.port, "--pack", "1"], timeout=20,
                                        stdout=line if out_on_port else subprocess.PIPE,
                                        stderr=line if err_on_port else subprocess.PIPE)
                phone.process.send_signal(15)
                phone.stop()
                self.assertEqual(result.returncode, 2)
                said = {"stdout": result.stdout, "stderr": result.stderr}
                name = "standard error" if err_on_port and not out_on_port else "standard output"
                for stream, text in said.items():
                    if stream == told:
                        self.assertTrue(text.decode().startswith(f"velkano-cli: {name} is the port {phone.port} ("),
                                        text)
                    else:
                        self.assertEqual(text or b"", b"", stream)
                self.assertEqual(phone.report()["phones"][0]["bytesReceived"], 0)

    def test_many_ports_are_compared_with_each_looked_at_a_few_times(self):
        self.assertTrue(shutil.which("strace"), "strace is not installed (./dev installs it)")
        ports = [f"{self.dir}/no-port-{i}" for i in range(1000)]
        counts = self.dir / "counts.txt"
        command = ["strace", "-f", "-c", "-o", str(counts), "-e", "trace=%stat", CLI, "flash", "--pack", "1",
                   "--log", str(self.dir)]
        for port in ports:
            command += ["-p", port]
        result = subprocess.run(command, capture_output=True, text=True, timeout=120, env=traced_environment())
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("it is a directory", result.stderr)
        looks = sum(int(line.split()[3]) for line in counts.read_text().splitlines()
                    if re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+\d+", line) and "total" not in line)
        self.assertLess(looks, 10 * len(ports))  # every pair compared would be half a million

    def test_a_log_that_does_not_end_in_a_line_break_gets_one_before_the_record(self):
        log = self.dir / "phones.jsonl"
        log.write_text('{"phone":1,"result":"fla')  # another writer's crash
        phone = self.phone("--phones", "1", "--versions", "0x43")
        result = flash(phone.port, "--pack", "3", "--log", str(log))
        self.assertEqual(phone.stop(), 0, phone.stderr)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = log.read_text().split("\n")
        self.assertEqual(lines[0], '{"phone":1,"result":"fla')
        self.assertEqual(lines[2], "")
        self.assertEqual((json.loads(lines[1])["phone"], json.loads(lines[1])["result"]), (1, "flashed"))

    def test_a_log_removed_during_the_run_stops_it_with_3_and_says_so(self):
        # (what, simulator options, pack, the phones' line): a lost record outranks a phone
        # without an image (4), in the status and in the end event
        cases = [("every phone flashed", [], "1", "flashed"),
                 ("phones without an image", ["--versions", "0x20"], "3", "NOT flashed")]
        for what, sim_args, pack, shown in cases:
            with self.subTest(what):
                folder = self.dir / "logs"
                folder.mkdir()
                log = folder / "phones.jsonl"
                # Each phone's erase takes 1.5 s: time to remove the folder once the first record is in.
                phone = self.phone("--phones", "3", "--erase-ms", "1500", *sim_args)
                run = subprocess.Popen([CLI, "flash", "--port", phone.port, "--pack", pack, "--count", "3", "--log",
                                        str(log)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and not (log.exists() and log.read_text().endswith("\n")):
                    time.sleep(0.02)
                shutil.rmtree(folder)
                out, err = run.communicate(timeout=60)
                phone.stop(timeout=2)
                self.assertEqual(run.returncode, 3, out + err)
                said = re.search(f"the log {re.escape(str(log))} was removed during the run \\(the file or its "
                                 r"folder\): the record of phone (\d) is not in it; the run stops", err)
                self.assertIsNotNone(said, err)
                lost = int(said.group(1))  # 1 when the folder went between that record's write and its check
                self.assertIn(f"phone {lost}: {shown}", out)
                self.assertNotIn(f"phone {lost + 1}:", out)  # the run stopped after the phone whose record is lost


class FullDisk(PhoneTestCase):
    """The log on a 64 KB tmpfs: a full disk, then space freed, then a run."""

    def setUp(self):
        self.dir = self.scratch("velkano-edge-disk-")
        self.mount = self.dir / "small"
        self.mount.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(self.mount)],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.fail(f"cannot mount a small tmpfs here: this case needs root where mount is allowed: "
                      f"{mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(self.mount)], capture_output=True)

    def records(self, log):
        return [json.loads(line) for line in log.read_text().splitlines()]  # every line parses

    def test_a_record_the_disk_took_only_part_of_is_taken_back_and_the_next_run_starts_on_a_line_of_its_own(self):
        log = self.mount / "phones.jsonl"
        filler = self.mount / "filler"
        free = os.statvfs(self.mount)
        filler.write_bytes(b"x" * (free.f_bavail * free.f_frsize - 4096))  # one page left: about 11 records
        phone = self.phone("--phones", "30", "--versions", "0x43")
        first = flash(phone.port, "--pack", "3", "--count", "30", "--log", str(log))
        phone.stop(timeout=2)
        self.assertEqual(first.returncode, 3, first.stdout + first.stderr)
        finished = [line for line in first.stdout.splitlines() if line.startswith("phone ")]
        kept = self.records(log)
        self.assertGreater(len(kept), 0)
        self.assertEqual(len(kept), len(finished) - 1)  # every phone but the one the disk refused
        self.assertEqual([r["phone"] for r in kept], list(range(1, len(finished))))
        self.assertTrue(log.read_bytes().endswith(b"\n"))
        self.assertIn(f"cannot write the log {log}: No space left on device; "
                      f"the record of phone {len(finished)} is not in it", first.stderr)

        filler.unlink()  # space freed
        phone = self.phone("--phones", "2", "--versions", "0x43")
        second = flash(phone.port, "--pack", "3", "--count", "2", "--log", str(log))
        self.assertEqual(phone.stop(), 0, phone.stderr)
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        after = self.records(log)
        self.assertEqual(after[:len(kept)], kept)
        self.assertEqual([r["phone"] for r in after[len(kept):]], [1, 2])


class SimulatorPaths(unittest.TestCase):
    def test_a_report_dump_or_link_in_a_missing_folder_is_refused_at_start_up(self):
        missing = pathlib.Path(tempfile.gettempdir()) / f"velkano-no-such-folder-{os.getpid()}"
        rows = [
            ("--report", missing / "r.json"),
            ("--dump", missing / "dump"),
            ("--link", missing / "line"),
        ]
        for option, path in rows:
            with self.subTest(option):
                result = subprocess.run([SIM, option, str(path), "--phones", "1"], capture_output=True, text=True,
                                        timeout=10)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f"{option} {path}: cannot make a file in the folder {missing}", result.stderr)
                self.assertEqual(result.stdout, "")  # no terminal offered
                self.assertFalse(missing.exists())


class CatalogCheckDuplicates(PhoneTestCase):
    def test_a_repeated_entry_is_a_warning_naming_the_one_used_and_the_catalogue_is_sound(self):
        folder = self.scratch("velkano-edge-check-")
        rows = [
            # what, entries, (index, version, pack, winning index) of each duplicate
            ("none", [(0x43, 5), (0x10, 1)], []),
            ("one repeat", [(0x43, 5), (0x10, 1), (0x43, 5)], [(2, "43", 5, 0)]),
            ("three of one", [(0x08, 2), (0x08, 2), (0x20, 2), (0x08, 2)], [(1, "08", 2, 0), (3, "08", 2, 0)]),
        ]
        for what, entries, duplicates in rows:
            with self.subTest(what):
                path = folder / "site.bin"
                path.write_bytes(catalogue(*entries))
                text = cli("catalog", "check", str(path))
                self.assertEqual(text.returncode, 0, text.stderr)
                warnings = [line for line in text.stdout.splitlines() if line.startswith("warning:")]
                self.assertEqual(warnings, [f"warning: entry {i} repeats version {v} pack {p} of entry {w}; "
                                            f"entry {w} is the one used, entry {i} never is"
                                            for i, v, p, w in duplicates])
                checked = cli("catalog", "check", str(path), "--json")
                self.assertEqual(checked.returncode, 0, checked.stderr)
                report = json.loads(checked.stdout)
                self.assertEqual(list(report), ["catalog", "sound", "bytes", "entries", "duplicates", "signature"])
                self.assertTrue(report["sound"])
                self.assertEqual(len(report["entries"]), len(entries))
                self.assertEqual([(d["index"], d["version"], d["pack"], d["winning_index"]) for d in report["duplicates"]],
                                 duplicates)


if __name__ == "__main__":
    unittest.main()
