#!/usr/bin/env bash
# A handler call takes its kinds as types: each row is a snippet over the
# real handler-engine header, compiled with the build's warnings as errors.
# Calls with named kinds compile; a bare number, a record kind where a
# handler kind is due, and the two kinds swapped fail, the compiler naming
# the conversion it refuses.
set -uo pipefail
compiler=${1:?usage: handler_kinds_test.sh CXX SOURCE_DIR}
source_dir=${2:?usage: handler_kinds_test.sh CXX SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# expected result (pass/fail) | statement in a function given a header h, a
# block and a window id
cases='
pass|HandlerCall call; return HandlerCallForRecord(h, id, 0, kHandlerKeyDown, "keydown", &call);
pass|return RunHandlersOfKind(block, id, kSearchLanguageInit, kHandlerInit, "init", nullptr);
pass|return RunHandlersOfKind(block, id, kRecordResize, kHandlerResize, "resize", nullptr);
pass|HandlerCall call; call.kind = kHandlerIdle; return InvokeHandler(block, call);
fail|HandlerCall call; return HandlerCallForRecord(h, id, 0, 42, "keydown", &call);
fail|HandlerCall call; return HandlerCallForRecord(h, id, 0, kRecordKeyDown, "keydown", &call);
fail|return RunHandlersOfKind(block, id, kHandlerInit, kSearchLanguageInit, "init", nullptr);
fail|return RunHandlersOfKind(block, id, 43, kHandlerResize, "resize", nullptr);
fail|HandlerCall call; call.kind = 45; return InvokeHandler(block, call);
'
failures=0
while IFS='|' read -r expected statement; do
  [ -n "$expected" ] || continue
  cat >"$scratch/snippet.cpp" <<SNIPPET
#include "app/framework/handler_engine.h"
namespace kx {
Status Planted(FrameworkBlock block, FrameworkHeader* h, int32_t id) {
  (void)block;  // not every row uses each argument
  (void)h;
  (void)id;
  $statement
}
}  // namespace kx
SNIPPET
  if output=$("$compiler" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$source_dir" \
                "$scratch/snippet.cpp" 2>&1); then
    result=pass
  else
    result=fail
  fi
  if [ "$result" != "$expected" ]; then
    echo "FAIL: '$statement' should $expected to compile"; echo "$output"; failures=$((failures + 1))
  elif [ "$result" = fail ] && ! grep -qE "invalid conversion|cannot convert" <<<"$output"; then
    echo "FAIL: '$statement' failed for another reason"; echo "$output"; failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "handler kinds: numbers and swapped kinds refused, named kinds compile"
exit $((failures > 0))
