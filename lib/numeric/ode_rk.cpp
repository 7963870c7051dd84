// odeset, and ode45/ode23: an embedded explicit Runge-Kutta pair with
// adaptive steps on the solver frame. The record's user-data word points to
// the pair's tableau. Calls asking for events, event times or the past
// solution are handed over to the routine written in ZPA (ode_routines).
//
// Working values above the arguments, bottom to top: the state vector
// (1 x 18), y and the new solution (n x 1), the stage derivatives K (n x
// (N+2)) and the output table (capacity x (n+1), rows [t, y']); all four
// carry imaginary parts, used once a derivative was complex. The table
// grows by doubling its capacity; element 13 counts its rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/ode_routines.h"
#include "lib/numeric/rk_tableaux.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

namespace {

// Integrates y' = f(t, y) as a state machine: each call of a user function ends the builtin's run,
// and the builtin is entered again with nargin below zero and the answer on top of the stack.
// RungeKuttaSolver checks the arguments, pushes five working values and asks for the first
// derivative. Resume files each derivative in K and moves on to the next stage, or to ControlStep
// after the last one; an output function's answer leads to NextStep or Finish. Whatever must
// outlive a call therefore sits in the state vector and the matrices beside it, not in C++ locals.
constexpr int kWorking = 5;
// StateVectorAt looks for a vector of exactly this length, so a slot added after kEvaluations must
// raise it too.
constexpr int32_t kStateLength = 18;
// Counted from 0: fun, tspan, y0, options. Arguments behind the options are handed on to fun as
// extras.
constexpr int kOptionIndex = 3;
// Must stay above N + 1, the last column of K (6 when N is 5), so that it cannot be taken for a
// derivative's column.
constexpr int kOutputFcnState = 100;

// RkState
enum : int {
  // The answer being waited for: the column of K to fill, 0 to N + 1, or kOutputFcnState. It is
  // set before the call goes out, and Resume branches on it.
  kCode = 0,
  kArgs = 1,
  kT = 2,
  // During the stages this is the step being tried; ControlStep then overwrites it with the size
  // for the next try.
  kH = 3,
  // Set once y0 or a derivative has an imaginary part, and not cleared afterwards. It decides
  // whether fun, the output function and the result y receive imaginary parts.
  kComplex = 4,
  kLength = 5,
  kRelTol = 6,
  // AbsTol / RelTol, the solution size below which the absolute tolerance takes over in StepError.
  kThreshold = 7,
  kNormControl = 8,
  kMaxStep = 9,
  kMinStep = 10,
  kRefine = 11,
  kTend = 12,
  kRows = 13,
  kStats = 14,
  kSteps = 15,
  kFailed = 16,
  kEvaluations = 17,
};

// The values index kReasons in WriteStats, so both must keep the same order.
enum Reason : int { kEndReached = 0, kStoppedByOutput = 1, kMinStepReached = 2 };

// A complex plain matrix on the stack: real parts, then imaginary parts.
struct Split {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
};

// A matrix without imaginary parts is refused, because the code writes through im of the work
// matrices without testing it.
bool ViewSplit(InterpreterContext* ctx, int position, Split* s) {
  if (GetMatrixArg(ctx, position, &s->rows, &s->cols, &s->re, &s->im) != 0) return false;
  return s->im != nullptr;
}

// The working values; `above` values lie over the table.
struct Work {
  double* st = nullptr;
  Split y, ynew, K, table;
};

// Depths count from the top of the stack: with nothing above, the table is at 0, K at 1, ynew at
// 2, y at 3 and the state vector at 4. Anyone who pushes values must look the pointers up again
// with the new count in `above`.
bool ViewWork(InterpreterContext* ctx, int above, Work* w) {
  w->st = StateVectorAt(ctx, above + 4, kStateLength);
  return w->st != nullptr && ViewSplit(ctx, above + 3, &w->y) &&
         ViewSplit(ctx, above + 2, &w->ynew) && ViewSplit(ctx, above + 1, &w->K) &&
         ViewSplit(ctx, above, &w->table);
}

double Modulus(double re, double im) { return std::hypot(re, im); }

// Pushes PreArg{:} from the options (kErrWrongType when it is no list or cell);
// *count receives the number of values pushed.
Status PushPreArgs(InterpreterContext* ctx, int optionsPosition, int32_t* count) {
  Status status = PushOptionValue(ctx, optionsPosition, "PreArg", kOdesetOptionTable);
  if (status != 0) return status;
  if (!IsListOrCellArg(ctx, 0)) return kErrWrongType;
  return ExplodeTopContainer(ctx, count);
}

// Calls fun(PreArg{:}, t, y, extras...) with y given by fill(); the working
// values are on top.
template <typename Fill>
Status CallDerivative(InterpreterContext* ctx, double t, Fill fill) {
  // Copies nargin, the complex flag and n out first, since the pushes below change the depth of
  // the working values. The arguments go on the stack in call order: PreArg values, t, y, extras.
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const int nargin = static_cast<int>(w.st[kArgs]);
  const bool complex = w.st[kComplex] != 0;
  const int32_t n = w.y.rows;
  int32_t pre = 0;
  Status status = PushPreArgs(ctx, ArgsUnder(ctx, nargin, kWorking).At(kOptionIndex), &pre);
  if (status == 0) status = PushRealScalar(ctx, t);
  double* re = nullptr;
  double* im = nullptr;
  if (status == 0) status = AllocMatrix(ctx, n, 1, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  // The PreArg values, t and the new y now lie over the table, hence pre + 2. fill() gets this
  // fresh view and writes straight into the pushed column.
  if (!ViewWork(ctx, pre + 2, &w)) return kErrIllegal;
  fill(w, re, im);
  int callArgs = pre + 2;
  // nargin counts fun, tspan, y0 and the options as well: with nargin 6 there are 6 - 1 - 3 = 2
  // extras.
  const int extras = nargin - 1 - kOptionIndex;
  if (extras > 0) {
    // The extras lie below the working values and the call arguments pushed so far, so both counts
    // go into the distance.
    status = PushExtraArgs(ctx, kWorking + callArgs, extras);
    if (status != 0) return status;
    callArgs += extras;
  }
  return CallSolverFunction(ctx, nargin, kWorking, callArgs);
}

// Stage k + 1 (0-based column of K) at t + c(k) h from y + h sum A K_j.
Status EvaluateStage(InterpreterContext* ctx, const RungeKuttaTableau& tab, int32_t k) {
  // Serves k = 1 to N. Column 0 is the derivative at t and is already in K, so stage k uses row k
  // - 1 of A and c, and sums over the columns 0 to k - 1 filled before it.
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const double t = w.st[kT], h = w.st[kH];
  // Must be stored before the call, as Resume learns from it which column the answer belongs to.
  w.st[kCode] = k;
  const int32_t cols = tab.N + 2;
  return CallDerivative(ctx, t + tab.c[k - 1] * h, [&](Work& v, double* re, double* im) {
    // K is stored by rows, and its imaginary plane follows the real one directly. For n = 3 and N
    // = 5 the plane starts at 3 * 7 = 21, so the imaginary part of row 1, column 2 is at 21 + 7 +
    // 2 = 30.
    const int64_t plane = int64_t{v.K.rows} * cols;
    for (int32_t i = 0; i < v.y.rows; ++i) {
      double sr = 0.0, si = 0.0;
      for (int32_t j = 0; j < k; ++j) {
        const double a = tab.StageCoefficient(k - 1, j);
        sr += a * v.K.re[int64_t{i} * cols + j];
        si += a * v.K.re[plane + int64_t{i} * cols + j];
      }
      re[i] = v.y.re[i] + h * sr;
      if (im != nullptr) im[i] = v.y.im[i] + h * si;
    }
  });
}

// The new solution y + h sum b_j K_j, and the last stage there.
Status EvaluateLastStage(InterpreterContext* ctx, const RungeKuttaTableau& tab) {
  // The last stage is taken at the new solution itself, so its derivative is also the first one of
  // the following step. AcceptStep relies on this when it moves the last column of K to column 0.
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const double t = w.st[kT], h = w.st[kH];
  const int32_t cols = tab.N + 2;
  const int64_t plane = int64_t{w.K.rows} * cols;
  for (int32_t i = 0; i < w.y.rows; ++i) {
    double sr = 0.0, si = 0.0;
    // b has N + 1 weights, for columns 0 to N; column N + 1 is what this call is about to fetch.
    for (int32_t j = 0; j <= tab.N; ++j) {
      sr += tab.b[j] * w.K.re[int64_t{i} * cols + j];
      si += tab.b[j] * w.K.re[plane + int64_t{i} * cols + j];
    }
    w.ynew.re[i] = w.y.re[i] + h * sr;
    w.ynew.im[i] = w.y.im[i] + h * si;
  }
  w.st[kCode] = tab.N + 1;
  return CallDerivative(ctx, t + h, [&](Work& v, double* re, double* im) {
    for (int32_t i = 0; i < v.y.rows; ++i) {
      re[i] = v.ynew.re[i];
      if (im != nullptr) im[i] = v.ynew.im[i];
    }
  });
}

// Room for `more` rows in the table (on top): a table of twice the
// capacity replaces it when needed.
Status ReserveRows(InterpreterContext* ctx, int32_t more) {
  // Leaves the table on top in either case, so callers keep their depths but must view the working
  // values again.
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const int32_t used = static_cast<int32_t>(w.st[kRows]);
  const int32_t capacity = w.table.rows;
  if (int64_t{used} + more <= capacity) return kOk;
  // Starting from 16 rows with 13 used, 4 more need 17 and give a table of 32. A request beyond
  // the double wins: 1 used and 100 more give 101 rows. The sum is formed in 64 bits so that
  // doubling cannot overflow before the limit is tested.
  int64_t wanted = std::max<int64_t>(int64_t{capacity} * 2, int64_t{used} + more);
  if (wanted > INT32_MAX) return kErrObjTooLarge;
  const int32_t cols = w.table.cols;
  double* re = nullptr;
  double* im = nullptr;
  Status status = AllocMatrix(ctx, static_cast<int32_t>(wanted), cols, &re, &im);
  if (status != 0) return status;
  if (!ViewWork(ctx, 1, &w)) return kErrIllegal;
  // Only the used rows are copied; the rest of the new table stays unset until WriteRow fills it.
  const size_t bytes = sizeof(double) * static_cast<size_t>(used) * cols;
  std::memcpy(re, w.table.re, bytes);
  std::memcpy(im, w.table.im, bytes);
  // Removes the old table from under the new one, which restores the stack layout that ViewWork
  // expects.
  return DropBelowResults(ctx, 1, 1);
}

// Does not check the capacity: the caller must have reserved the row. im may not be null; a real
// solution is stored with zero imaginary parts.
void WriteRow(Work& w, double t, const double* re, const double* im) {
  const int32_t row = static_cast<int32_t>(w.st[kRows]);
  const int32_t cols = w.table.cols;
  double* r = w.table.re + int64_t{row} * cols;
  double* i = w.table.im + int64_t{row} * cols;
  r[0] = t;
  i[0] = 0.0;
  for (int32_t k = 1; k < cols; ++k) {
    r[k] = re[k - 1];
    i[k] = im[k - 1];
  }
  w.st[kRows] = row + 1;
}

// Appends the accepted step's Refine rows and moves to its end.
Status AcceptStep(InterpreterContext* ctx, const RungeKuttaTableau& tab) {
  // Order matters: the interpolated rows need the old y and the old column 0 of K, so both are
  // replaced only after the rows are written.
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const int32_t refine = static_cast<int32_t>(w.st[kRefine]);
  Status status = ReserveRows(ctx, refine);
  if (status != 0) return status;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const double t = w.st[kT], h = w.st[kH];
  const int32_t n = w.y.rows, cols = tab.N + 2;
  const int64_t plane = int64_t{n} * cols;
  // Scratch for one interpolated row: the free space above the top.
  double* scratch = nullptr;
  status = ReserveScratch(ctx, 2 * n, &scratch);
  if (status != 0) return status;
  // With Refine 4 the loop writes rows at theta 0.25, 0.5 and 0.75, and the fourth row is the new
  // solution itself. With Refine 1 the loop does not run.
  for (int32_t r = 1; r < refine; ++r) {
    const double theta = static_cast<double>(r) / refine;
    for (int32_t i = 0; i < n; ++i) {
      double sr = w.y.re[i], si = w.y.im[i];
      double power = 1.0;
      for (int32_t d = 0; d < tab.D; ++d) {
        // Power is theta^(d + 1), so the polynomial has no constant term of its own and gives y at
        // theta 0. Each power of theta is weighted by the K columns combined through
        // Interpolation(j, d).
        power *= theta;
        double pr = 0.0, pi = 0.0;
        for (int32_t j = 0; j < cols; ++j) {
          const double coefficient = tab.Interpolation(j, d);
          pr += w.K.re[int64_t{i} * cols + j] * coefficient;
          pi += w.K.re[plane + int64_t{i} * cols + j] * coefficient;
        }
        sr += h * pr * power;
        si += h * pi * power;
      }
      scratch[i] = sr;
      scratch[n + i] = si;
    }
    WriteRow(w, t + r * h / refine, scratch, scratch + n);
  }
  WriteRow(w, t + h, w.ynew.re, w.ynew.im);
  w.st[kT] = t + h;
  for (int32_t i = 0; i < n; ++i) {
    w.y.re[i] = w.ynew.re[i];
    w.y.im[i] = w.ynew.im[i];
    // Reuses the last stage as the first of the next step, which saves one evaluation of fun per
    // accepted step.
    w.K.re[int64_t{i} * cols] = w.K.re[int64_t{i} * cols + cols - 1];
    w.K.re[plane + int64_t{i} * cols] = w.K.re[plane + int64_t{i} * cols + cols - 1];
  }
  w.st[kSteps] += 1;
  return kOk;
}

// Combines the stages with e into an error estimate, relative to the larger of |ynew| and the
// threshold. With RelTol 1e-3 and AbsTol 1e-6 the threshold is 1e-3: a component of size 2 passes
// with an error below 2e-3, one of size 0 with an error below 1e-6. So one comparison with RelTol
// in ControlStep covers both tolerances.
double StepError(const Work& w, const RungeKuttaTableau& tab) {
  const int32_t n = w.y.rows, cols = tab.N + 2;
  const int64_t plane = int64_t{n} * cols;
  const double threshold = w.st[kThreshold];
  const double h = w.st[kH];
  double worst = 0.0, sumError = 0.0, sumSolution = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double er = 0.0, ei = 0.0;
    for (int32_t j = 0; j < cols; ++j) {
      er += tab.e[j] * w.K.re[int64_t{i} * cols + j];
      ei += tab.e[j] * w.K.re[plane + int64_t{i} * cols + j];
    }
    const double error = Modulus(er, ei);
    const double size = Modulus(w.ynew.re[i], w.ynew.im[i]);
    const double ratio = error / std::max(size, threshold);
    if (!(ratio <= worst)) worst = ratio;  // a NaN stays
    sumError += error * error;
    sumSolution += size * size;
  }
  // With NormControl the 2-norms of error and solution are compared, so a small component may be
  // less accurate than its own size would demand.
  if (w.st[kNormControl] != 0) {
    return h * std::sqrt(sumError) / std::max(std::sqrt(sumSolution), threshold);
  }
  return h * worst;
}

// The slack absorbs rounding when t + (tend - t) lands just short of tend; otherwise a tiny extra
// step would follow. It is 0 for tend = 0, where a final step of -t lands on 0 exactly.
bool EndReached(double t, double tend) { return t >= tend - 10 * kEps * std::fabs(tend); }

Status WriteStats(InterpreterContext* ctx, const double* st, int reason) {
  static const char* const kReasons[] = {"Time span end reached",
                                         "Integration stoppped by output function",
                                         "Error too large (MinStep violation)"};
  Status status = kOk;
  if (st[kStats] != 0) {
    const double counts[3] = {st[kEvaluations], st[kSteps], st[kFailed]};
    status = TraceLine(ctx, "Number of function evaluations: ", counts, 1);
    if (status == 0) status = TraceLine(ctx, "Successful steps: ", counts + 1, 1);
    if (status == 0) status = TraceLine(ctx, "Failed steps (error too large): ", counts + 2, 1);
  }
  // A step size below MinStep ends the integration early: said even
  // without Stats, since the results then stop short of the span's end.
  if (status == 0 && (st[kStats] != 0 || reason == kMinStepReached)) {
    status = TraceLine(ctx, kReasons[reason], nullptr, 0);
  }
  return status;
}

// t (rows x 1), y (rows x n, complex when used), te, ye, ie as [].
Status Finish(InterpreterContext* ctx, int nargout, int reason) {
  // Results are pushed from the last to the first, so that t ends on top. With nargout 3 one empty
  // matrix goes first, then y, then t; nargout below 1 still gives t, and above 5 counts as 5.
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  Status status = WriteStats(ctx, w.st, reason);
  if (status != 0) return status;
  const int results = nargout < 1 ? 1 : std::min(nargout, 5);
  for (int k = results; status == 0 && k >= 3; --k) status = PushEmptyMatrix(ctx);
  if (status != 0) return status;
  // Counts the empty matrices pushed for results 3 to 5, which is the depth the table now has: 3
  // for five results, 0 for one or two.
  int pushed = results - (results >= 2 ? 2 : 1);
  // The count of written rows, not the table's capacity, sizes the results.
  const int32_t rows = static_cast<int32_t>(w.st[kRows]);
  if (results >= 2) {
    if (!ViewWork(ctx, pushed, &w)) return kErrIllegal;
    const bool complex = w.st[kComplex] != 0;
    const int32_t n = w.y.rows;
    double* re = nullptr;
    double* im = nullptr;
    status = AllocMatrix(ctx, rows, n, &re, complex ? &im : nullptr);
    if (status != 0) return status;
    ++pushed;
    if (!ViewWork(ctx, pushed, &w)) return kErrIllegal;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t i = 0; i < n; ++i) {
        re[int64_t{r} * n + i] = w.table.re[int64_t{r} * (n + 1) + i + 1];
        if (im != nullptr) im[int64_t{r} * n + i] = w.table.im[int64_t{r} * (n + 1) + i + 1];
      }
    }
  }
  double* t = nullptr;
  status = AllocMatrix(ctx, rows, 1, &t, nullptr);
  if (status != 0) return status;
  if (!ViewWork(ctx, pushed + 1, &w)) return kErrIllegal;
  for (int32_t r = 0; r < rows; ++r) t[r] = w.table.re[int64_t{r} * w.table.cols];
  // Drops the arguments and the five working values from under the results.
  return DropBelowResults(ctx, results, static_cast<int>(w.st[kArgs]) + kWorking);
}

// Step 6 of the step control: stop, or start the next step.
Status NextStep(InterpreterContext* ctx, const RungeKuttaTableau& tab, int nargout) {
  // Runs after every tried step, accepted or not. A rejected step left t, y and column 0 of K
  // alone, so the new try can start at stage 1 just as an accepted one does.
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  double* st = w.st;
  const bool ended = EndReached(st[kT], st[kTend]);
  // A final step cut to the remaining span can itself be shorter than MinStep. If it reached the
  // end, the reason has to be the end, not the step size.
  if (st[kMinStep] > st[kH]) return Finish(ctx, nargout, ended ? kEndReached : kMinStepReached);
  if (ended) return Finish(ctx, nargout, kEndReached);
  // Shortens the step to end on tend: at t = 0.95 with h = 0.1 and tend = 1, h becomes 0.05. This
  // comes after the MinStep test so that a short remainder is still integrated.
  if (st[kT] + st[kH] > st[kTend]) st[kH] = st[kTend] - st[kT];
  return EvaluateStage(ctx, tab, 1);
}

// OutputFcn(PreArg{:}, tnew, ynew) with the step's Refine rows: tnew a
// row, ynew one column per row.
Status CallOutputFcn(InterpreterContext* ctx) {
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const int nargin = static_cast<int>(w.st[kArgs]);
  const int optionsAt = ArgsUnder(ctx, nargin, kWorking).At(kOptionIndex);
  Status status = PushOptionValue(ctx, optionsAt, "OutputFcn", kOdesetOptionTable);
  int32_t pre = 0;
  // The function value just pushed moves the options one deeper, hence optionsAt + 1.
  if (status == 0) status = PushPreArgs(ctx, optionsAt + 1, &pre);
  if (status != 0) return status;
  if (!ViewWork(ctx, pre + 1, &w)) return kErrIllegal;
  const int32_t refine = static_cast<int32_t>(w.st[kRefine]);
  const int32_t n = w.y.rows;
  const bool complex = w.st[kComplex] != 0;
  double* tre = nullptr;
  status = AllocMatrix(ctx, 1, refine, &tre, nullptr);
  double* re = nullptr;
  double* im = nullptr;
  if (status == 0) status = AllocMatrix(ctx, n, refine, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  // Above the table now lie the function value, the PreArg values, the times and the solution
  // matrix: pre + 3.
  if (!ViewWork(ctx, pre + 3, &w)) return kErrIllegal;
  // AcceptStep has just appended Refine rows, so the step's rows are the last ones. With 9 rows in
  // the table and Refine 4 they are rows 5 to 8.
  const int32_t first = static_cast<int32_t>(w.st[kRows]) - refine;
  const int32_t cols = w.table.cols;
  for (int32_t r = 0; r < refine; ++r) {
    const int64_t at = int64_t{first + r} * cols;
    tre[r] = w.table.re[at];
    for (int32_t i = 0; i < n; ++i) {
      // Transposes: a table row becomes a column of the matrix handed over.
      re[int64_t{i} * refine + r] = w.table.re[at + 1 + i];
      if (im != nullptr) im[int64_t{i} * refine + r] = w.table.im[at + 1 + i];
    }
  }
  w.st[kCode] = kOutputFcnState;
  return PrepareFunctionArgCall(ctx, pre + 2, pre + 2, 1, true);
}

// All stages are in: error, acceptance, step size, output function.
Status ControlStep(InterpreterContext* ctx, const RungeKuttaTableau& tab, int nargout) {
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  const double err = StepError(w, tab);
  // Strict, so an err equal to RelTol is rejected, as is a NaN.
  const bool accepted = err < w.st[kRelTol];
  if (accepted) {
    Status status = AcceptStep(ctx, tab);
    if (status != 0) return status;
    // AcceptStep may have replaced the table, so the earlier view is no longer valid.
    if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  } else {
    w.st[kFailed] += 1;
  }
  double* st = w.st;
  // Aims a little below the tolerance: err equal to RelTol gives 0.8. An err of 0 makes the
  // quotient infinite, and the cap below turns that into 1.6.
  double factor = 0.8 * std::pow(st[kRelTol] / err, tab.exponent);
  // The factor stays between 0.5 and 1.6. The test is written as factor > 0.5 because a NaN fails
  // it and so halves the step.
  factor = std::min(1.6, factor > 0.5 ? factor : 0.5);
  double h = st[kH] * factor;
  h = std::min(h, st[kMaxStep]);
  // Keeps h large enough to change t in floating point. NextStep still compares the result with
  // MinStep and may end there.
  h = std::max(h, 16 * kEps * (std::fabs(st[kT]) + 1));
  st[kH] = h;
  if (accepted) {
    // The output function is asked after accepted steps only. The next h is already stored, so
    // Resume can go straight to NextStep with the answer.
    const int nargin = static_cast<int>(st[kArgs]);
    const int optionsAt = ArgsUnder(ctx, nargin, kWorking).At(kOptionIndex);
    Status status = PushOptionValue(ctx, optionsAt, "OutputFcn", kOdesetOptionTable);
    if (status != 0) return status;
    const ValueDescriptor d = ArgDescriptor(ctx, 0);
    PopValues(ctx, 1);
    if (!(IsPlainDouble(d.flags) && d.cells == 0)) return CallOutputFcn(ctx);
  }
  return NextStep(ctx, tab, nargout);
}

// A derivative arrived for column k of K.
Status StoreDerivative(InterpreterContext* ctx, const RungeKuttaTableau& tab, int32_t k) {
  // Expects the derivative on top of the working values. It must be a column as long as y; other
  // shapes give kErrBadSize before K is touched.
  Split f;
  double* im = nullptr;
  Status status = GetMatrixArg(ctx, 0, &f.rows, &f.cols, &f.re, &im);
  if (status != 0) return status;
  Work w;
  if (!ViewWork(ctx, 1, &w)) return kErrIllegal;
  if (f.cols != 1 || f.rows != w.y.rows) return kErrBadSize;
  // Stages stored earlier as real have zero imaginary parts, so the change to complex can come in
  // the middle of a step.
  if (im != nullptr) w.st[kComplex] = 1.0;
  const int32_t cols = tab.N + 2;
  const int64_t plane = int64_t{w.K.rows} * cols;
  for (int32_t i = 0; i < f.rows; ++i) {
    w.K.re[int64_t{i} * cols + k] = f.re[i];
    w.K.re[plane + int64_t{i} * cols + k] = im != nullptr ? im[i] : 0.0;
  }
  w.st[kEvaluations] += 1;
  if (k == 0) w.st[kLength] = f.rows;
  // Puts the working values back on top, where the next stage and ControlStep look for them.
  PopValues(ctx, 1);
  return kOk;
}

Status Resume(InterpreterContext* ctx, const RungeKuttaTableau& tab, int nargout) {
  // A derivative lies above the working values (the state vector at
  // depth 5); the output function's answer lies above its function value
  // (depth 6). y, at depth 5 then, is complex and so never a state vector.
  const double* st = StateVectorAt(ctx, 5, kStateLength);
  if (st == nullptr) {
    st = StateVectorAt(ctx, 6, kStateLength);
    if (st == nullptr || st[kCode] != kOutputFcnState) return kErrIllegal;
    bool stop = false;
    Status status = PopBoolean(ctx, &stop);
    if (status != 0) return status;
    // PopBoolean took the answer; this removes the function value below it, so that the table is
    // on top again.
    PopValues(ctx, 1);
    if (stop) return Finish(ctx, nargout, kStoppedByOutput);
    return NextStep(ctx, tab, nargout);
  }
  Work w;
  if (!ViewWork(ctx, 1, &w)) return kErrIllegal;
  const int32_t k = static_cast<int32_t>(w.st[kCode]);
  if (k < 0 || k > tab.N + 1) return kErrIllegal;
  Status status = StoreDerivative(ctx, tab, k);
  if (status != 0) return status;
  // With N = 5 the answers run through columns 0 to 5, then EvaluateLastStage fills 6 and
  // ControlStep follows. Later steps begin at column 1.
  if (k < tab.N) return EvaluateStage(ctx, tab, k + 1);
  if (k == tab.N) return EvaluateLastStage(ctx, tab);
  return ControlStep(ctx, tab, nargout);
}

// The option's value is an empty plain matrix (or the option is absent).
Status IsEmptyOption(InterpreterContext* ctx, int position, const char* name, bool* empty) {
  Status status = PushOptionValue(ctx, position, name, kOdesetOptionTable);
  if (status != 0) return status;
  const ValueDescriptor d = ArgDescriptor(ctx, 0);
  *empty = IsPlainDouble(d.flags) && d.cells == 0;
  PopValues(ctx, 1);
  return kOk;
}

// Past true, or Events or EventTime set: the routine in ZPA integrates.
Status NeedsEventRoutine(InterpreterContext* ctx, int optionsAt, bool* routine) {
  // The defaults mean "nothing set", so options that are absent leave the native integrator in
  // charge.
  bool past = false, noEvents = true, noTimes = true;
  Status status = GetBooleanOption(ctx, optionsAt, "Past", kOdesetOptionTable, false, &past);
  if (status == 0) status = IsEmptyOption(ctx, optionsAt, "Events", &noEvents);
  if (status == 0) status = IsEmptyOption(ctx, optionsAt, "EventTime", &noTimes);
  *routine = past || !noEvents || !noTimes;
  return status;
}

struct Settings {
  double relTol, absTol, minStep, maxStep, h, refine;
  bool normControl, stats;
};

// Defaults for the step sizes follow the span: for a span of 10, MinStep is 1e-5, MaxStep 1 and
// the first step 1e-4.
Status ReadSettings(InterpreterContext* ctx, int optionsAt, const RungeKuttaTableau& tab,
                    double span, Settings* s) {
  const OptionDescriptor* table = kOdesetOptionTable;
  Status status = GetRealOption(ctx, optionsAt, "RelTol", table, 1e-3, &s->relTol);
  if (status == 0) status = GetRealOption(ctx, optionsAt, "AbsTol", table, 1e-6, &s->absTol);
  if (status == 0) {
    status = GetBooleanOption(ctx, optionsAt, "NormControl", table, false, &s->normControl);
  }
  if (status == 0) status = GetRealOption(ctx, optionsAt, "MinStep", table, span / 1e6, &s->minStep);
  if (status == 0) status = GetRealOption(ctx, optionsAt, "MaxStep", table, span / 10, &s->maxStep);
  if (status == 0) status = GetRealOption(ctx, optionsAt, "InitialStep", table, span / 100000, &s->h);
  if (status == 0) status = GetRealOption(ctx, optionsAt, "Refine", table, tab.refine, &s->refine);
  if (status == 0) status = GetBooleanOption(ctx, optionsAt, "Stats", table, false, &s->stats);
  if (status != 0) return status;
  // The floor also keeps a RelTol of 0 from being the divisor in the threshold AbsTol / RelTol.
  s->relTol = std::max(s->relTol, kEps);
  s->absTol = std::max(s->absTol, kEps);
  s->minStep = std::max(s->minStep, kEps);
  // MinStep wins over a smaller MaxStep, and the first step is raised to MinStep before it is
  // limited to the span.
  s->maxStep = std::max(s->maxStep, s->minStep);
  s->h = std::max(s->h, s->minStep);
  // The first step does not reach past the span's end.
  s->h = std::min(s->h, span);
  // Written so that a NaN also becomes 1. With the cap and the truncation Refine is a whole number
  // from 1 to 32000, fit for the int32_t casts; 4.7 becomes 4.
  if (!(s->refine >= 1)) s->refine = 1;
  if (s->refine > 32000) s->refine = 32000;
  s->refine = std::trunc(s->refine);
  return kOk;
}

// Pushes the working values with the table's first row [t0, y0'].
Status PushWork(InterpreterContext* ctx, int nargin, const RungeKuttaTableau& tab, int32_t n) {
  double* re = nullptr;
  double* im = nullptr;
  Status status = PushStateVector(ctx, kStateLength);
  for (int k = 0; status == 0 && k < 2; ++k) {
    status = AllocMatrix(ctx, n, 1, &re, &im);
    // Clears both planes at once, since the imaginary parts follow the n real ones directly.
    if (status == 0) std::memset(re, 0, sizeof(double) * 2 * static_cast<size_t>(n));
  }
  if (status == 0) status = AllocZeroMatrix(ctx, true, n, tab.N + 2);
  // Room for 16 rows to begin with; the contents stay unset, as only rows counted in kRows are
  // read.
  if (status == 0) status = AllocMatrix(ctx, 16, n + 1, &re, &im);
  if (status != 0) return status;
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  Split y0;
  // y0, the third argument, under the working values.
  if (ArgsUnder(ctx, nargin, kWorking).Matrix(2, &y0.rows, &y0.cols, &y0.re, &y0.im) != 0) {
    return kErrIllegal;
  }
  for (int32_t i = 0; i < n; ++i) {
    w.y.re[i] = y0.re[i];
    w.y.im[i] = y0.im != nullptr ? y0.im[i] : 0.0;
  }
  if (y0.im != nullptr) w.st[kComplex] = 1.0;
  return kOk;
}

}  // namespace

// The step sizes and Refine have no fixed default here, because theirs depend on the span or the
// tableau; ReadSettings supplies them. The entry with a null name ends the list.
constinit const OptionDescriptor kOdesetOptionTable[] = {
    {"AbsTol", kOptionReal, 0, {1e-6, 0.0, 0.0, 0.0}},
    {"Events", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"EventTime", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"InitialStep", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"Jacobian", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"MaxStep", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"MinStep", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"NormControl", kOptionLogical, 0, {0.0, 0.0, 0.0, 0.0}},
    {"OnEvent", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"OutputFcn", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"Past", kOptionLogical, 0, {0.0, 0.0, 0.0, 0.0}},
    {"PreArg", kOptionEmptyList, 0, {0.0, 0.0, 0.0, 0.0}},
    {"Refine", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"RelTol", kOptionReal, 0, {1e-3, 0.0, 0.0, 0.0}},
    {"Stats", kOptionLogical, 0, {0.0, 0.0, 0.0, 0.0}},
    {nullptr, kOptionEnd, 0, {0.0, 0.0, 0.0, 0.0}},
};

Status odeset(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return BuildOptionSet(ctx, nargin, kOdesetOptionTable);
}

Status CheckOdeArguments(InterpreterContext* ctx, int nargin, double* t0, double* tend,
                         int32_t* n) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  // ode45(f, tspan, y0[, options, extras...])
  const Args a = ArgsOf(ctx, nargin);
  Status status = a.Matrix(1, &rows, &cols, &re, &im);
  if (status != 0) return status;
  // A row and a column of two elements are both accepted.
  if (int64_t{rows} * cols != 2) return kErrBadSize;
  *t0 = re[0];
  *tend = re[1];
  status = a.Matrix(2, &rows, &cols, &re, &im);
  if (status != 0) return status;
  if (cols != 1) return kErrNonColumnVector;
  *n = rows;
  // A reversed or non-finite span would never end.
  if (!std::isfinite(*t0) || !std::isfinite(*tend) || *tend < *t0) return kErrBadArg;
  return kOk;
}

Status NormalizeOdeOptions(InterpreterContext* ctx, int* nargin) {
  // Without options the position past the arguments: nothing to gather.
  const int optionsAt = *nargin > kOptionIndex ? ArgsOf(ctx, *nargin).At(kOptionIndex) : *nargin;
  return GetOptionSetArg(ctx, nargin, optionsAt, false, kOdesetOptionTable);
}

// Serves both solvers; the tableau in userData makes the difference. A negative nargin marks a
// re-entry, where the real argument count comes from the state vector.
Status RungeKuttaSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  const RungeKuttaTableau tab = ViewTableau(static_cast<const double*>(userData));
  const char* name = tab.N == 5 ? "ode45" : "ode23";
  if (nargin < 0) return NameResumeFailure(ctx, Resume(ctx, tab, nargout), name);
  Status status = NormalizeOdeOptions(ctx, &nargin);
  double t0 = 0.0, tend = 0.0;
  int32_t n = 0;
  if (status == 0) status = CheckOdeArguments(ctx, nargin, &t0, &tend, &n);
  const int optionsAt = ArgsOf(ctx, nargin).At(kOptionIndex);
  bool routine = false;
  if (status == 0) status = NeedsEventRoutine(ctx, optionsAt, &routine);
  if (status != 0) return status;
  // The hand-over comes before any working value is pushed, because the routine takes the
  // arguments from the top of the stack.
  if (routine) {
    return EnterOdeRoutine(ctx, kOdeEventRoutine, static_cast<const double*>(userData), nargin,
                           nargout);
  }
  Settings s;
  status = ReadSettings(ctx, optionsAt, tab, tend - t0, &s);
  if (status == 0) status = PushWork(ctx, nargin, tab, n);
  if (status != 0) return status;
  Work w;
  if (!ViewWork(ctx, 0, &w)) return kErrIllegal;
  double* st = w.st;
  // nargin is stored as it stands after the options were gathered, since every later depth is
  // computed from it. The row and step counters are not set here: the code counts on
  // PushStateVector starting them at 0.
  st[kArgs] = nargin;
  st[kT] = t0;
  st[kTend] = tend;
  st[kH] = s.h;
  st[kRelTol] = s.relTol;
  st[kThreshold] = s.absTol / s.relTol;
  st[kNormControl] = s.normControl ? 1.0 : 0.0;
  st[kMaxStep] = s.maxStep;
  st[kMinStep] = s.minStep;
  st[kRefine] = s.refine;
  st[kStats] = s.stats ? 1.0 : 0.0;
  // The start becomes row 0 of the table and is not shown to the output function, which sees
  // accepted steps only.
  WriteRow(w, t0, w.y.re, w.y.im);
  // An empty span returns this single row without calling fun.
  if (tend == t0) return Finish(ctx, nargout, kEndReached);
  st[kCode] = 0;
  return CallDerivative(ctx, t0, [](Work& v, double* re, double* im) {
    for (int32_t i = 0; i < v.y.rows; ++i) {
      re[i] = v.y.re[i];
      if (im != nullptr) im[i] = v.y.im[i];
    }
  });
}

}  // namespace kx
