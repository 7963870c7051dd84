// libFuzzer target over the printf and scanf engines with a format from
// the input.
//
// Byte 0 chooses the call: bits 0-1 sprintf (0), the encoded output of
// fprintf with line-end translation and bits 5-7 as default precision (1),
// sscanf (2 and 3, with 1 to 3 outputs after bits 2-3); for the printf
// calls bits 2-6 also choose the values after the format (see PushValues).
// The format runs up to the first NUL byte; the bytes after it are sscanf's
// input, or the printf calls' values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/status/status.h"
#include "engine/streams/printf.h"
#include "engine/values/push.h"
#include "engine/streams/scanf.h"
#include "engine/machine/text.h"
#include "fuzz/fuzz_context.h"

namespace {

using Limits = std::numeric_limits<double>;

// Pushes the values after the format, as `choice` selects: a row of awkward
// numbers, the rest of the input as a string, as an int64 or uint64 row, a
// complex scalar and a single row; always the input bytes as a row.
kx::Status PushValues(kx::InterpreterContext* ctx, uint8_t choice, const uint8_t* rest, size_t size,
                      int* count) {
  static const double kAwkward[] = {0.0, -0.0, 0.5, -2.5, 1e308, -1e-320, 9007199254740993.0,
                                    Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(),
                                    1.8446744073709552e19, -9.223372036854775808e18};
  const auto n = static_cast<int32_t>(size);
  kx::Status status = kx::kOk;
  if (choice & 1) {
    double* row = nullptr;
    status = kx::AllocMatrix(ctx, 1, 12, &row, nullptr);
    if (status == 0) std::memcpy(row, kAwkward, sizeof kAwkward);
    if (status == 0) ++*count;
  }
  if (status == 0 && (choice & 2)) {
    status = kx::PushStringFromBytes(ctx, n, reinterpret_cast<const char*>(rest));
    if (status == 0) ++*count;
  }
  if (status == 0 && (choice & 4)) {
    const int32_t dims[2] = {1, n / 8};
    void* words = nullptr;
    status = kx::AllocIntegerArray(ctx, 2, dims, 8, (choice & 8) != 0, &words);
    if (status == 0 && n >= 8) std::memcpy(words, rest, static_cast<size_t>(n / 8) * 8);
    if (status == 0) ++*count;
  }
  if (status == 0 && (choice & 16)) {
    status = kx::PushComplexScalar(ctx, -1.5, Limits::quiet_NaN());
    if (status == 0) ++*count;
    const int32_t dims[2] = {1, n};
    float* singles = nullptr;
    if (status == 0) status = kx::AllocSingleArray(ctx, 2, dims, &singles, nullptr);
    for (int32_t k = 0; status == 0 && k < n; ++k) singles[k] = static_cast<float>(rest[k]) / 3;
    if (status == 0) ++*count;
  }
  if (status == 0) {
    double* row = nullptr;
    status = kx::AllocMatrix(ctx, 1, n, &row, nullptr);
    for (int32_t k = 0; status == 0 && k < n; ++k) row[k] = static_cast<int8_t>(rest[k]) * 0.75;
    if (status == 0) ++*count;
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* block = std::aligned_alloc(16, kx::fuzzing::kFuzzBlockBytes);
  if (size < 2 || block == nullptr) return 0;
  kx::InterpreterContext* ctx = kx::fuzzing::MakeFuzzContext(block);
  if (ctx == nullptr) __builtin_trap();
  const uint8_t mode = data[0];
  const auto* format = reinterpret_cast<const char*>(data + 1);
  const auto* end = static_cast<const uint8_t*>(std::memchr(data + 1, 0, size - 1));
  const size_t formatBytes = end ? static_cast<size_t>(end - data - 1) : size - 1;
  const uint8_t* rest = end ? end + 1 : data + size;
  const size_t restBytes = static_cast<size_t>(data + size - rest);

  if ((mode & 2) != 0) {
    if (kx::PushStringFromBytes(ctx, static_cast<int32_t>(restBytes),
                                reinterpret_cast<const char*>(rest)) != 0 ||
        kx::PushStringFromBytes(ctx, static_cast<int32_t>(formatBytes), format) != 0) {
      return 0;
    }
    // The target looks for crashes: an error of the read is an answer.
    (void)kx::sscanf(ctx, 2, 1 + (mode >> 2 & 3) % 3);
    return 0;
  }
  if (kx::PushStringFromBytes(ctx, static_cast<int32_t>(formatBytes), format) != 0) return 0;
  int count = 1;
  if (PushValues(ctx, mode >> 2, rest, restBytes, &count) != 0) return 0;
  // The target looks for crashes: an error of the format is an answer.
  if ((mode & 1) == 0) {
    (void)kx::sprintf(ctx, count, 1);
  } else {
    const char* bytes = nullptr;
    int32_t length = 0;
    (void)kx::PrintfFormat(ctx, count, mode >> 5, true, &bytes, &length);
  }
  return 0;
}
