// Operations of the array library that are not built yet: each answers
// kErrNotSupported so that the machine and every program link. An entry
// leaves this file when its operation is implemented.

#include "engine/core/status.h"
#include "lib/array/array_ops.h"

namespace kx {


}  // namespace kx
