// The builtins of documents and of the classes DOMNode and DOMAttributes:
// opening documents from a stream or a string, the properties of nodes read
// with field syntax, searches, display, property names and release, and the
// attribute lists that nodes hand out.
//
// Results and texts are built in scratch space of the data stack (query
// results at its far end, texts in a pushed buffer), so no query allocates.
// A DOMAttributes value is a copy of an attribute list and never refers to
// its document.
#include <cstring>
#include <string>

#include "engine/core/builtin_api.h"
#include "markup/xml_builtins.h"
#include "markup/xml_documents.h"

namespace kx {

namespace {

// Bytes a node takes in a list being built (an element header of two cells
// and the four cells of the node), and those of the list itself; lists of
// nodes must fit below the query results in the other half of the free
// space.
constexpr int64_t kListBytesPerNode = 48;
// Both figures are used by PushNodeList to decide, before the first push, whether the finished
// list will fit.
constexpr int64_t kListBytes = 64;

// --- arguments ------------------------------------------------------------------------------

// Text of field key of the subscript structure at position (ASCII, NUL-
// terminated); kErrObjTooLarge when longer than the buffer.
Status ReadSubscriptText(InterpreterContext* ctx, int position, KeyId key, char* buffer,
                         int32_t size) {
  // The field becomes the top value, so it is read at position 0 whatever position the structure
  // had. It is popped on success and on failure alike, which leaves the stack as the caller had
  // it.
  Status status = PushStructField(ctx, position, key);
  if (status != 0) return status;
  status = GetStringArgToBuffer(ctx, 0, buffer, size, nullptr);
  PopValues(ctx, 1);
  return status;
}

// The node argument at position of a DOMNode method, checked.
struct NodeArg {
  // The reference is a copy of the value's data, while slot and query point into the document
  // table and the heap block. A NodeArg therefore lives for one builtin call and is filled by
  // ReadNode.
  DomNodeRef ref;
  XmlDocumentSlot* slot = nullptr;
  DomQueryParser query;
  const DomNodeLocation* node() const { return &ref.location; }
};

// The parser is prepared only after the slot, the block and the location have passed their checks,
// because PrepareDomQuery itself tests nothing.
Status ReadNode(InterpreterContext* ctx, int position, NodeArg* arg) {
  const Status status = GetDomNodeArgument(ctx, position, kDomNodeKind, &arg->ref, &arg->slot);
  if (status != 0) return status;
  PrepareDomQuery(ctx, *arg->slot, &arg->query);
  return kOk;
}

// Valid only while a DOMNode method with the positive kind runs, since the ClassId is worked out
// from the class of the running builtin.
ClassId DomNodeClass(InterpreterContext* ctx) {
  return XmlClassId(ctx, kDomNodeKind, kDomNodeKind);
}

// --- results ----------------------------------------------------------------------------------

using SingleQuery = XmlErrorCode (*)(DomQueryParser*, const DomNodeLocation*, DomNodeLocation*);
using ListQuery = XmlErrorCode (*)(DomQueryParser*, const DomNodeLocation*, DomNodeLocation*,
                                   int32_t, int32_t*);
using TextQuery = XmlErrorCode (*)(DomQueryParser*, const DomNodeLocation*, char16_t*, int32_t,
                                   int32_t*);

// Pushes the node a query found, the null value for none.
Status PushQueriedNode(InterpreterContext* ctx, NodeArg* arg, XmlErrorCode status,
                       const DomNodeLocation& found) {
  // Finding nothing is an ordinary outcome of a single-node query, such as the next sibling of a
  // last child, and gives null. Any other parser code becomes an "xml:sax" error.
  if (status == kXmlNotFound) return PushNull(ctx);
  if (status != kXmlOk) return RaiseXmlError(ctx, status);
  return PushDomNode(ctx, DomNodeClass(ctx), arg->ref.slot, arg->ref.serial, found);
}

// The node found belongs to the same document as the starting node, so it inherits that node's
// slot and serial.
Status PushSingle(InterpreterContext* ctx, NodeArg* arg, SingleQuery query) {
  DomNodeLocation found{};
  const XmlErrorCode status = query(&arg->query, arg->node(), &found);
  return PushQueriedNode(ctx, arg, status, found);
}

// Runs a list query with its results in the far half of the free data
// space and pushes the list of nodes. kErrDataOverflow when they do not
// fit.
template <typename Run>
Status PushNodeList(InterpreterContext* ctx, NodeArg* arg, Run run) {
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx, &freeBytes, nullptr);
  // The free space is split in two: the far half receives the locations, and the near half takes
  // the list that is built while they are still being read. With 9600 free bytes each half has
  // 4800, which is room for 240 locations of 20 bytes.
  const int64_t half = freeBytes / 2;
  double* scratch = nullptr;
  Status status = ReserveScratch(ctx, static_cast<int32_t>(half / 8), &scratch);
  if (status != 0) return status;
  auto* results = reinterpret_cast<DomNodeLocation*>(scratch);
  const int64_t max = half / int64_t{sizeof(DomNodeLocation)};
  int32_t count = 0;
  const XmlErrorCode parse =
      run(results, static_cast<int32_t>(max < INT32_MAX ? max : INT32_MAX), &count);
  // Here "not found" is an error like any other code; a query without matches is expected to
  // succeed with a count of 0, which gives an empty list.
  if (parse != kXmlOk) return RaiseXmlError(ctx, parse);
  // The query counts matches beyond max as well, so the first test notices results that were not
  // stored. The second keeps the growing list from running into unread locations: with halves of
  // 4800 bytes, 98 nodes need 4768 bytes and pass, while 99 need 4816 and are refused.
  if (count > max || int64_t{count} * kListBytesPerNode + kListBytes > half) {
    return kErrDataOverflow;
  }
  status = PushEmptyList(ctx);
  for (int32_t k = 0; status == 0 && k < count; ++k) {
    // AppendToList moves the new node into the list below it, so the list is on top again for the
    // next round. The first failure ends the loop.
    status = PushDomNode(ctx, DomNodeClass(ctx), arg->ref.slot, arg->ref.serial, results[k]);
    if (status == 0) status = AppendToList(ctx);
  }
  return status;
}

Status PushList(InterpreterContext* ctx, NodeArg* arg, ListQuery query) {
  return PushNodeList(ctx, arg, [&](DomNodeLocation* results, int32_t max, int32_t* count) {
    return query(&arg->query, arg->node(), results, max, count);
  });
}

// Runs a text query into a char buffer over the free data space and cuts
// the buffer to the text.
Status PushText(InterpreterContext* ctx, NodeArg* arg, TextQuery query) {
  // The buffer call replaces -1 by the number of units it could provide, and the query must not
  // write more than that.
  int32_t capacity = -1;
  char16_t* units = nullptr;
  Status status = PushCharBuffer(ctx, &capacity, &units);
  if (status != 0) return status;
  int32_t length = 0;
  const XmlErrorCode parse = query(&arg->query, arg->node(), units, capacity, &length);
  if (parse != kXmlOk) return RaiseXmlError(ctx, parse);
  // The query reports the full length of the text even when it did not fit, so a long text ends in
  // an error and is never returned cut.
  if (length > capacity) return kErrDataOverflow;
  return TruncateTopCharRow(ctx, length);
}

// Pushes a DOMAttributes value holding a copy of the list.
Status PushAttributes(InterpreterContext* ctx, const char16_t* list, int32_t units) {
  void* data = nullptr;
  // The length must include the empty name that closes the list, because ReadAttributeList refuses
  // a value in which it cannot find that end.
  const Status status = AllocTypedBlock(ctx, int64_t{units} * 2,
                                        XmlClassId(ctx, kDomNodeKind, kDomAttributesKind), &data);
  if (status != 0) return status;
  std::memcpy(data, list, static_cast<size_t>(units) * 2);
  return kOk;
}

Status PushNodeAttributes(InterpreterContext* ctx, NodeArg* arg) {
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx, &freeBytes, nullptr);
  // A cell has 8 bytes, so dividing by 16 takes half of the free space and leaves the rest for the
  // value that PushAttributes copies the list into. With 8000 free bytes this gives 500 cells, or
  // 2000 units.
  const int32_t cells = static_cast<int32_t>(freeBytes / 16);
  double* scratch = nullptr;
  Status status = ReserveScratch(ctx, cells, &scratch);
  if (status != 0) return status;
  auto* list = reinterpret_cast<char16_t*>(scratch);
  const int32_t capacity = cells * 4;
  int32_t length = 0;
  const XmlErrorCode parse = QueryAttributeText(&arg->query, arg->node(), list, capacity, &length);
  if (parse != kXmlOk) return RaiseXmlError(ctx, parse);
  // A longer list was not stored completely, and copying it would read beyond the scratch space.
  if (length > capacity) return kErrDataOverflow;
  return PushAttributes(ctx, list, length);
}

// --- properties -------------------------------------------------------------------------------

enum class Property {
  // The constants double as indexes into kPropertyNames, so both must list the properties in the
  // same order. A new property goes before kDocumentElement, which has to stay last because
  // DomNodeFieldnames leaves out the last name for elements and text nodes.
  kAttributes,
  kChildElementCount,
  kChildNodes,
  kChildren,
  kDepth,
  kFirstChild,
  kFirstElementChild,
  kLastChild,
  kLastElementChild,
  kLine,
  kNextElementSibling,
  kNextSibling,
  kNodeName,
  kNodeValue,
  kOffset,
  kOwnerDocument,
  kParentNode,
  kPreviousElementSibling,
  kPreviousSibling,
  kTextContent,
  kXml,
  kDocumentElement,
  kCount
};

// In the order fieldnames lists them; the document alone has the last.
const char* const kPropertyNames[] = {
    "attributes",
    "childElementCount",
    "childNodes",
    "children",
    "depth",
    "firstChild",
    "firstElementChild",
    "lastChild",
    "lastElementChild",
    "line",
    "nextElementSibling",
    "nextSibling",
    "nodeName",
    "nodeValue",
    "offset",
    "ownerDocument",
    "parentNode",
    "previousElementSibling",
    "previousSibling",
    "textContent",
    "xml",
    "documentElement",
};
// This catches a name or constant added on one side only; two entries in swapped order would still
// compile and give the wrong property.
static_assert(sizeof kPropertyNames / sizeof kPropertyNames[0] ==
              static_cast<size_t>(Property::kCount));

// The comparison is exact and case-sensitive. The output is left untouched when nothing matches,
// so callers must test the result before using it.
bool FindProperty(const char* name, Property* property) {
  for (int k = 0; k < static_cast<int>(Property::kCount); ++k) {
    if (std::strcmp(name, kPropertyNames[k]) == 0) {
      *property = static_cast<Property>(k);
      return true;
    }
  }
  return false;
}

// Depth, line and offset come straight from the location stored in the node. The other properties,
// apart from ownerDocument, run a query over the document text. Each successful case leaves
// exactly one value on the stack.
Status PushProperty(InterpreterContext* ctx, NodeArg* arg, Property property) {
  const DomNodeLocation& at = arg->ref.location;
  switch (property) {
    case Property::kAttributes: return PushNodeAttributes(ctx, arg);
    case Property::kChildElementCount: {
      int32_t count = 0;
      // With no result array and room for 0 nodes the query merely counts, so this property needs
      // no scratch space.
      const XmlErrorCode status = QueryChildren(&arg->query, arg->node(), nullptr, 0, &count);
      if (status != kXmlOk) return RaiseXmlError(ctx, status);
      return PushRealScalar(ctx, count);
    }
    case Property::kChildNodes: return PushList(ctx, arg, &QueryChildNodes);
    case Property::kChildren: return PushList(ctx, arg, &QueryChildren);
    case Property::kDepth: return PushRealScalar(ctx, at.depth);
    case Property::kFirstChild: return PushSingle(ctx, arg, &QueryFirstChild);
    case Property::kFirstElementChild: return PushSingle(ctx, arg, &QueryFirstElementChild);
    case Property::kLastChild: return PushSingle(ctx, arg, &QueryLastChild);
    case Property::kLastElementChild: return PushSingle(ctx, arg, &QueryLastElementChild);
    case Property::kLine: return PushRealScalar(ctx, at.line);
    case Property::kNextElementSibling: return PushSingle(ctx, arg, &QueryNextElementSibling);
    case Property::kNextSibling: return PushSingle(ctx, arg, &QueryNextSibling);
    case Property::kNodeName: return PushText(ctx, arg, &QueryNodeName);
    case Property::kNodeValue: return PushText(ctx, arg, &QueryNodeValue);
    case Property::kOffset:
      // A node at byte 10 of a text that followed a 3-byte mark is reported at byte 13 of the
      // file. The sum is formed as a double, so it cannot overflow 32 bits. For a document from a
      // string the offset counts text units instead.
      if (arg->slot->fromFile) {
        return PushRealScalar(ctx, static_cast<double>(at.byteOffset) + arg->slot->fileOffsetBase);
      }
      return PushRealScalar(ctx, at.offset);
    case Property::kOwnerDocument:
      // The document has no owner, and asking for one raises an error, unlike the null that
      // single-node queries give when they find nothing.
      if (at.kind == kDomDocument) return RaiseXmlError(ctx, kXmlNotFound);
      return PushDomNode(ctx, DomNodeClass(ctx), arg->ref.slot, arg->ref.serial,
                         kDomDocumentLocation);
    case Property::kParentNode: return PushSingle(ctx, arg, &QueryParentNode);
    case Property::kPreviousElementSibling:
      return PushSingle(ctx, arg, &QueryPreviousElementSibling);
    case Property::kPreviousSibling: return PushSingle(ctx, arg, &QueryPreviousSibling);
    case Property::kTextContent: return PushText(ctx, arg, &QueryTextContent);
    case Property::kXml: return PushText(ctx, arg, &QueryNodeXml);
    case Property::kDocumentElement: return PushSingle(ctx, arg, &QueryDocumentElement);
    default: return kErrUndefField;
  }
}

// Writes a line of text on the standard output.
Status WriteLine(InterpreterContext* ctx, const std::string& text) {
  // The newline is attempted only when the text itself was written, so the first failure is the
  // one reported.
  const Status status =
      StreamWrite(ctx, kStdoutDescriptor, text.data(), static_cast<int32_t>(text.size()));
  return status != 0 ? status : StreamWriteNewline(ctx, kStdoutDescriptor);
}

// Pushes a list of 8-bit names.
Status PushNameList(InterpreterContext* ctx, const char* const* names, int count) {
  Status status = PushEmptyList(ctx);
  for (int k = 0; status == 0 && k < count; ++k) {
    // The length -1 stands for a NUL-terminated name.
    status = PushStringFromBytes(ctx, -1, names[k]);
    if (status == 0) status = AppendToList(ctx);
  }
  return status;
}

// The string argument at position as units (not terminated).
Status ReadWideText(InterpreterContext* ctx, int position, char16_t** units, int32_t* length) {
  // The units lie in the argument value itself and have no terminator, so they must always travel
  // together with their length.
  const Status status = GetWideStringArg(ctx, position, units, length);
  return status == kErrWrongType ? kErrWrongArgType : status;
}

// --- DOMAttributes values --------------------------------------------------------------------

// The list of a DOMAttributes value, checked to end inside its block.
Status ReadAttributeList(InterpreterContext* ctx, int position, int32_t runningKind,
                         const char16_t** list) {
  int32_t bytes = 0, kind = 0;
  void* data = nullptr;
  // The class is tested as well as the block type, because a DOMNode value is also a typed block
  // and its bytes would be misread as a list.
  if (GetTypedBlockArg(ctx, position, &bytes, &kind, &data) != 0 ||
      kind != XmlClassId(ctx, runningKind, kDomAttributesKind)) {
    return kErrWrongArgType;
  }
  const auto* units = static_cast<const char16_t*>(data);
  const int32_t n = bytes / 2;
  // Names and values alternate; an empty name ends the list.
  int32_t i = 0;
  // SkipXmlString and the loops built on it take no limit, so this walk has to prove that the list
  // ends inside the block. For the units a 0 1 0 0 it passes the name "a" and the value "1", then
  // meets the empty name at index 4 and stops. An empty value does not end the list, as only names
  // are tested.
  for (bool name = true;; name = !name) {
    const int32_t begin = i;
    while (i < n && units[i] != 0) ++i;
    // The block ran out before a NUL was found, so the value is refused.
    if (i >= n) return kErrWrongArgType;
    ++i;
    if (name && i == begin + 1) break;
  }
  *list = units;
  return kOk;
}

// The index of a "()" or "{}" subscript on an attribute list: subs must
// hold exactly one real number.
Status ReadAttributeIndex(InterpreterContext* ctx, int subscriptPosition, int32_t* index) {
  Status status = PushStructField(ctx, subscriptPosition, FixedNameKey(ctx, kFixedNameSubs));
  if (status != 0) return status;
  double* first = nullptr;
  int32_t count = 0;
  // The subs container is now the top value. An empty one or one with several subscripts is
  // refused, since a list has a single dimension.
  if (GetContainerElements(ctx, 0, &first, &count) != 0 || count != 1) return kErrBadIndexType;
  status = PushContainerElement(ctx, 0, 1);
  if (status != 0) return status;
  double x = 0;
  if (GetRealScalarArg(ctx, 0, &x) != 0) return kErrBadIndexType;
  // The element and the container it came from are both still on the stack, hence two pops. On the
  // error paths above they stay there and the caller passes the error on.
  PopValues(ctx, 2);
  *index = DoubleToInt32Saturate(x);
  return kOk;
}

}  // namespace

// --- documents -------------------------------------------------------------------------------

Status xmlreadstring(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  // OpenXmlDocument replaces the text by the node, so nothing is left to drop here. Offsets of
  // such a document start at 0.
  return OpenXmlDocument(ctx, false, 0);
}

Status xmlread(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  // The table may move the data stack: make it before any pointer is taken.
  XmlDocumentTable* table = nullptr;
  Status status = GetXmlDocumentTable(ctx, &table);
  if (status != 0) return status;
  int32_t fd = 0;
  // The descriptor is copied out before the byte buffer is pushed, because the push changes its
  // position on the stack.
  status = ReadXmlDescriptor(ctx, 0, &fd);
  if (status != 0) return status;
  int32_t capacity = -1;
  uint8_t* bytes = nullptr;
  status = PushByteBuffer(ctx, &capacity, &bytes);
  if (status != 0) return status;
  // The whole stream, however many reads it takes; a text that does not
  // fit is refused rather than parsed cut.
  int32_t total = 0;
  for (;;) {
    int32_t got = 0;
    // Each read appends behind the bytes already received and is limited to the room that remains.
    // The end of the stream shows either as kErrEof or as a read that delivers nothing.
    status =
        StreamRead(ctx, fd, reinterpret_cast<char*>(bytes) + total, capacity - total, false, &got);
    if (status == kErrEof || (status == 0 && got <= 0)) break;
    if (status != 0) return status;
    total += got;
    // A full buffer does not tell whether the stream is finished, so one more byte is requested.
    // With a capacity of 4096, a stream of 4096 bytes is accepted here, while one of 4097 delivers
    // the extra byte and fails.
    if (total >= capacity) {
      char probe = 0;
      got = 0;
      status = StreamRead(ctx, fd, &probe, 1, false, &got);
      if (status == 0 && got > 0) return kErrDataOverflow;
      if (status != 0 && status != kErrEof) return status;
      break;
    }
  }
  int32_t bom = 0;
  // The mark is not part of the XML text, so it is moved out of the way before the conversion. A
  // file of 103 bytes with a mark leaves 100 bytes of text, and the 3 goes into the slot so that
  // offsets still refer to the file.
  if (total >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bom = 3;
    total -= 3;
    // Source and target overlap, which memcpy does not permit.
    std::memmove(bytes, bytes + 3, static_cast<size_t>(total));
  }
  status = FinishUtf8Buffer(ctx, total);
  if (status == 0) status = OpenXmlDocument(ctx, true, bom);
  if (status != 0) return status;
  // The text was already replaced by the node inside OpenXmlDocument; this drops the descriptor
  // that still lies below it.
  return DropBelowResults(ctx, 1, 1);
}

Status xmlrelease(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  DomNodeRef ref;
  XmlDocumentSlot* slot = nullptr;
  const Status status = GetDomNodeArgument(ctx, 0, kDomNodeKind, &ref, &slot);
  if (status != 0) return status;
  // Restricted code reads the documents it is handed but releases only
  // those it opened: a trusted document stays open for its owner.
  if (IsRunningRestricted(ctx) && slot->untrustedMade == 0) return kErrSecViolation;
  // Only the document node closes the document. For an element or text node the call succeeds
  // without releasing anything, so other nodes of the document remain usable.
  if (ref.location.kind == kDomDocument) ReleaseXmlDocument(ctx, slot);
  PopValues(ctx, 1);
  return kOk;
}

// --- DOMNode ----------------------------------------------------------------------------------

Status DomNodeDisp(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  DomNodeRef ref;
  XmlDocumentSlot* slot = nullptr;
  Status status = GetDomNodeArgument(ctx, 0, kDomNodeKind, &ref, &slot);
  if (status != 0) return status;
  static const char* const kKinds[] = {"DOM document", "DOM element node", "DOM text node"};
  // The kind serves directly as the index, so the texts must follow the numeric order of the
  // kinds. GetDomNodeArgument has already refused a node of any other kind.
  status = WriteLine(ctx, kKinds[ref.location.kind]);
  if (status != 0) return status;
  PopValues(ctx, 1);
  return kOk;
}

Status DomNodeFieldnames(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  DomNodeRef ref;
  XmlDocumentSlot* slot = nullptr;
  Status status = GetDomNodeArgument(ctx, 0, kDomNodeKind, &ref, &slot);
  if (status != 0) return status;
  // The document node lists all 22 names; elements and text nodes list 21, without
  // documentElement.
  const int count =
      static_cast<int>(Property::kCount) - (ref.location.kind == kDomDocument ? 0 : 1);
  status = PushNameList(ctx, kPropertyNames, count);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status getElementById(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 2) return nargin < 2 ? kErrTooFewArgin : kErrTooManyArgin;
  NodeArg arg;
  // The node lies below the id, at position 1. It is read first because fetching the document
  // table can move the data stack, which would invalidate a pointer to the id taken earlier.
  Status status = ReadNode(ctx, 1, &arg);
  char16_t* id = nullptr;
  int32_t length = 0;
  if (status == 0) status = ReadWideText(ctx, 0, &id, &length);
  if (status != 0) return status;
  DomNodeLocation found{};
  const XmlErrorCode parse = QueryElementById(&arg.query, arg.node(), id, length, &found);
  // An id that does not occur gives null, not an error.
  status = PushQueriedNode(ctx, &arg, parse, found);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

Status getElementsByTagName(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 2) return nargin < 2 ? kErrTooFewArgin : kErrTooManyArgin;
  NodeArg arg;
  // The order matters as in getElementById: the node first, then the pointer to the name, which
  // has to stay valid until the query inside PushNodeList has run.
  Status status = ReadNode(ctx, 1, &arg);
  char16_t* name = nullptr;
  int32_t length = 0;
  if (status == 0) status = ReadWideText(ctx, 0, &name, &length);
  if (status != 0) return status;
  status = PushNodeList(ctx, &arg, [&](DomNodeLocation* results, int32_t max, int32_t* count) {
    return QueryElementsByTagName(&arg.query, arg.node(), name, length, results, max, count);
  });
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

Status DomNodeSubsref(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 2) return nargin < 2 ? kErrTooFewArgin : kErrTooManyArgin;
  NodeArg arg;
  Status status = ReadNode(ctx, 1, &arg);
  if (status != 0) return status;
  // Four bytes hold the longest valid type, two characters and the NUL. Anything longer fails to
  // be read and is reported like a wrong type.
  char type[4];
  if (ReadSubscriptText(ctx, 0, FixedNameKey(ctx, kFixedNameType), type, sizeof type) != 0 ||
      std::strcmp(type, ".") != 0) {
    return kErrWrongVarType;
  }
  // The longest property name has 22 characters, so a name that overflows this buffer cannot be a
  // property and gets the same error as an unknown one.
  char name[40];
  Property property;
  if (ReadSubscriptText(ctx, 0, FixedNameKey(ctx, kFixedNameSubs), name, sizeof name) != 0 ||
      !FindProperty(name, &property)) {
    return kErrUndefField;
  }
  status = PushProperty(ctx, &arg, property);
  if (status != 0) return status;
  // The subscript structure and the node lie below the result and are both dropped.
  return DropBelowResults(ctx, 1, 2);
}

// --- DOMAttributes ----------------------------------------------------------------------------

Status DomAttributesDisp(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  const char16_t* list = nullptr;
  Status status = ReadAttributeList(ctx, 0, kDomAttributesKind, &list);
  if (status != 0) return status;
  const int32_t n = CountXmlAttributes(list);
  // The singular is used for 0 and 1, so an empty list shows as "(0 item)" and two attributes as
  // "(2 items)".
  status = WriteLine(ctx, "DOM attributes (" + std::to_string(n) + (n < 2 ? " item)" : " items)"));
  if (status != 0) return status;
  PopValues(ctx, 1);
  return kOk;
}

Status DomAttributesLength(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  const char16_t* list = nullptr;
  Status status = ReadAttributeList(ctx, 0, kDomAttributesKind, &list);
  // The count is taken only after the list was checked, because counting relies on the empty name
  // at its end.
  if (status == 0) status = PushRealScalar(ctx, CountXmlAttributes(list));
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status DomAttributesFieldnames(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  const char16_t* list = nullptr;
  Status status = ReadAttributeList(ctx, 0, kDomAttributesKind, &list);
  if (status == 0) status = PushEmptyList(ctx);
  // Two skips pass the name and its value and so reach the next name. The status is tested before
  // the pointer is followed, since the list is still null when reading the argument failed.
  for (const char16_t* a = list; status == 0 && *a != 0; a = SkipXmlString(SkipXmlString(a))) {
    status = PushStringFromWide(ctx, XmlStringLength(a), a);
    if (status == 0) status = AppendToList(ctx);
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status DomAttributesSubsref(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 2) return nargin < 2 ? kErrTooFewArgin : kErrTooManyArgin;
  const char16_t* list = nullptr;
  Status status = ReadAttributeList(ctx, 1, kDomAttributesKind, &list);
  if (status != 0) return status;
  char type[4];
  const KeyId typeKey = FixedNameKey(ctx, kFixedNameType);
  if (ReadSubscriptText(ctx, 0, typeKey, type, sizeof type) != 0) return kErrWrongVarType;
  if (std::strcmp(type, ".") == 0) {
    // The value of the attribute whose name without prefix is subs.
    status = PushStructField(ctx, 0, FixedNameKey(ctx, kFixedNameSubs));
    char16_t* name = nullptr;
    int32_t length = 0;
    // An empty name is refused before the search, because in a list it marks the end and never an
    // attribute.
    if (status != 0 || GetWideStringArg(ctx, 0, &name, &length) != 0 || length == 0) {
      return kErrUndefField;
    }
    const char16_t* value = FindXmlAttributeN(list, name, length);
    if (value == nullptr) return kErrUndefField;
    status = PushStringFromWide(ctx, XmlStringLength(value), value);
    if (status != 0) return status;
    // Three values lie below the result: the subs string pushed above, the subscript structure and
    // the attribute list. The indexed branch drops two, because ReadAttributeIndex removes what it
    // pushed.
    return DropBelowResults(ctx, 1, 3);
  }
  if (std::strcmp(type, "()") != 0 && std::strcmp(type, "{}") != 0) return kErrWrongVarType;
  int32_t index = 0;
  status = ReadAttributeIndex(ctx, 0, &index);
  if (status != 0) return status;
  const int32_t count = CountXmlAttributes(list);
  // An index below 1 selects the first attribute, so 0 and -5 act like 1. For an empty list even 1
  // exceeds the count of 0 and ends in the range error.
  if (index < 1) index = 1;
  if (index > count) return kErrIndexOutOfRange;
  const char16_t* a = list;
  // Each round passes one name and one value, so index 3 skips four strings and stops at the third
  // name. The range test above keeps the walk from going beyond the end of the list.
  for (int32_t k = 1; k < index; ++k) a = SkipXmlString(SkipXmlString(a));
  KeyId nameKey = 0, valueKey = 0;
  status = InternKey(ctx, "name", -1, kXmlKeyLimit, &nameKey);
  if (status == 0) status = InternKey(ctx, "value", -1, kXmlKeyLimit, &valueKey);
  if (status == 0) status = PushAttributeStruct(ctx, a, nameKey, valueKey);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

}  // namespace kx
