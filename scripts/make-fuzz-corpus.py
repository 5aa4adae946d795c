#!/usr/bin/env python3
"""Writes the fuzz seed corpus: the name-mapping table and the command-line cases
(read from tests/command_line_cases.txt, the table every command-line test reads)."""
import os
import re

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
corpus = os.path.join(top, "tests", "fuzz", "corpus")

# source pattern, destination pattern, name seed (POSIX separators)
MAPPINGS = [
    ("/in/*", "/out/*", "report.doc"), ("/a/*.txt", "/b/*.txt", "foo"),
    ("/a/*.txt", "/b/*.doc", "foo"), ("/in/*.txt", "/copy_of_*", "a"),
    ("/a/f?o.txt", "/b/g?h.txt", "x"), ("/in/data??.csv", "/out/old??.csv", "07"),
    ("/in/data??.csv", "/out/x?.csv", "07"), ("/in/a.txt", "/b.txt", ""),
    ("/in/*.txt", "/fixed.txt", "a"), ("x/*", "y/*", "name"), ("a?c*", "Q?Q*", "bdef"),
    ("a?b*", "*", "XYZ"), ("a?b*", "?-*", "XYZ"), ("a*", "*X", "bc"), ("a?b?", "??", "12"),
    ("a?b?", "???", "12"), ("a*", "x?", "bc"), ("*a?", "?*", "x9"), ("abc", "d*", ""),
    ("/s/?x", "/*", "a"), ("*.t?t", "??", "longx"), ("src/*", "", "a"), ("*", "*", "whole"),
]

def command_lines():
    """The arguments of every row of tests/command_line_cases.txt."""
    rows = []
    with open(os.path.join(top, "tests", "command_line_cases.txt"), encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            args = line.split("|")[0]
            words = args.split(" ") if args else []
            rows.append([re.sub(r"(.)\{(\d+)\}", lambda m: m.group(1) * int(m.group(2)),
                                "" if w == "''" else w) for w in words])
    return rows


MATCHES = [("*", "anything"), ("?", ""), ("a?", "a"), ("*.txt", "a.txtx"), ("a*b*c", "aXbYc"),
           ("*a*a*a*b", "aaaaaaaaaaaaab"), ("[ab]", "a")]


def write(kind, number, parts):
    os.makedirs(os.path.join(corpus, kind), exist_ok=True)
    with open(os.path.join(corpus, kind, "seed-%02d" % number), "wb") as out:
        out.write(b"\0".join(p.encode() for p in parts))


for i, row in enumerate(MAPPINGS):
    write("map_name", i, row)
for i, args in enumerate(command_lines()):
    write("command_line", i, args)
for i, row in enumerate(MATCHES):
    write("name_match", i, row)
