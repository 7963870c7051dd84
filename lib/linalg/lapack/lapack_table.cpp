// The table of the library `lapack`: the trusted group "!lapack", the
// feature "=lapack" (hasfeature('lapack') is true while it is installed),
// then its 22 records in a fixed order, part of the format of compiled code
// and context images of every host that installs it.
#include "engine/core/builtins.h"
#include "lib/linalg/lapack/lapack_library.h"

namespace kx {

constinit const BuiltinRecord kLapackBuiltinTable[] = {
    MakeMarkerRecord("!lapack"),
    MakeMarkerRecord("=lapack"),
    MakeBuiltinRecord("balance", lapack::balance, 1, 1, 1, 2),
    MakeBuiltinRecord("chol", lapack::chol, 1, 1, 1, 1),
    MakeBuiltinRecord("cond", lapack::rank, 1, 1, 1, 1, SelectorWord(lapack::kCondSelector)),
    MakeBuiltinRecord("det", lapack::det, 1, 1, 1, 1),
    MakeBuiltinRecord("eig", lapack::eig, 1, 2, 1, 2),
    MakeBuiltinRecord("hess", lapack::hess, 1, 1, 1, 2),
    MakeBuiltinRecord("inv", lapack::inv, 1, 1, 1, 1),
    MakeBuiltinRecord("logm", lapack::logm, 1, 1, 1, 2, SelectorWord(lapack::kLogmSelector)),
    MakeBuiltinRecord("lu", lapack::lu, 1, 1, 1, 3),
    MakeBuiltinRecord("mldivide", lapack::mldivide, 2, 2, 1, 1),
    MakeBuiltinRecord("mrdivide", lapack::mrdivide, 2, 2, 1, 1),
    MakeBuiltinRecord("mtimes", lapack::mtimes, 2, 2, 1, 1),
    MakeBuiltinRecord("null", lapack::null, 0, 1, 1, 1),
    MakeBuiltinRecord("orth", lapack::orth, 1, 1, 1, 1),
    MakeBuiltinRecord("pinv", lapack::pinv, 1, 2, 1, 1),
    MakeBuiltinRecord("qr", lapack::qr, 1, 2, 1, 3),
    MakeBuiltinRecord("qz", lapack::qz, 2, 2, 1, 4),
    MakeBuiltinRecord("rank", lapack::rank, 1, 2, 1, 1, SelectorWord(lapack::kRankSelector)),
    MakeBuiltinRecord("rcond", lapack::rcond, 1, 1, 1, 1),
    MakeBuiltinRecord("schur", lapack::schur, 1, 1, 1, 2),
    MakeBuiltinRecord("sqrtm", lapack::logm, 1, 1, 1, 2, SelectorWord(lapack::kSqrtmSelector)),
    MakeBuiltinRecord("svd", lapack::svd, 1, 2, 1, 3),
    MakeMarkerRecord(""),
};

int InstallLapackLibrary(InterpreterContext* ctx) {
  return InstallBuiltinLibrary(ctx, kLapackBuiltinTable);
}

}  // namespace kx
