"""The README as a newcomer follows it: its "Trying it without a phone" blocks run as they are
written, from a tree whose build/linux is the build under test, and the programs are where
its table says the build puts them."""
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


def section(title):
    """The text of the README's section "## title", up to the next heading of its level."""
    text = (ROOT / "README.md").read_text()
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not match:
        raise AssertionError(f"README.md has no section '{title}'")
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

    def test_the_blocks_for_trying_it_without_a_phone_run_as_written(self):
        blocks = shell_blocks(section("Trying it without a phone"))
        self.assertGreaterEqual(len(blocks), 2)
        for block in blocks:
            with self.subTest(block=block.splitlines()[0]):
                result = self.run_block(block)
                self.assertEqual(result.returncode, 0, f"{block}\n{result.stdout}\n{result.stderr}")
                self.assertRegex(result.stdout, r"phone 1: flashed pack \d+ ")
        self.assertEqual(len((self.tree / "phones.jsonl").read_text().splitlines()), 2)
        self.assertTrue((self.tree / "site.bin").is_file())

    def test_the_programs_are_where_the_readme_says_the_build_puts_them(self):
        table = section("Where the build puts the programs")
        linux = re.findall(r"`build/linux/([^`]+)`", table)
        self.assertIn("src/cli/velkano-cli", linux)
        self.assertIn("sim/velkano-phone-sim", linux)
        for path in linux:
            with self.subTest(path=path):
                self.assertTrue((BUILD / path).is_file(), f"the README names build/linux/{path}")
        # The PATH line it gives holds the folders of both programs.
        for block in shell_blocks(table):
            result = self.run_block(block + '\ncommand -v velkano-cli velkano-phone-sim\n')
            self.assertEqual(result.stdout.split(), [str(self.tree / "build/linux/src/cli/velkano-cli"),
                                                     str(self.tree / "build/linux/sim/velkano-phone-sim")])


if __name__ == "__main__":
    unittest.main()
