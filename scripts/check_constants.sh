#!/usr/bin/env bash
# A constant that an engine or framework header declares (a stored-format
# width, an opcode base, a size limit) is declared there only: a second
# declaration of the same name anywhere in the product folders is a copy
# that no compiler ties to the first (in an unnamed namespace or a function
# it even hides the first without a warning), and fails here with its line
# named. A declaration is read in any spelling: a variable of a `k` name
# whatever stands before it (const, constexpr, static, inline, attributes, a
# type of several words) and whatever initialises it (`=`, braces or
# parentheses), each declarator of a declaration (`int kA = 1, kB = 2;`), an
# enumerator of any enum (a record's own, a function's, a scoped one, which
# `using enum` brings in; `enum{` unspaced), a lambda's init capture
# (`[kName = 1]`), or a macro of the name.
# SHARED lists the names declared again on purpose, with why.
#
# What this check cannot see (it reads declarations of k-names as text): a
# copy under another name (`constexpr int kCells = 512;` where the header
# says kShareMinCells), or a name a macro pastes together; a parameter (of
# a function or a template) or a structured binding named like the
# constant; a copy's value in an expression (a bare 1024 where the
# header's name belongs).
# Usage: check_constants.sh [ROOT]
# KX_PYTHON names the Python interpreter to run (default: python3).
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec "${KX_PYTHON:-python3}" - "$root" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import bisect, collections, re, sys

root = sys.argv[1]
sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, sys.argv[2])
from product_sources import blank, product_sources  # noqa: E402

OWNERS = ("engine/", "app/")

# Names declared in more than one place on purpose: name -> why.
SHARED = {
    # The public extension header mirrors the engine's constants for
    # extensions built apart; engine/extensions/extension_abi.cpp ties each
    # mirror to the engine's by static_assert.
    "kBuiltinNameBytes": "extension header mirror, tied by static_assert",
    "kMaxDims": "extension header mirror, tied by static_assert",
    "kNamedArgsAccepted": "extension header mirror, tied by static_assert",
    "kUnboundedArgs": "extension header mirror, tied by static_assert",
    # The number itself, not a format: each library's copy is exact.
    "kPi": "a mathematical constant",
    "kHalfPi": "a mathematical constant",
    # Each long loop polls for a break at its own interval.
    "kPollInterval": "a per-loop tunable",
}

# A variable: at the start of a statement (or after an access label), any
# attributes, then the words of its specifiers and type (a name first), then
# the name and its initialiser or the end of the declaration.
WORD = r"(?:::)?[A-Za-z_]\w*+(?:::\w+)*+(?:\s*<[^;{}()=]*>)?"
VARIABLE = re.compile(r"(?:^|[;{}]|\b(?:public|private|protected)\s*:)\s*"
                      r"(?:(?:\[\[[^\]]*\]\]|alignas\s*\([^)]*\))\s*)*"
                      r"(" + WORD + r"(?:\s*(?:" + WORD + r"|[*&]))*?)"
                      r"\s*\b(k[A-Z]\w*)\s*(?=[=({\[;])")
NOT_TYPES = {"return", "case", "goto", "throw", "else", "do", "delete", "new", "co_return",
             "co_yield", "sizeof", "operator", "using", "namespace", "default"}
# An enum's body, and each enumerator in it. A scoped enum's enumerators
# count only in a file that brings them in by `using enum`.
ENUM = re.compile(r"\benum\b(\s+(?:class|struct)\s+(\w+))?[^;{}()]*\{([^}]*)\}")
USING_ENUM = re.compile(r"\busing\s+enum\s+(?:[\w:]*::)?(\w+)")
ENUMERATOR = re.compile(r"(?:^|,)\s*(k[A-Z]\w*)\b")
# A lambda's captures; an init capture of a k-name among them.
CAPTURES = re.compile(r"\[([^\[\]]*)\]\s*(?=[({]|mutable\b)")
INIT_CAPTURE = re.compile(r"^\s*&?\s*(k[A-Z]\w*)\s*[={(]")
MACRO = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(k[A-Z]\w*)\b", re.M)
INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]", re.M)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def scopes(code):
    """(offset, kinds) at each brace: the kinds of the braces open after
    it, outermost first: "namespace" (a named one or a linkage block),
    "unnamed" (an unnamed namespace) or "other"."""
    events, stack = [(0, ())], []
    for m in re.finditer(r"[{}]", code):
        if m.group(0) == "{":
            before = code[max(0, m.start() - 200):m.start()]
            if re.search(r"\bnamespace\s*$", before):
                stack.append("unnamed")
            elif re.search(r"\bnamespace\s+[\w:]+\s*$|\bextern\s*$", before):
                stack.append("namespace")
            else:
                stack.append("other")
        elif stack:
            stack.pop()
        events.append((m.end(), tuple(stack)))
    return events


def scope_at(events, offset):
    return events[bisect.bisect_right(events, (offset, ("~",))) - 1][1]


def later_declarators(code, start):
    """(name, offset) of each k-name declared after a top-level comma of
    the declaration whose first declarator's name ends at start."""
    found, level, k = [], 0, start
    while k < len(code):
        c = code[k]
        if c in "([{":
            level += 1
        elif c in ")]}":
            level -= 1
            if level < 0:
                break
        elif c == ";" and level == 0:
            break
        elif c == "," and level == 0:
            m = re.compile(r"\s*[*&]*\s*(k[A-Z]\w*)\s*(?=[=({\[;,])").match(code, k + 1)
            if m:
                found.append((m.group(1), m.start(1)))
        k += 1
    return found


def declarations(text):
    """(name, line, form) of each declaration of a k-name in a file; form
    is "extern" for a declaration that says it is defined elsewhere,
    "external" for a definition that may be that one (outside an unnamed
    namespace and any function or record, not static), "member" for an
    enumerator of a record's or a function's own enum, else "own"."""
    code = blank(text)
    events = scopes(code)
    for m in VARIABLE.finditer(code):
        words = m.group(1).split()
        if words[0] in NOT_TYPES:
            continue
        where = scope_at(events, m.start(2))
        if "extern" in words:
            form = "extern"
        elif all(kind == "namespace" for kind in where) and "static" not in words:
            form = "external"
        else:
            form = "own"
        yield m.group(2), line_of(code, m.start(2)), form
        for name, offset in later_declarators(code, m.end(2)):
            yield name, line_of(code, offset), form
    brought_in = set(USING_ENUM.findall(code))
    for m in ENUM.finditer(code):
        if m.group(1) and m.group(2) not in brought_in:
            continue  # a scoped enum's names stay in their scope
        # A record's or a function's own enumerator is a copy where it
        # hides a header's constant, but no header constant itself.
        form = "member" if any(kind == "other" for kind in scope_at(events, m.start())) else "own"
        for e in ENUMERATOR.finditer(m.group(3)):
            yield e.group(1), line_of(code, m.start(3) + e.start(1)), form
    for m in CAPTURES.finditer(code):
        for item in m.group(1).split(","):
            c = INIT_CAPTURE.match(item)
            if c:
                yield c.group(1), line_of(code, m.start(1)), "own"
    for m in MACRO.finditer(blank(text, keep_directives=True)):
        yield m.group(1), line_of(text, m.start(1)), "own"


places = collections.defaultdict(list)
included = {}
for rel, text in product_sources(root, (".h", ".cpp")):
    included[rel] = set(INCLUDE.findall(text))
    for name, number, form in declarations(text):
        if (rel, number, form) not in places[name]:
            places[name].append((rel, number, form))


def is_definition_of(place, owner):
    """Whether a place defines the constant its header declares extern: at
    namespace scope in a file that includes the header."""
    rel, _, form = place
    return owner[2] == "extern" and form == "external" and owner[0] in included[rel]


failures = 0
for name, where in sorted(places.items()):
    owners = [p for p in where if p[0].endswith(".h") and p[0].startswith(OWNERS) and p[2] != "member"]
    if not owners or len(where) < 2 or name in SHARED:
        continue
    owner = owners[0]
    definitions = [p for p in where if is_definition_of(p, owner)]
    for place in where:
        if place == owner or place == (definitions[:1] or [None])[0]:
            continue
        print(f"{place[0]}:{place[1]}: {name} is declared in {owner[0]}:{owner[1]}; include it there")
        failures += 1
if failures:
    print("check_constants: a header's constant declared again; one declaration, included",
          file=sys.stderr)
    sys.exit(1)
print("check_constants: every header constant is declared once")
PY
