#!/usr/bin/env bash
# The dump of a large value next to gzip -1 of the same bytes, and its
# restore: an application whose init reads 10,000,000 random doubles
# (80 MB, rand(1, 1e7) written once with fwrite) is dumped by the headless
# runtime (`dump`), and gzip -1 compresses the file of the same doubles.
# The dump's own time is the run that loads and dumps less the run that
# only loads; the restore is the run that opens the dump (start-up
# included). The restored value is compared with the doubles of the file.
# Every figure is the best wall time, in seconds, of --runs runs of the
# whole process; the ratio is the dump's over gzip -1's (the dump should
# stay within 2 of it).
#
# Then a three-line application is packed by kxpack at the default limit
# and with -M 64M: what a dump costs follows what is live, not the limit,
# so the two times should stay within 1.2 of each other, and the peak
# memories (the largest of the runs, in KB) likewise.
#
# usage: bench/run_dump_bench.sh [--runs N] [--build-dir DIR]
#   --runs N         best of N runs (default 5)
#   --build-dir DIR  the release build folder (default build/), whose
#                    bin/zpa, bin/kestrix and bin/kxpack must exist
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
build_dir=build
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
case $build_dir in /*) ;; *) build_dir=$PWD/$build_dir ;; esac
zpa="$build_dir/bin/zpa"
kestrix="$build_dir/bin/kestrix"
kxpack="$build_dir/bin/kxpack"
for program in "$zpa" "$kestrix" "$kxpack"; do
  [ -x "$program" ] || { echo "no $program: build the release configuration first" >&2; exit 2; }
done
command -v gzip > /dev/null || { echo "gzip is needed" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
export XDG_CONFIG_HOME="$tmp/config"
"$zpa" -e "fd = fopen('big.bin', 'w'); fwrite(fd, rand(1, 1e7), 'double'); fclose(fd);"
cat > big.kx <<'EOF'
title "Big"
variables big
init big = readbig()
keydown "c" fprintf('restored value equal: %d\n', isequal(big, readbig()))
functions {@
function big = readbig()
fd = fopen('big.bin');
big = fread(fd, Inf, 'double')';
fclose(fd);
@}
EOF
printf 'echo loaded\n' > load.events
printf 'dump big.kxd\n' > dump.events
printf 'key c\n' > check.events

# The best wall time of $runs runs of a command, its output thrown away.
best_of() {
  local k t best=""
  for ((k = 0; k < runs; ++k)); do
    /usr/bin/time -f '%e' -o time.txt "$@" > /dev/null 2> /dev/null
    t=$(tail -n 1 time.txt)
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { if (b == "" || t < b) b = t; printf "%.2f", b }')
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# The largest peak memory (KB) of $runs runs of a command.
peak_of() {
  local k m peak=0
  for ((k = 0; k < runs; ++k)); do
    /usr/bin/time -f '%M' -o time.txt "$@" > /dev/null 2> /dev/null
    m=$(tail -n 1 time.txt)
    ((m > peak)) && peak=$m
  done
  echo "$peak"
}

load=$(best_of "$kestrix" --headless big.kx --events load.events)
both=$(best_of "$kestrix" --headless big.kx --events dump.events)
dump=$(awk -v a="$both" -v b="$load" 'BEGIN { printf "%.2f", a - b }')
gzip1=$(best_of sh -c 'exec gzip -1 -c big.bin > big.gz')
restore=$(best_of "$kestrix" --headless big.kxd --events load.events)

printf '%-40s %10s\n' "load (start-up and init)" "$load"
printf '%-40s %10s\n' "load and dump" "$both"
printf '%-40s %10s\n' "dump of 80 MB" "$dump"
printf '%-40s %10s\n' "gzip -1 of the same 80 MB" "$gzip1"
printf '%-40s %10s\n' "dump / gzip -1" "$(ratio "$dump" "$gzip1")"
printf '%-40s %10s\n' "restore of the dump (start-up included)" "$restore"
printf '%-40s %10s %10s\n' "sizes: dump, gzip -1 (bytes)" "$(stat -c %s big.kxd)" \
  "$(stat -c %s big.gz)"
"$kestrix" --headless big.kxd --events check.events

printf 'title "T"\nvariables n\ninit n = 1\n' > three.kx
pack_default=$(best_of "$kxpack" three.kx -o three_default)
pack_small=$(best_of "$kxpack" three.kx -o three_small -M 64M)
peak_default=$(peak_of "$kxpack" three.kx -o three_default)
peak_small=$(peak_of "$kxpack" three.kx -o three_small -M 64M)
printf '%-40s %10s %10s\n' "kxpack of three lines: default, -M 64M" "$pack_default" "$pack_small"
printf '%-40s %10s\n' "kxpack default / -M 64M" "$(ratio "$pack_default" "$pack_small")"
printf '%-40s %10s %10s\n' "kxpack peak KB: default, -M 64M" "$peak_default" "$peak_small"
printf '%-40s %10s\n' "kxpack peak default / -M 64M" "$(ratio "$peak_default" "$peak_small")"
