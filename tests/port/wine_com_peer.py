#!/usr/bin/env python3
"""Runs the Win32 port tests under Wine with a COM port wired to a pseudo-terminal.

Wine opens a COM port through the link $WINEPREFIX/dosdevices/comN. This script makes a
pty, points that link at its slave, runs the test program through cmake/wine-run.sh and
plays the far end on the master. The program asks for what it needs with lines
"@@peer <verb> <args>" on its standard output and reads one answer line on its standard
input; every other line is passed through.

Verbs (bytes as hex, times in ms):
  send <delay> <gap> <hex>  write the bytes on the master after delay, gap apart; answers
                            at once (after writing, when delay and gap are 0)
  recv <count> <timeout>    answers "ok <hex>" with what arrived
  collect <count> <timeout> starts a recv in the background and answers at once;
  collected                 answers "ok <hex>" once it is over
  drain                     discards whatever the port wrote so far
  line                      "ok <ispeed> <ospeed> <iflag> <oflag> <cflag> <lflag>" (octal
                            flags) as the terminal has them
  speed <baud>              sets the terminal to exactly this speed (BOTHER), as a Linux
                            program on the line may leave it
  cpu                       "ok <ms>": CPU time used so far by the prefix's processes
                            (wineserver included)
"""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
from simphone import hold_terminal, wine_prefix  # noqa: E402

WINE_RUN = ROOT / "cmake" / "wine-run.sh"
COM_NUMBER = 12  # above COM4, so the device path needs the \\.\ form
TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on x86-64
TCSETS2 = 0x402C542B  # _IOW('T', 0x2B, struct termios2)
CBAUD, BOTHER, IBSHIFT = 0o010017, 0o010000, 16
TERMIOS2 = struct.Struct("=IIIIB19sII")


def ensure_prefix(prefix):
    if not (prefix / ".velkano-ready").exists():
        subprocess.run([str(WINE_RUN), "cmd", "/c", "exit"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_for(fd, count, timeout_ms):
    got = bytearray()
    deadline = time.monotonic() + timeout_ms / 1000
    while len(got) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                got += os.read(fd, count - len(got))
            except BlockingIOError:
                pass
    return bytes(got)


def write_all(fd, data):
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(fd, view):]
        except BlockingIOError:
            select.select([], [fd], [], 0.05)


def prefix_cpu_ms(prefix):
    """utime + stime of every process running in the prefix, in ms."""
    tick = os.sysconf("SC_CLK_TCK")
    marker = b"WINEPREFIX=" + os.fsencode(str(prefix)) + b"\0"
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marker not in f.read() + b"\0":
                    continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total * 1000 // tick


class Peer:
    def __init__(self, master, slave, prefix):
        self.master, self.slave, self.prefix = master, slave, prefix
        self.senders = []
        self.collector = None
        self.collected = b""

    def answer(self, words):
        verb, args = words[0], words[1:]
        if verb == "send":
            delay, gap, data = int(args[0]), int(args[1]), bytes.fromhex(args[2] if len(args) > 2 else "")
            if delay == 0 and gap == 0:
                write_all(self.master, data)
            else:
                t = threading.Thread(target=self.send_later, args=(delay, gap, data))
                t.start()
                self.senders.append(t)
            return "ok"
        if verb == "recv":
            return "ok " + read_for(self.master, int(args[0]), int(args[1])).hex()
        if verb == "collect":
            def collect():
                self.collected = read_for(self.master, int(args[0]), int(args[1]))
            self.collector = threading.Thread(target=collect)
            self.collector.start()
            return "ok"
        if verb == "collected":
            self.collector.join()
            return "ok " + self.collected.hex()
        if verb == "drain":
            for t in self.senders:
                t.join()
            self.senders.clear()
            while read_for(self.master, 65536, 20):
                pass
            return "ok"
        if verb == "line":
            i, o, c, l, _, _, ispeed, ospeed = TERMIOS2.unpack(
                fcntl.ioctl(self.slave, TCGETS2, bytes(TERMIOS2.size)))
            return f"ok {ispeed} {ospeed} {i:o} {o:o} {c:o} {l:o}"
        if verb == "speed":
            baud = int(args[0])
            i, o, c, l, line, cc, _, _ = TERMIOS2.unpack(
                fcntl.ioctl(self.slave, TCGETS2, bytes(TERMIOS2.size)))
            c = (c & ~(CBAUD | CBAUD << IBSHIFT)) | BOTHER | BOTHER << IBSHIFT
            fcntl.ioctl(self.slave, TCSETS2, TERMIOS2.pack(i, o, c, l, line, cc, baud, baud))
            return "ok"
        if verb == "cpu":
            return f"ok {prefix_cpu_ms(self.prefix)}"
        return "error unknown verb " + verb

    def send_later(self, delay, gap, data):
        time.sleep(delay / 1000)
        if gap == 0:
            write_all(self.master, data)
            return
        for b in data:
            write_all(self.master, bytes([b]))
            time.sleep(gap / 1000)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: wine_com_peer.py program.exe [arguments]")
    prefix = wine_prefix()
    ensure_prefix(prefix)
    # The harness keeps the slave open too, so the master never reads as hung up between
    # the program's opens and closes.
    master, slave = os.openpty()
    os.set_blocking(master, False)
    holder = hold_terminal(os.ttyname(slave))
    link = prefix / "dosdevices" / f"com{COM_NUMBER}"
    previous = os.readlink(link) if link.is_symlink() else None
    if link.is_symlink() or link.exists():
        link.unlink()
    link.symlink_to(os.ttyname(slave))

    env = dict(os.environ, VELKANO_PORT_PEER=f"COM{COM_NUMBER}")
    program = subprocess.Popen([str(WINE_RUN)] + sys.argv[1:], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, env=env)
    signal.signal(signal.SIGTERM, lambda *_: program.kill())
    peer = Peer(master, slave, prefix)
    passed = failed = False
    try:
        for raw in program.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            passed |= line.startswith("[  PASSED  ]")
            failed |= line.startswith("[  FAILED  ]")
            if line.startswith("@@peer "):
                reply = peer.answer(line.split()[1:])
                try:
                    program.stdin.write((reply + "\n").encode())
                    program.stdin.flush()
                except BrokenPipeError:
                    pass  # the program is gone; its exit status tells
            else:
                print(line, flush=True)
        status = program.wait()
        if status == 0 and (failed or not passed):
            print("wine_com_peer: the program ended without its tests passing", flush=True)
            status = 1
        if holder.poll() is not None:
            print("wine_com_peer: the terminal holder died", flush=True)
            status = status or 1
    finally:
        program.kill()
        for t in peer.senders + [peer.collector] * (peer.collector is not None):
            t.join()
        link.unlink()
        if previous is not None:
            link.symlink_to(previous)
        os.close(master)
        os.close(slave)
        holder.stdin.close()
        holder.wait()
    sys.exit(status)


if __name__ == "__main__":
    main()
