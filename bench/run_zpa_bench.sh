#!/usr/bin/env bash
# Runs the ZPA benchmark programs of bench/zpa/ with the release build of the
# console (build/bin/zpa) and, side by side, their twins in Lua 5.4 (.lua),
# CPython 3 (.py) and GNU Octave (.m) when those are installed. Every figure
# is the best processor time (user + system) of a few runs, net of
# start-up: the best time of an empty program of the same interpreter is
# subtracted, so that the figures compare the work and not the start-up. The ratios say how many times ZPA's time is
# the peer's (below 1: ZPA is faster).
#
# With ZPA_BASELINE set to another zpa program (for example a release build
# of an earlier commit), that program runs each ZPA program too, in the same
# run, and its figures and ratios stand in the "before" columns.
#
# usage: bench/run_zpa_bench.sh [--runs N] [--build-dir DIR] [--install] [PROGRAM...]
#   --runs N         best of N runs (default 3)
#   --build-dir DIR  the release build folder (default build/); configured
#                    and built with CMAKE_BUILD_TYPE=Release when its zpa is
#                    missing or older than the sources
#   --install        install the Debian packages lua5.4, python3 and octave
#                    first (apt-get); nothing is installed without this flag
#   PROGRAM          names of programs in bench/zpa/ without extension
#                    (default: all)
# environment:
#   ZPA_BASELINE     a second zpa program timed beside the first
#   PYTHON           the CPython program (default /usr/bin/python3, else
#                    python3 from PATH)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
build_dir=build
install=0
programs=()
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --install) install=1; shift ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
if ((${#programs[@]} == 0)); then
  for f in bench/zpa/*.zpa; do programs+=("$(basename "$f" .zpa)"); done
fi

if ((install)); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq lua5.4 python3 octave
fi

# The release build, made or brought up to date when needed.
zpa="$build_dir/bin/zpa"
if [ ! -x "$zpa" ] || [ -n "$(find engine lib apps shell -newer "$zpa" -name '*.cpp' -print -quit 2>/dev/null)" ]; then
  echo "building the release configuration in $build_dir/"
  if [ -f "$build_dir/CMakeCache.txt" ] &&
     ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build_dir/CMakeCache.txt"; then
    echo "$build_dir/ is not a Release build; use --build-dir" >&2
    exit 2
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$build_dir" --target zpa > /dev/null
fi

baseline=${ZPA_BASELINE:-}
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then
  echo "ZPA_BASELINE: no program $baseline" >&2
  exit 2
fi
python=${PYTHON:-}
if [ -z "$python" ]; then
  if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3
  else python=$(command -v python3 || true); fi
fi

have_lua=0; have_python=0; have_octave=0
command -v lua5.4 > /dev/null && have_lua=1
[ -n "$python" ] && [ -x "$(command -v "$python")" ] && have_python=1
command -v octave > /dev/null && have_octave=1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Best processor time (user + system) of $runs runs of a command, in
# seconds: on a shared machine it depends far less on the other load than
# the wall time does, and every program here runs on one thread. The
# command's standard output goes to $out (the first run's) so that the
# results can be compared.
best_time() {
  local out=$1; shift
  local best="" t k sink TIMEFORMAT='%3U %3S'
  for ((k = 0; k < runs; ++k)); do
    sink=/dev/null
    ((k == 0)) && sink=$out
    t=$( { time "$@" > "$sink" 2> /dev/null; } 2>&1 ) || true
    best=$(awk -v t="$t" -v best="$best" \
      'BEGIN { split(t, f, " "); t = f[1] + f[2]; if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  printf '%s' "$best"
}

# A time less the interpreter's start-up, never below zero.
net() { awk -v t="$1" -v s="$2" 'BEGIN { d = t - s; if (d < 0) d = 0; printf "%.3f", d }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# Start-up of each interpreter: an empty program (a comment line).
echo '% empty' > "$tmp/empty.zpa"
echo '-- empty' > "$tmp/empty.lua"
echo '# empty' > "$tmp/empty.py"
echo '% empty' > "$tmp/empty.m"
octave_cmd=(octave --no-gui --norc --quiet)
s_zpa=$(best_time "$tmp/startup.out" "$zpa" "$tmp/empty.zpa")
s_base=0; s_lua=0; s_py=0; s_oct=0
[ -n "$baseline" ] && s_base=$(best_time "$tmp/startup.out" "$baseline" "$tmp/empty.zpa")
((have_lua)) && s_lua=$(best_time "$tmp/startup.out" lua5.4 "$tmp/empty.lua")
((have_python)) && s_py=$(best_time "$tmp/startup.out" "$python" "$tmp/empty.py")
((have_octave)) && s_oct=$(best_time "$tmp/startup.out" "${octave_cmd[@]}" "$tmp/empty.m")

echo "processor seconds, best of $runs, net of start-up (an empty program: zpa $s_zpa" \
  "$([ -n "$baseline" ] && echo "before $s_base ")lua $s_lua python $s_py" \
  "$( ((have_octave)) && echo "octave $s_oct")); x/y = x's time over y's"
printf '%-14s %8s' program zpa
[ -n "$baseline" ] && printf ' %8s' before
((have_lua)) && { printf ' %8s %8s' lua zpa/lua; [ -n "$baseline" ] && printf ' %8s' bef/lua; }
((have_python)) && { printf ' %8s %8s' python zpa/py; [ -n "$baseline" ] && printf ' %8s' bef/py; }
((have_octave)) && printf ' %8s %8s' octave zpa/oct
printf '\n'

differs=()
# Prints a peer's figure and the ratios of zpa (and of the baseline) to it.
peer_columns() {
  local name=$1 t=$2 tz=$3 tb=$4
  printf ' %8s %8s' "$t" "$(ratio "$tz" "$t")"
  [ -n "$baseline" ] && printf ' %8s' "$(ratio "$tb" "$t")"
  return 0
}
peer_missing() {
  printf ' %8s %8s' - -
  [ -n "$baseline" ] && printf ' %8s' -
  return 0
}

for p in "${programs[@]}"; do
  src="bench/zpa/$p.zpa"
  if [ ! -f "$src" ]; then echo "no program $src" >&2; exit 2; fi
  tz=$(net "$(best_time "$tmp/$p.zpa.out" "$zpa" "$src")" "$s_zpa")
  tb=0
  printf '%-14s %8s' "$p" "$tz"
  if [ -n "$baseline" ]; then
    tb=$(net "$(best_time "$tmp/$p.before.out" "$baseline" "$src")" "$s_base")
    printf ' %8s' "$tb"
    cmp -s "$tmp/$p.zpa.out" "$tmp/$p.before.out" || differs+=("$p: zpa and before")
  fi
  if ((have_lua)); then
    if [ -f "bench/zpa/$p.lua" ]; then
      tl=$(net "$(best_time "$tmp/$p.lua.out" lua5.4 "bench/zpa/$p.lua")" "$s_lua")
      peer_columns lua "$tl" "$tz" "$tb"
      cmp -s "$tmp/$p.zpa.out" "$tmp/$p.lua.out" || differs+=("$p: zpa and lua")
    else
      peer_missing
    fi
  fi
  if ((have_python)); then
    if [ -f "bench/zpa/$p.py" ]; then
      tp=$(net "$(best_time "$tmp/$p.py.out" "$python" "bench/zpa/$p.py")" "$s_py")
      peer_columns python "$tp" "$tz" "$tb"
      cmp -s "$tmp/$p.zpa.out" "$tmp/$p.py.out" || differs+=("$p: zpa and python")
    else
      peer_missing
    fi
  fi
  if ((have_octave)) && [ -f "bench/zpa/$p.m" ]; then
    to=$(net "$(best_time "$tmp/$p.m.out" "${octave_cmd[@]}" "bench/zpa/$p.m")" "$s_oct")
    printf ' %8s %8s' "$to" "$(ratio "$tz" "$to")"
    cmp -s "$tmp/$p.zpa.out" "$tmp/$p.m.out" || differs+=("$p: zpa and octave")
  fi
  printf '\n'
done
for d in "${differs[@]}"; do echo "outputs differ: $d"; done
((have_lua)) || echo "lua5.4 not installed: no Lua comparison (--install installs it)"
((have_python)) || echo "python3 not installed: no CPython comparison (--install installs it)"
((have_octave)) || echo "octave not installed: no Octave comparison (--install installs it)"
