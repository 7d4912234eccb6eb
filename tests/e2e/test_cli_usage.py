"""velkano-cli's command line as a person types it: every usage row, help on every command."""
import os
import signal
import subprocess
import unittest

from test_cli_end_to_end import CLI

CATALOG_FILE = os.environ.get("VELKANO_CATALOG", "build/linux/res/catalog.bin")


def cli(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=60)


class Usage(unittest.TestCase):
    def test_bad_usage_is_one_line_and_the_help_to_see(self):
        # (arguments, the reason, the command whose --help to see)
        cases = [
            (["flash", "-p", "x", "--pack", "0"], "--pack takes a pack from 1 to 32, not '0'", "flash"),
            (["flash", "-p", "x", "--pack=33"], "--pack takes a pack from 1 to 32, not '33'", "flash"),
            (["flash", "-p", "x", "--pack", "3", "--pack", "4"], "--pack is given twice", "flash"),
            (["flash", "-p", "x", "--pack", "3", "--log", "a", "--log=b"], "--log is given twice", "flash"),
            (["flash", "-p", "x", "--pack", "3", "--json", "--json"], "--json is given twice", "flash"),
            (["flash", "-p", "x", "-p", "x", "--pack", "3"], "--port x is given twice", "flash"),
            (["catalog", "build", "m", "-o", "a", "-o", "b"], "--output is given twice", "catalog build"),
            (["flash", "-p", "x", "--pack", "3", "stray"], "extra argument 'stray'", "flash"),
            (["ports", "extra"], "extra argument 'extra'", "ports"),
            (["catalog", "check", "a", "b"], "extra argument 'b'", "catalog check"),
            (["--version", "extra"], "--version takes no arguments, not 'extra'", ""),
            (["version", "extra"], "version takes no arguments, not 'extra'", ""),
            (["help", "flash", "extra"], "help takes one command, not 'extra' too", ""),
            (["help", "nothing"], "no help on 'nothing'", ""),
            (["nothing"], "unknown command 'nothing'", ""),
            (["--catalog", "site.bin", "ports"], "--catalog does not go with ports", "ports"),
            (["--json", "ports"], "--json goes after the command", ""),
            (["--catalog", "site.bin"], "a command is missing", ""),
            (["packs", "--loop"], "--loop does not go with packs", "packs"),
            (["flash", "--bogus"], "unknown option '--bogus' for flash", "flash"),
            (["flash", "-x"], "unknown option '-x' for flash", "flash"),
            (["flash", "--port"], "--port needs a value (PORT[@PACK])", "flash"),
            (["flash", "--port="], "--port needs a value, not an empty one", "flash"),
            (["flash", "--loop=yes"], "--loop takes no value", "flash"),
            (["flash", "-p", "x"], "flash needs --pack, or --port x@PACK", "flash"),
            (["flash", "--pack", "3"], "flash needs --port", "flash"),
            (["flash", "-p", "x", "--pack", "3", "-n", "0"], "--count takes a number of phones from 1 up, not '0'",
             "flash"),
            (["flash", "-p", "x", "--pack", "3", "--count", "2", "--loop"], "--count and --loop exclude each other",
             "flash"),
            (["flash", "-p", "x", "--pack", "3", "--give-up-after", "0"],
             "--give-up-after takes seconds from 1 to 604800, not '0'", "flash"),
            (["flash", "-p", "x", "--pack", "3", "--metrics-name", "line"], "--metrics-name needs --metrics FILE",
             "flash"),
            (["flash", "-p", "x", "--pack", "3", "--metrics", "m.prom", "--metrics-name="],
             "--metrics-name needs a value, not an empty one", "flash"),
            (["report"], "report needs a PATH", "report"),
            (["report", "--html", "a", "--html", "b", "x"], "--html is given twice", "report"),
            (["report", "-o", "x", "y"], "--output does not go with report", "report"),
            (["catalog"], "catalog needs 'build', 'check', 'keygen' or 'sign'", "catalog"),
            (["catalog", "keygen"], "catalog keygen needs -o NAME", "catalog keygen"),
            (["catalog", "sign", "f"], "catalog sign needs --key FILE", "catalog sign"),
            (["catalog", "sign", "--key", "k"], "catalog sign needs a FILE", "catalog sign"),
            (["catalog", "keygen", "-o", "a", "x"], "extra argument 'x'", "catalog keygen"),
            (["--trust", "k.pub", "ports"], "--trust does not go with ports", "ports"),
            (["catalog", "build", "m", "-o", "x", "--key", "k"], "--key does not go with catalog build",
             "catalog build"),
            (["catalog", "frob"], "unknown catalog action 'frob'", "catalog"),
            (["catalog", "build", "m"], "catalog build needs -o FILE", "catalog build"),
            (["catalog", "build", "-o", "x"], "catalog build needs a MANIFEST", "catalog build"),
            (["catalog", "check", "--json"], "catalog check needs a FILE", "catalog check"),
            (["catalog", "check", "f", "-o", "x"], "--output does not go with catalog check", "catalog check"),
        ]
        for args, reason, command in cases:
            with self.subTest(args=args):
                result = cli(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                see = f"see velkano-cli {command} --help" if command else "see velkano-cli --help"
                self.assertEqual(result.stderr.splitlines(), [f"velkano-cli: {reason}", see])

    def test_attached_short_values_and_clustered_switches(self):
        # -n3 and -p/dev/... taken as --count 3 and --port /dev/...: the port is tried, so
        # the run fails there (1), not on the command line (2).
        for args in (["-n3", "-p/dev/velkano-absent"], ["-kn3", "-p", "/dev/velkano-absent"],
                     ["--count=3", "--port=/dev/velkano-absent", "--keep-going"]):
            with self.subTest(args=args):
                if "-kn3" in args or "--keep-going" in args:
                    # -k taken: the station waits for the port, says why once; Ctrl-C ends it as not found
                    process = subprocess.Popen([CLI, "flash", *args, "--pack", "1"], stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE, text=True)
                    said = [process.stdout.readline() for _ in range(2)]  # the first line, then why
                    self.assertEqual(said[1], "waiting for /dev/velkano-absent: not found\n", said)
                    process.send_signal(signal.SIGINT)
                    _, err = process.communicate(timeout=60)
                    self.assertEqual(process.returncode, 1, err)
                    self.assertIn("hint: `velkano-cli ports` lists the serial ports", err)
                    continue
                result = cli("flash", *args, "--pack", "1")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("Error: /dev/velkano-absent not found\n", result.stderr)
                self.assertIn("hint: `velkano-cli ports` lists the serial ports", result.stderr)
        # an operand that starts with '-' after "--"
        result = cli("catalog", "check", "--", "-no-such-file")
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("cannot read catalogue -no-such-file", result.stderr)

    def test_global_options_before_the_command(self):
        before = cli("--catalog", CATALOG_FILE, "packs")
        after = cli("packs", "--catalog", CATALOG_FILE)
        self.assertEqual(before.returncode, 0, before.stderr)
        self.assertEqual(before.stdout, after.stdout)
        self.assertIn(f"catalogue: {CATALOG_FILE}, ", before.stdout)
        twice = cli("--catalog", CATALOG_FILE, "packs", "--catalog", CATALOG_FILE)
        self.assertEqual((twice.returncode, twice.stderr.splitlines()[0]), (2, "velkano-cli: --catalog is given twice"))

    def test_help_on_every_command_and_subcommand(self):
        # (topic, a line its help starts with)
        topics = [
            ([], "Usage: velkano-cli flash --port PORT[@PACK]... [--pack N]"),
            (["flash"], "usage: velkano-cli flash --port PORT[@PACK]... [--pack N]"),
            (["packs"], "usage: velkano-cli packs [--catalog FILE]"),
            (["ports"], "usage: velkano-cli ports [--json]"),
            (["report"], "usage: velkano-cli report [--json] [--html FILE] [--since TIME] [--until TIME] [--csv FILE] "
                        "[--csv-hours FILE] [--wide] [--hours] [--tz ZONE] [--shift NAME=HH:MM-HH:MM]... "
                        "[--csv-shifts FILE] [--csv-packs FILE] [--csv-models FILE] [--target-per-hour N] PATH..."),
            (["catalog"], "usage: velkano-cli catalog build MANIFEST -o FILE"),
            (["catalog", "build"], "usage: velkano-cli catalog build MANIFEST -o FILE"),
            (["catalog", "check"], "usage: velkano-cli catalog check FILE [--json]"),
        ]
        for topic, first in topics:
            shown = [cli("help", *topic), cli(*topic, "--help"), cli(*topic, "-h")]
            if topic:
                shown.append(cli("--help", *topic[:1]) if len(topic) == 1 else shown[0])
            for result in shown:
                with self.subTest(topic=topic, args=result.args[1:]):
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stdout.startswith(first), result.stdout[:200])
                    self.assertEqual(result.stdout, shown[0].stdout)
                    self.assertEqual(result.stderr, "")
        flash = cli("flash", "--help").stdout
        for option in ("  -p, --port PORT[@PACK]", "      --pack N", "  -n, --count K", "      --loop", "  -k, --keep-going",
                       "      --log FILE", "      --json", "      --catalog FILE", "      --give-up-after SECONDS",
                       "  -h, --help"):
            self.assertIn("\n" + option + " ", flash.replace(option + "\n", option + " \n"))
        self.assertIn("-o, --output FILE", cli("catalog", "build", "--help").stdout)


if __name__ == "__main__":
    unittest.main()
