// Loading the system's LAPACK and BLAS when the library `lapack` first
// needs them, and finding their routines (see lapack_routines.h for why
// they are not linked at start-up).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "lib/linalg/lapack/lapack_routines.h"

namespace kx::lapack {

namespace {

std::once_flag gLoadOnce;
void* gLibrary = nullptr;

void LoadLibrary() {
  // Local binding: the routines are only ever reached through their
  // looked-up addresses, and the library's BLAS comes with it.
  gLibrary = dlopen(KX_LAPACK_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (gLibrary == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "lapack: cannot load %s: %s\n", KX_LAPACK_SONAME,
                 why != nullptr ? why : "unknown reason");
  }
}

}  // namespace

bool LapackReady() {
  std::call_once(gLoadOnce, LoadLibrary);
  return gLibrary != nullptr;
}

void* LapackRoutineAddress(const char* symbol) {
  void* address = LapackReady() ? dlsym(gLibrary, symbol) : nullptr;
  if (address == nullptr) {
    std::fprintf(stderr, "lapack: routine %s missing from %s\n", symbol, KX_LAPACK_SONAME);
    std::abort();
  }
  return address;
}

}  // namespace kx::lapack
