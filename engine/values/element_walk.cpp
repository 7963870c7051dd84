// Walks over the elements of containers on the stack: the cursors kept
// per thread and the step that finds the next element.
//
// A cursor names its value by place (the descriptor's and the data's
// position in the stacks), its cells and kind, and holds the element taken
// last, the offset of its first record and the offset after its records.
// A cursor is trusted only for the step right after the one that wrote it,
// and only while the records it holds still end where the next element
// begins; each step rewrites the cursor of its place, so a container that
// takes the place of another (a new loop there) starts with a step that
// reads the layout.
//
// A column walk (a for loop over an array of several rows, whose elements
// lie row after row) keeps a cursor of the same kind for each row: where
// the row's element of the next column begins.
//
// Why the cursors are per thread, and when they are not followed:
// docs/design-values.md, "What a thread remembers of its last look-ups".
#include "engine/values/element_walk.h"

#include <memory>
#include <new>

#include "engine/values/containers.h"
#include "engine/machine_tables/context_record.h"
#include "engine/values/element_index.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/values/value_hooks.h"

namespace kx {

namespace {

struct WalkCursor {
  const InterpreterContext* ctx = nullptr;
  int32_t desc = -1;  // descriptor words below the value's descriptor
  int64_t data = -1;  // data cells below the value's data
  int32_t cells = 0;
  int32_t aux = 0;
  int32_t numel = 0;
  int32_t per = 1;    // records an element takes (the fields of a structure)
  int32_t step = 0;   // the element taken last (from 1)
  int32_t taken = 0;  // cell offset of its first record in the value's data
  int32_t next = 0;   // cell offset after its records
};

// Walks at once: nested loops over containers, the operands of one map.
constexpr int kWalkCursors = 8;

thread_local WalkCursor tCursors[kWalkCursors];
thread_local int tNextCursor = 0;

bool HoldsPosition(const InterpreterContext* ctx, int position) {
  return position >= 0 && int64_t{kDescWords} * (position + 1) <= ctx->descTop;
}

WalkCursor* CursorAt(const InterpreterContext* ctx, int32_t desc, int64_t data) {
  for (WalkCursor& c : tCursors) {
    if (c.ctx == ctx && c.desc == desc && c.data == data) return &c;
  }
  return nullptr;
}

// Cells of the `per` records from offset `at` of a container's data of
// `cells` cells; -1 when one runs past the data.
int64_t RunOfRecords(const double* data, int32_t cells, int32_t at, int32_t per) {
  int64_t end = at;
  for (int32_t k = 0; k < per; ++k) {
    if (cells - end < kElementHeaderCells) return -1;
    const int32_t length = ReadRecordHeader(data + end).cells;
    if (length < 0 || length > cells - end - kElementHeaderCells) return -1;
    end += kElementHeaderCells + length;
  }
  return end - at;
}

// The cursor of the step before `step` when it fits the value.
bool FollowCursor(const WalkCursor* c, const ValueDescriptor& d, const double* data, int32_t step) {
  if (c == nullptr || c->step != step - 1 || c->cells != d.cells || c->aux != d.aux) return false;
  if (c->taken < 0 || c->next < c->taken || c->next > d.cells) return false;
  CountContainerRecordVisits(c->per);
  return RunOfRecords(data, d.cells, c->taken, c->per) == int64_t{c->next} - c->taken;
}

// The offset after `records` records from offset `at` of a container whose
// records are known to be well formed (its layout was read).
int32_t SkipRecords(const double* data, int32_t at, int64_t records) {
  CountContainerRecordVisits(records);
  for (int64_t k = 0; k < records; ++k) {
    at += kElementHeaderCells + ReadRecordHeader(data + at).cells;
  }
  return at;
}

// The element's place found by reading the layout (which checks every
// record) and walking the records before it.
Status WalkToElement(const ValueDescriptor& d, double* data, int32_t step, WalkCursor* found) {
  ContainerLayout layout;
  const Status status = ReadContainerLayout(d, data, kFamilyAny, &layout);
  if (status != 0) return status;
  found->numel = layout.numel;
  found->per = d.aux == kContStructArray ? layout.fields : 1;
  if (step < 1 || step > layout.numel) return kErrIndexOutOfRange;
  found->taken =
      SkipRecords(data, static_cast<int32_t>(layout.first - data), int64_t{step - 1} * found->per);
  return kOk;
}

// A walk without a cursor takes a free one (a stale one, whose walk
// failed) before it takes the place of another walk: a map whose operand
// of one element is walked again at every call must not push out the
// cursors of its long operands.
WalkCursor* FreeCursor() {
  for (WalkCursor& c : tCursors) {
    if (c.ctx == nullptr) return &c;
  }
  WalkCursor* c = &tCursors[tNextCursor];
  tNextCursor = (tNextCursor + 1) % kWalkCursors;
  return c;
}

void KeepCursor(WalkCursor* c, const WalkCursor& cursor) {
  if (c == nullptr) c = FreeCursor();
  *c = cursor;
}

}  // namespace

Status FindElementInOrder(InterpreterContext* ctx, int position, int32_t step, int32_t* offset,
                          int32_t* count, int32_t* records) {
  if (!HoldsPosition(ctx, position)) return kErrWrongType;
  ValueDescriptor d = *DescAt(ctx, position);
  d.flags &= 127;
  if (d.flags != kFlagContainer || d.cells < 0 ||
      (d.aux != kContList && d.aux != kContCell && d.aux != kContStructArray)) {
    return kErrWrongType;
  }
  double* data = DataAt(ctx, position);
  const int32_t desc = ctx->descTop - kDescWords * (position + 1);
  const int64_t dataAt = data - ctx->dataBase;
  WalkCursor* cursor = CursorAt(ctx, desc, dataAt);
  WalkCursor found{ctx, desc, dataAt, d.cells, d.aux, 0, 1, step, 0, 0};
  if (FollowCursor(cursor, d, data, step)) {
    found.numel = cursor->numel;
    found.per = cursor->per;
    found.taken = cursor->next;
    *count = found.numel;
    if (step > found.numel) return kErrIndexOutOfRange;
  } else {
    if (cursor != nullptr) cursor->ctx = nullptr;  // stale
    const Status status = WalkToElement(d, data, step, &found);
    *count = found.numel;
    if (status != 0) return status;
  }
  CountContainerRecordVisits(found.per);
  const int64_t run = RunOfRecords(data, d.cells, found.taken, found.per);
  if (run < 0) return kErrWrongType;
  found.next = static_cast<int32_t>(found.taken + run);
  KeepCursor(cursor, found);
  *offset = found.taken;
  *records = found.per;
  return kOk;
}

namespace {

// Pushes the part of the container at position made of the element whose
// records start at offset: a structure of `records` fields, or a 1 x 1
// cell array (records < 0). Built as an index builds it, from a table of
// one offset.
Status PushPartAt(InterpreterContext* ctx, int position, int32_t offset, int32_t records) {
  const int32_t one[2] = {1, 1};
  void* table = nullptr;
  Status status = AllocIntegerArray(ctx, 2, one, 4, false, &table);
  if (status != 0) return status;
  *static_cast<int32_t*>(table) = offset;
  return MachineHooks().gatherElements(ctx, position + 1, records);
}

}  // namespace

bool ElementCountOfWalk(InterpreterContext* ctx, int position, int32_t step, int32_t* count) {
  if (!HoldsPosition(ctx, position)) return false;
  const ValueDescriptor d = *DescAt(ctx, position);
  const int32_t desc = ctx->descTop - kDescWords * (position + 1);
  const WalkCursor* c = CursorAt(ctx, desc, DataAt(ctx, position) - ctx->dataBase);
  if (c == nullptr || c->step != step || c->cells != d.cells || c->aux != d.aux) return false;
  *count = c->numel;
  return true;
}

Status PushElementInOrder(InterpreterContext* ctx, int position, int32_t step, int32_t* count) {
  int32_t offset = 0;
  int32_t records = 0;
  Status status = FindElementInOrder(ctx, position, step, &offset, count, &records);
  if (status != 0) return status;
  if (DescAt(ctx, position)->aux == kContStructArray) {
    return PushPartAt(ctx, position, offset, records);
  }
  // The push checks the value's type: its other flag bits are set aside.
  ValueDescriptor* live = DescAt(ctx, position);
  const int32_t flags = live->flags;
  live->flags &= 127;
  int32_t next = 0;
  status = PushContainerRecordAt(ctx, position, offset, &next);
  DescAt(ctx, status == 0 ? position + 1 : position)->flags = flags;
  return status;
}

Status PushCellInOrder(InterpreterContext* ctx, int position, int32_t step, int32_t* count) {
  int32_t offset = 0;
  int32_t records = 0;
  const Status status = FindElementInOrder(ctx, position, step, &offset, count, &records);
  if (status != 0) return status;
  if (DescAt(ctx, position)->aux != kContCell) return kErrWrongType;
  return PushPartAt(ctx, position, offset, -1);
}

namespace {

struct ColumnCursor {
  const InterpreterContext* ctx = nullptr;
  int32_t desc = -1;
  int64_t data = -1;
  int32_t cells = 0;
  int32_t aux = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t per = 1;     // records an element takes
  int32_t column = 0;  // the column taken last (from 1)
  int32_t capacity = 0;
  std::unique_ptr<int32_t[]> next;  // per row: where its element of the next column begins
};

// Column walks at once: nested loops over arrays of several rows.
constexpr int kColumnCursors = 4;

thread_local ColumnCursor tColumns[kColumnCursors];
thread_local int tNextColumn = 0;

ColumnCursor* ColumnCursorAt(const InterpreterContext* ctx, int32_t desc, int64_t data) {
  for (ColumnCursor& c : tColumns) {
    if (c.ctx == ctx && c.desc == desc && c.data == data) return &c;
  }
  for (ColumnCursor& c : tColumns) {
    if (c.ctx == nullptr) return &c;
  }
  ColumnCursor* c = &tColumns[tNextColumn];
  tNextColumn = (tNextColumn + 1) % kColumnCursors;
  return c;
}

// Starts a column walk at `column` by reading the layout and walking the
// records before the column's element in each row.
Status StartColumnWalk(const ValueDescriptor& d, double* data, int32_t column, int32_t rows,
                       ColumnCursor* c) {
  ContainerLayout layout;
  const Status status = ReadContainerLayout(d, data, kFamilyAny, &layout);
  if (status != 0) return status;
  if (layout.ndims != 2 || layout.dims[0] != rows) return kErrWrongType;
  if (column < 1 || column > layout.dims[1]) return kErrIndexOutOfRange;
  if (c->capacity < rows) {
    c->next.reset(new (std::nothrow) int32_t[static_cast<size_t>(rows)]);
    c->capacity = c->next ? rows : 0;
    if (!c->next) return kErrOutOfMem;
  }
  c->columns = layout.dims[1];
  c->per = d.aux == kContStructArray ? layout.fields : 1;
  int32_t at =
      SkipRecords(data, static_cast<int32_t>(layout.first - data), int64_t{column - 1} * c->per);
  for (int32_t i = 0; i < rows; ++i) {
    c->next[i] = at;
    if (i + 1 < rows) at = SkipRecords(data, at, int64_t{c->columns} * c->per);
  }
  return kOk;
}

}  // namespace

Status PushColumnInOrder(InterpreterContext* ctx, int position, int32_t column, int32_t rows) {
  if (!HoldsPosition(ctx, position) || rows < 1) return kErrWrongType;
  ValueDescriptor d = *DescAt(ctx, position);
  d.flags &= 127;
  if (d.flags != kFlagContainer || d.cells < 0 ||
      (d.aux != kContCell && d.aux != kContStructArray)) {
    return kErrWrongType;
  }
  const int32_t desc = ctx->descTop - kDescWords * (position + 1);
  const int64_t dataAt = DataAt(ctx, position) - ctx->dataBase;
  ColumnCursor* c = ColumnCursorAt(ctx, desc, dataAt);
  const bool follows = c->ctx == ctx && c->desc == desc && c->data == dataAt &&
                       c->column == column - 1 && c->cells == d.cells && c->aux == d.aux &&
                       c->rows == rows;
  c->ctx = nullptr;  // trusted again once the column is found
  if (!follows) {
    const Status status = StartColumnWalk(d, DataAt(ctx, position), column, rows, c);
    if (status != 0) return status;
  } else if (column > c->columns) {
    return kErrIndexOutOfRange;
  }
  // The offsets of the column's elements, gathered as an index gathers them.
  const int32_t dims[2] = {rows, 1};
  void* table = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, 4, false, &table);
  if (status != 0) return status;
  const double* data = DataAt(ctx, position + 1);
  int32_t* offsets = static_cast<int32_t*>(table);
  CountContainerRecordVisits(int64_t{rows} * c->per);
  for (int32_t i = 0; i < rows; ++i) {
    const int64_t run = RunOfRecords(data, d.cells, c->next[i], c->per);
    if (run < 0) {
      PopValues(ctx, 1);
      return kErrWrongType;
    }
    offsets[i] = c->next[i];
    c->next[i] = static_cast<int32_t>(c->next[i] + run);
  }
  c->ctx = ctx;
  c->desc = desc;
  c->data = dataAt;
  c->cells = d.cells;
  c->aux = d.aux;
  c->rows = rows;
  c->column = column;
  status = MachineHooks().gatherElements(ctx, position + 1, d.aux == kContCell ? -1 : c->per);
  if (status != 0) PopValues(ctx, 1);
  return status;
}

}  // namespace kx
