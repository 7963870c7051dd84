// What every response generator shares: record headers and packed styles,
// the autoscaling of a curve and the "Stems" baseline, the break check of
// a generator's long loops, and the pushing of results from curves in the
// block (refused with kErrDataOverflow when the pushes would reach a block that lies in
// the free data space).
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/style_records.h"
#include "lib/control/break_poll.h"

namespace kx {

struct LtiModel;

// The generators write line records (kDlLine2D), Nyquist and Nichols
// curves (kDlNyquistCurve) and root-locus branches (kDlRootLocusBranch).
// From a point run's record start: its count, and its first point (the
// doubles a line record takes besides its 2N coordinates).
constexpr int32_t kLineRecordCountAt = kRecordHeaderDoubles + kPointRunCount;
constexpr int32_t kLineRecordOverhead = kRecordHeaderDoubles + kPointRunPoints;

// [code, id, index, payload] at list[at], the style packed (long or short
// form) into the first payload doubles.
void WriteRecordHeader(double* list, int32_t at, int32_t code, double id, double index,
                       int64_t payload, const StyleRecord& style, bool shortStyle);

// The header, long style and count of a line record of `points` points,
// whose coordinates follow at list[at + kLineRecordOverhead].
void WriteLineRecordHeader(double* list, int32_t at, double id, double index, int64_t points,
                           const StyleRecord& style);

// Widens the automatic limits with a curve's points; when its first y is
// infinite (not NaN) the y range skips that point. Nothing without a scale.
void AutoscaleCurve(uint8_t* scale, const double* x, const double* y, int32_t n);

// With the Stems flag the y axis in use takes its baseline (1 on a
// logarithmic or dB axis, else 0) into its automatic limits.
void ApplyStemsBaseline(uint8_t* scale, const StyleRecord& style);

// True when the style draws no line (line style 0 or a space).
bool HasNoLine(const StyleRecord& style);

// The interpreter's break check as a BreakPoll.
BreakPoll ContextBreakPoll(InterpreterContext* ctx);

// 3 when pushing `cells` more cells would reach `source` (an address in
// the free data space holding the data still to be pushed); 0 otherwise or
// when source lies outside the data stack.
Status CheckPushesClearOf(InterpreterContext* ctx, const double* source, int64_t cells);

// Pushes a rows x cols matrix whose column j is the run of rows values at
// first + j·stride.
Status PushColumns(InterpreterContext* ctx, int32_t rows, int32_t cols, const double* first,
                   int64_t stride);
// Pushes a rows x 1 column, each value divided by `divisor`.
Status PushScaledColumn(InterpreterContext* ctx, int32_t rows, const double* values,
                        double divisor);

// The end of drawing: the void value for a negative nargout.
Status FinishDrawing(InterpreterContext* ctx, int nargout);

// The highest polynomial degree a response generator takes. A polynomial
// whose roots lie close together has coefficients up to C(n, n/2) times
// its smallest: at degree 100 that is about 1e29, thirteen orders beyond
// the sixteen digits a double holds, so neither its roots (default ranges,
// the root locus) nor its zero-order-hold recursion (time responses) keep
// a significant digit above it, while the work grows as n^2 to n^3 per
// evaluation. Higher orders are refused with kErrObjTooLarge before any work.
constexpr int32_t kMostResponseDegree = 100;

// kErrObjTooLarge ("Object too large") when either degree is beyond
// kMostResponseDegree, else 0.
Status CheckResponseDegrees(int32_t a, int32_t b);

// CheckResponseDegrees of a transfer function's numerator and denominator;
// 0 for a state-space model.
Status CheckResponseModel(const LtiModel& model);

// Whether [from, from + size) fits the block below its capacity
// (from + size < capacity, the rule of every generator's check).
inline bool FitsBelow(int64_t from, int64_t size, int32_t capacity) {
  return size >= 0 && from + size < capacity;
}

}  // namespace kx
