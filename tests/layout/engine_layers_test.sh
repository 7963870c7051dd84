#!/usr/bin/env bash
# The link checks see the engine's layer targets: on this build's own target
# graph and archives, a call planted from a lower layer into one above it
# (an undefined symbol in the archive listing), or a link planted upward
# (an edge in the graph), is refused, naming both layers; the untouched
# graph and listing pass.
set -uo pipefail
source_dir=${1:?usage: engine_layers_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: engine_layers_test.sh SOURCE_DIR BUILD_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$source_dir/scripts/target_graph.sh"

if ! cmake --graphviz="$scratch/graph.dot" "$build" >/dev/null; then
  echo "FAIL: cannot read the target graph of $build"
  exit 1
fi
nm -A $(find "$build" -name 'libkx_*.a') >"$scratch/symbols" 2>/dev/null
# A function the upper layer defines: the first kx:: text symbol of its archive.
defined_by() {
  grep -m1 -E "/lib$1\.a:[^ ]* T _ZN2kx" "$scratch/symbols" | awk '{ print $NF }'
}
# The node of a library in the graph.
node_of() {
  sed -nE "s|^ *\"(node[0-9]+)\" \[ label = \"$1\", shape = octagon \];|\1|p" "$scratch/graph.dot"
}

# Layers beside each other: a planted link between them is no cycle.
is_side_pair() {
  case "$1 $2" in
    "kx_extensions kx_text" | "kx_compiler kx_streams") return 0 ;;
    *) return 1 ;;
  esac
}

failures=0
fail() { echo "FAIL: $1"; cat "$scratch/out"; failures=$((failures + 1)); }
symbols() {
  "$source_dir/scripts/check_link_symbols.sh" --graph "$scratch/graph.dot" \
    --symbols "$scratch/planted" >"$scratch/out" 2>&1
}
cycles() { "$source_dir/scripts/check_link_cycles.sh" --graph "$scratch/planted.dot" >"$scratch/out" 2>&1; }

cp "$scratch/symbols" "$scratch/planted"
symbols || fail "the untouched listing does not pass the symbol check"
cp "$scratch/graph.dot" "$scratch/planted.dot"
cycles || fail "the untouched graph does not pass the cycle check"

# lower layer | layer above it (or beside it: is_side_pair)
pairs='
kx_machine_tables kx_values
kx_machine_tables kx_machine
kx_text_kernels   kx_values
kx_text_kernels   kx_machine
kx_values         kx_machine
kx_values         kx_compiler
kx_machine        kx_compiler
kx_machine        kx_text
kx_machine        kx_extensions
kx_machine        kx_streams
kx_streams        kx_text
kx_streams        kx_extensions
kx_streams        kx_core
kx_compiler       kx_streams
kx_compiler       kx_text
kx_compiler       kx_extensions
kx_compiler       kx_core
kx_text           kx_core
kx_extensions     kx_text
'
while read -r low high; do
  [ -z "$low" ] && continue
  symbol=$(defined_by "$high")
  if [ -z "$symbol" ]; then
    echo "FAIL: $high defines no kx:: function in $build"
    failures=$((failures + 1))
    continue
  fi
  { cat "$scratch/symbols"
    printf 'build/lib/lib%s.a:planted.cpp.o:                 U %s\n' "$low" "$symbol"; } >"$scratch/planted"
  symbols
  status=$?
  line="$low -> $high: $(c++filt <<<"$symbol")"
  if [ "$status" != 1 ] || ! grep -qxF "$line" "$scratch/out"; then
    fail "a call from $low into $high: check exited $status, expected 1 and '$line'"
  fi
  if ! is_side_pair "$low" "$high"; then
    { sed '$d' "$scratch/graph.dot"
      printf '    "%s" -> "%s" // %s -> %s\n}\n' "$(node_of "$low")" "$(node_of "$high")" "$low" "$high"; } \
      >"$scratch/planted.dot"
    cycles
    status=$?
    if [ "$status" != 1 ] || ! grep -q "$low" "$scratch/out"; then
      fail "a link from $low up to $high: check exited $status, expected 1 naming $low"
    fi
  fi
done <<<"$pairs"
[ "$failures" = 0 ] && echo "every planted call or link up the engine's layers was refused"
exit $((failures > 0))
