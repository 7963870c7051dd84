// Runs test code under a KernelStop whose test gives one answer, as the
// machine opens one around every builtin: the stop's status comes back,
// and how often the kernels asked.
#pragma once

#include <functional>

#include "engine/core/kernel_stop.h"

namespace kx {

struct KernelStopAsker {
  int answer;
  int calls = 0;
};

inline int AskKernelStopAsker(void* data) {
  auto* asker = static_cast<KernelStopAsker*>(data);
  ++asker->calls;
  return asker->answer;
}

inline int RunUnderKernelStop(int answer, const std::function<void()>& body, int* calls) {
  KernelStopAsker asker{answer};
  KernelStop stop{&AskKernelStopAsker, &asker, 0, tKernelStop};
  tKernelStop = &stop;
  body();
  tKernelStop = stop.outer;
  *calls = asker.calls;
  return stop.status;
}

}  // namespace kx
