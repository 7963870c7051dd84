// The builtin table of the numerical-methods library, in the trusted group
// "!ZPA". The order of the records is part of the format of compiled code:
// append, never reorder.
#include <cstddef>

#include "engine/core/builtin_records.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/rk_tableaux.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

namespace {

template <size_t N>
constexpr BuiltinRecord Record(const char (&name)[N], BuiltinHandler handler, const void* userData,
                               uint8_t minIn, uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  BuiltinRecord r{};
  r.handler.function = handler;
  r.userData = const_cast<void*>(userData);
  r.kind = 0;
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  return Record(name, nullptr, nullptr, 0, 0, 0, 0);
}

}  // namespace

constinit const BuiltinRecord kNumericBuiltinTable[] = {
    Marker("!ZPA"),
    // Optimisation, root finding, linear programming, quadrature, ODEs.
    Record("optimset", optimset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    Record("fminsearch", NelderMeadSolver, &kFminsearchSelector, 2, kNamedArgsAccepted, 1, 3),
    Record("fsolve", NelderMeadSolver, &kFsolveSelector, 2, kNamedArgsAccepted, 1, 3),
    Record("lsqnonlin", NelderMeadSolver, &kLsqnonlinSelector, 2, kNamedArgsAccepted, 1, 3),
    Record("lsqcurvefit", NelderMeadSolver, &kLsqcurvefitSelector, 4, kNamedArgsAccepted, 1, 3),
    Record("fmincon", NelderMeadSolver, &kFminconSelector, 2, kNamedArgsAccepted, 1, 3),
    Record("fminbnd", fminbnd, nullptr, 2, kNamedArgsAccepted, 1, 3),
    Record("fzero", fzero, nullptr, 2, kNamedArgsAccepted, 1, 1),
    Record("linprog", linprog, nullptr, 3, 5, 1, 1),
    Record("quad", quad, nullptr, 3, kUnboundedArgs, 1, 1),
    Record("integral", integral, nullptr, 3, kNamedArgsAccepted, 1, 1),
    Record("odeset", odeset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    Record("ode45", RungeKuttaSolver, kDormandPrince45, 3, kNamedArgsAccepted, 0, 5),
    Record("ode23", RungeKuttaSolver, kBogackiShampine23, 3, kNamedArgsAccepted, 0, 5),
    Record("ode23s", ode23s, nullptr, 3, kNamedArgsAccepted, 0, 5),
    Marker(""),
};

}  // namespace kx
