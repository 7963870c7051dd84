#!/usr/bin/env bash
# Every code of status.h's lists has a row in its message table, and a table
# ends only at its last row: each case compiles a table's source against a
# copy of the status header, or a copy of the table, with one change planted,
# and expects the compiler's verdict (a failure names the missing row).
set -uo pipefail
compiler=${1:?usage: error_rows_test.sh CXX SOURCE_DIR}
source_dir=${2:?usage: error_rows_test.sh CXX SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# table source | file changed | line replaced (a fixed string) | replacement |
# expected result
cases='
engine/machine_tables/error_table.cpp|||| pass
app/framework/framework_errors.cpp|||| pass
engine/machine_tables/error_table.cpp|engine/status/status.h|  X(kErrNotSupported, 1000)|  X(kErrNotSupported, 1000) X(kErrPlanted, 1001)| fail
engine/machine_tables/error_table.cpp|engine/status/status.h|  X(kCtlDebugStop, 505) /* stopped for the debugger (or asked to step) */|  X(kCtlDebugStop, 505) X(kCtlPlanted, 506)| fail
app/framework/framework_errors.cpp|engine/status/status.h|  X(kKxInitInstanceFailed, 10063)|  X(kKxInitInstanceFailed, 10063) X(kKxPlanted, 10064)| fail
engine/machine_tables/error_table.cpp|engine/machine_tables/error_table.cpp|    {kErrBadDim, "ZPA:badDim", "Bad dimension"},|    {kErrBadDim, "ZPA:badDim", nullptr},| fail
app/framework/framework_errors.cpp|app/framework/framework_errors.cpp|    {kKxCannotUndo, "KX:cannotUndo", "Cannot undo"},|    {kKxCannotUndo, "KX:cannotUndo", nullptr},| fail
'
failures=0
while IFS='|' read -r table changed line replacement expected; do
  [ -n "$table" ] || continue
  expected=${expected// /}
  rm -rf "$scratch/tree" && mkdir -p "$scratch/tree"
  source=$source_dir/$table
  if [ -n "$changed" ]; then
    mkdir -p "$scratch/tree/$(dirname "$changed")"
    copy=$scratch/tree/$changed
    if ! grep -qxF -- "$line" "$source_dir/$changed"; then
      echo "FAIL: $changed no longer holds the line '$line'"; failures=$((failures + 1)); continue
    fi
    LINE=$line REPLACEMENT=$replacement awk '$0 == ENVIRON["LINE"] { print ENVIRON["REPLACEMENT"]; next } { print }' \
      "$source_dir/$changed" >"$copy"
    [ "$changed" = "$table" ] && source=$copy
  fi
  if output=$("$compiler" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$scratch/tree" \
                -I "$source_dir" "$source" 2>&1); then
    result=pass
  else
    result=fail
  fi
  if [ "$result" != "$expected" ]; then
    echo "FAIL: $table with '$replacement' in $changed should $expected to compile"
    echo "$output"; failures=$((failures + 1))
  elif [ "$result" = fail ] && ! grep -q "has no row" <<<"$output"; then
    echo "FAIL: $table with '$replacement' failed for another reason"; echo "$output"
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "error rows: every planted code without a row and early table end refused"
exit $((failures > 0))
