// A stop test for the writers and kernels that ask KernelShouldStop():
// it counts the questions and answers `answer` (the break status unless
// set) from the `at`th on, never when `at` is 0. Run the work under it
// with RunWithStopTest, or with RunUnderKernelStop for work that answers
// no status of its own.
#pragma once

#include <functional>

#include "engine/status/kernel_stop.h"
#include "engine/status/status.h"

namespace kx::testing {

struct CountingStop {
  int at;
  Status answer = kCtlHalted;
  int asked = 0;
};

inline Status AskCountingStop(void* data) {
  auto* stop = static_cast<CountingStop*>(data);
  ++stop->asked;
  return stop->at != 0 && stop->asked >= stop->at ? stop->answer : kOk;
}

// Runs body under a stop test that gives `answer` (0: go on) to every
// question, as the machine opens one around every builtin: the stop's
// status comes back, and how often the kernels asked.
inline Status RunUnderKernelStop(Status answer, const std::function<void()>& body, int* calls) {
  CountingStop stop{answer != 0 ? 1 : 0, answer};
  const Status status = RunWithStopTest(&AskCountingStop, &stop, [&] {
    body();
    return kOk;
  });
  *calls = stop.asked;
  return status;
}

}  // namespace kx::testing
