#!/usr/bin/env bash
# Status codes are written by name (engine/status/status.h), never as a bare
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
#    "error") or declared `Status` by the function, or whose other labels
#    name statuses of status.h;
# 4. a number other than 0 compared (== or !=) with a status: a variable
#    named like a status, or any variable the function declares `Status`
#    (its parameters included), on either side of the comparison, in any
#    statement (a `return` too); a status's `.code()` counts as the status,
#    and so does an integer initialised with it (`int32_t c = s.code();`);
# 5. a number made a status (`Status::FromCode(`, `bit_cast<Status>`; the
#    type refuses a cast or `Status{N}`) outside the doors CASTS lists with
#    their reasons;
# 6. a function declared int or int32_t that returns a code of one of the
#    subsystems' own code types (CODE_TYPES: the XML parser's, the TeX
#    converter's, the markup converter's, the regular expressions', the
#    base-n decoders'): such a function returns its code type, whose use
#    the compiler then watches;
# 7. a status that leaves its type where the compiler lets it: kept in an
#    integer or a bool (`int x = F();`, F a function declared only to return
#    Status), dropped through `std::ignore =`, folded by `(void)(...)`, or
#    tested by an `if` with an empty body, its bits copied out of a
#    variable declared `Status` (`memcpy`, `memmove`, `std::bit_cast`,
#    `reinterpret_cast`), or folded by `!` into a value that is stored or
#    returned (`int x = !F();`), declared `[[maybe_unused]]`, or tested by
#    a statement that drops the answer (`F() ? a : b;`, `F() && x;`; the
#    compiler refuses `F() == 0;`, `F().code();` and `static_cast<bool>(F());`).
#    A status leaves its type by `return`, a check, `.code()` or `(void)`
#    with a reason;
# 8. a status stored and stored again with no read between: a variable the
#    function declares `Status`, stored by a statement of its own (or
#    initialised by its declaration, or stored under an `if` or `else`
#    without braces) and then assigned by a statement of its own, in one
#    straight run of statements (no brace, label, jump or other mention of
#    the variable between; `Status` or a name `using` gives it): the first
#    result is overwritten unseen, as when
#    a step of a chain "if (status == 0) status = B();" lost its guard. A
#    store in both arms of an `if` and its `else`, a second store after a
#    comma, a store through `std::tie`, and the address of the variable kept
#    or a reference bound to it (a store through either goes unseen) count
#    the same. A declaration's
#    initial success (`= kOk`) is no step's result: storing over it is fine;
# 9. a call discarded by `(void)` (or `static_cast<void>`) without its
#    reason beside it: a `//`
#    comment on a line of its statement (`(void)F();  // why`), or one that
#    ends on the line right above the statement, where a reason goes that
#    does not fit beside the call; not below it, nor further up.
#
# Numbers that are not statuses stay allowed where the table below says so:
# NOT_STATUS lists functions that return int values which are not statuses
# (a digit's value, a count). A function is found by its definition at
# column 0 ("type Name(").
#
# What this check cannot see (it reads names and statements, not types):
# a status kept in a record's field and stored there twice (a field is no
# variable the function declares); a status reached through a pointer or a
# reference handed in from elsewhere, or returned by a function whose name
# some declaration also gives another result type; a status's number copied
# on (`int32_t c = s.code(); int32_t d = c;`) and compared as the copy of a
# copy; a number made a status by `memcpy` into it.
#
# Usage: check_status.sh [ROOT]
# KX_PYTHON names the Python interpreter to run (default: python3).
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec "${KX_PYTHON:-python3}" - "$root" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import os, re, sys

root = sys.argv[1]
sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, sys.argv[2])
from product_sources import product_sources  # noqa: E402

# Functions that return int numbers which are not statuses: file, function, why.
NOT_STATUS = {
    ("engine/text_kernels/basen.cpp", "Base64DigitValue"): "the value of a base-64 digit",
    ("engine/compiler/literals.cpp", "Base64Value"): "the value of a base-64 digit",
    ("engine/compiler/literals.cpp", "DigitValue"): "a digit's value, 99 for a non-digit",
    ("engine/streams/scanf.cpp", "DigitValue"): "a digit's value, 16 for a non-digit",
    ("engine/text_kernels/regex_compile.cpp", "ControlEscape"): "the character of an escape",
    ("lib/numeric/distributions.cpp", "BetaFractionCap"): "a count of iterations",
    ("lib/numeric/special_functions.cpp", "IterationCap"): "a count of iterations",
    ("graphics/figure/figure_controls.cpp", "FieldBase"): "the radix of a number field",
    ("graphics/render/ticks.cpp", "StepFractionDigits"): "a count of digits",
    ("graphics/render/ticks.cpp", "TickMarkCap"): "a count of tick marks",
    ("engine/streams/rows.cpp", "DecimalIntegerWidth"): "a count of characters",
    ("lib/numeric/quadrature.cpp", "ToleranceSlot"): "an argument's position",
    ("graphics/render/interact/pointer_events.cpp", "GetFigureCursorKind"): "a cursor shape",
    ("graphics/render/record_reader.cpp", "SaturatingCount"): "a count clamped to int32",
    ("shell/gtk/gtk_input.cpp", "KeyCodeOfKeyval"): "a character code",
}

# The doors where a number becomes a status on purpose (`Status::FromCode`):
# file, function, why.
CASTS = {
    ("engine/machine/errors.cpp", "CodeForErrorIdentifier"):
        "the code of a raised error: a known identifier's code, or a user identifier's key",
    ("engine/machine/error_builtins.cpp", "LastErrorCode"):
        "lasterror's record keeps the code of the error as a number",
    ("engine/machine/vm.cpp", "CallBuiltinInstruction"):
        "a hook record's handler answers an int status",
    ("engine/machine/builtins.cpp", "CallHookByName"): "a hook answers an int status",
    ("engine/extensions/extension_calls.cpp", "FinishCall"):
        "an extension library's error code crosses its C interface as an int",
    ("engine/machine/threads.cpp", "LoadExecutionRegisters"):
        "a saved execution state keeps its error code as a number",
}

# The subsystems' own code types: header, enum. Their enumerators are read
# from the headers (a header missing from the tree is skipped).
CODE_TYPES = [
    ("markup/xml_parser.h", "XmlErrorCode"),
    ("markup/tex_reader.h", "TexErrorCode"),
    ("markup/markup_convert.h", "MarkupConvertResult"),
    ("engine/text_kernels/regex_compile.h", "RegexCompileError"),
    ("engine/text_kernels/regex_match.h", "RegexMatchStatus"),
    ("engine/text_kernels/basen.h", "DecodeStatus"),
]
PLAIN_INT_TYPES = {"int", "int32_t"}

INT_TYPES = {"int", "int32_t", "int64_t", "long", "unsigned", "uint32_t"}
# A definition opens at column 0: "type Name(" (with attributes and qualifiers
# before the type).
DEFINITION = re.compile(r"^(?:\[\[[\w:, ()]*\]\]\s*)*(?:(?:static|inline|constexpr|extern)\s+)*"
                        r"([A-Za-z_][\w:<>]*(?:\s*[*&])?)\s+(?:[\w:]+::)?(\w+)\s*\(")
KEYWORDS = {"return", "else", "case", "if", "while", "for", "switch", "do", "using", "namespace",
            "co_return", "throw"}
TOKEN = re.compile(r"[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*|\d[\w.']*|::|->|[^\s\w]")
NUMBER = re.compile(r"\d+$")
STATUS_SUBJECT = re.compile(r"^(?:\w+(?:\.|->))*(?:status|\w*Status|error|errorCode)$")

# The names of status.h: every enumerator there, written out or in a list.
with open(os.path.join(root, "engine/status/status.h")) as f:
    status_text = f.read()
    STATUS_NAMES = set(re.findall(r"^\s*(k\w+)\s*=", status_text, re.M))
    STATUS_NAMES |= set(re.findall(r"\bX\((k\w+),", status_text))

# Each code of a code type: its name -> the type.
CODE_OF = {}
for header, type_name in CODE_TYPES:
    try:
        with open(os.path.join(root, header)) as f:
            text = f.read()
    except FileNotFoundError:
        continue
    m = re.search(r"\benum\s+(?:class\s+)?(?:KX_MUST_USE\s+)?" + type_name + r"\s*:\s*\w+\s*\{(.*?)\}",
                  text, re.S)
    if m:
        for name in re.findall(r"^\s*(k\w+)\s*[=,]", m.group(1), re.M):
            CODE_OF[name] = type_name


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


def closing(tokens, k):
    """The index of the bracket that closes the one at k (or that opens it,
    for a closing one); the end of the tokens when none does."""
    opening = tokens[k] in "([{"
    step, level = (1, 0) if opening else (-1, 0)
    while 0 <= k < len(tokens):
        if tokens[k] in "([{":
            level += step
        elif tokens[k] in ")]}":
            level -= step
        if level == 0:
            return k
        k += step
    return k


def result_branches(tokens):
    """The parts of a return's expression that are its results: the whole
    expression, or each branch of a conditional at its top level."""
    parts, separators, start, k = [], [], 0, 0
    while k < len(tokens):
        if tokens[k] in "([{":
            k = closing(tokens, k)
        elif tokens[k] in ("?", ":"):
            parts.append(tokens[start:k])
            separators.append(tokens[k])
            start = k + 1
        k += 1
    parts.append(tokens[start:])
    # A part is a result when a separator stands before it and no "?" after
    # (a "?" after it makes it the condition of a nested conditional).
    return parts if len(parts) == 1 else [
        parts[k] for k in range(1, len(parts)) if k == len(separators) or separators[k] != "?"]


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
    variable named like a status (its number, ".code()", included)."""
    if tokens[1:] in ([".", "code", "(", ")"], ["->", "code", "(", ")"]):
        tokens = tokens[:1]
    if len(tokens) != 1:
        return False
    return tokens[0].split("::")[-1] in STATUS_NAMES or bool(STATUS_SUBJECT.match(tokens[0]))


def opens_lambda(tokens, k):
    """Whether the brace at k opens a lambda's body:
    "[captures](parameters) specifiers -> type {"."""
    j = k - 1
    while j >= 0 and tokens[j] in ("mutable", "noexcept", "constexpr"):
        j -= 1
    arrow = j
    while arrow > max(k - 8, 0) and tokens[arrow] not in ("->", ")", "]", ";", "{", "}", "="):
        arrow -= 1
    if tokens[arrow] == "->":
        j = arrow - 1
    if j >= 0 and tokens[j] == ")":
        j = closing(tokens, j) - 1
    return j >= 0 and tokens[j] == "]"


def up_to(tokens, k, ends):
    """The tokens from k up to the first of `ends` outside brackets (or a
    bracket that closes one opened before k)."""
    j = k
    while j < len(tokens) and tokens[j] not in ends and tokens[j] not in ")]}":
        j = closing(tokens, j) + 1 if tokens[j] in "([{" else j + 1
    return tokens[k:j]


def is_status_call(tokens, k):
    """Whether token k calls a function of the project declared only to
    return Status (not a member, not another namespace's function)."""
    name = tokens[k]
    if "::" in name and not name.startswith("kx::"):
        return False
    return (name.split("::")[-1] in STATUS_FUNCTIONS and k + 1 < len(tokens) and
            tokens[k + 1] == "(" and (k == 0 or tokens[k - 1] not in (".", "->")))


class Scope:
    """A function, a lambda or a switch: what the check gathers inside it."""

    def __init__(self, kind, depth, name="", return_type="", subject="", line=0):
        self.kind, self.depth, self.line = kind, depth, line
        self.name, self.return_type, self.subject = name, return_type, subject
        self.code_returned = None  # the first code of a code type it returns
        self.returns = []       # (line, number) for each bare number returned
        self.returns_status = False
        self.labels = []        # (line, number) for each bare number label
        self.labels_status = False


class FileCheck:
    """One file's walk: the scopes open at each token and what they hold."""

    def __init__(self, rel, text):
        self.rel, self.failures = rel, []
        code = blank(text)
        self.starts = {}
        self.tokens, self.lines = [], []
        for number, line in enumerate(code.split("\n"), 1):
            m = DEFINITION.match(line)
            if m and m.group(1) not in KEYWORDS:
                self.starts[number] = (m.group(1), m.group(2))
            for t in TOKEN.findall(line):
                self.tokens.append(t)
                self.lines.append(number)
        self.function = Scope("function", -1)
        self.scopes = []  # lambdas and switches in the function, innermost last
        self.depth = 0
        self.declared_status = set()  # the names the function declares `Status`
        self.code_copies = set()  # integers the function initialises with a status's .code()
        self.stored = {}  # a status variable -> the line that stored it, unread since
        self.comma_after = {}  # a status variable -> the comma after its last store
        self.if_arm = {}  # a status variable stored under an if -> (earlier store, end)
        self.conditionals = 0  # "?" seen in the statement whose ":" is still to come

    def fail(self, line, text, where="engine/status/status.h"):
        self.failures.append(f"{self.rel}:{line}: {text} ({where})")

    def close(self, scope):
        if scope.kind == "switch":
            if STATUS_SUBJECT.match(scope.subject) or scope.labels_status:
                for line, value in scope.labels:
                    if value != "0":
                        self.fail(line, f"case {value} in a switch on a status: name the status")
        elif scope.kind == "function" and scope.code_returned is not None:
            code = scope.code_returned
            self.fail(scope.line, f"{scope.name} is declared {scope.return_type} and returns {code}: "
                                  f"return the type {CODE_OF[code]}", "a code type the compiler watches")
        if scope.kind != "switch" and scope.returns_status and (self.rel, scope.name) not in NOT_STATUS:
            for line, value in scope.returns:
                if value != "0":
                    self.fail(line, f"{scope.name} returns {value} beside named statuses: "
                                    "return a named status")

    def start_function(self, line):
        for scope in [self.function] + self.scopes:
            self.close(scope)
        self.scopes = []
        return_type, name = self.starts[line]
        self.function = Scope("function", self.depth, name, return_type, line=line)
        self.declared_status = set()
        self.code_copies = set()
        self.stored = {}
        self.comma_after = {}
        self.if_arm = {}

    def is_status(self, name):
        """Whether a variable is a status: by its name, or declared so."""
        return (bool(STATUS_SUBJECT.match(name)) or name in self.declared_status or
                name in self.code_copies)

    def on_status_type(self, k):
        """Token k names the type Status: a declaration of a variable (kept
        for the comparisons), or a number made a status."""
        tokens, f = self.tokens, self.function
        after = tokens[k + 1] if k + 1 < len(tokens) else ""
        if k >= 1 and tokens[k - 1] == "->":
            return  # a lambda's result type
        if after == "{" or (k >= 2 and tokens[k - 1] == "<" and
                            tokens[k - 2] in ("static_cast", "bit_cast", "std::bit_cast")):
            if (self.rel, f.name) not in CASTS:
                self.fail(self.lines[k], "a number made a status: name the status "
                                         "(or list the place in CASTS with its reason)")
        elif (re.match(r"[A-Za-z_]\w*$", after) and k + 2 < len(tokens) and
              tokens[k + 2] in ("=", ";", ",", ")", "{")):
            self.declared_status.add(after)
            j = k - 1
            while j >= 0 and tokens[j] in ("const", "static", "constexpr", "kx::", "inline"):
                j -= 1
            if j >= 2 and tokens[j - 2:j + 1] == ["maybe_unused", "]", "]"]:
                self.fail(self.lines[k], f"{after} declared [[maybe_unused]]: a status is checked")
        elif (after == "&" and k + 4 < len(tokens) and re.match(r"[A-Za-z_]\w*$", tokens[k + 2]) and
              tokens[k + 3] == "=" and tokens[k + 4] in self.declared_status):
            self.fail(self.lines[k], f"a reference to {tokens[k + 4]} kept: a status stored through it "
                                     "is overwritten unseen", "a status overwritten unseen")

    def on_status_door(self, k):
        """Token k makes a number a status: only at the doors CASTS lists."""
        if (self.rel, self.function.name) not in CASTS:
            self.fail(self.lines[k], "a number made a status: name the status "
                                     "(or list the door in CASTS with its reason)")

    def innermost(self, kind):
        for scope in reversed(self.scopes):
            if scope.kind == kind:
                return scope
        return self.function if kind == "lambda" else None

    def on_brace(self, k):
        if self.tokens[k] == "{":
            if opens_lambda(self.tokens, k):
                f = self.function
                self.scopes.append(Scope("lambda", self.depth, f.name, f.return_type))
            self.depth += 1
            return
        self.depth -= 1
        while self.scopes and self.scopes[-1].depth >= self.depth:
            self.close(self.scopes.pop())

    def on_switch(self, k):
        end = closing(self.tokens, k + 1)
        if end + 1 < len(self.tokens) and self.tokens[end + 1] == "{":
            subject = re.sub(r"(?:\.|->)code\(\)$", "", "".join(self.tokens[k + 2:end]))
            scope = Scope("switch", self.depth, subject=subject)
            scope.labels_status = subject in self.declared_status
            self.scopes.append(scope)

    def on_case(self, k):
        scope = self.innermost("switch")
        if scope is None:
            return
        label = up_to(self.tokens, k + 1, (":", ";"))
        value = bare_number(label)
        if value is not None:
            scope.labels.append((self.lines[k], value))
        scope.labels_status |= names_status(label)

    def on_return(self, k):
        scope, f, line = self.innermost("lambda"), self.function, self.lines[k]
        for branch in result_branches(up_to(self.tokens, k + 1, (";",))):
            value = bare_number(branch)
            if (scope is f and f.return_type in PLAIN_INT_TYPES and len(branch) == 1 and
                    branch[0].split("::")[-1] in CODE_OF and f.code_returned is None):
                f.code_returned = branch[0].split("::")[-1]
            if value is None:
                scope.returns_status |= names_status(branch)
            elif (f.return_type in INT_TYPES and len(value.lstrip("-")) >= 2
                  and (self.rel, f.name) not in NOT_STATUS):
                self.fail(line, f"{f.name} returns {value}: return a named status")
            else:
                scope.returns.append((line, value))

    def on_comparison(self, k):
        """Token k is the '=' of '==' or '!=' (at k - 1): fails on a number
        other than 0 compared with a status."""
        left_end = k - 2
        if left_end >= 4 and self.tokens[left_end - 3:left_end + 1] in CODE_CALLS:
            left_end -= 4  # "status.code() == N" compares the status
        j = left_end
        if j >= 0 and re.match(r"[A-Za-z_]", self.tokens[j]) and self.tokens[j] not in KEYWORDS:
            j -= 1
            while (j >= 1 and self.tokens[j] in (".", "->") and
                   re.match(r"[A-Za-z_]", self.tokens[j - 1]) and self.tokens[j - 1] not in KEYWORDS):
                j -= 2
        left = "".join(self.tokens[j + 1:left_end + 1])
        right_tokens = self.tokens[k + 1:k + 3]
        right = None
        if right_tokens and NUMBER.match(right_tokens[0]):
            right = right_tokens[0]
        elif len(right_tokens) == 2 and right_tokens[0] == "-" and NUMBER.match(right_tokens[1]):
            right = "-" + right_tokens[1]
        if right is not None and right != "0" and self.is_status(left):
            self.fail(self.lines[k], f"{left} compared with {right}: name the status")
            return
        # the number on the left: "3 == status"
        value = self.tokens[k - 2] if k >= 2 else ""
        if k >= 3 and self.tokens[k - 3] == "-":
            value = "-" + value
        m = k + 1
        while m < len(self.tokens) and (self.tokens[m] in (".", "->") or
                                        re.match(r"[A-Za-z_]", self.tokens[m])):
            m += 1
        right_name = "".join(self.tokens[k + 1:m])
        if self.tokens[m - 1:m + 2] == ["code", "(", ")"] and self.tokens[m - 2] in (".", "->"):
            right_name = "".join(self.tokens[k + 1:m - 2])  # "N == status.code()"
            m += 2
        if (NUMBER.match(value.lstrip("-")) and value != "0" and
                (m >= len(self.tokens) or self.tokens[m] != "(") and self.is_status(right_name)):
            self.fail(self.lines[k], f"{right_name} compared with {value}: name the status")

    def on_lost_status(self, k):
        """Fails where a status leaves its type: token k begins the form."""
        tokens, line = self.tokens, self.lines[k]
        t = tokens[k]
        if t == "std::ignore" and k + 1 < len(tokens) and tokens[k + 1] == "=":
            self.fail(line, "a result dropped through std::ignore: check it, or (void) it with "
                            "a reason")
        elif t == "(" and tokens[k + 1:k + 4] == ["void", ")", "("]:
            self.fail(line, "an expression discarded by (void)(...): check the status, or "
                            "(void) the call itself with a reason")
        elif t == "if" and k + 1 < len(tokens) and tokens[k + 1] == "(":
            end = closing(tokens, k + 1)
            calls = any(is_status_call(tokens, j) for j in range(k + 2, end))
            if calls and (tokens[end + 1:end + 2] == [";"] or tokens[end + 1:end + 3] == ["{", "}"]):
                self.fail(line, "an if with an empty body: a status tested and dropped")
        elif (t in KEEPERS and k + 4 < len(tokens) and re.match(r"[A-Za-z_]\w*$", tokens[k + 1])
              and tokens[k + 2] == "=" and is_status_call(tokens, k + 3) and
              tokens[closing(tokens, k + 4) + 1:closing(tokens, k + 4) + 2] in ([";"], [","]) and
              (k == 0 or tokens[k - 1] not in (".", "->", "::"))):
            self.fail(line, f"the status of {tokens[k + 3]} kept as {t} {tokens[k + 1]}: keep it "
                            "as Status")
        elif (t in KEEPERS and re.match(r"[A-Za-z_]\w*$", tokens[k + 1]) and tokens[k + 2] == "=" and
              self.is_status(tokens[k + 3]) and tokens[k + 4:k + 9] in (CODE_CALLS_ENDED)):
            self.code_copies.add(tokens[k + 1])  # its number: compared as the status is

    def on_dropped_test(self, k):
        """Token k calls a status function at the start of a statement:
        fails when the statement tests the status and drops the answer."""
        end = closing(self.tokens, k + 1)
        if self.tokens[end + 1:end + 2] in (["?"], ["&&"], ["||"], ["&"], ["|"]):
            self.fail(self.lines[k], f"the status of {self.tokens[k]} tested and the answer dropped")

    def mentions_status(self, first, last):
        """The first variable declared `Status` among tokens first..last,
        itself (not a member of it), or None."""
        for j in range(first, min(last, len(self.tokens))):
            if (self.tokens[j] in self.declared_status and self.tokens[j - 1] not in (".", "->") and
                    self.tokens[j + 1:j + 2] not in ([".", ], ["->"])):
                return self.tokens[j]
        return None

    def on_status_bits(self, k):
        """Token k copies bits or ties values (memcpy, memmove, bit_cast,
        reinterpret_cast, std::tie): fails when a status variable is among
        its operands."""
        tokens = self.tokens
        j = k + 1
        if j < len(tokens) and tokens[j] == "<":
            while j < len(tokens) and tokens[j] not in (">", ";"):
                j += 1
            j += 1
        if j >= len(tokens) or tokens[j] != "(":
            return
        name = self.mentions_status(j + 1, closing(tokens, j))
        if name is None:
            return
        if tokens[k] == "std::tie":
            self.fail(self.lines[k], f"{name} stored through std::tie: store it by a statement of "
                                     "its own", "a status overwritten unseen")
        else:
            self.fail(self.lines[k], f"the bits of {name} taken by {tokens[k]}: a status leaves its "
                                     "type by .code()")

    def on_not(self, k):
        """Token k is a "!": fails when it folds a status function's result
        into a value that is stored or returned rather than tested."""
        tokens = self.tokens
        if not is_status_call(tokens, k + 1):
            return
        before = tokens[k - 1] if k >= 1 else ";"
        stored = before == "=" and (k < 2 or tokens[k - 2] not in ("=", "!", "<", ">"))
        if stored or before == "return":
            self.fail(self.lines[k], f"the status of {tokens[k + 1]} folded by ! into a value: "
                                     "test it, or keep it as Status")

    def on_address(self, k):
        """Token k is a "&": fails when it takes the address of a status
        variable to keep it (a store through the pointer goes unseen); a
        call's argument is fine."""
        tokens = self.tokens
        if k + 1 >= len(tokens) or tokens[k + 1] not in self.declared_status:
            return
        if tokens[k + 2:k + 3] in ([".", ], ["->"], ["["]):
            return
        if k >= 1 and tokens[k - 1] in ("=", "return", "{"):
            self.fail(self.lines[k], f"the address of {tokens[k + 1]} kept: a status stored "
                                     "through it is overwritten unseen", "a status overwritten unseen")

    def on_status_variable(self, k):
        """Token k names a variable the function declares `Status`: a store
        by a statement of its own, or a mention (a read, a conditional or
        partial store) that ends the straight run."""
        tokens, name = self.tokens, self.tokens[k]
        before = tokens[k - 1] if k >= 1 else ";"
        if before in (".", "->", "::"):
            return
        assigns = tokens[k + 1:k + 2] == ["="] and tokens[k + 2:k + 3] != ["="]
        declared = before.split("::")[-1] in STATUS_TYPES and (k < 2 or tokens[k - 2] in (";", "{", "}"))
        # "status = A(), status = B();": the second store stands alone too.
        after_comma = before == "," and self.comma_after.get(name) == k - 1
        alone = before in (";", "{", "}") or declared or after_comma
        opening = closing(tokens, k - 1) if before == ")" else 0
        under_if = opening >= 1 and tokens[opening - 1] == "if"
        guarded = before == "else" or under_if
        value = up_to(tokens, k + 2, (";", ","))
        if not assigns or not (alone or guarded) or name in value:
            self.stored.pop(name, None)
            return
        if declared and value in (["kOk"], ["{", "}"], ["Status", "{", "}"]):
            self.stored.pop(name, None)  # an initial success, no step's result
            return
        end = k + 2 + len(value)
        self.comma_after[name] = end if tokens[end:end + 1] == [","] else -1
        # A guarded store may leave the earlier value in place: it only
        # becomes the one a store of its own would overwrite, unless the
        # `else` that follows stores too.
        arm = self.if_arm.pop(name, None)
        if alone and name in self.stored:
            self.fail(self.lines[k], f"{name} stored again before the status stored at line "
                                     f"{self.stored[name]} was read: check it first",
                      "a status overwritten unseen")
        elif before == "else" and arm is not None and arm[1] == k - 2 and arm[0] is not None:
            self.fail(self.lines[k], f"{name} stored in both arms of an if before the status "
                                     f"stored at line {arm[0]} was read: check it first",
                      "a status overwritten unseen")
        if under_if:
            self.if_arm[name] = (self.stored.get(name), end)
        self.stored[name] = self.lines[k]

    def closes_conditional(self, t):
        """Follows the conditionals of a statement, token by token: True for
        the ":" of a "?", which, unlike a label's or a case's, goes on with
        the statement."""
        if t == "?":
            self.conditionals += 1
        elif t in (";", "{", "}"):
            self.conditionals = 0
        elif t == ":" and self.conditionals > 0:
            self.conditionals -= 1
            return True
        return False

    def run(self):
        last_line = 0
        for k, t in enumerate(self.tokens):
            for line in range(last_line + 1, self.lines[k] + 1):
                if line in self.starts:
                    self.start_function(line)
            last_line = self.lines[k]
            if t in ("std::ignore", "(", "if") or t in KEEPERS:
                self.on_lost_status(k)
            elif k >= 1 and self.tokens[k - 1] in (";", "{", "}", "else") and is_status_call(self.tokens, k):
                self.on_dropped_test(k)
            if t in BIT_COPIES:
                self.on_status_bits(k)
            elif t == "!":
                self.on_not(k)
            elif t == "&":
                self.on_address(k)
            conditional_goes_on = self.closes_conditional(t)
            if t in self.declared_status:
                self.on_status_variable(k)
            elif t in STRAIGHT_RUN_ENDS and not conditional_goes_on:
                self.stored = {}
            if t in ("{", "}"):
                self.on_brace(k)
            elif t == "switch" and k + 1 < len(self.tokens) and self.tokens[k + 1] == "(":
                self.on_switch(k)
            elif t == "case":
                self.on_case(k)
            elif t == "return":
                self.on_return(k)
            elif t.split("::")[-1] in STATUS_TYPES:
                self.on_status_type(k)
            elif t.endswith("Status::FromCode"):
                self.on_status_door(k)
            elif t == "=" and k >= 2 and self.tokens[k - 1] in ("=", "!") and \
                    self.tokens[k - 2] not in ("=", "!", "<", ">"):
                self.on_comparison(k)
        for scope in [self.function] + self.scopes:
            self.close(scope)
        return self.failures


# The functions declared (or defined) to return Status, and the names some
# other declaration gives another result type: a name in the first set only
# is a status function wherever it is called.
DECLARATION = re.compile(r"^\s*(?:(?:static|inline|constexpr|extern|friend|virtual)\s+)*"
                         r"([A-Za-z_][\w:<>]*(?:\s*[*&])?)\s+(?:[\w:]+::)?(\w+)\s*\(", re.M)
# The names of the status type: Status and the aliases given to it.
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:kx::)?Status\s*;|\btypedef\s+(?:kx::)?Status\s+(\w+)\s*;")
STATUS_TYPES = {"Status"}
status_declared, other_declared = set(), set()
for _, text in product_sources(root):
    code = blank(text)
    for using, typedef in ALIAS.findall(code):
        STATUS_TYPES.add(using or typedef)
    for result, function in DECLARATION.findall(code):
        if result in KEYWORDS or result in ("new", "delete", "throw", "goto"):
            continue
        if result.split("::")[-1] in STATUS_TYPES:
            status_declared.add(function)
        else:
            other_declared.add(function)
STATUS_FUNCTIONS = status_declared - other_declared
# What copies a value's bits, or stores through a tuple of references.
BIT_COPIES = {"memcpy", "std::memcpy", "memmove", "std::memmove", "bit_cast", "std::bit_cast",
              "reinterpret_cast", "std::tie"}
CODE_CALLS = ([".", "code", "(", ")"], ["->", "code", "(", ")"])
CODE_CALLS_ENDED = [call + [";"] for call in CODE_CALLS]
KEEPERS = {"int", "int32_t", "int64_t", "long", "unsigned", "uint32_t", "bool", "auto"}
# Tokens that end a straight run of statements: a block's edges, labels and
# jumps.
STRAIGHT_RUN_ENDS = {"{", "}", "case", "default", "return", "break", "continue", "goto", ":"}

# A call discarded by (void): the call, and a comment that starts a line's
# reason.
DISCARD = re.compile(r"(?:\(\s*void\s*\)|\bstatic_cast\s*<\s*void\s*>\s*\()\s*[A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?(?:\*/|\Z)"
                     r"""|\bR"([^(\s]*)\(.*?\)\1"|"(?:[^"\\\n]|\\.)*"?|(?<!\d)'(?:[^'\\\n]|\\.)*'?""",
                     re.S)


def unexplained_discards(rel, text):
    """Fails each call discarded by (void) with no comment on its
    statement's lines or ending on the line above them."""
    code = blank(text)
    commented = set()
    for m in COMMENT.finditer(text):
        if m.group(0).startswith("//"):
            commented.add(text.count("\n", 0, m.start()) + 1)
    lines = text.split("\n")
    found = []
    for m in DISCARD.finditer(code):
        level, k = 0, m.start()
        while k < len(code):
            if code[k] in "([{":
                level += 1
            elif code[k] in ")]}":
                level -= 1
            elif code[k] == ";" and level <= 0:
                break
            k += 1
        first = code.count("\n", 0, m.start()) + 1
        last = first + code.count("\n", m.start(), k)
        above = first - 1
        comment_above = above in commented and lines[above - 1].lstrip().startswith("//")
        if not comment_above and not any(line in commented for line in range(first, last + 1)):
            found.append(f"{rel}:{first}: a call discarded by (void) without its reason beside "
                         "it: (void)F();  // why, or the line above")
    return found


failures = []
for rel, text in product_sources(root):
    failures.extend(FileCheck(rel, text).run())
    failures.extend(unexplained_discards(rel, text))
for failure in failures:
    print(failure)
if failures:
    print(f"check_status: {len(failures)} status(es) written as numbers, returned as int or "
          "dropped without a reason")
    sys.exit(1)
print("check_status: no bare status numbers, every code returned as its type")
PY
