#!/usr/bin/env python3
"""Writes engine/text_kernels/unicode_table.cpp: the run-length table of general
categories and simple case mappings of the code units U+0000..U+FFFF, taken
from the Unicode Character Database that Python's unicodedata module carries.

Entry layout (8 bytes): class code, run length, two zero bytes, int32 delta.
  - classes 0..29: every unit of the run has that category; the delta maps
    Lu units to lower case and Ll units to upper case (0 elsewhere);
  - class 30: the run alternates Lu, Ll, Lu, ... from its first unit; an Lu
    unit (even offset) gets its lower case by adding the delta, an Ll unit
    (odd offset) its upper case by subtracting it;
  - class 31: run length x 256 units whose class and delta are those of the
    next entry, which then goes on with its own run.

The entries are chosen by a shortest-path search over the 65536 units, so
the table is as short as this encoding allows.

Usage: python3 tools/gen_unicode_table.py [output path]
"""

import os
import sys
import unicodedata

CLASS_NAMES = [
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
    "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
    "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
]
CLASS_CODE = {name: code for code, name in enumerate(CLASS_NAMES)}
LU, LL = CLASS_CODE["Lu"], CLASS_CODE["Ll"]
ALTERNATING, LONG = 30, 31
UNITS = 0x10000
MAX_RUN = 255


def simple_lower(ch):
    """Simple lower-case mapping, or None. str.lower gives the full mapping;
    the only unit whose full lower case is longer than one character is
    U+0130, whose simple mapping is the first character of it."""
    low = ch.lower()
    if len(low) == 1:
        return ord(low) if low != ch else None
    assert ord(ch) == 0x130, hex(ord(ch))
    return ord(low[0])


def simple_upper(ch):
    """Simple upper-case mapping, or None. Where the full upper case is
    longer than one character, the simple mapping exists only when the full
    title case is one other character (the Greek letters with iota
    subscript: U+1F80 -> U+1F88)."""
    up = ch.upper()
    if len(up) == 1:
        return ord(up) if up != ch else None
    title = ch.title()
    if len(title) == 1 and title != ch:
        return ord(title)
    return None


def unit_properties():
    """(class code, delta) of every code unit."""
    props = []
    for u in range(UNITS):
        ch = chr(u)
        code = CLASS_CODE[unicodedata.category(ch)]
        delta = 0
        target = None
        if code == LU:
            target = simple_lower(ch)
        elif code == LL:
            target = simple_upper(ch)
        if target is not None:
            assert target < UNITS, (hex(u), hex(target))
            delta = target - u
        props.append((code, delta))
    return props


def plain_run_lengths(props):
    """Length of the run of identical properties starting at each unit."""
    lengths = [1] * (UNITS + 1)
    lengths[UNITS] = 0
    for u in range(UNITS - 2, -1, -1):
        if props[u] == props[u + 1]:
            lengths[u] = lengths[u + 1] + 1
    return lengths


def alternating_length(props, start):
    """Length of the Lu, Ll, Lu, ... run starting at start (0 when start is no
    Lu unit), with the Lu units mapping by +d and the Ll units by -d."""
    code, d = props[start]
    if code != LU:
        return 0
    n = 1
    while start + n < UNITS and n < MAX_RUN:
        want = (LL, -d) if n % 2 else (LU, d)
        if props[start + n] != want:
            break
        n += 1
    return n


def choose_entries(props):
    """Shortest list of entries covering all units."""
    plain = plain_run_lengths(props)
    best = [0] * (UNITS + 1)
    step = [None] * (UNITS + 1)
    best[UNITS] = 0
    for u in range(UNITS - 1, -1, -1):
        code, delta = props[u]
        # Plain run: the longest of the cheapest ends.
        longest = min(plain[u], MAX_RUN)
        window = best[u + 1:u + longest + 1]
        cheapest = min(window)
        k = longest - window[::-1].index(cheapest)
        best[u] = 1 + cheapest
        step[u] = (u + k, [(code, k, delta)])
        for k in range(alternating_length(props, u), 1, -1):
            if 1 + best[u + k] < best[u]:
                best[u] = 1 + best[u + k]
                step[u] = (u + k, [(ALTERNATING, k, delta)])
        if plain[u] >= 256:
            for m in range(min(plain[u] // 256, MAX_RUN), 0, -1):
                rest = plain[u] - 256 * m
                for r in sorted({min(rest, MAX_RUN), 0}, reverse=True):
                    end = u + 256 * m + r
                    if 2 + best[end] < best[u]:
                        best[u] = 2 + best[end]
                        step[u] = (end, [(LONG, m, 0), (code, r, delta)])
    entries = []
    u = 0
    while u < UNITS:
        end, chosen = step[u]
        entries.extend(chosen)
        u = end
    return entries


def expand(entries):
    """Decodes the entries back into (class code, delta) per unit."""
    props = []
    for i, (code, run, delta) in enumerate(entries):
        if code == LONG:
            nxt = entries[i + 1]
            assert nxt[0] < ALTERNATING
            props.extend([(nxt[0], nxt[2])] * (run * 256))
        elif code == ALTERNATING:
            for k in range(run):
                props.append((LL, -delta) if k % 2 else (LU, delta))
        else:
            props.extend([(code, delta)] * run)
    return props


def write_table(path, entries):
    long_runs = sum(1 for e in entries if e[0] == LONG)
    alternating = sum(1 for e in entries if e[0] == ALTERNATING)
    lines = [
        "// Generated by tools/gen_unicode_table.py from the Unicode Character Database",
        "// %s (Python %d.%d unicodedata): do not edit; run the script again instead."
        % (unicodedata.unidata_version, sys.version_info[0], sys.version_info[1]),
        "//",
        "// General categories and simple case mappings of U+0000..U+FFFF as %d run-length"
        % len(entries),
        "// entries (%d long runs, %d alternating runs); unicode.h describes the encoding."
        % (long_runs, alternating),
        '#include "engine/text_kernels/unicode.h"',
        "",
        "namespace kx {",
        "",
        'const char kUnicodeDataVersion[] = "%s";' % unicodedata.unidata_version,
        "",
        "const UnicodeClassEntry kUnicodeClassTable[] = {",
    ]
    per_line = 4
    for i in range(0, len(entries), per_line):
        chunk = entries[i:i + per_line]
        lines.append("    " + " ".join("{%d, %d, {0, 0}, %d}," % e for e in chunk))
    lines += [
        "};",
        "",
        "const int32_t kUnicodeClassTableLength =",
        "    static_cast<int32_t>(sizeof(kUnicodeClassTable) / sizeof(kUnicodeClassTable[0]));",
        "",
        "}  // namespace kx",
        "",
    ]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines))
    return long_runs, alternating


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "engine", "text", "unicode_table.cpp")
    props = unit_properties()
    entries = choose_entries(props)
    assert expand(entries) == props, "the entries do not reproduce the database"
    assert all(0 <= e[1] <= MAX_RUN for e in entries)
    long_runs, alternating = write_table(path, entries)
    print("%s: %d entries (%d long runs, %d alternating runs), UCD %s"
          % (path, len(entries), long_runs, alternating, unicodedata.unidata_version))


if __name__ == "__main__":
    main()
