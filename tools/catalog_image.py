#!/usr/bin/env python3
"""Prints or writes the image that a catalogue holds for a software version and pack.

usage: catalog_image.py CATALOG VERSION PACK [--out FILE] [--sha256]
VERSION is hexadecimal (43 or 0x43). Exit status 1 when the catalogue has no such entry.
"""
import argparse
import hashlib
import pathlib
import struct
import sys

import language_region

IMAGE_SIZE = language_region.SIZE


def find_image(catalog: bytes, version: int, pack: int):
    count = struct.unpack_from("<I", catalog)[0]
    for i in range(count):
        if catalog[4 + 2 * i] == version and catalog[5 + 2 * i] == pack:
            start = 4 + 2 * count + IMAGE_SIZE * i
            return i, catalog[start:start + IMAGE_SIZE]
    return None, None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("catalog", type=pathlib.Path)
    parser.add_argument("version", type=lambda s: int(s, 16))
    parser.add_argument("pack", type=int)
    parser.add_argument("--out", type=pathlib.Path)
    parser.add_argument("--sha256", action="store_true")
    args = parser.parse_args()
    index, image = find_image(args.catalog.read_bytes(), args.version, args.pack)
    if image is None:
        print(f"no entry for version {args.version:02X} pack {args.pack}", file=sys.stderr)
        return 1
    if args.out:
        args.out.write_bytes(image)
    if args.sha256:
        print(hashlib.sha256(image).hexdigest())
    else:
        print(index)
    return 0


if __name__ == "__main__":
    sys.exit(main())
