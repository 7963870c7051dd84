// Quaternion arrays: their storage (allocation, checked reading), the
// constructor and type test, the text of disp and q2str, the conversion to
// double, the size queries and the "+dump" hook that writes a quaternion
// as source text evaluating back to an equal value.
//
// Never keeps a plane pointer across a push that could move the value it
// points into; sizes and element counts are checked against int32 (and the
// allocator's 2^30 - 1 elements) before any cast.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/quaternion.h"
#include "lib/numeric/quaternion_builtins.h"

namespace kx {

namespace {

// The sizes follow these three words as int32 values, and the planes start words[2] cells of 8
// bytes into the block.
constexpr int32_t kHeaderWords = 3;  // ndims, numel, headerCells

// The size list made canonical: trailing 1s beyond the second dropped, at
// least two sizes. false when a size is negative or there are too many.
bool CanonicalSizes(int32_t ndims, const int32_t* sizes, int32_t* n, int32_t* out) {
  // A null list stands for a scalar, whatever ndims says; the argument-free constructor relies on
  // this.
  if (sizes == nullptr) {
    *n = 2;
    out[0] = out[1] = 1;
    return true;
  }
  // Checked before the copy below, since the caller's array has room for kMaxDims entries only.
  if (ndims > kMaxDims || ndims < 0) return false;
  for (int32_t i = 0; i < ndims; ++i) {
    if (sizes[i] < 0) return false;
    out[i] = sizes[i];
  }
  // For example {3, 1, 1} becomes 3 x 1, {5} becomes 5 x 1 and an empty list becomes 1 x 1, while
  // {1, 1, 3} keeps all three sizes because its last one is not 1.
  int32_t count = ndims;
  while (count > 2 && out[count - 1] == 1) --count;
  while (count < 2) out[count++] = 1;
  *n = count;
  return true;
}

// Points the view's planes at the four runs of numel doubles from planes.
void SetPlanes(QuaternionView* view, double* planes, int64_t numel) {
  view->w = planes;
  view->x = planes + numel;
  // The offsets are formed in int64: near the allocator's element limit, 3 * numel no longer fits
  // in int32.
  view->y = planes + 2 * numel;
  view->z = planes + 3 * numel;
  view->numel = static_cast<int32_t>(numel);
  view->isQuaternion = true;
}

}  // namespace

// Lays out one class block as header, padding and four planes, and hands back a view into it.
// Nothing is written to the planes here, so the caller must store every element of w, x, y and z.
Status AllocQuaternionArray(InterpreterContext* ctx, int32_t ndims, const int32_t* sizes,
                            QuaternionView* out) {
  int32_t n = 0;
  int32_t dims[kMaxDims];
  if (!CanonicalSizes(ndims, sizes, &n, dims)) return kErrBadSize;
  int64_t numel = 1;
  for (int32_t i = 0; i < n; ++i) {
    numel *= dims[i];
    // Testing after each factor keeps the running product small enough that the next
    // multiplication by an int32 size cannot overflow int64.
    if (numel > kMaxFloatElements) return kErrObjTooLarge;
  }
  const int32_t headerCells = QuaternionHeaderCells(n);
  void* block = nullptr;
  // Four planes of numel doubles follow the header: a 2 x 3 array has numel 6 and so needs 24
  // doubles, or 192 bytes, beyond its header cells.
  Status status = AllocClassBlock(ctx, (headerCells + 4 * numel) * 8, &block);
  if (status != 0) return status;
  auto* words = static_cast<int32_t*>(block);
  // The sizes need not fill the last header cell. With two sizes the header uses five int32 words,
  // so clearing it first leaves no stray bytes in the padding.
  std::memset(words, 0, static_cast<size_t>(headerCells) * 8);
  words[0] = n;
  words[1] = static_cast<int32_t>(numel);
  words[2] = headerCells;
  std::memcpy(words + kHeaderWords, dims, sizeof(int32_t) * static_cast<size_t>(n));
  // Counted in doubles, so the header size in cells is also the index of the first w.
  double* planes = static_cast<double*>(block) + headerCells;
  out->ndims = n;
  std::memcpy(out->sizes, dims, sizeof(int32_t) * static_cast<size_t>(n));
  SetPlanes(out, planes, numel);
  return kOk;
}

// A value counts as a quaternion when its class id equals that of the builtin now running, so the
// answer is meaningful only inside a builtin that belongs to the quaternion class.
bool IsQuaternionArg(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ArgDescriptor(ctx, position);
  return d.flags == kFlagTypedBlock && d.aux >= kBlockFirstNativeClass &&
         d.aux == RunningBuiltinClass(ctx);
}

// Checks the header against the real size of the block before building a view on it. The view
// points into the argument itself: storing through it changes the argument, which
// QuaternionUnaryMethod makes use of.
Status UnpackQuaternionArg(InterpreterContext* ctx, int position, QuaternionView* out) {
  if (!IsQuaternionArg(ctx, position)) return kErrWrongType;
  int32_t bytes = 0;
  void* data = nullptr;
  const Status status = GetTypedBlockArg(ctx, position, &bytes, nullptr, &data);
  if (status != 0) return status;
  const auto* words = static_cast<const int32_t*>(data);
  // The three fixed words must be present before any of them is read.
  if (bytes < kHeaderWords * 4) return kErrWrongType;
  const int32_t n = words[0];
  // A header length that agrees with n and lies within the block is what makes reading the n sizes
  // below stay in bounds.
  if (n < 2 || n > kMaxDims || words[2] != QuaternionHeaderCells(n) ||
      int64_t{words[2]} * 8 > bytes) {
    return kErrWrongType;
  }
  int64_t numel = 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = words[kHeaderWords + i];
    if (s < 0) return kErrWrongType;
    // Sizes are stored before the remaining checks are done, so a failed call can leave the view
    // half filled.
    out->sizes[i] = s;
    numel *= s;
    if (numel > kMaxFloatElements) return kErrWrongType;
  }
  // The stored count must equal the product of the sizes, and all four planes must end inside the
  // block; the sum is in int64 so that it cannot wrap.
  if (numel != words[1] || (int64_t{words[2]} + 4 * numel) * 8 > bytes) return kErrWrongType;
  out->ndims = n;
  SetPlanes(out, static_cast<double*>(data) + words[2], numel);
  return kOk;
}

// Tries the argument as a quaternion first, then as a double array. In the second case only w is
// filled and isQuaternion is not set, which is how the operators tell the two kinds apart.
Status ReadQuaternionOperand(InterpreterContext* ctx, int position, QuaternionView* out) {
  if (UnpackQuaternionArg(ctx, position, out) == 0) return kOk;
  *out = QuaternionView{};
  // The view was reset just before, because the failed unpacking may have left sizes in it.
  if (GetDoubleArrayArg(ctx, position, &out->ndims, out->sizes, &out->numel, &out->w, nullptr) !=
      0) {
    return kErrWrongType;
  }
  return kOk;
}

// One operand with a single element takes the shape of the other, even when that other is empty;
// otherwise all sizes must agree. Only ndims, sizes and numel of the result are set, not its
// planes.
Status CommonQuaternionShape(const QuaternionView& a, const QuaternionView& b,
                             QuaternionView* result) {
  const QuaternionView* shape = nullptr;
  if (a.numel == 1) {
    shape = &b;
  } else if (b.numel == 1) {
    shape = &a;
  } else {
    // No other expansion takes place: 2 x 3 with 3 x 2 fails at the first size, and 2 x 3 with 2 x
    // 1 at the second.
    if (a.ndims != b.ndims) return kErrIncompSize;
    for (int32_t i = 0; i < a.ndims; ++i) {
      if (a.sizes[i] != b.sizes[i]) return kErrIncompSize;
    }
    shape = &a;
  }
  result->ndims = shape->ndims;
  std::memcpy(result->sizes, shape->sizes, sizeof result->sizes);
  result->numel = shape->numel;
  return kOk;
}

namespace {

// --- constructor ----------------------------------------------------------------------

Status ReadDouble(InterpreterContext* ctx, int position, DoubleArrayArg* d) {
  // Whatever the reason a read fails, the constructor reports it as a wrong argument type.
  return ReadDoubleArrayArg(ctx, position, d) != 0 ? kErrWrongArgType : kOk;
}

// Unlike CommonQuaternionShape this does not expand scalars, so the constructor refuses a 1 x 1
// part next to a 2 x 3 one.
bool SameShape(const DoubleArrayArg& a, const DoubleArrayArg& b) {
  if (a.ndims != b.ndims) return false;
  for (int32_t i = 0; i < a.ndims; ++i) {
    if (a.dims[i] != b.dims[i]) return false;
  }
  return true;
}

// A null source means zeros, so a real array, which has no imaginary part, needs no separate
// branch in the constructor.
void CopyOrClear(double* to, const double* from, int32_t n) {
  // Returns before either pointer is used, as memcpy and memset must not be given a null pointer
  // even for zero bytes.
  if (n <= 0) return;
  if (from != nullptr) {
    std::memcpy(to, from, static_cast<size_t>(n) * sizeof(double));
  } else {
    std::memset(to, 0, static_cast<size_t>(n) * sizeof(double));
  }
}

// quaternion(w, v): the vector parts from v (see the constructor).
Status ConstructFromScalarAndVector(InterpreterContext* ctx) {
  // Position 0 is the last argument, so v is at 0 and w at 1.
  DoubleArrayArg w, v;
  Status status = ReadDouble(ctx, 1, &w);
  if (status == 0) status = ReadDouble(ctx, 0, &v);
  if (status != 0) return status;
  const double* parts[3] = {};
  bool byRows = false;  // x, y, z are v's columns (row r holds [x y z])
  if (v.ndims == 2) {
    // With a two-dimensional v, w must be n x 1. A single w accepts v as 1 x 3 or 3 x 1; a longer
    // one needs v as n x 3 with the same n.
    const bool oneColumn = w.ndims == 2 && w.dims[1] == 1;
    if (!oneColumn || v.numel != 3 * int64_t{w.numel} ||
        (w.dims[0] != 1 && v.dims[0] != w.dims[0])) {
      return kErrIncompSize;
    }
    // Two-dimensional data lies row by row, so the x, y, z of one element are neighbours when v
    // has three columns; a 3 x 1 v is read through parts instead.
    byRows = v.dims[1] == 3;
  } else {
    // Otherwise v has the sizes of w followed by a last size of 3. With w 2 x 3 and v 2 x 3 x 3, x
    // is the first 6 doubles of v, y starts at 6 and z at 12.
    if (v.ndims != w.ndims + 1) return kErrIncompSize;
    if (v.dims[v.ndims - 1] != 3) return kErrBadSize;
    for (int32_t i = 0; i < w.ndims; ++i) {
      if (v.dims[i] != w.dims[i]) return kErrIncompSize;
    }
  }
  for (int c = 0; c < 3 && !byRows; ++c) parts[c] = v.re + int64_t{c} * w.numel;
  QuaternionView q;
  status = AllocQuaternionArray(ctx, w.ndims, w.dims, &q);
  if (status != 0) return status;
  CopyOrClear(q.w, w.re, q.numel);
  for (int c = 0; c < 3; ++c) {
    double* plane = q.Plane(c + 1);
    if (byRows) {
      // With w 2 x 1 and v 2 x 3, the y of the second element (r = 1, c = 1) is v.re[4].
      for (int32_t r = 0; r < q.numel; ++r) plane[r] = v.re[int64_t{r} * 3 + c];
    } else {
      CopyOrClear(plane, parts[c], q.numel);
    }
  }
  return DropBelowResults(ctx, 1, 2);
}

// --- text ------------------------------------------------------------------------------

// Room for the text of disp and q2str: four numbers of at most a few dozen
// characters, or up to 16 sizes of 10 digits.
constexpr int kTextBytes = 512;

// The text of a quaternion array (see disp) into text; returns its length.
int FormatQuaternionText(InterpreterContext* ctx, const QuaternionView& q, char* text) {
  // The text is not zero-terminated; callers must use the returned length.
  int position = 0;
  if (q.numel == 0) {
    static const char kEmpty[] = "empty quaternion array";
    std::memcpy(text, kEmpty, sizeof kEmpty - 1);
    return static_cast<int>(sizeof kEmpty - 1);
  }
  if (q.numel == 1) {
    const Quat v = q.At(0);
    const NumberDisplay display = CurrentNumberDisplay(ctx);
    const NumberFormat format{.conversion = display.type, .precision = display.digits};
    // Zero parts are left out, so a quaternion of four zeros needs this case to print anything. A
    // NaN part differs from 0 and is therefore printed.
    const bool allZero = v.w == 0 && v.x == 0 && v.y == 0 && v.z == 0;
    if (v.w != 0 || allZero) FormatDouble(text, position, kTextBytes, format, v.w);
    const double parts[3] = {v.x, v.y, v.z};
    const char letters[3] = {'i', 'j', 'k'};
    for (int c = 0; c < 3; ++c) {
      if (parts[c] == 0) continue;
      NumberFormat part = format;
      // A plus sign is wanted only when something precedes the part: (0, 1, 2, 0) reads 1i+2j,
      // without a leading plus.
      part.plus = position > 0;
      // The limit is one below the buffer size to keep a byte for the letter that follows.
      FormatDouble(text, position, kTextBytes - 1, part, parts[c]);
      text[position++] = letters[c];
    }
    return position;
  }
  // A 2 x 3 array gives the sizes and a fixed ending, "2x3 quaternion array", and none of its
  // elements.
  for (int32_t i = 0; i < q.ndims; ++i) {
    if (i > 0) text[position++] = 'x';
    FormatInt32Decimal(text, position, kTextBytes, IntegerFormat{.minimumDigits = 0}, q.sizes[i]);
  }
  static const char kSuffix[] = " quaternion array";
  // Not bounded by a check, but 16 sizes of 10 digits, 15 separators and these 17 characters make
  // 192 bytes, well below kTextBytes.
  std::memcpy(text + position, kSuffix, sizeof kSuffix - 1);
  return position + static_cast<int>(sizeof kSuffix - 1);
}

// --- dump --------------------------------------------------------------------------------

// Appends bytes while they fit below capacity - 1; false when they do not.
struct DumpText {
  char* out;
  int32_t capacity;
  int32_t length = 0;

  bool Append(const char* text, int32_t n) {
    // A piece goes in whole or not at all, and length stays as it was when it does not fit.
    if (length + n > capacity - 1) return false;
    std::memcpy(out + length, text, static_cast<size_t>(n));
    length += n;
    return true;
  }
  bool Append(const char* text) { return Append(text, static_cast<int32_t>(std::strlen(text))); }
  bool Number(double x) {
    char digits[40];
    return Append(digits, FormatDumpDouble(x, digits));
  }
};

bool DumpPlane(DumpText& t, const double* plane, int32_t numel) {
  // Writes the elements in storage order as one flat row; the sizes are restored by the reshape
  // call that DumpQuaternion puts around it. An empty plane gives [].
  bool ok = t.Append("[");
  for (int32_t i = 0; ok && i < numel; ++i) {
    if (i > 0) ok = t.Append(",");
    ok = ok && t.Number(plane[i]);
  }
  return ok && t.Append("]");
}

// --- sizes -------------------------------------------------------------------------------

// The size query a record answers.
enum class SizeQuery { kNumel, kNdims, kLength, kIsempty, kSize };

}  // namespace

// Builds a quaternion from no argument, a quaternion, one real or complex array, a scalar part
// with a vector part, three vector parts, or all four parts. The arguments stay on the stack until
// the result is filled, then are dropped from beneath it.
Status quaternion(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin == 0) {
    QuaternionView q;
    Status status = AllocQuaternionArray(ctx, 2, nullptr, &q);
    if (status == 0) *q.w = *q.x = *q.y = *q.z = 0.0;
    return status;
  }
  // A quaternion argument is left on the stack and serves as the result.
  if (nargin == 1 && IsQuaternionArg(ctx, 0)) return kOk;
  Status status = CheckArgTypes(ctx, nargin, "[AAAA");
  if (status != 0) return status;
  // Two arguments are the only form whose shapes differ by design, so they bypass the same-shape
  // test below.
  if (nargin == 2) return ConstructFromScalarAndVector(ctx);
  const Args args = ArgsOf(ctx, nargin);
  DoubleArrayArg parts[4];
  for (int i = 0; i < nargin; ++i) {
    status = ReadDouble(ctx, args.At(i), &parts[i]);
    if (status != 0) return status;
    if (nargin > 1 && !SameShape(parts[i], parts[0])) return kErrIncompSize;
  }
  QuaternionView q;
  status = AllocQuaternionArray(ctx, parts[0].ndims, parts[0].dims, &q);
  if (status != 0) return status;
  // One array is read as complex numbers, the real part to w and the imaginary part to x: 3+4i
  // becomes (3, 4, 0, 0).
  if (nargin == 1) {
    CopyOrClear(q.w, parts[0].re, q.numel);
    CopyOrClear(q.x, parts[0].im, q.numel);
    CopyOrClear(q.y, nullptr, q.numel);
    CopyOrClear(q.z, nullptr, q.numel);
  } else {
    // (x, y, z) with w = 0, or (w, x, y, z): real parts only.
    const int first = nargin == 3 ? 1 : 0;
    if (nargin == 3) CopyOrClear(q.w, nullptr, q.numel);
    for (int i = 0; i < nargin; ++i) CopyOrClear(q.Plane(first + i), parts[i].re, q.numel);
  }
  return DropBelowResults(ctx, 1, nargin);
}

Status isquaternion(InterpreterContext* ctx, int, int, void*) {
  // The type has to be read before the pop removes the value.
  const bool is = IsQuaternionArg(ctx, 0);
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, is ? 1 : 0);
}

Status DisplayQuaternion(InterpreterContext* ctx, int, int nargout, void*) {
  QuaternionView q;
  if (UnpackQuaternionArg(ctx, 0, &q) != 0) return kErrWrongArgType;
  char text[kTextBytes];
  const int length = FormatQuaternionText(ctx, q, text);
  // With an output wanted the text becomes a char row; otherwise it goes to standard output
  // followed by a newline.
  if (nargout >= 1) {
    Status status = PushStringFromBytes(ctx, length, text);
    return status != 0 ? status : DropBelowResults(ctx, 1, 1);
  }
  Status status = StreamWrite(ctx, kStdoutDescriptor, text, length);
  if (status == 0) status = StreamWriteNewline(ctx, kStdoutDescriptor);
  if (status != 0) return status;
  PopValues(ctx, 1);
  // A negative nargout asks for a void value in place of a result, while 0 leaves nothing on the
  // stack.
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

Status ConvertQuaternionToDouble(InterpreterContext* ctx, int, int, void*) {
  QuaternionView q;
  Status status = UnpackQuaternionArg(ctx, 0, &q);
  if (status != 0) return status;
  const bool column = q.ndims == 2 && q.sizes[1] == 1;
  double* out = nullptr;
  if (column) {
    // n x 4 rows [w x y z] (a 4 x 1 column for a scalar).
    const int32_t n = q.sizes[0];
    // A scalar becomes a 4 x 1 column, not a 1 x 4 row; both hold four consecutive doubles, so the
    // loop below fills either.
    status = n == 1 ? AllocMatrix(ctx, 4, 1, &out, nullptr) : AllocMatrix(ctx, n, 4, &out, nullptr);
    if (status != 0) return status;
    for (int32_t r = 0; r < n; ++r) {
      // Rows are contiguous: for n = 2 the second quaternion fills out[4] to out[7].
      for (int c = 0; c < 4; ++c) out[int64_t{r} * 4 + c] = q.Plane(c)[r];
    }
  } else {
    // The components need one more dimension, so an array already at kMaxDims has no room for it.
    if (q.ndims >= kMaxDims) return kErrObjTooLarge;
    int32_t dims[kMaxDims];
    std::memcpy(dims, q.sizes, sizeof(int32_t) * static_cast<size_t>(q.ndims));
    dims[q.ndims] = 4;
    status = AllocDoubleArray(ctx, q.ndims + 1, dims, &out, nullptr);
    if (status != 0) return status;
    // Page k of the new last dimension is plane k.
    for (int c = 0; c < 4 && out != nullptr; ++c) {
      // A 2 x 3 array becomes 2 x 3 x 4, with w at out, x at out + 6, y at out + 12 and z at out +
      // 18.
      std::memcpy(out + int64_t{c} * q.numel, q.Plane(c),
                  static_cast<size_t>(q.numel) * sizeof(double));
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

// One function answers five queries; the selector in userData picks which, and a selector that
// matches no entry gives kErrIllegal.
Status QuaternionSizeQuery(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  SizeQuery which = SizeQuery::kSize;
  if (!DecodeSelector<SizeQuery>(userData,
                                 {{&kQuatSelNumel, SizeQuery::kNumel},
                                  {&kQuatSelNdims, SizeQuery::kNdims},
                                  {&kQuatSelLength, SizeQuery::kLength},
                                  {&kQuatSelIsempty, SizeQuery::kIsempty},
                                  {&kQuatSelSize, SizeQuery::kSize}},
                                 &which)) {
    return kErrIllegal;
  }
  int32_t d = 0;
  if (which == SizeQuery::kSize && nargin == 2) {
    if (nargout > 1) return kErrTooManyArgout;
    // Popping the dimension brings the quaternion to position 0, where the unpacking below expects
    // it.
    Status status = PopInteger(ctx, false, &d);
    if (status != 0) return status;
    if (d < 1) return kErrBadDim;
  }
  QuaternionView q;
  if (UnpackQuaternionArg(ctx, 0, &q) != 0) return kErrWrongType;
  // The sizes and the count were copied into the view, so they remain usable after the pop; the
  // plane pointers must not be used from here on.
  PopValues(ctx, 1);
  switch (which) {
    case SizeQuery::kNumel: return PushRealScalar(ctx, q.numel);
    case SizeQuery::kNdims: return PushRealScalar(ctx, q.ndims);
    case SizeQuery::kLength: {
      // The largest size counts even when another is 0, so a 0 x 3 array has length 3.
      int32_t largest = 0;
      for (int32_t i = 0; i < q.ndims; ++i) largest = q.sizes[i] > largest ? q.sizes[i] : largest;
      return PushRealScalar(ctx, largest);
    }
    case SizeQuery::kIsempty: return PushLogicalScalar(ctx, q.numel == 0 ? 1 : 0);
    case SizeQuery::kSize: break;
  }
  // Dimensions past the last stored one have size 1, matching the trailing 1s that allocation
  // drops.
  if (d >= 1) return PushRealScalar(ctx, d <= q.ndims ? q.sizes[d - 1] : 1);
  if (nargout >= 2) {
    // The column count is pushed first so that the first output, the row count, ends on top.
    Status status = PushRealScalar(ctx, q.sizes[1]);
    return status != 0 ? status : PushRealScalar(ctx, q.sizes[0]);
  }
  double* row = nullptr;
  Status status = AllocMatrix(ctx, 1, q.ndims, &row, nullptr);
  for (int32_t i = 0; status == 0 && i < q.ndims; ++i) row[i] = q.sizes[i];
  return status;
}

Status DumpQuaternion(InterpreterContext* ctx, void* output, int32_t capacity, int32_t* written,
                      void*) {
  QuaternionView q;
  if (UnpackQuaternionArg(ctx, 0, &q) != 0) return kErrWrongType;
  DumpText t{static_cast<char*>(output), capacity};
  bool ok;
  // One element is written as plain numbers, such as quaternion(1,0,0,0), with no need for a
  // reshape.
  if (q.numel == 1) {
    ok = t.Append("quaternion(") && t.Number(*q.w) && t.Append(",") && t.Number(*q.x) &&
         t.Append(",") && t.Number(*q.y) && t.Append(",") && t.Number(*q.z) && t.Append(")");
  } else {
    // Other sizes are written as four flat planes and a size list: a 1 x 2 array takes the form
    // reshape(quaternion([a,b],[c,d],[e,f],[g,h]),[1,2]). Each step runs only while ok holds, so
    // nothing is appended after the first piece that does not fit.
    ok = t.Append("reshape(quaternion(");
    for (int c = 0; ok && c < 4; ++c) {
      if (c > 0) ok = t.Append(",");
      ok = ok && DumpPlane(t, q.Plane(c), q.numel);
    }
    ok = ok && t.Append("),[");
    for (int32_t i = 0; ok && i < q.ndims; ++i) {
      char digits[16];
      int n = 0;
      FormatInt32Decimal(digits, n, sizeof digits, IntegerFormat{.minimumDigits = 0}, q.sizes[i]);
      ok = (i == 0 || t.Append(",")) && t.Append(digits, n);
    }
    ok = ok && t.Append("])");
  }
  // A text cut at the end of the buffer would not read back: the dump
  // reports the overflow instead.
  if (!ok) return kErrDataOverflow;
  *written = t.length;
  // The argument is consumed only on success; after an overflow it is still on the stack and
  // written is untouched.
  PopValues(ctx, 1);
  return kOk;
}

}  // namespace kx
