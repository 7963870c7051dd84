#!/usr/bin/env bash
# Runs the ZPA benchmark programs of bench/zpa/ with the release build of the
# console (build/bin/zpa) and prints the time of each (the best of a few
# runs, start-up included). When Lua 5.4 (lua5.4) and GNU Octave (octave) are
# installed, the equivalent programs (.lua, .m) run too and the ratios are
# printed: how many times ZPA's time is Lua's, and how many times faster
# ZPA is than Octave.
#
# Programs named NAME.eval.zpa (with NAME.eval.m for Octave) time solvers
# that call a user function: each prints lines "solver evaluations
# microseconds-per-evaluation", timed inside the program. Their table shows
# the time per evaluation of both (the best of the runs; the evaluation
# counts differ between the two) and how many times less ZPA needs.
#
# usage: bench/run_zpa_bench.sh [--runs N] [--build-dir DIR] [--install] [PROGRAM...]
#   --runs N         best of N runs (default 3)
#   --build-dir DIR  the release build folder (default build/); configured
#                    and built with CMAKE_BUILD_TYPE=Release when its zpa is
#                    missing or older than the sources
#   --install        install the Debian packages lua5.4 and octave first
#                    (apt-get); nothing is installed without this flag
#   PROGRAM          names of programs in bench/zpa/ without extension
#                    (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=3
build_dir=build
install=0
programs=()
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --install) install=1; shift ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
if ((${#programs[@]} == 0)); then
  for f in bench/zpa/*.zpa; do programs+=("$(basename "$f" .zpa)"); done
fi
timed=() plain=()
for p in "${programs[@]}"; do
  case "$p" in
    *.eval) timed+=("$p") ;;
    *) plain+=("$p") ;;
  esac
done

if ((install)); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq lua5.4 octave
fi

# The release build, made or brought up to date when needed.
zpa="$build_dir/bin/zpa"
if [ ! -x "$zpa" ] || [ -n "$(find engine lib apps -newer "$zpa" -name '*.cpp' -print -quit 2>/dev/null)" ]; then
  echo "building the release configuration in $build_dir/"
  if [ -f "$build_dir/CMakeCache.txt" ] &&
     ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build_dir/CMakeCache.txt"; then
    echo "$build_dir/ is not a Release build; use --build-dir" >&2
    exit 2
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$build_dir" --target zpa > /dev/null
fi

have_lua=0; have_octave=0
command -v lua5.4 > /dev/null && have_lua=1
command -v octave > /dev/null && have_octave=1

# Best wall time of $runs runs of a command, in seconds; its standard output
# goes to $out (the first run's) so that the results can be compared.
best_time() {
  local out=$1; shift
  local best="" t0 t1 k
  for ((k = 0; k < runs; ++k)); do
    t0=$(date +%s.%N)
    if ((k == 0)); then "$@" > "$out" 2> /dev/null; else "$@" > /dev/null 2>&1; fi
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" \
      'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  printf '%s' "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ((${#plain[@]})); then
printf '%-14s %9s' program "zpa (s)"
((have_lua)) && printf ' %9s %9s' "lua (s)" "zpa/lua"
((have_octave)) && printf ' %10s %11s' "octave (s)" "octave/zpa"
printf '\n'
fi
for p in "${plain[@]}"; do
  src="bench/zpa/$p.zpa"
  if [ ! -f "$src" ]; then echo "no program $src" >&2; exit 2; fi
  tz=$(best_time "$tmp/$p.zpa.out" "$zpa" "$src")
  printf '%-14s %9s' "$p" "$tz"
  if ((have_lua)) && [ -f "bench/zpa/$p.lua" ]; then
    tl=$(best_time "$tmp/$p.lua.out" lua5.4 "bench/zpa/$p.lua")
    printf ' %9s %9s' "$tl" "$(ratio "$tz" "$tl")"
    cmp -s "$tmp/$p.zpa.out" "$tmp/$p.lua.out" || printf ' (outputs differ)'
  elif ((have_lua)); then
    printf ' %9s %9s' - -
  fi
  if ((have_octave)) && [ -f "bench/zpa/$p.m" ]; then
    to=$(best_time "$tmp/$p.m.out" octave --no-gui --norc --quiet "bench/zpa/$p.m")
    printf ' %10s %11s' "$to" "$(ratio "$to" "$tz")"
    cmp -s "$tmp/$p.zpa.out" "$tmp/$p.m.out" || printf ' (outputs differ)'
  fi
  printf '\n'
done
# The lines "solver evaluations us" of $runs runs, reduced to the best
# time of each solver.
best_per_eval() {
  local k
  for ((k = 0; k < runs; ++k)); do "$@" 2> /dev/null; done |
    awk '{ if (!($1 in best) || $3 < best[$1]) { best[$1] = $3; n[$1] = $2 }
           if (!($1 in seen)) { seen[$1] = 1; order[++count] = $1 } }
         END { for (i = 1; i <= count; ++i) print order[i], n[order[i]], best[order[i]] }'
}

if ((${#timed[@]})); then
  printf '\n%-12s %10s %10s' "solver" "zpa evals" "zpa us/ev"
  ((have_octave)) && printf ' %10s %10s %11s' "oct evals" "oct us/ev" "octave/zpa"
  printf '\n'
fi
for p in "${timed[@]}"; do
  src="bench/zpa/$p.zpa"
  if [ ! -f "$src" ]; then echo "no program $src" >&2; exit 2; fi
  best_per_eval "$zpa" "$src" > "$tmp/$p.zpa.times"
  if ((have_octave)) && [ -f "bench/zpa/$p.m" ]; then
    best_per_eval octave --no-gui --norc --quiet "bench/zpa/$p.m" > "$tmp/$p.m.times"
  else
    : > "$tmp/$p.m.times"
  fi
  while read -r name evals us; do
    printf '%-12s %10s %10s' "$name" "$evals" "$us"
    if ((have_octave)); then
      read -r oevals ous < <(awk -v n="$name" '$1 == n { print $2, $3 }' "$tmp/$p.m.times")
      if [ -n "${ous:-}" ]; then
        printf ' %10s %10s %11s' "$oevals" "$ous" "$(ratio "$ous" "$us")"
      fi
    fi
    printf '\n'
  done < "$tmp/$p.zpa.times"
done

((have_lua)) || echo "lua5.4 not installed: no Lua comparison (--install installs it)"
((have_octave)) || echo "octave not installed: no Octave comparison (--install installs it)"
