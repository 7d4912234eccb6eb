#!/usr/bin/env python3
"""The phone's language region as the build has it, for the tools and tests.

Its one definition is src/shared/language_region.h; the native build writes it to
build/linux/language_region.json (velkano-mkregion, built with the simulator), and
$VELKANO_LANGUAGE_REGION names another build's file. As a program it prints the region's
addresses: 0x0C0000-0x0CFFFF.
"""
import json
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[1]
PATH = pathlib.Path(os.environ.get("VELKANO_LANGUAGE_REGION") or ROOT / "build" / "linux" / "language_region.json")


def _load(path):
    try:
        region = json.loads(path.read_text())
    except OSError as error:
        raise RuntimeError(f"{path}: {error.strerror}: the native build writes it "
                           "(cmake --build --preset linux --target velkano_language_region)") from None
    if region["frames"] * region["frame_size"] != region["size"]:
        raise RuntimeError(f"{path}: {region['frames']} frames of {region['frame_size']} bytes are not "
                           f"{region['size']} bytes")
    return region


_REGION = _load(PATH)
START = _REGION["start"]            # its first address
SIZE = _REGION["size"]              # bytes, also the size of a pack image
FRAME_SIZE = _REGION["frame_size"]  # data bytes in each pack frame
FRAMES = _REGION["frames"]          # pack frames, also the upload's progress range
END = START + SIZE                  # the first address past it
LAST = END - 1


def frame_address(index):
    """The address pack frame index (from 0) is written to."""
    return START + FRAME_SIZE * index


if __name__ == "__main__":
    print(f"0x{START:06X}-0x{LAST:06X}")
