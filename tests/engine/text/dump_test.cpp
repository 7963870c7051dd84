// The dump of values as source text: number texts (shortest round-trip
// digits), run compression of rows, classes and their wrappers, chars and
// escapes, containers, objects, functions, native objects through their
// hooks, the nesting limit, stream output with line ends, dumpvar and
// DumpVariable.
#include "engine/text/dump.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/vars.h"
#include "engine/text_kernels/unicode.h"
#include "tests/engine/core/memory_stream_fixture.h"
#include "tests/engine/core/output_fixture.h"

namespace kx {
namespace {

using testing::OutputTest;
using testing::TopText;

// Tests push one value and let Dump consume it, so the stack is empty again between cases. Helpers
// that push return nothing, which lets them use ASSERT; a failure there ends the helper but not
// the test.
class DumpTest : public OutputTest {
 protected:
  // Dumps the top value in buffer mode and returns the text.
  std::string Dump(bool oneLine = true, Status* status = nullptr) {
    std::u16string buffer(4096, u'\0');
    int32_t position = 0;
    // The descriptor field of -1 selects the buffer given to DumpValue; the stream tests pass 1
    // there instead, with no buffer. The position is updated through its pointer and gives the
    // length of the text.
    const DumpRequest request{ctx,
                              static_cast<int32_t>(buffer.size()),
                              &position,
                              -1,
                              -1,
                              oneLine ? 1 : 0,
                              kDefaultDumpPrecision};
    // Without a name the result is the bare expression, with no "x = " in front and no line end
    // after it.
    const Status s = DumpValue(request, nullptr, buffer.data());
    // A caller that passes a status expects a possible failure and checks it itself; otherwise any
    // failure fails the test here.
    if (status) {
      *status = s;
    } else {
      EXPECT_EQ(s, kOk);
    }
    std::string text;
    // Narrowing each unit to one char loses nothing, because characters beyond ASCII are dumped as
    // escapes.
    for (int32_t i = 0; i < position; ++i) text.push_back(static_cast<char>(buffer[i]));
    return text;
  }
  void PushScalar(double x) { ASSERT_EQ(PushRealScalar(ctx, x), kOk); }
  void PushRow(std::vector<double> values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), kOk);
    for (size_t i = 0; i < values.size(); ++i) re[i] = values[i];
  }
  // Fields come as functions because each value must be pushed after the struct and just before
  // AddField attaches it. Values pushed ahead of time would lie below the struct.
  void PushStruct(std::initializer_list<std::pair<const char*, std::function<void()>>> fields) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    for (const auto& f : fields) {
      f.second();
      AddField(f.first);
    }
  }
  // n lists, each the only element of the next; the innermost holds 1.
  void PushNestedLists(int n) {
    // With n = 3 this builds {{{1}}}.
    PushScalar(1);
    for (int k = 0; k < n; ++k) MakeListOf(1);
  }
};

struct NumberCase {
  double value;
  const char* text;
};

TEST_F(DumpTest, DoublesAreWrittenWithTheShortestTextThatReadsBack) {
  // Pairs around the switch between notations: 0.1 stays plain while 0.05 becomes 5e-2, and
  // 1999999999.5 stays plain while 2e9 takes an exponent. The smallest subnormal needs one digit,
  // and 0.1 + 0.2 needs all seventeen to read back as the same double.
  const NumberCase cases[] = {
      {3.14159, "3.14159"},
      {1.0000001, "1.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.05, "5e-2"},
      {0.1, "0.1"},
      {123456789, "123456789"},
      {1999999999.5, "1999999999.5"},
      {2e9, "2e9"},
      {1e300, "1e300"},
      {-2.5e-12, "-2.5e-12"},
      {9007199254740992.0, "9.007199254740992e15"},
      {4.9406564584124654e-324, "5e-324"},
      {-0.0, "-0"},
      {0, "0"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {NAN, "nan"},
  };
  for (const NumberCase& c : cases) {
    PushScalar(c.value);
    const std::string text = Dump();
    EXPECT_EQ(text, c.text);
    // Infinities and nan are checked by their text only, since nan never equals itself. Negative
    // zero equals zero, so its sign too is covered only by the text comparison.
    if (std::isfinite(c.value)) {
      double back = 0;
      std::from_chars(text.data(), text.data() + text.size(), back);
      EXPECT_EQ(back, c.value) << text;
    }
  }
}

TEST_F(DumpTest, RowsUseRunsWhereTheyAreShorter) {
  // The limits depend on the value: four sevens become a run but three do not, and four ones are
  // listed while five become ones(1,5). Ranges need steps of 1, so 0.5:2.5 appears but 2,4,6 is
  // listed. Nan never equals its neighbour and forms no run.
  const struct {
    std::vector<double> row;
    const char* text;
  } cases[] = {
      {{1, 2, 3, 4, 5}, "[1:5]"},
      {{0, 0, 0, 0, 0, 0, 7}, "[zeros(1,6),7]"},
      {{7, 7, 7, 7}, "[7*ones(1,4)]"},
      {{7, 7, 7}, "[7,7,7]"},
      {{1, 1, 1, 1}, "[1,1,1,1]"},
      {{1, 1, 1, 1, 1}, "[ones(1,5)]"},
      {{0, 0, 0, 0}, "[zeros(1,4)]"},
      {{0.5, 1.5, 2.5, 9}, "[0.5:2.5,9]"},
      {{NAN, NAN, NAN, NAN}, "[nan,nan,nan,nan]"},
      {{2, 4, 6}, "[2,4,6]"},
      // zeros() would lose the sign of negative zeros.
      {{-0.0, -0.0, -0.0, -0.0, -0.0, -0.0}, "[-0*ones(1,6)]"},
      {{0, -0.0, 0, 0, 0, 0}, "[0,-0,zeros(1,4)]"},
  };
  for (const auto& c : cases) {
    PushRow(c.row);
    EXPECT_EQ(Dump(), c.text);
  }
  // The values are given row by row, and runs are looked for within one row: the 4 opening the
  // second row does not extend 1:3.
  PushMatrix(2, 3, {1, 2, 3, 4, 4, 4});
  EXPECT_EQ(Dump(), "[1:3; 4,4,4]");
  PushMatrix(2, 2, {1, 2, 3, 4});
  // Without the one-line setting, rows are separated by a line end instead of "; ".
  EXPECT_EQ(Dump(false), "[1,2\n3,4]");
}

TEST_F(DumpTest, ClassesCarryTheirWrappersAndSuffixes) {
  // Small integer classes wrap the whole row once, while a scalar carries its class as a suffix.
  // The int8 row lists 1,2,3 where the same values in single become 1:3.
  PushIntegers<int8_t>(1, 3, false, {1, 2, 3});
  EXPECT_EQ(Dump(), "int8([1,2,3])");
  PushIntegers<int8_t>(1, 1, false, {5});
  EXPECT_EQ(Dump(), "5int8");
  PushIntegers<int8_t>(1, 1, false, {-128});
  EXPECT_EQ(Dump(), "-128int8");
  PushIntegers<uint8_t>(1, 1, true, {200});
  EXPECT_EQ(Dump(), "200uint8");
  // Every 64-bit element has its own suffix. A wrapper around plain numbers would pass them
  // through double, which is exact only up to 2^53, far below the 18446744073709551615 tested
  // next.
  PushIntegers<int64_t>(1, 2, false, {1, 2});
  EXPECT_EQ(Dump(), "[1int64,2int64]");
  PushIntegers<uint64_t>(1, 1, true, {18446744073709551615ull});
  EXPECT_EQ(Dump(), "18446744073709551615uint64");
  PushIntegers<int64_t>(1, 5, false, {0, 0, 0, 0, 0});
  // x*ones() with the class on x alone would be double: the run is wrapped.
  EXPECT_EQ(Dump(), "[int64(zeros(1,5))]");
  PushIntegers<uint64_t>(1, 6, true, {7, 7, 7, 7, 7, 7});
  EXPECT_EQ(Dump(), "[uint64(7*ones(1,6))]");
  PushIntegers<int16_t>(1, 6, false, {0, 0, 0, 0, 0, 9});
  EXPECT_EQ(Dump(), "int16([zeros(1,5),9])");
  // An empty matrix has no element to carry a suffix, so the wrapper alone keeps the class.
  PushIntegers<int32_t>(0, 0, false, {});
  EXPECT_EQ(Dump(), "int32([])");
  PushSingles(1, 1, {2.5f});
  EXPECT_EQ(Dump(), "2.5single");
  // The digits are the shortest that read back as a single. Widened to double first, the value
  // would need many more.
  PushSingles(1, 1, {1.1f});
  EXPECT_EQ(Dump(), "1.1single");
  PushSingles(1, 3, {1, 2, 3});
  EXPECT_EQ(Dump(), "single([1:3])");
  PushSingles(0, 0, {});
  EXPECT_EQ(Dump(), "single([])");
  // Logical runs use true(1,n) and need no wrapper, because the words true and false already carry
  // the class.
  PushLogicals(1, 3, {1, 1, 0});
  EXPECT_EQ(Dump(), "[true(1,2),false]");
  PushLogicals(0, 0, {});
  EXPECT_EQ(Dump(), "logical([])");
  PushLogicals(1, 1, {1});
  EXPECT_EQ(Dump(), "true");
}

TEST_F(DumpTest, ComplexNumbersKeepBothParts) {
  PushMatrix(1, 1, {1}, {2});
  EXPECT_EQ(Dump(), "1+2j");
  // A zero imaginary part is still written, so every element of a complex row shows both parts.
  PushMatrix(1, 2, {0.5, 3}, {-1e-20, 0});
  EXPECT_EQ(Dump(), "[0.5-1e-20j,3+0j]");
  // Nan is a name and not a number that could take the j suffix, so the value is written as a call
  // with two arguments.
  PushMatrix(1, 1, {1}, {NAN});
  EXPECT_EQ(Dump(), "complex(1,nan)");
  // A sum would lose the sign of a zero part.
  PushMatrix(1, 2, {-0.0, 1}, {1, -0.0});
  EXPECT_EQ(Dump(), "[complex(-0,1),complex(1,-0)]");
  // A suffix would bind to the imaginary part only: the wrapper keeps the
  // whole number single.
  PushSingles(1, 1, {1.5f}, {-2});
  EXPECT_EQ(Dump(), "single(1.5-2j)");
}

TEST_F(DumpTest, CharsAreQuotedWithEscapes) {
  // One string covers the quote, the named escape, control codes on both sides of the printable
  // range, and the backslash itself.
  PushText("it's\n\x01\x7f\\");
  EXPECT_EQ(Dump(), "'it\\'s\\n\\x01\\x7f\\\\'");
  PushCharRows(2, 2, "abcd");
  EXPECT_EQ(Dump(false), "['ab'\n'cd']");
  PushCharRows(2, 2, "abcd");
  EXPECT_EQ(Dump(true), "['ab'; 'cd']");
  PushText("");
  EXPECT_EQ(Dump(), "''");
  // Beyond ASCII every unit is an escape, whatever codec reads the text.
  ASSERT_EQ(PushStringFromWide(ctx, 3, u"\u00e9\u20ac\uffff"), kOk);
  // Units up to 0xff take the two-digit form and larger ones the four-digit form.
  EXPECT_EQ(Dump(), "'\\xe9\\u20ac\\uffff'");
}

TEST_F(DumpTest, ArraysOfMoreDimensionsAreReshapedRows) {
  // The elements are written in the order they are stored, as one row, and the dimensions follow
  // for reshape to restore the shape.
  PushDoubleArray({2, 2, 2}, {8, 3, 5, 1, 9, 4, 7, 2});
  EXPECT_EQ(Dump(), "reshape([8,3,5,1,9,4,7,2],[2,2,2])");
}

TEST_F(DumpTest, ContainersObjectsAndFunctions) {
  PushScalar(1);
  PushText("ab");
  MakeListOf(2);
  EXPECT_EQ(Dump(), "{1, 'ab'}");

  PushStruct({{"a", [&] { PushScalar(1); }}, {"b", [&] { PushText("x"); }}});
  EXPECT_EQ(Dump(), "struct('a',1, 'b','x')");

  for (double v : {1, 2, 3, 4}) PushScalar(v);
  MakeListOf(4);
  const int32_t dims[2] = {2, 2};
  // The list is given a 2-by-2 shape without moving its elements, so the dump keeps their order
  // and adds the dimensions.
  ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
  EXPECT_EQ(Dump(), "reshape({1, 2, 3, 4},[2,2])");

  // Two elements with fields a and b: struct2cell gives [a1 a2; b1 b2].
  PushStruct({{"a", [&] { PushScalar(1); }}, {"b", [&] { PushScalar(2); }}});
  PushStruct({{"a", [&] { PushScalar(3); }}, {"b", [&] { PushScalar(4); }}});
  MakeListOf(2);
  ASSERT_EQ(StructListToStructArray(ctx), kOk);
  EXPECT_EQ(Dump(), "cell2struct(reshape({1, 3, 2, 4},[2,2]),{'a','b'})");

  PushStruct({{"a", [&] { PushScalar(1); }}});
  // Setting the class name in the descriptor turns the struct into an object, which is dumped as
  // its struct inside a class call.
  DescAt(ctx, 0)->aux = Key("Pt");
  EXPECT_EQ(Dump(), "class(struct('a',1), 'Pt')");

  // An inline function: no argument names, the text "x+1".
  void* block = nullptr;
  ASSERT_EQ(AllocTypedBlock(ctx, 7, kBlockInline, &block), kOk);
  std::memcpy(block, "\x00\x00\x03\x00x+1", 7);
  EXPECT_EQ(Dump(), "inline('x+1')");

  ASSERT_EQ(PushNull(ctx), kOk);
  EXPECT_EQ(Dump(), "null");
  PushFunctionReference("sin");
  EXPECT_EQ(Dump(), "@sin");
  // Each dump consumed its value, so nothing is left over from any kind of container.
  EXPECT_EQ(Depth(), 0);
}

TEST_F(DumpTest, NestingBeyondTheLimitIsAnErrorAndLeavesTheStackClean) {
  // The limit itself is still allowed; only one list more fails. The failing dump must drop the
  // value and everything it had unpacked, which the depth check confirms.
  PushNestedLists(kMaxDumpNesting);
  std::string expected =
      std::string(kMaxDumpNesting, '{') + "1" + std::string(kMaxDumpNesting, '}');
  EXPECT_EQ(Dump(), expected);
  PushNestedLists(kMaxDumpNesting + 1);
  Status status = kOk;
  Dump(true, &status);
  EXPECT_EQ(status, kErrObjTooLarge);
  EXPECT_EQ(Depth(), 0);
}

// A native class whose "+wdump" hook writes "thing()" and pops the object.
Status ThingDump(InterpreterContext* ctx, void* output, int32_t capacity, int32_t* written, void*) {
  const char16_t text[] = u"thing()";
  // Capacity counts 16-bit units, not bytes: the seven units of the text are the fourteen bytes
  // copied below.
  if (capacity < 7) return kErrDataOverflow;
  std::memcpy(output, text, 14);
  *written = 7;
  // The hook has to remove the object itself; the depth check after the stream dump confirms that
  // nothing is left.
  PopValues(ctx, 1);
  return kOk;
}

TEST_F(DumpTest, NativeObjectsUseTheirClassHookAndFailWithoutOne) {
  // Three records: the class, its dump hook, and an empty one that ends the list.
  BuiltinRecord table[3] = {};
  std::memcpy(table[0].name, "^thing", 6);
  table[0].kind = 1;
  table[1] = MakeDumpHookRecord(true, &ThingDump, nullptr, 1);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, table), kOk);
  const ClassId thing = BuiltinClassId(0, 1);
  void* data = nullptr;
  ASSERT_EQ(AllocTypedBlock(ctx, 8, thing, &data), kOk);
  MakeListOf(1);
  EXPECT_EQ(Dump(), "{thing()}");
  ASSERT_EQ(AllocTypedBlock(ctx, 8, thing, &data), kOk);
  // Descriptor 1 with no buffer selects stream output. The hook is the same one, so its wide text
  // has to be passed on to the console.
  ASSERT_EQ(DumpValue(DumpRequest{ctx, 0, nullptr, 1, -1, 1, 15}, nullptr, nullptr), kOk);
  EXPECT_EQ(console.out, "thing()");
  EXPECT_EQ(Depth(), 0);

  ASSERT_EQ(AllocTypedBlock(ctx, 8, thing + 1, &data), kOk);  // a class without hooks
  Status status = kOk;
  Dump(true, &status);
  EXPECT_EQ(status, kErrNotSupported);
  // A void value has no source text either, and it is also consumed when the dump fails.
  ASSERT_EQ(PushVoid(ctx), kOk);
  Dump(true, &status);
  EXPECT_EQ(status, kErrNotSupported);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(DumpTest, SmallBuffersFailWithDataStackOverflow) {
  std::vector<double> values;
  for (int k = 0; k < 30; ++k) values.push_back(k * 2 + 0.5);  // no runs: about 150 units
  std::u16string buffer(60, u'\0');
  int32_t position = 0;
  PushRow(values);
  EXPECT_EQ(DumpValue(DumpRequest{ctx, 60, &position, -1, -1, 1, 15}, nullptr, buffer.data()),
            kErrDataOverflow);
  EXPECT_EQ(position, 60);  // filled up to the end, never past it
  // The position is still 60 from the first call while the capacity is now 20. Even a single digit
  // must be refused, since writing at that position would be outside the stated range.
  PushScalar(1);
  EXPECT_EQ(DumpValue(DumpRequest{ctx, 20, &position, -1, -1, 1, 15}, nullptr, buffer.data()),
            kErrDataOverflow);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(DumpTest, StreamOutputBreaksLongRowsAndEndsNamedDumps) {
  std::vector<double> values;
  for (int k = 0; k < 30; ++k) values.push_back(k * 2 + 0.5);
  PushRow(values);
  // The name adds "x = " at the front and a semicolon with a line end at the back; the bare dumps
  // have neither.
  ASSERT_EQ(DumpValue(DumpRequest{ctx, 0, nullptr, 1, -1, 0, 15}, "x", nullptr), kOk);
  const std::string& out = console.out;
  ASSERT_GE(out.size(), 10u);
  EXPECT_EQ(out.substr(0, 6), "x = [0");
  EXPECT_EQ(out.substr(out.size() - 3), "];\n");
  size_t start = 0;
  int lines = 0;
  // Walks through the output line by line. Lines stay within 70 characters, and all but the last
  // must end in a comma, so that breaks fall between elements and the text can be read back.
  for (size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
    const std::string line = out.substr(start, end - start);
    EXPECT_LE(line.size(), 70u) << line;
    if (end + 1 < out.size()) {
      EXPECT_EQ(line.back(), ',') << line;
    }
    start = end + 1;
    ++lines;
  }
  // The text is about 150 characters long, more than two lines of 70 can hold.
  EXPECT_GE(lines, 3);
}

TEST_F(DumpTest, DumpvarWritesOrReturnsTheText) {
  PushScalar(3.14159);
  // With no outputs and no name, the bare text goes to standard output without a line end.
  ASSERT_EQ(dumpvar(ctx, 1, 0, nullptr), kOk);
  EXPECT_EQ(console.out, "3.14159");
  console.out.clear();
  PushText("x");
  PushScalar(3.14159);
  // An output count of -1 leaves a void value in place of the arguments.
  ASSERT_EQ(dumpvar(ctx, 2, -1, nullptr), kOk);
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
  PopValues(ctx, 1);
  EXPECT_EQ(console.out, "x = 3.14159;\n");

  PushText("y");
  PushMatrix(2, 2, {1, 2, 3, 4});
  // With one output the text is returned instead of written, and it has the same name, semicolon
  // and line end as the written form.
  ASSERT_EQ(dumpvar(ctx, 2, 1, nullptr), kOk);
  EXPECT_EQ(Depth(), 1);
  EXPECT_EQ(TopText(ctx), "y = [1,2\n3,4];\n");
  PopValues(ctx, 1);

  // The descriptor first: to descriptor 2.
  PushScalar(2);
  PushText("z");
  PushScalar(1);
  ASSERT_EQ(dumpvar(ctx, 3, 0, nullptr), kOk);
  EXPECT_EQ(console.err, "z = 1;\n");
}

TEST_F(DumpTest, DumpvarRefusesBadArguments) {
  for (int k = 0; k < 4; ++k) PushScalar(1);
  EXPECT_EQ(dumpvar(ctx, 4, 0, nullptr), kErrTooManyArgin);
  // Clears whatever the failed call left, so the cases do not depend on how many arguments remain.
  PopValues(ctx, Depth());
  // With three arguments the first is the descriptor. A fraction is the wrong type of argument,
  // while -1 is an integer but no valid descriptor.
  PushScalar(1.5);
  PushText("x");
  PushScalar(1);
  EXPECT_EQ(dumpvar(ctx, 3, 0, nullptr), kErrWrongArgType);
  PopValues(ctx, Depth());
  PushScalar(-1);
  PushText("x");
  PushScalar(1);
  EXPECT_EQ(dumpvar(ctx, 3, 0, nullptr), kErrBadFileID);
  PopValues(ctx, Depth());
  PushScalar(1);
  ASSERT_EQ(PushNamedArgKey(ctx, Key("color")), kOk);
  PushScalar(2);
  EXPECT_EQ(dumpvar(ctx, 3, 0, nullptr), kErrUnknownNamedArg);
}

TEST_F(DumpTest, VariablesAreListedOnTheErrorStream) {
  PushScalar(5);
  int32_t block = -1;
  // Moves the value off the stack into a new block, whose index is how DumpVariable finds it.
  ASSERT_EQ(PopValueIntoNewBlock(ctx, &block), kOk);
  ASSERT_EQ(DumpVariable(ctx, DumpedVariableKind::kGlobal, block, "count", 5, 15), kOk);
  // A block of -1 stands for a variable without a value, so only its declaration line is written
  // and no assignment follows. The 5 is the length of the name.
  ASSERT_EQ(DumpVariable(ctx, DumpedVariableKind::kPersistent, -1, "later", 5, 15), kOk);
  EXPECT_EQ(console.err, "global count\ncount = 5;\npersistant later\n");
}

TEST_F(DumpTest, WideTextIsEncodedByTheContextEncoder) {
  ctx->charEncoder = &Utf8CharEncoder;
  const char16_t text[] = u"\u00e9\U0001F600";
  // The three units are one letter and a surrogate pair. The pair has to be encoded together as
  // one four-byte sequence, which with the two bytes of the letter makes six.
  ASSERT_EQ(WriteWideText(ctx, 1, text, 3), kOk);
  EXPECT_EQ(console.out, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(WriteWideText(ctx, 9, text, 3), kErrBadFileID);
}

}  // namespace
}  // namespace kx
