#!/usr/bin/env bash
# Sweeps the processor budget of untrusted code over every builtin that a
# restricted frame may call: the names come from the builtin tables of the
# console (info('builtins'), the groups that restricted frames may call),
# the calls from bench/sandbox_budget_cases.txt (one or more lines per
# builtin, "name<TAB>statement"; a builtin without a line is called on one
# large random row, NAME(rand(1, 5e7))). Each statement runs twice in its
# own console process: trusted, and inside sandbox() with the default
# budget (2 s of processor time); both are timed in processor seconds
# (user + system, /usr/bin/time), each up to a limit of wall time.
#
# Prints a table, one row per statement: the builtin, the statement, its
# trusted time and outcome, its sandboxed time and outcome ("Timeout", the
# error it ended with, "finished" when the sandbox let it end, "killed"
# past the limit). Rows whose sandboxed time passes 3 s are marked "OVER".
# The inputs are chosen to take 10 s or more trusted, or to be the largest
# that fit in the memory block; some take a few GB.
#
# Usage: bench/run_sandbox_budget_sweep.sh [-z ZPA] [-l SECONDS] [-j JOBS]
#          [-c CASES] [-n] [NAME...]
#   -z ZPA      the console to run (default build/bin/zpa)
#   -l SECONDS  the wall-time limit of each run (default 60)
#   -j JOBS     runs at once (default 2; mind the memory of large inputs)
#   -c CASES    the table of calls (default bench/sandbox_budget_cases.txt)
#   -n          sandboxed runs only (the trusted column shows "-")
#   NAME...     only these builtins (default: every one)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
zpa=build/bin/zpa
limit=60
jobs=2
cases=$here/sandbox_budget_cases.txt
trusted=1
if [ "${1:-}" = --help ]; then
  set -- -h
fi
while getopts "z:l:j:c:nh" option; do
  case $option in
    z) zpa=$OPTARG ;;
    l) limit=$OPTARG ;;
    j) jobs=$OPTARG ;;
    c) cases=$OPTARG ;;
    n) trusted=0 ;;
    *) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
  esac
done
shift $((OPTIND - 1))
zpa=$(cd "$(dirname "$zpa")" && pwd)/$(basename "$zpa")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

# The names restricted frames may call, once each, in table order.
if [ $# -gt 0 ]; then
  printf '%s\n' "$@" > "$work/names"
else
  "$zpa" -e "x = info('builtins'); for k = 1:numel(x), if x(k).trusted, fprintf('%s\n', x(k).name); end, end" |
    awk '!seen[$0]++' > "$work/names"
fi

# One statement per line: "name<TAB>statement".
while IFS= read -r name; do
  if grep -q "^${name}	" "$cases"; then
    grep "^${name}	" "$cases"
  else
    printf '%s\t%s(rand(1, 5e7));\n' "$name" "$name"
  fi
done < "$work/names" > "$work/statements"

# Runs one statement in one process: "seconds outcome".
run_one() {
  local mode=$1 statement=$2 program out times
  if [ "$mode" = sandboxed ]; then
    local quoted=${statement//\'/\'\'}
    program="try, sandbox('$quoted'); disp('finished'); catch e, disp(e.message); end"
  else
    program="try, $statement disp('finished'); catch e, disp(e.message); end"
  fi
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

row() {
  local name=$1 statement=$2 t s mark=""
  t="-	-"
  [ "$trusted" = 1 ] && t=$(run_one trusted "$statement")
  s=$(run_one sandboxed "$statement")
  case ${s%%	*} in
    \>*) mark=OVER ;;
    *) awk -v v="${s%%	*}" 'BEGIN { exit !(v > 3) }' && mark=OVER ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$statement" "$t" "$s" "$mark"
}
export -f run_one row
export zpa limit work trusted

printf 'builtin\tstatement\ttrusted s\ttrusted outcome\tsandboxed s\tsandboxed outcome\tover 3 s\n'
tr '\t' '\037' < "$work/statements" |
  xargs -d '\n' -P "$jobs" -I{} bash -c 'IFS=$'"'"'\037'"'"' read -r n s <<< "$1"; row "$n" "$s"' _ {}
