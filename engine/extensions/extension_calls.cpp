// Calls of old-style extension functions: the callback record, its 35
// callbacks, and the call itself with named arguments gathered, input lines
// supplied on request and the results put in the machine's order.
//
// The scratch region of a call is the free part of the data stack; scratch
// blocks are handed out from its top end. While a result is pushed the
// data-stack capacity is lowered to the lowest block handed out, so that no
// push can reach into them.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/machine/hostcalls.h"
#include "engine/values/keys.h"
#include "engine/values/shares.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/extensions/extensions.h"

namespace kx {

namespace {

using Record = ext::CallbackRecord;

// The record carries the machine as an opaque pointer stored by FillExtensionCallbackRecord, since
// the record is what a callback receives from the extension.
InterpreterContext* ContextOf(Record* r) {
  return reinterpret_cast<InterpreterContext*>(r->context);
}

// An extension reads the status of a failed callback from the record's
// error word, as its number.
int32_t Fail(Record* r, Status status) {
  // A success later on does not clear this word. FinishCall reads it if the function itself
  // answers 0, so a failed callback ends the call only when the extension passes the failure on.
  r->error = status.code();
  return 0;
}

// The length is -1 while no text result is open. An open text may have reserved 0 bytes, so the
// test has to accept 0.
bool TextOpen(const Record* r) { return r->textLength >= 0; }

// Stack position of argument k (1 = the first).
bool ArgPosition(Record* r, int32_t k, int* position) {
  // Position 0 is the top of the stack, and what the call has pushed lies above the arguments.
  // With nargin 3 and 2 results, argument 1 is at 2 + 3 - 1 = 4 and argument 3 at 2. An open text
  // buffer is not yet counted in results, so it adds one more.
  if (k < 1 || k > r->nargin) {
    r->error = kErrTooFewArgin.code();
    return false;
  }
  *position = r->results + (TextOpen(r) ? 1 : 0) + r->nargin - k;
  return true;
}

// --- scratch and guarded pushes ------------------------------------------------------------

uint8_t* DataBaseBytes(InterpreterContext* ctx) {
  return reinterpret_cast<uint8_t*>(ctx->dataBase);
}

// Cells below the lowest scratch block handed out.
int32_t UsableCells(Record* r) {
  // The end of the free scratch region is also the start of the lowest block handed out. With the
  // region starting 800 bytes above the data base and 1600 bytes free, the stack may use 2400 / 8
  // = 300 cells, or the real capacity if that is smaller.
  InterpreterContext* ctx = ContextOf(r);
  const int64_t cells = (r->scratch + r->scratchFree - DataBaseBytes(ctx)) / 8;
  return cells < ctx->dataCapacity ? static_cast<int32_t>(cells) : ctx->dataCapacity;
}

// The scratch region starts at the data top at the earliest.
void ShrinkScratchToDataTop(Record* r) {
  uint8_t* top = reinterpret_cast<uint8_t*>(DataTopPtr(ContextOf(r)));
  // Values popped since the last push do not give their room back to the scratch region; its start
  // moves upward or stays.
  if (top <= r->scratch) return;
  // Taking the same distance off the size keeps the end of the region in place, so blocks already
  // handed out stay outside it. A start moved from 800 to 1000 turns 1600 free bytes into 1400,
  // and both end at 2400.
  r->scratchFree -= top - r->scratch;
  if (r->scratchFree < 0) r->scratchFree = 0;
  r->scratch = top;
}

// Runs an operation that grows the stack with the capacity lowered to the
// scratch blocks; `delta` results are counted on success.
template <typename Operation>
int32_t Guarded(Record* r, int delta, Operation operation) {
  // An open text buffer is the top value and unfinished. A push above it would break the position
  // count and leave CloseTextResult finishing the wrong value.
  if (TextOpen(r)) return Fail(r, kErrIllegal);
  InterpreterContext* ctx = ContextOf(r);
  const int32_t saved = ctx->dataCapacity;
  // The operation sees a stack that ends below the scratch blocks, so one that needs more room
  // fails with its own status instead of writing over text the extension still reads.
  ctx->dataCapacity = UsableCells(r);
  const Status status = operation(ctx);
  // The capacity is put back before the status is looked at, so a failed push cannot leave the
  // machine with a shortened stack.
  ctx->dataCapacity = saved;
  if (status != 0) return Fail(r, status);
  // The delta is negative for operations that fold a value into the one below, and 0 where the
  // number of results stays the same.
  r->results += delta;
  ShrinkScratchToDataTop(r);
  return 1;
}

// --- arrays ---------------------------------------------------------------------------------

struct ArrayView {
  // An array as extensions see it. For complex classes elementSize is the size of one part, so a
  // complex double has 8 and its storage is twice the element count. A null value has class
  // kClassNull, no dimensions and a null data pointer.
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int32_t elementSize = 0;
  int32_t arrayClass = 0;
  void* data = nullptr;
};

// Splits the engine's element code into the class and part size that the extension interface uses.
// A code that is neither floating point nor integer answers false, and the view's class and size
// stay as they were.
bool ClassOfCode(int32_t code, ArrayView* v) {
  switch (code) {
    case kElemDouble:
      v->arrayClass = ext::kClassReal;
      v->elementSize = 8;
      return true;
    case kElemComplexDouble:
      v->arrayClass = ext::kClassComplex;
      v->elementSize = 8;
      return true;
    case kElemSingle:
      v->arrayClass = ext::kClassReal;
      v->elementSize = 4;
      return true;
    case kElemComplexSingle:
      v->arrayClass = ext::kClassComplex;
      v->elementSize = 4;
      return true;
    default:
      if (!IsIntegerCode(code)) return false;
      v->arrayClass = IsUnsignedCode(code) ? ext::kClassUnsigned : ext::kClassSigned;
      v->elementSize = ElementBytes(code);
      return true;
  }
}

// The array a value holds; numericOnly refuses char, logical and null
// values. kErrWrongArgType for anything else and for a block whose header does not fit.
Status ReadArrayView(const ValueDescriptor& d, double* data, bool numericOnly, ArrayView* v) {
  *v = ArrayView{};
  // Plain double matrices have no array header, so their shape comes from the descriptor: aux is
  // the column count and the rows follow from the number of cells.
  if (IsPlainDouble(d.flags)) {
    // A complex element takes two cells. A complex matrix of 12 cells with aux 2 has 4 cells per
    // row and so 3 rows. With no columns the row count is set to 0, which also avoids a division
    // by zero.
    const int32_t perRow = d.flags == kFlagComplex ? 2 * d.aux : d.aux;
    v->ndims = 2;
    v->dims[0] = perRow > 0 ? d.cells / perRow : 0;
    v->dims[1] = d.aux;
    v->elementSize = 8;
    v->arrayClass = d.flags == kFlagComplex ? ext::kClassComplex : ext::kClassReal;
    v->data = data;
    return kOk;
  }
  if (!IsTypedBlock(d) || d.cells < 0) return kErrWrongArgType;
  // Null is answered before the header is read, because the checks below expect a block with
  // dimensions and elements.
  if (d.aux == kBlockNull && !numericOnly) {
    v->arrayClass = ext::kClassNull;
    return kOk;
  }
  const bool numeric = d.aux == kBlockNumericArray;
  if (!numeric && (numericOnly || (d.aux != kBlockCharArray && d.aux != kBlockLogicalArray))) {
    return kErrWrongArgType;
  }
  // One cell has to be there before the header can be read at all; whether the whole header fits
  // can be judged only once ndims is known.
  if (d.cells < 1) return kErrWrongArgType;
  const ArrayHeaderView h = ReadArrayHeader(data);
  // The bound on ndims also protects the fixed dims array of the view, which is filled in the loop
  // below.
  if (h.ndims < 0 || h.ndims > kMaxDims || ArrayHeaderCells(h.ndims) > d.cells) {
    return kErrWrongArgType;
  }
  if (numeric) {
    if (!ClassOfCode(h.code, v)) return kErrWrongArgType;
  } else {
    v->arrayClass = d.aux == kBlockCharArray ? ext::kClassChar : ext::kClassLogical;
    v->elementSize = d.aux == kBlockCharArray ? 2 : 1;
  }
  // Starting from 1 makes an array without dimensions count as a single element.
  int64_t numel = 1;
  for (int32_t i = 0; i < h.ndims; ++i) {
    if (h.dims[i] < 0) return kErrWrongArgType;
    numel *= h.dims[i];
    // Testing after each factor keeps the next product within 64 bits, since both sides of it are
    // then at most INT32_MAX.
    if (numel > INT32_MAX) return kErrWrongArgType;
    v->dims[i] = h.dims[i];
  }
  const int64_t parts = v->arrayClass == ext::kClassComplex ? 2 : 1;
  const int64_t room = (int64_t{d.cells} - ArrayHeaderCells(h.ndims)) * 8;
  // The elements have to fit in the cells left after the header. Five complex singles need 5 * 4 *
  // 2 = 40 bytes, so at least 5 cells. Callers may then read that many elements without checks of
  // their own.
  if (numel * v->elementSize * parts > room) return kErrWrongArgType;
  v->ndims = h.ndims;
  v->data = data + ArrayHeaderCells(h.ndims);
  return kOk;
}

// An extension may pass null for whatever it does not want. The dims array receives ndims values,
// so it needs room for up to kMaxDims when the number of dimensions is not known beforehand.
void CopyArrayView(const ArrayView& v, int32_t* ndims, int32_t* dims, int32_t* elementSize,
                   int32_t* arrayClass, void** data) {
  if (ndims) *ndims = v.ndims;
  if (dims) std::memcpy(dims, v.dims, sizeof(int32_t) * static_cast<size_t>(v.ndims));
  if (elementSize) *elementSize = v.elementSize;
  if (arrayClass) *arrayClass = v.arrayClass;
  if (data) *data = v.data;
}

// Allocates an array of the class and element size; kErrIllegal for a pair that
// has no array.
Status AllocArrayOfClass(InterpreterContext* ctx, int32_t ndims, const int32_t* dims,
                         int32_t elementSize, int32_t arrayClass, void** data) {
  void* first = nullptr;
  // Branches that find no allocator for the element size leave this status standing, so an 8-byte
  // integer or a 1-byte char array is refused without touching the stack.
  Status status = kErrIllegal;
  switch (arrayClass) {
    case ext::kClassSigned:
    case ext::kClassUnsigned:
      if (elementSize == 1 || elementSize == 2 || elementSize == 4) {
        status = AllocIntegerArray(ctx, ndims, dims, elementSize, arrayClass == ext::kClassUnsigned,
                                   &first);
      }
      break;
    case ext::kClassReal:
    case ext::kClassComplex: {
      const bool complex = arrayClass == ext::kClassComplex;
      if (elementSize == 8) {
        double *re = nullptr, *im = nullptr;
        // Passing a place for the imaginary part is what asks for a complex array. The extension
        // is given the start of the real part alone.
        status = AllocDoubleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
        first = re;
      } else if (elementSize == 4) {
        float *re = nullptr, *im = nullptr;
        status = AllocSingleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
        first = re;
      }
      break;
    }
    case ext::kClassChar:
      if (elementSize == 2) {
        char16_t* units = nullptr;
        status = AllocCharArray(ctx, ndims, dims, &units);
        first = units;
      }
      break;
    case ext::kClassLogical:
      if (elementSize == 1) {
        uint8_t* bytes = nullptr;
        status = AllocLogicalArray(ctx, ndims, dims, &bytes);
        first = bytes;
      }
      break;
    case ext::kClassNull:
      // Dimensions and element size are ignored for null, and the data pointer handed out on
      // success is null.
      status = PushNull(ctx);
      break;
    default:
      break;
  }
  if (status == 0 && data != nullptr) *data = first;
  return status;
}

// One dimension of -1: how many units of it fit below the scratch blocks.
int32_t MeasureOpenDimension(Record* r, int32_t ndims, int32_t* dims, int32_t open,
                             int32_t elementSize, int32_t arrayClass) {
  // A trial array with one unit in the open dimension is pushed to find where its data would
  // start, then removed. The extension gets the answer in its own dims array and has to call
  // pushArray again to get the value. If the trial fails, the dimension is left at 1.
  dims[open] = 1;
  void* first = nullptr;
  // The delta is 0 because the trial value is popped below and must not count as a result.
  const int32_t pushed = Guarded(r, 0, [&](InterpreterContext* ctx) {
    return AllocArrayOfClass(ctx, ndims, dims, elementSize, arrayClass, &first);
  });
  if (pushed == 0) return 0;
  InterpreterContext* ctx = ContextOf(r);
  // Bytes for one step of the open dimension. For a char array of 3 by -1 that is 2 * 3 = 6, so
  // 600 bytes of room give 100 columns.
  int64_t unitBytes = int64_t{elementSize} * (arrayClass == ext::kClassComplex ? 2 : 1);
  for (int32_t i = 0; i < ndims; ++i) {
    if (i != open) unitBytes *= dims[i];
  }
  // The allocator may give no data address, as for null; the room is then measured from the data
  // top.
  const uint8_t* start = first != nullptr ? static_cast<const uint8_t*>(first)
                                          : reinterpret_cast<uint8_t*>(DataTopPtr(ctx));
  // The limit is the lowest scratch block rather than the end of the stack, so that the later
  // push, which runs under the same limit, can succeed.
  const int64_t room = DataBaseBytes(ctx) + int64_t{UsableCells(r)} * 8 - start;
  PopValues(ctx, 1);
  // Another dimension of 0 makes a step take no bytes, so the room sets no bound and the largest
  // count is answered.
  const int64_t units = unitBytes > 0 ? room / unitBytes : INT32_MAX;
  dims[open] = static_cast<int32_t>(units < 0 ? 0 : units > INT32_MAX ? INT32_MAX : units);
  return 1;
}

// --- value references ------------------------------------------------------------------------

int32_t RefKindOf(const ValueDescriptor& d) {
  // Char, logical and null values are kRefOther, although getArrayArg reads them when they are
  // arguments. Inside a container an extension can therefore reach numeric arrays, lists and
  // structures, but not the contents of a char row.
  if (IsPlainDouble(d.flags)) return ext::kRefArray;
  if (IsTypedBlock(d) && d.aux == kBlockNumericArray) return ext::kRefArray;
  if (!IsContainer(d)) return ext::kRefOther;
  switch (d.aux) {
    case kContList:
      return ext::kRefList;
    case kContStruct:
      return ext::kRefStruct;
    case kContStructArray:
      return ext::kRefStructArray;
    default:
      return ext::kRefOther;
  }
}

// The reference keeps pointers to the descriptor and the data, not a copy, so it is good only
// while the value stays where it is. Later callbacks work out the kind afresh from the descriptor
// and do not rely on the one stored here.
void MakeRef(const int32_t* descriptor, double* data, ext::ValueRef* ref) {
  const ValueDescriptor d{descriptor[0], descriptor[1], descriptor[2]};
  *ref = ext::ValueRef{RefKindOf(d), 0, descriptor, data};
}

// A reference that is null or was never filled in reads as a void value, so the kind checks of the
// callbacks can run on it.
ValueDescriptor RefDescriptor(const ext::ValueRef* ref) {
  if (ref == nullptr || ref->descriptor == nullptr) return ValueDescriptor{kFlagVoid, 0, 0};
  return ValueDescriptor{ref->descriptor[0], ref->descriptor[1], ref->descriptor[2]};
}

// The record `index` (from 0) after `first` within the container's cells.
double* RecordAfter(double* first, const double* end, int32_t index) {
  // Records differ in length, so the wanted one is found by stepping over those before it. With
  // bodies of 1 and 3 cells, record 2 starts two headers and 4 cells after the first.
  double* p = first;
  for (int32_t i = 0; i < index; ++i) {
    // The header has to lie within the container before its cell count is read, and the count is
    // checked before it is used to step on.
    if (p + kElementHeaderCells > end) return nullptr;
    const int32_t cells = LoadI32(reinterpret_cast<const uint8_t*>(p) + 4);
    if (cells < 0 || p + kElementHeaderCells + cells > end) return nullptr;
    p += kElementHeaderCells + cells;
  }
  // For the record answered, only the header is known to fit; its body has not been checked.
  return p + kElementHeaderCells <= end ? p : nullptr;
}

// The caller must have the record from RecordAfter, which makes sure that the header holding these
// bytes is inside the container. Key 0 stands for no key.
KeyId RecordKey(const double* record) {
  return LoadI32(reinterpret_cast<const uint8_t*>(record) + 12);
}

void RefToRecord(InterpreterContext* ctx, double* record, ext::ValueRef* out) {
  // The value is taken from the record that ElementValueRecord answers, which need not be the
  // element's own. It starts with the three descriptor words, and the data follows its header.
  double* value = ElementValueRecord(ctx, record);
  MakeRef(reinterpret_cast<const int32_t*>(value), value + kElementHeaderCells, out);
}

// Layout of a referenced container of the given kind (kErrWrongType otherwise).
Status RefLayout(const ext::ValueRef* ref, int32_t kind, ContainerLayout* layout, double** end) {
  const ValueDescriptor d = RefDescriptor(ref);
  // The kind is checked on the descriptor before the layout is read, so a caller that takes two
  // kinds can simply try one after the other, as GetFieldNameCallback does.
  if (ref == nullptr || RefKindOf(d) != kind) return kErrWrongType;
  const Status status = ReadContainerLayout(d, ref->data, kFamilyAny, layout);
  // The end of the container's cells bounds the walks of RecordAfter. It is written on success
  // alone.
  if (status == 0) *end = ref->data + d.cells;
  return status;
}

// The field `key` among `count` records from `first`; null when absent.
double* FindFieldRecord(double* first, const double* end, int32_t count, KeyId key) {
  // The first record with the key wins. A record that does not fit in the container ends the
  // search as if the field were absent.
  for (int32_t i = 0; i < count; ++i) {
    double* record = RecordAfter(first, end, i);
    if (record == nullptr) return nullptr;
    if (RecordKey(record) == key) return record;
  }
  return nullptr;
}

// --- callbacks 0-8 ---------------------------------------------------------------------------

int32_t GetMatrixArgCallback(Record* r, int32_t k, int32_t* rows, int32_t* cols, double** re,
                             double** im) {
  // Like most callbacks this answers 1 for success and 0 for failure, with the reason left in the
  // record's error word.
  int position = 0;
  if (!ArgPosition(r, k, &position)) return 0;
  const Status status = GetMatrixArg(ContextOf(r), position, rows, cols, re, im);
  return status != 0 ? Fail(r, status) : 1;
}

// Blocks are cut from the upper end downward while the stack grows upward from below, so the two
// share the same free room. A block cannot be given back singly; it lasts until the call ends.
void* ScratchBlock(Record* r, int64_t size) {
  // Rounding to whole cells keeps blocks aligned for doubles: 13 bytes take 16. With 1600 bytes
  // free such a block starts at offset 1584, which becomes the new end of the free region.
  const int64_t rounded = (size + 7) / 8 * 8;
  if (size < 0 || rounded > r->scratchFree) {
    r->error = kErrDataOverflow.code();
    return nullptr;
  }
  r->scratchFree -= rounded;
  return r->scratch + r->scratchFree;
}

int32_t GetStringArgCallback(Record* r, int32_t k, const char** text, int32_t* length) {
  int position = 0;
  if (!ArgPosition(r, k, &position)) return 0;
  char16_t* units = nullptr;
  int32_t n = 0;
  const Status status = GetWideStringArg(ContextOf(r), position, &units, &n);
  if (status != 0) return Fail(r, status);
  // A copy: the argument stays readable as it is, and the text always has
  // its terminating zero.
  char* copy = static_cast<char*>(ScratchBlock(r, int64_t{n} + 1));
  if (copy == nullptr) return 0;
  // Each unit keeps its low byte, so 0x00E9 becomes 0xE9 while 0x20AC is cut to 0xAC. Zeros within
  // the text are copied too, which is why the length is answered beside the pointer.
  for (int32_t i = 0; i < n; ++i) copy[i] = static_cast<char>(units[i] & 0xff);
  copy[n] = 0;
  if (text) *text = copy;
  if (length) *length = n;
  return 1;
}

int32_t PushMatrixCallback(Record* r, int32_t rows, int32_t cols, double** re, double** im) {
  return Guarded(r, 1,
                 [&](InterpreterContext* ctx) { return AllocMatrix(ctx, rows, cols, re, im); });
}

// Pushes a buffer that the extension fills directly and then ends with closeTextResult. The length
// is both request and answer: -1 is allowed and leaves the size to PushByteBuffer, and the bytes
// really reserved are written back.
int32_t OpenTextResult(Record* r, int32_t* length, char** bytes) {
  if (length == nullptr || *length < -1) return Fail(r, kErrBadArg);
  // Working on a local keeps the caller's length unchanged when the push fails.
  int32_t reserved = *length;
  uint8_t* buffer = nullptr;
  const int32_t done = Guarded(
      r, 0, [&](InterpreterContext* ctx) { return PushByteBuffer(ctx, &reserved, &buffer); });
  if (done == 0) return 0;
  // From here the text is open: argument positions shift by one and guarded pushes are refused
  // until it is closed. The buffer is not counted as a result before then.
  r->textLength = reserved;
  *length = reserved;
  if (bytes) *bytes = reinterpret_cast<char*>(buffer);
  return 1;
}

int32_t CloseTextResult(Record* r, int32_t length) {
  if (!TextOpen(r)) return Fail(r, kErrIllegal);
  // A negative length keeps the whole buffer. With 100 bytes reserved, closing with 12 keeps 12,
  // and 101 is refused with the text still open, so the extension may close it again.
  const int32_t n = length < 0 ? r->textLength : length;
  if (n > r->textLength) return Fail(r, kErrBadArg);
  const Status status = FinishByteBuffer(ContextOf(r), n);
  if (status != 0) return Fail(r, status);
  // The state changes only after the buffer was finished, so the value moves from open text to
  // counted result in one step and argument positions stay right.
  r->textLength = -1;
  ++r->results;
  ShrinkScratchToDataTop(r);
  return 1;
}

// Unlike most callbacks this answers the status number itself, so 0 means success, and the
// record's error word is not touched. A null text writes an empty line.
int32_t WriteLineCallback(Record* r, const char* text) {
  InterpreterContext* ctx = ContextOf(r);
  const Status status = StreamWrite(ctx, kStdoutDescriptor, text != nullptr ? text : "", -1);
  // The callback answers the status as its number.
  return (status != 0 ? status : StreamWriteNewline(ctx, kStdoutDescriptor)).code();
}

int32_t GetArrayArgCallback(Record* r, int32_t k, int32_t* ndims, int32_t* dims,
                            int32_t* elementSize, int32_t* arrayClass, void** data) {
  int position = 0;
  if (!ArgPosition(r, k, &position)) return 0;
  InterpreterContext* ctx = ContextOf(r);
  ArrayView v;
  // Char, logical and null arguments are accepted here; the class answered tells the extension
  // which one it has.
  const Status status = ReadArrayView(*DescAt(ctx, position), DataAt(ctx, position), false, &v);
  if (status != 0) return Fail(r, status);
  CopyArrayView(v, ndims, dims, elementSize, arrayClass, data);
  return 1;
}

int32_t PushArrayCallback(Record* r, int32_t ndims, int32_t* dims, int32_t elementSize,
                          int32_t arrayClass, void** data) {
  if (ndims < 0 || ndims > kMaxDims || (ndims > 0 && dims == nullptr)) {
    return Fail(r, kErrBadArg);
  }
  int32_t open = -1;
  for (int32_t i = 0; i < ndims; ++i) {
    // A negative dimension, not just -1, marks the open one. A second one is refused, because the
    // free room could be shared between two in many ways.
    if (dims[i] >= 0) continue;
    if (open >= 0) return Fail(r, kErrBadSize);
    open = i;
  }
  // This path answers 1 without pushing a value and without setting the data pointer. The
  // extension has to call again with the dimension now filled in.
  if (open >= 0) return MeasureOpenDimension(r, ndims, dims, open, elementSize, arrayClass);
  return Guarded(r, 1, [&](InterpreterContext* ctx) {
    return AllocArrayOfClass(ctx, ndims, dims, elementSize, arrayClass, data);
  });
}

// --- callbacks 9-15 --------------------------------------------------------------------------

int32_t GetArgRef(Record* r, int32_t k, ext::ValueRef* ref) {
  int position = 0;
  if (!ArgPosition(r, k, &position)) return 0;
  if (ref == nullptr) return Fail(r, kErrBadArg);
  InterpreterContext* ctx = ContextOf(r);
  MakeRef(reinterpret_cast<const int32_t*>(DescAt(ctx, position)), DataAt(ctx, position), ref);
  return 1;
}

int32_t GetRefArray(Record* r, const ext::ValueRef* ref, int32_t* ndims, int32_t* dims,
                    int32_t* elementSize, int32_t* arrayClass, void** data) {
  const ValueDescriptor d = RefDescriptor(ref);
  if (RefKindOf(d) != ext::kRefArray) return Fail(r, kErrWrongType);
  ArrayView v;
  const Status status = ReadArrayView(d, ref->data, true, &v);
  // Whatever the reason, the failure is reported as kErrWrongType, since the value need not be an
  // argument of the call.
  if (status != 0) return Fail(r, kErrWrongType);
  CopyArrayView(v, ndims, dims, elementSize, arrayClass, data);
  return 1;
}

int32_t GetRefCount(Record* r, const ext::ValueRef* ref, int32_t* count) {
  const ValueDescriptor d = RefDescriptor(ref);
  const int32_t kind = RefKindOf(d);
  if (kind != ext::kRefList && kind != ext::kRefStruct && kind != ext::kRefStructArray) {
    return Fail(r, kErrWrongType);
  }
  ContainerLayout layout{};
  const Status status = ReadContainerLayout(d, ref->data, kFamilyAny, &layout);
  if (status != 0) return Fail(r, status);
  // For a structure array this is the number of fields, not of elements.
  if (count) *count = kind == ext::kRefList ? layout.numel : layout.fields;
  return 1;
}

int32_t GetListElement(Record* r, const ext::ValueRef* list, int32_t index,
                       ext::ValueRef* element) {
  ContainerLayout layout{};
  double* end = nullptr;
  const Status status = RefLayout(list, ext::kRefList, &layout, &end);
  if (status != 0) return Fail(r, status);
  // Indices of the interface start at 1, while RecordAfter counts from 0.
  if (index < 1 || index > layout.numel) return Fail(r, kErrIndexOutOfRange);
  double* record = RecordAfter(layout.first, end, index - 1);
  if (record == nullptr || element == nullptr) return Fail(r, kErrWrongType);
  RefToRecord(ContextOf(r), record, element);
  return 1;
}

// The name buffer must hold 32 bytes. Structures and structure arrays are both accepted; for an
// array the names come from the records of its first element.
int32_t GetFieldNameCallback(Record* r, const ext::ValueRef* structure, int32_t index, char* name) {
  ContainerLayout layout{};
  double* end = nullptr;
  Status status = RefLayout(structure, ext::kRefStruct, &layout, &end);
  if (status != 0) status = RefLayout(structure, ext::kRefStructArray, &layout, &end);
  if (status != 0) return Fail(r, status);
  if (index < 1 || index > layout.fields) return Fail(r, kErrIndexOutOfRange);
  const double* record = RecordAfter(layout.first, end, index - 1);
  if (record == nullptr || name == nullptr) return Fail(r, kErrWrongType);
  // Clearing the buffer supplies the terminating zero, since at most 31 bytes are copied into it.
  // A longer name is cut, and a record without a key name gives an empty string and still counts
  // as success.
  std::memset(name, 0, 32);
  const char* text = nullptr;
  int length = 0;
  const KeyId key = RecordKey(record);
  if (key != 0 && KeyName(ContextOf(r), key, &text, &length) == 0) {
    std::memcpy(name, text, static_cast<size_t>(length < 31 ? length : 31));
  }
  return 1;
}

int32_t GetFieldCallback(Record* r, const ext::ValueRef* structure, const char* name,
                         ext::ValueRef* field) {
  ContainerLayout layout{};
  double* end = nullptr;
  const Status status = RefLayout(structure, ext::kRefStruct, &layout, &end);
  if (status != 0) return Fail(r, status);
  // The name is looked up and not interned, so asking for a field does not add a key. Key 0 is
  // treated like a missing field.
  const KeyId key = name != nullptr ? LookupKey(ContextOf(r), name, -1) : 0;
  double* record = key != 0 ? FindFieldRecord(layout.first, end, layout.fields, key) : nullptr;
  if (record == nullptr || field == nullptr) return Fail(r, kErrUndefField);
  RefToRecord(ContextOf(r), record, field);
  return 1;
}

int32_t GetStructArrayField(Record* r, const ext::ValueRef* array, int32_t index, const char* name,
                            ext::ValueRef* field) {
  ContainerLayout layout{};
  double* end = nullptr;
  const Status status = RefLayout(array, ext::kRefStructArray, &layout, &end);
  if (status != 0) return Fail(r, status);
  if (index < 1 || index > layout.numel) return Fail(r, kErrIndexOutOfRange);
  // Elements are stored one after another, each with one record per field. With 3 fields, element
  // 2 starts after (2 - 1) * 3 = 3 records.
  double* first = RecordAfter(layout.first, end, (index - 1) * layout.fields);
  const KeyId key = name != nullptr ? LookupKey(ContextOf(r), name, -1) : 0;
  double* record =
      first != nullptr && key != 0 ? FindFieldRecord(first, end, layout.fields, key) : nullptr;
  if (record == nullptr || field == nullptr) return Fail(r, kErrUndefField);
  RefToRecord(ContextOf(r), record, field);
  return 1;
}

// --- callbacks 16-23 -------------------------------------------------------------------------

int32_t PushNullCallback(Record* r) {
  return Guarded(r, 1, [](InterpreterContext* c) { return PushNull(c); });
}

int32_t PushEmptyListCallback(Record* r) {
  return Guarded(r, 1, [](InterpreterContext* c) { return PushEmptyList(c); });
}

int32_t AppendToListCallback(Record* r) {
  // The list and the value to append must both be results of this call; otherwise the operation
  // would take an argument off the stack and shift the positions of the rest.
  if (r->results < 2) return Fail(r, kErrIllegal);
  return Guarded(r, -1, [](InterpreterContext* c) { return AppendToList(c); });
}

int32_t PushEmptyStructCallback(Record* r) {
  return Guarded(r, 1, [](InterpreterContext* c) { return PushEmptyStruct(c); });
}

int32_t AddFieldCallback(Record* r, const char* name) {
  if (r->results < 2) return Fail(r, kErrIllegal);
  if (name == nullptr) return Fail(r, kErrBadArg);
  // The value on top goes into the structure below it, which leaves one result fewer. A name that
  // cannot be interned fails before either of them is touched.
  return Guarded(r, -1, [&](InterpreterContext* c) {
    KeyId key = 0;
    const Status status = InternKey(c, name, -1, kNameLimit, &key);
    return status != 0 ? status : AddStructField(c, key);
  });
}

int32_t StructListToArrayCallback(Record* r, int32_t ndims, const int32_t* dims) {
  if (r->results < 1) return Fail(r, kErrIllegal);
  return Guarded(r, 0, [&](InterpreterContext* c) {
    const Status status = StructListToStructArray(c);
    // Without dimensions the array keeps the shape it was built with. The list is replaced by one
    // value in either case, so the number of results does not change.
    if (status != 0 || ndims <= 0 || dims == nullptr) return status;
    return ReshapeTopContainer(c, ndims, dims);
  });
}

int32_t WriteTextCallback(Record* r, ext::FileDescriptor stream, const char* text, int32_t length,
                          int32_t lineMode) {
  if (text == nullptr) return Fail(r, kErrBadArg);
  InterpreterContext* ctx = ContextOf(r);
  // A negative length means that the text ends at its first zero byte.
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  Status status = kOk;
  // Streams 4 and 5 receive the text as it is, whatever the line mode says.
  if (lineMode == 0 || stream == 4 || stream == 5) {
    status = StreamWrite(ctx, stream, text, static_cast<int32_t>(n));
  } else {
    size_t start = 0;
    // Line ends go through StreamWriteNewline instead of being written as bytes. The text
    // "ab\n\nc" gives "ab", two line ends and "c". The loop runs one step past the last byte to
    // write a tail without a line end, and it stops at the first failed write.
    for (size_t i = 0; i <= n && status == 0; ++i) {
      if (i < n && text[i] != '\n') continue;
      if (i > start)
        status = StreamWrite(ctx, stream, text + start, static_cast<int32_t>(i - start));
      if (status == 0 && i < n) status = StreamWriteNewline(ctx, stream);
      start = i + 1;
    }
  }
  return status != 0 ? Fail(r, status) : 1;
}

int32_t RaiseErrorCallback(Record* r, const char* identifier, const char* message) {
  // The callback answers 1 even though it has set an error. The extension still has to answer 0
  // itself for the error to be raised. A null text is passed with length 0, others as
  // zero-terminated.
  r->error = RaiseErrorWithIdentifier(ContextOf(r), identifier, identifier != nullptr ? -1 : 0,
                                      message, message != nullptr ? -1 : 0)
                 .code();
  return 1;
}

// --- callbacks 24-34 -------------------------------------------------------------------------

double ElementAsDouble(const ArrayView& v, int32_t index) {
  // The index counts single numbers, not elements, so in a complex scalar 0 is the real part and 1
  // the imaginary part.
  const uint8_t* p = static_cast<const uint8_t*>(v.data) + int64_t{index} * v.elementSize;
  if (v.arrayClass == ext::kClassReal || v.arrayClass == ext::kClassComplex) {
    if (v.elementSize == 8) return LoadF64(p);
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  // The callers' views are numeric, so what is not floating point here is a signed or unsigned
  // integer. The byte 0xFF reads as 255 when unsigned and as -1 when signed.
  const bool isUnsigned = v.arrayClass == ext::kClassUnsigned;
  switch (v.elementSize) {
    case 1:
      return isUnsigned ? static_cast<double>(*p) : static_cast<double>(static_cast<int8_t>(*p));
    case 2: {
      const uint16_t u = LoadU16(p);
      return isUnsigned ? static_cast<double>(u) : static_cast<double>(static_cast<int16_t>(u));
    }
    case 4: {
      const int32_t s = LoadI32(p);
      return isUnsigned ? static_cast<double>(static_cast<uint32_t>(s)) : static_cast<double>(s);
    }
    default: {
      // Integers of 8 bytes beyond 2^53 are rounded, because a double cannot hold each of them
      // exactly.
      int64_t s;
      std::memcpy(&s, p, 8);
      return isUnsigned ? static_cast<double>(static_cast<uint64_t>(s)) : static_cast<double>(s);
    }
  }
}

int32_t GetScalarArg(Record* r, int32_t k, double* re, double* im) {
  int position = 0;
  if (!ArgPosition(r, k, &position)) return 0;
  InterpreterContext* ctx = ContextOf(r);
  ArrayView v;
  if (ReadArrayView(*DescAt(ctx, position), DataAt(ctx, position), true, &v) != 0) {
    return Fail(r, kErrWrongArgType);
  }
  int64_t numel = 1;
  for (int32_t i = 0; i < v.ndims; ++i) numel *= v.dims[i];
  // Empty arrays fail here as well as larger ones, while a single element passes with whatever
  // number of dimensions.
  if (numel != 1) return Fail(r, kErrNonScalarArg);
  if (re) *re = ElementAsDouble(v, 0);
  // Real arguments answer an imaginary part of 0, so an extension need not ask for the class
  // first.
  if (im) *im = v.arrayClass == ext::kClassComplex ? ElementAsDouble(v, 1) : 0.0;
  return 1;
}

// Binary blocks: an int32 size, four bytes of padding, then the data.
constexpr int64_t kBinaryHeaderBytes = 8;

int32_t PushBinary(Record* r, int32_t size, void** data) {
  if (size < 0) return Fail(r, kErrBadArg);
  void* block = nullptr;
  const int32_t done = Guarded(r, 1, [&](InterpreterContext* c) {
    return AllocClassBlock(c, kBinaryHeaderBytes + size, &block);
  });
  if (done == 0) return 0;
  // The size is stored in the block so that GetBinaryArg can answer exactly what was asked for,
  // even where the block itself is longer.
  StoreI32(block, size);
  if (data) *data = static_cast<uint8_t*>(block) + kBinaryHeaderBytes;
  return 1;
}

int32_t GetBinaryArg(Record* r, int32_t k, int32_t* size, void** data) {
  int position = 0;
  if (!ArgPosition(r, k, &position)) return 0;
  int32_t bytes = 0;
  void* block = nullptr;
  const Status status = GetClassBlockArg(ContextOf(r), position, &bytes, &block);
  if (status != 0) return Fail(r, status);
  // A block too short for the header gets -1 and is refused by the next test without being read.
  // Of 24 bytes 8 are header, so a stored size of 10 is accepted and 17 is not.
  const int32_t stored = bytes >= kBinaryHeaderBytes ? LoadI32(block) : -1;
  if (stored < 0 || stored > bytes - kBinaryHeaderBytes) return Fail(r, kErrWrongType);
  if (size) *size = stored;
  if (data) *data = static_cast<uint8_t*>(block) + kBinaryHeaderBytes;
  return 1;
}

// Whether the structure at position has a field `key`.
bool StructHasField(InterpreterContext* ctx, int position, KeyId key) {
  ContainerLayout layout{};
  if (GetContainerInfoArg(ctx, position, kFamilyStruct, &layout) != 0) return false;
  // The end comes from the descriptor's cell count, the same bound that references use.
  double* end = DataAt(ctx, position) + DescAt(ctx, position)->cells;
  return FindFieldRecord(layout.first, end, layout.fields, key) != nullptr;
}

// Replaces field `key` of the structure on top by the value at
// `valuePosition` (counted before the call), rebuilding the structure.
Status SetTopStructField(InterpreterContext* ctx, KeyId key, int valuePosition) {
  ContainerLayout layout{};
  Status status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout);
  if (status != 0) return status;
  status = PushEmptyStruct(ctx);
  // Now the old structure is at 1 and the value at valuePosition + 1.
  for (int32_t f = 1; f <= layout.fields && status == 0; ++f) {
    KeyId fieldKey = 0;
    // The old fields are taken in order, so the rebuilt structure keeps their order. A key the old
    // structure lacks would never come up, which is why MergeOptionPairs asks StructHasField
    // first.
    status = GetFieldKeyId(ctx, 1, f, &fieldKey);
    if (status != 0) break;
    status =
        fieldKey == key ? PickValues(ctx, valuePosition + 1, 1) : PushStructField(ctx, 1, fieldKey);
    // Adding the field takes the value off the stack, so the new structure is on top again and the
    // positions used above hold for the next field.
    if (status == 0) status = AddStructField(ctx, fieldKey);
  }
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  // One result is kept and the old structure under it removed, so the stack is as deep as before
  // the call.
  return DropBelowResults(ctx, 1, 1);
}

// Slot 27. Even count: the count values below the structure R on top are
// name/value pairs, and a copy of R receives them. Odd count: the top
// count values are the pairs and R, and the structure S below them
// receives them. The pairs and R are removed; the receiver stays on top,
// so the stack holds count values fewer.
Status MergeOptionPairs(InterpreterContext* ctx, int32_t count) {
  const bool even = count % 2 == 0;
  const int pairValues = even ? count : count - 1;
  if (!IsStructArg(ctx, 0)) return kErrWrongType;
  Status status = kOk;
  if (even) {
    // With count 4 the stack holds two pairs and R. The copy of R becomes the receiver, and at the
    // end 5 values below it go: 5 values have become 1, which is count fewer.
    status = PickValues(ctx, 0, 1);
  } else {
    if (!IsStructArg(ctx, count)) return kErrWrongType;
    // With count 3 the stack holds S, one pair and R on top. Rolling 4 values brings S up, which
    // gives the same arrangement as the even case, so the loop below serves both.
    RollValues(ctx, count + 1, 1);
  }
  if (status != 0) return status;
  // Receiver at 0, R at 1, the pairs at 2 .. pairValues + 1.
  for (int p = pairValues + 1; p >= 2; p -= 2) {
    // The walk starts at the deepest pair, the one pushed first, so when a name occurs twice the
    // later pair wins. The name is at p and its value at p - 1.
    char* name = nullptr;
    int32_t length = 0;
    if (!IsCharArg(ctx, p)) return kErrWrongType;
    status = GetStringArg(ctx, p, &name, &length);
    KeyId key = 0;
    if (status == 0) status = InternKey(ctx, length > 0 ? name : "", length, kNameLimit, &key);
    if (status != 0) return status;
    // R decides which names are allowed, also when S is the receiver.
    if (!StructHasField(ctx, 1, key)) return kErrUnknownOpt;
    // The receiver is replaced by one value of its own, so the positions of the remaining pairs do
    // not change between rounds.
    status = SetTopStructField(ctx, key, p - 1);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, pairValues + 1);
}

int32_t MergeOptions(Record* r, int32_t count) {
  // The pairs, R, and for an odd count S (count - 1 pair values, R and S).
  if (count < 0 || r->results < count + 1) return Fail(r, kErrIllegal);
  // A count of 0 is allowed and leaves a copy of R in the place of R.
  return Guarded(r, -count, [&](InterpreterContext* c) { return MergeOptionPairs(c, count); });
}

int32_t PushComplexCallback(Record* r, double re, double im) {
  return Guarded(r, 1, [&](InterpreterContext* c) {
    // An imaginary part of zero, negative zero included, gives a real value, while NaN is not
    // equal to 0 and gives a complex one.
    return im == 0 ? PushRealScalar(c, re) : PushComplexScalar(c, re, im);
  });
}

int32_t PushLogicalCallback(Record* r, uint8_t value) {
  // Bytes other than 0 and 1 are reduced to true, so the stored logical has one of two values.
  return Guarded(r, 1, [&](InterpreterContext* c) { return PushLogicalScalar(c, value != 0); });
}

// A break is reported as a failure with kCtlHalted. The extension has to answer 0 for the machine
// to see it.
int32_t PollBreakCallback(Record* r) { return PollBreak(ContextOf(r)) ? Fail(r, kCtlHalted) : 1; }

// Position of argument k and the count of arguments from m + 1 on; the
// export needs them to be the values on top, so no result may be pushed.
bool ExportRange(Record* r, int32_t k, int32_t m, int* position, int* n) {
  // The exported values are addressed from the top of the stack, where a result or an open text
  // would take the place of the last arguments.
  if (r->results > 0 || TextOpen(r)) {
    r->error = kErrIllegal.code();
    return false;
  }
  if (m < 1) {
    r->error = kErrTooFewArgin.code();
    return false;
  }
  if (!ArgPosition(r, k, position)) return false;
  *n = m < r->nargin ? r->nargin - m : 0;
  // With nargin 5 and m 2 the count is 3, for arguments 3, 4 and 5. An m at or beyond nargin is
  // allowed and leaves no values to export.
  return true;
}

// Both export callbacks use ExportRange, so the same k and m describe the same values when
// measuring and when exporting.
int32_t MeasureExport(Record* r, int32_t k, int32_t m, int64_t* size) {
  int position = 0, n = 0;
  if (!ExportRange(r, k, m, &position, &n)) return 0;
  const Status status = MeasureValuesForExport(ContextOf(r), position, n, size);
  return status != 0 ? Fail(r, status) : 1;
}

int32_t ExportValuesCallback(Record* r, int32_t k, int32_t m, ext::CallQueueInterface* queue,
                             void** buffer) {
  int position = 0, n = 0;
  if (!ExportRange(r, k, m, &position, &n)) return 0;
  const Status status =
      ExportValues(ContextOf(r), position, n, reinterpret_cast<CallQueueInterface*>(queue), buffer);
  return status != 0 ? Fail(r, status) : 1;
}

int32_t ReverseResults(Record* r) {
  // FinishCall expects the first result to have been pushed first. An extension that pushed them
  // the other way round calls this at the end. With a text open nothing is reversed, yet the
  // answer is still 1.
  if (!TextOpen(r)) ReverseValues(ContextOf(r), r->results);
  return 1;
}

int32_t NamedDataBlock(Record* r, const char* name, int32_t size, void** data) {
  InterpreterContext* ctx = ContextOf(r);
  // A new block moves the data stack up: keep the handed-out scratch
  // blocks out of its way, and the capacity's end where it is.
  const int32_t saved = ctx->dataCapacity;
  // Guarded cannot be used here: it restores the old capacity, while a new block may take some of
  // it for good.
  const int32_t usable = UsableCells(r);
  ctx->dataCapacity = usable;
  const Status status = GetNamedDataBlock(ctx, name, size, data);
  // What the block took is the drop below the lowered capacity, and the same amount comes off the
  // saved one. With 1000 saved, 900 usable and 850 left afterwards, 50 cells were taken and the
  // capacity becomes 950.
  ctx->dataCapacity = saved - (usable - ctx->dataCapacity);
  if (status != 0) return Fail(r, status);
  ShrinkScratchToDataTop(r);
  return 1;
}

// --- the call ------------------------------------------------------------------------------

void StartCall(Record* r, InterpreterContext* ctx, int nargin, int nargout) {
  (void)FillExtensionCallbackRecord(r, ctx);  // only writes the record: cannot fail
  r->nargin = nargin;
  // The extension sees a negative nargout as 0. FinishCall still gets the original number, which
  // lets a call without a fixed result count keep one value.
  r->nargout = nargout < 0 ? 0 : nargout;
}

// Replaces the named pairs on top (gathered there) by one structure.
Status PackNamedArguments(InterpreterContext* ctx, int pairs) {
  Status status = PushEmptyStruct(ctx);
  // The structure is at 0; pair i (from the deepest) has its key at
  // 2 pairs - 2 i + 1 and its value just above.
  for (int i = 0; i < pairs && status == 0; ++i) {
    // With 2 pairs the stack from the top is structure, value 2, key 2, value 1, key 1. Round 0
    // takes the key at 4 and its value at 3, round 1 those at 2 and 1, so the fields keep the
    // order of the arguments.
    const int keyPosition = 2 * pairs - 2 * i;
    // The key is held in the descriptor of the name marker, so no text has to be read or interned.
    const KeyId key = DescAt(ctx, keyPosition)->aux;
    status = PickValues(ctx, keyPosition - 1, 1);
    // This takes the copied value into the structure and brings the structure back to position 0,
    // which the positions of the next round rely on.
    if (status == 0) status = AddStructField(ctx, key);
  }
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return DropBelowResults(ctx, 1, 2 * pairs);
}

// Removes what a call left on the stack before it asked for input.
void DropCallResults(InterpreterContext* ctx, const Record& r) {
  // An open text buffer is on the stack but not in the count, so it is added here. The arguments
  // stay, ready for the next call.
  PopValues(ctx, r.results + (TextOpen(&r) ? 1 : 0));
}

// The call returned `answer` (not 2) with nargin arguments below its
// results.
Status FinishCall(InterpreterContext* ctx, const Record& r, int32_t answer, int nargin,
                  int nargout) {
  // The record's error word is the extension's: a status as an int, a code
  // that arrives as a number.
  if (answer == 0) return r.error != 0 ? Status::FromCode(r.error) : kErrUnknown;
  // Answers other than 0 and 2 mean success, but a text that was opened and not closed has no
  // final length and cannot be handed over.
  if (TextOpen(&r)) return kErrIllegal;
  int results = r.results;
  if (nargout > 0 && results < nargout) return kErrTooManyArgout;
  // A negative nargout means that one result is taken if there is one. With nargout 0 whatever was
  // pushed is dropped.
  int keep = nargout < 0 ? 1 : nargout;
  if (results > keep) {
    // The surplus results were pushed last and so are on top, which leaves the first ones in
    // place.
    PopValues(ctx, results - keep);
    results = keep;
  }
  if (nargout < 0 && results == 0) {
    // The caller of a call with open result count finds one value in either case, here a void one.
    const Status status = PushVoid(ctx);
    if (status != 0) return status;
    results = 1;
  }
  // The first result was pushed first: the machine wants it on top.
  ReverseValues(ctx, results);
  // The arguments were kept below the results until now, because callbacks could still read them
  // during the call.
  return DropBelowResults(ctx, results, nargin);
}

// Reads a line of standard input into a char row on top (without its line
// end). kCtlNeedInput leaves a resume marker so that the call is made again when the
// host has input.
Status PushInputLine(InterpreterContext* ctx) {
  int32_t capacity = -2;
  uint8_t* bytes = nullptr;
  Status status = PushByteBuffer(ctx, &capacity, &bytes);
  if (status != 0) return status;
  int32_t count = 0;
  // The capacity passed on is the one PushByteBuffer wrote back, not the request above.
  status =
      StreamRead(ctx, kStdinDescriptor, reinterpret_cast<char*>(bytes), capacity, true, &count);
  if (status != 0) {
    PopValues(ctx, 1);
    if (status == kCtlNeedInput) {
      // The buffer is gone by now, so the marker lies directly on the arguments, at position 0,
      // where CallExtensionFunction looks for it. A marker that cannot be pushed replaces the
      // request for input with its own error.
      const Status marker = PushResumeMarker(ctx, 0);
      if (marker != 0) return marker;
    }
    return status;
  }
  while (count > 0 && (bytes[count - 1] == '\n' || bytes[count - 1] == '\r')) --count;
  return FinishByteBuffer(ctx, count);
}

// Calls the function again, each time with a line of input as one more
// argument, while it asks for one.
Status CallWithInputLines(InterpreterContext* ctx, ext::ExtensionFunction function, int nargin,
                          int nargout) {
  for (;;) {
    // The line is pushed onto the arguments and so becomes the last one, number nargin + 1. If
    // input is not there yet, the status goes to the host with the arguments still on the stack.
    Status status = PushInputLine(ctx);
    if (status != 0) return status;
    // Each round uses a new record filled after the line is on the stack, so that results and
    // error start from nothing and the scratch region begins above the line.
    Record r{};
    StartCall(&r, ctx, nargin + 1, nargout);
    const int32_t answer = function(&r, nargin + 1, r.nargout);
    // The line counts as an argument, so it is removed with the others.
    if (answer != 2) return FinishCall(ctx, r, answer, nargin + 1, nargout);
    // The stack is brought back to the original arguments before the next read. The function
    // starts from its beginning each time and sees the newest line alone, not earlier ones.
    DropCallResults(ctx, r);
    PopValues(ctx, 1);  // the line
  }
}

}  // namespace

// Must be called with the arguments already in place, since the scratch region is laid out from
// the data top of that moment.
Status FillExtensionCallbackRecord(ext::CallbackRecord* r, InterpreterContext* ctx) {
  *r = ext::CallbackRecord{};
  r->word0 = ext::kCallbackRecordWord0;
  r->word1 = ext::kCallbackRecordWord1;
  r->getMatrixArg = &GetMatrixArgCallback;
  r->getStringArg = &GetStringArgCallback;
  r->pushMatrix = &PushMatrixCallback;
  r->openTextResult = &OpenTextResult;
  r->closeTextResult = &CloseTextResult;
  r->scratchBlock = &ScratchBlock;
  r->writeLine = &WriteLineCallback;
  r->getArrayArg = &GetArrayArgCallback;
  r->pushArray = &PushArrayCallback;
  r->getArgRef = &GetArgRef;
  r->getRefArray = &GetRefArray;
  r->getRefCount = &GetRefCount;
  r->getListElement = &GetListElement;
  r->getFieldName = &GetFieldNameCallback;
  r->getField = &GetFieldCallback;
  r->getStructArrayField = &GetStructArrayField;
  r->pushNull = &PushNullCallback;
  r->pushEmptyList = &PushEmptyListCallback;
  r->appendToList = &AppendToListCallback;
  r->pushEmptyStruct = &PushEmptyStructCallback;
  r->addField = &AddFieldCallback;
  r->structListToArray = &StructListToArrayCallback;
  r->writeText = &WriteTextCallback;
  r->raiseError = &RaiseErrorCallback;
  r->getScalarArg = &GetScalarArg;
  r->pushBinary = &PushBinary;
  r->getBinaryArg = &GetBinaryArg;
  r->mergeOptions = &MergeOptions;
  r->pushComplex = &PushComplexCallback;
  r->pushLogical = &PushLogicalCallback;
  r->pollBreak = &PollBreakCallback;
  r->measureExport = &MeasureExport;
  r->exportValues = &ExportValuesCallback;
  r->reverseResults = &ReverseResults;
  r->namedDataBlock = &NamedDataBlock;
  r->context = reinterpret_cast<ext::Context*>(ctx);
  // The cleared record would have 0 here, which reads as an open text of length 0 and would make
  // guarded pushes fail.
  r->textLength = -1;
  r->scratch = reinterpret_cast<uint8_t*>(DataTopPtr(ctx));
  // The region first reaches to the end of the free stack: 200 free cells give 1600 bytes. Pushes
  // raise its start and scratch blocks lower its end.
  r->scratchFree = int64_t{FreeDataCells(ctx)} * 8;
  return kOk;
}

Status CallExtensionFunction(InterpreterContext* ctx, ext::ExtensionFunction function, int nargin,
                             int nargout) {
  if (function == nullptr || nargin < 0) return kErrIllegal;
  // Called again after the host supplied the input the function asked for.
  if (GetResumeMarker(ctx, 0, nullptr)) {
    // Below the marker are the arguments of the first call, so the function is not run again
    // without a line. Named arguments need no packing here, because a call with them is refused
    // before it waits for input.
    PopValues(ctx, 1);
    return CallWithInputLines(ctx, function, nargin, nargout);
  }
  int n = nargin;
  bool named = false;
  if (CountNamedArgs(ctx, n) > 0) {
    // The pairs are brought to the top first, so that packing them leaves the other arguments
    // below in their places and the structure becomes the last argument.
    const int pairs = GatherNamedArgs(ctx, n);
    Status status = PackNamedArguments(ctx, pairs);
    if (status != 0) return status;
    // A name and its value count as two arguments, and one structure replaces them: 6 arguments
    // with 2 pairs become 6 - 4 + 1 = 3.
    n = n - 2 * pairs + 1;
    named = true;
  }
  Record r{};
  StartCall(&r, ctx, n, nargout);
  const int32_t answer = function(&r, n, r.nargout);
  // The answer 0 reports a failure, 2 asks for a line of input, and others end the call with its
  // results.
  if (answer != 2) return FinishCall(ctx, r, answer, n, nargout);
  if (named) {
    return RaiseErrorWithIdentifier(ctx, "ZPA:badType", -1,
                                    "Stdin not supported with named arguments", -1);
  }
  // What the function pushed before asking is discarded, because it is run again from the start
  // with the line as an extra argument.
  DropCallResults(ctx, r);
  return CallWithInputLines(ctx, function, n, nargout);
}

}  // namespace kx
