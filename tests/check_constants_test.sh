#!/usr/bin/env bash
# scripts/check_constants.sh against copies of a header and a source file:
# the pair as it is passes; the source with a copy of the header's constant
# planted fails and names the planted line; a name listed as declared again
# on purpose keeps passing. A copy is read in every form that declares the
# name where the header's constant is visible: a second declarator, an
# enumerator (of an unspaced enum{, of a record's own enum, of a scoped enum
# brought in by using enum), a lambda's init capture. A scoped enum's
# enumerator not brought in, and a record's enumerator beside another
# record's in the header, are no copies.
set -uo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
check="$source_root/scripts/check_constants.sh"
source "$source_root/tests/python_once.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# header | source | line of the source after which the plant goes | planted
# declaration | expected result
cases='
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|constexpr int32_t kDescWords = 3;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|const int32_t kDescWords = 4;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|static const int kDescWords = 4;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|constexpr long long kDescWords = 4;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|enum : int32_t { kDescWords = 4 };|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|constexpr int32_t kDescWords(4);|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|[[maybe_unused]] constexpr int32_t kDescWords = 4;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|constexpr const int32_t kDescWords = 4;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|constexpr unsigned int kDescWords = 4;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|#define kDescWords 4|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|struct Local { enum Kind { kDescWords }; };|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|constexpr int32_t kLocalFirst = 1, kDescWords = 4;|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|enum{kDescWords = 4};|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|enum class Local : int32_t { kDescWords = 4 }; int32_t LocalWords() { using enum Local; return static_cast<int32_t>(kDescWords); }|fail
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|enum class Local : int32_t { kDescWords = 4 };|pass
engine/machine_tables/value.h|engine/machine/index.cpp|namespace {|int32_t LocalWords() { return [kDescWords = 4] { return kDescWords; }(); }|fail
engine/machine/subscript.h|engine/machine/array/grids.cpp|namespace {|struct Local { enum Kind { kDouble }; };|pass
engine/math/elementary_exp.h|engine/machine/index.cpp|namespace {|const double kExpInvLn2N = 369.0;|fail
engine/math/elementary_exp.h|engine/math/exp_table.cpp|namespace kx {|namespace { const double kExpLn2NHead = 0.0; }|fail
engine/machine_tables/bytecode.h|engine/machine/builtins.cpp|namespace {|constexpr int32_t kFirstBuiltinOpcode = 360;|fail
engine/machine_tables/context_record.h|engine/machine/threads.cpp|namespace kx {|constexpr int32_t kStateCells = sizeof(ExecutionStateRecord) / 8;|fail
engine/machine/subscript.h|engine/machine/array/grids.cpp|namespace {|  static constexpr int kMaxSubscripts = 16;|fail
app/framework/framework_header.h|app/framework/framework_memory.cpp|namespace {|constexpr int32_t kRegionGranule = 2048;|fail
engine/machine/vm_internal.h|lib/control/simulation.cpp|namespace {|constexpr int kPollInterval = 64;|pass
'
failures=0
k=0
declare -A passed_clean  # each pair's unchanged copy is checked once
while IFS='|' read -r header source anchor planted expected; do
  [ -n "$header" ] || continue
  k=$((k + 1))
  root="$work/case$k"
  for file in "$header" "$source"; do
    mkdir -p "$root/$(dirname "$file")"
    cp "$source_root/$file" "$root/$file"
  done
  if [ -z "${passed_clean[$header|$source]:-}" ]; then
    if ! "$check" "$root" >"$work/out" 2>&1; then
      echo "FAIL: the unchanged $source beside $header was rejected"; cat "$work/out"
      failures=$((failures + 1)); continue
    fi
    passed_clean[$header|$source]=1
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
