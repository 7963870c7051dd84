// The free data space laid out for one LAPACK call. Takes nothing from the
// stacks: the arrays lie above the data top until the handler pushes.
#include "lib/linalg/lapack/free_space.h"

#include "engine/core/builtin_api.h"
#include "lib/linalg/lapack/lapack_routines.h"

namespace kx::lapack {

FreeSpace OpenFreeSpace(InterpreterContext* ctx) {
  FreeSpace space;
  int64_t bytes = 0;
  GetFreeDataSpace(ctx, &bytes, &space.next);
  space.cells = bytes / 8;
  return space;
}

Status RequireCells(const FreeSpace& space, int64_t cells) {
  // Every handler checks its room before its first routine: the place
  // where the system library is loaded (kErrNotSupported when it cannot be).
  if (!LapackReady()) return kErrNotSupported;
  return cells <= space.cells ? kOk : kErrDataOverflow;
}

double* TakeDoubles(FreeSpace* space, int64_t count) {
  if (count < 0) count = 0;
  double* start = space->next;
  space->next += count;
  space->cells -= count;
  return start;
}

double* TakeFromEnd(FreeSpace* space, int64_t count) {
  if (count < 0) count = 0;
  space->cells -= count;
  return space->next + space->cells;
}

int32_t* TakeInts(FreeSpace* space, int64_t count) {
  return reinterpret_cast<int32_t*>(TakeDoubles(space, IntCells(count)));
}

int32_t RemainingElements(const FreeSpace& space, int cellsPerElement) {
  const int64_t elements = space.cells / cellsPerElement;
  if (elements < 1) return 1;
  return elements > INT32_MAX ? INT32_MAX : static_cast<int32_t>(elements);
}

double* TakeRest(FreeSpace* space) { return TakeDoubles(space, space->cells); }

}  // namespace kx::lapack
