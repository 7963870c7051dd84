// linprog(c, A, b, lb, ub): minimises c . x subject to A x <= b and the
// optional bounds, through SimplexSolve with its storage taken as scratch
// from the far end of the free data space.
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/simplex.h"

namespace kx {

namespace {

struct Operand {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
};

Status ReadOperand(InterpreterContext* ctx, int position, Operand* op) {
  double* im = nullptr;
  return GetMatrixArg(ctx, position, &op->rows, &op->cols, &op->re, &im);
}

// A column of at most maxRows rows (kErrIncompSize otherwise).
bool FitsColumn(const Operand& op, int32_t maxRows) { return op.cols <= 1 && op.rows <= maxRows; }

}  // namespace

Status linprog(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  // linprog(c, A, b[, lb[, ub]])
  const Args args = ArgsOf(ctx, nargin);
  Operand c, A, b, lb, ub;
  if (ReadOperand(ctx, args.At(1), &A) != 0) return kErrWrongArgType;
  Status status = ReadOperand(ctx, args.At(0), &c);
  if (status == 0) status = ReadOperand(ctx, args.At(2), &b);
  if (status == 0 && nargin > 3) status = ReadOperand(ctx, args.At(3), &lb);
  if (status == 0 && nargin > 4) status = ReadOperand(ctx, args.At(4), &ub);
  if (status != 0) return status;
  const int32_t m = A.rows;
  const int32_t n = m > 0 ? A.cols : c.cols;
  if ((n != 0 && c.rows != 1) || c.cols != n) return kErrIncompSize;
  if (b.rows != m || b.cols > 1) return kErrIncompSize;
  if (!FitsColumn(lb, n) || !FitsColumn(ub, n)) return kErrIncompSize;
  double* x = nullptr;
  status = AllocMatrix(ctx, n, 1, &x, nullptr);
  if (status != 0) return status;
  const int64_t cells = SimplexScratchCells(n, m) + n;
  if (cells > INT32_MAX) return kErrDataOverflow;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(cells), &scratch);
  if (status != 0) return status;
  // The arguments lie one value deeper now; the data have not moved.
  double* cost = scratch;
  for (int32_t j = 0; j < n; ++j) cost[j] = -c.re[j];
  const LinearProgram lp{.n = n,
                         .m = m,
                         .A = A.re,
                         .b = b.re,
                         .cost = cost,
                         .lb = lb.re,
                         .nlb = lb.rows * lb.cols,
                         .ub = ub.re,
                         .nub = ub.rows * ub.cols};
  if (!SimplexSolve(lp, x, scratch + n)) {
    return kErrNoConvergence;
  }
  return DropBelowResults(ctx, 1, nargin);
}

}  // namespace kx
