// Small argument readers shared by the text-encoding builtins (UTF, base-N
// and digests): arrays read as bytes and the one-byte check of char text.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// The elements of an integer array at a position whose elements are
// elementSize bytes wide (logical arrays count as one-byte integers), in
// place and checked against the value's cells. kErrWrongArgType for anything else (char
// arrays and integers of another width included).
Status GetIntegerElementsArg(InterpreterContext* ctx, int position, int32_t elementSize,
                             const void** data, int32_t* count);

// GetIntegerElementsArg for int8, uint8 and logical arrays.
Status GetByteArrayArg(InterpreterContext* ctx, int position, const uint8_t** bytes,
                       int32_t* count);

// True when every unit of the char array at a position lies below 256, so
// that its low bytes stand for it without loss. False for other values.
bool CharArgFitsBytes(InterpreterContext* ctx, int position);

}  // namespace kx
