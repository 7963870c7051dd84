// Moving the pieces of a layout in place: pieces that shift down, up, or
// both ways at once arrive whole, whatever their old and new runs overlap.
#include "engine/machine_tables/ordered_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// Lays out lettered runs in a small buffer, has MoveOrderedPieces shift them all in one call, then
// compares each destination with a saved copy. Offsets count from the start of the buffer, and in
// every case both old and new runs ascend without overlapping among themselves.
struct Span {
  size_t from, to, bytes;
};

TEST(OrderedMoves, EveryPieceArrivesWhole) {
  struct Case {
    const char* what;
    std::vector<Span> spans;
  };
  // Old and new runs of different pieces may collide: in the third case the second piece lands on
  // 14 to 18 while the third still occupies 16 to 18, so the third has to leave first.
  const Case cases[] = {
      {"all down, each over the old place of the one before", {{4, 0, 6}, {12, 6, 6}, {20, 12, 4}}},
      {"all up, each over the old place of the one after", {{0, 6, 6}, {6, 14, 5}, {12, 22, 4}}},
      {"the first grows into the second, which moves up over the third",
       {{0, 0, 4}, {8, 14, 5}, {16, 24, 3}}},
      {"the middle one moves down, its neighbours up and down",
       {{0, 2, 3}, {10, 6, 4}, {20, 16, 5}}},
      {"a piece that stays between two that swap sides of it", {{2, 0, 3}, {8, 8, 3}, {12, 14, 3}}},
  };
  for (const Case& c : cases) {
    std::string block(32, '.');
    std::vector<std::string> contents;
    for (size_t k = 0; k < c.spans.size(); ++k) {
      contents.push_back(std::string(c.spans[k].bytes, static_cast<char>('a' + k)));
      // The replacement has the same length as what it replaces, so the block stays at 32 bytes
      // and later offsets still hold.
      block.replace(c.spans[k].from, c.spans[k].bytes, contents.back());
    }
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    std::vector<MovedPiece> pieces;
    for (const Span& s : c.spans) pieces.push_back({bytes + s.from, bytes + s.to, s.bytes});
    MoveOrderedPieces(pieces.data(), static_cast<int>(pieces.size()));
    // Checking only after the whole call also catches a piece that arrived and was then
    // overwritten by a later move.
    for (size_t k = 0; k < c.spans.size(); ++k) {
      EXPECT_EQ(block.substr(c.spans[k].to, c.spans[k].bytes), contents[k]) << c.what << " " << k;
    }
  }
}

}  // namespace
}  // namespace kx
