// Files written whole or not at all: the bytes go to a temporary file in the
// target's folder, which replaces the target only once everything has been
// written and flushed. A write that fails (a full disk, a size limit, an
// interrupted run) removes the temporary file and leaves the old target
// byte for byte as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kx {

// The mode of a file written by these functions when the caller names
// none: the old target's, else what a new file gets under the umask.
constexpr mode_t kKeepFileMode = static_cast<mode_t>(-1);

// Writes the bytes as the whole content of path; false (errno set) when
// anything failed, the old file then unchanged.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         mode_t mode = kKeepFileMode);

// For writers that open the file themselves (by name): a new empty
// temporary file beside path, whose name goes in *temporary; false when
// none can be made. Then either CommitTemporaryFile, which gives it the
// mode and renames it over path (false, and the temporary file removed, on
// failure), or DiscardTemporaryFile.
bool MakeTemporaryFileBeside(const std::string& path, std::string* temporary);
bool CommitTemporaryFile(const std::string& temporary, const std::string& path,
                         mode_t mode = kKeepFileMode);
void DiscardTemporaryFile(const std::string& temporary);

}  // namespace kx
