// Strings and text buffers: pushing char rows from every text form, reading
// char arguments back, and finishing text buffers in place on the data
// stack. Conversions that widen bytes into units run from the last element to
// the first and those that narrow from the first to the last, so no element
// is overwritten before it is read.
#include "engine/machine/text.h"

#include <cstring>

#include "engine/machine/context.h"
#include "engine/status/kernel_stop.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/text_kernels/unicode.h"

namespace kx {

namespace {

constexpr int32_t kRowHeaderCells = 2;

// Units that a long text's conversion to the host encoding takes at once.
constexpr int32_t kTextPieceUnits = int32_t{1} << 20;

bool IsHighSurrogateUnit(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool HasPosition(const InterpreterContext* ctx, int position) {
  return position >= 0 && int64_t{kDescWords} * (position + 1) <= ctx->descTop;
}

// A char array as it lies on the stack: where its units start and how many
// there are. The header is checked against the value's cells.
struct CharArrayView {
  double* data;  // first cell of the value
  int32_t headerCells;
  int32_t numel;
  uint8_t* units;  // first unit, as bytes
};

// Elements of a char array's header, or -1 when a size is negative or the
// count passes the element limit on the way. Two sizes, the usual row or
// column, are counted without the loop.
int64_t CharArrayElements(const ArrayHeaderView& h) {
  if (h.ndims == 2) {
    const int64_t rows = h.dims[0];
    const int64_t columns = h.dims[1];
    if (rows < 0 || columns < 0 || rows > kMaxIntegerElements) return -1;
    const int64_t numel = rows * columns;
    return numel > kMaxIntegerElements ? -1 : numel;
  }
  int64_t numel = 1;
  for (int i = 0; i < h.ndims; ++i) {
    if (h.dims[i] < 0) return -1;
    numel *= h.dims[i];
    if (numel > kMaxIntegerElements) return -1;
  }
  return numel;
}

Status ViewCharArray(InterpreterContext* ctx, int position, CharArrayView* view) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  const ValueDescriptor* d = DescAt(ctx, position);
  if (d->flags != kFlagTypedBlock || d->aux != kBlockCharArray || d->cells < 2) {
    return kErrWrongType;
  }
  double* data = DataAt(ctx, position);
  const ArrayHeaderView h = ReadArrayHeader(data);
  if (h.code != kElemChar || h.ndims < 2 || h.ndims > kMaxDims) return kErrWrongType;
  const int32_t headerCells = ArrayHeaderCells(h.ndims);
  if (headerCells > d->cells) return kErrWrongType;
  const int64_t numel = CharArrayElements(h);
  if (numel < 0) return kErrWrongType;
  if (int64_t{headerCells} * 8 + numel * 2 > int64_t{d->cells} * 8) return kErrWrongType;
  view->data = data;
  view->headerCells = headerCells;
  view->numel = static_cast<int32_t>(numel);
  view->units = reinterpret_cast<uint8_t*>(data + headerCells);
  return kOk;
}

// Cells of a 2-D row of n elements of the given size.
int64_t RowCells(int64_t n, int32_t elementBytes) {
  return kRowHeaderCells + (n * elementBytes + 7) / 8;
}

// Turns the top value, whose element data already start two cells into its
// data, into a 2-D row of n elements (0 x 0 when n is 0): header, descriptor
// and data top are rewritten and the rest of the last cell is zeroed. The
// caller has checked that the row fits the data stack.
void RelabelTopAsRow(InterpreterContext* ctx, int32_t code, int32_t kind, int32_t elementBytes,
                     int32_t n) {
  ValueDescriptor* d = DescAt(ctx, 0);
  const int32_t start = ctx->dataTop - d->cells;
  double* data = ctx->dataBase + start;
  const int32_t dims[2] = {n > 0 ? 1 : 0, n > 0 ? n : 0};
  WriteArrayHeader(data, code, 2, dims);
  const int64_t cells = RowCells(dims[1], elementBytes);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
  const int64_t used = kRowHeaderCells * 8 + int64_t{dims[1]} * elementBytes;
  std::memset(bytes + used, 0, static_cast<size_t>(cells * 8 - used));
  d->flags = kFlagTypedBlock;
  d->cells = static_cast<int32_t>(cells);
  d->aux = kind;
  ctx->dataTop = start + static_cast<int32_t>(cells);
}

// Moves the elements of an array with a larger header down to the row
// position (two cells into the data).
void MoveToRowStart(const CharArrayView& v, size_t bytes) {
  if (v.headerCells != kRowHeaderCells) {
    std::memmove(v.data + kRowHeaderCells, v.units, bytes);
  }
}

// Widens n bytes at p into n 16-bit units at p, from the last to the first.
void WidenBytesInPlace(uint8_t* p, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i) {
    const uint8_t b = p[i];
    p[2 * i] = b;
    p[2 * i + 1] = 0;
  }
}

// Length of a zero-terminated text, or -1 when it exceeds the char limit.
template <typename Unit>
int32_t TerminatedLength(const Unit* text) {
  int64_t n = 0;
  while (text[n] != 0) {
    if (++n > kMaxIntegerElements) return -1;
  }
  return static_cast<int32_t>(n);
}

// Resolves the length convention of the pushers (-1: zero-terminated).
template <typename Unit>
Status ResolveLength(int32_t length, const Unit* text, int32_t* out) {
  if (length == -1) {
    if (text == nullptr) return kErrBadArg;
    const int32_t n = TerminatedLength(text);
    if (n < 0) return kErrDataOverflow;
    *out = n;
    return kOk;
  }
  if (length < 0 || (length > 0 && text == nullptr)) return kErrBadArg;
  *out = length;
  return kOk;
}

// Drops whatever was pushed above a saved depth.
void RestoreDepth(InterpreterContext* ctx, int32_t descTop, int32_t dataTop) {
  ctx->descTop = descTop;
  ctx->dataTop = dataTop;
}

// Shared by the UTF-8 and host decoders: turns the top buffer into a uint8
// row of its first n bytes, decodes them into a new buffer pushed above it,
// then makes that buffer the char row and drops the byte row.
template <typename Decode>
Status DecodeTopBuffer(InterpreterContext* ctx, int32_t n, Decode decode) {
  CharArrayView v;
  Status status = ViewCharArray(ctx, 0, &v);
  if (status != 0) return status;
  const int64_t available = int64_t{DescAt(ctx, 0)->cells - v.headerCells} * 8;
  if (n < 0 || n > available) return kErrBadArg;
  MoveToRowStart(v, static_cast<size_t>(n));
  RelabelTopAsRow(ctx, kElemUInt8, kBlockNumericArray, 1, n);

  int32_t capacity = -1;
  char16_t* out = nullptr;
  status = PushCharBuffer(ctx, &capacity, &out);
  if (status != 0) return status;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(DataAt(ctx, 1) + kRowHeaderCells);

  int32_t written = 0;
  int position = 0;
  while (position < n) {
    if (capacity - written < 2) return kErrDataOverflow;
    const int before = position;
    int units = decode(bytes, out + written, &position, n);
    if (units < 0 || units > 2) units = 0;
    if (position <= before) position = before + 1;  // a decoder must make progress
    written += units;
  }
  if (written >= capacity) return kErrDataOverflow;
  RelabelTopAsRow(ctx, kElemChar, kBlockCharArray, 2, written);
  return DropBelowResults(ctx, 1, 1);
}

int Utf8Decode(const uint8_t* bytes, char16_t* dest, int* position, int length) {
  return DecodeUtf8Char(length, bytes, dest, position);
}

// Copies the text of a pushed buffer and finishes it; on failure everything
// pushed is removed again.
template <typename Finish>
Status PushThroughBuffer(InterpreterContext* ctx, int32_t length, const char* bytes,
                         Finish finish) {
  int32_t n = 0;
  Status status = ResolveLength(length, bytes, &n);
  if (status != 0) return status;
  const int32_t descTop = ctx->descTop;
  const int32_t dataTop = ctx->dataTop;
  int32_t units = n;
  char16_t* buffer = nullptr;
  status = PushCharBuffer(ctx, &units, &buffer);
  if (status != 0) return status;
  if (n > 0) std::memcpy(buffer, bytes, static_cast<size_t>(n));
  status = finish(ctx, n);
  if (status != 0) RestoreDepth(ctx, descTop, dataTop);
  return status;
}

}  // namespace

// --- pushing text ---------------------------------------------------------------

Status PushStringFromBytes(InterpreterContext* ctx, int32_t length, const char* bytes) {
  int32_t n = 0;
  Status status = ResolveLength(length, bytes, &n);
  if (status != 0) return status;
  char16_t* units = nullptr;
  status = AllocCharRow(ctx, n, &units);
  if (status != 0) return status;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(bytes);
  for (int32_t i = 0; i < n; ++i) units[i] = src[i];
  return kOk;
}

Status PushStringFromWide(InterpreterContext* ctx, int32_t length, const char16_t* units) {
  int32_t n = 0;
  Status status = ResolveLength(length, units, &n);
  if (status != 0) return status;
  char16_t* dest = nullptr;
  status = AllocCharRow(ctx, n, &dest);
  if (status != 0) return status;
  if (n > 0) std::memcpy(dest, units, static_cast<size_t>(n) * 2);
  return kOk;
}

Status PushStringFromUtf8(InterpreterContext* ctx, int32_t length, const char* bytes) {
  return PushThroughBuffer(ctx, length, bytes, FinishUtf8Buffer);
}

Status PushStringFromNative(InterpreterContext* ctx, int32_t length, const char* bytes) {
  return PushThroughBuffer(ctx, length, bytes, FinishNativeBuffer);
}

// --- buffers --------------------------------------------------------------------------

Status PushCharBuffer(InterpreterContext* ctx, int32_t* length, char16_t** units) {
  if (length == nullptr) return kErrBadArg;
  int64_t n = *length;
  if (n == -1 || n == -2) {
    const int64_t freeCells = FreeDataCells(ctx);
    n = (n == -1) ? 4 * freeCells - 24 : 2 * freeCells;
    if (n < 0) n = 0;
    if (n > kMaxIntegerElements) n = kMaxIntegerElements;  // the most a char row holds
  } else if (n < 0) {
    return kErrBadArg;
  }
  char16_t* data = nullptr;
  const Status status = AllocCharRow(ctx, static_cast<int32_t>(n), &data);
  if (status != 0) return status;
  *length = static_cast<int32_t>(n);
  if (units) *units = data;
  return kOk;
}

Status PushByteBuffer(InterpreterContext* ctx, int32_t* length, uint8_t** bytes) {
  if (length == nullptr) return kErrBadArg;
  const bool counted = *length == -1 || *length == -2;
  char16_t* units = nullptr;
  const Status status = PushCharBuffer(ctx, length, &units);
  if (status != 0) return status;
  if (counted) *length *= 2;
  if (bytes) *bytes = reinterpret_cast<uint8_t*>(units);
  return kOk;
}

Status FinishByteBuffer(InterpreterContext* ctx, int32_t n) {
  CharArrayView v;
  const Status status = ViewCharArray(ctx, 0, &v);
  if (status != 0) return status;
  const ValueDescriptor* d = DescAt(ctx, 0);
  const int64_t available = int64_t{d->cells - v.headerCells} * 8;
  if (n < 0 || n > available) return kErrBadArg;
  const int64_t start = ctx->dataTop - d->cells;
  if (start + RowCells(n, 2) > ctx->dataCapacity) return kErrDataOverflow;
  MoveToRowStart(v, static_cast<size_t>(n));
  WidenBytesInPlace(reinterpret_cast<uint8_t*>(v.data + kRowHeaderCells), n);
  RelabelTopAsRow(ctx, kElemChar, kBlockCharArray, 2, n);
  return kOk;
}

Status TruncateTopCharRow(InterpreterContext* ctx, int32_t n) {
  CharArrayView v;
  const Status status = ViewCharArray(ctx, 0, &v);
  if (status != 0) return status;
  if (n < 0 || n > v.numel) return kErrBadArg;
  MoveToRowStart(v, static_cast<size_t>(n) * 2);
  RelabelTopAsRow(ctx, kElemChar, kBlockCharArray, 2, n);
  return kOk;
}

Status FinishUtf8Buffer(InterpreterContext* ctx, int32_t n) {
  return DecodeTopBuffer(ctx, n, Utf8Decode);
}

Status FinishNativeBuffer(InterpreterContext* ctx, int32_t n) {
  if (ctx->charDecoder != nullptr) return DecodeTopBuffer(ctx, n, ctx->charDecoder);
  CharArrayView v;
  const Status status = ViewCharArray(ctx, 0, &v);
  if (status != 0) return status;
  if (n < 0) return kErrBadArg;
  if (n > v.numel) return kErrDataOverflow;
  return FinishByteBuffer(ctx, n);
}

// --- reading char arguments -------------------------------------------------------------

namespace {

// Zero-terminates a char argument in place: it becomes a row one unit
// longer. Kept out of line so that the counted read stays a short leaf.
[[gnu::noinline]] Status TerminateWideStringArg(InterpreterContext* ctx, int position,
                                                char16_t** units) {
  CharArrayView v;
  const Status status = ViewCharArray(ctx, position, &v);
  if (status != 0) return status;
  if (FreeDataCells(ctx) < 2 || v.numel >= kMaxIntegerElements) return kErrDataOverflow;
  const int32_t n = v.numel;
  if (position > 0) RollValues(ctx, position + 1, 1);
  (void)ViewCharArray(ctx, 0, &v);  // the value viewed above, now on top
  MoveToRowStart(v, static_cast<size_t>(n) * 2);
  uint8_t* row = reinterpret_cast<uint8_t*>(v.data + kRowHeaderCells);
  row[2 * n] = 0;
  row[2 * n + 1] = 0;
  RelabelTopAsRow(ctx, kElemChar, kBlockCharArray, 2, n + 1);
  if (position > 0) RollValues(ctx, position + 1, position);
  if (units) *units = reinterpret_cast<char16_t*>(DataAt(ctx, position) + kRowHeaderCells);
  return kOk;
}

}  // namespace

Status GetWideStringArg(InterpreterContext* ctx, int position, char16_t** units, int32_t* length) {
  if (length == nullptr) return TerminateWideStringArg(ctx, position, units);
  CharArrayView v;
  const Status status = ViewCharArray(ctx, position, &v);
  if (status != 0) return status;
  if (units) *units = reinterpret_cast<char16_t*>(v.units);
  *length = v.numel;
  return kOk;
}

Status GetStringArgToBuffer(InterpreterContext* ctx, int position, char* buffer, int32_t size,
                            int32_t* length) {
  CharArrayView v;
  const Status status = ViewCharArray(ctx, position, &v);
  if (status != 0) return status;
  const int64_t needed = int64_t{v.numel} + (length != nullptr ? 0 : 1);
  if (needed > size || buffer == nullptr) return kErrObjTooLarge;
  for (int32_t i = 0; i < v.numel; ++i) buffer[i] = static_cast<char>(v.units[2 * i]);
  if (length != nullptr) {
    *length = v.numel;
  } else {
    buffer[v.numel] = 0;
  }
  return kOk;
}

Status PopStringToBuffer(InterpreterContext* ctx, char* buffer, int32_t size, int32_t* length) {
  const Status status = GetStringArgToBuffer(ctx, 0, buffer, size, length);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

Status GetStringArg(InterpreterContext* ctx, int position, char** text, int32_t* length) {
  CharArrayView v;
  const Status status = ViewCharArray(ctx, position, &v);
  if (status != 0) return status;
  uint8_t* p = v.units;
  for (int32_t i = 0; i < v.numel; ++i) p[i] = p[2 * i];  // low byte, little-endian
  if (v.numel > 0) p[v.numel] = 0;
  if (text) *text = reinterpret_cast<char*>(p);
  if (length) *length = v.numel;
  return kOk;
}

Status GetNativeStringArg(InterpreterContext* ctx, int position, bool terminate, uint8_t** bytes,
                          int32_t* length) {
  char16_t* units = nullptr;
  int32_t n = 0;
  Status status = GetWideStringArg(ctx, position, &units, &n);
  if (status != 0) return status;

  const int32_t dims[2] = {1, 1};
  void* placeholder = nullptr;
  status = AllocIntegerArray(ctx, 2, dims, 1, true, &placeholder);
  if (status != 0) return status;
  uint8_t* dest = static_cast<uint8_t*>(placeholder);
  const int64_t room =
      int64_t{ctx->dataCapacity} * 8 - (dest - reinterpret_cast<uint8_t*>(ctx->dataBase));
  const int32_t capacity = static_cast<int32_t>(room > INT32_MAX ? INT32_MAX : room);
  int32_t count = 0;
  if (!EncodeWideToNative(ctx, n, units, terminate, dest, capacity, &count) ||
      count + (terminate ? 1 : 0) > kMaxIntegerElements) {
    PopValues(ctx, 1);
    return kErrDataOverflow;
  }
  RelabelTopAsRow(ctx, kElemUInt8, kBlockNumericArray, 1, count + (terminate ? 1 : 0));
  if (Status dropped = DropBelowResults(ctx, position + 1, 1)) return dropped;
  if (position > 0) RollValues(ctx, position + 1, position);
  if (bytes) *bytes = reinterpret_cast<uint8_t*>(DataAt(ctx, position) + kRowHeaderCells);
  if (length) *length = count;
  return kOk;
}

bool EncodeWideToNative(InterpreterContext* ctx, int32_t n, const char16_t* units, bool terminate,
                        uint8_t* dest, int32_t capacity, int32_t* byteCount) {
  if (n < 0 || capacity < 0) return false;
  int position = 0;
  bool fits = true;
  if (ctx->charEncoder == nullptr) {
    if (n > capacity) {
      fits = false;
    } else {
      for (int32_t i = 0; i < n; ++i) {
        if (KernelShouldStopAt(i)) return false;
        dest[i] = static_cast<uint8_t>(units[i]);
      }
      position = n;
    }
  } else {
    // Long texts go in pieces, between which the call's stop test is asked
    // (a stop ends the conversion as a failure); a piece never ends
    // between the two halves of a surrogate pair. The encoder may take a
    // character at a time: the test is asked once a piece is done.
    int32_t done = 0;
    int32_t nextAsk = kTextPieceUnits;
    while (done < n) {
      if (done >= nextAsk) {
        if (KernelShouldStop()) return false;
        nextAsk = done + kTextPieceUnits;
      }
      int32_t piece = n - done > kTextPieceUnits ? kTextPieceUnits : n - done;
      if (piece < n - done && IsHighSurrogateUnit(units[done + piece - 1])) --piece;
      int consumed = ctx->charEncoder(units + done, piece, dest, &position, capacity);
      if (consumed <= 0) {
        fits = false;
        break;
      }
      done += consumed > n - done ? n - done : consumed;
    }
  }
  if (fits && terminate) {
    if (position >= capacity) {
      fits = false;
    } else {
      dest[position] = 0;
    }
  }
  if (byteCount) *byteCount = position;
  return fits;
}

Status GetInlineFunctionParts(InterpreterContext* ctx, int position, const char** text,
                              int32_t* textLength, double** bound) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  const ValueDescriptor resolved = ValueDescriptorAt(ctx, position);
  return InlineFunctionParts(resolved, ValueDataAt(ctx, position), text, textLength, bound);
}

Status InlineFunctionParts(const ValueDescriptor& desc, double* data, const char** text,
                           int32_t* textLength, double** bound) {
  const ValueDescriptor* d = &desc;
  if (d->flags != kFlagTypedBlock || d->aux != kBlockInline) return kErrWrongType;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  const int64_t size = int64_t{d->cells} * 8;
  if (size < 4) return kErrWrongType;
  const int64_t sourceLengthAt = 2 + 2 * int64_t{LoadU16(p)};
  if (sourceLengthAt + 2 > size) return kErrWrongType;
  const int64_t sourceLength = LoadU16(p + sourceLengthAt);
  const int64_t sourceAt = sourceLengthAt + 2;
  if (sourceAt + sourceLength > size) return kErrWrongType;
  const int64_t usedCells = (sourceAt + sourceLength + 7) / 8;
  double* record = nullptr;
  if (d->cells > usedCells) {
    const int64_t rest = d->cells - usedCells;
    record = data + usedCells;
    const int32_t recordCells = LoadI32(reinterpret_cast<const uint8_t*>(record) + 4);
    if (rest < 2 || recordCells < 0 || recordCells + 2 > rest) return kErrWrongType;
  }
  if (text) *text = reinterpret_cast<const char*>(p + sourceAt);
  if (textLength) *textLength = static_cast<int32_t>(sourceLength);
  if (bound) *bound = record;
  return kOk;
}

}  // namespace kx
