// The records of what write references create in their variables, and
// taking them back when a statement fails (created_records.h).
#include "engine/machine/created_records.h"

#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/element_index.h"
#include "engine/values/frame_record.h"
#include "engine/machine/frames.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/value_room.h"

namespace kx {

namespace {

// Whether the value of descriptor words d and data cells `data` is a
// write reference that carries `serial`.
bool IsReferenceWithSerial(const int32_t* d, const double* data, uint32_t serial) {
  if (d[0] != kFlagVariableReference || d[1] != kReferenceCells) return false;
  const uint8_t* words = reinterpret_cast<const uint8_t*>(data);
  return static_cast<uint32_t>(LoadI32(words + 4 * kRefSpare)) == serial;
}

// Whether the reference of record r still lies on the running value stack
// where it lay, carrying r's serial.
bool ReferenceStays(InterpreterContext* ctx, const CreatedRecord& r) {
  if (r.state != ctx->runningState || r.at < 0 || r.at > ctx->descTop - kDescWords || r.data < 0 ||
      r.data > ctx->dataTop - kReferenceCells) {
    return false;
  }
  return IsReferenceWithSerial(ctx->descBase + r.at, ctx->dataBase + r.data, r.serial);
}

// A slot for a new record: an empty one, else one whose reference has left
// the running stack without its statement storing (read as a value
// instead); null when every slot is in use.
CreatedRecord* FreeSlot(InterpreterContext* ctx) {
  for (CreatedRecord& r : ctx->createdRecords) {
    if (r.serial == 0) return &r;
  }
  for (CreatedRecord& r : ctx->createdRecords) {
    if (r.state == ctx->runningState && !ReferenceStays(ctx, r)) return &r;
  }
  return nullptr;
}

bool IsSizedKind(int32_t kind) { return kind == kContCell || kind == kContStructArray; }

// The end of the first `count` records of a container's data (cells
// data cells); -1 when it has fewer.
int64_t FirstRecordsEnd(const double* data, int32_t cells, int64_t count) {
  int64_t at = 0;
  for (int64_t k = 0; k < count; ++k) {
    if (at + kElementHeaderCells > cells) return -1;
    const int32_t inner = ReadRecordHeader(data + at).cells;
    if (inner < 0 || at + kElementHeaderCells + inner > cells) return -1;
    at += kElementHeaderCells + int64_t{inner};
  }
  return at;
}

// The records of the structure (or part of an object) t designates, of
// `cells` data cells. A long one is counted by its element index, which
// follows the fields appended to it: a structure that gains a field at
// each statement is not walked whole at each.
int32_t CountFieldRecords(InterpreterContext* ctx, const RefTarget& t, int32_t cells) {
  ElementIndex index;
  if (FindElementIndex(ctx, t.block, t.offset, true, &index)) return index.records;
  const double* data = TargetRecord(ctx, t) + kElementHeaderCells;
  int32_t records = 0;
  for (int64_t at = 0; at < cells; ++records) {
    at += kElementHeaderCells + int64_t{ReadRecordHeader(data + at).cells};
  }
  return records;
}

// The shape of the container t designates into note.
bool ReadShape(InterpreterContext* ctx, const RefTarget& t, const ContainerIndexSize* size,
               CreatedRecord* note) {
  const ValueDescriptor d = TargetDescriptor(ctx, t);
  if (d.flags != kFlagContainer) return false;
  note->kind = d.aux;
  if (d.aux != kContList && !IsSizedKind(d.aux)) {
    // A structure, or a part of an object: its fields are its records.
    note->ndims = 2;
    note->dims[0] = note->dims[1] = 1;
    note->fields = CountFieldRecords(ctx, t, d.cells);
    return true;
  }
  ContainerIndexSize read;
  if (size == nullptr) {
    if (TargetContainerSize(ctx, t, &read) != 0) return false;
    size = &read;
  }
  note->ndims = size->ndims;
  for (int32_t j = 0; j < size->ndims; ++j) note->dims[j] = size->dims[j];
  note->fields = size->fields;
  return true;
}

int32_t OldDim(const CreatedRecord& r, int32_t j) { return j < r.ndims ? r.dims[j] : 1; }

// Walks the elements of a cell or structure array in storage order,
// calling visit(from, length, keep) for each record of each element (keep:
// the element lies inside r's size and the record is one of r's fields).
// False when a record runs past the data.
template <typename Visit>
bool WalkGrownRecords(const double* data, int32_t cells, const ContainerIndexSize& now, int32_t per,
                      const CreatedRecord& r, Visit&& visit) {
  const int32_t oldPer = r.kind == kContStruct || r.kind == kContStructArray ? r.fields : 1;
  int32_t order[kMaxDims];
  order[0] = 1;
  order[1] = 0;
  for (int32_t j = 2; j < now.ndims; ++j) order[j] = j;
  int32_t c[kMaxDims] = {};
  int64_t from = now.first - data;
  for (int64_t e = 0; e < now.numel; ++e) {
    bool inside = true;
    for (int32_t j = 0; j < now.ndims; ++j) inside = inside && c[j] < OldDim(r, j);
    for (int32_t f = 0; f < per; ++f) {
      const int64_t length = FirstRecordsEnd(data + from, static_cast<int32_t>(cells - from), 1);
      if (length < 0) return false;
      visit(from, length, inside && f < oldPer);
      from += length;
    }
    for (int32_t o = 0; o < now.ndims; ++o) {
      const int32_t j = order[o];
      if (++c[j] < now.dims[j]) break;
      c[j] = 0;
    }
  }
  return true;
}

// The values of the dimension record of a cell or structure array of r's shape
// (the dimensions, and the fields of a structure array): their count.
int32_t SizeValues(const CreatedRecord& r, int32_t* values) {
  for (int32_t j = 0; j < r.ndims; ++j) values[j] = r.dims[j];
  if (r.kind != kContStructArray) return r.ndims;
  values[r.ndims] = r.fields;
  return r.ndims + 1;
}

// A cell or structure array grown from r's shape (a list grown into a
// cell, a structure into a structure array, fields added to every
// structure): its data laid out as r's shape again, the elements and fields
// r did not have left out; the data cells it keeps, or -1 when the
// container cannot have grown from r's shape.
int64_t CompactToShape(double* data, const ValueDescriptor& d, const CreatedRecord& r) {
  ContainerIndexSize now;
  if (ReadContainerIndexSize(d, data, &now) != 0) return -1;
  const bool structs = r.kind == kContStruct || r.kind == kContStructArray;
  if (now.kind != (structs ? kContStructArray : kContCell) ||
      (!structs && r.kind != kContList && r.kind != kContCell) || r.ndims > now.ndims ||
      (structs && r.fields > now.fields)) {
    return -1;
  }
  for (int32_t j = 0; j < now.ndims; ++j) {
    if (OldDim(r, j) > now.dims[j]) return -1;
  }
  const int32_t per = structs ? now.fields : 1;
  int32_t values[kMaxDims + 1];
  const int32_t m = SizeValues(r, values);
  const int64_t sizeCells = IsSizedKind(r.kind) ? kElementHeaderCells + DimensionRecordCells(m) : 0;
  if (sizeCells > now.first - data ||
      !WalkGrownRecords(data, d.cells, now, per, r, [](int64_t, int64_t, bool) {})) {
    return -1;
  }
  int64_t to = sizeCells;
  // The records were walked whole above: the walk that moves them cannot fail.
  (void)WalkGrownRecords(data, d.cells, now, per, r, [&](int64_t from, int64_t length, bool keep) {
    if (!keep) return;
    std::memmove(data + to, data + from, static_cast<size_t>(length) * 8);
    to += length;
  });
  if (IsSizedKind(r.kind)) WriteDimensionRecord(data, m, values);
  return to;
}

// The container x designates gets r's shape again.
Status RestoreShape(InterpreterContext* ctx, RefTarget* x, const CreatedRecord& r) {
  const ValueDescriptor d = TargetDescriptor(ctx, *x);
  if (d.flags != kFlagContainer) return kErrIllegal;
  Status status = MakeTargetWritable(ctx, x);
  if (status != 0) return status;
  DropElementIndexesWithin(ctx, x->block, x->offset, d.cells);
  double* data = TargetRecord(ctx, *x) + kElementHeaderCells;
  int64_t cells = -1;
  if (d.aux == r.kind && !IsSizedKind(r.kind)) {
    // A list, structure or part of an object keeps its first records.
    int64_t count = r.fields;
    if (r.kind == kContList) {
      count = 1;
      for (int32_t j = 0; j < r.ndims; ++j) count *= r.dims[j];
    }
    cells = FirstRecordsEnd(data, d.cells, count);
  } else {
    cells = CompactToShape(data, d, r);
  }
  if (cells < 0) return kErrIllegal;
  status = ResizeElementRecord(ctx, x, static_cast<int32_t>(cells));
  if (status != 0) return status;
  double* record = TargetRecord(ctx, *x);
  const ElementHeader h = ReadRecordHeader(record);
  WriteRecordHeader(record, h.flags, h.cells, r.kind, h.key);
  return kOk;
}

// Takes back what the reference of record r created; false when it no
// longer leads where it led (its variable assigned anew meanwhile).
bool TakeBack(InterpreterContext* ctx, const CreatedRecord& r) {
  RefTarget t;
  if (ReadReferenceAt(ctx, r.at, r.data, &t) != 0 || !t.write || t.log != r.serial) return false;
  if (HoldsRoom(ctx, t.block)) {
    // The container's records are walked end to end; the reference follows
    // its record as the room closes.
    CloseRoomOf(ctx, t.block);
    if (ReadReferenceAt(ctx, r.at, r.data, &t) != 0) return false;
  }
  RefTarget x = t;
  x.created = false;
  if (r.variable != 0) {
    x.offset = 0;
    return StoreEmptyValue(ctx, &x, kFlagPlain, 0) == 0;
  }
  return EnclosingRecordAt(ctx, t, r.depth, &x.offset) && RestoreShape(ctx, &x, r) == 0;
}

// The reference of record r looked for among the current frame's values by
// the serial it carries, when it no longer lies where the record was made:
// an instruction that fails may have moved it (a spread right-hand side is
// rolled above it, and its values dropped, before the error is raised).
void FollowMovedReference(InterpreterContext* ctx, CreatedRecord* r) {
  const int32_t depth = ctx->frameIndex < 0 ? ctx->descTop / kDescWords : FrameStackDepth(ctx);
  int64_t data = ctx->dataTop;
  for (int32_t position = 0; position < depth; ++position) {
    const int32_t at = ctx->descTop - kDescWords * (position + 1);
    data -= DescAt(ctx, position)->cells;
    if (data < 0) return;
    if (!IsReferenceWithSerial(ctx->descBase + at, ctx->dataBase + data, r->serial)) continue;
    r->at = at;
    r->data = static_cast<int32_t>(data);
    return;
  }
}

}  // namespace

void NoteCreation(InterpreterContext* ctx, RefTarget* t, const ContainerIndexSize* size) {
  if (!t->write || t->at < 0 || t->log != 0) return;
  const bool variable = t->created && t->offset == 0;
  if (t->created && !variable) return;  // inside what a creation not recorded made
  const int32_t above = ctx->descTop - t->at;
  const int32_t position = above / kDescWords - 1;
  if (above % kDescWords != 0 || position < 0 || !HasStackValues(ctx, position + 1) ||
      DescAt(ctx, position)->flags != kFlagVariableReference) {
    return;
  }
  CreatedRecord* slot = FreeSlot(ctx);
  if (slot == nullptr) return;
  CreatedRecord note{};
  note.state = ctx->runningState;
  note.at = t->at;
  note.data = static_cast<int32_t>(DataAt(ctx, position) - ctx->dataBase);
  note.variable = variable ? 1 : 0;
  if (!variable) {
    note.depth = RecordDepth(ctx, *t);
    if (note.depth < 0 || !ReadShape(ctx, *t, size, &note)) return;
  }
  note.serial = ++ctx->createdRecordSerial;
  if (note.serial == 0) note.serial = ++ctx->createdRecordSerial;
  *slot = note;
  StoreI32(reinterpret_cast<uint8_t*>(DataAt(ctx, position)) + 4 * kRefSpare,
           static_cast<int32_t>(note.serial));
  t->log = note.serial;
}

void ForgetCreation(InterpreterContext* ctx, const RefTarget& t) {
  if (t.log == 0) return;
  for (CreatedRecord& r : ctx->createdRecords) {
    if (r.serial == t.log) r.serial = 0;
  }
}

void TakeBackCreation(InterpreterContext* ctx, const RefTarget& t) {
  if (t.log == 0) return;
  for (CreatedRecord& r : ctx->createdRecords) {
    if (r.serial != t.log) continue;
    const CreatedRecord taken = r;
    r.serial = 0;
    if (TakeBack(ctx, taken)) CloseRoomOf(ctx, kAllBlocks);
  }
}

void TakeBackCreations(InterpreterContext* ctx, int32_t from) {
  for (CreatedRecord& r : ctx->createdRecords) {
    if (r.serial != 0 && r.state == ctx->runningState && !ReferenceStays(ctx, r)) {
      FollowMovedReference(ctx, &r);
    }
  }
  bool changed = false;
  for (;;) {
    CreatedRecord* newest = nullptr;
    for (CreatedRecord& r : ctx->createdRecords) {
      if (r.serial == 0 || r.state != ctx->runningState || r.at < from) continue;
      if (newest == nullptr || static_cast<int32_t>(r.serial - newest->serial) > 0) newest = &r;
    }
    if (newest == nullptr) break;
    const CreatedRecord r = *newest;
    newest->serial = 0;
    changed = TakeBack(ctx, r) || changed;
  }
  // A shrunk element may have opened a gap: the error's handler reads the
  // variables laid out end to end.
  if (changed) CloseRoomOf(ctx, kAllBlocks);
}

}  // namespace kx
