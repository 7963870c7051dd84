// Pushers and allocators: descriptors of every kind of value, shape
// normalisation, size limits and room checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/values/push.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using PushTest = testing::ContextTest;

// Checks the three words of one descriptor. The checks are EXPECTs, so a mismatch in one still
// reports the others and the test runs on; the failure names a line in here, not the calling line.
void ExpectDesc(const ValueDescriptor& d, int32_t flags, int32_t cells, int32_t aux) {
  EXPECT_EQ(d.flags, flags);
  EXPECT_EQ(d.cells, cells);
  EXPECT_EQ(d.aux, aux);
}

// Views a value's data as 32-bit words, two to a double cell: words 0 and 1 share the first cell,
// words 4 and 5 the third. Position 0 is the top of the stack.
const int32_t* Words(InterpreterContext* ctx, int position) {
  return reinterpret_cast<const int32_t*>(DataAt(ctx, position));
}

TEST_F(PushTest, ValuesWithoutDataAndScalars) {
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  ExpectDesc(Desc(0), 0, 0, 0);
  ASSERT_EQ(PushVoid(ctx), kOk);
  ExpectDesc(Desc(0), 16, 0, 0);
  // Values without data cells keep their payload in aux: here the key, below the marker's number.
  ASSERT_EQ(PushNamedArgKey(ctx, -12), kOk);
  ExpectDesc(Desc(0), 32, 0, -12);
  ASSERT_EQ(PushResumeMarker(ctx, 3), kOk);
  ExpectDesc(Desc(0), 64, 0, 3);
  ASSERT_EQ(PushNull(ctx), kOk);
  ExpectDesc(Desc(0), 2, 0, 2);
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  ExpectDesc(Desc(0), 0, 1, 1);
  EXPECT_EQ(DataAt(ctx, 0)[0], 5.0);
  ASSERT_EQ(PushComplexScalar(ctx, 2, 3), kOk);
  ExpectDesc(Desc(0), 1, 2, 1);
  EXPECT_EQ(DataAt(ctx, 0)[0], 2.0);
  EXPECT_EQ(DataAt(ctx, 0)[1], 3.0);
  // A zero imaginary part is dropped and the value stored as a real in one cell. NaN does not
  // compare equal to zero, so the next push must stay complex with two cells.
  ASSERT_EQ(PushComplexScalar(ctx, 2, 0), kOk);
  ExpectDesc(Desc(0), 0, 1, 1);
  ASSERT_EQ(PushComplexScalar(ctx, 2, NAN), kOk);
  ExpectDesc(Desc(0), 1, 2, 1);
  ASSERT_EQ(PushInf(ctx), kOk);
  EXPECT_TRUE(std::isinf(DataAt(ctx, 0)[0]));
  ASSERT_EQ(PushNaN(ctx), kOk);
  EXPECT_TRUE(std::isnan(DataAt(ctx, 0)[0]));
  ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk);
  ExpectDesc(Desc(0), 2, 3, 7);
  EXPECT_EQ(Words(ctx, 0)[0], 129);
}

TEST_F(PushTest, PlainMatricesAndTheirEmptyForms) {
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 0, 5, &re, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 0, 0);
  ASSERT_EQ(AllocMatrix(ctx, -1, 3, &re, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 0, 0);
  // The real part lies first and the imaginary part directly behind it: 2x3 gives 6 + 6 = 12
  // cells, with im six doubles after re. For plain matrices aux holds the column count, 3.
  ASSERT_EQ(AllocMatrix(ctx, 2, 3, &re, &im), kOk);
  ExpectDesc(Desc(0), 1, 12, 3);
  EXPECT_EQ(im - re, 6);
  ASSERT_EQ(AllocZeroMatrix(ctx, true, 0, 4), kOk);
  ExpectDesc(Desc(0), 0, 0, 0);
  ASSERT_EQ(AllocZeroMatrix(ctx, false, 2, 2), kOk);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DataAt(ctx, 0)[i], 0.0);
}

TEST_F(PushTest, NdDoubleArrays) {
  double* re = nullptr;
  // A trailing dimension of 1 is dropped, so this becomes a plain 2x3 matrix without a header.
  int32_t d233[] = {2, 3, 1};
  ASSERT_EQ(AllocDoubleArray(ctx, 3, d233, &re, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 6, 3);
  // A true third dimension needs a header: words 64, 3, 2, 3, 4 and a zero filler make six words,
  // or three cells, in front of the 24 elements.
  int32_t d234[] = {2, 3, 4};
  ASSERT_EQ(AllocDoubleArray(ctx, 3, d234, &re, nullptr), kOk);
  ExpectDesc(Desc(0), 2, 3 + 24, 5);
  EXPECT_EQ(re, DataAt(ctx, 0) + 3);
  const int32_t* w = Words(ctx, 0);
  EXPECT_EQ(w[0], 64);
  EXPECT_EQ(w[1], 3);
  EXPECT_EQ(w[5], 0);  // the zero word after an odd number of dimensions
  int32_t d04[] = {0, 4};
  ASSERT_EQ(AllocDoubleArray(ctx, 2, d04, &re, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 0, 0);
  // A zero anywhere among the dimensions gives the plain empty matrix; the other extents are not
  // kept.
  int32_t d204[] = {2, 0, 4};
  ASSERT_EQ(AllocDoubleArray(ctx, 3, d204, &re, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 0, 0);
  // A single dimension counts as rows: five rows, one column.
  int32_t d5[] = {5};
  ASSERT_EQ(AllocDoubleArray(ctx, 1, d5, &re, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 5, 1);
}

TEST_F(PushTest, TypedArraysOfEveryElementKind) {
  void* data = nullptr;
  int32_t d234[] = {2, 3, 4};
  ASSERT_EQ(AllocIntegerArray(ctx, 3, d234, 2, false, &data), kOk);
  ExpectDesc(Desc(0), 2, 9, 5);  // 2x3x4 int16: three header cells, six data cells
  const int32_t* w = Words(ctx, 0);
  EXPECT_EQ(w[0], 2);
  EXPECT_EQ(w[1], 3);
  EXPECT_EQ(w[2], 2);
  EXPECT_EQ(w[3], 3);
  EXPECT_EQ(w[4], 4);
  EXPECT_EQ(w[5], 0);
  int32_t d5[] = {5};
  // Passing true adds 128 to the first header word: 128 + 2 = 130, against plain 2 above.
  ASSERT_EQ(AllocIntegerArray(ctx, 1, d5, 2, true, &data), kOk);
  EXPECT_EQ(Words(ctx, 0)[0], 130);
  EXPECT_EQ(Words(ctx, 0)[2], 5);
  EXPECT_EQ(Words(ctx, 0)[3], 1);
  EXPECT_EQ(AllocIntegerArray(ctx, 1, d5, 3, false, &data), kErrWrongType);
  int32_t d211[] = {2, 1, 1};
  ASSERT_EQ(AllocIntegerArray(ctx, 3, d211, 1, false, &data), kOk);
  EXPECT_EQ(Words(ctx, 0)[1], 2);  // 2x1

  char16_t* text = nullptr;
  ASSERT_EQ(AllocCharRow(ctx, 1, &text), kOk);
  text[0] = u'x';
  ExpectDesc(Desc(0), 2, 3, 6);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(DataAt(ctx, 0) + 2);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << i;  // zero tail of the cell
  // A row of no characters is stored as 0x0, not 1x0.
  ASSERT_EQ(AllocCharRow(ctx, 0, &text), kOk);
  EXPECT_EQ(Words(ctx, 0)[2], 0);
  EXPECT_EQ(Words(ctx, 0)[3], 0);
  // Three characters take 6 bytes and still fit one data cell, so the count stays at 2 + 1.
  ASSERT_EQ(AllocCharRow(ctx, 3, &text), kOk);
  ExpectDesc(Desc(0), 2, 3, 6);

  float *fre = nullptr, *fim = nullptr;
  int32_t d052[] = {0, 5, 2};
  ASSERT_EQ(AllocSingleArray(ctx, 3, d052, &fre, &fim), kOk);
  EXPECT_EQ(Words(ctx, 0)[0], 66);  // empty: real even when complex was asked
  EXPECT_EQ(Words(ctx, 0)[2], 0);
  int32_t d13[] = {1, 3};
  ASSERT_EQ(AllocSingleArray(ctx, 2, d13, &fre, &fim), kOk);
  EXPECT_EQ(Words(ctx, 0)[0], 67);
  // The imaginary part starts right after the third float, in the middle of a cell; it is not
  // aligned to a cell boundary.
  EXPECT_EQ(fim - fre, 3);
}

TEST_F(PushTest, SizeLimits) {
  void* data = nullptr;
  int32_t tooMany[] = {16384, 16384};  // 2^28 elements
  EXPECT_EQ(AllocIntegerArray(ctx, 2, tooMany, 1, false, &data), kErrDataOverflow);
  // The product is 2^33, and the first two factors alone give 2^32, which would wrap to 0 in 32
  // bits and pass for an empty array.
  int32_t overflow[] = {65536, 65536, 2};
  EXPECT_EQ(AllocIntegerArray(ctx, 3, overflow, 1, false, &data), kErrDataOverflow);
  double* re = nullptr;
  int32_t big[] = {1024, 1024, 1024};
  EXPECT_EQ(AllocDoubleArray(ctx, 3, big, &re, nullptr), kErrObjTooLarge);
  EXPECT_EQ(AllocMatrix(ctx, 65536, 65536, &re, nullptr), kErrDataOverflow);
  // None of the refused requests may leave a descriptor behind.
  EXPECT_EQ(Depth(), 0);
}

TEST_F(PushTest, FullDescriptorStackRefusesEveryPusherButAnExactNull) {
  // A descriptor takes three words. One more would fit, yet the pushers below refuse it because
  // they ask for more room than they use; only PushNull accepts the exact fit, and its second call
  // finds the stack full.
  ctx->descCapacity = ctx->descTop + 3;  // exactly one descriptor fits
  EXPECT_EQ(PushRealScalar(ctx, 1), kErrStackOverflow);
  EXPECT_EQ(PushEmptyMatrix(ctx), kErrStackOverflow);
  EXPECT_EQ(PushVoid(ctx), kErrStackOverflow);
  double* re = nullptr;
  EXPECT_EQ(AllocMatrix(ctx, 1, 1, &re, nullptr), kErrStackOverflow);
  void* data = nullptr;
  EXPECT_EQ(AllocTypedBlock(ctx, 8, 0, &data), kErrStackOverflow);
  EXPECT_EQ(PushNull(ctx), kOk);
  EXPECT_EQ(PushNull(ctx), kErrStackOverflow);
}

TEST_F(PushTest, DataStackRoomRules) {
  ctx->dataCapacity = ctx->dataTop + 2;
  double* re = nullptr;
  // The value would shrink to one real cell and fit, but room is checked for the complex form
  // before the zero imaginary part is dropped.
  EXPECT_EQ(PushComplexScalar(ctx, 1, 0), kErrDataOverflow);  // needs 3 free
  EXPECT_EQ(AllocMatrix(ctx, 1, 2, &re, nullptr), kOk);       // an exact fit
  EXPECT_EQ(PushRealScalar(ctx, 1), kErrDataOverflow);
  EXPECT_EQ(Depth(), 1);
}

TEST_F(PushTest, DropBelowResultsKeepsTheResultsInOrder) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 2, &re, nullptr), kOk);
  re[0] = 2;
  re[1] = 2.5;
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  // Taken once the three arguments are in place, which hold 1 + 2 + 1 = 4 cells. The results add 1
  // + 2 = 3, so dropping the arguments must leave the top at this mark - 4 + 3.
  int32_t dataTop = ctx->dataTop;
  ASSERT_EQ(PushRealScalar(ctx, 20), kOk);  // second result first
  ASSERT_EQ(PushComplexScalar(ctx, 10, 1), kOk);
  ASSERT_EQ(DropBelowResults(ctx, 2, 3), kOk);
  EXPECT_EQ(Depth(), 2);
  EXPECT_EQ(DataAt(ctx, 0)[0], 10.0);
  EXPECT_EQ(DataAt(ctx, 0)[1], 1.0);
  EXPECT_EQ(DataAt(ctx, 1)[0], 20.0);
  EXPECT_EQ(ctx->dataTop, dataTop - 4 + 3);
}

}  // namespace
}  // namespace kx
