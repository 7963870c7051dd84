// Shared values: one variable block held by several holders until one of
// them writes.
//
// A value of at least kShareMinCells data cells is never copied to be
// passed on: `y = x`, a field or an element read out of a container, an
// argument bound to a parameter, a result handed back and a captured value
// bound for a call all name the block that already holds it. The block's
// header cell keeps, in its second word, how many holders it has besides
// the first (0, as the allocator writes it, for a block with one holder),
// and whoever writes into a block that has other holders first copies what
// it holds into a block of its own ("copy on first write"). Smaller values
// are copied as they always were.
//
// The holders of a block:
// - a frame slot or a global's function-table entry that names it;
// - a view: a six-cell variable block that a frame slot names, whose value
//   is a reference value with the shared tag naming a record nested in the
//   block (a field, an element, a captured value); a view is always a
//   frame's (a global holds a block of its own or a whole shared block);
// - a shared value on a value stack: the same reference value, standing for
//   the record it names; pushed by the reads that may share (getvar, a read
//   through a reference, a result returned into running code) and consumed
//   by an assignment or a parameter that takes it over, or dropped.
// Neither a view nor a shared value holds an address: a block index and a
// cell offset, resolved again at every use.
//
// Who reads a shared value: the machine's operations and builtins whose
// code resolves it (ValueDescriptorAt, ValueDataAt, the argument readers of
// args.h) and writes nothing through it. Every other one gets, before it
// runs, a copy in its place (MaterializeTopValues), as it always had.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/values/break_poll.h"
#include "engine/values/heap.h"
#include "engine/values/invariant.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

// Values of fewer data cells are copied as ever: for them the copy costs
// less than the sharing, and they never take part in it.
constexpr int32_t kShareMinCells = 1024;

// The tag word of a reference value (ReferenceWord kRefTag) that names a
// shared record: a shared value on a stack, or a view in a variable block.
constexpr int32_t kRefTagShared = 3;

// A record of a variable block: the block's root value (offset 0) or a
// record nested in it. Block -1: none.
struct ValuePlace {
  int32_t block = -1;
  int32_t offset = 0;
};

// A box: an element or field record whose value lies in a variable block
// of its own, the block's root record (offset 0) holding it as a
// variable's block does. Its header: flags kFlagBoxed, cells 1, aux the
// kind of the container it holds, key as any element's; its one data cell
// names the block (BoxTarget). A box is one holder of its block. Boxes lie
// only in variable blocks, and a block that holds one carries the mark
// BlockHoldsBoxes; no value on a stack ever holds one: every copy of a
// record out of its block lays each box's value in its place
// (CopyPlaceValueOut), so the copy is the value an inline record holds.
constexpr int32_t kFlagBoxed = 128;
// The cells of a box record past its header.
constexpr int32_t kBoxCells = 1;

inline bool IsBoxRecord(const double* record) {
  int32_t flags;
  std::memcpy(&flags, record, sizeof flags);
  return flags == kFlagBoxed;
}
// The block a box names.
inline int32_t BoxTarget(const double* box) {
  int32_t block;
  std::memcpy(&block, box + 2, sizeof block);
  return block;
}

// The second word of a block's header cell: its holders beyond the first,
// and in its top bit the mark of a block that holds boxes. Only this
// header and shares.cpp read or write it (scripts/check_writes.sh); every
// other reader asks the predicates below.
inline uint32_t* ShareWord(InterpreterContext* ctx, int32_t block) {
  return &HeapHeaderWord(ctx->heapBase, block) + 1;
}
constexpr uint32_t kShareHoldsBoxes = 1u << 31;
constexpr uint32_t kShareCountMask = kShareHoldsBoxes - 1;
inline uint32_t ShareCount(InterpreterContext* ctx, int32_t block) {
  return *ShareWord(ctx, block) & kShareCountMask;
}
// Whether a record of the block may be a box or hold one deeper down. The
// mark is set when a box is made in the block or copied into it and kept
// while the block lives.
inline bool BlockHoldsBoxes(InterpreterContext* ctx, int32_t block) {
  return (*ShareWord(ctx, block) & kShareHoldsBoxes) != 0;
}
void MarkBlockHoldingBoxes(InterpreterContext* ctx, int32_t block);

// Where the value of an element or field record lies: in the record
// itself, or for a box at the root of the block it names. A move into an
// element's contents (a reference's navigation, the elements of a list
// read from a slot) goes through these two; a walk that only steps over
// records by their cell counts does not (docs/design-values.md, "Element
// records").
inline ValuePlace ElementValuePlace(InterpreterContext* /*ctx*/, ValuePlace record,
                                    const double* cells) {
  if (IsBoxRecord(cells)) return ValuePlace{BoxTarget(cells), 0};
  return record;
}
inline ValuePlace ElementValuePlace(InterpreterContext* ctx, ValuePlace record) {
  return ElementValuePlace(ctx, record, ctx->heapBase + record.block + record.offset);
}
// Whether the record of block holds its whole value where it lies: not a
// box, nor a container in a block that holds boxes (a box may lie deeper
// in it). A fast path that reads or writes an element where it lies
// declines otherwise, to the general path.
inline bool ElementHoldsValueInline(InterpreterContext* ctx, int32_t block, const double* record) {
  int32_t flags;
  std::memcpy(&flags, record, sizeof flags);
  if (flags < kFlagContainer) return true;  // a number, text or other block: one test
  if (flags == kFlagBoxed) return false;
  return flags != kFlagContainer || !BlockHoldsBoxes(ctx, block);
}
// The same move for a reader of a container value on a stack: its own
// records in the data stack, or, for a shared value, the records of the
// block it names, read where they lie (ValueDataAt). Given an element or
// field record, the record whose header describes the element's value and
// whose data hold it: the record itself, or for a box the root record of
// the block it names. A walk steps over the records it is given by their
// own cell counts; it reads an element's descriptor and cells from what
// this returns. A value a box names may hold boxes deeper down: a reader
// copies it out as a value of the heap (PushValueRecord), never raw.
inline const double* ElementValueRecord(InterpreterContext* ctx, const double* record) {
  return IsBoxRecord(record) ? ctx->heapBase + BoxTarget(record) : record;
}
inline double* ElementValueRecord(InterpreterContext* ctx, double* record) {
  return IsBoxRecord(record) ? ctx->heapBase + BoxTarget(record) : record;
}
// Whether every record of a run of `cells` cells of element or field
// records holds its value inline: a reader that copies or moves such a run
// as it lies, records and all, asks this first (docs/design-values.md,
// "Element records"). Records on a stack never hold a box; a run in the
// heap is walked into every container.
inline bool RecordsHoldValuesInline(InterpreterContext* ctx, const double* records, int64_t cells) {
  if (records < ctx->heapBase || records >= ctx->heapBase + ctx->heapSize) return true;
  for (int64_t at = 0; at + 2 <= cells;) {
    int32_t w[2];
    std::memcpy(w, records + at, sizeof w);
    if (w[0] == kFlagBoxed) return false;
    if (w[1] < 0) return true;  // a damaged run: its reader refuses it
    at += w[0] == kFlagContainer ? 2 : 2 + int64_t{w[1]};
  }
  return true;
}

// Whether nobody holds the block but its first holder. The count alone: a
// view or a global's link has count 0 and holds no value of its own, so a
// caller that may meet one tests for it first (the machine's fast paths
// find only plain value blocks: LocalVarBlock refuses both).
inline bool IsBlockPrivate(InterpreterContext* ctx, int32_t block) {
  return ShareCount(ctx, block) == 0;
}
// The same for the block whose first data cell is cells: the fast paths
// hold the cells they have just found, and write them in place. A block
// that holds boxes answers no: its records are rewritten by the general
// path, which gives up what the boxes held.
inline bool IsBlockPrivate(InterpreterContext* ctx, const double* cells) {
  return *ShareWord(ctx, static_cast<int32_t>(cells - ctx->heapBase)) == 0;
}
// Whether the block's holders are its first and exactly one more (a shared
// value of it on a stack that is about to be dropped).
inline bool IsBlockPrivateButOne(InterpreterContext* ctx, int32_t block) {
  return ShareCount(ctx, block) == 1;
}
// Whether the block's holders beyond its first are exactly `others` (the
// operands' shared values of it, when an operator's result replaces it).
inline bool HasExactlyOtherHolders(InterpreterContext* ctx, int32_t block, uint32_t others) {
  return ShareCount(ctx, block) == others;
}
// One more holder of a block in use.
void AddHolder(InterpreterContext* ctx, int32_t block);
// One holder less; the last one frees the block.
void DropHolder(InterpreterContext* ctx, int32_t block);

// The record a place names: its header cells (flags, cells, aux, key), then
// its data.
inline double* PlaceRecord(InterpreterContext* ctx, ValuePlace p) {
  return ctx->heapBase + p.block + p.offset;
}
ValueDescriptor PlaceDescriptor(InterpreterContext* ctx, ValuePlace p);

// Whether a copy out of a block asks untrusted code's stop test between
// blocks, as the machine's copies of whole values into or out of variables
// do (break_poll.h), or goes at once.
enum class CopyOutPoll { kPolled, kAtOnce };

// The copy of CopyRecordValueOut that asks the stop test: a long one asked
// to poll.
Status CopyLongRecordValueOut(InterpreterContext* ctx, const double* from, int64_t cells,
                              double* to);
// The one way a record's value leaves its variable block: every copy of the
// value a record of a block holds, onto a value stack or into any other
// place, reads the record's cells here and nowhere else, so that how a
// record lays out what it holds is known to this one copy. Copies the first
// `cells` data cells of the record whose header cells start at `record` to
// `to`: 0 when done, else the stop test's status with the copy incomplete.
inline Status CopyRecordValueOut(InterpreterContext* ctx, const double* record, int64_t cells,
                                 double* to, CopyOutPoll poll) {
  const double* from = record + 2;  // past the header: flags, cells, aux, key
  if (cells == 1) {
    *to = *from;
    return kOk;
  }
  if (poll == CopyOutPoll::kPolled && cells > kPolledCopyCells) {
    return CopyLongRecordValueOut(ctx, from, cells, to);
  }
  if (cells > 0) std::memmove(to, from, static_cast<size_t>(cells) * 8);
  return kOk;
}

// Whether a value of this descriptor may be shared by the code running
// now: large enough, no object (method calls dispatch on the class of the
// values they see) and nothing that only the machine's own bookkeeping
// holds, and the code is trusted. Untrusted code (a restricted or
// sandboxed frame) copies what it passes on, as it always did, so that its
// budget charges the copies it asks for; it writes the shared values it is
// given by copy on first write like any other code.
bool IsShareableValue(InterpreterContext* ctx, const ValueDescriptor& d);
// The same for the record at place: a list, cell array or structure (array)
// of a block that holds boxes is shareable whatever its size.
bool IsShareableValueOf(InterpreterContext* ctx, ValuePlace place, const ValueDescriptor& d);

// --- shared values on the value stack ----------------------------------------------

// Whether a value's cells hold a box record at any depth: for the checks of
// the test configuration that no value on a stack holds one.
bool ValueHoldsBox(const ValueDescriptor& d, const double* data);

// Makes the d.cells data cells written at the data stack's top a value of
// descriptor d (the caller has checked the room for both).
inline void CommitTopValue(InterpreterContext* ctx, const ValueDescriptor& d) {
  KX_INVARIANT(!ValueHoldsBox(d, ctx->dataBase + ctx->dataTop));
  int32_t* w = ctx->descBase + ctx->descTop;
  w[0] = d.flags;
  w[1] = d.cells;
  w[2] = d.aux;
  ctx->descTop += kDescWords;
  ctx->dataTop += d.cells;
}

// Whether descriptor words and data cells are those of a shared value.
inline bool IsSharedValue(const int32_t* desc, const double* data) {
  if (desc[0] != kFlagVariableReference || desc[1] != 4) return false;
  int32_t tag;
  std::memcpy(&tag, reinterpret_cast<const uint8_t*>(data) + 4, 4);
  return tag == kRefTagShared;
}
bool IsSharedValueAt(InterpreterContext* ctx, int position);
ValuePlace SharedValuePlace(const double* data);

// The descriptor and first data cell of the value at a position, a shared
// value resolved to the record it names (never written through).
ValueDescriptor ValueDescriptorAt(InterpreterContext* ctx, int position);
double* ValueDataAt(InterpreterContext* ctx, int position);

// Pushes a shared value naming place: one more holder of its block.
Status PushSharedValue(InterpreterContext* ctx, ValuePlace place);
// The same for a caller that gives the value a holder it has of place's
// block (a slot that goes), so the count stays.
Status PushSharedValueTakingHolder(InterpreterContext* ctx, ValuePlace place);
// Pushes the value of the record at place: shared when `share` is set and
// the value may be shared, else a copy (which stops on untrusted code's
// budget like any long copy). Errors name slotForErrors (-1: none).
Status PushPlaceValue(InterpreterContext* ctx, ValuePlace place, bool share, int32_t slotForErrors);
// Replaces the shared value at position by a copy of the value it names,
// which then loses that holder.
Status MaterializeValueAt(InterpreterContext* ctx, int position);
// The same with only the first `cells` cells of the value (an inline
// function without the captured values that follow its code).
Status MaterializeValuePrefix(InterpreterContext* ctx, int position, int32_t cells);
// The same for each shared value among the top count values.
Status MaterializeTopValues(InterpreterContext* ctx, int count);
// The same, but a shared function value that captured values stays as it
// is: for a builtin that calls it, whose readers and calls of function
// arguments resolve a shared one.
Status MaterializeTopValuesButFunctions(InterpreterContext* ctx, int count);
// Tells the blocks named by the shared values among the count values from
// position `first` upwards (positions first + count - 1 ... first) that
// these go: called by whatever drops values from a stack.
void ReleaseSharedValues(InterpreterContext* ctx, int first, int count);
// Takes the shared value on top off the stack without releasing what it
// holds: the caller has given its holder to someone else.
void TakeOverTopSharedValue(InterpreterContext* ctx);
// Moves a large inline function value at position (one that captured large
// values) into a variable block of its own and leaves a shared value of it
// in its place; the values above it move down. Nothing for any other value.
Status ShareFunctionArgument(InterpreterContext* ctx, int position);

// --- holders in slots ------------------------------------------------------------

// What a slot or a global's entry word holds: -1, a block of its own value,
// a global link (a slot only) or a view.
bool IsViewBlock(InterpreterContext* ctx, int32_t block);
bool IsGlobalLinkBlock(InterpreterContext* ctx, int32_t block);
// The place of the value a holder word names: its block, or the record a
// view names; block -1 for none (unset, a global link, a damaged block).
ValuePlace HolderPlace(InterpreterContext* ctx, int32_t holderValue);
// Gives up what a holder word names (its value block, a view, or the link
// of a global, whose own block stays the global's).
void ReleaseHolderValue(InterpreterContext* ctx, int32_t holderValue);
// Makes the word name a six-cell view of place, taking over the holder that
// the caller has of place's block.
Status MakeView(InterpreterContext* ctx, ValuePlace place, int32_t* view);
// The guard of every write into a value block that others may hold: copy
// on first write. After it, *holder names a block of its own value that
// nobody else holds (a view becomes such a block) and *cells, when asked
// for, its first cell (null when *holder names none); the address holds
// until the next allocation. The caller passes a value's holder: a global's
// link is left as it is, the global's value being the block its entry
// holds (ValueHolder). A copy that untrusted code's budget stops leaves the
// holder as it was.
Status WritableCells(InterpreterContext* ctx, int32_t* holder, double** cells);

// --- counts ----------------------------------------------------------------------

// Sets every variable block's count of holders from the holders there are:
// the slots of the frames of every stack (the main one and those of the
// threads), the globals' entries, the views and the shared values on the
// stacks; and the number of shared values on the stacks. For code that
// rewrites the heap or the stacks wholesale (a restored image, the reset of
// the stacks). A block nothing holds keeps count 0.
void RecountShares(InterpreterContext* ctx);
// Whether the counts in the headers are those RecountShares would set, and
// no variable block that nothing holds is in use (a leak): for tests.
bool AreShareCountsExact(InterpreterContext* ctx);

}  // namespace kx
