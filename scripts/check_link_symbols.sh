#!/usr/bin/env bash
# Checks the libraries' links symbol by symbol: every symbol of the project
# (C++ in any namespace, or C) that a library's archive leaves undefined and
# some library defines must be defined by the library itself
# or by one it depends on, directly or not, as `cmake --graphviz` of a
# configured build gives the dependencies. A call into a library above, or
# beside, one that the build happens to link into the programs anyway
# (a local declaration of another library's function, with no include and
# no declared link) is named with both libraries and the symbol. A symbol
# that no library defines (a program's own) is not checked here.
#
# What this check cannot see: a call that leaves no undefined symbol in the
# caller's archive (an inline function or a template of a header above,
# compiled into the caller), and a symbol of the standard library's
# namespaces (std, __gnu_cxx, __cxxabiv1), which every library instantiates
# for itself; an include against the layers is the layout check's.
#
# Usage: scripts/check_link_symbols.sh [BUILD_DIR]   (default build; the
#          libraries must be built: one nm over their archives)
#        scripts/check_link_symbols.sh --graph DOT_FILE --symbols LISTING
#          checks a given graph against a given symbol listing in the form
#          of `nm -A` over archives named libNAME.a.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/target_graph.sh

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

if [ "${1:-}" = "--graph" ]; then
  graph=${2:?usage: check_link_symbols.sh --graph DOT_FILE --symbols LISTING}
  if [ "${3:-}" != "--symbols" ]; then
    echo "usage: check_link_symbols.sh --graph DOT_FILE --symbols LISTING" >&2
    exit 2
  fi
  listing=${4:?usage: check_link_symbols.sh --graph DOT_FILE --symbols LISTING}
else
  build=${1:-build}
  graph=$dir/graph.dot
  write_target_graph "link symbols" "$build" "$graph" configured-only || exit 2
  listing=$dir/symbols
fi

# The libraries (octagons) and the edges.
graph_targets "$graph" | awk '$2 == "octagon" { print $1 }' >"$dir/libraries"
graph_edges "$graph" >"$dir/edges"
if [ ! -s "$dir/libraries" ]; then
  echo "link symbols: no libraries found in the target graph" >&2
  exit 2
fi

# One nm over the archives of the graph's libraries.
if [ -n "${build:-}" ]; then
  find "$build" -name 'libkx_*.a' >"$dir/found"
  archives=()
  while read -r library; do
    archive=$(grep -m1 "/lib$library\.a\$" "$dir/found")
    if [ -z "$archive" ]; then
      echo "link symbols: no archive of $library in $build (build the libraries first)" >&2
      exit 2
    fi
    archives+=("$archive")
  done <"$dir/libraries"
  nm -A "${archives[@]}" >"$listing" 2>/dev/null
fi

# Each library's defined and undefined symbols, as "library D|U symbol":
# mangled names in any namespace, the global one included (members with any
# cv- and ref-qualifiers, vtables, type information, thunks, guard variables
# and a function's statics) but the standard library's, and unmangled ones
# (extern "C"); a symbol counts only when some library of the project
# defines it (so the system libraries' stay out). Names reserved to the
# implementation ("__...") are left out.
awk '
  {
    split($1, path, ":"); n = split(path[1], part, "/"); archive = part[n]
    if (archive !~ /^lib.*\.a$/) next
    library = substr(archive, 4, length(archive) - 5)
    symbol = $NF; type = $(NF - 1)
    if (symbol ~ /^_Z/) {
      if (symbol ~ /^_Z(T[VISHW]|GV|Z|T[hvc][0-9nhv_]*)?N?[rVK]*[RO]?(S[a-z]|St|9__gnu_cxx|10__cxxabiv1)/) next
    } else if (symbol !~ /^[A-Za-z][A-Za-z0-9_]*$/) {
      next
    }
    if (type == "U") print library, "U", symbol
    else if (type ~ /^[A-TV-Z]$/) print library, "D", symbol
  }' "$listing" | sort -u >"$dir/kx_symbols"
if [ ! -s "$dir/kx_symbols" ]; then
  echo "link symbols: no symbols of the project in the archives" >&2
  exit 2
fi

# Each undefined symbol that the library's own closure does not define but
# another library does: "library -> definer: symbol".
awk "$REACH_FROM_AWK"'
  FILENAME == ARGV[1] { lib[$1] = 1; next }
  FILENAME == ARGV[2] { out[$1] = out[$1] " " $2; next }
  $2 == "D" { if (!(($1 " " $3) in defines)) { defines[$1 " " $3] = 1; definers[$3] = definers[$3] " " $1 }; next }
  { needs[++count] = $1 " " $3 }
  END {
    for (i = 1; i <= count; i++) {
      split(needs[i], f, " ")
      if (!(f[2] in definers)) continue  # a program defines it, or nothing
      reach_from(f[1])
      n = split(definers[f[2]], who, " ")
      found = 0
      for (k = 1; k <= n; k++) if (who[k] in reach) found = 1
      if (!found) print f[1] " -> " who[1] ": " f[2]
    }
  }
' "$dir/libraries" "$dir/edges" "$dir/kx_symbols" | sort -u >"$dir/undeclared"

if [ -s "$dir/undeclared" ]; then
  c++filt <"$dir/undeclared"
  echo "link symbols: the libraries above use symbols of libraries they do not depend on;" \
       "declare the link (downwards) or move the code" >&2
  exit 1
fi
echo "link symbols: the $(wc -l <"$dir/libraries") libraries use only what they depend on"
