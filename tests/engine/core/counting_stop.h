// A stop test for the writers and kernels that ask KernelShouldStop():
// it counts the questions and answers "halted" from the `at`th on (never
// when `at` is 0). Run the work under it with RunWithStopTest.
#pragma once

#include "engine/core/kernel_stop.h"
#include "engine/core/status.h"

namespace kx::testing {

struct CountingStop {
  int at;
  int asked = 0;
};

inline int AskCountingStop(void* data) {
  auto* stop = static_cast<CountingStop*>(data);
  ++stop->asked;
  return stop->at != 0 && stop->asked >= stop->at ? kCtlHalted : 0;
}

}  // namespace kx::testing
