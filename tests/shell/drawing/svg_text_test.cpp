// Texts of SVG output: the marked glyphs of a document replaced by text
// elements, and whole figure exports whose PDF and SVG keep their texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/figure_records/subplot_record.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "shell/drawing/svg_text.h"
#include "tests/graphics/render/render_fixture.h"
#include "tests/shell/drawing/window_paint_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::ListBuilder;
using testing::WindowPaintTest;

// The marks as cairo writes them: mark 0 (begin of text 0) and 1 (its end).
constexpr char kBegin0[] =
    "<path style=\" stroke:none;fill-rule:nonzero;fill:rgb(0%,0%,0%);fill-opacity:0.0123;\" "
    "d=\"M 9 9 L 30 9 L 30 20 L 9 20 Z M 9 9 \"/>\n";
// The two marks differ only in blue: the begin of text 0 has 0%, its end 0.392157%, which is
// 1/255, so the colour carries the mark's number. Both share the opacity 0.0123.
constexpr char kEnd0[] =
    "<path style=\" stroke:none;fill-rule:nonzero;fill:rgb(0%,0%,0.392157%);fill-opacity:0.0123;"
    "\" d=\"M 9 9 L 30 9 L 30 20 L 9 20 Z M 9 9 \"/>\n";
// One complete group: its own closing tag is inside, so removing it leaves the document balanced.
constexpr char kGlyphs[] =
    "<g style=\"fill:rgb(0%,0%,0%);fill-opacity:1;\">\n"
    "  <use xlink:href=\"#glyph0-1\" x=\"10\" y=\"18\"/>\n</g>\n";
// A filled path like the marks, but with opacity 1, so the path's form alone does not tell a mark
// from drawn ink.
constexpr char kUnderline[] =
    "<path style=\" stroke:none;fill-rule:nonzero;fill:rgb(0%,0%,0%);fill-opacity:1;\" "
    "d=\"M 10 19 L 20 19 L 20 20 Z\"/>\n";
constexpr char kLine[] = "<path style=\"fill:none;stroke-width:1;\" d=\"M 0 0 L 5 5 \"/>\n";
// The position, family and size come from the run, and the characters < and & of its text are
// escaped. There is no newline here: the cases with glyphs add one, the blank case expects none.
constexpr char kText[] =
    "<text x=\"10\" y=\"18\" style=\"font-family:'Arial';font-size:14.5px;fill:rgb(0,0,0);\" "
    "xml:space=\"preserve\">a&lt;b &amp; c</text>";

TEST(SvgTextTest, MarkedGlyphsBecomeTextElements) {
  SvgTextRun run;
  run.text = "a<b & c";
  run.x = 10;
  run.y = 18;
  run.families = "'Arial'";
  run.size = 14.5;
  const std::string b = kBegin0, e = kEnd0, g = kGlyphs, u = kUnderline, l = kLine;
  // This group opens between the marks and closes after the end mark. Dropping its opening tag
  // with the glyphs would leave an unmatched closing tag.
  const std::string clip = "<g clip-path=\"url(#clip1)\" clip-rule=\"nonzero\">\n";
  const std::string close = "</g>\n";
  struct Case {
    const char* what;
    std::string document, expected;
  } cases[] = {
      {"glyphs between the marks", l + b + g + e + l, l + kText + "\n" + l},
      {"the glyphs of several runs and an underline", b + g + g + u + e, std::string(kText) + "\n"},
      {"a clip group opened between the marks stays", b + clip + g + e + close,
       clip + kText + "\n" + close},
      {"no end mark: only the mark goes", l + b + g + l, l + g + l},
      {"no marks (drawn outside the clip)", l + l, l + l},
      {"no glyphs (blanks): the text stands at the mark", b + e, kText},
  };
  // PutSvgTexts rewrites the string in place, so each case works on its own copy; the run is the
  // same for all.
  for (const Case& c : cases) {
    std::string svg = c.document;
    PutSvgTexts(&svg, &run, 1);
    EXPECT_EQ(svg, c.expected) << c.what;
  }
}

// A figure with a title, axis labels and ticks exported as PDF and SVG:
// the PDF's text and the SVG's text elements hold every one of them.
TEST_F(WindowPaintTest, VectorExportsKeepTheirTexts) {
  Limits(0, 10, 0, 1, 0);
  SetSubplotTitle(Sp(), "Response", 8);
  SetSubplotTexts(Sp(), "time", 4, "V & mA", 6, nullptr, 0);
  ListBuilder b;
  b.Marker(0);
  b.Line(BlackLine(), {0, 10}, {0, 1});
  Commit(b.d);
  // The title and both labels, then tick labels expected from the limits: 0 and 5 on x from 0 to
  // 10, 0.2 and 0.8 on y from 0 to 1.
  const char* words[] = {"Response", "time", "V & mA", "0", "5", "0.2", "0.8"};
  const std::string svgPath = Path("texts.svg"), pdfPath = Path("texts.pdf");
  ASSERT_EQ(ExportWindow(h(), id, svgPath.c_str(), testing::kWidth, testing::kHeight, true), kOk);
  ASSERT_EQ(ExportWindow(h(), id, pdfPath.c_str(), testing::kWidth, testing::kHeight, true), kOk);
  std::string svg;
  FILE* f = std::fopen(svgPath.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buffer[4096];
  // The buffer has no terminating zero, so exactly the n bytes read are appended.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) svg.append(buffer, n);
  std::fclose(f);
  // Begin and end marks share this opacity, so one search finds a leftover of either kind.
  EXPECT_EQ(svg.find("fill-opacity:0.0123"), std::string::npos) << "a mark is left";
  for (const char* word : words) {
    std::string escaped = word;
    if (escaped == "V & mA") escaped = "V &amp; mA";
    // With the tags around it the word must end an element's whole content: "0" is not satisfied
    // by a coordinate or by the label "10".
    EXPECT_NE(svg.find(">" + escaped + "</text>"), std::string::npos) << word;
  }
  const std::string textPath = Path("texts.txt");
  // A nonzero status, as when pdftotext is not installed, ends the test here without a failure;
  // the SVG checks have already run by then.
  if (std::system(("pdftotext '" + pdfPath + "' '" + textPath + "'").c_str()) != 0) return;
  std::string text;
  f = std::fopen(textPath.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  // The extracted text is plain, so "V & mA" is looked for unescaped.
  for (const char* word : words) EXPECT_NE(text.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace kx
