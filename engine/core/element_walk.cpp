// Walks over the elements of containers on the stack: the cursors kept
// per thread and the step that pushes the next element.
//
// A cursor names its value by place (the descriptor's and the data's
// position in the stacks), its cells and kind, and holds the element taken
// last and the offsets of its record and of the record after it. A cursor
// is trusted only for the step right after the one that wrote it, and only
// while the record it holds still ends where the next one begins; each
// step rewrites the cursor of its place, so a container that takes the
// place of another (a new loop there) starts with a step that reads the
// layout.
#include "engine/core/element_walk.h"

#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/element_index.h"
#include "engine/core/value.h"

namespace kx {

namespace {

struct WalkCursor {
  const InterpreterContext* ctx = nullptr;
  int32_t desc = -1;  // descriptor words below the value's descriptor
  int64_t data = -1;  // data cells below the value's data
  int32_t cells = 0;
  int32_t aux = 0;
  int32_t numel = 0;
  int32_t step = 0;   // the element taken last (from 1)
  int32_t taken = 0;  // cell offset of its record in the value's data
  int32_t next = 0;   // cell offset of the record after it
};

// Walks at once: nested loops over containers, the operands of one map.
constexpr int kWalkCursors = 8;

thread_local WalkCursor tCursors[kWalkCursors];
thread_local int tNextCursor = 0;

WalkCursor* CursorAt(const InterpreterContext* ctx, int32_t desc, int64_t data) {
  for (WalkCursor& c : tCursors) {
    if (c.ctx == ctx && c.desc == desc && c.data == data) return &c;
  }
  return nullptr;
}

// The offset of the record of element `step` from the cursor of the step
// before; false when there is no such cursor or it does not fit the value.
bool FollowCursor(const WalkCursor* c, const ValueDescriptor& d, const double* data, int32_t step,
                  int32_t* offset, int32_t* numel) {
  if (c == nullptr || c->step != step - 1 || c->cells != d.cells || c->aux != d.aux) return false;
  if (c->taken < 0 || c->next < c->taken || c->next > d.cells ||
      d.cells - c->taken < kElementHeaderCells) {
    return false;
  }
  const int32_t length = ReadRecordHeader(data + c->taken).cells;
  if (length < 0 || int64_t{c->taken} + kElementHeaderCells + length != c->next) return false;
  *offset = c->next;
  *numel = c->numel;
  return true;
}

// The offset of the record of element `step` found by reading the layout
// (which checks every record) and walking the records before it.
int WalkToElement(const ValueDescriptor& d, double* data, int32_t step, int32_t* offset,
                  int32_t* numel) {
  ContainerLayout layout;
  const int status = ReadContainerLayout(d, data, kFamilyListCell, &layout);
  if (status != 0) return status;
  *numel = layout.numel;
  if (step < 1 || step > layout.numel) return kErrIndexOutOfRange;
  int32_t at = static_cast<int32_t>(layout.first - data);
  CountContainerRecordVisits(step - 1);
  for (int32_t k = 1; k < step; ++k) at += kElementHeaderCells + ReadRecordHeader(data + at).cells;
  *offset = at;
  return 0;
}

void KeepCursor(WalkCursor* c, const WalkCursor& cursor) {
  if (c == nullptr) {
    c = &tCursors[tNextCursor];
    tNextCursor = (tNextCursor + 1) % kWalkCursors;
  }
  *c = cursor;
}

}  // namespace

int PushElementInOrder(InterpreterContext* ctx, int position, int32_t step, int32_t* count) {
  if (position < 0 || int64_t{3} * (position + 1) > ctx->descTop) return kErrWrongType;
  ValueDescriptor* live = DescAt(ctx, position);
  ValueDescriptor d = *live;
  d.flags &= 127;
  if (d.flags != kFlagContainer || (d.aux != kContList && d.aux != kContCell) || d.cells < 0) {
    return kErrWrongType;
  }
  double* data = DataAt(ctx, position);
  const int32_t desc = ctx->descTop - 3 * (position + 1);
  const int64_t dataAt = data - ctx->dataBase;
  WalkCursor* cursor = CursorAt(ctx, desc, dataAt);
  int32_t offset = 0;
  int32_t numel = 0;
  if (!FollowCursor(cursor, d, data, step, &offset, &numel)) {
    if (cursor != nullptr) cursor->ctx = nullptr;  // stale
    const int status = WalkToElement(d, data, step, &offset, &numel);
    *count = numel;
    if (status != 0) return status;
  } else if (step > numel) {
    *count = numel;
    return kErrIndexOutOfRange;
  }
  *count = numel;
  // The push checks the value's type: its other flag bits are set aside.
  const int32_t flags = live->flags;
  live->flags = d.flags;
  int32_t next = 0;
  const int status = PushContainerRecordAt(ctx, position, offset, &next);
  DescAt(ctx, status == 0 ? position + 1 : position)->flags = flags;
  if (status != 0) return status;
  KeepCursor(cursor, WalkCursor{ctx, desc, dataAt, d.cells, d.aux, numel, step, offset, next});
  return 0;
}

}  // namespace kx
