// The builtin table of the numerical library, installed right after the
// array table. The order of the records is part of the format of compiled
// code and of context images: append, never reorder.
#include <cstddef>

#include "engine/core/builtin_records.h"
#include "engine/text/dump.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/quaternion_builtins.h"
#include "lib/numeric/rk_tableaux.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

namespace {

// Builds one table entry from a string literal, whose array length N is deduced and includes the
// terminating null. The four numbers are minimum and maximum inputs, then minimum and maximum
// outputs: interp1 with 2, 5, 1, 1 takes two to five inputs and gives one output. The selector
// comes after these limits, whereas the TableRecord entries of the same table take it directly
// after the handler, so arguments cannot be copied from one form to the other unchanged.
template <size_t N>
constexpr BuiltinRecord Record(const char (&name)[N], BuiltinHandler handler, uint8_t minIn,
                               uint8_t maxIn, uint8_t minOut, uint8_t maxOut,
                               const char* selector = nullptr, int32_t kind = 0) {
  // N counts the terminating null, so "nchoosek" has N = 9 for eight characters. The check is made
  // for each name length at compile time, so a name that is too long stops the build instead of
  // being cut short or written past the field.
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  // Value initialisation gives every field a defined value before the assignments below. The name
  // depends on it: the copy loop leaves out the terminator, and the bytes after the last character
  // are not written again.
  BuiltinRecord r{};
  // Only the function member is set here. The "+dump" hook has another signature, so its entry is
  // made by MakeDumpHookRecord and not by this helper. Markers store a null handler through this
  // same line.
  r.handler.function = handler;
  // The user-data word is a plain void pointer, as in the handlers' signature, so the const of the
  // selector has to be cast away. The selectors are constants, and writing through this pointer
  // would be undefined behaviour; handlers may only read it. What is stored is the address of the
  // selector and not its letter, so the selector must live as long as the table, which the
  // namespace-scope constants in the headers do. Letters repeat between families: 'f' stands for
  // factorial, ellipf and the forward FFT, and has a meaning only together with the handler beside
  // it.
  r.userData = const_cast<char*>(selector);
  // The kind is 0 for ordinary functions such as gcd, 1 for quaternion methods and -1 for the
  // class functions quaternion, isquaternion and rpy2q.
  r.kind = kind;
  // Comparing i + 1 with N stops before the terminating null: "fft" has N = 4 and copies i = 0, 1
  // and 2. The empty name of the last marker has N = 1 and copies nothing.
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  // The limits are uint8_t, so each value given to a record must lie between 0 and 255; a larger
  // one would be narrowed on the way in. They have to agree with what the handler reads: nchoosek
  // ignores its input count and takes two arguments from the stack, which is why its record says
  // 2, 2.
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

// Builds an entry that names a place in the table and not a builtin. "!ZPA" opens the numeric
// group, "!quaternion" opens the class group, and the empty name is the last entry of the table,
// whose declaration in the header gives no length. Markers take up positions like other records,
// so adding or removing one shifts the records behind it.
template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  // The null handler means that a marker must not be called. Going through Record applies the same
  // name length check and leaves the selector null and the kind 0.
  return Record(name, nullptr, 0, 0, 0, 0);
}

// Records of the quaternion class: class functions (kind -1) and methods
// (kind 1).
constexpr int32_t kClassFunction = -1;
// Method fills this value in by itself, and the dump hook entry passes it explicitly. Class
// functions have no such helper: they call Record with kClassFunction, and must write out a null
// selector because the kind comes after it.
constexpr int32_t kMethod = 1;

// Builds the entry of a quaternion method, so that the kind cannot be forgotten in the long list
// below. The input limits count the quaternion operand itself: conj has 1, 1 and plus has 2, 2.
// Many methods share a handler, such as QuaternionUnaryMethod for conj, exp and sqrt, and there
// the selector has to be given, since it is what tells them apart.
template <size_t N>
constexpr BuiltinRecord Method(const char (&name)[N], BuiltinHandler handler, uint8_t minIn,
                               uint8_t maxIn, uint8_t minOut, uint8_t maxOut,
                               const char* selector = nullptr) {
  // The selector is handed on even when it is null, as for qslerp, which has a handler of its own,
  // because kMethod must land in the parameter behind it.
  return Record(name, handler, minIn, maxIn, minOut, maxOut, selector, kMethod);
}

}  // namespace

// The "+dump" hook record holds a hook of another signature, which makes
// this table's initialisation dynamic (it still happens before main).
const BuiltinRecord kNumericBuiltinTable[] = {
    Marker("!ZPA"),
    // Optimisation, root finding, linear programming, quadrature, ODEs.
    TableRecord("optimset", optimset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("fminsearch", NelderMeadSolver, &kFminsearchSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("fsolve", NelderMeadSolver, &kFsolveSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("lsqnonlin", NelderMeadSolver, &kLsqnonlinSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("lsqcurvefit", NelderMeadSolver, &kLsqcurvefitSelector, 4, kNamedArgsAccepted, 1, 3),
    TableRecord("fmincon", NelderMeadSolver, &kFminconSelector, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("fminbnd", fminbnd, nullptr, 2, kNamedArgsAccepted, 1, 3),
    TableRecord("fzero", fzero, nullptr, 2, kNamedArgsAccepted, 1, 1),
    TableRecord("linprog", linprog, nullptr, 3, 5, 1, 1),
    TableRecord("quad", quad, nullptr, 3, kUnboundedArgs, 1, 1),
    TableRecord("integral", integral, nullptr, 3, kNamedArgsAccepted, 1, 1),
    TableRecord("odeset", odeset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("ode45", RungeKuttaSolver, kDormandPrince45, 3, kNamedArgsAccepted, 0, 5),
    TableRecord("ode23", RungeKuttaSolver, kBogackiShampine23, 3, kNamedArgsAccepted, 0, 5),
    TableRecord("ode23s", ode23s, nullptr, 3, kNamedArgsAccepted, 0, 5),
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
    Record("roots", roots, 1, 2, 1, 1),
    Record("poly", poly, 1, 1, 1, 1),
    Record("delaunayn", delaunayn, 1, 1, 1, 2),
    Record("delaunay", delaunay, 2, 2, 1, 2),
    Record("voronoin", voronoin, 1, 1, 1, 2),
    Record("voronoi", voronoi, 2, 2, 1, 2),
    Record("tsearchn", tsearchn, 3, 3, 1, 2),
    Record("griddatan", griddatan, 3, 4, 1, 1),
    Record("tsearch", LocateInPlane, 5, 5, 1, 1, &kSelTsearch),
    Record("griddata", LocateInPlane, 5, 6, 1, 1, &kSelGriddata),
    // The quaternion class, a group of its own.
    Marker("!quaternion"),
    Record("quaternion", quaternion, 0, 4, 1, 1, nullptr, kClassFunction),
    Method("abs", QuaternionPartMethod, 1, 1, 1, 1, &kQuatSelAbs),
    Method("beginning", QuaternionIndexBound, 3, 3, 1, 1, &kQuatSelBeginning),
    Method("cat", QuaternionConcatenate, 1, 64, 1, 1, &kQuatSelCat),
    Method("q2str", DisplayQuaternion, 1, 1, 1, 1),
    Method("conj", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelConj),
    Method("cos", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelCos),
    Method("ctranspose", QuaternionComponentwise, 1, 1, 1, 1, &kQuatSelCtranspose),
    Method("cumsum", QuaternionComponentwise, 1, 2, 1, 1, &kQuatSelCumsum),
    Method("diff", QuaternionComponentwise, 1, 3, 1, 1, &kQuatSelDiff),
    Method("disp", DisplayQuaternion, 1, 1, 0, 0),
    Method("double", ConvertQuaternionToDouble, 1, 1, 1, 1),
    Method("eq", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelEq),
    Method("end", QuaternionIndexBound, 3, 3, 1, 1, &kQuatSelEnd),
    Method("exp", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelExp),
    Method("flipdim", QuaternionComponentwise, 2, 2, 1, 1, &kQuatSelFlipdim),
    Method("fliplr", QuaternionComponentwise, 1, 1, 1, 1, &kQuatSelFliplr),
    Method("flipud", QuaternionComponentwise, 1, 1, 1, 1, &kQuatSelFlipud),
    Method("horzcat", QuaternionConcatenate, 1, 64, 1, 1, &kQuatSelHorzcat),
    Method("ipermute", QuaternionComponentwise, 2, 2, 1, 1, &kQuatSelIpermute),
    Method("isempty", QuaternionSizeQuery, 1, 1, 1, 1, &kQuatSelIsempty),
    Record("isquaternion", isquaternion, 1, 1, 1, 1, nullptr, kClassFunction),
    Method("ldivide", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelLdivide),
    Method("length", QuaternionSizeQuery, 1, 1, 1, 1, &kQuatSelLength),
    Method("log", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelLog),
    Method("mean", QuaternionComponentwise, 1, 2, 1, 1, &kQuatSelMean),
    Method("minus", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelMinus),
    Method("mldivide", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelMldivide),
    Method("mpower", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelMpower),
    Method("mrdivide", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelMrdivide),
    Method("mtimes", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelMtimes),
    Method("ndims", QuaternionSizeQuery, 1, 1, 1, 1, &kQuatSelNdims),
    Method("ne", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelNe),
    Method("numel", QuaternionSizeQuery, 1, 1, 1, 1, &kQuatSelNumel),
    Method("permute", QuaternionComponentwise, 2, 2, 1, 1, &kQuatSelPermute),
    Method("plus", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelPlus),
    Method("power", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelPower),
    Method("q2mat", q2mat, 1, 1, 1, 1),
    Method("q2rpy", q2rpy, 1, 1, 1, 3),
    Method("qimag", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelQimag),
    Method("qinv", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelQinv),
    Method("qnorm", QuaternionPartMethod, 1, 1, 1, 1, &kQuatSelQnorm),
    Method("qslerp", qslerp, 3, 3, 1, 1),
    Method("real", QuaternionPartMethod, 1, 1, 1, 1, &kQuatSelReal),
    Method("rdivide", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelRdivide),
    Method("repmat", QuaternionComponentwise, 2, 3, 1, 1, &kQuatSelRepmat),
    Method("reshape", QuaternionComponentwise, 1, 17, 1, 1, &kQuatSelReshape),
    Method("rot90", QuaternionComponentwise, 1, 2, 1, 1, &kQuatSelRot90),
    Record("rpy2q", rpy2q, 3, 3, 1, 1, nullptr, kClassFunction),
    Method("sign", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelSign),
    Method("sin", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelSin),
    Method("size", QuaternionSizeQuery, 1, 2, 1, 2, &kQuatSelSize),
    Method("sqrt", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelSqrt),
    Method("squeeze", QuaternionComponentwise, 1, 1, 1, 1, &kQuatSelSqueeze),
    Method("subsasgn", QuaternionSubsasgn, 3, 3, 1, 1),
    Method("subsref", QuaternionSubsref, 2, 2, 1, 1),
    Method("sum", QuaternionComponentwise, 1, 2, 1, 1, &kQuatSelSum),
    Method("times", QuaternionBinaryMethod, 2, 2, 1, 1, &kQuatSelTimes),
    Method("transpose", QuaternionComponentwise, 1, 1, 1, 1, &kQuatSelTranspose),
    Method("uminus", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelUminus),
    Method("uplus", QuaternionUnaryMethod, 1, 1, 1, 1, &kQuatSelUplus),
    Method("vertcat", QuaternionConcatenate, 1, 64, 1, 1, &kQuatSelVertcat),
    MakeDumpHookRecord(false, DumpQuaternion, nullptr, kMethod),
    Marker(""),
};

}  // namespace kx
