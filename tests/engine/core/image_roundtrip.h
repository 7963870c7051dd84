// Moving a context through a context image in tests: save it into a memory
// buffer, make a new block (of the same or another size) prepared like the
// first one (the same libraries in the same order, the host's callbacks),
// and restore the image into it. Also splits an image into its uncompressed
// parts and writes parts back as an image, for tests that alter an image.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "engine/machine_tables/dump_blocks.h"
#include "engine/core/image.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

inline std::vector<uint8_t> SaveImageToBuffer(InterpreterContext* ctx, Status* status) {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  *status = SaveContextImageToMemory(ctx, &bytes, &size);
  std::vector<uint8_t> image;
  if (*status == 0) image.assign(bytes, bytes + size);
  std::free(bytes);
  return image;
}

// Installs libraries and callbacks into a freshly created context; the
// helper resets the context afterwards.
using PrepareContextFn = std::function<void(InterpreterContext*)>;

struct RestoredContext {
  std::unique_ptr<ContextBlock> block;
  Status status;
  InterpreterContext* ctx() const { return block->ctx; }
};

inline RestoredContext RestoreIntoNewBlock(const std::vector<uint8_t>& image, size_t blockBytes,
                                           const PrepareContextFn& prepare) {
  RestoredContext r;
  r.block = std::make_unique<ContextBlock>(blockBytes);
  if (r.block->status != 0) {
    r.status = r.block->status;
    return r;
  }
  if (prepare) prepare(r.block->ctx);
  ResetInterpreterContext(r.block->ctx);
  r.status = RestoreContextImageFromMemory(r.block->ctx, image.data(), image.size());
  return r;
}

// The seven uncompressed parts of an image (header first) and its trailer.
struct ImageParts {
  std::vector<uint8_t> part[kImagePartCount];
  uint32_t trailer = 0;
};

inline int32_t HeaderWordOf(const ImageParts& p, int word) {
  return LoadI32(p.part[0].data() + 4 * word);
}
inline void SetHeaderWord(ImageParts* p, int word, int32_t value) {
  StoreI32(p->part[0].data() + 4 * word, value);
}

// Splits a well-formed image; false when it is not one.
inline bool SplitImage(const std::vector<uint8_t>& image, ImageParts* parts) {
  DumpStream s;
  OpenMemoryDumpReader(&s, image.data(), image.size());
  parts->part[0].resize(kImageHeaderBytes);
  if (!ReadDumpBlock(parts->part[0].data(), kImageHeaderBytes, &s)) return false;
  const size_t units[kImagePartCount] = {0, 4, 8, 8, 16, 2, 1};
  for (int k = 1; k < kImagePartCount; ++k) {
    const int32_t count = HeaderWordOf(*parts, k - 1);
    if (count < 0) return false;
    parts->part[k].resize(static_cast<size_t>(count) * units[k]);
    if (!ReadDumpBlock(parts->part[k].data(), parts->part[k].size(), &s)) return false;
  }
  uint8_t trailer[4];
  if (!ReadDumpBlock(trailer, 4, &s)) return false;
  parts->trailer = static_cast<uint32_t>(LoadI32(trailer));
  return s.position == s.size;
}

// Writes parts as an image with a fresh checksum (the header is written as
// it stands, so its counts may disagree with the parts on purpose).
inline std::vector<uint8_t> JoinImage(const ImageParts& parts) {
  ContextImageParts raw{};
  for (int k = 0; k < kImagePartCount; ++k) {
    raw.data[k] = parts.part[k].data();
    raw.bytes[k] = parts.part[k].size();
  }
  DumpStream s;
  OpenMemoryDumpWriter(&s);
  std::vector<uint8_t> image;
  if (WriteContextImageParts(&s, raw) == 0) image.assign(s.bytes, s.bytes + s.size);
  CloseDumpStream(&s);
  return image;
}

}  // namespace kx::testing
