// Moving the pieces of a block's layout into a new layout of the same
// block: regions or areas that shrink, grow or shift, each carrying only
// the bytes in use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

// One run of bytes in use and where it goes.
struct MovedPiece {
  const uint8_t* from;
  uint8_t* to;
  size_t bytes;
};

// Moves the pieces, given in address order, to places that follow the same
// order, neither the old runs nor the new ones overlapping each other: the
// pieces that move down go first, from the lowest, then those that move up,
// from the highest, so that no piece is written over before it has moved.
void MoveOrderedPieces(const MovedPiece* pieces, int count);

}  // namespace kx
