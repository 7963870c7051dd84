// The builtin table of the numerical-methods library, in the trusted group
// "!ZPA". The order of the records is part of the format of compiled code:
// append, never reorder.
#include "engine/core/builtin_records.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/rk_tableaux.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

constinit const BuiltinRecord kNumericBuiltinTable[] = {
    TableMarker("!ZPA"),
    // Optimisation, root finding, linear programming, quadrature, ODEs.
    TableRecord("optimset", optimset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("fminsearch", NelderMeadSolver, &kFminsearchSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("fsolve", NelderMeadSolver, &kFsolveSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("lsqnonlin", NelderMeadSolver, &kLsqnonlinSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("lsqcurvefit", NelderMeadSolver, &kLsqcurvefitSelector, 4, kNamedArgsAccepted, 1, 3),
    TableRecord("fmincon", NelderMeadSolver, &kFminconSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("fminbnd", fminbnd, nullptr, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("fzero", fzero, nullptr, 2, kNamedArgsAccepted, 1, 1),
    TableRecord("linprog", linprog, nullptr, 3, 5, 1, 1),
    TableRecord("quad", quad, nullptr, 3, kUnboundedArgs, 1, 1),
    TableRecord("integral", integral, nullptr, 3, kNamedArgsAccepted, 1, 1),
    TableRecord("odeset", odeset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("ode45", RungeKuttaSolver, kDormandPrince45, 3, kNamedArgsAccepted, 0, 5),
    TableRecord("ode23", RungeKuttaSolver, kBogackiShampine23, 3, kNamedArgsAccepted, 0, 5),
    TableRecord("ode23s", ode23s, nullptr, 3, kNamedArgsAccepted, 0, 5),
    TableMarker(""),
};

}  // namespace kx
