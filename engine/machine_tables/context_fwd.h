// The interpreter context as the builtin interface names it: an opaque
// record that builtins hand back to the engine's functions, and the two ids
// they handle. Builtins of the libraries never see the record's fields;
// they reach the machine through the named functions of the interface
// (scripts/check_layout.sh lists its headers), and only the engine's own
// files include context.h.
#pragma once

#include <cstdint>

namespace kx {

struct InterpreterContext;

using KeyId = int32_t;    // interned name: negative offset from the code-area end
using ClassId = int32_t;  // native class id (>= 9) or 0

}  // namespace kx
