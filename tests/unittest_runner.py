"""Runs Python test modules as unittest does, with one difference ctest can see: a skipped
case makes the run end with SKIPPED (ctest's SKIP_RETURN_CODE for these tests) when
nothing failed, and each skip is said on a line of its own ("SKIPPED: <case>: <reason>")
that ./dev test collects (tools/skipped_tests.py).

    unittest_runner.py [unittest's options, e.g. -v, -k NAME] MODULE...
    unittest_runner.py --part K/N [-v] MODULE...

The modules are looked for in the working directory, as `python3 -m unittest` does.
--part K/N runs the K-th of N parts of their cases (every N-th case in unittest's order,
from the K-th): the N parts together are every case, whatever cases are added, so that a
long module's parts run side by side.
"""
import os
import sys
import unittest

SKIPPED = 77
SKIP_MARK = "SKIPPED: "


def test_name(test):
    """module.Class.test_method, as `-k` and the allowed list name it."""
    return test.id()


def status_of(result, skip_status=SKIPPED):
    """1 when a case failed, skip_status when one was skipped, else 0; says each skip."""
    for test, reason in result.skipped:
        print(f"{SKIP_MARK}{test_name(test)}: {reason}", flush=True)
    if not result.wasSuccessful():
        return 1
    return skip_status if result.skipped else 0


def cases_of(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from cases_of(item)
        else:
            yield item


def run_part(part, argv):
    """The K-th of N parts of the modules' cases ("K/N")."""
    k, n = (int(x) for x in part.split("/"))
    if not 1 <= k <= n:
        raise SystemExit(f"--part {part}: K from 1 to N")
    verbose = "-v" in argv
    modules = [a for a in argv if a != "-v"]
    cases = list(cases_of(unittest.defaultTestLoader.loadTestsFromNames(modules)))
    chosen = unittest.TestSuite(cases[k - 1::n])
    print(f"part {k} of {n}: {', '.join(case.id() for case in chosen)}", flush=True)
    return unittest.TextTestRunner(verbosity=2 if verbose else 1).run(chosen)


def main(argv):
    sys.path.insert(0, os.getcwd())
    if "--part" in argv[:-1]:
        at = argv.index("--part")
        return status_of(run_part(argv[at + 1], argv[:at] + argv[at + 2:]))
    program = unittest.main(module=None, argv=[sys.argv[0], *argv], exit=False)
    return status_of(program.result)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
