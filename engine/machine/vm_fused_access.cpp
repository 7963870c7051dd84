// Fused steps over char, logical, integer and single values and over the
// elements of containers held in local variables (see vm_fused_access.h).
#include "engine/machine/vm_fused_access.h"

#include <algorithm>
#include <cstring>

#include "engine/machine_tables/bytecode.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/values/element_index.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/ref.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine/calls/lookup.h"
#include "engine/values/keys.h"

namespace kx {

namespace {

// Room the instructions would need one by one (a reference, subscripts and
// the work space of the subscript code), beyond the value pushed.
constexpr int32_t kAccessRoom = 64;

// --- scalars of a class --------------------------------------------------------------

// A scalar operand: its value as a double, and whether it is a double.
struct ClassedScalar {
  double value = 0.0;
  bool isDouble = true;
};

// The value of a local variable holding a real double, char or logical
// scalar; false for anything else.
bool ReadLocalScalar(const double* cells, int32_t length, ClassedScalar* out) {
  int32_t w[3];
  std::memcpy(w, cells, sizeof w);
  if (w[0] == kFlagPlain) {
    if (w[1] != 1 || w[2] != 1 || length < 3) return false;
    *out = ClassedScalar{cells[2], true};
    return true;
  }
  if (w[0] != kFlagTypedBlock || w[1] != 3 || length < 5) return false;
  int32_t h[4];
  std::memcpy(h, cells + 2, sizeof h);
  if (h[1] != 2 || h[2] != 1 || h[3] != 1) return false;
  if (w[2] == kBlockCharArray && h[0] == kElemChar) {
    *out = ClassedScalar{static_cast<double>(LoadU16(cells + 4)), false};
    return true;
  }
  if (w[2] == kBlockLogicalArray && h[0] == kElemLogical) {
    *out = ClassedScalar{static_cast<double>(*reinterpret_cast<const uint8_t*>(cells + 4)), false};
    return true;
  }
  return false;
}

// A scalar operand at p (getvar of a local real double, char or logical
// scalar, pushrealint, push0, push1): its length in words, 0 when p holds
// none of these.
int32_t ClassedScalarOperand(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* p,
                             ClassedScalar* out) {
  switch (CodeWordValue(p[0])) {
    case kOpPush0: *out = ClassedScalar{0.0, true}; return 1;
    case kOpPush1: *out = ClassedScalar{1.0, true}; return 1;
    case kOpPushRealInt:
      *out = ClassedScalar{static_cast<double>(CodeWordValue(p[1])), true};
      return 2;
    case kOpGetVar: {
      int32_t length = 0;
      const double* cells = LocalVarBlock(ctx, cache, CodeWordValue(p[1]), &length);
      return cells != nullptr && ReadLocalScalar(cells, length, out) ? 2 : 0;
    }
    default: return 0;
  }
}

// Arithmetic whose result is a double: a double operand with a double,
// char or logical one (char with char, logical with logical and char with
// logical give integer classes: the general path's).
bool DoubleArithmetic(int32_t op, const ClassedScalar& a, const ClassedScalar& b, double* r) {
  if (!a.isDouble && !b.isDouble) return false;
  switch (op) {
    case kOpPlus: *r = a.value + b.value; return true;
    case kOpMinus: *r = a.value - b.value; return true;
    case kOpTimes:
    case kOpMTimes: *r = a.value * b.value; return true;
    case kOpRDivide: *r = a.value / b.value; return true;
    default: return false;
  }
}

// Writes a logical scalar as the value of local variable v when its block
// holds one already and no one else holds it: true when done.
bool StoreLocalLogical(InterpreterContext* ctx, ScopeCache* cache, int32_t v, bool truth) {
  int32_t length = 0;
  double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr || length != 5 || !IsBlockPrivate(ctx, cells)) return false;
  ClassedScalar old;
  if (!ReadLocalScalar(cells, length, &old) || old.isDouble ||
      reinterpret_cast<const int32_t*>(cells)[2] != kBlockLogicalArray) {
    return false;
  }
  // The block as a store of the pushed value leaves it: key word and the
  // unused bytes of the element's cell zero.
  WriteRecordHeader(cells, kFlagTypedBlock, 3, kBlockLogicalArray, 0);
  cells[4] = 0.0;
  *reinterpret_cast<uint8_t*>(cells + 4) = truth ? 1 : 0;
  return true;
}

// [getvar a] [b] [comparison] [jump or setvar]: the passes done, or 0.
int ComparisonStep(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* op, bool truth,
                   int32_t lb, const uint16_t** pc, bool* backward) {
  const int32_t next = CodeWordValue(op[1]);
  if (next == kOpJumpIfFalse || next == kOpJumpIfTrue) {
    const int32_t d = CodeWordValue(op[2]);
    *pc = op + 3;
    *backward = false;
    if (truth == (next == kOpJumpIfTrue)) {
      *pc += d;
      *backward = d < 0 && next == kOpJumpIfFalse;
    }
    return lb == 1 ? 3 : 4;
  }
  if (next != kOpSetVar) return 0;
  *backward = false;
  if (StoreLocalLogical(ctx, cache, CodeWordValue(op[2]), truth)) {
    *pc = op + 3;
    return lb == 1 ? 3 : 4;
  }
  // The logical is pushed for the store to take it as it takes any value.
  if (PushLogicalScalar(ctx, truth ? 1 : 0) != 0) return 0;
  *pc = op + 1;
  return lb == 1 ? 2 : 3;
}

// --- elements of typed arrays ------------------------------------------------------------

// A char, logical, integer or single real array held in a local variable.
struct LocalTypedArray {
  const uint8_t* elements;
  int32_t kind;
  int32_t code;
  int32_t bytes;  // of one element
  int32_t ndims;
  int32_t dims[2];  // the first two
  int64_t numel;
};

bool IsScalarElementCode(int32_t kind, int32_t code) {
  switch (kind) {
    case kBlockCharArray: return code == kElemChar;
    case kBlockLogicalArray: return code == kElemLogical;
    case kBlockNumericArray: return code == kElemSingle || IsIntegerCode(code);
    default: return false;
  }
}

bool ReadLocalTypedArray(const double* cells, int32_t length, LocalTypedArray* out) {
  int32_t w[3];
  std::memcpy(w, cells, sizeof w);
  if (w[0] != kFlagTypedBlock || w[1] < 2 || int64_t{w[1]} + 2 > length) return false;
  int32_t h[2];
  std::memcpy(h, cells + 2, sizeof h);
  const int32_t ndims = h[1];
  if (!IsScalarElementCode(w[2], h[0]) || ndims < 2 || ndims > kMaxDims) return false;
  const int32_t headerCells = ArrayHeaderCells(ndims);
  if (headerCells > w[1]) return false;
  int32_t dims[kMaxDims];
  std::memcpy(dims, cells + 3, static_cast<size_t>(ndims) * 4);
  int64_t numel = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] < 0) return false;
    numel *= dims[k];
    if (numel > kMaxIntegerElements) return false;
  }
  const int32_t bytes = ElementBytes(h[0]);
  if (int64_t{headerCells} * 8 + numel * bytes > int64_t{w[1]} * 8) return false;
  *out = LocalTypedArray{reinterpret_cast<const uint8_t*>(cells + 2 + headerCells),
                         w[2],
                         h[0],
                         bytes,
                         ndims,
                         {dims[0], dims[1]},
                         numel};
  return true;
}

// The element (0-based, in storage order) that subscripts name inside the
// array's size: one linear subscript, or a row and a column of a matrix.
bool ElementNamed(const LocalTypedArray& a, const double* subs, int32_t n, int64_t* element) {
  int32_t i = 0;
  if (!DoubleToInt32Exact(subs[0], &i) || i < 1) return false;
  if (n == 1) {
    *element = i - 1;
    return i <= a.numel;
  }
  int32_t j = 0;
  if (a.ndims != 2 || i > a.dims[0] || !DoubleToInt32Exact(subs[1], &j) || j < 1 || j > a.dims[1]) {
    return false;
  }
  *element = int64_t{i - 1} * a.dims[1] + (j - 1);
  return true;
}

// Pushes the 1x1 array of the class of a holding its element e, as an
// index of the array builds it.
void PushTypedScalar(InterpreterContext* ctx, const LocalTypedArray& a, int64_t e) {
  double* data = ctx->dataBase + ctx->dataTop;
  const int32_t one[2] = {1, 1};
  void* element = WriteArrayHeader(data, a.code, 2, one);
  data[2] = 0.0;
  std::memcpy(element, a.elements + e * a.bytes, static_cast<size_t>(a.bytes));
  CommitTopValue(ctx, ValueDescriptor{kFlagTypedBlock, 3, a.kind});
}

// [getvarindfromref n 0 1] [getvarfromref] at p over the typed array of v.
int TypedElementRead(InterpreterContext* ctx, ScopeCache* cache, int32_t v, const double* subs,
                     int32_t n, const uint16_t* p, int32_t passes, const uint16_t** pc) {
  if (CodeWordValue(p[1]) != n || CodeWordValue(p[2]) != 0 || CodeWordValue(p[3]) != 1) return 0;
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, v, &length);
  LocalTypedArray a;
  int64_t e = 0;
  if (cells == nullptr || !ReadLocalTypedArray(cells, length, &a) ||
      !ElementNamed(a, subs, n, &e)) {
    return 0;
  }
  PushTypedScalar(ctx, a, e);
  p += 4;
  if (CodeWordValue(p[0]) == kOpGetVarFromRef) {  // nothing for it to do on a number
    ++p;
    ++passes;
  }
  *pc = p;
  return passes;
}

// --- elements of containers ---------------------------------------------------------------

// The length of the element step at p: [extractlistel 1 0] or
// [extractstructarrayel 1 0 key]; 0 for any other instruction.
int32_t ElementStepLength(const uint16_t* p) {
  const int32_t op = CodeWordValue(p[0]);
  if (op == kOpExtractListEl) return 3;
  if (op == kOpExtractStructArrayEl) return 4;
  return 0;
}

// The record that [extractlistel 1 0] or [extractstructarrayel 1 0 key] at p
// names in the container of local variable v for the subscript k; its
// instruction's length in *length. -1 when there is none to take here.
int32_t ElementRecordAt(InterpreterContext* ctx, ScopeCache* cache, int32_t v, double k,
                        const uint16_t* p, int32_t* block, int32_t* length) {
  const int32_t step = ElementStepLength(p);
  int32_t index = 0;
  if (step == 0 || CodeWordValue(p[1]) != 1 || CodeWordValue(p[2]) != 0 ||
      !DoubleToInt32Exact(k, &index)) {
    return -1;
  }
  int32_t cells = 0;
  const double* start = LocalVarBlock(ctx, cache, v, &cells);
  if (start == nullptr) return -1;
  *block = static_cast<int32_t>(start - ctx->heapBase);
  *length = step;
  int32_t offset = 0;
  const bool found =
      CodeWordValue(p[0]) == kOpExtractListEl
          ? ElementOfBlockValue(ctx, *block, int64_t{index} - 1, &offset)
          : FieldOfBlockElement(ctx, *block, int64_t{index} - 1, CodeWordValue(p[3]), &offset);
  return found ? offset : -1;
}

// Pushes the record at place as a read through a reference pushes it: a
// large one shared, any other copied. False, nothing pushed, for one whose
// value does not lie in it.
bool PushElementValue(InterpreterContext* ctx, ValuePlace place) {
  const double* record = PlaceRecord(ctx, place);
  if (!ElementHoldsValueInline(ctx, place.block, record)) return false;
  const ElementHeader h = ReadRecordHeader(record);
  if (IsShareableValue(ctx, ValueDescriptor{h.flags, h.cells, h.aux})) {
    return PushSharedValue(ctx, place) == 0;
  }
  return FreeDataCells(ctx) >= h.cells + kAccessRoom && PushValueRecord(ctx, record) == 0;
}

// [extractstructarrayel 1 0 key] [getvarfromref] at p on the structure
// array of v.
int StructElementFieldRead(InterpreterContext* ctx, ScopeCache* cache, int32_t v, double k,
                           const uint16_t* p, int32_t passes, const uint16_t** pc) {
  if (CodeWordValue(p[0]) != kOpExtractStructArrayEl) return 0;
  int32_t block = 0, length = 0;
  const int32_t offset = ElementRecordAt(ctx, cache, v, k, p, &block, &length);
  if (offset < 0 || CodeWordValue(p[length]) != kOpGetVarFromRef ||
      !PushElementValue(ctx, ValuePlace{block, offset})) {
    return 0;
  }
  *pc = p + length + 1;
  return passes + 1;
}

// --- writes in place ---------------------------------------------------------------------

// The value on top, when a write may take it in place and the stacks have
// the room the instructions would need one by one: a void value, a sequence
// of values or a shared value is the instructions' own business.
bool TopValueToWrite(InterpreterContext* ctx, ValueDescriptor* value) {
  if (ctx->descTop < kDescWords || FreeDescriptorInts(ctx) < kAccessRoom ||
      FreeDataCells(ctx) < kAccessRoom) {
    return false;
  }
  const int32_t* top = ctx->descBase + ctx->descTop - kDescWords;
  *value = ValueDescriptor{top[0], top[1], top[2]};
  return value->flags != kFlagVoid && value->flags != kFlagVariableReference &&
         !(value->flags == kFlagContainer && value->aux == kContValueSequence);
}

// The value on top written over the record at offset of block, when the
// record holds its value, has its size and no one else holds the block,
// and popped: false when not done (nothing changed then).
bool WriteTopInPlace(InterpreterContext* ctx, int32_t block, int32_t offset,
                     const ValueDescriptor& value) {
  double* record = ctx->heapBase + block + offset;
  const ElementHeader h = ReadRecordHeader(record);
  if (h.cells != value.cells || !IsBlockPrivate(ctx, block) ||
      !ElementHoldsValueInline(ctx, block, record)) {
    return false;
  }
  WriteRecordHeader(record, value.flags, value.cells, value.aux, h.key);
  std::memcpy(record + kElementHeaderCells, ctx->dataBase + ctx->dataTop - value.cells,
              static_cast<size_t>(value.cells) * 8);
  // The indexes of the containers the record held describe them no more.
  DropElementIndexesWithin(ctx, block, offset, value.cells);
  PopValues(ctx, 1);
  return true;
}

// --- an element grown by a join ----------------------------------------------------------

// The most scalars a join onto an element may add in one step.
constexpr int32_t kMostJoinedScalars = 8;

// The block of local variable v when it is a plain value block in use, room
// and gaps allowed (the element look-ups below know where its records lie);
// -1 for anything else (unset, a view, a global's link).
int32_t LocalBlockKeepingRoom(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                              int32_t** holder) {
  if (!FindScope(ctx, cache) || v < 0 || v >= cache->count) return -1;
  *holder = ctx->descBase + cache->slotsAt + v;
  const int32_t block = **holder;
  if (HeapBlockLength(ctx, block) < kElementHeaderCells) return -1;
  // A variable reference is a view or a global's link.
  const bool reference =
      reinterpret_cast<const int32_t*>(ctx->heapBase + block)[0] == kFlagVariableReference;
  return reference ? -1 : block;
}

// The same block when v alone holds it.
int32_t PrivateLocalBlock(InterpreterContext* ctx, ScopeCache* cache, int32_t v, int32_t** holder) {
  const int32_t block = LocalBlockKeepingRoom(ctx, cache, v, holder);
  return block >= 0 && IsBlockPrivate(ctx, block) ? block : -1;
}

// [extractlistel 1 0] [getvarfromref] at p on the list or cell array of
// local variable v, element k pushed as getvarfromref pushes it: a large one
// shared unless the block keeps room, any other copied. An element that is
// a container of a block keeping room is left to the instructions (its copy
// closes the room inside it first).
int ListElementRead(InterpreterContext* ctx, ScopeCache* cache, int32_t v, double k,
                    const uint16_t* p, int32_t passes, const uint16_t** pc) {
  int32_t index = 0;
  if (!IsListElementStep(p) || CodeWordValue(p[3]) != kOpGetVarFromRef ||
      !DoubleToInt32Exact(k, &index)) {
    return 0;
  }
  int32_t* holder = nullptr;
  const int32_t block = LocalBlockKeepingRoom(ctx, cache, v, &holder);
  int32_t offset = 0;
  if (block < 0 || !ElementOfBlockValue(ctx, block, int64_t{index} - 1, &offset)) return 0;
  const double* record = ctx->heapBase + block + offset;
  const ElementHeader h = ReadRecordHeader(record);
  const bool keepsRoom = HoldsRoom(ctx, block);
  if (keepsRoom && h.flags == kFlagContainer) return 0;
  const bool pushed =
      !keepsRoom && IsShareableValue(ctx, ValueDescriptor{h.flags, h.cells, h.aux})
          ? PushSharedValue(ctx, ValuePlace{block, offset}) == 0
          : FreeDataCells(ctx) >= h.cells + kAccessRoom && PushValueRecord(ctx, record) == 0;
  if (!pushed) return 0;
  *pc = p + 4;
  return passes + 1;
}

// The real double scalars of the operands at p up to [horzcat m], m - 1 of
// them: their values in x and the passes they make; the position after the
// horzcat, or null when the code is not such a join.
const uint16_t* ReadJoinedScalars(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* p,
                                  double* x, int32_t* count, int32_t* passes) {
  *count = 0;
  ClassedScalar s;
  int32_t length = 0;
  while (*count < kMostJoinedScalars && (length = ClassedScalarOperand(ctx, cache, p, &s)) > 0) {
    if (!s.isDouble) return nullptr;
    x[(*count)++] = s.value;
    *passes += length == 2 ? 1 : 0;
    p += length;
  }
  if (*count == 0 || CodeWordValue(p[0]) != kOpHorzCat || CodeWordValue(p[1]) != *count + 1) {
    return nullptr;
  }
  ++*passes;
  return p + 2;
}

// Element k of the list or cell array of local variable v, held by v alone,
// when it is [] or a real double row: the scalars x appended to it where it
// lies, as the join [c{k} x...] or the write c{k}(end+1) = x makes the row.
// False when not done (nothing changed then).
bool AppendToElementRow(InterpreterContext* ctx, ScopeCache* cache, int32_t v, double k,
                        const double* x, int32_t count) {
  int32_t* holder = nullptr;
  const int32_t block = PrivateLocalBlock(ctx, cache, v, &holder);
  int32_t index = 0, offset = 0;
  if (block < 0 || !DoubleToInt32Exact(k, &index) ||
      !ElementOfBlockValue(ctx, block, int64_t{index} - 1, &offset)) {
    return false;
  }
  const ElementHeader h = ReadRecordHeader(ctx->heapBase + block + offset);
  if (h.flags != kFlagPlain || (h.cells != 0 && h.cells != h.aux) ||
      int64_t{h.cells} + count > kMaxFloatElements) {
    return false;
  }
  RefTarget t{.holder = holder, .block = block, .offset = offset, .write = true, .variable = v};
  const int32_t cells = h.cells + count;
  // A failed resize changed nothing: the instructions run one by one and
  // meet the failure themselves.
  if (ResizeElementRecord(ctx, &t, cells) != 0) return false;
  double* record = TargetRecord(ctx, t);
  WriteRecordHeader(record, kFlagPlain, cells, cells, h.key);
  std::memcpy(record + kElementHeaderCells + h.cells, x, static_cast<size_t>(count) * 8);
  return true;
}

}  // namespace

int FusedElementGrow(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                     const uint16_t** pc) {
  if (!MayBeElementJoin(instr + 2)) return 0;
  const int32_t v = CodeWordValue(instr[1]);
  double subs[2];
  int32_t n = 0, subscriptPasses = 0;
  const uint16_t* read = ReadScalarSubscripts(ctx, cache, instr + 2, subs, &n, &subscriptPasses);
  if (read == nullptr || n != 1 || !IsListElementStep(read) ||
      CodeWordValue(read[3]) != kOpGetVarFromRef) {
    return 0;
  }
  double x[kMostJoinedScalars];
  int32_t count = 0, passes = 6 + 2 * subscriptPasses;
  const uint16_t* write = ReadJoinedScalars(ctx, cache, read + 4, x, &count, &passes);
  // The store goes back through the same variable and the same subscript
  // code, which reads only what the join did not change.
  const auto subscriptWords = static_cast<size_t>(read - (instr + 2));
  if (write == nullptr || CodeWordValue(write[0]) != kOpPushVarRefSet ||
      CodeWordValue(write[1]) != v ||
      std::memcmp(write + 2, instr + 2, subscriptWords * sizeof(uint16_t)) != 0) {
    return 0;
  }
  const uint16_t* store = write + 2 + subscriptWords;
  if (!IsListElementStep(store) || CodeWordValue(store[3]) != kOpSetVarFromRef ||
      !AppendToElementRow(ctx, cache, v, subs[0], x, count)) {
    return 0;
  }
  *pc = store + 4;
  return passes;
}

int FusedElementAppend(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                       const uint16_t** pc) {
  ValueDescriptor value;
  if (!TopValueToWrite(ctx, &value) || value.flags != kFlagPlain || value.cells != 1 ||
      value.aux != 1) {
    return 0;
  }
  double subs[2];
  int32_t n = 0, passes = 0;
  const uint16_t* p = ReadScalarSubscripts(ctx, cache, instr + 2, subs, &n, &passes);
  if (p == nullptr || n != 1 || !IsListElementStep(p) || !IsEndPlusOne(p + 3)) return 0;
  p += 3 + kEndPlusOneWords;
  if (CodeWordValue(p[0]) != kOpSetVarIndFromRef || CodeWordValue(p[1]) != 1 ||
      CodeWordValue(p[2]) != 0) {
    return 0;
  }
  const double x = ctx->dataBase[ctx->dataTop - 1];
  if (!AppendToElementRow(ctx, cache, CodeWordValue(instr[1]), subs[0], &x, 1)) return 0;
  PopValues(ctx, 1);
  p += 3;
  if (CodeWordValue(p[0]) == kOpSetVarFromRef) ++p;  // skipped after an indexed store
  *pc = p;
  // pushvarrefset, extractlistel, getexprend, plus and setvarindfromref
  // pass the loop head (push1 does not).
  return passes + 5;
}

namespace {

// --- fields named by a text ------------------------------------------------------------

// The name that local variable w holds, when it is a char row of 1 to
// kNameLimit units in 1..255: its bytes in name, its length in *n. False
// otherwise (the instruction then reads, interns or refuses the name
// itself).
bool LocalNameText(InterpreterContext* ctx, ScopeCache* cache, int32_t w, char* name, int32_t* n) {
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, w, &length);
  if (cells == nullptr) return false;
  const ElementHeader h = ReadRecordHeader(cells);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockCharArray || h.cells < 3 ||
      int64_t{h.cells} + kElementHeaderCells > length) {
    return false;
  }
  int32_t words[4];
  std::memcpy(words, cells + kElementHeaderCells, sizeof words);
  const int32_t count = words[3];
  if (words[0] != kElemChar || words[1] != 2 || words[2] != 1 || count < 1 || count > kNameLimit ||
      16 + int64_t{count} * 2 > int64_t{h.cells} * 8) {
    return false;
  }
  const auto* units = reinterpret_cast<const uint8_t*>(cells + kElementHeaderCells + 2);
  for (int32_t k = 0; k < count; ++k) {
    uint16_t unit = 0;
    std::memcpy(&unit, units + 2 * k, 2);
    if (unit == 0 || unit > 255) return false;
    name[k] = static_cast<char>(unit);
  }
  *n = count;
  return true;
}

// The key of the field name that local variable w holds (LocalNameText)
// when it is interned already: the key the indirect field instruction
// would find for it. 0 otherwise.
KeyId LocalNameKey(InterpreterContext* ctx, ScopeCache* cache, int32_t w) {
  char name[kNameLimit];
  int32_t n = 0;
  return LocalNameText(ctx, cache, w, name, &n) ? LookupKey(ctx, name, n) : 0;
}

// The structure (not an object) that local variable v holds: its record,
// its block in *block; null for anything else.
const double* LocalStructRecord(InterpreterContext* ctx, ScopeCache* cache, int32_t v,
                                int32_t* block) {
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, v, &length);
  if (cells == nullptr) return nullptr;
  const ElementHeader root = ReadRecordHeader(cells);
  if (root.flags != kFlagContainer || root.aux != kContStruct || root.cells < 0 ||
      int64_t{root.cells} + kElementHeaderCells > length) {
    return nullptr;
  }
  *block = static_cast<int32_t>(cells - ctx->heapBase);
  return cells;
}

// The offset in block of the record of field key of the structure whose
// record is at its start; -1 when it has no such field. A long structure
// is searched through its index by key, a short one by a walk.
int32_t FieldOfStructRecord(InterpreterContext* ctx, const double* cells, int32_t block,
                            KeyId key) {
  const ElementHeader root = ReadRecordHeader(cells);
  int32_t field = -1;
  if (root.cells >= kElementIndexMinCells && FindIndexedField(ctx, block, 0, key, &field)) {
    return field;
  }
  const int64_t end = kElementHeaderCells + int64_t{root.cells};
  for (int64_t at = kElementHeaderCells; at + kElementHeaderCells <= end;) {
    const ElementHeader h = ReadRecordHeader(cells + at);
    if (h.cells < 0 || at + kElementHeaderCells + h.cells > end) return -1;
    if (h.key == key) return static_cast<int32_t>(at);
    at += kElementHeaderCells + h.cells;
  }
  return -1;
}

// The offset in its block of the record of field key of the structure (not
// an object) that local variable v holds; -1 when v holds none or it has
// no such field.
int32_t LocalStructField(InterpreterContext* ctx, ScopeCache* cache, int32_t v, KeyId key,
                         int32_t* block) {
  const double* cells = LocalStructRecord(ctx, cache, v, block);
  return cells == nullptr ? -1 : FieldOfStructRecord(ctx, cells, *block, key);
}

// The name a [pushstring] at p carries, when it is 1 to kNameLimit bytes
// in 1..255: as LocalNameText.
bool LiteralNameText(const uint16_t* p, char* name, int32_t* n) {
  const int32_t count = StringOperandLength(p);
  if (count < 1 || count > kNameLimit) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(p + 2);
  for (int32_t k = 0; k < count; ++k) {
    if (bytes[k] == 0) return false;
    name[k] = static_cast<char>(bytes[k]);
  }
  *n = count;
  return true;
}

// Whether the code at p is [getvar w] [extractindfield] then op: w in *w.
bool IsIndirectFieldOf(const uint16_t* p, int32_t op, int32_t* w) {
  if (CodeWordValue(p[0]) != kOpGetVar || CodeWordValue(p[2]) != kOpExtractIndField ||
      CodeWordValue(p[3]) != op) {
    return false;
  }
  *w = CodeWordValue(p[1]);
  return true;
}

// --- ranges of rows -------------------------------------------------------------------

// A char row or a real double row of two elements or more, as a record
// holds it.
struct RowRecord {
  int32_t kind;  // kBlockCharArray, or 0 for doubles
  int32_t n;
  const uint8_t* elements;
};

bool ReadRowRecord(const double* record, RowRecord* out) {
  const ElementHeader h = ReadRecordHeader(record);
  if (h.flags == kFlagPlain) {
    if (h.aux < 2 || h.cells != h.aux) return false;
    *out = RowRecord{0, h.aux, reinterpret_cast<const uint8_t*>(record + kElementHeaderCells)};
    return true;
  }
  if (h.flags != kFlagTypedBlock || h.aux != kBlockCharArray || h.cells < 2) return false;
  int32_t w[4];
  std::memcpy(w, record + kElementHeaderCells, sizeof w);
  if (w[0] != kElemChar || w[1] != 2 || w[2] != 1 || w[3] < 2 ||
      16 + int64_t{w[3]} * 2 > int64_t{h.cells} * 8) {
    return false;
  }
  *out = RowRecord{kBlockCharArray, w[3], reinterpret_cast<const uint8_t*>(record + 4)};
  return true;
}

// Pushes elements a ... b (1-based, inside the row) of a row as a row of
// its class, as an index of the row by the range a:b builds it.
bool PushRowRange(InterpreterContext* ctx, const RowRecord& row, int32_t a, int32_t b) {
  const int32_t m = b - a + 1;
  double* data = ctx->dataBase + ctx->dataTop;
  if (row.kind == 0) {
    if (FreeDataCells(ctx) < m + kAccessRoom) return false;
    std::memcpy(data, row.elements + int64_t{a - 1} * 8, static_cast<size_t>(m) * 8);
    CommitTopValue(ctx, ValueDescriptor{kFlagPlain, m, m});
    return true;
  }
  const int32_t cells = ArrayHeaderCells(2) + (2 * m + 7) / 8;
  if (FreeDataCells(ctx) < cells + kAccessRoom) return false;
  data[cells - 1] = 0.0;  // the unused units of the last cell
  const int32_t dims[2] = {1, m};
  void* units = WriteArrayHeader(data, kElemChar, 2, dims);
  std::memcpy(units, row.elements + int64_t{a - 1} * 2, static_cast<size_t>(m) * 2);
  CommitTopValue(ctx, ValueDescriptor{kFlagTypedBlock, cells, kBlockCharArray});
  return true;
}

// The record a range read indexes: [pushvarrefget v] then, for an element
// of a list or cell array, [k] [extractlistel 1 0]; *p moves past them.
bool RangeTarget(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                 const uint16_t** p, int32_t* passes, const double** record) {
  int32_t length = 0;
  const double* cells = LocalVarBlock(ctx, cache, CodeWordValue(instr[1]), &length);
  if (cells == nullptr) return false;
  *p = instr + 2;
  *record = cells;
  ClassedScalar k;
  const int32_t words = ClassedScalarOperand(ctx, cache, *p, &k);
  const uint16_t* next = *p + words;
  if (words == 0 || CodeWordValue(next[0]) != kOpExtractListEl) return true;
  int32_t index = 0, offset = 0;
  if (!k.isDouble || CodeWordValue(next[1]) != 1 || CodeWordValue(next[2]) != 0 ||
      !DoubleToInt32Exact(k.value, &index) ||
      !ElementOfBlockValue(ctx, static_cast<int32_t>(cells - ctx->heapBase), int64_t{index} - 1,
                           &offset)) {
    return false;
  }
  *record = cells + offset;
  *passes += (words == 2 ? 1 : 0) + 1;
  *p = next + 3;
  return true;
}

// The bounds of a range subscript a:end, a:end - c, a:end + c or a:b at p
// (a, b and c real scalar operands, end that of a row of n elements), up
// to [colon 2]: *first and *last, the passes of their instructions added
// to *passes; the [colon 2] after them, or null.
const uint16_t* ReadRangeBounds(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* p,
                                int32_t n, double* first, double* last, int32_t* passes) {
  ClassedScalar a, b;
  int32_t words = ClassedScalarOperand(ctx, cache, p, &a);
  if (words == 0 || !a.isDouble) return nullptr;
  *passes += words == 2 ? 1 : 0;
  p += words;
  if (CodeWordValue(p[0]) == kOpGetExprEnd && CodeWordValue(p[1]) == 1 &&
      CodeWordValue(p[2]) == 1 && CodeWordValue(p[3]) == 1) {
    b = ClassedScalar{static_cast<double>(n), true};
    words = 4;
    // end - c and end + c of a real scalar c
    ClassedScalar c;
    const int32_t cWords = ClassedScalarOperand(ctx, cache, p + 4, &c);
    const int32_t op = cWords == 0 ? -1 : CodeWordValue(p[4 + cWords]);
    if (cWords != 0 && c.isDouble && (op == kOpMinus || op == kOpPlus)) {
      b.value = op == kOpMinus ? b.value - c.value : b.value + c.value;
      *passes += cWords == 2 ? 2 : 1;
      words += cWords + 1;
    }
  } else {
    words = ClassedScalarOperand(ctx, cache, p, &b);
    if (words == 0 || !b.isDouble) return nullptr;
  }
  *passes += words == 1 ? 0 : 1;
  p += words;
  if (CodeWordValue(p[0]) != kOpColon || CodeWordValue(p[1]) != 2) return nullptr;
  *first = a.value;
  *last = b.value;
  return p;
}

// [pushvarrefget v] ([k] [extractlistel 1 0]) [a] ([getexprend 1 1 1] or
// [b]) [colon 2] [getvarindfromref 1 0 1] [getvarfromref]: a range of a
// char or real double row held in a local variable or in an element of
// one, a:end or a:b inside the row.
int RangeRead(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
              const uint16_t** pc) {
  int32_t passes = 1;
  const uint16_t* p = nullptr;
  const double* record = nullptr;
  if (!RangeTarget(ctx, cache, instr, &p, &passes, &record)) return 0;
  RowRecord row;
  double first = 0.0, last = 0.0;
  if (!ReadRowRecord(record, &row)) return 0;
  p = ReadRangeBounds(ctx, cache, p, row.n, &first, &last, &passes);
  int32_t a = 0, b = 0;
  if (p == nullptr || CodeWordValue(p[2]) != kOpGetVarIndFromRef || CodeWordValue(p[3]) != 1 ||
      CodeWordValue(p[4]) != 0 || CodeWordValue(p[5]) != 1 ||
      CodeWordValue(p[6]) != kOpGetVarFromRef || !DoubleToInt32Exact(first, &a) ||
      !DoubleToInt32Exact(last, &b) || a < 1 || b < a || b > row.n ||
      !PushRowRange(ctx, row, a, b)) {
    return 0;
  }
  *pc = p + 7;
  return passes + 3;
}

// Whether op is an operator FusedClassedScalarStep takes: a comparison, or
// arithmetic stored by the setvar after it.
bool IsClassedStepOperator(const uint16_t* op) {
  bool truth = false;
  if (ScalarComparison(CodeWordValue(op[0]), 0.0, 0.0, &truth)) return true;
  const ClassedScalar one{1.0, true};
  double r = 0.0;
  return CodeWordValue(op[1]) == kOpSetVar && DoubleArithmetic(CodeWordValue(op[0]), one, one, &r);
}

// Whether the code after [pushvarrefget v] at p may be one of the reads
// below, by its shape alone: up to two scalar operands, then the indexing,
// element or range instruction they feed.
bool MayBeElementRead(const uint16_t* p) {
  for (int k = 0; k < 2; ++k) {
    const int32_t words = ClassedOperandWords(p);
    if (words == 0) break;
    p += words;
  }
  switch (CodeWordValue(p[0])) {
    case kOpGetVarIndFromRef:
    case kOpExtractStructArrayEl:
    case kOpExtractListEl:
    case kOpColon:
    case kOpGetExprEnd: return true;
    default: return false;
  }
}

}  // namespace

int FusedElementRead(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                     const uint16_t** pc) {
  if (MayBeElementJoin(instr + 2)) {
    const int passes = FusedElementGrow(ctx, cache, instr, pc);
    if (passes > 0) return passes;
  }
  if (!MayBeElementRead(instr + 2) || FreeDescriptorInts(ctx) < kAccessRoom ||
      FreeDataCells(ctx) < kAccessRoom) {
    return 0;
  }
  const int32_t v = CodeWordValue(instr[1]);
  double subs[2];
  int32_t n = 0, passes = 2;
  const uint16_t* p = ReadScalarSubscripts(ctx, cache, instr + 2, subs, &n, &passes);
  if (p == nullptr) return 0;
  if (CodeWordValue(p[0]) == kOpGetVarIndFromRef) {
    return TypedElementRead(ctx, cache, v, subs, n, p, passes, pc);
  }
  if (n == 1 && CodeWordValue(p[0]) == kOpExtractStructArrayEl) {
    return StructElementFieldRead(ctx, cache, v, subs[0], p, passes, pc);
  }
  // An element read whole, else a range of it (p{2}(5:end)).
  if (n == 1 && CodeWordValue(p[0]) == kOpExtractListEl) {
    const int read = ListElementRead(ctx, cache, v, subs[0], p, passes, pc);
    if (read > 0) return read;
  }
  return RangeRead(ctx, cache, instr, pc);
}

int FusedElementWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                      const uint16_t** pc) {
  ValueDescriptor value;
  if (!TopValueToWrite(ctx, &value)) return 0;
  double subs[2];
  int32_t n = 0, passes = 2;
  const uint16_t* p = ReadScalarSubscripts(ctx, cache, instr + 2, subs, &n, &passes);
  if (p == nullptr || n != 1) return 0;
  // The store must follow the one element named (a nested write such as
  // c{k}{j} = v goes on to another reference step): known from the code
  // alone, before the element is looked for.
  const int32_t step = ElementStepLength(p);
  if (step == 0) return 0;
  if (CodeWordValue(p[step]) != kOpSetVarFromRef) {
    // c{k}(end+1) = x grows the element instead.
    return IsEndPlusOne(p + step) ? FusedElementAppend(ctx, cache, instr, pc) : 0;
  }
  int32_t block = 0, length = 0;
  const int32_t offset =
      ElementRecordAt(ctx, cache, CodeWordValue(instr[1]), subs[0], p, &block, &length);
  // An element of the value's size takes it in place.
  if (offset < 0 || !WriteTopInPlace(ctx, block, offset, value)) return 0;
  *pc = p + length + 1;
  return passes + 1;
}

namespace {

// A write reference to the value of local variable v, as [pushvarrefset v]
// makes it for a block of the variable's own, room and all: false for an
// unset variable, a global's link or a view (the instruction's business).
bool LocalWriteTarget(InterpreterContext* ctx, ScopeCache* cache, int32_t v, RefTarget* t) {
  int32_t* holder = nullptr;
  const int32_t block = LocalBlockKeepingRoom(ctx, cache, v, &holder);
  if (block < 0) return false;
  *t = RefTarget{.holder = holder, .block = block, .offset = 0, .write = true, .variable = v};
  return true;
}

// The value on top written as a new field name at the end of the structure
// local variable v holds, and popped (AppendStructField): false when not
// done, nothing changed then.
bool AppendFieldWithValue(InterpreterContext* ctx, ScopeCache* cache, int32_t v, const char* name,
                          int32_t length) {
  RefTarget t;
  bool done = false;
  if (!LocalWriteTarget(ctx, cache, v, &t) ||
      AppendStructField(ctx, &t, name, length, &done) != 0 || !done) {
    return false;
  }
  PopValues(ctx, 1);
  return true;
}

}  // namespace

int FusedNestedWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                     const uint16_t** pc) {
  ValueDescriptor value;
  if (!TopValueToWrite(ctx, &value)) return 0;
  const uint16_t* p = instr + 2;
  KeyId field = 0;
  int32_t passes = 2, n = 0;
  if (CodeWordValue(p[0]) == kOpExtractField) {
    field = CodeWordValue(p[1]);
    p += 2;
    ++passes;
  }
  double subs[2], outer = 0.0, inner = 1.0;
  p = ReadScalarSubscripts(ctx, cache, p, subs, &n, &passes);
  if (p == nullptr || n != 1 || !IsListElementStep(p)) return 0;
  outer = subs[0];
  p += 3;
  if (field == 0) {
    p = ReadScalarSubscripts(ctx, cache, p, subs, &n, &passes);
    if (p == nullptr || n != 1 || !IsListElementStep(p)) return 0;
    inner = subs[0];
    p += 3;
    ++passes;
  }
  int32_t k = 0, j = 0;
  RefTarget t;
  if (CodeWordValue(p[0]) != kOpSetVarFromRef || !DoubleToInt32Exact(outer, &k) ||
      !DoubleToInt32Exact(inner, &j) ||
      !LocalWriteTarget(ctx, cache, CodeWordValue(instr[1]), &t)) {
    return 0;
  }
  bool done = false;
  if (WriteNestedElement(ctx, &t, int64_t{k} - 1, field, int64_t{j} - 1, &done) != 0 || !done) {
    return 0;
  }
  PopValues(ctx, 1);
  *pc = p + 1;
  return passes + 1;
}

int FusedIndirectFieldRead(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                           const uint16_t** pc) {
  int32_t w = 0;
  const uint16_t* p = instr + 2;
  if (!IsIndirectFieldOf(p, kOpGetVarFromRef, &w) || FreeDescriptorInts(ctx) < kAccessRoom ||
      FreeDataCells(ctx) < kAccessRoom) {
    return 0;
  }
  const KeyId key = LocalNameKey(ctx, cache, w);
  int32_t block = 0;
  const int32_t offset =
      key == 0 ? -1 : LocalStructField(ctx, cache, CodeWordValue(instr[1]), key, &block);
  if (offset < 0 || !PushElementValue(ctx, ValuePlace{block, offset})) return 0;
  *pc = p + 4;
  return 4;
}

namespace {

// A real double scalar operand at p (push0, push1, pushrealint, or getvar
// of a local variable holding one): its value in *value, its words; 0
// when p holds none of these.
int32_t RealScalarOperand(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* p,
                          double* value) {
  switch (CodeWordValue(p[0])) {
    case kOpPush0: *value = 0.0; return 1;
    case kOpPush1: *value = 1.0; return 1;
    case kOpPushRealInt: *value = CodeWordValue(p[1]); return 2;
    case kOpGetVar: {
      int32_t length = 0;
      const double* cells = LocalVarBlock(ctx, cache, CodeWordValue(p[1]), &length);
      if (cells == nullptr || length < 3) return 0;
      const ElementHeader h = ReadRecordHeader(cells);
      if (h.flags != kFlagPlain || h.cells != 1 || h.aux != 1) return 0;
      *value = cells[kElementHeaderCells];
      return 2;
    }
    default: return 0;
  }
}

// The code after the field read at p (past [getvarfromref]): a scalar
// operand, [plus] or [minus], then [pushvarrefset v] [getvar w]
// [extractindfield] [setvarfromref] with the read's v and w. The operator's
// position, or null.
const uint16_t* IndirectFieldAddTail(const uint16_t* p, int32_t v, int32_t w) {
  const int32_t words = ClassedOperandWords(p);
  if (words == 0) return nullptr;
  const uint16_t* op = p + words;
  const int32_t code = CodeWordValue(op[0]);
  int32_t written = 0;
  if ((code != kOpPlus && code != kOpMinus) || CodeWordValue(op[1]) != kOpPushVarRefSet ||
      CodeWordValue(op[2]) != v || !IsIndirectFieldOf(op + 3, kOpSetVarFromRef, &written) ||
      written != w) {
    return nullptr;
  }
  return op;
}

// The passes of s.(name) = s.(name) + x: the read's four instructions, the
// operand, the operator and the write's four.
constexpr int kIndirectFieldAddPasses = 10;

}  // namespace

int FusedIndirectFieldAdd(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                          const uint16_t** pc) {
  const int32_t v = CodeWordValue(instr[1]);
  int32_t w = 0;
  const uint16_t* p = instr + 2;
  if (!IsIndirectFieldOf(p, kOpGetVarFromRef, &w)) return 0;
  const uint16_t* op = IndirectFieldAddTail(p + 4, v, w);
  // The room the instructions would need one by one: two values pushed.
  if (op == nullptr || FreeDescriptorInts(ctx) < kAccessRoom || FreeDataCells(ctx) < kAccessRoom) {
    return 0;
  }
  double x = 0.0;
  const int32_t words = RealScalarOperand(ctx, cache, p + 4, &x);
  const KeyId key = words == 0 ? 0 : LocalNameKey(ctx, cache, w);
  int32_t block = 0;
  const int32_t offset = key == 0 ? -1 : LocalStructField(ctx, cache, v, key, &block);
  if (offset < 0 || !IsBlockPrivate(ctx, block)) return 0;
  double* record = ctx->heapBase + block + offset;
  const ElementHeader h = ReadRecordHeader(record);
  if (h.flags != kFlagPlain || h.cells != 1 || h.aux != 1 ||
      !ElementHoldsValueInline(ctx, block, record)) {
    return 0;
  }
  const double a = record[kElementHeaderCells];
  record[kElementHeaderCells] = CodeWordValue(op[0]) == kOpPlus ? a + x : a - x;
  *pc = op + 7;
  return kIndirectFieldAddPasses;
}

int FusedIndirectFieldWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                            const uint16_t** pc) {
  int32_t w = 0;
  const uint16_t* p = instr + 2;
  ValueDescriptor value;
  char name[kNameLimit];
  int32_t n = 0;
  if (!IsIndirectFieldOf(p, kOpSetVarFromRef, &w) || !TopValueToWrite(ctx, &value) ||
      !LocalNameText(ctx, cache, w, name, &n)) {
    return 0;
  }
  const int32_t v = CodeWordValue(instr[1]);
  int32_t block = 0;
  const double* cells = LocalStructRecord(ctx, cache, v, &block);
  if (cells == nullptr) return 0;
  const KeyId key = LookupKey(ctx, name, n);
  const int32_t offset = key == 0 ? -1 : FieldOfStructRecord(ctx, cells, block, key);
  // A field of the value's size takes it in place; a new one is added.
  if (offset >= 0 ? !WriteTopInPlace(ctx, block, offset, value)
                  : !AppendFieldWithValue(ctx, cache, v, name, n)) {
    return 0;
  }
  *pc = p + 4;
  return 4;
}

int FusedIsField(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                 const uint16_t** pc) {
  const uint16_t* call = FieldTestCall(instr);
  if (call == nullptr || FreeDescriptorInts(ctx) < kAccessRoom ||
      FreeDataCells(ctx) < kAccessRoom) {
    return 0;
  }
  const uint16_t* name = instr + 2;
  const int32_t op = CodeWordValue(name[0]);
  char text[kNameLimit];
  int32_t n = 0;
  if (op == kOpGetVar ? !LocalNameText(ctx, cache, CodeWordValue(name[1]), text, &n)
                      : !LiteralNameText(name, text, &n)) {
    return 0;
  }
  int32_t block = 0;
  const double* cells = LocalStructRecord(ctx, cache, CodeWordValue(instr[1]), &block);
  if (cells == nullptr) return 0;
  // A name never interned names no field of any structure.
  const KeyId key = LookupKey(ctx, text, n);
  const bool found = key != 0 && FieldOfStructRecord(ctx, cells, block, key) >= 0;
  if (PushLogicalScalar(ctx, found ? 1 : 0) != 0) return 0;
  *pc = call + InstructionLength(call);
  return 3;
}

int FusedRangeWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                    const uint16_t** pc) {
  if (ctx->descTop < kDescWords || FreeDescriptorInts(ctx) < kAccessRoom ||
      FreeDataCells(ctx) < kAccessRoom || IsSharedValueAt(ctx, 0)) {
    return 0;
  }
  const int32_t* top = ctx->descBase + ctx->descTop - kDescWords;
  const ValueDescriptor value{top[0], top[1], top[2]};
  int32_t length = 0;
  double* cells = LocalVarBlock(ctx, cache, CodeWordValue(instr[1]), &length);
  if (cells == nullptr || !IsBlockPrivate(ctx, cells)) return 0;
  if (value.flags != kFlagPlain || value.cells != value.aux) return 0;
  const int32_t* w = reinterpret_cast<const int32_t*>(cells);
  if (w[0] != kFlagPlain || w[1] < 1 || w[2] != w[1] || int64_t{w[1]} + 2 > length) return 0;
  double first = 0.0, last = 0.0;
  int32_t passes = 1, a = 0, b = 0;
  const uint16_t* p = ReadRangeBounds(ctx, cache, instr + 2, w[1], &first, &last, &passes);
  // A row of as many elements as the range, or a scalar for each of them,
  // the range inside the row.
  if (p == nullptr || CodeWordValue(p[2]) != kOpSetVarIndFromRef || CodeWordValue(p[3]) != 1 ||
      CodeWordValue(p[4]) != 0 || !DoubleToInt32Exact(first, &a) || !DoubleToInt32Exact(last, &b) ||
      a < 1 || b < a || b > w[1] || (value.cells != b - a + 1 && value.cells != 1)) {
    return 0;
  }
  const double* data = ctx->dataBase + ctx->dataTop - value.cells;
  double* to = cells + 2 + (a - 1);
  if (value.cells == 1) {
    std::fill(to, to + (b - a + 1), data[0]);
  } else {
    std::memmove(to, data, static_cast<size_t>(value.cells) * 8);
  }
  PopValues(ctx, 1);
  p += 5;
  if (CodeWordValue(p[0]) == kOpSetVarFromRef) ++p;  // skipped after a store
  *pc = p;
  return passes + 2;
}

int FusedNamedCall(InterpreterContext* ctx, const uint16_t* instr, const uint16_t** pc,
                   Status* status, const uint16_t** failed) {
  const int32_t n = StringOperandLength(instr);
  if (n < 1) return 0;
  const uint16_t* call = instr + ByteStringInstructionLength(n);
  if (CodeWordValue(call[0]) != kOpFevalFreeListArgs || CodeWordValue(call[2]) != 1) return 0;
  // Untrusted code's calls are charged as the machine charges them.
  const CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr || frame->restricted != 0) return 0;
  // The frame's scope as it is: the call normalizes it where it looks the
  // name up.
  bool done = false;
  const Status s = CallNamedAtOnce(ctx, reinterpret_cast<const char*>(instr + 2), n,
                                   CodeWordValue(call[1]) - 1, frame->scope, 1, &done);
  if (!done) return 0;
  if (s != 0) {
    *status = s;
    *failed = call;
    return 0;
  }
  *pc = call + 3;
  return 2;
}

int FusedClassedScalarStep(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                           const uint16_t** pc, bool* backward) {
  // The shape of the code first, which costs no read of a variable.
  const int32_t wa = ClassedOperandWords(instr);
  const int32_t wb = wa == 0 ? 0 : ClassedOperandWords(instr + wa);
  if (wb == 0 || !IsClassedStepOperator(instr + wa + wb)) return 0;
  ClassedScalar a, b;
  const int32_t la = ClassedScalarOperand(ctx, cache, instr, &a);
  if (la == 0) return 0;
  const int32_t lb = ClassedScalarOperand(ctx, cache, instr + la, &b);
  if (lb == 0) return 0;
  const uint16_t* op = instr + la + lb;
  // Room the instructions would need one by one: two scalars pushed.
  if (FreeDescriptorInts(ctx) < 3 * kDescWords || FreeDataCells(ctx) < 8) return 0;
  // The common class of double, char and logical scalars compares the values
  // as they are (an integer class holds char and logical codes exactly, and
  // a double holds every one of them).
  bool truth = false;
  if (ScalarComparison(CodeWordValue(op[0]), a.value, b.value, &truth)) {
    return ComparisonStep(ctx, cache, op, truth, lb, pc, backward);
  }
  double r = 0.0;
  if (CodeWordValue(op[1]) != kOpSetVar || !DoubleArithmetic(CodeWordValue(op[0]), a, b, &r)) {
    return 0;
  }
  int32_t length = 0;
  double* target = LocalVarBlock(ctx, cache, CodeWordValue(op[2]), &length);
  if (target == nullptr || length != 3 || !IsBlockPrivate(ctx, target)) return 0;
  ClassedScalar old;
  if (!ReadLocalScalar(target, length, &old) || !old.isDouble) return 0;
  target[2] = r;
  *pc = op + 3;
  *backward = false;
  return lb == 1 ? 3 : 4;
}

}  // namespace kx
