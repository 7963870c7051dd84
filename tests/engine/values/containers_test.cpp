// Container values: building lists, structures and cell arrays in place,
// reading layouts and elements, exploding, stacking structures into a
// structure array, reshaping, and refusing malformed element records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

// Drives the container functions of an interpreter context through its value stack: values are
// pushed, packed into containers, read back, reshaped or exploded, and the results compared with
// expected descriptors and raw cells. Position 0 is the top of the stack and higher positions lie
// deeper, so a push shifts the position of whatever was there before. Helpers build rows and
// structures, view 8-byte cells as pairs of 32-bit words, and snapshot the stack registers. Tests
// that shrink a capacity set it relative to the current top, so the order of pushes before that
// point matters.
class ContainersTest : public testing::ContextTest {
 protected:
  // Interns the name on demand, so asking for a key that no structure uses still yields a valid
  // id. That is how the tests reach the undefined-field error rather than a name error.
  KeyId Key(const char* name) {
    KeyId key = 0;
    EXPECT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
    return key;
  }
  const int32_t* Words(int position) {
    return reinterpret_cast<const int32_t*>(DataAt(ctx, position));
  }
  // The count is in 32-bit words, two to a cell: a 2-cell record header is read with a count of 4.
  // Copying with memcpy avoids reading doubles through an int32_t pointer.
  std::vector<int32_t> WordsOf(const double* cells, int count) {
    std::vector<int32_t> w(count);
    std::memcpy(w.data(), cells, static_cast<size_t>(count) * 4);
    return w;
  }
  // ASSERT macros return from the enclosing function, so a failure here ends only this helper and
  // the calling test goes on. Helpers that return a value use EXPECT instead, because ASSERT needs
  // a void function.
  void PushRow(std::initializer_list<double> values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), kOk);
    for (double v : values) *re++ = v;
  }
  // Pushes a structure with fields named names holding the given scalars.
  void PushStruct(std::initializer_list<std::pair<const char*, double>> fields) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    for (const auto& [name, value] : fields) {
      ASSERT_EQ(PushRealScalar(ctx, value), kOk);
      // Appends the value just pushed to the structure directly below it, so the stack is back to
      // one value after each pass and fields keep the order of the initializer list.
      ASSERT_EQ(MakeList(ctx, 1, true, name, -1), kOk);
    }
  }
  double PopScalar() {
    ValueDescriptor d = Desc(0);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.cells, 1);
    // The number is copied out before the pop, because the pointer refers to stack storage that
    // the next push may overwrite.
    double x = DataAt(ctx, 0)[0];
    PopValues(ctx, 1);
    return x;
  }
  double FieldValue(int position, const char* name) {
    // The field is pushed as a new top value and popped again by PopScalar, so the stack ends as
    // it began and position keeps its meaning between calls.
    EXPECT_EQ(PushStructField(ctx, position, Key(name)), kOk);
    return PopScalar();
  }
  std::string FieldName(int position, int n) {
    const char* text = nullptr;
    int length = 0;
    EXPECT_EQ(GetFieldName(ctx, position, n, &text, &length), kOk);
    // An unnamed record reports a null text, which std::string must not be given; it becomes an
    // empty string here.
    return std::string(text ? text : "", static_cast<size_t>(length));
  }
  // Snapshot of the stack registers, to show that a failure changed nothing.
  struct Registers {
    // Only the two tops are compared, not the stored cells. Tests that care about contents compare
    // those separately.
    int32_t descTop, dataTop;
    bool operator==(const Registers&) const = default;
  };
  Registers Regs() const { return {ctx->descTop, ctx->dataTop}; }
};

// Field order follows the descriptor: kind flags, size in cells, then aux. In these tests flags 0
// is a real matrix, 1 a complex one, 2 a block with its own header and 4 a container. Aux is the
// column count of a plain matrix; for a container it is 0 for a list, 1 for a structure, 2 for a
// cell array and 3 for a structure array.
void ExpectDesc(const ValueDescriptor& d, int32_t flags, int32_t cells, int32_t aux) {
  EXPECT_EQ(d.flags, flags);
  EXPECT_EQ(d.cells, cells);
  EXPECT_EQ(d.aux, aux);
}

// --- building -------------------------------------------------------------------------

TEST_F(ContainersTest, MakeListWrapsValuesDeepestFirst) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushStringFromBytes(ctx, 2, "ab"), kOk);
  // Three cells hold the string: two of header and one for its characters. They are copied now
  // because MakeList moves the values to make room for record headers.
  std::vector<double> row(DataAt(ctx, 0), DataAt(ctx, 0) + 3);
  const int depth = Depth();
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  EXPECT_EQ(Depth(), depth - 1);
  // Every value gains a 2-cell header, so the list takes (2 + 1) + (2 + 3) = 8 cells.
  ExpectDesc(Desc(0), 4, 8, 0);
  const double* data = DataAt(ctx, 0);
  // A record header is four words: the flags, cells and aux of the wrapped value, then its key,
  // which is 0 when it has no name.
  EXPECT_EQ(WordsOf(data, 4), (std::vector<int32_t>{0, 1, 1, 0}));
  EXPECT_EQ(data[2], 1.0);
  EXPECT_EQ(WordsOf(data + 3, 4), (std::vector<int32_t>{2, 3, 6, 0}));
  // The string's payload starts at cell 5, after the number's header and cell (2 + 1) and its own
  // 2-cell header. The 24 bytes are its three cells.
  EXPECT_EQ(std::memcmp(data + 5, row.data(), 24), 0);
}

TEST_F(ContainersTest, NamedMakeListAndStructFields) {
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  ExpectDesc(Desc(0), 4, 0, 1);
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  ASSERT_EQ(MakeList(ctx, 1, true, "x", 1), kOk);
  ExpectDesc(Desc(0), 4, 3, 1);
  // Word 3 of the record is the key. LookupKey returning the same id shows that MakeList interned
  // the name it was given.
  EXPECT_EQ(Words(0)[3], LookupKey(ctx, "x", 1));
  EXPECT_EQ(FieldValue(0, "x"), 5.0);
  EXPECT_EQ(PushStructField(ctx, 0, Key("y")), kErrUndefField);
  // Key 0 marks a record without a name, so it can't be used to search for a field.
  EXPECT_EQ(PushStructField(ctx, 0, 0), kErrUndefField);

  // A new named container is a structure whose every record has the name.
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 8), kOk);
  ASSERT_EQ(MakeList(ctx, 2, false, "z", -1), kOk);
  ExpectDesc(Desc(0), 4, 6, 1);
  EXPECT_EQ(Words(0)[3], Key("z"));
  EXPECT_EQ(FieldValue(0, "z"), 7.0);  // the first of the two records
  // The name has 33 characters. It is refused even though there are no values to carry it.
  EXPECT_EQ(MakeList(ctx, 0, false, "this_name_is_longer_than_32_bytes", -1), kErrNameTooLong);
}

TEST_F(ContainersTest, EmptyMakeListAndAppendToList) {
  ASSERT_EQ(MakeList(ctx, 0, false, nullptr, 0), kOk);
  ExpectDesc(Desc(0), 4, 0, 0);
  const auto before = Regs();
  ASSERT_EQ(MakeList(ctx, 0, true, nullptr, 0), kOk);
  // Appending no values to an existing list is a successful call that leaves both tops where they
  // were, whereas the same count without the append flag pushes a new empty list.
  EXPECT_EQ(Regs(), before);
  PushRow({1, 2});
  ASSERT_EQ(AppendToList(ctx), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  ASSERT_EQ(AppendToList(ctx), kOk);
  // The row's record takes 2 + 2 cells and the number's 2 + 1, so 7 in all.
  ExpectDesc(Desc(0), 4, 2 + 2 + 2 + 1, 0);
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  EXPECT_EQ(PopScalar(), 3.0);
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  ExpectDesc(Desc(0), 0, 2, 2);
}

TEST_F(ContainersTest, AppendingToANonContainerDropsTheValues) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  const int depth = Depth();
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  // The two values to append are popped even on failure, and the number that stood where a
  // container was needed stays. A caller must not pop them again.
  EXPECT_EQ(MakeList(ctx, 2, true, nullptr, 0), kErrBadArg);
  EXPECT_EQ(Depth(), depth);
  EXPECT_EQ(PopScalar(), 1.0);
  ASSERT_EQ(PushRealScalar(ctx, 9), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 4), kOk);
  EXPECT_EQ(AddStructField(ctx, Key("a")), kErrBadArg);
  EXPECT_EQ(Depth(), depth);
  EXPECT_EQ(PopScalar(), 9.0);
}

TEST_F(ContainersTest, AppendingToACellArrayIsRefused) {
  // A record appended to a cell array would not be counted by its size.
  const int32_t dims[2] = {1, 1};
  ASSERT_EQ(PushEmptyCellArray(ctx, 2, dims), kOk);
  const int depth = Depth();
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  // As with a non-container below, the value is dropped on refusal. The cell array must still read
  // as valid afterwards, with its size and record count in agreement.
  EXPECT_EQ(AppendToList(ctx), kErrBadArg);
  EXPECT_EQ(Depth(), depth);
  ContainerLayout layout;
  EXPECT_EQ(GetCellArrayArg(ctx, 0, &layout), kOk);
}

TEST_F(ContainersTest, MakeListNeedsTwoCellsPerValue) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  // Two values need two headers of 2 cells, 4 in all. With only 3 free the call must fail before
  // it moves anything, which the unchanged registers show.
  ctx->dataCapacity = ctx->dataTop + 3;
  const auto before = Regs();
  EXPECT_EQ(MakeList(ctx, 2, false, nullptr, 0), kErrDataOverflow);
  EXPECT_EQ(Regs(), before);
  ctx->dataCapacity = ctx->dataTop + 4;  // an exact fit is enough
  EXPECT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
}

// A list holding {a = 5, kids = {7}} built in place over reserved record
// headers is, cell for cell, the one that appending builds; a value with no
// room reserved below it is refused and changes nothing.
TEST_F(ContainersTest, RecordsOverReservedRoomAreTheAppendedRecords) {
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  ASSERT_EQ(AddStructField(ctx, Key("a")), kOk);
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  ASSERT_EQ(AppendToList(ctx), kOk);
  ASSERT_EQ(AddStructField(ctx, Key("kids")), kOk);
  ASSERT_EQ(AppendToList(ctx), kOk);
  const ValueDescriptor appended = Desc(0);
  // By hand: the a record takes 2 + 1 cells, the kids record 2 + 3, and the structure's own record
  // in the outer list 2 more, so 10 cells.
  std::vector<double> cells(static_cast<size_t>(appended.cells));
  std::memcpy(cells.data(), DataAt(ctx, 0), cells.size() * 8);

  const int depth = Depth();
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  // Room for a header has to be reserved on the container before the value that will use it is
  // pushed; here once for the structure and, further down, once for the inner list.
  ASSERT_EQ(ReserveRecordHeader(ctx), kOk);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  ASSERT_EQ(AddStructField(ctx, Key("a")), kOk);
  ASSERT_EQ(ReserveRecordHeader(ctx), kOk);
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  ASSERT_EQ(AppendToList(ctx), kOk);
  const auto beforeRefusal = Regs();
  ASSERT_EQ(PushRealScalar(ctx, 8), kOk);
  // Unlike AppendToList, a refusal here leaves the value on the stack. The test pops the 8 itself
  // and only then finds the registers as they were.
  EXPECT_EQ(AppendOverReservedHeader(ctx, 0), kErrBadArg);  // the list below has no room
  PopValues(ctx, 1);
  EXPECT_EQ(Regs(), beforeRefusal);
  // Records are closed from the inside out: first the inner list becomes the kids field of the
  // structure, then the structure becomes an unnamed element of the outer list.
  ASSERT_EQ(AppendOverReservedHeader(ctx, Key("kids")), kOk);
  ASSERT_EQ(AppendOverReservedHeader(ctx, 0), kOk);
  EXPECT_EQ(Depth(), depth + 1);
  ExpectDesc(Desc(0), appended.flags, appended.cells, appended.aux);
  // The comparison covers header words as well as payload, so a reserved header must end up with
  // the same flags, sizes, aux and keys as an appended one.
  EXPECT_EQ(std::memcmp(DataAt(ctx, 0), cells.data(), cells.size() * 8), 0);

  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(ReserveRecordHeader(ctx), kErrBadArg);  // only a container takes records
}

TEST_F(ContainersTest, EmptyCellArrayOfTwoByTwo) {
  const int32_t dims[2] = {2, 2};
  ASSERT_EQ(PushEmptyCellArray(ctx, 2, dims), kOk);
  // The dimension record takes 5 cells and the four empty elements one 2-cell header each, so 5 +
  // 4 * 2 = 13.
  ExpectDesc(Desc(0), 4, 13, 2);
  const double* data = DataAt(ctx, 0);
  EXPECT_EQ(WordsOf(data, 4), (std::vector<int32_t>{2, 3, 5, 0}));
  // A cell array's first record is an int32 block holding its size. The words are the element type
  // (4), the number of dimensions (2), the block's own shape (1 x 2), and then the stored size 2,
  // 2.
  EXPECT_EQ(WordsOf(data + 2, 6), (std::vector<int32_t>{4, 2, 1, 2, 2, 2}));
  // An empty element is a header of four zero words with no payload. Sixteen zeros are the four
  // elements.
  EXPECT_EQ(WordsOf(data + 5, 16), std::vector<int32_t>(16, 0));
}

TEST_F(ContainersTest, EmptyCellArrayShapes) {
  struct Case {
    int32_t ndims;
    std::vector<int32_t> dims;  // empty with hasDims false: none given
    bool hasDims;
    std::vector<int32_t> expectDims;
    int32_t expectNumel;
  };
  // One dimension n means n x n. A zero or negative dimension gives 0x0, and so does passing no
  // dims pointer, but a pointer with a count of 0 gives 1x1. Trailing unit dimensions are dropped,
  // so {2, 3, 1} becomes 2x3, while the inner 1 of {2, 1, 2} stays.
  const Case cases[] = {
      {1, {3}, true, {3, 3}, 9},
      {2, {2, 0}, true, {0, 0}, 0},
      {0, {}, false, {0, 0}, 0},
      {0, {}, true, {1, 1}, 1},
      {3, {2, 3, 1}, true, {2, 3}, 6},
      {3, {2, 1, 2}, true, {2, 1, 2}, 4},
      {2, {-1, 4}, true, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ndims);
    int32_t storage[kMaxDims] = {};
    std::copy(c.dims.begin(), c.dims.end(), storage);
    ASSERT_EQ(PushEmptyCellArray(ctx, c.ndims, c.hasDims ? storage : nullptr), kOk);
    ContainerLayout layout;
    ASSERT_EQ(GetCellArrayArg(ctx, 0, &layout), kOk);
    EXPECT_EQ(std::vector<int32_t>(layout.dims, layout.dims + layout.ndims), c.expectDims);
    EXPECT_EQ(layout.numel, c.expectNumel);
    // Cell arrays have no field count, and -1 tells them apart from a structure array with zero
    // fields.
    EXPECT_EQ(layout.fields, -1);
    const int32_t m = static_cast<int32_t>(c.expectDims.size());
    // The terms are the record header, the int32 block's header, m dimensions packed two to a
    // cell, and one 2-cell header per element. For 2x1x2 that is 2 + 2 + 2 + 8 = 14.
    EXPECT_EQ(Desc(0).cells, 2 + 2 + (m + 1) / 2 + 2 * c.expectNumel);
    PopValues(ctx, 1);
  }
}

TEST_F(ContainersTest, EmptyCellArrayLimits) {
  // The product, 2,500,000,000, is above INT32_MAX (2,147,483,647), so the element count itself
  // doesn't fit in 32 bits and must not wrap to a small number.
  const int32_t huge[2] = {50000, 50000};
  EXPECT_EQ(PushEmptyCellArray(ctx, 2, huge), kErrDataOverflow);
  // Here the count does fit in 32 bits, but the array would need 5 + 2 * 1,000,000 = 2,000,005
  // cells, more than this context has free.
  const int32_t large[2] = {1000, 1000};
  EXPECT_EQ(PushEmptyCellArray(ctx, 2, large), kErrDataOverflow);
  const int32_t big[2] = {INT32_MAX, INT32_MAX};
  EXPECT_EQ(PushEmptyCellArray(ctx, 2, big), kErrDataOverflow);
  std::vector<int32_t> many(17, 2);
  // Too many dimensions is an argument error, reported apart from lack of room.
  EXPECT_EQ(PushEmptyCellArray(ctx, 17, many.data()), kErrOutOfRangeArg);
}

// --- reading --------------------------------------------------------------------------

TEST_F(ContainersTest, LayoutsOfListsAndStructures) {
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyAny, &layout), kOk);
  EXPECT_EQ(layout.ndims, 1);
  EXPECT_EQ(layout.dims[0], 0);
  // Both dims entries are set for an empty list although ndims is 1, so a reader can take rows and
  // columns without a special case.
  EXPECT_EQ(layout.dims[1], 0);
  EXPECT_EQ(layout.numel, 0);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  ASSERT_EQ(MakeList(ctx, 3, true, nullptr, 0), kOk);
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout), kOk);
  EXPECT_EQ(layout.dims[0], 1);
  EXPECT_EQ(layout.dims[1], 3);
  EXPECT_EQ(layout.numel, 3);
  // The family argument filters by kind: a list passes as kFamilyListCell or kFamilyAny but not as
  // a structure.
  EXPECT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kErrWrongType);

  PushStruct({{"a", 1}, {"b", 2}});
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.ndims, 1);
  // A single structure counts as one element whatever its number of fields; the fields are
  // reported apart. GetContainerElements counts records instead, which gives 2 here.
  EXPECT_EQ(layout.numel, 1);
  EXPECT_EQ(layout.fields, 2);
  EXPECT_EQ(layout.first, DataAt(ctx, 0));
  EXPECT_EQ(GetCellArrayArg(ctx, 0, &layout), kErrWrongType);
  double* first = nullptr;
  int32_t count = 0;
  ASSERT_EQ(GetContainerElements(ctx, 0, &first, &count), kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first, DataAt(ctx, 0));

  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(GetContainerInfoArg(ctx, 0, kFamilyAny, &layout), kErrWrongType);
  EXPECT_EQ(GetContainerElements(ctx, 0, &first, &count), kErrWrongType);
  // The structure is now at position 1. An unknown family letter is refused even for a real
  // container.
  EXPECT_EQ(GetContainerInfoArg(ctx, 1, 'x', &layout), kErrWrongType);
}

TEST_F(ContainersTest, FieldKeysAndNames) {
  PushStruct({{"alpha", 1}, {"b", 2}});
  KeyId key = 0;
  ASSERT_EQ(GetFieldKeyId(ctx, 0, 2, &key), kOk);
  EXPECT_EQ(key, Key("b"));
  ASSERT_EQ(GetFieldKeyId(ctx, 0, 0, &key), kOk);  // 0 counts as 1
  EXPECT_EQ(key, Key("alpha"));
  EXPECT_EQ(FieldName(0, 1), "alpha");
  EXPECT_EQ(GetFieldKeyId(ctx, 0, 3, &key), kErrIndexOutOfRange);
  EXPECT_EQ(GetFieldKeyId(ctx, 0, -1, &key), kErrIndexOutOfRange);

  // An unnamed record has no name.
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  // Key 0 appends a record with no name, so a structure can hold a field that has a position but
  // can't be looked up.
  ASSERT_EQ(AddStructField(ctx, 0), kOk);
  const char* text = "unchanged";
  int length = -1;
  // Success with a null text and length 0 is how a missing name is reported. Both outputs start
  // with other values to show that they are written.
  ASSERT_EQ(GetFieldName(ctx, 0, 3, &text, &length), kOk);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0);

  ASSERT_EQ(PushEmptyList(ctx), kOk);
  EXPECT_EQ(GetFieldKeyId(ctx, 0, 1, &key), kErrWrongType);
  const int32_t dims[2] = {1, 1};
  ASSERT_EQ(PushEmptyCellArray(ctx, 2, dims), kOk);
  EXPECT_EQ(GetFieldKeyId(ctx, 0, 1, &key), kErrWrongType);
}

// Two structures {a: 1, b: 2} and {a: 3, b: 4} stacked into a 2x1 array.
class StructArrayTest : public ContainersTest {
 protected:
  void SetUp() override {
    ContainersTest::SetUp();
    PushStruct({{"a", 1}, {"b", 2}});
    PushStruct({{"a", 3}, {"b", 4}});
    // The two structures become unnamed elements of a list first, because StructListToStructArray
    // works on a single container at the top of the stack.
    ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
    ASSERT_EQ(StructListToStructArray(ctx), kOk);
  }
};

TEST_F(StructArrayTest, LayoutOfTheStackedArray) {
  // The dimension record takes 6 cells (2 of header, 2 of block header, three int32 values rounded
  // up to 2), followed by four scalar records of 2 + 1 cells.
  ExpectDesc(Desc(0), 4, 6 + 4 * 3, 3);
  const double* data = DataAt(ctx, 0);
  EXPECT_EQ(WordsOf(data, 4), (std::vector<int32_t>{2, 4, 5, 0}));
  // The block stores three values, 2, 1 and 2: the 2x1 size followed by the field count. The last
  // word pads the odd count to a whole cell.
  EXPECT_EQ(WordsOf(data + 2, 8), (std::vector<int32_t>{4, 2, 1, 3, 2, 1, 2, 0}));
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.ndims, 2);
  EXPECT_EQ(layout.dims[0], 2);
  EXPECT_EQ(layout.dims[1], 1);
  EXPECT_EQ(layout.numel, 2);
  EXPECT_EQ(layout.fields, 2);
  // One dimension record plus 2 elements times 2 fields. The array has no nested structures;
  // element s occupies a run of consecutive field records.
  EXPECT_EQ(layout.records, 5);
  EXPECT_EQ(FieldName(0, 2), "b");
  KeyId key = 0;
  // The third field record belongs to the second element. Field numbers stop at the field count,
  // so it can't be reached as field 3.
  EXPECT_EQ(GetFieldKeyId(ctx, 0, 3, &key), kErrIndexOutOfRange);
}

TEST_F(StructArrayTest, ElementsAndFields) {
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  // The pushed element is an ordinary structure built from its run of two 3-cell records, without
  // the dimension record.
  ExpectDesc(Desc(0), 4, 6, 1);
  EXPECT_EQ(FieldValue(0, "a"), 3.0);
  EXPECT_EQ(FieldValue(0, "b"), 4.0);
  PopValues(ctx, 1);
  EXPECT_EQ(PushContainerElement(ctx, 0, 3), kErrIndexOutOfRange);
  EXPECT_EQ(PushContainerElement(ctx, 0, 0), kErrIndexOutOfRange);

  // Reads one field straight from the array: element first, counted from 1, then key. The index is
  // checked against the element count and the key against the field names.
  ASSERT_EQ(PushStructArrayField(ctx, 0, 1, Key("b")), kOk);
  EXPECT_EQ(PopScalar(), 2.0);
  ASSERT_EQ(PushStructArrayField(ctx, 0, 2, Key("a")), kOk);
  EXPECT_EQ(PopScalar(), 3.0);
  EXPECT_EQ(PushStructArrayField(ctx, 0, 3, Key("a")), kErrIndexOutOfRange);
  EXPECT_EQ(PushStructArrayField(ctx, 0, 1, Key("c")), kErrUndefField);
  EXPECT_EQ(PushStructArrayField(ctx, 0, 1, 0), kErrUndefField);
  // PushStructField takes single structures only.
  EXPECT_EQ(PushStructField(ctx, 0, Key("a")), kErrWrongType);
}

TEST_F(StructArrayTest, ReshapeKeepsTheFieldCount) {
  const int32_t dims[2] = {1, 2};
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
  // Only the 2x1 in the stored size changes to 1x2; the field count behind it stays 2, since the
  // records could not be divided into elements without it.
  EXPECT_EQ(WordsOf(DataAt(ctx, 0) + 2, 8), (std::vector<int32_t>{4, 2, 1, 3, 1, 2, 2, 0}));
  const int32_t bad[2] = {3, 1};
  // A 3x1 array would need three elements and there are two. The refused call leaves the array
  // usable, as the next reshape shows.
  EXPECT_EQ(ReshapeTopContainer(ctx, 2, bad), kErrBadSize);
  ASSERT_EQ(ReshapeTopContainer(ctx, 0, nullptr), kOk);  // a column
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.dims[0], 2);
  EXPECT_EQ(layout.dims[1], 1);
  // A structure array can't be exploded, although a single structure can.
  EXPECT_EQ(ExplodeTopContainer(ctx, nullptr), kErrWrongType);
}

TEST_F(ContainersTest, StructListToStructArrayConformsFieldOrder) {
  // Stacked by concatenation: every structure takes the field order of the
  // last one.
  PushStruct({{"a", 1}, {"b", 2}, {"c", 5}});
  PushStruct({{"c", 6}, {"a", 3}, {"b", 4}});
  PushStruct({{"b", 8}, {"c", 9}, {"a", 7}});
  ASSERT_EQ(MakeList(ctx, 3, false, nullptr, 0), kOk);
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, std::array<int32_t, 2>{1, 3}.data()), kOk);  // a cell
  // A cell array is accepted as well as a list, and its 1x3 shape is not carried over: the result
  // is a 3x1 column.
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.dims[0], 3);
  EXPECT_EQ(layout.dims[1], 1);
  EXPECT_EQ(layout.fields, 3);
  // Rows are the structures in stacking order, columns the fields in the order b, c, a. The first
  // structure, {a: 1, b: 2, c: 5}, therefore reads 2, 5, 1.
  const double expect[3][3] = {{2, 5, 1}, {4, 6, 3}, {8, 9, 7}};
  const char* names[3] = {"b", "c", "a"};
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(PushContainerElement(ctx, 0, s + 1), kOk);
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(FieldName(0, f + 1), names[f]);
      EXPECT_EQ(FieldValue(0, names[f]), expect[s][f]);
    }
    PopValues(ctx, 1);
  }
}

TEST_F(ContainersTest, StructListToStructArrayEdgeCases) {
  // A list holding a structure and a number is refused and left alone.
  PushStruct({{"a", 1}});
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  auto before = Regs();
  EXPECT_EQ(StructListToStructArray(ctx), kErrWrongType);
  EXPECT_EQ(Regs(), before);
  PopValues(ctx, 1);

  // Structures with different fields stack with the union of their fields.
  PushStruct({{"a", 1}});
  PushStruct({{"b", 1}});
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  ContainerLayout merged;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &merged), kOk);
  EXPECT_EQ(merged.numel, 2);
  EXPECT_EQ(merged.fields, 2);
  PopValues(ctx, 1);

  // An empty cell array gives a structure without fields.
  ASSERT_EQ(PushEmptyCellArray(ctx, 0, nullptr), kOk);
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  ExpectDesc(Desc(0), 4, 0, 1);
  PopValues(ctx, 1);

  // One structure stays a structure.
  PushStruct({{"a", 1}});
  ASSERT_EQ(MakeList(ctx, 1, false, nullptr, 0), kOk);
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  // The result has the plain structure aux of 1 and 3 cells, so it is the structure itself, not a
  // 1x1 structure array, and the list's header around it is gone.
  ExpectDesc(Desc(0), 4, 3, 1);

  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(StructListToStructArray(ctx), kErrWrongType);
}

// A list of n structures {name, value} (the shape of an element's
// attributes read from XML) stacks into an n x 1 structure array whose
// elements keep their order. How long it takes is the benchmark's business.
TEST(StructStackingTest, ManySameFieldStructuresStackInOrder) {
  const int32_t n = 20000;
  // Builds its own context with 64 MiB instead of using the fixture, which is why the checks below
  // call the library directly and have no PopScalar or FieldValue.
  testing::ContextBlock cb(size_t{64} << 20);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  KeyId name = 0, value = 0;
  ASSERT_EQ(InternKey(ctx, "name", -1, kNameLimit, &name), kOk);
  ASSERT_EQ(InternKey(ctx, "value", -1, kNameLimit, &value), kOk);
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  for (int32_t k = 0; k < n; ++k) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    ASSERT_EQ(PushRealScalar(ctx, k), kOk);
    ASSERT_EQ(AddStructField(ctx, name), kOk);
    ASSERT_EQ(PushRealScalar(ctx, -k), kOk);
    ASSERT_EQ(AddStructField(ctx, value), kOk);
    ASSERT_EQ(AppendToList(ctx), kOk);
  }
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.numel, n);
  EXPECT_EQ(layout.fields, 2);
  // First, middle and last element. Indexes count from 1 while the loop that built them counted
  // from 0, so element 10000 holds -9999.
  for (int32_t k : {1, n / 2, n}) {
    ASSERT_EQ(PushStructArrayField(ctx, 0, k, value), kOk);
    EXPECT_EQ(DataAt(ctx, 0)[0], -(k - 1.0)) << k;
    PopValues(ctx, 1);
  }
}

TEST_F(ContainersTest, PushContainerElementOfListsCellsAndStructures) {
  PushStruct({{"a", 1}});
  // Copied into a vector so that the comparison doesn't depend on stack cells after the push.
  const std::vector<double> before(DataAt(ctx, 0), DataAt(ctx, 0) + Desc(0).cells);
  // A single structure is its own element 1, so the push duplicates the whole value and index 2 is
  // out of range even for a structure with more fields.
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  ExpectDesc(Desc(0), Desc(1).flags, Desc(1).cells, Desc(1).aux);
  EXPECT_EQ(std::memcmp(DataAt(ctx, 0), before.data(), 3 * 8), 0);
  EXPECT_EQ(PushContainerElement(ctx, 0, 2), kErrIndexOutOfRange);
  PopValues(ctx, 2);

  ASSERT_EQ(PushRealScalar(ctx, 10), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 20), kOk);
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 99), kOk);  // the list is now at position 1
  ASSERT_EQ(PushContainerElement(ctx, 1, 2), kOk);
  EXPECT_EQ(PopScalar(), 20.0);
  EXPECT_EQ(PushContainerElement(ctx, 1, 3), kErrIndexOutOfRange);
  PopValues(ctx, 1);

  const int32_t dims[2] = {1, 2};
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
  // Index 1 means the first element, not the dimension record that now precedes it.
  ASSERT_EQ(PushContainerElement(ctx, 0, 1), kOk);
  EXPECT_EQ(PopScalar(), 10.0);
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  EXPECT_EQ(PopScalar(), 20.0);

  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(PushContainerElement(ctx, 0, 1), kErrWrongType);
}

TEST_F(ContainersTest, PushContainerElementNeedsRoom) {
  PushRow({1, 2, 3});
  ASSERT_EQ(MakeList(ctx, 1, false, nullptr, 0), kOk);
  // The copy needs room for the 3-cell payload only, because an element's header turns into its
  // descriptor. Two free cells fall short; three are an exact fit.
  ctx->dataCapacity = ctx->dataTop + 2;
  const auto before = Regs();
  EXPECT_EQ(PushContainerElement(ctx, 0, 1), kErrDataOverflow);
  EXPECT_EQ(Regs(), before);
  ctx->dataCapacity = ctx->dataTop + 3;
  EXPECT_EQ(PushContainerElement(ctx, 0, 1), kOk);
}

// --- exploding ----------------------------------------------------------------------

TEST_F(ContainersTest, ExplodeTopContainer) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushStringFromBytes(ctx, 3, "xyz"), kOk);
  const std::vector<double> text(DataAt(ctx, 0), DataAt(ctx, 0) + Desc(0).cells);
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  const int32_t dims[2] = {1, 2};
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
  const int depth = Depth();
  // The data position where the container begins, taken before the call because exploding removes
  // the container's descriptor.
  const int32_t dataStart = ctx->dataTop - Desc(0).cells;
  int32_t count = -1;
  ASSERT_EQ(ExplodeTopContainer(ctx, &count), kOk);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Depth(), depth + 1);
  // The dimension record and both record headers are squeezed out, so only the number's single
  // cell and the string's cells remain from the old start.
  EXPECT_EQ(ctx->dataTop, dataStart + 1 + static_cast<int32_t>(text.size()));
  ExpectDesc(Desc(0), 2, static_cast<int32_t>(text.size()), 6);
  EXPECT_EQ(std::memcmp(DataAt(ctx, 0), text.data(), text.size() * 8), 0);
  // Elements keep their order from the bottom up: the first ends deepest and the last on top.
  ExpectDesc(Desc(1), 0, 1, 1);
  EXPECT_EQ(DataAt(ctx, 1)[0], 1.0);
  PopValues(ctx, 2);

  ASSERT_EQ(PushEmptyList(ctx), kOk);
  ASSERT_EQ(ExplodeTopContainer(ctx, &count), kOk);
  EXPECT_EQ(count, 0);
  // An empty list leaves nothing behind, not even itself, so the depth is one below that measured
  // with the cell array present.
  EXPECT_EQ(Depth(), depth - 1);

  PushStruct({{"a", 4}, {"b", 5}});
  ASSERT_EQ(ExplodeTopContainer(ctx, &count), kOk);
  EXPECT_EQ(count, 2);
  // Field names are lost and only the values remain, the last field on top.
  EXPECT_EQ(PopScalar(), 5.0);
  EXPECT_EQ(PopScalar(), 4.0);

  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(ExplodeTopContainer(ctx, &count), kErrWrongType);
}

TEST_F(ContainersTest, ExplodeNeedsADescriptorPerElement) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PushRealScalar(ctx, i), kOk);
  ASSERT_EQ(MakeList(ctx, 3, false, nullptr, 0), kOk);
  // Five free units of descriptor space are one too few and six are enough. The shortage must be
  // found before the container is taken apart, or the refusal would leave it half exploded.
  ctx->descCapacity = ctx->descTop + 5;
  const auto before = Regs();
  EXPECT_EQ(ExplodeTopContainer(ctx, nullptr), kErrStackOverflow);
  EXPECT_EQ(Regs(), before);
  ctx->descCapacity = ctx->descTop + 6;
  EXPECT_EQ(ExplodeTopContainer(ctx, nullptr), kOk);
}

// --- malformed records (values restored from images are not trusted) -----------------

TEST_F(ContainersTest, RecordsRunningPastTheirContainerAreRefused) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  PushStruct({{"a", 1}});
  // Beyond the list's cells lies the structure: a record claiming them must
  // not reach into it.
  int32_t* second = reinterpret_cast<int32_t*>(DataAt(ctx, 1) + 3);
  // The payload starts at cell 5 and the list ends at 6, so only 1 would be right. A claim of 2
  // ends at cell 7, inside the structure; 5 ends at 10, past it. A negative size would step
  // backwards, and INT32_MAX would overflow a 32-bit sum of offset and size.
  const int32_t cellValues[] = {2, 5, -1, INT32_MAX};
  for (int32_t cells : cellValues) {
    SCOPED_TRACE(cells);
    second[1] = cells;
    const auto before = Regs();
    ContainerLayout layout;
    double* first = nullptr;
    int32_t count = 0;
    KeyId key = 0;
    EXPECT_EQ(GetContainerInfoArg(ctx, 1, kFamilyAny, &layout), kErrWrongType);
    EXPECT_EQ(GetContainerElements(ctx, 1, &first, &count), kErrWrongType);
    EXPECT_EQ(PushContainerElement(ctx, 1, 2), kErrWrongType);
    EXPECT_EQ(GetFieldKeyId(ctx, 1, 1, &key), kErrWrongType);
    EXPECT_EQ(Regs(), before);
    // The first element is well formed, yet it is refused too: the whole record chain is checked
    // before an element is picked.
    ASSERT_EQ(PushContainerElement(ctx, 1, 1), kErrWrongType);
    // The calls below work on the top value, so the structure is moved under the list. The second
    // bury at the end of the loop swaps them back, which second relies on to point at the same
    // header in the next round.
    BuryTopValue(ctx, 2);
    EXPECT_EQ(ExplodeTopContainer(ctx, nullptr), kErrWrongType);
    EXPECT_EQ(ReshapeTop(ctx, 0, nullptr), kErrWrongType);
    EXPECT_EQ(ReshapeTopContainer(ctx, 0, nullptr), kErrWrongType);
    EXPECT_EQ(StructListToStructArray(ctx), kErrWrongType);
    EXPECT_EQ(Regs(), before);
    BuryTopValue(ctx, 2);
  }
}

TEST_F(ContainersTest, DimensionRecordsMustMatchTheirArray) {
  const int32_t dims[2] = {2, 2};
  ASSERT_EQ(PushEmptyCellArray(ctx, 2, dims), kOk);
  // Skips the dimension record's 2-cell header. From here word 0 is the element type, word 3 the
  // number of stored dimensions, and words 4 and 5 the dimensions themselves.
  int32_t* words = reinterpret_cast<int32_t*>(DataAt(ctx, 0) + 2);
  ContainerLayout layout;
  ASSERT_EQ(GetCellArrayArg(ctx, 0, &layout), kOk);
  struct Corruption {
    int word;
    int32_t value;
  };
  const Corruption corruptions[] = {
      {0, 8},    // not int32
      {3, 3},    // three values where two are stored
      {4, 3},    // 3 x 2 is not the four cells held
      {5, -2},   // negative dimension
      {3, 1},    // one dimension only
  };
  for (const Corruption& c : corruptions) {
    SCOPED_TRACE(c.word);
    // Saved and put back so that the damaged words are tried one at a time and the array is whole
    // again for the count after the loop.
    const int32_t saved = words[c.word];
    words[c.word] = c.value;
    EXPECT_EQ(GetCellArrayArg(ctx, 0, &layout), kErrWrongType);
    EXPECT_EQ(PushContainerElement(ctx, 0, 1), kErrWrongType);
    words[c.word] = saved;
  }
  double* first = nullptr;
  int32_t count = 0;
  ASSERT_EQ(GetContainerElements(ctx, 0, &first, &count), kOk);
  EXPECT_EQ(count, 5);  // the dimension record counts
}

TEST_F(ContainersTest, StructureArrayWithoutFields) {
  PushStruct({});
  PushStruct({});
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
  EXPECT_EQ(layout.numel, 2);
  EXPECT_EQ(layout.fields, 0);
  // With no fields there are no field records, so the element count of 2 can't be worked out from
  // the records; the stored size alone carries it.
  EXPECT_EQ(layout.records, 1);
  ASSERT_EQ(PushContainerElement(ctx, 0, 2), kOk);
  ExpectDesc(Desc(0), 4, 0, 1);
  KeyId key = 0;
  // The empty structure just pushed is on top, so the array is at position 1.
  EXPECT_EQ(GetFieldKeyId(ctx, 1, 1, &key), kErrIndexOutOfRange);
}

// --- reshaping ------------------------------------------------------------------

TEST_F(ContainersTest, ReshapePlainMatrix) {
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 2, 3, &re, nullptr), kOk);
  for (int i = 0; i < 6; ++i) re[i] = i + 1;
  const int32_t threeByTwo[2] = {3, 2};
  ASSERT_EQ(ReshapeTop(ctx, 2, threeByTwo), kOk);
  // The stored order doesn't change; only the column count in aux goes from 3 to 2.
  ExpectDesc(Desc(0), 0, 6, 2);  // [1 2; 3 4; 5 6]
  for (int i = 0; i < 6; ++i) EXPECT_EQ(DataAt(ctx, 0)[i], i + 1);
  const int32_t fourByTwo[2] = {4, 2};
  EXPECT_EQ(ReshapeTop(ctx, 2, fourByTwo), kErrBadSize);
  // The product of -2 and -3 is 6, equal to the element count, so comparing products alone would
  // let this through. Negative dimensions need their own check.
  const int32_t negative[2] = {-2, -3};
  EXPECT_EQ(ReshapeTop(ctx, 2, negative), kErrBadSize);
  ASSERT_EQ(ReshapeTop(ctx, 0, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 6, 1);

  const int32_t cube[3] = {1, 2, 3};
  ASSERT_EQ(ReshapeTop(ctx, 3, cube), kOk);
  // A plain descriptor has room for a column count only, so three dimensions turn the matrix into
  // a block with a header: five words rounded up to 3 cells, then the 6 values, 9 in all.
  ExpectDesc(Desc(0), 2, 9, 5);
  EXPECT_EQ(WordsOf(DataAt(ctx, 0), 6), (std::vector<int32_t>{64, 3, 1, 2, 3, 0}));
  // The values start 3 cells further up now, so the header's room has to be made by moving them,
  // and the way back below has to move them down again.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(DataAt(ctx, 0)[3 + i], i + 1);

  const int32_t back[3] = {2, 3, 1};  // trailing unit dimension: a plain matrix again
  ASSERT_EQ(ReshapeTop(ctx, 3, back), kOk);
  ExpectDesc(Desc(0), 0, 6, 3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(DataAt(ctx, 0)[i], i + 1);
}

TEST_F(ContainersTest, ReshapeComplexAndEmptyDoubles) {
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 4, &re, &im), kOk);
  for (int i = 0; i < 4; ++i) {
    re[i] = i;
    im[i] = -i;
  }
  const int32_t nd[3] = {2, 1, 2};
  ASSERT_EQ(ReshapeTop(ctx, 3, nd), kOk);
  // Three header cells and 4 + 4 values. The real part stays whole in front of the imaginary part,
  // as in the plain form.
  ExpectDesc(Desc(0), 2, 3 + 8, 5);
  EXPECT_EQ(Words(0)[0], 65);
  const int32_t flat[2] = {4, 1};
  ASSERT_EQ(ReshapeTop(ctx, 2, flat), kOk);
  ExpectDesc(Desc(0), 1, 8, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(DataAt(ctx, 0)[i], i);
    EXPECT_EQ(DataAt(ctx, 0)[4 + i], -i);
  }
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  const int32_t zero[3] = {0, 3, 2};
  ASSERT_EQ(ReshapeTop(ctx, 3, zero), kOk);
  // An empty double matrix always comes out as 0x0 here, even when 0x3x2 is asked, since the
  // product is zero either way.
  ExpectDesc(Desc(0), 0, 0, 0);
  ASSERT_EQ(ReshapeTop(ctx, 0, nullptr), kOk);
  ExpectDesc(Desc(0), 0, 0, 0);
}

TEST_F(ContainersTest, ReshapeTypedBlocksRewritesTheHeader) {
  void* data = nullptr;
  const int32_t dims[3] = {2, 3, 4};
  ASSERT_EQ(AllocIntegerArray(ctx, 3, dims, 2, false, &data), kOk);
  int16_t* e = static_cast<int16_t*>(data);
  for (int i = 0; i < 24; ++i) e[i] = static_cast<int16_t>(i * 7);
  ExpectDesc(Desc(0), 2, 9, 5);
  const int32_t flat[2] = {6, 4};
  ASSERT_EQ(ReshapeTop(ctx, 2, flat), kOk);
  // The 24 values of 2 bytes fill 6 cells. Two dimensions need a header of four words, 2 cells,
  // instead of the 3 cells for three dimensions, so the block shrinks from 9 to 8.
  ExpectDesc(Desc(0), 2, 8, 5);
  EXPECT_EQ(WordsOf(DataAt(ctx, 0), 4), (std::vector<int32_t>{2, 2, 6, 4}));
  // The element pointer has to be taken again after a reshape, because the data begins right
  // behind a header whose size depends on the number of dimensions.
  const int16_t* moved = reinterpret_cast<const int16_t*>(DataAt(ctx, 0) + 2);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(moved[i], i * 7);
  const int32_t deep[4] = {2, 2, 3, 2};
  ASSERT_EQ(ReshapeTop(ctx, 4, deep), kOk);
  // Four dimensions make six header words, which fill 3 cells with no padding, so the size is back
  // to 9.
  ExpectDesc(Desc(0), 2, 9, 5);
  EXPECT_EQ(WordsOf(DataAt(ctx, 0), 6), (std::vector<int32_t>{2, 4, 2, 2, 3, 2}));
  moved = reinterpret_cast<const int16_t*>(DataAt(ctx, 0) + 3);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(moved[i], i * 7);
  // Without dims: a column, the trailing unit dimension kept as given.
  ASSERT_EQ(ReshapeTop(ctx, 0, nullptr), kOk);
  EXPECT_EQ(WordsOf(DataAt(ctx, 0), 4), (std::vector<int32_t>{2, 2, 24, 1}));

  // An empty int8 array may take an empty shape other than 0x0.
  const int32_t none[2] = {0, 0};
  ASSERT_EQ(AllocIntegerArray(ctx, 2, none, 1, false, &data), kOk);
  const int32_t zeroByThree[2] = {0, 3};
  ASSERT_EQ(ReshapeTop(ctx, 2, zeroByThree), kOk);
  // Unlike an empty double matrix, a block keeps the shape it was given, because its header can
  // store 0x3.
  EXPECT_EQ(WordsOf(DataAt(ctx, 0), 4), (std::vector<int32_t>{1, 2, 0, 3}));

  // A header that grows needs its room first.
  ASSERT_EQ(PushStringFromBytes(ctx, 4, "abcd"), kOk);
  // With no free cell left, a third dimension can't fit: it takes the header from 2 cells to 3.
  // The shape 1x2x2 does match the four characters, so lack of room is the only reason to refuse.
  ctx->dataCapacity = ctx->dataTop;
  const auto before = Regs();
  const int32_t chars3[3] = {1, 2, 2};
  EXPECT_EQ(ReshapeTop(ctx, 3, chars3), kErrDataOverflow);
  EXPECT_EQ(Regs(), before);
  EXPECT_EQ(WordsOf(DataAt(ctx, 0), 4), (std::vector<int32_t>{130, 2, 1, 4}));
}

TEST_F(ContainersTest, ReshapeRefusals) {
  ASSERT_EQ(PushNull(ctx), kOk);
  EXPECT_EQ(ReshapeTop(ctx, 0, nullptr), kErrWrongType);
  ASSERT_EQ(PushVoid(ctx), kOk);
  EXPECT_EQ(ReshapeTop(ctx, 0, nullptr), kErrWrongType);
  EXPECT_EQ(ReshapeTopContainer(ctx, 0, nullptr), kErrWrongType);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  // Seventeen ones multiply to 1, which matches the scalar, so the number of dimensions alone
  // causes the refusal. ReshapeTopContainer reports it ahead of the wrong type, which shows up
  // once the count is acceptable.
  std::vector<int32_t> ones(17, 1);
  EXPECT_EQ(ReshapeTop(ctx, 17, ones.data()), kErrOutOfRangeArg);
  EXPECT_EQ(ReshapeTopContainer(ctx, 17, ones.data()), kErrOutOfRangeArg);
  EXPECT_EQ(ReshapeTopContainer(ctx, 2, ones.data()), kErrWrongType);
}

TEST_F(ContainersTest, ReshapeListsIntoCellArraysAndBack) {
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(MakeList(ctx, 2, false, nullptr, 0), kOk);
  const std::vector<double> records(DataAt(ctx, 0), DataAt(ctx, 0) + Desc(0).cells);
  ASSERT_EQ(ReshapeTopContainer(ctx, 0, nullptr), kOk);  // a list stays a list
  ExpectDesc(Desc(0), 4, 6, 0);
  const int32_t column[2] = {2, 1};
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, column), kOk);
  // The list's 6 cells move up behind a dimension record of 5 cells: 2 of header, 2 of block
  // header and 1 for two packed dimensions.
  ExpectDesc(Desc(0), 4, 6 + 5, 2);
  EXPECT_EQ(WordsOf(DataAt(ctx, 0) + 2, 6), (std::vector<int32_t>{4, 2, 1, 2, 2, 1}));
  const int32_t three[3] = {1, 1, 2};
  ASSERT_EQ(ReshapeTopContainer(ctx, 3, three), kOk);
  ContainerLayout layout;
  ASSERT_EQ(GetCellArrayArg(ctx, 0, &layout), kOk);
  EXPECT_EQ(layout.ndims, 3);
  // The old dimension record is replaced, not joined by another. Three dimensions take one cell
  // more, so the new one is 6 cells.
  ExpectDesc(Desc(0), 4, 6 + 6, 2);
  ASSERT_EQ(ReshapeTopContainer(ctx, 0, nullptr), kOk);
  // Without dims a cell array drops its dimension record and is a list again, with its element
  // records unchanged byte for byte.
  ExpectDesc(Desc(0), 4, 6, 0);
  EXPECT_EQ(std::memcmp(DataAt(ctx, 0), records.data(), 6 * 8), 0);

  // ReshapeTop goes the same way for containers.
  ASSERT_EQ(ReshapeTop(ctx, 2, column), kOk);
  ExpectDesc(Desc(0), 4, 11, 2);

  // A structure becomes a 1x1 structure array holding its field count.
  PushStruct({{"a", 1}, {"b", 2}});
  const int32_t one[2] = {1, 1};
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, one), kOk);
  EXPECT_EQ(Desc(0).aux, 3);
  // The field count 2 is stored after the 1x1 size. As a plain structure it could be told from the
  // number of records, but an array needs it written down.
  EXPECT_EQ(WordsOf(DataAt(ctx, 0) + 2, 8), (std::vector<int32_t>{4, 2, 1, 3, 1, 1, 2, 0}));

  // An empty list takes the 0x0 shape whatever zero size is asked.
  ASSERT_EQ(PushEmptyList(ctx), kOk);
  const int32_t zeroByFour[2] = {0, 4};
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, zeroByFour), kOk);
  // The words end in 0, 0 although 0x4 was asked, the same rule PushEmptyCellArray follows for
  // zero sizes.
  EXPECT_EQ(WordsOf(DataAt(ctx, 0) + 2, 6), (std::vector<int32_t>{4, 2, 1, 2, 0, 0}));

  // Inserting the dimension record needs its room.
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(MakeList(ctx, 1, false, nullptr, 0), kOk);
  // A two-dimension record needs 5 cells, so 4 free are one short. The value must still be the
  // plain 3-cell list afterwards, not one with a half-inserted record.
  ctx->dataCapacity = ctx->dataTop + 4;
  const auto before = Regs();
  EXPECT_EQ(ReshapeTopContainer(ctx, 2, one), kErrDataOverflow);
  EXPECT_EQ(Regs(), before);
  ExpectDesc(Desc(0), 4, 3, 0);
}

}  // namespace
}  // namespace kx
