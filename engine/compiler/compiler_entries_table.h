// The compiler's table of entries for the machine (engine/machine/compiler_entries.h).
#pragma once

#include "engine/machine/compiler_entries.h"

namespace kx {

// The table, filled with the compiler's functions; it lives as long as the
// process.
const CompilerEntries* CompilerEntryTable();

}  // namespace kx
