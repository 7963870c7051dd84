// The XML parser engine: the items of one step, entity references, HTML
// mode, cut input and the end of the document, over both readers and over
// buffers from a few dozen units to thousands, with the events written out
// as text.
#include "markup/xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text_kernels/unicode.h"

namespace kx {
namespace {

// Converts one character per turn through EncodeUtf16CharAsUtf8, which returns the number of units
// it took and leaves the byte count in at. Four bytes are the longest UTF-8 sequence, so a
// surrogate pair fits too.
std::string Utf8(const char16_t* units, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n;) {
    uint8_t bytes[4];
    int at = 0;
    const int used = EncodeUtf16CharAsUtf8(&at, bytes, units + i, n - i, 4);
    // With no unit taken, i would stay where it is and the loop would not end, so the conversion
    // stops with what it has so far.
    if (used == 0) break;
    out.append(reinterpret_cast<char*>(bytes), static_cast<size_t>(at));
    i += used;
  }
  return out;
}

// DecodeUtf8Char moves position past the bytes it read, and the loop depends on that to end. The
// result feeds the UTF-16 reader, and its size is the expected final offset in the position test.
std::u16string Units(const std::string& utf8) {
  std::u16string out;
  int position = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  while (position < static_cast<int>(utf8.size())) {
    // A character above U+FFFF takes both units, as U+1F600 gives D83D DE00; n tells how many of
    // them to append.
    char16_t units[2];
    const int n = DecodeUtf8Char(static_cast<int>(utf8.size()), bytes, units, &position);
    out.append(units, static_cast<size_t>(n));
  }
  return out;
}

// Events as text; consecutive texts are joined so that the pieces of a text
// longer than a small buffer read as one.
struct Recorder {
  std::vector<std::string> events;
  // Must be set before the first step: OnStart and OnStop read the depth through it without
  // testing for null.
  XmlParser* parser = nullptr;
  // One entry for a start or an end event, in their order; texts and document events add none.
  std::vector<int32_t> depths;

  void Add(const std::string& event) { events.push_back(event); }
  std::string Joined() const {
    std::string out;
    for (const std::string& e : events) out += (out.empty() ? "" : " | ") + e;
    return out;
  }
};

// The list is name, zero, value, zero and so on, closed by an empty name. Only names are tested
// for the end, so an empty value does not cut the list short. Names x and b with values 1 and 2
// give " [x=1 b=2]".
std::string AttributeText(const char16_t* list) {
  std::string out;
  for (const char16_t* a = list; *a != 0;) {
    const char16_t* value = SkipXmlString(a);
    out += (out.empty() ? " [" : " ") + Utf8(a, XmlStringLength(a)) + "=" +
           Utf8(value, XmlStringLength(value));
    a = SkipXmlString(value);
  }
  // Without attributes the result is empty, so the event reads "start a" with no brackets.
  return out.empty() ? out : out + "]";
}

bool OnBegin(void* data) {
  static_cast<Recorder*>(data)->Add("docBegin");
  return true;
}
bool OnEnd(void* data) {
  static_cast<Recorder*>(data)->Add("docEnd");
  return true;
}
// The "/" after the name marks an empty element. The depth is taken inside the callback, where an
// element being opened is not counted yet.
bool OnStart(const char16_t* name, int32_t length, const char16_t* attributes, bool empty,
             void* data) {
  auto* r = static_cast<Recorder*>(data);
  r->Add("start " + Utf8(name, length) + (empty ? "/" : "") + AttributeText(attributes));
  r->depths.push_back(r->parser->depth);
  return true;
}
bool OnStop(const char16_t* name, int32_t length, bool empty, void* data) {
  auto* r = static_cast<Recorder*>(data);
  r->Add("end " + Utf8(name, length) + (empty ? "/" : ""));
  r->depths.push_back(r->parser->depth);
  return true;
}
bool OnText(const char16_t* text, int32_t length, void* data) {
  auto* r = static_cast<Recorder*>(data);
  const std::string piece = Utf8(text, length);
  // rfind from position 0 is a test for the beginning. Any other event in between starts a new
  // text, so texts on both sides of a tag stay apart.
  if (!r->events.empty() && r->events.back().rfind("chars \"", 0) == 0) {
    std::string& last = r->events.back();
    // The place before the last character is in front of the closing quote: with the piece c,
    // chars "ab" becomes chars "abc".
    last.insert(last.size() - 1, piece);
  } else {
    r->Add("chars \"" + piece + "\"");
  }
  return true;
}

enum class Reader { kUtf8, kUtf16 };

struct Options {
  bool html = false;
  bool skipBlanks = true;
  int32_t attributeCapacity = 256;
};

// Parses the UTF-8 text to its end or first error; the error becomes the
// last event ("error N").
struct Parsed {
  // The parser keeps pointers to the recorder, the source and the buffers beside it, so a Parsed
  // has to stay where it was built; a copy would go on working with the members of the first.
  Recorder recorder;
  XmlParser parser;
  std::vector<char16_t> buffer;
  std::vector<char16_t> attributes;
  std::string bytes;
  std::u16string units;
  XmlTextSource source{};
  XmlErrorCode status = kXmlOk;

  Parsed(const std::string& text, Reader reader, int32_t capacity, const Options& options) {
    XmlParserInit(&parser);
    // The fill is not zero, so a terminator that the parser failed to write would not be there by
    // chance.
    buffer.assign(static_cast<size_t>(capacity), u'#');
    attributes.assign(static_cast<size_t>(options.attributeCapacity), u'#');
    if (reader == Reader::kUtf8) {
      // The source points into this copy rather than into the argument, because tests go on
      // parsing after the constructor has returned.
      bytes = text;
      source = XmlTextSource{bytes.data(), static_cast<int32_t>(bytes.size()), 0};
      parser.read = &XmlReadUtf8Text;
    } else {
      units = Units(text);
      // The length counts units here and bytes for the UTF-8 reader.
      source = XmlTextSource{units.data(), static_cast<int32_t>(units.size()), 0};
      parser.read = &XmlReadUtf16Text;
    }
    parser.readData = &source;
    parser.buffer = buffer.data();
    parser.capacity = capacity;
    parser.attributes = attributes.data();
    parser.attributeCapacity = options.attributeCapacity;
    parser.htmlMode = options.html ? 1 : 0;
    parser.skipBlanks = options.skipBlanks ? 1 : 0;
    parser.onDocumentBegin = &OnBegin;
    parser.onDocumentEnd = &OnEnd;
    parser.onStartElement = &OnStart;
    parser.onEndElement = &OnStop;
    parser.onCharacters = &OnText;
    parser.userData = &recorder;
    // The callbacks get the recorder from userData and reach the parser through it, so both links
    // must stand before the first step.
    recorder.parser = &parser;
    // Every step advances, ends or fails: a bound far above the steps any
    // of these texts needs catches a step that does not.
    for (int steps = 0; parser.state < kXmlFinished; ++steps) {
      if (steps > 100000) {
        recorder.Add("no progress");
        break;
      }
      // The status of the last step stays in the member; it is kXmlOk after a parse that reached
      // its end.
      status = XmlParseStep(&parser);
      if (status != 0) {
        recorder.Add("error " + std::to_string(static_cast<int>(status)));
        break;
      }
    }
  }
};

struct Case {
  const char* text;
  const char* events;  // between docBegin and docEnd, or ending in an error
  Options options = {};
};

// An error ends the events, so docEnd is added only without one: "" becomes "docBegin | docEnd",
// and "error 21" becomes "docBegin | error 21". The search looks at the whole string, so no text
// in a case may contain "error " unless the case fails.
std::string Expected(const Case& c) {
  std::string events = c.events;
  const bool failed = events.find("error ") != std::string::npos;
  std::string out = "docBegin";
  if (!events.empty()) out += " | " + events;
  if (!failed) out += " | docEnd";
  return out;
}

// The fields are html, skipBlanks and attributeCapacity, in that order.
const Options kHtml = {true, true, 256};
const Options kKeepBlanks = {false, false, 256};

// Error numbers are the values of XmlErrorCode. Start and end tags are not matched against each
// other: "</b>" alone gives "end b", and an element left open still reaches docEnd. A reference to
// a lone surrogate gives no text at all, while one to zero is error 22. In HTML mode names come
// out in lower case, and references that cannot be resolved stay as text.
const Case kCases[] = {
    {"<a>x</a>", "start a | chars \"x\" | end a"},
    {"<a/>", "start a/ | end a/"},
    {"<svg:rect x='1'/>", "start rect/ [x=1] | end rect/"},
    {"<a xlink:href=\"u\" b = 'v'/>", "start a/ [xlink:href=u b=v] | end a/"},
    {"<a>  <b/>  </a>", "start a | start b/ | end b/ | end a"},
    {"<a>  x  </a>", "start a | chars \"x  \" | end a"},
    {"<a> <b/></a>", "start a | chars \" \" | start b/ | end b/ | end a", kKeepBlanks},
    {"  <a/>", "start a/ | end a/"},
    {"a &lt; b &#x41;&#66;", "chars \"a < b AB\""},
    {"&#x1F600;", "chars \"\xF0\x9F\x98\x80\""},
    {"&#xD800;", ""},
    {"&quot;&apos;&amp;&gt;", "chars \"\"'&>\""},
    {"&foo;", "error 21"},
    {"&foo; &#12a;", "chars \"&foo; &#12a;\"", kHtml},
    {"&eacute;", "error 21"},
    {"&#12a;", "error 22"},
    {"&a b;", "error 23"},
    {"&#0;", "error 22"},
    {"&#;", "error 22"},
    {"&#x;", "error 22"},
    {"<a x=\"p&#0;q\" b=\"2\"/>", "error 22"},
    {"<a x=\"&lt;&#x3E;\"/>", "start a/ [x=<>] | end a/"},
    {"<x>a < b</x>", "start x | chars \"a < b\" | end x"},
    {"<!-- a -- b -->", "error 19"},
    {"<!-- a -- b --><a/>", "start a/ | end a/", kHtml},
    {"<!-- c --><a/>", "start a/ | end a/"},
    {"<?xml version='1.0'?><a/>", "start a/ | end a/"},
    {"<!DOCTYPE a SYSTEM \"x>y\"><a/>", "start a/ | end a/"},
    {"<a><![CDATA[<x>&amp;]]></a>", "start a | chars \"<x>&amp;\" | end a"},
    {"<a>1<![CDATA[]]>2</a>", "start a | chars \"12\" | end a"},
    {"<INPUT Checked>", "start input [checked=checked]", kHtml},
    {"<td width=50%>", "start td [width=50%]", kHtml},
    {"<script>if (a<b) x</script>", "start script | chars \"if (a<b) x\" | end script", kHtml},
    {"<p>1 < 2</P>", "start p | chars \"1 < 2\" | end p", kHtml},
    {"<a 1='x'>", "start a", kHtml},
    {"<a x='1'", "error 13"},
    {"<a x='&lt", "error 13"},
    {"<a><![CDATA[abc", "start a | error 14"},
    {"<a><![CDA", "start a | error 14"},
    {"<a>x &amp", "start a | error 24"},
    {"<1a/>", "error 15"},
    {"<a:/>", "error 15"},
    {"</a x>", "error 15"},
    {"<a/b>", "error 15"},
    {"<a / >", "start a/ | end a/"},
    {"<a 1='x'/>", "error 16"},
    {"<a x/>", "error 17"},
    {"<a x=1/>", "error 17"},
    {"</b>", "end b"},
    // Line ends: CR LF and a lone CR are one LF in texts and CDATA; a
    // character reference keeps its CR. In an attribute value every
    // white-space character written (CR LF as one) becomes a blank, while
    // character references keep theirs; HTML keeps the line ends.
    {"<a t=\"x\r\ny\rz\">1\r\n2\r3\n</a>", "start a [t=x y z] | chars \"1\n2\n3\n\" | end a"},
    {"<a t=\"x\r\ny\" u='p\nq\tr'/>", "start a/ [t=x y u=p q r] | end a/"},
    {"<a r=\"&#9;&#10;&#13;\"/>", "start a/ [r=\t\n\r] | end a/"},
    {"<a t=\"x\r\ny\tz\">", "start a [t=x\ny\tz]", kHtml},
    {"<a><![CDATA[c\r\nd\r]]>\r\n</a>", "start a | chars \"c\nd\n\n\" | end a"},
    {"<a>x&#13;\ny&#xD;</a>", "start a | chars \"x\r\ny\r\" | end a"},
    {"<a>ab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\n"
     "ab\r\nab\r\nab\r\nab\r\n</a>",
     "start a | chars \"ab\nab\nab\nab\nab\nab\nab\nab\nab\nab\nab\nab\nab\nab\nab\nab\n\" | end a"},
    // HTML mode: a comment after text ends the text and is passed over; other
    // "<!" stay text.
    {"<p>q<!-- c -->r</p>", "start p | chars \"qr\" | end p", kHtml},
    {"<p>q<!x>r</p>", "start p | chars \"q<!x>r\" | end p", kHtml},
    // Overlong forms and encoded surrogates are no characters: C0 BC is not '<'.
    {"<a>\xC0\xBC"
     "b/>\xED\xA0\x80</a>",
     "start a | chars \"b/>\" | end a"},
};

TEST(XmlParserTest, StepsGiveTheItemsOverBothReadersAndEveryBufferSize) {
  for (const Case& c : kCases) {
    for (Reader reader : {Reader::kUtf8, Reader::kUtf16}) {
      // The text of sixteen "ab" lines has 64 units and cannot fit in 32, so it arrives in pieces
      // that OnText joins; the CR LF pairs must come out as one LF wherever a piece ends.
      for (int32_t capacity : {32, 257, 4096}) {
        Parsed run(c.text, reader, capacity, c.options);
        EXPECT_EQ(run.recorder.Joined(), Expected(c))
            << c.text << " reader " << static_cast<int>(reader) << " capacity " << capacity;
      }
    }
  }
}

TEST(XmlParserTest, DepthIsUnchangedByEmptyElementsAndDropsBeforeEndEvents) {
  // An empty element leaves the depth alone, so both events of b see the 1 that a made.
  Parsed run("<a><b/></a>", Reader::kUtf16, 64, Options{});
  // start a at 0; start b/ and end b/ at 1; end a after the drop at 0
  EXPECT_EQ(run.recorder.depths, (std::vector<int32_t>{0, 1, 1, 0}));
  EXPECT_EQ(run.parser.depth, 0);
}

TEST(XmlParserTest, AStepAfterTheDocumentEndedGives27) {
  Parsed run("<a/>", Reader::kUtf8, 64, Options{});
  ASSERT_EQ(run.status, kXmlOk);
  // The constructor has already run the parser to its end, so this is one step too many.
  EXPECT_EQ(XmlParseStep(&run.parser), kXmlEndOfDocument);
  EXPECT_STREQ(XmlErrorMessage(nullptr, kXmlEndOfDocument), "End of XML document");
}

TEST(XmlParserTest, AnAttributeListLargerThanItsBufferGives10) {
  Options small;
  // The room counts the terminators: x and 12 need 2 + 3 units and the closing zero, 6 of 8. With
  // 123456 it is 2 + 7 + 1 = 10, which is too many.
  small.attributeCapacity = 8;
  EXPECT_EQ(Parsed("<a x='12'/>", Reader::kUtf8, 64, small).recorder.Joined(),
            "docBegin | start a/ [x=12] | end a/ | docEnd");
  EXPECT_EQ(Parsed("<a x='123456'/>", Reader::kUtf8, 64, small).recorder.Joined(),
            "docBegin | error 10");
  // The name alone overflows here, with 8 units and its terminator. The start event is not sent
  // when the list does not fit.
  EXPECT_EQ(Parsed("<a longname='1'/>", Reader::kUtf16, 64, small).recorder.Joined(),
            "docBegin | error 10");
}

TEST(XmlParserTest, ATagLongerThanTheBufferGives13OverEveryReader) {
  std::string tag = "<a";
  // The tag grows to 18894 characters. Its first 256 units hold attributes whose list takes about
  // 190, so the tag buffer runs out before the attribute buffer and the code is 13, not 10.
  for (int k = 0; k < 2000; ++k) tag += " x" + std::to_string(k) + "='1'";
  tag += "/>";
  ASSERT_GT(tag.size(), 10000u);
  for (Reader reader : {Reader::kUtf8, Reader::kUtf16}) {
    // The element after the tag must not appear: the parse stops at the error and does not look
    // for the next tag.
    Parsed run(tag + "<b/>", reader, 256, Options{});
    EXPECT_EQ(run.recorder.Joined(), "docBegin | error 13");
  }
}

TEST(XmlParserTest, LongTextsCommentsAndScriptsPassThroughASmallBuffer) {
  std::string text;
  for (int k = 0; k < 300; ++k) text += "line " + std::to_string(k) + " &amp; <![CDATA[]]]]>\n";
  std::string expectedText;
  for (int k = 0; k < 300; ++k) expectedText += "line " + std::to_string(k) + " & ]]\n";
  // A single hyphen followed by a blank is allowed in a strict comment; only two in a row give
  // error 19.
  const std::string comment = "<!-- " + std::string(3000, 'y') + " - -->";
  for (Reader reader : {Reader::kUtf8, Reader::kUtf16}) {
    // The 500 ">" stand inside quotes and must not end the declaration. It follows the closed
    // element a, and b comes as a second top-level element; the parser takes both.
    Parsed run(comment + "<a>" + text + "</a><!DOCTYPE \"" + std::string(500, '>') + "\"><b/>",
               reader, 64, Options{false, true, 64});
    EXPECT_EQ(run.recorder.Joined(), "docBegin | start a | chars \"" + expectedText +
                                         "\" | end a | start b/ | end b/ | docEnd");
    EXPECT_GT(run.recorder.events.size(), 0u);
    // The end tag is recognised with a blank before its ">", after a script far longer than the 64
    // units of the buffer.
    Parsed script("<script>" + std::string(1000, 'x') + "</script >", reader, 64, kHtml);
    EXPECT_EQ(script.recorder.Joined(), "docBegin | start script | chars \"" +
                                            std::string(1000, 'x') + "\" | end script | docEnd");
  }
}

TEST(XmlParserTest, PositionsCountUnitsUtf8BytesAndLineBreaks) {
  struct Seen {
    int32_t offset, byteOffset, line;
  };
  // The callback is a plain function pointer, so its lambda cannot capture; a static list can be
  // reached without that. It outlives a run and is therefore cleared for each reader.
  static std::vector<Seen> seen;
  seen.clear();
  const std::string text = "<a>\xC3\xA9\r\n<b/>\n\xF0\x9F\x98\x80<c\nx='\r'/></a>";
  for (Reader reader : {Reader::kUtf8, Reader::kUtf16}) {
    seen.clear();
    Parsed run(text, reader, 32, Options{});
    run.parser.onStartElement = nullptr;
    // The constructor has parsed the text once. A second pass needs both the parser reset and the
    // source moved back to 0, since the reader keeps its place there. The reader, buffers and
    // userData set before are still in use afterwards.
    XmlParserReset(&run.parser);
    run.source.position = 0;
    run.parser.onStartElement = [](const char16_t*, int32_t, const char16_t*, bool, void* data) {
      const XmlParser* p = static_cast<Recorder*>(data)->parser;
      seen.push_back(Seen{p->offset, p->byteOffset, p->line});
      return true;
    };
    ASSERT_EQ(XmlParseAll(&run.parser), kXmlOk);
    // a at the start; b after "é\r\n" (two lines counted once); c after
    // "\n" and the pair (2 units, 4 bytes).
    ASSERT_EQ(seen.size(), 3u);
    // "<a>" is 3 units, é is 1 and CR LF is 2, which makes 6; in UTF-8 é takes 2 bytes, which
    // makes 7.
    EXPECT_EQ(seen[1].offset, 6);
    EXPECT_EQ(seen[1].byteOffset, 7);
    EXPECT_EQ(seen[1].line, 2);
    // From b on, "<b/>" adds 4, the line feed 1 and the pair 2 units or 4 bytes: 6 + 7 = 13 and 7
    // + 9 = 16.
    EXPECT_EQ(seen[2].offset, 13);
    EXPECT_EQ(seen[2].byteOffset, 16);
    EXPECT_EQ(seen[2].line, 3);
    EXPECT_EQ(run.parser.line, 5);  // the break inside the tag and the CR of the value
    // At the end the counts cover the whole text, 27 units and 30 bytes. The byte count is that of
    // UTF-8 even when the source delivers 16-bit units.
    EXPECT_EQ(run.parser.offset, static_cast<int32_t>(Units(text).size()));
    EXPECT_EQ(run.parser.byteOffset, static_cast<int32_t>(text.size()));
  }
}

TEST(XmlParserTest, ARefusingCallbackStopsTheStepWithItsCode) {
  Parsed run("<a>x</a>", Reader::kUtf8, 64, Options{});
  // Pairs a callback that returns false with the code the parse must then give; set replaces that
  // one callback and leaves the others of Parsed in place.
  struct Refusal {
    XmlErrorCode code;
    void (*set)(XmlParser*);
  } refusals[] = {
      {kXmlStartDocumentRefused,
       [](XmlParser* p) { p->onDocumentBegin = [](void*) { return false; }; }},
      {kXmlEndDocumentRefused,
       [](XmlParser* p) { p->onDocumentEnd = [](void*) { return false; }; }},
      {kXmlStartElementRefused,
       [](XmlParser* p) {
         p->onStartElement = [](const char16_t*, int32_t, const char16_t*, bool, void*) {
           return false;
         };
       }},
      {kXmlEndElementRefused,
       [](XmlParser* p) {
         p->onEndElement = [](const char16_t*, int32_t, bool, void*) { return false; };
       }},
      {kXmlCharactersRefused,
       [](XmlParser* p) {
         p->onCharacters = [](const char16_t*, int32_t, void*) { return false; };
       }},
  };
  for (const Refusal& r : refusals) {
    // A new parser for each refusal keeps the callback replaced in one round out of the next. It
    // has run to its end already, so it is rewound before the callback is set.
    Parsed fresh("<a>x</a>", Reader::kUtf8, 64, Options{});
    XmlParserReset(&fresh.parser);
    fresh.source.position = 0;
    r.set(&fresh.parser);
    EXPECT_EQ(XmlParseAll(&fresh.parser), r.code);
  }
  // After XmlParserInit neither a reader nor a buffer is set. The missing reader is reported
  // first, and the missing buffer once a reader is there.
  XmlParser none;
  XmlParserInit(&none);
  EXPECT_EQ(XmlParseStep(&none), kXmlNoReadCallback);
  none.read = &XmlReadUtf8Text;
  EXPECT_EQ(XmlParseStep(&none), kXmlNoBuffer);
}

TEST(XmlParserTest, TheUtf8ReaderSkipsAByteOrderMarkAndInvalidBytes) {
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the escape before it. The last two bytes begin a three-byte character that never ends.
  const std::string text =
      "\xEF\xBB\xBF"
      "a\xFF"
      "b\xE2\x82";
  XmlTextSource source{text.data(), static_cast<int32_t>(text.size()), 0};
  char16_t out[8];
  int32_t n = 0;
  EXPECT_EQ(XmlReadUtf8Text(out, 8, &n, nullptr, &source), kXmlOk);
  EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), u"a");  // the read ends at FF
  EXPECT_EQ(XmlReadUtf8Text(out, 8, &n, nullptr, &source), kXmlOk);
  EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), u"b");
  // The unfinished character gives no unit, and the end is told by the status as well as by a
  // count of 0.
  EXPECT_EQ(XmlReadUtf8Text(out, 8, &n, nullptr, &source), kXmlEndOfFile);
  EXPECT_EQ(n, 0);
  // A pair is not split: with one unit of room it waits for the next read.
  const std::string emoji = "\xF0\x9F\x98\x80";
  XmlTextSource pair{emoji.data(), 4, 0};
  // A count of 0 with kXmlOk is not the end of the input: there was no room for the two units, and
  // the source still holds them.
  EXPECT_EQ(XmlReadUtf8Text(out, 1, &n, nullptr, &pair), kXmlOk);
  EXPECT_EQ(n, 0);
  // The limit counts units, not bytes: the pair takes 2 from 5 and leaves 3, although it is 4
  // bytes long.
  int32_t limit = 5;
  EXPECT_EQ(XmlReadUtf8Text(out, 8, &n, &limit, &pair), kXmlOk);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(limit, 3);
}

TEST(XmlParserTest, AttributeListHelpersFindNamesWithAndWithoutPrefix) {
  const char16_t list[] = u"xlink:href\0u\0id\0x\0\0";
  EXPECT_EQ(CountXmlAttributes(list), 2);
  // The length includes all terminators: 11 + 2 for the first attribute, 3 + 2 for the second and
  // 1 for the closing zero make 19.
  EXPECT_EQ(XmlAttributeListLength(list), 19);
  EXPECT_EQ(std::u16string(FindXmlAttribute(list, "href", true)), u"u");
  EXPECT_EQ(FindXmlAttribute(list, "href", false), nullptr);
  EXPECT_EQ(std::u16string(FindXmlAttribute(list, "xlink:href", false)), u"u");
  // This form takes the name as units with a length and has no prefix flag; it finds the name
  // behind a prefix.
  EXPECT_EQ(std::u16string(FindXmlAttributeN(list, u"href", 4)), u"u");
  // The whole name has to match, so the beginning of href finds nothing.
  EXPECT_EQ(FindXmlAttributeN(list, u"hre", 3), nullptr);
  EXPECT_TRUE(XmlNameEquals(u"a:b", "b", true));
  EXPECT_FALSE(XmlNameEquals(u"a:b", "b", false));
  EXPECT_EQ(XmlStringLength(nullptr), 0);
}

}  // namespace
}  // namespace kx
