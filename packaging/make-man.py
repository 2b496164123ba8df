#!/usr/bin/env python3
"""Fills the COMMANDS section of tilewright-cli(1) from the program's own
command table (tilewright-cli --list-commands), the table its --help prints,
so that the page lists every command the program has.

Usage: make-man.py PROGRAM TEMPLATE OUTPUT
The template holds the line MARKER (a roff comment) where the list goes."""
import re
import subprocess
import sys

MARKER = '.\\" The commands, filled in from tilewright-cli --list-commands'


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return text


def synopsis(text):
    # Options bold, placeholders italic, the brackets and bars plain.
    out = []
    for token in re.findall(r"--?[a-z][a-z-]*|[A-Z][A-Z0-9]*(?:\.[A-Za-z]+)?(?:\.\.\.)?|\s+|.", text):
        if token.startswith("-"):
            out.append("\\fB" + roff(token) + "\\fR")
        elif re.match(r"[A-Z]", token):
            out.append("\\fI" + roff(token) + "\\fR")
        else:
            out.append(roff(token))
    return "".join(out)


def main():
    program, template, output = sys.argv[1:4]
    table = subprocess.run([program, "--list-commands"], check=True, capture_output=True, text=True).stdout
    lines = []
    for row in table.splitlines():
        path, args, help_text = row.split("\t")
        lines.append(".TP")
        head = "\\fB" + roff(path) + "\\fR"
        if args:
            head += " " + synopsis(args)
        lines.append(head)
        help_text = roff(help_text[:1].upper() + help_text[1:])
        if not help_text.endswith("."):
            help_text += "."
        lines.append(("\\&" if help_text.startswith((".", "'")) else "") + help_text)
    with open(template, encoding="utf-8") as f:
        page = f.read()
    if MARKER not in page:
        sys.exit("make-man.py: no " + MARKER + " line in " + template)
    with open(output, "w", encoding="utf-8") as f:
        f.write(page.replace(MARKER, "\n".join(lines)))


main()
