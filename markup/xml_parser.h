// The XML pull parser shared by the DOM, SAX and import builtins and by the
// formula layout: one step recognises one item of the input (start tag, end
// tag, empty-element tag, text run, comment, processing instruction or
// markup declaration) and reports elements and text through callbacks.
//
// The parser allocates nothing: its caller supplies a text buffer and an
// attribute buffer of 16-bit units, and every piece of state lives in the
// XmlParser record, which callers embed in records of their own. Input
// arrives through a read callback; two readers over texts held in memory
// are defined here. Names and texts handed to callbacks point into the text
// buffer, are not NUL-terminated and are valid only during the call.
//
// It does not validate: end tags are not matched against start tags, and
// namespaces are reduced to dropping the prefix of element names. A lenient
// HTML mode tolerates most syntax errors.
//
// Never reads or writes outside the two buffers, never waits forever: every
// step consumes input, reads input, changes state or fails.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// Results of a step (0 is success) and of the readers; XmlErrorMessage
// gives their texts. Dropping a returned code is a compile warning.
enum class KX_MUST_USE XmlErrorCode : int {
  kXmlOk = 0,
  kXmlInterrupted = 1,
  kXmlStartDocumentRefused = 2,
  kXmlEndDocumentRefused = 3,
  kXmlStartElementRefused = 4,
  kXmlEndElementRefused = 5,
  kXmlCharactersRefused = 6,
  kXmlNoReadCallback = 7,
  kXmlNoBuffer = 8,
  kXmlTextTooLong = 9,
  kXmlAttributesTooLong = 10,
  kXmlReadError = 11,
  kXmlTimeout = 12,
  kXmlIncompleteTag = 13,
  kXmlIncompleteCdata = 14,
  kXmlBadTag = 15,
  kXmlBadAttributeName = 16,
  kXmlAttributeWithoutValue = 17,
  kXmlIncompleteAttribute = 18,
  kXmlMalformedComment = 19,
  kXmlIncompleteEntity = 20,
  kXmlUnknownEntity = 21,
  kXmlInvalidLiteralEntity = 22,
  kXmlBadEntity = 23,
  kXmlEndOfFile = 24,
  kXmlNoData = 25,
  kXmlReadStall = 26,
  kXmlEndOfDocument = 27,
  kXmlHttpError = 28,
  kXmlNotFound = 29,
  kXmlMemoryError = 30,
  kXmlUnsupportedFeature = 32,
};
using enum XmlErrorCode;
// Compared with its names, and like a status with the number 0 only.
constexpr bool operator==(XmlErrorCode a, StatusZero) { return a == XmlErrorCode{}; }

// Parser states.
enum XmlParserState : int32_t {
  kXmlBeforeDocument = 0,
  kXmlInDocument = 1,
  kXmlAtDocumentEnd = 2,
  kXmlFinished = 3,
};

// A read callback writes at most maxUnits units to destination and stores
// their number in *count. It returns 0, kXmlEndOfFile at the end of the
// input (no units delivered), or another XmlErrorCode, which the step
// returns as it is. limit, when given, caps the units delivered and is
// decreased by them.
using XmlReadFn = XmlErrorCode (*)(char16_t* destination, int32_t maxUnits, int32_t* count,
                                   int32_t* limit, void* readData);

// Event callbacks; returning false stops the step with the codes
// kXmlStartDocumentRefused to kXmlCharactersRefused.
// attributes is an XmlAttributeList: NUL-terminated strings name, value,
// name, value, ... ended by an empty name.
using XmlDocumentFn = bool (*)(void* userData);
using XmlStartElementFn = bool (*)(const char16_t* name, int32_t nameLength,
                                   const char16_t* attributes, bool isEmpty, void* userData);
using XmlEndElementFn = bool (*)(const char16_t* name, int32_t nameLength, bool isEmpty,
                                 void* userData);
using XmlCharactersFn = bool (*)(const char16_t* text, int32_t length, void* userData);

// One row of an entity table: the whole reference ("&name;") and its
// replacement as UTF-8 text. A table ends with a row whose name is null.
struct XmlEntity {
  const char* name;
  const char* replacement;
};

// The 59 HTML entities the SAX parsers know besides the predefined five.
extern const XmlEntity kHtmlEntityTable[];

// The readData of the two readers below: text, length and how much of it
// was delivered (bytes for UTF-8 text, units for UTF-16 text). For UTF-8
// text a negative length means NUL-terminated (measured at the first read).
struct XmlTextSource {
  const void* text;
  int32_t length;
  int32_t position;
};

struct XmlParser {
  XmlReadFn read;
  void* readData;
  char16_t* buffer;
  int32_t capacity;    // units of buffer
  int32_t count;       // units held in buffer (consumed ones included, see start)
  int32_t decoded;     // decoded units of a pending text run, from buffer + start
  int32_t offset;      // units of input consumed since the document start
  int32_t byteOffset;  // their UTF-8 length
  int32_t depth;       // open elements
  int32_t line;        // current line, from 1
  int32_t state;       // XmlParserState
  uint8_t inScript;    // HTML mode: inside a script element (raw text)
  char16_t* attributes;
  int32_t attributeCapacity;  // units of attributes
  uint8_t skipBlanks;         // blanks after a tag, comment, PI or declaration go with it
  uint8_t htmlMode;
  const XmlEntity* entities;  // consulted before the predefined entities, or null
  XmlDocumentFn onDocumentBegin;
  XmlDocumentFn onDocumentEnd;
  XmlStartElementFn onStartElement;
  XmlEndElementFn onEndElement;
  XmlCharactersFn onCharacters;
  void* userData;

  // Engine bookkeeping; XmlParserInit and XmlParserReset set it up and
  // callers leave it alone. Consumed units stay at the front of buffer
  // until room is needed, so a step never moves the rest of the buffer.
  int32_t start;         // first unconsumed unit of buffer
  int32_t scan;          // pending text run: first undecoded unit
  int32_t runBytes;      // pending text run: UTF-8 length of its raw units so far
  int32_t runLines;      // pending text run: line breaks among them
  uint8_t runPending;    // a text run has begun and is not reported yet
  uint8_t runLastCr;     // pending text run: its last raw unit was CR
  uint8_t lastCr;        // the last consumed unit was CR (CR LF is one line break)
  uint8_t inCdata;       // inside a CDATA section whose opener was decoded
  uint8_t mustRead;      // the last step waited for input
  uint8_t blankSkip;     // blanks at the front of the input are still to be skipped
  uint8_t skipKind;      // a comment, PI or declaration longer than the buffer is being passed over
  uint8_t skipInQuotes;  // ... a declaration, inside a double-quoted string
};

// Clears the record: every field 0 or null, line 1, skipBlanks 1. The
// caller then sets read, readData, the buffers, the callbacks and userData.
void XmlParserInit(XmlParser* parser);

// Restarts the position state for a new pass over an input. Callers that
// resume at a stored position set offset, byteOffset, depth and line after.
void XmlParserReset(XmlParser* parser);

// One step; 0 when it delivered an item, read input or changed state.
XmlErrorCode XmlParseStep(XmlParser* parser);

// Steps until the parser has finished; the first non-zero code, else 0.
XmlErrorCode XmlParseAll(XmlParser* parser);

// Readers over an XmlTextSource. The UTF-8 reader decodes by RFC 3629 while
// two units of room remain (a surrogate pair always fits), skips a byte-order
// mark at the start of the text, and ends a read at an invalid byte after
// dropping it. Both return kXmlEndOfFile only when the text is exhausted.
XmlErrorCode XmlReadUtf8Text(char16_t* destination, int32_t maxUnits, int32_t* count,
                             int32_t* limit, void* readData);
XmlErrorCode XmlReadUtf16Text(char16_t* destination, int32_t maxUnits, int32_t* count,
                              int32_t* limit, void* readData);

// Decodes one unit or one reference at text[*readIndex] (end: the first
// index past the available text) into output[*writeIndex], advancing both.
// Writes never reach outputCapacity. Returns 0, kXmlAttributesTooLong
// (output full), kXmlUnknownEntity, kXmlInvalidLiteralEntity, kXmlBadEntity
// or kXmlEndOfFile (reference cut by end). Numeric references to 0 and empty
// ones give kXmlInvalidLiteralEntity, so a decoded text never holds a NUL
// unit.
XmlErrorCode DecodeXmlEntity(const XmlParser* parser, const char16_t* text, int32_t end,
                             int32_t* readIndex, char16_t* output, int32_t* writeIndex,
                             int32_t outputCapacity);

// Decodes one UTF-8 character of bytes[*position, length) as RFC 3629 says
// into units (one, or a surrogate pair); advances the position. Returns the
// units written, or 0 for an invalid or cut sequence (position unchanged
// when the sequence is cut by length, past the offending byte otherwise).
int XmlDecodeUtf8Char(const uint8_t* bytes, int32_t length, int32_t* position, char16_t* units,
                      bool* cut);

// UTF-8 length of n units (a surrogate pair 4, a lone surrogate 3).
int64_t Utf8LengthOfUnits(const char16_t* units, int32_t n);

// --- attribute lists ----------------------------------------------------------------

// Value of the first attribute whose name equals the 8-bit name (compared
// after the attribute name's first ':' when ignorePrefix is set), or null.
const char16_t* FindXmlAttribute(const char16_t* list, const char* name, bool ignorePrefix);
// The same for a 16-bit name of the given length, always ignoring prefixes.
const char16_t* FindXmlAttributeN(const char16_t* list, const char16_t* name, int32_t length);
int32_t CountXmlAttributes(const char16_t* list);
// Compares a NUL-terminated 16-bit name (from after its first ':' when
// ignorePrefix is set) with an 8-bit name.
bool XmlNameEquals(const char16_t* name, const char* text, bool ignorePrefix);
// The string after a NUL-terminated one, and a string's length (0 for null).
const char16_t* SkipXmlString(const char16_t* text);
int32_t XmlStringLength(const char16_t* text);
// Units of a whole list, its final empty name included.
int32_t XmlAttributeListLength(const char16_t* list);

// Text of a code ("" for codes without one); parser may be null.
const char* XmlErrorMessage(const XmlParser* parser, XmlErrorCode code);

}  // namespace kx
