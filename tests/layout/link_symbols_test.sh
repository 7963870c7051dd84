#!/usr/bin/env bash
# The symbol-link check on a made-up target graph and symbol listing:
# kx_top links kx_high, which links kx_low; kx_side links kx_low too. Each
# library defines one function (kx_high also const and ref-qualified members,
# a thunk, an extern "C" entry, functions in the global namespace and in
# another namespace, and an instance of a standard template); kx_high uses kx_low's, kx_top uses both
# below it (kx_low's through kx_high's link) and a symbol of the program
# that no library defines. That listing passes; each case adds one
# undefined symbol to a library's archive and expects the check's verdict,
# naming both libraries and the symbol when it fails.
set -uo pipefail
source_dir=${1:?usage: link_symbols_test.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

node() { printf '    "node%s" [ label = "%s", shape = %s ];\n' "$1" "$2" "$3"; }
edge() { printf '    "node%s" -> "node%s" // %s -> %s\n' "$1" "$2" "$3" "$4"; }
{
  echo 'digraph "kestrix" {'
  node 0 kx_low octagon
  node 1 kx_high octagon
  node 2 kx_top octagon
  node 3 kx_side octagon
  edge 1 0 kx_high kx_low
  edge 2 1 kx_top kx_high
  edge 3 0 kx_side kx_low
  echo '}'
} >"$scratch/graph.dot"

# nm -A lines: a definition (T) or an undefined reference (U) of an archive.
defines() { printf 'build/lib/lib%s.a:%s.cpp.o:0000000000000010 T %s\n' "$1" "$1" "$2"; }
uses() { printf 'build/lib/lib%s.a:%s.cpp.o:                 U %s\n' "$1" "$1" "$2"; }
listing() {
  defines kx_low _ZN2kx3LowEv
  defines kx_high _ZN2kx4HighEv
  defines kx_high _ZNK2kx4Wide4sizeEv
  defines kx_high kx_high_entry
  defines kx_high _Z8HighSidev
  defines kx_high _ZN7kxother8HighSideEv
  defines kx_high _ZNSt6vectorIiSaIiEE9push_backERKi
  defines kx_high _ZNKR2kx4Wide4sizeEv
  defines kx_high _ZNO2kx4Wide4takeEv
  defines kx_high _ZThn8_N2kx4Wide4sizeEv
  uses kx_high _ZN2kx3LowEv
  defines kx_top _ZN2kx3TopEv
  uses kx_top _ZN2kx4HighEv
  uses kx_top _ZN2kx3LowEv
  uses kx_top _ZN2kx11ProgramHookEv
  defines kx_side _ZN2kx4SideEv
  [ -n "${1:-}" ] && uses $1
}

failures=0
# added undefined symbol (library symbol) | expected exit status | line printed
cases='
kx_low _ZN2kx4HighEv       | 1 | kx_low -> kx_high: kx::High()
kx_high _ZN2kx3TopEv       | 1 | kx_high -> kx_top: kx::Top()
kx_side _ZN2kx4HighEv      | 1 | kx_side -> kx_high: kx::High()
kx_low _ZNK2kx4Wide4sizeEv | 1 | kx_low -> kx_high: kx::Wide::size() const
kx_low kx_high_entry       | 1 | kx_low -> kx_high: kx_high_entry
kx_low _ZNKR2kx4Wide4sizeEv | 1 | kx_low -> kx_high: kx::Wide::size() const &
kx_low _ZNO2kx4Wide4takeEv | 1 | kx_low -> kx_high: kx::Wide::take() &&
kx_low _ZThn8_N2kx4Wide4sizeEv | 1 | kx_low -> kx_high: non-virtual thunk to kx::Wide::size()
kx_low _Z8HighSidev        | 1 | kx_low -> kx_high: HighSide()
kx_low _ZN7kxother8HighSideEv | 1 | kx_low -> kx_high: kxother::HighSide()
kx_low _ZNSt6vectorIiSaIiEE9push_backERKi | 0 |
kx_low memcpy              | 0 |
kx_side _ZN2kx3LowEv       | 0 |
'
check() {
  "$source_dir/scripts/check_link_symbols.sh" --graph "$scratch/graph.dot" \
    --symbols "$scratch/symbols" >"$scratch/out" 2>&1
}
listing >"$scratch/symbols"
if ! check; then
  echo "FAIL: the listing without an added symbol does not pass"
  cat "$scratch/out"
  failures=$((failures + 1))
fi
while IFS='|' read -r added expected line; do
  [ -z "${added// /}" ] && continue
  added=$(xargs <<<"$added")
  expected=${expected// /}
  line=${line# }
  listing "$added" >"$scratch/symbols"
  check
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: $added: check exited $status, expected $expected"
    cat "$scratch/out"
    failures=$((failures + 1))
  elif [ -n "$line" ] && ! grep -qxF "$line" "$scratch/out"; then
    echo "FAIL: $added: the check does not print \"$line\""
    cat "$scratch/out"
    failures=$((failures + 1))
  fi
done <<<"$cases"
# A listing without kx:: symbols (archives that nm could not read) is an
# error, never a pass.
: >"$scratch/symbols"
check
status=$?
if [ "$status" != 2 ]; then
  echo "FAIL: an empty symbol listing: check exited $status, expected 2"
  cat "$scratch/out"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "every planted use of a library above or beside was rejected"
exit $((failures > 0))
