#!/usr/bin/env bash
# Prints the figures of the layering: how often the files of each folder
# include headers of another folder (tests/, bench/, fuzz/ left out), and the
# link graph of the project's libraries as `cmake --graphviz` gives it.
# Usage: scripts/layer_figures.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

echo "# folder -> folder include counts (a folder is a path's first two components)"
grep -rnoE '^#include "[a-z_]+/[^"]+"' engine lib markup app graphics shell apps \
    --include='*.cpp' --include='*.h' |
  awk '
    function folder(p,   n, t) { n = split(p, t, "/");
      return (t[1] == "markup" || n < 3) ? t[1] : t[1] "/" t[2] }
    { split($0, a, ":"); h = $0; sub(/^[^"]*"/, "", h); sub(/"$/, "", h);
      from = folder(a[1]); to = folder(h); if (from != to) c[from " -> " to]++ }
    END { for (k in c) printf "%5d  %s\n", c[k], k }' | sort -k2

echo
echo "# library link graph (direct dependencies among kx_ libraries)"
dot=$(mktemp -d)
trap 'rm -rf "$dot"' EXIT
cmake --graphviz="$dot/graph.dot" "$build" >/dev/null
# Each edge line ends in a comment "// from -> to".
sed -nE 's|.*// (kx_[a-z_]+) -> (kx_[a-z_]+)$|\1 \2|p' "$dot/graph.dot" | sort -u |
  awk '{ d[$1] = d[$1] " " $2 } END { for (l in d) print l ":" d[l] }' | sort

echo
echo "# calls between the engine's folders inside one library (distinct file and"
echo "# symbol pairs: a kx:: symbol a file leaves undefined that a file of the"
echo "# other folder of the same library defines)"
# Each archive member's folder, from the sources (the machine's file names
# are unique across its folders; the other libraries have one folder each).
for folder in machine machine/array machine/calls; do
  for file in engine/$folder/*.cpp; do echo "$(basename "$file").o $folder"; done
done >"$dot/folders"
for archive in $(find "$build" -name 'libkx_*.a' | sort); do
  library=$(basename "$archive" .a)
  nm -A "$archive" 2>/dev/null | awk -v library="${library#lib}" '
    FILENAME == ARGV[1] { folder[$1] = $2; next }
    {
      split($1, path, ":"); member = path[2]
      if (!(member in folder)) next
      symbol = $NF; type = $(NF - 1)
      if (symbol !~ /^_Z/ || symbol !~ /2kx/) next
      if (type == "U") need[member " " symbol] = 1
      else if (type ~ /^[TDBR]$/) definer[symbol] = member
    }
    END {
      for (pair in need) {
        split(pair, p, " ")
        if (!(p[2] in definer)) continue
        from = folder[p[1]]; to = folder[definer[p[2]]]
        if (from != to) count["engine/" from " -> engine/" to]++
      }
      for (k in count) printf "%5d  %s: %s\n", count[k], library, k
    }' "$dot/folders" - | sort -k2
done
