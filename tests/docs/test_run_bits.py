"""Every script the docs run as a program can be run so: where README.md, docs/ or the
packages' READMEs start a command with a script of the tree (`tools/simphone.py --phones 1
...`, a line of a shell block), that script has its run bit and a #! line."""
import os
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("**/*.md")), ROOT / "packaging" / "README.Debian",
        ROOT / "packaging" / "README-windows.txt"]
SCRIPT = r"(?:\./)?((?:dev|(?:tools|packaging|cmake|tests|fuzz)/[\w./-]+\.(?:py|sh)))"
# A command starts a code span, a line of a shell block, or follows a shell operator, and
# the script has words after it (a bare name in a sentence is not a command).
COMMAND = re.compile(rf"(?:^|`|&& |\|\| |; |\| |\$\(|^\$ ){SCRIPT}(?= +[^\s`])", re.M)


def shell_text(text):
    """The doc's inline code spans and shell block lines, each on a line of its own."""
    blocks = re.findall(r"^[ \t]*```(?:sh|bash|console)?\n(.*?)^[ \t]*```", text, re.M | re.S)
    prose = re.sub(r"^[ \t]*```.*?^[ \t]*```", "", text, flags=re.M | re.S)
    spans = re.findall(r"`([^`]+)`", prose)
    blocks = [re.sub(r"^[ \t]+", "", block, flags=re.M) for block in blocks]
    return "\n".join(blocks + spans)


def scripts_run(path):
    return set(COMMAND.findall(shell_text(path.read_text())))


class RunBits(unittest.TestCase):
    def test_every_script_the_docs_run_has_its_run_bit_and_interpreter(self):
        found = {}
        for doc in DOCS:
            if doc.exists():
                for script in scripts_run(doc):
                    found.setdefault(script, doc.relative_to(ROOT))
        # The scan sees what the README runs today.
        self.assertIn("tools/simphone.py", found)
        self.assertIn("tools/make_phone_logs.py", found)
        for script, doc in sorted(found.items()):
            with self.subTest(script=script, doc=str(doc)):
                path = ROOT / script
                self.assertTrue(path.is_file(), f"{doc} runs {script}, which is not there")
                self.assertTrue(os.access(path, os.X_OK), f"{doc} runs {script}, which has no run bit")
                self.assertTrue(path.read_bytes().startswith(b"#!"), f"{doc} runs {script}, which has no #! line")


if __name__ == "__main__":
    unittest.main()
