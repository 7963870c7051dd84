// Indexed assignment through references, and subsasgn.
//
// Arrays are written in place in the variable's block unless they must be
// rebuilt (growth, complexity, a new variable); containers are rebuilt on
// the stack from a copy (element records taken by absolute offsets) and
// stored back whole. Repeated positions in one assignment are
// written in selection order, so the last one wins.
#include "engine/machine/assign.h"

#include <cstring>

#include "engine/values/break_poll.h"
#include "engine/machine/column_room.h"
#include "engine/values/containers.h"
#include "engine/machine/created_records.h"
#include "engine/machine/context.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/index.h"
#include "engine/values/push.h"
#include "engine/machine/complex_gap.h"
#include "engine/machine/value_room.h"
#include "engine/machine/ref.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine/vars.h"

namespace kx {

namespace {

struct StackMark {
  int32_t desc;
  int32_t data;
};


bool IsContainerKind(const ValueDescriptor& d, int32_t kind) {
  return d.flags == kFlagContainer && d.aux == kind;
}

bool IsIndexableContainer(const ValueDescriptor& d) {
  return d.flags == kFlagContainer && d.aux >= kContList && d.aux <= kContStructArray;
}

// A variable or element that the failing assignment created holds [] (the
// record of an element's creation then takes the element back).
void EmptyCreatedTarget(InterpreterContext* ctx, RefTarget* t) {
  // The assignment's own error stands.
  if (t->created && CheckTarget(ctx, *t) == 0) (void)StoreEmptyValue(ctx, t, kFlagPlain, 0);
}

// An error of the assignment: named after the variable, and a variable the
// assignment created is left holding [].
Status Fail(InterpreterContext* ctx, RefTarget* t, Status code, int32_t index) {
  EmptyCreatedTarget(ctx, t);
  return RaiseVariableError(ctx, code, t->variable, 0, index);
}

// A value sequence as right-hand side stands for its only value.
Status SingleRightHandSide(InterpreterContext* ctx, int rhsPosition) {
  const ValueDescriptor v = *DescAt(ctx, rhsPosition);
  if (v.flags != kFlagContainer || v.aux != kContValueSequence) return kOk;
  RollValues(ctx, rhsPosition + 1, 1);
  int32_t count = 0;
  const Status status = ExplodeTopContainer(ctx, &count);
  if (status != 0) return status;
  if (count != 1) {
    PopValues(ctx, count);
    return kErrFreeListAssignment;
  }
  BuryTopValue(ctx, rhsPosition + 1);
  return kOk;
}

// The element an assignment grows where it lies (InPlaceGrowth).
struct GrowingRecord {
  InterpreterContext* ctx;
  RefTarget* t;
};

// The growing matrix's rows laid end to end (column_room.h).
void SettleGrowingRecord(void* user) {
  auto* g = static_cast<GrowingRecord*>(user);
  const ValueRoom* r = OpenRoomOf(g->ctx, g->t->block);
  if (r != nullptr && r->kind == kRoomColumns) CloseRoomOf(g->ctx, g->t->block);
}

bool GrowingRecordByColumns(void* user, int32_t ndims, const int32_t* dims) {
  auto* g = static_cast<GrowingRecord*>(user);
  ArrayLayout old;
  return ReadArrayLayout(TargetDescriptor(g->ctx, *g->t),
                         TargetRecord(g->ctx, *g->t) + kElementHeaderCells, &old) == 0 &&
         GrowsByColumns(g->ctx, *g->t, old, ndims, dims);
}

// Cells of an array of the given class and size: a plain matrix holds its
// elements only (the real parts, then the imaginary ones), a typed array its
// header and the elements' bytes.
int64_t ArrayCells(const ArrayLayout& old, int32_t ndims, int64_t numel) {
  const int64_t parts = old.complex ? 2 : 1;
  if (old.kind < 0) return parts * numel;
  return ArrayHeaderCells(ndims) + (parts * numel * old.elementBytes + 7) / 8;
}

// The complex array of *t grows to numel elements (cells data cells): in
// the gap between its parts when it is a variable's whole value, else its
// record grows and the imaginary part moves behind the real part.
Status GrowComplexRecord(InterpreterContext* ctx, RefTarget* t, const ArrayLayout& old,
                         int32_t ndims, int64_t numel, int32_t cells) {
  const int32_t header = old.kind < 0 ? 0 : ArrayHeaderCells(ndims);
  const ComplexGrowth g{t->offset + kElementHeaderCells + header, old.elementBytes, old.numel,
                        numel, cells};
  Status status = MakeTargetWritable(ctx, t);
  if (status != 0) return status;
  bool done = false;
  status = GrowComplexInGap(ctx, t->holder, &t->block, t->offset, g, &done);
  if (status != 0 || done) return status;
  status = ResizeElementRecord(ctx, t, cells);
  if (status != 0) return status;
  auto* real = reinterpret_cast<uint8_t*>(TargetRecord(ctx, *t) + kElementHeaderCells + header);
  const int64_t kept = old.numel * old.elementBytes;
  const int64_t part = numel * old.elementBytes;
  std::memmove(real + part, real + kept, static_cast<size_t>(kept));
  std::memset(real + kept, 0, static_cast<size_t>(part - kept));
  std::memset(real + part + kept, 0, static_cast<size_t>(part - kept));
  return kOk;
}

// Makes the designated real array ndims x dims: its record grows (its block
// keeping room to grow further, heap.h), the new elements are zero and the
// size is written into the descriptor or the array header.
Status GrowArrayRecord(void* user, int32_t ndims, const int32_t* dims, ArrayLayout* grown) {
  auto* g = static_cast<GrowingRecord*>(user);
  ArrayLayout old;
  Status status = ReadArrayRecord(g->ctx, *g->t, &old);
  if (status != 0) return status;
  int64_t numel = 1;
  for (int32_t j = 0; j < ndims; ++j) numel *= dims[j];
  const int64_t cells = ArrayCells(old, ndims, numel);
  const bool floating = old.code == kElemDouble || old.code == kElemSingle || old.complex;
  const int64_t limit = floating ? kMaxFloatElements : kMaxIntegerElements;
  if (numel > limit || cells > INT32_MAX) return kErrVarOverflow;
  if (GrowsByColumns(g->ctx, *g->t, old, ndims, dims)) {
    return GrowColumnsInRoom(g->ctx, g->t, old, dims[1], grown);
  }
  SettleGrowingRecord(user);  // the rows end to end before they grow
  status = old.complex
               ? GrowComplexRecord(g->ctx, g->t, old, ndims, numel, static_cast<int32_t>(cells))
               : ResizeElementRecord(g->ctx, g->t, static_cast<int32_t>(cells));
  if (status != 0) return status;
  double* record = TargetRecord(g->ctx, *g->t);
  double* data = record + kElementHeaderCells;
  if (old.kind < 0) {
    const ElementHeader h = ReadRecordHeader(record);
    WriteRecordHeader(record, h.flags, h.cells, numel == 0 ? 0 : dims[1], h.key);
  } else {
    uint8_t* elements = static_cast<uint8_t*>(WriteArrayHeader(data, old.code, ndims, dims));
    if (!old.complex) {
      const int64_t kept = old.numel * old.elementBytes;
      const int64_t bytes = (cells - ArrayHeaderCells(ndims)) * 8;
      std::memset(elements + kept, 0, static_cast<size_t>(bytes - kept));
    }
  }
  return ReadArrayRecord(g->ctx, *g->t, grown);
}

// x(...) = v on a numeric, char or logical element (view), or on an absent
// one (view null: a new variable or element).
Status AssignArray(InterpreterContext* ctx, RefTarget* t, const ArrayLayout* view, int32_t n,
                   int32_t mask, int rhsPosition) {
  const StackMark mark{ctx->descTop, ctx->dataTop};
  GrowingRecord record{ctx, t};
  if (ValueHasNoElement(*DescAt(ctx, rhsPosition), DataAt(ctx, rhsPosition))) {
    if (view != nullptr) SettleGrowingRecord(&record);
    ArrayLayout empty{};
    empty.code = kElemDouble;
    empty.kind = -1;
    empty.elementBytes = 8;
    empty.ndims = 2;
    const ArrayLayout& target = view != nullptr ? *view : empty;
    DeletionPlan plan;
    Status status = PrepareDeletion(ctx, target.ndims, target.dims, n, mask, 0, &plan);
    if (status != 0) return Fail(ctx, t, status, plan.badIndex);
    if (plan.action == DeletionPlan::kDeleteNothing) {
      return view == nullptr ? StoreEmptyValue(ctx, t, kFlagPlain, 0) : kOk;
    }
    status = PushRemainingElements(ctx, target, plan);
    if (status == 0) status = StoreValueInTarget(ctx, t, 0);
    ctx->descTop = mark.desc;
    ctx->dataTop = mark.data;
    return status == 0 ? kOk : Fail(ctx, t, status, -1);
  }
  bool replaced = false;
  int32_t badIndex = -1;
  const InPlaceGrowth growth{&GrowArrayRecord, &record, &GrowingRecordByColumns,
                             &SettleGrowingRecord};
  Status status = AssignSubarray(ctx, view, n, mask, 0, rhsPosition, &replaced, &badIndex,
                                 view != nullptr ? &growth : nullptr);
  if (status != 0) return Fail(ctx, t, status, badIndex);
  if (!replaced) return kOk;
  status = StoreValueInTarget(ctx, t, 0);
  PopValues(ctx, 1);
  return status == 0 ? kOk : Fail(ctx, t, status, -1);
}

// The element records of a list or cell v, taken one by one in selection
// order for the positions they go to in an offset table.
struct Replacement {
  int32_t* table;           // absolute offsets of the new container's elements
  const double* next;       // the record of v for the next position
  bool single;              // v has one element, written everywhere
  const double* stackBase;  // offsets count from here
};

void PlaceReplacement(int64_t offset, void* user) {
  auto* r = static_cast<Replacement*>(user);
  r->table[offset] = static_cast<int32_t>(r->next - r->stackBase);
  if (!r->single) r->next += kElementHeaderCells + ReadRecordHeader(r->next).cells;
}

// x(...) = v and x(...) = [] on a list, structure, cell or structure array.
Status AssignContainer(InterpreterContext* ctx, RefTarget* t, int32_t n, int32_t mask,
                       int rhsPosition) {
  const StackMark mark{ctx->descTop, ctx->dataTop};
  auto finish = [&](Status status) {
    ctx->descTop = mark.desc;
    ctx->dataTop = mark.data;
    return status;
  };
  Status status = PushTargetValue(ctx, *t);  // the container C on top
  if (status != 0) return status;
  const int vPosition = rhsPosition + 1;
  const ValueDescriptor c = *DescAt(ctx, 0);
  ContainerIndexSize size;
  status = ReadContainerIndexSize(c, DataAt(ctx, 0), &size);
  if (status != 0) return finish(kErrWrongArgType);
  const int32_t fields = size.kind == kContStruct        ? size.records
                         : size.kind == kContStructArray ? size.fields
                                                         : -1;
  const ValueDescriptor v = *DescAt(ctx, vPosition);
  if (ValueHasNoElement(v, DataAt(ctx, vPosition))) {
    // Deletion: the offset table of C loses the deleted elements, and the
    // records it still names are gathered.
    status = BuildElementOffsetTable(ctx, 0, false);
    if (status != 0) return finish(status);
    ArrayLayout table;
    (void)ReadArrayLayout(*DescAt(ctx, 0), DataAt(ctx, 0), &table);  // the offset table just built
    DeletionPlan plan;
    status = PrepareDeletion(ctx, size.ndims, size.dims, n, mask, 2, &plan);
    if (status != 0) {
      (void)finish(kOk);  // only drops the working values: the failure follows
      return Fail(ctx, t, status, plan.badIndex);
    }
    if (plan.action == DeletionPlan::kDeleteNothing) return finish(kOk);
    if (plan.action == DeletionPlan::kDeleteAll && size.kind == kContCell) {
      const int32_t zero[2] = {0, 0};
      status = PushEmptyCellArray(ctx, 2, zero);
    } else {
      status = PushRemainingElements(ctx, table, plan);
      if (status == 0) status = GatherElements(ctx, 2, fields);
      if (status == 0 && size.kind == kContList && DescAt(ctx, 0)->aux == kContCell) {
        status = ReshapeTopContainer(ctx, 0, nullptr);
      }
    }
    if (status == 0) status = StoreValueInTarget(ctx, t, 0);
    return finish(status);
  }
  if (v.flags != kFlagContainer || (size.kind != kContList && size.kind != kContCell) ||
      (v.aux != kContList && v.aux != kContCell)) {
    (void)finish(kOk);  // only drops the working values: the failure follows
    return Fail(ctx, t, kErrWrongArgType, -1);
  }
  ContainerIndexSize vs;
  status = ReadContainerIndexSize(v, DataAt(ctx, vPosition), &vs);
  if (status != 0) return finish(kErrWrongArgType);
  ResolvedSubscripts r;
  status = ResolveSubscripts(ctx, {size.ndims, size.dims}, {vs.ndims, vs.dims}, {n, mask, 1},
                             kResolveGrowth, &r);
  if (status != 0) {
    (void)finish(kOk);  // only drops the working values: the failure follows
    return Fail(ctx, t, status, r.badIndex);
  }
  if (vs.numel != 1 && vs.numel != r.total) {
    (void)finish(kOk);  // only drops the working values: the failure follows
    return Fail(ctx, t, kErrIncompAsgnSize, -1);
  }
  // The base container: C, or C rebuilt with the grown size as a cell.
  int basePosition = 1;
  if (r.grows) {
    status = BuildGrownContainer(ctx, c, DataAt(ctx, 1), r.newNdims, r.newDims);
    if (status != 0) return finish(status);
    basePosition = 0;
  }
  status = BuildElementOffsetTable(ctx, basePosition, true);
  if (status != 0) return finish(status);
  ArrayLayout table;
  (void)ReadArrayLayout(*DescAt(ctx, 0), DataAt(ctx, 0), &table);  // the offset table just built
  if (r.total > 0) {
    Replacement rep{};
    rep.table = reinterpret_cast<int32_t*>(table.re);
    rep.next = vs.first;
    rep.single = vs.numel == 1;
    rep.stackBase = ctx->dataBase;
    VisitSelectedOffsets(r, table.ndims, table.dims, &PlaceReplacement, &rep);
  }
  status = GatherElements(ctx, -1, -1);
  if (status == 0 && size.kind == kContList && !r.grows && DescAt(ctx, 0)->aux == kContCell) {
    status = ReshapeTopContainer(ctx, 0, nullptr);
  }
  if (status == 0) status = StoreValueInTarget(ctx, t, 0);
  return finish(status);
}

// The selected offsets of an assignment written element by element, in
// selection order.
struct SelectedOffsets {
  static constexpr int32_t kMost = 64;
  int64_t at[kMost];
  int32_t count = 0;
};

void KeepOffset(int64_t offset, void* user) {
  auto* selected = static_cast<SelectedOffsets*>(user);
  if (selected->count < SelectedOffsets::kMost) selected->at[selected->count] = offset;
  ++selected->count;
}

// Whether every element of the list or cell v (size vs) goes without a
// name: a named element goes with its name, which the rebuild copies.
bool HasUnnamedElements(const ContainerIndexSize& vs) {
  const double* record = vs.first;
  for (int32_t e = 0; e < vs.numel; ++e) {
    const ElementHeader h = ReadRecordHeader(record);
    if (h.key != 0) return false;
    record += kElementHeaderCells + h.cells;
  }
  return true;
}

// x(...) = {v ...} on a list or cell array: each selected element written
// as x{...} = v writes it, where it lies (the same size in place, another
// size through the container's gap, growth at its end with room to spare),
// instead of the container rebuilt: for one element anywhere, or a few
// elements of the variable's value whose size stays or grows at the end of
// its storage (`x(end+1, :) = {a, b, c}`). The size, and any error, come
// from the same resolution of the subscripts as the rebuild's; *done is
// false for any other form (nothing changed then).
Status AssignElementsInPlace(InterpreterContext* ctx, RefTarget* t, int32_t n, int32_t mask,
                             int rhsPosition, bool* done) {
  *done = false;
  const ValueDescriptor v = *DescAt(ctx, rhsPosition);
  if (t->created || v.flags != kFlagContainer || (v.aux != kContList && v.aux != kContCell)) {
    return kOk;
  }
  ContainerIndexSize vs;
  if (ReadContainerIndexSize(v, DataAt(ctx, rhsPosition), &vs) != 0 || vs.numel < 1 ||
      vs.numel > SelectedOffsets::kMost || !HasUnnamedElements(vs)) {
    return kOk;
  }
  const int32_t vFirst = static_cast<int32_t>(vs.first - DataAt(ctx, rhsPosition));
  ContainerIndexSize size;
  if (TargetContainerSize(ctx, *t, &size) != 0) return kOk;
  const StackMark mark{ctx->descTop, ctx->dataTop};
  ResolvedSubscripts r;
  if (ResolveSubscripts(ctx, {size.ndims, size.dims}, {vs.ndims, vs.dims}, {n, mask, 0},
                        kResolveGrowth, &r) != 0) {
    return kOk;  // the rebuild raises the error
  }
  SelectedOffsets selected;
  const bool fits =
      r.total >= 1 && r.total <= SelectedOffsets::kMost && (vs.numel == 1 || vs.numel == r.total) &&
      (r.total == 1 ||
       (t->offset == 0 && (!r.grows || GrowthKeepsPlaces(size.ndims, size.dims, r.newDims))));
  if (fits) {
    VisitSelectedOffsets(r, r.grows ? r.newNdims : size.ndims, r.grows ? r.newDims : size.dims,
                         &KeepOffset, &selected);
  }
  const bool grows = r.grows;
  int32_t newNdims = r.newNdims;
  int32_t newDims[kMaxDims];
  for (int32_t j = 0; grows && j < newNdims; ++j) newDims[j] = r.newDims[j];
  ctx->descTop = mark.desc;
  ctx->dataTop = mark.data;
  if (!fits || selected.count != r.total) return kOk;
  *done = true;
  if (grows) NoteCreation(ctx, t, &size);
  Status status = grows ? GrowContainerRecord(ctx, t, newNdims, newDims) : kOk;
  const int32_t container = t->offset;
  int32_t from = vFirst;
  for (int32_t j = 0; j < selected.count && status == 0; ++j) {
    // Each element is reached from the container, which stays at its
    // place: the value's root, or the one element written.
    t->offset = container;
    status = NavigateToElementAt(ctx, t, selected.at[j]);
    int32_t next = 0;
    if (status == 0) status = PushContainerRecordAt(ctx, rhsPosition, from, &next);
    if (status != 0) break;
    if (vs.numel > 1) from = next;
    status = StoreValueInTarget(ctx, t, 0);
    PopValues(ctx, 1);
  }
  return status;
}

}  // namespace

Status AssignIndexed(InterpreterContext* ctx, RefTarget* t, int32_t n, int32_t colonMask,
                     int rhsPosition) {
  if (!HasStackValues(ctx, rhsPosition + 1)) return kErrIllegal;
  const int32_t mask = n <= 0 ? 0 : colonMask & ((1 << n) - 1);
  if (DescAt(ctx, rhsPosition)->flags == kFlagVoid) return kOk;  // nothing to assign
  Status status = SingleRightHandSide(ctx, rhsPosition);
  if (status != 0) return status;
  // Arrays are written in place: into a block of the variable's own.
  status = MakeTargetWritable(ctx, t);
  if (status != 0) return status;
  ValueDescriptor d = TargetDescriptor(ctx, *t);
  if (IsContainerKind(d, kContList) || IsContainerKind(d, kContCell)) {
    bool done = false;
    status = AssignElementsInPlace(ctx, t, n, mask, rhsPosition, &done);
    if (status != 0 || done) return status;
  }
  const ValueDescriptor v = *DescAt(ctx, rhsPosition);
  if (t->created) {
    // A just-created variable or element: an array is assigned as to an
    // absent one, a container as to an empty list.
    if (v.flags != kFlagContainer) return AssignArray(ctx, t, nullptr, n, mask, rhsPosition);
    if (!IsContainerKind(d, kContList)) {
      status = StoreEmptyValue(ctx, t, kFlagContainer, kContList);
      if (status != 0) return status;
      d = TargetDescriptor(ctx, *t);
    }
  }
  if (IsIndexableContainer(d)) {
    // The container is rebuilt whole: its copies and tables ask the stop
    // test between blocks, the running call's or else one of its own (the
    // break key, untrusted code's budget).
    const auto rebuild = [&] { return AssignContainer(ctx, t, n, mask, rhsPosition); };
    return tKernelStop != nullptr ? rebuild() : RunWithKernelStop(ctx, rebuild);
  }
  if (d.flags == kFlagContainer) return kErrWrongArgType;  // objects: the class's subsasgn
  ArrayLayout view;
  status = ReadArrayRecord(ctx, *t, &view);
  if (status != 0) return status;
  return AssignArray(ctx, t, &view, n, mask, rhsPosition);
}

Status setvarindfromref(InterpreterContext* ctx, int32_t n, int32_t colonMask) {
  int32_t k = 0;
  Status status = CheckIndexArguments(ctx, colonMask, n, true, &k);
  if (status == kErrBadIndexType || status == kErrNonIntegerIndex ||
      status == kErrIndexOutOfRange) {
    // Named after the variable when the reference below is sound.
    RefTarget t;
    if (ReadReference(ctx, k, &t) == 0) return RaiseVariableError(ctx, status, t.variable, 0, -1);
  }
  if (status != 0) return status;
  if (!HasStackValues(ctx, k + 2)) return kErrIllegal;
  const ValueDescriptor below = *DescAt(ctx, k);
  if (below.flags == kFlagContainer && below.aux == kContValueSequence) return kErrValueSeqAsgn;
  RefTarget t;
  status = ReadReference(ctx, k, &t);
  if (status != 0) return status;
  status = AssignIndexed(ctx, &t, n, colonMask, k + 1);
  if (status != 0) {
    // Also an error raised before the assignment began (a spread right-hand
    // side of other than one value) leaves no list placeholder behind.
    EmptyCreatedTarget(ctx, &t);
    return status;
  }
  ForgetCreation(ctx, t);
  PopValues(ctx, k + 2);
  return kOk;
}

Status subsasgn(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 3)) return kErrIllegal;
  char type[3];
  Status status = DefaultSubscriptType(*DescAt(ctx, 2), DataAt(ctx, 2), type);
  if (status != 0) return status;
  RollValues(ctx, 2, 1);  // a, v, s
  status = TakeSubscriptType(ctx, type);
  if (status != 0) return status;
  const bool field = std::strcmp(type, ".") == 0;
  const bool paren = std::strcmp(type, "()") == 0;
  if (!field && !paren && std::strcmp(type, "{}") != 0) return kErrUnknownOpt;
  // a goes into a block of its own, assigned through a reference to it.
  RollValues(ctx, 3, 1);  // v, subs, a
  int32_t block = -1;
  status = PopValueIntoNewBlock(ctx, &block);
  if (status != 0) return status;
  int32_t holder = block;
  auto release = [&](Status result) {
    ReleaseHolderValue(ctx, holder);
    return result;
  };
  status = WritableCells(ctx, &holder, nullptr);
  if (status != 0) return release(status);
  RefTarget t;
  t.holder = &holder;
  t.block = holder;
  t.write = true;
  if (field) {
    KeyId key = 0;
    status = PopFieldNameKey(ctx, kErrWrongType, &key);
    if (status != 0) return release(status);
    bool asValue = false;
    status = NavigateToField(ctx, &t, key, 0, &asValue);
    if (status == 0 && asValue) status = kErrValueSeqAsgn;
    if (status == 0) status = StoreValueInTarget(ctx, &t, 0);
    if (status != 0) return release(status);
    PopValues(ctx, 1);
  } else {
    int32_t n = 0;
    int32_t mask = 0;
    status = SpreadSubscripts(ctx, &n, &mask);
    int32_t k = 0;
    if (status == 0) status = CheckIndexArguments(ctx, mask, n, false, &k);
    if (status != 0) return release(status);
    if (paren) {
      status = AssignIndexed(ctx, &t, n, mask, k);
      if (status != 0) return release(status);
      PopValues(ctx, k + 1);
    } else {
      bool asValue = false;
      status = NavigateToElement(ctx, &t, n, mask, k, false, 0, &asValue);
      if (status == 0 && asValue) status = kErrValueSeqAsgn;
      if (status != 0) return release(status);
      PopValues(ctx, k);
      status = StoreValueInTarget(ctx, &t, 0);
      if (status != 0) return release(status);
      PopValues(ctx, 1);
    }
  }
  status = PushVarBlockValue(ctx, holder, -1);
  return release(status);
}

}  // namespace kx
