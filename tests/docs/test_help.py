"""velkano-cli's help is complete: each command's --help (and the overview for the options
that come before a command) names every option that command's parser takes. The parser is
asked, not the table: each candidate (every option word any help or the completion table
names, every single letter, and names such tools often have) is given to each command, and
one that is not refused as unknown must be in that command's help."""
import os
import re
import string
import subprocess
import unittest

CLI = os.environ["VELKANO_CLI"]
RUN_TIMEOUT_S = 30
# Names a user might try that the program might take without saying so.
LIKELY = ["--output", "--verbose", "--quiet", "--force", "--dry-run", "--all", "--debug", "--baud", "--speed",
          "--timeout", "--retries", "--device", "--file", "--input", "--format", "--config", "--option",
          "--count", "--loop", "--keep-going"]
# How the parser refuses an option it does not take (for this command, or at all).
REFUSED = re.compile(r"unknown option|does not go with|goes after the command|unknown catalog action")


def cli(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=RUN_TIMEOUT_S, stdin=subprocess.DEVNULL)


def completion_words(*path):
    return cli("--completion-words", *path).stdout.split("\n")


def command_paths():
    """[] for the overview, then every command and subcommand the program names."""
    paths = [[]]
    for word in completion_words():
        if re.fullmatch(r"[a-z][a-z-]*", word) and word not in ("help", "version"):
            paths.append([word])
            paths += [[word, sub] for sub in completion_words(word) if re.fullmatch(r"[a-z][a-z-]*", sub)]
    return paths


def help_of(path):
    result = cli(*path, "--help")
    assert result.returncode == 0, f"velkano-cli {' '.join(path)} --help: {result.stderr}"
    return result.stdout


def option_words(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*[a-z]|-[a-zA-Z])(?![\w-])", text))


class HelpNamesEveryOption(unittest.TestCase):
    def test_every_option_a_command_takes_is_named_in_its_help(self):
        paths = command_paths()
        self.assertIn(["flash"], paths)
        self.assertIn(["catalog", "build"], paths)
        helps = {tuple(path): help_of(path) for path in paths}
        candidates = set(LIKELY) | {"-" + letter for letter in string.ascii_letters}
        for path in paths:
            candidates |= option_words(helps[tuple(path)])
            candidates |= option_words("\n".join(completion_words(*path)))
        for path in paths:
            taken = sorted(option for option in candidates if not REFUSED.search(cli(*path, option).stderr))
            with self.subTest(command=" ".join(path) or "(before the command)"):
                self.assertIn("--help", taken)  # the probe itself works
                missing = [option for option in taken if option not in option_words(helps[tuple(path)])]
                self.assertEqual(missing, [], f"taken by velkano-cli {' '.join(path)} but not in its --help")


if __name__ == "__main__":
    unittest.main()
