// The fixture of the response generator tests: an interpreter context, a
// display-list block of chosen capacity, a SubplotRecord with chosen limit
// states and scale flags, styles, option structures, and a reader that
// walks the records a generator appended.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "lib/figure_records/style_records.h"
#include "lib/figure_records/subplot_record.h"
#include "lib/control/response_generator.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/output_fixture.h"

namespace kx::testing {

// A subplot's scale state: the axes' flags and, for an axis with limits
// set (state 3), its limits. Without limits an axis is automatic without
// data (state 0).
struct SubplotSetup {
  bool logX = false;
  bool logY = false;
  bool dbY = false;
  bool xLimits = false;
  double x0 = 0, x1 = 0;
  bool yLimits = false;
  double y0 = 0, y1 = 0;
};

// One record read back from the block.
struct ReadRecord {
  int32_t code = 0;
  double id = 0;
  double index = 0;
  int32_t length = 0;
  std::vector<double> style;  // the packed style doubles (8, or 4 for code 9)
  int32_t count = 0;          // N of codes 1 and 2
  std::vector<double> x, y, w;
  std::vector<std::vector<std::pair<double, double>>> branches;  // code 9
};

class ResponseTest : public ContextTest {
 protected:
  // The engine table publishes the error identifiers the generators raise.
  void SetUp() override;

  std::vector<double> block;
  int32_t used = 0;
  std::array<uint8_t, kSubplotRecordBytes> subplot{};
  CapturedConsole console;  // descriptors 1 and 2

  // A block of `capacity` doubles, filled with a marker value so that a
  // refused call can be seen to leave it alone.
  double* Block(int32_t capacity);
  uint8_t* Subplot(const SubplotSetup& setup);

  // The records from `from` up to the used length.
  std::vector<ReadRecord> Records(int32_t from = 0) const;

  // The option structure of responseset(name, value, ...) pushed on the
  // stack; its position is 0 until something else is pushed.
  void PushOptions(std::initializer_list<std::pair<const char*, std::vector<double>>> pairs);

  // The plain matrix on top as rows of values, then popped.
  std::vector<std::vector<double>> PopMatrixRows();

  static StyleRecord Line();           // a solid line
  static StyleRecord Markers();        // markers only
  static StyleRecord Stems();          // markers on stems
  static StyleRecord Stairs();         // a solid line held between samples
  static std::vector<double> Packed(const StyleRecord& style, bool shortForm);

  static LtiModel Tf(std::vector<double>& num, std::vector<double>& den);
  static LtiModel Ss(std::vector<double>& A, std::vector<double>& B, std::vector<double>& C,
                     std::vector<double>* D, int32_t n, int32_t nu, int32_t ny);
};

constexpr double kBlockMarker = -123.25;

}  // namespace kx::testing
