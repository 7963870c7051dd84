// The stream of compiled application records in the record region: the
// record kinds, the frame {kind, length in words, payload}, string fields
// and handler payloads, and word access that derives the region's address
// on every call (the region moves when the block grows).
//
// Words are 32-bit little-endian. A record position is a word index in the
// region; positions kept anywhere else are word offsets from the
// application's header record. Every length read from the stream is
// checked against the words in use before a reader steps over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

enum AppRecordKind : int32_t {
  kRecordApplicationHeader = 1,
  kRecordTitle = 2,
  kRecordVersion = 3,
  kRecordContents = 4,
  kRecordHelp = 5,
  kRecordPath = 6,
  kRecordUserInterface = 7,
  kRecordInit = 8,
  kRecordRestore = 9,
  kRecordBeforeDump = 10,
  kRecordTerminate = 11,
  kRecordInput = 12,
  kRecordOutput = 13,
  kRecordDocOpen = 14,
  kRecordDocSave = 15,
  kRecordBeginLanguage = 16,
  kRecordLanguage = 17,
  kRecordEndLanguage = 18,
  kRecordImport = 19,
  kRecordExport = 20,
  kRecordMake = 21,
  kRecordPublicHandler = 22,
  kRecordHeader = 23,
  kRecordMenu = 24,
  kRecordBeginMenu = 25,
  kRecordEndMenu = 26,
  kRecordBeginSubmenu = 27,
  kRecordEndSubmenu = 28,
  kRecordFigure = 29,
  kRecordSeparator = 30,
  kRecordMouseDown = 31,
  kRecordMouseDrag = 32,
  kRecordMouseDragCont = 33,
  kRecordMouseUp = 34,
  kRecordMouseDoubleClick = 35,
  kRecordMouseOver = 36,
  kRecordMouseOut = 37,
  kRecordMouseScroll = 38,
  kRecordDragIn = 39,
  kRecordDragOut = 40,
  kRecordDraw = 41,
  kRecordFigHandler = 42,
  kRecordResize = 43,
  kRecordWatch = 44,
  kRecordKeyDown = 45,
  kRecordIdle = 46,
  kRecordDefine = 47,
  kRecordEmbeddedFile = 48,
  kRecordSource = 49,
  kRecordData = 50,
  kRecordUse = 51,
  kRecordExtension = 52,
  kRecordScript = 53,
  // No record kind: the search mode of the init records of the current
  // language.
  kSearchLanguageInit = 54,
};

constexpr int32_t kApplicationHeaderWords = 12;
constexpr int32_t kApplicationNameBytes = 32;

// Words of a string field of n bytes: {n, bytes, NUL, padding}.
constexpr int32_t StringFieldWords(int32_t n) { return 1 + ((n + 4) >> 2); }

// --- the words of the records --------------------------------------------------------
//
// Word positions from a record's first word. Dumps keep the stream as it
// is: the positions are part of their format.

// Every record: its kind and its length in words (the frame counted),
// then the payload.
constexpr int32_t kRecordKindWord = 0;
constexpr int32_t kRecordLengthWord = 1;
constexpr int32_t kRecordPayloadWord = 2;
constexpr int32_t kRecordFrameWords = kRecordPayloadWord;

// The application header: the window's id, the library of the
// application's functions ("_KX_" + id; 0 until one is needed) and the
// application's name.
constexpr int32_t kAppHeaderIdWord = 2;
constexpr int32_t kAppHeaderLibraryWord = 3;
constexpr int32_t kAppHeaderNameWord = 4;
static_assert(kAppHeaderNameWord * 4 + kApplicationNameBytes == kApplicationHeaderWords * 4);

// Records whose payload starts with one word: a user-interface record's
// option flags, a language record's offset (from the application header)
// of the earlier beginlanguage record of the same language, the element id
// of an element's handler.
constexpr int32_t kUiOptionsWord = kRecordPayloadWord;
constexpr int32_t kLanguageEarlierWord = kRecordPayloadWord;
constexpr int32_t kElementIdWord = kRecordPayloadWord;

// Import items: the two link numbers of "%KX link ## **", then the label.
constexpr int32_t kImportLinkWord = 2;  // and the word after it
constexpr int32_t kImportLabelWord = 4;

// Watch handlers: the count g of the watched variables, their g codes,
// then the handler payload.
constexpr int32_t kWatchCountWord = 2;
constexpr int32_t kWatchCodesWord = 3;

// Source records: where the function block lies in the text (byte offset,
// length or -1 without a block, first line), the text's byte count, then
// the text.
constexpr int32_t kSourceBlockOffsetWord = 2;
constexpr int32_t kSourceBlockLengthWord = 3;
constexpr int32_t kSourceBlockLineWord = 4;
constexpr int32_t kSourceTextLengthWord = 5;
constexpr int32_t kSourceTextWord = 6;

// A handler payload, by word from its first: the counts of its input and
// output variables, the nOut output codes, the nIn input codes, then the
// compiled call as a value record.
constexpr int32_t kHandlerInputCountWord = 0;
constexpr int32_t kHandlerOutputCountWord = 1;
constexpr int32_t kHandlerCodesWord = 2;
constexpr int64_t HandlerInputCodesWord(int64_t nOut) { return kHandlerCodesWord + nOut; }
constexpr int64_t HandlerValueWord(int64_t nIn, int64_t nOut) {
  return kHandlerCodesWord + nOut + nIn;
}

// A value record in the stream: its ElementHeader (flags, cells, aux and
// key words), then its cells, two words each.
constexpr int32_t kValueRecordCellsWord = offsetof(ElementHeader, cells) / 4;
constexpr int32_t kValueRecordHeaderWords = sizeof(ElementHeader) / 4;

// A string field's bytes follow its byte count.
constexpr int32_t kStringFieldTextWord = 1;

// Each kind's words follow the frame in the order given, without gaps.
static_assert(kAppHeaderIdWord == kRecordPayloadWord && kAppHeaderLibraryWord == 3 &&
              kAppHeaderNameWord == 4);
static_assert(kImportLinkWord == kRecordPayloadWord && kImportLabelWord == kImportLinkWord + 2);
static_assert(kWatchCountWord == kRecordPayloadWord && kWatchCodesWord == kWatchCountWord + 1);
static_assert(kSourceBlockOffsetWord == kRecordPayloadWord && kSourceBlockLengthWord == 3 &&
              kSourceBlockLineWord == 4 && kSourceTextLengthWord == 5 && kSourceTextWord == 6);
static_assert(kValueRecordCellsWord == 1 && kValueRecordHeaderWords == 4);

int32_t RecordWordsUsed(const FrameworkHeader* h);
void SetRecordWordsUsed(FrameworkHeader* h, int32_t words);
int32_t RecordWordCapacity(const FrameworkHeader* h);
uint8_t* RecordWordAddress(FrameworkHeader* h, int32_t index);
int32_t RecordWord(FrameworkHeader* h, int32_t index);
void SetRecordWord(FrameworkHeader* h, int32_t index, int32_t value);

// The length of the record at `index` when it is sound (at least 2 words,
// inside the words in use), else 0.
int32_t RecordLengthAt(FrameworkHeader* h, int32_t index);

// A string field at word `index`: its bytes and length, when the field lies
// inside `end` (exclusive word index); false otherwise.
bool ReadStringField(FrameworkHeader* h, int32_t index, int32_t end, const char** text,
                     int32_t* length);
// Writes {n, bytes, NUL, zeroed padding} at the words in use; kKxNotEnoughMemoryForFile when it
// does not fit.
Status AppendStringField(FrameworkHeader* h, const char* text, int32_t length);
// Appends words (kKxNotEnoughMemoryForFile when they do not fit).
Status AppendRecordWords(FrameworkHeader* h, const int32_t* words, int32_t count);

// A data record that holds values (kxload's data): after its string field
// (empty), a value record filling the rest of the record. The word index
// of that value record and its cells; false for a data record of text and
// for any other record.
bool DataRecordValuesAt(FrameworkHeader* h, int32_t recordIndex, int32_t* at, int32_t* cells);
// The same value record copied out, doubles on their own boundary.
bool ReadDataRecordValues(FrameworkHeader* h, int32_t recordIndex, std::vector<double>* record);

}  // namespace kx
