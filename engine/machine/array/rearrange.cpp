// Rearrangement: operations that move the elements of one array without
// computing new values (flipud, flipdim, rot90, tril, triu, diag, repmat,
// reshape, squeeze, permute, ipermute, transposition of N-D arrays).
//
// Numeric, char and logical arrays are handled by their element width only,
// a complex array as its real block followed by an imaginary block of the
// same shape. Lists, cells, structures and structure arrays go through an
// element-offset table: the table is rearranged as an int32 array and the
// elements gathered in its new order.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/status/kernel_stop.h"
#include "engine/machine/context.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_like.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/element_tables.h"

namespace kx {

namespace {

// --- element moves of any width ----------------------------------------------------

template <typename T>
void ReverseRunsOf(void* data, const DimensionSplit& s, int64_t blocks) {
  T* x = static_cast<T*>(data);
  for (int64_t b = 0; b < blocks; ++b) {
    for (int64_t k = 0; k < s.stride; ++k) {
      // Each block holds length * stride elements, and a run is the elements of one block that
      // share the offset k. With length 3 and stride 2, block 0 and k = 1 start at i = 1 and j =
      // 5: x[1] and x[5] change places, then both indexes meet at 3 and the middle element stays.
      int64_t i = b * s.length * s.stride + k;
      int64_t j = i + (s.length - 1) * s.stride;
      for (; i < j; i += s.stride, j -= s.stride) {
        const T t = x[i];
        x[i] = x[j];
        x[j] = t;
      }
    }
  }
}

// Elements are moved as unsigned integers of their width, so their bits arrive unchanged whatever
// they encode. A width other than 1, 2 or 4 is handled as 8 bytes.
void ReverseRuns(void* data, int32_t width, const DimensionSplit& s, int64_t blocks) {
  switch (width) {
    case 1: return ReverseRunsOf<uint8_t>(data, s, blocks);
    case 2: return ReverseRunsOf<uint16_t>(data, s, blocks);
    case 4: return ReverseRunsOf<uint32_t>(data, s, blocks);
    default: return ReverseRunsOf<uint64_t>(data, s, blocks);
  }
}

// A copy that walks the result in storage order: along result dimension j
// the source offset advances by stride[j] and wraps after modulus[j] steps.
struct MapPlan {
  int32_t ndims;
  int64_t dims[kMaxDims];     // result dimensions
  int64_t stride[kMaxDims];   // source offset per step along each result dimension
  // Equal to dims for a permutation, where no dimension wraps before it is finished; smaller than
  // dims for repmat, where the wrap starts the next tile.
  int64_t modulus[kMaxDims];  // source length along each result dimension
};

// MapCopy asks the stop test of the call (KernelShouldStop) once per
// this many + 1 elements; stopped, it leaves the rest of the copy undone.
constexpr int64_t kMapCopyStopMask = (int64_t{1} << 20) - 1;

// Works like an odometer: t[j] is the index in the result, s[j] the index in the source, and
// offset stays equal to the sum of s[j] * stride[j]. Transposing a 2x3 matrix has dims {3, 2} and
// strides {1, 3}, and reads the source offsets 0, 3, 1, 4, 2, 5. The total must be the product of
// the dims, and the buffers must not overlap.
template <typename T>
void MapCopyOf(void* out, const void* in, const MapPlan& p, int64_t total) {
  T* dst = static_cast<T*>(out);
  const T* src = static_cast<const T*>(in);
  // Dimensions from fastest to slowest in storage: the column index (1), then the row index (0),
  // then the pages. A page is therefore stored row by row, which is also what the r * nc + c
  // indexing in RotatePageOf and diag assumes.
  int32_t order[kMaxDims];
  int32_t n = 0;
  if (p.ndims >= 2) order[n++] = 1;
  order[n++] = 0;
  for (int32_t k = 2; k < p.ndims; ++k) order[n++] = k;
  int64_t t[kMaxDims] = {};
  int64_t s[kMaxDims] = {};
  int64_t offset = 0;
  for (int64_t i = 0; i < total; ++i) {
    // A copy of a few GB costs seconds, its page faults included.
    if ((i & kMapCopyStopMask) == kMapCopyStopMask && KernelShouldStop()) return;
    dst[i] = src[offset];
    for (int32_t q = 0; q < n; ++q) {
      const int32_t j = order[q];
      if (++t[j] < p.dims[j]) {
        // The source index wraps while the result index goes on. With modulus 2 and stride 1, a
        // result row of four elements reads offsets 0, 1, 0, 1.
        if (++s[j] == p.modulus[j]) {
          offset -= (p.modulus[j] - 1) * p.stride[j];
          s[j] = 0;
        } else {
          offset += p.stride[j];
        }
        break;
      }
      // This dimension is finished: its share is taken out of offset before the loop carries into
      // the next slower one. Without that, the next row would start from the end of the last one.
      t[j] = 0;
      offset -= s[j] * p.stride[j];
      s[j] = 0;
    }
  }
}

void MapCopy(void* out, const void* in, int32_t width, const MapPlan& p, int64_t total) {
  switch (width) {
    case 1: return MapCopyOf<uint8_t>(out, in, p, total);
    case 2: return MapCopyOf<uint16_t>(out, in, p, total);
    case 4: return MapCopyOf<uint32_t>(out, in, p, total);
    default: return MapCopyOf<uint64_t>(out, in, p, total);
  }
}

// Turns one page of nr rows and nc columns counterclockwise by count quarter turns. For an odd
// count the result has nc rows of nr elements, hence the row length nr in cases 1 and 3. The page
// [1 2 3; 4 5 6] becomes [3 6; 2 5; 1 4] for count 1 and [4 1; 5 2; 6 3] for count 3.
template <typename T>
void RotatePageOf(void* out, const void* in, int64_t nr, int64_t nc, int count) {
  T* dst = static_cast<T*>(out);
  const T* src = static_cast<const T*>(in);
  for (int64_t r = 0; r < nr; ++r) {
    for (int64_t c = 0; c < nc; ++c) {
      const T x = src[r * nc + c];
      switch (count) {
        case 1: dst[(nc - 1 - c) * nr + r] = x; break;
        case 2: dst[(nr - 1 - r) * nc + (nc - 1 - c)] = x; break;
        // Takes count 3; rot90 returns before this point when count is 0.
        default: dst[c * nr + (nr - 1 - r)] = x; break;
      }
    }
  }
}

// The sizes nr and nc are those of the source page. The result needs a buffer of its own, since
// elements are written while others are still to be read.
void RotatePage(void* out, const void* in, int32_t width, int64_t nr, int64_t nc, int count) {
  switch (width) {
    case 1: return RotatePageOf<uint8_t>(out, in, nr, nc, count);
    case 2: return RotatePageOf<uint16_t>(out, in, nr, nc, count);
    case 4: return RotatePageOf<uint32_t>(out, in, nr, nc, count);
    default: return RotatePageOf<uint64_t>(out, in, nr, nc, count);
  }
}

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

// The parts of an array: the real block, and the imaginary block when there
// is one.
int PartsOf(const ArrayView& v) { return v.imag != nullptr ? 2 : 1; }
// Part 1 may be asked for only within the bound of PartsOf, otherwise the pointer is null.
void* PartOf(const ArrayView& v, int part) { return part == 0 ? v.real : v.imag; }

// --- containers ---------------------------------------------------------------------

// Runs an operation over the offset table of the container at position and
// gathers the result.
template <typename Op>
Status RearrangeContainer(InterpreterContext* ctx, int position, Op op) {
  int32_t fields = -1;
  Status status = PutOffsetTableAboveContainer(ctx, position, &fields);
  if (status != 0) return status;
  // The callers pass themselves as op, with the same arguments. The second entry finds the int32
  // table where the container was, takes the path for plain arrays and leaves the rearranged table
  // for the gathering. An operation must therefore not pop its other arguments before it comes
  // here.
  status = op();
  if (status != 0) return status;
  return GatherAndDropSource(ctx, fields);
}

// Reads a vector argument (a plain double matrix) of at most kMaxDims
// elements truncated toward zero; NaN becomes 0 and infinities saturate.
Status ReadIntegerVector(InterpreterContext* ctx, int position, int32_t* values, int32_t* count,
                         Status badType) {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  if (GetMatrixArg(ctx, position, &rows, &cols, &re, nullptr) != 0) return badType;
  const int64_t n = int64_t{rows} * cols;
  // Tested before the first write, because the caller's array has room for kMaxDims values.
  if (n > kMaxDims) return kErrOutOfRangeArg;
  for (int64_t i = 0; i < n; ++i) values[i] = DoubleToInt32Saturate(re[i]);
  *count = static_cast<int32_t>(n);
  return kOk;
}

// Recognizes the [] that stands for the dimension to be computed in reshape(x, [], n).
bool IsEmptyPlainMatrix(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  return IsPlainDouble(d.flags) && d.cells == 0;
}

// Target dimensions of a reshape: trailing units dropped down to two, one
// dimension d meaning [d 1], and 0x0 for no element.
int32_t NormalizeReshapeTarget(int32_t ndims, int32_t* dims, int64_t numel) {
  // An empty array loses its shape here: a target of 0x3 becomes 0x0.
  if (numel == 0) {
    dims[0] = dims[1] = 0;
    return 2;
  }
  while (ndims > 2 && dims[ndims - 1] == 1) --ndims;
  if (ndims == 0) dims[0] = 1;
  // The array dims needs room for two entries even when ndims is 0 or 1, since the missing ones
  // are filled in here.
  if (ndims < 2) {
    dims[1] = 1;
    ndims = 2;
  }
  return ndims;
}

// True when the product of the dims is exactly numel (negative dims fail).
bool ProductMatches(int32_t ndims, const int32_t* dims, int64_t numel) {
  int64_t product = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] < 0) return false;
    product *= dims[k];
    // Testing after each factor bounds the product before the next multiplication, so that a long
    // list of large dimensions cannot run on to an overflow.
    if (product > kMaxPlainCells) return false;
  }
  return product == numel;
}

// The array to reshape must be the top value. The product is tested before the dims are
// normalized, because normalizing an empty array overwrites them.
Status ReshapeToTarget(InterpreterContext* ctx, int32_t ndims, int32_t* dims, int64_t numel) {
  if (!ProductMatches(ndims, dims, numel)) return kErrBadSize;
  ndims = NormalizeReshapeTarget(ndims, dims, numel);
  return ReshapeTop(ctx, ndims, dims);
}

// reshape(x, d1, d2, ...) with nargs - 1 dimension arguments above x.
Status ReadDimensionArguments(InterpreterContext* ctx, int count, int64_t numel, int32_t* dims) {
  int blank = -1;
  // Product of the dimensions that are given, from which the blank one is computed after the loop.
  int64_t others = 1;
  const Args args = ArgsOf(ctx, count);
  for (int k = 0; k < count; ++k) {
    const int position = args.At(k);
    if (IsEmptyPlainMatrix(ctx, position)) {
      // Two blanks would leave the split between them open, so a second one is refused.
      if (blank >= 0) return kErrBadArg;
      blank = k;
      continue;
    }
    int32_t d = 0;
    const Status status = GetIntegerArg(ctx, position, false, &d);
    if (status != 0) return status;
    if (d < 0) return kErrBadSize;
    dims[k] = d;
    others *= d;
    // Held just above the limit so that further factors cannot overflow it; a later 0 still makes
    // the product 0. The addition is done in 64 bits.
    if (others > kMaxPlainCells) others = kMaxPlainCells + int64_t{1};
  }
  if (blank >= 0) {
    // For 12 elements, reshape(x, [], 4) gives 12 / 4 = 3. With 5 in place of 4 the division gives
    // 2, and ProductMatches then refuses 2 * 5 = 10. A product of 0 yields 0 rather than a
    // division by zero.
    const int64_t d = others == 0 ? 0 : numel / others;
    dims[blank] = static_cast<int32_t>(d);
  }
  return kOk;
}

// Order of the result dimensions of permute: perm[i] is the (0-based)
// source dimension of result dimension i. 107 unless the values are
// exactly 1 ... n.
Status ReadPermutation(InterpreterContext* ctx, bool inverse, int32_t* perm, int32_t* count) {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  if (GetMatrixArg(ctx, 0, &rows, &cols, &re, nullptr) != 0) return kErrWrongType;
  const int64_t n = int64_t{rows} * cols;
  // Guards the arrays seen and given, which hold kMaxDims entries. An empty vector passes with a
  // count of 0, and PushPermuted then keeps the dimensions in their order.
  if (n > kMaxDims) return kErrOutOfRangeArg;
  bool seen[kMaxDims] = {};
  int32_t given[kMaxDims];
  for (int64_t i = 0; i < n; ++i) {
    // Fractions are dropped before the test, so 2.5 counts as 2. The negated comparison also
    // refuses NaN, before the cast to an integer.
    const double x = std::trunc(re[i]);
    if (!(x >= 1 && x <= static_cast<double>(n))) return kErrNonPermutation;
    const int32_t v = static_cast<int32_t>(x) - 1;
    // With n values, each within 1 ... n, the absence of a repeat is enough to prove that none is
    // missing.
    if (seen[v]) return kErrNonPermutation;
    seen[v] = true;
    given[i] = v;
  }
  for (int64_t i = 0; i < n; ++i) {
    if (inverse) {
      // For the order [2 3 1], given is {1, 2, 0}: the forward order is the same, and the inverse
      // is {2, 0, 1}. Applying one after the other restores the array.
      perm[given[i]] = static_cast<int32_t>(i);
    } else {
      perm[i] = given[i];
    }
  }
  *count = static_cast<int32_t>(n);
  return kOk;
}

// Copies the array at position 1 into a new array whose dimension i is
// source dimension perm[i] (dimensions from count on keep their places).
Status PushPermuted(InterpreterContext* ctx, const int32_t* perm, int32_t count) {
  // The source is read at position 0: PermuteDims has popped the order vector by now.
  ArrayView v;
  Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  // An order longer than the array's own dimensions sees the missing ones as 1, so a 2x3 matrix
  // permuted by [3 1 2] becomes 1x2x3.
  const int32_t n = count > v.ndims ? count : v.ndims;
  int32_t source[kMaxDims];
  for (int32_t k = 0; k < n; ++k) source[k] = k < v.ndims ? v.dims[k] : 1;
  int64_t sourceStride[kMaxDims];
  StorageStrides(n, source, sourceStride);
  MapPlan plan;
  plan.ndims = n;
  int32_t dims[kMaxDims];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t from = i < count ? perm[i] : i;
    dims[i] = source[from];
    plan.dims[i] = dims[i];
    plan.modulus[i] = dims[i];
    // A step along result dimension i is a step along the source dimension it came from.
    plan.stride[i] = sourceStride[from];
  }
  void* re = nullptr;
  void* im = nullptr;
  status = AllocArrayLike(ctx, v, n, dims, v.complex, &re, &im);
  if (status != 0) return status;
  MapCopy(re, v.real, v.elementBytes, plan, v.numel);
  if (v.complex) MapCopy(im, v.imag, v.elementBytes, plan, v.numel);
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace

// Works in place on the array's own storage, so success leaves the array on the stack as the
// result. For flipdim the dimension number lies above the array, which puts the array at position
// 1.
Status FlipAlongDim(InterpreterContext* ctx, FlipKind selector) {
  if (selector > FlipKind::kFliplr) return kErrIllegal;
  const int position = selector == FlipKind::kFlipdim ? 1 : 0;
  if (IsRearrangeableContainer(ctx, position)) {
    return RearrangeContainer(ctx, position, [&] { return FlipAlongDim(ctx, selector); });
  }
  ArrayView v;
  Status status = ReadArrayView(ctx, position, &v);
  if (status != 0) return status;
  int32_t dim = selector == FlipKind::kFlipud ? 1 : 2;
  if (selector == FlipKind::kFlipdim) {
    status = GetIntegerArg(ctx, 0, false, &dim);
    if (status != 0) return status;
    if (dim < 1) return kErrBadDim;
    // From here the array is the top value. The number is popped after it has been accepted, so a
    // refused dimension leaves both arguments in place.
    PopValues(ctx, 1);
  }
  // A dimension past the last one has length 1, and reversing one element changes nothing. Testing
  // ndims first keeps the index within the shape.
  if (dim > v.ndims || v.dims[dim - 1] <= 1) return kOk;
  const DimensionSplit s = SplitShapeAtDimension(v.ndims, v.dims, dim - 1);
  // Relies on the imaginary block following the real one directly: doubling the number of blocks
  // carries the reversal on into it.
  ReverseRuns(v.real, v.elementBytes, s, s.blocks * PartsOf(v));
  return kOk;
}

Status ExtractTriangle(InterpreterContext* ctx, int nargin, Triangle selector) {
  if (selector != Triangle::kLower && selector != Triangle::kUpper) return kErrIllegal;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  // Kept in 64 bits so that r + k + 1 cannot overflow for an offset near the ends of the int32
  // range.
  int64_t k = 0;
  if (nargin == 2) {
    int32_t offset = 0;
    const Status status = GetIntegerArg(ctx, 0, false, &offset);
    if (status != 0) return status;
    k = offset;
    PopValues(ctx, 1);
  }
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.cls == ArrayClass::kDouble && !v.plain) return kErrWrongArgType;
  if (v.ndims > 2) return kErrBadDim;
  const int64_t rows = v.dims[0];
  const int64_t cols = v.dims[1];
  for (int part = 0; part < PartsOf(v); ++part) {
    uint8_t* data = Bytes(PartOf(v, part));
    for (int64_t r = 0; r < rows; ++r) {
      int64_t from = 0;
      int64_t to = 0;  // columns [from, to) are cleared
      if (selector == Triangle::kLower) {
        // The lower triangle keeps columns up to r + k. In a 3x3 matrix with k = 0, row 1 is
        // cleared from column 2 on; with k = -1, row 0 is cleared whole.
        from = r + k + 1 < 0 ? 0 : r + k + 1;
        to = cols;
      } else {
        // The upper triangle keeps columns from r + k on, so k = 1 clears column 0 of row 0. A
        // negative bound means that the row has nothing to clear.
        to = r + k < cols ? r + k : cols;
      }
      // Also needed for the size below: a diagonal outside the matrix can put from past to, and
      // the difference would turn into a huge unsigned count.
      if (from >= to) continue;
      std::memset(data + (r * cols + from) * v.elementBytes, 0,
                  static_cast<size_t>((to - from) * v.elementBytes));
    }
  }
  return kOk;
}

Status rot90(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  // rot90(x[, k]): when nothing turns, x is its own answer and k is dropped.
  const int position = ArgsOf(ctx, nargin).At(0);
  const int turnArgs = nargin - 1;
  int32_t ndims = 0;
  int32_t numel = 0;
  int32_t shape[kMaxDims];
  Status status = GetArgDims(ctx, position, &ndims, shape, &numel);
  if (status != 0) return AsArgTypeError(status);
  // An empty array is returned before k is read, so k is not checked in that case.
  if (numel == 0) return DropBelowResults(ctx, 0, turnArgs);
  int count = 1;
  if (nargin == 2) {
    int32_t k = 0;
    status = GetIntegerArg(ctx, 0, false, &k);
    if (status != 0) return status;
    // The low two bits give the turns modulo 4 for negative numbers too: 5 becomes 1, and -1
    // becomes 3.
    count = static_cast<int>(static_cast<uint32_t>(k) & 3u);
  }
  if (count == 0) return DropBelowResults(ctx, 0, turnArgs);
  // Here k is still on the stack, so the second entry can use the same nargin and read it again.
  if (IsRearrangeableContainer(ctx, position)) {
    return RearrangeContainer(ctx, position, [&] { return rot90(ctx, nargin); });
  }
  ArrayView v;
  status = ReadArrayView(ctx, position, &v);
  if (status != 0) return AsArgTypeError(status);
  if (nargin == 2) PopValues(ctx, 1);
  int32_t dims[kMaxDims];
  for (int32_t k = 0; k < v.ndims; ++k) dims[k] = v.dims[k];
  if (count != 2) {
    dims[0] = v.dims[1];
    dims[1] = v.dims[0];
  }
  void* re = nullptr;
  void* im = nullptr;
  status = AllocArrayLike(ctx, v, v.ndims, dims, v.complex, &re, &im);
  if (status != 0) return status;
  const int64_t nr = v.dims[0];
  const int64_t nc = v.dims[1];
  const int64_t pageBytes = nr * nc * v.elementBytes;
  // Cannot divide by zero, since an array without elements has returned above. Pages are turned
  // one by one and keep their order.
  const int64_t pages = v.numel / (nr * nc);
  for (int part = 0; part < PartsOf(v); ++part) {
    const uint8_t* in = Bytes(PartOf(v, part));
    uint8_t* out = Bytes(part == 0 ? re : im);
    for (int64_t page = 0; page < pages; ++page) {
      RotatePage(out + page * pageBytes, in + page * pageBytes, v.elementBytes, nr, nc, count);
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

// A vector is placed on diagonal k of a new square matrix; from a matrix, diagonal k is taken out
// as a column. Positive k lies above the main diagonal, negative k below it. An empty array is
// returned as it is.
Status diag(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  int64_t k = 0;
  if (nargin == 2) {
    int32_t offset = 0;
    const Status status = GetIntegerArg(ctx, 0, false, &offset);
    if (status != 0) return status;
    k = offset;
    PopValues(ctx, 1);
  }
  ArrayView v;
  Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return status;
  if (v.numel == 0) return kOk;
  if (v.ndims > 2) return kErrBadDim;
  const int64_t nr = v.dims[0];
  const int64_t nc = v.dims[1];
  const int32_t w = v.elementBytes;
  void* re = nullptr;
  void* im = nullptr;
  if (nr == 1 || nc == 1) {
    // Three elements with k = -1 need a 4x4 matrix. The 64-bit sum is tested before it is narrowed
    // to a dimension.
    const int64_t order = v.numel + (k < 0 ? -k : k);
    if (order > INT32_MAX) return kErrObjTooLarge;
    const int32_t dims[2] = {static_cast<int32_t>(order), static_cast<int32_t>(order)};
    // Zeroed storage is required, because the loop below writes the diagonal and nothing else.
    status = AllocZeroArrayLike(ctx, v, 2, dims, v.complex, &re, &im);
    if (status != 0) return status;
    for (int part = 0; part < PartsOf(v); ++part) {
      const uint8_t* in = Bytes(PartOf(v, part));
      uint8_t* out = Bytes(part == 0 ? re : im);
      for (int64_t i = 0; i < v.numel; ++i) {
        // For k = -1, element i goes to row i + 1 and column i; for k = 1, to row i and column i +
        // 1.
        const int64_t r = k >= 0 ? i : i - k;
        const int64_t c = k >= 0 ? i + k : i;
        std::memcpy(out + (r * order + c) * w, in + i * w, static_cast<size_t>(w));
      }
    }
    return DropBelowResults(ctx, 1, 1);
  }
  // Stays 0 when the diagonal misses the matrix. In a 3x4 matrix, k = 2 gives min(3, 4 - 2) = 2
  // elements and k = -1 gives min(3 - 1, 4) = 2.
  int64_t length = 0;
  if (k < nc && -k < nr) {
    length = k < 0 ? (nr + k < nc ? nr + k : nc) : (nr < nc - k ? nr : nc - k);
  }
  const int32_t dims[2] = {static_cast<int32_t>(length), 1};
  status = AllocArrayLike(ctx, v, 2, dims, v.complex, &re, &im);
  if (status != 0) return status;
  for (int part = 0; part < PartsOf(v); ++part) {
    const uint8_t* in = Bytes(PartOf(v, part));
    uint8_t* out = Bytes(part == 0 ? re : im);
    if (out == nullptr) continue;
    for (int64_t i = 0; i < length; ++i) {
      const int64_t r = k >= 0 ? i : i - k;
      const int64_t c = k >= 0 ? i + k : i;
      std::memcpy(out + i * w, in + (r * nc + c) * w, static_cast<size_t>(w));
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

Status repmat(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  const int position = ArgsOf(ctx, nargin).At(0);
  // Comes before the counts are read and popped, since the second entry reads them from the same
  // positions.
  if (IsRearrangeableContainer(ctx, position)) {
    return RearrangeContainer(ctx, position, [&] { return repmat(ctx, nargin); });
  }
  ArrayView v;
  Status status = ReadArrayView(ctx, position, &v);
  if (status != 0) return AsArgTypeError(status);
  int32_t counts[kMaxDims];
  int32_t ncounts = 0;
  if (!IsPlainDouble(DescAt(ctx, 0)->flags)) return kErrWrongArgType;
  if (nargin == 3) {
    if (!IsPlainDouble(DescAt(ctx, 1)->flags)) return kErrWrongArgType;
    // In the form with two counts the last argument is on top: the row count is at position 1 and
    // the column count at position 0.
    status = GetIntegerArg(ctx, 1, false, &counts[0]);
    if (status == 0) status = GetIntegerArg(ctx, 0, false, &counts[1]);
    if (status != 0) return status;
    ncounts = 2;
  } else {
    status = ReadIntegerVector(ctx, 0, counts, &ncounts, kErrWrongArgType);
    if (status != 0) return status;
    if (ncounts == 0) return kErrOutOfRangeArg;
    // A single count n means n by n tiles.
    if (ncounts == 1) counts[ncounts++] = counts[0];
  }
  bool empty = false;
  // One count below 1 makes the whole result a real 0x0, whatever the others are and even for a
  // complex array.
  for (int32_t j = 0; j < ncounts; ++j) empty = empty || counts[j] < 1;
  void* re = nullptr;
  void* im = nullptr;
  if (empty) {
    const int32_t none[2] = {0, 0};
    status = AllocArrayLike(ctx, v, 2, none, false, &re, &im);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, nargin);
  }
  const int32_t n = ncounts > v.ndims ? ncounts : v.ndims;
  int32_t source[kMaxDims];
  for (int32_t j = 0; j < n; ++j) source[j] = j < v.ndims ? v.dims[j] : 1;
  int64_t sourceStride[kMaxDims];
  StorageStrides(n, source, sourceStride);
  MapPlan plan;
  plan.ndims = n;
  int32_t dims[kMaxDims];
  int64_t total = 1;
  for (int32_t j = 0; j < n; ++j) {
    // Tiling a 2x3 matrix by [1 2] gives dims {2, 6} with modulus {2, 3}, so row 0 reads source
    // offsets 0, 1, 2, 0, 1, 2. Counts past the array's dimensions multiply a length of 1, which
    // adds pages.
    const int64_t d = int64_t{j < ncounts ? counts[j] : 1} * source[j];
    if (d > INT32_MAX) return kErrObjTooLarge;
    dims[j] = static_cast<int32_t>(d);
    total *= d;
    // Tested inside the loop, so that the total is still small when the next dimension is
    // multiplied in.
    if (total > kMaxPlainCells) return kErrObjTooLarge;
    plan.dims[j] = d;
    plan.modulus[j] = source[j];
    plan.stride[j] = sourceStride[j];
  }
  status = AllocArrayLike(ctx, v, n, dims, v.complex, &re, &im);
  if (status != 0) return status;
  // The total is 0 here when the array itself is empty although the counts are positive.
  if (total > 0) {
    MapCopy(re, v.real, v.elementBytes, plan, total);
    if (v.complex) MapCopy(im, v.imag, v.elementBytes, plan, total);
  }
  return DropBelowResults(ctx, 1, nargin);
}

Status Squeeze(InterpreterContext* ctx) {
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  Status status = GetArgDims(ctx, 0, &ndims, dims, &numel);
  if (status != 0) return AsArgTypeError(status);
  int32_t kept = 0;
  // Compacts the list in place: kept does not pass k, so no length is overwritten before it is
  // read. The lengths 1, 3, 1, 4 become 3, 4.
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] != 1) dims[kept++] = dims[k];
  }
  while (kept < 2) dims[kept++] = 1;
  // Sets both lengths afresh, since an empty array such as 0x3x4 may have kept more than two.
  if (numel == 0) {
    dims[0] = dims[1] = 0;
    kept = 2;
  }
  return ReshapeTop(ctx, kept, dims);
}

Status ReshapeArray(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrIllegal;
  // reshape(x, sizes) or reshape(x, m, n, ...): the size arguments follow x.
  const int position = ArgsOf(ctx, nargin).At(0);
  const int sizeArgs = nargin - 1;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  Status status = GetArgDims(ctx, position, &ndims, dims, &numel);
  if (status != 0) return AsArgTypeError(status);
  // Without sizes the array becomes one column of its elements.
  if (nargin == 1) {
    dims[0] = numel;
    dims[1] = 1;
    return ReshapeToTarget(ctx, 2, dims, numel);
  }
  if (nargin == 2) {
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    if (GetMatrixArg(ctx, 0, &rows, &cols, &re, nullptr) != 0) return kErrWrongType;
    const int64_t count = int64_t{rows} * cols;
    if (count < 1 || count > kMaxDims) return kErrOutOfRangeArg;
    for (int64_t k = 0; k < count; ++k) {
      // Bounds the value before the cast, which is undefined outside the int32 range. A value
      // between -1 and 0 passes and is truncated to 0.
      if (!(re[k] > -1 && re[k] < 2147483648.0)) return kErrBadSize;  // NaN fails too
      dims[k] = static_cast<int32_t>(re[k]);
    }
    ndims = static_cast<int32_t>(count);
  } else {
    ndims = sizeArgs;
    // Must come before the dimension arguments are read, because they are stored into dims.
    if (ndims > kMaxDims) return kErrOutOfRangeArg;
    status = ReadDimensionArguments(ctx, ndims, numel, dims);
    if (status != 0) return status;
  }
  // Tested while the size arguments are still on the stack, so a mismatch leaves the stack as it
  // was. ReshapeToTarget tests again because it also serves the form without sizes.
  if (!ProductMatches(ndims, dims, numel)) return kErrBadSize;
  PopValues(ctx, sizeArgs);
  return ReshapeToTarget(ctx, ndims, dims, numel);
}

Status PermuteDims(InterpreterContext* ctx, PermuteDirection selector) {
  if (selector != PermuteDirection::kForward && selector != PermuteDirection::kInverse) {
    return kErrIllegal;
  }
  int32_t ndims = 0;
  int32_t numel = 0;
  Status status = GetArgDims(ctx, 1, &ndims, nullptr, &numel);
  if (status != 0) return AsArgTypeError(status);
  // An empty array comes back unchanged, and the order vector is dropped without being checked.
  if (numel == 0) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (IsRearrangeableContainer(ctx, 1)) {
    return RearrangeContainer(ctx, 1, [&] { return PermuteDims(ctx, selector); });
  }
  ArrayView v;
  status = ReadArrayView(ctx, 1, &v);
  if (status != 0) return AsArgTypeError(status);
  int32_t perm[kMaxDims];
  int32_t count = 0;
  status = ReadPermutation(ctx, selector == PermuteDirection::kInverse, perm, &count);
  if (status != 0) return status;
  // The order is held in perm by now, and PushPermuted expects the array on top.
  PopValues(ctx, 1);
  return PushPermuted(ctx, perm, count);
}

Status TransposeArray(InterpreterContext* ctx) {
  const Status status = TransposeTop(ctx);
  // Success and other errors are final. These two statuses mean that the matrix path did not
  // apply, and the general permutation below takes over with the same top value.
  if (status != kErrNonMatrix && status != kErrWrongType) return status;
  // A native object is refused as it is, so that its class's method can
  // take over the operation.
  const ValueDescriptor top = *DescAt(ctx, 0);
  if (top.flags == kFlagTypedBlock && top.aux >= kBlockFirstNativeClass) return kErrWrongArgType;
  double* swap = nullptr;
  const Status pushed = AllocMatrix(ctx, 1, 2, &swap, nullptr);
  if (pushed != 0) return pushed;
  // The order [2 1] names the first two dimensions only, so an array with more has each of its
  // pages transposed and the pages stay in order.
  swap[0] = 2;
  swap[1] = 1;
  return PermuteDims(ctx, PermuteDirection::kForward);
}

// The doors of the rearrangements: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kRearrangeDoors[] = {
    Door("repmat", kOpRepMat, 208, CountRange(2, 3), 1,
         DOOR_OPERATION(repmat(ctx, OperationInputs(instr))), RestrictedUse::kLong),
    Door("reshape", kOpReshape, 209, CountRange(1, 17), 1,
         DOOR_OPERATION(ReshapeArray(ctx, OperationInputs(instr)))),
    Door("squeeze", kOpSqueeze, 233, 1, 1, DOOR_OPERATION(Squeeze(ctx))),
    Door("permute", kOpPermute, 189, 2, 1,
         DOOR_OPERATION(PermuteDims(ctx, PermuteDirection::kForward)), RestrictedUse::kLong),
    Door("ipermute", kOpIPermute, 110, 2, 1,
         DOOR_OPERATION(PermuteDims(ctx, PermuteDirection::kInverse)), RestrictedUse::kLong),
    Door("transpose", kOpTranspose, 261, 1, 1, DOOR_OPERATION(TransposeArray(ctx))),
    Door("ctranspose", kOpCTranspose, 44, 1, 1, DOOR_OPERATION([&] {
           // Only numbers have conjugates: cells, structure arrays and the other
           // arrays are transposed and left as they are.
           Status status = TransposeArray(ctx);
           // Read after the transposition, so this describes the result. A plain real matrix is
           // not counted as numeric here, as it is its own conjugate.
           const ValueDescriptor d = *DescAt(ctx, 0);
           const bool numeric = d.flags == kFlagComplex ||
                                (d.flags == kFlagTypedBlock && d.aux == kBlockNumericArray);
           // The conjugation runs only after a successful transposition; otherwise the status is
           // passed on as it is.
           return status == 0 && numeric ? conj(ctx) : status;
         }())),
    Door("flipud", kOpFlipUd, 80, 1, 1, DOOR_OPERATION(FlipAlongDim(ctx, FlipKind::kFlipud))),
    Door("flipdim", kOpFlipDim, 78, 2, 1, DOOR_OPERATION(FlipAlongDim(ctx, FlipKind::kFlipdim))),
    Door("rot90", kOpRot90, 213, CountRange(1, 2), 1,
         DOOR_OPERATION(rot90(ctx, OperationInputs(instr)))),
    Door("diag", kOpDiag, 52, CountRange(1, 2), 1,
         DOOR_OPERATION(diag(ctx, OperationInputs(instr))), RestrictedUse::kLong),
    Door("tril", kOpTril, 262, CountRange(1, 2), 1,
         DOOR_OPERATION(ExtractTriangle(ctx, OperationInputs(instr), Triangle::kLower))),
    Door("triu", kOpTriu, 263, CountRange(1, 2), 1,
         DOOR_OPERATION(ExtractTriangle(ctx, OperationInputs(instr), Triangle::kUpper))),
};

// Being constinit, the set is ready before any dynamic initialization runs, so its users do not
// depend on the order of static initializers.
constinit const OperationDoorSet kRearrangeDoorSet = DoorSetOf(kRearrangeDoors);

}  // namespace kx
