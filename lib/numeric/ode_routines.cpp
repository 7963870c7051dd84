// The hand-over of ode45, ode23 and ode23s to the routines written in ZPA,
// and the ode23s builtin itself.
#include "lib/numeric/ode_routines.h"

#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/ode_routine_sources.h"
#include "lib/numeric/rk_tableaux.h"

namespace kx {

namespace {

// Not an identifier: no library file or use statement names it.
constexpr const char* kRoutineLibrary = "kx:ode";

// Pairs the function looked up in the routine library with the source text to compile for it.
struct RoutineSource {
  const char* function;
  const char* text;
  int32_t length;
};

// Indexed by OdeRoutine, so the entries must keep the order of that enum. The lengths leave out
// the byte that ends each text.
const RoutineSource kRoutines[] = {
    {"OdeEventRoutine", kRoutineSource_ode_event_routine,
     static_cast<int32_t>(sizeof kRoutineSource_ode_event_routine - 1)},
    {"Ode23sRoutine", kRoutineSource_ode23s_routine,
     static_cast<int32_t>(sizeof kRoutineSource_ode23s_routine - 1)},
};

// Copies a table into a new matrix stored by rows. With columnMajor the source runs down the
// columns: in a 2 x 2 table, element (0, 1) is then read from values[2] instead of values[1].
Status PushRow(InterpreterContext* ctx, int32_t rows, int32_t cols, const double* values,
               bool columnMajor) {
  double* re = nullptr;
  Status status = AllocMatrix(ctx, rows, cols, &re, nullptr);
  if (status != 0) return status;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) {
      re[int64_t{i} * cols + j] = columnMajor ? values[int64_t{j} * rows + i]
                                              : values[int64_t{i} * cols + j];
    }
  }
  return kOk;
}

// N, D, the exponent, the default Refine, c, b, e, A and the interpolation
// coefficients as nine values.
Status PushTableau(InterpreterContext* ctx, const double* table) {
  // The order of the pushes is the order in which the event routine receives the values, so it
  // cannot change on one side alone. A is the one table read by columns.
  const RungeKuttaTableau t = ViewTableau(table);
  Status status = PushRealScalar(ctx, t.N);
  if (status == 0) status = PushRealScalar(ctx, t.D);
  if (status == 0) status = PushRealScalar(ctx, t.exponent);
  if (status == 0) status = PushRealScalar(ctx, t.refine);
  if (status == 0) status = PushRow(ctx, 1, t.N, t.c, false);
  if (status == 0) status = PushRow(ctx, 1, t.N + 1, t.b, false);
  if (status == 0) status = PushRow(ctx, 1, t.N + 2, t.e, false);
  if (status == 0) status = PushRow(ctx, t.N, t.N, t.A, true);
  if (status == 0) status = PushRow(ctx, t.N + 2, t.D, t.B, false);
  return status;
}

// Must equal the number of pushes in PushTableau; EnterOdeRoutine uses it for the roll and for the
// input count.
constexpr int kTableauValues = 9;

}  // namespace

Status EnterOdeRoutine(InterpreterContext* ctx, OdeRoutine routine, const double* tableau,
                       int nargin, int nargout) {
  const RoutineSource& source = kRoutines[routine];
  int32_t function = 0;
  // The function is found or compiled before anything is pushed, so a failure here leaves the
  // arguments as they were.
  Status status = FindProgramFunction(ctx, kRoutineLibrary, source.function, source.text,
                                      source.length, &function);
  if (status != 0) return status;
  int inputs = nargin;
  if (tableau != nullptr) {
    status = PushTableau(ctx, tableau);
    if (status != 0) return status;
    // The tableau was pushed over the arguments but has to come before them. Rolling lifts the
    // arguments above it: with nargin 4, 13 values are rolled by 4 and the routine gets 13 inputs.
    RollValues(ctx, nargin + kTableauValues, nargin);
    inputs += kTableauValues;
  }
  return EnterProgramFunction(ctx, function, inputs, nargout);
}

// Makes the same checks as ode45 and ode23, then leaves the whole integration to the routine. The
// null tableau means the arguments go over unchanged; t0, tend and n serve the checks only.
Status ode23s(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  Status status = NormalizeOdeOptions(ctx, &nargin);
  double t0 = 0.0, tend = 0.0;
  int32_t n = 0;
  if (status == 0) status = CheckOdeArguments(ctx, nargin, &t0, &tend, &n);
  if (status != 0) return status;
  return EnterOdeRoutine(ctx, kOde23sRoutine, nullptr, nargin, nargout);
}

}  // namespace kx
