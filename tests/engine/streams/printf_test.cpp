// The printf engine through sprintf and fprintf: conversions, flags, width
// and precision, recycling of the format over the elements of the values,
// element classes, exact integers at any magnitude, line endings of the
// output stream, and the errors.
#include "engine/streams/printf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/text/console_io.h"
#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

constexpr double kNaN = NAN;
constexpr double kInf = INFINITY;
constexpr double kPi = 3.14159265358979323846;

// Pushes one argument value.
using Arg = std::function<void(InterpreterContext*)>;

// Builds an argument that allocates its matrix when it is called, since there is no context yet
// while a table of cases is written. The values are captured by copy and go into storage as they
// stand, row by row.
Arg Mat(int32_t rows, int32_t cols, std::vector<double> values) {
  return [=](InterpreterContext* ctx) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, rows, cols, &re, nullptr), kOk);
    for (size_t k = 0; k < values.size(); ++k) re[k] = values[k];
  };
}
Arg Row(std::vector<double> values) {
  return Mat(1, static_cast<int32_t>(values.size()), values);
}
Arg Num(double x) { return Row({x}); }
Arg Empty() {
  return [](InterpreterContext* ctx) { ASSERT_EQ(PushEmptyMatrix(ctx), kOk); };
}
Arg Text(std::string text) {
  return [=](InterpreterContext* ctx) {
    ASSERT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(text.size()), text.data()), kOk);
  };
}
// The element size follows from T, but the sign doesn't: the flag has to agree with the type the
// caller chose.
template <typename T>
Arg IntRow(bool isUnsigned, std::vector<T> values) {
  return [=](InterpreterContext* ctx) {
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    void* data = nullptr;
    ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, sizeof(T), isUnsigned, &data), kOk);
    std::memcpy(data, values.data(), values.size() * sizeof(T));
  };
}
Arg Singles(std::vector<float> values) {
  return [=](InterpreterContext* ctx) {
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    float* re = nullptr;
    ASSERT_EQ(AllocSingleArray(ctx, 2, dims, &re, nullptr), kOk);
    for (size_t k = 0; k < values.size(); ++k) re[k] = values[k];
  };
}
Arg Logicals(std::vector<uint8_t> values) {
  return [=](InterpreterContext* ctx) {
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    uint8_t* data = nullptr;
    ASSERT_EQ(AllocLogicalArray(ctx, 2, dims, &data), kOk);
    std::memcpy(data, values.data(), values.size());
  };
}
// A complex row: real parts, then imaginary parts.
Arg ComplexRow(std::vector<double> re, std::vector<double> im) {
  return [=](InterpreterContext* ctx) {
    double* r = nullptr;
    double* i = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(re.size()), &r, &i), kOk);
    // The loop runs over the real parts, so im needs at least as many values as re.
    for (size_t k = 0; k < re.size(); ++k) {
      r[k] = re[k];
      i[k] = im[k];
    }
  };
}
// The list {1}: a value whose elements cannot be read.
Arg ListOfOne() {
  return [](InterpreterContext* ctx) {
    ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
    // Takes the number just pushed as the single element of the list.
    ASSERT_EQ(MakeList(ctx, 1, false, nullptr, 0), kOk);
  };
}
Arg Named(const char* name, double value) {
  return [=](InterpreterContext* ctx) {
    KeyId key = 0;
    ASSERT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
    // The key goes on the stack before its value, so a named argument takes two places.
    ASSERT_EQ(PushNamedArgKey(ctx, key), kOk);
    ASSERT_EQ(PushRealScalar(ctx, value), kOk);
  };
}

// Output callback of the console; data is the string registered with it. It goes by the count, so
// zero bytes are kept.
void AppendTo(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, static_cast<size_t>(count));
}

// One call and its text. The arguments are functions, so the same case can be pushed more than
// once, as for sprintf and then fprintf.
struct Case {
  const char* format;
  std::vector<Arg> args;
  std::string expected;
};

// Fixture that runs the printf builtins on a console whose two streams end up in strings. sprintf
// results are read from the stack, fprintf results from out and err, which keep growing during a
// test unless it clears them.
class PrintfTest : public testing::ContextTest {
 protected:
  ConsoleIo io;
  std::string out, err;

  void SetUp() override {
    ContextTest::SetUp();
    // The callbacks and their strings are set before the install, which gets the address of io.
    io.out = &AppendTo;
    io.outData = &out;
    io.err = &AppendTo;
    io.errData = &err;
    ASSERT_EQ(InstallConsoleIo(ctx, &io), kOk);
  }

  void UseLineEnding(uint8_t mode) {
    io.lineEnding = mode;
    // The table is built again from io, so that the new line ending takes effect on a console
    // already installed.
    BuildConsoleIoTable(&io);
  }

  // Pushes the values and returns how many stack inputs they make (a named
  // argument makes two).
  int PushAll(const std::vector<Arg>& args) {
    // Measured by stack depth and not by args.size(), because a named argument counts twice.
    const int before = Depth();
    for (const Arg& a : args) a(ctx);
    return Depth() - before;
  }

  // Text of the char array on top, one char per unit (units must be < 256).
  std::string TopText() {
    char16_t* units = nullptr;
    int32_t n = 0;
    EXPECT_EQ(GetWideStringArg(ctx, 0, &units, &n), kOk);
    std::string s;
    for (int32_t i = 0; i < n; ++i) {
      // A unit above 255 would lose its high byte in the cast below and could then pass as another
      // character.
      EXPECT_LT(units[i], 256) << "unit " << i;
      s.push_back(static_cast<char>(units[i]));
    }
    return s;
  }

  // sprintf(format, args...): the status, and the text on success (which
  // must be the one value left in place of the inputs).
  Status Sprintf(const std::string& format, const std::vector<Arg>& args, std::string* text) {
    const int before = Depth();
    const int n = PushAll(std::vector<Arg>{Text(format)}) + PushAll(args);
    // This is the builtin of this namespace, called with the number of inputs and outputs, not the
    // C library function.
    const Status status = sprintf(ctx, n, 1);
    if (status == 0) {
      EXPECT_EQ(Depth(), before + 1);
      *text = TopText();
      PopValues(ctx, 1);
    } else {
      // After an error the caller of this helper has to pop the inputs, and text stays as it was.
      EXPECT_EQ(Depth(), before + n) << "inputs stay for the caller";
    }
    return status;
  }

  // For calls that must succeed; a failure is reported with the format and gives an empty text.
  std::string SprintfText(const std::string& format, const std::vector<Arg>& args) {
    std::string text;
    EXPECT_EQ(Sprintf(format, args, &text), kOk) << format;
    return text;
  }

  void ExpectTexts(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(SprintfText(c.format, c.args), c.expected) << "format \"" << c.format << "\"";
    }
  }
};

TEST_F(PrintfTest, FormatIsRecycledOverTheElementsInStorageOrder) {
  // %d takes one element, while %s takes what is left of the current argument: for 65, 66, 67 the
  // format "%d%s" gives 65 and then B and C as text. In "%d|%s|" the %d passes over the empty
  // value and prints the x as 120, so %s finds nothing and the text ends after the bar.
  const std::vector<Case> cases = {
      {"%d, ", {Row({1, 2, 3})}, "1, 2, 3, "},
      // The second pass stops at the conversion that finds no element.
      {"%d %d;", {Row({1, 2, 3})}, "1 2;3 "},
      {"%d|", {Mat(2, 2, {1, 2, 3, 4})}, "1|2|3|4|"},  // row by row
      {"(%d,%d)", {Num(1), Row({2, 3}), Num(4)}, "(1,2)(3,4)"},
      {"%s=%d\n", {Text("a"), Num(1), Text("bc"), Num(2)}, "a=1\nbc=2\n"},
      {"abc", {Num(1), Num(2)}, "abc"},  // a pass that consumes nothing is not repeated
      {"a%db", {}, "a"},
      {"", {Num(1)}, ""},
      {"%d ", {ComplexRow({1, 3}, {2, 4})}, "1 3 "},  // real parts only
      {"%d|%s|", {Empty(), Text("x")}, "120|"},       // %d skips the empty value
      {"%d%s", {Row({65, 66, 67})}, "65BC"},
  };
  ExpectTexts(cases);
}

TEST_F(PrintfTest, DefaultPrecisionAndFloatingConversions) {
  // Without a precision, %f and %e show four decimals, and the exponent has neither a plus sign
  // nor leading zeros: 12345.678 becomes 1.2346e4. The case of the letter also decides between inf
  // and Inf.
  const std::vector<Case> cases = {
      {"%f", {Num(kPi)}, "3.1416"},
      {"%.10f", {Num(kPi)}, "3.1415926536"},
      {"%08.3f", {Num(3.14159)}, "0003.142"},
      {"%-8.2f|", {Num(2.5)}, "2.50    |"},
      {"%+.1f", {Num(2)}, "+2.0"},
      {"%e", {Num(12345.678)}, "1.2346e4"},
      {"%.2E", {Num(12345.678)}, "1.23E4"},
      {"%g", {Num(0.5)}, "0.5"},
      {"%G", {Num(1e-5)}, "1E-5"},
      {"%f|%F|%f", {Row({kInf, kInf, kNaN})}, "inf|Inf|nan"},
  };
  ExpectTexts(cases);

  std::string text;
  // NPrec replaces the default precision but gives way to one in the format, as the last of the
  // three calls shows. 258 is 256 + 2, so its low 8 bits are 2.
  ASSERT_EQ(Sprintf("%f", {Num(kPi), Named("NPrec", 2)}, &text), kOk);
  EXPECT_EQ(text, "3.14");
  ASSERT_EQ(Sprintf("%f", {Num(kPi), Named("NPrec", 258)}, &text), kOk);
  EXPECT_EQ(text, "3.14") << "only the low 8 bits of NPrec count";
  ASSERT_EQ(Sprintf("%.3f", {Num(kPi), Named("NPrec", 2)}, &text), kOk);
  EXPECT_EQ(text, "3.142");
}

TEST_F(PrintfTest, IntegerConversionsFlagsWidthAndPrecision) {
  // Half up means the floor of x + 0.5: 2.5 gives 3, but -2.5 gives -2 and not -3. In "%5.3d" the
  // precision first makes 007 and the width then adds two blanks.
  const std::vector<Case> cases = {
      {"%5.3d", {Num(7)}, "  007"},
      {"%05d", {Num(7)}, "    7"},  // "0" is only a width digit for d
      {"%+d|% d|%-4d|", {Row({5, 5, 5})}, "+5| 5|5   |"},
      {"%i", {Num(-42)}, "-42"},
      {"%d", {Num(2.5)}, "3"},  // rounded half up
      {"%d", {Num(-2.5)}, "-2"},
      {"%d", {Num(2.4999)}, "2"},
      {"%x", {Num(255)}, "ff"},
      {"%X", {Num(255)}, "FF"},
      {"%#x", {Num(255)}, "0xff"},
      {"%.4x", {Num(255)}, "00ff"},
      {"%o", {Num(8)}, "10"},
      {"%#o", {Num(8)}, "010"},
      {"%X", {Num(-1)}, "-1"},  // negative values go through g
      {"%x", {Num(-0.5)}, "-0.5"},
      {"%d|%i|%x|%o", {Row({kNaN, kInf, -kInf, kNaN})}, "nan|inf|-inf|nan"},
  };
  ExpectTexts(cases);
}

TEST_F(PrintfTest, IntegerConversionsPrintTheExactValueBeyond32Bits) {
  // For doubles, %d prints all digits, whereas %x and %o keep the low 32 bits. 1e20 is
  // 0x56BC75E2D63100000, so 63100000 is left. It has 21 digits, which is why width 25 adds four
  // blanks, and -1e20 in width 23 gets one.
  const std::vector<Case> cases = {
      {"%d", {Num(2147483648.0)}, "2147483648"},
      {"%d", {Num(-2147483649.0)}, "-2147483649"},
      {"%i", {Num(3e9)}, "3000000000"},
      {"%d", {Num(9223372036854775808.0)}, "9223372036854775808"},  // 2^63
      {"%d", {Num(1e20)}, "100000000000000000000"},
      {"%d", {Num(-1e20)}, "-100000000000000000000"},
      {"%+d", {Num(1e20)}, "+100000000000000000000"},
      {"%25d|", {Num(1e20)}, "    100000000000000000000|"},
      {"%-23d|", {Num(-1e20)}, "-100000000000000000000 |"},
      {"%d", {Num(std::ldexp(1.0, 70))}, "1180591620717411303424"},
      {"%x", {Num(4294967296.0 + 5)}, "5"},  // doubles show their low 32 bits
      {"%X", {Num(18446744073709551616.0)}, "0"},  // 2^64
      {"%x", {Num(1e20)}, "63100000"},
      {"%#x", {Num(1e20)}, "0x63100000"},
      {"%X", {Num(4294967296.0 * 3 + 255.4)}, "FF"},  // rounded half up
      {"%o", {Num(4294967296.0 + 8)}, "10"},
      {"%o", {Num(1e20)}, "14304000000"},
      {"%#o", {Num(1e20)}, "014304000000"},
      {"%c", {Num(1e10)}, "10000000000"},  // names no character
  };
  ExpectTexts(cases);
}

TEST_F(PrintfTest, ElementClasses) {
  // 64-bit integers must not pass through a double: 9007199254740993 is 2^53 + 1, which a double
  // can't hold. In %x they also keep all 64 bits, unlike doubles, so 2^40 prints as 10000000000.
  // The single -1.25 rounds as a double does, to -1.
  const std::vector<Case> cases = {
      {"%d ", {IntRow<int8_t>(false, {-5, 127})}, "-5 127 "},
      {"%d", {IntRow<uint32_t>(true, {4294967295u})}, "4294967295"},
      {"%d", {IntRow<int64_t>(false, {INT64_MIN})}, "-9223372036854775808"},
      {"%d", {IntRow<uint64_t>(true, {UINT64_MAX})}, "18446744073709551615"},
      {"%x", {IntRow<uint64_t>(true, {uint64_t{1} << 40})}, "10000000000"},
      {"%x", {IntRow<int64_t>(false, {-1})}, "ffffffffffffffff"},
      {"%d", {IntRow<int64_t>(false, {9007199254740993})}, "9007199254740993"},
      {"%d ", {Singles({2.5f, -1.25f})}, "3 -1 "},
      {"%d%d", {Logicals({1, 0})}, "10"},
      {"%d", {Text("A")}, "65"},
      {"%.1f", {IntRow<int16_t>(false, {-300})}, "-300.0"},
  };
  ExpectTexts(cases);
}

// sprintf and fprintf refuse a value whose elements cannot be read, wherever
// it stands and whether or not a conversion reaches it, and write nothing.
TEST_F(PrintfTest, SprintfAndFprintfRefuseUnreadableValues) {
  // The list stands first, in the middle, behind plain text, under a star and beside a format
  // without conversions. The expected texts are empty because nothing may come out.
  const std::vector<Case> cases = {
      {"%d ", {ListOfOne()}, ""},         {"x%d", {ListOfOne()}, ""},
      {"%d,", {Num(1), ListOfOne()}, ""}, {"%d,%d,", {Num(1), ListOfOne(), Num(5)}, ""},
      {"abc", {ListOfOne()}, ""},         {"%*d", {ListOfOne()}, ""},
  };
  const int before = Depth();
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(Sprintf(c.format, c.args, &text), kErrWrongArgType) << c.format;
    // The inputs of the failed sprintf are removed before the same case is pushed again for
    // fprintf.
    PopValues(ctx, Depth() - before);
    const int n = PushAll(std::vector<Arg>{Text(c.format)}) + PushAll(c.args);
    EXPECT_EQ(fprintf(ctx, n, 0), kErrWrongArgType) << c.format;
    PopValues(ctx, Depth() - before);
  }
  // Even the text in front of the conversion, such as the x of "x%d", must not have reached the
  // stream.
  EXPECT_EQ(out, "");
}

// The engine itself ends the text quietly at such a value: error and
// warning, which report a failure already, keep their message up to it.
TEST_F(PrintfTest, TheEngineEndsTheTextAtAnUnreadableValue) {
  const std::vector<Case> cases = {
      {"%d ", {ListOfOne()}, ""},
      {"x%d", {ListOfOne()}, "x"},
      {"%d,", {Num(1), ListOfOne()}, "1,"},
  };
  const int before = Depth();
  for (const Case& c : cases) {
    const int n = PushAll(std::vector<Arg>{Text(c.format)}) + PushAll(c.args);
    int32_t length = 0;
    // With no pointer for the bytes, the text stays on the stack as a value above the inputs; the
    // pop below removes both.
    ASSERT_EQ(PrintfFormat(ctx, n, 4, false, nullptr, &length), kOk) << c.format;
    EXPECT_EQ(TopText(), c.expected) << c.format;
    PopValues(ctx, Depth() - before);
  }
}

TEST_F(PrintfTest, CharacterAndStringConversions) {
  // %c cuts 65.9 down to 65, but %s rounds 104.6 to 105, which is i. "%.2s|" prints two letters of
  // six and still uses up the argument; otherwise the format would run again for the rest.
  const std::vector<Case> cases = {
      {"%c", {Num(65.9)}, "A"},  // truncated
      {"%5c|%-3c|", {Row({65, 66})}, "    A|B  |"},
      {"%c", {Num(65536 + 66)}, "B"},  // low 16 bits
      {"%c", {Num(kNaN)}, "nan"},
      {"%s", {Row({72, 105})}, "Hi"},
      {"%s|", {Row({104.6, 105})}, "ii|"},  // rounded half up
      {"%.2s|", {Text("abcdef")}, "ab|"},   // the whole argument is consumed
      {"%5s|%-5s|", {Text("ab"), Text("cd")}, "   ab|cd   |"},
      {"[%s]", {Text("ab"), Empty(), Text("c")}, "[ab][][c]"},  // %s takes empty values
      {"%s", {Text(std::string(300, 'z'))}, std::string(300, 'z')},
      {"%s-%s", {Text("ab")}, "ab-"},
  };
  ExpectTexts(cases);
}

TEST_F(PrintfTest, StarWidthAndPrecisionComeFromTheValues) {
  // A star takes the next element before the value itself: in "%*.*f|" 6 is the width, 1 the
  // precision and 3 the number. A width of -3 gives "7|", where C would pad on the right. A star
  // that finds no element ends the text, as a conversion does.
  const std::vector<Case> cases = {
      {"%*d", {Row({5, 42})}, "   42"},
      {"%-*d|", {Row({4, 7})}, "7   |"},
      {"%.*f", {Row({2, kPi})}, "3.14"},
      {"%*d|", {Row({-3, 7})}, "7|"},  // a negative width pads nothing
      {"%*.*f|", {Row({6, 1, 3})}, "   3.0|"},
      {"a%*d", {}, "a"},
  };
  ExpectTexts(cases);
}

TEST_F(PrintfTest, PercentSignsAndUnknownLetters) {
  // An unknown letter is written after a percent sign, without its flags and width: "%5y" gives
  // "%y". A format that ends inside a conversion leaves its last character, so "ab%-" gives "ab-".
  const std::vector<Case> cases = {
      {"100%%", {}, "100%"},
      {"%5%", {}, "%"},
      {"%5y", {}, "%y"},
      {"%u", {Num(5)}, "%u"},  // no such conversion
      {"ab%", {}, "ab%"},
      {"ab%-", {}, "ab-"},
      {"%5.", {Num(1)}, "."},
  };
  ExpectTexts(cases);
}

TEST_F(PrintfTest, SprintfErrors) {
  // Without inputs there is no format to read.
  EXPECT_EQ(sprintf(ctx, 0, 1), kErrTooFewArgin);

  std::string text;
  const int before = Depth();
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  // A number is not taken as a format, and it stays on the stack after the error.
  EXPECT_EQ(sprintf(ctx, 1, 1), kErrWrongType);
  EXPECT_EQ(Depth(), before + 1);
  PopValues(ctx, 1);

  // Names other than NPrec are refused, and so is a negative precision in the next call.
  EXPECT_EQ(Sprintf("%d", {Num(1), Named("Other", 2)}, &text), kErrUnknownNamedArg);
  PopValues(ctx, Depth() - before);
  EXPECT_EQ(Sprintf("%d", {Num(1), Named("NPrec", -1)}, &text), kErrNonPosIntArg);
  PopValues(ctx, Depth() - before);
}

TEST_F(PrintfTest, TextBeyondTheFreeDataSpaceIsAnOverflow) {
  std::string text;
  const int before = Depth();
  EXPECT_EQ(Sprintf("%99999999d", {Num(1)}, &text), kErrDataOverflow);
  EXPECT_EQ(Sprintf("%99999999s", {Text("a")}, &text), kErrDataOverflow);
  EXPECT_EQ(Sprintf("%99999999.1f", {Num(1)}, &text), kErrDataOverflow);
  EXPECT_EQ(Sprintf("%99999999c", {Num(65)}, &text), kErrDataOverflow);
  // Four failed calls, each leaving a format and a value: 4 * 2 = 8.
  EXPECT_EQ(Depth(), before + 8);
  PopValues(ctx, 8);
  // The space is still usable afterwards.
  EXPECT_EQ(SprintfText("%d", {Num(1)}), "1");
}

// A field whose precision or width cannot fit fails before any digit or
// blank is written: the free data space past the output's header keeps
// what it held.
TEST_F(PrintfTest, AFieldThatCannotFitFailsBeforeWritingAnything) {
  // A byte pattern to fill the free space with, so that a later write shows as a change.
  constexpr unsigned char kMark = 0x5A;
  // The start of the space is left out of the comparison, since the header of the output may be
  // written before the failure.
  constexpr int64_t kHeaderBytes = 64;
  // 2147483647 is the largest int32, so adding even a sign or a point to such a length would
  // overflow a 32-bit sum.
  for (const char* format : {"%.2147483647f", "%.2147483647e", "%.2147483647n", "%-2147483647f",
                             "ab%2147483647g", "%-2147483647d", "%-2147483647x"}) {
    const int before = Depth();
    const int n = PushAll({Text(format), Num(1)});
    int64_t bytes = 0;
    double* address = nullptr;
    // Asked for after the push, because the inputs take data space themselves and the free part
    // begins behind them.
    GetFreeDataSpace(ctx, &bytes, &address);
    ASSERT_GT(bytes, kHeaderBytes);
    unsigned char* free = reinterpret_cast<unsigned char*>(address);
    std::memset(free, kMark, static_cast<size_t>(bytes));
    EXPECT_EQ(sprintf(ctx, n, 1), kErrDataOverflow) << format;
    int64_t changed = 0;
    // Counts the changed bytes instead of stopping at the first, so a failure tells how much was
    // written.
    for (int64_t i = kHeaderBytes; i < bytes; ++i) changed += free[i] != kMark ? 1 : 0;
    EXPECT_EQ(changed, 0) << format;
    PopValues(ctx, Depth() - before);
  }
  // A field that does fit must still work after the failed ones.
  EXPECT_EQ(SprintfText("%.3f", {Num(1)}), "1.000");
}

TEST_F(PrintfTest, PrintfFormatHandsOverHostBytes) {
  const int before = Depth();
  const int n = PushAll({Text("%d-%s"), Num(7), Text("ok")});
  const char* bytes = nullptr;
  int32_t length = -1;
  // With a pointer for the bytes, the text is handed over outside the stack, so just the inputs
  // are left, unlike the call with nullptr above.
  ASSERT_EQ(PrintfFormat(ctx, n, 4, false, &bytes, &length), kOk);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), "7-ok");
  EXPECT_EQ(Depth(), before + n) << "the temporary text is popped";
  PopValues(ctx, n);
}

// fprintf(format, values...) and fprintf(fd, format, values...).
class FprintfTest : public PrintfTest {
 protected:
  // On an error the inputs stay on the stack and the test has to pop them.
  Status Fprintf(const std::vector<Arg>& args, int nargout) {
    const int n = PushAll(args);
    return fprintf(ctx, n, nargout);
  }
  double PopScalar() {
    // Starts as NaN, which equals nothing, so a failed pop can't pass as the expected count.
    double x = NAN;
    EXPECT_EQ(PopRealScalar(ctx, &x), kOk);
    return x;
  }
};

TEST_F(FprintfTest, WritesOnStandardOutputByDefault) {
  const int before = Depth();
  ASSERT_EQ(Fprintf({Text("%d %d\n"), Num(2), Num(3)}, 0), kOk);
  EXPECT_EQ(out, "2 3\n");
  // The second pass ends at the conversion that finds no element.
  ASSERT_EQ(Fprintf({Text("%d %d\n"), Num(1), Row({2, 3})}, 0), kOk);
  // out still holds the first call's text. Three elements fill one pass and half of the next,
  // which leaves "3 " without a line feed.
  EXPECT_EQ(out, "2 3\n1 2\n3 ");
  EXPECT_EQ(err, "");
  EXPECT_EQ(Depth(), before);
}

TEST_F(FprintfTest, DescriptorFromTheFirstArgumentOrTheNamedFd) {
  const int before = Depth();
  // A number in front of the format is the descriptor and not a value to print; the named fd does
  // the same from the end of the arguments.
  ASSERT_EQ(Fprintf({Num(2), Text("e%d"), Num(1)}, 0), kOk);
  ASSERT_EQ(Fprintf({Text("f"), Named("fd", 2)}, 0), kOk);
  ASSERT_EQ(Fprintf({Num(1.9), Text("o")}, 0), kOk);  // truncated to 1
  // Both ways lead to the same stream, in the order of the calls.
  EXPECT_EQ(err, "e1f");
  EXPECT_EQ(out, "o");
  EXPECT_EQ(Depth(), before);
}

TEST_F(FprintfTest, LineFeedsBecomeTheLineEndingOfStandardOutput) {
  UseLineEnding(kLineEndCRLF);
  ASSERT_EQ(Fprintf({Num(2), Text("x%d\n"), Num(5)}, 1), kOk);
  // x, 5, CR and LF make four bytes, though the format result has three characters.
  EXPECT_EQ(PopScalar(), 4);  // the bytes written, CR and LF included
  EXPECT_EQ(err, "x5\r\n");

  // Only code 10 is translated: 266 is written as its low byte.
  ASSERT_EQ(Fprintf({Text("%c%s"), Num(266), Row({10})}, 1), kOk);
  EXPECT_EQ(PopScalar(), 3);
  EXPECT_EQ(out, std::string("\n\r\n"));

  UseLineEnding(kLineEndCR);
  ASSERT_EQ(Fprintf({Text("a\nb")}, 0), kOk);
  // With CR alone the line feed is replaced one for one; the first three bytes are still those of
  // the call before.
  EXPECT_EQ(out, std::string("\n\r\na\rb"));
}

// Line feeds reach the output from the format or from a %s or %c argument
// only; a format that can give none is written as it is, under any line end.
TEST_F(FprintfTest, LineFeedsOfArgumentsAndFormatsWithoutThem) {
  struct WrittenCase {
    std::vector<Arg> args;
    std::string written;
  };
  // Widths are applied before the translation: "%5s" for a and a line feed adds three blanks,
  // although three bytes follow them. A 10 printed by %d or %g is two digits and no line feed, so
  // it stays as it is.
  const std::vector<WrittenCase> cases = {
      {{Text("%s|"), Row({10})}, "\r\n|"},           {{Text("%5s"), Row({97, 10})}, "   a\r\n"},
      {{Text("%-3c."), Num(10)}, "\r\n  ."},         {{Text("%d%c"), Row({65, 10})}, "65\r\n"},
      {{Text("%d,"), Num(1), Num(10)}, "1,10,"},     {{Text("x%%c")}, "x%c"},
      {{Text("%d %g"), Row({10, 10.5})}, "10 10.5"}, {{Text("%.1f;"), Row({1, 2})}, "1.0;2.0;"},
  };
  UseLineEnding(kLineEndCRLF);
  for (const WrittenCase& c : cases) {
    // Cleared for each case, so a text is compared without those before it.
    out.clear();
    ASSERT_EQ(Fprintf(c.args, 0), kOk);
    EXPECT_EQ(out, c.written);
  }
}

TEST_F(FprintfTest, OutputCounts) {
  const int before = Depth();
  ASSERT_EQ(Fprintf({Text("abc")}, -1), kOk);
  // An output count of -1 gives a void value instead of the byte count.
  EXPECT_EQ(Desc(0).flags, kFlagVoid);
  PopValues(ctx, 1);
  ASSERT_EQ(Fprintf({Text("")}, 1), kOk);
  // An empty text is a successful write of 0 bytes.
  EXPECT_EQ(PopScalar(), 0);
  EXPECT_EQ(Depth(), before);
}

TEST_F(FprintfTest, Errors) {
  const int before = Depth();
  EXPECT_EQ(fprintf(ctx, 0, 0), kErrTooFewArgin);
  // A lone number is taken as the descriptor, so the format is missing.
  EXPECT_EQ(Fprintf({Num(1)}, 0), kErrTooFewArgin);
  PopValues(ctx, Depth() - before);
  EXPECT_EQ(Fprintf({Row({1, 2}), Text("x")}, 0), kErrNonScalarArg);
  PopValues(ctx, Depth() - before);
  EXPECT_EQ(Fprintf({Num(99), Text("x")}, 0), kErrBadFileID);
  PopValues(ctx, Depth() - before);
  // NaN and 1e10 can't be converted to an int32 descriptor; they get the same error as 99, which
  // no stream here serves.
  EXPECT_EQ(Fprintf({Num(kNaN), Text("x")}, 0), kErrBadFileID);
  PopValues(ctx, Depth() - before);
  EXPECT_EQ(Fprintf({Num(1e10), Text("x")}, 0), kErrBadFileID);
  PopValues(ctx, Depth() - before);
  EXPECT_EQ(Fprintf({Text("x"), Named("size", 2)}, 0), kErrUnknownNamedArg);
  PopValues(ctx, Depth() - before);
  // The checks come before the output, so no failed call has left a part of its text on either
  // stream.
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace kx
