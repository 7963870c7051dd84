#!/bin/sh
# Files the runtime writes are written whole or not at all: with the file
# size limited below what a dump, a packed program, an exported figure and
# a drawing log need (as on a full disk), each write is reported and the
# file written before stays byte for byte as it was, with no temporary
# file left beside it.
#   run_full_disk.sh KESTRIX KXPACK APP WORK_DIR
kestrix=$1 kxpack=$2 app=$3 work=$4
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1


printf 'dump keep.dump\nexport 0 keep.png\nexport 0 keep.svg\ndrawlog 0 keep.log\n' > write.events
"$kestrix" --headless "$app" --events write.events > /dev/null 2>&1 || failed=1
"$kxpack" "$app" -o keep.prog > /dev/null 2>&1 || failed=1
before=$(cksum keep.dump keep.png keep.svg keep.log keep.prog)

# The limit (in blocks of 512 bytes) is below every file's size; the
# signal of an oversized write is ignored, so that the write fails instead.
err=$( (trap '' XFSZ; ulimit -f 1; "$kestrix" --headless "$app" --events write.events) 2>&1 >/dev/null)
check "runtime errors" "$err" "write.events:1: keep.dump: cannot be written: File too large
write.events:2: keep.png: cannot be written: File too large
write.events:3: keep.svg: cannot be written: File too large
write.events:4: keep.log: cannot be written: File too large"
err=$( (trap '' XFSZ; ulimit -f 1; "$kxpack" "$app" -o keep.prog) 2>&1 >/dev/null)
code=$?
check "packer exit and errors" "$code $err" "1 kxpack: keep.prog: cannot be written: File too large"

check "files" "$(cksum keep.dump keep.png keep.svg keep.log keep.prog)" "$before"
check "folder" "$(ls -A)" "keep.dump
keep.log
keep.png
keep.prog
keep.svg
write.events"
"$kestrix" --headless keep.dump --events /dev/null || failed=1
exit $failed
