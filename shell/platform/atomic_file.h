// Files written whole or not at all, and what a failed write says.
//
// A write names a path; what it does depends on what the path is:
// - a symbolic link is followed (to the end of its chain, a dangling link
//   included): the link stays a link and what it points to is written;
// - a regular file, or nothing yet: the bytes go to a temporary file in the
//   target's folder, which replaces the target only once everything has been
//   written and flushed. A write that fails (a full disk, a size limit) or a
//   signal that ends the program meanwhile (SIGTERM, SIGINT, SIGHUP) removes
//   the temporary file and leaves the old target byte for byte as it was;
// - a FIFO, a device or a socket is written straight, opened through the
//   path's links (a FIFO waits for its reader, as a shell redirection does;
//   a link to /dev/stdout reaches a pipe that has no name);
// - a folder is refused.
// Failures are error numbers (errno values), which WriteFailureCause turns
// into a text.
//
// Not re-entrant: one write at a time (the signal cleanup knows one
// temporary file).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kx {

// The mode of a file written by these functions when the caller names
// none: the old target's, else what a new file gets under the umask.
constexpr mode_t kKeepFileMode = static_cast<mode_t>(-1);

// Writes the bytes as the whole content of path: 0, or the error number of
// what failed (the old file then unchanged).
int WriteFileWhole(const std::string& path, const void* data, size_t size,
                   mode_t mode = kKeepFileMode);

// The cause of a failed write, for messages ("No space left on device").
std::string WriteFailureCause(int error);

// ": cannot be written: CAUSE", to follow a file's name in a message.
std::string WriteFailureText(int error);

// Flushes standard output at the end of a program: false, with
// "PROGRAM: standard output: CAUSE" on standard error, when anything
// written there was lost (a full disk, a closed pipe).
bool FinishStandardOutput(const char* program);

}  // namespace kx
