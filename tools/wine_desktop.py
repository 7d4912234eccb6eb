"""velkano.exe's surroundings for scripts: a virtual X display, a Wine prefix run through
cmake/wine-run.sh (which sets the prefix up on first use) and the probe program that reads
and operates the dialog. Used by the GUI tests and by ./dev bench --gui.
"""
import json
import os
import pathlib
import select
import subprocess


class VirtualDisplay:
    """Xvfb on the first free display number (it picks the number itself)."""

    def __init__(self, size=(1024, 768)):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size[0]}x{size[1]}x24",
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
    """A prefix of its own; nothing else runs in it, so it can be ended as a whole."""

    def __init__(self, wine_run, prefix, display):
        self.wine_run = pathlib.Path(wine_run)
        self.prefix = pathlib.Path(prefix).resolve()
        self.env = dict(os.environ, VELKANO_WINEPREFIX=str(self.prefix), WINEPREFIX=str(self.prefix),
                        DISPLAY=display.name)

    def run(self, what, command, timeout=300):
        """Runs a program to its end (the first one also makes the prefix); its output."""
        result = subprocess.run([str(self.wine_run)] + command, env=self.env, capture_output=True,
                                text=True, timeout=timeout)
        if result.returncode != 0:
            raise RuntimeError(f"{what} failed: {result.stdout}{result.stderr}")
        return result.stdout

    def start(self, command, **kwargs):
        return subprocess.Popen([str(self.wine_run)] + command, env=self.env, **kwargs)

    def wire(self, port, device):
        """Points COM<port> at device. Wine's device manager points com1 to com4 at the
        machine's own serial ports when the prefix starts up: wire those after that."""
        link = self.prefix / "dosdevices" / f"com{port}"
        fresh = link.with_name(f"com{port}.new")
        if fresh.is_symlink():
            fresh.unlink()
        fresh.symlink_to(device)
        os.replace(fresh, link)

    def declare_ports(self, ports):
        """{number: device} as the machine's own serial ports from the next start of the
        prefix on, listed by the system (SERIALCOMM, DOS device names) as a USB adapter's
        port is. An empty dict takes them back."""
        key = r"HKLM\Software\Wine\Ports"
        subprocess.run([str(self.wine_run), "reg", "delete", key, "/f"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # fails when absent
        for number, device in ports.items():
            self.run("reg", ["reg", "add", key, "/v", f"COM{number}", "/d", str(device), "/f"])
        self.stop()

    def processes(self):
        """{pid: program} of the Linux processes of this prefix, wineserver included; the
        program is the file name the process was started with ("wineserver64", "velkano.exe")."""
        found = {}
        wanted = f"WINEPREFIX={self.prefix}".encode()
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if wanted in (entry / "environ").read_bytes().split(b"\0"):
                    first = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
                    found[int(entry.name)] = first.replace("\\", "/").rsplit("/", 1)[-1]
            except OSError:
                continue
        return found

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)


class Probe:
    """probe.exe serving one command per line."""

    def __init__(self, wine, probe):
        self.process = wine.start([str(probe), "serve"], stdin=subprocess.PIPE,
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


def windows_path(path):
    """The path as a Windows program in the prefix names it (drive Z: is the root)."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")
