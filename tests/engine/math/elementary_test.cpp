// Accuracy and sameness of the elementary functions: every result within one
// step of the correctly rounded value (MPFR's), and the single-value path,
// the array path and every vector width giving the same bits.
#include "engine/math/elementary.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

using F = ElementaryFunction;

constexpr F kFunctions[] = {F::kSin, F::kCos, F::kExp, F::kLog};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* Name(F f) {
  switch (f) {
    case F::kSin: return "sin";
    case F::kCos: return "cos";
    case F::kExp: return "exp";
    default: return "log";
  }
}

// The correctly rounded double of f(x), subnormal results included.
class Reference {
 public:
  Reference() {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_init2(x_, 53);
    mpfr_init2(y_, 53);
  }
  ~Reference() {
    mpfr_clear(x_);
    mpfr_clear(y_);
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  double operator()(F f, double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    int t = 0;
    switch (f) {
      case F::kSin: t = mpfr_sin(y_, x_, MPFR_RNDN); break;
      case F::kCos: t = mpfr_cos(y_, x_, MPFR_RNDN); break;
      case F::kExp: t = mpfr_exp(y_, x_, MPFR_RNDN); break;
      default: t = mpfr_log(y_, x_, MPFR_RNDN); break;
    }
    mpfr_subnormalize(y_, t, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }

 private:
  mpfr_t x_;
  mpfr_t y_;
};

// Doubles in the order of their values as integers: the distance of two
// finite results is the number of steps between them.
int64_t Ordered(double d) {
  const auto i = std::bit_cast<int64_t>(d);
  return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
}

uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

// Steps from the reference; 0 when both are the same infinity, zero or NaN.
int64_t Steps(double got, double want) {
  if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got) ? 0 : -1;
  if (std::isinf(want) || std::isinf(got)) return got == want ? 0 : -1;
  const int64_t d = Ordered(got) - Ordered(want);
  return d < 0 ? -d : d;
}

// The double nearest k·π/2 and its neighbours one and two steps away.
void AddNearHalfPiMultiples(double k, std::vector<double>* out) {
  mpfr_t pi;
  mpfr_init2(pi, 200);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_mul_d(pi, pi, k / 2, MPFR_RNDN);
  const double x = mpfr_get_d(pi, MPFR_RNDN);
  mpfr_clear(pi);
  double below = x;
  double above = x;
  out->push_back(x);
  for (int i = 0; i < 2; ++i) {
    below = std::nextafter(below, -kInf);
    above = std::nextafter(above, kInf);
    out->push_back(below);
    out->push_back(above);
  }
}

std::vector<double> HardArguments(F f) {
  std::vector<double> x = {0.0,     -0.0,     kInf,    -kInf,         kNaN,   -kNaN,
                           DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX,      5e-324, -5e-324,
                           2.2250738585072009e-308,   1e-300,        1e300,  1.0,
                           -1.0,    0.5,      2.0,     std::nextafter(1.0, 0.0),
                           std::nextafter(1.0, 2.0)};
  switch (f) {
    case F::kSin:
    case F::kCos:
      for (double k : {1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 100.0, 1001.0, 1e5, 1e8 + 1, 1e15, 1e22}) {
        AddNearHalfPiMultiples(k, &x);
        AddNearHalfPiMultiples(-k, &x);
      }
      // Known hard reductions: the worst case of the double range, the
      // nearest doubles to multiples of π among the integers, powers of ten.
      for (double v : {5.319372648326541e+255, 355.0, 103993.0, 104348.0, 208341.0, 1e22,
                       1e23, 1e100, 1e200, 0x1p1023, 0x1.fffffffffffffp1023, 0x1p-1022,
                       0x1p-26, 0x1p-27, 1e-8, 3.1415926535897931, 6.2831853071795862}) {
        x.push_back(v);
        x.push_back(-v);
      }
      break;
    case F::kExp:
      for (double v : {709.782712893384, 709.7827128933841, 709.78271114955745, 709.7827120,
                       709.79, 710.0, 1000.0, -708.3964185322641, -708.4, -709.0,
                       -744.44007192138126, -745.13321910194110, -745.1332191019412, -745.2,
                       -1000.0, 0.34657359027997264, -0.34657359027997264, 1e-16, -1e-16,
                       88.72283905206835, 0x1p-1074, 20.0, -20.0, 1.0000000000000002e-5}) {
        x.push_back(v);
      }
      break;
    case F::kLog:
      for (double v : {2.718281828459045, 2.7182818284590455, 10.0, 0.1, 0.9999999999999999,
                       1.0000000000000002, 1.0000001, 0.9999999, 4.9406564584124654e-324,
                       1e-310, 0x1.fffffffffffffp-1023, 0x1p-1074, 1e-200, 1e200, 3.0,
                       0.70710678118654746, 1.4142135623730951}) {
        x.push_back(v);
      }
      break;
  }
  return x;
}

// Random arguments where each function's values vary: sines and cosines
// mostly within a few thousand, a share of them over the whole range;
// exponentials over the range whose results are neither 0 nor Inf;
// logarithms over every binade, subnormals included.
std::vector<double> RandomArguments(F f, size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(count);
  for (double& v : x) {
    const double u = unit(random);
    const double sign = random() & 1 ? 1.0 : -1.0;
    switch (f) {
      case F::kSin:
      case F::kCos:
        if (random() % 8 == 0) {
          v = sign * std::ldexp(0.5 + u / 2, static_cast<int>(random() % 2100) - 1074);
        } else {
          v = sign * std::ldexp(u, static_cast<int>(random() % 16) - 3);
        }
        break;
      case F::kExp: v = -745.0 + u * 1454.7; break;
      default: v = std::ldexp(0.5 + u / 2, static_cast<int>(random() % 2098) - 1073); break;
    }
  }
  return x;
}

// Every result within one step of the correctly rounded value.
void ExpectAccurate(F f, const std::vector<double>& x, const std::vector<double>& got) {
  Reference reference;
  int64_t worst = 0;
  int reported = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double want = reference(f, x[i]);
    const int64_t steps = Steps(got[i], want);
    if ((steps < 0 || steps > 1) && reported++ < 10) {
      ADD_FAILURE() << Name(f) << "(" << std::hexfloat << x[i] << ") = " << got[i]
                    << ", correctly rounded " << want;
    }
    if (steps > worst) worst = steps;
  }
  EXPECT_LE(worst, 1) << Name(f);
}

// The same bits from one value at a time, the array path and every vector
// width this processor runs, with the array at several offsets.
void ExpectSameBits(F f, const std::vector<double>& x) {
  std::vector<double> single(x.size());
  for (size_t i = 0; i < x.size(); ++i) single[i] = ElementaryValue(f, x[i]);
  const auto n = static_cast<int64_t>(x.size());
  for (int lanes : {0, 1, 2, 4, 8}) {
    for (int64_t offset : {0, 1, 3}) {
      if (offset >= n) continue;
      std::vector<double> got(x.size(), 7.0);
      if (lanes == 0) {
        ElementaryArray(f, x.data() + offset, got.data() + offset, n - offset);
      } else if (!ElementaryArrayWithLanes(f, lanes, x.data() + offset, got.data() + offset,
                                           n - offset)) {
        continue;  // no such form here
      }
      int reported = 0;
      for (int64_t i = offset; i < n; ++i) {
        if (Bits(got[i]) != Bits(single[i]) && reported++ < 5) {
          ADD_FAILURE() << Name(f) << "(" << std::hexfloat << x[i] << "): " << got[i]
                        << " with " << lanes << " lanes, offset " << offset << ", " << single[i]
                        << " alone";
        }
      }
    }
  }
}

TEST(Elementary, KernelsAreLoaded) {
  // Without the library the C library serves: still accurate and the same
  // on every path, but not at vector speed.
  EXPECT_TRUE(ElementaryKernelsLoaded()) << "libsleef3 missing";
}

TEST(Elementary, HardArgumentsWithinOneStepOnEveryPath) {
  for (F f : kFunctions) {
    const std::vector<double> x = HardArguments(f);
    std::vector<double> got(x.size());
    ElementaryArray(f, x.data(), got.data(), static_cast<int64_t>(x.size()));
    ExpectAccurate(f, x, got);
    ExpectSameBits(f, x);
  }
}

TEST(Elementary, RandomArgumentsWithinOneStepOnEveryPath) {
  // A quarter of a million arguments for each of the four functions.
  for (F f : kFunctions) {
    const std::vector<double> x = RandomArguments(f, 250000, 1234 + static_cast<int>(f));
    std::vector<double> got(x.size());
    ElementaryArray(f, x.data(), got.data(), static_cast<int64_t>(x.size()));
    ExpectAccurate(f, x, got);
    ExpectSameBits(f, x);
  }
}

TEST(Elementary, ValueDoesNotDependOnItsPlaceInTheArray) {
  // The same argument at every place of arrays of every length up to two
  // vectors of the widest form, the rest of the array other values.
  const double probes[] = {1e22, 0.7853981633974483, -3.5, 1e-310, 700.5};
  for (F f : kFunctions) {
    for (double p : probes) {
      const double alone = ElementaryValue(f, p);
      for (int64_t length = 1; length <= 17; ++length) {
        for (int64_t at = 0; at < length; ++at) {
          std::vector<double> x(static_cast<size_t>(length), 0.25 * static_cast<double>(at + 1));
          x[static_cast<size_t>(at)] = p;
          ElementaryArray(f, x.data(), x.data(), length);  // in place
          ASSERT_EQ(Bits(x[static_cast<size_t>(at)]), Bits(alone))
              << Name(f) << "(" << p << ") at " << at << " of " << length;
        }
      }
    }
  }
}

// The exponential's own kernel errs by at most 0.51 steps, so it rounds
// correctly except within a hundredth of a step of a halfway point: e itself
// and the exponentials of integers and of random arguments, subnormal
// results included, measured in fractions of a step against MPFR.
TEST(Elementary, ExponentialWithinAHundredthOfCorrectRounding) {
  std::vector<double> x = RandomArguments(F::kExp, 250000, 99);
  for (int i = -745; i <= 709; ++i) x.push_back(i);
  std::vector<double> got(x.size());
  ElementaryArray(F::kExp, x.data(), got.data(), static_cast<int64_t>(x.size()));
  mpfr_t exact;
  mpfr_t argument;
  mpfr_init2(exact, 160);
  mpfr_init2(argument, 53);
  double worst = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (got[i] == 0 || std::isinf(got[i])) continue;  // the table of hard arguments has these
    mpfr_set_d(argument, x[i], MPFR_RNDN);
    mpfr_exp(exact, argument, MPFR_RNDN);
    mpfr_sub_d(exact, exact, got[i], MPFR_RNDN);
    const double step = std::nextafter(got[i], kInf) - got[i];
    const double error = std::fabs(mpfr_get_d(exact, MPFR_RNDN)) / step;
    if (error > worst) worst = error;
    if (error > 0.51) ADD_FAILURE() << "exp(" << std::hexfloat << x[i] << ") = " << got[i];
  }
  mpfr_clear(exact);
  mpfr_clear(argument);
  EXPECT_LE(worst, 0.51);
  const double e = 0x1.5bf0a8b145769p+1;  // the double nearest e
  EXPECT_EQ(Bits(ElementaryExp(1.0)), Bits(e));
  double lane[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  ElementaryArray(F::kExp, lane, lane, 9);
  for (double v : lane) EXPECT_EQ(Bits(v), Bits(e));
}

TEST(Elementary, NaNResultsAreTheArgumentOrTheDefaultNaN) {
  const double payload = std::bit_cast<double>(uint64_t{0x7FF8000000000123});
  const double signaling = std::bit_cast<double>(uint64_t{0x7FF4000000000456});
  const uint64_t quietedSignaling = 0x7FFC000000000456;
  const uint64_t defaultNaN = 0xFFF8000000000000;
  struct Case {
    F f;
    double x;
    uint64_t bits;
  };
  const Case cases[] = {
      {F::kSin, payload, Bits(payload)}, {F::kCos, signaling, quietedSignaling},
      {F::kExp, payload, Bits(payload)}, {F::kLog, signaling, quietedSignaling},
      {F::kSin, kInf, defaultNaN},       {F::kCos, -kInf, defaultNaN},
      {F::kLog, -1.0, defaultNaN},       {F::kLog, -kInf, defaultNaN},
      {F::kLog, -5e-324, defaultNaN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(ElementaryValue(c.f, c.x)), c.bits) << Name(c.f) << " " << c.x;
    double lane[3] = {1.0, c.x, 2.0};
    ElementaryArray(c.f, lane, lane, 3);
    EXPECT_EQ(Bits(lane[1]), c.bits) << Name(c.f) << " " << c.x << " in an array";
  }
}

}  // namespace
}  // namespace kx
