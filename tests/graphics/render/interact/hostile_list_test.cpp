// The interaction over display lists as hostile as dumps make them: the
// faults the interaction fuzz target found, each pinned down by the
// smallest list that showed it. Every case must end without a sanitizer
// report and leave the interaction in a sound state.
#include <cmath>
#include <limits>

#include "tests/graphics/render/interact/mock_framework.h"

namespace kx::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class HostileList : public InteractionTest {};

// A subplot marker whose length runs past the list (or is no count at
// all) leaves the section empty: nothing is hit and a drag tracks nothing,
// where the walk used to start at 4 + INT64_MAX.
TEST_F(HostileList, MarkerLengthPastTheListLeavesTheSectionEmpty) {
  for (double length : {1e300, kInf, 9.3e18, 2147483648.0, 40.0}) {
    std::vector<double> l = {78, 0, 0, length, 0};
    Record(&l, 1, 3, 7, LinePayload({5}, {5}));
    Commit(l);
    ASSERT_TRUE(Hit(300, 170)) << length;
    EXPECT_EQ(ReadField(Ec(), kEcId), -1) << length;
    UpdateDragContext(nullptr, h(), id, 0, Sp(), false, Ec(), 300, 170);
    EXPECT_EQ(ReadField(Ec(), kEcId), -1) << length;
  }
  // A marker of no length, NaN or a negative one holds no payload: the
  // section starts right after its header.
  for (double length : {kNaN, -1.0, -1e300}) {
    std::vector<double> l = {78, 0, 0, length};
    Record(&l, 1, 3, 7, LinePayload({5}, {5}));
    Commit(l);
    ASSERT_TRUE(Hit(300, 170)) << length;
    EXPECT_EQ(ReadField(Ec(), kEcId), 3) << length;
  }
}

// A Bode record (21, 22; discrete 25, 26 with the sampling time first)
// whose coefficient counts saturate is skipped: the counts are checked
// against the payload one by one, where their sum used to overflow.
TEST_F(HostileList, BodeCountsThatDoNotFitAreSkipped) {
  const struct {
    double code, m, k;
  } cases[] = {{21, 1e300, 1e300}, {22, 9.3e18, 9.3e18}, {21, 1e300, 0}, {21, 0, kInf},
               {25, 1e300, 1e300}, {26, 3, 1e300}};
  for (const auto& c : cases) {
    std::vector<double> l;
    Marker(&l, 0);
    std::vector<double> payload = {c.m, c.k, 1, 1, 1, 1};
    if (c.code >= 25) payload.insert(payload.begin(), 0.1);
    Record(&l, c.code, 1, 1, payload);
    Commit(l);
    ASSERT_TRUE(Hit(300, 170)) << c.code << " " << c.m << " " << c.k;
    EXPECT_EQ(ReadField(Ec(), kEcId), -1) << c.code << " " << c.m << " " << c.k;
  }
  // Counts that fit are used: 1 / 1 has magnitude 1 everywhere, y = 1 is
  // pixel 290.
  std::vector<double> l;
  Marker(&l, 0);
  Record(&l, 21, 5, 1, {0, 0, 1, 1});
  Commit(l);
  ASSERT_TRUE(Hit(300, 290));
  EXPECT_EQ(ReadField(Ec(), kEcId), 5);
}

}  // namespace
}  // namespace kx::testing
