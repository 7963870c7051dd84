// Reads that a break signal ends (see interruptible_read.h): the wait is a
// ppoll that unblocks SIGINT only while it waits, so that the handler's
// flag is either seen by the break test before the wait or ends the wait.
#include "shell/host/interruptible_read.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kx {

namespace {

constexpr size_t kReadPiece = size_t{1} << 16;

// Holds SIGINT back for the object's life; `open` is the mask without it.
class BreakSignalHeld {
 public:
  BreakSignalHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
    open_ = previous_;
    sigdelset(&open_, SIGINT);
  }
  ~BreakSignalHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BreakSignalHeld(const BreakSignalHeld&) = delete;
  BreakSignalHeld& operator=(const BreakSignalHeld&) = delete;
  const sigset_t* open() const { return &open_; }

 private:
  sigset_t previous_;
  sigset_t open_;
};

}  // namespace

ReadOutcome ReadWhenReady(int fd, std::string* into, ReadBreakTest breakTest, void* data) {
  BreakSignalHeld held;
  char piece[kReadPiece];
  for (;;) {
    if (breakTest != nullptr && breakTest(data)) return ReadOutcome::kInterrupted;
    pollfd ready{fd, POLLIN, 0};
    if (ppoll(&ready, 1, nullptr, held.open()) < 0) {
      if (errno == EINTR) continue;  // the break test decides
      return ReadOutcome::kFailed;
    }
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadOutcome::kFailed;
    }
    if (n == 0) return ReadOutcome::kEnd;
    into->append(piece, static_cast<size_t>(n));
    return ReadOutcome::kData;
  }
}

ReadOutcome ReadToEnd(int fd, size_t limit, std::string* text, ReadBreakTest breakTest,
                      void* data) {
  for (;;) {
    const ReadOutcome outcome = ReadWhenReady(fd, text, breakTest, data);
    if (outcome != ReadOutcome::kData) return outcome;
    if (text->size() > limit) {
      errno = EFBIG;
      return ReadOutcome::kFailed;
    }
  }
}

}  // namespace kx
