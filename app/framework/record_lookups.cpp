// Walks over the record stream: every scan starts at an application's
// header record, steps by checked length words and ends at the next
// application's header record or the words in use.
#include "app/framework/record_lookups.h"

#include <cstring>
#include <vector>

#include "app/framework/framework_errors.h"
#include "app/framework/window_records.h"
#include "engine/status/status.h"
#include "engine/machine/traceback.h"
#include "engine/compiler/library.h"
#include "engine/text_kernels/strutil.h"

namespace kx {

namespace {

// Turns a window id into answers about that window's compiled records: handlers, section texts,
// figures and languages. A lookup usually resolves the id with FindApplicationHeader, bounds the
// run with ApplicationEnd and steps with NextRecord, while StepLanguageSection keeps track of
// which records the window's language shows. Two kinds of position are in use: FindHandlerRecord
// and VisibleRecords give indices into the whole stream, but figure, handler and language
// positions are offsets from the application's header. Nothing is remembered between calls, so a
// caller continues a search by passing back the position it was given.
int32_t KindAt(FrameworkHeader* h, int32_t index) { return RecordWord(h, index + kRecordKindWord); }

// The word index after the application that starts at `header`.
int32_t ApplicationEnd(FrameworkHeader* h, int32_t header) {
  const int32_t used = RecordWordsUsed(h);
  int32_t length = RecordLengthAt(h, header);
  // A header without a usable length gives an empty range, so the callers' loops do not run at
  // all.
  if (length == 0) return header;
  // With a header at 10 of length 6 and one record of length 4, i goes 16, then 20; if another
  // header lies at 20, the end is 20.
  for (int32_t i = header + length; i < used; i += length) {
    length = RecordLengthAt(h, i);
    if (length == 0 || KindAt(h, i) == kRecordApplicationHeader) return i;
  }
  return used;
}

// Index of the record after `index` inside the application, or `end`.
int32_t NextRecord(FrameworkHeader* h, int32_t index, int32_t end) {
  const int32_t length = RecordLengthAt(h, index);
  // Answering `end` for a zero or overlong length makes each step either advance or finish. With
  // end 20, a record at 16 claiming 6 words would reach 22, so 20 is returned.
  return length == 0 || index + length > end ? end : index + length;
}

// Language markers switch the visibility of the records after them: a
// language section is visible when it is the window's language. True when
// the record at i is such a marker.
bool StepLanguageSection(FrameworkHeader* h, int32_t i, int32_t header, int32_t language,
                         bool* visible) {
  // `visible` is left alone for records that are not markers, so the caller must carry the same
  // variable through the whole scan.
  switch (KindAt(h, i)) {
    case kRecordBeginLanguage:
      *visible = i - header == language;
      return true;
    // This marker names its language by the header offset of an earlier beginlanguage record. The
    // length is tested first so that the word read belongs to this record.
    case kRecordLanguage:
      *visible = RecordLengthAt(h, i) > kLanguageEarlierWord &&
                 RecordWord(h, i + kLanguageEarlierWord) == language;
      return true;
    case kRecordEndLanguage:
      *visible = true;
      return true;
    default:
      return false;
  }
}

int32_t WindowLanguage(FrameworkHeader* h, int32_t id) {
  const uint8_t* w = FindWindowRecord(id, h);
  // The field holds the header offset of a beginlanguage record. -2 can equal no such offset, so
  // without a window no beginlanguage section matches.
  return w != nullptr ? ReadField(w, kWinLanguage) : -2;
}

// The figure-handler slot of a record kind (draw first), or -1.
int FigureSlotOfKind(int32_t kind) {
  if (kind == kRecordDraw) return 0;
  // Slots follow the numeric order of the kinds, with mousedown in slot 1. A kind added inside
  // this range shifts the later slots, and FigureHandlerPositions has room for just 11.
  if (kind >= kRecordMouseDown && kind <= kRecordDragOut) return kind - kRecordMouseDown + 1;
  return -1;
}

bool KindHasElementId(int32_t kind) {
  // Draw and the kinds between mouseover and mousescroll fall outside both ranges; their records
  // are treated as applying to any item.
  return (kind >= kRecordMouseDown && kind <= kRecordMouseOver) ||
         (kind >= kRecordMouseScroll && kind <= kRecordDragOut);
}

// Records that may stand between a figure and its handlers.
bool StaysInFigure(int32_t kind) {
  // Any kind not listed here ends the figure's run of handlers, so a new kind allowed among them
  // must be added or the handlers after it are lost.
  return FigureSlotOfKind(kind) >= 0 || kind == kRecordFigHandler || kind == kRecordWatch ||
         kind == kRecordDefine;
}

// "en;English" gives code "en" and name "English"; text without a semicolon serves as both. The
// results point into the given text and are not terminated, so they need their lengths and last
// only while the records stay in place.
void SplitLanguageText(const char* text, int32_t length, LanguageText* out) {
  int32_t cut = 0;
  while (cut < length && text[cut] != ';') ++cut;
  out->code = text;
  out->codeLength = cut;
  if (cut < length) {
    out->name = text + cut + 1;
    out->nameLength = length - cut - 1;
  } else {
    out->name = text;
    out->nameLength = length;
  }
}

bool BeginLanguageText(FrameworkHeader* h, int32_t index, int32_t end, const char** text,
                       int32_t* length) {
  // The next record bounds the text. False means either another kind or unreadable text, and
  // NextLanguage skips both alike.
  return KindAt(h, index) == kRecordBeginLanguage &&
         ReadStringField(h, index + kRecordPayloadWord, NextRecord(h, index, end), text, length);
}

}  // namespace

Status FindApplicationHeader(FrameworkHeader* h, int32_t id, int32_t* index) {
  *index = -1;
  // The window is required first: records whose window is gone count as nonexistent even if their
  // header is still in the stream.
  if (FindWindowRecord(id, h) == nullptr) return kKxNonexistentInstance;
  const int32_t used = RecordWordsUsed(h);
  for (int32_t i = 0; i < used;) {
    const int32_t length = RecordLengthAt(h, i);
    // A zero length would leave i where it is and loop forever.
    if (length == 0) break;
    if (KindAt(h, i) == kRecordApplicationHeader && length > kAppHeaderIdWord &&
        RecordWord(h, i + kAppHeaderIdWord) == id) {
      *index = i;
      return kOk;
    }
    i += length;
  }
  return kKxNonexistentInstance;
}

Status FindHandlerRecord(FrameworkHeader* h, int32_t id, int32_t* position, int32_t kind) {
  if (FindWindowRecord(id, h) == nullptr) return kKxNonexistentInstance;
  const int32_t language = WindowLanguage(h, id);
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  // kSearchLanguageInit is a search code, not a kind compared with the stream; it looks for init
  // records under a different starting visibility.
  const int32_t wanted = kind == kSearchLanguageInit ? kRecordInit : kind;
  // A language init search from the start begins hidden, so init records ahead of the first
  // language marker are passed over. A search resumed from a handler hit begins visible because
  // the hit itself was.
  bool visible = !(kind == kSearchLanguageInit && *position == -1);
  int32_t i = 0;
  int32_t end = ApplicationEnd(h, header);
  if (*position == -1) {
    if (wanted == kRecordApplicationHeader) {
      *position = header;
      return kOk;
    }
    i = NextRecord(h, header, end);
  } else {
    // The position is only checked against the words in use; it has to be the start of a record,
    // since its length word is read next.
    if (*position < 0 || *position >= RecordWordsUsed(h)) return kKxUndefinedElement;
    // Looking for the next header has to leave this application, so the bound widens to the whole
    // stream. Other kinds stop at the application's end.
    if (wanted == kRecordApplicationHeader) end = RecordWordsUsed(h);
    i = NextRecord(h, *position, end);
  }
  for (; i < end; i = NextRecord(h, i, end)) {
    const int32_t k = KindAt(h, i);
    // This test must come before StepLanguageSection, which consumes beginlanguage records as
    // markers and would never let one be found.
    if (k == kRecordBeginLanguage && wanted == kRecordBeginLanguage) {
      *position = i;
      return kOk;
    }
    if (StepLanguageSection(h, i, header, language, &visible)) continue;
    // Headers ignore visibility, as a hidden section at the end of one application must not hide
    // the next application.
    if (k == wanted && (visible || wanted == kRecordApplicationHeader)) {
      *position = i;
      return kOk;
    }
  }
  return kKxUndefinedElement;
}

Status VisibleRecords(FrameworkHeader* h, int32_t id, std::vector<int32_t>* indices) {
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  const int32_t language = WindowLanguage(h, id);
  const int32_t end = ApplicationEnd(h, header);
  bool visible = true;
  for (int32_t i = NextRecord(h, header, end); i < end; i = NextRecord(h, i, end)) {
    // Markers are dropped even when their own section is visible. Indices are appended, so what
    // the caller already had in the vector stays.
    if (!StepLanguageSection(h, i, header, language, &visible) && visible) indices->push_back(i);
  }
  return kOk;
}

Status FindSectionRecord(int32_t id, FrameworkHeader* h, int32_t kind, const char** text,
                         int32_t* length) {
  *text = nullptr;
  *length = 0;
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  const int32_t language = WindowLanguage(h, id);
  const int32_t end = ApplicationEnd(h, header);
  bool visible = true;
  for (int32_t i = NextRecord(h, header, end); i < end; i = NextRecord(h, i, end)) {
    const int32_t k = KindAt(h, i);
    if (StepLanguageSection(h, i, header, language, &visible)) {
      // Section texts after a language section belong to none.
      if (k == kRecordEndLanguage) visible = false;
    } else if (visible) {
      if (k == kind) {
        // The first visible record of the kind decides: if its text cannot be read, the search
        // fails instead of trying a later one.
        return ReadStringField(h, i + kRecordPayloadWord, NextRecord(h, i, end), text, length)
                   ? kOk
                   : kKxUndefinedElement;
      }
      // Section texts are looked for only ahead of the first visible menu or figure. The kind test
      // above comes first, so those two kinds can themselves be asked for.
      if (k == kRecordMenu || k == kRecordFigure) break;
    }
  }
  return kKxUndefinedElement;
}

int32_t FindApplicationByName(FrameworkHeader* h, const char* name, int32_t length) {
  // The header stores at most this many bytes of a name, so a longer request is matched by its
  // leading part.
  if (length > kApplicationNameBytes) length = kApplicationNameBytes;
  const int32_t windows = WindowCount(h);
  for (int32_t w = 0; w < windows; ++w) {
    const int32_t id = WindowIdOf(WindowRecordAt(h, w));
    int32_t header = 0;
    // A header too short to contain the whole name field is skipped before the name is read.
    if (FindApplicationHeader(h, id, &header) != 0 ||
        RecordLengthAt(h, header) < kApplicationHeaderWords) {
      continue;
    }
    const char* stored =
        reinterpret_cast<const char*>(RecordWordAddress(h, header + kAppHeaderNameWord));
    int32_t n = 0;
    while (n < kApplicationNameBytes && stored[n] != 0) ++n;
    if (n < length || std::memcmp(stored, name, static_cast<size_t>(length)) != 0) continue;
    // "plot" matches a stored "plot" or "plot.x" but not "plotter". When n differs from length it
    // is larger, so stored[length] is still inside the name.
    if (n == length || stored[length] == '.') return id;
  }
  return -1;
}

bool IsScriptApplication(FrameworkHeader* h, int32_t id) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return false;
  const int32_t end = ApplicationEnd(h, header);
  const int32_t next = NextRecord(h, header, end);
  // Only the record directly after the header decides. For a header with nothing after it, both
  // this and HasApplicationRecords answer false.
  return next < end && KindAt(h, next) == kRecordScript;
}

bool HasApplicationRecords(FrameworkHeader* h, int32_t id) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return false;
  const int32_t end = ApplicationEnd(h, header);
  const int32_t next = NextRecord(h, header, end);
  return next < end && KindAt(h, next) != kRecordScript;
}

int32_t ApplicationModuleWord(FrameworkHeader* h, int32_t id) {
  int32_t header = 0;
  if (id == -1 || FindApplicationHeader(h, id, &header) != 0) return 0;
  return RecordWord(h, header + kAppHeaderLibraryWord);
}

void RemoveApplicationRecords(int32_t id, FrameworkHeader* h) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return;
  const int32_t end = ApplicationEnd(h, header);
  const int32_t used = RecordWordsUsed(h);
  // The ranges may overlap, hence memmove. With header 10, end 20 and 50 words in use, 30 words
  // (120 bytes) move down to 10 and 40 stay in use. Stream indices into later applications become
  // stale, while offsets from their headers still hold.
  std::memmove(RecordWordAddress(h, header), RecordWordAddress(h, end),
               static_cast<size_t>(used - end) * 4);
  SetRecordWordsUsed(h, used - (end - header));
}

bool HasFigureRecords(FrameworkHeader* h, int32_t id) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return false;
  const int32_t end = ApplicationEnd(h, header);
  for (int32_t i = NextRecord(h, header, end); i < end; i = NextRecord(h, i, end)) {
    // Language sections are not considered: a figure in a section of another language counts too.
    if (KindAt(h, i) == kRecordFigure) return true;
  }
  return false;
}

Status FigureRecordName(FrameworkHeader* h, int32_t id, int32_t figure, const char** name,
                        int32_t* length) {
  *name = nullptr;
  *length = 0;
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  const int32_t end = ApplicationEnd(h, header);
  const int32_t i = header + figure;
  // Offset 0 would be the header itself. The bounds and the length are tested before the kind word
  // is read.
  if (figure <= 0 || i >= end || RecordLengthAt(h, i) == 0 || KindAt(h, i) != kRecordFigure) {
    return kKxUndefinedElement;
  }
  return ReadStringField(h, i + kRecordPayloadWord, NextRecord(h, i, end), name, length)
             ? kOk
             : kKxUndefinedElement;
}

Status FigureHandlerPositions(FrameworkHeader* h, int32_t id, int32_t figure, int32_t itemId,
                              int32_t positions[11]) {
  // Filled before the first return, so the caller has -2 in all slots even when the call fails.
  for (int k = 0; k < 11; ++k) positions[k] = -2;
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  const int32_t end = ApplicationEnd(h, header);
  const int32_t start = header + figure;
  if (figure <= 0 || start >= end || RecordLengthAt(h, start) == 0 ||
      KindAt(h, start) != kRecordFigure) {
    // An offset that leads to no figure is not an error; the answer is simply that there are no
    // handlers.
    return kOk;
  }
  // Marks slots taken by a handler declared for this very item, which a later handler without an
  // id may not replace.
  bool forItem[11] = {};
  for (int32_t i = NextRecord(h, start, end); i < end; i = NextRecord(h, i, end)) {
    const int32_t k = KindAt(h, i);
    if (!StaysInFigure(k)) break;
    if (k == kRecordFigHandler) {
      // One such record serves all the events, replacing whatever was found before it; later
      // records can still take over single slots.
      for (int s = 0; s < 11; ++s) positions[s] = i - header;
      continue;
    }
    const int slot = FigureSlotOfKind(k);
    if (slot < 0) continue;
    const int32_t element = KindHasElementId(k) && RecordLengthAt(h, i) > kElementIdWord
                                ? RecordWord(h, i + kElementIdWord)
                                : -1;
    // For item 7, mousedown records at offset 40 without id, 52 for id 7 and 60 without id leave
    // 52 in slot 1. Among equally specific records the last one wins, and a negative itemId
    // ignores those that carry an id.
    if (element == -1) {
      if (!forItem[slot]) positions[slot] = i - header;
    } else if (itemId >= 0 && element == itemId) {
      positions[slot] = i - header;
      forItem[slot] = true;
    }
  }
  return kOk;
}

bool FigureHasMouseHandlerRecords(FrameworkHeader* h, int32_t id, int32_t figure) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return false;
  const int32_t end = ApplicationEnd(h, header);
  const int32_t start = header + figure;
  if (figure <= 0 || start >= end || RecordLengthAt(h, start) == 0) return false;
  for (int32_t i = NextRecord(h, start, end); i < end; i = NextRecord(h, i, end)) {
    const int32_t k = KindAt(h, i);
    if (!StaysInFigure(k)) break;
    // Over, out, drag-in and drag-out handlers do not count here. Element ids are not looked at,
    // so a handler for a single item is enough.
    if (k == kRecordFigHandler || (k >= kRecordMouseDown && k <= kRecordMouseDoubleClick) ||
        k == kRecordMouseScroll) {
      return true;
    }
  }
  return false;
}

Status GetLanguageText(FrameworkHeader* h, int32_t id, int32_t offset, LanguageText* text) {
  *text = LanguageText{};
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  // No language chosen (-2) is a success with empty text, unlike a positive offset that leads to
  // no beginlanguage record, which fails below.
  if (offset <= 0) return kOk;
  const int32_t end = ApplicationEnd(h, header);
  const int32_t i = header + offset;
  const char* t = nullptr;
  int32_t n = 0;
  if (i >= end || RecordLengthAt(h, i) == 0 || !BeginLanguageText(h, i, end, &t, &n)) {
    return kKxNonexistentInstance;
  }
  SplitLanguageText(t, n, text);
  return kOk;
}

Status NextLanguage(FrameworkHeader* h, int32_t id, int32_t* position, LanguageText* text) {
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  const int32_t end = ApplicationEnd(h, header);
  // The scan begins after this record, so a negative position starts with the first record behind
  // the header and a returned position is not returned again.
  const int32_t from = *position < 0 ? header : header + *position;
  if (from >= end || RecordLengthAt(h, from) == 0) return kKxUndefinedElement;
  for (int32_t i = NextRecord(h, from, end); i < end; i = NextRecord(h, i, end)) {
    const char* t = nullptr;
    int32_t n = 0;
    if (!BeginLanguageText(h, i, end, &t, &n)) continue;
    LanguageText candidate;
    SplitLanguageText(t, n, &candidate);
    bool seen = false;
    // Scans again from the header for the same code, so a language with several sections is
    // reported once, at its first offset: sections en, de, en give en and de.
    for (int32_t j = NextRecord(h, header, end); j < i && !seen; j = NextRecord(h, j, end)) {
      const char* u = nullptr;
      int32_t m = 0;
      if (!BeginLanguageText(h, j, end, &u, &m)) continue;
      LanguageText earlier;
      SplitLanguageText(u, m, &earlier);
      seen = TextEquals(earlier.codeLength, earlier.code, candidate.code, candidate.codeLength,
                        false);
    }
    if (seen) continue;
    *position = i - header;
    *text = candidate;
    return kOk;
  }
  return kKxUndefinedElement;
}

Status GetCurrentLanguageText(FrameworkHeader* h, int32_t id, LanguageText* text) {
  return GetLanguageText(h, id, WindowLanguage(h, id), text);
}

void SetWindowLanguage(int32_t id, FrameworkHeader* h, int32_t offset) {
  uint8_t* w = FindWindowRecord(id, h);
  // Setting the language already in force raises no update flag.
  if (w == nullptr || ReadField(w, kWinLanguage) == offset) return;
  WriteField(w, kWinLanguage, offset);
  AddWindowFlags(w, kUpdateLanguage);
}

Status SelectLanguageByName(int32_t length, int32_t id, FrameworkHeader* h, const char* text) {
  int32_t position = -1;
  LanguageText language;
  Status status = kOk;
  // When the languages run out, NextLanguage's own status is passed on, which keeps "no match"
  // apart from "no application".
  while ((status = NextLanguage(h, id, &position, &language)) == 0) {
    if (TextEquals(language.codeLength, language.code, text, length, true) ||
        TextEquals(language.nameLength, language.name, text, length, true)) {
      // NextLanguage gives an offset from the header, the form StepLanguageSection compares with
      // the window's language field.
      SetWindowLanguage(id, h, position);
      return kOk;
    }
  }
  return status;
}

}  // namespace kx
