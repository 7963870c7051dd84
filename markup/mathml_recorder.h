// A formula adapter with fixed metrics that records what the engine draws:
// the test harness of the formula engine and the measuring and drawing
// back end of the developer tool kxformula. Every character is 10 units
// wide at script level 0 and 7 above; every text reaches 7 above the axis
// and 3 below it; so the em is 10 and the script em 7. Memory comes from a
// fixed arena (MathMLArena), as in the figure renderer's adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "markup/mathml_layout.h"

namespace kx {

struct RecordedCall {
  bool isText;  // drawText, else drawLines
  std::string text;
  int32_t level = 0;  // drawText: the script level; drawLines: the weight
  bool italic = false;
  bool bold = false;
  bool filled = false;
  bool coloured = false;
  uint8_t rgb[3] = {0, 0, 0};
  std::vector<double> xs;  // drawText: its x and y as the one point
  std::vector<double> ys;
};

struct MathMLRecorder {
  std::vector<RecordedCall> calls;
  MathMLArena arena;
};

// Sets up the context (MathMLInit included) with the recorder's callbacks
// and an arena of `bytes` at `memory`.
void MathMLRecorderInit(MathMLRecorder* recorder, MathMLContext* context, unsigned char* memory,
                        size_t bytes);
// One recorded call as a line of text (no line end).
std::string FormatRecordedCall(const RecordedCall& call);

}  // namespace kx
