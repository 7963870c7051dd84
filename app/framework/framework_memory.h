// The framework memory: creation and initial split of the block, the
// initialisation of the regions, growth after a memory error and the
// repartition that moves the regions into a larger block.
//
// Memory errors, after which the caller grows the block with
// ExpandFrameworkMemory and runs the failed operation again: the
// interpreter's kErrStackOverflow .. kErrCodeOverflow, kErrCompOutOfMemory
// and kErrTooManyUserFun, and the framework's kKxExhaustedResources,
// kKxPlotOverflow, kKxNoMoreNameSlot, kKxNotEnoughMemoryForFile,
// kKxTooManyVariablesForUndo and kKxVariableTooLargeForUndo.
//
// Never allocates: the host's growth callback does. After any call that
// may grow the block, callers derive the header from the handle again.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

// The host's choices for a new block, written into the interpreter and
// the header; the host takes the defaults and gives its LineEndingMode.
struct FrameworkSetup {
  bool copyBuiltinRecords = false;  // the interpreter copies the builtins' records
  bool singleWindow = true;         // kHdrSingleWindow
  int32_t thirdArgument = 0;        // kHdrThirdArgument
  int32_t lineEndingMode = 0;       // kHdrLineEndingMode: a LineEndingMode
};

// Lays out and initialises a new block of `size` bytes at `block` (zero
// filled by the host; block + 1192 must be 16-byte aligned). The host
// record receives the block; *header is the block, or null after kKxTooSmallBuffer and
// a failed interpreter context.
Status CreateFrameworkMemory(int64_t size, void* block, FrameworkHostRecord* host,
                             FrameworkHeader** header, const FrameworkSetup& setup);

// A growth the block of CreateGrownFrameworkMemory is laid out as if it had
// gone through: the block's new size, and the error code that names the
// region taking the new room (as ExpandFrameworkMemory gives it).
struct FrameworkGrowthStep {
  int64_t size;
  Status errorCode;
};
constexpr int kMaxFrameworkGrowthSteps = 8;

// CreateFrameworkMemory for a block laid out as if created at createdSize
// and then grown by the steps in order (the block holds the last step's
// size): the regions get their final sizes at once and the interpreter's
// areas take theirs while they hold only the installed tables, so no region
// moves. The whole block must read zero. kKxExhaustedResources when a step does not grow
// the block or more than kMaxFrameworkGrowthSteps are given.
Status CreateGrownFrameworkMemory(int64_t createdSize, const FrameworkGrowthStep* steps,
                                  int stepCount, void* block, FrameworkHostRecord* host,
                                  FrameworkHeader** header, const FrameworkSetup& setup);

// The region sizes of a block created at createdSize and grown by the
// steps (as CreateGrownFrameworkMemory lays it out; no steps: the creation
// split), and the interpreter region's size after each step; false when a
// step would not grow the block as the repartition requires.
bool PlanGrownRegions(int64_t createdSize, const FrameworkGrowthStep* steps, int stepCount,
                      int64_t sizes[kRegionCount], int64_t* interpreterAfter);

// The bytes in use (FrameworkMemoryInUse) of a block just created at `size`.
int64_t CreatedFrameworkMemoryInUse(int64_t size);

// (Re)initialises the name table, the state store, the display-list heap
// and the window and event fields.
Status InitFrameworkRegions(FrameworkHeader* header);

// After a memory error: asks the host for a larger block and gives the new
// room to the region that the code names; when the host refuses (the block
// is at its limit), re-splits the block toward that room (region_split.h).
// True when the room got more space: the block grew (and "KX memory
// expanded to ..." went to the error stream) or was re-split.
bool ExpandFrameworkMemory(FrameworkBlock block, Status errorCode);

// Grows the block until it holds `needed` bytes in its regions, splitting
// them by the creation fractions. 0, or kKxExhaustedResources when it cannot.
Status EnsureFrameworkMemorySize(FrameworkBlock block, int64_t needed);

// Moves the regions into a block of newSize bytes (the header at its new
// address, the interpreter's pointers made relocatable by the caller).
// False when the size does not grow every region (nothing moves then), and
// when the interpreter could not take its grown region (the other regions
// have moved; the interpreter keeps its areas).
bool RepartitionFrameworkMemory(FrameworkHeader* header, int64_t newSize, Status errorCode);

// Installs the clock callback for the interpreter (its own timer slots)
// and in the header (the header's slots, stride 8), and starts the
// header's slots 0, 2 and 3.
void InstallClockCallbacks(FrameworkHeader* header, ClockFn clock);

// Seconds on a header timer slot through the host's clock (0 without one);
// with restart the slot starts again. Slot 0 measures idle periods, 1 the
// idle handler's CPU time, 2 the running handler (progress reports).
double HeaderSeconds(FrameworkHeader* h, int slot, bool wallTime, bool restart);

// Whether a status asks for growth and a rerun.
bool IsFrameworkMemoryError(Status status);

// The size text of the growth message: "768 KB", "48.0 MB".
int FormatMemorySize(int64_t bytes, char* buffer, int size);

}  // namespace kx
