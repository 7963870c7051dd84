// The DOM queries: placing the parser at a node, running it with one query
// code, and the three callbacks that record nodes and stop the parse as
// soon as the answer is known. Only the parent, previous-sibling and
// document-element queries parse from the document start; the others start
// at the node itself.
#include "markup/xml_dom_query.h"

#include <cstring>

namespace kx {

namespace {

DomQueryParser* QueryOf(void* userData) { return static_cast<DomQueryParser*>(userData); }

// A null pointer and a location of kind kDomDocument mean the same; every public query that treats
// the document apart tests it through here, so both forms must keep giving one answer.
bool IsDocument(const DomNodeLocation* node) {
  return node == nullptr || node->kind == kDomDocument;
}

// Copies the parser's position at the moment of the callback. RunQuery can later restart from
// exactly these fields, so all four must be taken together.
DomNodeLocation Here(const DomQueryParser* q, int32_t kind) {
  const XmlParser& p = q->parser;
  return DomNodeLocation{kind, p.offset, p.byteOffset, p.depth, p.line};
}

// Counts even when nothing can be stored: with capacity 2, a third node leaves results alone but
// makes found 3. That is how list queries report the full count.
void Record(DomQueryParser* q, int32_t kind) {
  if (q->found < q->capacity && q->results != nullptr) q->results[q->found] = Here(q, kind);
  ++q->found;
}

// Keeps only the latest candidate. Setting found back to 0 makes Record overwrite slot 0, so a
// capacity of 1 is enough for "last one seen" queries.
void Replace(DomQueryParser* q, int32_t kind) {
  q->found = 0;
  Record(q, kind);
}

// Appends units to the output (all are counted, as many as fit are stored).
void Append(DomQueryParser* q, const char16_t* units, int32_t n) {
  // With capacity 8 and found 6, appending 5 units stores the first 2 and raises found to 11. The
  // output therefore holds an unbroken prefix of the full text, with no terminator added.
  for (int32_t k = 0; k < n; ++k) {
    if (q->found + k < q->capacity) q->output[q->found + k] = units[k];
  }
  q->found += n;
}

// Nodes are identified by their offset in the document text alone, so a location is only
// meaningful with the same text it was taken from.
bool IsTarget(const DomQueryParser* q) {
  return q->target != nullptr && q->parser.offset == q->target->offset;
}
bool AfterTarget(const DomQueryParser* q) {
  return q->target != nullptr && q->parser.offset > q->target->offset;
}

// The length test comes first, so memcmp only reads as many units as both strings have. The match
// is exact, case included.
bool EqualsQueryText(const DomQueryParser* q, const char16_t* text, int32_t length) {
  return length == q->queryLength &&
         std::memcmp(text, q->queryText, static_cast<size_t>(length) * sizeof(char16_t)) == 0;
}

// Each callback answers whether the parse goes on.
bool OnStartElement(const char16_t* name, int32_t nameLength, const char16_t* attributes,
                    bool isEmpty, void* userData) {
  (void)isEmpty;
  DomQueryParser* q = QueryOf(userData);
  const int32_t d = q->parser.depth;
  // D is the depth of the starting node and d that of the element now starting. The node's
  // children are at D + 1, its siblings at D and its parent at D - 1.
  const int32_t D = q->targetDepth;
  switch (q->queryCode) {
    case kDomQueryDocumentElement:
      if (d != D) return true;
      Record(q, kDomElement);
      return false;
    case kDomQueryChildNodes:
    case kDomQueryChildren:
      // When the parse starts at the node, its own start tag arrives first with d == D, so it is
      // not counted among its children.
      if (d == D + 1) Record(q, kDomElement);
      return true;
    case kDomQueryFirstChild:
    case kDomQueryFirstElementChild:
      if (d != D + 1) return true;
      Record(q, kDomElement);
      return false;
    case kDomQueryLastChild:
    case kDomQueryLastElementChild:
      // Whether a child is the last is known only at the node's end tag, so each child replaces
      // the one before and OnEndElement stops the parse.
      if (d == D + 1) Replace(q, kDomElement);
      return true;
    case kDomQueryElementById: {
      const char16_t* id = FindXmlAttribute(attributes, "id", false);
      if (id == nullptr || !EqualsQueryText(q, id, XmlStringLength(id))) return true;
      Record(q, kDomElement);
      return false;
    }
    case kDomQueryElementsByTagName:
      // The strict comparison leaves out the node itself. For the whole document D is -1, which
      // lets the document element at depth 0 match too.
      if (d > D && EqualsQueryText(q, name, nameLength)) Record(q, kDomElement);
      return true;
    case kDomQueryNodeName:
      if (d != D) return true;
      Append(q, name, nameLength);
      return false;
    case kDomQueryAttributeText:
      if (d != D) return true;
      Append(q, attributes, XmlAttributeListLength(attributes));
      return false;
    case kDomQueryNodeValue: return false;
    case kDomQueryParentNode:
      if (IsTarget(q)) return false;
      // The last element started at D - 1 before the target is the one enclosing it, since a later
      // element at that depth would have to start after the former had closed.
      if (d == D - 1) Replace(q, kDomElement);
      return true;
    case kDomQueryNextElementSibling:
    case kDomQueryNextSibling:
      // The parse starts at the node itself, which also has d == D; requiring a greater offset
      // keeps the node from being returned as its own sibling.
      if (d == D && AfterTarget(q)) {
        Record(q, kDomElement);
        return false;
      }
      // A start tag shallower than D shows that the parent has closed, so no sibling can follow.
      return d >= D;
    case kDomQueryPreviousElementSibling:
    case kDomQueryPreviousSibling:
      // This test must come before the depth test: the target has d == D as well and would
      // otherwise replace its previous sibling.
      if (IsTarget(q)) return false;
      if (d == D) {
        Replace(q, kDomElement);
      } else if (d < D) {
        // A new shallower element makes earlier candidates children of another parent. In
        // <a><b><x/></b><c><y/></c></a>, the query for y records x at depth 2, then drops it at c
        // (depth 1), so y has no previous sibling.
        q->found = 0;
      }
      return true;
    case kDomQueryTextContent: return true;
    default:  // kDomQueryNodeXml
      // Stops at the first start tag that lies outside the node: a later one at the same depth, or
      // a shallower one. Descendants have d > D and pass.
      return !((d == D && AfterTarget(q)) || d < D);
  }
}

// A text's depth counts its enclosing elements, so a text directly inside an element of depth D is
// reported at D + 1, just like a child element. Queries for elements only fall to the default and
// pass over texts.
bool OnCharacters(const char16_t* text, int32_t length, void* userData) {
  DomQueryParser* q = QueryOf(userData);
  const int32_t d = q->parser.depth;
  const int32_t D = q->targetDepth;
  switch (q->queryCode) {
    case kDomQueryChildNodes:
      if (d == D + 1) Record(q, kDomText);
      return true;
    case kDomQueryFirstChild:
      if (d != D + 1) return true;
      Record(q, kDomText);
      return false;
    case kDomQueryLastChild:
      if (d == D + 1) Replace(q, kDomText);
      return true;
    case kDomQueryNodeName: {
      if (d != D) return true;
      static const char16_t kText[] = u"#text";
      // The 5 leaves out the array's terminating zero.
      Append(q, kText, 5);
      return false;
    }
    case kDomQueryNodeValue: Append(q, text, length); return false;
    case kDomQueryParentNode:
    // The target may itself be a text, which OnStartElement never sees, so the stop has to be
    // tested here too. The text is not recorded, as both queries answer with elements.
    case kDomQueryPreviousElementSibling: return !IsTarget(q);
    case kDomQueryNextSibling:
      if (d == D && AfterTarget(q)) {
        Record(q, kDomText);
        return false;
      }
      return d >= D;
    case kDomQueryPreviousSibling:
      if (IsTarget(q)) return false;
      if (d == D) Replace(q, kDomText);
      return true;
    // Texts below an element have d > D and the parse goes on to its end tag. When the query
    // starts at a text node, its own run has d == D, so it is appended and the parse ends there.
    case kDomQueryTextContent: Append(q, text, length); return d > D;
    case kDomQueryNodeXml: return d > D || !AfterTarget(q);
    default: return true;
  }
}

bool OnEndElement(const char16_t* name, int32_t nameLength, bool isEmpty, void* userData) {
  (void)name;
  (void)nameLength;
  (void)isEmpty;
  DomQueryParser* q = QueryOf(userData);
  const int32_t d = q->parser.depth;
  const int32_t D = q->targetDepth;
  // Here d is the depth of the element being closed, so d == D marks the end of the starting node.
  // For first-child queries, getting this far means there was no child and found is still 0.
  switch (q->queryCode) {
    case kDomQueryChildNodes:
    case kDomQueryChildren:
    case kDomQueryFirstChild:
    case kDomQueryFirstElementChild:
    case kDomQueryLastChild:
    case kDomQueryLastElementChild:
    case kDomQueryElementsByTagName:
    case kDomQueryTextContent: return d != D;
    // Goes on past the node's own end tag, because that tag belongs to the node's XML; only the
    // end tag of an enclosing element stops the parse.
    case kDomQueryNodeXml: return d >= D;
    default: return true;
  }
}

// Places the parser at a node (null: the document start) and runs the
// query; callbacks that stop the parse count as success.
XmlErrorCode RunQuery(DomQueryParser* q, int32_t code, const DomNodeLocation* start,
                      const DomNodeLocation* target, int32_t targetDepth) {
  const DomNodeLocation at = start != nullptr ? *start : kDomDocumentLocation;
  q->queryCode = code;
  // The callbacks read the target through this pointer during the parse. For the parent and
  // previous-sibling queries, result must not be the same object as node, since Replace writes to
  // it before the target is met.
  q->target = target;
  q->targetDepth = targetDepth;
  // Only the count is cleared. The results or output pointer and the capacity must be set by the
  // calling query before it gets here.
  q->found = 0;
  q->source.text = q->documentText;
  q->source.length = q->documentLength;
  q->source.position = at.offset;
  // The reset comes before the position fields are set, so it cannot undo them. Depth has to be
  // restored along with the offset, or the comparisons with targetDepth would fail for a parse
  // begun inside the document.
  XmlParserReset(&q->parser);
  q->parser.offset = at.offset;
  q->parser.byteOffset = at.byteOffset;
  q->parser.depth = at.depth;
  q->parser.line = at.line;
  while (q->parser.state < kXmlFinished) {
    const XmlErrorCode status = XmlParseStep(&q->parser);
    if (status == kXmlStartElementRefused || status == kXmlEndElementRefused ||
        status == kXmlCharactersRefused) {
      // A refusal only means that a callback returned false because the answer is settled. The
      // text after that point is not parsed, so errors there go unreported.
      return kXmlOk;
    }
    if (status != kXmlOk) return status;
  }
  return kXmlOk;
}

// The answer of a query for one node (stored through q->results).
XmlErrorCode SingleResult(const DomQueryParser* q, XmlErrorCode status) {
  // The status is tested before found, because a query that replaces candidates may already have
  // stored one when the parse fails.
  if (status != kXmlOk) return status;
  return q->found < 1 ? kXmlNotFound : kXmlOk;
}

// A query for one node started at the node itself.
XmlErrorCode QueryOneFromNode(DomQueryParser* q, int32_t code, const DomNodeLocation* node,
                              DomNodeLocation* result) {
  q->results = result;
  q->capacity = 1;
  // Without this return, a text at depth 1 would run on into its following siblings and take their
  // children, at depth 2, for its own.
  if (node->kind == kDomText) return kXmlNotFound;  // a text has no children
  return SingleResult(q, RunQuery(q, code, node, node, node->depth));
}

// A list query started at the node.
XmlErrorCode QueryListFromNode(DomQueryParser* q, int32_t code, const DomNodeLocation* node,
                               DomNodeLocation* results, int32_t max, int32_t* count) {
  q->results = results;
  q->capacity = max;
  *count = 0;
  if (node->kind == kDomText) return kXmlOk;
  const XmlErrorCode status = RunQuery(q, code, node, node, node->depth);
  *count = q->found;
  return status;
}

XmlErrorCode QueryText(DomQueryParser* q, int32_t code, const DomNodeLocation* start,
                       const DomNodeLocation* target, int32_t targetDepth, char16_t* output,
                       int32_t capacity, int32_t* length) {
  // From here capacity counts units of output, so a results array left from an earlier query must
  // not stay attached to it.
  q->results = nullptr;
  q->output = output;
  q->capacity = capacity;
  const XmlErrorCode status = RunQuery(q, code, start, target, targetDepth);
  *length = q->found;
  return status;
}

XmlErrorCode CopyOut(const char16_t* text, int32_t n, char16_t* output, int32_t capacity,
                     int32_t* length) {
  // Truncation is not an error: the call still succeeds, and the caller detects it by finding
  // length greater than capacity. A capacity of zero copies nothing.
  const int32_t stored = n < capacity ? n : capacity;
  if (stored > 0) std::memcpy(output, text, static_cast<size_t>(stored) * sizeof(char16_t));
  *length = n;
  return kXmlOk;
}

}  // namespace

// Clears the whole struct, so documentText and documentLength must be set after this call. The
// parser then holds pointers to q and to q->source, so the struct must not be copied or moved once
// prepared.
void XmlDomParserInit(int32_t size, DomQueryParser* q, char16_t* area) {
  *q = DomQueryParser{};
  XmlParserInit(&q->parser);
  // The area is split without loss for odd sizes: 7 units give 3 for text and 4 for attributes.
  const int32_t textUnits = size / 2;
  q->parser.read = &XmlReadUtf16Text;
  q->parser.readData = &q->source;
  q->parser.buffer = area;
  q->parser.capacity = textUnits;
  q->parser.attributes = area + textUnits;
  q->parser.attributeCapacity = size - textUnits;
  q->parser.onStartElement = &OnStartElement;
  q->parser.onEndElement = &OnEndElement;
  q->parser.onCharacters = &OnCharacters;
  q->parser.userData = q;
}

XmlErrorCode QueryDocumentElement(DomQueryParser* q, const DomNodeLocation* node,
                                  DomNodeLocation* result) {
  q->results = result;
  q->capacity = 1;
  if (!IsDocument(node)) return kXmlNotFound;
  return SingleResult(q, RunQuery(q, kDomQueryDocumentElement, nullptr, nullptr, 0));
}

XmlErrorCode QueryChildNodes(DomQueryParser* q, const DomNodeLocation* node,
                             DomNodeLocation* results, int32_t max, int32_t* count) {
  if (IsDocument(node)) {
    // The document's one child is its document element.
    *count = 0;
    if (max < 1) return kXmlOk;
    const XmlErrorCode status = QueryDocumentElement(q, nullptr, results);
    if (status == kXmlOk) *count = 1;
    // A document without a document element has an empty child list, which is a success for a list
    // query; real parse errors are passed on.
    return status == kXmlNotFound ? kXmlOk : status;
  }
  return QueryListFromNode(q, kDomQueryChildNodes, node, results, max, count);
}

XmlErrorCode QueryChildren(DomQueryParser* q, const DomNodeLocation* node, DomNodeLocation* results,
                           int32_t max, int32_t* count) {
  if (IsDocument(node)) {
    // Found into a local first, so that the child can be counted even when max is 0 and results
    // has no room.
    DomNodeLocation root;
    const XmlErrorCode status = QueryDocumentElement(q, nullptr, &root);
    *count = status == kXmlOk ? 1 : 0;
    if (status == kXmlOk && max > 0) results[0] = root;
    return status == kXmlNotFound ? kXmlOk : status;
  }
  return QueryListFromNode(q, kDomQueryChildren, node, results, max, count);
}

XmlErrorCode QueryFirstChild(DomQueryParser* q, const DomNodeLocation* node,
                             DomNodeLocation* result) {
  if (IsDocument(node)) return QueryDocumentElement(q, nullptr, result);
  return QueryOneFromNode(q, kDomQueryFirstChild, node, result);
}

XmlErrorCode QueryFirstElementChild(DomQueryParser* q, const DomNodeLocation* node,
                                    DomNodeLocation* result) {
  if (IsDocument(node)) return QueryDocumentElement(q, nullptr, result);
  return QueryOneFromNode(q, kDomQueryFirstElementChild, node, result);
}

XmlErrorCode QueryLastChild(DomQueryParser* q, const DomNodeLocation* node,
                            DomNodeLocation* result) {
  if (IsDocument(node)) return QueryDocumentElement(q, nullptr, result);
  return QueryOneFromNode(q, kDomQueryLastChild, node, result);
}

XmlErrorCode QueryLastElementChild(DomQueryParser* q, const DomNodeLocation* node,
                                   DomNodeLocation* result) {
  if (IsDocument(node)) return QueryDocumentElement(q, nullptr, result);
  return QueryOneFromNode(q, kDomQueryLastElementChild, node, result);
}

XmlErrorCode QueryElementById(DomQueryParser* q, const DomNodeLocation* node, const char16_t* text,
                              int32_t length, DomNodeLocation* result) {
  q->results = result;
  q->capacity = 1;
  q->queryText = text;
  q->queryLength = length;
  const DomNodeLocation* start = IsDocument(node) ? nullptr : node;
  // The id case of OnStartElement does not look at depth, so the 0 has no effect. The first match
  // in document order ends the parse.
  return SingleResult(q, RunQuery(q, kDomQueryElementById, start, start, 0));
}

XmlErrorCode QueryElementsByTagName(DomQueryParser* q, const DomNodeLocation* node,
                                    const char16_t* text, int32_t length, DomNodeLocation* results,
                                    int32_t max, int32_t* count) {
  q->queryText = text;
  q->queryLength = length;
  if (IsDocument(node)) {
    q->results = results;
    q->capacity = max;
    // The depth of -1 places the search one level above the document element. No end tag has that
    // depth, so the parse runs to the end of the document.
    const XmlErrorCode status = RunQuery(q, kDomQueryElementsByTagName, nullptr, nullptr, -1);
    *count = q->found;
    return status;
  }
  return QueryListFromNode(q, kDomQueryElementsByTagName, node, results, max, count);
}

XmlErrorCode QueryNodeName(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                           int32_t capacity, int32_t* length) {
  if (IsDocument(node)) {
    static const char16_t kDocument[] = u"#document";
    return CopyOut(kDocument, 9, output, capacity, length);
  }
  return QueryText(q, kDomQueryNodeName, node, node, node->depth, output, capacity, length);
}

XmlErrorCode QueryAttributeText(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                                int32_t capacity, int32_t* length) {
  if (node != nullptr && node->kind == kDomText) {
    // A text node has no attributes: the empty list.
    static const char16_t kEmpty[] = {0};
    // The one unit copied is the list's terminating zero, so length is 1 and not the 0 that is
    // turned into kXmlNotFound below.
    return CopyOut(kEmpty, 1, output, capacity, length);
  }
  const DomNodeLocation* start = IsDocument(node) ? nullptr : node;
  // For the document, the start is null and the depth 0, so the answer is the attribute list of
  // the document element.
  XmlErrorCode status = QueryText(q, kDomQueryAttributeText, start, start, start ? start->depth : 0,
                                  output, capacity, length);
  if (status == kXmlOk && *length == 0) status = kXmlNotFound;
  return status;
}

XmlErrorCode QueryNodeValue(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                            int32_t capacity, int32_t* length) {
  *length = 0;
  // IsDocument must be tested first, as it also catches the null that node->kind would
  // dereference.
  if (IsDocument(node) || node->kind != kDomText) return kXmlNotFound;
  return QueryText(q, kDomQueryNodeValue, node, node, node->depth, output, capacity, length);
}

XmlErrorCode QueryParentNode(DomQueryParser* q, const DomNodeLocation* node,
                             DomNodeLocation* result) {
  if (IsDocument(node)) return kXmlNotFound;
  q->results = result;
  q->capacity = 1;
  // Nodes hold no link to their parent, so the parse starts at the document start and runs up to
  // the node. The cost grows with the node's offset.
  const XmlErrorCode status = RunQuery(q, kDomQueryParentNode, nullptr, node, node->depth);
  if (status != kXmlOk) return status;
  // The document element has depth 0 and no element can be at -1, so nothing is recorded and the
  // parent is the document itself.
  if (q->found < 1) *result = kDomDocumentLocation;
  return kXmlOk;
}

XmlErrorCode QueryNextElementSibling(DomQueryParser* q, const DomNodeLocation* node,
                                     DomNodeLocation* result) {
  if (IsDocument(node)) return kXmlNotFound;
  q->results = result;
  q->capacity = 1;
  // Starts at the node, not after it, so the parser passes through the node's whole content before
  // it can meet a sibling.
  return SingleResult(q, RunQuery(q, kDomQueryNextElementSibling, node, node, node->depth));
}

XmlErrorCode QueryNextSibling(DomQueryParser* q, const DomNodeLocation* node,
                              DomNodeLocation* result) {
  if (IsDocument(node)) return kXmlNotFound;
  q->results = result;
  q->capacity = 1;
  return SingleResult(q, RunQuery(q, kDomQueryNextSibling, node, node, node->depth));
}

XmlErrorCode QueryPreviousElementSibling(DomQueryParser* q, const DomNodeLocation* node,
                                         DomNodeLocation* result) {
  if (IsDocument(node)) return kXmlNotFound;
  q->results = result;
  q->capacity = 1;
  // Parses from the document start because the parser only runs forward. If the candidate was
  // dropped on the way, result may still hold it, so only the returned code tells whether it
  // counts.
  return SingleResult(q, RunQuery(q, kDomQueryPreviousElementSibling, nullptr, node, node->depth));
}

XmlErrorCode QueryPreviousSibling(DomQueryParser* q, const DomNodeLocation* node,
                                  DomNodeLocation* result) {
  if (IsDocument(node)) return kXmlNotFound;
  q->results = result;
  q->capacity = 1;
  return SingleResult(q, RunQuery(q, kDomQueryPreviousSibling, nullptr, node, node->depth));
}

XmlErrorCode QueryTextContent(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                              int32_t capacity, int32_t* length) {
  const DomNodeLocation* start = IsDocument(node) ? nullptr : node;
  // For the document, depth 0 is that of the document element, so its texts are all deeper and its
  // end tag ends the query.
  return QueryText(q, kDomQueryTextContent, start, start, start ? start->depth : 0, output,
                   capacity, length);
}

XmlErrorCode QueryNodeXml(DomQueryParser* q, const DomNodeLocation* node, char16_t* output,
                          int32_t capacity, int32_t* length) {
  // The document's XML is the held text itself, copied without a parse, so malformed text is not
  // noticed here.
  if (IsDocument(node))
    return CopyOut(q->documentText, q->documentLength, output, capacity, length);
  q->results = nullptr;
  // Nothing is recorded by this query; its only outcome is the offset at which the parser stops.
  q->capacity = 0;
  const XmlErrorCode status = RunQuery(q, kDomQueryNodeXml, node, node, node->depth);
  if (status != kXmlOk) return status;
  // The span runs from the node to the stop position. In <a><b>x</b><c/></a>, b is at offset 3 and
  // the parse stops at c, offset 11, which gives the 8 units <b>x</b>.
  return CopyOut(q->documentText + node->offset, q->parser.offset - node->offset, output, capacity,
                 length);
}

}  // namespace kx
