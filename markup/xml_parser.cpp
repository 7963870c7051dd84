// The XML pull parser: buffer management, the recognition of one item per
// step, in-place decoding of text runs, entity references, the two readers
// over texts in memory and the attribute-list helpers.
//
// The unconsumed input is buffer[start, count). Items are consumed by
// advancing start; the rest moves to the front only when a read needs room,
// so a step costs the size of its item, not of the buffer. A text run is
// decoded in place: its decoded units sit at buffer[start, start + decoded)
// and its undecoded rest begins at scan. Items that the buffered text does
// not hold completely are left untouched and the step waits for input;
// when the buffer is full a tag fails with kXmlIncompleteTag, a text run is
// reported in pieces and a comment, processing instruction or declaration is passed
// over piecewise, so no step waits for what can never arrive.
#include "markup/xml_parser.h"

#include <algorithm>
#include <cstring>

#include "engine/core/builtin_api.h"

namespace kx {

const XmlEntity kHtmlEntityTable[] = {
    {"&nbsp;", "\xC2\xA0"},   {"&iexcl;", "\xC2\xA1"},  {"&cent;", "\xC2\xA2"},
    {"&pound;", "\xC2\xA3"},  {"&curren;", "\xC2\xA4"}, {"&yen;", "\xC2\xA5"},
    {"&brvbar;", "\xC2\xA6"}, {"&sect;", "\xC2\xA7"},   {"&uml;", "\xC2\xA8"},
    {"&copy;", "\xC2\xA9"},   {"&ordf;", "\xC2\xAA"},   {"&reg;", "\xC2\xAE"},
    {"&macr;", "\xC2\xAF"},   {"&deg;", "\xC2\xB0"},    {"&plusmn;", "\xC2\xB1"},
    {"&sup2;", "\xC2\xB2"},   {"&sup3;", "\xC2\xB3"},   {"&acute;", "\xC2\xB4"},
    {"&micro;", "\xC2\xB5"},  {"&middot;", "\xC2\xB7"}, {"&ordm;", "\xC2\xBA"},
    {"&Agrave;", "\xC3\x80"}, {"&Auml;", "\xC3\x84"},   {"&Aring;", "\xC3\x85"},
    {"&AElig;", "\xC3\x86"},  {"&Ccedil;", "\xC3\x87"}, {"&Egrave;", "\xC3\x88"},
    {"&Eacute;", "\xC3\x89"}, {"&Ecirc;", "\xC3\x8A"},  {"&Icirc;", "\xC3\x8E"},
    {"&Ntilde;", "\xC3\x91"}, {"&Ocirc;", "\xC3\x94"},  {"&Ouml;", "\xC3\x96"},
    {"&times;", "\xC3\x97"},  {"&Oslash;", "\xC3\x98"}, {"&Ugrave;", "\xC3\x99"},
    {"&Ucirc;", "\xC3\x9B"},  {"&Uuml;", "\xC3\x9C"},   {"&szlig;", "\xC3\x9F"},
    {"&agrave;", "\xC3\xA0"}, {"&aacute;", "\xC3\xA1"}, {"&acirc;", "\xC3\xA2"},
    {"&auml;", "\xC3\xA4"},   {"&aring;", "\xC3\xA5"},  {"&aelig;", "\xC3\xA6"},
    {"&ccedil;", "\xC3\xA7"}, {"&egrave;", "\xC3\xA8"}, {"&eacute;", "\xC3\xA9"},
    {"&ecirc;", "\xC3\xAA"},  {"&euml;", "\xC3\xAB"},   {"&icirc;", "\xC3\xAE"},
    {"&iuml;", "\xC3\xAF"},   {"&ntilde;", "\xC3\xB1"}, {"&ocirc;", "\xC3\xB4"},
    {"&ouml;", "\xC3\xB6"},   {"&divide;", "\xC3\xB7"}, {"&ugrave;", "\xC3\xB9"},
    {"&ucirc;", "\xC3\xBB"},  {"&uuml;", "\xC3\xBC"},   {nullptr, nullptr},
};

namespace {

const XmlEntity kPredefinedEntities[] = {
    {"&lt;", "<"},    {"&amp;", "&"},  {"&gt;", ">"},
    {"&quot;", "\""}, {"&apos;", "'"}, {nullptr, nullptr},
};

// Units a step asks a reader for at least, and the units of unconsumed
// input below which a step reads before parsing.
constexpr int32_t kReadChunk = 4096;
constexpr int32_t kReadAhead = 1024;
constexpr int32_t kMinimumCapacity = 8;

// What a comment, processing instruction or declaration is while the
// parser passes over it (skipKind).
enum SkipKind : uint8_t { kSkipNone = 0, kSkipComment, kSkipInstruction, kSkipDeclaration };

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameStart(char16_t c) { return IsLetter(c) || c == '_'; }
bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool IsAttributeNameChar(char16_t c) { return IsNameChar(c) || c == ':'; }
char16_t LowerAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int32_t AddSaturated(int32_t a, int64_t b) {
  const int64_t sum = int64_t{a} + b;
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// Line breaks among n units (CR, or LF not preceded by CR); the CR state
// carries across calls.
int32_t CountLineBreaks(const char16_t* units, int32_t n, uint8_t* lastCr) {
  int32_t lines = 0;
  bool cr = *lastCr != 0;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = units[i];
    if (c == '\r') {
      ++lines;
      cr = true;
    } else {
      if (c == '\n' && !cr) ++lines;
      cr = false;
    }
  }
  *lastCr = cr ? 1 : 0;
  return lines;
}

int32_t Pending(const XmlParser* p) { return p->count - p->start; }
bool BufferFull(const XmlParser* p) { return Pending(p) >= p->capacity - 1; }

// Consumes n units at the front of the unconsumed input.
void Consume(XmlParser* p, int32_t n) {
  const char16_t* units = p->buffer + p->start;
  p->offset = AddSaturated(p->offset, n);
  p->byteOffset = AddSaturated(p->byteOffset, Utf8LengthOfUnits(units, n));
  p->line = AddSaturated(p->line, CountLineBreaks(units, n, &p->lastCr));
  p->start += n;
  if (p->start == p->count) p->start = p->count = 0;
}

// Consumes the blanks at the front; they may go on in input not read yet.
void ConsumeFrontBlanks(XmlParser* p, bool ended) {
  int32_t i = p->start;
  while (i < p->count && IsBlank(p->buffer[i])) ++i;
  const bool reachedEnd = i == p->count;
  Consume(p, i - p->start);
  p->blankSkip = reachedEnd && !ended ? 1 : 0;
}

// Consumes an item of n units and, with skipBlanks, the blanks after it.
void ConsumeItem(XmlParser* p, int32_t n, bool ended) {
  Consume(p, n);
  if (p->skipBlanks) ConsumeFrontBlanks(p, ended);
}

// Moves the unconsumed input to the front of the buffer.
void Compact(XmlParser* p) {
  const int32_t pending = Pending(p);
  std::memmove(p->buffer, p->buffer + p->start, static_cast<size_t>(pending) * sizeof(char16_t));
  if (p->runPending) p->scan -= p->start;
  p->start = 0;
  p->count = pending;
}

// What the refill of one step found.
struct StepInput {
  bool readCalled = false;
  bool arrived = false;   // the reader delivered units
  bool ended = false;     // the reader signalled the end of the input
  bool consumed = false;  // the step consumed units before it had to wait
};

XmlErrorCode Refill(XmlParser* p, StepInput* in) {
  const int32_t pending = Pending(p);
  if (!p->mustRead && pending >= kReadAhead) return kXmlOk;
  if (p->start > 0 && (p->mustRead || p->capacity - p->count < (p->capacity - pending) / 2)) {
    Compact(p);
  }
  const int32_t room = p->capacity - p->count;
  if (room < 2) return kXmlOk;  // full: nothing can be read
  const int32_t ask = std::min(room, std::max(kReadChunk, pending));
  int32_t n = 0;
  const XmlErrorCode status = p->read(p->buffer + p->count, ask, &n, nullptr, p->readData);
  in->readCalled = true;
  p->mustRead = 0;
  if (status != kXmlOk && status != kXmlEndOfFile) return status;
  if (n < 0 || n > ask) return kXmlReadError;
  p->count += n;
  in->arrived = n > 0;
  in->ended = status == kXmlEndOfFile;
  return kXmlOk;
}

// An item is cut by the end of the buffered text: the step reads next time.
XmlErrorCode Wait(XmlParser* p, const StepInput& in) {
  p->mustRead = 1;
  if (in.arrived || in.consumed || !in.readCalled) return kXmlOk;
  return kXmlReadStall;
}

XmlErrorCode EndDocument(XmlParser* p) {
  p->state = kXmlAtDocumentEnd;
  if (p->onDocumentEnd != nullptr && !p->onDocumentEnd(p->userData)) {
    return kXmlEndDocumentRefused;
  }
  p->state = kXmlFinished;
  return kXmlOk;
}

bool StartsWith(const char16_t* units, int32_t available, const char* text) {
  for (int32_t i = 0; text[i] != 0; ++i) {
    if (i >= available || units[i] != static_cast<char16_t>(text[i])) return false;
  }
  return true;
}

// True when units[0, available) is a proper beginning of text.
bool IsCutPrefixOf(const char16_t* units, int32_t available, const char* text) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (available >= length) return false;
  for (int32_t i = 0; i < available; ++i) {
    if (units[i] != static_cast<char16_t>(text[i])) return false;
  }
  return true;
}

int32_t SkipBlanksFrom(const char16_t* b, int32_t i, int32_t end) {
  while (i < end && IsBlank(b[i])) ++i;
  return i;
}

// --- comments, processing instructions and declarations ----------------------------

// Finds the end of a comment, processing instruction or declaration whose
// content is scanned from index from: the index after it, or -1 when the
// buffered text cuts it (*safe then says how far it may be passed over
// without losing a terminator) or on an error (*status).
int32_t FindSkipEnd(const XmlParser* p, int kind, int32_t from, uint8_t* inQuotes, int32_t* safe,
                    XmlErrorCode* status) {
  const char16_t* b = p->buffer;
  const int32_t end = p->count;
  *status = kXmlOk;
  switch (kind) {
    case kSkipComment:
      for (int32_t i = from; i + 1 < end; ++i) {
        if (b[i] != '-' || b[i + 1] != '-') continue;
        if (i + 2 >= end) break;
        if (b[i + 2] == '>') return i + 3;
        if (!p->htmlMode) {
          *status = kXmlMalformedComment;
          return -1;
        }
      }
      *safe = std::max(p->start, end - 2);
      return -1;
    case kSkipInstruction:
      for (int32_t i = from; i + 1 < end; ++i) {
        if (b[i] == '?' && b[i + 1] == '>') return i + 2;
      }
      *safe = std::max(p->start, end - 1);
      return -1;
    default:
      for (int32_t i = from; i < end; ++i) {
        if (b[i] == '"') {
          *inQuotes = *inQuotes ? 0 : 1;
        } else if (b[i] == '>' && !*inQuotes) {
          return i + 1;
        }
      }
      *safe = end;
      return -1;
  }
}

// Passes over a comment, processing instruction or declaration that starts
// at the front (content scanned from `from`, or continued when skipKind is
// already set).
XmlErrorCode PassOver(XmlParser* p, int kind, int32_t from, const StepInput& in) {
  uint8_t inQuotes = p->skipKind != kSkipNone ? p->skipInQuotes : 0;
  int32_t safe = p->start;
  XmlErrorCode status = kXmlOk;
  const int32_t itemEnd = FindSkipEnd(p, kind, from, &inQuotes, &safe, &status);
  if (status != kXmlOk) return status;
  if (itemEnd >= 0) {
    p->skipKind = kSkipNone;
    ConsumeItem(p, itemEnd - p->start, in.ended);
    return kXmlOk;
  }
  if (in.ended) return kXmlReadStall;
  if (!BufferFull(p)) return Wait(p, in);
  // Longer than the buffer: pass over what is known to hold no terminator.
  if (safe <= p->start) return kXmlReadStall;
  p->skipKind = static_cast<uint8_t>(kind);
  p->skipInQuotes = inQuotes;
  Consume(p, safe - p->start);
  return kXmlOk;
}

// --- tags ------------------------------------------------------------------------------

enum class TagScan { kDone, kCut, kError, kText };

struct Tag {
  int32_t end = 0;  // index after '>'
  int32_t nameStart = 0;
  int32_t nameLength = 0;
  bool endTag = false;
  bool empty = false;
  XmlErrorCode status = kXmlOk;
};

TagScan TagError(Tag* t, XmlErrorCode status) {
  t->status = status;
  return TagScan::kError;
}

// Reads one attribute value at b[i] (after '=' and blanks) into the list.
TagScan ScanAttributeValue(XmlParser* p, int32_t* index, int32_t* used, Tag* t) {
  const char16_t* b = p->buffer;
  const int32_t end = p->count;
  char16_t* out = p->attributes;
  const int32_t capacity = p->attributeCapacity;
  int32_t i = *index;
  int32_t a = *used;
  const char16_t quote = b[i];
  if (quote == '"' || quote == '\'') {
    ++i;
    for (;;) {
      if (i >= end) return TagScan::kCut;
      const char16_t c = b[i];
      if (c == quote) {
        ++i;
        break;
      }
      if (int64_t{a} + 3 > capacity) return TagError(t, kXmlAttributesTooLong);
      if (c == 0) return TagError(t, kXmlBadTag);
      // CR LF and a lone CR are one line end; in XML every white-space
      // character written in the value (not a character reference) becomes
      // a blank, as attribute-value normalisation asks.
      if (c == '\r') {
        if (i + 1 >= end) return TagScan::kCut;
        i += b[i + 1] == '\n' ? 2 : 1;
        out[a++] = p->htmlMode ? '\n' : ' ';
        continue;
      }
      if ((c == '\n' || c == '\t') && !p->htmlMode) {
        out[a++] = ' ';
        ++i;
        continue;
      }
      if (c == '&' && !p->htmlMode) {
        const XmlErrorCode status = DecodeXmlEntity(p, b, end, &i, out, &a, capacity - 1);
        if (status == kXmlEndOfFile) return TagScan::kCut;
        if (status != kXmlOk) return TagError(t, status);
        continue;
      }
      out[a++] = c;
      ++i;
    }
  } else {
    if (!p->htmlMode) return TagError(t, kXmlAttributeWithoutValue);
    for (;; ++i) {
      if (i >= end) return TagScan::kCut;
      const char16_t c = b[i];
      if (IsBlank(c) || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`') {
        break;
      }
      if (int64_t{a} + 3 > capacity) return TagError(t, kXmlAttributesTooLong);
      if (c == 0) return TagError(t, kXmlBadTag);
      out[a++] = c;
    }
  }
  if (int64_t{a} + 1 > capacity) return TagError(t, kXmlAttributesTooLong);
  out[a++] = 0;
  *index = i;
  *used = a;
  return TagScan::kDone;
}

// Reads the attributes of a start tag from b[i] into the attribute buffer,
// up to the '>' or '/' that ends the list.
TagScan ScanAttributes(XmlParser* p, int32_t* index, Tag* t) {
  char16_t* b = p->buffer;
  const int32_t end = p->count;
  char16_t* out = p->attributes;
  const int32_t capacity = out != nullptr ? p->attributeCapacity : 0;
  int32_t i = *index;
  int32_t a = 0;
  for (;;) {
    if (i >= end) return TagScan::kCut;
    if (b[i] == '>' || b[i] == '/') break;
    if (!IsNameStart(b[i])) {
      if (!p->htmlMode) return TagError(t, kXmlBadAttributeName);
      while (i < end && (b[i] <= 0x20 || b[i] == 0xA0)) ++i;
      if (i >= end) return TagScan::kCut;
      if (IsNameStart(b[i])) continue;
      while (i < end && b[i] != '>') ++i;  // junk up to the end of the tag
      if (i >= end) return TagScan::kCut;
      break;
    }
    const int32_t nameStart = i;
    while (i < end && IsAttributeNameChar(b[i])) ++i;
    if (i >= end) return TagScan::kCut;
    const int32_t nameLength = i - nameStart;
    if (int64_t{a} + nameLength + 1 > capacity) return TagError(t, kXmlAttributesTooLong);
    const int32_t nameAt = a;
    for (int32_t k = 0; k < nameLength; ++k) {
      const char16_t c = b[nameStart + k];
      out[a++] = p->htmlMode ? LowerAscii(c) : c;
    }
    out[a++] = 0;
    i = SkipBlanksFrom(b, i, end);
    if (i >= end) return TagScan::kCut;
    if (b[i] != '=') {
      if (!p->htmlMode) return TagError(t, kXmlAttributeWithoutValue);
      // An HTML attribute without value has its own name as value.
      if (int64_t{a} + nameLength + 1 > capacity) return TagError(t, kXmlAttributesTooLong);
      std::memmove(out + a, out + nameAt, static_cast<size_t>(nameLength + 1) * sizeof(char16_t));
      a += nameLength + 1;
      continue;
    }
    i = SkipBlanksFrom(b, i + 1, end);
    if (i >= end) return TagScan::kCut;
    const TagScan value = ScanAttributeValue(p, &i, &a, t);
    if (value != TagScan::kDone) return value;
    i = SkipBlanksFrom(b, i, end);
  }
  if (int64_t{a} + 1 > capacity) return TagError(t, kXmlAttributesTooLong);
  out[a] = 0;
  *index = i;
  return TagScan::kDone;
}

TagScan ScanTag(XmlParser* p, Tag* t) {
  char16_t* b = p->buffer;
  const int32_t end = p->count;
  int32_t i = p->start + 1;
  if (b[i] == '/') {
    t->endTag = true;
    ++i;
  }
  if (i >= end) return TagScan::kCut;
  if (!IsNameStart(b[i])) {
    if (p->htmlMode) return TagScan::kText;
    return TagError(t, kXmlBadTag);
  }
  int32_t nameStart = i;
  while (i < end && IsNameChar(b[i])) ++i;
  if (i >= end) return TagScan::kCut;
  if (b[i] == ':') {  // one prefix, dropped
    nameStart = ++i;
    while (i < end && IsNameChar(b[i])) ++i;
    if (i >= end) return TagScan::kCut;
    if (i == nameStart) return TagError(t, kXmlBadTag);
  }
  t->nameStart = nameStart;
  t->nameLength = i - nameStart;
  if (p->htmlMode) {
    for (int32_t k = nameStart; k < i; ++k) b[k] = LowerAscii(b[k]);
  }
  i = SkipBlanksFrom(b, i, end);
  if (i >= end) return TagScan::kCut;
  if (t->endTag) {
    if (b[i] != '>') {
      if (!p->htmlMode) return TagError(t, kXmlBadTag);
      while (i < end && b[i] != '>') ++i;
      if (i >= end) return TagScan::kCut;
    }
    t->end = i + 1;
    return TagScan::kDone;
  }
  const TagScan attributes = ScanAttributes(p, &i, t);
  if (attributes != TagScan::kDone) return attributes;
  if (b[i] == '/') {
    i = SkipBlanksFrom(b, i + 1, end);
    if (i >= end) return TagScan::kCut;
    if (b[i] != '>') return TagError(t, kXmlBadTag);
    t->empty = true;
  }
  t->end = i + 1;
  return TagScan::kDone;
}

bool IsScriptName(const char16_t* name, int32_t length) {
  static const char kScript[] = "script";
  if (length != 6) return false;
  for (int32_t k = 0; k < 6; ++k) {
    if (LowerAscii(name[k]) != kScript[k]) return false;
  }
  return true;
}

// Reports a complete tag and consumes it.
XmlErrorCode ReportTag(XmlParser* p, const Tag& t, const StepInput& in) {
  const char16_t* name = p->buffer + t.nameStart;
  if (t.empty) {
    if (p->onStartElement != nullptr &&
        !p->onStartElement(name, t.nameLength, p->attributes, true, p->userData)) {
      return kXmlStartElementRefused;
    }
    if (p->onEndElement != nullptr && !p->onEndElement(name, t.nameLength, true, p->userData)) {
      return kXmlEndElementRefused;
    }
  } else if (!t.endTag) {
    if (p->onStartElement != nullptr &&
        !p->onStartElement(name, t.nameLength, p->attributes, false, p->userData)) {
      return kXmlStartElementRefused;
    }
    if (p->depth < INT32_MAX) ++p->depth;
    if (p->htmlMode && IsScriptName(name, t.nameLength)) p->inScript = 1;
  } else {
    if (p->depth > INT32_MIN) --p->depth;
    if (p->onEndElement != nullptr && !p->onEndElement(name, t.nameLength, false, p->userData)) {
      return kXmlEndElementRefused;
    }
  }
  ConsumeItem(p, t.end - p->start, in.ended);
  return kXmlOk;
}

// --- text --------------------------------------------------------------------------------

// Reports the decoded part of the pending text run (position fields still
// at its start during the callback) and consumes the run's raw units.
XmlErrorCode ReportRun(XmlParser* p) {
  if (p->decoded > 0 && p->onCharacters != nullptr &&
      !p->onCharacters(p->buffer + p->start, p->decoded, p->userData)) {
    return kXmlCharactersRefused;
  }
  const int32_t raw = p->scan - p->start;
  p->offset = AddSaturated(p->offset, raw);
  p->byteOffset = AddSaturated(p->byteOffset, p->runBytes);
  p->line = AddSaturated(p->line, p->runLines);
  p->lastCr = p->runLastCr;
  p->start = p->scan;
  if (p->start == p->count) p->start = p->count = 0;
  p->runPending = 0;
  p->decoded = 0;
  return kXmlOk;
}

// Why decoding stopped before the end of the buffered text.
enum class RunStop { kEnd, kRunEnds, kCut };

// Records raw units of the run that decoding passes over.
void PassRaw(XmlParser* p, const char16_t* units, int32_t n) {
  p->runBytes = AddSaturated(p->runBytes, Utf8LengthOfUnits(units, n));
  p->runLines = AddSaturated(p->runLines, CountLineBreaks(units, n, &p->runLastCr));
}

bool EndsTextRun(char16_t next, bool htmlMode) {
  if (IsLetter(next) || next == '_' || next == '/') return true;
  return !htmlMode && (next == '!' || next == '?');
}

// Copies one raw unit of a run to its decoded place, delivering a CR LF pair
// or a lone CR as one LF: the CR becomes the LF, and an LF right after a CR
// (runLastCr, which also spans the run's pieces) is dropped.
void CopyRunUnit(XmlParser* p, int32_t* i, int32_t* w) {
  char16_t* b = p->buffer;
  const char16_t c = b[*i];
  const bool afterCr = p->runLastCr != 0;
  PassRaw(p, b + *i, 1);
  ++*i;
  if (c == '\n' && afterCr) return;
  b[(*w)++] = c == '\r' ? u'\n' : c;
}

// Decodes the pending run in place from scan on, up to where it ends, the
// buffered text ends, or an item is cut. Errors come back in *status.
RunStop DecodeRun(XmlParser* p, bool ended, XmlErrorCode* status) {
  char16_t* b = p->buffer;
  const int32_t end = p->count;
  int32_t i = p->scan;
  int32_t w = p->start + p->decoded;
  RunStop stop = RunStop::kEnd;
  *status = kXmlOk;
  while (i < end) {
    if (p->inCdata) {
      while (i < end) {
        if (b[i] == ']') {
          if (i + 2 >= end) break;  // the closer may be cut
          if (b[i + 1] == ']' && b[i + 2] == '>') {
            PassRaw(p, b + i, 3);
            i += 3;
            p->inCdata = 0;
            break;
          }
        }
        CopyRunUnit(p, &i, &w);
      }
      if (p->inCdata) {
        stop = RunStop::kCut;
        break;
      }
      continue;
    }
    const char16_t c = b[i];
    if (c == '<') {
      if (i + 1 >= end && !ended) {
        stop = RunStop::kCut;  // decided when the next unit arrives
        break;
      }
      if (StartsWith(b + i, end - i, "<![CDATA[")) {
        PassRaw(p, b + i, 9);
        i += 9;
        p->inCdata = 1;
        continue;
      }
      if (i + 1 < end && IsCutPrefixOf(b + i, end - i, "<![CDATA[")) {
        if (ended) {
          *status = kXmlIncompleteCdata;
          return RunStop::kCut;
        }
        stop = RunStop::kCut;
        break;
      }
      // The run's first unit is text whatever follows it.
      if (i > p->start && i + 1 < end && EndsTextRun(b[i + 1], p->htmlMode)) {
        stop = RunStop::kRunEnds;
        break;
      }
      // HTML mode: a comment ends the run too, and is passed over as in XML.
      if (i > p->start && p->htmlMode && i + 1 < end && b[i + 1] == '!') {
        if (StartsWith(b + i, end - i, "<!--")) {
          stop = RunStop::kRunEnds;
          break;
        }
        if (!ended && IsCutPrefixOf(b + i, end - i, "<!--")) {
          stop = RunStop::kCut;
          break;
        }
      }
    } else if (c == '&') {
      char16_t replacement[16];
      int32_t r = i;
      int32_t n = 0;
      const XmlErrorCode decode = DecodeXmlEntity(p, b, end, &r, replacement, &n, 16);
      if (decode == kXmlEndOfFile && !ended) {
        stop = RunStop::kCut;
        break;
      }
      if (decode == kXmlOk) {
        if (w + n > r) {  // a replacement longer than its reference
          *status = kXmlTextTooLong;
          return RunStop::kCut;
        }
        PassRaw(p, b + i, r - i);
        std::memcpy(b + w, replacement, static_cast<size_t>(n) * sizeof(char16_t));
        w += n;
        i = r;
        continue;
      }
      if (!p->htmlMode) {
        *status = decode;
        return RunStop::kCut;
      }
      // HTML keeps a reference it cannot decode as it stands.
    } else if (IsHighSurrogate(c) && i + 1 < end && IsLowSurrogate(b[i + 1])) {
      PassRaw(p, b + i, 2);
      b[w++] = b[i++];
      b[w++] = b[i++];
      continue;
    }
    CopyRunUnit(p, &i, &w);
  }
  p->scan = i;
  p->decoded = w - p->start;
  return stop;
}

// Finds '</script' (any case) followed by blanks and '>' from index from;
// its index, or -1.
int32_t FindScriptEnd(const char16_t* b, int32_t from, int32_t end) {
  static const char kEndTag[] = "</script";
  for (int32_t i = from; i + 8 <= end; ++i) {
    if (b[i] != '<') continue;
    int32_t k = 0;
    while (k < 8 && LowerAscii(b[i + k]) == kEndTag[k]) ++k;
    if (k < 8) continue;
    const int32_t j = SkipBlanksFrom(b, i + 8, end);
    if (j < end && b[j] == '>') return i;
  }
  return -1;
}

// Reports n raw units of script content as one text and consumes them.
XmlErrorCode ReportRawText(XmlParser* p, int32_t n, bool always) {
  if ((always || n > 0) && p->onCharacters != nullptr &&
      !p->onCharacters(p->buffer + p->start, n, p->userData)) {
    return kXmlCharactersRefused;
  }
  Consume(p, n);
  return kXmlOk;
}

// HTML mode: the raw content of a script element.
XmlErrorCode ScriptStep(XmlParser* p, const StepInput& in) {
  const int32_t found = FindScriptEnd(p->buffer, p->start, p->count);
  if (found >= 0) {
    const XmlErrorCode status = ReportRawText(p, found - p->start, true);
    if (status == kXmlOk) p->inScript = 0;
    return status;
  }
  if (in.ended) return ReportRawText(p, Pending(p), false);
  if (!BufferFull(p)) return Wait(p, in);
  // Longer than the buffer: report it up to where an end tag may begin.
  int32_t keep = p->count;
  for (int32_t i = p->count - 1; i > p->start; --i) {
    if (p->buffer[i] == '<') {
      keep = i;
      break;
    }
  }
  if (keep <= p->start) return kXmlTextTooLong;
  return ReportRawText(p, keep - p->start, false);
}

XmlErrorCode TextStep(XmlParser* p, const StepInput& in) {
  if (!p->runPending) {
    p->runPending = 1;
    p->scan = p->start;
    p->decoded = 0;
    p->runBytes = 0;
    p->runLines = 0;
    p->runLastCr = p->lastCr;
  }
  XmlErrorCode status = kXmlOk;
  const RunStop stop = DecodeRun(p, in.ended, &status);
  if (status != kXmlOk) return status;
  if (stop == RunStop::kRunEnds) return ReportRun(p);
  if (in.ended) {
    if (p->inCdata) return kXmlIncompleteCdata;
    return ReportRun(p);
  }
  if (BufferFull(p)) {
    // Longer than the buffer: report what is decoded, the rest follows.
    if (p->decoded == 0) return kXmlTextTooLong;
    return ReportRun(p);
  }
  return Wait(p, in);
}

// --- markup --------------------------------------------------------------------------------

XmlErrorCode MarkupCut(XmlParser* p, const StepInput& in) {
  if (in.ended || BufferFull(p)) return kXmlIncompleteTag;
  return Wait(p, in);
}

// The front of the input is '<' and no text run is pending.
XmlErrorCode MarkupStep(XmlParser* p, const StepInput& in) {
  const char16_t* b = p->buffer + p->start;
  const int32_t available = Pending(p);
  if (available < 2) {
    if (in.ended) return kXmlReadStall;  // a lone '<'
    return MarkupCut(p, in);
  }
  if (b[1] == '?') return PassOver(p, kSkipInstruction, p->start + 2, in);
  if (b[1] == '!') {
    if (available < 3 || (b[2] == '-' && available < 4)) {
      if (in.ended) return TextStep(p, in);
      return Wait(p, in);
    }
    if (b[2] == '-' && b[3] == '-') return PassOver(p, kSkipComment, p->start + 4, in);
    if (IsNameChar(b[2])) return PassOver(p, kSkipDeclaration, p->start + 2, in);
    return TextStep(p, in);
  }
  Tag tag;
  switch (ScanTag(p, &tag)) {
    case TagScan::kDone: return ReportTag(p, tag, in);
    case TagScan::kCut: return MarkupCut(p, in);
    case TagScan::kText: return TextStep(p, in);
    default: return tag.status;
  }
}

}  // namespace

// --- the step ----------------------------------------------------------------------------------

void XmlParserInit(XmlParser* parser) {
  *parser = XmlParser{};
  parser->line = 1;
  parser->skipBlanks = 1;
}

void XmlParserReset(XmlParser* parser) {
  parser->count = 0;
  parser->decoded = 0;
  parser->offset = 0;
  parser->byteOffset = 0;
  parser->depth = 0;
  parser->line = 1;
  parser->state = kXmlBeforeDocument;
  parser->inScript = 0;
  parser->start = 0;
  parser->scan = 0;
  parser->runBytes = 0;
  parser->runLines = 0;
  parser->runPending = 0;
  parser->runLastCr = 0;
  parser->lastCr = 0;
  parser->inCdata = 0;
  parser->mustRead = 0;
  parser->blankSkip = 0;
  parser->skipKind = kSkipNone;
  parser->skipInQuotes = 0;
}

XmlErrorCode XmlParseStep(XmlParser* p) {
  if (p->read == nullptr) return kXmlNoReadCallback;
  // Items need a few units of room to be told apart; a smaller buffer
  // could never make progress.
  if (p->buffer == nullptr || p->capacity < kMinimumCapacity) return kXmlNoBuffer;
  switch (p->state) {
    case kXmlBeforeDocument:
      if (p->onDocumentBegin != nullptr && !p->onDocumentBegin(p->userData)) {
        return kXmlStartDocumentRefused;
      }
      p->state = kXmlInDocument;
      // Blanks before the first item go like blanks after a tag.
      p->blankSkip = p->skipBlanks && p->offset == 0 ? 1 : 0;
      return kXmlOk;
    case kXmlAtDocumentEnd: return EndDocument(p);
    case kXmlFinished: return kXmlEndOfDocument;
    case kXmlInDocument: break;
    default: return kXmlReadStall;
  }
  StepInput in;
  const XmlErrorCode status = Refill(p, &in);
  if (status != kXmlOk) return status;
  const bool itemPending = p->runPending || p->inCdata || p->skipKind != kSkipNone;
  if (p->blankSkip && !itemPending) {
    const int32_t before = p->offset;
    ConsumeFrontBlanks(p, in.ended);
    in.consumed = p->offset != before;
  }
  if (Pending(p) == 0 && !p->runPending) {
    if (!in.ended) return Wait(p, in);
    if (p->inCdata) return kXmlIncompleteCdata;
    if (p->skipKind != kSkipNone) return kXmlReadStall;
    return EndDocument(p);
  }
  if (p->skipKind != kSkipNone) return PassOver(p, p->skipKind, p->start, in);
  if (p->inScript && !p->runPending) return ScriptStep(p, in);
  if (!itemPending && p->buffer[p->start] == '<') return MarkupStep(p, in);
  return TextStep(p, in);
}

XmlErrorCode XmlParseAll(XmlParser* parser) {
  while (parser->state < kXmlFinished) {
    const XmlErrorCode status = XmlParseStep(parser);
    if (status != kXmlOk) return status;
  }
  return kXmlOk;
}

// --- entity references ---------------------------------------------------------------------------

namespace {

int DigitValue(char16_t c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The replacement of a whole reference (from '&' to ';') in a table.
const char* LookUpEntity(const XmlEntity* table, const char16_t* reference, int32_t length) {
  if (table == nullptr) return nullptr;
  for (const XmlEntity* row = table; row->name != nullptr; ++row) {
    int32_t k = 0;
    while (k < length && row->name[k] != 0 &&
           reference[k] == static_cast<char16_t>(static_cast<uint8_t>(row->name[k]))) {
      ++k;
    }
    if (k == length && row->name[k] == 0) return row->replacement;
  }
  return nullptr;
}

XmlErrorCode WriteUnits(const char16_t* units, int32_t n, char16_t* output, int32_t* writeIndex,
                        int32_t capacity) {
  if (int64_t{*writeIndex} + n > capacity) return kXmlAttributesTooLong;
  for (int32_t k = 0; k < n; ++k) output[(*writeIndex)++] = units[k];
  return kXmlOk;
}

XmlErrorCode DecodeNumericReference(const char16_t* text, int32_t end, int32_t* readIndex,
                                    char16_t* output, int32_t* writeIndex, int32_t capacity) {
  int32_t j = *readIndex + 2;  // after "&#"
  const bool hex = j < end && text[j] == 'x';
  if (hex) ++j;
  uint32_t value = 0;
  int32_t digits = 0;
  for (;; ++j) {
    if (j >= end) return kXmlEndOfFile;
    if (text[j] == ';') break;
    const int d = DigitValue(text[j], hex);
    if (d < 0) return kXmlInvalidLiteralEntity;
    if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    ++digits;
  }
  if (digits == 0 || value == 0) return kXmlInvalidLiteralEntity;
  char16_t units[2];
  int32_t n = 0;
  if (value < 0x10000) {
    if (value < 0xD800 || value > 0xDFFF) units[n++] = static_cast<char16_t>(value);
  } else if (value <= 0x10FFFF && (value & 0xFFFE) != 0xFFFE) {
    units[n++] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
    units[n++] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
  }
  const XmlErrorCode status = WriteUnits(units, n, output, writeIndex, capacity);
  if (status == kXmlOk) *readIndex = j + 1;
  return status;
}

}  // namespace

XmlErrorCode DecodeXmlEntity(const XmlParser* parser, const char16_t* text, int32_t end,
                             int32_t* readIndex, char16_t* output, int32_t* writeIndex,
                             int32_t outputCapacity) {
  const int32_t i = *readIndex;
  if (text[i] != '&') {
    const XmlErrorCode status = WriteUnits(text + i, 1, output, writeIndex, outputCapacity);
    if (status == kXmlOk) *readIndex = i + 1;
    return status;
  }
  if (end - i < 2) return kXmlEndOfFile;
  if (text[i + 1] == '#') {
    return DecodeNumericReference(text, end, readIndex, output, writeIndex, outputCapacity);
  }
  int32_t j = i + 1;
  for (; j < end && text[j] != ';'; ++j) {
    if (!IsNameChar(text[j])) return kXmlBadEntity;
  }
  if (j >= end) return kXmlEndOfFile;
  const int32_t length = j + 1 - i;
  const char* replacement =
      LookUpEntity(parser != nullptr ? parser->entities : nullptr, text + i, length);
  if (replacement == nullptr) replacement = LookUpEntity(kPredefinedEntities, text + i, length);
  if (replacement == nullptr) return kXmlUnknownEntity;
  const auto* bytes = reinterpret_cast<const uint8_t*>(replacement);
  const int32_t byteLength = static_cast<int32_t>(std::strlen(replacement));
  int32_t position = 0;
  int32_t w = *writeIndex;
  while (position < byteLength) {
    char16_t units[2];
    bool cut = false;
    const int n = XmlDecodeUtf8Char(bytes, byteLength, &position, units, &cut);
    if (cut) break;
    const XmlErrorCode status = WriteUnits(units, n, output, &w, outputCapacity);
    if (status != kXmlOk) return status;
  }
  *writeIndex = w;
  *readIndex = j + 1;
  return kXmlOk;
}

int XmlDecodeUtf8Char(const uint8_t* bytes, int32_t length, int32_t* position, char16_t* units,
                      bool* cut) {
  *cut = false;
  if (*position >= length) return 0;
  if (IsIncompleteUtf8Sequence(length, bytes, *position)) {
    *cut = true;
    return 0;
  }
  int at = *position;
  const int n = DecodeUtf8Char(length, bytes, units, &at);
  *position = at;
  return n;
}

int64_t Utf8LengthOfUnits(const char16_t* units, int32_t n) {
  int64_t bytes = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = units[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// --- readers -------------------------------------------------------------------------------------

XmlErrorCode XmlReadUtf8Text(char16_t* destination, int32_t maxUnits, int32_t* count,
                             int32_t* limit, void* readData) {
  auto* source = static_cast<XmlTextSource*>(readData);
  const auto* bytes = static_cast<const uint8_t*>(source->text);
  *count = 0;
  if (bytes == nullptr) return kXmlEndOfFile;
  if (source->length < 0) {
    size_t n = std::strlen(reinterpret_cast<const char*>(bytes));
    source->length = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  }
  const int32_t length = source->length;
  if (source->position == 0 && length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB &&
      bytes[2] == 0xBF) {
    source->position = 3;  // byte-order mark
  }
  int32_t room = maxUnits;
  if (limit != nullptr && *limit < room) room = *limit;
  int32_t delivered = 0;
  int32_t position = source->position;
  while (delivered < room && position < length) {
    const uint8_t b = bytes[position];
    if (b < 0x80) {
      destination[delivered++] = b;
      ++position;
      continue;
    }
    char16_t units[2];
    int at = position;
    const int n = DecodeUtf8Char(length, bytes, units, &at);
    if (n == 0) {  // invalid byte: dropped, and the read ends there
      position = at;
      if (delivered > 0) break;
      continue;
    }
    if (n > room - delivered) break;
    for (int k = 0; k < n; ++k) destination[delivered++] = units[k];
    position = at;
  }
  source->position = position;
  *count = delivered;
  if (limit != nullptr) *limit -= delivered;
  return delivered == 0 && position >= length ? kXmlEndOfFile : kXmlOk;
}

XmlErrorCode XmlReadUtf16Text(char16_t* destination, int32_t maxUnits, int32_t* count,
                              int32_t* limit, void* readData) {
  auto* source = static_cast<XmlTextSource*>(readData);
  *count = 0;
  if (source->text == nullptr || source->position >= source->length) return kXmlEndOfFile;
  int32_t n = std::min(maxUnits, source->length - source->position);
  if (limit != nullptr && *limit < n) n = *limit;
  if (n < 0) n = 0;
  std::memcpy(destination, static_cast<const char16_t*>(source->text) + source->position,
              static_cast<size_t>(n) * sizeof(char16_t));
  source->position += n;
  *count = n;
  if (limit != nullptr) *limit -= n;
  return kXmlOk;
}

// --- attribute lists -----------------------------------------------------------------------------

const char16_t* SkipXmlString(const char16_t* text) {
  while (*text != 0) ++text;
  return text + 1;
}

int32_t XmlStringLength(const char16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

namespace {

const char16_t* AfterPrefix(const char16_t* name) {
  for (const char16_t* c = name; *c != 0; ++c) {
    if (*c == ':') return c + 1;
  }
  return name;
}

}  // namespace

bool XmlNameEquals(const char16_t* name, const char* text, bool ignorePrefix) {
  const char16_t* n = ignorePrefix ? AfterPrefix(name) : name;
  int32_t k = 0;
  while (n[k] != 0 && text[k] != 0 &&
         n[k] == static_cast<char16_t>(static_cast<uint8_t>(text[k]))) {
    ++k;
  }
  return n[k] == 0 && text[k] == 0;
}

const char16_t* FindXmlAttribute(const char16_t* list, const char* name, bool ignorePrefix) {
  if (list == nullptr) return nullptr;
  for (const char16_t* a = list; *a != 0;) {
    const char16_t* value = SkipXmlString(a);
    if (XmlNameEquals(a, name, ignorePrefix)) return value;
    a = SkipXmlString(value);
  }
  return nullptr;
}

const char16_t* FindXmlAttributeN(const char16_t* list, const char16_t* name, int32_t length) {
  if (list == nullptr) return nullptr;
  for (const char16_t* a = list; *a != 0;) {
    const char16_t* value = SkipXmlString(a);
    const char16_t* n = AfterPrefix(a);
    if (XmlStringLength(n) == length &&
        std::memcmp(n, name, static_cast<size_t>(length) * sizeof(char16_t)) == 0) {
      return value;
    }
    a = SkipXmlString(value);
  }
  return nullptr;
}

int32_t CountXmlAttributes(const char16_t* list) {
  int32_t n = 0;
  if (list == nullptr) return 0;
  for (const char16_t* a = list; *a != 0; a = SkipXmlString(SkipXmlString(a))) ++n;
  return n;
}

int32_t XmlAttributeListLength(const char16_t* list) {
  const char16_t* a = list;
  while (*a != 0) a = SkipXmlString(SkipXmlString(a));
  return static_cast<int32_t>(a - list) + 1;
}

const char* XmlErrorMessage(const XmlParser* parser, XmlErrorCode code) {
  (void)parser;
  static const char* const kMessages[] = {
      "",
      "Parsing interrupted",
      "SAX start document interrupted",
      "SAX end document interrupted",
      "SAX start element interrupted",
      "SAX end element interrupted",
      "SAX characters interrupted",
      "No read callback",
      "No buffer",
      "Not enough memory for text",
      "Not enough memory for attribute",
      "Read error",
      "Timeout",
      "Incomplete XML tag",
      "Incomplete CDATA",
      "Bad XML tag",
      "Bad XML attribute name",
      "XML attribute without value",
      "Incomplete XML attribute",
      "Malformed XML comment",
      "Incomplete XML entity",
      "Unknown XML entity",
      "Invalid literal XML entity",
      "Bad XML entity",
      "End of file",
      "No data",
      "Read stall",
      "End of XML document",
      "HTTP error",
      "Not found",
      "Memory allocation error",
      "",
      "Unsupported XML feature",
  };
  const int index = static_cast<int>(code);
  if (index < 0 || index >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "";
  return kMessages[index];
}

}  // namespace kx
