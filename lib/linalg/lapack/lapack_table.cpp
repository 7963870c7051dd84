// The table of the library `lapack`: the trusted group "!lapack", the
// feature "=lapack" (hasfeature('lapack') is true while it is installed),
// then its 22 records in a fixed order, part of the format of compiled code
// and context images of every host that installs it.
#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "lib/linalg/builtins/stable_pencil.h"
#include "lib/linalg/lapack/lapack_library.h"
#include "lib/linalg/lapack/lapack_support.h"

namespace kx {

constinit const BuiltinRecord kLapackBuiltinTable[] = {
    TableMarker("!lapack"),
    TableMarker("=lapack"),
    TableRecord("balance", lapack::balance, nullptr, 1, 1, 1, 2),
    TableRecord("chol", lapack::chol, nullptr, 1, 1, 1, 1),
    TableRecord("cond", lapack::rank, SelectorWord(lapack::kCondSelector), 1, 1, 1, 1),
    TableRecord("det", lapack::det, nullptr, 1, 1, 1, 1),
    TableRecord("eig", lapack::eig, nullptr, 1, 2, 1, 2),
    TableRecord("hess", lapack::hess, nullptr, 1, 1, 1, 2),
    TableRecord("inv", lapack::inv, nullptr, 1, 1, 1, 1),
    TableRecord("logm", lapack::logm, SelectorWord(lapack::kLogmSelector), 1, 1, 1, 2),
    TableRecord("lu", lapack::lu, nullptr, 1, 1, 1, 3),
    TableRecord("mldivide", lapack::mldivide, nullptr, 2, 2, 1, 1),
    TableRecord("mrdivide", lapack::mrdivide, nullptr, 2, 2, 1, 1),
    TableRecord("mtimes", lapack::mtimes, nullptr, 2, 2, 1, 1),
    TableRecord("null", lapack::null, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("orth", lapack::orth, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("pinv", lapack::pinv, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("qr", lapack::qr, nullptr, 1, 2, 1, 3),
    TableRecord("qz", lapack::qz, nullptr, 2, 2, 1, 4),
    TableRecord("rank", lapack::rank, SelectorWord(lapack::kRankSelector), 1, kNamedArgsAccepted, 1, 1),
    TableRecord("rcond", lapack::rcond, nullptr, 1, 1, 1, 1),
    TableRecord("schur", lapack::schur, nullptr, 1, 2, 1, 2),
    TableRecord("sqrtm", lapack::logm, SelectorWord(lapack::kSqrtmSelector), 1, 1, 1, 2),
    TableRecord("svd", lapack::svd, nullptr, 1, 2, 1, 3),
    TableMarker(""),
};

Status InstallLapackLibrary(InterpreterContext* ctx) {
  // The operators *, / and \ compile to these records: on two real
  // scalars they are the machine's product and quotients, which register
  // programs may then run inline.
  DeclareScalarArithmeticForm(lapack::mtimes, kScalarFormProduct);
  DeclareScalarArithmeticForm(lapack::mrdivide, kScalarFormQuotient);
  DeclareScalarArithmeticForm(lapack::mldivide, kScalarFormLeftQuotient);
  DeclareStablePencilRoutine(lapack::OrderedStablePencil);
  DeclareGramRoutine(lapack::GramByBlas);
  DeclareLargestSingularValueRoutine(lapack::LargestSingularValue);
  // The handlers run some calls on the core records of the same names:
  // without them the library is not installed.
  if (Status status = lapack::CheckCoreFallbacks(ctx)) return status;
  return InstallBuiltinLibrary(ctx, kLapackBuiltinTable);
}

}  // namespace kx
