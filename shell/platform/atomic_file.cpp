// Whole-file writes through a temporary file and a rename, links followed,
// FIFOs and devices written straight, whole or in steps (see atomic_file.h).
#include "shell/platform/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

// As the kernel counts hops when it opens a path.
constexpr int kMaxLinkHops = 40;
// Bytes of one write call: a stop asked for between them ends a large
// file at once.
constexpr size_t kWritePieceBytes = size_t{1} << 20;

// --- the temporary file and the signals that end the program ---------------------

// The signals that end a program from outside while it writes; each one's
// disposition before the write is kept in the same place of gPrevious.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction gPrevious[kEndingSignalCount];

// The temporary files being written, for the handler (which may only use
// what is set before it is installed). A writer that runs other code
// between its pieces (an export's drawing) may meet another write inside
// it, so a few are kept.
constexpr int kTemporarySlots = 4;
char gTemporary[kTemporarySlots][PATH_MAX + 1];
volatile sig_atomic_t gTemporaryArmed[kTemporarySlots] = {};

void RemoveArmedTemporaries() {
  for (int k = 0; k < kTemporarySlots; ++k) {
    if (gTemporaryArmed[k] != 0) {
      gTemporaryArmed[k] = 0;
      ::unlink(gTemporary[k]);
    }
  }
}

bool AnyTemporaryArmed() {
  for (const volatile sig_atomic_t& armed : gTemporaryArmed) {
    if (armed != 0) return true;
  }
  return false;
}

int SignalIndex(int signal) {
  for (int k = 0; k < kEndingSignalCount; ++k) {
    if (kEndingSignals[k] == signal) return k;
  }
  return -1;
}

// Runs what the signal did before the write; the temporary file goes when
// that ends the program: the default action, or a handler that gives the
// signal its default action back to end the program with it (as a second
// break key does). Only async-signal-safe calls.
void OnEndingSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const int index = SignalIndex(signal);
  const struct sigaction* previous = index >= 0 ? &gPrevious[index] : nullptr;
  if (previous == nullptr || (!(previous->sa_flags & SA_SIGINFO) &&
                              previous->sa_handler == SIG_DFL)) {
    RemoveArmedTemporaries();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // delivered with the default action once this handler returns
  } else if (previous->sa_flags & SA_SIGINFO) {
    previous->sa_sigaction(signal, info, context);
  } else if (previous->sa_handler != SIG_IGN) {
    previous->sa_handler(signal);
  }
  struct sigaction now {};
  if (sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
      now.sa_handler == SIG_DFL) {
    RemoveArmedTemporaries();
  }
  errno = savedErrno;
}

void BlockEndingSignals(sigset_t* saved) {
  sigset_t block;
  sigemptyset(&block);
  for (const int signal : kEndingSignals) sigaddset(&block, signal);
  sigprocmask(SIG_BLOCK, &block, saved);
}

// From here on an ending signal removes the temporary file: its slot, or
// -1 when every slot is taken. Called with the signals blocked, so that
// none comes between the file and the handler. The first armed file puts
// the handler in place.
int ArmTemporaryCleanup(const std::string& temporary) {
  int slot = 0;
  while (slot < kTemporarySlots && gTemporaryArmed[slot] != 0) ++slot;
  if (slot == kTemporarySlots) return -1;
  const bool first = !AnyTemporaryArmed();
  std::memcpy(gTemporary[slot], temporary.c_str(), temporary.size() + 1);
  gTemporaryArmed[slot] = 1;
  if (!first) return slot;
  struct sigaction action {};
  action.sa_sigaction = &OnEndingSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < kEndingSignalCount; ++k) {
    sigaction(kEndingSignals[k], &action, &gPrevious[k]);
  }
  return slot;
}

// The slot is free again; with the last one the dispositions of before the
// write come back (unless a handler has changed them meanwhile).
void DisarmTemporaryCleanup(int slot) {
  if (slot < 0) return;
  sigset_t saved;
  BlockEndingSignals(&saved);
  gTemporaryArmed[slot] = 0;
  if (!AnyTemporaryArmed()) {
    for (int k = 0; k < kEndingSignalCount; ++k) {
      struct sigaction now {};
      if (sigaction(kEndingSignals[k], nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
          now.sa_sigaction == &OnEndingSignal) {
        sigaction(kEndingSignals[k], &gPrevious[k], nullptr);
      }
    }
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// --- writing -----------------------------------------------------------------------

// The mode the target gets: the caller's, the old file's, or a new file's.
mode_t ModeFor(const std::string& path, mode_t mode) {
  if (mode != kKeepFileMode) return mode;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

// 0 or the error number.
int WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The end of the chain of symbolic links that path names (path itself when
// it is no link): 0 or the error number (ELOOP for a chain too long).
int FollowLinks(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return errno;
      break;  // a new file, or what a dangling link points to
    }
    if (!S_ISLNK(info.st_mode)) break;
    if (hops == kMaxLinkHops) return ELOOP;
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = readlink(current.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= text.size()) return ENAMETOOLONG;
    const std::string link(text.data(), static_cast<size_t>(n));
    // A relative link is read from the folder that holds it.
    current = !link.empty() && link[0] == '/' ? link : FolderOf(current) + link;
  }
  *target = current;
  return 0;
}

// The temporary name for a file named base in folder (empty: the current
// one): "." + base + ".XXXXXX", the name cut to fit when that would pass
// the folder's limit on names (at a character's start, so that a UTF-8
// name stays UTF-8). False, with errno ENAMETOOLONG, when base itself
// passes the limit: no file of that name can be made.
bool TemporaryNameFor(const std::string& folder, const std::string& base, std::string* name) {
  constexpr size_t kAdded = 8;  // "." before, ".XXXXXX" after
  const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  std::string kept = base;
  // Without a limit (or a folder to ask) the name stays whole, and what
  // makes the file says what is wrong.
  if (limit > 0) {
    const auto most = static_cast<size_t>(limit);
    if (base.size() > most) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (kept.size() + kAdded > most) {
      size_t cut = most > kAdded ? most - kAdded : 0;
      while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
      kept.resize(cut);
    }
  }
  *name = folder + "." + kept + ".XXXXXX";
  return true;
}

// A new temporary file beside path, open for writing, its cleanup armed in
// *slot: its descriptor, or -1 (errno set).
int CreateTemporaryBeside(const std::string& path, std::string* temporary, int* slot) {
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name;
  if (!TemporaryNameFor(FolderOf(path), base, &name)) return -1;
  if (name.size() > PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  sigset_t saved;
  BlockEndingSignals(&saved);
  int fd = mkstemp(buffer.data());
  int error = errno;
  if (fd >= 0) {
    temporary->assign(buffer.data());
    *slot = ArmTemporaryCleanup(*temporary);
    if (*slot < 0) {
      ::close(fd);
      ::unlink(buffer.data());
      fd = -1;
      error = EBUSY;
    }
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  errno = error;
  return fd;
}

// A FIFO or a device is opened when its first bytes come (a FIFO waits for
// its reader there): 0 or the error number.
int OpenInPlace(WholeFileWrite* w) {
  if (w->fd >= 0) return 0;
  do {
    w->fd = ::open(w->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (w->fd < 0 && errno == EINTR);
  return w->fd < 0 ? errno : 0;
}

// Writes to a FIFO or a device: a reader that goes away is a failed write
// (EPIPE), not the end of the program.
int WriteInPlace(WholeFileWrite* w, const void* data, size_t size) {
  if (int error = OpenInPlace(w)) return error;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  const int error = WriteAll(w->fd, data, size);
  sigaction(SIGPIPE, &previous, nullptr);
  return error;
}

// The regular file's end: its mode, its bytes on the disk, then the rename
// that puts it in the target's place, unless a stop came meanwhile.
int CommitTemporary(WholeFileWrite* w) {
  int error = 0;
  if (fchmod(w->fd, ModeFor(w->target, w->mode)) != 0) error = errno;
  if (error == 0 && fsync(w->fd) != 0) error = errno;
  if (::close(w->fd) != 0 && error == 0) error = errno;
  w->fd = -1;
  if (error == 0 && KernelShouldStop()) error = ECANCELED;
  if (error == 0 && std::rename(w->temporary.c_str(), w->target.c_str()) != 0) error = errno;
  return error;
}

// What path is decides how it is written: 0 with the writer ready, or the
// error number. What the links lead to is asked of the kernel first: a
// chain may end in something that has no path of its own (/dev/stdout ->
// /proc/self/fd/1 -> "pipe:[N]"), which only an open through the links
// reaches.
int OpenTarget(const std::string& path, WholeFileWrite* w) {
  if (path.empty()) return ENOENT;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) {
      w->target = path;
      return 0;
    }
  } else if (errno != ENOENT) {
    return errno;
  }
  std::string target;
  if (int error = FollowLinks(path, &target)) return error;
  std::string temporary;
  int slot = -1;
  const int fd = CreateTemporaryBeside(target, &temporary, &slot);
  if (fd < 0) return errno;
  w->target = target;
  w->temporary = temporary;
  w->fd = fd;
  w->slot = slot;
  return 0;
}

}  // namespace

int BeginWholeFile(const std::string& path, mode_t mode, WholeFileWrite* w) {
  *w = WholeFileWrite{};
  w->mode = mode;
  w->error = OpenTarget(path, w);
  return w->error;
}

int WriteWholeFilePiece(WholeFileWrite* w, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (w->error == 0 && size > 0) {
    if (KernelShouldStop()) {
      w->error = ECANCELED;
      break;
    }
    const size_t n = size < kWritePieceBytes ? size : kWritePieceBytes;
    w->error = w->temporary.empty() ? WriteInPlace(w, p, n) : WriteAll(w->fd, p, n);
    p += n;
    size -= n;
  }
  return w->error;
}

int FinishWholeFile(WholeFileWrite* w) {
  if (w->temporary.empty()) {
    // Nothing written yet still opens the target: it gets no bytes.
    if (w->error == 0 && w->fd < 0 && !w->target.empty()) w->error = OpenInPlace(w);
    if (w->fd >= 0 && ::close(w->fd) != 0 && w->error == 0 && errno != EINTR) w->error = errno;
    w->fd = -1;
    return w->error;
  }
  if (w->error == 0) {
    w->error = CommitTemporary(w);
  } else if (w->fd >= 0) {
    ::close(w->fd);
  }
  w->fd = -1;
  if (w->error != 0) ::unlink(w->temporary.c_str());
  DisarmTemporaryCleanup(w->slot);
  w->slot = -1;
  w->temporary.clear();
  return w->error;
}

void DropWholeFile(WholeFileWrite* w) {
  if (w->error == 0) w->error = ECANCELED;
  FinishWholeFile(w);
}

int WriteFileWhole(const std::string& path, const void* data, size_t size, mode_t mode) {
  WholeFileWrite w;
  if (BeginWholeFile(path, mode, &w) == 0) WriteWholeFilePiece(&w, data, size);
  return FinishWholeFile(&w);
}

std::string WriteFailureCause(int error) {
  const char* text = strerrordesc_np(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

std::string WriteFailureText(int error) {
  return ": cannot be written: " + WriteFailureCause(error);
}

std::string ReadFailureMessage(const std::string& place, const std::string& file, int error) {
  // A failure that left no error number is one of input and output.
  return place + ": " + file + ": cannot be read: " + WriteFailureCause(error != 0 ? error : EIO);
}

std::string WriteFailureMessage(const std::string& place, const std::string& file, int error) {
  return place + ": " + file + WriteFailureText(error != 0 ? error : EIO);
}

bool FinishStandardOutput(const char* program) {
  int error = std::fflush(stdout) != 0 ? errno : 0;
  if (error == 0 && std::ferror(stdout)) error = EIO;  // an earlier flush failed
  if (error == 0) return true;
  std::fprintf(stderr, "%s: standard output: %s\n", program, WriteFailureCause(error).c_str());
  return false;
}

}  // namespace kx
