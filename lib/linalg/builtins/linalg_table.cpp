// The builtin table of the core linear-algebra builtins, in the trusted
// group "!ZPA" (pure functions of their arguments). The order of the
// records is part of the format of compiled code and of context images:
// append, never reorder.
#include <cstddef>

#include "engine/core/builtin_records.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace kx {

namespace {

template <size_t N>
constexpr BuiltinRecord Record(const char (&name)[N], BuiltinHandler handler, uint8_t minIn,
                               uint8_t maxIn, uint8_t minOut, uint8_t maxOut,
                               void* userData = nullptr) {
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  BuiltinRecord r{};
  r.handler.function = handler;
  r.userData = userData;
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

constexpr void* Selector(const char& letter) { return const_cast<char*>(&letter); }

}  // namespace

constinit const BuiltinRecord kLinalgBuiltinTable[] = {
    Record("!ZPA", nullptr, 0, 0, 0, 0),
    // Eigenvalues and singular values; rank, pinv, orth and null accept
    // the named argument tol=.
    Record("eig", eig, 1, 1, 1, 2),
    Record("svd", svd, 1, 2, 1, 3),
    Record("rank", rank, 1, kNamedArgsAccepted, 1, 1),
    Record("cond", cond, 1, 1, 1, 1),
    Record("pinv", pinv, 1, kNamedArgsAccepted, 1, 1),
    Record("orth", orth, 1, kNamedArgsAccepted, 1, 1),
    Record("null", null, 0, kNamedArgsAccepted, 1, 1),
    Record("norm", norm, 1, 2, 1, 1),
    // Matrix functions and matrix equations.
    Record("expm", expm, 1, 1, 1, 1),
    Record("sqrtm", ApplyMatrixFunction, 1, 1, 1, 2, Selector(kSqrtmSelector)),
    Record("logm", ApplyMatrixFunction, 1, 1, 1, 2, Selector(kLogmSelector)),
    Record("funm", ApplyMatrixFunction, 2, 2, 1, 2, Selector(kFunmSelector)),
    Record("care", SolveRiccati, 3, 5, 1, 3, Selector(kCareSelector)),
    Record("dare", SolveRiccati, 3, 4, 1, 3, Selector(kDareSelector)),
    Record("lyap", lyap, 2, 3, 1, 1),
    Record("dlyap", dlyap, 2, 2, 1, 1),
    // Factorisations.
    Record("lu", lu, 1, 1, 1, 3),
    Record("chol", chol, 1, 1, 1, 1),
    Record("qr", qr, 1, 2, 1, 3),
    Record("hess", hess, 1, 1, 1, 2),
    Record("schur", schur, 1, 2, 1, 2),
    Record("householder", householder, 1, 1, 1, 2),
    Record("householderapply", householderapply, 3, 4, 1, 1),
    Record("balance", balance, 1, 1, 1, 2),
    Record("", nullptr, 0, 0, 0, 0),
};

}  // namespace kx
