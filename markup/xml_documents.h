// Open XML documents and the records of SAX parsers: the per-context table
// of 32 document slots, the variable-heap blocks that hold document texts
// and parser state, and the checks that every node or parser value passes
// before it is used.
//
// The table lives in a named data block of the interpreter block, so each
// context has its own and nothing is global to the process. A slot and a
// parser value keep only heap-block indices and serial numbers; every
// pointer into a block is derived again before each use, since the heap
// moves with the memory block. A block is trusted only when it is still in
// use, has the expected size and carries the magic word and the serial of
// the value that names it.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "markup/xml_dom_query.h"

namespace kx {

// Kinds of the builtin records of the XML table: the group, then the three
// native classes (their ClassIds are consecutive).
enum XmlClassKind : int32_t {
  kXmlGroupKind = 0,
  kDomNodeKind = 2,
  kDomAttributesKind = 3,
  kSaxParserKind = 4,
};

// ClassId of class `wanted` from within a builtin whose record has kind
// `running` (its class, or the group for kind 0).
inline ClassId XmlClassId(const InterpreterContext* ctx, int32_t running, int32_t wanted) {
  return RunningBuiltinClass(ctx) - (running < 0 ? -running : running) + wanted;
}

constexpr int kXmlDocumentSlots = 32;

// Longest field name the XML builtins intern.
constexpr int kXmlKeyLimit = 32;

struct XmlDocumentSlot {
  uint8_t inUse;
  uint8_t fromFile;  // opened by xmlread: "offset" counts bytes of the file
  uint8_t untrustedMade;  // opened by restricted code, which may release only these
  uint8_t pad;
  int32_t serial;
  int32_t heapBlock;       // index of the variable-heap block
  int32_t blockCells;      // its data cells
  int32_t fileOffsetBase;  // bytes of the file before the text (a byte-order mark)
};

struct XmlDocumentTable {
  XmlDocumentSlot slots[kXmlDocumentSlots];
  int32_t documentSerial;  // serial of the next document
  int32_t parserSerial;    // serial of the next SAX parser
};

// The data of a DOMNode value (28 bytes).
struct DomNodeRef {
  int32_t slot;
  int32_t serial;
  DomNodeLocation location;
};
static_assert(sizeof(DomNodeRef) == 28);

// The context's table, created zeroed (all slots free) on first use. The
// creation moves the data stack: call it before taking pointers to values.
Status GetXmlDocumentTable(InterpreterContext* ctx, XmlDocumentTable** table);

// Opens the char array on top as a document and replaces it by the document
// node. fileOffsetBase is added to byte offsets of a document from a file.
// Must run in a builtin of the DOMNode class (running kind -2 or 2).
Status OpenXmlDocument(InterpreterContext* ctx, bool fromFile, int32_t fileOffsetBase);

// Reads the DOMNode value at a position and checks it against its slot:
// kErrWrongArgType for another value, the error "dom:invalid" for a node of
// a released, reused or damaged document. runningKind is the kind of the caller's record.
Status GetDomNodeArgument(InterpreterContext* ctx, int position, int32_t runningKind,
                          DomNodeRef* ref, XmlDocumentSlot** slot);

// Prepares a query parser over a checked slot's block.
void PrepareDomQuery(InterpreterContext* ctx, const XmlDocumentSlot& slot, DomQueryParser* q);

// Pushes a DOMNode value of the slot.
Status PushDomNode(InterpreterContext* ctx, ClassId domNodeClass, int32_t slot, int32_t serial,
                   const DomNodeLocation& location);

// Frees the document's block and its slot.
void ReleaseXmlDocument(InterpreterContext* ctx, XmlDocumentSlot* slot);

// A file descriptor argument: an integer number (kErrWrongArgType for text
// and other values).
Status ReadXmlDescriptor(InterpreterContext* ctx, int position, int32_t* fd);

// Raises "xml:sax" with the text of a parser code; returns the error code.
Status RaiseXmlError(InterpreterContext* ctx, XmlErrorCode xmlCode);

// A heap block that holds a record of ours: in use, of the expected cells,
// not a variable's, starting with the magic word and the serial.
bool IsLiveXmlBlock(InterpreterContext* ctx, int32_t index, int32_t cells, uint32_t magic,
                    int32_t serial);

// Pushes the structure {name, value} of the attribute that starts at name
// in an XmlAttributeList.
Status PushAttributeStruct(InterpreterContext* ctx, const char16_t* name, KeyId nameKey,
                           KeyId valueKey);

// Allocates a heap block of `bytes` bytes for a record of ours and stamps it
// with the magic word and serial; kErrVarOverflow when the heap has no
// room.
Status AllocateXmlBlock(InterpreterContext* ctx, int64_t bytes, uint32_t magic, int32_t serial,
                        int32_t* index, int32_t* cells);

}  // namespace kx
