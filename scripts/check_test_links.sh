#!/usr/bin/env bash
# Checks that each library's unit-test program links only that library and
# the libraries below it: the libraries the program links directly, as
# `cmake --graphviz` of a configured build gives them, must be its folder's
# library or ones that library depends on, directly or not. The library of
# tests/X is the one X/CMakeLists.txt makes, or the one whose CMakeLists.txt
# names X's sources with FOLDER; where a CMakeLists.txt makes the layers of
# several folders (engine/core), the last of them, the top one (kx_core).
# Tests that run through libraries above it build a second
# program, NAME_integration, which is not checked; a tests/ folder without a
# library of its own (zpa, apps, docs) is exempt.
#
# Usage: scripts/check_test_links.sh [BUILD_DIR]   (default build; a
#          directory that holds no configured build is configured from the
#          sources)
#        scripts/check_test_links.sh --graph DOT_FILE PROGRAMS_FILE
#          checks a given graph; PROGRAMS_FILE lists "program library" lines.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/target_graph.sh

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The unit-test program of every tests/ folder with a library, as
# "program library" lines.
list_programs() {
  local file folder program library source_folders=()
  for folder in include engine lib markup app graphics shell apps; do
    [ -d "$folder" ] && source_folders+=("$folder")
  done
  find tests -name CMakeLists.txt | sort | while read -r file; do
    folder=${file#tests/}
    folder=${folder%/CMakeLists.txt}
    program=$(sed -nE 's/^[[:space:]]*kx_test_program\(([a-z_0-9]+).*/\1/p' "$file" | head -1)
    [ -n "$program" ] || continue
    library=""
    if [ -f "$folder/CMakeLists.txt" ]; then
      library=$(sed -nE 's/^[[:space:]]*kx_library\(([a-z_0-9]+).*/\1/p' "$folder/CMakeLists.txt" |
                tail -1)
    fi
    if [ -z "$library" ]; then
      # The top library of the CMakeLists.txt that names the folder's sources.
      library=$(grep -rlE --include=CMakeLists.txt "FOLDER $folder( |\$)" "${source_folders[@]}" |
                head -1 | xargs -r sed -nE 's/^[[:space:]]*kx_library\(([a-z_0-9]+).*/\1/p' | tail -1)
    fi
    [ -n "$library" ] && echo "$program $library"
  done
}

if [ "${1:-}" = "--graph" ]; then
  graph=${2:?usage: check_test_links.sh --graph DOT_FILE PROGRAMS_FILE}
  programs=${3:?usage: check_test_links.sh --graph DOT_FILE PROGRAMS_FILE}
else
  build=${1:-build}
  graph=$dir/graph.dot
  write_target_graph "test links" "$build" "$graph" || exit 2
  programs=$dir/programs
  list_programs >"$programs"
fi
if [ ! -s "$programs" ]; then
  echo "test links: no unit-test program of a library found" >&2
  exit 2
fi

# The libraries (every kx_ target that is no program) and every edge, of
# libraries (public) and of programs (private, dotted) alike.
graph_targets "$graph" >"$dir/nodes"
awk '$2 != "egg" { print $1 }' "$dir/nodes" >"$dir/libraries"
graph_edges "$graph" >"$dir/edges"
if [ ! -s "$dir/libraries" ] || [ ! -s "$dir/edges" ]; then
  echo "test links: no libraries or no links found in the target graph" >&2
  exit 2
fi

# A folder whose tests all run through libraries above its own has no
# unit-test program in the graph: nothing of it to check.
awk 'FILENAME == ARGV[1] { node[$1] = 1; next } ($1 in node)' "$dir/nodes" "$programs" \
  >"$dir/present"

# Each program's direct links to a library that is neither its own nor one
# its own depends on.
awk "$REACH_FROM_AWK"'
  FILENAME == ARGV[1] { lib[$1] = 1; next }
  FILENAME == ARGV[2] { own[$1] = $2; next }
  { out[$1] = out[$1] " " $2 }
  END {
    for (program in own) {
      reach_from(own[program])
      n = split(out[program], linked, " ")
      for (k = 1; k <= n; k++)
        if ((linked[k] in lib) && !(linked[k] in reach))
          print program " links " linked[k] ", which lies above or beside " own[program]
    }
  }
' "$dir/libraries" "$dir/present" "$dir/edges" | sort >"$dir/upward"

if [ -s "$dir/upward" ]; then
  cat "$dir/upward"
  echo "test links: the unit-test programs above link libraries over their own;" \
       "tests that need them belong in the folder's integration program" >&2
  exit 1
fi
echo "test links: the unit-test programs of $(wc -l <"$dir/present") libraries link nothing" \
     "above them"
