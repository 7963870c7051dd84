#!/usr/bin/env bash
# Checks that every include between the folders points down the layers:
#
#   engine  <  lib, markup  <  app, graphics  <  shell  <  apps
#
# A file may include headers of its own rank or of a lower one; the public
# extension header (include/) lies below everything; the programs (apps/)
# are included by nothing. tests/, bench/ and fuzz/ may include whatever
# they test. Where a design forces an include against the ranks, it is
# listed with its reason in the exception table below, and nowhere else.
#
# Besides the ranks, the application framework reaches the figure model only
# through the services it is made to call (the records that window records
# hold, subplot records and display lists, lie below both; painting, restoring dumps, events, the
# default input's layout outputs and the interaction state go through the
# figure model's own functions).
#
# Usage: scripts/check_layout.sh [ROOT]   (default: the source tree)
set -uo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root" || exit 2

# The rank of each top folder.
ranks='
include   0
engine    1
lib       2
markup    2
app       3
graphics  3
shell     4
apps      5
'

# Includes against the ranks that a design forces: the including folder, the
# included header's folder (both prefixes of paths) and the reason.
# (None at present: the machine's own array operations lie in engine/.)
exceptions='
'

# The figure-model headers the framework may include.
allowed='drawing_table|figure_style|figure_interaction|subplot_layout|subplot_builtins'

folders=()
for f in include engine lib markup app graphics shell apps; do [ -d "$f" ] && folders+=("$f"); done

bad=0
# Every quoted include with a folder in it, as "file:line:header".
includes=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.cc' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/[^"]*"' "${folders[@]}" |
           sed -E 's|^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*|\1:\2|')

upward=$(awk -v ranks="$ranks" -v exceptions="$exceptions" '
  BEGIN {
    n = split(ranks, lines, "\n")
    for (i = 1; i <= n; i++) if (split(lines[i], f, " ") >= 2) rank[f[1]] = f[2]
    n = split(exceptions, lines, "\n")
    for (i = 1; i <= n; i++) if (split(lines[i], f, " ") >= 3) { from[++ex] = f[1]; to[ex] = f[2] }
  }
  function under(path, prefix) { return path == prefix || index(path, prefix "/") == 1 }
  {
    split($0, part, ":"); file = part[1]; header = part[3]
    split(file, a, "/"); split(header, b, "/")
    if (!(b[1] in rank)) next
    if (b[1] == "apps" && a[2] != b[2]) { print $0 "  (a program is included by nothing)"; next }
    if (rank[b[1]] <= rank[a[1]]) next
    for (i = 1; i <= ex; i++) if (under(file, from[i]) && under(header, to[i])) next
    print $0 "  (" a[1] " may not include " b[1] ")"
  }' <<<"$includes")
if [ -n "$upward" ]; then
  echo "$upward"
  echo "layout: the includes above point up the layers" >&2
  bad=1
fi

framework=$(grep -E '^app/' <<<"$includes" | grep -E ':graphics/' |
            grep -vE ":graphics/figure/($allowed)\\.h$")
if [ -n "$framework" ]; then
  echo "$framework"
  echo "layout: the framework files above include figure or renderer headers it has no call for" >&2
  bad=1
fi
[ "$bad" = 0 ] && echo "layout: every include points down"
exit "$bad"
