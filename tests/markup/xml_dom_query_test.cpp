// DOM queries over document texts: navigation between elements and texts,
// the document node's special answers, searches, names, texts and the
// document text of a node.
#include "markup/xml_dom_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// Opens small XML documents and compares the answers of the DOM queries with expected nodes, names
// and texts. Open must run first: it sets the parser up over the fixture's text and work area.
// Path then walks down by child indices to a node, and Text runs a query that returns characters
// and turns its result or error into a plain string. Nodes are compared by their offset in the
// document, and a null node stands for the document itself.
std::u16string Units(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Zero units, which separate the entries of an attribute list, become | so that they can be seen
// in an expected string. Other units are cut to one byte, which is enough for the ASCII documents
// used here.
std::string Ascii(const std::u16string& units) {
  std::string out;
  for (char16_t c : units) out += c == 0 ? '|' : static_cast<char>(c);
  return out;
}

class DomQueryTest : public ::testing::Test {
 protected:
  // May be called again within a test; the text is then replaced, so locations from the earlier
  // document must not be used any more.
  void Open(const std::string& text) {
    document_ = Units(text);
    // The area grows with the document, two units for each of its units plus 1024. It is filled
    // with # rather than zeros, so a missing terminator is not hidden by a zero that was there
    // already.
    area_.assign(2 * document_.size() + 1024, u'#');
    XmlDomParserInit(static_cast<int32_t>(area_.size()), &q_, area_.data());
    // The parser gets a plain pointer, so document_ has to stay unchanged while queries run.
    q_.documentText = document_.data();
    q_.documentLength = static_cast<int32_t>(document_.size());
  }

  // The node reached from the document element by child-node indices.
  DomNodeLocation Path(std::initializer_list<int> children) {
    // An empty path gives the document element. Texts count as children too: in <a>x<b>y</b>z</a>
    // the path {1} is b.
    DomNodeLocation node;
    EXPECT_EQ(QueryDocumentElement(&q_, nullptr, &node), kXmlOk);
    for (int k : children) {
      // Room for 64 children is ample for these documents, and it bounds the indices a path may
      // use.
      std::vector<DomNodeLocation> all(64);
      int32_t count = 0;
      EXPECT_EQ(QueryChildNodes(&q_, &node, all.data(), 64, &count), kXmlOk);
      EXPECT_LT(k, count);
      node = all[static_cast<size_t>(k)];
    }
    return node;
  }

  using TextQuery = XmlErrorCode (*)(DomQueryParser*, const DomNodeLocation*, char16_t*, int32_t,
                                     int32_t*);
  std::string Text(TextQuery query, const DomNodeLocation* node) {
    char16_t out[256];
    int32_t length = -1;
    const XmlErrorCode status = query(&q_, node, out, 256, &length);
    if (status != 0) return "error " + std::to_string(static_cast<int>(status));
    // The length is capped at the buffer size, so a query that reports a longer text cannot make
    // the test read past out.
    return Ascii(std::u16string(out, static_cast<size_t>(length < 256 ? length : 256)));
  }

  std::string Name(const DomNodeLocation& node) { return Text(&QueryNodeName, &node); }

  // Owns the text that q_ points to.
  std::u16string document_;
  // Work area of the parser, measured in 16-bit units.
  std::vector<char16_t> area_;
  DomQueryParser q_;
};

TEST_F(DomQueryTest, NavigationBetweenSiblingsParentsAndChildren) {
  Open("<r><a/><b><c/></b></r>");
  const DomNodeLocation a = Path({0}), b = Path({1}), c = Path({1, 0});
  const DomNodeLocation r = Path({});
  DomNodeLocation found;
  EXPECT_EQ(QueryFirstChild(&q_, &a, &found), kXmlNotFound);
  EXPECT_EQ(QueryLastChild(&q_, &a, &found), kXmlNotFound);
  EXPECT_EQ(QueryPreviousSibling(&q_, &c, &found), kXmlNotFound);
  ASSERT_EQ(QueryParentNode(&q_, &c, &found), kXmlOk);
  // The offset identifies a node, since each query fills in a new location.
  EXPECT_EQ(found.offset, b.offset);
  ASSERT_EQ(QueryParentNode(&q_, &r, &found), kXmlOk);
  // Above the document element there is still the document node, and that one has no parent.
  EXPECT_EQ(found.kind, kDomDocument);
  EXPECT_EQ(QueryParentNode(&q_, nullptr, &found), kXmlNotFound);
  ASSERT_EQ(QueryNextSibling(&q_, &a, &found), kXmlOk);
  EXPECT_EQ(found.offset, b.offset);
  ASSERT_EQ(QueryPreviousElementSibling(&q_, &b, &found), kXmlOk);
  EXPECT_EQ(found.offset, a.offset);
  EXPECT_EQ(QueryNextElementSibling(&q_, &b, &found), kXmlNotFound);
  ASSERT_EQ(QueryLastElementChild(&q_, &r, &found), kXmlOk);
  EXPECT_EQ(found.offset, b.offset);
  EXPECT_EQ(QueryNextSibling(&q_, nullptr, &found), kXmlNotFound);
  int32_t count = -1;
  // With no buffer and a capacity of 0 the query just counts. The answer is 2 because c is a
  // grandchild.
  EXPECT_EQ(QueryChildren(&q_, &r, nullptr, 0, &count), kXmlOk);
  EXPECT_EQ(count, 2);
}

TEST_F(DomQueryTest, TextsAreChildrenAndSiblingsButHaveNoChildren) {
  Open("<r>t<a x='1'/>u</r>");
  const DomNodeLocation r = Path({});
  DomNodeLocation all[4];
  int32_t count = 0;
  ASSERT_EQ(QueryChildNodes(&q_, &r, all, 4, &count), kXmlOk);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(all[0].kind, kDomText);
  EXPECT_EQ(all[1].kind, kDomElement);
  EXPECT_EQ(all[2].kind, kDomText);
  EXPECT_EQ(Text(&QueryNodeValue, &all[2]), "u");
  // An element has no node value, and the query reports this as an error rather than as an empty
  // text.
  EXPECT_EQ(Text(&QueryNodeValue, &all[1]), "error 29");
  EXPECT_EQ(Name(all[0]), "#text");
  DomNodeLocation found;
  ASSERT_EQ(QueryPreviousSibling(&q_, &all[2], &found), kXmlOk);
  EXPECT_EQ(found.offset, all[1].offset);
  ASSERT_EQ(QueryNextSibling(&q_, &all[0], &found), kXmlOk);
  EXPECT_EQ(found.offset, all[1].offset);
  ASSERT_EQ(QueryLastChild(&q_, &r, &found), kXmlOk);
  EXPECT_EQ(found.offset, all[2].offset);
  EXPECT_EQ(QueryFirstChild(&q_, &all[0], &found), kXmlNotFound);
  EXPECT_EQ(QueryChildNodes(&q_, &all[0], all, 4, &count), kXmlOk);
  EXPECT_EQ(count, 0);
  // Name and value each end with a zero unit, and one more zero ends the list: x, 0, 1, 0, 0. An
  // empty list is therefore a single zero.
  EXPECT_EQ(Text(&QueryAttributeText, &all[1]), "x|1||");
  EXPECT_EQ(Text(&QueryAttributeText, &all[0]), "|");  // a text has none
  EXPECT_EQ(Text(&QueryAttributeText, nullptr), "|");  // the document element's: none
}

TEST_F(DomQueryTest, TheDocumentsOneChildIsItsDocumentElement) {
  Open("<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE r>\n<r><a/></r>");
  DomNodeLocation all[4];
  int32_t count = 0;
  ASSERT_EQ(QueryChildNodes(&q_, nullptr, all, 4, &count), kXmlOk);
  // The declaration, the comment and the document type before the element are skipped and not
  // counted.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(Name(all[0]), "r");
  // Lines count from 1, and three lines come before the element.
  EXPECT_EQ(all[0].line, 4);
  EXPECT_EQ(Name(kDomDocumentLocation), "#document");
  DomNodeLocation first;
  ASSERT_EQ(QueryFirstChild(&q_, nullptr, &first), kXmlOk);
  EXPECT_EQ(first.offset, all[0].offset);
  // Asked from an element instead of the document, the query finds nothing.
  EXPECT_EQ(QueryDocumentElement(&q_, &all[0], &first), kXmlNotFound);
}

TEST_F(DomQueryTest, TextContentJoinsTheTextsInside) {
  Open("<a>x<b>y</b>z</a>");
  const DomNodeLocation a = Path({});
  EXPECT_EQ(Text(&QueryTextContent, &a), "xyz");
  EXPECT_EQ(Text(&QueryTextContent, nullptr), "xyz");
  const DomNodeLocation x = Path({0});
  EXPECT_EQ(Text(&QueryTextContent, &x), "x");
  const DomNodeLocation b = Path({1});
  EXPECT_EQ(Text(&QueryTextContent, &b), "y");
}

TEST_F(DomQueryTest, SearchesByNameStartBelowTheNodeAndByIdFromIt) {
  Open("<r><b><c/></b><c id='x'/><d id='y'/></r>");
  const DomNodeLocation b = Path({0});
  int32_t count = -1;
  const char16_t c[] = u"c";
  // Below b there is one c; the search from the document in the next query finds two.
  EXPECT_EQ(QueryElementsByTagName(&q_, &b, c, 1, nullptr, 0, &count), kXmlOk);
  EXPECT_EQ(count, 1);
  DomNodeLocation found[2];
  EXPECT_EQ(QueryElementsByTagName(&q_, nullptr, c, 1, found, 2, &count), kXmlOk);
  EXPECT_EQ(count, 2);
  // This is the c with the id x, second in document order. As a child of r it has depth 1, while
  // the c inside b lies deeper.
  EXPECT_EQ(found[1].depth, 1);
  DomNodeLocation one;
  ASSERT_EQ(QueryElementById(&q_, nullptr, u"y", 1, &one), kXmlOk);
  const DomNodeLocation d = Path({2});
  EXPECT_EQ(one.offset, d.offset);
  EXPECT_EQ(QueryElementById(&q_, &d, u"x", 1, &one), kXmlNotFound);  // before the node
  EXPECT_EQ(QueryElementById(&q_, nullptr, u"z", 1, &one), kXmlNotFound);
}

TEST_F(DomQueryTest, TheXmlOfANodeRunsToTheNextItemAfterIt) {
  struct Case {
    const char* document;
    std::initializer_list<int> path;
    const char* xml;
  } cases[] = {
      {"<r><b>x</b>tail</r>", {0}, "<b>x</b>"},
      {"<r><b>x</b> tail</r>", {0}, "<b>x</b> "},
      {"<r><b><c/></b></r>", {0, 0}, "<c/>"},
      {"<r>a<b/></r>", {0}, "a"},
  };
  for (const Case& c : cases) {
    Open(c.document);
    const DomNodeLocation node = Path(c.path);
    EXPECT_EQ(Text(&QueryNodeXml, &node), c.xml) << c.document;
  }
  // The loop leaves the last document open, so the null node gives that document's text.
  EXPECT_EQ(Text(&QueryNodeXml, nullptr), "<r>a<b/></r>");
  Open("<svg:rect/>");
  // The node name is the part after the colon, without the prefix.
  EXPECT_EQ(Name(Path({})), "rect");
}

TEST_F(DomQueryTest, ParseErrorsSurfaceFromTheQueryThatMeetsThem) {
  // The value of x has no quotes, which is an error in the second child.
  Open("<r><a/><b x=1/></r>");
  const DomNodeLocation r = Path({});
  DomNodeLocation found;
  // Finding the first child stops at a, so the bad attribute is not reached yet. Listing the
  // children has to read on to b and returns its error.
  EXPECT_EQ(QueryFirstChild(&q_, &r, &found), kXmlOk);
  int32_t count = 0;
  DomNodeLocation all[4];
  EXPECT_EQ(QueryChildNodes(&q_, &r, all, 4, &count), kXmlAttributeWithoutValue);
}

}  // namespace
}  // namespace kx
