#!/usr/bin/env python3
"""Builds the language pack catalogue from a manifest.

Layout (little-endian): count C (4 bytes), C pairs (version, pack), then C images of
65536 bytes each, in manifest order.
"""
import argparse
import hashlib
import pathlib
import struct
import sys

IMAGE_SIZE = 65536
PACK_LANGUAGES = {
    1: "ENG GER FRA ITA NED",
    3: "ENG GER POL RUS SLO",
    8: "ENG GER FRA CSK MAG",
}


class ManifestError(Exception):
    pass


def synthetic_image(version: int, pack: int) -> bytes:
    header = (f"VELKANO LANGUAGE PACK\nSW VERSION {version:02X}\nPACK {pack}\n"
              f"LANGUAGES {PACK_LANGUAGES.get(pack, '')}\n").encode("ascii") + b"\0"
    body = bytearray(header)
    counter = 0
    while len(body) < IMAGE_SIZE:
        body += hashlib.sha256(f"velkano/pack/{version:02X}/{pack}/{counter}".encode()).digest()
        counter += 1
    return bytes(body[:IMAGE_SIZE])


def parse_manifest(path: pathlib.Path):
    entries = []
    seen = set()
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        where = f"{path}:{number}"
        fields = line.split()
        if len(fields) not in (2, 3):
            raise ManifestError(f"{where}: expected 'version pack [image]', got '{line}'")
        try:
            version = int(fields[0], 16)
        except ValueError:
            raise ManifestError(f"{where}: software version '{fields[0]}' is not a hex number")
        if not 0 <= version <= 0xFF:
            raise ManifestError(f"{where}: software version {fields[0]} is outside 00 to FF")
        try:
            pack = int(fields[1], 10)
        except ValueError:
            raise ManifestError(f"{where}: pack '{fields[1]}' is not a number")
        if not 1 <= pack <= 32:
            raise ManifestError(f"{where}: pack {pack} is outside 1 to 32")
        if (version, pack) in seen:
            raise ManifestError(f"{where}: duplicate entry for version {version:02X} pack {pack}")
        seen.add((version, pack))
        if len(fields) == 3:
            image_path = path.parent / fields[2]
            if not image_path.is_file():
                raise ManifestError(f"{where}: image '{image_path}' not found")
            image = image_path.read_bytes()
            if len(image) != IMAGE_SIZE:
                raise ManifestError(f"{where}: image '{image_path}' is {len(image)} bytes, not {IMAGE_SIZE}")
        else:
            image = synthetic_image(version, pack)
        entries.append((version, pack, image))
    if not entries:
        raise ManifestError(f"{path}: no entries")
    if len(entries) > 255:
        raise ManifestError(f"{path}: {len(entries)} entries; at most 255")
    return entries


def build(entries) -> bytes:
    out = bytearray(struct.pack("<I", len(entries)))
    for version, pack, _ in entries:
        out += bytes((version, pack))
    for _, _, image in entries:
        out += image
    return bytes(out)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--manifest", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    try:
        entries = parse_manifest(args.manifest)
    except (ManifestError, OSError) as error:
        print(f"mkcatalog: {error}", file=sys.stderr)
        return 1
    data = build(entries)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    tmp = args.out.with_suffix(".tmp")
    tmp.write_bytes(data)
    tmp.replace(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
