// The response fixture's block, subplot, option and record helpers.
#include "tests/lib/control/response_fixture.h"

#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/text_kernels/numconv.h"
#include "engine/machine/text.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/control/response_options.h"
#include "tests/engine/core/engine_tables.h"

namespace kx::testing {

// Prepares an interpreter context for the generator tests and turns the flat doubles that the
// generators append back into structured records. Block, Subplot and Records share the fixture's
// storage: Block sets the list up and clears used, a generator advances used, and Records walks
// from a start offset to used. Options travel over the interpreter stack through PushOptions, and
// results come back from it through PopMatrixRows. The base set-up has to run first because the
// installs use its context.
void ResponseTest::SetUp() {
  ContextTest::SetUp();
  ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
  ASSERT_EQ(console.Install(ctx), kOk);
}

double* ResponseTest::Block(int32_t capacity) {
  // Refilling may move the storage, so a pointer from an earlier Block call must not be used
  // afterwards.
  block.assign(static_cast<size_t>(capacity), kBlockMarker);
  used = 0;
  return block.data();
}

uint8_t* ResponseTest::Subplot(const SubplotSetup& s) {
  uint8_t* sp = subplot.data();
  // All calls reuse one record, so a second Subplot call resets what earlier pointers refer to.
  // Initialisation comes before the flags and limits, which would otherwise be lost.
  InitSubplot(sp);
  int32_t flags = 0;
  if (s.logX) flags |= kScaleLogX;
  if (s.logY) flags |= kScaleLogY;
  if (s.dbY) flags |= kScaleDbY;
  WriteField(sp, kSpScaleFlags, flags);
  if (s.xLimits || s.yLimits) {
    // SetScaleLimits fixes only the axes whose pair is increasing.
    SetScaleLimits(sp, s.xLimits ? s.x0 : 1, s.xLimits ? s.x1 : 0, s.yLimits ? s.y0 : 1,
                   s.yLimits ? s.y1 : 0);
  }
  return sp;
}

std::vector<ReadRecord> ResponseTest::Records(int32_t from) const {
  std::vector<ReadRecord> out;
  int32_t at = from;
  auto whole = [](double v) {
    int32_t i = 0;
    EXPECT_TRUE(DoubleToInt32Exact(v, &i)) << v;
    return i;
  };
  while (at + 4 <= used) {
    ReadRecord r;
    r.code = whole(block[at]);
    r.id = block[at + 1];
    r.index = block[at + 2];
    r.length = whole(block[at + 3]);
    const double* p = block.data() + at + 4;
    const int32_t styleDoubles = r.code == 9 ? 4 : 8;
    r.style.assign(p, p + styleDoubles);
    const double* d = p + styleDoubles;
    if (r.code == 1 || r.code == 2) {
      r.count = whole(d[0]);
      const int32_t n = r.count;
      r.x.assign(d + 1, d + 1 + n);
      r.y.assign(d + 1 + n, d + 1 + 2 * n);
      // The third column is optional: a length of 2n + 9 means that the record carries x and y
      // only, and w stays empty.
      if (r.code == 2 && r.length == 3 * n + 9) r.w.assign(d + 1 + 2 * n, d + 1 + 3 * n);
    } else if (r.code == 9) {
      int32_t k = 0;
      // Each branch is its point count, then its x values, then its y values, and -1 ends the
      // list. Two branches of three points take 7 + 7 + 1 = 15 doubles, so with four style doubles
      // the length is 19.
      while (d[k] > 0) {
        const int32_t c = whole(d[k]);
        std::vector<std::pair<double, double>> b;
        for (int32_t i = 0; i < c; ++i) b.push_back({d[k + 1 + i], d[k + 1 + c + i]});
        r.branches.push_back(b);
        k += 1 + 2 * c;
      }
      EXPECT_EQ(d[k], -1);
      EXPECT_EQ(k + 1 + 4, r.length);
    }
    out.push_back(r);
    at += 4 + r.length;
  }
  // The walk must end exactly at used; a wrong length in some record would make it stop short or
  // overshoot.
  EXPECT_EQ(at, used);
  return out;
}

void ResponseTest::PushOptions(
    std::initializer_list<std::pair<const char*, std::vector<double>>> pairs) {
  for (const auto& [name, value] : pairs) {
    const int32_t length = static_cast<int32_t>(std::strlen(name));
    char16_t* units = nullptr;
    ASSERT_EQ(AllocCharRow(ctx, length, &units), kOk);
    for (int32_t i = 0; i < length; ++i) units[i] = static_cast<char16_t>(name[i]);
    double* data = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(value.size()), &data, nullptr), kOk);
    std::copy(value.begin(), value.end(), data);
  }
  // Names and values lie on the stack in alternating order, hence two arguments per pair.
  ASSERT_EQ(responseset(ctx, 2 * static_cast<int>(pairs.size()), 1, nullptr), kOk);
}

std::vector<std::vector<double>> ResponseTest::PopMatrixRows() {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  EXPECT_EQ(GetMatrixArg(ctx, 0, &rows, &cols, &re, &im), kOk);
  std::vector<std::vector<double>> out;
  // Values are stored row after row, so row i starts at i·cols. They are copied out before the
  // pop, after which the pointers are no longer good.
  for (int32_t i = 0; i < rows; ++i) out.emplace_back(re + int64_t{i} * cols, re + int64_t{i + 1} * cols);
  PopValues(ctx, 1);
  return out;
}

StyleRecord ResponseTest::Line() {
  StyleRecord s{};
  s.lineStyle = '_';
  s.color = {0, 0, 255, 255};
  return s;
}

StyleRecord ResponseTest::Markers() {
  StyleRecord s{};
  s.marker = 'x';
  return s;
}

StyleRecord ResponseTest::Stems() {
  StyleRecord s = Markers();
  s.marker = 'o';
  s.flags = kStyleStems;
  return s;
}

StyleRecord ResponseTest::Stairs() {
  StyleRecord s = Line();
  s.flags = kStyleStairs;
  return s;
}

std::vector<double> ResponseTest::Packed(const StyleRecord& style, bool shortForm) {
  std::vector<double> record(12, 0.0);
  PackStyleIntoRecord(style, record.data(), 0, shortForm);
  // The first four doubles are the place of the record header and are dropped; only the style part
  // is compared.
  return std::vector<double>(record.begin() + 4, record.begin() + (shortForm ? 8 : 12));
}

LtiModel ResponseTest::Tf(std::vector<double>& num, std::vector<double>& den) {
  LtiModel m{};
  m.kind = kLtiTransferFunction;
  m.num = num.data();
  m.den = den.data();
  m.numDegree = static_cast<int32_t>(num.size()) - 1;
  m.denDegree = static_cast<int32_t>(den.size()) - 1;
  return m;
}

// The model keeps pointers into the caller's vectors, which must outlive it. A null D stands for a
// system without direct feed-through.
LtiModel ResponseTest::Ss(std::vector<double>& A, std::vector<double>& B, std::vector<double>& C,
                          std::vector<double>* D, int32_t n, int32_t nu, int32_t ny) {
  LtiModel m{};
  m.kind = kLtiStateSpace;
  m.A = A.data();
  m.B = B.data();
  m.C = C.data();
  m.D = D != nullptr ? D->data() : nullptr;
  m.n = n;
  m.nu = nu;
  m.ny = ny;
  return m;
}

}  // namespace kx::testing
