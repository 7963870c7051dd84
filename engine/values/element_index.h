// Element indexes: tables of the cell offsets of the element records of a
// container held in a variable block, so that reaching element k of a list,
// cell array, structure or structure array costs the same whatever k and
// the container's length, instead of a walk over the records before it.
//
// A table lives outside the interpreter's block (in memory of the thread
// that built it) and is never stored in an image or a dump. The context
// record holds, for each indexed container, its place (block and record
// offset), its header's cell count and kind, and the serial of the table;
// serials are unique in the process, and a table that changes takes a new
// one, so a record copied with its heap (a snapshot put back) still names a
// table that describes that heap. A table is built when a walk would be
// long. It follows the resizes of records inside its block: the offsets of
// the records behind a record that grew or shrank move, a container grown
// at its end by empty elements gains their entries, and a block that moves
// as it grows takes its tables along. Every other change drops it: a store
// of a value into a record drops the tables inside that record; every
// allocation, shrinking or release of a block and every store of a whole
// value into a block drops the tables of that block, and whatever rewrites
// the heap wholesale drops them all.
//
// Record walks count the element records they step over (a test hook that
// shows how many records an access visits).
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_record.h"

namespace kx {

// Offsets (cells from the container's data, one per record: the dimension
// record of a cell or structure array included) of a container's records.
// Valid until the next index is built or dropped.
struct ElementIndex {
  const int32_t* offsets;
  int32_t records;
};

// Containers of fewer data cells are walked: their walks are short.
constexpr int32_t kElementIndexMinCells = 64;

// The index of the container record at `offset` of variable block `block`,
// built when missing and `build` is set.
// False when the container is short (walk it), has no index and none is
// built, the place holds no well-formed container, or no table could be
// made.
bool FindElementIndex(InterpreterContext* ctx, int32_t block, int32_t offset, bool build,
                      ElementIndex* index);
// The record of variable block `block` at `offset`, of oldCells data cells,
// now has oldCells + delta (what followed it moved by delta): the indexes of
// the containers that hold it follow (a container that grew itself at its
// end grew by empty records), those behind it move, those inside it go.
void NoteRecordResized(InterpreterContext* ctx, int32_t block, int32_t offset, int32_t oldCells,
                       int32_t delta);
// The index of a container that grows at its end by one record (a resize's
// notes read such a growth as empty records), set aside while it grows: its
// slot and its table's serial (slot -1 when the container has none). Only
// for a container that holds no gap: its records stay where they lie.
struct IndexAside {
  int32_t slot = -1;
  int64_t serial = 0;
};
IndexAside SetIndexAside(InterpreterContext* ctx, int32_t block, int32_t offset);
// The index set aside describes its container again, now at `offset` of
// block with one record more behind its former oldCells data cells: put
// back, or gone when its slot or table was taken meanwhile.
void PutIndexBack(InterpreterContext* ctx, const IndexAside& aside, int32_t block, int32_t offset,
                  int32_t oldCells);
// The records numbered [first, first + count) of the container at `owner`:
// those a mover knows it moved. count 0 names the place between records
// first - 1 and first.
struct RecordRun {
  int32_t owner = -1;
  int32_t first = 0;
  int32_t count = 0;
};
// The records of variable block `block` in the cells [from, to) moved by
// delta cells, whole and in order (a gap moved past them, record_gap.h):
// the indexes of the containers among them move with them, and the table of
// the container that holds them follows. With a run, the table of the
// run's container takes the run's records without a search, once their
// offsets show they are exactly those in [from, to) (else it searches).
void NoteRecordsMoved(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to,
                      int32_t delta, const RecordRun* run = nullptr);
// The record of block at `offset` changed from oldCells by delta cells into
// the gap of the container at `owner` (value_room.h), which lies at `limit`,
// behind the element of that container holding the record: the records
// between the two moved by delta, the containers around the record took
// the new count (those from the gap's container out keep their records'
// places), those inside the record go.
void NoteRecordResizedInGap(InterpreterContext* ctx, int32_t block, int32_t offset,
                            int32_t oldCells, int32_t delta, int32_t owner, int32_t limit);
// Drops the indexes of the record at `offset` (of `cells` data cells) and of
// the containers inside it: its contents were rewritten.
void DropElementIndexesWithin(InterpreterContext* ctx, int32_t block, int32_t offset,
                              int32_t cells);
// The indexes of block `from` now describe block `to` (its contents moved).
void MoveElementIndexes(InterpreterContext* ctx, int32_t from, int32_t to);
// Drops the indexes of containers in block; kAllBlocks: every index.
// Every allocation and release of a block asks for it: while no slot holds
// a table it is one test.
constexpr int32_t kAllBlocks = -1;
void DropHeldElementIndexes(InterpreterContext* ctx, int32_t block);
inline void DropElementIndexes(InterpreterContext* ctx, int32_t block) {
  if (ctx->elementIndexesHeld != 0) DropHeldElementIndexes(ctx, block);
}

// The field `key` of the structure record at `offset` of variable block
// `block`, found through the structure's element index and a table of its
// records by key kept beside it (built when missing): true with *field the
// field record's offset in the block, -1 when the structure has no such
// field; false when the structure is short (walk it) or no table could be
// made.
bool FindIndexedField(InterpreterContext* ctx, int32_t block, int32_t offset, KeyId key,
                      int32_t* field);

// The slot that starts at or before `at` (cells from the container's
// data): the last k with offsets[k] <= at; -1 when none.
int32_t RecordAtOrBefore(const ElementIndex& index, int32_t at);

// Element records visited by container walks in this thread so far.
int64_t ContainerRecordVisits();
void CountContainerRecordVisits(int64_t records);

}  // namespace kx
