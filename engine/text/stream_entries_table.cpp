// Fills the table through which the machine reaches the streams, the
// display of values and formatted text.
#include "engine/text/stream_entries_table.h"

#include "engine/text/display.h"
#include "engine/text/printf.h"
#include "engine/text/rows.h"
#include "engine/text/streams.h"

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
