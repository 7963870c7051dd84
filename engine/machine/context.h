// The interpreter context: the record at the start of the interpreter's one
// memory block (its layout in engine/machine_tables/context_record.h), and
// the four areas cut from the rest of the block (data stack, variable heap,
// descriptor stack, code area).
//
// Owns: the layout of the block, its growth and relocation, the reset of the
// stacks and the version text. The record is the engine's own: builtins of
// the libraries name it only as the opaque record of context_fwd.h and
// reach the machine through the named functions of the builtin interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/machine/services.h"
#include "engine/machine_tables/context_record.h"
#include "engine/status/status.h"
#include "engine/values/area_shortage.h"

namespace kx {

// Version text (service slot 0).
const char* GetVersionText();

// Lays out the block and fills the record: the machine's part of
// CreateInterpreterContext (machine_state.h), which hosts call, and which
// installs the compiler's entries first. kErrInit when the block is too
// small or the opcode tables fail their check.
Status MakeInterpreterContext(size_t blockBytes, void* block, InterpreterContext** out);

// Replaces every pointer into the block by its offset from the block start.
void MakeContextRelocatable(InterpreterContext* ctx);

// Turns the offsets back into pointers for the block's new address and, with
// newSize > 0, re-partitions the block giving the room to the area named by
// the overflow code. Returns 0, or kErrOutOfMem when the areas could not be laid out in
// the new size (nothing moved; the caller must not retry with this size).
Status RelocateContext(InterpreterContext* ctx, int64_t newSize, Status overflowCode);

// RelocateContext for a host that knows the bytes of the block from
// freshStart up to freshEnd were never written and read zero (a freshly
// mapped block laid out in steps): when the function table's new place lies
// there, its unused entries are left to read zero instead of being copied,
// so a large table costs no page it does not use. Null bounds: as
// RelocateContext.
Status RelocateContextOverFreshBytes(InterpreterContext* ctx, int64_t newSize, Status overflowCode,
                                     const uint8_t* freshStart, const uint8_t* freshEnd);

// The sizes of the areas and their new layout: see context_areas.h.

// Growth rule for a block that overflowed.
bool NextMemorySize(int64_t limit, int64_t* newSize, int64_t requested, int64_t current);

// Empties the stacks and frees every heap block that no global holds.
void ClearExecutionStacks(InterpreterContext* ctx);

// ClearExecutionStacks, then pushes the top-level frame.
void ResetInterpreterContext(InterpreterContext* ctx);

// Allocates a heap block measured in bytes (-1: the largest free block,
// -2: half of it); *byteCount is updated to the bytes taken.
Status AllocateHeapBytes(InterpreterContext* ctx, int32_t* blockIndex, int64_t* byteCount);

// Cells taken at the bottom of the data-stack area, below the first data
// cell, by the installed-library list, the copied builtin records and the
// named data blocks, in that order (the builtin libraries own their content).
int64_t LibraryListCells(const InterpreterContext* ctx);
int64_t CopiedRecordCells(const InterpreterContext* ctx);
int64_t BottomAreaCells(const InterpreterContext* ctx);

}  // namespace kx
