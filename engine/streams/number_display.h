// The number display settings in force (the format command's, kept in the
// context), as builtins that write numbers in text of their own read them,
// so that their numbers look like the display's.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"

namespace kx {

struct NumberDisplay {
  char type;           // type letter handed to FormatDouble: f e g n F d b o u x / +
  int32_t digits;      // precision handed to FormatDouble
  char imaginaryUnit;  // 'i' or 'j'
};
NumberDisplay CurrentNumberDisplay(const InterpreterContext* ctx);

}  // namespace kx
