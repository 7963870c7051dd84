// Pushers and allocators of values. Each checks for room before it writes
// anything (descriptor stack first, then data stack) and leaves both stacks
// unchanged when it fails.
#include "engine/values/push.h"

#include <cstring>

#include "engine/values/break_poll.h"
#include "engine/status/kernel_stop.h"
#include "engine/values/machine_invariants.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/values/value_hooks.h"

namespace kx {

namespace {

// "One spare word must remain": more than 3 descriptor words free.
bool DescRoomWithSpare(const InterpreterContext* ctx) { return FreeDescriptorInts(ctx) > 3; }
// The comparison is strict, so one data cell stays free: with 5 cells left, a 4-cell value fits
// and a 5-cell one is refused. AllocMatrix does its own test and accepts the exact fit.
bool DataRoomWithSpare(const InterpreterContext* ctx, int64_t cells) {
  return FreeDataCells(ctx) > cells;
}

// Appends a descriptor and claims its cells; the caller checked the room.
double* CommitValue(InterpreterContext* ctx, int32_t flags, int32_t cells, int32_t aux) {
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = flags;
  // Pops subtract this count from dataTop, so it must equal the cells claimed below.
  d[1] = cells;
  d[2] = aux;
  ctx->descTop += kDescWords;
  // The address is taken before dataTop moves, so it is the first claimed cell. Whatever the cells
  // held before is still in them.
  double* data = ctx->dataBase + ctx->dataTop;
  ctx->dataTop += cells;
  CheckStackBounds(ctx);
  return data;
}

// With no cells claimed, popping such a value leaves dataTop where it is; any payload travels in
// aux.
Status PushDataless(InterpreterContext* ctx, int32_t flags, int32_t aux) {
  if (!DescRoomWithSpare(ctx)) return kErrStackOverflow;
  CommitValue(ctx, flags, 0, aux);
  return kOk;
}

// Product of dimensions, refusing overflow of 32 bits and values above limit.
bool DimsProduct(int32_t ndims, const int32_t* dims, int64_t limit, int64_t* product) {
  int64_t p = 1;
  for (int i = 0; i < ndims; ++i) {
    int64_t d = dims[i] < 0 ? 0 : dims[i];
    p *= d;
    // Testing after each factor keeps p within 31 bits, so the next 64-bit multiplication cannot
    // overflow. A zero dimension behind too large a product would not rescue it, which is why the
    // callers collapse empty shapes first.
    if (p > INT32_MAX) return false;
  }
  if (p > limit) return false;
  *product = p;
  return true;
}

// Copies dims (at most kMaxDims) and drops trailing unit dimensions while
// more than two remain.
int32_t TrimTrailingOnes(int32_t ndims, const int32_t* dims, int32_t* out) {
  // Only ones at the end go: {2,3,1,1} becomes 2x3 and {1,1,1} becomes 1x1, while {2,1,3} keeps
  // its middle one.
  if (ndims > kMaxDims) ndims = kMaxDims;
  for (int i = 0; i < ndims; ++i) out[i] = dims[i];
  while (ndims > 2 && out[ndims - 1] == 1) --ndims;
  return ndims;
}

// Typed array with header: BlockKind 5 with the given code, then relabelled.
Status AllocTypedArray(InterpreterContext* ctx, int32_t kind, int32_t code, int32_t ndims,
                       const int32_t* dims, int64_t numel, int64_t elementBytes, void** data) {
  // The header takes whole cells, so the elements start on a cell boundary; AllocTypedBlock rounds
  // the sum up to cells.
  int64_t bytes = int64_t{ArrayHeaderCells(ndims)} * 8 + numel * elementBytes;
  void* block = nullptr;
  Status status = AllocTypedBlock(ctx, bytes, kBlockNumericArray, &block);
  if (status != 0) return status;
  void* first = WriteArrayHeader(static_cast<double*>(block), code, ndims, dims);
  // The block just pushed is the top value, so index 0 finds its descriptor, and aux is the word
  // that holds the kind.
  DescAt(ctx, 0)->aux = kind;
  if (data) *data = first;
  return kOk;
}

// Shared shape rule of the integer, char and logical allocators.
Status AllocIntegerCoded(InterpreterContext* ctx, int32_t kind, int32_t code, int32_t ndims,
                         const int32_t* dims, void** data) {
  // Room for two entries is needed even for shorter shapes, because NormalizeDims writes dims[1].
  int32_t d[kMaxDims > 2 ? kMaxDims : 2];
  // Trailing ones are cut before the short and empty shapes are settled: {4,1,1} gives 4x1, {5}
  // gives 5x1 and {3,0,2} gives 0x0.
  int32_t n = TrimTrailingOnes(ndims, dims, d);
  n = NormalizeDims(n, d);
  int64_t numel;
  if (!DimsProduct(n, d, kMaxIntegerElements, &numel)) return kErrDataOverflow;
  return AllocTypedArray(ctx, kind, code, n, d, numel, ElementBytes(code), data);
}

}  // namespace

int32_t NormalizeDims(int32_t ndims, int32_t* dims) {
  if (ndims <= 0) {
    dims[0] = dims[1] = 1;
    return 2;
  }
  if (ndims == 1) {
    // A single 7 becomes [7 1]; zero or a negative count becomes [0 0].
    dims[1] = dims[0] < 1 ? 0 : 1;
    if (dims[0] < 1) dims[0] = 0;
    return 2;
  }
  // One dimension below 1 empties the whole shape, whatever the others are: 3x0x2 ends as 0x0.
  for (int i = 0; i < ndims; ++i) {
    if (dims[i] < 1) {
      dims[0] = dims[1] = 0;
      return 2;
    }
  }
  return ndims;
}

Status DropBelowResults(InterpreterContext* ctx, int n, int m) {
  if (m <= 0) return kOk;
  // This comes first because the dropped values are found through their descriptors, which the
  // results' descriptors overwrite further down.
  ReleaseSharedValues(ctx, n, m);
  int64_t topCells = 0;
  for (int k = 0; k < n; ++k) topCells += DescAt(ctx, k)->cells;
  int64_t droppedCells = 0;
  for (int k = n; k < n + m; ++k) droppedCells += DescAt(ctx, k)->cells;
  // The results' data lie back to back, so they move as one run. With one 3-cell result above
  // dropped values of 4 and 1 cells, topData is 3 cells below the top and the run moves down by 5.
  double* topData = ctx->dataBase + ctx->dataTop - topCells;
  // Results that a stopped kernel left incomplete are not moved (the move
  // would touch every page of them); neither are those whose move untrusted
  // code's time ran out in. Empty values stand in for them, and the call
  // ends with the stop's status.
  Status status = KernelStopSeen();
  // When the dropped values own no cells, the data are already in place and only descriptors need
  // to move.
  if (status == 0 && droppedCells > 0) {
    // Results short enough to move without a poll are moved here at once.
    if (topCells <= kPolledCopyCells) {
      // Source and destination overlap whenever the results are longer than the gap, hence
      // memmove.
      std::memmove(topData - droppedCells, topData, static_cast<size_t>(topCells) * 8);
    } else {
      status = MachineHooks().copyCellsPolled(ctx, topData - droppedCells, topData, topCells,
                                              MachineHooks().askDuringResultMove);
    }
  }
  if (status != 0) {
    // The dropped values' holders are released already.
    ReleaseSharedValues(ctx, 0, n);
    // These are popped by hand: PopValues could hand the m dropped values to ReleaseSharedValues a
    // second time.
    for (int k = 0; k < n + m; ++k) {
      ctx->dataTop -= DescAt(ctx, 0)->cells;
      ctx->descTop -= kDescWords;
    }
    // No room check is needed, since n + m descriptors were just freed and empty values take no
    // cells.
    for (int k = 0; k < n; ++k) CommitValue(ctx, kFlagPlain, 0, 0);
    return status;
  }
  int32_t* topDesc = ctx->descBase + ctx->descTop - kDescWords * n;
  // A descriptor is three 32-bit words, 12 bytes. It holds a cell count and no data address, so it
  // stays valid after its data have moved.
  std::memmove(topDesc - 3 * m, topDesc, static_cast<size_t>(n) * 12);
  ctx->dataTop -= static_cast<int32_t>(droppedCells);
  ctx->descTop -= kDescWords * m;
  return kOk;
}

void PopValues(InterpreterContext* ctx, int n) {
  // Holders are released while the descriptors still stand; the counter spares the call when no
  // shared value is on the stacks.
  if (ctx->sharedOnStacks != 0) ReleaseSharedValues(ctx, 0, n);
  for (int k = 0; k < n; ++k) {
    ctx->dataTop -= DescAt(ctx, 0)->cells;
    ctx->descTop -= kDescWords;
  }
  CheckValueStack(ctx);
}

// Zero cells and zero columns are also what AllocMatrix writes for an empty shape, so both give
// the same value.
Status PushEmptyMatrix(InterpreterContext* ctx) { return PushDataless(ctx, kFlagPlain, 0); }
Status PushVoid(InterpreterContext* ctx) { return PushDataless(ctx, kFlagVoid, 0); }
Status PushNamedArgKey(InterpreterContext* ctx, KeyId key) {
  return PushDataless(ctx, kFlagNamedArgKey, key);
}
Status PushResumeMarker(InterpreterContext* ctx, int32_t state) {
  return PushDataless(ctx, kFlagResumeMarker, state);
}

Status PushNull(InterpreterContext* ctx) {
  // With exactly three words free this succeeds where PushVoid fails.
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;  // an exact fit is accepted
  CommitValue(ctx, kFlagTypedBlock, 0, kBlockNull);
  return kOk;
}

// Both stacks are tested before either is written, and the aux word 1 is the column count, as in
// AllocMatrix.
Status PushRealScalar(InterpreterContext* ctx, double x) {
  if (!DescRoomWithSpare(ctx)) return kErrStackOverflow;
  if (!DataRoomWithSpare(ctx, 1)) return DataShortage(ctx, 1);
  *CommitValue(ctx, kFlagPlain, 1, 1) = x;
  return kOk;
}

Status PushInf(InterpreterContext* ctx) { return PushRealScalar(ctx, __builtin_inf()); }
Status PushNaN(InterpreterContext* ctx) { return PushRealScalar(ctx, __builtin_nan("")); }

Status PushComplexScalar(InterpreterContext* ctx, double re, double im) {
  if (!DescRoomWithSpare(ctx)) return kErrStackOverflow;
  // Two cells are asked for before im is looked at, so a value that ends up real still needs the
  // room of a complex one.
  if (!DataRoomWithSpare(ctx, 2)) return DataShortage(ctx, 2);
  // Negative zero compares equal to 0, so (3, -0.0) is pushed as the real scalar 3 and the sign is
  // lost.
  if (im == 0) {  // a NaN imaginary part compares unequal and stays
    *CommitValue(ctx, kFlagPlain, 1, 1) = re;
    return kOk;
  }
  double* d = CommitValue(ctx, kFlagComplex, 2, 1);
  d[0] = re;
  d[1] = im;
  return kOk;
}

Status PushLogicalScalar(InterpreterContext* ctx, uint8_t value) {
  // A 1-by-1 shape needs none of the general shape rule's trimming.
  void* data = nullptr;
  const int32_t dims[2] = {1, 1};
  const Status status = AllocTypedArray(ctx, kBlockLogicalArray, kElemLogical, 2, dims, 1,
                                        ElementBytes(kElemLogical), &data);
  // The byte is stored as passed, without being reduced to 0 or 1.
  if (status == 0) *static_cast<uint8_t*>(data) = value;
  return status;
}

Status AllocMatrix(InterpreterContext* ctx, int32_t rows, int32_t cols, double** re, double** im) {
  if (rows < 1 || cols < 1) rows = cols = 0;
  // The product is formed in 64 bits: 70000 x 70000 is 4.9e9, beyond 32 bits, and must reach the
  // size test unwrapped.
  int64_t cells = int64_t{rows} * cols;
  bool complex = im != nullptr && cells > 0;
  if (complex) cells *= 2;
  if (cells > kMaxPlainCells) return DataShortage(ctx, cells);
  if (!DescRoomWithSpare(ctx)) return kErrStackOverflow;
  // An exact fit is accepted here, while AllocZeroMatrix wants a spare cell.
  if (FreeDataCells(ctx) < cells) return DataShortage(ctx, cells);
  double* data = CommitValue(ctx, complex ? kFlagComplex : kFlagPlain,
                             static_cast<int32_t>(cells), cols);
  if (re) *re = data;
  // A complex 2x3 matrix has 12 cells, with the imaginary part from cell 6. For an empty matrix im
  // becomes null, so the caller must test it before writing.
  if (im) *im = complex ? data + cells / 2 : nullptr;
  return kOk;
}

Status AllocZeroMatrix(InterpreterContext* ctx, bool complex, int32_t rows, int32_t cols) {
  if (rows < 1 || cols < 1) rows = cols = 0;
  int64_t cells = int64_t{rows} * cols;
  // An empty matrix has no imaginary part, so it is stored as a real one even when complex was
  // asked for.
  if (cells == 0) complex = false;
  if (complex) cells *= 2;
  if (cells > kMaxPlainCells) return DataShortage(ctx, cells);
  if (!DescRoomWithSpare(ctx)) return kErrStackOverflow;
  if (!DataRoomWithSpare(ctx, cells)) return DataShortage(ctx, cells);
  double* data = CommitValue(ctx, complex ? kFlagComplex : kFlagPlain,
                             static_cast<int32_t>(cells), cols);
  // All-zero bytes are the double 0.0, so one fill serves both the real and the imaginary part.
  std::memset(data, 0, static_cast<size_t>(cells) * 8);
  return kOk;
}

Status AllocDoubleArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, double** re,
                        double** im) {
  int32_t d[kMaxDims] = {};
  int32_t n = TrimTrailingOnes(ndims, dims, d);
  // Empty shapes leave before any size test, as a plain empty matrix with both pointers null.
  for (int i = 0; i < n; ++i) {
    if (d[i] <= 0) {
      if (re) *re = nullptr;
      if (im) *im = nullptr;
      return PushEmptyMatrix(ctx);
    }
  }
  // Up to two dimensions the result is a plain matrix: no dimension gives 1x1, and {4} gives 4x1.
  if (n <= 2) {
    int32_t rows = n == 0 ? 1 : d[0];
    int32_t cols = n <= 1 ? 1 : d[1];
    return AllocMatrix(ctx, rows, cols, re, im);
  }
  int64_t numel;
  if (!DimsProduct(n, d, kMaxFloatElements, &numel)) return kErrObjTooLarge;
  bool complex = im != nullptr;
  void* first = nullptr;
  Status status =
      AllocTypedArray(ctx, kBlockNumericArray, complex ? kElemComplexDouble : kElemDouble, n, d,
                      numel, complex ? 16 : 8, &first);
  if (status != 0) return status;
  if (re) *re = static_cast<double*>(first);
  // The parts are stored one after the other, not interleaved: a complex 2x2x2 array has 8 real
  // doubles, then 8 imaginary ones.
  if (im) *im = static_cast<double*>(first) + numel;
  return kOk;
}

Status AllocSingleArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, float** re,
                        float** im) {
  int32_t d[kMaxDims > 2 ? kMaxDims : 2];
  int32_t n = TrimTrailingOnes(ndims, dims, d);
  // Singles become typed arrays in every shape, scalars and empties included, so even short shapes
  // need two dimensions for the header.
  if (n == 0) {
    d[0] = d[1] = 1;
    n = 2;
  } else if (n == 1) {
    d[1] = 1;
    n = 2;
  }
  for (int i = 0; i < n; ++i) {
    if (d[i] <= 0) {
      d[0] = d[1] = 0;
      n = 2;
      break;
    }
  }
  int64_t numel;
  if (!DimsProduct(n, d, kMaxFloatElements, &numel)) return kErrObjTooLarge;
  bool complex = im != nullptr && numel > 0;
  void* first = nullptr;
  Status status =
      AllocTypedArray(ctx, kBlockNumericArray, complex ? kElemComplexSingle : kElemSingle, n, d,
                      numel, complex ? 8 : 4, &first);
  if (status != 0) return status;
  if (re) *re = static_cast<float*>(first);
  // The offset counts floats, so the imaginary part can begin in the middle of a cell when numel
  // is odd.
  if (im) *im = complex ? static_cast<float*>(first) + numel : nullptr;
  return kOk;
}

Status AllocIntegerArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims,
                         int32_t elementSize, bool isUnsigned, void** data) {
  if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) {
    return kErrWrongType;
  }
  // The code is the byte width, plus 128 for unsigned types: 2 for signed 16-bit elements, 130 for
  // unsigned ones.
  int32_t code = elementSize + (isUnsigned ? 128 : 0);
  return AllocIntegerCoded(ctx, kBlockNumericArray, code, ndims, dims, data);
}

Status AllocCharArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims,
                      char16_t** data) {
  void* p = nullptr;
  Status status = AllocIntegerCoded(ctx, kBlockCharArray, kElemChar, ndims, dims, &p);
  // The caller's pointer is set on success only; after a failure it keeps its old value.
  if (status == 0 && data) *data = static_cast<char16_t*>(p);
  return status;
}

Status AllocCharRow(InterpreterContext* ctx, int32_t n, char16_t** data) {
  int32_t dims[2] = {1, n};
  if (n <= 0) dims[0] = dims[1] = 0;
  // Empty and overlong rows take the general path, which gives the 0x0 shape or kErrDataOverflow.
  if (n < 1 || n > kMaxIntegerElements) return AllocCharArray(ctx, 2, dims, data);
  // A row needs none of the shape rules: the most frequent allocation of text.
  void* p = nullptr;
  const Status status = AllocTypedArray(ctx, kBlockCharArray, kElemChar, 2, dims, n, 2, &p);
  if (status == 0 && data) *data = static_cast<char16_t*>(p);
  return status;
}

Status AllocLogicalArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims,
                         uint8_t** data) {
  void* p = nullptr;
  Status status = AllocIntegerCoded(ctx, kBlockLogicalArray, kElemLogical, ndims, dims, &p);
  if (status == 0 && data) *data = static_cast<uint8_t*>(p);
  return status;
}

Status AllocTypedBlock(InterpreterContext* ctx, int64_t bytes, int32_t kind, void** data) {
  if (bytes < 0) bytes = 0;
  // Thirteen bytes take 2 cells, and the 3 bytes left over are zeroed below; the first 13 are left
  // for the caller to fill.
  int64_t cells = (bytes + 7) / 8;
  // The descriptor keeps the count in 32 bits, so a larger one is refused before the cast.
  if (cells > INT32_MAX) return DataShortage(ctx, cells);
  if (!DescRoomWithSpare(ctx)) return kErrStackOverflow;
  if (!DataRoomWithSpare(ctx, cells)) return DataShortage(ctx, cells);
  double* block = CommitValue(ctx, kFlagTypedBlock, static_cast<int32_t>(cells), kind);
  uint8_t* tail = reinterpret_cast<uint8_t*>(block) + bytes;
  std::memset(tail, 0, static_cast<size_t>(cells * 8 - bytes));
  if (data) *data = block;
  return kOk;
}

Status AllocClassBlock(InterpreterContext* ctx, int64_t bytes, void** data) {
  // The class is read at the moment of the push and stays in the block's aux word, even if
  // currentClass changes later.
  return AllocTypedBlock(ctx, bytes, ctx->currentClass, data);
}

}  // namespace kx
