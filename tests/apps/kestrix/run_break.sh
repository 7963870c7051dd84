#!/bin/sh
# The break signal reaches code that spends its time in builtins: the
# runtime's handler that sorts long vectors over and over, and the console
# sorting 10^7 numbers over and over, each interrupted once its work has
# begun. Either ends with "Execution halted" long before its work
# would; the runtime goes on with the next event and keeps the state.
#   run_break.sh KESTRIX ZPA CASE_DIR WORK_DIR
kestrix=$1 zpa=$2 cases=$3 work=$4
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Waits until FILE holds TEXT (at most a minute), interrupts PID and waits
# for it: its exit code in $code, the seconds it took to end in $took.
interrupt_when() {
  n=0
  until grep -q "$2" "$1" 2>/dev/null; do
    n=$((n + 1))
    if [ $n -gt 600 ]; then echo "never started" >&2; kill -9 "$3"; return 1; fi
    sleep 0.1
  done
  sleep 0.5
  start=$(date +%s.%N)
  kill -INT "$3"
  wait "$3"
  code=$?
  took=$(awk "BEGIN { print $(date +%s.%N) - $start }")
}

# Generous: the whole work would take minutes even on a fast machine.
bound=20

printf 'key l\necho after\nvars\n' > break.events
"$kestrix" --headless "$cases/long_builtin.kx" --events break.events > out.txt 2> err.txt &
interrupt_when err.txt started $! || exit 1
check "runtime exit code" "$code" 0
[ "$(awk "BEGIN { print ($took < $bound) }")" = 1 ] || { echo "runtime took $took s to stop" >&2; failed=1; }
check "runtime output" "$(cat out.txt)" "after
a = 1;"
check "runtime errors" "$(cat err.txt)" "started
Execution halted (_KX_0/heavy;10)
in keydown handler"

"$zpa" -e "x = rand(1, 1e7); fprintf(2, 'started\n'); for k = 1:1000, y = sort(x); end; disp('sorted')" > out.txt 2> err.txt &
interrupt_when err.txt started $! || exit 1
check "console exit code" "$code" 1
[ "$(awk "BEGIN { print ($took < $bound) }")" = 1 ] || { echo "console took $took s to stop" >&2; failed=1; }
check "console output" "$(cat out.txt)" ""
check "console errors" "$(cat err.txt)" "started
Execution halted"
exit $failed
