// libFuzzer target over the runtime's settings file: the input is the
// file's bytes. It is read (values clamped, bad lines skipped, a number
// format that `format` cannot set refused), written
// back with every part the runtime writes, and read again: the clamps
// must hold after either read, and what the runtime wrote must read back
// as it was written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/settings/runtime_settings.h"

namespace {

// One scratch file for the whole run.
const std::string& ScratchPath() {
  static const std::string path = [] {
    char name[] = "/tmp/kx_settings_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

void CheckClamps(const kx::RuntimeSettings& s) {
  if (s.memMin < 0x800000 || s.memMin > 0x7FF00000 || s.memMax < s.memMin || s.memMax > 0x7FF00000) {
    std::abort();
  }
  if (s.formatNDigits < 0 || s.formatNDigits > kx::kFormatDigitsMax ||
      !kx::IsFormatTypeLetter(s.formatType)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string& path = ScratchPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return 0;
  kx::RuntimeSettings first;
  kx::ReadSettings(path, &first);
  CheckClamps(first);
  if (kx::SaveSettings(path, first, 0xFF) != 0) return 0;
  kx::RuntimeSettings second;
  kx::ReadSettings(path, &second);
  CheckClamps(second);
  if (second.formatNDigits != first.formatNDigits || second.formatLoose != first.formatLoose ||
      second.thickLines != first.thickLines || second.bkColor != first.bkColor) {
    std::abort();
  }
  return 0;
}
