// Value display, element previews, disp, format and the helpers around them.
#include "engine/streams/display.h"

#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/values/shares.h"
#include "engine/values/push.h"
#include "engine/streams/rows.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/streams/number_display.h"
#include "engine/text_kernels/numfmt.h"
#include "engine/text_kernels/strutil.h"

namespace kx {

namespace {

// Bytes of the 16-bit length and scope before a function reference's name.
// Longest char row shown in full in a preview, and the line bytes it keeps free.
constexpr int32_t kPreviewTextColumns = 20;
// AppendQuotedText tests for this many bytes before each character, which leaves room for the
// closing quote after the last one.
constexpr int kPreviewTextReserve = 5;
// Bytes of the "name =" header of a displayed variable.
constexpr int kNamedHeaderBytes = 36;
// Line bytes kept free for one character of an encoder (up to 4) and a NUL.
constexpr int kEncoderReserve = 5;

// --- validated views of values -------------------------------------------------

// A numeric, char or logical block whose header and elements lie inside its
// cells.
struct ArrayView {
  int32_t kind;  // BlockKind 5, 6 or 7
  int32_t code;  // ElementCode
  int32_t ndims;
  int32_t dims[kMaxDims];
  int32_t numel;
  // Points into the value's own cells, not at a copy, so the view holds only while the value stays
  // where it is on the stack or in its container.
  const uint8_t* elements;
  const uint8_t* imaginary;  // complex codes: the second block of parts
};

// Pairs the block kind with the element code, because later steps trust one without looking at the
// other: quoting a char block reads two bytes per element on the strength of its kind alone.
bool ElementCodeFitsKind(int32_t kind, int32_t code) {
  if (kind == kBlockCharArray) return code == kElemChar;
  if (kind == kBlockLogicalArray) return code == kElemLogical;
  return IsIntegerCode(code) || code == kElemDouble || code == kElemComplexDouble ||
         code == kElemSingle || code == kElemComplexSingle;
}

bool IsComplexCode(int32_t code) {
  return code == kElemComplexDouble || code == kElemComplexSingle;
}

// Checks a typed block from the outside in (kind, dimension count, element code, element count,
// bytes) and fills the view only once the checks have passed. On kErrWrongArgType *v is untouched,
// so callers must not read it.
Status ReadArrayView(const ValueDescriptor& d, const double* data, ArrayView* v) {
  if (d.flags != kFlagTypedBlock || d.cells < 2) return kErrWrongArgType;
  if (d.aux != kBlockNumericArray && d.aux != kBlockCharArray && d.aux != kBlockLogicalArray) {
    return kErrWrongArgType;
  }
  const ArrayHeaderView h = ReadArrayHeader(data);
  // The dimension count is bounded first, because it sizes the header and because the view's dims
  // array holds kMaxDims entries.
  if (h.ndims < 2 || h.ndims > kMaxDims || ArrayHeaderCells(h.ndims) > d.cells) {
    return kErrWrongArgType;
  }
  if (!ElementCodeFitsKind(d.aux, h.code)) return kErrWrongArgType;
  // The product is tested after each factor, so it is at most INT32_MAX before the next
  // multiplication and cannot overflow 64 bits. 65536x65536 gives 2^32 and is refused, even if a
  // later dimension is 0.
  int64_t numel = 1;
  for (int i = 0; i < h.ndims; ++i) {
    if (h.dims[i] < 0) return kErrWrongArgType;
    numel *= h.dims[i];
    if (numel > INT32_MAX) return kErrWrongArgType;
  }
  // Complex blocks hold two parts of equal size. A real 3x2 matrix of 8-byte elements needs 48
  // bytes, so at least 6 cells must follow the header.
  const int64_t partBytes = numel * ElementBytes(h.code);
  const int64_t dataBytes = IsComplexCode(h.code) ? 2 * partBytes : partBytes;
  const int64_t room = (int64_t{d.cells} - ArrayHeaderCells(h.ndims)) * 8;
  if (dataBytes > room) return kErrWrongArgType;
  v->kind = d.aux;
  v->code = h.code;
  v->ndims = h.ndims;
  for (int i = 0; i < h.ndims; ++i) v->dims[i] = h.dims[i];
  v->numel = static_cast<int32_t>(numel);
  v->elements = reinterpret_cast<const uint8_t*>(data + ArrayHeaderCells(h.ndims));
  // The imaginary parts start right after the last real part, with no padding to a cell: three
  // elements with 4-byte parts put them 12 bytes in. Null marks a real array for the row writers.
  v->imaginary = IsComplexCode(h.code) ? v->elements + partBytes : nullptr;
  return kOk;
}

// A 1x1x1 array does not count as a scalar here; it has three dimensions and is shown with a
// header and a page.
bool IsScalar2d(const ArrayView& v) { return v.ndims == 2 && v.numel == 1; }

// DescribeValueType's class code of an array.
int ArrayTypeCode(const ArrayView& v) {
  if (v.code == kElemSingle || v.code == kElemComplexSingle) return kDescribeSingle;
  if (v.code == kElemDouble || v.code == kElemComplexDouble) return kDescribeDouble;
  // For the integer codes the low seven bits are the element size in bytes (1, 2, 4 or 8), which
  // DescribeValueType turns into int8 to int64. For char and logical blocks the number does not
  // matter, since their flags are tested first.
  return v.code & 127;
}

void DescribeArray(DisplayLine& line, const ArrayView& v) {
  const bool integer = v.kind == kBlockNumericArray && IsIntegerCode(v.code);
  // The unsigned test is made for integer codes of numeric blocks alone, so char and logical codes
  // never pick up the "u" prefix.
  const DescribedType t{.type = ArrayTypeCode(v),
                        .isUnsigned = integer && IsUnsignedCode(v.code),
                        .isComplex = IsComplexCode(v.code),
                        .isLogical = v.kind == kBlockLogicalArray,
                        .isChar = v.kind == kBlockCharArray,
                        .ndims = v.ndims,
                        .dims = v.dims};
  // The position is passed by reference, so the description is appended after what the line
  // already holds.
  DescribeValueType(line.text, line.position, line.size, t);
}

// Rows of a plain matrix; false for a descriptor that does not add up.
bool PlainMatrixShape(const ValueDescriptor& d, int32_t* rows, int32_t* cols) {
  // The descriptor's aux is the column count and its cells the number of doubles; the row count is
  // derived from both. With aux 3 and 12 cells, a real matrix has 4 rows and a complex one 2, as a
  // complex element takes two cells.
  if (d.aux < 0 || d.cells < 0) return false;
  if (d.aux == 0) {
    *rows = 0;
    *cols = 0;
    // With no columns there must be no cells either. This case also keeps the remainder below from
    // dividing by zero.
    return d.cells == 0;
  }
  const int64_t perRow = d.flags == kFlagComplex ? 2 * int64_t{d.aux} : d.aux;
  if (d.cells % perRow != 0) return false;
  *rows = static_cast<int32_t>(d.cells / perRow);
  *cols = *rows == 0 ? 0 : d.aux;
  // A matrix without rows is reported as 0x0 whatever its column count, so callers need to test
  // only the rows for emptiness.
  return true;
}

// --- element records of containers ---------------------------------------------------

struct ElementRecord {
  // The descriptor and data describe the value that ElementValueRecord answers, while the key
  // comes from the container's own record. A key of 0 means that the element has no name.
  ValueDescriptor desc;
  KeyId key;
  const double* data;
};

// What reading the next element record found.
enum class RecordStep { kRecord, kEnd, kOverrun };

// The status a walk over the records ends with: none at their end, a wrong
// argument type when a record would run past the container.
Status StatusAfterRecords(RecordStep step) {
  // Elements before a bad record have already been written by the time this error is known.
  return step == RecordStep::kOverrun ? kErrWrongArgType : kOk;
}

// Reads the record at p and advances p; kEnd at the end of the records,
// kOverrun when the record would run past the container.
RecordStep NextElementRecord(InterpreterContext* ctx, const double*& p, const double* end,
                             ElementRecord* out) {
  // The end must be hit exactly. The distance left is compared with the sizes, so no pointer past
  // the container is formed, and p stays where it was on kOverrun.
  if (p == end) return RecordStep::kEnd;
  if (end - p < kElementHeaderCells) return RecordStep::kOverrun;
  // The second 32-bit word of the header is the number of cells stored after it; the fourth is the
  // key.
  const int32_t cells = LoadI32(reinterpret_cast<const int32_t*>(p) + 1);
  if (cells < 0 || end - (p + kElementHeaderCells) < cells) return RecordStep::kOverrun;
  // The value may be described by another record than the one at p, so descriptor and data are
  // taken from the answer.
  const double* value = ElementValueRecord(ctx, p);
  const int32_t* w = reinterpret_cast<const int32_t*>(value);
  out->desc = ValueDescriptor{LoadI32(w), LoadI32(w + 1), LoadI32(w + 2)};
  out->key = LoadI32(reinterpret_cast<const int32_t*>(p) + 3);
  out->data = value + kElementHeaderCells;
  // The step uses the cell count at p, not the one in the value's descriptor, so the walk follows
  // the container's own layout wherever the value lies.
  p += kElementHeaderCells + cells;
  return RecordStep::kRecord;
}

void AppendKeyName(InterpreterContext* ctx, DisplayLine& line, KeyId key) {
  if (key == 0) return;
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, key, &name, &length) != 0) {
    AppendToLine(line, "???");
    return;
  }
  AppendToLine(line, name, length);
}

// The class name of an object: the name of its kind's key.
void AppendClassName(InterpreterContext* ctx, DisplayLine& line, int32_t kind) {
  const char* name = nullptr;
  int length = 0;
  // Class kinds are negative and double as the key of the class name; zero or a positive kind is
  // not looked up.
  if (kind >= 0 || KeyName(ctx, kind, &name, &length) != 0) {
    AppendToLine(line, "???");
    return;
  }
  AppendToLine(line, name, length);
}

// --- previews -------------------------------------------------------------------------

void AppendFunctionReferenceName(DisplayLine& line, const ValueDescriptor& d, const double* data) {
  AppendCharToLine(line, '@');
  // A reference without cells has no name to read and is shown as a bare "@".
  if (d.cells <= 0) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  const uint16_t length = LoadU16(bytes);
  const int64_t room = int64_t{d.cells} * 8 - kFunctionReferenceHeaderBytes;
  // The stored length is held to the bytes that the block has after its header, so an overlong
  // length ends the name at the end of the block.
  const int64_t n = length < room ? length : room;
  AppendToLine(line, reinterpret_cast<const char*>(bytes + kFunctionReferenceHeaderBytes),
               static_cast<int>(n));
}

// The caller must pass at most kPreviewTextColumns units, as AppendArrayPreview does: the local
// buffer below is sized for that number and the copy into it is not checked again.
void AppendQuotedText(InterpreterContext* ctx, DisplayLine& line, const ArrayView& v) {
  const int32_t n = v.numel;
  AppendCharToLine(line, '\'');
  for (int32_t j = 0; j < n;) {
    if (line.size - line.position < kPreviewTextReserve) break;
    char16_t u;
    std::memcpy(&u, v.elements + 2 * j, 2);
    // Control characters become "?" so that a newline or tab in the text cannot break the
    // preview's single line.
    if (u < 32) {
      AppendCharToLine(line, '?');
      ++j;
    } else if (u >= 128 && ctx->charEncoder != nullptr) {
      // The units left are copied to an aligned local array because the encoder wants char16_t
      // pointers and the elements are held as bytes. It gets the whole rest, not one unit, so that
      // it can take a surrogate pair together.
      char16_t units[kPreviewTextColumns];
      const int32_t left = n - j;
      std::memcpy(units, v.elements + 2 * j, 2 * static_cast<size_t>(left));
      int pos = line.position;
      const int consumed =
          ctx->charEncoder(units, left, reinterpret_cast<uint8_t*>(line.text), &pos, line.size - 1);
      // An encoder that consumes nothing ends the text; going on would ask it about the same unit
      // forever.
      if (consumed <= 0) break;
      // The new position is taken only if it moved forward and lies inside the line; the consumed
      // count is likewise held to the units that were offered.
      if (pos > line.position && pos < line.size) line.position = pos;
      j += consumed < left ? consumed : left;
    } else {
      // ASCII lands here, and so do higher units when no encoder is set; those keep just their low
      // byte, so U+20AC becomes the byte AC.
      AppendCharToLine(line, static_cast<char>(u & 0xFF));
      ++j;
    }
  }
  AppendCharToLine(line, '\'');
}

void AppendScalarPreview(InterpreterContext* ctx, DisplayLine& line, double re, double im,
                         bool complex) {
  const char type = static_cast<char>(ctx->display.type);
  if (type == '+') {
    AppendCharToLine(line, (complex ? im != 0 : re != 0) ? '+' : ' ');
    return;
  }
  // The rational form has its own writer and does not use the digit count worked out below.
  if (type == '/') {
    FormatRational(ctx, line.text, line.position, false, line.size, re, complex ? im : 0, -1);
    return;
  }
  int digits = DisplayDigits(ctx);
  // In 'f' format whole numbers lose their decimals: 3 is written with precision 0, while 2.5
  // keeps the current digits. A complex number needs both parts whole, so 3+2.5i keeps them too.
  // NaN fails the comparison with itself and also keeps them.
  if (type == 'f' && std::floor(re) == re && (!complex || std::floor(im) == im)) {
    digits = 0;
  }
  if (complex) {
    const ComplexFormat complexFormat{.conversion = type,
                                      .precision = digits,
                                      .unit = static_cast<char>(ctx->display.imagUnit),
                                      .leftAlign = true};
    FormatComplex(line.text, line.position, line.size, complexFormat, re, im);
  } else {
    FormatDouble(line.text, line.position, line.size,
                 NumberFormat{.conversion = type, .precision = digits, .leftAlign = true}, re);
  }
}

Status AppendArrayPreview(InterpreterContext* ctx, DisplayLine& line, const ArrayView& v) {
  // Short rows are quoted and longer text is described: 20 characters appear between quotes, 21
  // give "1x21 char array". Allowing zero rows lets an empty string appear as two quotes.
  if (v.kind == kBlockCharArray && v.ndims == 2 && v.dims[0] <= 1 &&
      v.dims[1] <= kPreviewTextColumns) {
    AppendQuotedText(ctx, line, v);
    return kOk;
  }
  if (v.kind == kBlockLogicalArray && IsScalar2d(v)) {
    AppendToLine(line, v.elements[0] != 0 ? "true" : "false");
    return kOk;
  }
  if (v.kind == kBlockNumericArray && IsScalar2d(v) && IsIntegerCode(v.code)) {
    // DisplayIntegerRows is given the line's buffer from its start and knows nothing of the
    // current position, so the text gathered so far must go out first or it would be overwritten.
    Status status = FlushDisplayLine(line);
    if (status != 0) return status;
    const IntegerPage page{.elementSize = v.code & 127,
                           .isUnsigned = IsUnsignedCode(v.code),
                           .rows = 1,
                           .cols = 1,
                           .data = v.elements};
    return DisplayIntegerRows(ctx, line.fd, page,
                              RowStyle{.scalarSuffix = true, .notCompact = false}, line.size,
                              line.text);
  }
  if (v.kind == kBlockNumericArray && IsScalar2d(v) &&
      (v.code == kElemSingle || v.code == kElemComplexSingle)) {
    // Flushed for the same reason as for integers: the row writer reuses the whole buffer.
    Status status = FlushDisplayLine(line);
    if (status != 0) return status;
    return DisplaySingleRows(ctx, line.fd, 1, 1, reinterpret_cast<const float*>(v.elements),
                             reinterpret_cast<const float*>(v.imaginary),
                             RowStyle{.scalarSuffix = true, .notCompact = false}, line.size,
                             line.text);
  }
  // Integer and single scalars have returned above, so what arrives here is a 1x1 array of doubles
  // held in a typed block. A plain double takes the other path, in AppendPreview.
  if (v.kind == kBlockNumericArray && IsScalar2d(v)) {
    AppendToLine(line, "scalar number");
    return kOk;
  }
  DescribeArray(line, v);
  return kOk;
}

// Names or describes a container without looking at its elements, so a preview does not recurse
// however deeply containers are nested.
Status AppendContainerPreview(InterpreterContext* ctx, DisplayLine& line, const ValueDescriptor& d,
                              const double* data) {
  switch (d.aux) {
    case kContList: AppendToLine(line, d.cells > 0 ? "list" : "{}"); return kOk;
    case kContStruct: AppendToLine(line, "struct"); return kOk;
    case kContCell:
    case kContStructArray: {
      ContainerLayout layout{};
      Status status = ReadContainerLayout(d, const_cast<double*>(data), kFamilyAny, &layout);
      // Whatever the layout reader found wrong, the caller sees a wrong argument type, as for the
      // other malformed values in this display.
      if (status != 0) return kErrWrongArgType;
      const bool cell = d.aux == kContCell;
      // A field count of -1 leaves out the field suffix for cells. A 2x3 struct array with two
      // fields reads "2x3 struct array (2 fields)".
      const DescribedType t{.type = cell ? kDescribeCell : kDescribeStruct,
                            .ndims = layout.ndims,
                            .dims = layout.dims,
                            .fieldCount = cell ? -1 : layout.fields};
      DescribeValueType(line.text, line.position, line.size, t);
      return kOk;
    }
    default:  // objects and value sequences
      AppendClassName(ctx, line, d.aux);
      AppendToLine(line, " object");
      return kOk;
  }
}

// Appends a short form of one element to the line, without ending the line. Scalar integers and
// singles are written straight to the stream after a flush, so on return the line may hold less
// than before the call.
Status AppendPreview(InterpreterContext* ctx, DisplayLine& line, const ValueDescriptor& d,
                     const double* data) {
  if (IsContainer(d)) return AppendContainerPreview(ctx, line, d, data);
  if (IsTypedBlock(d)) {
    switch (d.aux) {
      case kBlockNull: AppendToLine(line, "null"); return kOk;
      case kBlockInline: AppendToLine(line, "inline"); return kOk;
      case kBlockFunctionReference: AppendFunctionReferenceName(line, d, data); return kOk;
      case kBlockNumericArray:
      case kBlockCharArray:
      case kBlockLogicalArray: {
        ArrayView v;
        Status status = ReadArrayView(d, data, &v);
        if (status != 0) return status;
        return AppendArrayPreview(ctx, line, v);
      }
      default: {
        int length = 0;
        // The remaining kinds belong to native classes; one without a registered name is shown as
        // "bin".
        const char* name = GetNativeClassName(ctx, d.aux, &length);
        if (name != nullptr) {
          AppendToLine(line, name, length);
        } else {
          AppendToLine(line, "bin");
        }
        return kOk;
      }
    }
  }
  if (IsPlainDouble(d.flags)) {
    int32_t rows = 0, cols = 0;
    if (!PlainMatrixShape(d, &rows, &cols)) return kErrWrongArgType;
    const bool complex = d.flags == kFlagComplex;
    if (rows == 0) {
      AppendToLine(line, "[]");
    } else if (rows == 1 && cols == 1) {
      // The imaginary block follows all the real elements, so for a single element it is the
      // second double.
      AppendScalarPreview(ctx, line, data[0], complex ? data[1] : 0, complex);
    } else {
      AppendToLine(line, complex ? "complex " : "real ");
      FormatInt32Decimal(line.text, line.position, line.size, IntegerFormat{}, rows);
      AppendCharToLine(line, 'x');
      FormatInt32Decimal(line.text, line.position, line.size, IntegerFormat{}, cols);
    }
    return kOk;
  }
  return kErrWrongArgType;
}

// --- containers ----------------------------------------------------------------------

Status DisplayListElements(InterpreterContext* ctx, DisplayLine& line, const double* p,
                           const double* end, bool sequence) {
  // Lists and value sequences share this loop; `sequence` decides only how a nearly full line goes
  // out. A sequence gets a line break there, while a list is flushed without one and carries on in
  // the same output row.
  ElementRecord e;
  bool first = true;
  RecordStep step;
  while ((step = NextElementRecord(ctx, p, end, &e)) == RecordStep::kRecord) {
    if (!first) AppendCharToLine(line, ',');
    first = false;
    Status status = AppendPreview(ctx, line, e.desc, e.data);
    if (status != 0) return status;
    // Tested after each element, so that the next preview starts with at least some margin free in
    // the buffer.
    if (line.position >= line.size - kLineFlushMargin) {
      status = sequence ? EndDisplayLine(line) : FlushDisplayLine(line);
      if (status != 0) return status;
    }
  }
  return StatusAfterRecords(step);
}

// Writes one "name: preview" line per field. The line is ended only after a good preview; an error
// leaves at once and the unfinished text in the buffer is not sent.
Status DisplayFields(InterpreterContext* ctx, DisplayLine& line, const double* p,
                     const double* end) {
  ElementRecord e;
  RecordStep step;
  while ((step = NextElementRecord(ctx, p, end, &e)) == RecordStep::kRecord) {
    AppendKeyName(ctx, line, e.key);
    AppendToLine(line, ": ");
    Status status = AppendPreview(ctx, line, e.desc, e.data);
    if (status == 0) status = EndDisplayLine(line);
    if (status != 0) return status;
  }
  return StatusAfterRecords(step);
}

Status DisplayContainer(InterpreterContext* ctx, DisplayLine& line, const ValueDescriptor& d,
                        const double* data) {
  // An object is shown as a struct under a line with its class name, hence the kind is replaced by
  // kContStruct further down.
  const bool object = IsObjectKind(d.aux);
  if (object) {
    AppendCharToLine(line, ' ');
    AppendClassName(ctx, line, d.aux);
    AppendToLine(line, " object");
    Status status = EndDisplayLine(line);
    if (status != 0) return status;
  }
  const int32_t kind = object ? kContStruct : d.aux;
  // An empty value sequence prints nothing at all. An empty object still has its class line,
  // followed by " (empty struct)".
  if (d.cells == 0) {
    if (kind == kContValueSequence) return kOk;
    AppendToLine(line, kind == kContStruct ? " (empty struct)" : " {}");
    return EndDisplayLine(line);
  }
  // With little free stack space the contents are skipped and one word names the kind. The table
  // is indexed by the kind, so its order must follow the container constants. An object has been
  // named already and adds just a line end.
  if (line.size < kMinimumContainerLine) {
    static const char* const kKindWords[] = {" list", " struct", " cell", " struct array",
                                             " free list"};
    if (!object) AppendToLine(line, kKindWords[kind]);
    return EndDisplayLine(line);
  }
  const double* end = data + d.cells;
  switch (kind) {
    // Cells and struct arrays are shown by size and type alone; their elements are not listed.
    case kContCell:
    case kContStructArray: {
      Status status = AppendContainerPreview(ctx, line, d, data);
      if (status != 0) return status;
      return EndDisplayLine(line);
    }
    case kContList: {
      AppendToLine(line, " {");
      Status status = DisplayListElements(ctx, line, data, end, false);
      if (status != 0) return status;
      AppendCharToLine(line, '}');
      return EndDisplayLine(line);
    }
    case kContValueSequence: {
      Status status = DisplayListElements(ctx, line, data, end, true);
      if (status != 0) return status;
      return EndDisplayLine(line);
    }
    default:
      return DisplayFields(ctx, line, data, end);
  }
}

// --- typed blocks --------------------------------------------------------------------------

Status DisplayPageHeader(InterpreterContext* ctx, FileDescriptor fd, int32_t page) {
  // Each write runs only if the one before succeeded, so the first failure is the one returned.
  // The page number is one-based: the second page is headed "(:,:,2) =".
  Status status = StreamWrite(ctx, fd, "(:,:,", -1);
  if (status == 0) status = StreamWriteNumber(ctx, fd, page);
  if (status == 0) status = StreamWrite(ctx, fd, ") =", -1);
  if (status == 0) status = StreamWriteNewline(ctx, fd);
  return status;
}

// Shows one rows-by-columns slice. The caller must have emptied the line, since the row writers
// take its buffer from the start.
Status DisplayPage(InterpreterContext* ctx, DisplayLine& line, const ArrayView& v, int64_t page) {
  const int32_t rows = v.dims[0];
  const int32_t cols = v.dims[1];
  const int64_t perPage = int64_t{rows} * cols;
  const int32_t bytes = ElementBytes(v.code);
  // Pages lie one after another: in a 3x4x2 array of 8-byte elements, page 1 starts 12 elements or
  // 96 bytes in. The imaginary block has the same stride.
  const uint8_t* re = v.elements + page * perPage * bytes;
  const uint8_t* im = v.imaginary ? v.imaginary + page * perPage * bytes : nullptr;
  const char type = static_cast<char>(ctx->display.type);
  // Judged on the whole array and not on the page, so the pages of a 1x1x3 array are not given the
  // scalar suffix.
  const bool scalar = IsScalar2d(v);
  switch (v.kind) {
    case kBlockCharArray:
      return DisplayCharRows(ctx, line.fd, rows, cols, reinterpret_cast<const char16_t*>(re),
                             line.size, line.text);
    case kBlockLogicalArray:
      return DisplayLogicalRows(ctx, line.fd, type == '+', rows, cols, re, line.size, line.text);
    default:
      break;
  }
  if (v.code == kElemDouble || v.code == kElemComplexDouble) {
    return DisplayDoubleRows(ctx, line.fd, rows, cols, reinterpret_cast<const double*>(re),
                             reinterpret_cast<const double*>(im), line.size, line.text);
  }
  if (v.code == kElemSingle || v.code == kElemComplexSingle) {
    return DisplaySingleRows(ctx, line.fd, rows, cols, reinterpret_cast<const float*>(re),
                             reinterpret_cast<const float*>(im), RowStyle{.scalarSuffix = scalar},
                             line.size, line.text);
  }
  // The sign flag of the '+' format is set for integers only when the array has more than one
  // element; the count covers all pages, so a 1x1x2 array has it.
  const RowStyle style{.scalarSuffix = scalar, .signFlag = type == '+' && v.numel > 1};
  const IntegerPage integers{.elementSize = bytes,
                             .isUnsigned = IsUnsignedCode(v.code),
                             .rows = rows,
                             .cols = cols,
                             .data = re};
  return DisplayIntegerRows(ctx, line.fd, integers, style, line.size, line.text);
}

Status DisplayArray(InterpreterContext* ctx, DisplayLine& line, const ValueDescriptor& d,
                    const double* data) {
  ArrayView v;
  Status status = ReadArrayView(d, data, &v);
  if (status != 0) return status;
  // Two-dimensional text, filled logical matrices and scalars go straight to their elements. A
  // logical matrix without elements gets a header because it would otherwise leave nothing to see.
  const bool header = v.ndims > 2 || (v.kind == kBlockNumericArray && !IsScalar2d(v)) ||
                      (v.kind == kBlockLogicalArray && v.numel == 0);
  if (header) {
    DescribeArray(line, v);
    status = EndDisplayLine(line);
    if (status != 0) return status;
  }
  // Beyond three dimensions the header is the whole display.
  if (v.ndims > 3) return kOk;
  // A 2x3x0 array has no pages, so the loop does not run and the header stands alone.
  const int32_t pages = v.ndims == 3 ? v.dims[2] : 1;
  for (int32_t k = 0; k < pages; ++k) {
    if (v.ndims == 3) {
      // In loose format a blank line separates the pages; none is put before the first one.
      if (k > 0 && ctx->display.loose) {
        status = StreamWriteNewline(ctx, line.fd);
        if (status != 0) return status;
      }
      status = DisplayPageHeader(ctx, line.fd, k + 1);
      if (status != 0) return status;
    }
    status = DisplayPage(ctx, line, v, k);
    if (status != 0) return status;
  }
  return kOk;
}

Status DisplayTypedBlock(InterpreterContext* ctx, DisplayLine& line, const ValueDescriptor& d,
                         const double* data) {
  // Blocks of native classes end in the default case as a wrong argument type, although
  // AppendPreview can name them inside a container.
  switch (d.aux) {
    case kBlockNull:
      AppendToLine(line, "null");
      return EndDisplayLine(line);
    case kBlockInline:
      AppendToLine(line, "<inline function>");
      return EndDisplayLine(line);
    case kBlockFunctionReference:
      AppendFunctionReferenceName(line, d, data);
      return EndDisplayLine(line);
    case kBlockNumericArray:
    case kBlockCharArray:
    case kBlockLogicalArray:
      return DisplayArray(ctx, line, d, data);
    default:
      return kErrWrongArgType;
  }
}

Status DisplayBody(InterpreterContext* ctx, DisplayLine& line) {
  // The descriptor is copied and the value is left on the stack; DisplayValue removes it once the
  // output has succeeded.
  const ValueDescriptor d = *DescAt(ctx, 0);
  const double* data = DataAt(ctx, 0);
  if (IsContainer(d)) return DisplayContainer(ctx, line, d, data);
  if (IsTypedBlock(d)) return DisplayTypedBlock(ctx, line, d, data);
  if (IsPlainDouble(d.flags)) {
    int32_t rows = 0, cols = 0;
    if (!PlainMatrixShape(d, &rows, &cols)) return kErrWrongArgType;
    // The imaginary parts follow all rows times columns real ones. An empty matrix has none, so
    // null is passed even when it is flagged complex.
    const double* im = d.flags == kFlagComplex && rows > 0 ? data + int64_t{rows} * cols : nullptr;
    return DisplayDoubleRows(ctx, line.fd, rows, cols, data, im, line.size, line.text);
  }
  return kErrWrongArgType;
}

// The line buffer: the free data-stack space above the top value.
DisplayLine FreeSpaceLine(InterpreterContext* ctx, FileDescriptor fd) {
  // The cap keeps the size within int32_t: from 2^27 free cells on, the line stays at 2^30 bytes.
  // The space is borrowed and not reserved, so a push onto the data stack while the line is in use
  // would overwrite its text.
  constexpr int64_t kLargestLine = int64_t{1} << 30;
  int64_t bytes = int64_t{FreeDataCells(ctx)} * 8;
  if (bytes > kLargestLine) bytes = kLargestLine;
  if (bytes < 0) bytes = 0;
  return DisplayLine{ctx, fd, reinterpret_cast<char*>(DataTopPtr(ctx)), static_cast<int32_t>(bytes),
                     0};
}

void PopTopValue(InterpreterContext* ctx) {
  // The data top moves first because the cell count is read through the descriptor top, which the
  // next statement changes.
  ctx->dataTop -= DescAt(ctx, 0)->cells;
  ctx->descTop -= kDescWords;
}

// --- format ------------------------------------------------------------------------------

bool Is(const char* text, int32_t length, const char* word) {
  return TextEquals(length, text, word, -1, false);
}

// Sets f from n words, where w is the first and s the second. With n below 2, s is null and must
// not be read; with n equal to 2 it must not be empty, because its first character is taken before
// the words are compared.
Status ApplyFormat(DisplayFormat& f, int n, const char* w, int32_t wl, const char* s, int32_t sl) {
  // A call without words resets digits and type but leaves the line spacing and the imaginary unit
  // as they were.
  if (n == 0) {
    f.digits = 4;
    f.type = 'f';
    return kOk;
  }
  // "int" is let through because it takes a set of second words of its own, checked in its branch.
  if (n == 2 && !Is(w, wl, "int") && !Is(s, sl, "e") && !Is(s, sl, "g") && !Is(s, sl, "eng")) {
    return kErrUnknownOpt;
  }
  // "eng" is stored as 'n' because its first letter would make it the same as "e". Thus "long eng"
  // gives 15 digits and type 'n', while "long" alone gives type 'f'.
  const uint8_t qualified = n == 1 ? 'f' : (Is(s, sl, "eng") ? 'n' : static_cast<uint8_t>(s[0]));
  if (n == 1 && Is(w, wl, "compact")) {
    f.loose = 0;
  } else if (n == 1 && Is(w, wl, "loose")) {
    f.loose = 1;
  } else if (Is(w, wl, "short")) {
    f.digits = 4;
    f.type = qualified;
  } else if (Is(w, wl, "long")) {
    f.digits = 15;
    f.type = qualified;
  } else if (Is(w, wl, "int")) {
    // The second word picks the integer conversion: "int x" stores type 'x' with 0 digits, and
    // "int" alone type 'd'. The check comes before f is changed.
    if (n == 2 &&
        !(Is(s, sl, "b") || Is(s, sl, "d") || Is(s, sl, "o") || Is(s, sl, "u") || Is(s, sl, "x"))) {
      return kErrUnknownOpt;
    }
    f.digits = 0;
    f.type = n == 1 ? 'd' : static_cast<uint8_t>(s[0]);
  } else if (Is(w, wl, "bank")) {
    f.digits = 2;
    // Capital 'F' differs from 'f' on purpose of the scalar preview, which drops the decimals of
    // whole numbers for 'f' alone; here the precision stays 2.
    f.type = n == 1 ? 'F' : static_cast<uint8_t>(s[0]);
  } else if (Is(w, wl, "rat")) {
    f.digits = 4;
    f.type = '/';
  } else if (Is(w, wl, "+")) {
    f.digits = 4;
    f.type = '+';
  } else if (n == 1 && (Is(w, wl, "i") || Is(w, wl, "j"))) {
    // Only the imaginary unit changes; digits and type keep their values.
    f.imagUnit = static_cast<uint8_t>(w[0]);
  } else {
    return kErrUnknownOpt;
  }
  return kOk;
}

// --- EncodeWideText --------------------------------------------------------------------------

int LineEndLength(uint8_t mode) { return mode == kLineEndCRLF ? 2 : 1; }

// The caller must have checked the room, and the bytes written must agree with LineEndLength: two
// for CRLF, one otherwise. A mode that is neither LF nor CRLF writes a carriage return.
void PutLineEnd(uint8_t mode, uint8_t* dest, int32_t& w) {
  if (mode == kLineEndLF) {
    dest[w++] = '\n';
  } else if (mode == kLineEndCRLF) {
    dest[w++] = '\r';
    dest[w++] = '\n';
  } else {
    dest[w++] = '\r';
  }
}

// Copied byte by byte so that the source need not be aligned for char16_t.
char16_t UnitAt(const void* source, int64_t i) {
  char16_t u;
  std::memcpy(&u, static_cast<const uint8_t*>(source) + 2 * i, 2);
  return u;
}

}  // namespace

// --- public --------------------------------------------------------------------------------

void DescribeValueType(char* text, int& position, int size, const DescribedType& t) {
  // With fewer than 20 bytes free nothing is written and the position does not move.
  if (size - position < 20) return;
  const int type = t.type;
  const int ndims = t.ndims;
  const int32_t* dims = t.dims;
  // Finds out whether the dimensions multiply to 1 from the factors alone, without a product that
  // could overflow: every factor must be 1 or -1 and the number of negative ones even.
  bool one = ndims >= 1;
  bool negativeProduct = false;
  for (int i = 0; i < ndims; ++i) {
    if (dims[i] != 1 && dims[i] != -1) one = false;
    if (dims[i] < 0) negativeProduct = !negativeProduct;
  }
  const bool container = type == kDescribeCell || type == kDescribeStruct;
  // A 1x1 cell or struct array is still called an array and shows its size, unlike a 1x1 number.
  const bool scalar = ndims == 2 && one && !negativeProduct && !container;
  // A temporary line without a context, good for appending only: it must not be flushed. Its
  // position is handed back to the caller at the end.
  DisplayLine line{nullptr, 0, text, size, position};
  if (!scalar) {
    for (int i = 0; i < ndims; ++i) {
      // Keeps a long list of dimensions from eating the room for the type; the rest is cut to
      // "x...".
      if (line.size - line.position < 10) {
        AppendToLine(line, "x...");
        break;
      }
      if (i > 0) AppendCharToLine(line, 'x');
      FormatInt32Decimal(text, line.position, size, IntegerFormat{}, dims[i]);
    }
    AppendCharToLine(line, ' ');
  }
  // The char and logical flags win over the type code, so for those arrays the code is not
  // consulted.
  if (t.isChar) {
    AppendToLine(line, "char ");
  } else if (t.isLogical) {
    AppendToLine(line, "logical ");
  } else if (type == kDescribeSingle) {
    AppendToLine(line, t.isComplex ? "complex single " : "single ");
  } else if (type == kDescribeCell) {
    AppendToLine(line, "cell ");
  } else if (type == kDescribeStruct) {
    AppendToLine(line, "struct ");
  } else if (type == kDescribeDouble) {
    // Real double is the default type and gets no word of its own: a 3x4 matrix reads "3x4 array",
    // a complex one "3x4 complex array".
    if (t.isComplex) AppendToLine(line, "complex ");
  } else if (type == 1 || type == 2 || type == 4 || type == 8) {
    if (t.isUnsigned) AppendCharToLine(line, 'u');
    AppendToLine(line, type == 1   ? "int8 "
                       : type == 2 ? "int16 "
                       : type == 4 ? "int32 "
                                   : "int64 ");
  } else {
    AppendToLine(line, "??? ");
  }
  if (scalar) {
    AppendToLine(line, t.isLogical && !t.isChar ? "value" : "number");
  } else {
    AppendToLine(line, "array");
  }
  // A negative count means that there is nothing to say about fields; 0 and 1 both take the
  // singular.
  if (t.fieldCount >= 0) {
    AppendToLine(line, " (");
    FormatInt32Decimal(text, line.position, size, IntegerFormat{}, t.fieldCount);
    AppendToLine(line, t.fieldCount < 2 ? " field)" : " fields)");
  }
  position = line.position;
}

// Finds out whether fd can be written before any output starts. Standard streams are answered from
// the redirection settings, other descriptors by asking the write hooks.
Status CheckOutputDescriptor(InterpreterContext* ctx, FileDescriptor fd) {
  if (fd == kStdoutDescriptor || fd == kStderrDescriptor) {
    const int32_t target = fd == kStdoutDescriptor ? ctx->stdoutTarget : ctx->stderrTarget;
    const bool copy = (fd == kStdoutDescriptor ? ctx->stdoutCopy : ctx->stderrCopy) != 0;
    // With a copy kept on the original stream, the stream itself stays in use and passes the test
    // below. Otherwise its target is judged instead, and that target's own redirection is not
    // followed further.
    if (!(copy && target != fd)) fd = target;
  }
  if (fd == kStdoutDescriptor || fd == kStderrDescriptor) return kOk;
  for (const BuiltinRecord* r = FindBuiltinRecord(ctx, kWriteHookName, nullptr, 0, nullptr);
       r != nullptr; r = FindBuiltinRecord(ctx, kWriteHookName, r, 0, nullptr)) {
    if (r->handler.function == nullptr) continue;
    StreamWriteHook hook = HookOfRecord<StreamWriteHook>(r);
    // A write of zero bytes serves as the question. kCtlHookNotMine passes it on to the next hook;
    // another answer, success or error, is final. That code has the same number as kErrBadFileID,
    // so a hook that answers with the latter is also passed over.
    Status status = hook(ctx, fd, "", 0, BuiltinUserData(ctx, r));
    if (status != kCtlHookNotMine) return status;
  }
  return kErrBadFileID;
}

// Shows the top value and pops it, but only on success: after an error the value is still on the
// stack.
Status DisplayValue(InterpreterContext* ctx, FileDescriptor fd) {
  Status status = CheckOutputDescriptor(ctx, fd);
  if (status != 0) return status;
  // A void value prints nothing, not even the blank lines of the loose format.
  if (DescAt(ctx, 0)->flags == kFlagVoid) {
    PopTopValue(ctx);
    return kOk;
  }
  status = OpenOutputBlock(ctx, fd);
  if (status != 0) return status;
  DisplayLine line = FreeSpaceLine(ctx, fd);
  const bool loose = ctx->display.loose != 0;
  if (loose) status = StreamWriteNewline(ctx, fd);
  if (status == 0) status = DisplayBody(ctx, line);
  if (status == 0 && loose) status = StreamWriteNewline(ctx, fd);
  // Once the block is open, both good and failed output must come through here, which is why the
  // steps above chain on status and do not return early.
  status = CloseOutputBlock(ctx, fd, status);
  if (status == 0) PopTopValue(ctx);
  return status;
}

// Writes "name =" and then the top value, inside an output block that spans both; DisplayValue
// opens a further one within it. The value is popped by DisplayValue alone, so a failure in the
// header leaves it on the stack.
Status DisplayNamedValue(InterpreterContext* ctx, int32_t slot) {
  const char* name = VariableNameOfSlot(ctx, slot);
  Status status = OpenOutputBlock(ctx, kStdoutDescriptor);
  if (status != 0) return status;
  char header[kNamedHeaderBytes];
  int position = 0;
  if (name != nullptr && name[0] != 0) {
    // The search stops at kNameLimit because a name that fills its field may have no NUL; its
    // length is then the limit itself.
    const void* nul = std::memchr(name, 0, kNameLimit);
    const int length = nul ? static_cast<int>(static_cast<const char*>(nul) - name) : kNameLimit;
    AppendChars(position, length, header, name, kNamedHeaderBytes);
  } else {
    AppendText("???", position, kNamedHeaderBytes, header);
  }
  AppendText(" =", position, kNamedHeaderBytes, header);
  if (ctx->display.loose) status = StreamWriteNewline(ctx, kStdoutDescriptor);
  if (status == 0) status = StreamWrite(ctx, kStdoutDescriptor, header, position);
  if (status == 0) status = StreamWriteNewline(ctx, kStdoutDescriptor);
  if (status == 0) {
    // Objects, user-class and native, are shown by their class's disp.
    const ValueDescriptor d = *DescAt(ctx, 0);
    const bool object = (IsContainer(d) && IsObjectKind(d.aux)) ||
                        (IsTypedBlock(d) && d.aux >= kBlockFirstNativeClass);
    // The header has gone out by now, and this status tells the caller that the object itself is
    // still to be shown and still on the stack.
    status = object ? kErrWrongArgType : DisplayValue(ctx, kStdoutDescriptor);
  }
  return CloseOutputBlock(ctx, kStdoutDescriptor, status);
}

Status disp(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  int n = nargin;
  int32_t fd = kStdoutDescriptor;
  // The named descriptor is taken out first and lowers n, so a named argument that remains
  // afterwards is an unknown one, and exactly one value must be left.
  if (FindNamedArg(ctx, n, ctx->keyFd) >= 0) {
    status = TakeNamedIntegerArg(ctx, &n, ctx->keyFd, false, &fd);
    if (status != 0) return status;
  }
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  if (n != 1) return kErrBadArg;
  status = DisplayValue(ctx, fd);
  if (status != 0) return status;
  // A negative nargout asks for a void value as the result. The argument itself was popped by
  // DisplayValue, so there is nothing to drop here.
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

Status format(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin > 2) return kErrTooManyArgin;
  if (nargin < 0) return kErrBadArg;
  char* w = nullptr;
  char* s = nullptr;
  int32_t wl = 0, sl = 0;
  Status status = kOk;
  // The first word is addressed through ArgsOf, while 0 below is the top of the stack, which holds
  // the second word.
  if (nargin >= 1) status = GetStringArg(ctx, ArgsOf(ctx, nargin).At(0), &w, &wl);
  if (status == 0 && nargin == 2) status = GetStringArg(ctx, 0, &s, &sl);
  if (status != 0) return status;
  // ApplyFormat reads the first character of the second word before it compares it, so an empty
  // word is refused here.
  if (nargin == 2 && sl == 0) return kErrUnknownOpt;
  // The words are applied to a copy, which is stored only after they were accepted; a refused call
  // leaves the current format as it was.
  DisplayFormat f = ctx->display;
  status = ApplyFormat(f, nargin, w, wl, s, sl);
  if (status != 0) return status;
  ctx->display = f;
  status = DropBelowResults(ctx, 0, nargin);
  if (status != 0) return status;
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// Turns 16-bit units into bytes with the wanted line ends. Returns true only if all count units
// were written; *written leaves out the closing NUL. Without an encoder each unit gives its low
// byte. source and dest may be the same buffer, but a partial overlap is not handled.
bool EncodeWideText(InterpreterContext* ctx, uint8_t mode, const char16_t* source, int32_t count,
                    uint8_t* dest, int32_t destSize, int32_t* written) {
  int32_t w = 0;
  if (written) *written = 0;
  // Without room for even the NUL nothing is written to dest. A null source, in contrast, counts
  // as empty text and succeeds.
  if (dest == nullptr || destSize <= 0) return false;
  if (source == nullptr || count < 0) count = 0;
  CharEncoderFn encoder = ctx->charEncoder;
  bool complete = true;
  int64_t n = count;
  const void* units = source;
  int64_t readBase = -1;  // in place: where the moved units start in dest
  // An encoder may write more bytes than it reads, so in place the units are first moved to the
  // end of the buffer. Without an encoder no move is needed: a unit of two bytes yields at most
  // two, so writing cannot overtake reading.
  if (encoder != nullptr && static_cast<const void*>(source) == static_cast<void*>(dest)) {
    // Too many units for the gap are cut and the result is reported as incomplete. With destSize
    // 100 and 60 units, 125 bytes exceed 100, so n becomes 50 - 5 = 45, and the units move to
    // offset 10.
    if (2 * n + kEncoderReserve > destSize) {
      n = destSize / 2 - kEncoderReserve;
      if (n < 0) n = 0;
      complete = false;
    }
    // Rounded down to an even offset so that the moved units keep the alignment of dest.
    readBase = (destSize - 2 * n) & ~int64_t{1};
    std::memmove(dest + readBase, dest, static_cast<size_t>(2 * n));
    units = dest + readBase;
  }
  int64_t i = 0;
  while (i < n) {
    const char16_t u = UnitAt(units, i);
    if (encoder == nullptr) {
      const int need = u == u'\n' ? LineEndLength(mode) : 1;
      // Counts the whole line end and the NUL, so a CRLF is not split at the end of the buffer.
      if (int64_t{w} + need + 1 > destSize) break;
      if (u == u'\n') {
        PutLineEnd(mode, dest, w);
      } else {
        dest[w++] = static_cast<uint8_t>(u & 0xFF);
      }
      ++i;
      continue;
    }
    // Room for the longest character an encoder writes, and the terminator.
    const int64_t limit = readBase >= 0 ? readBase + 2 * i : destSize;
    // In place the limit is the next unread unit, not the end of the buffer. Starting from a gap
    // of 10, an encoder that writes three bytes per unit and takes one unit per call narrows it by
    // one each time, and the loop stops at the seventh unit with 4 left.
    if (limit - w < kEncoderReserve) break;
    if (u == u'\n') {
      PutLineEnd(mode, dest, w);
      ++i;
      continue;
    }
    int pos = w;
    const int consumed = encoder(static_cast<const char16_t*>(units) + i, static_cast<int>(n - i),
                                 dest, &pos, static_cast<int>(limit - 1));
    // No progress ends the loop, and the unread units make the result false.
    if (consumed <= 0) break;
    if (pos > w && pos < limit) w = pos;
    i += consumed < n - i ? consumed : n - i;
  }
  // There is room for this byte on each path: the loop keeps w below destSize, and it starts at 0
  // in a buffer of at least one byte.
  dest[w] = 0;
  if (written) *written = w;
  return complete && i == count;
}

// A copy of the number settings at the time of the call; a later format does not change it. The
// line spacing is not part of it.
NumberDisplay CurrentNumberDisplay(const InterpreterContext* ctx) {
  return NumberDisplay{static_cast<char>(ctx->display.type), ctx->display.digits,
                       static_cast<char>(ctx->display.imagUnit)};
}

// The doors of disp and format: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kDisplayDoors[] = {
    Door("disp", kOpShow, 54, NamedCountAtLeast(0), 0,
         DOOR_OPERATION(disp(ctx, OperationInputs(instr), OperationOutputs(instr)))),
    Door("format", kOpFormat, 82, CountRange(0, 2), 0,
         DOOR_OPERATION(format(ctx, OperationInputs(instr), OperationOutputs(instr)))),
};

constinit const OperationDoorSet kDisplayDoorSet = DoorSetOf(kDisplayDoors);

}  // namespace kx
