#!/usr/bin/env bash
# Status codes are written by name (engine/core/status.h), never as a bare
# number; 0 is success and stays a number. The check reads every source file
# with its comments, strings and character literals blanked and fails on:
#
# 1. a number of two or more digits returned by a function that returns an
#    integer: the whole returned value, or a result branch of a conditional
#    at the top of the return ("return ok ? 0 : N;");
# 2. any number but 0 returned by a function whose results are statuses: one
#    that somewhere returns a name of status.h ("return kErrBadArg;") or a
#    variable named like a status ("return status;"). A lambda is a function
#    of its own: its results are statuses when it returns such a name itself;
# 3. a case label that is a number other than 0 in a switch on a status: a
#    switch whose subject is named like a status ("status", "...Status",
#    "error") or whose other labels name statuses of status.h.
#
# Numbers that are not statuses stay allowed where the table below says so:
# NOT_STATUS lists functions that return int values which are not statuses
# (a digit's value, a count); NOT_STATUS_VALUES lists the one number a
# function returns beside its statuses with a meaning of its own (none
# found, the end). A function is found by its definition at column 0
# ("type Name("). Usage: check_status.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
FOLDERS = ["engine", "lib", "markup", "app", "graphics", "shell", "apps", "include"]

# Functions that return int numbers which are not statuses: file, function, why.
NOT_STATUS = {
    ("engine/text/basen.cpp", "Base64DigitValue"): "the value of a base-64 digit",
    ("engine/frontend/literals.cpp", "Base64Value"): "the value of a base-64 digit",
    ("engine/frontend/literals.cpp", "DigitValue"): "a digit's value, 99 for a non-digit",
    ("engine/text/scanf.cpp", "DigitValue"): "a digit's value, 16 for a non-digit",
    ("engine/text/regex_compile.cpp", "ControlEscape"): "the character of an escape",
    ("lib/numeric/distributions.cpp", "BetaFractionCap"): "a count of iterations",
    ("lib/numeric/special_functions.cpp", "IterationCap"): "a count of iterations",
    ("graphics/figure/figure_controls.cpp", "FieldBase"): "the radix of a number field",
    ("graphics/render/ticks.cpp", "StepFractionDigits"): "a count of digits",
    ("graphics/render/ticks.cpp", "TickMarkCap"): "a count of tick marks",
    ("engine/text/rows.cpp", "DecimalIntegerWidth"): "a count of characters",
    ("lib/numeric/quadrature.cpp", "ToleranceSlot"): "an argument's position",
    ("graphics/render/interact/pointer_events.cpp", "GetFigureCursorKind"): "a cursor shape",
    ("graphics/render/record_reader.cpp", "SaturatingCount"): "a count clamped to int32",
    ("shell/gtk/gtk_input.cpp", "KeyCodeOfKeyval"): "a character code",
}

# The one number a status function returns beside its statuses, with a
# meaning of its own: file, function, number, what it means.
NOT_STATUS_VALUES = {
    ("engine/frontend/lookup.cpp", "Resolve", "-1"): "nothing by that name: the callers raise "
                                                     "the not-found error that fits",
    ("engine/text/display.cpp", "NextElementRecord", "1"): "the end of the container's records",
    ("engine/text/printf.cpp", "SprintfPlainDecimals", "-1"): "the short path does not apply",
    ("shell/menus/menu_tree.cpp", "RunApplicationEntry", "-1"): "no such command",
    ("shell/menus/menu_tree.cpp", "RunPlotChoice", "-1"): "no such command",
    ("shell/menus/menu_tree.cpp", "RunStandardCommand", "-1"): "no such command",
}

INT_TYPES = {"int", "int32_t", "int64_t", "long", "unsigned", "uint32_t"}
# A definition opens at column 0: "type Name(" (with qualifiers before the type).
DEFINITION = re.compile(r"^(?:(?:static|inline|constexpr|extern)\s+)*"
                        r"([A-Za-z_][\w:<>]*(?:\s*[*&])?)\s+(?:[\w:]+::)?(\w+)\s*\(")
KEYWORDS = {"return", "else", "case", "if", "while", "for", "switch", "do", "using", "namespace"}
TOKEN = re.compile(r"[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*|\d[\w.']*|::|->|[^\s\w]")
NUMBER = re.compile(r"\d+$")
STATUS_SUBJECT = re.compile(r"^(?:\w+(?:\.|->))*(?:status|\w*Status|error|errorCode)$")

# The names of status.h: every enumerator there.
with open(os.path.join(root, "engine/core/status.h")) as f:
    STATUS_NAMES = set(re.findall(r"^\s*(k\w+)\s*=", f.read(), re.M))


def blank(text):
    """The text with comments, string and character literals and
    preprocessor lines turned to spaces; line breaks stay."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            j = i
            while j < n and (text[j] != "\n" or text[j - 1] == "\\"):
                j += 1
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
            continue
        if c == "\n":
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isdigit())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                out[k] = " "
            i = j + 1
        else:
            i += 1
    return "".join(out)


def result_branches(tokens):
    """The parts of a return's expression that are its results: the whole
    expression, or each branch of a conditional at its top level."""
    parts, current, depth, after_separator = [], [], 0, []
    separators = []
    for t in tokens:
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        if depth == 0 and t in ("?", ":"):
            parts.append(current)
            separators.append(t)
            current = []
            continue
        current.append(t)
    parts.append(current)
    if len(parts) == 1:
        return parts
    # A part is a result when a separator stands before it and no "?" after.
    results = []
    for k in range(1, len(parts)):
        if k < len(separators) and separators[k] == "?":
            continue
        results.append(parts[k])
    return results


def bare_number(tokens):
    """The number a branch is, as text ("-3"), or None."""
    while len(tokens) >= 2 and tokens[0] == "(" and tokens[-1] == ")":
        tokens = tokens[1:-1]
    if len(tokens) == 2 and tokens[0] == "-" and NUMBER.match(tokens[1]):
        return "-" + tokens[1]
    if len(tokens) == 1 and NUMBER.match(tokens[0]):
        return tokens[0]
    return None


def names_status(tokens):
    """Whether a branch is a status by its name: a name of status.h, or a
    variable named like a status."""
    if len(tokens) != 1:
        return False
    return tokens[0].split("::")[-1] in STATUS_NAMES or bool(STATUS_SUBJECT.match(tokens[0]))


class Scope:
    """A function, a lambda or a switch: what the check gathers inside it."""

    def __init__(self, kind, depth, name="", return_type="", subject=""):
        self.kind, self.depth = kind, depth
        self.name, self.return_type, self.subject = name, return_type, subject
        self.returns = []       # (line, number) for each bare number returned
        self.returns_status = False
        self.labels = []        # (line, number) for each bare number label
        self.labels_status = False


def check_file(rel, text):
    failures = []
    code = blank(text)
    starts = {}
    for number, line in enumerate(code.split("\n"), 1):
        m = DEFINITION.match(line)
        if m and m.group(1) not in KEYWORDS:
            starts[number] = (m.group(1), m.group(2))
    tokens = []  # (token, line)
    for number, line in enumerate(code.split("\n"), 1):
        for t in TOKEN.findall(line):
            tokens.append((t, number))

    function = Scope("function", -1)
    scopes = []  # lambdas and switches inside the function, innermost last
    depth = 0

    def close_function(f):
        if f.returns_status and (rel, f.name) not in NOT_STATUS:
            for line, value in f.returns:
                if value == "0" or (rel, f.name, value) in NOT_STATUS_VALUES:
                    continue
                failures.append(f"{rel}:{line}: {f.name} returns {value} beside named "
                                "statuses: return a named status (engine/core/status.h)")

    def close_switch(s):
        if STATUS_SUBJECT.match(s.subject) or s.labels_status:
            for line, value in s.labels:
                if value != "0":
                    failures.append(f"{rel}:{line}: case {value} in a switch on a status: "
                                    "name the status (engine/core/status.h)")

    def innermost(kind):
        for s in reversed(scopes):
            if s.kind == kind:
                return s
        return None

    def returning_scope():
        for s in reversed(scopes):
            if s.kind == "lambda":
                return s
        return function

    i, last_line = 0, 0
    while i < len(tokens):
        t, line = tokens[i]
        if line != last_line:
            for number in range(last_line + 1, line + 1):
                if number in starts:
                    close_function(function)
                    for s in scopes:
                        if s.kind == "lambda":
                            close_function(s)
                    scopes = []
                    return_type, name = starts[number]
                    function = Scope("function", depth, name, return_type)
            last_line = line
        if t == "{":
            # A lambda's body: "[captures](parameters) specifiers -> type {".
            j = i - 1
            while j >= 0 and tokens[j][0] in ("mutable", "noexcept", "constexpr"):
                j -= 1
            k = j
            while k > max(i - 8, 0) and tokens[k][0] not in ("->", ")", "]", ";", "{", "}", "="):
                k -= 1
            if tokens[k][0] == "->":
                j = k - 1
            if j >= 0 and tokens[j][0] == ")":
                k, level = j, 0
                while k >= 0:
                    if tokens[k][0] == ")":
                        level += 1
                    elif tokens[k][0] == "(":
                        level -= 1
                        if level == 0:
                            break
                    k -= 1
                j = k - 1
            if j >= 0 and tokens[j][0] == "]":
                scopes.append(Scope("lambda", depth, function.name, function.return_type))
            depth += 1
        elif t == "}":
            depth -= 1
            while scopes and scopes[-1].depth >= depth:
                s = scopes.pop()
                (close_function if s.kind == "lambda" else close_switch)(s)
        elif t == "switch" and i + 1 < len(tokens) and tokens[i + 1][0] == "(":
            k, level, subject = i + 1, 0, []
            while k < len(tokens):
                if tokens[k][0] == "(":
                    level += 1
                elif tokens[k][0] == ")":
                    level -= 1
                    if level == 0:
                        break
                subject.append(tokens[k][0])
                k += 1
            if k + 1 < len(tokens) and tokens[k + 1][0] == "{":
                scopes.append(Scope("switch", depth, subject="".join(subject[1:])))
        elif t == "case":
            label, k = [], i + 1
            while k < len(tokens) and tokens[k][0] not in (":", ";", "{", "}"):
                label.append(tokens[k][0])
                k += 1
            s = innermost("switch")
            if s is not None:
                value = bare_number(label)
                if value is not None:
                    s.labels.append((line, value))
                elif names_status(label):
                    s.labels_status = True
        elif t == "return":
            expression, k, level = [], i + 1, 0
            while k < len(tokens):
                tk = tokens[k][0]
                if tk in "([{":
                    level += 1
                elif tk in ")]}":
                    level -= 1
                if (tk == ";" and level == 0) or level < 0:
                    break
                expression.append(tk)
                k += 1
            scope = returning_scope()
            for branch in result_branches(expression):
                value = bare_number(branch)
                if value is None:
                    scope.returns_status |= names_status(branch)
                elif (function.return_type in INT_TYPES and len(value.lstrip("-")) >= 2
                      and (rel, function.name) not in NOT_STATUS):
                    failures.append(f"{rel}:{line}: {function.name} returns {value}: "
                                    "return a named status (engine/core/status.h)")
                else:
                    scope.returns.append((line, value))
        i += 1
    close_function(function)
    for s in scopes:
        (close_function if s.kind == "lambda" else close_switch)(s)
    return failures


failures = []
for top in FOLDERS:
    for dirpath, dirs, names in os.walk(os.path.join(root, top)):
        dirs.sort()
        for name in sorted(names):
            if not name.endswith((".cpp", ".h", ".c")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            with open(path, errors="replace") as f:
                failures.extend(check_file(rel, f.read()))
for failure in failures:
    print(failure)
if failures:
    print(f"check_status: {len(failures)} bare status number(s)")
    sys.exit(1)
print("check_status: no bare status numbers")
PY
