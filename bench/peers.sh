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
