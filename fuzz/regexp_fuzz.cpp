// libFuzzer target over the regular-expression engine: compiling,
// simplifying and scanning a subject the way regexp does (the first way to
// match at each position, moving past each match), with a step budget.
//
// The budget is far below regexp's, so that a pattern that backtracks
// without end is cut off quickly even under the sanitizers; an input that
// still runs long has found work the step count misses.
//
// Byte 0: bit 0 case-insensitive; bit 1 the text is UTF-16 (two bytes a
// unit, else one byte a unit); bits 2-7 the size of the backtracking area.
// Byte 1: the pattern's length in bytes; the pattern follows, then the
// subject.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/text/regex_compile.h"
#include "engine/text/regex_match.h"

namespace {

constexpr int64_t kStepBudget = 200000;
constexpr int64_t kStepsPerUnit = 100;

std::vector<char16_t> Units(const uint8_t* bytes, size_t size, bool wide) {
  std::vector<char16_t> units;
  if (wide) {
    for (size_t k = 0; k + 1 < size; k += 2) {
      units.push_back(static_cast<char16_t>(bytes[k] | bytes[k + 1] << 8));
    }
  } else {
    units.assign(bytes, bytes + size);
  }
  return units;
}

// Group extents must lie in the text (or be none: start -1).
void CheckGroups(const kx::RegexNode* root, int32_t length) {
  const int32_t groups = kx::RegexCountGroups(root);
  std::vector<int32_t> starts(static_cast<size_t>(groups)), lengths(starts.size());
  kx::RegexCopyGroups(root, starts.data(), lengths.data(), groups);
  for (int32_t k = 0; k < groups; ++k) {
    if (starts[k] == -1) continue;
    if (starts[k] < 0 || lengths[k] < 0 || starts[k] + lengths[k] > length) __builtin_trap();
  }
}

void Scan(kx::RegexNode* root, const std::vector<char16_t>& text, kx::RegexMatchWork* work) {
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t f = 0; f < length;) {
    kx::RegexResetGroups(root);
    int32_t matched = 0;
    const int status = kx::RegexMatch(root, text.data(), length, f, kx::kRegexFirstTry, nullptr,
                                      nullptr, &matched, work);
    if (status == kx::kRegexNoMatch) {
      ++f;
      continue;
    }
    if (status != kx::kRegexMatched && status != kx::kRegexMatchedMore) return;
    if (matched < 0 || matched > length - f) __builtin_trap();
    CheckGroups(root, length);
    f += matched > 0 ? matched : 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool wide = (data[0] & 2) != 0;
  const size_t patternBytes = data[1] < size - 2 ? data[1] : size - 2;
  const std::vector<char16_t> pattern = Units(data + 2, patternBytes, wide);
  const std::vector<char16_t> text = Units(data + 2 + patternBytes, size - 2 - patternBytes, wide);

  const auto patternLength = static_cast<int32_t>(pattern.size());
  std::vector<kx::RegexNode> nodes(static_cast<size_t>(kx::RegexNodeBound(patternLength)));
  const int compiled = kx::RegexCompile(pattern.data(), patternLength, nullptr,
                                        (data[0] & 1) ? kx::kRegexIgnoreCase : 0, nodes.data(),
                                        static_cast<int32_t>(nodes.size()));
  if (compiled == kx::kRegexErrOutOfNodes) __builtin_trap();  // the bound is a promise
  if (compiled != 0) return 0;
  kx::RegexSimplify(nodes.data());
  std::vector<int32_t> area(16 + (data[0] >> 2) * 64u);
  kx::RegexMatchWork work{area.data(), static_cast<int32_t>(area.size()), 0, 0,
                          kStepBudget + kStepsPerUnit * static_cast<int64_t>(text.size())};
  Scan(nodes.data(), text, &work);
  return 0;
}
