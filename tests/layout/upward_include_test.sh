#!/usr/bin/env bash
# The layout check rejects an include that points up the layers, a
# library's or a figure command's include of an engine header other than
# the builtin interface (engine/core/builtin_api.h), an include
# of the interpreter context from a library, a figure command or the
# framework, a header of the builtin interface that reaches the context, or
# an include that climbs with "..", in either spelling of an include,
# wherever it is planted: the source folders are copied into a scratch tree
# once, each case adds one file of its own with one include there, and one
# run of the check over the tree with every case that must fail names each
# case's line (the untouched copy must pass, and so must the copy with
# every include that points down). Then the spellings that hide an include
# from a reading of the text: a header named by a macro, a comment or a
# line break inside the directive, a "./" step, a digraph, a file of
# another suffix, a doubled slash in a rule's header path; the headers of the builtin interface that reach the
# context; and a symbolic link to a header of a layer above. Each group is
# one run of the check (a run reads the whole tree).
set -uo pipefail
source_dir=${1:?usage: upward_include_test.sh SOURCE_DIR}
source "$source_dir/tests/python_once.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/tree"
(cd "$source_dir" && tar cf - include engine lib markup app graphics shell apps) |
  (cd "$scratch/tree" && tar xf -)

failures=0
# planted file | include as written | expected exit status of the check
cases='
engine/core/planted.cpp     "lib/control/control_builtins.h"         1
engine/machine/array/planted.cpp    "lib/array/array_builtins.h"             1
engine/linalg/planted.h     "lib/numeric/planted.h"                  1
engine/text/planted.h       "markup/xml_parser.h"                    1
engine/compiler/planted.cpp "app/framework/framework_header.h"       1
lib/linalg/planted.cpp      "graphics/figure/figure_style.h"         1
lib/control/planted.cpp     "graphics/figure/line_plots.h"           1
lib/numeric/planted.h       "shell/host/builtin_tables.h"            1
markup/planted.cpp          "app/framework/framework_header.h"       1
app/framework/planted.cpp   "shell/host/framework_host.h"            1
graphics/render/planted.cpp "shell/drawing/cairo_drawing.h"          1
shell/host/planted.cpp      "apps/zpa/zpa_console.h"                 1
apps/kestrix/planted.cpp    "apps/zpa/zpa_console.h"                 1
app/framework/planted2.cpp  "graphics/render/render.h"               1
app/framework/planted3.cpp  "graphics/figure/subplot_layout.h"       1
lib/numeric/planted.cpp     "engine/machine/vm.h"                       1
markup/planted.cpp          "engine/machine/frames.h"                   1
lib/control/planted.cpp     "engine/machine/calls/lookup.h"               1
lib/numeric/planted.cpp     "engine/machine/context.h"                  1
lib/control/planted.h       "engine/machine/context.h"                  1
markup/planted.cpp          "engine/machine/context.h"                  1
lib/tables/planted.cpp      "engine/machine/context.h"                  1
graphics/figure/planted.cpp "engine/machine/context.h"                  1
graphics/figure/planted.h   "engine/machine/context.h"                  1
app/framework/planted.cpp   "engine/machine/context.h"                  1
app/framework/planted.h     "engine/machine/context.h"                  1
app/framework/planted.cpp   "engine/machine_tables/context_record.h"    1
lib/tables/planted.cpp      "engine/machine_tables/context_record.h"    1
graphics/figure/planted.cpp "engine/machine/frames.h"                   1
lib/numeric/planted.cpp     "engine/core/machine_state.h"            1
engine/core/planted.cpp     <app/framework/framework_header.h>       1
engine/core/planted.cpp     "../../app/framework/framework_header.h" 1
engine/core/planted.h       "engine/machine/context.h"                  0
engine/text/planted.h       "engine/machine/frames.h"                   0
shell/host/planted.cpp      "markup/xml_parser.h"                    0
lib/array/planted.cpp       "engine/machine_tables/value.h"                    1
lib/numeric/planted.h       "engine/values/push.h"                     1
lib/numeric/planted.cpp     "engine/array_kernels/shell_sort.h"      1
markup/planted.cpp          "engine/text_kernels/unicode.h"                  1
graphics/figure/planted.cpp "engine/linalg/qr.h"                     1
lib/array/planted.cpp       "engine/core/builtin_api.h"              0
markup/planted.h            "engine/core/builtin_api.h"              0
graphics/figure/planted.cpp "engine/core/builtin_api.h"              0
lib/tables/planted.cpp      "engine/machine/vm.h"                       0
graphics/figure/planted.cpp "engine/core/machine_state.h"            0
app/framework/planted.cpp   "engine/machine/frames.h"                   0
engine/core/planted.cpp     <cstdint>                                0
'
if ! "$source_dir/scripts/check_layout.sh" "$scratch/tree" >/dev/null 2>&1; then
  echo "FAIL: the untouched copy of the tree does not pass the check"
  failures=$((failures + 1))
fi
# Plants the cases expecting the status given, each as a file of its own
# (planted1.cpp, planted2.h, ...), runs the check once and removes them.
planted_run() {
  local wanted=$1 k=0 file include expected header planted=()
  while read -r file include expected; do
    [ -z "$file" ] && continue
    k=$((k + 1))
    [ "$expected" = "$wanted" ] || continue
    file=${file/planted/planted$k}
    mkdir -p "$scratch/tree/$(dirname "$file")"
    printf '// planted\n#include %s\n' "$include" >"$scratch/tree/$file"
    planted+=("$file|$include")
  done <<<"$cases"
  "$source_dir/scripts/check_layout.sh" "$scratch/tree" >"$scratch/out" 2>&1
  local status=$?
  if [ "$status" != "$wanted" ]; then
    echo "FAIL: the includes planted to give $wanted: check exited $status"
    cat "$scratch/out"
    failures=$((failures + 1))
  fi
  for entry in "${planted[@]}"; do
    file=${entry%%|*}
    include=${entry#*|}
    header=${include:1:${#include}-2}
    if [ "$wanted" = 1 ] && ! grep -q "^$file:2:$header" "$scratch/out"; then
      echo "FAIL: $file including $include: the check does not name the planted line"
      failures=$((failures + 1))
    elif [ "$wanted" = 0 ] && grep -q "^$file:" "$scratch/out"; then
      echo "FAIL: $file including $include: the check names a line that points down"
      failures=$((failures + 1))
    fi
    rm -f "$scratch/tree/$file"
  done
}
planted_run 1
planted_run 0

# Runs the check on the scratch tree and counts a failure unless it exits
# 1 and prints each line given, whole: expect_refused WHAT LINE...
expect_refused() {
  local what=$1 line
  shift
  "$source_dir/scripts/check_layout.sh" "$scratch/tree" >"$scratch/out" 2>&1
  local status=$?
  if [ "$status" != 1 ]; then
    echo "FAIL: $what: check exited $status, expected 1"
    cat "$scratch/out"
    failures=$((failures + 1))
  fi
  for line in "$@"; do
    if ! grep -qxF "$line" "$scratch/out"; then
      echo "FAIL: $what: the check does not print '$line'"
      cat "$scratch/out"
      failures=$((failures + 1))
    fi
  done
}

# planted file | its text (\n a line break) | what the check must print
up='"lib/control/control_builtins.h"'
named='lib/control/control_builtins.h  (engine may not include lib)'
spellings="
engine/core/planted.cpp|// planted\n#define KX_UP $up\n#include KX_UP|engine/core/planted.cpp:3:$named
engine/core/planted.cpp|// planted\n#include /* up */ $up|engine/core/planted.cpp:2:$named
engine/core/planted.cpp|// planted\n#include \"./lib/control/control_builtins.h\"|engine/core/planted.cpp:2:$named
engine/core/planted.cpp|// planted\n#include \\\\\n$up|engine/core/planted.cpp:2:$named
engine/core/planted.cpp|// planted\n%:include $up|engine/core/planted.cpp:2:$named
engine/core/planted.inc|// planted\n#include $up|engine/core/planted.inc:2:$named
engine/core/planted.hpp|// planted\n#include $up|engine/core/planted.hpp  (neither a .h nor a .cpp file, nor a build or data file)
app/framework/planted.cpp|// planted\n#include \"engine//machine/context.h\"|app/framework/planted.cpp:2:engine/machine/context.h
app/framework/planted.cpp|// planted\n#include \"engine/./machine/context.h\"|app/framework/planted.cpp:2:engine/machine/context.h
lib/numeric/planted.cpp|// planted\n#include \"engine///machine//vm.h\"|lib/numeric/planted.cpp:2:engine/machine/vm.h  (of engine/, include engine/core/builtin_api.h only)
"
# Every spelling at once, each in a file of its own (planted1.cpp, ...).
k=0
lines=()
while IFS='|' read -r file text expected; do
  [ -z "$file" ] && continue
  k=$((k + 1))
  file=${file/planted/planted$k}
  printf '%b\n' "$text" >"$scratch/tree/$file"
  lines+=("${expected/planted/planted$k}")
done <<<"$spellings"
expect_refused "the spellings that hide an include" "${lines[@]}"
rm -f "$scratch/tree"/engine/core/planted[0-9]* "$scratch/tree"/app/framework/planted[0-9]* \
  "$scratch/tree"/lib/numeric/planted[0-9]*

# A header the builtin interface gathers that reaches the context, directly
# or through another header; and the interface header itself brought to
# reach it.
api=$scratch/tree/engine/core/builtin_api.h
cp "$api" "$scratch/api.h"
reaches='(the builtin interface reaches engine/machine_tables/context_record.h)'
gathered='
engine/machine/array/planted.h  engine/machine/context.h
engine/linalg/planted.h engine/machine/frames.h
engine/core/planted.h   engine/machine/context.h
engine/values/planted.h engine/machine_tables/context_record.h
'
lines=()
while read -r file header; do
  [ -z "$file" ] && continue
  printf '#include "%s"\n' "$file" >>"$api"
  printf '// planted\n#include "%s"\n' "$header" >"$scratch/tree/$file"
  lines+=("$file:2:$header  $reaches")
  if [ "$file" = engine/core/planted.h ]; then
    # The interface header reaching the context itself.
    lines+=("engine/core/builtin_api.h:$(wc -l <"$api"):$file  $reaches")
  fi
done <<<"$gathered"
# and through a machine header named with a doubled slash
printf '#include "engine//machine/vm_internal.h"\n' >>"$api"
lines+=("engine/core/builtin_api.h:$(wc -l <"$api"):engine/machine/vm_internal.h  $reaches")
expect_refused "headers gathered by the interface" "${lines[@]}"
cp "$scratch/api.h" "$api"
while read -r file header; do
  [ -n "$file" ] && rm -f "$scratch/tree/$file"
done <<<"$gathered"

# A symbolic link in a lower layer to a header of a layer above.
ln -s ../../lib/control/control_builtins.h "$scratch/tree/engine/core/planted_link.h"
printf '// planted\n#include "engine/core/planted_link.h"\n' >"$scratch/tree/engine/core/planted.cpp"
expect_refused "a symbolic link to a header above" "engine/core/planted_link.h  (a symbolic link)"
rm -f "$scratch/tree/engine/core/planted_link.h" "$scratch/tree/engine/core/planted.cpp"
[ "$failures" = 0 ] && echo "every planted upward include was rejected"
exit $(( failures > 0 ))
