// The reader of data text: the literal arrays that the dump writes for
// numbers, singles, integers and logicals ("[1.5,2+3j]", "single([...])",
// "int8([...])", "[true,false(1,3)]", "[5int64,...]"), read straight into a
// value in one pass over the text, without compiling it. A text of any
// other form is left to the compiler, which reads every text: the reader
// only takes the forms whose value it gives exactly as the compiled text
// would, so that it saves the compile of large data and changes nothing
// else.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Reads the text as one array and pushes it (*read set), or leaves the
// stack as it was and *read clear when the text is not of the forms it
// takes. Fails only for lack of room for the value, with the status of
// the allocation that lacked it (nothing pushed then).
KX_MUST_USE Status ReadDataText(InterpreterContext* ctx, const char* text, int64_t length,
                                bool* read);

}  // namespace kx
