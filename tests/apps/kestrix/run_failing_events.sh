#!/bin/sh
# An event that fails shows its error, the run goes on with the next event,
# and the run ends with status 1: a dump, an export or a pasted file that
# cannot be written or read, an entry that does not exist, a handler that
# fails, a draw that fails at the start. A run whose events all did their
# work ends with 0.
#   run_failing_events.sh KESTRIX WORK_DIR
kestrix=$1 work=$2
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

cat > app.kx <<'EOF'
title "App"
variables n
init n = 0
figure "F"
draw plot(1:3)
keydown "k" n = n + 1
keydown "f" n = fails(n)
import "Count" n = 1
functions {@
function n = fails(n)
error('does not work');
@}
EOF
cat > broken_draw.kx <<'EOF'
title "Broken draw"
figure "F"
draw plot(1:3, [1 2])
EOF

while IFS='|' read -r name app event code; do
  [ -n "$name" ] || continue
  out=$(printf '%s\necho still running\n' "$event" | "$kestrix" --headless "$app" --events - \
        2> err.txt)
  check "$name" "$? $out $(wc -l < err.txt | tr -d ' ')" "$code"
done <<'ROWS'
a dump that cannot be written|app.kx|dump nodir/x.kxd|1 still running 1
an export that cannot be written|app.kx|export 0 nodir/x.png|1 still running 1
a paste of a missing file|app.kx|pasteas "Count" @nosuch.txt|1 still running 1
a missing menu entry|app.kx|appmenu "Nothing"|1 still running 1
a failing key handler|app.kx|key f|1 still running 2
a draw that fails at the start|broken_draw.kx|paint|1 still running 2
events that work|app.kx|key k|0 still running 0
ROWS
exit $failed
