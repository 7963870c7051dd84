// Matrix operators: products (empty operands, inner sizes, complex parts,
// the elementwise hand-over of scalars and non-plain operands), the two
// divisions (square solves, scalar formulas, the "pinv" hand-over of
// non-square divisors), inv and det, and the power (scalar rules, integer
// powers by repeated squaring, negative powers through inv).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/machine/builtin_records.h"
#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::SameDoubles;
using testing::TopValue;

// Checks the matrix operators on an interpreter context by pushing operands, calling the operator
// and comparing what is left on the stack. Most checks are table rows handed to the fixture's
// runner, giving a name, a push step, an operation and the expected status, class code, dimensions
// and elements. Results that involve rounding are compared with a tolerance outside the tables.
// The left operand is pushed first, so the right one is on top, and matrices are written row by
// row. The non-square divisions also need a builtin named "pinv", which one test installs in its
// own context before dividing.
constexpr double kInf = std::numeric_limits<double>::infinity();

using Case = testing::ResultCase;

class MatrixOpsTest : public ArrayTest {
 protected:
  void Run(const std::vector<Case>& cases) { RunResultCases(cases); }
  // Runs an operation and returns the result's elements (real, then
  // imaginary parts), leaving the stack as it was.
  std::vector<double> Result(const std::function<void()>& push, Status (*op)(InterpreterContext*)) {
    // The depth is taken before the push, so the difference popped below covers whatever the
    // operation left and nothing that was there earlier.
    const int depth = Depth();
    push();
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns a vector.
    EXPECT_EQ(op(ctx), kOk);
    const TopValue t = Top();
    PopValues(ctx, Depth() - depth);
    // The two parts are joined end to end, so a real 2 x 2 result gives four numbers that can be
    // pushed again as a matrix, while a complex one gives eight.
    std::vector<double> all = t.re;
    all.insert(all.end(), t.im.begin(), t.im.end());
    return all;
  }
  // Turns an operator into the argument-free callable the tables need. The lambda captures the
  // fixture and reads ctx when it is called, so it must not outlive the test object.
  std::function<Status()> Op(Status (*op)(InterpreterContext*)) {
    return [this, op] { return op(ctx); };
  }
  // Compares the real parts of the top value in order and leaves the value on the stack for the
  // caller to pop. It is not tied to 2 x 2: the number of elements comes from the expected list,
  // and the divisions use it for vectors of two.
  void Expect2x2Near(const std::vector<double>& expected, double tolerance) {
    const TopValue t = Top();
    // The loop below indexes t.re by the expected size, so a wrong size has to end the helper
    // here. The ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(t.re.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(t.re[k], expected[k], tolerance);
  }
};

TEST_F(MatrixOpsTest, Products) {
  const auto A = [&] { PushMatrix(2, 2, {1, 2, 3, 4}); };
  Run({
      {"[1 2;3 4]*[5;6]",
       [&] {
         // Row by row, A is [1 2;3 4], so the product is 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39.
         // Reading the list by columns would give 23 and 34.
         A();
         PushMatrix(2, 1, {5, 6});
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {2, 1},
       {17, 39}},
      {"[1 2]*[3;4] is a scalar",
       [&] {
         PushRow({1, 2});
         PushMatrix(2, 1, {3, 4});
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {1, 1},
       {11}},
      {"2*3 in place",
       [&] {
         PushScalar(2);
         PushScalar(3);
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {1, 1},
       {6}},
      {"(1+2i)*(3+4i)",
       [&] {
         // The real part is 1*3 - 2*4 = -5 and the imaginary part 1*4 + 2*3 = 10.
         PushComplex(1, 2);
         PushComplex(3, 4);
       },
       Op(mtimes),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {-5},
       {10}},
      {"2*(1+0i) stays complex",
       [&] {
         // A zero imaginary part does not turn a product back into a real value. The scalar power
         // and det differ here: their tables expect a real class in that situation.
         PushScalar(2);
         PushComplex(1, 0);
       },
       Op(mtimes),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {2},
       {0}},
      {"scalar * matrix is elementwise",
       [&] {
         PushScalar(2);
         A();
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {2, 2},
       {2, 4, 6, 8}},
      {"[1 i]*[1; i] = 0 (complex)",
       [&] {
         // The product is 1*1 + i*i = 0 without conjugating either operand; a conjugated product
         // would give 2. The class stays complex although both parts are zero.
         PushMatrix(1, 2, {1, 0}, {0, 1});
         PushMatrix(2, 1, {1, 0}, {0, 1});
       },
       Op(mtimes),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {0},
       {0}},
      {"real * complex: one real product per part",
       [&] {
         // With the column [1; i] the rows give 1 + 2i and 3 + 4i, so the real parts are the first
         // column of A and the imaginary parts the second.
         A();
         PushMatrix(2, 1, {1, 0}, {0, 1});
       },
       Op(mtimes),
       kOk,
       kElemComplexDouble,
       {2, 1},
       {1, 3},
       {2, 4}},
      {"ones(3,0)*ones(0,2): empty operands give []",
       [&] {
         PushMatrix(0, 0, {});
         PushMatrix(0, 0, {});
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"zeros(0,3)*ones(5,2) is [] whatever the inner sizes",
       [&] {
         // The inner sizes are 0 and 5, which would be a mismatch for non-empty operands. Success
         // here requires the test for emptiness to come before the comparison of inner sizes.
         PushMatrix(0, 0, {});
         PushMatrix(5, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"ones(2,3)*ones(2,3) fails with 20",
       [&] {
         // Equal shapes are not enough for a matrix product: the inner sizes are 3 and 2, and
         // neither operand is a scalar that would lead to the elementwise form.
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
       },
       Op(mtimes),
       kErrIncompSize,
       0,
       {},
       {}},
      {"single matrices fail with 21",
       [&] {
         // The sizes would suit a product, so it is the single class that is refused. The next
         // case shows that a single operand is accepted once the other one is a scalar.
         PushSingles({2, 2}, {1, 2, 3, 4});
         PushSingles({2, 2}, {1, 2, 3, 4});
       },
       Op(mtimes),
       kErrBadSize,
       0,
       {},
       {}},
      {"single([1 2])*2 is elementwise",
       [&] {
         // The elementwise result of a single and a double operand is expected as double, not
         // single.
         PushSingles({1, 2}, {1, 2});
         PushScalar(2);
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {1, 2},
       {2, 4}},
      {"an int8 scalar times a matrix",
       [&] {
         PushInt(1, false, 3);
         A();
       },
       Op(mtimes),
       kOk,
       kElemDouble,
       {2, 2},
       {3, 6, 9, 12}},
      {"a list is refused with 47",
       [&] {
         PushScalar(1);
         PushList(1);
       },
       Op(mtimes),
       kErrWrongArgType,
       0,
       {},
       {}},
  });
}

TEST_F(MatrixOpsTest, Divisions) {
  Run({
      {"6/3 in place",
       [&] {
         PushScalar(6);
         PushScalar(3);
       },
       Op(mrdivide),
       kOk,
       kElemDouble,
       {1, 1},
       {2}},
      {"(1+2i)/(3+4i) by the division formula",
       [&] {
         // Multiplying by the conjugate gives (1+2i)(3-4i) = 11 + 2i, over the squared modulus 9 +
         // 16 = 25.
         PushComplex(1, 2);
         PushComplex(3, 4);
       },
       Op(mrdivide),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {11.0 / 25},
       {2.0 / 25}},
      {"2\\6 is 3",
       [&] {
         // In left division the divisor is the operand pushed first, so this is 6/2. Swapped
         // operands would give 1/3.
         PushScalar(2);
         PushScalar(6);
       },
       Op(mldivide),
       kOk,
       kElemDouble,
       {1, 1},
       {3}},
      {"a real scalar over a complex one becomes complex",
       [&] {
         // 2/(2i) = -i, so the real dividend has to be widened to hold an imaginary part.
         PushScalar(2);
         PushComplex(0, 2);
       },
       Op(mrdivide),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {0},
       {-1}},
      {"matrix / scalar is elementwise",
       [&] {
         PushRow({2, 4});
         PushScalar(2);
       },
       Op(mrdivide),
       kOk,
       kElemDouble,
       {1, 2},
       {1, 2}},
      {"exact square solve",
       [&] {
         // The solution [1;1] checks as 2 + 1 = 3 and 4 + 4 = 8. The elimination meets only halves
         // and small integers, so no step rounds.
         PushMatrix(2, 2, {2, 1, 4, 4});
         PushMatrix(2, 1, {3, 8});
       },
       Op(mldivide),
       kOk,
       kElemDouble,
       {2, 1},
       {1, 1}},
      {"right division of a row",
       [&] {
         // Here the unknown row stands on the left: [1 1]*[2 1;4 4] = [2+4 1+4] = [6 5]. Solving
         // with the matrix untransposed would give another answer.
         PushRow({6, 5});
         PushMatrix(2, 2, {2, 1, 4, 4});
       },
       Op(mrdivide),
       kOk,
       kElemDouble,
       {1, 2},
       {1, 1}},
      {"left division with a complex right-hand side",
       [&] {
         // The right-hand side is [3;8] times 1 + 2i, so the solution is that of the real case
         // times the same factor.
         PushMatrix(2, 2, {2, 1, 4, 4});
         PushMatrix(2, 1, {3, 8}, {6, 16});
       },
       Op(mldivide),
       kOk,
       kElemComplexDouble,
       {2, 1},
       {1, 1},
       {2, 2}},
      {"complex left matrix makes the right-hand side complex",
       [&] {
         // The matrix is [1+i 2; 0 2i]. Back substitution gives x2 = -2/(2i) = i, then x1 = (1 -
         // 2i)/(1 + i) = -0.5 - 1.5i.
         PushMatrix(2, 2, {1, 2, 0, 0}, {1, 0, 0, 2});
         PushMatrix(2, 1, {1, -2});
       },
       Op(mldivide),
       kOk,
       kElemComplexDouble,
       {2, 1},
       {-0.5, 0},
       {-1.5, 1}},
      {"row count mismatch fails with 20",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushRow({1, 2, 3});
       },
       Op(mldivide),
       kErrIncompSize,
       0,
       {},
       {}},
      {"column count mismatch fails with 20",
       [&] {
         PushRow({1, 2, 3});
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       Op(mrdivide),
       kErrIncompSize,
       0,
       {},
       {}},
      {"an empty right-hand side is the result",
       [&] {
         // The row counts are 2 and 0, yet this is no size error: an empty right-hand side is
         // answered before the counts are compared.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(0, 0, {});
       },
       Op(mldivide),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"non-square without a pinv builtin fails with 26",
       [&] {
         // Both operands have one row, so the sizes agree and the failure comes from the missing
         // builtin. The same operands succeed in the test that installs "pinv".
         PushRow({1, 2, 3});
         PushRow({1, 2, 3});
       },
       Op(mldivide),
       kErrNonSquareSize,
       0,
       {},
       {}},
      {"non-square divisor without pinv fails with 26",
       [&] {
         PushRow({1, 2, 3});
         PushRow({1, 2, 3});
       },
       Op(mrdivide),
       kErrNonSquareSize,
       0,
       {},
       {}},
      {"a non-scalar single divisor fails with 21",
       [&] {
         PushSingles({1, 2}, {1, 2});
         PushSingles({1, 2}, {1, 2});
       },
       Op(mrdivide),
       kErrBadSize,
       0,
       {},
       {}},
  });
  // The worked example: [1 2;3 4] \ [5;6] = [-4; 4.5].
  PushMatrix(2, 2, {1, 2, 3, 4});
  // By hand: -4 + 2*4.5 = 5 and 3*(-4) + 4*4.5 = 6. An elimination step may divide by 3, which
  // rounds, hence the tolerance below.
  PushMatrix(2, 1, {5, 6});
  ASSERT_EQ(mldivide(ctx), kOk);
  Expect2x2Near({-4, 4.5}, 1e-14);
  PopValues(ctx, 1);
  // [5 6] / [1 2;3 4] = [-1 2].
  PushRow({5, 6});
  // The check is [-1 2]*[1 2;3 4] = [-1+6 -2+8] = [5 6].
  PushMatrix(2, 2, {1, 2, 3, 4});
  ASSERT_EQ(mrdivide(ctx), kOk);
  Expect2x2Near({-1, 2}, 1e-14);
  PopValues(ctx, 1);
}

// A stand-in "pinv" that replaces a 1 x n row by its pseudo-inverse, the
// column x' / (x x').
Status RowPseudoInverse(InterpreterContext* ctx, int nargin, int nargout, void*) {
  // Refuses a call that does not pass one operand and ask for one result, so an operator that
  // called the builtin with other counts would make the division tests fail.
  if (nargin != 1 || nargout != 1) return kErrIllegal;
  int32_t rows = 0;
  int32_t cols = 0;
  double* x = nullptr;
  if (GetMatrixArg(ctx, 0, &rows, &cols, &x, nullptr) != 0 || rows != 1) return kErrBadArg;
  // s is the row times its own transpose, 14 for [1 2 3]. It must not be zero, since the next loop
  // divides by it; the rows used in the tests are nonzero.
  double s = 0;
  for (int32_t k = 0; k < cols; ++k) s += x[k] * x[k];
  // The elements are overwritten in place, so the argument's own slot becomes the result and
  // nothing is pushed or popped.
  for (int32_t k = 0; k < cols; ++k) x[k] /= s;
  // A vector keeps its elements in the same order as a row or a column, so changing the descriptor
  // is enough and no data moves.
  DescAt(ctx, 0)->aux = 1;  // the row becomes a column
  return kOk;
}

TEST_F(MatrixOpsTest, NonSquareDivisionsCallPinvByName) {
  // Static storage keeps the record alive beyond the test body, so it is still there while the
  // fixture tears the context down. The second record stays all zero.
  static BuiltinRecord table[2] = {};
  table[0].handler.function = RowPseudoInverse;
  std::strcpy(table[0].name, "pinv");
  // One input and one output as both minimum and maximum, matching the counts RowPseudoInverse
  // insists on.
  table[0].minIn = table[0].maxIn = table[0].minOut = table[0].maxOut = 1;
  ASSERT_EQ(InstallBuiltinLibrary(ctx, table), kOk);
  // [1 2 3] \ [1 2 3] = pinv([1 2 3]) * [1 2 3]: a 3 x 3 matrix.
  PushRow({1, 2, 3});
  // pinv([1 2 3]) is [1;2;3]/14, so element (i, j) of the product is i*j/14. Index 0 is 1/14 and
  // index 8, the last of the nine, is 9/14.
  PushRow({1, 2, 3});
  ASSERT_EQ(mldivide(ctx), kOk);
  TopValue t = Top();
  EXPECT_EQ(t.dims, (std::vector<int32_t>{3, 3}));
  EXPECT_NEAR(t.re[0], 1.0 / 14, 1e-15);
  EXPECT_NEAR(t.re[8], 9.0 / 14, 1e-15);
  PopValues(ctx, 1);
  // [2 4 6] / [1 2 3] = [2 4 6] * pinv([1 2 3]) = 2.
  PushRow({2, 4, 6});
  // In right division the pseudo-inverse is the right factor: (2*1 + 4*2 + 6*3)/14 = 28/14 = 2.
  // The other order would give a 3 x 3 matrix.
  PushRow({1, 2, 3});
  ASSERT_EQ(mrdivide(ctx), kOk);
  t = Top();
  EXPECT_EQ(t.dims, (std::vector<int32_t>{1, 1}));
  EXPECT_NEAR(t.re[0], 2, 1e-15);
  PopValues(ctx, 1);
}

TEST_F(MatrixOpsTest, InvAndDet) {
  Run({
      {"det([1 2;3 4]) is -2",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       Op(det),
       kOk,
       kElemDouble,
       {1, 1},
       {-2}},
      {"det([]) is 1", [&] { PushMatrix(0, 0, {}); }, Op(det), kOk, kElemDouble, {1, 1}, {1}},
      {"det(5) is 5", [&] { PushScalar(5); }, Op(det), kOk, kElemDouble, {1, 1}, {5}},
      {"det of a complex matrix",
       [&] {
         // The matrix is [1+i 5-3i; 0 2], upper triangular, so the determinant is (1+i)*2 = 2 + 2i
         // and the corner element has no influence.
         PushMatrix(2, 2, {1, 5, 0, 2}, {1, -3, 0, 0});
       },
       Op(det),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {2},
       {2}},
      {"a complex det with a zero imaginary part is stored real",
       [&] {
         // The matrix is [2 i; 0 3] with determinant 6. The operand is complex, but the class of
         // the result follows the value.
         PushMatrix(2, 2, {2, 0, 0, 3}, {0, 1, 0, 0});
       },
       Op(det),
       kOk,
       kElemDouble,
       {1, 1},
       {6}},
      {"det(ones(2,3)) fails with 20",
       [&] {
         // det reports a non-square operand as kErrIncompSize, while inv reports the same operand
         // as kErrNonSquareSize in the next case.
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
       },
       Op(det),
       kErrIncompSize,
       0,
       {},
       {}},
      {"inv(ones(2,3)) fails with 26",
       [&] {
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
       },
       Op(inv),
       kErrNonSquareSize,
       0,
       {},
       {}},
      {"inv(0) is Inf", [&] { PushScalar(0); }, Op(inv), kOk, kElemDouble, {1, 1}, {kInf}},
      {"inv(2i) is -0.5i",
       [&] { PushComplex(0, 2); },
       Op(inv),
       kOk,
       kElemComplexDouble,
       {1, 1},
       {0},
       {-0.5}},
      {"inv([]) is []", [&] { PushMatrix(0, 0, {}); }, Op(inv), kOk, kElemDouble, {0, 0}, {}},
      {"inv of an exactly invertible matrix",
       [&] {
         PushMatrix(2, 2, {2, 0, 0, 4});
       },
       Op(inv),
       kOk,
       kElemDouble,
       {2, 2},
       {0.5, 0, 0, 0.25}},
      {"inv of a single matrix fails with 47",
       [&] {
         PushSingles({2, 2}, {1, 2, 3, 4});
       },
       Op(inv),
       kErrWrongArgType,
       0,
       {},
       {}},
  });
  // The determinant is -2, so the inverse is [4 -2;-3 1]/(-2) = [-2 1;1.5 -0.5].
  PushMatrix(2, 2, {1, 2, 3, 4});
  ASSERT_EQ(inv(ctx), kOk);
  Expect2x2Near({-2, 1, 1.5, -0.5}, 1e-14);
  PopValues(ctx, 1);
}

TEST_F(MatrixOpsTest, Powers) {
  Run({
      {"2 ^ 0.5 is real",
       [&] {
         PushScalar(2);
         PushScalar(0.5);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {1, 1},
       {std::pow(2.0, 0.5)}},
      {"(-2) ^ 3 is -8",
       [&] {
         PushScalar(-2);
         PushScalar(3);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {1, 1},
       {-8}},
      {"(-3) ^ 2 is 9",
       [&] {
         PushScalar(-3);
         PushScalar(2);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {1, 1},
       {9}},
      {"(-2) ^ Inf is Inf (Inf counts as even)",
       [&] {
         PushScalar(-2);
         PushScalar(kInf);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {1, 1},
       {kInf}},
      {"complex(1, 0) ^ 2 is stored real",
       [&] {
         // The scalar power drops a zero imaginary part; the complex matrix power further down
         // keeps its zero imaginary parts and its class.
         PushComplex(1, 0);
         PushScalar(2);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {1, 1},
       {1}},
      {"[1 1; 0 1] ^ 3",
       [&] {
         PushMatrix(2, 2, {1, 1, 0, 1});
         PushScalar(3);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {2, 2},
       {1, 3, 0, 1}},
      {"[1 1; 1 0] ^ 10: Fibonacci numbers",
       [&] {
         // The n-th power holds F(n+1), F(n), F(n) and F(n-1), here 89, 55, 55 and 34. Since 10 =
         // 8 + 2, repeated squaring has to combine the second and the eighth power.
         PushMatrix(2, 2, {1, 1, 1, 0});
         PushScalar(10);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {2, 2},
       {89, 55, 55, 34}},
      {"A ^ 1 is A",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushScalar(1);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {2, 2},
       {1, 2, 3, 4}},
      {"A ^ 0 is the real identity, also for a complex A",
       [&] {
         PushMatrix(2, 2, {1, 2, 3, 4}, {1, 1, 1, 1});
         PushScalar(0);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {2, 2},
       {1, 0, 0, 1}},
      {"[2 0; 0 4] ^ -2 goes through inv",
       [&] {
         // The inverse is diag(0.5, 0.25) and its square diag(0.25, 0.0625). Powers of two keep
         // these values exact.
         PushMatrix(2, 2, {2, 0, 0, 4});
         PushScalar(-2);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {2, 2},
       {0.25, 0, 0, 0.0625}},
      {"complex matrix squared",
       [&] {
         // The matrix is i times the identity, so its square is minus the identity.
         PushMatrix(2, 2, {0, 0, 0, 0}, {1, 0, 0, 1});
         PushScalar(2);
       },
       Op(mpower),
       kOk,
       kElemComplexDouble,
       {2, 2},
       {-1, 0, 0, -1},
       {0, 0, 0, 0}},
      {"[] ^ 3 is []",
       [&] {
         PushMatrix(0, 0, {});
         PushScalar(3);
       },
       Op(mpower),
       kOk,
       kElemDouble,
       {0, 0},
       {}},
      {"ones(2,3) ^ 2 fails with 26",
       [&] {
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
         PushScalar(2);
       },
       Op(mpower),
       kErrNonSquareSize,
       0,
       {},
       {}},
      {"ones(2,3) ^ 0.5 fails with 26",
       [&] {
         // The exponent is not an integer, but the status is the one for the shape, the same as
         // with exponent 2 above.
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
         PushScalar(0.5);
       },
       Op(mpower),
       kErrNonSquareSize,
       0,
       {},
       {}},
      {"A ^ B fails with 20",
       [&] {
         // Both operands are square here, so the refusal is about having two matrices. The next
         // case has a non-square exponent and gets the other status.
         PushMatrix(2, 2, {1, 2, 3, 4});
         PushMatrix(2, 2, {1, 2, 3, 4});
       },
       Op(mpower),
       kErrIncompSize,
       0,
       {},
       {}},
      {"a non-square exponent fails with 26",
       [&] {
         PushScalar(2);
         PushMatrix(2, 3, {1, 1, 1, 1, 1, 1});
       },
       Op(mpower),
       kErrNonSquareSize,
       0,
       {},
       {}},
      {"single scalars go to the elementwise power",
       [&] {
         PushSingles({1, 1}, {2});
         PushSingles({1, 1}, {3});
       },
       Op(mpower),
       kOk,
       kElemSingle,
       {1, 1},
       {8}},
      {"single matrix ^ 2 fails with 21",
       [&] {
         PushSingles({2, 2}, {1, 2, 3, 4});
         PushScalar(2);
       },
       Op(mpower),
       kErrBadSize,
       0,
       {},
       {}},
  });
  // (-8) ^ (1/3) is complex: the principal cube root 1 + i·sqrt(3).
  PushScalar(-8);
  // The modulus is the cube root of 8, which is 2, and the angle is pi/3, giving 2*cos(pi/3) = 1
  // and 2*sin(pi/3) = sqrt(3).
  PushScalar(1.0 / 3);
  ASSERT_EQ(mpower(ctx), kOk);
  TopValue t = Top();
  // An ASSERT, because im[0] is read below and a real result may have no imaginary part to read.
  ASSERT_TRUE(t.complex);
  EXPECT_NEAR(t.re[0], 1, 1e-15);
  EXPECT_NEAR(t.im[0], std::sqrt(3.0), 1e-15);
  PopValues(ctx, 1);
  // A ^ -2 equals inv(A) ^ 2 bit for bit.
  const std::vector<double> a = {4, -2, 1, 3};
  const std::vector<double> direct = Result(
      [&] { PushMatrix(2, 2, a); PushScalar(-2); }, mpower);
  // The determinant of this matrix is 4*3 + 2*1 = 14, so the inverse has elements that doubles
  // cannot hold exactly. Inverting first and squaring afterwards therefore rounds differently from
  // the reverse order, and the bitwise comparison can tell them apart.
  const std::vector<double> inverse = Result([&] { PushMatrix(2, 2, a); }, inv);
  const std::vector<double> squared = Result(
      [&] { PushMatrix(2, 2, inverse); PushScalar(2); }, mpower);
  EXPECT_TRUE(SameDoubles(direct, squared));
}

}  // namespace
}  // namespace kx
