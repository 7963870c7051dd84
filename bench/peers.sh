# Sourced by the bench scripts that time the release console beside its
# peers, from the top of the source tree: the options they all take, the
# release console and the baseline they check, the build they make when
# asked, and the peers they look for. The functions set the script's own
# variables (runs, build_dir, zpa, baseline, have_octave, have_numpy);
# each script keeps its own messages and table.

# Prints the comment at the head of the running script: its usage.
bench_usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }

# Prints the words given on standard error and ends the script with
# status 2.
bench_stop() {
  echo "$*" >&2
  exit 2
}

# A script with options of its own redefines this: given the option in $1
# (and what follows it), it sets the script's variable and bench_taken to
# the number of words the option takes, or bench_taken to 0 when the
# option is none of its own.
bench_option() { bench_taken=0; }

# Reads the command line: --runs N into runs, --build-dir DIR into
# build_dir, -h/--help prints the usage, other options through the
# script's bench_option; an unknown option stops the script, and the other
# words go to the array bench_words in their order.
bench_read_options() {
  bench_words=()
  while (($#)); do
    bench_taken=0
    case "$1" in
      --runs) runs=$2; bench_taken=2 ;;
      --build-dir) build_dir=$2; bench_taken=2 ;;
      -h|--help) bench_usage; exit 0 ;;
      -*) bench_option "$@" ;;
      *) bench_words+=("$1"); bench_taken=1 ;;
    esac
    ((bench_taken)) || bench_stop "unknown option $1"
    shift "$bench_taken"
  done
}

# The console of the build folder, in zpa; fails when it is not built.
bench_console() {
  zpa="$build_dir/bin/zpa"
  [ -x "$zpa" ]
}

# ZPA_BASELINE, a second zpa program timed beside the first, in baseline
# (empty when unset); fails when it is set and names no program.
bench_baseline() {
  baseline=${ZPA_BASELINE:-}
  [ -z "$baseline" ] || [ -x "$baseline" ]
}

# Configures the build folder as a Release build and builds the targets
# given, quietly; a folder configured otherwise stops the script.
bench_build_release() {
  if [ -f "$build_dir/CMakeCache.txt" ] &&
     ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build_dir/CMakeCache.txt"; then
    bench_stop "$build_dir/ is not a Release build; use --build-dir"
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$build_dir" -j 4 --target "$@" > /dev/null
}

# The peers that are installed: have_octave=1 when GNU Octave is,
# have_numpy=1 when the CPython $python imports the modules given (numpy
# when none is).
bench_find_peers() {
  local modules
  modules=$(IFS=,; echo "${*:-numpy}")
  have_octave=0
  command -v octave > /dev/null && have_octave=1
  have_numpy=0
  "$python" -c "import $modules" 2> /dev/null && have_numpy=1
  return 0
}

# The programs print "T seconds" and "CHK checksum": bench_record keeps the
# smaller time of a program's output in bench_best[key] and its checksum in
# bench_sum[key].
declare -A bench_best bench_sum
bench_record() {  # key output
  local t c
  t=$(sed -n 's/^T //p' <<< "$2"); c=$(sed -n 's/^CHK //p' <<< "$2")
  [[ -n $t ]] || { echo "no time from $1" >&2; return; }
  if [[ -z ${bench_best[$1]:-} ]] ||
     awk -v a="$t" -v b="${bench_best[$1]}" 'BEGIN { exit !(a < b) }'; then
    bench_best[$1]=$t
  fi
  bench_sum[$1]=$c
}

# One row of the table of ZPA beside Octave and NumPy for the program
# name, in a first column of the width given: the three best times, ZPA's
# time over each peer's and over the faster one's, and the checksums ("-"
# for a peer that did not run).
bench_peer_row() {  # width name
  local n=$2
  awk -v w="$1" -v n="$n" -v z="${bench_best["zpa $n"]}" -v o="${bench_best["octave $n"]:-}" \
      -v p="${bench_best["numpy $n"]:-}" -v cz="${bench_sum["zpa $n"]}" \
      -v co="${bench_sum["octave $n"]:-}" -v cp="${bench_sum["numpy $n"]:-}" 'BEGIN {
    ro = o == "" ? "-" : sprintf("%.2f", z / o)
    rp = p == "" ? "-" : sprintf("%.2f", z / p)
    f = o == "" ? p : (p == "" || o < p ? o : p)
    rf = f == "" ? "-" : sprintf("%.2f", z / f)
    printf "%-" w "s %9.4f %9s %9s %8s %8s %8s  %s %s %s\n", n, z, o == "" ? "-" : sprintf("%.4f", o),
           p == "" ? "-" : sprintf("%.4f", p), ro, rp, rf, cz, co, cp
  }'
}
