// DOM queries over a document held as text: no tree is kept. A node is the
// position at which the parser met its start tag or text; every navigation
// places the parser at a stored position (or at the document start), runs it
// forward and lets three event callbacks decide which nodes to record and
// when to stop. Memory stays at the text and a parse area, at the price of
// one partial parse per query.
//
// Owns nothing: the caller provides the document text, the parse area and
// the arrays that receive results and texts. Never allocates.
#pragma once

#include <cstdint>

#include "markup/xml_parser.h"

namespace kx {

enum DomNodeKind : int32_t {
  kDomDocument = 0,
  kDomElement = 1,
  kDomText = 2,
};

// The parser's position fields when it reported the node: for an element the
// start of its start tag, for a text the first unit of the reported run.
struct DomNodeLocation {
  int32_t kind;
  int32_t offset;      // units of document text before the node
  int32_t byteOffset;  // their UTF-8 length
  int32_t depth;       // enclosing elements
  int32_t line;        // from 1
};

constexpr DomNodeLocation kDomDocumentLocation = {kDomDocument, 0, 0, 0, 1};

enum DomQueryCode : int32_t {
  kDomQueryDocumentElement = 0,
  kDomQueryChildNodes = 1,
  kDomQueryChildren = 2,
  kDomQueryFirstChild = 3,
  kDomQueryFirstElementChild = 4,
  kDomQueryLastChild = 5,
  kDomQueryLastElementChild = 6,
  kDomQueryElementById = 7,
  kDomQueryElementsByTagName = 8,
  kDomQueryNodeName = 9,
  kDomQueryAttributeText = 10,
  kDomQueryNodeValue = 11,
  kDomQueryParentNode = 12,
  kDomQueryNextElementSibling = 13,
  kDomQueryNextSibling = 14,
  kDomQueryPreviousElementSibling = 15,
  kDomQueryPreviousSibling = 16,
  kDomQueryTextContent = 17,
  kDomQueryNodeXml = 18,
};

struct DomQueryParser {
  XmlParser parser;      // reads source through XmlReadUtf16Text
  XmlTextSource source;  // the document text from the start position on
  const char16_t* documentText;
  int32_t documentLength;     // units
  int32_t queryCode;          // DomQueryCode of the running query
  const char16_t* queryText;  // the string of queries 7 and 8
  int32_t queryLength;
  int32_t targetDepth;  // depth of the node the query starts from
  const DomNodeLocation* target;
  DomNodeLocation* results;  // found nodes
  char16_t* output;          // text of queries 9, 10, 11, 17
  int32_t capacity;          // results or units that fit
  int32_t found;             // results or units found, beyond capacity too
};

// Prepares a query parser over a parse area of size units (text buffer the
// first half, attribute buffer the rest). The caller sets documentText and
// documentLength.
void XmlDomParserInit(int32_t size, DomQueryParser* query, char16_t* area);

// Node null means the document. Single-node queries return 0 with the node,
// kXmlNotFound when there is none, or a parse code of the document text. List queries
// store at most max results and count them all in *count; text queries copy
// at most capacity units and give the full length in *length.
XmlErrorCode QueryDocumentElement(DomQueryParser* q, const DomNodeLocation* node,
                                  DomNodeLocation* result);
XmlErrorCode QueryChildNodes(DomQueryParser* q, const DomNodeLocation* node,
                             DomNodeLocation* results, int32_t max, int32_t* count);
XmlErrorCode QueryChildren(DomQueryParser* q, const DomNodeLocation* node, DomNodeLocation* results,
                           int32_t max, int32_t* count);
XmlErrorCode QueryFirstChild(DomQueryParser* q, const DomNodeLocation* node,
                             DomNodeLocation* result);
XmlErrorCode QueryFirstElementChild(DomQueryParser* q, const DomNodeLocation* node,
                                    DomNodeLocation* result);
XmlErrorCode QueryLastChild(DomQueryParser* q, const DomNodeLocation* node,
                            DomNodeLocation* result);
XmlErrorCode QueryLastElementChild(DomQueryParser* q, const DomNodeLocation* node,
                                   DomNodeLocation* result);
XmlErrorCode QueryElementById(DomQueryParser* q, const DomNodeLocation* node, const char16_t* text,
                              int32_t length, DomNodeLocation* result);
XmlErrorCode QueryElementsByTagName(DomQueryParser* q, const DomNodeLocation* node,
                                    const char16_t* text, int32_t length, DomNodeLocation* results,
                                    int32_t max, int32_t* count);
XmlErrorCode QueryNodeName(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                           int32_t capacity, int32_t* length);
XmlErrorCode QueryAttributeText(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                                int32_t capacity, int32_t* length);
XmlErrorCode QueryNodeValue(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                            int32_t capacity, int32_t* length);
XmlErrorCode QueryParentNode(DomQueryParser* q, const DomNodeLocation* node,
                             DomNodeLocation* result);
XmlErrorCode QueryNextElementSibling(DomQueryParser* q, const DomNodeLocation* node,
                                     DomNodeLocation* result);
XmlErrorCode QueryNextSibling(DomQueryParser* q, const DomNodeLocation* node,
                              DomNodeLocation* result);
XmlErrorCode QueryPreviousElementSibling(DomQueryParser* q, const DomNodeLocation* node,
                                         DomNodeLocation* result);
XmlErrorCode QueryPreviousSibling(DomQueryParser* q, const DomNodeLocation* node,
                                  DomNodeLocation* result);
XmlErrorCode QueryTextContent(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                              int32_t capacity, int32_t* length);
XmlErrorCode QueryNodeXml(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                          int32_t capacity, int32_t* length);

}  // namespace kx
