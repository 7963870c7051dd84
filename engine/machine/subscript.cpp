// N-dimensional subscripts: resolution of subscripts against a size, the
// selection walk in storage order, extraction, assignment with growth and
// deletion for arrays, and the element-record tables of containers.
#include "engine/machine/subscript.h"

#include <cmath>
#include <cstring>

#include "engine/values/containers.h"
#include "engine/machine/convert.h"
#include "engine/values/element_index.h"
#include "engine/machine/frames.h"
#include "engine/status/kernel_stop.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/ref.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/array/array_ops.h"

namespace kx {

namespace {

// Positions count from the top of the stack, 0 being the top value, so position p exists when at
// least p + 1 values are there. A negative position is refused before the stack is asked.
bool HasPosition(InterpreterContext* ctx, int position) {
  return position >= 0 && HasStackValues(ctx, position + 1);
}



// Real and complex codes count as one class in this test and the next. Whether an imaginary part
// exists travels apart, in ArrayLayout::complex.
bool IsDoubleCode(int32_t code) { return code == kElemDouble || code == kElemComplexDouble; }
bool IsSingleCode(int32_t code) { return code == kElemSingle || code == kElemComplexSingle; }

// A typed block says what it holds twice, by the kind in its descriptor and by the element code in
// its header. ReadArrayLayout refuses a block where the two disagree, so the code after it may
// branch on either one.
bool CodeFitsKind(int32_t kind, int32_t code) {
  switch (kind) {
    case kBlockNumericArray:
      return IsIntegerCode(code) || IsDoubleCode(code) || IsSingleCode(code);
    case kBlockCharArray:
      return code == kElemChar;
    case kBlockLogicalArray:
      return code == kElemLogical;
    default:
      return false;
  }
}

// Size along dimension j of an array of ndims dims (1 beyond them).
int64_t SizeAlong(int32_t ndims, const int32_t* dims, int32_t j) { return j < ndims ? dims[j] : 1; }

// With ndims 0 the product is 1, not 0. ResolveSubscripts therefore pads a target to two dims
// first, and an absent target, held as 0 by 0, counts 0 elements.
int64_t ProductOf(int32_t ndims, const int32_t* dims) {
  int64_t p = 1;
  for (int32_t j = 0; j < ndims; ++j) p *= dims[j];
  return p;
}

// Dims with trailing 1s dropped (at least two kept) compare equal.
bool SameSize(int32_t an, const int32_t* a, int32_t bn, const int32_t* b) {
  // Running to the longer of the two lists with 1 for the lacking dims makes 2x3 equal to 2x3x1,
  // while 2x3 and 2x3x2 differ at j = 2.
  const int32_t n = an > bn ? an : bn;
  for (int32_t j = 0; j < n; ++j) {
    if (SizeAlong(an, a, j) != SizeAlong(bn, b, j)) return false;
  }
  return true;
}

// Target strides of the n subscript dimensions: 1 for one subscript; for
// several, 1 for dimension 1, d1 for dimension 0, d0 d1 ... d(k-1) for k >= 2.
void SubscriptStrides(int32_t n, int32_t ndims, const int32_t* dims, int64_t* stride) {
  // A single subscript already counts elements in storage order, so its position is the offset.
  // With several, take dims 2x3x4: the strides come out as 3 for dimension 0, 1 for dimension 1
  // and 6 for dimension 2, and the 0-based element (1, 2, 3) lies at 1*3 + 2*1 + 3*6 = 23, the
  // last of 24.
  if (n <= 1) {
    stride[0] = 1;
    return;
  }
  stride[1] = 1;
  stride[0] = SizeAlong(ndims, dims, 1);
  int64_t s = SizeAlong(ndims, dims, 0) * SizeAlong(ndims, dims, 1);
  for (int32_t j = 2; j < n; ++j) {
    stride[j] = s;
    s *= SizeAlong(ndims, dims, j);
  }
}

// Visits the offsets of the selected elements in the selection's storage
// order (dimension 1 fastest, then 0, 2, 3, ...), moving by strides.
template <typename Visit>
void WalkSelection(int32_t n, const int32_t* counts, const int32_t* const* positions,
                   const int64_t* stride, Visit&& visit) {
  // The product is tested before the walk starts because the first offset reads position 0 of
  // every subscript, which an empty list does not have.
  int64_t total = 1;
  for (int32_t j = 0; j < n; ++j) total *= counts[j];
  if (total == 0) return;
  // A null entry in positions stands for a colon: its i-th position is i itself, so no list has to
  // be built for it.
  auto pos = [&](int32_t j, int32_t i) -> int64_t {
    return positions[j] != nullptr ? positions[j][i] : i;
  };
  if (n == 1) {
    for (int32_t i = 0; i < counts[0]; ++i) visit(pos(0, i) * stride[0]);
    return;
  }
  // The order array says which counter turns fastest. It needs at least two subscripts, which is
  // why n == 1 returned above.
  int32_t order[kMaxDims];
  order[0] = 1;
  order[1] = 0;
  for (int32_t j = 2; j < n; ++j) order[j] = j;
  int32_t c[kMaxDims] = {};
  int64_t offset = 0;
  for (int32_t j = 0; j < n; ++j) offset += pos(j, 0) * stride[j];
  // The counters c work like an odometer: the fastest subscript steps, and one that runs out goes
  // back to its first position and carries into the next in order. For a whole 2x3 matrix the
  // offsets run 0, 1, 2; then the column counter takes back 2, the row counter adds 3, and the
  // walk goes on with 3, 4, 5.
  for (int64_t t = 0; t < total; ++t) {
    visit(offset);
    for (int32_t o = 0; o < n; ++o) {
      const int32_t j = order[o];
      if (++c[j] < counts[j]) {
        // The offset moves by the difference of two neighbouring positions, so lists that repeat
        // or descend work too: the step is then zero or negative.
        offset += (pos(j, c[j]) - pos(j, c[j] - 1)) * stride[j];
        break;
      }
      offset -= (pos(j, counts[j] - 1) - pos(j, 0)) * stride[j];
      c[j] = 0;
    }
  }
}

// A run of consecutive positions of the innermost subscript.
struct PositionRun {
  int32_t start;
  int32_t length;
};

// The runs of the innermost subscript are kept on the machine's stack; a
// subscript with more runs than this, or with runs shorter than
// kShortestAverageRun elements on average (unless it takes whole rows,
// which join into longer runs), is walked element by element.
constexpr int32_t kMaxPositionRuns = 64;
constexpr int64_t kShortestAverageRun = 8;

// Visits the selection as runs of consecutive offsets, visit(offset,
// length), in the selection's storage order: the innermost subscript (the
// one of stride 1) split where its positions stop being consecutive, and
// runs joined where one ends where the next begins (whole rows of a
// matrix, whole pages). False, with nothing visited, when the innermost
// subscript's runs are too many or too short to gain over the element walk.
template <typename VisitRun>
[[nodiscard]] bool WalkSelectionRuns(int32_t n, const int32_t* counts,
                                     const int32_t* const* positions, const int64_t* stride,
                                     VisitRun&& visit) {
  // The inner subscript is the one whose stride SubscriptStrides sets to 1. The code below adds
  // run starts to offsets without multiplying by a stride, so it holds for strides of that form.
  const int32_t inner = n == 1 ? 0 : 1;
  const int32_t* p = positions[inner];
  const int32_t count = counts[inner];
  PositionRun runs[kMaxPositionRuns];
  int32_t runCount = 0;
  if (p == nullptr) {
    runs[runCount++] = {0, count};
  } else {
    for (int32_t i = 0; i < count; ++i) {
      // A position joins the current run when it is exactly the next one. Positions 4 5 6 9 10
      // give the runs {4, 3} and {9, 2}; a repeated or descending position opens a new run, which
      // keeps the selection's order and its repetitions.
      if (runCount > 0 && p[i] == runs[runCount - 1].start + runs[runCount - 1].length) {
        ++runs[runCount - 1].length;
        continue;
      }
      if (runCount == kMaxPositionRuns) return false;
      runs[runCount++] = {p[i], 1};
    }
  }
  // Rows taken whole are worth visiting as runs even when they are short, because consecutive rows
  // join. Rows 1 to 3 (0-based) of a 5x3 matrix start at 3, 6 and 9 and reach visit as the single
  // run (3, 9).
  const bool wholeRows =
      n >= 2 && runCount == 1 && runs[0].start == 0 && runs[0].length == stride[0];
  // Three runs need at least 24 positions to pass this test. An empty colon that is not a whole
  // row also fails here, and the caller's element walk then finds nothing to visit.
  if (!wholeRows && runCount * kShortestAverageRun > count) return false;
  // The outer subscripts walked as before, the innermost one held at its
  // first position (0: the runs carry their own starts).
  int32_t outerCounts[kMaxDims];
  const int32_t* outerPositions[kMaxDims];
  for (int32_t j = 0; j < n; ++j) {
    outerCounts[j] = counts[j];
    outerPositions[j] = positions[j];
  }
  outerCounts[inner] = 1;
  outerPositions[inner] = nullptr;
  // A run is held back here until the next one is known, so that the two can be joined when they
  // touch.
  int64_t pending = 0;
  int64_t pendingLength = 0;
  WalkSelection(n, outerCounts, outerPositions, stride, [&](int64_t base) {
    for (int32_t r = 0; r < runCount; ++r) {
      const int64_t at = base + runs[r].start;
      if (pendingLength > 0 && at == pending + pendingLength) {
        pendingLength += runs[r].length;
        continue;
      }
      if (pendingLength > 0) visit(pending, pendingLength);
      pending = at;
      pendingLength = runs[r].length;
    }
  });
  // The walk hands a run to visit when a later one fails to join it, so the last run is still
  // pending when the walk ends.
  if (pendingLength > 0) visit(pending, pendingLength);
  return true;
}

// Copies the selected elements of src, in selection order, to dst.
void GatherSelected(const ResolvedSubscripts& r, const int64_t* stride, const uint8_t* src,
                    uint8_t* dst, int32_t bytes) {
  // The write cursor d is shared by both walks. That works because WalkSelectionRuns refuses
  // before it visits anything, so d still equals dst when the element walk takes over.
  uint8_t* d = dst;
  const size_t size = static_cast<size_t>(bytes);
  if (WalkSelectionRuns(r.n, r.counts, r.positions, stride, [&](int64_t off, int64_t length) {
        std::memcpy(d, src + off * bytes, static_cast<size_t>(length) * size);
        d += length * bytes;
      })) {
    return;
  }
  // The constant sizes let each copy become a plain load and store. The default case copies 8
  // bytes whatever bytes says, so an element size must be 1, 2, 4 or 8.
  switch (bytes) {
    case 1:
      WalkSelection(r.n, r.counts, r.positions, stride, [&](int64_t off) { *d++ = src[off]; });
      break;
    case 2:
      WalkSelection(r.n, r.counts, r.positions, stride, [&](int64_t off) {
        std::memcpy(d, src + off * 2, 2);
        d += 2;
      });
      break;
    case 4:
      WalkSelection(r.n, r.counts, r.positions, stride, [&](int64_t off) {
        std::memcpy(d, src + off * 4, 4);
        d += 4;
      });
      break;
    default:
      WalkSelection(r.n, r.counts, r.positions, stride, [&](int64_t off) {
        std::memcpy(d, src + off * 8, 8);
        d += 8;
      });
      break;
  }
}

// Writes `length` copies of the element at src to dst.
void FillElements(uint8_t* dst, const uint8_t* src, int64_t length, int32_t bytes) {
  // The source element must lie outside the filled stretch: the general case reads it again for
  // every copy.
  switch (bytes) {
    case 8: {
      double v;
      std::memcpy(&v, src, 8);
      double* d = reinterpret_cast<double*>(dst);
      for (int64_t i = 0; i < length; ++i) std::memcpy(d + i, &v, 8);
      break;
    }
    case 1: std::memset(dst, *src, static_cast<size_t>(length)); break;
    default:
      for (int64_t i = 0; i < length; ++i) {
        std::memcpy(dst + i * bytes, src, static_cast<size_t>(bytes));
      }
      break;
  }
}

// Writes src element t (or its only element) to each selected element of dst.
void ScatterSelected(const ResolvedSubscripts& r, const int64_t* stride, const uint8_t* src,
                     bool srcScalar, uint8_t* dst, int32_t bytes) {
  // The source is read straight through while the targets follow the selection's storage order.
  // When a position is repeated the later element wins: storing 5 and 7 at positions 1 and 1
  // leaves 7.
  const uint8_t* s = src;
  if (WalkSelectionRuns(r.n, r.counts, r.positions, stride, [&](int64_t off, int64_t length) {
        if (srcScalar) {
          FillElements(dst + off * bytes, s, length, bytes);
          return;
        }
        std::memcpy(dst + off * bytes, s, static_cast<size_t>(length * bytes));
        s += length * bytes;
      })) {
    return;
  }
  // A step of 0 keeps s on the only element of a scalar source, so one loop serves both cases.
  const int64_t step = srcScalar ? 0 : bytes;
  WalkSelection(r.n, r.counts, r.positions, stride, [&](int64_t off) {
    std::memcpy(dst + off * bytes, s, static_cast<size_t>(bytes));
    s += step;
  });
}

// Zeroes the selected elements (the imaginary parts a real source writes).
void ZeroSelected(const ResolvedSubscripts& r, const int64_t* stride, uint8_t* dst, int32_t bytes) {
  // Without this a real value stored into a complex array would keep the old imaginary parts: 5
  // written over 1+2i would read 5+2i. Zero bytes are the number 0 in both floating widths.
  if (WalkSelectionRuns(r.n, r.counts, r.positions, stride, [&](int64_t off, int64_t length) {
        std::memset(dst + off * bytes, 0, static_cast<size_t>(length * bytes));
      })) {
    return;
  }
  WalkSelection(r.n, r.counts, r.positions, stride, [&](int64_t off) {
    std::memset(dst + off * bytes, 0, static_cast<size_t>(bytes));
  });
}

// Copies every element of src to its place in the larger dst: row by row
// (or whole pages where the rows are as long as dst's).
void CopyIntoLarger(const ArrayLayout& src, const ArrayLayout& dst) {
  // The source is treated as a selection of the leading corner of dst: the counts come from src,
  // the strides from dst, and every subscript is a colon. A 2x3 source in a 4x5 target lands at
  // offsets 0, 1, 2, 5, 6, 7.
  if (src.numel == 0) return;
  const int32_t m = dst.ndims;
  int32_t counts[kMaxDims];
  const int32_t* none[kMaxDims] = {};
  for (int32_t j = 0; j < m; ++j)
    counts[j] = static_cast<int32_t>(SizeAlong(src.ndims, src.dims, j));
  int64_t stride[kMaxDims];
  SubscriptStrides(m, dst.ndims, dst.dims, stride);
  const int32_t b = dst.elementBytes;
  // Counts the source elements already copied. Both walks go in storage order, so the source is
  // read front to back; as a refused run walk visits nothing, i is still 0 for the element walk.
  int64_t i = 0;
  const auto copyRun = [&](int64_t off, int64_t length) {
    const size_t size = static_cast<size_t>(length * b);
    std::memcpy(dst.re + off * b, src.re + i * b, size);
    // With a real source the target's imaginary part is left as it is, which is zero because
    // AssignSubarray makes dst with AllocArrayOfClass.
    if (src.im != nullptr && dst.im != nullptr) std::memcpy(dst.im + off * b, src.im + i * b, size);
    i += length;
  };
  if (WalkSelectionRuns(m, counts, none, stride, copyRun)) return;
  WalkSelection(m, counts, none, stride, [&](int64_t off) { copyRun(off, 1); });
}

// Converts the value at position to the class of an existing target.
Status ConvertToClassOf(InterpreterContext* ctx, int position, const ArrayLayout& target) {
  // The element code is tested before the kind because a plain double matrix has kind -1 and would
  // fall through the kind tests. Characters convert as 2-byte unsigned integers and logicals as
  // 1-byte ones: AssignSubarray afterwards copies raw bytes, so the width is what must match.
  if (IsDoubleCode(target.code)) return ConvertArgToFloatClass(ctx, position, false, nullptr);
  if (IsSingleCode(target.code)) return ConvertArgToFloatClass(ctx, position, true, nullptr);
  if (target.kind == kBlockCharArray)
    return ConvertArgToIntegerClass(ctx, position, 2, true, false);
  if (target.kind == kBlockLogicalArray) {
    return ConvertArgToIntegerClass(ctx, position, 1, true, false);
  }
  return ConvertArgToIntegerClass(ctx, position, ElementBytes(target.code),
                                  IsUnsignedCode(target.code), false);
}

// The growth of a linear index m beyond the numel of a target: a target with
// at most one row grows as a row, one with more rows and at most one column
// as a column; false for anything else.
bool LinearGrowth(int32_t ndims, const int32_t* dims, int32_t m, int32_t* newDims) {
  // Index 5 turns a 1x3 target into 1x5 and a 3x1 target into 5x1, while a 2x2 target gives false,
  // since its new shape would be ambiguous. Rows are tested first, so 0x0 and 1x1 grow as rows.
  // newDims is written only when the answer is true.
  if (ndims != 2) return false;
  if (dims[0] <= 1) {
    newDims[0] = 1;
    newDims[1] = m;
    return true;
  }
  if (dims[1] <= 1) {
    newDims[0] = m;
    newDims[1] = 1;
    return true;
  }
  return false;
}

// Sorts positions ascending and removes repetitions; returns the new count.
int32_t SortUnique(int32_t* p, int32_t count) {
  // Sorting brings equal positions together, so comparing with the last one kept is enough: 5 2 5
  // becomes 2 5. The list is compacted in place, and an empty one gives 0.
  ShellSortInts(p, count);
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (kept == 0 || p[i] != p[kept - 1]) p[kept++] = p[i];
  }
  return kept;
}

// Number of true elements of a mask.
int64_t CountTrue(const IndexList& list) {
  // Any nonzero byte counts as true. ResolveSubscripts uses the same test when it writes a mask's
  // positions, so this count matches the places it reserves.
  const uint8_t* m = static_cast<const uint8_t*>(list.data);
  int64_t count = 0;
  for (int64_t i = 0; i < list.count; ++i) count += m[i] != 0 ? 1 : 0;
  return count;
}

bool IsVectorShape(int32_t ndims, const int32_t* dims) {
  return ndims == 2 && (dims[0] == 1 || dims[1] == 1);
}

// Value subscripts of a mask among the first n: their positions from the
// top, the last on top at indexTop.
int32_t ValuePositions(int32_t n, int32_t mask, int indexTop, int32_t* position) {
  // A colon has no value on the stack, so only the other subscripts use up positions. With n = 3,
  // a colon in the middle and indexTop 0, subscript 2 is at position 0, subscript 0 at position 1,
  // and the result is 2. The colon's entry stays unset, so test the mask before reading it.
  int32_t values = 0;
  for (int32_t j = n - 1; j >= 0; --j) {
    if ((mask & (1 << j)) == 0) position[j] = indexTop + values++;
  }
  return values;
}

// The m values are int32, two to a cell and rounded up: m = 3 takes 2 cells, beside the record
// header and two further cells. It must agree with what WriteDimensionRecord writes.
int32_t DimensionRecordLength(int32_t m) { return kElementHeaderCells + 2 + (m + 1) / 2; }

// Cells of the run of `count` records starting at offset (within limit), or
// -1 when a record runs past the limit.
int64_t RunLength(const double* base, int64_t offset, int64_t limit, int32_t count) {
  // Records have no index of their own: the next one is found by reading the length of the one
  // before. The bounds are written as subtractions from limit, so a header's length is compared
  // before it is added to anything. A negative offset gives -1, and a count of 0 gives length 0.
  int64_t at = offset;
  for (int32_t k = 0; k < count; ++k) {
    if (at < 0 || limit - at < kElementHeaderCells) return -1;
    const ElementHeader h = ReadRecordHeader(base + at);
    if (h.cells < 0 || h.cells > limit - at - kElementHeaderCells) return -1;
    at += kElementHeaderCells + h.cells;
  }
  return at - offset;
}

}  // namespace

// --- offsets ----------------------------------------------------------------------------

int64_t LinearOffsetFromSubscripts(int32_t n, const int32_t* subscripts, int32_t ndims,
                                   const int32_t* dims) {
  // The subscripts are 0-based and not range-checked here. The sum is nested from the slowest
  // dimension inwards: for dims 2x3x4 and (1, 2, 3) it goes 3, then 1 + 2*3 = 7, then 2 + 3*7 =
  // 23, the offset that SubscriptStrides gives as well.
  if (n <= 0) return 0;
  if (n == 1) return subscripts[0];
  int64_t acc = 0;
  for (int32_t j = n - 1; j >= 2; --j) acc = subscripts[j] + SizeAlong(ndims, dims, j) * acc;
  acc = subscripts[0] + SizeAlong(ndims, dims, 0) * acc;
  return subscripts[1] + SizeAlong(ndims, dims, 1) * acc;
}

// Splits an array around one dimension so that place r of index i in block q lies at r + inner *
// (i + along * q). For 2x3x4, dimension 0 gives inner 3, along 2, outer 4; dimension 1 gives 1, 3,
// 8; dimension 2 gives 6, 4, 1. dim is read and written: a negative one is replaced by the first
// dimension larger than 1, or by 0 when there is none.
void SplitSizeAtDimension(int32_t* dim, int32_t ndims, const int32_t* dims, int64_t* inner,
                          int64_t* along, int64_t* outer) {
  if (*dim < 0) {
    *dim = 0;
    for (int32_t j = 0; j < ndims; ++j) {
      if (dims[j] > 1) {
        *dim = j;
        break;
      }
    }
  }
  const int32_t k = *dim;
  *along = SizeAlong(ndims, dims, k);
  int64_t in = 1, out = 1;
  if (k == 0) {
    in = SizeAlong(ndims, dims, 1);
    for (int32_t j = 2; j < ndims; ++j) out *= dims[j];
  } else if (k == 1) {
    out = SizeAlong(ndims, dims, 0);
    for (int32_t j = 2; j < ndims; ++j) out *= dims[j];
  } else {
    // For a dimension beyond ndims the whole array is inner, and along and outer are 1.
    for (int32_t j = 0; j < k && j < ndims; ++j) in *= dims[j];
    for (int32_t j = k + 1; j < ndims; ++j) out *= dims[j];
  }
  *inner = in;
  *outer = out;
}

// --- views ------------------------------------------------------------------------------

Status ReadArrayLayout(const ValueDescriptor& d, double* data, ArrayLayout* v) {
  // A plain matrix has no header: aux gives its columns and the rows follow from the cell count.
  // Twelve cells with 3 columns are 4x3 when real; when complex they are 2x3, with the imaginary
  // part starting after 6 doubles. A cell count that does not divide evenly is refused.
  if (IsPlainDouble(d.flags)) {
    const bool complex = d.flags == kFlagComplex;
    int64_t rows = 0, cols = d.aux;
    if (d.cells < 0 || d.aux < 0) return kErrWrongType;
    // A plain value without cells reads as 0x0 whatever its aux says, and by the code chosen below
    // it is real even when flagged complex.
    if (d.cells == 0) {
      cols = 0;
    } else {
      const int64_t per = complex ? 2 : 1;
      if (cols == 0 || d.cells % (per * cols) != 0) return kErrWrongType;
      rows = d.cells / (per * cols);
    }
    v->code = complex && d.cells > 0 ? kElemComplexDouble : kElemDouble;
    // Kind -1 marks a value that is no typed block. ReadIndexList and ExtractListElements use it
    // to tell a plain matrix from a typed array of doubles.
    v->kind = -1;
    v->complex = v->code == kElemComplexDouble;
    v->elementBytes = 8;
    v->ndims = 2;
    v->dims[0] = static_cast<int32_t>(rows);
    v->dims[1] = static_cast<int32_t>(cols);
    v->numel = rows * cols;
    v->re = reinterpret_cast<uint8_t*>(data);
    v->im = v->complex ? v->re + v->numel * 8 : nullptr;
    return kOk;
  }
  if (d.flags != kFlagTypedBlock || d.cells < 1) return kErrWrongType;
  if (d.aux != kBlockNumericArray && d.aux != kBlockCharArray && d.aux != kBlockLogicalArray) {
    return kErrWrongType;
  }
  const ArrayHeaderView h = ReadArrayHeader(data);
  // The number of dims is checked before the loop below, which writes one entry of v->dims for
  // each of them.
  if (!CodeFitsKind(d.aux, h.code) || h.ndims < 2 || h.ndims > kMaxDims) return kErrWrongType;
  const int32_t header = ArrayHeaderCells(h.ndims);
  if (header > d.cells) return kErrWrongType;
  int64_t numel = 1;
  for (int32_t j = 0; j < h.ndims; ++j) {
    if (h.dims[j] < 0) return kErrWrongType;
    numel *= h.dims[j];
    // Testing after each factor keeps the product within 64 bits: both operands of a
    // multiplication stay below 2^31.
    if (numel > INT32_MAX) return kErrWrongType;
    v->dims[j] = h.dims[j];
  }
  v->code = h.code;
  v->kind = d.aux;
  v->complex = h.code == kElemComplexDouble || h.code == kElemComplexSingle;
  v->elementBytes = ElementBytes(h.code);
  const int64_t bytes = numel * v->elementBytes * (v->complex ? 2 : 1);
  // The elements, counted twice for a complex array, must fit in the cells that follow the header.
  // From here on the dims can be used to address memory without asking the descriptor again.
  if (bytes > (int64_t{d.cells} - header) * 8) return kErrWrongType;
  v->ndims = h.ndims;
  v->numel = numel;
  v->re = reinterpret_cast<uint8_t*>(data + header);
  // The imaginary part follows the real one directly, with no padding to a whole cell between
  // them.
  v->im = v->complex ? v->re + numel * v->elementBytes : nullptr;
  return kOk;
}

namespace {

// Pushes an array of a class with its elements unset (for a caller that
// writes every one of them).
Status PushArrayOfClass(InterpreterContext* ctx, int32_t code, int32_t kind, bool complex,
                        int32_t ndims, const int32_t* dims, ArrayLayout* view) {
  Status status;
  // The code is tested before the kind, because a plain matrix arrives here with kind -1.
  if (IsDoubleCode(code)) {
    double* re = nullptr;
    double* im = nullptr;
    status = AllocDoubleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
  } else if (IsSingleCode(code)) {
    float* re = nullptr;
    float* im = nullptr;
    status = AllocSingleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
  } else if (kind == kBlockCharArray) {
    status = AllocCharArray(ctx, ndims, dims, nullptr);
  } else if (kind == kBlockLogicalArray) {
    status = AllocLogicalArray(ctx, ndims, dims, nullptr);
  } else if (IsIntegerCode(code)) {
    status = AllocIntegerArray(ctx, ndims, dims, ElementBytes(code), IsUnsignedCode(code), nullptr);
  } else {
    return kErrWrongType;
  }
  if (status != 0) return status;
  // The view is read back from the value just pushed, so for every class the caller gets the same
  // fields, and the pointers the allocators returned need not be kept.
  return ReadArrayLayout(*DescAt(ctx, 0), DataAt(ctx, 0), view);
}

}  // namespace

// The zeroes matter to growth: elements that neither the old array nor the assignment covers must
// read as 0. Use this form when some elements may stay unwritten; PushArrayOfClass serves callers
// that write them all.
Status AllocArrayOfClass(InterpreterContext* ctx, int32_t code, int32_t kind, bool complex,
                         int32_t ndims, const int32_t* dims, ArrayLayout* view) {
  const Status status = PushArrayOfClass(ctx, code, kind, complex, ndims, dims, view);
  if (status != 0) return status;
  const int64_t bytes = view->numel * view->elementBytes;
  if (bytes > 0) {
    // bytes covers one part, since elementBytes is the size of a real or an imaginary element
    // alone, so the imaginary part is cleared by a second call of the same length.
    std::memset(view->re, 0, static_cast<size_t>(bytes));
    if (view->im != nullptr) std::memset(view->im, 0, static_cast<size_t>(bytes));
  }
  return kOk;
}

namespace {

// The index size of a container from its layout.
void IndexSizeOfLayout(const ValueDescriptor& d, const ContainerLayout& layout,
                       ContainerIndexSize* size) {
  size->kind = d.aux;
  size->numel = layout.numel;
  size->fields = layout.fields;
  size->records = layout.records;
  size->first = layout.first;
  // A layout of fewer than two dims is reported by its first two entries, so users of
  // ContainerIndexSize can count on at least two dims.
  if (layout.ndims < 2) {
    size->ndims = 2;
    size->dims[0] = layout.dims[0];
    size->dims[1] = layout.dims[1];
  } else {
    size->ndims = layout.ndims;
    for (int32_t j = 0; j < layout.ndims; ++j) size->dims[j] = layout.dims[j];
  }
}

}  // namespace

// size is written only on success; on failure the status of ReadContainerLayout goes back
// unchanged.
Status ReadContainerIndexSize(const ValueDescriptor& d, double* data, ContainerIndexSize* size) {
  ContainerLayout layout;
  const Status status = ReadContainerLayout(d, data, kFamilyAny, &layout);
  if (status != 0) return status;
  IndexSizeOfLayout(d, layout, size);
  return kOk;
}

Status ReadCountedContainerIndexSize(const ValueDescriptor& d, double* data, int32_t records,
                                     ContainerIndexSize* size) {
  ContainerLayout layout;
  const Status status = ReadCountedContainerLayout(d, data, kFamilyAny, records, &layout);
  if (status != 0) return status;
  IndexSizeOfLayout(d, layout, size);
  return kOk;
}

// Arrays are tried first, then containers. A struct, and a value that neither reader accepts,
// answers false, so false does not mean that the value has an element.
bool ValueHasNoElement(const ValueDescriptor& d, double* data) {
  ArrayLayout v;
  if (ReadArrayLayout(d, data, &v) == 0) return v.numel == 0;
  if (d.flags == kFlagContainer && d.aux != kContStruct) {
    ContainerIndexSize s;
    if (ReadContainerIndexSize(d, data, &s) == 0) return s.numel == 0;
  }
  return false;
}

// --- index values --------------------------------------------------------------------------

Status ReadIndexList(InterpreterContext* ctx, int position, IndexList* list) {
  // Three forms are accepted: a logical array, an int32 array and a plain real matrix. Other
  // classes must be converted first, as CheckIndexArguments does. The list borrows the value's own
  // cells, so it holds only while that value stays where it is on the stack.
  if (!HasPosition(ctx, position)) return kErrBadIndexType;
  const ValueDescriptor d = *DescAt(ctx, position);
  ArrayLayout v;
  if (ReadArrayLayout(d, DataAt(ctx, position), &v) != 0) return kErrBadIndexType;
  if (v.kind == kBlockLogicalArray) {
    list->kind = IndexList::kMask;
  } else if (v.kind == kBlockNumericArray && v.code == kElemInt32) {
    list->kind = IndexList::kInt32;
  } else if (v.kind == -1 && !v.complex) {
    list->kind = IndexList::kDouble;
  } else {
    return kErrBadIndexType;
  }
  list->count = v.numel;
  list->data = v.re;
  list->ndims = v.ndims;
  for (int32_t j = 0; j < v.ndims; ++j) list->dims[j] = v.dims[j];
  return kOk;
}

// Values come back as stored, that is 1-based for index lists; for a mask the answer is the byte
// itself, 0 for false.
int32_t IndexListValue(const IndexList& list, int64_t i) {
  switch (list.kind) {
    case IndexList::kInt32:
      return LoadI32(static_cast<const uint8_t*>(list.data) + i * 4);
    case IndexList::kDouble:
      return DoubleToInt32Saturate(LoadF64(static_cast<const uint8_t*>(list.data) + i * 8));
    default:
      return static_cast<const uint8_t*>(list.data)[i];
  }
}

namespace {

// f(v) for each value v of a list of indices in order (the list's kind
// tested once, not for every value) until f answers false: false then.
template <typename F>
bool EveryIndexValue(const IndexList& list, F f) {
  const auto* bytes = static_cast<const uint8_t*>(list.data);
  switch (list.kind) {
    case IndexList::kInt32:
      for (int64_t i = 0; i < list.count; ++i) {
        if (!f(LoadI32(bytes + i * 4))) return false;
      }
      return true;
    case IndexList::kDouble:
      for (int64_t i = 0; i < list.count; ++i) {
        if (!f(DoubleToInt32Saturate(LoadF64(bytes + i * 8)))) return false;
      }
      return true;
    default:
      for (int64_t i = 0; i < list.count; ++i) {
        if (!f(int32_t{bytes[i]})) return false;
      }
      return true;
  }
}

}  // namespace

// Takes a single number of at least 1; a mask is refused even with one element. The upper bound is
// the caller's to check, and *value is written only when the answer is true.
bool ReadScalarSubscript(InterpreterContext* ctx, int position, int32_t* value) {
  IndexList list;
  if (ReadIndexList(ctx, position, &list) != 0) return false;
  if (list.kind == IndexList::kMask || list.count != 1) return false;
  const int32_t v = IndexListValue(list, 0);
  if (v < 1) return false;
  *value = v;
  return true;
}

// Brings the index values on top of the stack into the forms ReadIndexList takes, converting them
// where they lie. Range is checked here only against int32: zero, negative and too large indices
// pass and are caught by ResolveSubscripts, which knows the target's size.
Status CheckIndexArguments(InterpreterContext* ctx, int32_t colonMask, int32_t n, bool checkTarget,
                           int32_t* values) {
  // The bound comes first because the mask is tested with 1 << j for each subscript.
  if (n > kMaxSubscripts) return kErrOutOfRangeArg;
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j) k += (colonMask & (1 << j)) == 0 ? 1 : 0;
  *values = k;
  if (!HasStackValues(ctx, k + (checkTarget ? 1 : 0))) return kErrIllegal;
  // The target lies just under the k index values. A reference to a variable is judged by the
  // value it leads to. For an object, an inline function or a function reference the index values
  // are left as they were pushed, unchecked and unconverted.
  if (checkTarget) {
    ValueDescriptor t = *DescAt(ctx, k);
    if (t.flags == kFlagVariableReference) {
      RefTarget target;
      if (ReadReference(ctx, k, &target) == 0) t = TargetDescriptor(ctx, target);
    }
    if (t.flags == kFlagContainer && IsObjectKind(t.aux)) return kOk;
    if (t.flags == kFlagTypedBlock && (t.aux == kBlockInline || t.aux == kBlockFunctionReference)) {
      return kOk;
    }
  }
  for (int32_t p = 0; p < k; ++p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (d.flags == kFlagTypedBlock && d.aux == kBlockLogicalArray) continue;
    if (d.flags == kFlagPlain) {
      const double* x = DataAt(ctx, p);
      for (int32_t i = 0; i < d.cells; ++i) {
        int32_t whole = 0;
        if (DoubleToInt32Exact(x[i], &whole)) continue;  // the usual index, tested once
        // A value that is no exact int32 gets one of two errors: 2.5 and NaN are not integers,
        // whereas 1e10 and the infinities are out of range.
        if (std::isnan(x[i]) || (std::isfinite(x[i]) && std::trunc(x[i]) != x[i])) {
          return kErrNonIntegerIndex;
        }
        return kErrIndexOutOfRange;
      }
      continue;
    }
    if (d.flags == kFlagTypedBlock && d.aux == kBlockNumericArray && d.cells >= 1 &&
        ReadArrayHeader(DataAt(ctx, p)).code == kElemInt32) {
      continue;
    }
    const Status status = ConvertArgToIntegerClass(ctx, p, 4, false, true);
    // The conversion reports errors in terms of an argument; they are restated as index errors.
    // Other statuses, such as a lack of space, pass through unchanged.
    switch (status.code()) {
      case 0:
        break;
      case kErrNonIntArg.code(): return kErrNonIntegerIndex;
      case kErrOutOfRangeArg.code(): return kErrIndexOutOfRange;
      case kErrWrongType.code(): return kErrBadIndexType;
      default:
        return status;
    }
  }
  return kOk;
}

// --- resolution ----------------------------------------------------------------------------

Status ResolveSubscripts(InterpreterContext* ctx, DimsRef target, DimsRef source,
                         const SubscriptSet& subscripts, int32_t flags, ResolvedSubscripts* r) {
  // Turns the subscripts into counts and 0-based position lists, and with kResolveGrowth also into
  // the size the target must grow to. On success exactly one value has been pushed, the work space
  // that r->positions points into; the caller has to remove it, and must not use the positions
  // afterwards. On failure nothing is left pushed.
  const int32_t tndims = target.ndims;
  const int32_t* tdims = target.dims;
  const int32_t sndims = source.ndims;
  const int32_t* sdims = source.dims;
  const int32_t n = subscripts.n;
  const int32_t colonMask = subscripts.colonMask;
  const int indexTop = subscripts.indexTop;
  // Set before the first return, since callers copy it after a failure. It stays -1 when the error
  // is not about one particular index.
  r->badIndex = -1;
  if (n > kMaxSubscripts) return kErrOutOfRangeArg;
  if (n <= 0) return kErrWrongNumInd;
  // The target's size is padded to two dims: an absent target counts as 0x0, and a single dim d as
  // d x 1.
  int32_t tn = 2;
  int32_t td[kMaxDims] = {0, 0};
  if (tndims > 0 && tdims != nullptr) {
    if (tndims > kMaxDims) return kErrBadDim;
    tn = tndims < 2 ? 2 : tndims;
    for (int32_t j = 0; j < tndims; ++j) td[j] = tdims[j];
    if (tndims == 1) td[1] = 1;
  }
  const bool growth = (flags & kResolveGrowth) != 0;
  // When the target has no rows, a colon in an assignment has nothing to span, so it takes its
  // length from the value being assigned.
  const bool useSource = growth && sdims != nullptr && (td[0] == 0);
  const int32_t mask = colonMask & ((1 << n) - 1);
  int32_t valuePos[kMaxDims];
  ValuePositions(n, mask, indexTop, valuePos);

  int32_t m = n;
  // Fewer subscripts than dims are allowed when the last one is a colon, and the lacking ones are
  // then colons too: [1, :] on a 2x3x4 array selects 1x3x4, while [:, 1] is refused. A single
  // subscript is exempt, as it counts through all elements.
  if (n >= 2 && n < tn) {
    if ((mask & (1 << (n - 1))) == 0) return kErrWrongNumInd;
    m = tn;
  }
  r->n = m;
  IndexList lists[kMaxDims];
  for (int32_t j = 0; j < m; ++j) {
    r->colon[j] = j >= n || (mask & (1 << j)) != 0;
    r->isMask[j] = false;
    r->positions[j] = nullptr;
    if (!r->colon[j]) {
      Status status = ReadIndexList(ctx, valuePos[j], &lists[j]);
      if (status != 0) return status;
      r->isMask[j] = lists[j].kind == IndexList::kMask;
    }
  }
  // The shape of the first index value is kept for ExtractSubarray, which gives it to the result
  // of a linear index.
  r->indexNdims = 0;
  if (!r->colon[0]) {
    r->indexNdims = lists[0].ndims;
    for (int32_t j = 0; j < lists[0].ndims; ++j) r->indexDims[j] = lists[0].dims[j];
  }
  r->newNdims = tn;
  for (int32_t j = 0; j < tn; ++j) r->newDims[j] = td[j];

  // Counts, range checks and growth.
  int64_t work = 0;
  if (m == 1) {
    const int64_t numel = ProductOf(tn, td);
    if (r->colon[0]) {
      int64_t count = numel;
      // With an absent target and a 1x3 source, a lone colon counts 3, and LinearGrowth then makes
      // the target 1x3.
      if (useSource) count = ProductOf(sndims, sdims);
      if (count > INT32_MAX) return kErrObjTooLarge;
      r->counts[0] = static_cast<int32_t>(count);
      if (count > numel && !LinearGrowth(tn, td, r->counts[0], r->newDims)) {
        return kErrIndexOutOfRange;
      }
      if (count > numel) r->newNdims = 2;
    } else if (r->isMask[0]) {
      const IndexList& l = lists[0];
      // A mask must have the target's size or be a vector with as many elements: a 2x3 target
      // takes a 2x3, 1x6 or 6x1 mask but not a 3x2 one.
      if (!SameSize(l.ndims, l.dims, tn, td) &&
          !(IsVectorShape(l.ndims, l.dims) && l.count == numel)) {
        return kErrIncompSizeSel;
      }
      r->counts[0] = static_cast<int32_t>(CountTrue(l));
    } else {
      const IndexList& l = lists[0];
      int32_t largest = 0;
      const bool inside = EveryIndexValue(l, [&](int32_t v) {
        // An index below 1 is wrong in any case; one beyond the end is wrong only when the target
        // may not grow. Returning false stops the scan, so badIndex holds the first offender.
        if (v < 1 || (v > numel && !growth)) {
          r->badIndex = v;
          return false;
        }
        if (v > largest) largest = v;
        return true;
      });
      if (!inside) return kErrIndexOutOfRange;
      if (largest > numel) {
        if (!LinearGrowth(tn, td, largest, r->newDims)) {
          r->badIndex = largest;
          return kErrIndexOutOfRange;
        }
        r->newNdims = 2;
      }
      r->counts[0] = static_cast<int32_t>(l.count);
    }
    // work adds up the positions to be stored. Colons need none.
    if (!r->colon[0]) work += r->counts[0];
  } else {
    // Subscripts beyond the target's dims start from size 1, so assigning at [1, 1, 2] to a 2x3
    // target gives 2x3x2.
    r->newNdims = m > tn ? m : tn;
    for (int32_t j = tn; j < r->newNdims; ++j) r->newDims[j] = 1;
    for (int32_t j = 0; j < m; ++j) {
      const int64_t size = SizeAlong(tn, td, j);
      if (r->colon[j]) {
        int64_t count = size;
        // For an absent target, [:, 1] with a 3x1 source gives the colon a count of 3 and makes
        // the new size 3x1.
        if (useSource) {
          count = SizeAlong(sndims, sdims, j);
          r->newDims[j] = static_cast<int32_t>(count);
        }
        r->counts[j] = static_cast<int32_t>(count);
        continue;
      }
      const IndexList& l = lists[j];
      if (r->isMask[j]) {
        // Along one dimension a mask must have exactly that dimension's length, so a mask cannot
        // make the target grow.
        if (l.count != size) return kErrIncompSizeSel;
        r->counts[j] = static_cast<int32_t>(CountTrue(l));
      } else {
        // Starting from the present size means that growth can enlarge a dimension but not shrink
        // it.
        int32_t largest = r->newDims[j];
        const bool inside = EveryIndexValue(l, [&](int32_t v) {
          if (v < 1 || (v > size && !growth)) {
            r->badIndex = v;
            return false;
          }
          if (v > largest) largest = v;
          return true;
        });
        if (!inside) return kErrIndexOutOfRange;
        r->newDims[j] = largest;
        r->counts[j] = static_cast<int32_t>(l.count);
      }
      work += r->counts[j];
    }
  }
  int64_t total = 1;
  for (int32_t j = 0; j < m; ++j) {
    total *= r->counts[j];
    // Tested after every factor, so the product cannot leave 64 bits before it is refused.
    if (total > INT32_MAX) return kErrObjTooLarge;
  }
  r->total = total;
  r->grows = false;
  for (int32_t j = 0; j < r->newNdims; ++j) {
    if (r->newDims[j] != SizeAlong(tn, td, j)) r->grows = true;
  }
  // The loops above may have added dims or changed sizes; without growth the target's own size is
  // what r reports.
  if (!growth) {
    r->newNdims = tn;
    for (int32_t j = 0; j < tn; ++j) r->newDims[j] = td[j];
    r->grows = false;
  }

  // Work space: the 0-based positions of every subscript with a value.
  void* block = nullptr;
  // The block is pushed above the index values, which do not move, so the lists read earlier stay
  // valid while their positions are written.
  Status status = AllocTypedBlock(ctx, work * 4, kBlockRawBytes, &block);
  if (status != 0) return status;
  int32_t* out = static_cast<int32_t*>(block);
  for (int32_t j = 0; j < m; ++j) {
    if (r->colon[j]) continue;
    const IndexList& l = lists[j];
    int32_t* p = out;
    if (r->isMask[j]) {
      const uint8_t* bits = static_cast<const uint8_t*>(l.data);
      for (int64_t i = 0; i < l.count; ++i) {
        if (bits[i] != 0) *p++ = static_cast<int32_t>(i);
      }
    } else {
      EveryIndexValue(l, [&](int32_t v) {
        *p++ = v - 1;
        return true;
      });
      // Deletion needs ascending positions without repeats, so that CopyKept can pass over them
      // with a single cursor. The count may drop here.
      if ((flags & kResolveSortUnique) != 0) r->counts[j] = SortUnique(out, r->counts[j]);
    }
    r->positions[j] = out;
    // The advance uses the list's full length, not the reduced count. It matches how work was
    // added up; places freed by removed repeats simply stay unused.
    out += l.kind == IndexList::kMask ? CountTrue(l) : l.count;
  }
  // The counts may have shrunk, so the total is formed again. It cannot exceed the one checked
  // above.
  if ((flags & kResolveSortUnique) != 0) {
    int64_t t = 1;
    for (int32_t j = 0; j < m; ++j) t *= r->counts[j];
    r->total = t;
  }
  return kOk;
}

// --- arrays ----------------------------------------------------------------------------------

void VisitSelectedOffsets(const ResolvedSubscripts& r, int32_t ndims, const int32_t* dims,
                          void (*visit)(int64_t offset, void* user), void* user) {
  // The dims set the strides, so pass the size of the array the offsets will be used in: after
  // growth that is the new size.
  int64_t stride[kMaxDims];
  SubscriptStrides(r.n, ndims, dims, stride);
  WalkSelection(r.n, r.counts, r.positions, stride, [&](int64_t off) { visit(off, user); });
}

// Resolves the subscripts, chooses the result's shape, then pushes an array of the target's class
// and gathers into it. On success the result lies on top of the index values, which the caller
// still has to drop; on failure the stack holds what it held before. The target must stay in place
// throughout, as t points into it.
Status ExtractSubarray(InterpreterContext* ctx, const ArrayLayout& t, int32_t n, int32_t colonMask,
                       int indexTop, int32_t* badIndex) {
  ResolvedSubscripts r;
  Status status =
      ResolveSubscripts(ctx, {t.ndims, t.dims}, {}, {n, colonMask, indexTop}, kResolvePlain, &r);
  if (status != 0) {
    if (badIndex != nullptr) *badIndex = r.badIndex;
    return status;
  }
  int32_t ndims = 2;
  int32_t dims[kMaxDims];
  const bool targetRow = t.ndims == 2 && t.dims[0] == 1;
  const bool targetColumn = t.ndims == 2 && t.dims[1] == 1;
  // With several subscripts the result has one dimension for each, sized by its count, so row 2
  // with columns 1 and 3 gives 1x2.
  if (r.n >= 2) {
    ndims = r.n;
    for (int32_t j = 0; j < r.n; ++j) dims[j] = r.counts[j];
  } else if (r.colon[0]) {
    // A lone colon gives a column whatever the target's shape: 2x3 becomes 6x1.
    dims[0] = r.counts[0];
    dims[1] = 1;
  } else if (r.isMask[0]) {
    // Elements picked by a mask form a row when the target is a row and a column otherwise.
    dims[0] = targetRow ? 1 : r.counts[0];
    dims[1] = targetRow ? r.counts[0] : 1;
  } else {
    const bool indexRow = r.indexNdims == 2 && r.indexDims[0] == 1;
    const bool indexColumn = r.indexNdims == 2 && r.indexDims[1] == 1;
    // A vector indexed by a vector of the other orientation keeps its own: a 5x1 target with a 1x3
    // index gives 3x1. In other cases the result has the index's shape, so a 2x2 index into a 2x3
    // target gives 2x2.
    if (targetColumn && indexRow) {
      dims[0] = r.counts[0];
      dims[1] = 1;
    } else if (targetRow && indexColumn) {
      dims[0] = 1;
      dims[1] = r.counts[0];
    } else {
      ndims = r.indexNdims;
      for (int32_t j = 0; j < ndims; ++j) dims[j] = r.indexDims[j];
    }
  }
  // The positions move to scratch cells at the far end of the free space
  // and the work space is popped, so that the result is built where it
  // stays instead of being moved down over the work space.
  const int32_t workCells = DescAt(ctx, 0)->cells;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, workCells, &scratch);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  const uint8_t* work = reinterpret_cast<const uint8_t*>(DataAt(ctx, 0));
  // The scratch lies in the free cells and the work space is still on the stack, so the two cannot
  // overlap. The copy has to come before the pop below.
  if (workCells > 0) std::memcpy(scratch, work, static_cast<size_t>(workCells) * 8);
  for (int32_t j = 0; j < r.n; ++j) {
    if (r.positions[j] == nullptr) continue;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(r.positions[j]);
    // Each list keeps its byte distance from the start of the block, now counted from the scratch
    // copy.
    r.positions[j] =
        reinterpret_cast<const int32_t*>(reinterpret_cast<uint8_t*>(scratch) + (at - work));
  }
  PopValues(ctx, 1);
  // Holding the scratch lowers the stack's capacity, so pushing the result fails for lack of space
  // instead of writing over the positions still to be read.
  HoldScratch(ctx, workCells);
  ArrayLayout out;
  status = PushArrayOfClass(ctx, t.code, t.kind, t.complex, ndims, dims, &out);
  if (status == 0 && out.numel > 0) {
    int64_t stride[kMaxDims];
    SubscriptStrides(r.n, t.ndims, t.dims, stride);
    GatherSelected(r, stride, t.re, out.re, t.elementBytes);
    if (out.im != nullptr && t.im != nullptr)
      GatherSelected(r, stride, t.im, out.im, t.elementBytes);
  }
  // Reached on success and on failure alike, since the push above does not return early: the
  // capacity must get its cells back either way.
  ReleaseScratch(ctx, workCells);
  return status;
}

// Tells whether old elements keep their offsets when the size grows. Only the slowest dimension in
// use may change: 2x3 to 4x3 appends rows and gives true, 2x3 to 2x4 moves the second row and
// gives false, 1x3 to 1x5 gives true. Both sizes have ndims entries, and ndims must be at least 2.
bool GrowthKeepsPlaces(int32_t ndims, const int32_t* oldDims, const int32_t* newDims) {
  // The storage order: dimension 1 fastest, then 0, 2, 3, ...
  const auto dimAt = [](int32_t k) { return k == 0 ? 1 : k == 1 ? 0 : k; };
  int32_t slowest = 0;  // the place in that order of the slowest dimension not 1
  for (int32_t k = 0; k < ndims; ++k) {
    if (oldDims[dimAt(k)] == 0) return true;  // no elements to keep
    if (oldDims[dimAt(k)] != 1) slowest = k;
  }
  for (int32_t k = 0; k < slowest; ++k) {
    if (newDims[dimAt(k)] != oldDims[dimAt(k)]) return false;
  }
  return true;
}

// Converts the value to the target's class, resolves the subscripts with growth, and writes either
// into the target itself or into a new array. When *replaced comes back true the new array is on
// top and the caller has to store it; otherwise the target's own cells were changed. The index
// values and the assigned value stay on the stack in both cases.
Status AssignSubarray(InterpreterContext* ctx, const ArrayLayout* target, int32_t n,
                      int32_t colonMask, int indexTop, int rhsPosition, bool* replaced,
                      int32_t* badIndex, const InPlaceGrowth* growth) {
  *replaced = false;
  *badIndex = -1;
  if (!HasPosition(ctx, rhsPosition)) return kErrIllegal;
  if (target != nullptr) {
    const Status status = ConvertToClassOf(ctx, rhsPosition, *target);
    if (status != 0) return status;
  }
  ArrayLayout rhs;
  // The layout is read after the conversion, which works on the value at this position and may
  // change its class and cells.
  if (ReadArrayLayout(*DescAt(ctx, rhsPosition), DataAt(ctx, rhsPosition), &rhs) != 0) {
    return kErrWrongType;
  }
  // The scatter copies raw bytes, so equal element widths are a precondition for everything below.
  if (target != nullptr && rhs.elementBytes != target->elementBytes) return kErrWrongType;
  ResolvedSubscripts r;
  Status status =
      ResolveSubscripts(ctx, target ? DimsRef{target->ndims, target->dims} : DimsRef{},
                        {rhs.ndims, rhs.dims}, {n, colonMask, indexTop}, kResolveGrowth, &r);
  if (status != 0) {
    *badIndex = r.badIndex;
    return status;
  }
  // Element counts are compared, not shapes: a 1x6 value may fill a 2x3 selection in storage
  // order, and a single element fills any selection. The pop removes the work space
  // ResolveSubscripts pushed.
  if (rhs.numel != 1 && rhs.numel != r.total) {
    PopValues(ctx, 1);
    return kErrIncompAsgnSize;
  }
  // Growing in place needs the caller's hooks, an imaginary part already there if the value has
  // one, an unchanged number of dims, and old elements that keep their offsets. When they would
  // not, byColumns is asked whether it can take the growth; it is asked last, after the other
  // conditions hold.
  const bool growsInPlace =
      growth != nullptr && target != nullptr && r.grows && (target->complex || !rhs.complex) &&
      r.newNdims == target->ndims &&
      (GrowthKeepsPlaces(target->ndims, target->dims, r.newDims) ||
       (growth->byColumns != nullptr && growth->byColumns(growth->user, r.newNdims, r.newDims)));
  // On every path that does not grow in place, settle runs before the target is read or written
  // below.
  if (!growsInPlace && growth != nullptr && growth->settle != nullptr) growth->settle(growth->user);
  const bool needNew =
      !growsInPlace && (target == nullptr || r.grows || (rhs.complex && !target->complex));
  ArrayLayout dst;
  if (growsInPlace) {
    status = growth->grow(growth->user, r.newNdims, r.newDims, &dst);
    if (status != 0) {
      PopValues(ctx, 1);
      return status;
    }
  } else if (needNew) {
    // An existing target decides the class; without one the new array takes the class of the
    // value.
    const int32_t code = target ? target->code : rhs.code;
    const int32_t kind = target ? target->kind : rhs.kind;
    const bool complex = (target && target->complex) || rhs.complex;
    status = AllocArrayOfClass(ctx, code, kind, complex, r.newNdims, r.newDims, &dst);
    if (status != 0) {
      PopValues(ctx, 1);
      return status;
    }
    // The new array starts zeroed, so gaps read as 0: storing 7 at index 5 of the row 1 2 gives 1
    // 2 0 0 7.
    if (target != nullptr) CopyIntoLarger(*target, dst);
  } else {
    dst = *target;
  }
  if (r.total > 0 && dst.numel > 0) {
    int64_t stride[kMaxDims];
    // The strides follow dst, not the old target. Positions are kept per subscript, so they stay
    // right after the size has changed.
    SubscriptStrides(r.n, dst.ndims, dst.dims, stride);
    const bool scalar = rhs.numel == 1;
    const int32_t b = dst.elementBytes;
    ScatterSelected(r, stride, rhs.re, scalar, dst.re, b);
    if (dst.im != nullptr) {
      if (rhs.im != nullptr) {
        ScatterSelected(r, stride, rhs.im, scalar, dst.im, b);
      } else {
        ZeroSelected(r, stride, dst.im, b);
      }
    }
  }
  *replaced = needNew;
  // The work space lies under the new array here and is dropped from below it; when nothing was
  // pushed above it, it is the top value and a plain pop does.
  if (needNew) return DropBelowResults(ctx, 1, 1);
  PopValues(ctx, 1);
  return kOk;
}

// Decides what a deletion does without touching the array. workSpace tells whether the positions'
// block is left on the stack; if so, PushRemainingElements drops it. The plan is filled with
// harmless defaults first, and the action becomes kDeleteSome only at the end, so an error leaves
// kDeleteNothing.
Status PrepareDeletion(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, int32_t n,
                       int32_t colonMask, int indexTop, DeletionPlan* p) {
  p->action = DeletionPlan::kDeleteNothing;
  p->workSpace = false;
  p->positions = nullptr;
  p->count = 0;
  p->dim = -1;
  p->badIndex = -1;
  p->newNdims = 2;
  p->newDims[0] = p->newDims[1] = 0;
  if (n > kMaxSubscripts) return kErrOutOfRangeArg;
  if (n <= 0) return kErrWrongNumInd;
  const int32_t mask = colonMask & ((1 << n) - 1);
  int32_t valuePos[kMaxDims];
  const int32_t values = ValuePositions(n, mask, indexTop, valuePos);
  // No subscript has a value, so all are colons and the whole array goes. The default size of 0x0
  // is already the right one.
  if (values == 0) {
    p->action = DeletionPlan::kDeleteAll;
    return kOk;
  }
  const bool empty = ndims <= 0 || dims[0] == 0;
  if (values < n && empty) return kOk;
  // An empty index list or a mask without a true element deletes nothing. This is settled before
  // the test for several dimensions, so such a deletion succeeds even with two value subscripts.
  for (int32_t j = 0; j < n; ++j) {
    if ((mask & (1 << j)) != 0) continue;
    IndexList l;
    Status status = ReadIndexList(ctx, valuePos[j], &l);
    if (status != 0) return status;
    if (l.count == 0 || (l.kind == IndexList::kMask && CountTrue(l) == 0)) return kOk;
  }
  // What remains must still be a full rectangle, so at most one subscript may be something other
  // than a colon.
  if (values > 1) return kErrDelMultipleDim;
  ResolvedSubscripts r;
  Status status =
      ResolveSubscripts(ctx, {ndims, dims}, {}, {n, colonMask, indexTop}, kResolveSortUnique, &r);
  if (status != 0) {
    p->badIndex = r.badIndex;
    return status;
  }
  p->workSpace = true;
  int32_t j = 0;
  while (r.colon[j]) ++j;
  p->positions = r.positions[j];
  p->count = r.counts[j];
  int32_t padded[kMaxDims];
  const int32_t tn = ndims < 2 ? 2 : ndims;
  // The padding covers both the subscripts and the target's dims, whichever are more, so the code
  // below can read either range.
  for (int32_t i = 0; i < r.n || i < tn; ++i) {
    padded[i] = static_cast<int32_t>(SizeAlong(ndims, dims, i));
  }
  if (r.n == 1) {
    // A linear deletion leaves a row, unless the target is a column: removing one element of a 2x3
    // matrix gives 1x5, of a 5x1 column 4x1. The array is treated as one stretch, inner 1 and
    // outer 1, for CopyKept.
    const int64_t numel = ProductOf(tn, padded);
    const int64_t remaining = numel - p->count;
    const bool column = tn == 2 && padded[1] == 1;
    p->dim = -1;
    p->inner = 1;
    p->along = numel;
    p->outer = 1;
    p->newNdims = 2;
    if (remaining == 0) {
      p->newDims[0] = p->newDims[1] = 0;
    } else {
      p->newDims[0] = column ? static_cast<int32_t>(remaining) : 1;
      p->newDims[1] = column ? 1 : static_cast<int32_t>(remaining);
    }
  } else {
    int32_t dim = j;
    SplitSizeAtDimension(&dim, r.n, padded, &p->inner, &p->along, &p->outer);
    p->dim = dim;
    p->newNdims = r.n;
    for (int32_t i = 0; i < r.n; ++i) p->newDims[i] = padded[i];
    // The positions are in range and free of repeats, so the count is at most the dimension's
    // size. Deleting one row of 3x4 leaves 2x4.
    p->newDims[j] -= p->count;
    // A dimension that runs out makes the result 0x0: deleting all rows of 3x4 does not leave 0x4.
    if (p->newDims[j] == 0) {
      p->newNdims = 2;
      p->newDims[0] = p->newDims[1] = 0;
    } else {
      while (p->newNdims > 2 && p->newDims[p->newNdims - 1] == 1) --p->newNdims;
    }
  }
  p->action = DeletionPlan::kDeleteSome;
  return kOk;
}

namespace {

// Copies the runs of elements that a deletion keeps, in storage order.
void CopyKept(const uint8_t* src, uint8_t* dst, int32_t bytes, const DeletionPlan& p) {
  // inner elements move as one run. Deleting column 1 (0-based) of a 2x3 matrix has inner 1, along
  // 3, outer 2, and copies offsets 0, 2, 3, 5. The cursor next starts over in each outer block and
  // looks at one position at a time, which is why the positions must ascend without repeats.
  const int64_t run = p.inner * bytes;
  uint8_t* d = dst;
  for (int64_t q = 0; q < p.outer; ++q) {
    int32_t next = 0;
    for (int64_t i = 0; i < p.along; ++i) {
      if (next < p.count && p.positions[next] == i) {
        ++next;
        continue;
      }
      std::memcpy(d, src + (i + p.along * q) * run, static_cast<size_t>(run));
      d += run;
    }
  }
}

}  // namespace

// Serves kDeleteSome and kDeleteAll. Any action but kDeleteSome yields the plan's empty size, so a
// caller must handle kDeleteNothing itself and keep the array. The positions lie in the work space
// under the new array, so that is dropped only after the copying.
Status PushRemainingElements(InterpreterContext* ctx, const ArrayLayout& t, const DeletionPlan& p) {
  ArrayLayout out;
  const bool some = p.action == DeletionPlan::kDeleteSome;
  Status status =
      AllocArrayOfClass(ctx, t.code, t.kind, some && t.complex, p.newNdims, p.newDims, &out);
  if (status != 0) return status;
  if (some && out.numel > 0) {
    CopyKept(t.re, out.re, t.elementBytes, p);
    if (out.im != nullptr && t.im != nullptr) CopyKept(t.im, out.im, t.elementBytes, p);
  }
  if (p.workSpace) return DropBelowResults(ctx, 1, 1);
  return kOk;
}

// --- containers --------------------------------------------------------------------------

Status ExtractListElements(InterpreterContext* ctx, const double* records, int32_t recordsCells,
                           int32_t count, bool all, const int32_t* knownOffsets,
                           int32_t knownBase) {
  // With all set, every record is taken and no index value is expected on the stack. Otherwise the
  // top value is the index and is consumed with the result's making.
  IndexList index{};
  int64_t selected = count;
  if (!all) {
    if (!HasPosition(ctx, 0)) return kErrIllegal;
    const ValueDescriptor d = *DescAt(ctx, 0);
    ArrayLayout v;
    if (ReadArrayLayout(d, DataAt(ctx, 0), &v) != 0 || v.complex || IsSingleCode(v.code) ||
        (v.kind == kBlockNumericArray && IsDoubleCode(v.code))) {
      return kErrWrongType;
    }
    // Beyond plain real matrices only int32 is taken, so the list read below is not a mask and its
    // values are 1-based element numbers.
    if (v.kind != -1 && v.code != kElemInt32) return kErrIllegal;
    const Status read = ReadIndexList(ctx, 0, &index);
    if (read != 0) return read;
    selected = index.count;
  }
  // Offsets of the records, in a work-space block (empty when they are
  // known).
  void* block = nullptr;
  // Known offsets still push an empty block, so the pops and the final drop count the same values
  // in both cases.
  Status status =
      AllocTypedBlock(ctx, knownOffsets ? 0 : int64_t{count} * 4, kBlockRawBytes, &block);
  if (status != 0) return status;
  int32_t* table = static_cast<int32_t*>(block);
  if (knownOffsets == nullptr) {
    int64_t at = 0;
    for (int32_t e = 0; e < count; ++e) {
      const int64_t length = RunLength(records, at, recordsCells, 1);
      if (length < 0) {
        PopValues(ctx, 1);
        return kErrWrongType;
      }
      table[e] = static_cast<int32_t>(at);
      at += length;
    }
    CountContainerRecordVisits(count);
  }
  // Known offsets may be counted from another origin than records; knownBase is the difference.
  auto offsetOf = [&](int64_t e) { return knownOffsets ? knownOffsets[e] - knownBase : table[e]; };
  // The first pass checks each index and adds up the cells, so the second can copy without further
  // checks. A repeated index counts, and is copied, once for each time it occurs.
  int64_t cells = 0;
  for (int64_t i = 0; i < selected; ++i) {
    const int64_t e = all ? i : int64_t{IndexListValue(index, i)} - 1;
    if (e < 0 || e >= count) {
      PopValues(ctx, 1);
      return kErrIndexOutOfRange;
    }
    cells += kElementHeaderCells + ReadRecordHeader(records + offsetOf(e)).cells;
  }
  if (cells > INT32_MAX || FreeDataCells(ctx) < cells) {
    const Status shortage = cells > INT32_MAX ? kErrDataOverflow : DataShortage(ctx, cells);
    PopValues(ctx, 1);
    return shortage;
  }
  if (FreeDescriptorInts(ctx) < kDescWords) {
    PopValues(ctx, 1);
    return kErrStackOverflow;
  }
  double* dst = DataTopPtr(ctx);
  for (int64_t i = 0; i < selected; ++i) {
    const int64_t e = all ? i : int64_t{IndexListValue(index, i)} - 1;
    const double* rec = records + offsetOf(e);
    const int64_t length = kElementHeaderCells + ReadRecordHeader(rec).cells;
    std::memcpy(dst, rec, static_cast<size_t>(length) * 8);
    dst += length;
  }
  // The cells were written above the stack's top; the descriptor and the two tops set here make
  // them a value. Nothing selected gives a list without cells.
  int32_t* w = ctx->descBase + ctx->descTop;
  w[0] = kFlagContainer;
  w[1] = static_cast<int32_t>(cells);
  w[2] = kContList;
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(cells);
  return DropBelowResults(ctx, 1, all ? 1 : 2);
}

// Pushes an int32 array of the container's index size whose entry e is the cell offset of element
// e's first record. Offsets count from the container's own cells, or with absolute from the base
// of the data stack; the latter hold only while the container keeps its place. GatherElements
// reads tables of this form.
Status BuildElementOffsetTable(InterpreterContext* ctx, int position, bool absolute) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, position);
  double* data = DataAt(ctx, position);
  ContainerIndexSize size;
  Status status = ReadContainerIndexSize(d, data, &size);
  if (status != 0) return status;
  if (size.numel > kMaxIntegerElements) return kErrDataOverflow;
  void* out = nullptr;
  status = AllocIntegerArray(ctx, size.ndims, size.dims, 4, false, &out);
  if (status != 0) return status;
  int32_t* offsets = static_cast<int32_t*>(out);
  // An element of a struct or struct array is a run of one record for each field, so the walk
  // steps over that many records at a time; in other containers an element is a single record.
  const int32_t per = size.kind == kContStruct || size.kind == kContStructArray ? size.fields : 1;
  const double* base = absolute ? ctx->dataBase : data;
  int64_t at = size.first - data;
  for (int32_t e = 0; e < size.numel; ++e) {
    // Tens of millions of elements take a while: the call's stop test is
    // asked between blocks of them, and a stop takes the table away.
    if (KernelShouldStopAt(e)) {
      PopValues(ctx, 1);
      return KernelStopStatus();
    }
    offsets[e] = static_cast<int32_t>(at + (data - base));
    at += RunLength(data, at, d.cells, per);
  }
  return kOk;
}

// The inverse of an offset table: takes the int32 table on top and pushes a container of the
// table's shape made from the records it names, which may repeat or be reordered. With position 1
// or more, offsets count within that value; a negative position counts them from the base of the
// data stack. A negative fieldsPerElement asks for a cell container, other values for structs. The
// table is dropped at the end.
Status GatherElements(InterpreterContext* ctx, int position, int32_t fieldsPerElement) {
  if (!HasPosition(ctx, 0)) return kErrWrongType;
  ArrayLayout table;
  if (ReadArrayLayout(*DescAt(ctx, 0), DataAt(ctx, 0), &table) != 0 ||
      table.kind != kBlockNumericArray || table.code != kElemInt32) {
    return kErrWrongType;
  }
  const double* base = ctx->dataBase;
  int64_t limit = ctx->dataTop;
  if (position >= 0) {
    // Position 0 is the table itself and cannot be the source.
    if (position < 1 || !HasPosition(ctx, position)) return kErrWrongType;
    base = DataAt(ctx, position);
    limit = DescAt(ctx, position)->cells;
  }
  const int32_t per = fieldsPerElement < 0 ? 1 : fieldsPerElement;
  // Tens of millions of elements take seconds to measure and to copy (the
  // copy touching new pages): the call's stop test is asked between blocks
  // of them, and a stop leaves nothing pushed.
  int64_t cells = 0;
  for (int64_t e = 0; e < table.numel; ++e) {
    if (KernelShouldStopAt(e)) return KernelStopStatus();
    const int32_t offset = LoadI32(table.re + e * 4);
    // RunLength refuses an offset outside the source or a run that passes its end, so a bad table
    // entry is found before anything is written.
    const int64_t length = RunLength(base, offset, limit, per);
    if (length < 0) return kErrWrongType;
    cells += length;
  }
  const bool cell = fieldsPerElement < 0;
  int32_t kind = cell ? kContCell : kContStructArray;
  int32_t m = table.ndims;
  int32_t values[kMaxDims + 1];
  for (int32_t j = 0; j < m; ++j) values[j] = table.dims[j];
  int64_t header = 0;
  // Two shapes go without a dimension record: an empty selection, which becomes an empty list or a
  // struct without cells, and a single struct element, which is a plain struct.
  if (table.numel == 0) {
    kind = cell ? kContList : kContStruct;
    cells = 0;
  } else if (!cell && table.numel == 1) {
    kind = kContStruct;
  } else {
    // For a struct array the field count follows the dims as one more value, hence the extra place
    // in values: a 2x3 table with 4 fields writes 2, 3, 4.
    if (!cell) values[m++] = fieldsPerElement;
    header = DimensionRecordLength(m);
  }
  const int64_t total = header + cells;
  if (total > INT32_MAX) return kErrDataOverflow;
  if (FreeDataCells(ctx) < total) return DataShortage(ctx, total);
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  double* dst = DataTopPtr(ctx);
  if (header > 0) WriteDimensionRecord(dst, m, values);
  double* at = dst + header;
  for (int64_t e = 0; e < table.numel && cells > 0; ++e) {
    if (KernelShouldStopAt(e)) return KernelStopStatus();
    const int32_t offset = LoadI32(table.re + e * 4);
    // The same table, source and limit as in the first pass, so the length is the one already
    // checked and added to cells.
    const int64_t length = RunLength(base, offset, limit, per);
    std::memcpy(at, base + offset, static_cast<size_t>(length) * 8);
    at += length;
  }
  // The value comes into being only here: a stop during the copying leaves both tops unmoved and
  // the cells written so far outside the stack.
  int32_t* w = ctx->descBase + ctx->descTop;
  w[0] = kFlagContainer;
  w[1] = static_cast<int32_t>(total);
  w[2] = kind;
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(total);
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace kx
