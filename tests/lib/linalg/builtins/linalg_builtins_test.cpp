// The core linear-algebra builtins at the level of their handlers: the
// error codes that share an identifier (kErrWrongType passed on or turned into kErrWrongArgType),
// work space counted in 64 bits and refused with kErrDataOverflow when the free space is
// short (the arguments stay where they were), and the table's records.
#include "lib/linalg/builtins/linalg_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/linalg/partial_sums.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "tests/lib/linalg/builtin_fixture.h"

namespace kx {
namespace {

using Handler = Status (*)(InterpreterContext*, int, int, void*);

using LinalgBuiltinTest = testing::BuiltinTest;

TEST_F(LinalgBuiltinTest, ATextArgumentGives46Or47AsEachBuiltinSays) {
  struct Case {
    const char* name;
    Handler handler;
    Status status;
  };
  const Case cases[] = {
      {"eig", eig, kErrWrongArgType},     {"cond", cond, kErrWrongArgType},
      {"svd", svd, kErrWrongArgType},     {"rank", rank, kErrWrongArgType},
      {"pinv", pinv, kErrWrongArgType},   {"orth", orth, kErrWrongArgType},
      {"norm", norm, kErrWrongType},      {"expm", expm, kErrWrongArgType},
      {"lu", lu, kErrWrongArgType},       {"chol", chol, kErrWrongArgType},
      {"hess", hess, kErrWrongArgType},   {"balance", balance, kErrWrongArgType},
      {"householder", householder, kErrWrongArgType},
      {"qr", qr, kErrWrongType},          {"schur", schur, kErrWrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushText("ab");
    EXPECT_EQ(c.handler(ctx, 1, 1, nullptr), c.status);
    PopValues(ctx, Depth());
  }
}

TEST_F(LinalgBuiltinTest, ShortWorkSpaceGives3AndLeavesTheArgument) {
  const std::vector<double> a = {4, 1, 0, 1, 3, 1, 0, 1, 2};
  struct Case {
    const char* name;
    Handler handler;
    int nargout;
  };
  // Each needs more than the 12 cells left after the argument.
  const Case cases[] = {{"svd", svd, 3}, {"pinv", pinv, 1}, {"expm", expm, 1},
                        {"eig", eig, 2}, {"sqrtm", ApplyMatrixFunction, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeaveFree(9 + 12);
    PushMatrix(3, 3, a);
    const int depth = Depth();
    void* selector = const_cast<char*>(&kSqrtmSelector);
    EXPECT_EQ(c.handler(ctx, 1, c.nargout, selector), kErrDataOverflow);
    // Outputs pushed before the refusal lie above the untouched argument.
    ASSERT_GE(Depth(), depth);
    EXPECT_EQ(std::memcmp(DataAt(ctx, Depth() - depth), a.data(), a.size() * sizeof(double)), 0);
    PopValues(ctx, Depth());
  }
}

TEST_F(LinalgBuiltinTest, ScratchRequestsAreCountedIn64Bits) {
  double* start = nullptr;
  EXPECT_EQ(ReserveScratchCells(ctx, int64_t{1} << 33, &start), kErrDataOverflow);
  EXPECT_EQ(start, nullptr);
  EXPECT_EQ(ReserveScratchCells(ctx, -5, &start), kOk);
  EXPECT_EQ(ReserveScratchCells(ctx, FreeDataCells(ctx), &start), kOk);
}

// norm of a vector (and the Frobenius norm) sums its squares in partial
// sums, as dot does, and takes the sum again with the elements scaled only
// when squares of the largest would leave the double range: a vector
// multiplied by a power of two far out of range has the norm multiplied by
// it exactly, short vectors (one accumulator) and long ones alike, real and
// complex; NaN and Inf pass through; a real vector's norm is the root of
// its dot product with itself to the last bit.
TEST_F(LinalgBuiltinTest, VectorTwoNormScalesOnlyOutOfRangeAndMatchesTheDotProduct) {
  auto normOf = [&](const std::vector<double>& re, const std::vector<double>& im, double factor,
                    const char* selection) {
    double* r = nullptr;
    double* i = nullptr;
    const auto n = static_cast<int32_t>(re.size());
    EXPECT_EQ(AllocMatrix(ctx, n, 1, &r, im.empty() ? nullptr : &i), kOk);
    for (int32_t k = 0; k < n; ++k) {
      r[k] = re[static_cast<size_t>(k)] * factor;
      if (i != nullptr) i[k] = im[static_cast<size_t>(k)] * factor;
    }
    int nargin = 1;
    if (selection != nullptr) {
      PushText(selection);
      nargin = 2;
    }
    EXPECT_EQ(norm(ctx, nargin, 1, nullptr), kOk);
    const double result = DataAt(ctx, 0)[0];
    PopValues(ctx, Depth());
    return result;
  };
  for (int32_t n : {5, 63, 64, 65, 1001}) {
    // Elements in (-1, 1), the largest magnitude in [0.5, 1).
    std::vector<double> re(static_cast<size_t>(n));
    std::vector<double> im(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      re[static_cast<size_t>(k)] = std::fmod((k + 1) * 0.6180339887498949, 1.0) - 0.5;
      im[static_cast<size_t>(k)] = std::fmod((k + 1) * 0.7548776662466927, 1.0) - 0.5;
    }
    re[0] = 0.75;
    for (bool complex : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (complex ? " complex" : " real"));
      const std::vector<double> imag = complex ? im : std::vector<double>{};
      const double plain = normOf(re, imag, 1.0, nullptr);
      EXPECT_EQ(normOf(re, imag, 1.0, "fro"), plain);
      if (!complex) {
        EXPECT_EQ(plain, std::sqrt(ContiguousDot(re.data(), re.data(), n)));
      }
      for (double power : {0x1p600, 0x1p-600, 0x1p900, 0x1p-470}) {
        EXPECT_EQ(normOf(re, imag, power, nullptr), plain * power) << power;
      }
      std::vector<double> special = re;
      special[static_cast<size_t>(n / 2)] = std::numeric_limits<double>::infinity();
      EXPECT_EQ(normOf(special, imag, 1.0, nullptr), std::numeric_limits<double>::infinity());
      special[static_cast<size_t>(n - 1)] = std::numeric_limits<double>::quiet_NaN();
      EXPECT_TRUE(std::isnan(normOf(special, imag, 0x1p600, nullptr)));
    }
  }
}

// Vector 2-norms with exact answers on awkward inputs, as rows and as
// columns, short (one accumulator) and padded with zeros past the partial
// sums' threshold and the vector width: subnormal and far-out elements
// (scaled), signed zeros, NaN and the infinities, the largest doubles.
TEST_F(LinalgBuiltinTest, VectorTwoNormOfAwkwardElements) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double big = std::numeric_limits<double>::max();
  struct NormCase {
    const char* name;
    std::vector<double> re;
    std::vector<double> im;  // empty: real
    double expected;
  };
  const NormCase cases[] = {
      {"3 and 4", {3, -4}, {}, 5},
      {"subnormal 3 and 4", {3 * 0x1p-1074, -4 * 0x1p-1074}, {}, 5 * 0x1p-1074},
      {"subnormal 3 + 4i", {3 * 0x1p-1074}, {-4 * 0x1p-1074}, 5 * 0x1p-1074},
      {"sixteen tiny powers of two", std::vector<double>(16, 0x1p-600), {}, 0x1p-598},
      {"sixty-four huge powers of two", std::vector<double>(64, -0x1p600), {}, 0x1p603},
      {"negative zeros", {-0.0, -0.0, -0.0}, {-0.0, 0.0, -0.0}, 0.0},
      {"an infinity", {1, -inf, 2}, {}, inf},
      {"an imaginary infinity", {1, 0}, {0, inf}, inf},
      {"NaN beside an infinity", {inf, nan}, {}, nan},
      {"NaN among huge elements", {0x1p900, nan, 0x1p900}, {}, nan},
      {"the largest doubles overflow", {big, big}, {}, inf},
      {"a thousand and one ones", std::vector<double>(1001, 1.0), {}, std::sqrt(1001.0)},
  };
  auto normOf = [&](int32_t rows, int32_t cols, const std::vector<double>& re,
                    const std::vector<double>& im) {
    double* r = nullptr;
    double* i = nullptr;
    EXPECT_EQ(AllocMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i), kOk);
    std::memcpy(r, re.data(), re.size() * sizeof(double));
    if (i != nullptr) std::memcpy(i, im.data(), im.size() * sizeof(double));
    EXPECT_EQ(norm(ctx, 1, 1, nullptr), kOk);
    const double result = DataAt(ctx, 0)[0];
    PopValues(ctx, Depth());
    return result;
  };
  auto same = [](double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
  };
  for (const NormCase& c : cases) {
    for (size_t padding : {size_t{0}, size_t{69}}) {
      SCOPED_TRACE(std::string(c.name) + (padding > 0 ? ", padded" : ""));
      std::vector<double> re = c.re;
      std::vector<double> im = c.im;
      re.insert(re.end(), padding, 0.0);
      if (!im.empty()) im.insert(im.end(), padding, 0.0);
      const auto n = static_cast<int32_t>(re.size());
      EXPECT_PRED2(same, normOf(1, n, re, im), c.expected);
      EXPECT_PRED2(same, normOf(n, 1, re, im), c.expected);
    }
  }
}

TEST(LinalgBuiltinTable, TwentyFourRecordsAfterTheTrustedGroup) {
  EXPECT_TRUE(BuiltinNameEquals(&kLinalgBuiltinTable[0], "!ZPA"));
  const char* names[] = {"eig",  "svd",  "rank", "cond",  "pinv", "orth",  "null", "norm",
                         "expm", "sqrtm", "logm", "funm", "care", "dare",  "lyap", "dlyap",
                         "lu",   "chol", "qr",   "hess",  "schur", "householder",
                         "householderapply", "balance"};
  int k = 1;
  for (const char* name : names) {
    EXPECT_TRUE(BuiltinNameEquals(&kLinalgBuiltinTable[k], name)) << name;
    EXPECT_NE(kLinalgBuiltinTable[k].handler.function, nullptr) << name;
    ++k;
  }
  EXPECT_EQ(kLinalgBuiltinTable[k].name[0], '\0');
  // rank, pinv, orth and null accept the named argument tol=.
  for (int i : {3, 5, 6, 7}) EXPECT_EQ(kLinalgBuiltinTable[i].maxIn, kNamedArgsAccepted);
}

}  // namespace
}  // namespace kx
