#!/bin/sh
# Every reader and writer of the runtime and the packer says a failure on
# a file in one form, naming the place (the script's line, or the program
# where there is none), the file and the cause:
#   PLACE: FILE: cannot be read: CAUSE
#   PLACE: FILE: cannot be written: CAUSE
# Each row reads from or writes into a folder that does not exist.
#   run_file_messages.sh KESTRIX KXPACK WORK_DIR
kestrix=$1 kxpack=$2 work=$3
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

cat > app.kx <<'EOF'
title "App"
variables a
init a = 1
figure "F"
draw plot(1:3)
import "Text" a = _xdata
EOF
printf 'paint\n' > paint.events

# ROW: what # the command (run by sh) # its exit status # its standard error.
cause="No such file or directory"
while IFS='#' read -r name command code expected; do
  [ -n "$name" ] || continue
  err=$(sh -c "$command" 2>&1 >/dev/null)
  check "$name" "$? $err" "$code $expected"
done <<ROWS
an application#"$kestrix" --headless no/app.kx --events paint.events#1#kestrix: no/app.kx: cannot be read: $cause
a dump file#"$kestrix" --headless no/state.kxd --events paint.events#1#kestrix: no/state.kxd: cannot be read: $cause
an event script#"$kestrix" --headless app.kx --events no/run.events#2#kestrix: no/run.events: cannot be read: $cause
a pasted file#printf 'pasteas "Text" @no/a.txt\n' | "$kestrix" --headless app.kx --events -#1#-:1: no/a.txt: cannot be read: $cause
the packer's application#"$kxpack" no/app.kx -o app.prog#1#kxpack: no/app.kx: cannot be read: $cause
the packer's runtime#"$kxpack" app.kx -o app.prog --runtime no/kestrix#1#kxpack: no/kestrix: cannot be read: $cause
a dump#printf 'dump no/d.kxd\n' | "$kestrix" --headless app.kx --events -#1#-:1: no/d.kxd: cannot be written: $cause
an export#printf 'paint\nexport 0 no/e.svg\n' | "$kestrix" --headless app.kx --events -#1#-:2: no/e.svg: cannot be written: $cause
a drawing log#printf 'drawlog 0 no/l.txt\n' | "$kestrix" --headless app.kx --events -#1#-:1: no/l.txt: cannot be written: $cause
a print#printf 'print no/p.pdf\n' | "$kestrix" --headless app.kx --events -#1#-:1: no/p.pdf: cannot be written: $cause
a copied figure#printf 'copyfigure no/c.svg\n' | "$kestrix" --headless app.kx --events -#1#-:1: no/c.svg: cannot be written: $cause
a packed program#"$kxpack" app.kx -o no/t.prog#1#kxpack: no/t.prog: cannot be written: $cause
a packed dump#"$kxpack" app.kx -o no/t.kxd --dump-only#1#kxpack: no/t.kxd: cannot be written: $cause
ROWS
check "files left" "$(ls -A)" "app.kx
paint.events"
exit $failed
