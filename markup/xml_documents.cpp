// Document slots, the heap blocks of documents and SAX parsers, and the
// checks of node values. A document block holds a header, the document
// text and the parse area of its queries; nothing in it is a pointer.
#include "markup/xml_documents.h"

#include <algorithm>
#include <cstring>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

constexpr char kDocumentTableName[] = "xmlDocuments";
constexpr uint32_t kDocumentMagic = 0x444D4C58u;  // "XLMD"

// The largest block a document may take (as the variable heap counts bytes).
constexpr int64_t kMaxDocumentBlockBytes = 2147483632;
// The parse area holds the whole document text twice over (text buffer and
// attribute buffer), so no item of the document is ever longer than a
// buffer; small documents get at least 2048 bytes.
constexpr int64_t kMinimumAreaUnits = 1024;

// IsLiveXmlBlock compares the first eight bytes of a block with the magic word and the serial, so
// these two fields must stay first and in this order. The text starts right behind the header at
// byte 16, and the parse area right behind the text.
struct DocumentBlockHeader {
  uint32_t magic;
  int32_t serial;
  int32_t length;     // units of document text
  int32_t areaUnits;  // units of the parse area after the text
};
static_assert(sizeof(DocumentBlockHeader) == 16);

// The index must belong to a block already checked or just allocated, since nothing is tested
// here. The pointer is good until the heap moves, so callers ask for it again instead of keeping
// it.
uint8_t* BlockBytes(InterpreterContext* ctx, int32_t index) {
  return reinterpret_cast<uint8_t*>(BuiltinBlockData(ctx, index));
}

DocumentBlockHeader ReadHeader(InterpreterContext* ctx, int32_t index) {
  DocumentBlockHeader h;
  std::memcpy(&h, BlockBytes(ctx, index), sizeof h);
  return h;
}

// The stamp is compared before the header is read, because a slot may name a block that was freed
// and now holds other data. The lengths are then tested against the cells of the block, so that a
// damaged header cannot send a query past its end.
bool SlotIsLive(InterpreterContext* ctx, const XmlDocumentSlot& slot) {
  if (!slot.inUse ||
      !IsLiveXmlBlock(ctx, slot.heapBlock, slot.blockCells, kDocumentMagic, slot.serial)) {
    return false;
  }
  const DocumentBlockHeader h = ReadHeader(ctx, slot.heapBlock);
  // The sum is taken in 64 bits so that large lengths cannot wrap. A text of 10 units has an area
  // of 1024 units and needs 16 + 2 * 1034 = 2084 bytes, which fit in its 261 cells (2088 bytes).
  const int64_t bytes = int64_t{sizeof h} + 2 * (int64_t{h.length} + h.areaUnits);
  return h.length >= 0 && h.areaUnits >= kMinimumAreaUnits && bytes <= int64_t{slot.blockCells} * 8;
}

// A node value carries its own position, so it is compared with the text before a parser starts
// there. The document node has one valid form, while an element or text node may lie anywhere from
// 0 up to and including the text length.
bool LocationFits(const DomNodeLocation& l, int32_t length) {
  if (l.kind == kDomDocument) return l.offset == 0 && l.byteOffset == 0 && l.line == 1;
  return (l.kind == kDomElement || l.kind == kDomText) && l.offset >= 0 && l.offset <= length &&
         l.byteOffset >= 0 && l.line >= 1;
}

Status RaiseInvalidNode(InterpreterContext* ctx) {
  return RaiseErrorWithIdentifier(ctx, "dom:invalid", -1, "Invalid DOM node", -1);
}

}  // namespace

bool IsLiveXmlBlock(InterpreterContext* ctx, int32_t index, int32_t cells, uint32_t magic,
                    int32_t serial) {
  // The cell count must match exactly, and the test for at least one cell guarantees the eight
  // bytes that are read next.
  if (cells < 1 || BuiltinBlockCells(ctx, index) != cells) return false;
  uint32_t stamp[2];
  std::memcpy(stamp, BlockBytes(ctx, index), sizeof stamp);
  return stamp[0] == magic && static_cast<int32_t>(stamp[1]) == serial;
}

Status AllocateXmlBlock(InterpreterContext* ctx, int64_t bytes, uint32_t magic, int32_t serial,
                        int32_t* index, int32_t* cells) {
  // The stamp alone takes eight bytes, so a smaller block could not hold it.
  if (bytes < 8) return kErrVarOverflow;
  // Bytes are rounded up to whole cells of 8, so 2084 bytes become 261 cells. The count handed
  // back is read from the block itself, because IsLiveXmlBlock later compares it for equality.
  Status status = AllocateBuiltinBlock(ctx, (bytes + 7) / 8, index);
  if (status != 0) return status;
  *cells = BuiltinBlockCells(ctx, *index);
  const uint32_t stamp[2] = {magic, static_cast<uint32_t>(serial)};
  std::memcpy(BlockBytes(ctx, *index), stamp, sizeof stamp);
  return kOk;
}

Status GetXmlDocumentTable(InterpreterContext* ctx, XmlDocumentTable** table) {
  void* payload = nullptr;
  const Status status = GetNamedDataBlock(ctx, kDocumentTableName,
                                          static_cast<int32_t>(sizeof(XmlDocumentTable)), &payload);
  if (status != 0) return status;
  *table = static_cast<XmlDocumentTable*>(payload);
  return kOk;
}

Status PushAttributeStruct(InterpreterContext* ctx, const char16_t* name, KeyId nameKey,
                           KeyId valueKey) {
  // Each string is pushed above the structure and then taken into it as a field, so the structure
  // is on top again before the next string. After an error the remaining steps are skipped and the
  // code of the first failure is returned.
  Status status = PushEmptyStruct(ctx);
  if (status == 0) status = PushStringFromWide(ctx, XmlStringLength(name), name);
  if (status == 0) status = AddStructField(ctx, nameKey);
  const char16_t* value = SkipXmlString(name);
  if (status == 0) status = PushStringFromWide(ctx, XmlStringLength(value), value);
  if (status == 0) status = AddStructField(ctx, valueKey);
  return status;
}

Status ReadXmlDescriptor(InterpreterContext* ctx, int position, int32_t* fd) {
  // Text and logical values are turned away before the integer conversion is tried, and a wrong
  // type found by that conversion gets the same error code. Other errors pass through unchanged.
  if (IsCharArg(ctx, position) || IsLogicalArg(ctx, position)) return kErrWrongArgType;
  const Status status = GetIntegerArg(ctx, position, false, fd);
  return status == kErrWrongType ? kErrWrongArgType : status;
}

Status RaiseXmlError(InterpreterContext* ctx, XmlErrorCode xmlCode) {
  return RaiseErrorWithIdentifier(ctx, "xml:sax", -1, XmlErrorMessage(nullptr, xmlCode), -1);
}

// The slot and serial are stored as given, so the caller must take them from a slot it has just
// filled or checked.
Status PushDomNode(InterpreterContext* ctx, ClassId domNodeClass, int32_t slot, int32_t serial,
                   const DomNodeLocation& location) {
  void* data = nullptr;
  const Status status = AllocTypedBlock(ctx, sizeof(DomNodeRef), domNodeClass, &data);
  if (status != 0) return status;
  const DomNodeRef ref = {slot, serial, location};
  std::memcpy(data, &ref, sizeof ref);
  return kOk;
}

void ReleaseXmlDocument(InterpreterContext* ctx, XmlDocumentSlot* slot) {
  // A block that no longer carries this slot's serial may belong to something else by now, so it
  // is left alone and just the slot is freed. Clearing inUse makes every remaining node value of
  // the document invalid.
  if (SlotIsLive(ctx, *slot)) FreeBuiltinBlock(ctx, slot->heapBlock);
  slot->inUse = 0;
}

Status OpenXmlDocument(InterpreterContext* ctx, bool fromFile, int32_t fileOffsetBase) {
  XmlDocumentTable* table = nullptr;
  Status status = GetXmlDocumentTable(ctx, &table);
  if (status != 0) return status;
  // The table is fetched before the argument is looked at, because creating it can move the data
  // stack.
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  int32_t n = 0, unitSize = 0;
  void* data = nullptr;
  status = GetIntegerArrayArg(ctx, 0, nullptr, nullptr, &n, &unitSize, nullptr, &data);
  if (status != 0 || unitSize != 2) return kErrWrongArgType;

  XmlDocumentSlot* slot = nullptr;
  // The loop visits all 32 slots even after finding a free one, so stale slots are cleaned up on
  // each open and the lowest free slot is taken.
  for (XmlDocumentSlot& s : table->slots) {
    // A slot whose block is gone (the heap was swept) is free again.
    if (s.inUse && !SlotIsLive(ctx, s)) s.inUse = 0;
    if (!s.inUse && slot == nullptr) slot = &s;
  }
  if (slot == nullptr) {
    return RaiseErrorWithIdentifier(ctx, "dom:tooManyDoc", -1, "Too many opened XML documents", -1);
  }
  // A text of 1000 units gets an area of max(1024, 2004) = 2004 units and a block of 16 + 2 * 3004
  // = 6024 bytes.
  const int64_t areaUnits = std::max(kMinimumAreaUnits, 2 * int64_t{n} + 4);
  const int64_t bytes = int64_t{sizeof(DocumentBlockHeader)} + 2 * (int64_t{n} + areaUnits);
  if (bytes > kMaxDocumentBlockBytes) return kErrVarOverflow;
  const int32_t serial = table->documentSerial;
  int32_t index = 0, cells = 0;
  status = AllocateXmlBlock(ctx, bytes, kDocumentMagic, serial, &index, &cells);
  if (status != 0) return status;
  const DocumentBlockHeader header = {kDocumentMagic, serial, n, static_cast<int32_t>(areaUnits)};
  uint8_t* block = BlockBytes(ctx, index);
  std::memcpy(block, &header, sizeof header);
  std::memcpy(block + sizeof header, data, static_cast<size_t>(n) * 2);

  // The increment is done unsigned because signed overflow is undefined. A new serial for each
  // document is what makes old nodes fail once their slot is reused.
  table->documentSerial = static_cast<int32_t>(static_cast<uint32_t>(serial) + 1);
  *slot = XmlDocumentSlot{1,
                          static_cast<uint8_t>(fromFile ? 1 : 0),
                          static_cast<uint8_t>(IsRunningRestricted(ctx) ? 1 : 0),
                          0,
                          serial,
                          index,
                          cells,
                          fileOffsetBase};
  const int32_t slotIndex = static_cast<int32_t>(slot - table->slots);
  status = PushDomNode(ctx, RunningBuiltinClass(ctx), slotIndex, serial, kDomDocumentLocation);
  // Without a node value nobody could ever release the document, so a failed push gives the block
  // and the slot back.
  if (status != 0) {
    ReleaseXmlDocument(ctx, slot);
    return status;
  }
  return DropBelowResults(ctx, 1, 1);
}

Status GetDomNodeArgument(InterpreterContext* ctx, int position, int32_t runningKind,
                          DomNodeRef* ref, XmlDocumentSlot** slot) {
  XmlDocumentTable* table = nullptr;
  Status status = GetXmlDocumentTable(ctx, &table);
  if (status != 0) return status;
  int32_t bytes = 0, kind = 0;
  void* data = nullptr;
  if (GetTypedBlockArg(ctx, position, &bytes, &kind, &data) != 0 ||
      kind != XmlClassId(ctx, runningKind, kDomNodeKind) || bytes < int32_t{sizeof *ref}) {
    return kErrWrongArgType;
  }
  std::memcpy(ref, data, sizeof *ref);
  if (ref->slot < 0 || ref->slot >= kXmlDocumentSlots) return RaiseInvalidNode(ctx);
  XmlDocumentSlot& s = table->slots[ref->slot];
  // A free slot or another serial means that the document of this node was released, even if a new
  // document now occupies the slot.
  if (!s.inUse || s.serial != ref->serial) return RaiseInvalidNode(ctx);
  if (!SlotIsLive(ctx, s)) {
    s.inUse = 0;
    return RaiseInvalidNode(ctx);
  }
  if (!LocationFits(ref->location, ReadHeader(ctx, s.heapBlock).length)) {
    return RaiseInvalidNode(ctx);
  }
  *slot = &s;
  return kOk;
}

void PrepareDomQuery(InterpreterContext* ctx, const XmlDocumentSlot& slot, DomQueryParser* q) {
  const DocumentBlockHeader h = ReadHeader(ctx, slot.heapBlock);
  auto* text = reinterpret_cast<char16_t*>(BlockBytes(ctx, slot.heapBlock) + sizeof h);
  // The parser receives the units behind the text as its work area, so parsing never writes over
  // the text. The pointers set here lead into the heap block and must be prepared afresh for each
  // builtin call.
  XmlDomParserInit(h.areaUnits, q, text + h.length);
  q->documentText = text;
  q->documentLength = h.length;
}

}  // namespace kx
