// Option words given as char arguments (shape options, class names, sort
// orders, generator names): read as exact ASCII text so that a code unit
// beyond 127 never passes for a letter through its low byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"

namespace kx {

// Copies the char argument at position into buffer (capacity bytes, NUL
// terminated). A text that is longer than capacity - 1 or holds a unit
// outside ASCII gives length -1, which matches no option. kErrWrongType when the
// argument is not a char array.
inline Status ReadOptionText(InterpreterContext* ctx, int position, char* buffer, int32_t capacity,
                             int32_t* length) {
  char16_t* units = nullptr;
  int32_t n = 0;
  const Status status = GetWideStringArg(ctx, position, &units, &n);
  if (status != 0) return status;
  buffer[0] = 0;
  *length = -1;
  if (n >= capacity) return kOk;
  for (int32_t i = 0; i < n; ++i) {
    if (units[i] == 0 || units[i] > 127) return kOk;
    buffer[i] = static_cast<char>(units[i]);
  }
  buffer[n] = 0;
  *length = n;
  return kOk;
}

inline bool OptionIs(const char* text, int32_t length, const char* word) {
  return length >= 0 && static_cast<size_t>(length) == std::strlen(word) &&
         std::memcmp(text, word, static_cast<size_t>(length)) == 0;
}

}  // namespace kx
