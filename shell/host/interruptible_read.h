// Reading a pipe, a FIFO or a terminal while the break key (SIGINT) stays
// live: a wait for input ends as soon as the break test answers true, and
// a signal that arrives just before the wait is not missed (SIGINT is held
// back from the test until the wait begins, which lets it through). The
// break signal handler must be installed (InstallBreakSignalHandler).
#pragma once

#include <cstddef>
#include <string>

namespace kx {

enum class ReadOutcome {
  kData,         // bytes were appended
  kEnd,          // the end of the input: nothing appended
  kInterrupted,  // the break test answered true
  kFailed,       // a read error (errno tells)
};

using ReadBreakTest = bool (*)(void* data);

// Waits until the descriptor has input, then appends what one read gives.
ReadOutcome ReadWhenReady(int fd, std::string* into, ReadBreakTest breakTest, void* data);

// Appends everything up to the end of the input; kFailed with errno EFBIG
// once the text would pass `limit` bytes.
ReadOutcome ReadToEnd(int fd, size_t limit, std::string* text, ReadBreakTest breakTest, void* data);

}  // namespace kx
