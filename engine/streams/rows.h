// Array rows of the value display: one writer per element class (double,
// single, integer, char, logical) turns a two-dimensional page into output
// lines with the settings of the context's DisplayFormat, and the rational
// approximation behind the "rat" display type and the builtin rat.
//
// Owns: the display line (text assembled in a caller's buffer, normally the
// free data-stack space, and written to a stream a line or a long piece at a
// time), the column widths of each class, RationalApproximation,
// FormatRational and rat.
//
// Writers return 0, kCtlHalted when the break poll reports a break after a row or a
// flushed piece (the lines already written stay), or the stream's error.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

// A line is written early, without a line end, once it is this close to
// the end of its buffer; the output bytes are the same, only cut into more
// writes.
constexpr int kLineFlushMargin = 30;

// Largest digit count the writers use, whatever the DisplayFormat holds.
constexpr int kMaxDisplayDigits = 64;

// Terms of the continued fractions: doubles 9, singles 7, the builtin rat 21.
constexpr int kDoubleRationalTerms = 9;
constexpr int kSingleRationalTerms = 7;
constexpr int kRatBuiltinTerms = 21;

struct DisplayLine {
  InterpreterContext* ctx;
  FileDescriptor fd;
  char* text;
  int32_t size;  // bytes of text
  int position;  // bytes assembled so far
};

// Writes the assembled bytes (no line end), empties the line and polls.
Status FlushDisplayLine(DisplayLine& line);
// Writes the assembled bytes and a line end, empties the line and polls.
Status EndDisplayLine(DisplayLine& line);
// FlushDisplayLine once the line has reached its size less the margin.
Status FlushLongDisplayLine(DisplayLine& line);
// Appends text within the line's size (NUL-terminated; length < 0) or bytes.
void AppendToLine(DisplayLine& line, const char* text, int length = -1);
void AppendCharToLine(DisplayLine& line, char c);

// Digit count of the DisplayFormat, within 0 ... kMaxDisplayDigits.
int DisplayDigits(const InterpreterContext* ctx);

// How the single and integer writers lay out their elements.
struct RowStyle {
  // The class after each element ("single", "int8" ...), for a scalar.
  bool scalarSuffix = false;
  // False is the form used inside container previews: no padding, no blank
  // before an element, no line end.
  bool notCompact = true;
  // A sign character for each element only (the "+" display type).
  bool signFlag = false;
};

// Row writers. Pages are stored row by row; im (when given) holds the
// imaginary parts in the same order.
Status DisplayDoubleRows(InterpreterContext* ctx, FileDescriptor fd, int32_t rows, int32_t cols,
                         const double* re, const double* im, int32_t size, char* line);
Status DisplaySingleRows(InterpreterContext* ctx, FileDescriptor fd, int32_t rows, int32_t cols,
                         const float* re, const float* im, RowStyle style, int32_t size,
                         char* line);
// A page of integers: rows x cols elements of elementSize bytes each.
struct IntegerPage {
  int32_t elementSize = 0;
  bool isUnsigned = false;
  int32_t rows = 0;
  int32_t cols = 0;
  const void* data = nullptr;
};
Status DisplayIntegerRows(InterpreterContext* ctx, FileDescriptor fd, const IntegerPage& page,
                          RowStyle style, int32_t size, char* line);
Status DisplayCharRows(InterpreterContext* ctx, FileDescriptor fd, int32_t rows, int32_t cols,
                       const char16_t* units, int32_t size, char* line);
Status DisplayLogicalRows(InterpreterContext* ctx, FileDescriptor fd, bool signFlag, int32_t rows,
                          int32_t cols, const uint8_t* bytes, int32_t size, char* line);

// Continued-fraction approximation p/q of value: stops at the first
// convergent closer than tolerance, at maxTerms terms, or when the expansion
// ends. terms must hold maxTerms doubles. A value that is not finite gives
// itself over 1.
void RationalApproximation(double* terms, int maxTerms, double value, double tolerance,
                           double* numerator, double* denominator);

// Appends the rational text of re + im*i ("1/3+2j/5", "2j/5", "0"); a
// negative tolerance means 1e-6 * (|re| + |im|). With space, a non-negative
// numerator gets a blank before it.
void FormatRational(InterpreterContext* ctx, char* line, int& position, bool space, int size,
                    double re, double im, double tolerance);

// Builtin rat (opcode 45): rat(x [, tol], tol=...), one or two outputs.
Status rat(InterpreterContext* ctx, int nargin, int nargout);

}  // namespace kx
