// The decoder of a shared handler's user-data word: the letter as an
// integer value or as the address of its constant names the variant, any
// other word names none and leaves the output as it was.
#include "engine/machine/builtin_records.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kx {
namespace {

constexpr char kFirstLetter = 'a';
constexpr char kSecondLetter = 'B';

enum class Variant { kNone, kFirst, kSecond };

void* Word(uintptr_t value) { return reinterpret_cast<void*>(value); }

bool Decode(const void* userData, Variant* variant) {
  return DecodeSelector<Variant>(
      userData, {{&kFirstLetter, Variant::kFirst}, {&kSecondLetter, Variant::kSecond}}, variant);
}

TEST(DecodeSelectorTable, LetterOrConstantAddressNamesTheVariant) {
  const struct {
    const char* name;
    const void* word;
    bool known;
    Variant expected;
  } cases[] = {
      {"letter value", Word('a'), true, Variant::kFirst},
      {"second letter value", Word('B'), true, Variant::kSecond},
      {"constant address", &kSecondLetter, true, Variant::kSecond},
      {"other letter", Word('b'), false, Variant::kNone},
      {"null word", nullptr, false, Variant::kNone},
      {"word past the letters", Word(128 + 'a'), false, Variant::kNone},
      {"word whose low byte is a letter", Word(256 + 'a'), false, Variant::kNone},
  };
  for (const auto& c : cases) {
    Variant variant = Variant::kNone;
    EXPECT_EQ(Decode(c.word, &variant), c.known) << c.name;
    EXPECT_EQ(variant, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kx
