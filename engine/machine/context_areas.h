// The sizes of the context's four areas and their new layout in the block:
// what the host's interface (engine/core/machine_state.h) gives hosts to
// read, plan and resize the areas with, and the machine's context code
// (context.cpp) lays out.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// The sizes of the four areas: data-stack cells (above the bottom area),
// heap cells, descriptor ints and code words.
struct ContextAreaSizes {
  int64_t D, H, Q, W;
};

// The areas' sizes now, and what each holds: the data stack up to its top,
// the heap up to its last block in use, the descriptors in use, the code
// area's function table and code with its symbol table.
ContextAreaSizes ContextAreasNow(const InterpreterContext* ctx);
ContextAreaSizes ContextAreasInUse(const InterpreterContext* ctx);
// The region bytes areas of these sizes take with the record and the
// bottom area.
int64_t ContextRegionBytes(const InterpreterContext* ctx, const ContextAreaSizes& sizes);

// Lays the areas out again in the region (which stays where it is, of
// regionBytes bytes) at the sizes given: areas shrink, grow and shift, and
// only what they hold moves. The sizes keep the alignment of the areas
// (cells in pairs, ints in fours, words in eights) and each area keeps
// room beyond what it holds. kOk, or kErrOutOfMem when they do not fit (nothing
// moved), or while threads hold copies of the stack registers.
Status ResizeContextAreas(InterpreterContext* ctx, int64_t regionBytes,
                          const ContextAreaSizes& sizes);
// Whether ResizeContextAreas would lay the areas out at these sizes.
bool ContextAreasFit(const InterpreterContext* ctx, int64_t regionBytes,
                     const ContextAreaSizes& sizes);

// The area sizes of a context created in a region of createdBytes and
// grown to grownBytes[k] after an overflow with codes[k], step by step,
// for a bottom area of bottomCells.
ContextAreaSizes PlanContextAreas(int64_t createdBytes, const int64_t* grownBytes,
                                  const Status* codes, int steps, int64_t bottomCells);

}  // namespace kx
