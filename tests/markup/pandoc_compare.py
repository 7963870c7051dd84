#!/usr/bin/env python3
"""Compares latex2mathml with pandoc's TeX-to-MathML conversion.

For each formula of the list below, both MathML texts are reduced to their
element names and token texts: mrow, math, semantics and mstyle wrappers,
annotations, attributes, invisible operators (function application,
invisible times and comma) and empty elements are dropped, entities become
characters, and a minus sign becomes "-". The reduced forms must be equal,
except for the formulas listed in KNOWN_DIFFERENCES, whose differences are
described in the closing note at the end of this file; those must still
differ (a difference that went away means the note is out of date).

usage: pandoc_compare.py ZPA   (the console program of the build)
Exits 77 (skipped) when pandoc is not installed.
"""

import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

FORMULAS = [
    r"x",
    r"x^2",
    r"x_1",
    r"x_1^2",
    r"x^2_1",
    r"x^{n+1}",
    r"a+b+c",
    r"a-b",
    r"2x",
    r"a b c",
    r"\frac{a}{b}",
    r"\frac ab",
    r"\frac{1}{2}+\frac{1}{3}",
    r"\frac{x^2}{y_1}",
    r"\sqrt{x}",
    r"\sqrt{x+1}",
    r"\alpha+\beta",
    r"\Gamma",
    r"a=b",
    r"a<b",
    r"a>b",
    r"a \leq b",
    r"a \neq b",
    r"x \in A",
    r"a \cdot b",
    r"a \times b",
    r"\pm x",
    r"-x",
    r"x'",
    r"x''",
    r"\hat x",
    r"\bar x",
    r"\vec v",
    r"\tilde y",
    r"\dot x",
    r"\left( x \right)",
    r"\left[ x \right]",
    r"e^{i\pi}",
    r"\infty",
    r"\partial f",
    r"\sum_{i=1}^n i",
    r"\prod_{k} a_k",
    r"\int_0^1 x",
    r"\sin x",
    r"\lim_{n} a_n",
    r"\frac{a+b}{c-d}",
    r"\sqrt{\frac{1}{x}}",
    r"\begin{array}{lr} a & b \\ c & d \end{array}",
    r"x \to y",
    r"a, b",
]

# Formulas whose reduced forms differ, with the reason (see the closing note).
KNOWN_DIFFERENCES = {
    r"x'": "primes",
    r"x''": "primes",
    r"\sin x": "function name element",
    r"\lim_{n} a_n": "function name element",
}

ENTITIES = {
    "it": "\u2062", "af": "\u2061", "ic": "\u2063", "ImaginaryI": "i", "prime": "\u2032",
    "Prime": "\u2033", "tprime": "\u2034", "qprime": "\u2057", "sum": "\u2211", "prod": "\u220f",
    "coprod": "\u2210", "int": "\u222b", "Int": "\u222c", "iiint": "\u222d", "oint": "\u222e",
    "lang": "\u27e8", "rang": "\u27e9", "OverBar": "\u203e", "UnderBar": "_", "breve": "\u02d8",
    "caron": "\u02c7", "dot": "\u02d9", "DoubleDot": "\u00a8", "TripleDot": "\u20db",
    "RightArrow": "\u2192", "Vert": "\u2016", "CenterDot": "\u00b7",
}
INVISIBLE = {"\u2061", "\u2062", "\u2063", "\u2064"}
WRAPPERS = {"mrow", "math", "semantics", "mstyle", "root"}
TOKENS = {"mi", "mn", "mo", "mtext", "ms"}
# Characters that the two write differently for the same symbol.
SAME_CHARACTER = {"\u2212": "-", "\u02c6": "^", "\u02dc": "~", "\u00af": "\u203e",
                  "\u20d7": "\u2192", "\u0302": "^", "\u0303": "~", "\u0307": "\u02d9"}


def decode_entities(text):
    def replace(match):
        name = match.group(1)
        if name in ("lt", "gt", "amp", "quot", "apos"):
            return match.group(0)
        if name.startswith("#x"):
            return chr(int(name[2:], 16))
        if name.startswith("#"):
            return chr(int(name[1:]))
        return ENTITIES.get(name, match.group(0))
    return re.sub(r"&([#A-Za-z0-9]+);", replace, text)


def reduce(mathml):
    root = ET.fromstring("<root>" + decode_entities(mathml) + "</root>")
    items = []

    def walk(element):
        tag = element.tag.split("}")[-1]
        if tag == "annotation" or tag == "none":
            return
        if tag in TOKENS:
            text = "".join(element.itertext()).strip()
            text = "".join(SAME_CHARACTER.get(c, c) for c in text)
            if text and not all(c in INVISIBLE for c in text):
                items.append(tag + ":" + text)
            return
        if tag not in WRAPPERS:
            items.append("<" + tag + ">")
        for child in element:
            walk(child)
        if tag not in WRAPPERS:
            items.append("</" + tag + ">")

    walk(root)
    return " ".join(items)


def ours(zpa):
    quoted = ", ".join("'" + f.replace("\\", "\\\\").replace("'", "''") + "'" for f in FORMULAS)
    program = ("f = {" + quoted + "};\n"
               "for k = 1:length(f)\n  fprintf('%s\\n', char(utf8encode(latex2mathml(f{k}))));\nend\n")
    out = subprocess.run([zpa, "-e", program], capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    if len(lines) != len(FORMULAS):
        sys.exit("latex2mathml gave %d lines for %d formulas:\n%s" % (len(lines), len(FORMULAS),
                                                                     out.stdout + out.stderr))
    return lines


def pandocs():
    source = "\n\n".join("$$" + f + "$$" for f in FORMULAS) + "\n"
    out = subprocess.run(["pandoc", "-f", "latex", "-t", "html", "--mathml"], input=source,
                         capture_output=True, text=True, check=True)
    found = re.findall(r"<math.*?</math>", out.stdout, re.S)
    if len(found) != len(FORMULAS):
        sys.exit("pandoc gave %d formulas for %d" % (len(found), len(FORMULAS)))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if shutil.which("pandoc") is None:
        print("pandoc is not installed: comparison skipped")
        return 77
    failures = 0
    for formula, a, b in zip(FORMULAS, ours(sys.argv[1]), pandocs()):
        ra, rb = reduce(a), reduce(b)
        known = formula in KNOWN_DIFFERENCES
        if (ra == rb) == known:
            failures += 1
            print("%s %s\n  latex2mathml: %s\n  pandoc:       %s" %
                  ("unexpected difference:" if not known else "no longer differs:", formula, ra, rb))
        elif known:
            print("known difference (%s): %s" % (KNOWN_DIFFERENCES[formula], formula))
    print("%d formulas, %d equal, %d known differences, %d failures" %
          (len(FORMULAS), len(FORMULAS) - len(KNOWN_DIFFERENCES), len(KNOWN_DIFFERENCES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

# Closing note: the known differences.
# - primes: latex2mathml writes "x'" as a superscript,
#   <msup><mi>x</mi><mo>&prime;</mo></msup> (and "x''" with &Prime;);
#   pandoc writes the prime as an identifier after the base, <mi>x</mi>
#   <mi>′</mi>, without a script element.
# - function name element: latex2mathml writes function names as
#   identifiers applied to their operand (<mi>sin</mi><mo>&af;</mo>, and
#   <munder><mi>lim</mi>...</munder> for limits); pandoc writes them as
#   operators (<mo>sin</mo>, <munder><mo>lim</mo>...</munder>).
# Equal after the reduction, but written differently: pandoc marks
# delimiters and accents with form and stretchy attributes of its own,
# writes combining characters for accents (U+0307 for \dot where
# latex2mathml has &dot;, U+02D9) and leaves out the invisible times and
# function application operators that latex2mathml writes between operands.
