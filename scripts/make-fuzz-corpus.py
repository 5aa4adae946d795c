#!/usr/bin/env python3
"""Writes the fuzz seed corpus: the name-mapping table and the command-line cases."""
import os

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

COMMAND_LINES = [
    [], ["-?"], ["-d", "-?"], ["-x", "-?"], ["-"], ["/"], ["a", "b", "-d"], ["a", "-d", "b"],
    ["a"], ["a", "b"], ["-q", "a", "b"], ["-dq", "a", "b"], ["-debug", "a", "b"],
    ["-d", "-q", "-e", "src/*", "dst/*"], ["", "b"], ["a", "n" * 261],
]

MATCHES = [("*", "anything"), ("?", ""), ("a?", "a"), ("*.txt", "a.txtx"), ("a*b*c", "aXbYc"),
           ("*a*a*a*b", "aaaaaaaaaaaaab"), ("[ab]", "a")]


def write(kind, number, parts):
    os.makedirs(os.path.join(corpus, kind), exist_ok=True)
    with open(os.path.join(corpus, kind, "seed-%02d" % number), "wb") as out:
        out.write(b"\0".join(p.encode() for p in parts))


for i, row in enumerate(MAPPINGS):
    write("map_name", i, row)
for i, args in enumerate(COMMAND_LINES):
    write("command_line", i, args)
for i, row in enumerate(MATCHES):
    write("name_match", i, row)
