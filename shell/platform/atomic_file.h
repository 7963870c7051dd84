// Files written whole or not at all, and what a failed write (or read)
// says.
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
// A writer that makes its bytes as it goes (a dump, a PDF) writes in steps:
// BeginWholeFile, pieces, then FinishWholeFile (or DropWholeFile). The
// pieces are written a megabyte at a time, each after a stop test
// (KernelShouldStop): when the caller opened one and it answers, the write
// ends as a failed one (ECANCELED), the temporary file removed and the old
// target kept; the rename too waits for a last test. A FIFO or a device is
// opened at the first piece, so that a writer that fails before writing
// anything has not opened it. Writes may nest a few deep (the signal
// cleanup keeps four temporary files; beyond, EBUSY). Not thread-safe.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "engine/status/status.h"

namespace kx {

// The mode of a file written by these functions when the caller names
// none: the old target's, else what a new file gets under the umask.
constexpr mode_t kKeepFileMode = static_cast<mode_t>(-1);

// A whole-file write under way. Opened by BeginWholeFile, ended by
// FinishWholeFile or DropWholeFile, which must be called in every case.
struct WholeFileWrite {
  std::string target;     // what is written: path with its links followed
  std::string temporary;  // the file that replaces it; empty when written straight
  int fd = -1;            // the temporary file, or the FIFO or device once opened
  mode_t mode = kKeepFileMode;
  int error = 0;  // the first failure: nothing more is written
  int slot = -1;  // the temporary file's place in the signal cleanup
};

// Opens a write of path: 0, or the error number (kept in w->error).
int BeginWholeFile(const std::string& path, mode_t mode, WholeFileWrite* w);
// Appends bytes: 0, or the error number of this or an earlier piece
// (ECANCELED after a stop).
int WriteWholeFilePiece(WholeFileWrite* w, const void* data, size_t size);
// Puts the bytes written in the target's place: 0, or the error number of
// what failed, the old target then unchanged and the temporary file gone.
int FinishWholeFile(WholeFileWrite* w);
// Abandons the write: the old target stays as it was.
void DropWholeFile(WholeFileWrite* w);

// A write whose bytes a maker writes as it makes them: begins the write of
// path, runs make(&w) (which writes with WriteWholeFilePiece and answers a
// status), then finishes the write, or drops it when make answers anything
// but 0. Make's status; `failed` when the file could not be written, its
// error number then in *error (else 0; a stop is no error of the file's).
template <typename Make>
Status WriteWholeFileWith(const std::string& path, mode_t mode, Status failed, int* error,
                          Make&& make) {
  WholeFileWrite w;
  const Status status = BeginWholeFile(path, mode, &w) == 0 ? make(&w) : failed;
  if (status != 0) DropWholeFile(&w);
  const int fileError = status != 0 ? w.error : FinishWholeFile(&w);
  *error = fileError == ECANCELED ? 0 : fileError;
  // A maker that failed because the file did is the file's failure.
  if (*error != 0) return failed;
  return status != 0 ? status : fileError != 0 ? failed : kOk;
}

// Writes the bytes as the whole content of path: 0, or the error number of
// what failed (the old file then unchanged).
int WriteFileWhole(const std::string& path, const void* data, size_t size,
                   mode_t mode = kKeepFileMode);

// The cause of a failed write, for messages ("No space left on device").
std::string WriteFailureCause(int error);

// ": cannot be written: CAUSE", to follow a file's name in a message.
std::string WriteFailureText(int error);

// The one form of every message on a file that cannot be read or written:
// "PLACE: FILE: cannot be read: CAUSE" and "PLACE: FILE: cannot be
// written: CAUSE", where PLACE says who failed: the line of a script
// ("run.events:3") or, where there is none, the program.
std::string ReadFailureMessage(const std::string& place, const std::string& file, int error);
std::string WriteFailureMessage(const std::string& place, const std::string& file, int error);

// Flushes standard output at the end of a program: false, with
// "PROGRAM: standard output: CAUSE" on standard error, when anything
// written there was lost (a full disk, a closed pipe).
bool FinishStandardOutput(const char* program);

}  // namespace kx
