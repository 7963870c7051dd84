// The break test of the core kernels' long loops (eliminations,
// factorizations, eigenvalue and singular value sweeps) and of the writers
// of large files (dump blocks, whole-file writes, the renderer's records),
// which know no interpreter. The machine opens a KernelStop around every
// builtin it calls, a shell around a file it writes; a kernel or writer
// asks KernelShouldStop() once per outer step (a column of an elimination,
// a sweep, an iteration, a piece of a file) and, when it answers true,
// ends at once, leaving its outputs incomplete but its indices valid. The
// test's answer stays in the KernelStop, and whoever opened it returns it
// in place of whatever the work made of the incomplete outputs.
#pragma once

#include <cstdint>

#include "engine/status/status.h"

namespace kx {

struct KernelStop {
  Status (*ask)(void* data);  // 0 to go on, else the status to end with
  void* data;
  Status status;
  KernelStop* outer;  // the call this one runs inside, restored after it
};

inline thread_local KernelStop* tKernelStop = nullptr;

// Runs body() (answering a status) with `ask` as the stop test of the
// kernels and writers it calls: a stop they saw ends it with the test's
// status, whatever the body made of their incomplete work.
template <typename Body>
Status RunWithStopTest(Status (*ask)(void* data), void* data, Body&& body) {
  KernelStop stop{ask, data, kOk, tKernelStop};
  tKernelStop = &stop;
  const Status status = body();
  tKernelStop = stop.outer;
  return stop.status != 0 ? stop.status : status;
}

inline bool KernelShouldStop() {
  KernelStop* stop = tKernelStop;
  if (stop == nullptr) return false;
  if (stop->status == 0) stop->status = stop->ask(stop->data);
  return stop->status != 0;
}

// The status a stop test answered (0 to go on), for work that returns a
// status of its own at the points where it asks.
inline Status KernelStopStatus() { return KernelShouldStop() ? tKernelStop->status : kOk; }

// Loops of cheap steps over many elements (a copy or a formula per
// element) ask once per kKernelStopStride steps: true when step is the
// last of a stride and the test says stop.
constexpr int64_t kKernelStopStride = int64_t{1} << 16;
inline bool KernelShouldStopAt(int64_t step) {
  return (step & (kKernelStopStride - 1)) == kKernelStopStride - 1 && KernelShouldStop();
}

// The status the open stop test has answered already (0 when none is open
// or it said go on), without asking it again.
inline Status KernelStopSeen() { return tKernelStop != nullptr ? tKernelStop->status : kOk; }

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
