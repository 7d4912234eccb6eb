"""The catalogue builder: its layout, real images taking precedence, and its rejections."""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = pathlib.Path(os.environ.get("VELKANO_TOOLS", pathlib.Path(__file__).resolve().parents[2] / "tools")) / "mkcatalog.py"


class MkCatalog(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        self.out = self.dir / "catalog.bin"

    def run_tool(self, manifest: str):
        (self.dir / "manifest.txt").write_text(manifest)
        return subprocess.run([sys.executable, str(TOOL), "--manifest", str(self.dir / "manifest.txt"),
                               "--out", str(self.out)], capture_output=True, text=True)

    def test_layout_and_real_images(self):
        (self.dir / "real.bin").write_bytes(bytes([0x5A]) * 65536)
        result = self.run_tool("# comment\n43 3\n08 1 real.bin\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        data = self.out.read_bytes()
        self.assertEqual(len(data), 4 + 2 * 2 + 2 * 65536)
        self.assertEqual(struct.unpack_from("<I", data)[0], 2)
        self.assertEqual(data[4:8], bytes([0x43, 3, 0x08, 1]))
        self.assertTrue(data[8:8 + 65536].startswith(b"VELKANO LANGUAGE PACK\nSW VERSION 43\nPACK 3\n"))
        self.assertEqual(data[8 + 65536:], bytes([0x5A]) * 65536)

    def test_same_manifest_same_bytes(self):
        self.assertEqual(self.run_tool("10 1\n").returncode, 0)
        first = self.out.read_bytes()
        self.assertEqual(self.run_tool("10 1\n").returncode, 0)
        self.assertEqual(self.out.read_bytes(), first)

    def test_rejections(self):
        (self.dir / "small.bin").write_bytes(bytes(65535))
        cases = {
            "08 1 small.bin\n": "65535 bytes, not 65536",
            "08 0\n": "outside 1 to 32",
            "08 33\n": "outside 1 to 32",
            "08 1\n08 1\n": "duplicate entry",
            "08 1 missing.bin\n": "not found",
            "zz 1\n": "not a hex number",
            "08\n": "expected",
            "# nothing\n": "no entries",
        }
        for manifest, reason in cases.items():
            with self.subTest(manifest=manifest):
                result = self.run_tool(manifest)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertIn("manifest.txt", result.stderr)


if __name__ == "__main__":
    unittest.main()
