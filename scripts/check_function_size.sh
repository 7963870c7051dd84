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
# record), then a body (or `try`, a body and its handlers), ';' or
# '= ...', with qualifiers, `noexcept(...)` and a `requires` clause between
# the list and the body; an operator function is named by its operator
# ("operator()", "operator=="), a conversion function by its type; its
# parameters are the list's top-level commas plus one (a template's <...>,
# a "<" after a name, counts once); its length runs from the line of its
# opening brace to that of its closing one (the last handler's). A lambda,
# wherever it stands, is a function of its own, measured the same way and
# named by the variable it initialises. A macro is no way around the rule:
# a `#define` of more than 30 lines fails unless MACRO_DATA lists it as a
# list of data, which a function does not run.
#
# What this check cannot see (it reads tokens, not the compiler's tree): a
# body a macro writes, or one whose brackets a macro opens or closes; a
# parameter list a macro or a type alias of a function type hides; a "<"
# after a name inside a default argument, read as a template's bracket
# (`int a = kLimit < 2, ...` counts the parameters after it as one).
# Usage: check_function_size.sh [ROOT]
# KX_PYTHON names the Python interpreter to run (default: python3).
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec "${KX_PYTHON:-python3}" - "$root" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import re, sys

root = sys.argv[1]
sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, sys.argv[2])
from product_sources import blank, product_sources  # noqa: E402

SKIPPED = ("lib/linalg/lapack/",)
MAX_LINES = 200
MAX_PARAMETERS = 10
MAX_MACRO_LINES = 30

# Long macros that are lists of data, not code: file, macro -> why.
MACRO_DATA = {
    ("engine/status/status.h", "KX_INTERPRETER_ERRORS"): "the interpreter's error codes, one a line",
    ("engine/status/status.h", "KX_FRAMEWORK_ERRORS"): "the framework's error codes, one a line",
    ("engine/status/status.h", "KX_OTHER_CODES"): "the control codes and answers, one a line",
    ("engine/extensions/extension_abi.cpp", "KX_SERVICE_SLOTS"):
        "the extension interface's service slots, one a line",
}

# Long bodies kept on purpose: file, function -> why.
LONG = {
    ("engine/machine/vm.cpp", "RunBytecode"):
        "the machine's dispatch: one switch over the opcodes; what follows an instruction's "
        "outcome lies in functions of its own",
    ("engine/machine/vm_register_run.cpp", "RunScalarLoop"):
        "a register program's dispatch: one label a register operation, through a table of "
        "labels; its preparation lies in functions of its own",
}

# Long parameter lists kept on purpose: file, function -> why.
WIDE = {
    ("engine/machine/services.h", "ServiceGetFunctionSignature"):
        "a service slot: the argument list of the extension header",
    ("engine/machine/services.cpp", "ServiceGetFunctionSignature"):
        "a service slot: the argument list of the extension header",
    ("engine/machine/services.h", "ServiceGetNumericArgsSameSize"):
        "a service slot: the argument list of the extension header",
    ("engine/machine/services.cpp", "ServiceGetNumericArgsSameSize"):
        "a service slot: the argument list of the extension header",
    ("graphics/render/recording_table.cpp", "RecDrawImage"):
        "the image slot of the drawing function table, whose form every backend shares",
    ("shell/drawing/cairo_table.cpp", "CairoDrawImage"):
        "the image slot of the drawing function table, whose form every backend shares",
    ("engine/machine/array/convolution.cpp", "Convolve2Outputs"):
        "the always-inlined inner step of the 2-D convolution: its bounds are the loop's",
    ("engine/array_kernels/radix_sort.h", "RadixSortRealWithPositions"):
        "a sort kernel: values, positions and the four scratch arrays its caller owns",
    ("engine/array_kernels/radix_sort.cpp", "RadixSortRealWithPositions"):
        "a sort kernel: values, positions and the four scratch arrays its caller owns",
    ("engine/compiler/lexer.h", "ParseVariableName"):
        "the name reader of every declaration form: text, position and the name table",
    ("engine/compiler/lexer.cpp", "ParseVariableName"):
        "the name reader of every declaration form: text, position and the name table",
}

TOKEN = re.compile(r"[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*|\d[\w.']*|::|->|[^\s\w]")
# Words that open a bracket without naming a function.
NOT_FUNCTIONS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype",
                 "catch", "static_assert", "alignas", "noexcept", "throw", "new", "delete",
                 "operator", "defined", "__attribute__", "requires"}


def tokens_of(text):
    """(token, line) pairs of a blanked text; an operator function's name
    is one token ("operator()", "operator==", "X::operator new[]")."""
    result = []
    line = 1
    position = 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", position, m.start())
        position = m.start()
        result.append((m.group(0), line))
    return merge_operator_names(result)


def merge_operator_names(tokens):
    merged, k = [], 0
    while k < len(tokens):
        t, line = tokens[k]
        k += 1
        if t.split("::")[-1].strip() == "operator" and k < len(tokens):
            if [x for x, _ in tokens[k:k + 2]] in (["(", ")"], ["[", "]"]):
                t, k = t + tokens[k][0] + tokens[k + 1][0], k + 2
            elif tokens[k][0] in ("new", "delete"):
                t, k = t + " " + tokens[k][0], k + 1
                if [x for x, _ in tokens[k:k + 2]] == ["[", "]"]:
                    t, k = t + "[]", k + 2
            else:
                while k < len(tokens) and not re.match(r"[\w(]", tokens[k][0]):
                    t, k = t + tokens[k][0], k + 1
        merged.append((t, line))
    return merged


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
    for k, t in enumerate(inner):
        if t in "([{":
            level += 1
        elif t in ")]}":
            level -= 1
        elif level == 0 and t == "<" and k > 0 and re.match(r"[A-Za-z_]", inner[k - 1]):
            angle += 1  # a template's arguments: a "<" after a name, not a comparison
        elif level == 0 and t == ">" and angle > 0:
            angle -= 1
        elif level == 0 and angle == 0 and t == ",":
            count += 1
    return count


def after_specifiers(tokens, j):
    """The token after a parameter list's specifiers: qualifiers,
    `noexcept(...)`, and a `requires` clause up to the body or ';'."""
    while j < len(tokens):
        t = tokens[j][0]
        if t in ("const", "noexcept", "override", "final", "&", "&&", "volatile"):
            j += 1
            if t == "noexcept" and j < len(tokens) and tokens[j][0] == "(":
                j = closing(tokens, j) + 1
        elif t == "requires":
            j += 1
            while j < len(tokens) and tokens[j][0] not in ("{", ";", "->", "="):
                j = closing(tokens, j) + 1 if tokens[j][0] in "([" else j + 1
        else:
            return j
    return j


def body_extent(tokens, j):
    """(opening, closing) token of a body at j: a brace, or `try`, a
    constructor's initializers, a brace and the handlers after it."""
    if tokens[j][0] != "try":
        return j, closing(tokens, j)
    start = j + 1
    while start < len(tokens) and tokens[start][0] != "{":
        start = closing(tokens, start) + 1 if tokens[start][0] in "([" else start + 1
    end = closing(tokens, start)
    while end + 2 < len(tokens) and tokens[end + 1][0] == "catch" and tokens[end + 2][0] == "(":
        handler = closing(tokens, end + 2) + 1
        if handler >= len(tokens) or tokens[handler][0] != "{":
            break
        end = closing(tokens, handler)
    return start, end


# What may stand before a lambda's "[": anything but what a subscript follows.
SUBSCRIPTED = re.compile(r"[A-Za-z_0-9)\]>]")


def lambdas(tokens):
    """(line, name, parameters, lines) of each lambda: "[captures]", an
    optional parameter list and specifiers, then its body."""
    found = []
    for k, (t, line) in enumerate(tokens):
        if t != "[" or (k > 0 and SUBSCRIPTED.match(tokens[k - 1][0]) and
                        tokens[k - 1][0] not in ("return", "co_return", "co_yield")):
            continue
        if k + 1 < len(tokens) and tokens[k + 1][0] == "[":
            continue  # an attribute
        j = closing(tokens, k) + 1
        count = 0
        if j < len(tokens) and tokens[j][0] == "(":
            count = parameter_count(tokens, j, closing(tokens, j))
            j = closing(tokens, j) + 1
        while j < len(tokens) and tokens[j][0] in ("mutable", "constexpr", "consteval", "noexcept",
                                                   "static"):
            j = closing(tokens, j + 1) + 1 if tokens[j][0] == "noexcept" and \
                j + 1 < len(tokens) and tokens[j + 1][0] == "(" else j + 1
        if j < len(tokens) and tokens[j][0] == "->":
            while j < len(tokens) and tokens[j][0] not in ("{", ";", ")"):
                j += 1
        if j >= len(tokens) or tokens[j][0] != "{":
            continue
        end = closing(tokens, j)
        name = "a lambda"
        if k >= 2 and tokens[k - 1][0] == "=" and re.match(r"[A-Za-z_]", tokens[k - 2][0]):
            name = tokens[k - 2][0].split("::")[-1].strip()
        lines = tokens[min(end, len(tokens) - 1)][1] - tokens[j][1] + 1
        found.append((line, name, count, lines))
    return found


def long_macros(text):
    """(line, name, lines) of each #define of more than MAX_MACRO_LINES
    lines."""
    found = []
    for m in re.finditer(r"^[ \t]*#[ \t]*define[ \t]+(\w+)(?:\\\n|[^\n])*", text, re.M):
        lines = m.group(0).count("\n") + 1
        if lines > MAX_MACRO_LINES:
            found.append((text.count("\n", 0, m.start()) + 1, m.group(1), lines))
    return found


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
                j = after_specifiers(tokens, close_k + 1)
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
                declares = j < len(tokens) and tokens[j][0] in ("{", ";", "=", "try")
                if declares and count >= MAX_PARAMETERS:
                    found.append((name_line, simple, "parameters", count))
                if j < len(tokens) and tokens[j][0] in ("{", "try"):
                    start, end = body_extent(tokens, j)
                    if end < len(tokens):
                        lines = tokens[end][1] - tokens[start][1] + 1
                        if lines > MAX_LINES:
                            found.append((name_line, simple, "lines", lines))
                    k = end + 1
                    continue
                if declares:
                    k = j + 1
                    continue
        k += 1
    for line, name, count, lines in lambdas(tokens):
        if count >= MAX_PARAMETERS:
            found.append((line, name, "parameters", count))
        if lines > MAX_LINES:
            found.append((line, name, "lines", lines))
    for line, name, lines in long_macros(text):
        found.append((line, name, "macro", lines))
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
        elif what == "macro" and (rel, name) not in MACRO_DATA:
            print(f"{rel}:{line}: the macro {name} runs {amount} lines, more than "
                  f"{MAX_MACRO_LINES}; make it a function")
            failures += 1
if failures:
    print("check_function_size: split the function, pass records, or list it with its reason",
          file=sys.stderr)
    sys.exit(1)
print("check_function_size: every function is short enough and takes few enough parameters")
PY
