// One-dimensional and gridded interpolation, phase unwrapping: the search
// for the interval that holds a query, the value of one query by each
// method, and the unwrapping of one sequence.
//
// Owns the arithmetic over raw arrays with explicit strides; the builtins
// in interpolation_builtins.cpp read and shape the arguments. Nothing here
// allocates.
#pragma once

#include <cstdint>

namespace kx {

// Interval index j of value among n coordinates (coords null: the
// implicit coordinates 1 ... n): coords[j] <= value < coords[j + 1] for
// non-decreasing coordinates (the mirror image for decreasing ones), n - 2
// for the last coordinate itself, -1 outside or when n <= 1.
int32_t FindBracket(int32_t n, double value, const double* coords);

// Methods by the first character of the method string.
enum InterpMethod : char {
  kInterpNearest = 'n',
  kInterpLinear = 'l',
  kInterpCubic = 'c',
  kInterpPchip = 'p',
  kInterpPrevious = '<',
  kInterpNext = '>',
};

// The method a method string names: a whole name ("nearest", "linear",
// "cubic", "pchip", "previous", "next") or a one-character code ("n" or
// "0", "l" or "1", "c" or "3", "p", "<", ">"); the empty string is
// linear. 0 for anything else (a name is never guessed from its first
// letter: "previous" and "pchip" share it).
char InterpMethodFromName(const char16_t* units, int32_t length);

// One curve: n points with coordinates x (null: implicit 1 ... n) and
// values y[k * stride] (imaginary parts yIm, or null for real data).
struct InterpCurve {
  int32_t n;
  const double* x;
  const double* yRe;
  const double* yIm;
  int64_t stride;
};

// The value at v by the method; false when v lies outside the curve.
bool InterpolateCurve(const InterpCurve& curve, char method, double v, double* re, double* im);

// An n-dimensional grid: coordinate vector k of lengths[k] values, the
// values V (imaginary parts or null) and the element stride of each
// dimension.
struct InterpGrid {
  int32_t dims;
  const double* const* coords;
  const int32_t* lengths;
  const int64_t* strides;
  const double* vRe;
  const double* vIm;
};

// The value at the query point (one coordinate per dimension) by nearest,
// linear, previous or next; false when the point lies outside. brackets
// holds dims entries of scratch.
bool InterpolateGrid(const InterpGrid& grid, char method, const double* query,
                     int32_t* brackets, double* re, double* im);

// Removes 2 pi jumps larger than tol from len values p[k * stride] in place;
// ends early, the rest left as it was, when the call's stop test says so.
void UnwrapSequence(double* p, int64_t stride, int32_t len, double tol);

}  // namespace kx
