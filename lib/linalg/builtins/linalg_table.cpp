// The builtin table of the core linear-algebra builtins, in the trusted
// group "!ZPA" (pure functions of their arguments). The order of the
// records is part of the format of compiled code and of context images:
// append, never reorder.
#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace kx {

constinit const BuiltinRecord kLinalgBuiltinTable[] = {
    TableMarker("!ZPA"),
    // Eigenvalues and singular values; rank, pinv, orth and null accept
    // the named argument tol=.
    TableRecord("eig", eig, nullptr, 1, 1, 1, 2),
    TableRecord("svd", svd, nullptr, 1, 2, 1, 3),
    TableRecord("rank", rank, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("cond", cond, nullptr, 1, 1, 1, 1),
    TableRecord("pinv", pinv, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("orth", orth, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("null", null, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("norm", norm, nullptr, 1, 2, 1, 1),
    // Matrix functions and matrix equations.
    TableRecord("expm", expm, nullptr, 1, 1, 1, 1),
    TableRecord("sqrtm", ApplyMatrixFunction, SelectorWord(kSqrtmSelector), 1, 1, 1, 2),
    TableRecord("logm", ApplyMatrixFunction, SelectorWord(kLogmSelector), 1, 1, 1, 2),
    TableRecord("funm", ApplyMatrixFunction, SelectorWord(kFunmSelector), 2, 2, 1, 2),
    TableRecord("care", SolveRiccati, SelectorWord(kCareSelector), 3, 5, 1, 3),
    TableRecord("dare", SolveRiccati, SelectorWord(kDareSelector), 3, 4, 1, 3),
    TableRecord("lyap", lyap, nullptr, 2, 3, 1, 1),
    TableRecord("dlyap", dlyap, nullptr, 2, 2, 1, 1),
    // Factorisations.
    TableRecord("lu", lu, nullptr, 1, 1, 1, 3),
    TableRecord("chol", chol, nullptr, 1, 1, 1, 1),
    TableRecord("qr", qr, nullptr, 1, 2, 1, 3),
    TableRecord("hess", hess, nullptr, 1, 1, 1, 2),
    TableRecord("schur", schur, nullptr, 1, 2, 1, 2),
    TableRecord("householder", householder, nullptr, 1, 1, 1, 2),
    TableRecord("householderapply", householderapply, nullptr, 3, 4, 1, 1),
    TableRecord("balance", balance, nullptr, 1, 1, 1, 2),
    TableMarker(""),
};

}  // namespace kx
