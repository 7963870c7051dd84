#!/usr/bin/env bash
# Checks that every dependency between the folders points down: the
# programs (apps/) are included by nothing, and the application framework
# reaches the figure model only through the records and services it is made
# to call (window records hold subplot records and display lists; painting,
# restoring dumps, events, the default input's layout outputs and the
# interaction state go through the figure model's own functions).
set -uo pipefail
cd "$(dirname "$0")/.."

# The figure-model headers the framework may include.
allowed='display_list|drawing_table|figure_style|figure_interaction|scales|subplot_layout|subplot_record|subplot_builtins'

bad=0
if grep -rnE '#include "apps/' engine lib markup app graphics shell; then
  echo "layout: the files above include a program's header (apps/)" >&2
  bad=1
fi
if grep -rnE '#include "(shell|apps)/' engine lib markup app graphics; then
  echo "layout: the files above include the shell or a program from a lower layer" >&2
  bad=1
fi
if grep -rnE '#include "graphics/' app | grep -vE "#include \"graphics/figure/($allowed)\\.h\""; then
  echo "layout: the framework files above include figure or renderer headers it has no call for" >&2
  bad=1
fi
[ "$bad" = 0 ] && echo "layout: every include points down"
exit "$bad"
