// libFuzzer target over RestoreContextImage.
//
// The first input byte chooses how the rest is read. Even: the bytes are a
// dump stream as they stand, which exercises the block framing, zlib and
// the checksum. Odd: the bytes are an image's uncompressed content (the
// 84-byte header, then each part as long as the header makes it, cut short
// or padded with zeros), which is framed with a correct checksum so that
// the validation behind the checksum is reached.
//
// Every input must be refused with the context unchanged, or accepted; an
// accepted image must save again, and that image must restore into a
// second context and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/machine_tables/dump_blocks.h"
#include "engine/core/image.h"
#include "engine/machine_tables/value.h"
#include "fuzz/fuzz_context.h"

namespace {

using kx::fuzzing::kFuzzBlockBytes;

constexpr size_t kPartBudget = 4 << 20;

void* NewBlock() { return std::aligned_alloc(16, kFuzzBlockBytes); }

std::vector<uint8_t> FrameContent(const uint8_t* data, size_t size) {
  std::vector<uint8_t> parts[kx::kImagePartCount];
  parts[0].assign(kx::kImageHeaderBytes, 0);
  size_t take = size < size_t{kx::kImageHeaderBytes} ? size : size_t{kx::kImageHeaderBytes};
  if (take > 0) std::memcpy(parts[0].data(), data, take);
  data += take;
  size -= take;
  const size_t units[kx::kImagePartCount] = {0, 4, 8, 8, 16, 2, 1};
  size_t budget = kPartBudget;
  for (int k = 1; k < kx::kImagePartCount; ++k) {
    const int32_t count = kx::LoadI32(parts[0].data() + 4 * (k - 1));
    size_t need = count < 0 ? 0 : static_cast<size_t>(count) * units[k];
    if (need > budget) need = size;  // sizes that disagree with the header
    budget -= need < budget ? need : budget;
    parts[k].assign(need, 0);
    take = need < size ? need : size;
    if (take > 0) std::memcpy(parts[k].data(), data, take);
    data += take;
    size -= take;
  }
  kx::ContextImageParts raw{};
  for (int k = 0; k < kx::kImagePartCount; ++k) {
    raw.data[k] = parts[k].data();
    raw.bytes[k] = parts[k].size();
  }
  kx::DumpStream s;
  kx::OpenMemoryDumpWriter(&s);
  std::vector<uint8_t> image;
  if (kx::WriteContextImageParts(&s, raw) == 0) image.assign(s.bytes, s.bytes + s.size);
  kx::CloseDumpStream(&s);
  return image;
}

std::vector<uint8_t> SaveOrDie(kx::InterpreterContext* ctx) {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  if (kx::SaveContextImageToMemory(ctx, &bytes, &size) != 0) __builtin_trap();
  std::vector<uint8_t> image(bytes, bytes + size);
  std::free(bytes);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* first = NewBlock();
  static void* second = NewBlock();
  static std::vector<uint8_t> fresh(kFuzzBlockBytes);
  if (size == 0 || first == nullptr || second == nullptr) return 0;

  std::vector<uint8_t> image;
  if (data[0] & 1) {
    image = FrameContent(data + 1, size - 1);
  } else {
    image.assign(data + 1, data + size);
  }
  kx::InterpreterContext* ctx = kx::fuzzing::MakeFuzzContext(first);
  if (ctx == nullptr) __builtin_trap();
  std::memcpy(fresh.data(), first, kFuzzBlockBytes);
  const kx::Status status = kx::RestoreContextImageFromMemory(ctx, image.data(), image.size());
  if (status != 0) {
    if (std::memcmp(fresh.data(), first, kFuzzBlockBytes) != 0) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> saved = SaveOrDie(ctx);
  kx::InterpreterContext* again = kx::fuzzing::MakeFuzzContext(second);
  if (again == nullptr ||
      kx::RestoreContextImageFromMemory(again, saved.data(), saved.size()) != 0 ||
      SaveOrDie(again) != saved) {
    __builtin_trap();
  }
  kx::ResetInterpreterContext(ctx);
  return 0;
}
