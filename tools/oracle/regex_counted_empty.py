#!/usr/bin/env python3
"""Writes tests/text/data/regex_counted_empty.txt: counted and starred groups
whose item can match the empty string, searched by CPython's re the way
regexp searches (the first match from start positions 0 .. n-1; no attempt at
the end of the text). One case per line, tab-separated: the pattern, the
text, the match start (0-based, -1 for none), its length, then per group
its start and length (-1 -1 when it captured nothing), or '-' where only
the match is compared. Run once from the repository root; the output is
checked in.

The engine differs from re on purpose in two ways: an iteration of a loop
and a branch of an alternation offer only their first match (re tries the
others too), and a group keeps the capture of its last successful match
even when that match was abandoned later (re drops it). Cases where either
changes the result are left out below (DIFFERENT) or compare the match
only, each with its reason.
"""
import re

# Items whose matches at one place are their first match and the empty
# string. Items with two different non-empty matches at one place, such as
# (a*), (a{0,2}), (a?b?) or (?:(a)|b?), are left out: an iteration there
# offers only its first match, where re also tries the shorter ones (for
# example (a*){1}a on aa matches a, re matches aa).
ITEMS = ["(a?)", "(?:a?)", "(a|)", "((a?))", "(?:a|)", "(?:(a)|)"]
QUANTIFIERS = ["{1}", "{2}", "{3}", "{1,2}", "{2,3}", "{2,}", "{1}?", "{2}?", "{2,3}?", "{2,}?", "*", "+", "*?", "+?"]
# Greedy loops with a range of counts compare the match only: before giving
# up an iteration re tries the item's empty match in it and so captures that
# empty match, where the engine drops the iteration and keeps the capture of
# the last one it took ((a?)*a on aa captures 'a' at 0, re the empty string
# at 1).
MATCH_ONLY_QUANTIFIERS = ["{1,2}", "{2,3}", "{2,}", "*", "+"]
# An item whose group takes part in its first match only compares the
# match too: when an empty iteration replaces that first match, the group
# keeps the capture the abandoned match left ((?:(a)|){1}aa on aa captures
# 'a' at 0, re nothing).
MATCH_ONLY_ITEMS = ["(?:(a)|)"]
TAILS = ["aa", "a", "ab", "b", "$", "a$", "aaa", "(a)"]
TEXTS = ["a", "aa", "aaa", "ab", "aab", "xaay", "ba"]

EXTRA = [
    # The reproducers, anchors and nested counts.
    ("(a*){2}aa", "aa"), ("(a*){2}aa", "xaay"), ("(a*){1}aa", "aa"),
    ("^(a?){3}a{3}$", "aaa"), ("^(a?){3}a{3}$", "aaaa"), ("^(a?){2}a{2}$", "aa"),
    ("((a?){2}){2}aa", "aa"), ("((a?)b?){2}ab", "ab"), ("(?:(a?)(b?)){2}ab", "ab"),
    ("(a?){2}(a?){2}aa", "aa"), ("(a?){2}\\b", "aa a"), ("x(a?){2}a", "xa"),
    ("(a|b|){3}ab", "ab"), ("(a|b|){3}ab", "bab"), ("(?:a|){2}?a", "a"),
    ("(a?){2}a{2}(a?){2}", "aa"), ("(a?){1}(b?){1}ab", "ab"), ("(a?){2}$", "aa"),
]

# Cases whose result differs on purpose, with the reason.
DIFFERENT = {
    # Counts below the minimum are made up of first matches followed by
    # empty iterations only; re also finds an empty iteration followed by a
    # non-empty one (here ^ then ^a), and matches aa.
    ("(^a?){2}a", "aa"),
}


def search(pattern, text):
    compiled = re.compile(pattern, re.ASCII)
    for start in range(len(text)):
        m = compiled.match(text, start)
        if m:
            groups = []
            for g in range(1, compiled.groups + 1):
                s, e = m.span(g)
                groups += [s, e - s] if s >= 0 else [-1, -1]
            return m.start(), m.end() - m.start(), groups
    return -1, 0, []


def main():
    cases = [(item + q + tail, text) for item in ITEMS for q in QUANTIFIERS for tail in TAILS for text in TEXTS]
    cases += EXTRA
    match_only = {item + q + tail for item in ITEMS for q in QUANTIFIERS for tail in TAILS
                  if item in MATCH_ONLY_ITEMS or q in MATCH_ONLY_QUANTIFIERS}
    with open("tests/text/data/regex_counted_empty.txt", "w") as f:
        for pattern, text in cases:
            if (pattern, text) in DIFFERENT:
                continue
            start, length, groups = search(pattern, text)
            spans = "-" if pattern in match_only else " ".join(map(str, groups))
            f.write("%s\t%s\t%d\t%d\t%s\n" % (pattern, text, start, length, spans))


if __name__ == "__main__":
    main()
