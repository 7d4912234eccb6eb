"""velkano-cli with a real terminal as its output: its bytes on a pseudo-terminal of a set
size fed through a terminal emulator (pyte) and the screen checked after every write;
a tmux pane whose scrollback is read after a resize; and the streams where no escape byte
belongs."""
import fcntl
import json
import os
import pathlib
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import termios
import time
import unittest
import uuid

import pyte
from pyte import modes

from test_cli_end_to_end import CLI, PhoneTestCase
from test_cli_replug import hold_port

TMUX = shutil.which("tmux")

# The lines velkano-cli writes above its board, as the operator reads them (a port first
# with several stations).
TEXT_LINE = re.compile(
    r"^(?:\S+: )?(?:Initializing connection \.\.\.|Waiting for ignition \.\.\.|Executing boot sequence \.\.\.|"
    r"Loading service application \.\.\.|Reading info \.\.\.|Erasing flash \.\.\.|Uploading language pack \.\.\.|"
    r"Exiting \.\.\.|waiting for .*|\S+ is back.*|  Model: .*|  Software version: ..|  Flash id: ....|warning: .*|"
    r"Error: .*|phone \d+: .*|"
    r"\d+ phones? in [0-9.]+ s.*|total: .*)$")
RESULT_LINE = re.compile(
    r"^(?:(?P<port>\S+): )?phone (?P<n>\d+): (?:flashed pack 3 \(VELKANO 6110, software 43, flash 00B5\) in [0-9.]+ s|"
    r"NOT flashed: no image of pack 3 for software version 20 \(pack 3 has[0-9A-F ]+\)|"
    r"FAILED during upload at [0-9A-F]{6}: .*, flash it again)$")
HEX_WORD = re.compile(r"\b[0-9A-F]*[0-9][0-9A-F]*[A-F][0-9A-F]*\b|\b0[0-9A-F]{3,}\b")
END_MARK = "velkano-cli ended with"
# How long after a resize a board row may still have the width before it: the program
# learns of the resize by its signal and redraws at the next tick (0.1 s each); generous
# for a busy machine, and the board is redrawn many times a second all the same.
STALE_S = 2.0


class Terminal(pyte.HistoryScreen):
    """A terminal of columns x rows with a scrollback, as an operator's: the bytes written to
    it give its screen. Besides pyte's screen it knows which rows wrapped onto the next (to
    read a long line back whole) and which rows other than text lines it had to wrap (a
    board row wider than the terminal). A resize keeps what a row holds beyond a narrower
    width (a terminal that does not rewrap), and a lower one takes the rows below the cursor
    away first, then pushes rows from the top into the scrollback (as tmux does)."""

    def __init__(self, columns, rows):
        self.line = ""  # what was drawn since the cursor last went to a line's start
        self.line_wrapped = self.line_cut = False
        self.wide_rows = []  # rows the terminal had to wrap or cut that are no text line, and text lines cut
        # After a resize, until STALE_S later: the width before it (the program draws at
        # the width it knows until its SIGWINCH is handled and its next redraw is due).
        self.old_columns, self.resized_at = 0, None
        super().__init__(columns, rows, history=100000, ratio=0.5)

    def draw(self, data):
        for char in data:
            if self.cursor.x >= self.columns and modes.DECAWM in self.mode:
                self.buffer[self.cursor.y].wrapped_at = self.columns
                self.line_wrapped = True
                self.cursor.x = 0  # the wrap's own line start: not the end of a line
                self.linefeed()
            elif self.cursor.x >= self.columns:
                self.line_cut = True  # line wrap off: the last column is written over
            self.line += char
            super().draw(char)

    def carriage_return(self):
        self.end_of_line()
        super().carriage_return()

    def cursor_up(self, count=None):
        self.end_of_line()
        super().cursor_up(count)

    def cursor_position(self, line=None, column=None):
        self.end_of_line()
        super().cursor_position(line, column)

    def end_of_line(self):
        stale = self.resized_at is not None and time.monotonic() - self.resized_at < STALE_S \
            and len(self.line) < self.old_columns
        text = TEXT_LINE.match(self.line)
        if (self.line_wrapped or self.line_cut) and not text and not stale or self.line_cut and text:
            self.wide_rows.append(self.line)
        self.line, self.line_wrapped, self.line_cut = "", False, False

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        rows = {0: range(self.cursor.y, self.lines), 1: range(self.cursor.y + 1)}.get(how, range(self.lines))
        for y in rows:
            self.forget_beyond(y, self.cursor.x if y == self.cursor.y and how == 0 else 0)

    def erase_in_line(self, how=0, *args, **kwargs):
        super().erase_in_line(how, *args, **kwargs)
        if how in (0, 2):
            self.forget_beyond(self.cursor.y, self.cursor.x if how == 0 else 0)

    def forget_beyond(self, y, x):
        """Row y erased from column x to its end, including what lies beyond the width."""
        row = self.buffer[y]
        for column in [c for c in row if c >= max(x, self.columns)]:
            del row[column]
        row.wrapped_at = 0

    def resize_to(self, columns, rows):
        self.end_of_line()
        self.old_columns, self.resized_at = self.columns, time.monotonic()
        if rows < self.lines:
            below = min(self.lines - 1 - self.cursor.y, self.lines - rows)
            pushed = self.lines - rows - below
            old = [self.buffer[y] for y in range(self.lines)]
            self.history.top.extend(old[:pushed])
            self.buffer.clear()
            for y, row in enumerate(old[pushed:self.lines - below]):
                self.buffer[y] = row
            self.cursor.y -= pushed
        self.lines, self.columns = rows, columns
        self.set_margins()
        self.cursor.x = min(self.cursor.x, columns - 1)

    @staticmethod
    def row_text(row):
        text = "".join(row[x].data for x in range(max(row, default=-1) + 1))
        wrapped = getattr(row, "wrapped_at", 0)
        return (text[:wrapped].ljust(wrapped), True) if wrapped else (text.rstrip(), False)

    def lines_written(self):
        """Scrollback and screen as whole lines (wrapped rows joined), the last ones blank
        rows trimmed."""
        lines, current = [], ""
        for row in [*self.history.top, *(self.buffer[y] for y in range(self.lines))]:
            text, wrapped = self.row_text(row)
            current += text
            if not wrapped:
                lines.append(current)
                current = ""
        if current:
            lines.append(current)
        while lines and not lines[-1].strip():
            lines.pop()
        return lines


def read_some(fd):
    """What the pseudo-terminal holds; b"" once the program's end closed it (EIO)."""
    try:
        return os.read(fd, 65536)
    except OSError:
        return b""


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def start_on_terminal(test, args, columns, rows):
    """velkano-cli with a pseudo-terminal of columns x rows as its controlling terminal and
    console (colour on: NO_COLOR unset), ended by test's end; the process and the master."""
    master, slave = os.openpty()
    set_size(slave, columns, rows)
    env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    cli = subprocess.Popen([CLI, *args], stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
                           preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    test.addCleanup(os.close, master)
    test.addCleanup(lambda: cli.poll() is None and cli.kill())
    return cli, master


def board_name(port):
    """The name the board gives a station: its port's last part ("pts/3" whole)."""
    name = port.removeprefix("/dev/")
    folder, _, last = name.rpartition("/")
    return last if folder and not last.isdigit() else name


class BoardAsTheOperatorSeesIt(PhoneTestCase):
    """Stations flashing phones (one of three with no image, one failing mid-upload) with a
    pseudo-terminal of a set size as their console, every byte fed through a terminal of
    that size. After every write: no board row the terminal had to wrap, and every result
    line once shown still whole on the screen or in the scrollback; after the run: each
    result line there once, every line a text line (no board left), the summary last. A
    resize (the pseudo-terminal's and the terminal's at the same point of the bytes) comes
    once a phone's result is shown, while a phone uploads."""

    def run_watched(self, stations, columns, rows, resize_to=None):
        phones = [self.phone("--phones", "3", "--versions", "0x43,0x20,0x43", "--fault", "hang-up-pack:300@3",
                             *(["--pace"] if resize_to else ["--latency-ms", "3"]))
                  for _ in range(stations)]
        ports = [p.port for p in phones]
        args = ["flash", *(a for p in ports for a in ("-p", p)), "--pack", "3", "--count", "3", "--keep-going"]
        cli, master = start_on_terminal(self, args, columns, rows)
        terminal = Terminal(columns, rows)
        stream = pyte.ByteStream(terminal)
        shown, deadline, resized = set(), time.monotonic() + 240, False
        while True:
            self.assertLess(time.monotonic(), deadline, "the run did not end")
            if not select.select([master], [], [], 1)[0]:
                continue
            chunk = read_some(master)
            if not chunk:  # EIO: the program's end closed the last writer
                break
            stream.feed(chunk)
            self.check_screen(terminal, shown)
            if resize_to and not resized and shown and any("%" in row for row in terminal.display):
                # Held still while all it wrote is shown: the resize between two of its
                # writes, the last one a board it drew (the line wrap on again at its end).
                cli.send_signal(signal.SIGSTOP)
                while select.select([master], [], [], 0.05)[0] and (more := read_some(master)):
                    stream.feed(more)
                    chunk = more
                self.check_screen(terminal, shown)
                if chunk.endswith(b"\x1b[?7h"):
                    set_size(master, *resize_to)  # the program gets its SIGWINCH ...
                    terminal.resize_to(*resize_to)  # ... and the terminal shows what follows at the new size
                    resized = True
                cli.send_signal(signal.SIGCONT)
        self.assertEqual(cli.wait(timeout=60), 5, "one phone of each station failed in its upload:\n"
                         + "\n".join(terminal.lines_written()[-20:]))
        for phone in phones:
            phone.stop()
        if resize_to:
            self.assertTrue(resized, "no phone uploaded after a result was shown")
        terminal.end_of_line()
        self.check_screen(terminal, shown)
        self.check_end(ports, terminal.lines_written())

    def check_screen(self, terminal, shown):
        self.assertEqual(terminal.wide_rows, [], "rows wider than the terminal")
        for y, row in enumerate(terminal.display):  # a board row's addresses as the phone acknowledged them
            being_written = y == terminal.cursor.y and terminal.cursor.x > 0  # the write goes on in the next chunk
            if "%" in row and not TEXT_LINE.match(row.rstrip()) and not being_written:
                after_name = row.partition("  ")[2]  # a station's name may look like a number
                for word in HEX_WORD.findall(after_name):
                    self.assertEqual(len(word), 6, f"address {word!r} in {row!r}")
        lines = terminal.lines_written()
        for line in shown:
            self.assertIn(line, lines, "a result line shown before was overwritten or erased")
        shown.update(line for line in lines[:-1] if RESULT_LINE.match(line))

    def check_end(self, ports, lines):
        lines = [line for line in lines if line.strip()]
        for line in lines:
            self.assertRegex(line, TEXT_LINE, "\n".join(lines))
            for address in re.findall(r" at ([0-9A-F]+):", line):
                self.assertEqual(len(address), 6, line)
        results = [line for line in lines if RESULT_LINE.match(line)]
        self.assertEqual(len(results), len(set(results)), "\n".join(results))
        several = len(ports) > 1
        expected = {(p if several else None, str(n)) for p in ports for n in (1, 2, 3)}
        self.assertEqual({(RESULT_LINE.match(line)["port"], RESULT_LINE.match(line)["n"]) for line in results},
                         expected, "\n".join(results))
        self.assertRegex(lines[-1], r"^total: " if several else r"^3 phones in ", "\n".join(lines[-5:]))

    def test_1_4_and_16_stations_on_80x24_40x24_and_40x8(self):
        for stations in (1, 4, 16):
            for columns, rows in ((80, 24), (40, 24), (40, 8)):
                with self.subTest(stations=stations, columns=columns, rows=rows):
                    self.run_watched(stations, columns, rows)

    def test_a_resize_of_width_or_height_mid_run(self):
        for stations, size, resize_to in ((1, (80, 24), (40, 24)), (4, (80, 24), (40, 24)), (4, (40, 24), (80, 24)),
                                          (8, (80, 24), (80, 6)), (4, (40, 8), (80, 24)), (16, (80, 24), (40, 8))):
            with self.subTest(stations=stations, size=size, to=resize_to):
                self.run_watched(stations, *size, resize_to=resize_to)


class StationStatesOnTheBoard(PhoneTestCase):
    """Each station's state on the board as the operator reads it, through a terminal of its
    size: the reason a port waits, a stage's seconds ticking while the phone says nothing, and
    "stalled" (in the warning colour) once a stage runs past its usual time and margin. The
    phone is not ended by it: its own time-out ends it (capped by --give-up-after, as an
    unattended line sets it)."""

    def watch(self, cli, master, terminal, shown, until):
        """Feeds the program's bytes to terminal, its screen checked after each write, until
        until(terminal) holds; all the bytes read. Fails if the program ends first."""
        data, deadline = b"", time.monotonic() + 120
        while not until(terminal):
            self.assertLess(time.monotonic(), deadline, "\n".join(terminal.display))
            if not select.select([master], [], [], 1)[0]:
                continue
            chunk = read_some(master)
            self.assertTrue(chunk, "the program ended:\n" + "\n".join(terminal.lines_written()[-20:]))
            data += chunk
            pyte.ByteStream(terminal).feed(chunk)
            BoardAsTheOperatorSeesIt.check_screen(self, terminal, shown)
        return data

    def finish(self, cli, master, terminal, shown):
        """Reads to the program's end; its status and every line written."""
        while chunk := read_some(master):
            pyte.ByteStream(terminal).feed(chunk)
            BoardAsTheOperatorSeesIt.check_screen(self, terminal, shown)
        terminal.end_of_line()
        return cli.wait(timeout=60), terminal.lines_written()

    @staticmethod
    def board_row(terminal, port):
        """The board's row of port on the screen, or None."""
        name = board_name(port)
        return next((row.rstrip() for row in terminal.display if row.startswith(name + "  ")), None)

    def test_a_silent_stage_ticks_and_is_marked_stalled(self):
        give_up_s = 13
        for columns, rows in ((80, 24), (40, 24)):
            with self.subTest(columns=columns, rows=rows):
                log = self.scratch("velkano-stalled-") / "phones.jsonl"
                stuck = self.phone("--phones", "1", "--versions", "0x43", "--fault", "no-confirm")
                good = self.phone("--phones", "1", "--versions", "0x43", "--latency-ms", "2")
                cli, master = start_on_terminal(
                    self, ["flash", "-p", stuck.port, "-p", good.port, "--pack", "3", "-k", "--log", str(log),
                           "--give-up-after", str(give_up_s)], columns, rows)
                terminal, shown, seconds = Terminal(columns, rows), set(), set()

                def boot_seconds(terminal):
                    row = self.board_row(terminal, stuck.port) or ""
                    if match := re.search(r"  boot (\d+) s", row):
                        seconds.add(int(match[1]))
                    return "stalled" in row
                data = self.watch(cli, master, terminal, shown, boot_seconds)
                row = self.board_row(terminal, stuck.port)
                stalled_at = int(re.search(r"  boot (\d+) s  stalled$", row)[1])
                # boot's usual 3 s and its margin of 5 s, and the board's once-a-second tick
                self.assertIn(stalled_at, range(8, 11), row)
                self.assertGreaterEqual(len({s for s in seconds if s < 8}), 2,
                                        f"the seconds did not tick while the phone was silent: {sorted(seconds)}")
                self.assertIn(b"\x1b[33mstalled\x1b[0m", data)
                status, lines = self.finish(cli, master, terminal, shown)
                self.assertEqual(status, 9, "\n".join(lines[-10:]))
                said = "\n".join(lines)
                self.assertRegex(said, f"{re.escape(stuck.port)}: warning: the phone has been in boot for "
                                       r"\d+ s, longer than usual")
                self.assertRegex(said, f"{re.escape(good.port)}: phone 1: flashed ")
                records = [json.loads(line) for line in log.read_text().splitlines()]
                self.assertEqual(sorted((r["port"], r["result"], r["code"], r["stage"]) for r in records),
                                 sorted([(stuck.port, "failed", 9, "boot"), (good.port, "flashed", 0, "closing")]))
                failed = next(r for r in records if r["port"] == stuck.port)
                self.assertIn(f"gave up after {give_up_s} s", failed["detail"])
                stuck.stop()
                good.stop()

    def test_a_port_held_by_another_program_shows_its_holder(self):
        for columns, rows in ((80, 24), (40, 24)):
            with self.subTest(columns=columns, rows=rows):
                free = self.phone("--phones", "1", "--versions", "0x43", "--latency-ms", "2")
                held = self.phone("--phones", "1", "--versions", "0x43", "--latency-ms", "2")
                release = hold_port(self, held.port)
                cli, master = start_on_terminal(
                    self, ["flash", "-p", free.port, "-p", held.port, "--pack", "3", "-k"], columns, rows)
                terminal, shown = Terminal(columns, rows), set()
                holder = pathlib.Path(os.readlink("/proc/self/exe")).name
                reason = f"waiting for the port (in use by {holder} (PID {os.getpid()}))"
                name = board_name(held.port)

                def reason_shown(terminal):  # the whole reason, or as much of it as the row has room for
                    row = next((r.rstrip() for r in terminal.display if r.startswith(name + " ")), "")
                    return row == f"{name}  {reason}" or len(row) == columns - 1 and f"{name} {reason}".startswith(row)
                self.watch(cli, master, terminal, shown, reason_shown)
                release()
                status, lines = self.finish(cli, master, terminal, shown)
                self.assertEqual(status, 0, "\n".join(lines[-10:]))
                self.assertIn(f"{held.port}: phone 1: flashed", "\n".join(lines))
                free.stop()
                held.stop()


class Pane:
    """A tmux server of its own with one pane of columns x rows running command."""

    def __init__(self, columns, rows, command):
        self.columns, self.rows = columns, rows
        self.socket = "velkano-" + uuid.uuid4().hex[:8]
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "t",
                  "sh", "-c", command + f'; echo "{END_MARK} $?"; sleep 600')
        self.tmux("set-option", "-g", "history-limit", "100000")

    def tmux(self, *args):
        return subprocess.run([TMUX, "-L", self.socket, *args], capture_output=True, text=True, timeout=30,
                              check=True).stdout

    def screen(self):
        """The visible rows, as they are (a wrapped line is two rows)."""
        return self.tmux("capture-pane", "-p", "-t", "t").split("\n")[: self.rows]

    def history(self):
        """Everything written, scrollback and screen, wrapped lines joined."""
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "t").rstrip("\n").split("\n")

    def resize(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.tmux("resize-window", "-t", "t", "-x", str(columns), "-y", str(rows))

    def ended(self):
        return any(line.startswith(END_MARK) for line in self.screen())

    def close(self):
        subprocess.run([TMUX, "-L", self.socket, "kill-server"], capture_output=True, timeout=30)


class ResizedTmuxPane(PhoneTestCase):
    """A terminal that rewraps its lines when made narrower and pushes rows into its
    scrollback when made lower (tmux): after a resize mid-run the scrollback holds each
    result line once and no board row."""

    def setUp(self):
        self.assertTrue(TMUX, "tmux is not installed (./dev installs it)")

    def run_on_terminal(self, stations, size, resize_to):
        phones = [self.phone("--phones", "3", "--versions", "0x43,0x20,0x43", "--fault", "hang-up-pack:300@3", "--pace")
                  for _ in range(stations)]
        ports = " ".join(f"-p {shlex.quote(p.port)}" for p in phones)
        pane = Pane(*size, f"{shlex.quote(os.path.abspath(CLI))} flash {ports} --pack 3 --count 3 --keep-going")
        self.addCleanup(pane.close)
        deadline, resized = time.monotonic() + 240, False
        while not pane.ended():
            self.assertLess(time.monotonic(), deadline, "the run did not end")
            # the resize once a result is shown and a phone uploads (the board shows its percent)
            if not resized and any(RESULT_LINE.match(line) for line in pane.history()) \
                    and any("%" in row for row in pane.screen()):
                pane.resize(*resize_to)
                resized = True
            time.sleep(0.15)
        for phone in phones:
            phone.stop()
        self.assertTrue(resized, "no phone uploaded after a result was shown")
        return [p.port for p in phones], pane.history()

    def check_run(self, ports, history):
        end = [i for i, line in enumerate(history) if line.startswith(END_MARK)]
        self.assertTrue(end, history)
        lines = [line for line in history[: end[0]] if line.strip()]
        for line in lines:
            self.assertRegex(line, TEXT_LINE, "\n".join(lines))
            for address in re.findall(r" at ([0-9A-F]+):", line):
                self.assertEqual(len(address), 6, line)
        results = {}
        for line in lines:
            if match := RESULT_LINE.match(line):
                key = (match["port"], match["n"])
                self.assertNotIn(key, results, f"{line!r} twice")
                results[key] = line
        several = len(ports) > 1
        expected = {(p if several else None, str(n)) for p in ports for n in (1, 2, 3)}
        phone_lines = [line for line in lines if re.search(r"(^|: )phone \d+: ", line)]
        self.assertEqual(set(results), expected, "\n".join(phone_lines))
        self.assertEqual(len(phone_lines), len(expected), "\n".join(phone_lines))
        self.assertRegex(lines[-1], r"^total: " if several else r"^3 phones in ", "\n".join(lines[-5:]))

    def test_a_resize_during_the_run(self):
        for stations, size, resize_to in ((1, (80, 24), (40, 24)), (4, (80, 24), (40, 24)), (2, (40, 24), (80, 24)),
                                          (8, (80, 24), (80, 6))):
            with self.subTest(stations=stations, size=size, to=resize_to):
                self.check_run(*self.run_on_terminal(stations, size, resize_to))


def run_on_pty(args, env, columns=80, rows=24):
    """velkano-cli with a pseudo-terminal of columns x rows as stdout and stderr: every byte it wrote."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    cli = subprocess.Popen([CLI, *args], stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env)
    os.close(slave)
    data = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the last writer closed it
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    cli.wait(timeout=120)
    return data


SGR = re.compile(rb"\x1b\[[0-9;]*m")


class NoEscapeBytes(PhoneTestCase):
    """Colour only where it is asked for: a terminal without NO_COLOR, or --color=always; never
    through a pipe or in --json (there not even the board's cursor moves)."""

    def test_escapes_on_a_terminal_and_elsewhere(self):
        no_color_unset = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
        # (what, environment, options, colour expected, any escape allowed)
        cases = [("a terminal", no_color_unset, [], True, True),
                 ("NO_COLOR=1", {**no_color_unset, "NO_COLOR": "1"}, [], False, True),
                 ("NO_COLOR empty", {**no_color_unset, "NO_COLOR": ""}, [], True, True),
                 ("--color=never", no_color_unset, ["--color=never"], False, True),
                 ("--color=always over NO_COLOR", {**no_color_unset, "NO_COLOR": "1"}, ["--color=always"], True, True),
                 ("--json", no_color_unset, ["--json"], False, False),
                 ("--json --color=always", no_color_unset, ["--json", "--color=always"], False, False)]
        for what, env, options, colour, escapes in cases:
            with self.subTest(what):
                phone = self.phone("--phones", "2", "--versions", "0x43,0x20", "--latency-ms", "2")
                data = run_on_pty(["flash", "-p", phone.port, "--pack", "3", "--count", "2", *options], env)
                phone.stop()
                self.assertTrue(b"phone 2: NOT flashed" in data or b'"phone":2,"result":"no-pack"' in data, data)
                self.assertEqual(bool(SGR.search(data)), colour, data)
                if colour:
                    self.assertIn(b"\x1b[32mphone 1: flashed", data)
                    self.assertIn(b"\x1b[33mphone 2: NOT flashed", data)
                if not escapes:
                    self.assertNotIn(b"\x1b", data)

    def test_through_a_pipe(self):
        phone = self.phone("--phones", "2", "--versions", "0x43,0x20", "--fault", "bad-confirm@2")
        env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
        result = subprocess.run([CLI, "flash", "-p", phone.port, "--pack", "3", "--count", "2", "-k"],
                                capture_output=True, env=env, timeout=120)
        phone.stop()
        self.assertIn(b"phone 2: FAILED", result.stdout)
        self.assertNotIn(b"\x1b", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
