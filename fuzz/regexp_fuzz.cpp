// libFuzzer target over the regular-expression engine: compiling,
// simplifying and scanning a subject the way regexp does (the first way to
// match at each position, moving past each match), with a step budget;
// the scan that passes over positions by the pattern's scan plan must find
// the same matches as the scan of every position.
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

#include "engine/text_kernels/regex_compile.h"
#include "engine/text_kernels/regex_match.h"
#include "engine/text_kernels/regex_scan.h"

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

// A match of a scan: where it is and its group extents.
struct Found {
  int32_t start;
  int32_t length;
  std::vector<int32_t> groups;  // starts, then lengths
  bool operator==(const Found& o) const {
    return start == o.start && length == o.length && groups == o.groups;
  }
};

// Group extents must lie in the text (or be none: start -1).
void CheckGroups(const std::vector<int32_t>& extents, int32_t length) {
  const size_t groups = extents.size() / 2;
  for (size_t k = 0; k < groups; ++k) {
    const int32_t start = extents[k];
    const int32_t span = extents[groups + k];
    if (start == -1) continue;
    if (start < 0 || span < 0 || start + span > length) __builtin_trap();
  }
}

// Scans with a plan; false when a status other than a match or no match
// ended it (the budget, the backtracking area).
bool Scan(const kx::RegexScanPlan& plan, kx::RegexNode* root, const std::vector<char16_t>& text,
          kx::RegexMatchWork* work, std::vector<Found>* found) {
  const auto length = static_cast<int32_t>(text.size());
  const int32_t groups = kx::RegexCountGroups(root);
  const kx::RegexScan scan{root, plan, text.data(), length, nullptr, nullptr, work};
  kx::RegexResetGroups(root);
  work->steps = 0;
  for (int32_t f = 0; f < length;) {
    int32_t start = 0;
    int32_t matched = 0;
    const kx::RegexMatchStatus status = kx::RegexFindNext(scan, f, &start, &matched);
    if (status == kx::kRegexNoMatch) return true;
    if (status != kx::kRegexMatched && status != kx::kRegexMatchedMore) return false;
    if (start < f || matched < 0 || matched > length - start) __builtin_trap();
    Found m{start, matched, std::vector<int32_t>(2 * static_cast<size_t>(groups))};
    kx::RegexCopyGroups(root, m.groups.data(), m.groups.data() + groups, groups);
    CheckGroups(m.groups, length);
    found->push_back(m);
    f = start + (matched > 0 ? matched : 1);
  }
  return true;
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
  const kx::RegexCompileError compiled = kx::RegexCompile(
      pattern.data(), patternLength, nullptr, (data[0] & 1) ? kx::kRegexIgnoreCase : 0,
      nodes.data(), static_cast<int32_t>(nodes.size()));
  if (compiled == kx::kRegexErrOutOfNodes) __builtin_trap();  // the bound is a promise
  if (compiled != 0) return 0;
  kx::RegexSimplify(nodes.data());
  std::vector<int32_t> area(16 + (data[0] >> 2) * 64u);
  kx::RegexMatchWork work{area.data(), static_cast<int32_t>(area.size()), 0, 0,
                          kStepBudget + kStepsPerUnit * static_cast<int64_t>(text.size())};
  // The scan that passes over start positions by the plan finds what the
  // scan of every position finds (when both end within the budget).
  kx::RegexScanPlan plan{};
  kx::RegexPlanScan(nodes.data(), &plan);
  std::vector<Found> planned;
  std::vector<Found> every;
  const bool plannedEnded = Scan(plan, nodes.data(), text, &work, &planned);
  const bool everyEnded = Scan(kx::RegexPlanEveryStart(), nodes.data(), text, &work, &every);
  if (plannedEnded && everyEnded && !(planned == every)) __builtin_trap();
  return 0;
}
