// Pseudo-random numbers: the five integer generators, the table that names
// them, their seeding rules and the conversion of their 32-bit words into
// uniform and normal variates.
//
// Owns: the generator state of an interpreter (method id and four state words
// kept in the InterpreterContext) and every change to it. Nothing here
// allocates; every operation touches only the context's generator fields.
#pragma once

#include <cstdint>

#include "engine/status/status.h"

namespace kx {

struct InterpreterContext;

// Generator ids, as stored in the context and in saved thread states.
enum RngMethod : int32_t {
  kRngNone = 0,       // no generator: every word is 0
  kRngKiss = 1,       // the default
  kRngOriginal = 2,
  kRngMcg16807 = 3,
  kRngOverton32 = 4,
  kRngMwc = 5,
};

// What RngDraw returns.
enum class RngDrawKind : int {
  kUniform = 0,  // next word divided by the method's range
  kNormal = 1,   // standard normal from two words
  kRawWord = 2,  // next word as a non-negative integer value
  kRange = 3,    // the method's range itself (draws nothing)
};

struct RandomGeneratorRow {
  int32_t id;
  const char* name;  // null for row 0
  double range;      // a word divided by this gives a uniform number
};

constexpr int kRandomGeneratorCount = 6;

// Rows indexed by method id, 0 to 5.
extern const RandomGeneratorRow RandomGeneratorTable[kRandomGeneratorCount];

// Default state words of "kiss" (all four) and "mwc" (the first two).
extern const uint32_t kRngDefaultSeedWords[4];

// Looks a generator name up ("default" is "kiss"); exact, case-sensitive.
// length < 0: the text ends at its first zero byte. Returns 0 and stores the
// id, or kErrUnknownOpt leaving *id unchanged.
Status RngMethodFromName(const char* text, int length, int32_t* id);

// Next 32-bit word of the selected generator; advances its state. A method
// id outside 1 to 5 gives 0 and changes nothing.
uint32_t RngNextWord(InterpreterContext* ctx);

// Selects `method` unless it is 0 (an id outside 1 to 5 also keeps the
// current method), then sets the state words from the first `count` entries
// of `words` (count is clamped to 0..4; words may be null when count is 0,
// and a null words pointer counts as no words). A zero word takes the
// method's default where it has one. Cannot fail.
void RngSetSeed(InterpreterContext* ctx, int32_t method, int count, const uint32_t* words);

// One variate of the given kind; a value outside the enumerators gives 0 and
// draws nothing.
double RngDraw(InterpreterContext* ctx, RngDrawKind kind);

}  // namespace kx
