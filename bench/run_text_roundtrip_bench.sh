#!/usr/bin/env bash
# The text round trip: how long a value takes to be written as text and
# read back, at 10^5, 10^6 and 10^7 elements, in one run of the three
# languages: ZPA's str2obj(dumpvar(v)) with the release console
# (build/bin/zpa), GNU Octave's save and load of a text file, and Python's
# pickle through a file (NumPy). The value is the same row of doubles in
# all three (fractions that need all their digits); each line gives the
# seconds of the round trip (best of 3) and whether the value read back is
# equal. With --classes the release console also prints its table of every
# class at 10^7 elements through str2obj and eval (the rows the test build
# runs at 32768 and 10^6 only; see tests/zpa/text_round_trip_*.zpa), and
# the runtime's table of every class at 32768, 10^6 and 10^7 elements
# through the exchange text (Copy As, then Paste As) and kxload's data,
# each row a headless run of tests/apps/kestrix/cases/text_sizes.kx: equal
# 1/0 for each path, then the seconds of the exchange (both commands) and
# of the kxload. --exchange prints that table alone.
#
# usage: bench/run_text_roundtrip_bench.sh [--classes | --exchange] [--build-dir DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
classes=0
exchange=0
while [ $# -gt 0 ]; do
  case "$1" in
    --classes) classes=1; exchange=1 ;;
    --exchange) exchange=1 ;;
    --build-dir) build="$2"; shift ;;
    *) echo "usage: $0 [--classes | --exchange] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done
zpa="$build/bin/zpa"
kestrix="$build/bin/kestrix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

kinds=$("$zpa" -L "$here/tests/zpa/libraries" -e "use text_sizes; fprintf('%s\n', samplekinds(){:});")

if [ "$exchange" = 0 ] || [ "$classes" = 1 ]; then
cat > roundtrip.zpa <<'ZPA'
for n = [1e5 1e6 1e7]
  v = mod((1:n) * 0.6180339887498949, 1) * 1000;
  best = inf;
  for r = 1:3
    tic; w = str2obj(dumpvar(v)); best = min(best, toc);
  end
  fprintf('zpa     %8d  %8.3f s  equal %d\n', n, best, isequal(w, v));
  clear w
end
ZPA
cat > roundtrip.m <<'OCT'
for n = [1e5 1e6 1e7]
  v = mod((1:n) * 0.6180339887498949, 1) * 1000;
  best = inf;
  for r = 1:3
    tic; save('-text', 'v.txt', 'v'); S = load('v.txt'); best = min(best, toc);
  end
  printf('octave  %8d  %8.3f s  equal %d\n', n, best, isequal(S.v, v));
end
OCT
cat > roundtrip.py <<'PY'
import pickle, time
import numpy as np
for n in (10**5, 10**6, 10**7):
    v = np.mod(np.arange(1, n + 1) * 0.6180339887498949, 1) * 1000
    best = float('inf')
    for r in range(3):
        t0 = time.perf_counter()
        with open('v.pkl', 'wb') as f:
            pickle.dump(v, f)
        with open('v.pkl', 'rb') as f:
            w = pickle.load(f)
        best = min(best, time.perf_counter() - t0)
    print('python  %8d  %8.3f s  equal %d' % (n, best, int(np.array_equal(w, v))))
PY

echo "language  elements  round trip  read back"
"$zpa" -m 2047M -M 2047M roundtrip.zpa
if command -v octave > /dev/null; then octave --no-gui -q roundtrip.m 2> /dev/null; fi
if [ -x /usr/bin/python3 ]; then /usr/bin/python3 roundtrip.py; fi
fi

if [ "$classes" = 1 ]; then
  echo
  echo "every class at 10^7 elements (one process each):"
  while IFS= read -r kind; do
    "$zpa" -m 2047M -M 2047M -L "$here/tests/zpa/libraries" \
      -e "use text_sizes; tic; roundtrips({'$kind'}, 1e7); fprintf('   %.1f s\n', toc);" 2>&1 || true
  done <<< "$kinds"
fi

if [ "$exchange" = 1 ]; then
  echo
  echo "every class through the exchange text, kxload's data and its text (one run each path):"
  echo "class          elements  exchange           kxload             kxload text"
  declare -A events=(
    [exchange]='key x\ncommand 11968\ncommand 11712\nkey e'
    [kxload]='key l\nkey k'
    [text]='key r\nkey t')
  for n in 32768 1000000 10000000; do
    while IFS= read -r kind; do
      row=$(printf '%-14s %8d' "$kind" "$n")
      for path in exchange kxload text; do
        printf 'input "%s\\n%s\\nseconds"\n%b\n' "$kind" "$n" "${events[$path]}" > sizes.events
        # The path's line less its class and size, or the run's last error.
        line=$(cd "$here/tests/apps/kestrix/cases" &&
          "$kestrix" --headless -m 2047M -M 2047M text_sizes.kx --events "$work/sizes.events" \
            2> "$work/errors.txt" | grep -v '^enabled unchecked$' | cut -c26- | sed 's/^kxload text/text/') || true
        [ -n "$line" ] || line="failed: $(grep -m1 . "$work/errors.txt" || echo no output)"
        row="$row  $(printf '%-17s' "$line")"
      done
      echo "$row"
    done <<< "$kinds"
  done
fi
