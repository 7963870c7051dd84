// Console host services over POSIX: library files read with open/pread,
// clocks from clock_gettime.
#include "shell/host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/status/status.h"

namespace kx {

namespace {

// Closes the descriptor when the read is over, whichever way it ends.
struct FileHandle {
  int fd;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// pread that resumes after signals; -1 on error.
ssize_t ReadAt(int fd, char* buffer, size_t count, off_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, count, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Reads from offset to the end of the file: 0, 3 when it does not fit
// in size bytes, 300 on a read error.
Status ReadToEnd(int fd, char* buffer, int32_t size, off_t offset, int32_t* length) {
  int32_t total = 0;
  while (total < size) {
    const ssize_t got = ReadAt(fd, buffer + total, static_cast<size_t>(size - total),
                               offset + total);
    if (got < 0) return kErrFileNotFound;
    if (got == 0) break;
    total += static_cast<int32_t>(got);
  }
  if (total == size) {
    // The buffer is full: anything left means the file did not fit.
    char probe = 0;
    const ssize_t more = ReadAt(fd, &probe, 1, offset + total);
    if (more < 0) return kErrFileNotFound;
    if (more > 0) return kErrDataOverflow;
  }
  *length = total;
  return kOk;
}

bool ReadClock(bool wallTime, int64_t* nanoseconds) {
  timespec now{};
  if (::clock_gettime(wallTime ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID, &now) != 0) {
    return false;
  }
  *nanoseconds = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  return true;
}

double gHostTimerSlots[kHostTimerSlotCount] = {};

}  // namespace

Status ReadLibraryCallback(const char* path, int urlFlag, char* buffer, int32_t size,
                           int32_t* length, int32_t offset) {
  if (length) *length = 0;
  if (urlFlag != 0) return kErrFileNotFound;  // sources are never downloaded
  if (path == nullptr || path[0] == 0 || offset < 0) return kErrFileNotFound;
  if (buffer != nullptr && (size < 0 || length == nullptr)) return kErrFileNotFound;
  // O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing for
  // the regular files that are read.
  FileHandle file{::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return kErrFileNotFound;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return kErrFileNotFound;
  if (buffer == nullptr) return kOk;
  if (info.st_size - offset > size) return kErrDataOverflow;
  return ReadToEnd(file.fd, buffer, size, static_cast<off_t>(offset), length);
}

double MeasureElapsedTime(void* data, double* slot, bool wallTime, bool restart) {
  (void)data;
  if (slot == nullptr) return 0;
  int64_t now = 0;
  if (!ReadClock(wallTime, &now)) return 0;
  int64_t start = 0;
  std::memcpy(&start, slot, sizeof start);
  // Difference in unsigned arithmetic: a slot read in the other mode (or
  // never set) holds an arbitrary reading.
  const int64_t elapsed =
      static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(start));
  if (restart) std::memcpy(slot, &now, sizeof now);
  return static_cast<double>(elapsed) * 1e-9;
}

void InstallClockCallbacks(InterpreterContext* ctx) {
  ctx->clock = &MeasureElapsedTime;
  ctx->timerSlots = gHostTimerSlots;
  ctx->timerSlotStride = kHostTimerSlotStride;
  ctx->clockData = nullptr;
}

}  // namespace kx
