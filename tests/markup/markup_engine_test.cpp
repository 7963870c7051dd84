// The markup engine below the level of whole texts: templates and their
// expressions, the wrapper, the RTF escapes, a full output buffer, callbacks
// that end the text, placeholders and plug-ins, growing buffers, the style
// runs and their look, and the UTF-8 / UTF-16 conversions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "markup/markup_document.h"

namespace kx {
namespace {

// A state over an output buffer of the given capacity.
struct Output {
  std::vector<char> bytes;
  MarkupState state{};
  // The vector gets one byte more than the capacity told to the state, and every byte starts as
  // '#', so a write just past the capacity shows in bytes[capacity]. The state keeps a raw pointer
  // into the vector: a copied Output would still write into the original's bytes, and resizing
  // bytes would leave the pointer dangling.
  explicit Output(int capacity = 4096) : bytes(static_cast<size_t>(capacity) + 1, '#') {
    state.out = bytes.data();
    state.outCapacity = capacity;
    state.newline = "\n";
    state.escape = '%';
    state.line = 1;
  }
  // Takes outLength bytes, so no terminating NUL is needed and a text that was cut short by a full
  // buffer can still be read.
  std::string Text() const {
    return std::string(bytes.data(), static_cast<size_t>(state.outLength));
  }
};

// Expands one NUL-terminated template (length -1) in a fresh state, so nothing carries over
// between cases. The check inside does not stop the test: on a failed expansion the text written
// so far is still returned and compared by the caller.
std::string Expand(const char* templ, int level = 0, int fontSize = 10, int item = 0) {
  Output o;
  o.state.level = level;
  o.state.fontSize = fontSize;
  o.state.item = item;
  EXPECT_EQ(ExpandMarkupTemplate(templ, -1, '%', &o.state), 1) << templ;
  return o.Text();
}

TEST(MarkupTemplateTest, RepetitionsConditionsAndExpressions) {
  struct Case {
    const char* templ;
    int level;
    const char* expected;
  } cases[] = {
      {"%%{0}abc%%", 0, ""},
      {"%%{1-4}abc%%", 0, ""},
      {"%%{10}-%%", 0, "----------"},
      {"%{-3}", 0, "1"},
      {"%{2*l-1}", 3, "5"},
      {"%{1-5}", 0, "-4"},
      {"%{}", 0, "1"},
      {"%{3+}", 0, "1"},
      {"%{0|7}", 0, "7"},
      {"%{4|7}", 0, "4"},
      {"%{0&7}", 0, "0"},
      {"%{4&7}", 0, "7"},
      {"%{l!2}", 2, "0"},
      {"%{l!2}", 3, "1"},
      {"%{(1+2)*3}", 0, "9"},
      {"%{7/2} %{-7/2}", 0, "3 1"},
      {"%{1/0}", 0, "0"},
      {"%{l<2} %{l>2} %{l=2}", 2, "0 0 1"},
      {"%{5?6}", 0, "6"},
      {"%{0?6}", 0, "0"},
      {"%{1:2}", 0, "1"},
      {"%{a}", 0, "1"},
      {"a%{1", 0, "a"},
      {"%%{l=1}\n%%", 1, "\n"},
      {"%%{l=1}\n%%", 2, ""},
      {"%%{3*l-2} %%- ", 2, "    - "},
      {"%%{3*l-3} %%%{i}. ", 1, "3. "},
      {"%x%", 0, "%x%"},
      {"50%", 0, "50%"},
  };
  // The item number is 3 at level 1 and 0 elsewhere, which only the numbered-item template reads:
  // at level 1 its 3*l-3 gives 0 blanks and then "3. ". The bullet template at level 2 gives 3*2-2
  // = 4 blanks before "- ".
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.templ, c.level, 10, c.level == 1 ? 3 : 0), c.expected) << c.templ;
  }
  // A repetition count is capped at 100: asking for 250 still succeeds and writes 100 dashes.
  EXPECT_EQ(Expand("%%{250}-%%"), std::string(100, '-'));
  // A chain of conditions works because a failed '?' gives 0 and ':' then moves on to its right
  // side. With s = 10, level 1 gives 3*10 = 30, level 2 gives 2*10 = 20, and level 3 falls through
  // to 3*10/2 = 15.
  const char* sizes = "%{l=1?3*s:l=2?2*s:3*s/2}";
  EXPECT_EQ(Expand(sizes, 1), "30");
  EXPECT_EQ(Expand(sizes, 2), "20");
  EXPECT_EQ(Expand(sizes, 3), "15");
  Output o;
  // depth says how many entries of listStack count. They are written from index 0 up, one
  // character each: the bullet as '*', the plain number 2 as '#' and the header cell as '|'.
  o.state.depth = 3;
  o.state.listStack[0] = kListBullet;
  o.state.listStack[1] = 2;
  o.state.listStack[2] = kListHeaderCell;
  EXPECT_EQ(ExpandMarkupTemplate("[%L]", -1, '%', &o.state), 1);
  EXPECT_EQ(o.Text(), "[*#|]");
}

TEST(MarkupTemplateTest, AFullBufferIsReportedAndNothingIsWrittenPastIt) {
  // Five times "ab" would be 10 bytes against a capacity of 8. The check allows the output to stop
  // anywhere up to 8, but the guard byte at index 8 must still be '#'.
  Output o(8);
  EXPECT_EQ(ExpandMarkupTemplate("%%{5}ab%%", -1, '%', &o.state), 0);
  EXPECT_LE(o.state.outLength, 8);
  EXPECT_EQ(o.bytes[8], '#');
  // Even the one-digit 7 is refused with 11 bytes free, so the room asked for does not depend on
  // the digits, and the refusal leaves the output untouched.
  Output n(11);
  EXPECT_EQ(ExpandMarkupTemplate("%{7}", -1, '%', &n.state), 0);  // a number needs 12 bytes
  EXPECT_EQ(n.state.outLength, 0);
}

TEST(MarkupTemplateTest, WritesCountUnitsByTheLeadBytes) {
  Output o;
  // The text is one byte, a two-byte and a four-byte character: 7 bytes in all. In UTF-16 that is
  // 1 + 1 + 2 = 4 units, as the last one needs a surrogate pair. The column follows the bytes, not
  // the units.
  ASSERT_EQ(ExpandMarkupTemplate("a\xC3\xA9\xF0\x9F\x98\x80", -1, '%', &o.state), 1);
  EXPECT_EQ(o.state.outLength, 7);
  EXPECT_EQ(o.state.outUnits, 4);
  EXPECT_EQ(o.state.column, 7);
}

TEST(MarkupWrapTest, BreaksAtTheLastBlankOnceTheColumnReachesTheWidth) {
  Output o;
  // 40 + 1 + 29 = 70 columns with a single blank to break at. The break replaces that blank by a
  // newline and the indent of 2, so the new column is 2 + 29 = 31 and the unit count goes from 70
  // to 70 - 1 + 3 = 72.
  const std::string line = std::string(40, 'a') + " " + std::string(29, 'b');
  ASSERT_EQ(ExpandMarkupTemplate(line.c_str(), -1, '%', &o.state), 1);
  o.state.indent = 2;
  ASSERT_EQ(WrapMarkupOutput(&PlainMarkupFormat, &o.state), 0);
  EXPECT_EQ(o.Text(), std::string(40, 'a') + "\n  " + std::string(29, 'b'));
  EXPECT_EQ(o.state.column, 31);
  EXPECT_EQ(o.state.outUnits, 72);
  Output solid;
  // With no blank to break at, the wrapper still answers 0 and leaves the overlong word as it is.
  const std::string word(80, 'x');
  ASSERT_EQ(ExpandMarkupTemplate(word.c_str(), -1, '%', &solid.state), 1);
  ASSERT_EQ(WrapMarkupOutput(&PlainMarkupFormat, &solid.state), 0);
  EXPECT_EQ(solid.Text(), word);
  // The RTF wrap point keeps the blank and breaks after it.
  Output rtf;
  ASSERT_EQ(ExpandMarkupTemplate(line.c_str(), -1, '%', &rtf.state), 1);
  ASSERT_EQ(WrapMarkupOutput(&RtfMarkupFormat, &rtf.state), 0);
  EXPECT_EQ(rtf.Text(), std::string(40, 'a') + " \n" + std::string(29, 'b'));
}

TEST(MarkupEscapeTest, RtfEscapesAndTheirRoom) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\xC3\xA9", "\\u233?"},
      {"\xCF\xA8", "\\u1000?"},
      {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
      {"{x}\\", "\\{x\\}\\\\"},
      {"\xC0\xBCz", "z"},  // an overlong form is no character
  };
  for (const Case& c : cases) {
    Output o;
    const std::string text = c.text;
    ASSERT_EQ(WriteRtfTarget(text.data(), static_cast<int>(text.size()), &o.state, nullptr), 0);
    EXPECT_EQ(o.Text(), c.expected) << c.text;
    // Escaped targets leave the column alone, so their length does not count towards the wrap
    // width.
    EXPECT_EQ(o.state.column, 0);
  }
  Output tight(9);
  const std::string e = "\xC3\xA9";
  int position = 0;
  EXPECT_EQ(EscapeRtfChar(e.data(), 2, &position, &tight.state, nullptr), 1);
  EXPECT_EQ(tight.state.outLength, 0);
}

// --- whole conversions ------------------------------------------------------------------------

std::string Convert(const std::string& source, const MarkupOutputFormat* format = nullptr,
                    MarkupConvertResult* status = nullptr, int bufferSize = 65536) {
  // Runs one conversion in a buffer that lives only for this call, which is why the result is
  // copied into a string. With a null format the text comes out plain.
  std::vector<char> buffer(static_cast<size_t>(bufferSize));
  const char* out = nullptr;
  int length = 0;
  const MarkupConvertResult result =
      ConvertMarkup(buffer.data(), bufferSize, "\n", source.data(), static_cast<int>(source.size()),
                    format, 0, &out, &length);
  if (status != nullptr) *status = result;
  // A failed conversion gives an empty string, which a successful one could give too, so a test
  // that expects failure has to read status.
  return result == 0 ? std::string(out, static_cast<size_t>(length)) : std::string();
}

// The link targets the HTML format writes as links: all but the schemes
// that run script, in any case and however spelt: blanks and control
// characters before or inside the scheme, character references and
// percent-escapes (also inside one another) are read through.
TEST(MarkupEscapeTest, HtmlLinkTargetsRunNoScript) {
  struct Case {
    // A std::string rather than a char pointer, because one target begins with a NUL byte; its
    // explicit length of 13 (1 + 12) keeps the rest from being lost.
    std::string target;
    bool link;
  };
  // Decoding has to repeat until nothing changes: "&amp;#106;" first becomes "&#106;" and then
  // "j", and "%26%23x6A%3B" becomes "&#x6A;" and then "j". The 300 blanks check that a long lead
  // does not hide the scheme. On the other side, a scheme has to match whole ("javascripts" stays
  // a link), and a colon after '/', '?' or '#' does not end a scheme.
  const Case cases[] = {
      {"javascript:alert(1)", false},
      {" JavaScript:alert(1)", false},
      {"\tjavascript:alert(1)", false},
      {std::string("\x01\x1f\x7fjavascript:x", 15), false},
      {std::string("\0javascript:x", 13), false},
      {"java\tscript:x", false},
      {"java\nscript:x", false},
      {"java\rscript:x", false},
      {"java script:x", false},
      {"vbscript:msgbox(1)", false},
      {"DATA:text/html,x", false},
      {"&#106;avascript:x", false},
      {"&#x6A;avascript:x", false},
      {"&#0000106avascript:x", false},
      {"javascript&colon;x", false},
      {"java&Tab;script:x", false},
      {"%6Aavascript:x", false},
      {"javascript%3Ax", false},
      {"&amp;#106;avascript:x", false},
      {"%26%23x6A%3Bavascript:x", false},
      {std::string(300, ' ') + "javascript:x", false},
      {std::string(600, '%') + "x", true},
      {"abc://d/e", true},
      {"tel:+15550100", true},
      {"irc://irc.example.org/help", true},
      {"a b:c", true},
      {":x", true},
      {"javascripts:x", true},
      {"java", true},
      {"/javascript:x", true},
      {"data", true},
      {"&#106;", true},
      {"https://example.org/a?b=1", true},
      {"HTTP://example.org", true},
      {"mailto:a@example.org", true},
      {"ftp://example.org/f", true},
      {" \thttps://example.org", true},
      {"docs/a:b.html", true},
      {"page.html?x=a:b", true},
      {"#top:x", true},
      {"//example.org/x", true},
      {"plain", true},
      {"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsScriptFreeLinkTarget(c.target.data(), static_cast<int>(c.target.size())), c.link)
        << c.target;
  }
}

TEST(MarkupConvertTest, ASourceLongerThanHalfTheBufferGives1AndALargerBufferSucceeds) {
  // 600 bytes are more than half of 1024, so the conversion is refused although its 602 bytes of
  // plain output would fit there by themselves. In 4096 the same source passes.
  const std::string source(600, 'a');
  MarkupConvertResult status = kMarkupOk;
  Convert(source, nullptr, &status, 1024);
  EXPECT_EQ(status, kMarkupOutputFull);
  EXPECT_EQ(Convert(source, nullptr, &status, 4096), source + "\n\n");
  EXPECT_EQ(status, kMarkupOk);
  // An output that does not fit, though the source does.
  std::string rules;
  // The 20 rules are 100 bytes, under half of 256, so the source is accepted. They make 240 bytes
  // of output, 12 a rule, and this still fails in 256: the output does not have the whole buffer
  // to itself.
  for (int k = 0; k < 20; ++k) rules += "----\n";
  Convert(rules, nullptr, &status, 256);
  EXPECT_EQ(status, kMarkupOutputFull);
  EXPECT_EQ(Convert(rules, nullptr, &status, 1024).size(), 240u);
}

// Records the callbacks; ends the text at the first heading.
struct Calls {
  std::vector<std::string> seen;
  // Counted from 0. The default -1 matches no call, since the index compared with it is at least
  // 0.
  int stopAt = -1;  // the call that answers kMarkupEndText
};

int RecordCall(int level, int item, int begin, const char* name, int position, int line,
               MarkupState* state, void* data) {
  (void)state;
  auto* calls = static_cast<Calls*>(data);
  calls->seen.push_back(std::string(begin ? "+" : "-") + name + " " + std::to_string(level) + " " +
                        std::to_string(item) + " @" + std::to_string(position) + " L" +
                        std::to_string(line));
  // The call is recorded before this comparison, so size - 1 is its own index and the call that
  // ends the text is itself in the record.
  return static_cast<int>(calls->seen.size()) - 1 == calls->stopAt ? kMarkupEndText : kMarkupGoOn;
}

TEST(MarkupConvertTest, CallbacksSeeTheStructureAndA3EndsTheTextWellFormed) {
  // Works on a copy, so the shared HtmlMarkupFormat keeps its prologue, epilogue and callbacks for
  // the other tests.
  MarkupOutputFormat format = HtmlMarkupFormat;
  format.prologue = format.epilogue = nullptr;
  Calls calls;
  // One function serves the three kinds of callback, so their order relative to one another is
  // recorded as well.
  format.blockCallback = format.sectionCallback = format.inlineCallback = &RecordCall;
  format.callbackData = &calls;
  EXPECT_EQ(Convert("a **b**\n\n= H =\n# x\n# y", &format),
            "<p>a <b>b</b></p>\n<h1>H</h1>\n\n<ol>\n  <li>x</li>\n  <li>y</li>\n</ol>\n");
  // "=" begins twice at byte 9, first for the section and then for the heading itself. The heading
  // ends at 13, while the section stays open until the source ends at 22. The list reports itself
  // as item 0 around its items 1 and 2.
  const std::vector<std::string> expected = {
      "+p 0 0 @0 L1",  "+** -1 0 @2 L1", "-** -1 0 @5 L1", "-p 0 0 @8 L3",  "+= 1 0 @9 L3",
      "+= 1 0 @9 L3",  "-= 1 0 @13 L3",  "+# 1 0 @15 L4",  "+# 1 1 @15 L4", "-# 1 1 @19 L5",
      "+# 1 2 @19 L5", "-# 1 2 @22 L5",  "-# 1 0 @22 L5",  "-= 1 0 @22 L5",
  };
  EXPECT_EQ(calls.seen, expected);
  // The section callback of the heading answers kMarkupEndText: the text ends before it.
  calls = Calls{{}, 2};
  // Starts from a value that is no result, so the kMarkupOk checked below must have been written
  // by the conversion.
  auto status = static_cast<MarkupConvertResult>(-1);
  // The assignment refills calls in place, so callbackData still points at it. Calls 0 and 1 are
  // the begin and end of the paragraph and call 2 is the section; the paragraph is therefore
  // already closed when the text ends.
  EXPECT_EQ(Convert("a\n\n= H =\nb", &format, &status), "<p>a</p>\n");
  EXPECT_EQ(status, kMarkupOk);
  // An inline callback's kMarkupEndText is the result.
  calls = Calls{{}, 1};
  // Call 0 opens the paragraph and call 1 is the begin of the bold text, an inline callback. Its
  // answer is not turned into kMarkupOk as the section's was.
  Convert("a **b**", &format, &status);
  EXPECT_EQ(status, static_cast<MarkupConvertResult>(kMarkupEndText));  // passed on as it is
}

int WriteUpper(const char* name, int nameLength, const char* content, int contentLength,
               MarkupState* state, void* data) {
  (void)name;
  (void)nameLength;
  (void)data;
  // For the content "abc" the hook writes "**ABC** <<up again>>". The stars show whether the
  // written text is parsed, and the trailing placeholder shows whether parsing goes on without
  // end.
  std::string text = "**";
  for (int k = 0; k < contentLength; ++k) text += static_cast<char>(std::toupper(content[k]));
  text += "** <<up again>>";
  // The two conventions are opposite: the expansion answers 1 for success, while a hook answers 0.
  return ExpandMarkupTemplate(text.c_str(), -1, '%', state) ? 0
                                                            : static_cast<int>(kMarkupOutputFull);
}

int ReplaceStars(const char* source, int length, int* position, MarkupState* state, void* data) {
  (void)data;
  // The length test comes first, so the three bytes are never read past the end of the source.
  // Answering 0 with the position unmoved leaves the text to the parser; on a match the position
  // must move past the stars.
  if (*position + 3 > length || std::string(source + *position, 3) != "***") return 0;
  *position += 3;
  return ExpandMarkupTemplate("//star//", -1, '%', state) ? kMarkupPluginReplaced
                                                          : static_cast<int>(kMarkupOutputFull);
}

TEST(MarkupConvertTest, PlaceholdersAndPlugInsWriteTextThatIsParsedAgain) {
  const MarkupPlaceholder table[] = {
      {"up", kPlaceholderReparse, &WriteUpper, nullptr},
      {"blk", kPlaceholderBlock | kPlaceholderTriple, &WriteUpper, nullptr},
      {nullptr, 0, nullptr, nullptr},
  };
  // Both tables end at an entry of null pointers, since no count is passed with them.
  const MarkupPlugin plugins[] = {{&ReplaceStars, nullptr}, {nullptr, nullptr}};
  MarkupOutputFormat format = HtmlMarkupFormat;
  format.prologue = format.epilogue = nullptr;
  format.placeholders = table;
  format.plugins = plugins;
  // The replacement's own placeholder is not parsed again: its hook's text
  // stays as written.
  EXPECT_EQ(Convert("x <<up abc>> *** y", &format),
            "<p>x <b>ABC</b> **AGAIN** <<up again>> <i>star</i> y</p>\n");
  // The "blk" entry has no kPlaceholderReparse, so its stars stay literal. As a block it closes
  // the paragraph before it, and its output gets no paragraph of its own.
  EXPECT_EQ(Convert("a\n<<<blk\nz\n>>>\nb", &format), "<p>a</p>\n**Z** <<up again>><p>b</p>\n");
  // A placeholder whose name is not in the table vanishes together with the blank after it.
  EXPECT_EQ(Convert("<<nothing here>> k", &format), "<p>k</p>\n");
}

// --- documents and style runs -------------------------------------------------------------------

TEST(MarkupDocumentTest, BuffersGrowByDoublingUpToTheirBound) {
  std::vector<int64_t> sizes;
  // The first size is twice the source plus 1024, here 2 * 100000 + 1024 = 201024. Three doublings
  // reach 1608192, and the next one is refused, which ends the loop.
  for (int64_t size = FirstMarkupBufferSize(100000), next = 0;; size = next) {
    sizes.push_back(size);
    if (!NextMarkupBufferSize(100000, size, &next)) break;
  }
  EXPECT_EQ(sizes, (std::vector<int64_t>{201024, 402048, 804096, 1608192}));

  // Empty headings make about 40 bytes of HTML from 2 bytes of source: the
  // conversion needs more than the first buffers.
  std::string small;
  for (int k = 0; k < 2000; ++k) small += "=\n";
  MarkupDocument d;
  InitMarkupDocument(&d, small.data(), static_cast<int>(small.size()), HtmlMarkupFormat);
  d.fontSize = 10;
  const char* out = nullptr;
  int length = 0;
  ASSERT_EQ(ConvertMarkupGrowing(&d, &out, &length), kMarkupOk);
  EXPECT_EQ(d.bufferSize, 144384);  // 9024, 18048, 36096, 72192, then this
  // The body is 33 bytes a heading. The prologue and epilogue are counted as they stand in the
  // format, so this sum holds only while they are written out at the same length.
  EXPECT_EQ(length, static_cast<int>(std::strlen(HtmlMarkupFormat.prologue)) + 2000 * 33 +
                        static_cast<int>(std::strlen(HtmlMarkupFormat.epilogue)));
  ReleaseMarkupDocument(&d);
  std::string big;
  // 100000 bytes of source allow at most 1608192 bytes of buffer, but 50000 headings of 33 bytes
  // need 1650000. The growing gives up at the last permitted size.
  for (int k = 0; k < 50000; ++k) big += "=\n";
  InitMarkupDocument(&d, big.data(), static_cast<int>(big.size()), HtmlMarkupFormat);
  d.fontSize = 10;
  EXPECT_EQ(ConvertMarkupGrowing(&d, &out, &length), kMarkupOutputFull);
  EXPECT_EQ(d.bufferSize, 1608192);
  ReleaseMarkupDocument(&d);
}

TEST(MarkupDocumentTest, TheRunBufferGrowsAndRunsAreCachedWithTheText) {
  std::string text;
  for (int k = 0; k < 200; ++k) text += "**b** ";
  MarkupDocument d;
  InitMarkupDisplayDocument(&d, text.data(), static_cast<int>(text.size()), false);
  const StyleRunBuffer* runs = GetMarkupStyleRuns(&d);
  ASSERT_NE(runs, nullptr);
  // The 200 bold runs and the paragraph around them. The paragraph begins first and takes index 0,
  // so the last bold run is at index 200; each "b " takes 2 units, which puts its start at 2 * 199
  // = 398.
  EXPECT_EQ(runs->count, 201);
  EXPECT_GT(d.runBufferSize, static_cast<int>(text.size()) + 120);
  EXPECT_EQ(StyleRunsOf(runs)[200].start, 2 * 199);
  // The second call returns the same pointer, so the runs are not collected again.
  EXPECT_EQ(GetMarkupStyleRuns(&d), runs);
  ReleaseMarkupDocument(&d);
}

TEST(MarkupDocumentTest, RunsStayInsideTheTextWhateverTheSource) {
  // A cell mark trims only the blanks of its own cell; a link target's raw
  // bytes count units as every other write does.
  const char* sources[] = {
      "; t\n\n|//|=C",       "|a **|b", "[[abc\x9d\xcfx|t]] \xf0\x9f\x98\x80 **x**", "|a **b** |c",
      "**a\n* b //c\n|=x|y",
  };
  for (const char* source : sources) {
    for (bool links : {false, true}) {
      MarkupDocument d;
      InitMarkupDisplayDocument(&d, source, -1, links);
      const char* out = nullptr;
      int length = 0;
      ASSERT_EQ(CollectMarkupStyleRuns(&d, &out, &length), kMarkupOk) << source;
      // Runs are measured in UTF-16 units, so the bound comes from the converted text and not from
      // its byte length.
      const int units = static_cast<int>(MarkupTextToCString(out, length).size());
      // No run may stay open, even for sources that never close their bold or italic mark.
      EXPECT_EQ(d.runs->openCount, 0);
      for (int k = 0; k < d.runs->count; ++k) {
        const MarkupStyleRun& r = StyleRunsOf(d.runs)[k];
        EXPECT_TRUE(0 <= r.start && r.start <= r.end && r.end <= units)
            << source << " run " << k << ": " << r.start << ".." << r.end << " of " << units;
      }
      ReleaseMarkupDocument(&d);
    }
  }
}

TEST(MarkupDocumentTest, TheRecorderRefusesAnEndWithoutBeginAndAFullBuffer) {
  // The recorder sees these bytes as a StyleRunBuffer with its runs behind the header, hence the
  // alignment and the 24 bytes after the header.
  alignas(8) unsigned char storage[kStyleRunHeaderBytes + 24];
  auto* runs = reinterpret_cast<StyleRunBuffer*>(storage);
  *runs = StyleRunBuffer{1, 0, 0, 0, {}};
  MarkupState state{};
  EXPECT_EQ(RecordStyleRunHook(-1, 0, 0, "**", 0, 1, &state, runs),
            static_cast<int>(kMarkupRunWithoutBegin));
  EXPECT_EQ(RecordStyleRunHook(0, 0, 1, "|=", 0, 1, &state, runs),
            static_cast<int>(kMarkupRunBufferFull));
  // A name without a style is passed over before room is looked for: the answer is 0 although the
  // buffer was just reported full.
  EXPECT_EQ(RecordStyleRunHook(-1, 0, 1, "x", 0, 1, &state, runs), 0);  // code 0: ignored
  EXPECT_EQ(runs->count, 1);
}

TEST(MarkupDocumentTest, StyleCodesAndTheLookOfRuns) {
  struct Code {
    const char* name;
    int level;
    int code;
  } codes[] = {
      {"**", -1, 1}, {"//", -1, 2}, {"__", -1, 3}, {"^^", -1, 4},  {",,", -1, 5},
      {"##", -1, 6}, {"[[", -1, 7}, {"{{", -1, 8}, {"p", 0, 11},   {"----", 0, 11},
      {"=", 1, 12},  {"|", 0, 13},  {"|=", 0, 13}, {"*", 1, 14},   {"#", 1, 15},
      {";", 1, 16},  {";:", 1, 17}, {":", 1, 18},  {"{{{", 0, 19}, {"?", -1, 0},
  };
  // The codes are compared as plain numbers, not through the kStyle names, so renumbering the
  // styles fails here.
  for (const Code& c : codes) EXPECT_EQ(MarkupStyleCode(c.name, c.level), c.code) << c.name;
  // The look scales with the base size of 200: a level 1 heading is 1.6 times as large, with twice
  // the base before it and a fifth after it.
  const MarkupRunLook title = DescribeMarkupRun(kStyleHeading, 1, 200, false);
  EXPECT_EQ(title.size, 320);
  EXPECT_EQ(title.spaceBefore, 400);
  EXPECT_EQ(title.spaceAfter, 40);
  EXPECT_TRUE(title.centred);
  EXPECT_TRUE(DescribeMarkupRun(kStyleHeading, 3, 200, false).bold);
  EXPECT_EQ(DescribeMarkupRun(kStyleSuperscript, -1, 200, false).offset, 100);
  EXPECT_EQ(DescribeMarkupRun(kStyleSubscript, -1, 200, false).offset, -100);
  const MarkupRunLook pre = DescribeMarkupRun(kStylePreformatted, 0, 200, false);
  EXPECT_TRUE(pre.monospace && pre.spacingAtEdges);
  EXPECT_EQ(pre.indent, 300);
  EXPECT_EQ(pre.spaceBefore, 100);
  EXPECT_EQ(DescribeMarkupRun(kStyleIndentedItem, 2, 200, false).indent, 1500);
  EXPECT_TRUE(DescribeMarkupRun(kStyleLink, -1, 200, true).hideToFirstBar);
  // The last argument switches links on; the same style without it is not shown as a link.
  EXPECT_FALSE(DescribeMarkupRun(kStyleLink, -1, 200, false).link);
  EXPECT_TRUE(DescribeMarkupRun(kStyleHeaderCellText, 0, 200, false).bold);
}

TEST(MarkupDocumentTest, TextConversionsKeepEveryCharacterAndCountUnitsAsTheRuns) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC\xC0\x80\xFF\xF5\x80";
  const std::u16string units = MarkupTextToCString(text.data(), static_cast<int>(text.size()));
  // The three malformed sequences C0 80, FF and F5 80 become one U+FFFD each, so the text has 1 +
  // 1 + 2 + 1 + 3 = 8 units. The sum over the single bytes must agree, or runs would drift from
  // the text.
  EXPECT_EQ(units, u"a\u00e9\U0001F600\u20ac\uFFFD\uFFFD\uFFFD");
  int counted = 0;
  // Read as unsigned char, so bytes from 0x80 up do not turn negative.
  for (unsigned char b : text) counted += MarkupUnitsOfByte(b);
  EXPECT_EQ(static_cast<int>(units.size()), counted);
  // The high surrogate D800 has no partner and becomes U+FFFD, that is EF BF BD; the length -1
  // means up to the NUL. The result belongs to the caller, who frees it with std::free.
  const char16_t wide[] = u"x\U0001F600\xD800y";
  char* utf8 = Utf16ToUtf8Alloc(wide, -1);
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(std::string(utf8), "x\xF0\x9F\x98\x80\xEF\xBF\xBDy");
  std::free(utf8);
}

}  // namespace
}  // namespace kx
