// The table of the library `lapack`: the trusted group "!lapack", the
// feature "=lapack" (hasfeature('lapack') is true while it is installed),
// then its 22 records in a fixed order, part of the format of compiled code
// and context images of every host that installs it.
#include <cstddef>

#include "engine/core/builtins.h"
#include "lib/linalg/lapack/lapack_library.h"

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

template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  return Record(name, nullptr, 0, 0, 0, 0);
}

constexpr void* Selector(const char& letter) { return const_cast<char*>(&letter); }

}  // namespace

constinit const BuiltinRecord kLapackBuiltinTable[] = {
    Marker("!lapack"),
    Marker("=lapack"),
    Record("balance", lapack::balance, 1, 1, 1, 2),
    Record("chol", lapack::chol, 1, 1, 1, 1),
    Record("cond", lapack::rank, 1, 1, 1, 1, Selector(lapack::kCondSelector)),
    Record("det", lapack::det, 1, 1, 1, 1),
    Record("eig", lapack::eig, 1, 2, 1, 2),
    Record("hess", lapack::hess, 1, 1, 1, 2),
    Record("inv", lapack::inv, 1, 1, 1, 1),
    Record("logm", lapack::logm, 1, 1, 1, 2, Selector(lapack::kLogmSelector)),
    Record("lu", lapack::lu, 1, 1, 1, 3),
    Record("mldivide", lapack::mldivide, 2, 2, 1, 1),
    Record("mrdivide", lapack::mrdivide, 2, 2, 1, 1),
    Record("mtimes", lapack::mtimes, 2, 2, 1, 1),
    Record("null", lapack::null, 0, 1, 1, 1),
    Record("orth", lapack::orth, 1, 1, 1, 1),
    Record("pinv", lapack::pinv, 1, 2, 1, 1),
    Record("qr", lapack::qr, 1, 2, 1, 3),
    Record("qz", lapack::qz, 2, 2, 1, 4),
    Record("rank", lapack::rank, 1, 2, 1, 1, Selector(lapack::kRankSelector)),
    Record("rcond", lapack::rcond, 1, 1, 1, 1),
    Record("schur", lapack::schur, 1, 1, 1, 2),
    Record("sqrtm", lapack::logm, 1, 1, 1, 2, Selector(lapack::kSqrtmSelector)),
    Record("svd", lapack::svd, 1, 2, 1, 3),
    Marker(""),
};

int InstallLapackLibrary(InterpreterContext* ctx) {
  return InstallBuiltinLibrary(ctx, kLapackBuiltinTable);
}

}  // namespace kx
