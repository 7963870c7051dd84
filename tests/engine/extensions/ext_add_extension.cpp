// A new-style extension built by the tests against the public header
// alone: the builtin ext_add(a, b), the sum of two real scalars.
#include <cstdint>

#include "include/kestrix/extension.h"

namespace {

using kx::ext::BuiltinRecord;
using kx::ext::Context;

int AddTwoScalars(Context* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  const kx::ext::ServiceTable* s = kx::ext::Services(ctx);
  // The record in kTable already fixes the inputs at exactly two. The handler tests the count
  // again before it reads an argument.
  if (nargin != 2) return nargin < 2 ? kx::ext::kErrTooFewArgin : kx::ext::kErrTooManyArgin;
  double a = 0, b = 0;
  // The first nonzero status skips the calls after it and is returned as it is, so a failed read
  // pushes no sum.
  int status = s->getRealScalarArg(ctx, 1, &a);
  if (status == 0) status = s->getRealScalarArg(ctx, 0, &b);
  if (status == 0) status = s->pushRealScalar(ctx, a + b);
  if (status != 0) return status;
  return s->dropBelowResults(ctx, 1, 2);
}

// The zeroed record pads a short name, and one number serves as both minimum and maximum: inputs 2
// accepts two arguments, no fewer and no more.
constexpr BuiltinRecord Record(const char* name, kx::ext::BuiltinHandler handler, uint8_t inputs,
                               uint8_t outputs) {
  BuiltinRecord r{};
  for (int i = 0; name[i] != 0 && i < kx::ext::kBuiltinNameBytes; ++i) r.name[i] = name[i];
  r.handler.function = handler;
  r.minIn = r.maxIn = inputs;
  r.minOut = r.maxOut = outputs;
  return r;
}

// The table needs static storage because the installer hands out its address. No count goes with
// it, so the order of the entries matters.
const BuiltinRecord kTable[] = {
    Record("@extadd", nullptr, 0, 0),
    Record("ext_add", &AddTwoScalars, 2, 1),
    Record("", nullptr, 0, 0),
};

}  // namespace

extern "C" int32_t GetZPAExtensionsVersion() { return kx::ext::kExtensionsVersion; }

extern "C" int32_t InstallZPAExtensions(Context* ctx, int32_t magic, const BuiltinRecord** table) {
  (void)ctx;
  if (magic != kx::ext::kInstallMagic || table == nullptr) return 1;
  *table = kTable;
  return 0;
}

extern "C" void ShutdownZPAExtensions() {}
