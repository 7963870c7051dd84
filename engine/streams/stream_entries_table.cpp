// Fills the table through which the machine reaches the streams, the
// display of values and formatted text.
#include "engine/streams/stream_entries_table.h"

#include "engine/streams/display.h"
#include "engine/streams/printf.h"
#include "engine/streams/rows.h"
#include "engine/streams/streams.h"

namespace kx {

namespace {

constexpr StreamEntries kStreamEntries = {
    &StreamWrite,
    &StreamWriteWide,
    &StreamWriteNumber,
    &StreamWriteNewline,
    &StreamRead,
    &StreamControl,
    &StreamSetBuffering,
    &ReserveFileDescriptors,
    &OpenOutputBlock,
    &CloseOutputBlock,
    &redirect,
    &DisplayValue,
    &DisplayNamedValue,
    &PrintfFormat,
    &rat,
};

}  // namespace

const StreamEntries* StreamEntryTable() { return &kStreamEntries; }

}  // namespace kx
