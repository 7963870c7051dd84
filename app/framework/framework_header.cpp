// Region arithmetic of the framework header and the link between an
// interpreter context and the host record of its framework memory.
#include "app/framework/framework_header.h"

#include <cstring>

namespace kx {

int64_t FrameworkMemoryInUse(const FrameworkHeader* h) {
  int64_t total = 0;
  for (int k = 0; k < kRegionCount; ++k) total += RegionSize(h, k);
  return total + ReadHeader(h, kHdrRecordWordsUsed);
}

// The host record's address lives in the context's two host words, which
// context images do not carry.
FrameworkHostRecord* FrameworkHostOf(const InterpreterContext* ctx) {
  return static_cast<FrameworkHostRecord*>(HostPointerOf(ctx));
}

void SetFrameworkHost(InterpreterContext* ctx, FrameworkHostRecord* host) {
  SetHostPointer(ctx, host);
}

FrameworkHeader* FrameworkHeaderOf(InterpreterContext* ctx) {
  FrameworkHostRecord* host = FrameworkHostOf(ctx);
  if (host == nullptr || host->block == nullptr ||
      host->block + kFrameworkHeaderBytes != reinterpret_cast<uint8_t*>(ctx)) {
    return nullptr;
  }
  return reinterpret_cast<FrameworkHeader*>(host->block);
}

FrameworkHostRecord* HeaderHost(FrameworkHeader* h) { return FrameworkHostOf(FrameworkContext(h)); }

PlotBuiltinContext* PlotContextOf(InterpreterContext* ctx) {
  if (FrameworkHeaderOf(ctx) == nullptr) return nullptr;
  return &FrameworkHostOf(ctx)->plotContext;
}

}  // namespace kx
