#!/usr/bin/env python3
"""Makes the stand-in boot blocks and service application image under res/boot.

The real ones come from the phone's maker; these are deterministic pseudo-random bytes
of the right sizes, so that every byte on the wire can be checked against what the
program carries. Run once; the results are committed.
"""
import hashlib
import pathlib
import sys

PAYLOADS = [
    ("boot1.bin", 232),
    ("boot2.bin", 194),
    ("boot3.bin", 166),
    ("boot4.bin", 244),
    ("service_app.bin", 13094),
]


def stream(name: str, size: int) -> bytes:
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"velkano/{name}/{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def main() -> int:
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "res" / "boot"
    folder.mkdir(parents=True, exist_ok=True)
    for name, size in PAYLOADS:
        (folder / name).write_bytes(stream(name, size))
        print(f"{folder / name}: {size} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
