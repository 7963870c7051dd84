// Moving ordered pieces of a layout in place.
#include "engine/machine_tables/ordered_moves.h"

#include <cstring>

namespace kx {

void MoveOrderedPieces(const MovedPiece* pieces, int count) {
  for (int k = 0; k < count; ++k) {
    const MovedPiece& p = pieces[k];
    if (p.bytes > 0 && p.to < p.from) std::memmove(p.to, p.from, p.bytes);
  }
  for (int k = count - 1; k >= 0; --k) {
    const MovedPiece& p = pieces[k];
    if (p.bytes > 0 && p.to > p.from) std::memmove(p.to, p.from, p.bytes);
  }
}

}  // namespace kx
