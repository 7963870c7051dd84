// What the runs of a command or handler that ran short of room spent of
// the budgets of untrusted code, carried from one run to the next (see
// CarryUntrustedSpending in sandbox.h).
#pragma once

#include <cstdint>

namespace kx {

// A stretch of untrusted code of a run of a command or handler that then
// ran short of room, by its number in the run: one that ran out of
// processor time, with the check of its clock that found the time spent;
// one in which the run ran short, with the most checks of its clock and
// processor time any run so far had made and spent in it by then (see
// CarryUntrustedSpending in sandbox.h).
struct UntrustedTimeNote {
  int32_t stretch;
  int32_t shortCheck;
  int64_t check;
  int64_t processorNs;
};
constexpr int kUntrustedTimeNotes = 16;

// What the runs of a command or handler so far have spent of the budgets
// of untrusted code that a run again must not hand out afresh.
struct UntrustedSpending {
  int32_t count;  // notes in use
  // One more than the first stretch that found the notes full (0 none): in
  // a run again it and every later stretch start with their budgets spent.
  int32_t fullFrom;
  UntrustedTimeNote notes[kUntrustedTimeNotes];
};

}  // namespace kx
