#!/bin/sh
# Large inputs at the default memory: an application file of 600 KB (an
# embedded file of 6000 lines) loads and packs under every limit, a
# pasted text of 4.2 MB is imported whole (its characters), and pasted
# exchange text of 6 MB ends on the budget of untrusted code.
#   run_large_inputs.sh KESTRIX KXPACK WORK_DIR
kestrix=$1 kxpack=$2 work=$3
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

line=$(printf 'A%.0s' $(seq 99))
{
  printf 'title "E"\nvariables a\ninit a = 1\nembeddedfile "d" {@\n'
  yes "$line" | head -n 6000
  printf '@}\n'
} > large.kx
out=$(printf 'echo loaded\n' | "$kestrix" --headless large.kx --events - 2>&1)
check "large application file" "$? $out" "0 loaded"
for limit in 200M 300M; do
  err=$("$kxpack" large.kx -o "large$limit.prog" -M $limit 2>&1)
  check "large application packed at -M $limit" "$? $err $(ls "large$limit.prog" | wc -l)" "0  1"
done

cat > paste.kx <<'KX'
title "Paste"
variables v
init v = 0
import "Data" v = _xdata
keydown "v" fprintf('numel(v)=%d\n', numel(v))
KX
yes '1 2 3 4 5 6 7 8 9 10' | head -n 200000 > big.txt
out=$(printf 'pasteas "Data" @big.txt\nkey v\n' | "$kestrix" --headless paste.kx --events - 2>&1)
check "pasted text of 4.2 MB" "$? $out" "0 numel(v)=4200000"

# Exchange text of 6 MB, a sum of 3,000,001 terms, is untrusted text: its
# compile and run are charged to its budget, which grows with the text's
# length, so that it reads (a value of any size reads back from its text);
# a short text whose work is far larger than its length ends with the
# timeout, and the window keeps its value.
{ printf '%%KX xdata "d"\n'; yes '1+' | head -n 3000000 | tr -d '\n'; echo 1; } > sum.txt
out=$(printf 'pasteas "Data" @sum.txt\nkey v\n' | "$kestrix" --headless paste.kx --events - 2> err.txt)
check "pasted exchange text of 6 MB" "$? $out $(cat err.txt)" "0 numel(v)=1 "
printf '%%KX xdata "d"\nones(4000) * ones(4000) * ones(4000) * ones(4000)\n' > work.txt
out=$(printf 'pasteas "Data" @work.txt\nkey v\n' | "$kestrix" --headless paste.kx --events - 2> err.txt)
code=$?
# Which of the text's builtins the budget stops in is the machine's speed:
# a loaded machine spends it in ones() already.
stopped=$(head -n 1 err.txt | sed "s/^Timeout '\(ones\|mtimes\)'$/Timeout in the text's work/")
check "pasted exchange text of much work" "$code $out $stopped" "1 numel(v)=1 Timeout in the text's work"
exit $failed
