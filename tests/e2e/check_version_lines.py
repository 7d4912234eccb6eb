"""A program's --version as a line needs it: "NAME VERSION" first (unchanged), then the
commit the program was built from and the SHA-256 of the catalogue it carries, the build's
own, so that two builds of one version can be told apart.
    check_version_lines.py NAME VERSION CATALOGUE PROGRAM [RUNNER]"""
import hashlib
import re
import subprocess
import sys


def main(name, version, catalogue, program, *runner):
    result = subprocess.run([*runner, program, "--version"], capture_output=True, text=True, timeout=120)
    lines = result.stdout.replace("\r\n", "\n").split("\n")
    digest = hashlib.sha256(open(catalogue, "rb").read()).hexdigest()
    expected = [f"{name} {version}", r"commit ([0-9a-f]{40}(\+changes)?|unknown)", f"catalogue sha256 {digest}", ""]
    if result.returncode != 0 or len(lines) != len(expected) or lines[0] != expected[0] or \
            not all(re.fullmatch(pattern, line) for pattern, line in zip(expected[1:], lines[1:])):
        sys.exit(f"{program} --version (status {result.returncode}):\n{result.stdout}{result.stderr}\n"
                 f"expected lines matching: {expected}")
    print(result.stdout, end="")


if __name__ == "__main__":
    main(*sys.argv[1:])
