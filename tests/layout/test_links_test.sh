#!/usr/bin/env bash
# The test-link check on a made-up target graph: kx_top links kx_high, which
# links kx_low; kx_side links kx_low too. The graph as it is passes (a
# program may link its library's dependencies, however deep, and an
# integration program anything); each case adds one link of a unit-test
# program and expects the check's verdict, naming the program and the
# library when it fails.
set -uo pipefail
source_dir=${1:?usage: test_links_test.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# node line: id label shape; edge line: from to (ids), the labels, a style.
node() { printf '    "node%s" [ label = "%s", shape = %s ];\n' "$1" "$2" "$3"; }
edge() {
  printf '    "node%s" -> "node%s" %s// %s -> %s\n' "$1" "$2" "${5:+[ style = $5 ] }" "$3" "$4"
}
write_graph() {
  echo 'digraph "kestrix" {'
  node 0 kx_low octagon
  node 1 kx_high octagon
  node 2 kx_top octagon
  node 3 kx_side octagon
  node 4 GTest::gtest octagon
  node 10 kx_low_tests egg
  node 11 kx_high_tests egg
  node 12 kx_top_tests egg
  node 13 kx_high_tests_integration egg
  edge 1 0 kx_high kx_low
  edge 2 1 kx_top kx_high
  edge 3 0 kx_side kx_low
  edge 10 0 kx_low_tests kx_low dotted
  edge 10 4 kx_low_tests GTest::gtest dotted
  edge 11 1 kx_high_tests kx_high dotted
  edge 12 0 kx_top_tests kx_low dotted
  edge 13 2 kx_high_tests_integration kx_top dotted
  edge 13 3 kx_high_tests_integration kx_side dotted
  [ -n "${1:-}" ] && edge $1
  echo '}'
}
printf '%s\n' 'kx_low_tests kx_low' 'kx_high_tests kx_high' 'kx_top_tests kx_top' \
  >"$scratch/programs"

failures=0
# added edge (from to labels) | expected exit status | line the check prints
cases='
10 1 kx_low_tests kx_high        | 1 | kx_low_tests links kx_high,
11 2 kx_high_tests kx_top        | 1 | kx_high_tests links kx_top,
11 3 kx_high_tests kx_side       | 1 | kx_high_tests links kx_side,
12 1 kx_top_tests kx_high        | 0 |
12 3 kx_top_tests kx_side        | 1 | kx_top_tests links kx_side,
'
write_graph >"$scratch/graph.dot"
if ! "$source_dir/scripts/check_test_links.sh" --graph "$scratch/graph.dot" "$scratch/programs" \
     >"$scratch/out" 2>&1; then
  echo "FAIL: the graph without an added link does not pass"
  cat "$scratch/out"
  failures=$((failures + 1))
fi
while IFS='|' read -r added expected line; do
  [ -z "${added// /}" ] && continue
  added=$(xargs <<<"$added")
  expected=${expected// /}
  line=${line# }
  write_graph "$added" >"$scratch/graph.dot"
  "$source_dir/scripts/check_test_links.sh" --graph "$scratch/graph.dot" "$scratch/programs" \
    >"$scratch/out" 2>&1
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: link $added: check exited $status, expected $expected"
    cat "$scratch/out"
    failures=$((failures + 1))
  elif [ -n "$line" ] && ! grep -qF "$line" "$scratch/out"; then
    echo "FAIL: link $added: the check does not print \"$line\""
    cat "$scratch/out"
    failures=$((failures + 1))
  fi
done <<<"$cases"
# A graph without libraries or links (a cmake that wrote no targets) is an
# error, never a pass.
for empty in 'digraph "kestrix" {\n}' "$(write_graph | grep -v -- '->')"; do
  printf '%b\n' "$empty" >"$scratch/graph.dot"
  "$source_dir/scripts/check_test_links.sh" --graph "$scratch/graph.dot" "$scratch/programs" \
    >"$scratch/out" 2>&1
  status=$?
  if [ "$status" != 2 ]; then
    echo "FAIL: a graph without libraries or links: check exited $status, expected 2"
    cat "$scratch/out"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ] && echo "every planted upward link was rejected"
exit $(( failures > 0 ))
