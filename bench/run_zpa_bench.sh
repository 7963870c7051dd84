#!/usr/bin/env bash
# Runs the ZPA benchmark programs of bench/zpa/ with the release build of the
# console (build/bin/zpa) and, side by side, their twins in Lua 5.4 (.lua),
# CPython 3 (.py) and GNU Octave (.m) when those are installed. Every figure
# is the best processor time (user + system) of a few runs, taken in rounds
# that run every interpreter once, net of start-up: the best time of an
# empty program of the same interpreter is subtracted, so that the figures
# compare the work and not the start-up. The ratios say how many times
# ZPA's time is the peer's (below 1: ZPA is faster).
#
# With ZPA_BASELINE set to another zpa program (for example a release build
# of an earlier commit), that program runs each ZPA program too, in the same
# run, and its figures and ratios stand in the "before" columns.
#
# Programs named NAME.eval.zpa (with NAME.eval.m for Octave) time solvers
# that call a user function: each prints lines "solver evaluations
# microseconds-per-evaluation", timed inside the program. Their table shows
# the time per evaluation of both (the best of the runs; the evaluation
# counts differ between the two) and how many times less ZPA needs.
#
# Start-up is timed apart as well, finer than one run can show: the
# processor time of K runs of an empty program (zpa -e 1, lua5.4 -e x=1,
# python3 -c 1; through perf stat when it works, else a timed loop), per
# run, the median of 10 x N rounds that run each
# interpreter's loop once (short loops in many rounds, so that a burst of
# load from elsewhere falls on all alike), then the same less the time of
# /bin/true (what starting any program costs); Octave, far slower
# to start, is left out of it. With --startup only that table is printed.
#
# With --wall the figures are whole-process wall times instead of processor
# times (the best of the runs, net of the empty program's): what the user
# waits for, page faults of fresh memory included. Use it for the whole-array
# programs (array_exprs range zeros fft_prime sin_long), on a quiet machine.
#
# With --first-calls it runs bench/first_calls.zpa and its NumPy twin
# instead: the time of the first call of a builtin on fresh memory and of a
# later call of the same size, in one process, and their ratio.
#
# With --linalg it runs bench/linalg_builtins.zpa instead: the linear-algebra
# builtins (with the library lapack, as every host installs it) at n = 500
# and 1000 next to NumPy/SciPy (/usr/bin/python3 with Debian's
# python3-numpy and python3-scipy) and GNU Octave on the same BLAS, then the
# core builtins (zpa --no-lapack) against the library lapack on reference
# LAPACK and BLAS at n = 200 and 500. OpenBLAS runs on one thread.
#
# usage: bench/run_zpa_bench.sh [--runs N] [--startup-runs K] [--startup] [--build-dir DIR]
#                               [--install] [--linalg] [--wall] [--first-calls] [PROGRAM...]
#   --linalg         the linear-algebra comparison described above
#   --wall           wall times instead of processor times
#   --first-calls    first and later calls of builtins described above
#   --runs N         best of N runs (default 3)
#   --startup-runs K runs of an empty program per start-up round (default 20)
#   --startup        the start-up table alone
#   --build-dir DIR  the release build folder (default build/); configured
#                    and built with CMAKE_BUILD_TYPE=Release when its zpa is
#                    missing or older than the sources
#   --install        install the Debian packages lua5.4, python3, octave,
#                    python3-numpy and python3-scipy first (apt-get); nothing
#                    is installed without this flag
#   PROGRAM          names of programs in bench/zpa/ without extension
#                    (default: all)
# environment:
#   ZPA_BASELINE     a second zpa program timed beside the first
#   PYTHON           the CPython program (default /usr/bin/python3, else
#                    python3 from PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers.sh

runs=3
startup_runs=20
startup_only=0
build_dir=build
install=0
linalg=0
wall=0
first_calls=0
bench_option() {
  bench_taken=1
  case "$1" in
    --startup-runs) startup_runs=$2; bench_taken=2 ;;
    --startup) startup_only=1 ;;
    --install) install=1 ;;
    --linalg) linalg=1 ;;
    --wall) wall=1 ;;
    --first-calls) first_calls=1 ;;
    *) bench_taken=0 ;;
  esac
}
bench_read_options "$@"
programs=("${bench_words[@]}")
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
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq lua5.4 python3 octave python3-numpy python3-scipy
fi

# The release build, made or brought up to date when needed.
if ! bench_console ||
   [ -n "$(find engine lib apps shell -newer "$zpa" -name '*.cpp' -print -quit 2>/dev/null)" ]; then
  echo "building the release configuration in $build_dir/"
  bench_build_release zpa
fi

bench_baseline || bench_stop "ZPA_BASELINE: no program $baseline"
python=${PYTHON:-}
if [ -z "$python" ]; then
  if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3
  else python=$(command -v python3 || true); fi
fi

# --- the linear-algebra comparison ----------------------------------------------------

# Joins "operation seconds" lines of several files on the operation (the
# first file's order) and prints them with the ratios of the first column
# to each other column: file, header, file, header, ...
join_times() {
  awk -v headers="$HEADERS" '
    BEGIN { files = 0; split(headers, header, " ") }
    FNR == 1 { files++ }
    { t[files, $1] = $2; if (files == 1) order[++count] = $1 }
    END {
      printf "%-16s", "operation"
      for (f = 1; f <= files; f++) printf " %12s", header[f]
      for (f = 2; f <= files; f++) printf " %10s", "ratio " f - 1
      printf "\n"
      for (i = 1; i <= count; i++) {
        op = order[i]; printf "%-16s", op
        for (f = 1; f <= files; f++) printf " %12s", ((f, op) in t ? t[f, op] : "-")
        for (f = 2; f <= files; f++) {
          if ((f, op) in t && t[f, op] > 0) printf " %10.2f", t[1, op] / t[f, op]
          else printf " %10s", "-"
        }
        printf "\n"
      }
    }' "$@"
}

linalg_comparison() {
  export OPENBLAS_NUM_THREADS=1 KX_BENCH_RUNS=$runs
  local multiarch python=/usr/bin/python3 n have_numpy
  multiarch=$(gcc -print-multiarch 2> /dev/null || echo x86_64-linux-gnu)
  local reference="/usr/lib/$multiarch/lapack:/usr/lib/$multiarch/blas"
  bench_find_peers numpy scipy
  for n in 500 1000; do
    echo "n = $n, one thread; ratio 1 = zpa/numpy, ratio 2 = zpa/octave (svd*_gesvd: SciPy's gesvd driver)"
    KX_BENCH_N=$n "$zpa" bench/linalg_builtins.zpa > "$tmp/zpa.$n"
    local files=("$tmp/zpa.$n") headers="zpa"
    if ((have_numpy)); then
      KX_BENCH_N=$n "$python" bench/linalg_builtins.py > "$tmp/numpy.$n"
      files+=("$tmp/numpy.$n"); headers="$headers numpy"
    fi
    if ((have_octave)); then
      KX_BENCH_N=$n octave --no-gui --norc --quiet bench/linalg_builtins.m > "$tmp/octave.$n" 2> /dev/null
      files+=("$tmp/octave.$n"); headers="$headers octave"
    fi
    HEADERS=$headers join_times "${files[@]}"
    if ((have_numpy)); then grep '_gesvd' "$tmp/numpy.$n" | sed 's/^/  scipy /'; fi
    echo
  done
  for n in 200 500; do
    echo "n = $n, reference LAPACK and BLAS; ratio 1 = lapack/core"
    LD_LIBRARY_PATH=$reference KX_BENCH_N=$n "$zpa" bench/linalg_builtins.zpa > "$tmp/lapack.$n"
    KX_BENCH_N=$n "$zpa" --no-lapack bench/linalg_builtins.zpa > "$tmp/core.$n"
    HEADERS="lapack core" join_times "$tmp/lapack.$n" "$tmp/core.$n"
    echo
  done
  ((have_numpy)) || echo "python3-numpy or python3-scipy missing: no NumPy comparison (--install installs them)"
  ((have_octave)) || echo "octave not installed: no Octave comparison (--install installs it)"
}

have_lua=0; have_python=0; have_octave=0
command -v lua5.4 > /dev/null && have_lua=1
[ -n "$python" ] && [ -x "$(command -v "$python")" ] && have_python=1
command -v octave > /dev/null && have_octave=1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
octave_cmd=(octave --no-gui --norc --quiet)

# The processor time (user + system) of one run of an engine (zpa, before,
# lua, python, octave) on the program file base + its extension, in
# seconds: on a shared machine it depends far less on the other load than
# the wall time does, and every program here runs on one thread. The
# program's standard output goes to the file out.
run_engine() {
  local engine=$1 base=$2 out=$3 t TIMEFORMAT='%3U %3S'
  ((wall)) && TIMEFORMAT='%3R 0'
  case "$engine" in
    zpa) t=$( { time "$zpa" "$base.zpa" > "$out" 2> /dev/null; } 2>&1 ) || true ;;
    before) t=$( { time "$baseline" "$base.zpa" > "$out" 2> /dev/null; } 2>&1 ) || true ;;
    lua) t=$( { time lua5.4 "$base.lua" > "$out" 2> /dev/null; } 2>&1 ) || true ;;
    python) t=$( { time "$python" "$base.py" > "$out" 2> /dev/null; } 2>&1 ) || true ;;
    octave) t=$( { time "${octave_cmd[@]}" "$base.m" > "$out" 2> /dev/null; } 2>&1 ) || true ;;
  esac
  awk -v t="$t" 'BEGIN { split(t, f, " "); printf "%.3f", f[1] + f[2] }'
}

extension() {
  case "$1" in zpa|before) echo zpa ;; lua) echo lua ;; python) echo py ;; octave) echo m ;; esac
}

# best[engine]: the best time of $runs runs of each engine given on the
# program file base. The runs go in rounds, each engine once a round, so
# that a burst of load from elsewhere falls on all of them alike. The
# rounds go forward and backward in turn, each starting one engine further
# on: a program's first touches of fresh memory cost far more when the
# memory the one before it freed has gone back to the system meanwhile (a
# virtual machine returns free memory to its host after a few seconds, and
# Octave's long runs leave that time), so no engine may always come right
# after the same one. The first round's output is kept in
# $tmp/<name>.<engine>.out for comparison.
declare -A best
measure() {
  local base=$1; shift
  local engines_given=("$@") count=$# engine i k t sink
  for engine in "$@"; do best[$engine]=""; done
  for ((k = 0; k < runs; ++k)); do
    for ((i = 0; i < count; ++i)); do
      if ((k % 2)); then engine=${engines_given[(count - 1 - i + k) % count]}
      else engine=${engines_given[(i + k) % count]}; fi
      sink=/dev/null
      ((k == 0)) && sink="$tmp/$(basename "$base").$engine.out"
      t=$(run_engine "$engine" "$base" "$sink")
      best[$engine]=$(awk -v t="$t" -v b="${best[$engine]}" \
        'BEGIN { if (b == "" || t < b) b = t; printf "%.3f", b }')
    done
  done
}

# A time less the engine's start-up, never below zero.
net() { awk -v t="$1" -v s="$2" 'BEGIN { d = t - s; if (d < 0) d = 0; printf "%.3f", d }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

engines=(zpa)
[ -n "$baseline" ] && engines+=(before)
((have_lua)) && engines+=(lua)
((have_python)) && engines+=(python)
((have_octave)) && engines+=(octave)

if ((linalg)); then
  linalg_comparison
  exit 0
fi

# --- first calls against later calls --------------------------------------------------

# Lines "operation first later" of each run, the best of the runs for each;
# then the ratios first/later of both systems.
first_call_comparison() {
  local k
  for ((k = 0; k < runs; ++k)); do "$zpa" bench/first_calls.zpa; done > "$tmp/first.zpa"
  ((have_python)) && for ((k = 0; k < runs; ++k)); do "$python" bench/first_calls.py; done \
    > "$tmp/first.py"
  awk '
    FNR == 1 { files++ }
    { key = files SUBSEP $1
      if (!(key in first) || $2 < first[key]) first[key] = $2
      if (!(key in later) || $3 < later[key]) later[key] = $3
      if (files == 1 && !($1 in seen)) { seen[$1] = 1; order[++count] = $1 } }
    END {
      printf "%-14s %10s %10s %8s %10s %10s %8s %9s\n", "operation", "zpa first", "later",
             "ratio", "np first", "later", "ratio", "zpa/np"
      for (i = 1; i <= count; i++) {
        op = order[i]; a = 1 SUBSEP op; b = 2 SUBSEP op
        printf "%-14s %10.4f %10.4f %8.2f", op, first[a], later[a], first[a] / later[a]
        if (b in first) printf " %10.4f %10.4f %8.2f %9.2f", first[b], later[b], first[b] / later[b], first[a] / first[b]
        printf "\n"
      }
    }' "$tmp/first.zpa" $([ -f "$tmp/first.py" ] && echo "$tmp/first.py")
}

if ((first_calls)); then
  echo "seconds, best of $runs runs; ratio = first call / later call of the same size"
  first_call_comparison
  exit 0
fi

# --- start-up, many runs at a time --------------------------------------------------

# perf stat counts a program's processor time exactly; without it the
# shell's time over the loop does, to the millisecond.
have_perf=0
perf stat -x, -e task-clock true > /dev/null 2>&1 && have_perf=1

# The processor time (user + system, in seconds) of $startup_runs runs of
# an engine's empty program.
startup_loop() {
  local engine=$1 t k TIMEFORMAT='%3U %3S'
  local cmd
  case "$engine" in
    zpa) cmd=("$zpa" -e 1) ;;
    before) cmd=("$baseline" -e 1) ;;
    lua) cmd=(lua5.4 -e x=1) ;;
    python) cmd=("$python" -c 1) ;;
    true) cmd=(/bin/true) ;;
  esac
  if ((have_perf)); then
    # task-clock: the mean of the runs, in milliseconds.
    perf stat -x, -e task-clock -r "$startup_runs" "${cmd[@]}" 2>&1 > /dev/null |
      awk -F, -v n="$startup_runs" '/task-clock/ { printf "%.6f", $1 * n / 1000 }'
    return 0
  fi
  t=$( { time for ((k = 0; k < startup_runs; ++k)); do "${cmd[@]}" > /dev/null 2>&1; done; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, f, " "); printf "%.6f", f[1] + f[2] }'
}

# Per run in milliseconds: the median of 10 x $runs rounds, each engine once
# a round.
startup_table() {
  local quick=() engine k t rounds=$((10 * runs))
  for engine in "${engines[@]}"; do
    [ "$engine" = octave ] || quick+=("$engine")
  done
  # /bin/true: what any program pays to be started by the loop.
  quick+=(true)
  declare -A times=() fastest=()
  for ((k = 0; k < rounds; ++k)); do
    for engine in "${quick[@]}"; do
      t=$(startup_loop "$engine")
      times[$engine]+=" $(awk -v t="$t" -v n="$startup_runs" 'BEGIN { printf "%.4f", t * 1000 / n }')"
    done
  done
  for engine in "${quick[@]}"; do
    fastest[$engine]=$(echo ${times[$engine]} | tr ' ' '\n' | sort -g |
      awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  done
  local line="start-up, ms per run (median of $rounds rounds of $startup_runs runs):"
  for engine in "${quick[@]}"; do line+=" $engine ${fastest[$engine]}"; done
  echo "$line"
  line="start-up ratios:"
  for engine in "${quick[@]}"; do
    [ "$engine" = zpa ] || [ "$engine" = true ] && continue
    line+=" zpa/$engine $(ratio "${fastest[zpa]}" "${fastest[$engine]}")"
  done
  [ -n "$baseline" ] && ((have_lua)) && line+=" before/lua $(ratio "${fastest[before]}" "${fastest[lua]}")"
  echo "$line"
  # The same net of /bin/true: the interpreters' own start-up.
  declare -A own=()
  for engine in "${quick[@]}"; do
    [ "$engine" = true ] && continue
    own[$engine]=$(net "${fastest[$engine]}" "${fastest[true]}")
  done
  line="net of /bin/true, ms:"
  for engine in "${quick[@]}"; do [ "$engine" = true ] || line+=" $engine ${own[$engine]}"; done
  line+=";"
  for engine in "${quick[@]}"; do
    [ "$engine" = zpa ] || [ "$engine" = true ] && continue
    line+=" zpa/$engine $(ratio "${own[zpa]}" "${own[$engine]}")"
  done
  echo "$line"
}

startup_table
if ((startup_only)); then exit 0; fi

# Start-up of each engine: an empty program (a comment line).
echo '% empty' > "$tmp/empty.zpa"
echo '-- empty' > "$tmp/empty.lua"
echo '# empty' > "$tmp/empty.py"
echo '% empty' > "$tmp/empty.m"
measure "$tmp/empty" "${engines[@]}"
declare -A startup
for engine in "${engines[@]}"; do startup[$engine]=${best[$engine]}; done

kind="processor"
((wall)) && kind="wall"
line="$kind seconds, best of $runs, net of start-up (an empty program:"
for engine in "${engines[@]}"; do line+=" $engine ${startup[$engine]}"; done
echo "$line); x/y = x's time over y's"
# Start-up itself against each peer.
line="start-up: zpa ${startup[zpa]}"
for engine in "${engines[@]}"; do
  [ "$engine" = zpa ] && continue
  line+=", zpa/$engine $(ratio "${startup[zpa]}" "${startup[$engine]}")"
done
echo "$line"
printf '%-14s %8s' program zpa
[ -n "$baseline" ] && printf ' %8s' before
((have_lua)) && { printf ' %8s %8s' lua zpa/lua; [ -n "$baseline" ] && printf ' %8s' bef/lua; }
((have_python)) && { printf ' %8s %8s' python zpa/py; [ -n "$baseline" ] && printf ' %8s' bef/py; }
((have_octave)) && printf ' %8s %8s' octave zpa/oct
printf '\n'

differs=()
# The figure of engine for program p, or nothing when it has no twin.
figure() { [ -n "${best[$1]:-}" ] && net "${best[$1]}" "${startup[$1]}"; }
# A peer's figure and the ratios of zpa (and of the baseline) to it.
peer_columns() {
  local t=$1 tz=$2 tb=$3
  if [ -z "$t" ]; then
    printf ' %8s %8s' - -
    [ -n "$baseline" ] && printf ' %8s' -
    return 0
  fi
  printf ' %8s %8s' "$t" "$(ratio "$tz" "$t")"
  [ -n "$baseline" ] && printf ' %8s' "$(ratio "$tb" "$t")"
  return 0
}

for p in "${plain[@]}"; do
  base="bench/zpa/$p"
  if [ ! -f "$base.zpa" ]; then echo "no program $base.zpa" >&2; exit 2; fi
  present=()
  for engine in "${engines[@]}"; do
    [ -f "$base.$(extension "$engine")" ] && present+=("$engine")
  done
  best=()
  measure "$base" "${present[@]}"
  tz=$(figure zpa); tb=$(figure before || true)
  printf '%-14s %8s' "$p" "$tz"
  [ -n "$baseline" ] && printf ' %8s' "$tb"
  ((have_lua)) && peer_columns "$(figure lua || true)" "$tz" "$tb"
  ((have_python)) && peer_columns "$(figure python || true)" "$tz" "$tb"
  if ((have_octave)) && [ -n "${best[octave]:-}" ]; then
    to=$(figure octave)
    printf ' %8s %8s' "$to" "$(ratio "$tz" "$to")"
  fi
  printf '\n'
  for engine in "${present[@]}"; do
    [ "$engine" = zpa ] && continue
    cmp -s "$tmp/$p.zpa.out" "$tmp/$p.$engine.out" || differs+=("$p: zpa and $engine")
  done
done
for d in "${differs[@]}"; do echo "outputs differ: $d"; done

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
((have_python)) || echo "python3 not installed: no CPython comparison (--install installs it)"
((have_octave)) || echo "octave not installed: no Octave comparison (--install installs it)"
