// Operations of the function table that the core calls before the function
// table is linked in: this build has no compiled user functions yet.
#include "engine/core/vars.h"

namespace kx {

int DiscardAllFunctionCode(InterpreterContext*) { return 0; }

}  // namespace kx
