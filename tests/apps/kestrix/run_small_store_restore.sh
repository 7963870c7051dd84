#!/bin/sh
# Dumps written in a block of 4 MB at its limit, whose value fills most of
# the undo store, restore whole under every memory option: none, a first
# block of the same 4 MB or smaller, a lower limit, a larger one. The store
# comes back in the share the writer gave it, never written past its
# region, never emptied.
#   run_small_store_restore.sh KESTRIX WORK_DIR
kestrix=$1 work=$2
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

for n in 193000 194000 200000; do
  cat > "big$n.kx" <<KX
title "Big"
variables big
init big = 1:$n
keydown "c" fprintf('%d %.0f\\n', numel(big), sum(big))
KX
  out=$(printf 'dump "big%s.kxd"\n' "$n" | "$kestrix" --headless "big$n.kx" -m 4M -M 4M --events - 2>&1)
  check "dump of $n elements" "$? $out" "0 "
  sum=$(awk -v n="$n" 'BEGIN { printf "%.0f", n * (n + 1) / 2 }')
  for options in "" "-m 4M" "-m 1M" "-M 3M" "-m 4M -M 16M"; do
    # shellcheck disable=SC2086 # the options are separate words
    printf 'key c\n' | "$kestrix" --headless "big$n.kxd" $options --events - > out.txt 2>&1
    # The last line: a growth to a larger limit says so first.
    check "dump of $n elements restored with '$options'" "$? $(tail -n 1 out.txt)" "0 $n $sum"
  done
done
exit $failed
