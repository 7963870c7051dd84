// Element access to long containers held in variables: reading element k
// of a list, cell array or structure array visits a few element records
// whatever k and the container's length (the count of records visited by
// container walks shows it), and the values read stay right while the
// containers change between reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/values/element_index.h"
#include "lib/tables/core_builtins.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

class ElementAccessTest : public RuntimeTest {
 protected:
  // cellfun, arrayfun and map come with the library's tables.
  ElementAccessTest() { installTables = &InstallCoreBuiltinTables; }

  // Records visited while the command line runs.
  int64_t VisitsOf(const std::string& line) {
    const int64_t before = ContainerRecordVisits();
    EXPECT_EQ(Run(line), kOk) << line;
    return ContainerRecordVisits() - before;
  }
};

// A read visits at most this many records: the record of the element, a
// few more on the way down, and no walk over the elements before it.
constexpr int64_t kFewVisits = 8;

TEST_F(ElementAccessTest, ReadingOneElementVisitsFewRecordsWhateverTheLength) {
  for (const int n : {1000, 8000}) {
    const std::string size = std::to_string(n);
    ASSERT_EQ(
        Run("c = num2cell(1:" + size + "); L = num2list(1:" + size + "); s = structarray('a', c);"),
        kOk);
    // The first reads table each container once: a walk over its records.
    EXPECT_GE(VisitsOf("x = c{1}; y = L{1}; z = s(1).a;"), int64_t{n});
    for (const int k : {1, 2, n / 2, n - 1, n}) {
      const std::string at = std::to_string(k);
      SCOPED_TRACE("n = " + size + ", k = " + at);
      EXPECT_LE(VisitsOf("x = c{" + at + "};"), kFewVisits);
      EXPECT_EQ(Value("x"), k);
      EXPECT_LE(VisitsOf("x = c(" + at + ");"), kFewVisits);
      EXPECT_EQ(Value("x{1}"), k);
      EXPECT_LE(VisitsOf("x = L{" + at + "};"), kFewVisits);
      EXPECT_EQ(Value("x"), k);
      EXPECT_LE(VisitsOf("x = s(" + at + ").a;"), kFewVisits);
      EXPECT_EQ(Value("x"), k);
    }
  }
}

// Loops that take every element of a container in turn visit each record
// a few times: walks over the records when the loop starts and ends, then
// one record per step (a loop that walked to every element would visit
// about n^2 / 2 records).
TEST_F(ElementAccessTest, LoopsOverEveryElementVisitEachRecordAFewTimes) {
  struct Case {
    const char* what;
    const char* line;  // over c (a row cell array), L (a list), s (a structure array)
    int64_t total;     // the sum the loop finds: 1 + 2 + ... + n times this
    int64_t visits = 16;  // the records it may visit, times n
  };
  const Case cases[] = {
      {"for over a list", "t = 0; for x = L, t = t + x; end", 1},
      {"for over a row cell array", "t = 0; for x = c, t = t + x{1}; end", 1},
      {"for over a row structure array", "t = 0; for x = s, t = t + x.a; end", 1},
      {"cellfun over a cell array", "t = sum(cellfun(@(v) 2 * v, c));", 2},
      {"cellfun over a list", "t = sum(cellfun(@(v) v, L));", 1},
      {"arrayfun over a cell array", "t = sum(arrayfun(@(v) v, c));", 1},
      {"arrayfun over a list", "t = sum(arrayfun(@(v) 3 * v, L));", 3},
      {"arrayfun over a list without results",
       "t = 0; arrayfun(@(v) fprintf(''), L); t = sum(1:n);", 1},
      {"map over a list and a cell array", "m = map(@(a, b) a + b, L, c); t = sum([m{:}]);", 2},
      // Two result lists, and an operand of one element taken at every call.
      {"map with two outputs over a cell array and a one-element cell array",
       "[m, k] = map(@deal, c, {0}); t = sum([m{:}]) + sum([k{:}]);", 1, 32},
      {"for over a cell array of two rows",
       "t = 0; for x = reshape(c, 2, n / 2), t = t + x{1} + x{2}; end", 1},
      {"for over a structure array of two rows",
       "t = 0; for x = reshape(s, 2, n / 2), t = t + x(1).a + x(2).a; end", 1},
      {"nested loops over a list and a short list",
       "t = 0; s = num2list(1:2); for x = L, for y = s, t = t + x * (y == 1); end; end", 1},
  };
  for (const int n : {2000, 5000}) {
    const std::string size = std::to_string(n);
    ASSERT_EQ(
        Run("n = " + size + "; c = num2cell(1:n); L = num2list(1:n); s = structarray('a', c);"),
        kOk);
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.what) + ", n = " + size);
      EXPECT_LE(VisitsOf(test.line), test.visits * n);
      EXPECT_EQ(Value("t"), test.total * (int64_t{n} * (n + 1) / 2));
    }
  }
}

TEST_F(ElementAccessTest, ReadsFollowTheChangesOfTheContainer) {
  ASSERT_EQ(Run("c = num2cell(1:500); d = c; x = c{300};"), kOk);
  // An element of another size moves the ones after it.
  ASSERT_EQ(Run("c{100} = 'a longer value'; x = c{300};"), kOk);
  EXPECT_EQ(Value("x"), 300);
  EXPECT_EQ(Value("double(c{100}(3))"), 'l');
  // Elements appended and removed, the variable replaced by another.
  ASSERT_EQ(Run("c{600} = 7; c(1:50) = []; x = c{250};"), kOk);
  EXPECT_EQ(Value("x"), 300);
  EXPECT_EQ(Value("numel(c)"), 550);
  EXPECT_EQ(Value("c{550}"), 7);
  ASSERT_EQ(Run("c = d; c{250} = [1 2 3]; x = c{251};"), kOk);
  EXPECT_EQ(Value("x"), 251);
  EXPECT_EQ(Value("sum(c{250})"), 6);
  // Nested containers: the inner one changes inside the outer.
  ASSERT_EQ(Run("n = {c, d}; x = n{1}{400}; n{1}{10} = 'abc'; y = n{1}{400};"), kOk);
  EXPECT_EQ(Value("x"), 400);
  EXPECT_EQ(Value("y"), 400);
  EXPECT_EQ(Value("n{2}{400}"), 400);
}

// A field found by name (s.(w), s.(w) = v, isfield) in a structure of many
// fields visits a few records whatever the field's place, also after fields
// are added: the structure's fields are indexed by key as its elements are.
TEST_F(ElementAccessTest, FieldsByNameVisitFewRecordsWhateverTheFieldCount) {
  for (const int n : {1000, 4000}) {
    const std::string size = std::to_string(n);
    ASSERT_EQ(Run("s = struct(); for j = 1:" + size + ", s.(sprintf('w%d', j)) = j; end"), kOk);
    EXPECT_GE(VisitsOf("x = s.(sprintf('w%d', 1));"), 0);  // the first read tables the fields
    for (const int k : {1, n / 2, n}) {
      const std::string name = "'w" + std::to_string(k) + "'";
      SCOPED_TRACE("n = " + size + ", field " + name);
      EXPECT_LE(VisitsOf("w = " + name + "; x = s.(w);"), kFewVisits);
      EXPECT_EQ(Value("x"), k);
      EXPECT_LE(VisitsOf("s.(w) = -x;"), kFewVisits);
      EXPECT_EQ(Value("s.(w)"), -k);
      EXPECT_LE(VisitsOf("t = isfield(s, w);"), kFewVisits);
      EXPECT_EQ(Value("double(t)"), 1);
    }
    ASSERT_EQ(Run("s.added = 5;"), kOk);
    EXPECT_LE(VisitsOf("t = isfield(s, 'added') + isfield(s, 'absent'); x = s.('added');"),
              kFewVisits);
    EXPECT_EQ(Value("double(t)"), 1);
    EXPECT_EQ(Value("x"), 5);
    EXPECT_EQ(Value("s.w2"), 2);
  }
}

}  // namespace
}  // namespace kx::testing
