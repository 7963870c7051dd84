#!/bin/sh
# One SIGINT ends every run with "Execution halted" and status 1: the
# console, the headless runtime and the packer, each while it waits for its
# input (a FIFO that stays open), inside a long builtin and inside
# bytecode; the runtime and the packer while they load; the runtime while
# it writes a dump, exports a PNG, an SVG or a PDF, prints, writes a
# drawing log or a figure copy, and after its last event; the packer while
# it writes the program. The packer writes
# nothing. Each signal is sent once the program is in that state: the
# handlers write "started"; the runtime and the packer print "ready" (an
# echo event) before they wait or before their last event; the console,
# which reads its statements whole, is waited for until it catches SIGINT
# and sleeps in its read; a load is interrupted as soon as the program
# catches SIGINT; a writer has begun once its hidden temporary file is
# there. An interrupted writer leaves its old target byte for byte as it
# was and no temporary file. The programs run as background jobs of this
# script, which has no job control: they start with SIGINT ignored, and a
# signal sent before they catch it would be lost (a known limit). The time
# from the signal to the end of each run is printed; a row that names a
# limit in seconds checks it too: a loose one, which a busy machine keeps
# (these runs took under 1.2 s on 8 cores at a load of 50), but which a
# writer that goes on with its work after the signal passes (an SVG
# export took 1.5 to 2 s on a quiet machine). SLOWDOWN (default 1)
# multiplies the limits for programs built with the sanitizers, whose
# drawing and exit are many times slower.
#   run_interrupts.sh KESTRIX KXPACK ZPA CASE_DIR WORK_DIR [SLOWDOWN]
kestrix=$1 kxpack=$2 zpa=$3 cases=$4 work=$5 slowdown=${6:-1}
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Waits (at most a minute) until `ready` succeeds, then interrupts PID once
# and waits for it: its exit code in $code, the seconds it took in $took.
interrupt_when_ready() {
  n=0
  until ready; do
    n=$((n + 1))
    if [ $n -gt 3000 ]; then echo "$name: never ready" >&2; kill -9 "$1"; failed=1; return 1; fi
    sleep 0.02
  done
  start=$(date +%s.%N)
  kill -INT "$1"
  wait "$1"
  code=$?
  took=$(awk "BEGIN { printf \"%.3f\", $(date +%s.%N) - $start }")
}

# Whether the process PID has SIGNALS (SigIgn, SigCgt) with SIGINT among
# them (bit 2 of the last hex digit).
has_sigint() {
  grep -q "^$2:.*[2367abefABEF]\$" "/proc/$1/status" 2>/dev/null
}

# The program of the row catches SIGINT. Until the job has become the
# program it is a copy of this shell, which may catch SIGINT itself.
program_catches_sigint() {
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ] && has_sigint "$pid" SigCgt
}

# The console: SIGINT caught and the main thread asleep.
console_waits() {
  program_catches_sigint && [ "$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null)" = S ]
}

# The condition of the load rows: a background job of this script starts
# with SIGINT ignored (seen on a job that has become `sleep`).
sleep 60 &
probe=$!
until [ "$(cat "/proc/$probe/comm" 2>/dev/null)" = sleep ]; do sleep 0.01; done
has_sigint "$probe" SigIgn || { echo "background jobs do not start with SIGINT ignored" >&2; failed=1; }
kill "$probe"

# The temporary files of a writer's target beside it.
temporaries() { ls -A | grep -c "^\.$1\.[A-Za-z0-9]\{6\}\$"; }

printf 'key l\n' > key.events
printf 'echo exporting\nexport 0 target.svg\n' > exporting.events
printf 'echo ready\nvars\n' > last.events
printf 'old' > old.bytes
while IFS='|' read -r name program state limit; do
  [ -n "$name" ] || continue
  rm -f out.txt err.txt input.fifo packed.prog target.*
  mkfifo input.fifo
  exec 3<> input.fifo  # a writer that stays: the input never ends
  # The writers' target, whose old bytes must stay.
  target=""
  case $state in
    dump | png | svg | pdf) target=target.$state ;;
    exporting | copyfigure) target=target.svg ;;
    print) target=target.pdf ;;
    drawlog) target=target.log ;;
    write) target=target.prog ;;
  esac
  [ -z "$target" ] || cp old.bytes "$target"
  case $state in
    dump) printf 'dump %s\n' "$target" > write.events ;;
    png | svg | pdf) printf 'export 0 %s\n' "$target" > write.events ;;
    print) printf 'print %s\n' "$target" > write.events ;;
    drawlog) printf 'drawlog 0 %s\n' "$target" > write.events ;;
    copyfigure) printf 'copyfigure %s\n' "$target" > write.events ;;
  esac
  case "$program $state" in
    "zpa input") "$zpa" < input.fifo > out.txt 2> err.txt & ;;
    "zpa builtin") "$zpa" -e "x = rand(1, 1e7); for k = 1:1000, y = sort(x); \
if k == 1, fprintf(2, 'started\n'); end, end" < /dev/null > out.txt 2> err.txt & ;;
    "zpa bytecode") "$zpa" -e "fprintf(2, 'started\n'); while true, end" \
                      < /dev/null > out.txt 2> err.txt & ;;
    "kestrix input") "$kestrix" --headless "$cases/records.kx" --events input.fifo \
                       > out.txt 2> err.txt & ;;
    "kestrix builtin") "$kestrix" --headless "$cases/long_builtin.kx" --events key.events \
                         > out.txt 2> err.txt & ;;
    "kestrix bytecode" | "kestrix loading")
      "$kestrix" --headless "$cases/endless_handler.kx" --events key.events \
        > out.txt 2> err.txt & ;;
    "kxpack input") "$kxpack" "$cases/records.kx" -o packed.prog --events input.fifo \
                      > out.txt 2> err.txt & ;;
    "kxpack builtin") "$kxpack" "$cases/long_builtin.kx" -o packed.prog --events key.events \
                        > out.txt 2> err.txt & ;;
    "kxpack bytecode" | "kxpack loading")
      "$kxpack" "$cases/endless_handler.kx" -o packed.prog --events key.events \
        > out.txt 2> err.txt & ;;
    "kestrix dump") "$kestrix" --headless "$cases/large_value.kx" --events write.events \
                      > out.txt 2> err.txt & ;;
    "kestrix png" | "kestrix svg" | "kestrix pdf" | "kestrix print" | "kestrix drawlog" | \
      "kestrix copyfigure")
      "$kestrix" --headless "$cases/many_points.kx" --events write.events > out.txt 2> err.txt & ;;
    "kestrix exporting")
      "$kestrix" --headless "$cases/many_points.kx" --events exporting.events \
        > out.txt 2> err.txt & ;;
    "kestrix last") "$kestrix" --headless "$cases/large_value.kx" --events last.events \
                      > out.txt 2> err.txt & ;;
    "kxpack write") "$kxpack" "$cases/large_value.kx" -o "$target" > out.txt 2> err.txt & ;;
  esac
  pid=$!
  case "$program $state" in
    "zpa input") ready() { console_waits; } ;;
    *" input")
      echo "echo ready" >&3
      ready() { grep -q ready out.txt 2>/dev/null; } ;;
    *" last") ready() { grep -q ready out.txt 2>/dev/null; } ;;
    *" exporting") ready() { grep -q exporting out.txt 2>/dev/null; } ;;
    *" builtin" | *" bytecode") ready() { grep -q started err.txt 2>/dev/null; } ;;
    *" loading") ready() { program_catches_sigint; } ;;
    *) ready() { [ "$(temporaries "$target")" -gt 0 ]; } ;;
  esac
  interrupt_when_ready $pid || { exec 3>&-; continue; }
  exec 3>&-
  echo "$name: ended $took s after the signal"
  check "$name exit code" "$code" 1
  if [ -n "$limit" ] && awk "BEGIN { exit !($took > $limit * $slowdown) }"; then
    check "$name: seconds after the signal" "$took" "at most $limit * $slowdown"
  fi
  last=$(tail -n 1 err.txt)
  halted=$(grep -c '^Execution halted' err.txt)
  if [ -n "$target" ]; then
    check "$name: the old target" "$(cmp "$target" old.bytes 2>&1)" ""
    check "$name: temporary files" "$(temporaries "$target")" 0
  fi
  if [ "$program" = kxpack ]; then
    check "$name" "$halted $last $(ls packed.prog 2>/dev/null | wc -l)" \
      "1 kxpack: interrupted: nothing written 0"
  else
    check "$name halted" "$halted" 1
  fi
done <<'ROWS'
console waiting for input|zpa|input
console in a long builtin|zpa|builtin
console in bytecode|zpa|bytecode
runtime waiting for input|kestrix|input
runtime in a long builtin|kestrix|builtin
runtime in bytecode|kestrix|bytecode
packer waiting for input|kxpack|input
packer in a long builtin|kxpack|builtin
packer in bytecode|kxpack|bytecode
runtime as it loads|kestrix|loading
packer as it loads|kxpack|loading
runtime writing a dump|kestrix|dump|1.5
runtime exporting a PNG|kestrix|png|1.5
runtime exporting an SVG|kestrix|svg|1.5
runtime exporting an SVG once it said so|kestrix|exporting|1.5
runtime exporting a PDF|kestrix|pdf|1.5
runtime printing|kestrix|print|1.5
runtime writing a drawing log|kestrix|drawlog|1.5
runtime copying the figure|kestrix|copyfigure|1.5
runtime after its last event|kestrix|last
packer writing the program|kxpack|write|1.5
ROWS
exit $failed
