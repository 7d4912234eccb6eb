"""The velkano-cli lines the docs give are lines the program takes: in README.md, docs/ and
both packages' READMEs, each command line's command exists and each of its long options
and lone short options is one that command (or the program, before any command) takes, as
the option table tells the completion. The zip's README.txt is for Windows users: it gives
no developer command (./dev, cmake, a script of the tree)."""
import functools
import os
import pathlib
import re
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CLI = os.environ["VELKANO_CLI"]
WINDOWS_README = ROOT / "packaging" / "README-windows.txt"
DOCS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("**/*.md")), ROOT / "packaging" / "README.Debian",
        WINDOWS_README]
# A command line: velkano-cli (or PowerShell's .\velkano-cli) at the start of a line of
# code, after a prompt or a shell operator, up to a comment or the line's end.
LINE = re.compile(r"(?:^|\$ |&& |\| )(?:\.\\)?velkano-cli((?: [^\s#]+)*)", re.M)
OPTION = re.compile(r"--[a-z][a-z0-9-]*|-[a-zA-Z]")


@functools.lru_cache(maxsize=None)
def completion_words(*path):
    result = subprocess.run([CLI, "--completion-words", *path], capture_output=True, text=True, timeout=30,
                            stdin=subprocess.DEVNULL)
    return frozenset(result.stdout.split())


def code_lines(doc):
    """(line number, text) of the doc's code: in Markdown its code blocks' lines and code
    spans; in a plain text README its indented lines, each up to a gap of two spaces (the
    description beside a command)."""
    in_block = False
    for number, line in enumerate(doc.read_text().splitlines(), 1):
        if doc.suffix != ".md":
            if line.startswith("  "):
                yield number, re.split(r" {2,}", line.strip(), maxsplit=1)[0]
        elif line.lstrip().startswith("```"):
            in_block = not in_block
        elif in_block:
            yield number, line.strip()
        else:
            yield from ((number, span) for span in re.findall(r"`([^`]+)`", line))


def command_lines(doc):
    """(line number, the words after velkano-cli) of each command line in the doc."""
    for number, text in code_lines(doc):
        for match in LINE.finditer(text):
            words = match.group(1).split()
            if not words or re.fullmatch(r"[a-z][a-z-]*|-.*|\.\.\.", words[0]):  # not its output
                yield number, words


def check(words):
    """What the program would not take in these words, or None."""
    path = []
    for word in words:
        if word.startswith("-") or word == "...":
            break
        if word not in completion_words(*path):
            if not path:
                return f"no command {word!r}"
            break  # an operand (a file, a port)
        path.append(word)
    taken = completion_words(*path) | completion_words()
    for word in words:
        word = word.strip("[]").split("=", 1)[0]
        if OPTION.fullmatch(word) and word not in taken:
            return f"{' '.join(['velkano-cli', *path])} takes no {word}"
    return None


class DocCommandLines(unittest.TestCase):
    def test_every_velkano_cli_line_names_commands_and_options_the_program_takes(self):
        for doc in DOCS:
            for number, words in command_lines(doc):
                with self.subTest(doc=str(doc.relative_to(ROOT)), line=number):
                    self.assertIsNone(check(words), " ".join(["velkano-cli", *words]))
        # The scan sees the lines of a plain text README and of a PowerShell prompt.
        windows = [words for _, words in command_lines(WINDOWS_README)]
        self.assertIn(["flash", "--port", "COM2", "--pack", "3"], windows)
        self.assertIn(["ports"], windows)

    def test_the_windows_readme_gives_no_developer_command(self):
        text = WINDOWS_README.read_text()
        for developer in (r"\./dev\b", r"\bcmake\b", r"\b(?:tools|tests|packaging)/", r"\bbuild/"):
            with self.subTest(developer=developer):
                self.assertIsNone(re.search(developer, text))


if __name__ == "__main__":
    unittest.main()
