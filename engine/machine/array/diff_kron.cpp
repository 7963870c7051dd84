// Repeated forward differences along a dimension (diff), the Kronecker
// product of two matrices (kron), and fliplr, which reverses a list and
// flips every other value left to right.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"

namespace kx {

namespace {

// The order argument of diff: empty means 1; a NaN or negative order is out
// of range; orders beyond int32 saturate (they empty any array).
Status ReadDiffOrder(InterpreterContext* ctx, int position, int64_t* order) {
  ArrayView v;
  Status status = ReadArrayView(ctx, position, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.cls != ArrayClass::kDouble) return kErrWrongArgType;
  if (v.numel == 0) {
    *order = 1;
    return kOk;
  }
  if (v.numel > 1) return kErrBadSize;
  const double x = std::trunc(*static_cast<const double*>(v.real));
  if (!(x >= 0)) return kErrOutOfRangeArg;
  *order = x > 2147483647.0 ? int64_t{2147483647} : static_cast<int64_t>(x);
  return kOk;
}

// n passes of forward differences over every vector along the split, in
// place: after the passes the first length - n elements of each vector hold
// the result.
void DifferenceRuns(double* x, const DimensionSplit& s, int64_t n) {
  for (int64_t b = 0; b < s.blocks; ++b) {
    for (int64_t k = 0; k < s.stride; ++k) {
      double* v = x + b * s.length * s.stride + k;
      for (int64_t pass = 0; pass < n; ++pass) {
        const int64_t m = s.length - pass;
        for (int64_t i = 0; i + 1 < m; ++i) v[i * s.stride] = v[(i + 1) * s.stride] - v[i * s.stride];
      }
    }
  }
}

// Copies the first `kept` elements of each vector along the split.
void CopyLeadingRuns(double* out, const double* x, const DimensionSplit& s, int64_t kept) {
  for (int64_t b = 0; b < s.blocks; ++b) {
    for (int64_t i = 0; i < kept; ++i) {
      std::memcpy(out + (b * kept + i) * s.stride, x + (b * s.length + i) * s.stride,
                  static_cast<size_t>(s.stride) * 8);
    }
  }
}

// Whether the array read is the plain real matrix on top of the stack.
bool IsPlainRealOnTop(InterpreterContext* ctx, const ArrayView& x) {
  return DescAt(ctx, 0)->flags == kFlagPlain && x.real == DataAt(ctx, 0) && x.ndims == 2;
}

// Cuts the plain real matrix on top to its first rows * cols cells, which
// hold the result (the differences along its last dimension lie first), so
// that nothing is copied.
void CutTopMatrix(InterpreterContext* ctx, int32_t rows, int32_t cols) {
  ValueDescriptor* d = DescAt(ctx, 0);
  const int32_t cells = rows * cols;
  ctx->dataTop -= d->cells - cells;
  d->cells = cells;
  d->aux = cols;
}

// A new list holding the items of the list on top in reverse order.
Status PushReversedList(InterpreterContext* ctx) {
  double* first = nullptr;
  int32_t count = 0;
  Status status = GetContainerElements(ctx, 0, &first, &count);
  if (status != 0) return status;
  const int32_t cells = DescAt(ctx, 0)->cells;
  if (FreeDataCells(ctx) < cells + 2) return kErrDataOverflow;
  if (count == 0) return PushEmptyList(ctx);
  status = MakeList(ctx, 0, false, nullptr, 0);  // an empty list to grow
  if (status != 0) return status;
  const double* source = DataAt(ctx, 1);
  double* out = DataAt(ctx, 0);
  // Record at offset o of length L lands at cells - o - L.
  for (int32_t offset = 0; offset < cells;) {
    ElementHeader h;
    std::memcpy(&h, source + offset, sizeof h);
    const int32_t length = h.cells + kElementHeaderCells;
    std::memcpy(out + (cells - offset - length), source + offset, static_cast<size_t>(length) * 8);
    offset += length;
  }
  DescAt(ctx, 0)->cells = cells;
  ctx->dataTop += cells;
  return kOk;
}

}  // namespace

Status diff(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  // diff(x[, order[, dim]])
  const Args args = ArgsOf(ctx, nargin);
  const int position = args.At(0);
  int64_t order = 1;
  Status status = kOk;
  if (nargin >= 2) {
    status = ReadDiffOrder(ctx, args.At(1), &order);
    if (status != 0) return status;
  }
  ArrayView x;
  status = ReadArrayView(ctx, position, &x);
  if (status != 0) return AsArgTypeError(status);
  if (x.cls != ArrayClass::kDouble) return kErrWrongArgType;
  int32_t dim = FirstNonSingletonDimension(x.ndims, x.dims);
  if (nargin == 3) {
    int32_t d = 0;
    status = PopInteger(ctx, false, &d);
    if (status != 0) return status;
    if (d < 1) return kErrBadDim;
    dim = d - 1;
  }
  if (nargin >= 2) PopValues(ctx, 1);
  if (order == 0) return kOk;
  const int64_t length = dim < x.ndims ? x.dims[dim] : 1;
  if (order >= length || dim >= x.ndims) {
    status = PushEmptyMatrix(ctx);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, 1);
  }
  const DimensionSplit s = SplitShapeAtDimension(x.ndims, x.dims, dim);
  DifferenceRuns(static_cast<double*>(x.real), s, order);
  if (x.imag != nullptr) DifferenceRuns(static_cast<double*>(x.imag), s, order);
  int32_t dims[kMaxDims];
  for (int32_t k = 0; k < x.ndims; ++k) dims[k] = x.dims[k];
  dims[dim] = static_cast<int32_t>(length - order);
  if (s.blocks == 1 && IsPlainRealOnTop(ctx, x)) {
    CutTopMatrix(ctx, dims[0], dims[1]);
    return kOk;
  }
  double* re = nullptr;
  double* im = nullptr;
  status = AllocDoubleArray(ctx, x.ndims, dims, &re, x.complex ? &im : nullptr);
  if (status != 0) return status;
  CopyLeadingRuns(re, static_cast<const double*>(x.real), s, length - order);
  if (im != nullptr) CopyLeadingRuns(im, static_cast<const double*>(x.imag), s, length - order);
  return DropBelowResults(ctx, 1, 1);
}

Status kron(InterpreterContext* ctx) {
  int32_t ra = 0, ca = 0, rb = 0, cb = 0;
  double *aRe = nullptr, *aIm = nullptr, *bRe = nullptr, *bIm = nullptr;
  Status status = GetMatrixArg(ctx, 1, &ra, &ca, &aRe, &aIm);
  if (status == 0) status = GetMatrixArg(ctx, 0, &rb, &cb, &bRe, &bIm);
  if (status != 0) return AsArgTypeError(status);
  const int64_t rows = int64_t{ra} * rb;
  const int64_t cols = int64_t{ca} * cb;
  if (rows > INT32_MAX || cols > INT32_MAX || rows * cols > kMaxFloatElements) {
    return kErrObjTooLarge;
  }
  const bool complex = aIm != nullptr || bIm != nullptr;
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols), &re,
                       complex ? &im : nullptr);
  if (status != 0) return status;
  for (int64_t i = 0; i < ra; ++i) {
    for (int64_t k = 0; k < rb; ++k) {
      const int64_t row = i * rb + k;
      for (int64_t j = 0; j < ca; ++j) {
        const double ar = aRe[i * ca + j];
        const double ai = aIm != nullptr ? aIm[i * ca + j] : 0;
        for (int64_t l = 0; l < cb; ++l) {
          const int64_t at = row * cols + j * cb + l;
          const double br = bRe[k * cb + l];
          if (!complex) {
            re[at] = ar * br;
          } else if (aIm != nullptr && bIm != nullptr) {
            const double bi = bIm[k * cb + l];
            re[at] = ar * br - ai * bi;
            im[at] = ar * bi + ai * br;
          } else if (aIm != nullptr) {  // complex times real
            re[at] = ar * br;
            im[at] = ai * br;
          } else {
            re[at] = ar * br;
            im[at] = ar * bIm[k * cb + l];
          }
        }
      }
    }
  }
  return DropBelowResults(ctx, 1, 2);
}

Status fliplr(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (!IsContainer(d) || d.aux != kContList) return FlipAlongDim(ctx, FlipKind::kFliplr);
  const Status status = PushReversedList(ctx);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

// The doors of fliplr, diff and kron: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kDiffKronDoors[] = {
    Door("fliplr", kOpFlipLr, 79, 1, 1, DOOR_OPERATION(fliplr(ctx))),
    Door("diff", kOpDiff, 53, CountRange(1, 3), 1,
         DOOR_OPERATION(diff(ctx, OperationInputs(instr)))),
    Door("kron", kOpKron, 140, 2, 1, DOOR_OPERATION(kron(ctx)), RestrictedUse::kLong),
};

constinit const OperationDoorSet kDiffKronDoorSet = DoorSetOf(kDiffKronDoors);

}  // namespace kx
