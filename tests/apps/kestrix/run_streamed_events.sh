#!/bin/sh
# Event lines from a pipe or a FIFO run as they arrive: a driver sends an
# event and reads its output while the input stays open, for the runtime
# and for the packer. A bad line ends the run there with status 2, after
# the events before it ran; a script file is still checked whole first.
#   run_streamed_events.sh KESTRIX KXPACK WORK_DIR
kestrix=$1 kxpack=$2 work=$3
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

cat > count.kx <<'EOF'
title "Count"
variables n
init n = 0
keydown "k" n = step(n)
functions {@
function n = step(n)
n = n + 1;
fprintf('n = %d\n', n);
@}
EOF

# Waits (at most a minute) until FILE holds LINES lines.
wait_lines() {
  n=0
  until [ "$(wc -l < "$1")" -ge "$2" ]; do
    n=$((n + 1))
    if [ $n -gt 600 ]; then echo "$3: no output for the event" >&2; failed=1; return 1; fi
    sleep 0.1
  done
}

# Each event's output is read before the next event is sent.
for program in kestrix kxpack; do
  rm -f events.fifo out.txt err.txt count.prog
  mkfifo events.fifo
  if [ $program = kestrix ]; then
    "$kestrix" --headless count.kx --events events.fifo > out.txt 2> err.txt &
  else
    "$kxpack" count.kx -o count.prog --events events.fifo > out.txt 2> err.txt &
  fi
  pid=$!
  exec 3> events.fifo
  echo "key k" >&3
  wait_lines out.txt 1 "$program: key k"
  echo "key k" >&3
  wait_lines out.txt 2 "$program: second key k"
  echo "vars" >&3
  wait_lines out.txt 3 "$program: vars"
  exec 3>&-
  wait $pid
  code=$?
  check "$program streamed events" "$code $(cat out.txt) $(cat err.txt)" "0 n = 1
n = 2
n = 2; "
done
check "packed program" "$(ls count.prog 2>/dev/null)" "count.prog"

# A bad line from a pipe ends the run there; the same lines in a file run
# nothing.
printf 'key k\nkey\nkey k\n' > bad.events
out=$(cat bad.events | "$kestrix" --headless count.kx --events - 2>&1)
check "bad line from a pipe" "$? $out" "2 n = 1
-:2: key: expected one character, a key name or U+XXXX"
out=$("$kestrix" --headless count.kx --events bad.events 2>&1)
check "bad line in a file" "$? $out" "2 bad.events:2: key: expected one character, a key name or U+XXXX"
exit $failed
