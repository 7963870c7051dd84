#!/usr/bin/env bash
# Long text lines and deep XML, each next to a peer:
# - fgetl of one line of 10 MB (then a short one), next to GNU Octave's
#   fgetl of the same file (when octave is installed);
# - xmlimport of a document nested 64,000 deep, next to xmlreadstring of
#   the same text (the file read into a string first, outside the timing)
#   with getElementsByTagName of its element name: xmlreadstring alone only
#   keeps the text and parses it when a node is asked for, so the element
#   search is what makes it read the whole document and find each of its
#   64,000 elements, the work xmlimport does;
# - a CSV file of 10^5 lines written with fprintf, and read back line by
#   line with the feof/fgetl loop, next to Python's file object (write and
#   iteration over lines);
# - with strace installed, the system calls the console makes for 20,000
#   fprintf lines to a file (write) and for a feof/fgetl loop over the 10^5
#   lines (read, newfstatat, lseek): file output goes out in blocks of
#   64 KB, and the end test answers from the read-ahead.
# Every figure is the best wall time, in seconds, of --runs runs of the
# operation alone, timed inside the program (tic/toc), so that start-up and
# preparation stay out of it; the ratio is the first column's over the
# second's (below 1: the first is faster).
#
# usage: bench/run_io_bench.sh [--runs N] [--build-dir DIR]
#   --runs N         best of N runs (default 5)
#   --build-dir DIR  the release build folder (default build/), whose
#                    bin/zpa must exist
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
zpa="$build_dir/bin/zpa"
[ -x "$zpa" ] || { echo "no $zpa: build the release configuration first" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
head -c 10000000 /dev/zero | tr '\0' a > "$tmp/line.txt"
printf '\nsecond\n' >> "$tmp/line.txt"
python3 -c "import sys; n = 64000; sys.stdout.write('<e>' * n + '</e>' * n + '\n')" > "$tmp/deep.xml"

# The best of $runs lines "seconds" that a command prints.
best_of() {
  local k t best=""
  for ((k = 0; k < runs; ++k)); do
    t=$("$@" 2> /dev/null | tail -n 1)
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { if (b == "" || t < b) b = t; printf "%.4f", b }')
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf '%-38s %10s %10s %7s\n' operation first second ratio
line="fd = fopen('$tmp/line.txt'); tic; s = fgetl(fd); t = toc; s = fgetl(fd); fclose(fd);"
a=$(best_of "$zpa" -e "$line fprintf('%.6f\n', t)")
if command -v octave > /dev/null; then
  b=$(best_of octave --no-gui --norc --quiet --eval "$line printf('%.6f\n', t)")
  printf '%-38s %10s %10s %7s\n' "fgetl 10 MB line: zpa, octave" "$a" "$b" "$(ratio "$a" "$b")"
else
  printf '%-38s %10s %10s %7s\n' "fgetl 10 MB line: zpa, octave" "$a" - -
  echo "octave not installed: no Octave figure"
fi
a=$(best_of "$zpa" -e "fd = fopen('$tmp/deep.xml'); tic; s = xmlimport(fd); t = toc; fprintf('%.6f\n', t)")
b=$(best_of "$zpa" -e "fd = fopen('$tmp/deep.xml'); x = char(fread(fd, Inf, '*char')); tic; d = xmlreadstring(x); e = getElementsByTagName(d, 'e'); t = toc; fprintf('%.6f\n', t)")
printf '%-38s %10s %10s %7s\n' "64,000 deep: xmlimport, DOM read+search" "$a" "$b" "$(ratio "$a" "$b")"

# CSV lines out and back in, next to Python.
python=${PYTHON:-python3}
write="fd = fopen('$tmp/z.csv', 'w'); tic; for k = 1:100000, fprintf(fd, '%d,%.6f,%.6f\\n', k, sin(k), cos(k)); end; fclose(fd); t = toc;"
read="fd = fopen('$tmp/z.csv'); tic; n = 0; while ~feof(fd), l = fgetl(fd); n = n + 1; end; t = toc; fclose(fd);"
py_write="import math, time
t = time.perf_counter()
with open('$tmp/p.csv', 'w') as f:
    for k in range(1, 100001):
        f.write('%d,%.6f,%.6f\\n' % (k, math.sin(k), math.cos(k)))
print('%.6f' % (time.perf_counter() - t))"
py_read="import time
t = time.perf_counter()
n = 0
with open('$tmp/p.csv') as f:
    for line in f:
        line = line.rstrip('\\n')
        n += 1
print('%.6f' % (time.perf_counter() - t))"
a=$(best_of "$zpa" -e "$write fprintf('%.6f\\n', t)")
b=$(best_of "$python" -c "$py_write")
printf '%-38s %10s %10s %7s\n' "CSV write 10^5 lines: zpa, python" "$a" "$b" "$(ratio "$a" "$b")"
a=$(best_of "$zpa" -e "$read fprintf('%.6f\\n', t)")
b=$(best_of "$python" -c "$py_read")
printf '%-38s %10s %10s %7s\n' "CSV feof/fgetl 10^5 lines: zpa, python" "$a" "$b" "$(ratio "$a" "$b")"

# The system calls of the file services (no timing: counts only).
if command -v strace > /dev/null; then
  calls() { awk -v name="$1" '$NF == name { print $4; found = 1 } END { if (!found) print 0 }' "$2"; }
  strace -f -c -o "$tmp/w.trace" "$zpa" -e "fd = fopen('$tmp/s.csv', 'w'); for k = 1:20000, fprintf(fd, '%d,%.6f\\n', k, sin(k)); end; fclose(fd);" > /dev/null
  echo "system calls, 20,000 fprintf lines to a file: write $(calls write "$tmp/w.trace")"
  strace -f -c -o "$tmp/r.trace" "$zpa" -e "$read" > /dev/null
  echo "system calls, feof/fgetl over 10^5 lines: read $(calls read "$tmp/r.trace")," \
       "newfstatat $(calls newfstatat "$tmp/r.trace"), lseek $(calls lseek "$tmp/r.trace")"
else
  echo "strace not installed: no system call counts"
fi
