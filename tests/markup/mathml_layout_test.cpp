// The formula engine with the recording adapter (every character 10 units
// wide at level 0 and 7 above, 7 above the axis and 3 below, so em 10):
// boxes of the layout, the drawing calls, and malformed or oversized input.
#include "markup/mathml_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "markup/mathml_recorder.h"

namespace kx {
namespace {

// Each test gets a context that takes its memory from one block of 1 MiB. Layout builds the boxes
// there, Draw replays them into the recorder, and TearDown frees the context whatever state the
// test left it in.
class MathMLTest : public ::testing::Test {
 protected:
  std::vector<unsigned char> memory = std::vector<unsigned char>(1 << 20);
  MathMLRecorder recorder;
  MathMLContext context;
  MathMLBox* root = nullptr;

  void SetUp() override { UseArena(memory.size()); }
  // Starts the context and the recorder afresh over the first bytes of the block, which also drops
  // the calls recorded so far. The size must not exceed memory.size().
  void UseArena(size_t bytes) { MathMLRecorderInit(&recorder, &context, memory.data(), bytes); }
  XmlErrorCode Layout(const std::string& text) {
    return MathMLLayout(&context, text.data(), static_cast<int32_t>(text.size()), &root);
  }
  // Lays out and draws at (x, y); the layout's status when it fails.
  XmlErrorCode Draw(const std::string& text, double x = 0, double y = 0) {
    // Drawing needs a finished layout and is given the same text again, so the two calls must not
    // see different strings.
    const XmlErrorCode status = Layout(text);
    if (status != 0) return status;
    // The caller places the root after the layout. This overwrites the x the layout gave it,
    // including the space an operator has before it.
    root->x = x;
    root->y = y;
    return MathMLDraw(&context, text.data(), static_cast<int32_t>(text.size()));
  }
  // Nodes are numbered in the order of their start tags, with the root at 0. The reference points
  // into the arena, so it must not be used after the next layout or free.
  const MathMLNode& Node(int32_t index) { return context.tree->nodes[index]; }
  void TearDown() override { MathMLFree(&context); }
};

// bottom and top are measured from the box's own y, upwards positive: a box at y = -9 with top 7
// reaches up to -2.
void ExpectBox(const MathMLBox& b, double x, double y, double bottom, double top, double width) {
  EXPECT_DOUBLE_EQ(b.x, x);
  EXPECT_DOUBLE_EQ(b.y, y);
  EXPECT_DOUBLE_EQ(b.bottom, bottom);
  EXPECT_DOUBLE_EQ(b.top, top);
  EXPECT_DOUBLE_EQ(b.width, width);
}

TEST_F(MathMLTest, FractionCentresTheNarrowerPartWithGapsOfAFifthEm) {
  ASSERT_EQ(Layout("<mfrac><mn>1</mn><mn>22</mn></mfrac>"), kXmlOk);
  // The parts are 10 and 20 wide, so the numerator is moved in by (20 - 10) / 2 = 5. Its top is 5
  // + 7 = 12 and the denominator's bottom is -9 - 3 = -12, which gives the extent of the whole.
  ExpectBox(*root, 0, 0, -12, 12, 20);
  ExpectBox(Node(1).box, 5, 5, -3, 7, 10);    // its bottom 2 above the axis
  ExpectBox(Node(2).box, 0, -9, -3, 7, 20);   // its top 2 below the axis
}

TEST_F(MathMLTest, EmptyRowAndSpaceTakeTheExtentOfM) {
  ASSERT_EQ(Layout("<mrow/>"), kXmlOk);
  ExpectBox(*root, 0, 0, -3, 7, 0);
  MathMLFree(&context);
  ASSERT_EQ(Layout("<mspace width=\"1em\"/>"), kXmlOk);
  EXPECT_DOUBLE_EQ(root->width, 10);
  MathMLFree(&context);
  ASSERT_EQ(Layout("<mspace width=\"2pt\" height=\"1ex\" depth=\"5px\"/>"), kXmlOk);
  // One point is one unit. 1ex is 10 here, and 5px are 3.6, or 0.72 a pixel; the depth goes below
  // the axis and so turns negative.
  ExpectBox(*root, 0, 0, -3.6, 10, 2);
}

TEST_F(MathMLTest, OperatorSpacingAndRelationsAtTheEndsOfARow) {
  // A leading minus is a prefix sign (no space before, 0.1 em after); a
  // relation that starts a row at level 0 loses its spaces.
  ASSERT_EQ(Layout("<mrow><mo>-</mo><mi>x</mi><mo>-</mo><mi>y</mi></mrow>"), kXmlOk);
  ExpectBox(Node(1).box, 0, 0, -3, 7, 11);
  ExpectBox(Node(2).box, 11.5, 0, -3, 7, 10);
  // The second minus follows an operand and is binary, with 0.3 em on both sides: 3 + 10 + 3 = 16.
  // Its x already includes the space before it: x ends at 21.5, the gap between neighbours is 0.5,
  // and 3 more make 25.
  ExpectBox(Node(3).box, 22 + 3, 0, -3, 7, 16);
  MathMLFree(&context);
  ASSERT_EQ(Layout("<mrow><mo>=</mo><mi>x</mi></mrow>"), kXmlOk);
  ExpectBox(Node(1).box, 0, 0, -3, 7, 10);
  ExpectBox(Node(2).box, 10.5, 0, -3, 7, 10);
  // Two characters and one gap: 10 + 0.5 + 10. The relation adds nothing on either side.
  EXPECT_DOUBLE_EQ(root->width, 20.5);
}

TEST_F(MathMLTest, ScriptsAndPrimes) {
  // The superscript's axis sits at the base's top; the prime keeps the
  // base's size and aligns its top with the base's.
  ASSERT_EQ(Layout("<msup><mi>x</mi><mn>2</mn></msup>"), kXmlOk);
  // The script is at level 1 and 7 wide, so the width is 10 + 7. Raised to y = 7 with its own top
  // at 7, it takes the whole up to 14.
  ExpectBox(*root, 0, 0, -3, 14, 17);
  ExpectBox(Node(2).box, 10, 7, -3, 7, 7);
  MathMLFree(&context);
  ASSERT_EQ(Layout("<msup><mi>f</mi><mo>&prime;</mo></msup>"), kXmlOk);
  EXPECT_EQ(Node(2).level, 0);
  // The prime has 0.07 em on each side: x is 10 + 0.7 and the width 0.7 + 10 + 0.7. Unlike the
  // digit above it is not raised, so the top of the whole stays at 7.
  ExpectBox(Node(2).box, 10.7, 0, -3, 7, 11.4);
  EXPECT_DOUBLE_EQ(root->top, 7);
  MathMLFree(&context);
  ASSERT_EQ(Layout("<msub><mi>x</mi><mi>i</mi></msub>"), kXmlOk);
  ExpectBox(Node(2).box, 10, -7, -3, 7, 7);
  // The subscript's axis is at -7 and it reaches 3 below that.
  EXPECT_DOUBLE_EQ(root->bottom, -10);
}

TEST_F(MathMLTest, PaddedWidthsAreAbsoluteOrRelative) {
  ASSERT_EQ(Layout("<mpadded width=\"2pt\"><mi>x</mi></mpadded>"), kXmlOk);
  EXPECT_DOUBLE_EQ(root->width, 2);
  MathMLFree(&context);
  // The plus sign makes the length an addition to the content's own width: 10 + 2.
  ASSERT_EQ(Layout("<mpadded width=\"+2pt\"><mi>x</mi></mpadded>"), kXmlOk);
  EXPECT_DOUBLE_EQ(root->width, 12);
}

TEST_F(MathMLTest, TableColumnsAlignedRowsCentredOnTheAxis) {
  ASSERT_EQ(Layout("<mtable columnalign=\"left right\"><mtr><mtd><mi>a</mi></mtd><mtd><mn>22</mn>"
                   "</mtd></mtr><mtr><mtd><mn>333</mn></mtd><mtd><mi>b</mi></mtd></mtr></mtable>"),
            kXmlOk);
  // The columns are 30 ("333") and 20 ("22") wide with 10 between them, 60 in all. Two rows of 10
  // with a gap of 3 are 23 high, so they reach 11.5 to either side of the axis.
  ExpectBox(*root, 0, 0, -11.5, 11.5, 60);
  // Nodes: 0 table, 1 row, 2 cell a, 4 cell 22, 6 row, 7 cell 333, 9 cell b.
  EXPECT_DOUBLE_EQ(Node(2).box.x, 0);
  // The second column begins at 40 and is aligned right: "22" fills it, while "b" is 10 wide and
  // begins at 60 - 10 = 50.
  EXPECT_DOUBLE_EQ(Node(4).box.x, 40);
  EXPECT_DOUBLE_EQ(Node(7).box.x, 0);
  EXPECT_DOUBLE_EQ(Node(9).box.x, 50);
  // The upper row's top of 7 must meet 11.5, so y = 4.5; the lower row's bottom of -3 must meet
  // -11.5, so y = -8.5.
  EXPECT_DOUBLE_EQ(Node(2).box.y, 4.5);
  EXPECT_DOUBLE_EQ(Node(7).box.y, -8.5);
}

TEST_F(MathMLTest, StructureErrorsAndParserErrors) {
  struct Case {
    const char* text;
    XmlErrorCode status;
  };
  const Case cases[] = {
      {"<mrow>text</mrow>", kXmlCharactersRefused},
      {"<mfrac><mn>1</mn></mfrac>", kXmlEndElementRefused},
      {"<mrow></math>", kXmlEndElementRefused},
      {"<math></math>", kXmlEndElementRefused},
      {"<mtd><mi>x</mi></mtd>", kXmlEndElementRefused},
      {"<mrow><mtr></mtr></mrow>", kXmlEndElementRefused},
      {"<msubsup><mi>x</mi><mi>y</mi></msubsup>", kXmlEndElementRefused},
      {"<mrow><mi>x</mi>", kXmlEndElementRefused},  // never closed
      {"<mi>x</mi></mrow>", kXmlEndElementRefused},
      {"<mi>x</mi><mi>y</mi>", kXmlStartElementRefused},  // a second root
      {"text", kXmlCharactersRefused},
      {"", kXmlNoData},
      {"  ", kXmlNoData},
      {"<mi>&foo;</mi>", kXmlUnknownEntity},
      {"<mi x>y</mi>", kXmlAttributeWithoutValue},
      {"<mi", kXmlIncompleteTag},
  };
  // A wrong number of children shows only when the element closes, hence kXmlEndElementRefused for
  // it; a text that ends with an element still open gives the same status. The context is freed
  // after a failed layout too, which makes it ready for the next case.
  for (const Case& c : cases) {
    EXPECT_EQ(Layout(c.text), c.status) << c.text;
    MathMLFree(&context);
  }
}

TEST_F(MathMLTest, MemoryRunsOutAsAnAllocationErrorNeverAnOverrun) {
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<mrow>";
    text += "<mi>x</mi>";
    for (int i = 0; i < levels; ++i) text += "</mrow>";
    return text;
  };
  // 5000 levels in 64 KiB leave about 13 bytes a node, so the arena must run out during the
  // layout.
  UseArena(64 << 10);
  EXPECT_EQ(Layout(nested(5000)), kXmlMemoryError);
  MathMLFree(&context);
  UseArena(memory.size());
  EXPECT_EQ(Draw(nested(300)), kXmlOk);  // deep nesting itself is fine: nothing recurses
  ASSERT_EQ(recorder.calls.size(), 1u);
  UseArena(16);  // not even the tree
  EXPECT_EQ(Layout("<mi>x</mi>"), kXmlMemoryError);
  MathMLFree(&context);
  MathMLFree(&context);  // twice is harmless
  // Room for the tree but not for the parse buffer: the parser has none.
  UseArena(sizeof(MathMLTree) + 16 * sizeof(int32_t) + 16 * sizeof(MathMLNode) + 64);
  // The status differs from the one for a full arena, so a caller can tell which of the two
  // allocations failed.
  EXPECT_EQ(Layout("<mi>x</mi>"), kXmlNoBuffer);
}

TEST_F(MathMLTest, PlainTextIsMeasuredAndDrawnWhole) {
  // Must be set before the layout. The angle brackets and the blank are then ordinary characters,
  // so the text is 5 * 10 wide and needs no closing tag.
  context.plainText = 1;
  ASSERT_EQ(Layout("a <b>"), kXmlOk);
  ExpectBox(*root, 0, 0, -3, 7, 50);
  root->x = 3;
  root->y = 4;
  ASSERT_EQ(MathMLDraw(&context, "a <b>", 5), kXmlOk);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].text, "a <b>");
  EXPECT_DOUBLE_EQ(recorder.calls[0].xs[0], 3);
  EXPECT_DOUBLE_EQ(recorder.calls[0].ys[0], 4);
}

TEST_F(MathMLTest, InspectionDrawsOriginsBoxesAndAxes) {
  context.drawFlag[0] = 1;
  context.drawFlag[1] = 1;
  ASSERT_EQ(Draw("<mi>x</mi>"), kXmlOk);
  // The text comes first, then the two lines of the origin's cross, the box and the axis, so the
  // marks lie on top of the formula.
  ASSERT_EQ(recorder.calls.size(), 5u);
  EXPECT_TRUE(recorder.calls[0].isText);
  for (int k = 1; k <= 2; ++k) {  // the origin's cross: red hairlines of 0.125 em
    EXPECT_EQ(recorder.calls[k].level, kMathMLHairline);
    EXPECT_EQ(recorder.calls[k].rgb[0], 255);
    EXPECT_EQ(recorder.calls[k].xs.size(), 2u);
  }
  EXPECT_DOUBLE_EQ(recorder.calls[1].xs[0], -1.25);
  const RecordedCall& box = recorder.calls[3];
  // Four corners, with the first repeated to close the outline, because a polyline is not closed
  // by itself.
  EXPECT_EQ(box.xs.size(), 5u);
  EXPECT_EQ(box.rgb[0], 170);
  EXPECT_EQ(box.xs, (std::vector<double>{0, 10, 10, 0, 0}));
  EXPECT_EQ(box.ys, (std::vector<double>{-3, -3, 7, 7, -3}));
  EXPECT_EQ(recorder.calls[4].rgb[0], 100);  // the axis
}

TEST_F(MathMLTest, TokensAreDrawnInTheirStyles) {
  ASSERT_EQ(Draw("<mrow><mi>x</mi><mi>sin</mi><mi mathvariant=\"bold\">y</mi><mo>-</mo></mrow>"),
            kXmlOk);
  // A name of one letter is italic and a longer one upright; an explicit "bold" takes the italic
  // away. The recorder holds the text as drawn, so the hyphen of the source appears as the minus
  // sign.
  ASSERT_EQ(recorder.calls.size(), 4u);
  EXPECT_TRUE(recorder.calls[0].italic);
  EXPECT_FALSE(recorder.calls[1].italic);
  EXPECT_TRUE(recorder.calls[2].bold);
  EXPECT_FALSE(recorder.calls[2].italic);
  EXPECT_EQ(recorder.calls[3].text, "\xE2\x88\x92");  // the minus sign U+2212
}

TEST_F(MathMLTest, ColoursByHashAndByNameButNotByOtherCase) {
  const char* texts[] = {"<mi mathcolor=\"#f00\">x</mi>", "<mi mathcolor=\"red\">x</mi>",
                         "<mi mathcolor=\"#FF0000\">x</mi>", "<mi mathcolor=\"Red\">x</mi>"};
  // The order of the texts matters: the first three name the same red, and the last one, with its
  // capital letter, is not found. That token is still drawn, only without a colour.
  for (int k = 0; k < 4; ++k) {
    UseArena(memory.size());
    ASSERT_EQ(Draw(texts[k]), kXmlOk);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const RecordedCall& call = recorder.calls[0];
    EXPECT_EQ(call.coloured, k < 3) << texts[k];
    if (k < 3) {
      EXPECT_EQ(call.rgb[0], 255);
      EXPECT_EQ(call.rgb[1], 0);
      EXPECT_EQ(call.rgb[2], 0);
    }
  }
}

TEST_F(MathMLTest, PhantomsDrawNothingButTakeTheirRoom) {
  const std::string text = "<mrow><mphantom><mi>x</mi></mphantom><mi>y</mi></mrow>";
  // Layout and drawing are called separately here so that the phantom's box can be looked at in
  // between.
  ASSERT_EQ(Layout(text), kXmlOk);
  EXPECT_DOUBLE_EQ(Node(1).box.width, 10);
  ASSERT_EQ(MathMLDraw(&context, text.data(), static_cast<int32_t>(text.size())), kXmlOk);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].text, "y");
  // The phantom's 10 units and the gap of 0.5 remain in front of y although nothing was drawn
  // there.
  EXPECT_DOUBLE_EQ(recorder.calls[0].xs[0], 10.5);
}

TEST_F(MathMLTest, FencedBracketsArePolylinesNotText) {
  ASSERT_EQ(Draw("<mfenced open=\"[\" close=\"]\"><mi>x</mi></mfenced>"), kXmlOk);
  int texts = 0, polylines = 0;
  for (const RecordedCall& call : recorder.calls) {
    if (call.isText) {
      ++texts;
      EXPECT_EQ(call.text, "x");
    } else {
      ++polylines;
      // Four points make the three strokes of a bracket, left open on one side.
      EXPECT_EQ(call.xs.size(), 4u);
      EXPECT_FALSE(call.filled);
    }
  }
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(polylines, 2);
}

TEST_F(MathMLTest, SumIsOneFilledOutline) {
  ASSERT_EQ(Draw("<mo>&sum;</mo>"), kXmlOk);
  ASSERT_EQ(recorder.calls.size(), 1u);
  const RecordedCall& call = recorder.calls[0];
  EXPECT_FALSE(call.isText);
  EXPECT_TRUE(call.filled);
  EXPECT_LE(call.xs.size(), 106u);
  // "S" is 7 above the axis: 1.6 * 0.5 * 7 = 5.6, plus a tenth of an em.
  double low = 0, high = 0, left = 1e9, right = -1e9;
  for (size_t k = 0; k < call.xs.size(); ++k) {
    low = std::min(low, call.ys[k]);
    high = std::max(high, call.ys[k]);
    left = std::min(left, call.xs[k]);
    right = std::max(right, call.xs[k]);
  }
  EXPECT_DOUBLE_EQ(low, -6.6);
  EXPECT_DOUBLE_EQ(high, 6.6);
  // 1.2 times the width of "S" (the root box, placed at 0, lost its lspace).
  EXPECT_DOUBLE_EQ(left, 0);
  EXPECT_DOUBLE_EQ(right, 12);
}

TEST_F(MathMLTest, CurvedShapesStayWithinTheFlatteningLimit) {
  const char* texts[] = {"<mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow>",
                         "<mrow><mo>{</mo><mi>x</mi><mo>}</mo></mrow>", "<mo>&int;</mo>",
                         "<mo>&oint;</mo>", "<mover><mi>x</mi><mo>~</mo></mover>",
                         "<munder><mi>x</mi><mo>&UnderBrace;</mo></munder>",
                         "<msqrt><mi>x</mi></msqrt>", "<mroot><mi>x</mi><mn>3</mn></mroot>"};
  for (const char* text : texts) {
    UseArena(memory.size());
    ASSERT_EQ(Draw(text), kXmlOk) << text;
    bool shape = false;
    for (const RecordedCall& call : recorder.calls) {
      // Letters are recorded as text and have no outline to count. The flag below makes sure that
      // at least one outline was checked, as the limit would otherwise hold for a formula without
      // shapes.
      if (call.isText) continue;
      shape = true;
      EXPECT_LE(call.xs.size(), 106u) << text;
    }
    EXPECT_TRUE(shape) << text;
  }
}

TEST_F(MathMLTest, NonStretchyParenthesisIsOneEmHigh) {
  ASSERT_EQ(Draw("<mrow><mo stretchy=\"false\">(</mo><mfrac><mn>1</mn><mn>2</mn></mfrac></mrow>"),
            kXmlOk);
  ASSERT_FALSE(recorder.calls.empty());
  // The leftmost operator is drawn first, so call 0 is the parenthesis.
  const RecordedCall& paren = recorder.calls[0];
  ASSERT_FALSE(paren.isText);
  double low = 0, high = 0;
  for (double y : paren.ys) {
    low = std::min(low, y);
    high = std::max(high, y);
  }
  // One em centred on the axis, from -5 to 5, although the fraction beside it reaches from -12 to
  // 12; a stretched parenthesis would follow the fraction.
  EXPECT_DOUBLE_EQ(low, -5);
  EXPECT_DOUBLE_EQ(high, 5);
}

TEST_F(MathMLTest, DrawingAtAnOffsetShiftsEveryCall) {
  const std::string text =
      "<mrow><mfrac><mn>1</mn><mi>x</mi></mfrac><mo>+</mo><msqrt><mi>y</mi></msqrt></mrow>";
  ASSERT_EQ(Draw(text), kXmlOk);
  // A copy, because the UseArena below empties the recorder.
  const std::vector<RecordedCall> atOrigin = recorder.calls;
  UseArena(memory.size());
  ASSERT_EQ(Draw(text, 100, 50), kXmlOk);
  // Stops the test on a different number of calls, since the loop uses one index for both lists.
  ASSERT_EQ(recorder.calls.size(), atOrigin.size());
  ASSERT_GE(atOrigin.size(), 5u);
  for (size_t k = 0; k < atOrigin.size(); ++k) {
    const RecordedCall& a = atOrigin[k];
    const RecordedCall& b = recorder.calls[k];
    ASSERT_EQ(a.xs.size(), b.xs.size());
    for (size_t p = 0; p < a.xs.size(); ++p) {
      // A tolerance instead of an exact comparison: adding the offset at another point of the
      // calculation rounds differently.
      EXPECT_NEAR(b.xs[p], a.xs[p] + 100, 1e-9);
      EXPECT_NEAR(b.ys[p], a.ys[p] + 50, 1e-9);
    }
  }
}

TEST(MathMLParsers, LengthsColoursAndAlignments) {
  // The last argument makes the same character a prefix sign instead of a binary one. Relations
  // are known by their character: the two-character "<=" is an ordinary operator, while U+2264 is
  // a relation.
  EXPECT_EQ(ClassifyOperator(u"+", 1, true), kMathMLPrefixSign);
  EXPECT_EQ(ClassifyOperator(u"+", 1, false), kMathMLBinarySign);
  EXPECT_EQ(ClassifyOperator(u"\u2264", 1, false), kMathMLRelation);
  EXPECT_EQ(ClassifyOperator(u"<=", 2, false), kMathMLOrdinaryOp);
  uint8_t rgb[3];
  // In the short form each digit is doubled: 1 becomes 0x11 = 17, a becomes 0xAA = 170 and 2
  // becomes 0x22 = 34.
  EXPECT_TRUE(ParseHtmlColorName(u"#1a2", rgb));
  EXPECT_EQ(rgb[0], 17);
  EXPECT_EQ(rgb[1], 170);
  EXPECT_EQ(rgb[2], 34);
  EXPECT_TRUE(ParseHtmlColorName(u"#00zz80", rgb));  // other characters count as 0
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 128);
  EXPECT_FALSE(ParseHtmlColorName(u"#12345", rgb));
  int32_t left = 0, right = 0;
  // Bit k stands for column k: "left" in columns 0 and 3 gives 1001, "right" in column 2 gives
  // 0100. The fifth word leaves no bit.
  ParseColumnAlign(u"left center right left right", &left, &right);
  EXPECT_EQ(left, 0b1001);
  EXPECT_EQ(right, 0b0100);
  // An unknown word ends the reading, so the "left" after it is not seen. Both masks are written
  // anew, as left drops from 9 to 0.
  ParseColumnAlign(u"right middle left", &left, &right);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 1);
  int rows = 0;
  // The table has no stored length and ends at a null name. The fixed count means that adding or
  // dropping an entity has to be repeated here.
  for (const XmlEntity* e = kMathMLEntityTable; e->name != nullptr; ++e) ++rows;
  EXPECT_EQ(rows, 153);
}

}  // namespace
}  // namespace kx
