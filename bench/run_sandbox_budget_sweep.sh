#!/usr/bin/env bash
# Sweeps the processor budget of untrusted code over every builtin that a
# restricted frame may call: the names come from the builtin tables of the
# console (info('builtins'), the groups that restricted frames may call),
# the calls from bench/sandbox_budget_cases.txt (one or more lines per
# builtin, "name<TAB>statement"; a builtin without a line is called on one
# large random row, NAME(rand(1, 5e7))). Each statement runs twice in its
# own console process: trusted, timed in wall seconds and stopped at a cap
# (the statements are meant to take longer than that: such a row shows
# ">=CAP"), and inside sandbox() with the default budget (2 s of processor
# time), timed in processor seconds (user + system, /usr/bin/time, since
# several kernels run on more than one thread) up to a limit of wall time.
#
# Prints a table, one row per statement: the builtin, the statement, its
# trusted wall time and outcome ("finished", the error it ended with,
# "stopped" at the cap), its sandboxed processor time and outcome
# ("Timeout", the error it ended with, "finished" when the sandbox let it
# end, "killed" past the limit). Rows whose sandboxed time passes 3 s are
# marked "OVER", rows whose sandboxed outcome is not "Timeout" "ANSWER"
# (a documented refusal, or a wrong call to mend in the table of calls).
# The first lines (starting with "#") give the date, the machine's cores
# and its load, which the times depend on; the load again at the end.
# The inputs are chosen to take 10 s or more trusted, or to be the largest
# that fit in the memory block; some take a few GB.
#
# Rows whose name is in parentheses time untrusted text that trusted code
# hands over rather than a builtin (its compile is charged too): the
# statement runs as it stands ("(sandbox text)": it calls sandbox itself),
# or, for "(exchange text)", the statement's value is written as the text
# of an exchange-text paste into a trusted window of the runtime
# (kestrix --headless, its import handler), whose processor time is shown.
# Their trusted columns show "-".
#
# Usage: bench/run_sandbox_budget_sweep.sh [-z ZPA] [-k KESTRIX] [-l SECONDS]
#          [-t CAP] [-j JOBS] [-c CASES] [-n] [NAME...]
#   -z ZPA      the console to run (default build/bin/zpa)
#   -k KESTRIX  the runtime for the pasted rows (default: kestrix beside ZPA)
#   -l SECONDS  the wall-time limit of each sandboxed run (default 60)
#   -t CAP      the wall-time cap of each trusted run (default 10)
#   -j JOBS     runs at once (default 2; mind the memory of large inputs)
#   -c CASES    the table of calls (default bench/sandbox_budget_cases.txt)
#   -n          sandboxed runs only (the trusted column shows "-")
#   NAME...     only these builtins (default: every one)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
zpa=build/bin/zpa
kestrix=
limit=60
cap=10
jobs=2
cases=$here/sandbox_budget_cases.txt
trusted=1
if [ "${1:-}" = --help ]; then
  set -- -h
fi
while getopts "z:k:l:t:j:c:nh" option; do
  case $option in
    z) zpa=$OPTARG ;;
    k) kestrix=$OPTARG ;;
    l) limit=$OPTARG ;;
    t) cap=$OPTARG ;;
    j) jobs=$OPTARG ;;
    c) cases=$OPTARG ;;
    n) trusted=0 ;;
    *) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
  esac
done
shift $((OPTIND - 1))
zpa=$(cd "$(dirname "$zpa")" && pwd)/$(basename "$zpa")
[ -n "$kestrix" ] || kestrix=$(dirname "$zpa")/kestrix
kestrix=$(cd "$(dirname "$kestrix")" && pwd)/$(basename "$kestrix")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

# The names restricted frames may call, once each, in table order, after
# the carriers of untrusted text of the table.
if [ $# -gt 0 ]; then
  printf '%s\n' "$@" > "$work/names"
else
  { grep -o '^([^	]*)' "$cases" || true
    "$zpa" -e "x = info('builtins'); for k = 1:numel(x), if x(k).trusted, fprintf('%s\n', x(k).name); end, end"
  } | awk '!seen[$0]++' > "$work/names"
fi

# One statement per line: "name<TAB>statement".
while IFS= read -r name; do
  if grep -q "^${name}	" "$cases"; then
    grep "^${name}	" "$cases"
  else
    printf '%s\t%s(rand(1, 5e7));\n' "$name" "$name"
  fi
done < "$work/names" > "$work/statements"

# Runs one statement trusted in one process: "wall seconds<TAB>outcome",
# or ">=CAP<TAB>stopped" when it ran past the cap.
run_trusted() {
  local statement=$1 out times
  local program="try, $statement disp('finished'); catch e, disp(e.message); end"
  times=$(mktemp "$work/time.XXXXXX")
  out=$(mktemp "$work/out.XXXXXX")
  local code=0
  (cd "$work" && /usr/bin/time -f '%e' -o "$times" \
     timeout -s KILL "$cap" "$zpa" -e "$program" > "$out" 2>&1) || code=$?
  if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    printf '>=%s\tstopped\n' "$cap"
  else
    printf '%.2f\t%s\n' "$(tail -n 1 "$times")" "$(tail -n 1 "$out")"
  fi
  rm -f "$times" "$out"
}

# Runs one statement sandboxed in one process: "processor seconds<TAB>outcome".
# A carrier's statement runs as it stands (it hands its text over itself).
run_sandboxed() {
  local statement=$1 carrier=${2:-} out times
  # The statement as the text of a sandbox: quotes doubled, and the
  # backslashes of its strings and operators written twice, since the
  # text's own strings read \n as a line end.
  local quoted=${statement//\\/\\\\}
  quoted=${quoted//\'/\'\'}
  local program="try, sandbox('$quoted'); disp('finished'); catch e, disp(e.message); end"
  [ -n "$carrier" ] && program="try, $statement disp('finished'); catch e, disp(e.message); end"
  times=$(mktemp "$work/time.XXXXXX")
  out=$(cd "$work" && timeout -s KILL "$limit" /usr/bin/time -f '%U %S' -o "$times" \
          "$zpa" -e "$program" 2>&1 | tail -n 1) || true
  if [ -s "$times" ] && ! grep -q 'signal' "$times"; then
    awk -v out="$out" 'END { printf "%.2f\t%s\n", $1 + $2, out }' "$times"
  else
    printf '>%s\tkilled\n' "$limit"
  fi
  rm -f "$times"
}

# Pastes the value of the statement, as exchange text, into the import of
# a trusted window of the runtime: "processor seconds<TAB>outcome"
# ("Timeout" when the run said so, else the value it imported).
run_pasted() {
  local statement=$1 dir out times
  dir=$(mktemp -d "$work/paste.XXXXXX")
  printf 'title "Trusted"\nvariables got\ninit got = 0\nimport "Data" got = _xdata\nkeydown "v" disp(got)\n' \
    > "$dir/imp.kx"
  (cd "$dir" && "$zpa" -e "f = fopen('big.txt', 'w'); fprintf(f, '%%KX xdata \"d\"\n%s\n', $statement); fclose(f);")
  printf 'pasteas "Data" @big.txt\nkey v\n' > "$dir/events"
  times=$(mktemp "$work/time.XXXXXX")
  out=$(cd "$dir" && timeout -s KILL "$limit" /usr/bin/time -f '%U %S' -o "$times" \
          "$kestrix" --headless imp.kx --events events 2>&1 |
          awk '/Timeout/ { t = 1 } { last = $0 } END { print t ? "Timeout" : last }') || true
  if [ -s "$times" ] && ! grep -q 'signal' "$times"; then
    awk -v out="$out" 'END { printf "%.2f\t%s\n", $1 + $2, out }' "$times"
  else
    printf '>%s\tkilled\n' "$limit"
  fi
  rm -rf "$times" "$dir"
}

row() {
  local name=$1 statement=$2 t s mark=""
  t="-	-"
  case $name in
    "(exchange text)") s=$(run_pasted "$statement") ;;
    \(*) s=$(run_sandboxed "$statement" carrier) ;;
    *)
      [ "$trusted" = 1 ] && t=$(run_trusted "$statement")
      s=$(run_sandboxed "$statement")
      ;;
  esac
  case ${s%%	*} in
    \>*) mark=OVER ;;
    *) awk -v v="${s%%	*}" 'BEGIN { exit !(v > 3) }' && mark=OVER ;;
  esac
  [ "${s#*	}" = Timeout ] || mark="${mark:+$mark }ANSWER"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$statement" "$t" "$s" "$mark"
}
export -f run_trusted run_sandboxed run_pasted row
export zpa kestrix limit cap work trusted

load() { cut -d ' ' -f 1-3 /proc/loadavg; }
printf '# %s, %s cores, load %s (1, 5, 15 min)\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(nproc)" "$(load)"
printf 'builtin\tstatement\ttrusted wall s\ttrusted outcome\tsandboxed cpu s\tsandboxed outcome\tmark\n'
tr '\t' '\037' < "$work/statements" |
  xargs -d '\n' -P "$jobs" -I{} bash -c 'IFS=$'"'"'\037'"'"' read -r n s <<< "$1"; row "$n" "$s"' _ {} ||
  true  # a row that failed to run is a row of the table, not the end of the sweep
printf '# %s, load %s at the end\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(load)"
