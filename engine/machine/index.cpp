// Indexing of values: parenthesis and brace indexing, structure-array
// elements, field access, the size keywords and the builtin subsref.
#include "engine/machine/index.h"

#include <cstring>

#include "engine/machine/apply.h"
#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/machine/objects.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine/ref.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

namespace {

// The stack tops, to drop everything an operation pushed when it fails
// half-way (only values above the mark are ever pushed meanwhile).
struct StackMark {
  int32_t desc;
  int32_t data;
};
StackMark MarkStack(const InterpreterContext* ctx) { return StackMark{ctx->descTop, ctx->dataTop}; }
// Hands back the status it was given, so that a failing step can undo its pushes and return in one
// statement. Nothing below the mark may have been removed in between, since only the tops are put
// back.
Status RestoreStack(InterpreterContext* ctx, const StackMark& mark, Status status) {
  ctx->descTop = mark.desc;
  ctx->dataTop = mark.data;
  return status;
}

// The two kinds of value that parentheses call instead of index, see extractmat.
bool IsFunctionValue(const ValueDescriptor& d) {
  return d.flags == kFlagTypedBlock && (d.aux == kBlockInline || d.aux == kBlockFunctionReference);
}

// A range test: it relies on the codes from kContList to kContStructArray being consecutive and
// holding just the kinds that can be indexed by position.
bool IsIndexableContainer(const ValueDescriptor& d) {
  return d.flags == kFlagContainer && d.aux >= kContList && d.aux <= kContStructArray;
}

bool IsObjectValue(const ValueDescriptor& d) {
  return d.flags == kFlagContainer && IsObjectKind(d.aux);
}

// Keeps the bits of the n subscripts in use: with n = 2 a mask of 6 becomes 6 & 3 = 2, a colon in
// the second subscript. No subscripts give an empty mask.
int32_t ValidMask(int32_t n, int32_t colonMask) { return n <= 0 ? 0 : colonMask & ((1 << n) - 1); }

// Selects elements of the container below its k index values and pushes
// them gathered: a cell (or an empty list) from a list or cell, a
// structure, a structure array or an empty structure from structures.
// *selected receives the number of elements selected.
Status SelectContainerElements(InterpreterContext* ctx, int32_t n, int32_t mask, int32_t k,
                               int64_t* selected) {
  // k is both the number of index values and the position of the container, which lies right below
  // them.
  const ValueDescriptor d = *DescAt(ctx, k);
  ContainerIndexSize s;
  Status status = ReadContainerIndexSize(d, DataAt(ctx, k), &s);
  if (status != 0) return kErrWrongArgType;
  const StackMark mark = MarkStack(ctx);
  // The table is an ordinary array holding the offset of each element. Indexing it with the same
  // subscripts yields the offsets of the chosen elements, so containers follow the indexing rules
  // of arrays without code of their own.
  status = BuildElementOffsetTable(ctx, k, false);
  if (status != 0) return RestoreStack(ctx, mark, status);
  ArrayLayout table;
  status = ReadArrayLayout(*DescAt(ctx, 0), DataAt(ctx, 0), &table);
  // The last argument is 1 because the table now lies above the index values; extractmat, with
  // nothing on top of them, passes 0.
  if (status == 0) status = ExtractSubarray(ctx, table, n, mask, 1);
  if (status != 0) return RestoreStack(ctx, mark, status);
  ArrayLayout selection;
  *selected = ReadArrayLayout(*DescAt(ctx, 0), DataAt(ctx, 0), &selection) == 0 ? selection.numel : 0;
  // The number of fields in each structure: a single structure counts its records, a structure
  // array stores the number, and -1 tells the gathering that the elements are not structures.
  const int32_t fields = s.kind == kContStruct        ? s.records
                         : s.kind == kContStructArray ? s.fields
                                                      : -1;
  // The table and the selection have been pushed since, so the container is now at k + 2.
  status = GatherElements(ctx, k + 2, fields);
  if (status == 0) status = DropBelowResults(ctx, 1, 1);
  if (status != 0) return RestoreStack(ctx, mark, status);
  return kOk;
}

// Pushes the value sequence of field key of every structure of the
// structure array on top.
Status PushFieldOfEveryStructure(InterpreterContext* ctx, KeyId key) {
  // Works in two passes. The first measures the fields and makes sure that every structure has
  // one, the second copies them; the stack tops move only at the end, so an error leaves the stack
  // as it was.
  const ValueDescriptor d = *DescAt(ctx, 0);
  ContainerIndexSize s;
  Status status = ReadContainerIndexSize(d, DataAt(ctx, 0), &s);
  if (status != 0) return status;
  const double* data = DataAt(ctx, 0);
  int64_t cells = 0;
  int64_t at = s.first - data;
  // An array without structures passes through both loops untouched and gives a sequence of no
  // cells, without an error for the missing field.
  for (int32_t e = 0; e < s.numel; ++e) {
    bool found = false;
    for (int32_t f = 0; f < s.fields; ++f) {
      const ElementHeader h = ReadRecordHeader(data + at);
      // Only the first record with the key counts in a structure. The copying pass applies the
      // same rule, so it writes exactly the number of cells measured here.
      if (h.key == key && !found) {
        cells += kElementHeaderCells + int64_t{h.cells};
        found = true;
      }
      at += kElementHeaderCells + int64_t{h.cells};
    }
    if (!found) return RaiseErrorFromTemplate(ctx, kErrUndefField, -1, key, -1, nullptr);
  }
  // The sum is kept in 64 bits and checked against the 32-bit cell count of a descriptor before
  // anything is written.
  if (cells > INT32_MAX || FreeDataCells(ctx) < cells) return kErrDataOverflow;
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  double* out = DataTopPtr(ctx);
  at = s.first - data;
  for (int32_t e = 0; e < s.numel; ++e) {
    bool copied = false;
    for (int32_t f = 0; f < s.fields; ++f) {
      ElementHeader h = ReadRecordHeader(data + at);
      const int64_t length = kElementHeaderCells + int64_t{h.cells};
      if (h.key == key && !copied) {
        std::memcpy(out, data + at, static_cast<size_t>(length) * 8);
        // The elements of a sequence have no names, so the field's key is cleared in the copied
        // header.
        h.key = 0;
        std::memcpy(out, &h, sizeof h);
        out += length;
        copied = true;
      }
      at += length;
    }
  }
  int32_t* w = ctx->descBase + ctx->descTop;
  w[0] = kFlagContainer;
  w[1] = static_cast<int32_t>(cells);
  w[2] = kContValueSequence;
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(cells);
  return kOk;
}

// Pushes a copy of the record with key among the records of the container
// on top, or of its part at cell offset `from` of `cells` cells (an
// object's parent part); kErrUndefField when there is none.
Status PushKeyedRecord(InterpreterContext* ctx, KeyId key, int32_t from = 0, int32_t cells = -1) {
  const ValueDescriptor whole = *DescAt(ctx, 0);
  if (cells < 0) cells = whole.cells;
  // The part must lie wholly inside the value. The sum is formed in 64 bits so that it cannot
  // wrap.
  if (from < 0 || int64_t{from} + cells > whole.cells) return kErrWrongType;
  const ValueDescriptor d{whole.flags, cells, whole.aux};
  const double* data = DataAt(ctx, 0) + from;
  // The condition makes sure that a whole header fits before it is read; the check below does the
  // same for the cells the header announces, so the walk stays inside the part.
  for (int64_t at = 0; at + kElementHeaderCells <= d.cells;) {
    const ElementHeader h = ReadRecordHeader(data + at);
    if (h.cells < 0 || h.cells > d.cells - at - kElementHeaderCells) return kErrWrongType;
    // Key 0 marks an element without a name, as in a value sequence, and so never matches.
    if (h.key == key && key != 0) {
      // The value's own record may be another than the one found in the walk, so the room needed
      // and the new descriptor are taken from v and not from h.
      const double* value = ElementValueRecord(ctx, data + at);
      const ElementHeader v = ReadRecordHeader(value);
      if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
      if (FreeDataCells(ctx) < v.cells) return kErrDataOverflow;
      // The data goes in above the top first. The descriptor and the new tops follow only when
      // copying has succeeded, so a failure pushes nothing.
      const Status copied =
          CopyRecordValueOut(ctx, value, v.cells, DataTopPtr(ctx), CopyOutPoll::kAtOnce);
      if (copied != 0) return copied;
      int32_t* w = ctx->descBase + ctx->descTop;
      w[0] = v.flags;
      w[1] = v.cells;
      w[2] = v.aux;
      ctx->descTop += kDescWords;
      ctx->dataTop += v.cells;
      return kOk;
    }
    at += kElementHeaderCells + int64_t{h.cells};
  }
  return RaiseErrorFromTemplate(ctx, kErrUndefField, -1, key, -1, nullptr);
}

// The key of the text at position (at most 32 characters); wrongType for a
// value that is not text.
Status ReadFieldNameKey(InterpreterContext* ctx, int position, Status wrongType, KeyId* key) {
  if (!IsCharArg(ctx, position)) return wrongType;
  char16_t* units = nullptr;
  int32_t length = 0;
  Status status = GetWideStringArg(ctx, position, &units, &length);
  // Whatever made the text unreadable, the caller gets the code it chose for a wrong type.
  if (status != 0) return wrongType;
  // Tested before the copy, because the buffer has room for kNameLimit characters and the closing
  // NUL only.
  if (length > kNameLimit) return kErrNameTooLong;
  char name[kNameLimit + 1];
  for (int32_t i = 0; i < length; ++i) name[i] = static_cast<char>(units[i] & 0xff);
  name[length] = 0;
  return InternKey(ctx, name, length, kNameLimit, key);
}

// Whether the value at position (or the element a reference there
// designates) is an object whose fields the class context may not read.
bool IsClosedObject(InterpreterContext* ctx, int position, KeyId classContext) {
  ValueDescriptor d = *DescAt(ctx, position);
  const double* data = DataAt(ctx, position);
  if (d.flags == kFlagVariableReference) {
    RefTarget t;
    // A reference that cannot be read counts as not closed; ExtractField then reads it again and
    // reports the actual error.
    if (ReadReference(ctx, position, &t) != 0) return false;
    d = TargetDescriptor(ctx, t);
    // The target's record starts with its element header, and the value's data follows it.
    data = TargetRecord(ctx, t) + kElementHeaderCells;
  }
  if (!IsObjectValue(d)) return false;
  // Outside a method no object is open.
  if (classContext == 0) return true;
  // Open to the methods of its class and of its parents' classes.
  int32_t offset = 0, cells = 0;
  return FindClassPart(ctx, d.aux, data, d.cells, classContext, &offset, &cells) != 0;
}

// c{...} and s(...).f on the value or reference below the k index values.
Status ExtractElements(InterpreterContext* ctx, int32_t n, int32_t colonMask, bool structMode,
                       KeyId key) {
  if (n > kMaxSubscripts) return kErrBadDim;
  // Colons exist only in the mask, not on the stack, so k can be smaller than n: c{:,2} has n = 2,
  // mask 1 and k = 1.
  int32_t k = 0;
  Status status = CheckIndexArguments(ctx, colonMask, n, true, &k);
  if (status != 0) return status;
  const int32_t mask = ValidMask(n, colonMask);
  if (DescAt(ctx, k)->flags == kFlagVariableReference) {
    RefTarget t;
    status = ReadReference(ctx, k, &t);
    if (status != 0) return status;
    bool asValue = false;
    // Tries to move the reference on to the element itself, which spares copying the container.
    // asValue reports that a reference cannot express the result and that a value is needed.
    status = NavigateToElement(ctx, &t, n, mask, k, structMode, key, &asValue);
    if (status != 0) return status;
    if (!asValue) {
      // The index values go first, which brings the reference to position 0, where it is updated
      // in place.
      PopValues(ctx, k);
      UpdateReference(ctx, 0, t);
      return kOk;
    }
    // The copy takes the reference's place below the index values, so everything from here on
    // works on a plain value. The descriptor is read only after this.
    status = ReplaceReferenceByCopy(ctx, k);
    if (status != 0) return status;
  }
  const ValueDescriptor d = *DescAt(ctx, k);
  const bool accepted =
      d.flags == kFlagContainer && (structMode ? d.aux == kContStruct || d.aux == kContStructArray
                                               : d.aux == kContList || d.aux == kContCell);
  if (!accepted) return kErrWrongArgType;
  // c{:} is every element in storage order: the copy on the stack becomes
  // the sequence itself, without a second copy gathered beside it.
  if (!structMode && n == 1 && mask == 1 && k == 0) {
    // A cell has to lose its dimensions before it can be relabelled; a list already has the layout
    // of a sequence.
    if (d.aux == kContCell) status = ReshapeTopContainer(ctx, 0, nullptr);
    if (status != 0) return status;
    DescAt(ctx, 0)->aux = kContValueSequence;
    return kOk;
  }
  // Integer scalar subscripts name one element, pushed itself.
  int32_t subs[kMaxDims];
  // With a colon in the mask, or without subscripts, the general selection below does the work.
  bool scalar = n >= 1 && mask == 0 && k == n;
  for (int32_t j = 0; j < n && scalar; ++j) {
    int32_t v = 0;
    // The first subscript lies deepest: with k = 2, subscript 0 is read at position 1 and
    // subscript 1 at position 0. They are stored counted from 0.
    scalar = ReadScalarSubscript(ctx, k - 1 - j, &v);
    subs[j] = v - 1;
  }
  if (!scalar) {
    status = SelectElementsAsSequence(ctx, n, mask, k, structMode, key);
    if (status != 0) return status;
    // Removes the container and its k index values from under the result.
    return DropBelowResults(ctx, 1, k + 1);
  }
  ContainerIndexSize s;
  status = ReadContainerIndexSize(d, DataAt(ctx, k), &s);
  if (status != 0) return status;
  // A single subscript counts through all elements, but two on a container of three dimensions are
  // refused.
  if (n >= 2 && n < s.ndims) return kErrWrongNumInd;
  bool inside = true;
  if (n == 1) {
    inside = subs[0] < s.numel;
  } else {
    // Subscripts beyond the container's dimensions must be 1, which is 0 here: a third subscript
    // of 2 on a two-dimensional cell is out of range.
    for (int32_t j = 0; j < n; ++j) inside = inside && subs[j] < (j < s.ndims ? s.dims[j] : 1);
  }
  if (!inside) return kErrIndexOutOfRange;
  const int64_t e = LinearOffsetFromSubscripts(n, subs, s.ndims, s.dims);
  const StackMark mark = MarkStack(ctx);
  // Elements are counted from 1 here, offsets from 0. For s(i).f this pushes the structure, and
  // FieldOfValue then puts its field in its place.
  status = PushContainerElement(ctx, k, static_cast<int32_t>(e + 1));
  if (status == 0 && structMode) status = FieldOfValue(ctx, key, 0);
  if (status != 0) return RestoreStack(ctx, mark, status);
  return DropBelowResults(ctx, 1, k + 1);
}

// Reads the text of a char value at position into buffer (NUL-terminated,
// at most size - 1 characters); false for other values or longer text.
bool ReadShortText(InterpreterContext* ctx, int position, char* buffer, int size) {
  if (!IsCharArg(ctx, position)) return false;
  char16_t* units = nullptr;
  int32_t length = 0;
  if (GetWideStringArg(ctx, position, &units, &length) != 0 || length >= size) return false;
  for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(units[i] & 0xff);
  buffer[length] = 0;
  return true;
}

// The size of the value at depth, or of the element a reference there
// designates; kErrWrongVarType for values without one.
Status IndexedValueSize(InterpreterContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims) {
  // Both the depth and the number of values are checked first, since reading a descriptor below
  // the bottom of the stack would go out of bounds.
  if (depth < 0 || !HasStackValues(ctx, depth + 1)) return kErrIllegal;
  ValueDescriptor d = *DescAt(ctx, depth);
  double* data = DataAt(ctx, depth);
  RefTarget t;
  const bool referenced = d.flags == kFlagVariableReference;
  if (referenced) {
    const Status status = ReadReference(ctx, depth, &t);
    if (status != 0) return status;
    // A reference is measured through its target, so the value itself is never copied just to
    // learn its size.
    d = TargetDescriptor(ctx, t);
    data = TargetRecord(ctx, t) + kElementHeaderCells;
  }
  ArrayLayout v;
  if (ReadArrayLayout(d, data, &v) == 0) {
    *ndims = v.ndims;
    for (int32_t j = 0; j < v.ndims; ++j) dims[j] = v.dims[j];
    return kOk;
  }
  if (IsIndexableContainer(d)) {
    // A container in a variable is counted through its element index.
    ContainerIndexSize s;
    const Status status =
        referenced ? TargetContainerSize(ctx, t, &s) : ReadContainerIndexSize(d, data, &s);
    if (status != 0) return kErrWrongVarType;
    *ndims = s.ndims;
    for (int32_t j = 0; j < s.ndims; ++j) dims[j] = s.dims[j];
    return kOk;
  }
  // Value sequences and objects (their class may define the keyword), and
  // values without a size: function values, native objects and the rest.
  return kErrWrongVarType;
}

}  // namespace

KeyId CurrentClassContext(InterpreterContext* ctx) {
  // Without a frame the context is 0, which the field functions take as code outside any class.
  const CallFrame* frame = CurrentFrame(ctx);
  return frame != nullptr ? frame->classContext : 0;
}

Status CheckSingleOutputCount(int32_t nargout) {
  // Lets -1, 0 and 1 pass: more than one output is too many, and anything below -1 too few.
  if (nargout >= 2) return kErrTooManyArgout;
  if (nargout < -1) return kErrTooFewArgout;
  return kOk;
}

// Replaces the value on top by its field. The field is pushed above the value, which is dropped
// only afterwards, so on an error in finding the field the value is still there for the caller.
Status FieldOfValue(InterpreterContext* ctx, KeyId key, KeyId classContext) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  const ValueDescriptor d = *DescAt(ctx, 0);
  Status status;
  if (IsObjectValue(d)) {
    // The fields of an object belong to its class's methods; a method of a
    // parent class reaches the fields of its part of the object.
    if (classContext == 0) return kErrInvalidFieldAccess;
    int32_t offset = 0, cells = 0;
    status = FindClassPart(ctx, d.aux, DataAt(ctx, 0), d.cells, classContext, &offset, &cells);
    // A class that has no part in the object is an access error to the caller, not a missing
    // field.
    if (status == kErrUndefField) return kErrInvalidFieldAccess;
    if (status != 0) return status;
    // The search is limited to the part found, so a field of the same name elsewhere in the object
    // is not picked up.
    status = PushKeyedRecord(ctx, key, offset, cells);
  } else if (d.flags == kFlagContainer && d.aux == kContStruct) {
    status = PushKeyedRecord(ctx, key);
  } else if (d.flags == kFlagContainer && d.aux == kContStructArray) {
    status = PushFieldOfEveryStructure(ctx, key);
  } else {
    return kErrWrongArgType;
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status PopFieldNameKey(InterpreterContext* ctx, Status wrongType, KeyId* key) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  const Status status = ReadFieldNameKey(ctx, 0, wrongType, key);
  // The name stays on the stack when it cannot be read, so the operands are still complete after
  // an error.
  if (status != 0) return status;
  PopValues(ctx, 1);
  return kOk;
}

// Pushes the sequence and leaves the container and its index values below it; the caller removes
// them.
Status SelectElementsAsSequence(InterpreterContext* ctx, int32_t n, int32_t colonMask, int32_t k,
                                bool structMode, KeyId key) {
  const StackMark mark = MarkStack(ctx);
  int64_t selected = 0;
  // On an error the selection has already put the stack back, so the status is passed on as it is.
  Status status = SelectContainerElements(ctx, n, colonMask, k, &selected);
  if (status != 0) return status;
  if (!structMode) {
    if (DescAt(ctx, 0)->aux == kContCell) status = ReshapeTopContainer(ctx, 0, nullptr);
    if (status != 0) return RestoreStack(ctx, mark, status);
    DescAt(ctx, 0)->aux = kContValueSequence;
    return kOk;
  }
  // With no structure selected there is no field to look up, so an empty list takes the
  // selection's place and is relabelled as a sequence.
  if (selected == 0) {
    PopValues(ctx, 1);
    status = PushEmptyList(ctx);
    if (status == 0) DescAt(ctx, 0)->aux = kContValueSequence;
    return status == 0 ? kOk : RestoreStack(ctx, mark, status);
  }
  status = FieldOfValue(ctx, key, 0);
  if (status != 0) return RestoreStack(ctx, mark, status);
  return kOk;
}

// --- opcodes ---------------------------------------------------------------------------------

Status extractmat(InterpreterContext* ctx, int32_t n, int32_t colonMask, int32_t nargout) {
  int32_t k = 0;
  Status status = CheckIndexArguments(ctx, colonMask, n, true, &k);
  if (status != 0) return status;
  const int32_t mask = ValidMask(n, colonMask);
  const ValueDescriptor d = *DescAt(ctx, k);
  // References have their own path, which receives the unmasked colonMask.
  if (d.flags == kFlagVariableReference) return getvarindfromref(ctx, n, colonMask, nargout);
  ArrayLayout view;
  if (ReadArrayLayout(d, DataAt(ctx, k), &view) == 0) {
    status = CheckSingleOutputCount(nargout);
    // The array is indexed in place, and only then are it and the index values removed from under
    // the result.
    if (status == 0) status = ExtractSubarray(ctx, view, n, mask, 0);
    if (status != 0) return status;
    if (Status dropped = DropBelowResults(ctx, 1, k + 1)) return dropped;
    // With no output wanted the indexing is still carried out, so its errors are reported, but the
    // result goes.
    if (nargout == 0) PopValues(ctx, 1);
    return kOk;
  }
  // f(x) on a function value is a call: the value and its k arguments make k + 1 stack values. A
  // colon is no argument, so with one the code goes on to the type error below.
  if (IsFunctionValue(d) && mask == 0) {
    return CallIndexedFunctionValue(ctx, k + 1, CurrentScope(ctx), nargout);
  }
  if (!IsIndexableContainer(d)) return kErrWrongArgType;
  // A container gives exactly one result, so unlike an array it does not accept an output count of
  // 0.
  if (nargout != 1 && nargout != -1) return nargout >= 2 ? kErrTooManyArgout : kErrTooFewArgout;
  // A list or cell indexed by one colon, mask or index of at most one
  // element gives a list.
  bool asList = false;
  // Has to be decided while the index value is still on top, before the selection is pushed. For a
  // cell, c(2) gives a list, while c([2 5]) stays a cell.
  if ((d.aux == kContList || d.aux == kContCell) && n == 1) {
    IndexList index;
    asList = mask != 0 || (ReadIndexList(ctx, 0, &index) == 0 &&
                           (index.kind == IndexList::kMask || index.count <= 1));
  }
  const StackMark mark = MarkStack(ctx);
  int64_t selected = 0;
  status = SelectContainerElements(ctx, n, mask, k, &selected);
  if (status != 0) return status;
  if (asList && DescAt(ctx, 0)->aux == kContCell) {
    status = ReshapeTopContainer(ctx, 0, nullptr);
    if (status != 0) return RestoreStack(ctx, mark, status);
  }
  return DropBelowResults(ctx, 1, k + 1);
}

Status extractlistel(InterpreterContext* ctx, int32_t n, int32_t colonMask) {
  // The key is not used when elements are taken with braces, so 0 is passed.
  return ExtractElements(ctx, n, colonMask, false, 0);
}

Status ExtractStructArrayElement(InterpreterContext* ctx, int32_t n, int32_t colonMask, KeyId key) {
  return ExtractElements(ctx, n, colonMask, true, key);
}

Status ExtractStructArrayElementByName(InterpreterContext* ctx, int32_t n, int32_t colonMask) {
  if (n > kMaxSubscripts) return kErrBadDim;
  int32_t k = 0;
  // Counts the subscripts that are on the stack, needed here because the field name lies above
  // them. For s(:,2).(name) k is 1: the name is at 0, the subscript at 1 and the array at k + 1 =
  // 2.
  for (int32_t j = 0; j < n; ++j) k += (colonMask & (1 << j)) == 0 ? 1 : 0;
  if (!HasStackValues(ctx, k + 2)) return kErrIllegal;
  KeyId key = 0;
  const Status status = ReadFieldNameKey(ctx, 0, kErrWrongArgType, &key);
  if (status != 0) return status;
  // An object keeps its operands for its class's subsref or subsasgn.
  ValueDescriptor d = *DescAt(ctx, k + 1);
  if (d.flags == kFlagVariableReference) {
    RefTarget t;
    if (ReadReference(ctx, k + 1, &t) == 0) d = TargetDescriptor(ctx, t);
    // A referenced object and an object held as a value answer with different codes.
    if (IsObjectValue(d)) return kErrElementOfNonList;
  } else if (IsObjectValue(d)) {
    return kErrWrongArgType;
  }
  // Removed only after the checks, so that the refusals above leave all operands in place. Now the
  // index values are on top, as ExtractElements expects.
  PopValues(ctx, 1);
  return ExtractElements(ctx, n, colonMask, true, key);
}

Status ExtractField(InterpreterContext* ctx, KeyId key) {
  if (!HasStackValues(ctx, 1)) return kErrIllegal;
  // The running method's class decides which fields of an object can be reached, both through a
  // reference and in a value.
  const KeyId classContext = CurrentClassContext(ctx);
  if (DescAt(ctx, 0)->flags == kFlagVariableReference) {
    RefTarget t;
    Status status = ReadReference(ctx, 0, &t);
    if (status != 0) return status;
    bool asValue = false;
    status = NavigateToField(ctx, &t, key, classContext, &asValue);
    if (status != 0) return status;
    // The top stays a reference, now to the field, and no data has been copied.
    if (!asValue) {
      UpdateReference(ctx, 0, t);
      return kOk;
    }
    status = ReplaceReferenceByCopy(ctx, 0);
    if (status != 0) return status;
  }
  return FieldOfValue(ctx, key, classContext);
}

Status ExtractIndirectField(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 2)) return kErrIllegal;
  KeyId key = 0;
  Status status = ReadFieldNameKey(ctx, 0, kErrWrongType, &key);
  if (status != 0) return status;
  // An object keeps its operands for its class's subsref or subsasgn.
  if (IsClosedObject(ctx, 1, CurrentClassContext(ctx))) return kErrInvalidFieldAccess;
  PopValues(ctx, 1);
  return ExtractField(ctx, key);
}

Status PushIndexBound(InterpreterContext* ctx, int32_t depth, int32_t position, int32_t count,
                      bool end) {
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  const Status status = IndexedValueSize(ctx, depth, &ndims, dims);
  if (status != 0) return status;
  // The first index is 1 in every dimension. The size is still read before this, so a value
  // without one is refused for both keywords.
  if (!end) return PushRealScalar(ctx, 1.0);
  const int32_t p = position < 1 ? 0 : position - 1;
  double value = 1.0;
  // The last subscript spans all remaining dimensions. For a 3x4x5 array indexed with two
  // subscripts, the bound is 3 in the first and 4 * 5 = 20 in the second; with a single subscript
  // it is 60.
  if (position >= count) {
    for (int32_t j = p; j < ndims; ++j) value *= dims[j];
  } else if (p < ndims) {
    value = dims[p];
  }
  return PushRealScalar(ctx, value);
}

Status PushRowColNumbers(InterpreterContext* ctx, int32_t depth, int32_t count, bool columns) {
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  Status status = IndexedValueSize(ctx, depth, &ndims, dims);
  if (status != 0) return status;
  double* re = nullptr;
  // As one of several subscripts the keyword is a row vector: 1 to the number of columns or rows.
  if (count != 1) {
    const int32_t m = columns ? dims[1] : dims[0];
    if (m == 0) return PushEmptyMatrix(ctx);
    status = AllocMatrix(ctx, 1, m, &re, nullptr);
    if (status != 0) return status;
    for (int32_t i = 0; i < m; ++i) re[i] = i + 1;
    return kOk;
  }
  // As the only subscript it takes the shape of the whole value, each element holding its own row
  // or column number.
  status = AllocDoubleArray(ctx, ndims, dims, &re, nullptr);
  // A null re without an error leaves nothing to fill.
  if (status != 0 || re == nullptr) return status;
  const int64_t rows = dims[0], cols = dims[1];
  int64_t pages = 1;
  for (int32_t j = 2; j < ndims; ++j) pages *= dims[j];
  double* at = re;
  for (int64_t q = 0; q < pages; ++q) {
    for (int64_t r = 0; r < rows; ++r) {
      // Elements are written row by row within a page. A 2x3 value gives 1 1 1 2 2 2 for the rows
      // and 1 2 3 1 2 3 for the columns.
      for (int64_t c = 0; c < cols; ++c) *at++ = static_cast<double>(columns ? c + 1 : r + 1);
    }
  }
  return kOk;
}

Status DefaultSubscriptType(const ValueDescriptor& d, double* data, char* type) {
  ArrayLayout view;
  // Clearing all three bytes first keeps the text NUL-terminated, since the copies below write no
  // terminator.
  type[0] = type[1] = type[2] = 0;
  if (ReadArrayLayout(d, data, &view) == 0) {
    std::memcpy(type, "()", 2);
  } else if (d.flags == kFlagContainer && (d.aux == kContList || d.aux == kContCell)) {
    std::memcpy(type, "{}", 2);
  } else if (d.flags == kFlagContainer && (d.aux == kContStruct || d.aux == kContStructArray)) {
    type[0] = '.';
  } else {
    return kErrWrongArgType;
  }
  return kOk;
}

Status TakeSubscriptType(InterpreterContext* ctx, char* type) {
  const ValueDescriptor s = *DescAt(ctx, 0);
  // Anything but a structure is the subscripts themselves, and the default type chosen from the
  // indexed value stands.
  if (s.flags != kFlagContainer || (s.aux != kContStruct && s.aux != kContStructArray)) return kOk;
  // Uses the key kept in the context when there is one, and looks the name up otherwise.
  const KeyId typeKey = ctx->keyType != 0 ? ctx->keyType : LookupKey(ctx, "type", 4);
  const KeyId subsKey = ctx->keySubs != 0 ? ctx->keySubs : LookupKey(ctx, "subs", 4);
  Status status = PushStructArrayField(ctx, 0, 1, typeKey);
  if (status == kErrUndefField)
    return RaiseErrorFromTemplate(ctx, status, -1, typeKey, -1, nullptr);
  if (status != 0) return status;
  // The buffer of 3 takes two characters at most, so longer text is refused here; which of the
  // short ones are valid is left to subsref.
  const bool text = ReadShortText(ctx, 0, type, 3);
  // Popped before the result is tested, so the structure is on top again on both paths.
  PopValues(ctx, 1);
  if (!text) return kErrUnknownOpt;
  status = PushStructArrayField(ctx, 0, 1, subsKey);
  if (status == kErrUndefField)
    return RaiseErrorFromTemplate(ctx, status, -1, subsKey, -1, nullptr);
  if (status != 0) return status;
  // The subscripts take the structure's place, which gives the same stack as when they were passed
  // directly.
  return DropBelowResults(ctx, 1, 1);
}

Status SpreadSubscripts(InterpreterContext* ctx, int32_t* n, int32_t* colonMask) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  int32_t count = 1;
  if (d.flags == kFlagContainer && (d.aux == kContList || d.aux == kContCell)) {
    ContainerIndexSize s;
    Status status = ReadContainerIndexSize(d, DataAt(ctx, 0), &s);
    if (status != 0) return status;
    // Tested before the list is spread, so that too many subscripts never reach the stack and
    // every mask bit stays in range.
    if (s.numel > kMaxSubscripts) return kErrOutOfRangeArg;
    status = ExplodeTopContainer(ctx, &count);
    if (status != 0) return status;
  }
  int32_t mask = 0;
  int32_t above = 0;
  // Goes from the last subscript, on top, down to the first. `above` counts the values kept so far
  // and is therefore the position of the one looked at.
  for (int32_t j = count - 1; j >= 0; --j) {
    if (IsCharArg(ctx, above)) {
      char text[2];
      // With room for one character and its NUL, only a single colon passes; longer or empty text
      // is a bad index.
      if (!ReadShortText(ctx, above, text, sizeof text) || text[0] != ':') return kErrBadIndexType;
      mask |= 1 << j;
      // Taking the colon out moves the next value up to the same position, so `above` stays. For
      // {':', 3, ':'} the mask becomes 4, then 5, and only the 3 is left on the stack, with n
      // still 3.
      if (Status dropped = DropBelowResults(ctx, above, 1)) return dropped;
      continue;
    }
    ++above;
  }
  *n = count;
  *colonMask = mask;
  return kOk;
}

Status subsref(InterpreterContext* ctx) {
  if (!HasStackValues(ctx, 2)) return kErrIllegal;
  char type[3];
  // Chosen from the indexed value, which lies below the subscripts, and overwritten next if a
  // structure names a type.
  Status status = DefaultSubscriptType(*DescAt(ctx, 1), DataAt(ctx, 1), type);
  if (status != 0) return status;
  status = TakeSubscriptType(ctx, type);
  if (status != 0) return status;
  if (std::strcmp(type, ".") == 0) {
    KeyId key = 0;
    // Popping the name brings the indexed value to the top, where FieldOfValue looks for it.
    status = PopFieldNameKey(ctx, kErrWrongType, &key);
    if (status != 0) return status;
    return FieldOfValue(ctx, key, 0);
  }
  const bool paren = std::strcmp(type, "()") == 0;
  if (!paren && std::strcmp(type, "{}") != 0) return kErrUnknownOpt;
  int32_t n = 0;
  int32_t mask = 0;
  status = SpreadSubscripts(ctx, &n, &mask);
  if (status != 0) return status;
  // The stack now looks as it does for the opcodes: the value with its index values above it, and
  // the colons in the mask. One output is asked for, as the builtin returns a value.
  return paren ? extractmat(ctx, n, mask, 1) : extractlistel(ctx, n, mask);
}

}  // namespace kx
