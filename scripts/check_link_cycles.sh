#!/usr/bin/env bash
# Checks that the project's libraries link in layers: the graph of their
# direct dependencies, as `cmake --graphviz` of a configured build gives it,
# has no cycle. Where a lower library still calls into a higher one, the
# edge is listed with its reason in the table below and left out of the
# check, and nowhere else.
#
# Usage: scripts/check_link_cycles.sh [BUILD_DIR]   (default build; a
#          directory that holds no configured build is configured from the
#          sources)
#        scripts/check_link_cycles.sh --graph DOT_FILE
#          checks a given graph in the form of `cmake --graphviz`.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/target_graph.sh

# Edges that still point up: library, the library it calls, reason. None
# is left; an edge a lower library cannot do without would be listed here.
back_edges='
'

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if [ "${1:-}" = "--graph" ]; then
  graph=${2:?usage: check_link_cycles.sh --graph DOT_FILE}
  build=$graph
else
  build=${1:-build}
  graph=$dir/graph.dot
  write_target_graph "link cycles" "$build" "$graph" || exit 2
fi
# The libraries (octagons) and the edges between two of them.
graph_targets "$graph" | awk '$2 == "octagon" { print $1 }' >"$dir/libraries"
graph_edges "$graph" >"$dir/edges"
awk -v skip="$back_edges" '
  BEGIN { n = split(skip, l, "\n"); for (i = 1; i <= n; i++) if (split(l[i], f, " ") >= 2) s[f[1] " " f[2]] = 1 }
  FNR == NR { lib[$1] = 1; next }
  ($1 in lib) && ($2 in lib) && $1 != $2 && !(($1 " " $2) in s) { print }
' "$dir/libraries" "$dir/edges" >"$dir/checked"
if [ ! -s "$dir/libraries" ]; then
  echo "link cycles: no libraries found in the graph of $build" >&2
  exit 2
fi
if ! tsort "$dir/checked" >/dev/null 2>"$dir/loops"; then
  cat "$dir/loops"
  echo "link cycles: the libraries above depend on each other in a cycle" >&2
  exit 1
fi
echo "link cycles: the $(wc -l <"$dir/libraries") libraries link in layers"
