#!/usr/bin/env python3
"""velkano-cli on real serial drivers: a Linux guest under QEMU with a 16550 UART and USB
serial adapters, each wired to a simulated phone on the host.

A pseudo-terminal ignores the line's speed and parity, never fills a USB packet, and has
no latency timer and no unplug. The guest runs a real kernel's 8250 driver (the emulated
16550 on ttyS1) and ftdi_sio (emulated FTDI adapters on an xHCI controller), with no
hardware and no KVM (TCG). One boot runs every step; the scenarios below are checked on
the host from what the guest said on its console and what the phones received.

    rig.py [--build DIR] [--work DIR] [--only SCENARIO,...]   the scenarios, as a table
    rig.py --bench [--build DIR]             one paced phone through ftdi_sio: wall, round trips
    rig.py --fixture --work DIR              the run for ctest: 0 once the guest ran, the verdicts kept
    rig.py --verdict SCENARIO --work DIR     one scenario's verdict from that run (a ctest test each)
    rig.py --list                            the scenarios' names
    rig.py --fetch-kernel                    the kernel package only (./dev test)

The kernel is Debian's: the versioned package linux-image-amd64 depends on, fetched with
apt-get download and unpacked with dpkg -x under build/rig-kernel (never installed). The
initramfs is made from the current build at every run: velkano-cli and its shared
libraries, busybox-static, the USB serial modules and guest_init.sh as /init.
Exit status: 0 every scenario held (--fixture: the guest ran); 1 one did not; 2 the guest
could not be run.
"""
import argparse
import dataclasses
import gzip
import hashlib
import json
import lzma
import os
import pathlib
import queue
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "tools"))
from bench import phone_figures  # noqa: E402
from simphone import SimPhone  # noqa: E402

KERNEL_CACHE = ROOT / "build" / "rig-kernel"
# Built as modules in Debian's kernel, loaded in this order (the 8250 driver is built in).
MODULES = ("usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio")
ADAPTERS = ("velkano-rig-1", "velkano-rig-2", "velkano-rig-3", "velkano-rig-4")  # USB serial numbers
# The last adapter's phone plays a latency timer over the flasher's warning level (4 ms a
# round trip in median), so that the warning, which carries the driver's answer to the
# flasher's low-latency request, comes whatever the emulation's own timing.
SLOW_ADAPTER, SLOW_ADAPTER_LATENCY_MS = ADAPTERS[-1], 6
# Adapters not plugged in at the start (their lines are there): a decoy that takes a pulled
# adapter's old tty name, and another adapter for a socket whose own one was pulled.
SPARES = ("velkano-rig-decoy", "velkano-rig-5")
# The xHCI controller's USB 2 sockets: the adapters and spares all in at once, with room.
USB2_SOCKETS = 8
# Each phone after the first on a line is switched on this long after the one before: a
# looping station's Ctrl-C, right after a phone's record, finds it waiting for the next.
POWER_ON_MS = 3000
FTDI_USB_ID = "0403:6001"
PACK = 3
PHONE_VERSION = 0x43
ERASE_MS = 500  # the phones' erase (the stock 1.5 s adds nothing here)
# QEMU sets the host side of a line to the nearest standard speed: the boot's 28800 bit/s
# reaches the simulator as 38400.
HOST_BOOT_BAUD = 38400
GUEST_MEMORY_MB = 256

BOOT_TIMEOUT_S = 180      # from QEMU's start to the guest's first step (TCG on a busy machine)
RUN_TIMEOUT_S = 600       # the whole guest run
GUEST_WAIT_S = 60         # each wait inside the guest for the host, the kernel or a flasher
MONITOR_TIMEOUT_S = 20    # a QEMU monitor command's answer
UNPLUG_RECORD_LIMIT_S = 5  # the pulled adapter's station ends this soon after the removal

MARKER = "@@rig "
BUILD = ROOT / "build" / "linux"


# ---- the kernel, the initramfs ----------------------------------------------------------

def kernel_package():
    """The versioned kernel package that linux-image-amd64 depends on."""
    try:
        text = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True,
                              check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise RigError(f"apt-cache cannot name the kernel package: {error}") from error
    found = re.search(r"Depends: (linux-image-[0-9]\S*)", text)
    if not found:
        raise RigError("linux-image-amd64 names no versioned kernel package (apt-get update?)")
    return found.group(1)


def fetch_kernel(cache=KERNEL_CACHE):
    """The unpacked kernel package's root, downloaded and unpacked once per version."""
    name = kernel_package()
    root = cache / name
    if (root / ".unpacked").exists():
        return root
    cache.mkdir(parents=True, exist_ok=True)
    for old in cache.iterdir():  # earlier versions and half-done attempts
        shutil.rmtree(old) if old.is_dir() else old.unlink()
    download = subprocess.run(["apt-get", "download", name], cwd=cache, capture_output=True, text=True)
    debs = list(cache.glob(f"{name}_*.deb"))
    if download.returncode != 0 or not debs:
        raise RigError(f"apt-get download {name} failed: {download.stderr.strip()}")
    subprocess.run(["dpkg", "-x", str(debs[0]), str(root)], check=True)
    debs[0].unlink()
    unpack_vmlinux(root)
    (root / ".unpacked").touch()
    return root


def unpack_vmlinux(root):
    """The kernel without its compression, as root/vmlinux: QEMU boots it directly (its PVH
    entry), where unpacking the xz-packed vmlinuz under TCG costs the guest some 15 s."""
    packed = next(root.glob("boot/vmlinuz-*")).read_bytes()
    start = packed.find(b"\xfd7zXZ\x00")
    if start < 0:
        return
    try:
        image = lzma.LZMADecompressor().decompress(packed[start:])
    except lzma.LZMAError:
        return
    if image.startswith(b"\x7fELF"):
        (root / "vmlinux").write_bytes(image)


def kernel_image(root):
    """The kernel to boot: the unpacked one where there is one."""
    unpacked = root / "vmlinux"
    return unpacked if unpacked.exists() else next(root.glob("boot/vmlinuz-*"))


def shared_libraries(program):
    """The files ldd names for program, the loader included."""
    text = subprocess.run(["ldd", str(program)], capture_output=True, text=True, check=True).stdout
    return [pathlib.Path(p) for p in re.findall(r"(/\S+) \(0x", text)]


def build_initramfs(cli, kernel_root, out):
    """A gzipped newc cpio: busybox, velkano-cli and its libraries, the modules, /init."""
    stage = out.parent / "initramfs"
    shutil.rmtree(stage, ignore_errors=True)
    for folder in ("bin", "dev", "proc", "sys", "tmp", "lib/modules"):
        (stage / folder).mkdir(parents=True)
    busybox = shutil.which("busybox", path="/bin:/usr/bin")
    if not busybox or subprocess.run(["ldd", busybox], capture_output=True).returncode == 0:
        raise RigError("no static busybox (the busybox-static package)")
    shutil.copy(busybox, stage / "bin" / "busybox")
    (stage / "bin" / "sh").symlink_to("busybox")
    # Without its debugging sections the flasher is a seventh of its size.
    subprocess.run(["objcopy", "--strip-debug", str(cli), str(stage / "bin" / "velkano-cli")], check=True)
    for library in shared_libraries(cli):
        target = stage / library.relative_to("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(library, target)
    for module in MODULES:
        found = list(kernel_root.glob(f"lib/modules/*/kernel/**/{module}.ko"))
        if not found:
            raise RigError(f"the kernel package has no {module}.ko")
        shutil.copy(found[0], stage / "lib" / "modules" / f"{module}.ko")
    shutil.copy(HERE / "guest_init.sh", stage / "init")
    (stage / "init").chmod(0o755)
    files = subprocess.run(["find", "."], cwd=stage, capture_output=True, text=True, check=True).stdout
    archive = subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"], cwd=stage, input=files.encode(),
                             capture_output=True, check=True).stdout
    out.write_bytes(gzip.compress(archive, compresslevel=6))
    shutil.rmtree(stage)
    return out


class RigError(Exception):
    """The rig itself could not run (not a scenario's failure)."""


# ---- the guest ----------------------------------------------------------------------------

class Guest:
    """QEMU running the guest: its console lines in a queue, its monitor on a socket."""

    def __init__(self, kernel, initramfs, lines, adapters, steps, work, spares=()):
        self.monitor_path = work / "monitor.sock"
        self.monitor_path.unlink(missing_ok=True)
        self.log = open(work / "console.log", "w")
        self.lines = queue.Queue()
        self.adapters = adapters
        command = ["qemu-system-x86_64", "-accel", "tcg", "-m", str(GUEST_MEMORY_MB), "-nodefaults",
                   "-display", "none", "-no-reboot",
                   "-kernel", str(kernel), "-initrd", str(initramfs),
                   "-append", " ".join(["console=ttyS0,115200", "quiet", "loglevel=1", "panic=-1",
                                        "rig.steps=" + ",".join(steps), "rig.adapters=" + ",".join(adapters),
                                        "rig.spares=" + ",".join(spares),
                                        f"rig.pack={PACK}", f"rig.wait={GUEST_WAIT_S}",
                                        "rig.modules=" + ",".join(MODULES if adapters else ())]),
                   "-serial", "stdio",
                   "-monitor", f"unix:{self.monitor_path},server=on,wait=off"]
        uart, usb = lines[0], lines[1:]
        command += ["-chardev", f"serial,id=uart,path={uart}", "-serial", "chardev:uart"]
        if usb:
            command += ["-device", f"qemu-xhci,id=xhci,p2={USB2_SOCKETS}"]
        for adapter, line in zip(adapters, usb):
            command += ["-chardev", f"serial,id={adapter}-line,path={line}", "-device", self.adapter_device(adapter)]
        # A spare's line is there from the start; its adapter comes with device_add.
        for spare, line in zip(spares, usb[len(adapters):]):
            command += ["-chardev", f"serial,id={spare}-line,path={line}"]
        self.log.write(" ".join(command) + "\n")
        self.log.flush()
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self.read_console, daemon=True)
        self.reader.start()

    @staticmethod
    def adapter_device(adapter, socket=None):
        """The adapter's device; socket: the controller's port number to plug it into."""
        where = f",bus=xhci.0,port={socket}" if socket else ""
        return f"usb-serial,id={adapter},chardev={adapter}-line,serial={adapter}{where}"

    def read_console(self):
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            self.log.write(line + "\n")
            self.log.flush()
            if line.startswith(MARKER):
                self.lines.put(line[len(MARKER):])
        self.lines.put(None)

    def next_line(self, deadline):
        try:
            return self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            raise RigError("the guest said nothing in time (see console.log)") from None

    def monitor(self, command):
        """One monitor command; QEMU's answer."""
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(MONITOR_TIMEOUT_S)
            s.connect(str(self.monitor_path))
            self.read_prompt(s)
            s.sendall(command.encode() + b"\n")
            answer = self.read_prompt(s)
        # The monitor echoes the command as typed (with cursor moves), then its answer.
        answer = answer.decode(errors="replace").partition("\r\n")[2].strip()
        self.log.write(f"(monitor) {command}: {answer!r}\n")
        return answer

    @staticmethod
    def read_prompt(s):
        """What the monitor says up to its next prompt."""
        said = b""
        while not said.endswith(b"(qemu) "):
            more = s.recv(4096)
            if not more:
                raise RigError("QEMU's monitor closed")
            said += more
        return said.removesuffix(b"(qemu) ")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.reader.join(timeout=10)
        self.log.close()


@dataclasses.dataclass
class Step:
    """What the guest said in one step, and the phones each line had during it."""
    facts: dict = dataclasses.field(default_factory=dict)        # key -> [values]
    first_phone: dict = dataclasses.field(default_factory=dict)  # line -> its first phone's number
    phones: dict = dataclasses.field(default_factory=dict)       # line -> [the simulator's reports]

    def all(self, key):
        return self.facts.get(key, [])

    def one(self, key, default=None):
        values = self.facts.get(key)
        return values[0] if values else default

    def records(self, flasher):
        return [json.loads(line) for line in self.all(f"{flasher}.record")]

    def seconds(self):
        return float(self.one("end")) - float(self.one("begin"))


def phones_left(phone):
    """How many phones have left the simulator's line so far (its log says each)."""
    return len(re.findall(r"^velkano-phone-sim: phone \d+ ", phone.stderr, re.M))


def run_guest(build, work, steps, adapters, spares=()):
    """Boots the guest once for the steps; what it said, step by step ("-": outside any),
    and the seconds from QEMU's start to the first step."""
    kernel_root = fetch_kernel()
    kernel = kernel_image(kernel_root)
    initramfs = build_initramfs(build / "src" / "cli" / "velkano-cli", kernel_root, work / "initramfs.gz")
    sim = build / "sim" / "velkano-phone-sim"
    names = ["uart", *adapters, *spares]
    phones = {}
    said = {"-": Step()}
    try:
        for name in names:
            slow = ("--latency-ms", SLOW_ADAPTER_LATENCY_MS) if name == SLOW_ADAPTER else ()
            phones[name] = SimPhone(sim, "--pace", "--accept-boot-speed", HOST_BOOT_BAUD, "--erase-ms", ERASE_MS,
                                    "--power-on-ms", POWER_ON_MS, "--versions", f"{PHONE_VERSION:02X}", *slow,
                                    work=work / name)
        started = time.monotonic()
        guest = Guest(kernel, initramfs, [phones[n].port for n in names], adapters, steps, work, spares)
        try:
            deadline = started + BOOT_TIMEOUT_S
            while True:
                line = guest.next_line(deadline)
                if line is None:
                    raise RigError("the guest stopped before it was done (see console.log)")
                step, _, rest = line.partition(" ")
                key, _, value = rest.partition(" ")
                if step == "-" and key == "done":
                    break
                if key == "ask":
                    verb, adapter, *socket = value.split()
                    answer = guest.monitor(f"device_del {adapter}" if verb == "device_del" else
                                           f"device_add {guest.adapter_device(adapter, *socket)}")
                    if answer:  # both say nothing when they did it
                        said.setdefault(step, Step()).facts.setdefault("error", []).append(f"QEMU: {answer}")
                if key == "begin" and step not in said:
                    if len(said) == 1:
                        said["-"].facts["boot_seconds"] = [f"{time.monotonic() - started:.2f}"]
                        deadline = time.monotonic() + RUN_TIMEOUT_S
                    said[step] = Step(first_phone={n: phones_left(p) + 1 for n, p in phones.items()})
                said.setdefault(step, Step()).facts.setdefault(key, []).append(value)
            guest.process.wait(timeout=MONITOR_TIMEOUT_S)
        finally:
            guest.stop()
    finally:
        for phone in phones.values():
            phone.stop(timeout=0)
    # (The phone waiting on each line at the end, never spoken to, is no step's.)
    reports = {name: {p["phone"]: p for p in phone.report()["phones"] if p["bytesReceived"]}
               for name, phone in phones.items()}
    ordered = [step for step in said.values() if step.first_phone]
    for i, step in enumerate(ordered):
        for name in names:
            until = ordered[i + 1].first_phone[name] if i + 1 < len(ordered) else 1 << 30
            step.phones[name] = [dict(reports[name][n], dump=work / name / "dump" / f"phone-{n}.bin")
                                 for n in sorted(reports[name]) if step.first_phone[name] <= n < until]
    return said


# ---- the scenarios -------------------------------------------------------------------------

class Checks:
    """A scenario's findings; it held when none failed."""

    def __init__(self):
        self.failures = []

    def that(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition


def image_sha256():
    # Read here, not at import: the scenarios are listed at configure time, before the
    # build has written the language region that catalog_image reads.
    from catalog_image import find_image
    catalog = (BUILD / "res" / "catalog.bin").read_bytes()
    return hashlib.sha256(find_image(catalog, PHONE_VERSION, PACK)[1]).hexdigest()


def check_ran(c, step, flasher, status="0"):
    c.that(step.one("error") is None, f"the guest: {step.all('error')}")
    c.that(step.one(f"{flasher}.status") == status, f"the flasher ended with {step.one(f'{flasher}.status')}, "
           f"not {status}: {step.all(f'{flasher}.stderr')}")


def check_flashed(c, step, line, flasher, port):
    """The line's one phone in the step got the pack's image, and its record says so."""
    phones = step.phones.get(line, [])
    if not c.that(len(phones) == 1, f"{line}: {len(phones)} phones on the line, not 1"):
        return
    phone = phones[0]
    region = hashlib.sha256(phone["dump"].read_bytes()).hexdigest() if phone["dump"].exists() else None
    c.that(phone["finished"] and not phone["violations"],
           f"{line}: the phone did not finish cleanly ({phone['violations'][:2]})")
    c.that(region == image_sha256(), f"{line}: its region is not the image of pack {PACK}")
    records = [r for r in step.records(flasher) if r["port"] == port]
    c.that(len(records) == 1 and records[0]["result"] == "flashed" and records[0]["image_sha256"] == region,
           f"{line} ({port}): its record is not one 'flashed' with the region's SHA-256: {records}")


def one_record(step, flasher):
    records = step.records(flasher)
    return records[0] if len(records) == 1 else {}


def scenario_ports_json(said, c):
    step = said["ports"]
    c.that(step.one("status") == "0", f"ports --json ended with {step.one('status')}")
    try:
        listed = json.loads("".join(step.all("json")))
    except json.JSONDecodeError:
        c.that(False, f"ports --json is not JSON: {step.all('json')}")
        return step.seconds(), ""
    by_serial = {p.get("serial"): p for p in listed}
    for adapter in ADAPTERS:
        p = by_serial.get(adapter)
        if c.that(p is not None, f"{adapter} not listed"):
            c.that(p["driver"] == "ftdi_sio" and p["usb_id"] == FTDI_USB_ID and p["name"].startswith("/dev/ttyUSB"),
                   f"{adapter}: {p}")
    uart = [p for p in listed if p["name"] == "/dev/ttyS1"]
    # The PC's 16550 is found by its PnP id and driven by 8250_pnp, named "serial".
    c.that(uart and uart[0]["driver"] == "serial" and uart[0]["usb_id"] is None, f"ttyS1: {uart}")
    usb = by_serial.get(ADAPTERS[0]) or {}
    return step.seconds(), f"{usb.get('name')}: {usb.get('driver')} {usb.get('usb_id')} serial {usb.get('serial')}"


def scenario_line(flasher, line, port_of):
    def check(said, c):
        step = said["lines"]
        check_ran(c, step, flasher)
        port = port_of(step)
        check_flashed(c, step, line, flasher, port)
        record = one_record(step, flasher)
        return record.get("seconds"), (f"{port}, round trip median {record.get('rtt_median_ms')} ms, "
                                       f"p95 {record.get('rtt_p95_ms')} ms")
    return check


def scenario_busy(said, c):
    step = said["lines"]
    c.that(step.one("error") is None, f"the guest: {step.all('error')}")
    for who in ("root", "user"):
        output = " ".join(step.all(f"busy_{who}.output"))
        c.that(step.one(f"busy_{who}.status") == "1" and "Port is busy" in output,
               f"the second flasher ({who}) ended with {step.one(f'busy_{who}.status')}: {output}")
    said_to_user = [line for line in step.all("busy_user.output") if "Port is busy" in line]
    return step.one("busy_root.seconds"), " ".join(said_to_user)


def scenario_low_latency(said, c):
    step = said["lines"]
    c.that(step.one("latency_during") == "1",
           f"the adapter's latency timer was {step.one('latency_during')} ms while the flasher held it, not 1")
    check_ran(c, step, "slow")
    warning = " ".join(json.loads(w)["text"] for w in step.all("slow.warning") if "round trip" in w)
    c.that("the driver took the flasher's low-latency request" in warning,
           f"the slow link's warning: {warning or 'none'}")
    return (one_record(step, "slow").get("seconds"),
            f"{step.one('ftdi.port')}'s latency timer {step.one('latency_before')} ms, "
            f"{step.one('latency_during')} ms while held; {step.one('slow.port')}'s warning: \""
            + re.sub(r".*(the driver [^;]*);.*", r"\1", warning) + "\"")


def scenario_settings(said, c):
    step = said["lines"]
    for flasher in ("uart", "ftdi"):
        before, after = step.one(f"{flasher}.stty_before"), step.one(f"{flasher}.stty_after")
        c.that(before and before == after, f"{flasher}: stty -a before:\n  {before}\nafter:\n  {after}")
    c.that(step.one("latency_before") == step.one("latency_after"),
           f"the adapter's latency timer: {step.one('latency_before')} ms before, {step.one('latency_after')} after")
    return None, (f"stty -a alike on ttyS1 and {step.one('ftdi.port')}; latency timer "
                  f"{step.one('latency_before')} ms before and {step.one('latency_after')} ms after")


def scenario_stations(said, c):
    step = said["stations"]
    check_ran(c, step, "stations")
    ports = {r["port"] for r in step.records("stations")}
    c.that(len(step.records("stations")) == len(ADAPTERS) and len(ports) == len(ADAPTERS),
           f"{len(step.records('stations'))} records from {len(ports)} ports")
    for adapter in ADAPTERS:
        check_flashed(c, step, adapter, "stations", step.one(f"stations.port.{adapter}"))
    keep_going = said["-"].one("keep_going")
    return step.seconds(), (f"{len(step.records('stations'))} records, all flashed"
                            + (f", with {keep_going}" if keep_going != "none" else ""))


def scenario_unplug(said, c):
    step = said["unplug"]
    check_ran(c, step, "unplug", status="5")
    pulled_port = step.one(f"unplug.port.{ADAPTERS[1]}")
    records = step.records("unplug")
    pulled = [r for r in records if r["port"] == pulled_port]
    if c.that(len(pulled) == 1, f"{len(pulled)} records for {pulled_port}"):
        r = pulled[0]
        c.that(r["result"] == "failed" and r["code"] == 5 and r["stage"] == "upload" and r["address"],
               f"its record: {r}")
    after = step.one("record_after_removal")
    c.that(after is not None and float(after) <= UNPLUG_RECORD_LIMIT_S,
           f"its record came {after} s after the removal (at most {UNPLUG_RECORD_LIMIT_S} s)")
    for adapter in (a for a in ADAPTERS if a not in (ADAPTERS[1], SLOW_ADAPTER)):
        check_flashed(c, step, adapter, "unplug", step.one(f"unplug.port.{adapter}"))
    detail = (f"{pulled_port}: code {pulled[0]['code']}, stage {pulled[0]['stage']} at {pulled[0]['address']}; "
              f"the others flashed" if pulled else "")
    return after, detail + " (time: removal to record)"


def scenario_replug(said, c):
    step = said["replug"]
    port = step.one("port")
    c.that(port is not None, f"the adapter did not show: {step.all('error')}")
    c.that(step.one("status") == "0", f"ports ended with {step.one('status')}")
    listed = [line.split()[0] for line in step.all("ports") if line.strip()]
    c.that(port in listed, f"ports did not list {port}: {listed}")
    check_ran(c, step, "replug")
    # (Which step the line's phones fall in is not sure here: the one the removal cut and
    # this one leave the simulator late. The record and the status say it.)
    records = step.records("replug")
    c.that([(r["port"], r["result"], r["image_sha256"]) for r in records] == [(port, "flashed", image_sha256())],
           f"the records: {[(r['port'], r['result'], r['code']) for r in records]}, not one flashed on {port}")
    return step.one("appeared_after"), f"{port} listed, its phone flashed (time: device_add asked to its node)"


def check_phone_after(c, step, line):
    """Of the phones on line in the step, exactly one finished, with the pack's image."""
    finished = [p for p in step.phones.get(line, []) if p["finished"]]
    if not c.that(len(finished) == 1, f"{line}: {len(finished)} phones finished, not 1"):
        return
    region = hashlib.sha256(finished[0]["dump"].read_bytes()).hexdigest() if finished[0]["dump"].exists() else None
    c.that(region == image_sha256() and not finished[0]["violations"], f"{line}: its region is not the image")


def check_lost_then_flashed(c, step, flasher, port_id, old_port, new_port):
    """Two records: the phone the pulled adapter failed (5, upload, on its old tty), then
    one flashed through the adapter now there (its new tty); both keyed by port_id."""
    records = step.records(flasher)
    c.that([(r["result"], r["code"], r["stage"], r["port"]) for r in records] ==
           [("failed", 5, "upload", old_port), ("flashed", 0, "closing", new_port)],
           f"the records: {[(r['result'], r['code'], r['stage'], r['port']) for r in records]}, "
           f"not failed on {old_port} then flashed on {new_port}")
    c.that(all(r.get("port_id") == port_id for r in records), f"port_id not {port_id}: {records}")
    c.that(records and "the adapter went away" in (records[0]["detail"] or ""), f"the first: {records[:1]}")
    c.that(len(records) == 2 and records[1]["image_sha256"] == image_sha256(), "the second's image")
    return records


CPU_TICK_S = 0.01  # the guest kernel's clock tick (USER_HZ 100)
# A station waiting for its port tries it again every half second and else sleeps: its
# threads wake a few times a second (the try, the line's wait on its stations), however
# busy the host is. The guest's CPU time is said too, but it is no verdict: under TCG it
# grows with the host's load (0.4 to 0.5 % on a quiet host, 8 % beside a build).
WAITING_WAKEUPS_PER_S = 8
# Only a station that spins: not even a loaded host's emulation takes half the time waited.
WAITING_CPU_SPIN = 0.5


def scenario_replug_serial(said, c):
    step = said["replug_serial"]
    check_ran(c, step, "replug_serial", status="5")
    pulled, decoy = ADAPTERS[1], SPARES[0]
    old_port, new_port = step.one("old_port"), step.one("new_port")
    c.that(step.one("decoy_port") == old_port, f"the decoy took {step.one('decoy_port')}, not {old_port}")
    check_lost_then_flashed(c, step, "replug_serial", f"usb:{pulled}", old_port, new_port)
    check_phone_after(c, step, pulled)
    c.that(not step.phones.get(decoy), f"the decoy was opened: {step.phones.get(decoy)}")
    told = [json.loads(line)["event"] for line in step.all("told")]
    c.that(told == ["port_lost", "port_back"], f"told {told}, not port_lost then port_back once each")
    return step.seconds(), (f"usb:{pulled}: failed on {old_port}, decoy on {old_port} untouched, flashed on "
                            f"{new_port}")


def scenario_waiting_cpu(said, c):
    step = said["replug_serial"]
    ticks, waited = int(step.one("cpu_ticks_waiting", -1)), float(step.one("cpu_seconds", 0))
    wakeups = int(step.one("wakeups_waiting", -1))
    cpu = ticks * CPU_TICK_S / waited if waited else 1
    c.that(0 <= wakeups <= WAITING_WAKEUPS_PER_S * waited,
           f"the waiting station woke {wakeups} times in {waited} s, not at most {WAITING_WAKEUPS_PER_S} a second")
    c.that(0 <= ticks and cpu < WAITING_CPU_SPIN, f"the waiting station used {ticks} ticks in {waited} s ({cpu:.1%})")
    return waited, (f"{wakeups} wake-ups and {ticks} clock ticks of CPU in {waited:.0f} s waiting for "
                    f"usb:{ADAPTERS[1]} ({cpu:.2%})")


def scenario_replug_socket(said, c):
    step = said["replug_socket"]
    check_ran(c, step, "replug_socket", status="5")
    socket = step.one("socket")
    c.that(step.one("new_socket") == socket, f"the other adapter went into {step.one('new_socket')}, not {socket}")
    old_port, new_port = step.one("old_port"), step.one("new_port")
    check_lost_then_flashed(c, step, "replug_socket", f"usb-port:{socket}", old_port, new_port)
    check_phone_after(c, step, SPARES[1])
    return step.seconds(), f"usb-port:{socket}: failed on {old_port} ({ADAPTERS[2]}), flashed on {new_port} ({SPARES[1]})"


def scenario_every_adapter(said, c):
    step = said["every_adapter"]
    check_ran(c, step, "every_adapter")
    records = step.records("every_adapter")
    sockets = {key.rsplit(".", 1)[1]: value for key, values in step.facts.items()
               if key.startswith("every_adapter.socket.") for value in values}
    c.that(sorted(sockets) == sorted(ADAPTERS), f"the adapters: {sockets}")
    served, pulled, again = step.one("served_socket"), ADAPTERS[0], SPARES[1]
    c.that(served == sockets.get(pulled) and step.one("served_again_socket") == served,
           f"{again} went into {step.one('served_again_socket')}, not {pulled}'s socket {sockets.get(pulled)}")
    # Each socket's phones in turn (port_id, tty): one a socket, two in the one served again.
    expected = sorted([(f"usb-port:{socket}", step.one(f"every_adapter.port.{adapter}"))
                       for adapter, socket in sockets.items()] +
                      [(f"usb-port:{served}", step.one("served_again_port"))])
    got = sorted((r.get("port_id"), r["port"]) for r in records)
    c.that(got == expected, f"the records' stations and ttys: {got}, not {expected}")
    c.that(all(r["result"] == "flashed" and r["image_sha256"] == image_sha256() for r in records),
           f"not every record flashed with the image: {[(r['port'], r['result'], r['code']) for r in records]}")
    for line in (*ADAPTERS, again):
        check_phone_after(c, step, line)
    return step.seconds(), (f"{len(sockets)} stations (usb-port:{', '.join(sorted(sockets.values()))}), "
                            f"{ADAPTERS[2]} added mid-run, {again} in usb-port:{served} once its station ended; "
                            f"{sum(r['result'] == 'flashed' for r in records)} flashed")


@dataclasses.dataclass
class Scenario:
    name: str
    title: str
    steps: tuple
    check: object


SCENARIOS = [
    Scenario("ports_json", "ports --json on real sysfs: driver, USB id, serial", ("ports",), scenario_ports_json),
    Scenario("uart_paced", "a paced phone over the 8250 (ttyS1), region = image", ("lines",),
             scenario_line("uart", "uart", lambda step: "/dev/ttyS1")),
    Scenario("ftdi_paced", "a paced phone over ftdi_sio, region = image", ("lines",),
             scenario_line("ftdi", ADAPTERS[0], lambda step: step.one("ftdi.port"))),
    Scenario("port_busy", "a second velkano-cli on a held ttyUSB (root; a user)", ("lines",), scenario_busy),
    Scenario("low_latency", "the low-latency request on ftdi_sio, granted", ("lines",), scenario_low_latency),
    Scenario("settings_restored", "the line's settings put back at close", ("lines",), scenario_settings),
    Scenario("four_stations", "four stations on four adapters, one flasher", ("stations",), scenario_stations),
    Scenario("unplug", "an adapter removed during the upload", ("unplug",), scenario_unplug),
    Scenario("replug", "an adapter added at run time: ports lists it, its phone flashed", ("replug",),
             scenario_replug),
    Scenario("replug_serial", "usb:SERIAL -k: pulled mid-upload, a decoy on its old tty, back", ("replug_serial",),
             scenario_replug_serial),
    Scenario("waiting_cpu", "a station waiting for its port sleeps between its tries", ("replug_serial",),
             scenario_waiting_cpu),
    Scenario("replug_socket", "usb-port:PATH -k: another adapter put into the socket", ("replug_socket",),
             scenario_replug_socket),
    Scenario("every_adapter", "--every-adapter: a station per adapter, one added mid-run, a socket served again",
             ("every_adapter",), scenario_every_adapter),
]
STEP_ORDER = ("ports", "lines", "stations", "unplug", "replug", "replug_serial", "replug_socket", "every_adapter")
# A step that needs another's: replug plugs in again the adapter unplug pulled, which
# replug_serial pulls again; replug_socket puts the spare into the third adapter's socket,
# which every_adapter plugs in again.
STEP_NEEDS = {"replug": "unplug", "replug_serial": "replug", "every_adapter": "replug_socket"}


def verdicts(said, scenarios):
    results = {}
    for s in scenarios:
        c = Checks()
        seconds, detail = None, ""
        missing = [step for step in s.steps if step not in said or said[step].one("end") is None]
        for error in said["-"].all("error"):  # setting up the guest
            c.that(False, f"the guest: {error}")
        if missing:
            c.that(False, f"the guest did not finish step {', '.join(missing)}")
        else:
            try:
                seconds, detail = s.check(said, c)
            except (KeyError, TypeError, ValueError, IndexError) as error:
                c.that(False, f"unreadable result: {error!r}")
        results[s.name] = dict(title=s.title, ok=not c.failures, seconds=seconds, detail=detail,
                               failures=c.failures)
    return results


def print_table(results, out=sys.stdout):
    print(f"  {'scenario':<18} {'result':<6} {'time':>8}  what", file=out)
    for name, r in results.items():
        seconds = f"{float(r['seconds']):.2f} s" if r["seconds"] is not None else "-"
        print(f"  {name:<18} {'ok' if r['ok'] else 'FAILED':<6} {seconds:>8}  {r['title']}: {r['detail']}", file=out)
        for failure in r["failures"]:
            print(f"      {failure}", file=out)


# ---- the bench row -------------------------------------------------------------------------

def bench(build, work):
    said = run_guest(build, work, ["bench"], ADAPTERS[:1])
    step = said["bench"]
    records = step.records("bench")
    if step.one("bench.status") != "0" or len(records) != 1:
        raise RigError(f"the bench phone was not flashed: {step.one('bench.status')} {step.all('bench.stderr')}")
    r = records[0]
    phones = step.phones[ADAPTERS[0]]
    wall, bound = phone_figures(phones[0]) if len(phones) == 1 and phones[0]["finished"] else (None, None)
    print(f"rig bench (EMULATED: QEMU without KVM; TCG's timing is not a real machine's), "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, load average {os.getloadavg()[0]:.2f} "
          f"on {os.cpu_count()} CPUs")
    print(f"  one paced phone through ftdi_sio ({step.one('bench.port')}): wall {float(step.one('bench.seconds')):.2f} s "
          f"(the flasher's run), phone {r['seconds']:.2f} s, round trip median {r['rtt_median_ms']:.3f} ms, "
          f"p95 {r['rtt_p95_ms']:.3f} ms")
    if bound:
        print(f"  the phone's wire-time bound {bound:.2f} s (erase {ERASE_MS} ms included): wall / bound {wall / bound:.2f}")
    return 0


def main():
    global BUILD  # the build whose catalogue the phones' regions are compared with
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "linux")
    parser.add_argument("--work", type=pathlib.Path)
    parser.add_argument("--only", help="scenarios, comma-separated")
    parser.add_argument("--bench", action="store_true")
    parser.add_argument("--verdict")
    parser.add_argument("--fixture", action="store_true")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--fetch-kernel", action="store_true")
    args = parser.parse_args()
    BUILD = args.build.resolve()
    work = (args.work or BUILD / ("rig-bench" if args.bench else "rig")).resolve()
    try:
        if args.list:
            print(";".join(s.name for s in SCENARIOS))
            return 0
        if args.fetch_kernel:
            print(f"rig: kernel in {fetch_kernel()}")
            return 0
        if args.verdict:
            results = json.loads((work / "verdicts.json").read_text())
            if args.verdict not in results:
                print(f"rig: no verdict for {args.verdict} in {work}", file=sys.stderr)
                return 1
            print_table({args.verdict: results[args.verdict]})
            return 0 if results[args.verdict]["ok"] else 1
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        if args.bench:
            return bench(BUILD, work)
        scenarios = [s for s in SCENARIOS if not args.only or s.name in args.only.split(",")]
        wanted = {step for s in scenarios for step in s.steps}
        while needed := {STEP_NEEDS[step] for step in wanted if step in STEP_NEEDS} - wanted:
            wanted |= needed
        steps = [step for step in STEP_ORDER if step in wanted]
        started = time.monotonic()
        said = run_guest(BUILD, work, steps, ADAPTERS, SPARES)
        results = verdicts(said, scenarios)
        (work / "verdicts.json").write_text(json.dumps(results, indent=2))
        print(f"rig: {len(steps)} steps in one boot of the guest (QEMU, TCG), {time.monotonic() - started:.1f} s "
              f"in all; boot {said['-'].one('boot_seconds')} s; the console in {work / 'console.log'}")
        print_table(results)
        return 0 if args.fixture or all(r["ok"] for r in results.values()) else 1
    except RigError as error:
        print(f"rig: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
