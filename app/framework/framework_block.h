// The handle through which the framework's functions reach its memory block.
//
// The block moves when it grows, so the handle holds the address of the
// host's pointer to the block, never the block itself. It is passed by
// value; the header and the bytes are derived from it at each use, and
// again after any call that may grow the block.
#pragma once

#include <cstdint>

namespace kx {

struct FrameworkHeader;

struct FrameworkBlock {
  uint8_t** base = nullptr;  // the host's block pointer (null: no block)
};

// The block as it stands now.
inline uint8_t* BytesOf(FrameworkBlock block) { return *block.base; }
inline FrameworkHeader* HeaderOf(FrameworkBlock block) {
  return reinterpret_cast<FrameworkHeader*>(*block.base);
}
// Whether the handle reaches a block that is laid out.
inline bool HasBlock(FrameworkBlock block) {
  return block.base != nullptr && *block.base != nullptr;
}

}  // namespace kx
