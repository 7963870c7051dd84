#!/usr/bin/env bash
# Status codes are returned by name (engine/core/status.h), never as a bare
# number: this check fails on a return statement whose value, or a branch of
# whose conditional ("return ok ? 0 : N;"), is a number of two or more digits
# in a function returning an integer, unless the function is listed below as
# returning something that is not a status. Usage: check_status.sh [ROOT]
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

INT_TYPES = {"int", "int32_t", "int64_t", "long", "unsigned", "uint32_t"}
# A returned number: the whole value, or a branch of a conditional (after
# "?" up to ":", or after the last ":").
RETURN = re.compile(r"\breturn\s+(?:[^;]*?[?:]\s*)?(-?\d{2,})\s*[;:]")
# A definition opens at column 0: "type Name(" (with qualifiers before the type).
DEFINITION = re.compile(r"^(?:(?:static|inline|constexpr|extern)\s+)*"
                        r"([A-Za-z_][\w:<>]*(?:\s*[*&])?)\s+(?:[\w:]+::)?(\w+)\s*\(")
KEYWORDS = {"return", "else", "case", "if", "while", "for", "switch", "do", "using", "namespace"}

failures = []
for top in FOLDERS:
    for dirpath, _, names in os.walk(os.path.join(root, top)):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h", ".c")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            returnType, function = "", ""
            with open(path, errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = DEFINITION.match(line)
                    if m and m.group(1) not in KEYWORDS:
                        returnType, function = m.group(1), m.group(2)
                    for r in RETURN.finditer(line):
                        if returnType not in INT_TYPES:
                            continue  # a char, a double, a byte: not a status
                        if (rel, function) in NOT_STATUS:
                            continue
                        failures.append(f"{rel}:{number}: {function} returns {r.group(1)}: "
                                        "return a named status (engine/core/status.h)")
for failure in failures:
    print(failure)
if failures:
    print(f"check_status: {len(failures)} bare status number(s) in return statements")
    sys.exit(1)
print("check_status: no bare status numbers")
PY
