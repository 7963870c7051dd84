// Small argument readers shared by the text-encoding builtins (UTF, base-N
// and digests): arrays read as bytes, the one-byte check of char text, and
// the variant that a record's user-data word names for a handler shared by
// several records.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/core/context.h"

namespace kx {

// The elements of an integer array at a position whose elements are
// elementSize bytes wide (logical arrays count as one-byte integers), in
// place and checked against the value's cells. 47 for anything else (char
// arrays and integers of another width included).
int GetIntegerElementsArg(InterpreterContext* ctx, int position, int32_t elementSize,
                          const void** data, int32_t* count);

// GetIntegerElementsArg for int8, uint8 and logical arrays.
int GetByteArrayArg(InterpreterContext* ctx, int position, const uint8_t** bytes, int32_t* count);

// True when every unit of the char array at a position lies below 256, so
// that its low bytes stand for it without loss. False for other values.
bool CharArgFitsBytes(InterpreterContext* ctx, int position);

// One record's selector constant and the variant of the shared handler it
// stands for.
template <typename Variant>
struct SelectorVariant {
  const char* letter;
  Variant variant;
};

// The variant a record's user-data word names: the word holds the variant's
// selector letter either as its integer value or as the address of the
// letter's constant (the form a constant-initialised table can hold). False
// (and *variant untouched) for a word that names none of them, which the
// handlers refuse.
template <typename Variant>
bool DecodeSelector(const void* userData, std::initializer_list<SelectorVariant<Variant>> cases,
                    Variant* variant) {
  const uintptr_t word = reinterpret_cast<uintptr_t>(userData);
  for (const SelectorVariant<Variant>& c : cases) {
    if (userData == c.letter || (word > 0 && word < 128 && static_cast<char>(word) == *c.letter)) {
      *variant = c.variant;
      return true;
    }
  }
  return false;
}

}  // namespace kx
