// Byte-array readers of the text-encoding builtins.
#include "engine/text/byte_args.h"

#include "engine/machine/args.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"

namespace kx {

// Gives builtins in-place views of integer arguments and tests whether char text fits in bytes.
// The byte reader is the element reader with a width of 1, so both share the same type, width and
// bounds checks. Callers' outputs are written only after those checks pass.
Status GetIntegerElementsArg(InterpreterContext* ctx, int position, int32_t elementSize,
                             const void** data, int32_t* count) {
  if (IsCharArg(ctx, position)) return kErrWrongArgType;
  int32_t numel = 0, size = 0;
  void* elements = nullptr;
  if (GetIntegerArrayArg(ctx, position, nullptr, nullptr, &numel, &size, nullptr, &elements) != 0 ||
      size != elementSize) {
    return kErrWrongArgType;
  }
  // The elements must lie within the value's own cells.
  const ValueDescriptor d = *DescAt(ctx, position);
  const int64_t offset = static_cast<const uint8_t*>(elements) -
                         reinterpret_cast<const uint8_t*>(DataAt(ctx, position));
  // Widening to 64 bits keeps the product from overflowing. With 3 cells and an offset of 16, 24 -
  // 16 leaves 8 bytes: two int32 elements fit, three (12 bytes) are refused.
  if (numel < 0 || int64_t{numel} * size > int64_t{d.cells} * 8 - offset) return kErrWrongArgType;
  if (data) *data = elements;
  if (count) *count = numel;
  return kOk;
}

Status GetByteArrayArg(InterpreterContext* ctx, int position, const uint8_t** bytes,
                       int32_t* count) {
  const void* data = nullptr;
  const Status status = GetIntegerElementsArg(ctx, position, 1, &data, count);
  if (status == 0 && bytes) *bytes = static_cast<const uint8_t*>(data);
  return status;
}

bool CharArgFitsBytes(InterpreterContext* ctx, int position) {
  char16_t* units = nullptr;
  int32_t n = 0;
  if (!IsCharArg(ctx, position) || GetWideStringArg(ctx, position, &units, &n) != 0) return false;
  // Empty text passes, since the loop finds no unit to refuse.
  for (int32_t i = 0; i < n; ++i) {
    if (units[i] > 0xFF) return false;
  }
  return true;
}

}  // namespace kx
