// The break test of the core kernels' long loops (eliminations,
// factorizations, eigenvalue and singular value sweeps), which know no
// interpreter. The machine opens a KernelStop around every builtin it
// calls; a kernel asks KernelShouldStop() once per outer step (a column of
// an elimination, a sweep, an iteration) and, when it answers true, ends at
// once, leaving its outputs incomplete but its indices valid. The test's
// answer stays in the KernelStop, and the machine returns it in place of
// whatever the builtin made of the incomplete outputs.
#pragma once

#include <cstdint>

namespace kx {

struct KernelStop {
  int (*ask)(void* data);  // 0 to go on, else the status to end with
  void* data;
  int status;
  KernelStop* outer;  // the call this one runs inside, restored after it
};

inline thread_local KernelStop* tKernelStop = nullptr;

inline bool KernelShouldStop() {
  KernelStop* stop = tKernelStop;
  if (stop == nullptr) return false;
  if (stop->status == 0) stop->status = stop->ask(stop->data);
  return stop->status != 0;
}

// Loops whose steps vary in cost (a convolution's lines, a filter's
// samples) count their work and ask once per kKernelStopWork units, about
// a few milliseconds of simple arithmetic.
constexpr int64_t kKernelStopWork = int64_t{1} << 22;

struct KernelWorkMeter {
  int64_t done = 0;
  bool AddAndAsk(int64_t units) {
    done += units;
    if (done < kKernelStopWork) return false;
    done = 0;
    return KernelShouldStop();
  }
};

}  // namespace kx
