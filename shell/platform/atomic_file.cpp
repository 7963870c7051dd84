// Whole-file writes through a temporary file and a rename (see atomic_file.h).
#include "shell/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kx {

namespace {

// The mode the target gets: the caller's, the old file's, or a new file's.
mode_t ModeFor(const std::string& path, mode_t mode) {
  if (mode != kKeepFileMode) return mode;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new temporary file beside path, open for writing: its descriptor, or -1.
int CreateTemporaryBeside(const std::string& path, std::string* temporary) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = folder + "." + base + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) return -1;
  temporary->assign(buffer.data());
  return fd;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode) {
  std::string temporary;
  const int fd = CreateTemporaryBeside(path, &temporary);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, size) && fsync(fd) == 0;
  const int saved = errno;
  if (::close(fd) != 0 && ok) ok = false;
  if (!ok) {
    ::unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  return CommitTemporaryFile(temporary, path, mode);
}

bool MakeTemporaryFileBeside(const std::string& path, std::string* temporary) {
  const int fd = CreateTemporaryBeside(path, temporary);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool CommitTemporaryFile(const std::string& temporary, const std::string& path, mode_t mode) {
  if (chmod(temporary.c_str(), ModeFor(path, mode)) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  return true;
}

void DiscardTemporaryFile(const std::string& temporary) { ::unlink(temporary.c_str()); }

}  // namespace kx
