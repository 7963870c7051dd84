// The installed table of the streams' entries (stream_entries.h).
#include "engine/machine/stream_entries.h"

#include "engine/values/installed_table.h"

namespace kx {

namespace {

InstalledTable<StreamEntries> installedStreams;

}  // namespace

void InstallStreamEntries(const StreamEntries* entries) { installedStreams.Install(entries); }

const StreamEntries& Streams() { return installedStreams.Get(); }

}  // namespace kx
