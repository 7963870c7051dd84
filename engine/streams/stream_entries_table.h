// The streams' table of entries for the machine (engine/machine/stream_entries.h).
#pragma once

#include "engine/machine/stream_entries.h"

namespace kx {

// The table, filled with the streams' functions; it lives as long as the
// process.
const StreamEntries* StreamEntryTable();

}  // namespace kx
