#!/bin/sh
# The break signal reaches code that spends its time in builtins: the
# runtime's handler that sorts long vectors over and over, the console
# sorting 10^7 numbers over and over, a table of single long calls
# (products, solvers, filters, special functions) and a handler inside one
# long convolution, each interrupted once its work has begun (the code
# writes "started" then). Each ends with "Execution halted" and status 1
# long before its work would; the runtime runs no further event.
#   run_break.sh KESTRIX ZPA CASE_DIR WORK_DIR
kestrix=$1 zpa=$2 cases=$3 work=$4
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Waits until FILE holds TEXT (at most a minute), interrupts PID and waits
# for it: its exit code in $code, the seconds it took to end in $took.
# Every run starts from removed output files (`fresh`), so that the wait
# never reads the sign of the run before.
interrupt_when() {
  n=0
  until grep -q "$2" "$1" 2>/dev/null; do
    n=$((n + 1))
    if [ $n -gt 600 ]; then echo "never started" >&2; kill -9 "$3"; return 1; fi
    sleep 0.1
  done
  start=$(date +%s.%N)
  kill -INT "$3"
  wait "$3"
  code=$?
  took=$(awk "BEGIN { print $(date +%s.%N) - $start }")
}

fresh() { rm -f out.txt err.txt; }

# Generous: the whole work would take minutes even on a fast machine.
bound=20

printf 'key l\necho after\nvars\n' > break.events
fresh
"$kestrix" --headless "$cases/long_builtin.kx" --events break.events > out.txt 2> err.txt &
interrupt_when err.txt started $! || exit 1
check "runtime exit code" "$code" 1
[ "$(awk "BEGIN { print ($took < $bound) }")" = 1 ] || { echo "runtime took $took s to stop" >&2; failed=1; }
check "runtime output" "$(cat out.txt)" ""
check "runtime errors" "$(cat err.txt)" "started
Execution halted (_KX_0/heavy;9)
in keydown handler ($cases/long_builtin.kx, line 4)"

fresh
"$zpa" -e "x = rand(1, 1e7); fprintf(2, 'started\n'); for k = 1:1000, y = sort(x); end; disp('sorted')" > out.txt 2> err.txt &
interrupt_when err.txt started $! || exit 1
check "console exit code" "$code" 1
[ "$(awk "BEGIN { print ($took < $bound) }")" = 1 ] || { echo "console took $took s to stop" >&2; failed=1; }
check "console output" "$(cat out.txt)" ""
check "console errors" "$(cat err.txt)" "started
Execution halted"

# One call of a long builtin or operator, interrupted inside it: each would
# run for minutes on a fast machine. The core kernels (no library lapack)
# do the linear algebra. Rows: name|options|setup|the long call.
while IFS='|' read -r name options setup call; do
  [ -n "$name" ] || continue
  fresh
  "$zpa" $options -e "$setup; fprintf(2, 'started\n'); $call; disp('done')" < /dev/null > out.txt 2> err.txt &
  interrupt_when err.txt started $! || exit 1
  check "$name exit code" "$code" 1
  [ "$(awk "BEGIN { print ($took < $bound) }")" = 1 ] || { echo "$name took $took s to stop" >&2; failed=1; }
  check "$name output" "$(cat out.txt)" ""
  check "$name errors" "$(cat err.txt)" "started
Execution halted"
done <<'CASES'
matrix power|--no-lapack|a = rand(3000) / 3000|b = a ^ 1023
right division|--no-lapack|a = rand(3000)|b = a / a
matrix exponential|--no-lapack|a = rand(3000) / 100|b = expm(a)
convolution||x = rand(1, 1e6)|y = conv(x, x)
filter||x = rand(1, 2e7)|y = filter(rand(1, 4000), 1, x)
special function||x = rand(1, 3e7)|y = erfinv(x)
CASES

# A read from a pipe that delivers nothing waits for the break key.
mkfifo quiet.fifo
sleep 60 > quiet.fifo &
writer=$!
fresh
"$zpa" -e "fd = fopen('quiet.fifo', 'r'); fprintf(2, 'started\n'); x = fread(fd); disp('read')" \
  < /dev/null > out.txt 2> err.txt &
interrupt_when err.txt started $! || exit 1
kill "$writer"
check "pipe read exit code" "$code" 1
[ "$(awk "BEGIN { print ($took < $bound) }")" = 1 ] || { echo "pipe read took $took s to stop" >&2; failed=1; }
check "pipe read output" "$(cat out.txt)" ""
check "pipe read errors" "$(cat err.txt)" "started
Execution halted"

# A handler that spends its time in one long kernel.
fresh
"$kestrix" --headless "$cases/long_kernel.kx" --events break.events > out.txt 2> err.txt &
interrupt_when err.txt started $! || exit 1
check "kernel handler exit code" "$code" 1
[ "$(awk "BEGIN { print ($took < $bound) }")" = 1 ] || { echo "kernel handler took $took s to stop" >&2; failed=1; }
check "kernel handler output" "$(cat out.txt)" ""
check "kernel handler errors" "$(cat err.txt)" "started
Execution halted (_KX_0/heavy;9)
in keydown handler ($cases/long_kernel.kx, line 4)"
exit $failed
