// The builtin table of the numerical library, installed right after the
// array table. The order of the records is part of the format of compiled
// code and of context images: append, never reorder.
#include <cstddef>

#include "engine/core/builtin_records.h"
#include "lib/numeric/numeric_builtins.h"

namespace kx {

namespace {

template <size_t N>
constexpr BuiltinRecord Record(const char (&name)[N], BuiltinHandler handler, uint8_t minIn,
                               uint8_t maxIn, uint8_t minOut, uint8_t maxOut,
                               const char* selector = nullptr, int32_t kind = 0) {
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  BuiltinRecord r{};
  r.handler.function = handler;
  r.userData = const_cast<char*>(selector);
  r.kind = kind;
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

}  // namespace

const BuiltinRecord kNumericBuiltinTable[] = {
    Marker("!ZPA"),
    // FFT, interpolation, special functions, distributions, polynomials,
    // number theory and elliptic functions.
    Record("fft", TransformAlongDimension, 1, 3, 1, 1, &kSelFft),
    Record("ifft", TransformAlongDimension, 1, 3, 1, 1, &kSelIfft),
    Record("fft2", TransformAllDimensions, 1, 3, 1, 1, &kSelFft2),
    Record("ifft2", TransformAllDimensions, 1, 3, 1, 1, &kSelIfft2),
    Record("fftn", TransformAllDimensions, 1, 2, 1, 1, &kSelFft),
    Record("ifftn", TransformAllDimensions, 1, 2, 1, 1, &kSelIfft),
    Record("interp1", interp1, 2, 5, 1, 1),
    Record("interpn", interpn, 3, 34, 1, 1),
    Record("unwrap", unwrap, 1, 3, 1, 1),
    Record("inthist", inthist, 2, 2, 1, 1),
    Record("erf", ApplyErrorFunction, 1, 1, 1, 1, &kSelErf),
    Record("erfc", ApplyErrorFunction, 1, 1, 1, 1, &kSelErfc),
    Record("erfcx", ApplyErrorFunction, 1, 1, 1, 1, &kSelErfcx),
    Record("erfinv", ApplyErrorFunction, 1, 1, 1, 1, &kSelErfinv),
    Record("erfcinv", ApplyErrorFunction, 1, 1, 1, 1, &kSelErfcinv),
    Record("gamma", ApplyGammaFunction, 1, 1, 1, 1, &kSelGamma),
    Record("gammaln", ApplyGammaFunction, 1, 1, 1, 1, &kSelGammaln),
    Record("factorial", ApplyGammaFunction, 1, 1, 1, 1, &kSelFactorial),
    Record("gammainc", gammainc, 2, 2, 1, 1),
    Record("beta", ApplyBetaFunction, 2, 2, 1, 1, &kSelBeta),
    Record("betaln", ApplyBetaFunction, 2, 2, 1, 1, &kSelBetaln),
    Record("hypot", hypot, 2, 2, 1, 1),
    Record("nthroot", nthroot, 2, 2, 1, 1),
    Record("cart2pol", ConvertCoordinates, 2, 3, 1, 3, &kSelCartToPol),
    Record("cart2sph", ConvertCoordinates, 3, 3, 1, 3, &kSelCartToSph),
    Record("pol2cart", ConvertCoordinates, 2, 3, 1, 3, &kSelPolToCart),
    Record("sph2cart", ConvertCoordinates, 3, 3, 1, 3, &kSelSphToCart),
    Record("pdf", EvaluateDistribution, 2, 4, 1, 1, &kSelPdf),
    Record("cdf", EvaluateDistribution, 2, 4, 1, 1, &kSelCdf),
    Record("icdf", EvaluateDistribution, 2, 4, 1, 1, &kSelIcdf),
    Record("random", random, 1, 20, 1, 1),
    Record("betainc", betainc, 3, 3, 1, 1),
    Record("polyval", polyval, 2, 2, 1, 1),
    Record("polyder", polyder, 1, 2, 1, 2),
    Record("polyint", polyint, 1, 2, 1, 1),
    Record("nchoosek", nchoosek, 2, 2, 1, 1),
    Record("factor", factor, 1, 1, 1, 1),
    Record("isprime", isprime, 1, 1, 1, 1),
    Record("gcd", ApplyDivisorFunction, 2, 2, 1, 1, &kSelGcd),
    Record("lcm", ApplyDivisorFunction, 2, 2, 1, 1, &kSelLcm),
    Record("ellipke", ellipke, 1, 2, 1, 2),
    Record("ellipf", ApplyEllipticFunction, 2, 2, 1, 1, &kSelEllipf),
    Record("ellipe", ApplyEllipticFunction, 2, 2, 1, 1, &kSelEllipe),
    Record("ellipj", ApplyEllipticFunction, 2, 3, 1, 3, &kSelEllipj),
    Record("ellipam", ApplyEllipticFunction, 2, 3, 1, 1, &kSelEllipam),
    Record("diln", diln, 1, 1, 1, 1),
    Marker(""),
};

}  // namespace kx
