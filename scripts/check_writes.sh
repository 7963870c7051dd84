#!/usr/bin/env bash
# One guard per write into a value block: a block that others may hold is
# written only after the holders have been asked (engine/values/shares.h).
# The check reads every product source file with its comments, strings and
# preprocessor lines blanked and fails on:
#
# 1. a read of the share word (the second word of a block's header cell)
#    outside engine/values/shares.h and shares.cpp: `ShareWord(`, the header
#    word and the word after it (`HeapHeaderWord(...)` then `+ 1` or
#    `[1]`), the address of the header word (`&HeapHeaderWord(`: the
#    compiler refuses any other pointer to it, the function answers the
#    word itself), or a step back from a block's cells into its header
#    cell: cast to 32-bit words and indexed (`uint32_t*>(... - 1)` then
#    `[1]`, `uint32_t*>(...)[-1]`) or cast to bytes less a count
#    (`char*>(...) - 4`);
# 2. a writable pointer taken from a finder of a variable's cells, that is
#    its answer kept in a pointer the function does not declare const (or
#    in any pointer, by a function that calls an in-place writer), in any
#    spelling of the initialiser (`= F(...)`, `{F(...)}`, `(F(...))`,
#    `= (F(...))`, a branch of a conditional, the result of a lambda called
#    in place, a cast of it: `static_cast<T*>(F(...))`, `reinterpret_cast`,
#    `(T*)F(...)`), without
#    its guard: the machine's local-variable finders (LOCAL_FINDERS)
#    are asked in the same statement as the guard or in the one right
#    before it (`double* cells = LocalVarBlock(...); if (!IsBlockPrivate
#    ...) return`), since code run between the two may share the block; a
#    reference's record (REFERENCE_FINDERS) is taken after a guard;
# 3. a call of an in-place writer (WRITERS: they write the block they are
#    given) with no guard before it in the function, and a writer named
#    without a call (its address taken, or kept in a table), since a call
#    through the pointer is no call this check can see.
#
# The guards are GUARDS: the predicate, the copy on first write, the
# reference's form of it, and the functions whose body opens with one of
# these (or hands its target to another of them) before any finder's answer
# is taken (REFERENCE_GUARDS: they make their target writable, then write
# it). A block just allocated is its
# writer's own: an allocation counts as a guard for rule 3. A finder's own
# body, and a writer's, are theirs: their callers are checked. A function
# is a name and its parameter list followed by a body, outside any other
# body. READERS lists the functions that keep a finder's answer in a
# writable pointer only to read it, with the reason.
#
# What this check cannot see (it reads spellings; a type that only the
# guard turns writable would hold these): cells reached by arithmetic on the
# heap's base (`ctx->heapBase + block`), which the machine needs raw; the
# answers of PlaceRecord and ValueDataAt, kept in writable pointers by
# design across the machine and the builtins' arguments; a finder's answer
# handed to a function that writes it (only the WRITERS are known as
# writers); a finder's answer kept under another name and written later
# (`double* a = F(...); double* b = a;`); the share word read through a
# pointer stepped back in one statement and cast or copied in another.
#
# Usage: check_writes.sh [ROOT]
# KX_PYTHON names the Python interpreter to run (default: python3).
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec "${KX_PYTHON:-python3}" - "$root" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import re, sys

root = sys.argv[1]
sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, sys.argv[2])
from product_sources import blank, product_sources  # noqa: E402

# The only readers of the share word.
SHARE_FILES = {"engine/values/shares.h", "engine/values/shares.cpp"}
# They answer cells of a variable's block that a caller may write.
LOCAL_FINDERS = {"LocalVarBlock", "LocalRealScalar", "LocalElement", "LocalField"}
REFERENCE_FINDERS = {"TargetRecord", "BlockStart"}
FINDERS = LOCAL_FINDERS | REFERENCE_FINDERS
# They write the block they are given, in place.
WRITERS = {"WriteVarBlock", "AppendTopToBlock", "AppendListsToCellRow", "AppendTopToColumn",
           "AppendListsToCellColumn"}
GUARDS = {"IsBlockPrivate", "IsBlockPrivateButOne", "WritableCells", "MakeTargetWritable"}
# Reference writers that make their target writable first (checked below).
REFERENCE_GUARDS = {"ResizeElementRecord", "ResizeElementRecordWithin"}
ALLOCATIONS = {"AllocVarBlock"}
# Functions that keep a finder's answer in a writable pointer only to read
# it: file, function -> why.
READERS = {
    ("engine/machine/ref.cpp", "TargetContainerSize"):
        "reads the container's size; the size reader's record takes writable cells",
    ("engine/machine/index.cpp", "IndexedValueSize"):
        "reads the size of the value a reference names, as of a value on the stack",
}

SHARE_WORD = [
    (re.compile(r"\bShareWord\s*\("), "reads the share word"),
    (re.compile(r"\bHeapHeaderWord\s*\((?:[^()]|\([^()]*\))*\)\s*(?:\+\s*1\b|\[\s*1\s*\])"),
     "reads the share word beside the header word"),
    (re.compile(r"uint32_t\s*\*\s*>\s*\((?:[^()]|\([^()]*\))*-\s*1\s*\)\s*\[\s*1\s*\]"),
     "reads the share word through a cast"),
    (re.compile(r"(?:[=(,{;?:+]|\breturn)\s*&\s*HeapHeaderWord\s*\("), "takes the address of the header word, beside the share word"),
    (re.compile(r"uint32_t\s*\*\s*>\s*\((?:[^()]|\([^()]*\))*\)\s*\[\s*-\s*\d+\s*\]"),
     "reads the share word before a block's cells through a cast"),
    (re.compile(r"char\s*\*\s*>\s*\((?:[^()]|\([^()]*\))*\)\s*-\s*\d+"),
     "reads the share word before a block's cells, stepping back by bytes"),
]
TOKEN = re.compile(r"[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*|\d[\w.']*|->|[^\s\w]")
SPECIFIERS = {"const", "noexcept", "override", "final", "mutable", "volatile", "&", "&&"}
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype",
                 "static_assert", "alignas", "noexcept", "requires"}


def tokens_of(text):
    """(token, line) pairs of a blanked text."""
    result, line, position = [], 1, 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", position, m.start())
        position = m.start()
        result.append((m.group(0), line))
    return result


def matching(tokens, k):
    """The index of the bracket that matches the one at k (either way)."""
    step = 1 if tokens[k][0] in "([{" else -1
    level = 0
    while 0 <= k < len(tokens):
        if tokens[k][0] in "([{":
            level += step
        elif tokens[k][0] in ")]}":
            level -= step
        if level == 0:
            return k
        k += step
    return len(tokens) - 1 if step > 0 else 0


def function_name(tokens, brace):
    """The name of the function whose body opens at brace, or None when the
    brace opens no function body (a namespace, a record, an initialiser)."""
    k = brace - 1
    while k >= 0 and tokens[k][0] in SPECIFIERS:
        k -= 1
    if k < 0 or tokens[k][0] != ")":
        return None
    opening = matching(tokens, k)
    if opening == 0:
        return None
    name = tokens[opening - 1][0].split("::")[-1]
    if name in NOT_FUNCTIONS or not re.match(r"[A-Za-z_]", name):
        return None
    return name


def functions(tokens):
    """(name, first, last) token indexes of each function body outside any
    other body."""
    found, k = [], 0
    while k < len(tokens):
        if tokens[k][0] == "{":
            name = function_name(tokens, k)
            if name is not None:
                end = matching(tokens, k)
                found.append((name, k, end))
                k = end
        k += 1
    return found


def calls(tokens, first, last, names):
    """Indexes of the calls of any of names within the tokens."""
    return [k for k in range(first, last)
            if tokens[k][0].split("::")[-1] in names and tokens[k + 1][0] == "("]


def statement_end(tokens, k, last):
    """The index of the ';' that ends the statement holding token k."""
    level = 0
    while k < last:
        t = tokens[k][0]
        if t in "([{":
            level += 1
        elif t in ")]}":
            level -= 1
        elif t == ";" and level <= 0:
            return k
        k += 1
    return last


def statement_start(tokens, k, first):
    """The index of the first token of the statement holding token k."""
    while k > first and tokens[k - 1][0] not in (";", "{", "}"):
        k -= 1
    return k


def const_pointers(tokens, first, last):
    """Names the function declares as pointers to const."""
    names = set()
    for k in range(first, last - 3):
        if tokens[k][0] == "const" and tokens[k + 2][0] == "*" and re.match(r"\w", tokens[k + 3][0]):
            names.add(tokens[k + 3][0])
    return names


def take_start(tokens, k, first):
    """The first token of the statement that keeps the finder's answer at
    k: the statement holding it, or, when the call is what a lambda's body
    returns, the statement holding the lambda."""
    start = statement_start(tokens, k, first)
    while (start - 2 > first and tokens[start - 1][0] == "{" and
           (re.match(r"[A-Za-z_]", tokens[start - 2][0]) and
            tokens[start - 2][0] not in ("else", "do", "try") or tokens[start - 2][0] in ("=", "(", ","))):
        start = statement_start(tokens, start - 1, first)  # a brace initialiser
    if (tokens[start][0] == "return" and start - 1 > first and tokens[start - 1][0] == "{" and
            tokens[start - 2][0] in ("]", ")", "mutable")):
        j = start - 2
        if tokens[j][0] == "mutable":
            j -= 1
        if tokens[j][0] == ")":
            j = matching(tokens, j) - 1
        if tokens[j][0] == "]":
            return statement_start(tokens, matching(tokens, j), first)
    return start


# What may stand between a kept name and the finder's call: an
# initialiser's brackets, a conditional, a lambda that returns the call.
BETWEEN = {"=", "(", "{", "[", "]", "&", "return", "?", ":", ">=", "<=", "==", "!=", "<", ">",
           "!", "&&", "||", "nullptr", "-", "+"}


CAST_WORDS = {"static_cast", "reinterpret_cast", "const_cast"}
TYPE_TOKENS = {"*", "&", "::", "const", "volatile"}


def cast_before(tokens, j, start):
    """The first token of a cast that ends at j (the `(` of
    `static_cast<T*>(`, or the `)` of a C-style `(T*)`), or None."""
    if tokens[j][0] == "(" and j - 1 > start and tokens[j - 1][0] == ">":
        level, i = 0, j - 1
        while i > start:
            level += {">": 1, "<": -1}.get(tokens[i][0], 0)
            if level == 0:
                break
            i -= 1
        if level == 0 and i - 1 >= start and tokens[i - 1][0] in CAST_WORDS:
            return i - 1
    if tokens[j][0] == ")":
        i = matching(tokens, j)
        inner = [tok for tok, _ in tokens[i + 1:j]]
        if (i > start and inner and "*" in inner and
                all(tok in TYPE_TOKENS or re.match(r"[A-Za-z_][\w:]*$", tok) for tok in inner)):
            return i
    return None


def writable_take(tokens, k, first, consts):
    """Whether the finder's answer at k goes into a writable pointer: the
    statement keeps it in a name (`name = F(...)`, `name{F(...)}`,
    `name(F(...))`, `name = (F(...))`, `name = c ? F(...) : ...`,
    `name = [&] { return F(...); }()`, `name = static_cast<T*>(F(...))` or
    a C-style cast, or `name.member = ...`), the call not an argument of
    another call, and the name not declared const."""
    start = take_start(tokens, k, first)
    j = k - 1
    while j > start and (tokens[j][0] in BETWEEN or tokens[j][0] == ")" or
                         (re.match(r"\w", tokens[j][0]) and tokens[j + 1][0] not in ("(", "{"))):
        cast = cast_before(tokens, j, start)
        if cast is not None:
            j = cast - 1  # a cast keeps the answer writable: look before it
            continue
        if tokens[j][0] == ")":
            break
        if tokens[j][0] in ("=", "(", "{") and re.match(r"[A-Za-z_]", tokens[j - 1][0]):
            break  # the name that keeps the answer
        j -= 1
    if tokens[j][0] not in ("=", "(", "{"):
        return False
    name = j - 1
    if not re.match(r"[A-Za-z_]", tokens[name][0]) or tokens[name][0] in NOT_FUNCTIONS:
        return False
    if tokens[j][0] in ("(", "{") and not (name > start and tokens[name - 1][0] in ("*", "&")):
        return False  # a call or a record's initialiser, not a pointer kept
    while name >= 2 and tokens[name - 1][0] in (".", "->"):
        name -= 2
    return tokens[name][0] not in consts


def guard_before(guards, k):
    return any(g < k for g in guards)


def check_function(rel, name, tokens, first, last, problems):
    guards = calls(tokens, first, last, GUARDS | REFERENCE_GUARDS)
    if name not in FINDERS and name not in WRITERS and (rel, name) not in READERS:
        consts = set()
        if not calls(tokens, first, last, WRITERS):
            consts = const_pointers(tokens, first, last)
        for k in calls(tokens, first, last, FINDERS):
            if not writable_take(tokens, k, first, consts):
                continue
            if tokens[k][0].split("::")[-1] in LOCAL_FINDERS:
                start = take_start(tokens, k, first)
                end = statement_end(tokens, statement_end(tokens, start, last) + 1, last)
                guarded = any(start <= g < end for g in guards)
            else:
                guarded = guard_before(guards, k)
            if not guarded:
                problems.append(f"{rel}:{tokens[k][1]}: {name} takes writable cells from "
                                f"{tokens[k][0]} without a guard (shares.h)")
    for k in range(first, last):
        if tokens[k][0].split("::")[-1] in WRITERS and tokens[k + 1][0] != "(":
            problems.append(f"{rel}:{tokens[k][1]}: {name} names {tokens[k][0]} without calling it: "
                            f"a writer is called where its guard can be seen (shares.h)")
    if name not in WRITERS:
        allowed = guards + calls(tokens, first, last, ALLOCATIONS)
        for k in calls(tokens, first, last, WRITERS):
            if not guard_before(allowed, k):
                problems.append(f"{rel}:{tokens[k][1]}: {name} calls {tokens[k][0]} "
                                f"without a guard before it (shares.h)")
    if name in REFERENCE_GUARDS:
        own = calls(tokens, first, last, GUARDS | (REFERENCE_GUARDS - {name}))
        takes = calls(tokens, first, last, FINDERS)
        if not own or (takes and min(takes) < min(own)):
            problems.append(f"{rel}:{tokens[first][1]}: {name} must ask a guard before it "
                            f"takes its target's cells")


problems = []
for rel, text in product_sources(root):
    code = blank(text)
    if rel not in SHARE_FILES:
        for pattern, what in SHARE_WORD:
            for m in pattern.finditer(code):
                problems.append(f"{rel}:{code.count(chr(10), 0, m.start()) + 1}: {what} "
                                f"outside engine/values/shares.h")
    if rel in SHARE_FILES:
        continue
    tokens = tokens_of(code)
    for name, first, last in functions(tokens):
        check_function(rel, name, tokens, first, last, problems)

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print("check_writes: the share word is read in shares.h only, and every write has its guard")
PY
