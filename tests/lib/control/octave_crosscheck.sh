#!/usr/bin/env bash
# Cross-check of the control design results against GNU Octave's control
# package (Debian packages octave and octave-control, which the build does
# not need). Exits with 77 (skipped) when either is missing.
#
# usage: octave_crosscheck.sh ZPA_CONSOLE CROSSCHECK_DUMP
set -euo pipefail
zpa=$1
dump=$2
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v octave > /dev/null ||
   ! octave --no-gui -q --eval "pkg load control" > /dev/null 2>&1; then
  echo "skipped: GNU Octave with the control package is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Conversions, realisations and margins by the ZPA builtins.
"$zpa" -e "
num = [1 3]; den = [1 2 5 1]; m = {'z', 'f', 't', 'm'};
for i = 1:4
  [n, d] = c2dm(num, den, 0.1, m{i});
  fprintf('c2d_num{%d} = [%s];\n', i, sprintf('%.17g ', n));
  fprintf('c2d_den{%d} = [%s];\n', i, sprintf('%.17g ', d));
end
A = [-1 2; -3 -4]; B = [1; 0.5]; C = [2 1]; D = 0.5;
fprintf('ssA = [-1 2; -3 -4]; ssB = [1; 0.5]; ssC = [2 1]; ssD = 0.5;\n');
[n, d] = ss2tf(A, B, C, D);
fprintf('ss2tf_num = [%s];\nss2tf_den = [%s];\n', sprintf('%.17g ', n), sprintf('%.17g ', d));
[A, B, C, D] = tf2ss(num, den);
fprintf('tf2ssA = reshape([%s], 3, 3)'';\n', sprintf('%.17g ', A));
fprintf('tf2ssB = [%s]'';\ntf2ssC = [%s];\ntf2ssD = %.17g;\n', sprintf('%.17g ', B), sprintf('%.17g ', C), D);
[gm, pm] = margin(2, [1 3 3 1]);
fprintf('margin_gm = [%.17g %.17g];\nmargin_pm = %.17g;\n', gm, pm);
" > "$work/ours.m"
"$dump" >> "$work/ours.m"

cd "$work"
cat ours.m "$here/octave/crosscheck.m" > run.m
octave --no-gui -q run.m 2> octave_errors.txt
