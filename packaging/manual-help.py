#!/usr/bin/env python3
"""velkano-cli's help for its manual page: what help2man reads as the program's --help.

    manual-help.py VELKANO_CLI --help      the overview, then every command's own --help
    manual-help.py VELKANO_CLI --version   the first line of the program's --version

help2man reads only one --help, and velkano-cli's overview names the commands without their
options; so this puts each command's help into a COMMANDS section, one sub-section a
command, all taken from the program as it is built, so that the page cannot drift from it.
"""
import re
import subprocess
import sys


def run(cli, *args):
    return subprocess.run([cli, *args], check=True, capture_output=True, text=True).stdout


def command_words(cli, *typed):
    """The commands or subcommands that may follow typed, from the program's option table."""
    words = run(cli, "--completion-words", *typed).splitlines()
    return [word for word in words if re.fullmatch(r"[a-z][a-z-]*", word) and word not in ("help", "version")]


def commands(cli):
    """Every command as typed ("flash", "catalog build"), in the table's order; a command
    with subcommands by its subcommands."""
    found = []
    for command in command_words(cli):
        found += [f"{command} {sub}" for sub in command_words(cli, command)] or [command]
    return found


def usage_and_rest(help_text):
    """A command's usage lines, each joined into one line, and the text after them."""
    lines = help_text.splitlines()
    usages = []
    i = 0
    while i < len(lines) and lines[i].strip():
        line = lines[i]
        start = re.match(r"\s*(?:usage:|or:)?\s*(velkano-cli\b.*)", line)
        if start:
            usages.append(start.group(1))
        elif usages:
            usages[-1] += " " + line.strip()  # a usage line's continuation
        i += 1
    return [" ".join(u.split()) for u in usages], "\n".join(lines[i:]).strip("\n")


def indent_of(line):
    return len(line) - len(line.lstrip())


def for_help2man(text):
    """A command's help laid out as help2man reads it. help2man reflows the lines of an
    indented block into one paragraph and takes only indented tags; so each indented line
    that is not an option (sample output), and each "word   text" entry at the margin, is
    joined with its deeper continuation lines into one paragraph of its own."""
    lines = text.splitlines()
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        indent = indent_of(line)
        if line == "Options:":  # help2man would start its OPTIONS section here
            i += 1
            continue
        tag = re.match(r"([a-z][\w-]*) {2,}(\S.*)", line)
        if not tag and not (0 < indent <= 10 and not line.lstrip().startswith("-")):
            out.append(line)
            i += 1
            continue
        parts = [tag.group(2) if tag else line.strip()]
        i += 1
        while i < len(lines) and lines[i].strip() and indent_of(lines[i]) > indent:
            parts.append(lines[i].strip())
            i += 1
        out += [f"  {tag.group(1)}  " if tag else " " * indent, ""]
        out[-2] += " ".join(parts)
    return "\n".join(out)


def command_section(cli, command):
    usages, rest = usage_and_rest(run(cli, *command.split(), "--help"))
    rest = for_help2man(rest)
    # help2man: "NAME:" followed by an indented line opens a sub-section; indented
    # paragraphs follow.
    out = [f"{command}:"]
    for usage in usages:
        out += [f" {usage}", ""]
    out.append(rest)
    return "\n".join(out) + "\n"


def synopsis_joined(overview):
    """The overview with each usage line whole: help2man's SYNOPSIS takes "Usage:" and
    "or:" lines, and would stop at a usage line's continuation."""
    head, blank, rest = overview.partition("\n\n")
    lines = []
    for line in head.splitlines():
        if lines and not re.match(r"\s*(Usage|or):", line):
            lines[-1] += " " + line.strip()
        else:
            lines.append(line)
    return "\n".join(lines) + blank + rest


def manual_help(cli):
    overview = synopsis_joined(run(cli, "--help"))
    head, exit_heading, exit_status = overview.partition("\nExit status:\n")
    sections = [head.rstrip("\n") + "\n", "*Commands*"]
    sections += [command_section(cli, command) for command in commands(cli)]
    if exit_heading:
        sections += ["*Exit status*", exit_status]
    return "\n".join(sections)


def main(argv):
    if len(argv) != 3 or argv[2] not in ("--help", "--version"):
        sys.exit("usage: manual-help.py VELKANO_CLI --help|--version")
    cli, option = argv[1], argv[2]
    # The page's title takes the version line alone: the commit and the catalogue's digest
    # after it name the build, not the manual.
    sys.stdout.write(manual_help(cli) if option == "--help" else run(cli, "--version").splitlines(True)[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
