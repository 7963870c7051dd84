// The positions of the nonzero elements of a raw array, for find: their
// number, where the last ones begin, and their positions as doubles. Like
// the other kernels here they allocate nothing and never fail.
#pragma once

#include <cstdint>

namespace kx {

// How an element is tested: integers, logicals and characters are nonzero
// when any of their bytes is; floating-point elements by value (-0 is zero,
// NaN is not).
enum class NonzeroTest : int32_t { kBytes, kSingle, kDouble };

// count elements of width bytes each (1, 2, 4 or 8; 4 for singles, 8 for
// doubles) from re; a complex array's imaginary parts from im (null when
// real), an element being nonzero when either part is.
struct NonzeroElements {
  const void* re;
  const void* im;
  int64_t count;
  int32_t width;
  NonzeroTest test;
};

// The number of nonzero elements; with limit >= 0 the count stops once it
// reaches limit (limit itself is then the result).
int64_t CountNonzeros(const NonzeroElements& x, int64_t limit);

// The last limit nonzero elements (all of them when limit < 0 or there are
// fewer): their number in *count, and the position (from 0) at or after
// which they lie as the result.
int64_t LastNonzerosFrom(const NonzeroElements& x, int64_t limit, int64_t* count);

// Writes the positions (counted from 1) of the first k nonzero elements at
// or after position from to out[0], out[1], ... and returns their number
// (fewer than k when fewer lie there). out has room for k positions and
// nothing beyond them is written; or out is the storage of the elements
// themselves, 8 bytes wide, and does not lie after re: a position then
// only ever overwrites elements already read, and k may be any bound.
int64_t ListNonzeroPositions(const NonzeroElements& x, int64_t from, int64_t k, double* out);

}  // namespace kx
