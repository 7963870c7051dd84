#!/usr/bin/env bash
# Ordinary programs, each written as a user of its language would write it,
# side by side: ZPA (bench/programs/NAME.zpa), CPython with NumPy and SciPy
# where their users would take them (NAME.py) and GNU Octave (NAME.m). Each
# program does its work at N, 2N and 4N in one process and prints a line
# "size seconds checksum" for each, timed inside the program (tic and toc,
# time.perf_counter) around the work alone; N comes from the environment
# variable KX_BENCH_N. The three languages print the same checksums.
#
# The table gives, for each program and language, the three times (the best
# of the runs), the growth per doubling (t(2N)/t(N) and t(4N)/t(2N): 2 is
# linear, 4 quadratic) and the time over Python's at each size. Below it,
# the programs whose ZPA growth passes 2.3 at either doubling and those in
# which ZPA takes more than twice Python's time at 4N. A checksum that
# differs from ZPA's is marked in the table and ends the script with status
# 1.
#
# usage: bench/run_programs_bench.sh [--runs R] [--scale F] [--no-octave] [--no-python]
#                                    [--limit S] [--build-dir DIR] [ZPA] [PROGRAM...]
#        bench/run_programs_bench.sh --check ZPA
#   ZPA            the zpa program to time, given as a path (default: zpa of
#                  the build folder, built as Release when it is missing)
#   PROGRAM        names of programs of bench/programs/ (default: all, in
#                  the order of the list below)
#   --runs R       the best of R runs of each process (default 1)
#   --scale F      every N multiplied by F (0.1 gives a look, not a
#                  measurement)
#   --no-octave    leave Octave out (some of these shapes are quadratic in
#                  Octave and take it minutes)
#   --no-python    leave Python out
#   --limit S      a process that runs longer than S seconds is stopped,
#                  and the sizes it did not reach show as "-" (default 60;
#                  with Octave the run takes about ten minutes, without it
#                  about one)
#   --build-dir DIR  the release build folder (default build/)
#   --check        run each ZPA program at N = 12 and compare what it
#                  prints, the times left out, with
#                  bench/programs/checksums.txt (the CTest test
#                  bench.program_checksums)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source bench/peers.sh

# The programs in the order of the table, each with its N: the size at
# which the release build of the day took about 0.05 to 0.5 s.
sizes=(
  csv_groups:20000     # a CSV written with fprintf, read back, summed by group
  monte_carlo:500000   # a scalar Monte Carlo loop
  word_count:10000     # a word count in a structure with a field per word
  heat_pde:4000        # the heat equation by slices (N steps)
  particles:5000       # particles in a structure array
  table_rows:20000     # table rows collected in a cell array and printed
  search_tree:5000     # a search tree of nested cells, built and walked recursively
  report:40000         # a report built with sprintf and joins
  sort_records:10000   # records sorted by two keys
  edit_distance:250    # an edit distance table (N x 200 cells)
  graph_search:10000   # a breadth-first search over adjacency lists
  nested_cells:20000   # nested cells grown: c{k}{j} = v, s.f{k} = v
  global_log:100000    # a global row appended to in a function
  complex_row:10000    # a complex row grown by z = [z v]
  conv2_filter:2000    # a 5 x 5 filter over an image of N x 1024
)
check_size=12

runs=1
scale=1
limit=60
use_octave=1
use_python=1
check=0
build_dir=build
bench_option() {
  bench_taken=1
  case "$1" in
    --scale) scale=$2; bench_taken=2 ;;
    --limit) limit=$2; bench_taken=2 ;;
    --no-octave) use_octave=0 ;;
    --no-python) use_python=0 ;;
    --check) check=1 ;;
    *) bench_taken=0 ;;
  esac
}
bench_read_options "$@"

zpa=""
chosen=()
for word in "${bench_words[@]}"; do
  if [[ $word == */* ]]; then
    [ -z "$zpa" ] || bench_stop "two zpa programs given: $zpa and $word"
    zpa=$word
  else
    chosen+=("$word")
  fi
done
if [ -z "$zpa" ]; then
  ((check)) && bench_stop "--check takes the zpa program to check"
  if ! bench_console; then
    echo "building the release configuration in $build_dir/" >&2
    bench_build_release zpa
    bench_console || bench_stop "no zpa in $build_dir/bin"
  fi
fi
[ -x "$zpa" ] || bench_stop "no zpa program at $zpa"
zpa=$(cd "$(dirname "$zpa")" && pwd)/$(basename "$zpa")

declare -A base_size
order=()
for entry in "${sizes[@]}"; do
  base_size[${entry%%:*}]=${entry#*:}
  order+=("${entry%%:*}")
done
if ((${#chosen[@]})); then
  for name in "${chosen[@]}"; do
    [ -n "${base_size[$name]:-}" ] || bench_stop "no program $name (bench/programs/$name.zpa)"
  done
  order=("${chosen[@]}")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs="$here/bench/programs"

# Runs one program in one language at the N given, from the scratch folder
# (the programs write their files there), and adds its lines to the file
# of results as "program language size seconds checksum...". A process
# stopped by the limit, or one that fails, leaves the sizes it reached.
run_program() {  # language name n
  local language=$1 name=$2 n=$3 command
  case "$language" in
    zpa) command=("${line_buffered[@]}" "$zpa" "$programs/$name.zpa") ;;
    python) command=("$python" -u "$programs/$name.py") ;;
    octave) command=(octave --no-gui -q "$programs/$name.m") ;;
  esac
  (cd "$work" && KX_BENCH_N=$n timeout "$limit" "${command[@]}" 2> /dev/null) |
    awk -v p="$name" -v l="$language" '$1 ~ /^[0-9]+$/ && NF >= 3 { print p, l, $0 }' \
      >> "$work/results" || true
}

# The console writes its output in blocks: line buffering keeps the lines
# of a process that the limit stops. The check runs without it, since its
# preloaded library does not go with a sanitizer build.
line_buffered=(stdbuf -oL)

# --check: the checksums of each ZPA program at a small N against the
# stored ones.
if ((check)); then
  line_buffered=()
  : > "$work/results"
  for name in "${order[@]}"; do run_program zpa "$name" "$check_size"; done
  cut -d' ' -f1,3,5- "$work/results" > "$work/checksums"
  if ! diff -u "$programs/checksums.txt" "$work/checksums"; then
    echo "the checksums above differ from bench/programs/checksums.txt" >&2
    exit 1
  fi
  echo "${#order[@]} programs, checksums as stored"
  exit 0
fi

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
languages=(zpa)
if ((use_python)); then
  if [ -n "$python" ] && "$python" -c 'import numpy, scipy' 2> /dev/null; then
    languages+=(python)
  else
    echo "no CPython with NumPy and SciPy: Python left out" >&2
  fi
fi
if ((use_octave)); then
  if command -v octave > /dev/null; then languages+=(octave)
  else echo "no octave: Octave left out" >&2; fi
fi

# N for each program, scaled and kept even (the filter's checksum reads the
# middle row).
table_sizes=""
for name in "${order[@]}"; do
  n=$(awk -v n="${base_size[$name]}" -v f="$scale" \
        'BEGIN { m = 2 * int(n * f / 2 + 0.5); print (m < 2 ? 2 : m) }')
  table_sizes+="$name:$n "
done

: > "$work/results"
for entry in $table_sizes; do
  for ((k = 0; k < runs; ++k)); do
    for language in "${languages[@]}"; do run_program "$language" "${entry%%:*}" "${entry#*:}"; done
  done
done

echo "seconds, the best of $runs run(s), timed inside each program; growth: t(2N)/t(N) and t(4N)/t(2N);"
echo "/py: the time over Python's; zpa: $zpa"
awk -v table="$table_sizes" -v languages="${languages[*]}" '
  {
    key = $1 SUBSEP $2 SUBSEP $3
    if (!(key in best) || $4 < best[key]) best[key] = $4
    if (!(key in sum)) { s = $5; for (i = 6; i <= NF; i++) s = s " " $i; sum[key] = s }
  }
  function show(t) { return t == "" ? "-" : sprintf("%.4f", t) }
  function ratio(a, b) { return (a == "" || b == "" || b <= 0) ? "-" : sprintf("%.2f", a / b) }
  END {
    count = split(table, entries, " ")
    nl = split(languages, lang, " ")
    printf "%-14s %7s %-7s %9s %9s %9s %6s %6s %7s %7s %7s  %s\n", "program", "N", "lang",
           "t(N)", "t(2N)", "t(4N)", "2N/N", "4N/2N", "/py N", "/py 2N", "/py 4N", "checksum"
    differ = 0
    reached_note[0] = "-"; reached_note[1] = "same at N"
    reached_note[2] = "same at N and 2N"; reached_note[3] = "same"
    for (e = 1; e <= count; e++) {
      split(entries[e], f, ":"); name = f[1]; n = f[2]
      for (l = 1; l <= nl; l++) {
        for (s = 0; s < 3; s++) {
          size = n * 2 ^ s
          t[s] = best[name, lang[l], size]; tp[s] = best[name, "python", size]
          c[s] = sum[name, lang[l], size]; cz[s] = sum[name, "zpa", size]
        }
        g1 = ratio(t[1], t[0]); g2 = ratio(t[2], t[1])
        if (lang[l] == "zpa") {
          note = c[2] == "" ? "-" : c[2]
          if (t[2] == "") unfinished = unfinished sprintf("\n  %-14s", name)
          if ((g1 != "-" && g1 + 0 > 2.3) || (g2 != "-" && g2 + 0 > 2.3)) quadratic = quadratic sprintf("\n  %-14s %s %s", name, g1, g2)
          r = ratio(t[2], tp[2])
          if (r != "-" && r + 0 > 2) slow = slow sprintf("\n  %-14s %sx", name, r)
        } else {
          # The sizes a peer reached, and whether its checksums equal those of ZPA.
          reached = 0; note = ""
          for (s = 0; s < 3; s++) {
            if (c[s] == "") continue
            reached++
            if (c[s] != cz[s] && note == "") { note = "DIFFERS at " n * 2 ^ s ": " c[s]; differ = 1 }
          }
          if (note == "") note = reached_note[reached]
        }
        printf "%-14s %7s %-7s %9s %9s %9s %6s %6s %7s %7s %7s  %s\n", l == 1 ? name : "",
               l == 1 ? n : "", lang[l], show(t[0]), show(t[1]), show(t[2]), g1, g2,
               ratio(t[0], tp[0]), ratio(t[1], tp[1]), ratio(t[2], tp[2]), note
      }
    }
    printf "\nzpa grows faster than linearly (a growth above 2.3):%s\n", quadratic == "" ? " none" : quadratic
    if (unfinished != "") printf "zpa did not reach 4N within the limit:%s\n", unfinished
    if (languages ~ /python/)
      printf "zpa takes more than twice the Python time at 4N:%s\n", slow == "" ? " none" : slow
    exit differ
  }' "$work/results"
