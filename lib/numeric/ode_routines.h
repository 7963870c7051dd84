// What the ODE builtins share: the odeset option table, the checks of
// fun/tspan/y0, and the hand-over to the routines written in ZPA (the
// integrator with events, event times and the past solution, and the
// Rosenbrock integrator of ode23s).
//
// The routines ship as ZPA source (ode_event_routine.zpa,
// ode23s_routine.zpa, embedded at build time). On first use they are
// compiled into a library whose name no library file can have, so user
// code can neither call nor replace them; a context that lacks their code
// (a restored image, a cleared function table) compiles them again. A
// routine runs in the scope of the builtin's caller, so that function names
// and inline functions among its arguments resolve as the caller's would;
// each routine is therefore one function that calls no function of its own
// library.
//
// The two paths hand the output function its rows in different shapes, as
// each was specified: the native integrator (ode_rk.cpp) passes a 1 x
// Refine row of times and an n x Refine matrix with one column per time;
// the routines pass a column of times and one row per time (the rows as
// they are appended to t and y), and also call it with "init" and "done"
// when it takes more arguments.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// AbsTol, Events, EventTime, InitialStep, Jacobian, MaxStep, MinStep,
// NormControl, OnEvent, OutputFcn, Past, PreArg, Refine, RelTol, Stats.
extern const OptionDescriptor kOdesetOptionTable[];

// Gathers the options (argument 3 and named options) into one option
// struct at argument 3, pushing an empty struct when there is none.
Status NormalizeOdeOptions(InterpreterContext* ctx, int* nargin);

// tspan (argument 1) of exactly two elements (kErrBadSize), y0 (argument 2) a plain
// column (kErrNonColumnVector), t0 <= tend and both finite (kErrBadArg). *n: y0's length.
Status CheckOdeArguments(InterpreterContext* ctx, int nargin, double* t0, double* tend, int32_t* n);

enum OdeRoutine : int { kOdeEventRoutine = 0, kOde23sRoutine = 1 };

// Enters a routine over the builtin's nargin arguments (for the event
// routine preceded by the parts of the tableau); the routine's outputs
// become the builtin's results. The builtin returns the status at once.
Status EnterOdeRoutine(InterpreterContext* ctx, OdeRoutine routine, const double* tableau,
                       int nargin, int nargout);

}  // namespace kx
