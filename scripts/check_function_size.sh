#!/usr/bin/env bash
# A product function stays short enough to follow and its calls short
# enough to read: a function body of more than 200 lines, or a function
# declared with 10 or more parameters, fails here with its line named,
# unless LONG or WIDE below lists it with the reason it is as it is. Many
# values that travel together go in a record (as DrawMultilineText takes
# LabelInk, LabelContext and TabLayout); a long body is split where a
# reader loses the thread. The folder lib/linalg/lapack mirrors LAPACK's
# own argument lists and is left out.
#
# The check reads every source file with its comments, strings and
# preprocessor lines blanked. A function is a name followed by a bracketed
# parameter list outside any function body (in a file, a namespace or a
# record), then a body, ';' or '= ...'; its parameters are the list's
# top-level commas plus one (a template's <...> counts once); its length
# runs from the line of its opening brace to that of its closing one.
# Usage: check_function_size.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec python3 - "$root" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import re, sys

root = sys.argv[1]
sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, sys.argv[2])
from product_sources import product_sources  # noqa: E402

SKIPPED = ("lib/linalg/lapack/",)
MAX_LINES = 200
MAX_PARAMETERS = 10

# Long bodies kept on purpose: file, function -> why.
LONG = {
    ("engine/core/ops_table.cpp", "BuildTable"): "a table of operation rows, one line each",
    ("engine/core/vm.cpp", "RunBytecode"):
        "the machine's dispatch: one switch over the opcodes; what follows an instruction's "
        "outcome lies in functions of its own",
    ("engine/core/vm_register_run.cpp", "RunScalarLoop"):
        "a register program's dispatch: one label a register operation, through a table of "
        "labels; its preparation lies in functions of its own",
}

# Long parameter lists kept on purpose: file, function -> why.
WIDE = {
    ("engine/core/services.h", "ServiceGetFunctionSignature"):
        "a service slot: the argument list of the extension header",
    ("engine/core/services.cpp", "ServiceGetFunctionSignature"):
        "a service slot: the argument list of the extension header",
    ("engine/core/services.h", "ServiceGetNumericArgsSameSize"):
        "a service slot: the argument list of the extension header",
    ("engine/core/services.cpp", "ServiceGetNumericArgsSameSize"):
        "a service slot: the argument list of the extension header",
    ("graphics/render/recording_table.cpp", "RecDrawImage"):
        "the image slot of the drawing function table, whose form every backend shares",
    ("shell/drawing/cairo_table.cpp", "CairoDrawImage"):
        "the image slot of the drawing function table, whose form every backend shares",
    ("engine/array/convolution.cpp", "Convolve2Outputs"):
        "the always-inlined inner step of the 2-D convolution: its bounds are the loop's",
    ("engine/array/kernels/radix_sort.h", "RadixSortRealWithPositions"):
        "a sort kernel: values, positions and the four scratch arrays its caller owns",
    ("engine/array/kernels/radix_sort.cpp", "RadixSortRealWithPositions"):
        "a sort kernel: values, positions and the four scratch arrays its caller owns",
    ("engine/frontend/lexer.h", "ParseVariableName"):
        "the name reader of every declaration form: text, position and the name table",
    ("engine/frontend/lexer.cpp", "ParseVariableName"):
        "the name reader of every declaration form: text, position and the name table",
}

TOKEN = re.compile(r"[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*|\d[\w.']*|::|->|[^\s\w]")
# Words that open a bracket without naming a function.
NOT_FUNCTIONS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype",
                 "catch", "static_assert", "alignas", "noexcept", "throw", "new", "delete",
                 "operator", "defined", "__attribute__", "requires"}


# What the check blanks: preprocessor lines (with their continuations),
# comments, raw strings, strings and character literals (a quote after a
# digit separates digits).
BLANKED = re.compile(r"""^[ \t]*\#(?:[^\n]|\\\n)*"""
                     r"""|//[^\n]*|/\*.*?(?:\*/|\Z)"""
                     r"""|\bR"([^(\s]*)\(.*?\)\1"|"(?:[^"\\\n]|\\.)*"?"""
                     r"""|(?<!\d)'(?:[^'\\\n]|\\.)*'?""", re.M | re.S)


def blank(text):
    """The text with comments, string and character literals and
    preprocessor lines turned to spaces; line breaks stay."""
    return BLANKED.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def tokens_of(text):
    """(token, line) pairs of a blanked text."""
    result = []
    line = 1
    position = 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", position, m.start())
        position = m.start()
        result.append((m.group(0), line))
    return result


def closing(tokens, k):
    """The index of the bracket that closes the one at k; the end of the
    tokens when none does."""
    level = 0
    while k < len(tokens):
        t = tokens[k][0]
        if t in "([{":
            level += 1
        elif t in ")]}":
            level -= 1
            if level == 0:
                return k
        k += 1
    return k


def parameter_count(tokens, open_k, close_k):
    """The parameters between a list's brackets: top-level commas, with
    template argument lists (<...>) counted as one."""
    if close_k == open_k + 1:
        return 0
    inner = [t for t, _ in tokens[open_k + 1:close_k]]
    if inner == ["void"]:
        return 0
    count, level, angle = 1, 0, 0
    for t in inner:
        if t in "([{":
            level += 1
        elif t in ")]}":
            level -= 1
        elif level == 0 and t == "<":
            angle += 1
        elif level == 0 and t == ">" and angle > 0:
            angle -= 1
        elif level == 0 and angle == 0 and t == ",":
            count += 1
    return count


def scan(rel, text):
    """(line, name, what) of each rule the file breaks."""
    tokens = tokens_of(blank(text))
    found = []
    k = 0
    # Brace levels that hold declarations (namespaces, records, linkage
    # blocks): a function's body is skipped whole.
    while k < len(tokens):
        t, line = tokens[k]
        if t == "(" and k > 0:
            name, name_line = tokens[k - 1]
            simple = name.split("::")[-1].strip()
            if (re.match(r"[A-Za-z_~]", name) and name not in NOT_FUNCTIONS and
                    simple not in NOT_FUNCTIONS and
                    (k < 2 or tokens[k - 2][0] not in (".", "->", "=", "return", "(", ","))):
                close_k = closing(tokens, k)
                # What follows the list: qualifiers, a trailing type, an
                # initializer list, then a body, or ';' / '= ...;'.
                j = close_k + 1
                while j < len(tokens) and tokens[j][0] in ("const", "noexcept", "override",
                                                           "final", "&", "&&", "volatile"):
                    j += 1
                if j < len(tokens) and tokens[j][0] == "->":
                    while j < len(tokens) and tokens[j][0] not in ("{", ";", "="):
                        j += 1
                if j < len(tokens) and tokens[j][0] == ":":
                    # A constructor's initializers: name(...) or name{...}.
                    j += 1
                    while j < len(tokens) and tokens[j][0] != "{":
                        j = closing(tokens, j) + 1 if tokens[j][0] in "([" else j + 1
                        if j < len(tokens) and tokens[j][0] == "{" and tokens[j - 1][0] not in (",", ")"):
                            j = closing(tokens, j) + 1
                        if j < len(tokens) and tokens[j][0] == ",":
                            j += 1
                count = parameter_count(tokens, k, close_k)
                declares = j < len(tokens) and tokens[j][0] in ("{", ";", "=")
                if declares and count >= MAX_PARAMETERS:
                    found.append((name_line, simple, "parameters", count))
                if j < len(tokens) and tokens[j][0] == "{":
                    end = closing(tokens, j)
                    if end < len(tokens):
                        lines = tokens[end][1] - tokens[j][1] + 1
                        if lines > MAX_LINES:
                            found.append((name_line, simple, "lines", lines))
                    k = end + 1
                    continue
                if declares:
                    k = j + 1
                    continue
        k += 1
    return found


failures = 0
for rel, text in product_sources(root, (".h", ".cpp")):
    if rel.startswith(SKIPPED):
        continue
    for line, name, what, amount in scan(rel, text):
        if what == "lines" and (rel, name) not in LONG:
            print(f"{rel}:{line}: {name} runs {amount} lines, more than {MAX_LINES}")
            failures += 1
        elif what == "parameters" and (rel, name) not in WIDE:
            print(f"{rel}:{line}: {name} takes {amount} parameters; pass a record")
            failures += 1
if failures:
    print("check_function_size: split the function, pass records, or list it with its reason",
          file=sys.stderr)
    sys.exit(1)
print("check_function_size: every function is short enough and takes few enough parameters")
PY
