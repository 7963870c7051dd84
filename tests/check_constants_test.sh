#!/usr/bin/env bash
# scripts/check_constants.sh against copies of a header and a source file:
# the pair as it is passes; the source with a copy of the header's constant
# planted fails and names the planted line; a name listed as declared again
# on purpose keeps passing.
set -uo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
check="$source_root/scripts/check_constants.sh"
source "$source_root/tests/python_once.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# header | source | line of the source after which the plant goes | planted
# declaration | expected result
cases='
engine/core/value.h|engine/core/index.cpp|namespace {|constexpr int32_t kDescWords = 3;|fail
engine/core/value.h|engine/core/index.cpp|namespace {|const int32_t kDescWords = 4;|fail
engine/core/value.h|engine/core/index.cpp|namespace {|static const int kDescWords = 4;|fail
engine/core/value.h|engine/core/index.cpp|namespace {|constexpr long long kDescWords = 4;|fail
engine/core/value.h|engine/core/index.cpp|namespace {|enum : int32_t { kDescWords = 4 };|fail
engine/core/value.h|engine/core/index.cpp|namespace {|constexpr int32_t kDescWords(4);|fail
engine/core/value.h|engine/core/index.cpp|namespace {|[[maybe_unused]] constexpr int32_t kDescWords = 4;|fail
engine/core/value.h|engine/core/index.cpp|namespace {|constexpr const int32_t kDescWords = 4;|fail
engine/core/value.h|engine/core/index.cpp|namespace {|constexpr unsigned int kDescWords = 4;|fail
engine/core/value.h|engine/core/index.cpp|namespace {|#define kDescWords 4|fail
engine/core/value.h|engine/core/index.cpp|namespace {|struct Local { enum Kind { kDescWords }; };|pass
engine/math/elementary_exp.h|engine/core/index.cpp|namespace {|const double kExpInvLn2N = 369.0;|fail
engine/math/elementary_exp.h|engine/math/exp_table.cpp|namespace kx {|namespace { const double kExpLn2NHead = 0.0; }|fail
engine/core/bytecode.h|engine/core/builtins.cpp|namespace {|constexpr int32_t kFirstBuiltinOpcode = 360;|fail
engine/core/context.h|engine/core/threads.cpp|namespace kx {|constexpr int32_t kStateCells = sizeof(ExecutionStateRecord) / 8;|fail
engine/core/subscript.h|engine/array/grids.cpp|namespace {|  static constexpr int kMaxSubscripts = 16;|fail
app/framework/framework_header.h|app/framework/framework_memory.cpp|namespace {|constexpr int32_t kRegionGranule = 2048;|fail
engine/core/vm_internal.h|lib/control/simulation.cpp|namespace {|constexpr int kPollInterval = 64;|pass
'
failures=0
k=0
while IFS='|' read -r header source anchor planted expected; do
  [ -n "$header" ] || continue
  k=$((k + 1))
  root="$work/case$k"
  for file in "$header" "$source"; do
    mkdir -p "$root/$(dirname "$file")"
    cp "$source_root/$file" "$root/$file"
  done
  if ! "$check" "$root" >"$work/out" 2>&1; then
    echo "FAIL: the unchanged $source beside $header was rejected"; cat "$work/out"
    failures=$((failures + 1)); continue
  fi
  line=$(grep -nxF -- "$anchor" "$root/$source" | head -1 | cut -d: -f1)
  if [ -z "$line" ]; then
    echo "FAIL: no line '$anchor' in $source"; failures=$((failures + 1)); continue
  fi
  PLANT=$planted awk -v at="$line" '{ print } NR == at { print ENVIRON["PLANT"] }' \
    "$source_root/$source" >"$root/$source"
  if "$check" "$root" >"$work/out" 2>&1; then result=pass; else result=fail; fi
  if [ "$result" != "$expected" ]; then
    echo "FAIL: '$planted' in $source should $expected"; cat "$work/out"
    failures=$((failures + 1))
  elif [ "$result" = fail ] && ! grep -q "^$source:$((line + 1)): " "$work/out"; then
    echo "FAIL: the check did not name $source:$((line + 1))"; cat "$work/out"
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "check_constants: every planted copy of a header constant was named"
exit $((failures > 0))
