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

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/core/status.h"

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
};

// No record kind: the search mode of the init records of the current
// language.
constexpr int32_t kSearchLanguageInit = 54;

constexpr int32_t kApplicationHeaderWords = 12;
constexpr int32_t kApplicationNameBytes = 32;

// Words of a string field of n bytes: {n, bytes, NUL, padding}.
constexpr int32_t StringFieldWords(int32_t n) { return 1 + ((n + 4) >> 2); }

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
KX_MUST_USE int AppendStringField(FrameworkHeader* h, const char* text, int32_t length);
// Appends words (kKxNotEnoughMemoryForFile when they do not fit).
KX_MUST_USE int AppendRecordWords(FrameworkHeader* h, const int32_t* words, int32_t count);

}  // namespace kx
