// TeX to MathML with the default element writer: the conversion table,
// errors, work-area limits and the UTF-8 output.
#include "markup/tex_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/status/status.h"

namespace kx {
namespace {

// Runs short TeX formulas through TexToMathML and TexOutputToUtf8 and compares the exact MathML
// text or the error code. Convert does one conversion in a work area of its own, and Mathml folds
// its status and text into one string, so a table row can expect a result or a failure. The tables
// cover single constructs first, then how operators and operands group, then errors. Later tests
// vary the options number and the size of the area, or install a break test in tKernelStop around
// a long conversion.
struct Result {
  TexErrorCode status;
  std::string text;
};

// The parameter words counts 32-bit cells, not bytes, so the default 4096 is 16384 bytes. Text
// stays empty when either step fails, and the UTF-8 step runs only after a successful conversion.
Result Convert(const std::string& tex, int32_t options = 7, int32_t words = 4096) {
  // The area is created anew for each call, so no test depends on what an earlier conversion left
  // behind.
  std::vector<uint32_t> area(static_cast<size_t>(words));
  TexWorkArea work;
  Result r{TexToMathML(&work, area.data(), tex.data(), static_cast<int32_t>(tex.size()),
                       TexDecodeUtf8, TexWriteElement, nullptr, options, words),
           ""};
  if (r.status != 0) return r;
  const char* text = nullptr;
  int32_t length = 0;
  // The second status replaces the first, so a failure while encoding reaches the caller in the
  // same way as a failure while converting.
  r.status = TexOutputToUtf8(&work, &text, &length);
  // The text is copied with its explicit length because the area and the work structure are locals
  // that end with this function.
  if (r.status == 0) r.text.assign(text, static_cast<size_t>(length));
  return r;
}

// A failure becomes "error " and the decimal code, which is how the tables below can expect "error
// 5" next to ordinary MathML. The area size is fixed at the default here; tests of other sizes
// call Convert.
std::string Mathml(const std::string& tex, int32_t options = 7) {
  const Result r = Convert(tex, options);
  return r.status == 0 ? r.text : "error " + std::to_string(static_cast<int>(r.status));
}

TEST(TexConvert, TableOfConversions) {
  struct Case {
    const char* tex;
    const char* mathml;
  };
  // With options 7 the scripts come out subscript first, whichever order the TeX has: x_1^2 and
  // x^2_1 give the same msubsup. Neighbouring factors get an invisible times (2x), while a
  // function, a large operator or f before a parenthesis gets an apply sign. A closing dollar is
  // accepted without an opening one. The columnalign attribute is left out when the columns are
  // all centred, as for {cc}, but {cl} names both columns even though the row has one cell.
  const Case cases[] = {
      {"x", "<mi>x</mi>"},
      {"$x$", "<mi>x</mi>"},
      {"$$x$$", "<mi>x</mi>"},
      {"x$  ", "<mi>x</mi>"},
      {"3.14", "<mn>3.14</mn>"},
      {"x^2", "<msup><mi>x</mi><mn>2</mn></msup>"},
      {"x_1^2", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>"},
      {"x^2_1", "<msubsup><mi>x</mi><mn>1</mn><mn>2</mn></msubsup>"},
      {"x^{a}_{b}", "<msubsup><mi>x</mi><mi>b</mi><mi>a</mi></msubsup>"},
      {"a+b+c", "<mrow><mi>a</mi><mo>+</mo><mi>b</mi><mo>+</mo><mi>c</mi></mrow>"},
      {"2x", "<mrow><mn>2</mn><mo>&it;</mo><mi>x</mi></mrow>"},
      {"\\frac{a}{b}", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"\\frac ab", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"\\frac{a}b", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"\\frac a{b}", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"a \\over b", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
      {"a \\atop b", "<mtable><mtr><mtd><mi>a</mi></mtd></mtr><mtr><mtd><mi>b</mi></mtd></mtr></mtable>"},
      {"\\sqrt{x}", "<msqrt><mi>x</mi></msqrt>"},
      {"\\hat x", "<mover><mi>x</mi><mo stretchy=\"false\">^</mo></mover>"},
      {"\\underline x", "<munder><mi>x</mi><mo>&UnderBar;</mo></munder>"},
      {"\\sin x", "<mrow><mi>sin</mi><mo>&af;</mo><mi>x</mi></mrow>"},
      {"\\liminf x", "<mrow><mi>lim inf</mi><mo>&af;</mo><mi>x</mi></mrow>"},
      {"\\sin^2 x",
       "<mrow><msup><mi>sin</mi><mn>2</mn></msup><mo>&af;</mo><mi>x</mi></mrow>"},
      {"\\left( x \\right)", "<mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow>"},
      {"\\left. x \\right|", "<mrow><none/><mi>x</mi><mo>|</mo></mrow>"},
      {"\\left< x \\right>", "<mrow><mo>&lang;</mo><mi>x</mi><mo>&rang;</mo></mrow>"},
      {"(x)",
       "<mrow><mo stretchy=\"false\">(</mo><mi>x</mi><mo stretchy=\"false\">)</mo></mrow>"},
      {"f(x)",
       "<mrow><mi>f</mi><mo>&af;</mo><mrow><mo stretchy=\"false\">(</mo><mi>x</mi>"
       "<mo stretchy=\"false\">)</mo></mrow></mrow>"},
      {"{\\bf x}", "<mi mathvariant=\"bold\">x</mi>"},
      {"{\\rm d}x", "<mrow><mi mathvariant=\"normal\">d</mi><mo>&it;</mo><mi>x</mi></mrow>"},
      {"{\\color{red} x}", "<mi mathcolor=\"red\">x</mi>"},
      {"{\\color{green} x}", "<mi mathcolor=\"lime\">x</mi>"},
      {"{\\color{orange} x}", "<mi mathcolor=\"#ff8000\">x</mi>"},
      {"{\\color{blue} x^2}", "<msup mathcolor=\"blue\"><mi>x</mi><mn>2</mn></msup>"},
      {"\\hbox{a b}", "<mtext>a b</mtext>"},
      {"\\hbox{a<b & c}", "<mtext>a&lt;b &amp; c</mtext>"},
      {"a<b", "<mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi></mrow>"},
      {"a<=b", "<mrow><mi>a</mi><mo>&lt;=</mo><mi>b</mi></mrow>"},
      {"\\alpha \\leq \\beta",
       "<mrow><mi>\xCE\xB1</mi><mo>\xE2\x89\xA4</mo><mi>\xCE\xB2</mi></mrow>"},
      {"-x", "<mrow><mo>-</mo><mi>x</mi></mrow>"},
      {"x'", "<msup><mi>x</mi><mo>&prime;</mo></msup>"},
      {"x''", "<msup><mi>x</mi><mo>&Prime;</mo></msup>"},
      {"x_1'", "<msubsup><mi>x</mi><mn>1</mn><mo>&prime;</mo></msubsup>"},
      {"\\sum_{i=1}^n i",
       "<mrow><munderover><mrow><mo>&sum;</mo></mrow><mrow><mi>i</mi><mo>=</mo><mn>1</mn>"
       "</mrow><mi>n</mi></munderover><mo>&af;</mo><mi>i</mi></mrow>"},
      {"\\int_0^1 x", "<mrow><msubsup><mrow><mo>&int;</mo></mrow><mn>0</mn><mn>1</mn>"
                      "</msubsup><mo>&af;</mo><mi>x</mi></mrow>"},
      {"\\root 3 \\of x", "<mroot><mi>x</mi><mn>3</mn></mroot>"},
      {"a\\,b", "<mrow><mi>a</mi><mspace width=\"0.17em\"/><mi>b</mi></mrow>"},
      {"\\quad x", "<mrow><mspace width=\"1em\"/><mi>x</mi></mrow>"},
      {"\\pmatrix{a & b \\cr c & d}",
       "<mfenced><mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd>"
       "<mi>c</mi></mtd><mtd><mi>d</mi></mtd></mtr></mtable></mfenced>"},
      {"\\matrix x", "<mtable><mtr><mtd><mi>x</mi></mtd></mtr></mtable>"},
      {"\\begin{array}{lr} a & b \\\\ c & d \\end{array}",
       "<mtable columnalign=\"left right\"><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd>"
       "</mtr><mtr><mtd><mi>c</mi></mtd><mtd><mi>d</mi></mtd></mtr></mtable>"},
      {"\\begin{array}{cc} a \\end{array}", "<mtable><mtr><mtd><mi>a</mi></mtd></mtr></mtable>"},
      {"\\begin{array}{cl} a \\end{array}",
       "<mtable columnalign=\"center left\"><mtr><mtd><mi>a</mi></mtd></mtr></mtable>"},
      {"{}", "<none/>"},
      {"\\{x\\}", "<mrow><mo stretchy=\"false\">{</mo><mi>x</mi>"
                  "<mo stretchy=\"false\">}</mo></mrow>"},
      {"\\mathbf", "error 5"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the TeX source is printed because the line
  // number is the same for every row.
  for (const Case& c : cases) {
    EXPECT_EQ(Mathml(c.tex), c.mathml) << c.tex;
  }
}

// An infix operator ends the operand of a prefix operator, a function, a
// large operator or a function application before it: the row of the infix
// operator takes the whole construct as its left operand.
TEST(TexConvert, InfixOperatorsEndPrefixOperands) {
  struct Case {
    const char* tex;
    const char* mathml;
  };
  // The nesting of mrow is what these rows check. In "-x = y" the minus and x form an inner row
  // that becomes the left operand of the equals sign. An invisible times does not end an operand:
  // the sum in "\sum_i a_i b_i = c" takes the whole product. Braces also hold the operand
  // together, so "-{x + y}" negates the sum. In "a = -b + c" the plus row becomes the right
  // operand of the equals sign.
  const Case cases[] = {
      {"-x = y", "<mrow><mrow><mo>-</mo><mi>x</mi></mrow><mo>=</mo><mi>y</mi></mrow>"},
      {"\\sin x + 1",
       "<mrow><mrow><mi>sin</mi><mo>&af;</mo><mi>x</mi></mrow><mo>+</mo><mn>1</mn></mrow>"},
      {"f(x) + 1",
       "<mrow><mrow><mi>f</mi><mo>&af;</mo><mrow><mo stretchy=\"false\">(</mo><mi>x</mi>"
       "<mo stretchy=\"false\">)</mo></mrow></mrow><mo>+</mo><mn>1</mn></mrow>"},
      {"\\sum_i a_i b_i = c",
       "<mrow><mrow><munder><mrow><mo>&sum;</mo></mrow><mi>i</mi></munder><mo>&af;</mo>"
       "<mrow><msub><mi>a</mi><mi>i</mi></msub><mo>&it;</mo><msub><mi>b</mi><mi>i</mi>"
       "</msub></mrow></mrow><mo>=</mo><mi>c</mi></mrow>"},
      {"\\sin^2 x + 1",
       "<mrow><mrow><msup><mi>sin</mi><mn>2</mn></msup><mo>&af;</mo><mi>x</mi></mrow>"
       "<mo>+</mo><mn>1</mn></mrow>"},
      {"a = -b + c",
       "<mrow><mi>a</mi><mo>=</mo><mrow><mrow><mo>-</mo><mi>b</mi></mrow><mo>+</mo>"
       "<mi>c</mi></mrow></mrow>"},
      // Inside delimiters the prefix ends at the infix operator too, and the
      // group stays whole.
      {"(-x + y)",
       "<mrow><mo stretchy=\"false\">(</mo><mrow><mrow><mo>-</mo><mi>x</mi></mrow><mo>+</mo>"
       "<mi>y</mi></mrow><mo stretchy=\"false\">)</mo></mrow>"},
      {"-{x + y}", "<mrow><mo>-</mo><mrow><mi>x</mi><mo>+</mo><mi>y</mi></mrow></mrow>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mathml(c.tex), c.mathml) << c.tex;
  }
  // Inline, a large operator binds below every infix operator as well.
  EXPECT_EQ(Mathml("\\sum x = z", 15),
            "<mrow><mrow><mo>&sum;</mo><mi>x</mi></mrow><mo>=</mo><mi>z</mi></mrow>");
}

// After an infix operator, a large operator or a function with a script
// still takes the operand that follows; an empty root index is the square
// root.
TEST(TexConvert, ScriptedOperatorAfterAnInfixOperatorKeepsItsOperand) {
  struct Case {
    const char* tex;
    const char* mathml;
  };
  // The script has to be attached before the operand is taken: the munderover, msub or msup is the
  // first child of the inner row, followed by the apply sign and then the operand. Without that
  // inner row, b_j in "s = \sum_{j=1}^n b_j" would stand beside the sum instead of under it. The
  // last two rows show that an index of nothing or of one blank yields msqrt and not an mroot with
  // an empty child.
  const Case cases[] = {
      {"s = \\sum_{j=1}^n b_j",
       "<mrow><mi>s</mi><mo>=</mo><mrow><munderover><mrow><mo>&sum;</mo></mrow><mrow><mi>j</mi>"
       "<mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover><mo>&af;</mo><msub><mi>b</mi><mi>j</mi>"
       "</msub></mrow></mrow>"},
      {"\\sum_i a_i + \\sum_j b_j",
       "<mrow><mrow><munder><mrow><mo>&sum;</mo></mrow><mi>i</mi></munder><mo>&af;</mo><msub>"
       "<mi>a</mi><mi>i</mi></msub></mrow><mo>+</mo><mrow><munder><mrow><mo>&sum;</mo></mrow>"
       "<mi>j</mi></munder><mo>&af;</mo><msub><mi>b</mi><mi>j</mi></msub></mrow></mrow>"},
      {"a + \\int_0^1 f",
       "<mrow><mi>a</mi><mo>+</mo><mrow><msubsup><mrow><mo>&int;</mo></mrow><mn>0</mn><mn>1</mn>"
       "</msubsup><mo>&af;</mo><mi>f</mi></mrow></mrow>"},
      {"a + \\cos^2 x",
       "<mrow><mi>a</mi><mo>+</mo><mrow><msup><mi>cos</mi><mn>2</mn></msup><mo>&af;</mo>"
       "<mi>x</mi></mrow></mrow>"},
      {"y = \\log_2 x",
       "<mrow><mi>y</mi><mo>=</mo><mrow><msub><mi>log</mi><mn>2</mn></msub><mo>&af;</mo>"
       "<mi>x</mi></mrow></mrow>"},
      {"a \\cdot \\sin^2 (x)",
       "<mrow><mi>a</mi><mo>\xE2\x8B\x85</mo><mrow><msup><mi>sin</mi><mn>2</mn></msup><mo>&af;</mo>"
       "<mrow><mo stretchy=\"false\">(</mo><mi>x</mi><mo stretchy=\"false\">)</mo></mrow>"
       "</mrow></mrow>"},
      {"2 \\sum_i a_i",
       "<mrow><mn>2</mn><mo>&it;</mo><mrow><munder><mrow><mo>&sum;</mo></mrow><mi>i</mi>"
       "</munder><mo>&af;</mo><msub><mi>a</mi><mi>i</mi></msub></mrow></mrow>"},
      {"\\sqrt[]{x}", "<msqrt><mi>x</mi></msqrt>"},
      {"a + \\sqrt[ ] x", "<mrow><mi>a</mi><mo>+</mo><msqrt><mi>x</mi></msqrt></mrow>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mathml(c.tex), c.mathml) << c.tex;
  }
}

// The optional index of \sqrt is read as \root index \of radicand.
TEST(TexConvert, SquareRootWithIndexIsARoot) {
  // The \root form is checked against a literal first and then serves as the expected value for
  // the bracket forms, so both spellings must give the same tree.
  const std::string root = Mathml("\\root 3 \\of x");
  EXPECT_EQ(root, "<mroot><mi>x</mi><mn>3</mn></mroot>");
  EXPECT_EQ(Mathml("\\sqrt[3]{x}"), root);
  // The radicand may be a single token after the bracket, as it may be for other commands that
  // take an argument.
  EXPECT_EQ(Mathml("\\sqrt[3] x"), root);
  EXPECT_EQ(Mathml("\\sqrt[n+1]{x}"),
            "<mroot><mi>x</mi><mrow><mi>n</mi><mo>+</mo><mn>1</mn></mrow></mroot>");
  // Brackets inside the index are matched: the first ] closes the inner [ and the second ends the
  // index, which is therefore [a].
  EXPECT_EQ(Mathml("\\sqrt[[a]]{x}"),
            "<mroot><mi>x</mi><mrow><mo stretchy=\"false\">[</mo><mi>a</mi>"
            "<mo stretchy=\"false\">]</mo></mrow></mroot>");
  EXPECT_EQ(Mathml("2\\sqrt[3]{x}"),
            "<mrow><mn>2</mn><mo>&it;</mo><mroot><mi>x</mi><mn>3</mn></mroot></mrow>");
  // A bracket after the radicand is ordinary text. The 32 characters compared run to the first <
  // after </msqrt>, which proves that the root was closed without an index.
  EXPECT_EQ(Mathml("\\sqrt{x}[y]").substr(0, 32), "<mrow><msqrt><mi>x</mi></msqrt><");
  EXPECT_EQ(Convert("\\sqrt[3").status, kTexUnclosedGroup);
  // The two spellings cannot be mixed: \of does not end an index opened by a bracket, and in the
  // line after this one ] does not replace the \of that \root waits for.
  EXPECT_EQ(Convert("\\sqrt[3 \\of x").status, kTexUnexpectedOf);
  EXPECT_EQ(Convert("\\root 3 ] x").status, kTexRootWithoutOf);
}

// The options number is a set of bits, and each case differs from the default 7 by one of them.
TEST(TexConvert, OptionsChooseLimitsAndChildOrder) {
  EXPECT_EQ(Mathml("\\lim_{n} x"),
            "<mrow><munder><mi>lim</mi><mi>n</mi></munder><mo>&af;</mo><mi>x</mi></mrow>");
  // 15 is 7 plus 8. The added bit is the inline one: the limit of lim moves from below the name
  // (munder) to its side (msub).
  EXPECT_EQ(Mathml("\\lim_{n} x", 15),
            "<mrow><msub><mi>lim</mi><mi>n</mi></msub><mo>&af;</mo><mi>x</mi></mrow>");
  // 3 is 7 without 4, and the superscript 2 now comes before the subscript 1 in the msubsup.
  EXPECT_EQ(Mathml("x_1^2", 3), "<msubsup><mi>x</mi><mn>2</mn><mn>1</mn></msubsup>");
  // 5 is 7 without 2, and the index 3 now comes before the radicand.
  EXPECT_EQ(Mathml("\\root 3 \\of x", 5), "<mroot><mn>3</mn><mi>x</mi></mroot>");
  // 6 is 7 without 1, and a formula between dollar signs is refused, although the same text
  // converts with 7.
  EXPECT_EQ(Mathml("$x$", 6), "error 24");
  // The explicit \limits overrides the side scripts that an integral gets by default. The 12
  // characters stop inside the tag name, so munder and munderover would both match.
  EXPECT_EQ(Mathml("\\int\\limits_0^1 x", 7).substr(0, 12), "<mrow><munde");
  // Here the 12 characters include the closing > of msub, so an msubsup would not match; \nolimits
  // overrides the limits below a sum.
  EXPECT_EQ(Mathml("\\sum\\nolimits_0 x", 7).substr(0, 12), "<mrow><msub>");
}

TEST(TexConvert, Errors) {
  struct Case {
    const char* tex;
    TexErrorCode status;
  };
  // Neighbouring rows separate similar failures. A script is remembered across the other kind, so
  // x_1^2_3 is a second subscript, and a prime counts as a superscript, so x^2' fails while x_1'
  // converts. An open \left( gives kTexUnclosedGroup when the text ends but kTexMissingRight when
  // a brace comes first. After ^, nothing at all is a missing argument, while \frac is an invalid
  // one.
  const Case cases[] = {
      {"x^2^3", kTexMultipleSuperscripts},
      {"x_2_3", kTexMultipleSubscripts},
      {"x_1^2_3", kTexMultipleSubscripts},
      {"x^2'", kTexMultipleSuperscripts},
      {"", kTexEmptyMath},
      {"  ", kTexEmptyMath},
      {"$$", kTexEmptyMath},
      {"a \\over b \\over c", kTexMultipleOver},
      {"$x$y", kTexGarbageAfterDollar},
      {"\\left( x", kTexUnclosedGroup},
      {"{x", kTexUnclosedGroup},
      {"x}", kTexUnexpectedRightBrace},
      {"\\left( x }", kTexMissingRight},
      {"x \\right)", kTexUnexpectedRight},
      {"\\left x \\right)", kTexInvalidParenthesis},
      {"\\foo", kTexUnknownControlSequence},
      {"\\color{Red} x", kTexUnknownColor},
      {"a & b", kTexUnexpectedAmpersand},
      {"a \\\\ b", kTexUnexpectedCr},
      {"\\root 3", kTexRootWithoutOf},
      {"x \\of y", kTexUnexpectedOf},
      {"x \\limits", kTexInvalidLimits},
      {"\\frac{a}", kTexMissingArgument},
      {"x^", kTexMissingArgument},
      {"x^}", kTexMissingArgument},
      {"x^\\frac", kTexInvalidArgument},
      {"#1", kTexConversionError},  // the default writer has no element for parameters
      {"#x", kTexIllegalParameter},
      {"\\begin{tabular}{c} a \\end{tabular}", kTexUnknownEnvironment},
      {"\\begin{array}{c} a", kTexUnclosedGroup},
      {"\\begin{array}{c} a }", kTexUnexpectedRightBrace},
      {"\\end{array}", kTexUnexpectedEnd},
      {"\\hbox{abc", kTexUnclosedGroup},
      {"\\hbox x", kTexMissingArgument},
      {"\xEE\x80\x92", kTexInvalidToken},  // U+E012, no command, written as a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.tex).status, c.status) << c.tex;
  }
}

TEST(TexConvert, WorkAreaLimits) {
  // 255 words are refused before any conversion and 256 are enough for a single letter, so these
  // two lines pin the smallest area accepted.
  EXPECT_EQ(Convert("x", 7, 255).status, kTexInit);
  EXPECT_EQ(Convert("x", 7, 256).status, kTexOk);
  std::string longFormula;
  // The formula has 401 characters, 200 times "a+" and a last "a". It overflows the smallest area
  // but fits into 8192 words, so the failure comes from the size and not from the syntax.
  for (int i = 0; i < 200; ++i) longFormula += "a+";
  longFormula += "a";
  EXPECT_EQ(Convert(longFormula, 7, 256).status, kTexStackOverflow);
  EXPECT_EQ(Convert(longFormula, 7, 8192).status, kTexOk);
  // Deep nesting is written without recursion, and a deep nesting in a small
  // area is an overflow, never a crash; beyond the open-node limit a large
  // area refuses it as too deep.
  auto nested = [](int levels) {
    std::string deep;
    // nested(2) is "{x^{x^y}}": each level opens a group and a superscript, and the closing braces
    // balance the groups.
    for (int i = 0; i < levels; ++i) deep += "{x^";
    deep += "y";
    for (int i = 0; i < levels; ++i) deep += "}";
    return deep;
  };
  EXPECT_EQ(Convert(nested(400), 7, 1 << 20).status, kTexOk);
  // The same 400 levels that fit into 1048576 words run out of space in 4096, and the answer names
  // the space, not the depth.
  EXPECT_EQ(Convert(nested(400), 7, 4096).status, kTexStackOverflow);
  // The area that held 400 levels refuses 3000, so the limit on open nodes lies between these
  // depths. The next line has 100000 levels and sixteen times the area, which shows that more
  // memory does not lift the limit.
  EXPECT_EQ(Convert(nested(3000), 7, 1 << 20).status, kTexNestedTooDeep);
  EXPECT_EQ(Convert(nested(100000), 7, 1 << 24).status, kTexNestedTooDeep);
  // 5000 operators in a flat chain pass where 3000 nested levels fail: a long row does not count
  // as depth.
  std::string chain = "a";
  for (int i = 0; i < 5000; ++i) chain += i % 2 == 0 ? "+a" : "-a";
  EXPECT_EQ(Convert(chain, 7, 1 << 20).status, kTexOk);
}

// A long conversion asks the break test that its caller opened and ends
// when it answers; without an answer it runs to the end.
Status StopAlways(void*) { return kCtlHalted; }
// kOk from the break test means go on, so this run must give the same answer as one without a
// test.
Status NeverStop(void*) { return kOk; }

TEST(TexConvert, LongConversionAsksTheBreakTest) {
  std::string formula;
  // The formula has 400 nested superscripts around a sum of 20001 terms, 41601 characters
  // together. That is enough work for the conversion to ask the break test before it ends, and the
  // depth is one that the limits test accepts.
  for (int i = 0; i < 400; ++i) formula += "x^{";
  for (int i = 0; i < 20000; ++i) formula += "a+";
  formula += "a";
  for (int i = 0; i < 400; ++i) formula += "}";
  for (auto ask : {&StopAlways, &NeverStop}) {
    // The new KernelStop keeps the current tKernelStop as its outer one, so the setting can be put
    // back after the conversion.
    KernelStop stop{ask, nullptr, kOk, tKernelStop};
    tKernelStop = &stop;
    const TexErrorCode status = Convert(formula, 7, 1 << 21).status;
    // This has to happen before stop goes out of scope at the end of the loop body; otherwise
    // tKernelStop would point to a dead local variable, and later conversions would use it.
    tKernelStop = stop.outer;
    EXPECT_EQ(status, ask == &StopAlways ? kTexStopped : kTexOk);
  }
}

// The expected bytes equal the input bytes inside mi, so decoding, the surrogate pair and encoding
// have to cancel out exactly.
TEST(TexConvert, SupplementaryCharactersComeOutAsUtf8) {
  // U+1D400 is written as a surrogate pair and encoded as one 4-byte UTF-8
  // sequence.
  EXPECT_EQ(Mathml("\xF0\x9D\x90\x80"), "<mi>\xF0\x9D\x90\x80</mi>");
}

}  // namespace
}  // namespace kx
