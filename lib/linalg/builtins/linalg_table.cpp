// The builtin table of the core linear-algebra builtins, in the trusted
// group "!ZPA" (pure functions of their arguments). The order of the
// records is part of the format of compiled code and of context images:
// append, never reorder.
#include "engine/core/builtin_records.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace kx {

constinit const BuiltinRecord kLinalgBuiltinTable[] = {
    MakeMarkerRecord("!ZPA"),
    // Eigenvalues and singular values; rank, pinv, orth and null accept
    // the named argument tol=.
    MakeBuiltinRecord("eig", eig, 1, 1, 1, 2),
    MakeBuiltinRecord("svd", svd, 1, 2, 1, 3),
    MakeBuiltinRecord("rank", rank, 1, kNamedArgsAccepted, 1, 1),
    MakeBuiltinRecord("cond", cond, 1, 1, 1, 1),
    MakeBuiltinRecord("pinv", pinv, 1, kNamedArgsAccepted, 1, 1),
    MakeBuiltinRecord("orth", orth, 1, kNamedArgsAccepted, 1, 1),
    MakeBuiltinRecord("null", null, 0, kNamedArgsAccepted, 1, 1),
    MakeBuiltinRecord("norm", norm, 1, 2, 1, 1),
    // Matrix functions and matrix equations.
    MakeBuiltinRecord("expm", expm, 1, 1, 1, 1),
    MakeBuiltinRecord("sqrtm", ApplyMatrixFunction, 1, 1, 1, 2, SelectorWord(kSqrtmSelector)),
    MakeBuiltinRecord("logm", ApplyMatrixFunction, 1, 1, 1, 2, SelectorWord(kLogmSelector)),
    MakeBuiltinRecord("funm", ApplyMatrixFunction, 2, 2, 1, 2, SelectorWord(kFunmSelector)),
    MakeBuiltinRecord("care", SolveRiccati, 3, 5, 1, 3, SelectorWord(kCareSelector)),
    MakeBuiltinRecord("dare", SolveRiccati, 3, 4, 1, 3, SelectorWord(kDareSelector)),
    MakeBuiltinRecord("lyap", lyap, 2, 3, 1, 1),
    MakeBuiltinRecord("dlyap", dlyap, 2, 2, 1, 1),
    // Factorisations.
    MakeBuiltinRecord("lu", lu, 1, 1, 1, 3),
    MakeBuiltinRecord("chol", chol, 1, 1, 1, 1),
    MakeBuiltinRecord("qr", qr, 1, 2, 1, 3),
    MakeBuiltinRecord("hess", hess, 1, 1, 1, 2),
    MakeBuiltinRecord("schur", schur, 1, 2, 1, 2),
    MakeBuiltinRecord("householder", householder, 1, 1, 1, 2),
    MakeBuiltinRecord("householderapply", householderapply, 3, 4, 1, 1),
    MakeBuiltinRecord("balance", balance, 1, 1, 1, 2),
    MakeMarkerRecord(""),
};

}  // namespace kx
