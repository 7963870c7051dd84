#!/bin/sh
# What the view shows follows the application and the settings as in the
# window: a program packed from an application that asks for a view size
# at init opens (and exports) at that size, and a figure font answered to
# Figure Font is the one headless paints draw with.
#   run_view_settings.sh KESTRIX KXPACK CASE_DIR WORK_DIR
kestrix=$1 kxpack=$2 cases=$3 work=$4
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# The settings start from nothing in every run.
export XDG_CONFIG_HOME="$work/config"

# The width and height in a PNG's header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 " x " \
                                          $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

"$kxpack" "$cases/window_size.kx" -o size.prog || failed=1
printf 'export 0 packed.png\n' | ./size.prog --headless --events - || failed=1
check "packed program's export" "$(png_size packed.png)" "900 x 650"

printf 'export 0 before.png\nanswer "DejaVu Serif 20"\ncommand 10110\nexport 0 after.png\n' |
  "$kestrix" --headless "$cases/records.kx" --events - > out.txt || failed=1
check "font command" "$(cat out.txt)" "enabled unchecked
dialog: font"
cmp -s before.png after.png && { echo "the export after the font answer is the same" >&2; failed=1; }
exit $failed
