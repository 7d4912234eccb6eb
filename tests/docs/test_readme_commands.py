"""The README and the development page as a newcomer follows them: the README's try with a
simulated phone and the page's "Trying it without a phone" blocks run as they are written,
from a tree whose build/linux is the build under test; the programs are where the page's
table says the build puts them, and the PATH line of both puts them on the PATH."""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ["VELKANO_BUILD"])
BLOCK_TIMEOUT_S = 120  # a few unpaced phones and a catalogue: seconds on a busy machine


README = "README.md"
DEVELOPMENT = "docs/development.md"


def section(doc, title):
    """The text of the doc's section "## title", up to the next heading of its level."""
    text = (ROOT / doc).read_text()
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not match:
        raise AssertionError(f"{doc} has no section '{title}'")
    return match.group(1)


def shell_blocks(text):
    return re.findall(r"^```sh\n(.*?)^```", text, re.M | re.S)


class ReadmeCommands(unittest.TestCase):
    def setUp(self):
        # The tree as the README sees it, with the build under test as build/linux.
        self.tree = pathlib.Path(tempfile.mkdtemp(prefix="velkano-readme-"))
        self.addCleanup(shutil.rmtree, self.tree, ignore_errors=True)
        for name in ("tools", "res"):
            (self.tree / name).symlink_to(ROOT / name)
        (self.tree / "build").mkdir()
        (self.tree / "build" / "linux").symlink_to(BUILD)

    def run_block(self, block):
        env = dict(os.environ, VELKANO_SIM=str(BUILD / "sim" / "velkano-phone-sim"))
        return subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=self.tree, env=env,
                              capture_output=True, text=True, timeout=BLOCK_TIMEOUT_S)

    def test_the_readme_try_with_a_simulated_phone_runs_as_written(self):
        blocks = shell_blocks(section(README, "Try it with a simulated phone"))
        self.assertEqual(len(blocks), 1)
        self.assertEqual(len([line for line in blocks[0].splitlines() if line.strip()]), 3)
        result = self.run_block(blocks[0])
        self.assertEqual(result.returncode, 0, f"{blocks[0]}\n{result.stdout}\n{result.stderr}")
        self.assertIn("phone 1: flashed pack 3 ", result.stdout)
        self.assertIn("phone 2: flashed pack 3 ", result.stdout)
        self.assertEqual(len((self.tree / "phones.jsonl").read_text().splitlines()), 2)
        self.assertRegex(result.stdout, r"2 records from 1 log")  # the report read both

    def test_the_blocks_for_trying_it_without_a_phone_run_as_written(self):
        blocks = shell_blocks(section(DEVELOPMENT, "Trying it without a phone"))
        self.assertGreaterEqual(len(blocks), 2)
        for block in blocks:
            with self.subTest(block=block.splitlines()[0]):
                result = self.run_block(block)
                self.assertEqual(result.returncode, 0, f"{block}\n{result.stdout}\n{result.stderr}")
                self.assertRegex(result.stdout, r"phone 1: flashed pack \d+ ")
        self.assertEqual(len((self.tree / "phones.jsonl").read_text().splitlines()), 2)
        self.assertTrue((self.tree / "site.bin").is_file())

    def test_the_programs_are_where_the_development_page_says_the_build_puts_them(self):
        table = section(DEVELOPMENT, "Where the build puts the programs")
        linux = re.findall(r"`build/linux/([^`]+)`", table)
        self.assertIn("src/cli/velkano-cli", linux)
        self.assertIn("sim/velkano-phone-sim", linux)
        for path in linux:
            with self.subTest(path=path):
                self.assertTrue((BUILD / path).is_file(), f"{DEVELOPMENT} names build/linux/{path}")

    def test_the_path_lines_put_both_programs_on_the_path(self):
        for doc, title in ((DEVELOPMENT, "Where the build puts the programs"), (README, "Install")):
            lines = [line for block in shell_blocks(section(doc, title))
                     for line in block.splitlines() if line.startswith("export PATH=")]
            self.assertEqual(len(lines), 1, f"{doc}, {title}")
            with self.subTest(doc=doc):
                result = self.run_block(lines[0] + '\ncommand -v velkano-cli velkano-phone-sim\n')
                self.assertEqual(result.stdout.split(), [str(self.tree / "build/linux/src/cli/velkano-cli"),
                                                         str(self.tree / "build/linux/sim/velkano-phone-sim")])


if __name__ == "__main__":
    unittest.main()
