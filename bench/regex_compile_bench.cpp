// Compilation of regular expressions as regexp does it (RegexCompile, then
// RegexSimplify), for patterns of 1e3 to 1e5 units: the time must grow in
// proportion to the length. Three shapes: one-item sets (every element a
// set that simplifies to a literal), plain literals, and literals broken by
// capture groups (stretches of runs between groups).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/text_kernels/regex_compile.h"
#include "engine/text_kernels/regex_match.h"

namespace {

std::u16string Repeat(const char* unit, int64_t length) {
  std::u16string pattern;
  const std::u16string u(unit, unit + std::char_traits<char>::length(unit));
  while (static_cast<int64_t>(pattern.size() + u.size()) <= length) pattern += u;
  return pattern;
}

void CompileAndSimplify(benchmark::State& state, const char* unit) {
  const std::u16string pattern = Repeat(unit, state.range(0));
  const int32_t length = static_cast<int32_t>(pattern.size());
  std::vector<kx::RegexNode> nodes(static_cast<size_t>(kx::RegexNodeBound(length)));
  for (auto _ : state) {
    const kx::RegexCompileError status = kx::RegexCompile(
        pattern.data(), length, nullptr, 0, nodes.data(), static_cast<int32_t>(nodes.size()));
    if (status != 0) {
      state.SkipWithError("the pattern does not compile");
      break;
    }
    benchmark::DoNotOptimize(kx::RegexSimplify(nodes.data()));
  }
  state.SetComplexityN(length);
}

void BM_RegexCompileSets(benchmark::State& state) { CompileAndSimplify(state, "[a]"); }
void BM_RegexCompileLiterals(benchmark::State& state) { CompileAndSimplify(state, "a"); }
void BM_RegexCompileGroups(benchmark::State& state) { CompileAndSimplify(state, "abc(d)"); }

BENCHMARK(BM_RegexCompileSets)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_RegexCompileLiterals)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);
BENCHMARK(BM_RegexCompileGroups)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

}  // namespace
