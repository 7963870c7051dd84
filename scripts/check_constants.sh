#!/usr/bin/env bash
# A constant that an engine or framework header declares (a stored-format
# width, an opcode base, a size limit) is declared there only: a second
# `constexpr ... kName =` of the same name anywhere in the product folders
# is a copy that no compiler ties to the first, and fails here with its
# line named. SHARED lists the names declared again on purpose, with why.
# Usage: check_constants.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec python3 - "$root" "$(cd "$(dirname "$0")" && pwd)" <<'PY'
import collections, re, sys

root = sys.argv[1]
sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, sys.argv[2])
from product_sources import product_sources  # noqa: E402

OWNERS = ("engine/", "app/")

# Names declared in more than one place on purpose: name -> why.
SHARED = {
    # The public extension header mirrors the engine's constants for
    # extensions built apart; engine/frontend/extension_abi.cpp ties each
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

DECL = re.compile(r"^\s*(?:(?:static|inline)\s+)*constexpr\s+(?:(?:static|inline)\s+)*"
                  r"[\w:<>]+\s+(k[A-Z]\w*)\s*(?:=|\{|\[)")
places = collections.defaultdict(list)
for rel, text in product_sources(root, (".h", ".cpp")):
    for number, line in enumerate(text.split("\n"), 1):
        m = DECL.match(line)
        if m:
            places[m.group(1)].append((rel, number))

failures = 0
for name, where in sorted(places.items()):
    owners = [p for p in where if p[0].endswith(".h") and p[0].startswith(OWNERS)]
    if not owners or len(where) < 2 or name in SHARED:
        continue
    owner = owners[0]
    for rel, number in where:
        if (rel, number) == owner:
            continue
        print(f"{rel}:{number}: {name} is declared in {owner[0]}:{owner[1]}; include it there")
        failures += 1
if failures:
    print("check_constants: a header's constant declared again; one declaration, included",
          file=sys.stderr)
    sys.exit(1)
print("check_constants: every header constant is declared once")
PY
