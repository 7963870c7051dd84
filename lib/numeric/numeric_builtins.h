// The builtins of the numerical-methods library and the selector letters
// of the records that share a handler. The table that installs them is
// kNumericBuiltinTable (numeric_table.cpp).
#pragma once

#include "engine/core/builtin_records.h"
#include "engine/core/context.h"

namespace kx {

// The numeric builtin table, installed after the array table.
extern const BuiltinRecord kNumericBuiltinTable[];

// Selector letters of the Nelder-Mead family (one handler).
inline constexpr char kFminsearchSelector = 'm';
inline constexpr char kFsolveSelector = 's';
inline constexpr char kLsqnonlinSelector = 'l';
inline constexpr char kLsqcurvefitSelector = 'c';
inline constexpr char kFminconSelector = 'o';

// fminsearch, fsolve, lsqnonlin, lsqcurvefit and fmincon.
int NelderMeadSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int fminbnd(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int fzero(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int linprog(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int quad(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int integral(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int odeset(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// ode45 and ode23: the user-data word points to the pair's tableau.
int RungeKuttaSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ode23s(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
