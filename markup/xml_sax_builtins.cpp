// Reading XML from a file descriptor: the SAX parser objects (saxnew,
// saxnext and their queries), xmlimport, and the chunked UTF-8 reader both
// use, which decodes small reads of the stream straight into the parse
// buffer so that a document of any size is processed event by event.
//
// A SAX parser is one variable-heap block: a record of plain state (the
// parser's fields with every pointer cleared, the raw byte buffer) and a
// fixed parse area. Each call builds a parser on the C stack from it, sets
// every pointer again, steps, and stores the state back; the block never
// holds an address. The object value carries the block's index and the
// parser's serial number, so a released parser is refused.
#include <cstring>

#include "engine/core/builtin_api.h"
#include "markup/xml_builtins.h"
#include "markup/xml_documents.h"

namespace kx {

namespace {

constexpr uint32_t kSaxMagic = 0x58415358u;  // "XSAX"
constexpr int32_t kSaxRawBytes = 256;
constexpr int32_t kSaxBufferUnits = 4096;  // text buffer, and attribute buffer
constexpr int32_t kImportRawBytes = 1024;

// --- the chunked reader ------------------------------------------------------------------------

// A raw byte buffer over a stream and where it stands.
struct RawStream {
  int32_t count;     // bytes held
  int32_t position;  // bytes decoded
  int32_t bomBytes;  // a byte-order mark dropped at the start of the stream
  uint8_t started;   // the stream's first bytes have been read
  uint8_t pad[3];
};

struct ChunkedReader {
  InterpreterContext* ctx;
  int32_t fd;
  RawStream* stream;
  uint8_t* raw;
  int32_t rawCapacity;
};

// Refills the raw buffer with one read after moving what is left to its
// front; false at the end of the stream. *status: kXmlReadError for a
// failed read.
bool RefillRaw(ChunkedReader* r, XmlErrorCode* status) {
  RawStream* s = r->stream;
  const int32_t left = s->count - s->position;
  std::memmove(r->raw, r->raw + s->position, static_cast<size_t>(left));
  s->count = left;
  s->position = 0;
  int32_t got = 0;
  const Status read = StreamRead(r->ctx, r->fd, reinterpret_cast<char*>(r->raw) + s->count,
                                 r->rawCapacity - s->count, false, &got);
  if (read == kErrEof || (read == 0 && got <= 0)) return false;
  if (read != 0) {
    *status = kXmlReadError;
    return false;
  }
  s->count += got;
  if (!s->started && s->count >= 3) {
    s->started = 1;
    if (r->raw[0] == 0xEF && r->raw[1] == 0xBB && r->raw[2] == 0xBF) {
      s->position = 3;
      s->bomBytes = 3;
    }
  }
  return true;
}

XmlErrorCode ReadChunked(char16_t* destination, int32_t maxUnits, int32_t* count, int32_t* limit,
                         void* readData) {
  auto* r = static_cast<ChunkedReader*>(readData);
  RawStream* s = r->stream;
  int32_t room = maxUnits;
  if (limit != nullptr && *limit < room) room = *limit;
  int32_t delivered = 0;
  *count = 0;
  if (room < 2) return kXmlOk;
  XmlErrorCode status = kXmlOk;
  while (room - delivered >= 2) {
    char16_t units[2];
    bool cut = false;
    const int n = XmlDecodeUtf8Char(r->raw, s->count, &s->position, units, &cut);
    if (n > 0) {
      destination[delivered++] = units[0];
      if (n == 2) destination[delivered++] = units[1];
      continue;
    }
    if (!cut && s->position < s->count) continue;  // an invalid byte, skipped
    if (!RefillRaw(r, &status)) break;
  }
  if (status != kXmlOk) return status;
  *count = delivered;
  if (limit != nullptr) *limit -= delivered;
  return delivered == 0 ? kXmlEndOfFile : kXmlOk;
}

// --- arguments ---------------------------------------------------------------------------------

// Takes the boolean named argument `name` out of the arguments, if given.
Status TakeBooleanOption(InterpreterContext* ctx, int* n, const char* name, bool* value) {
  const int position = FindNamedArg(ctx, *n, LookupKey(ctx, name, -1));
  if (position < 0) return kOk;
  const Status status = GetBooleanArg(ctx, position, value);
  if (status != 0) return status;
  const Status dropped = DropBelowResults(ctx, position, 2);
  if (dropped != 0) return dropped;
  *n -= 2;
  return kOk;
}

// The descriptor, the first of `positional` arguments, which must be one
// integer.
Status ReadDescriptor(InterpreterContext* ctx, int positional, int position, int32_t* fd) {
  if (positional > 1) return kErrTooManyArgin;
  if (positional < 1) return kErrTooFewArgin;
  return ReadXmlDescriptor(ctx, position, fd);
}

KeyId Intern(InterpreterContext* ctx, const char* name, Status* status) {
  KeyId key = 0;
  if (*status == 0) *status = InternKey(ctx, name, -1, kXmlKeyLimit, &key);
  return key;
}

// Pushes the structure array of an element's attributes {name, value};
// with a filter only the attributes whose full name is one of its
// comma-separated entries.
Status PushAttributeArray(InterpreterContext* ctx, const char16_t* list, KeyId nameKey,
                          KeyId valueKey, const char16_t* filter, int32_t filterLength) {
  Status status = PushEmptyList(ctx);
  for (const char16_t* a = list; status == 0 && *a != 0; a = SkipXmlString(SkipXmlString(a))) {
    if (filter != nullptr) {
      const int32_t length = XmlStringLength(a);
      bool kept = false;
      for (int32_t begin = 0; begin <= filterLength && !kept;) {
        int32_t end = begin;
        while (end < filterLength && filter[end] != ',') ++end;
        kept = end - begin == length &&
               std::memcmp(filter + begin, a, static_cast<size_t>(length) * 2) == 0;
        begin = end + 1;
      }
      if (!kept) continue;
    }
    status = PushAttributeStruct(ctx, a, nameKey, valueKey);
    if (status == 0) status = AppendToList(ctx);
  }
  if (status == 0) status = StructListToStructArray(ctx);
  return status;
}

// --- SAX parser objects ------------------------------------------------------------------------

// The stored state of a SAX parser, at the start of its heap block; the
// parse area follows it.
struct SaxRecord {
  uint32_t magic;
  int32_t serial;
  int32_t fd;
  RawStream stream;
  uint8_t raw[kSaxRawBytes];
  XmlParser parser;  // every pointer field null while stored
};

constexpr int64_t kSaxBlockBytes = int64_t{sizeof(SaxRecord)} + 2 * 2 * int64_t{kSaxBufferUnits};
static_assert(kSaxBlockBytes >= 1420);

// The data of a SAX parser value.
struct SaxParserRef {
  int32_t heapBlock;
  int32_t serial;
  int32_t cells;
};

SaxRecord* RecordAt(InterpreterContext* ctx, int32_t index) {
  return reinterpret_cast<SaxRecord*>(BuiltinBlockData(ctx, index));
}

char16_t* ParseArea(SaxRecord* record) { return reinterpret_cast<char16_t*>(record + 1); }

// Whether a stored parser's positions lie inside its buffers (a block that
// came back from a saved image is not trusted).
bool IsSaneRecord(const SaxRecord& r) {
  const XmlParser& p = r.parser;
  return r.stream.count >= 0 && r.stream.count <= kSaxRawBytes && r.stream.position >= 0 &&
         r.stream.position <= r.stream.count && p.count >= 0 && p.count <= kSaxBufferUnits &&
         p.start >= 0 && p.start <= p.count && p.decoded >= 0 && p.decoded <= p.count - p.start &&
         (!p.runPending || (p.scan >= p.start + p.decoded && p.scan <= p.count)) &&
         p.state >= kXmlBeforeDocument && p.state <= kXmlFinished;
}

// The parser of the value at position: kErrWrongArgType for another value,
// "xml:sax" with "Invalid SAX parser" for a released, stale or damaged one.
Status ReadSaxParser(InterpreterContext* ctx, int position, int32_t runningKind,
                     SaxParserRef* ref) {
  int32_t bytes = 0, kind = 0;
  void* data = nullptr;
  if (GetTypedBlockArg(ctx, position, &bytes, &kind, &data) != 0 ||
      kind != XmlClassId(ctx, runningKind, kSaxParserKind) || bytes < int32_t{sizeof *ref}) {
    return kErrWrongArgType;
  }
  std::memcpy(ref, data, sizeof *ref);
  if (!IsLiveXmlBlock(ctx, ref->heapBlock, ref->cells, kSaxMagic, ref->serial) ||
      int64_t{ref->cells} * 8 < kSaxBlockBytes || !IsSaneRecord(*RecordAt(ctx, ref->heapBlock))) {
    return RaiseErrorWithIdentifier(ctx, "xml:sax", -1, "Invalid SAX parser", -1);
  }
  return kOk;
}

// A parser reads its stream for whoever steps or releases it: restricted
// code may do so only with a parser of a stream it may read itself, so that
// it neither reads nor moves nor closes a trusted parser's place.
Status CheckParserStreamUse(InterpreterContext* ctx, const SaxParserRef& ref) {
  return CheckRestrictedStreamUse(ctx, RecordAt(ctx, ref.heapBlock)->fd, false);
}

// What the SAX callbacks need: the context, the keys of the event
// structures, and whether this step produced an event.
struct SaxEvents {
  InterpreterContext* ctx;
  KeyId event, tag, attr, text, name, value;
  bool ready;
  Status stackError;
};

SaxEvents* EventsOf(void* data) { return static_cast<SaxEvents*>(data); }

// Pushes {event: kind} and returns whether the callback may go on.
Status PushEventStart(SaxEvents* e, const char* kind) {
  Status status = PushEmptyStruct(e->ctx);
  if (status == 0) status = PushStringFromBytes(e->ctx, -1, kind);
  if (status == 0) status = AddStructField(e->ctx, e->event);
  return status;
}

bool FinishEvent(SaxEvents* e, Status status) {
  e->ready = true;
  if (status != 0) e->stackError = status;
  return status == 0;
}

bool SaxDocumentBegin(void* data) {
  return FinishEvent(EventsOf(data), PushEventStart(EventsOf(data), "docBegin"));
}

bool SaxDocumentEnd(void* data) {
  return FinishEvent(EventsOf(data), PushEventStart(EventsOf(data), "docEnd"));
}

bool SaxStartElement(const char16_t* name, int32_t length, const char16_t* attributes, bool isEmpty,
                     void* data) {
  SaxEvents* e = EventsOf(data);
  Status status = PushEventStart(e, isEmpty ? "elEmpty" : "elBegin");
  if (status == 0) status = PushStringFromWide(e->ctx, length, name);
  if (status == 0) status = AddStructField(e->ctx, e->tag);
  if (status == 0) status = PushAttributeArray(e->ctx, attributes, e->name, e->value, nullptr, 0);
  if (status == 0) status = AddStructField(e->ctx, e->attr);
  return FinishEvent(e, status);
}

bool SaxEndElement(const char16_t* name, int32_t length, bool isEmpty, void* data) {
  (void)isEmpty;
  SaxEvents* e = EventsOf(data);
  if (e->ready) return true;  // the empty-element tag reported itself
  Status status = PushEventStart(e, "elEnd");
  if (status == 0) status = PushStringFromWide(e->ctx, length, name);
  if (status == 0) status = AddStructField(e->ctx, e->tag);
  return FinishEvent(e, status);
}

bool SaxCharacters(const char16_t* text, int32_t length, void* data) {
  SaxEvents* e = EventsOf(data);
  Status status = PushEventStart(e, "text");
  if (status == 0) status = PushStringFromWide(e->ctx, length, text);
  if (status == 0) status = AddStructField(e->ctx, e->text);
  return FinishEvent(e, status);
}

// Sets every pointer of a stored parser for this call.
void AttachSaxParser(XmlParser* parser, SaxRecord* record, ChunkedReader* reader,
                     SaxEvents* events) {
  char16_t* area = ParseArea(record);
  parser->buffer = area;
  parser->capacity = kSaxBufferUnits;
  parser->attributes = area + kSaxBufferUnits;
  parser->attributeCapacity = kSaxBufferUnits;
  parser->entities = kHtmlEntityTable;
  parser->read = &ReadChunked;
  parser->readData = reader;
  parser->onDocumentBegin = &SaxDocumentBegin;
  parser->onDocumentEnd = &SaxDocumentEnd;
  parser->onStartElement = &SaxStartElement;
  parser->onEndElement = &SaxEndElement;
  parser->onCharacters = &SaxCharacters;
  parser->userData = events;
}

// Stores a parser's state with its pointers cleared.
void DetachSaxParser(const XmlParser& parser, SaxRecord* record) {
  XmlParser stored = parser;
  stored.read = nullptr;
  stored.readData = nullptr;
  stored.buffer = nullptr;
  stored.attributes = nullptr;
  stored.entities = nullptr;
  stored.onDocumentBegin = nullptr;
  stored.onDocumentEnd = nullptr;
  stored.onStartElement = nullptr;
  stored.onEndElement = nullptr;
  stored.onCharacters = nullptr;
  stored.userData = nullptr;
  record->parser = stored;
}

// --- xmlimport -----------------------------------------------------------------------------------

struct ImportTree {
  InterpreterContext* ctx;
  KeyId tag, attr, name, value, children;
  bool ignoreText;
  const char16_t* attrList;  // null: every attribute is kept
  int32_t attrListLength;
  int32_t open;  // elements whose structures are on the stack
  Status stackError;
};

ImportTree* TreeOf(void* data) { return static_cast<ImportTree*>(data); }

// Records a value-stack failure; whether the parse may go on.
bool Continue(ImportTree* t, Status status) {
  if (status != 0) t->stackError = status;
  return status == 0;
}

// Pushes the element's structure with tag and attr, then the list that
// collects its children, each above the reserved header of the record it
// becomes: closing the element moves none of what it holds, so an import
// costs the size of the tree whatever its depth.
bool XmlImportStartElement(const char16_t* name, int32_t length, const char16_t* attributes,
                           bool isEmpty, void* data) {
  (void)isEmpty;
  ImportTree* t = TreeOf(data);
  InterpreterContext* ctx = t->ctx;
  // A long import stops at an element for the break key.
  Status status = PollLongBuiltin(ctx);
  if (status == 0) status = ReserveRecordHeader(ctx);
  if (status == 0) status = PushEmptyStruct(ctx);
  if (status == 0) status = PushStringFromWide(ctx, length, name);
  if (status == 0) status = AddStructField(ctx, t->tag);
  if (status == 0) {
    status = PushAttributeArray(ctx, attributes, t->name, t->value, t->attrList, t->attrListLength);
  }
  if (status == 0) status = AddStructField(ctx, t->attr);
  if (status == 0) status = ReserveRecordHeader(ctx);
  if (status == 0) status = PushEmptyList(ctx);
  if (status == 0) ++t->open;
  return Continue(t, status);
}

bool XmlImportCharacters(const char16_t* text, int32_t length, void* data) {
  ImportTree* t = TreeOf(data);
  if (t->ignoreText) return true;
  Status status = PollLongBuiltin(t->ctx);
  if (status == 0) status = PushStringFromWide(t->ctx, length, text);
  if (status == 0) status = AppendToList(t->ctx);
  return Continue(t, status);
}

// Stores the children in the element and appends it to the enclosing list.
Status CloseImportedElement(ImportTree* t) {
  Status status = AppendOverReservedHeader(t->ctx, t->children);
  if (status == 0) status = AppendOverReservedHeader(t->ctx, 0);
  if (status == 0) --t->open;
  return status;
}

bool XmlImportEndElement(const char16_t* name, int32_t length, bool isEmpty, void* data) {
  (void)name;
  (void)length;
  (void)isEmpty;
  ImportTree* t = TreeOf(data);
  if (t->open == 0) return true;  // an end tag without its start
  Status status = PollLongBuiltin(t->ctx);
  if (status == 0) status = CloseImportedElement(t);
  return Continue(t, status);
}

// Reads the document from fd into a list of its elements pushed on top,
// with the parser's text and attribute buffers in the units at area. The
// status of the stack; *parse receives the parser's.
Status ImportInPlace(ImportTree* t, int32_t fd, char16_t* area, int32_t units,
                     XmlErrorCode* parse) {
  Status status = PushEmptyList(t->ctx);
  if (status != 0) return status;
  uint8_t raw[kImportRawBytes];
  RawStream stream{};
  ChunkedReader reader{t->ctx, fd, &stream, raw, kImportRawBytes};
  XmlParser parser;
  XmlParserInit(&parser);
  parser.read = &ReadChunked;
  parser.readData = &reader;
  parser.buffer = area;
  parser.capacity = units / 2;
  parser.attributes = area + units / 2;
  parser.attributeCapacity = units - units / 2;
  parser.onStartElement = &XmlImportStartElement;
  parser.onEndElement = &XmlImportEndElement;
  parser.onCharacters = &XmlImportCharacters;
  parser.userData = t;
  *parse = XmlParseAll(&parser);
  if (t->stackError != 0) return t->stackError;
  if (*parse != kXmlOk) return kOk;
  // Elements still open at the end of the input close there.
  while (t->open > 0) {
    status = CloseImportedElement(t);
    if (status != 0) return status;
  }
  return kOk;
}

}  // namespace

// --- SAX builtins ------------------------------------------------------------------------------

Status saxnew(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin < 0) return kErrBadArg;
  XmlDocumentTable* table = nullptr;
  Status status = GetXmlDocumentTable(ctx, &table);
  if (status != 0) return status;
  int n = nargin;
  bool trim = false, html = false;
  status = TakeBooleanOption(ctx, &n, "Trim", &trim);
  if (status == 0) status = TakeBooleanOption(ctx, &n, "HTML", &html);
  if (status == 0 && CountNamedArgs(ctx, n) > 0) status = kErrUnknownNamedArg;
  int32_t fd = 0;
  if (status == 0) status = ReadDescriptor(ctx, n, ArgsOf(ctx, n).At(0), &fd);
  if (status != 0) return status;
  const int32_t serial = table->parserSerial;
  int32_t index = 0, cells = 0;
  status = AllocateXmlBlock(ctx, kSaxBlockBytes, kSaxMagic, serial, &index, &cells);
  if (status != 0) return status;
  table->parserSerial = static_cast<int32_t>(static_cast<uint32_t>(serial) + 1);
  SaxRecord* record = RecordAt(ctx, index);
  record->fd = fd;
  record->stream = RawStream{};
  XmlParserInit(&record->parser);
  record->parser.skipBlanks = trim ? 1 : 0;
  record->parser.htmlMode = html ? 1 : 0;
  void* data = nullptr;
  status = AllocClassBlock(ctx, sizeof(SaxParserRef), &data);
  if (status != 0) {
    FreeBuiltinBlock(ctx, index);
    return status;
  }
  const SaxParserRef ref = {index, serial, cells};
  std::memcpy(data, &ref, sizeof ref);
  return DropBelowResults(ctx, 1, n);
}

Status SaxParserDisp(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  int32_t kind = 0;
  if (GetTypedBlockArg(ctx, 0, nullptr, &kind, nullptr) != 0 ||
      kind != XmlClassId(ctx, kSaxParserKind, kSaxParserKind)) {
    return kErrWrongArgType;
  }
  Status status = StreamWrite(ctx, kStdoutDescriptor, "SAX parser", -1);
  if (status == 0) status = StreamWriteNewline(ctx, kStdoutDescriptor);
  if (status != 0) return status;
  PopValues(ctx, 1);
  return kOk;
}

Status saxnext(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  SaxParserRef ref;
  Status status = ReadSaxParser(ctx, 0, kSaxParserKind, &ref);
  if (status == 0) status = CheckParserStreamUse(ctx, ref);
  if (status != 0) return status;
  SaxEvents events{ctx, 0, 0, 0, 0, 0, 0, false, kOk};
  events.event = Intern(ctx, "event", &status);
  events.tag = Intern(ctx, "tag", &status);
  events.attr = Intern(ctx, "attr", &status);
  events.text = Intern(ctx, "text", &status);
  events.name = Intern(ctx, "name", &status);
  events.value = Intern(ctx, "value", &status);
  if (status != 0) return status;
  // The heap does not move during the call: the record stays where it is.
  SaxRecord* record = RecordAt(ctx, ref.heapBlock);
  ChunkedReader reader{ctx, record->fd, &record->stream, record->raw, kSaxRawBytes};
  XmlParser parser = record->parser;
  AttachSaxParser(&parser, record, &reader, &events);
  XmlErrorCode parse = kXmlOk;
  while (!events.ready && parse == kXmlOk) parse = XmlParseStep(&parser);
  DetachSaxParser(parser, record);
  if (events.stackError != 0) return events.stackError;
  if (parse != kXmlOk) return RaiseXmlError(ctx, parse);
  return DropBelowResults(ctx, 1, 1);
}

Status saxcurrentline(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  SaxParserRef ref;
  Status status = ReadSaxParser(ctx, 0, kSaxParserKind, &ref);
  if (status == 0) status = PushRealScalar(ctx, RecordAt(ctx, ref.heapBlock)->parser.line);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status saxcurrentpos(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  SaxParserRef ref;
  Status status = ReadSaxParser(ctx, 0, kSaxParserKind, &ref);
  if (status != 0) return status;
  const SaxRecord* record = RecordAt(ctx, ref.heapBlock);
  status =
      PushRealScalar(ctx, static_cast<double>(record->parser.byteOffset) + record->stream.bomBytes);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status saxrelease(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin != 1) return kErrTooManyArgin;
  SaxParserRef ref;
  Status status = ReadSaxParser(ctx, 0, kSaxParserKind, &ref);
  if (status == 0) status = CheckParserStreamUse(ctx, ref);
  if (status != 0) return status;
  RecordAt(ctx, ref.heapBlock)->magic = 0;
  FreeBuiltinBlock(ctx, ref.heapBlock);
  PopValues(ctx, 1);
  return kOk;
}

// --- xmlimport -----------------------------------------------------------------------------------

Status xmlimport(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  ImportTree tree{ctx, 0, 0, 0, 0, 0, false, nullptr, 0, 0, kOk};
  int options = 0;
  const int ignorePosition = FindNamedArg(ctx, nargin, LookupKey(ctx, "IgnoreText", -1));
  if (ignorePosition >= 0) {
    status = GetBooleanArg(ctx, ignorePosition, &tree.ignoreText);
    if (status != 0) return status;
    ++options;
  }
  const int listPosition = FindNamedArg(ctx, nargin, LookupKey(ctx, "AttrList", -1));
  if (listPosition >= 0) {
    int32_t unitSize = 0;
    void* units = nullptr;
    if (!IsCharArg(ctx, listPosition) ||
        GetIntegerArrayArg(ctx, listPosition, nullptr, nullptr, &tree.attrListLength, &unitSize,
                           nullptr, &units) != 0 ||
        unitSize != 2) {
      return kErrWrongArgType;
    }
    tree.attrList = static_cast<const char16_t*>(units);
    ++options;
  }
  if (CountNamedArgs(ctx, nargin) > options) return kErrUnknownNamedArg;
  int32_t fd = 0;
  const int positionalCount = nargin - 2 * options;
  status = ReadDescriptor(ctx, positionalCount, ArgsOf(ctx, nargin).At(0), &fd);
  if (status != 0) return status;
  tree.tag = Intern(ctx, "tag", &status);
  tree.attr = Intern(ctx, "attr", &status);
  tree.name = Intern(ctx, "name", &status);
  tree.value = Intern(ctx, "value", &status);
  tree.children = Intern(ctx, "children", &status);
  if (status != 0) return status;

  // The parser's buffers, and a copy of the AttrList text, take the far
  // half of the free data space, out of the tree's way: the arguments go
  // first and the tree is built where it stays.
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx, &freeBytes, nullptr);
  const auto scratchCells = static_cast<int32_t>(freeBytes / 8 / 2);
  double* scratch = nullptr;
  status = ReserveScratch(ctx, scratchCells, &scratch);
  if (status != 0) return status;
  auto* area = reinterpret_cast<char16_t*>(scratch);
  int64_t units = int64_t{scratchCells} * 4;
  if (tree.attrList != nullptr) {
    if (tree.attrListLength > units / 2) return kErrDataOverflow;
    std::memcpy(area, tree.attrList, sizeof(char16_t) * static_cast<size_t>(tree.attrListLength));
    tree.attrList = area;
    area += tree.attrListLength;
    units -= tree.attrListLength;
  }
  if (units > INT32_MAX) units = INT32_MAX;
  PopValues(ctx, nargin);
  HoldScratch(ctx, scratchCells);
  XmlErrorCode parse = kXmlOk;
  status = ImportInPlace(&tree, fd, area, static_cast<int32_t>(units), &parse);
  ReleaseScratch(ctx, scratchCells);
  if (status == 0 && parse != kXmlOk) return RaiseXmlError(ctx, parse);
  return status;
}

}  // namespace kx
