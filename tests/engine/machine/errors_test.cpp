// Errors: table search and its order, the fallback row, template expansion
// with and without each detail, identifiers and their interned codes, the
// error slots and the location fields.
#include "engine/machine/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/core/engine_tables.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "tests/engine/core/error_fixture.h"

namespace kx {
namespace {

using testing::AddFunctionEntry;
using testing::AddLibraryEntry;
using testing::Key;
using testing::PushTestFrame;

// Reads the text by the length the slot reports. An index without a readable slot gives a null
// pointer, which must not reach the std::string constructor, so it becomes a marker that shows up
// in a failed comparison.
std::string CurrentMessage(InterpreterContext* ctx) {
  int n = 0;
  const char* text = ErrorSlotText(ctx, ctx->currentErrorSlot, &n);
  return text ? std::string(text, n) : std::string("(no slot)");
}

// Takes the top string off the stack, so each call must follow exactly one push. The text is built
// from the returned length, and an identifier must fit the 256 bytes here.
std::string PopText(InterpreterContext* ctx) {
  char buffer[256];
  int32_t length = 0;
  EXPECT_EQ(PopStringToBuffer(ctx, buffer, sizeof buffer, &length), kOk);
  return std::string(buffer, length);
}

// Fixture for the tests that need the engine's own error rows. Tests about missing tables or
// install order use plain TEST with a ContextBlock of their own, because here the table is already
// installed.
class ErrorsTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
  }
};

// One code can have a plain row and a template row. The flag only states a preference: a code
// without a template row still yields its plain row instead of null.
TEST_F(ErrorsTest, TemplateRowsArePreferredOnlyWhenAsked) {
  struct Case {
    Status code;
    bool preferTemplate;
    const char* message;
  } cases[] = {
      {kErrIndexOutOfRange, false, "Index out of range"},
      {kErrIndexOutOfRange, true, "Index out of range (%i) for variable %v"},
      {kErrInvalidKey, true, "Invalid key ID"},  // no template row: the plain one
      {kErrStackOverflowVar, true, "Stack overflow for variable %v"},
      {kErrNotSupported, false, "Not supported"},
  };
  for (const Case& c : cases) {
    const ErrorTableRow* row = FindErrorEntry(ctx, c.code, c.preferTemplate);
    ASSERT_NE(row, nullptr) << c.code.code();
    EXPECT_STREQ(row->message, c.message);
  }
  // Success has no row, even though a kOk entry ends the tables.
  EXPECT_EQ(FindErrorEntry(ctx, kOk, false), nullptr);
  // Codes no table knows.
  EXPECT_EQ(FindErrorEntry(ctx, Status::FromCode(77), true), nullptr);
  // Negative codes stand for interned identifiers, so no table row can match them.
  EXPECT_EQ(FindErrorEntry(ctx, Status::FromCode(-40), false), nullptr);
}

// With no table installed at all, a lookup still answers for an error code, so raising an error
// this early yields a message. This differs from a code that installed tables don't know, which
// gives null.
TEST(ErrorsWithoutTables, EveryCodeFindsTheFallbackRow) {
  testing::ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  const ErrorTableRow* plain = FindErrorEntry(ctx, kErrIndexOutOfRange, false);
  ASSERT_NE(plain, nullptr);
  // The row carries its own code, not the one asked for, so a caller can't take row->code as the
  // code it looked up.
  EXPECT_EQ(plain->code, kErrUnknown.code());
  EXPECT_STREQ(plain->identifier, "error");
  EXPECT_STREQ(plain->message, "Error");
  EXPECT_STREQ(FindErrorEntry(ctx, kErrIndexOutOfRange, true)->message, "Error %e");
  EXPECT_EQ(FindErrorEntry(ctx, kOk, false), nullptr);
  ASSERT_EQ(PushErrorIdentifier(ctx, kErrIndexOutOfRange), kOk);
  EXPECT_EQ(PopText(ctx), "error");
  // The raise returns the code it was given, not the fallback row's code.
  EXPECT_EQ(RaiseErrorFromTemplate(ctx, kErrIndexOutOfRange, -1, 0, 7, nullptr),
            kErrIndexOutOfRange);
  // %e prints the raised code: kErrIndexOutOfRange is 29, so "Error %e" becomes "Error 29".
  EXPECT_EQ(CurrentMessage(ctx), "Error 29");
  // The fallback row can't be found by its identifier; 0 is the answer for an identifier no table
  // has.
  EXPECT_EQ(ErrorCodeFromIdentifier(ctx, "error", -1), 0);
}

// A library's table that repeats kErrIndexOutOfRange and adds codes of its own.
constexpr Status kLibraryThing = Status::FromCode(10001);  // a library's own code
// The first row competes with the engine's row for the same code. The next two share one code, one
// plain and one with a placeholder, so both lookup modes can be told apart. The kOk row ends the
// table.
const ErrorTableRow kLibraryTable[] = {
    {kErrIndexOutOfRange, "LIB:other", "Changed message"},
    {kLibraryThing, "LIB:thing", "Thing failed"},
    {kLibraryThing, "LIB:thing", "Thing %s failed"},
    {kOk, nullptr, nullptr},
};

// The reserved name marks the record as carrying an error table in its handler instead of a
// callable function. The record is zeroed first, so the fields not set here are zero.
BuiltinRecord LibraryErrorRecord() {
  BuiltinRecord r{};
  r.handler.errorTable = kLibraryTable;
  std::strcpy(r.name, "+errmsgtable");
  return r;
}

// A library can add codes but not change the text or identifier of an engine code. Both install
// orders run on a fresh context, so neither result depends on which table came first.
TEST(ErrorTableOrder, TheInterpreterTableAnswersFirstWhateverTheInstallOrder) {
  for (bool libraryFirst : {false, true}) {
    testing::ContextBlock cb;
    InterpreterContext* ctx = cb.ctx;
    // The install call gets no count; the empty second record ends the list.
    BuiltinRecord library[2] = {LibraryErrorRecord(), {}};
    if (libraryFirst) {
      ASSERT_EQ(InstallBuiltinLibrary(ctx, library), kOk);
    }
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    if (!libraryFirst) {
      ASSERT_EQ(InstallBuiltinLibrary(ctx, library), kOk);
    }
    EXPECT_STREQ(FindErrorEntry(ctx, kErrIndexOutOfRange, false)->message, "Index out of range");
    EXPECT_STREQ(FindErrorEntry(ctx, kErrIndexOutOfRange, false)->identifier,
                 "ZPA:indexOutOfRange");
    EXPECT_STREQ(FindErrorEntry(ctx, kLibraryThing, false)->message, "Thing failed");
    EXPECT_STREQ(FindErrorEntry(ctx, kLibraryThing, true)->message, "Thing %s failed");
    EXPECT_EQ(ErrorCodeFromIdentifier(ctx, "LIB:thing", -1), 10001);
    // The name passed last fills %s and is quoted in the result: 'x'.
    EXPECT_EQ(RaiseErrorFromTemplate(ctx, kLibraryThing, -1, 0, -1, "x"), kLibraryThing);
    EXPECT_EQ(CurrentMessage(ctx), "Thing 'x' failed");
  }
}

TEST_F(ErrorsTest, PlaceholdersWithAndWithoutTheirDetails) {
  // Variable "a" in slot 1 of the top-level frame's kept names.
  char* names = reinterpret_cast<char*>(ctx->descBase + kFrameHeaderInts + kTopLevelNames);
  // Kept names take 32 bytes each, so slot 1 starts at byte 32.
  std::strcpy(names + 32, "a");
  const KeyId speed = Key(ctx, "speed");
  const char* longIdent = "abcdefghijklmnopqrstuvwxyz0123456789more";
  // Each row raises one code with some details absent. A placeholder without its detail disappears
  // along with its quotes or parentheses. For code 29 with integer -1, " (%i)" goes with its
  // leading space, giving "range for variable" with a single space between the words, while a
  // placeholder at the end leaves the space before it.
  struct Case {
    int32_t code;
    // Variable slot in the frame's kept names; -1 means no variable.
    int32_t slot;
    // Key of a field name. Both 0 and -5 count as no field, and the message is still built.
    KeyId field;
    // For most codes -1 means absent and 0 is a real value, printed as (0). Code 180 takes a
    // character code: 65 prints as 'A', but 9 and 255 print in hex, with at least two digits. For
    // code 196 it is the length of the name: 3 cuts "xyzzy" to 'xyz', 0 leaves no name, and 99
    // stops at the terminator of "xy".
    int32_t integer;
    // Code 121 cuts the name at the first character that can't belong to an identifier, so
    // "foo(bar)" gives 'foo' and "(x)" gives nothing, and keeps at most 32 characters: the 40 of
    // longIdent end at "012345". Code 197 keeps its text whole, space included.
    const char* name;
    const char* expected;
  } cases[] = {
      {29, 1, 0, 7, nullptr, "Index out of range (7) for variable 'a'"},
      {29, 1, 0, -1, nullptr, "Index out of range for variable 'a'"},
      {29, -1, 0, -1, nullptr, "Index out of range for variable "},
      {29, 1, 0, 0, nullptr, "Index out of range (0) for variable 'a'"},
      {37, 1, speed, -1, nullptr, "Attempt to access field 'speed' of non-struct variable 'a'"},
      {37, -1, 0, -1, nullptr, "Attempt to access field of non-struct variable "},
      {39, -1, -5, -1, nullptr, "Undefined structure field "},  // not a key
      {180, -1, 0, 65, nullptr, "Unrecognized token 'A'"},
      {180, -1, 0, 9, nullptr, "Unrecognized token 0x09"},
      {180, -1, 0, 255, nullptr, "Unrecognized token 0xff"},
      {180, -1, 0, 4660, nullptr, "Unrecognized token 0x1234"},
      {180, -1, 0, -1, nullptr, "Unrecognized token "},
      {196, -1, 0, 3, "xyzzy", "Variable not found 'xyz'"},
      {196, -1, 0, 0, "xyzzy", "Variable not found "},
      {196, -1, 0, 99, "xy", "Variable not found 'xy'"},
      {196, -1, 0, 3, nullptr, "Variable not found "},
      {121, -1, 0, -1, "foo(bar)", "Undefined function 'foo'"},
      {121, -1, 0, -1, "(x)", "Undefined function "},
      {121, -1, 0, -1, longIdent, "Undefined function 'abcdefghijklmnopqrstuvwxyz012345'"},
      {197, -1, 0, -1, "while x", "Unbounded language construct 'while x'"},
      {197, -1, 0, -1, nullptr, "Unbounded language construct "},
      {192, -1, 0, 3, "f", "Wrong number of input arguments (3) for function 'f'"},
      {192, -1, 0, -1, "f", "Wrong number of input arguments for function 'f'"},
      {46, 1, speed, 3, "f", "Wrong type"},  // no template: details unused
      {77, 1, 0, 3, nullptr, "Error 77"},    // no row at all
  };
  for (const Case& c : cases) {
    const Status code = Status::FromCode(c.code);
    // The code comes back unchanged even when no row exists, as for 77, where the message falls
    // back to the number.
    EXPECT_EQ(RaiseErrorFromTemplate(ctx, code, c.slot, c.field, c.integer, c.name), code);
    EXPECT_EQ(CurrentMessage(ctx), c.expected) << c.code;
  }
}

// Only a percent sign followed by a letter is treated as a placeholder here. The unknown %q is
// dropped and both spaces around it stay; a percent sign at the end, before a space or doubled is
// copied as it stands, so "%%" does not shrink to one.
TEST_F(ErrorsTest, TemplateTextOutsideThePlaceholders) {
  char buffer[64];
  struct Case {
    const char* templ;
    int32_t code;
    const char* expected;
  } cases[] = {
      {"E%e", -12, "E-12"},     {"a %q b", 1, "a  b"}, {"100%", 1, "100%"},
      {"% x %%", 1, "% x %%"}, {"(%i)", 1, ""},
  };
  for (const Case& c : cases) {
    int n = ExpandErrorTemplate(ctx, c.templ, c.code, -1, 0, -1, nullptr, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), c.expected) << c.templ;
  }
  // Text that does not fit is cut and still terminated.
  int n = ExpandErrorTemplate(ctx, "abcdefgh", 1, -1, 0, -1, nullptr, buffer, 4);
  // The returned length counts the text kept, not the length needed: 4 bytes hold three characters
  // and the terminator.
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(buffer, "abc");
}

// While a hidden function is running, errors use the plain row, so variable names from its body
// don't reach the message.
TEST_F(ErrorsTest, HiddenImplementationsShowThePlainMessage) {
  char* names = reinterpret_cast<char*>(ctx->descBase + kFrameHeaderInts + kTopLevelNames);
  std::strcpy(names + 32, "x");
  EXPECT_EQ(RaiseErrorFromTemplate(ctx, kErrUndefVar, 1, 0, -1, nullptr), kErrUndefVar);
  EXPECT_EQ(CurrentMessage(ctx), "Undefined variable 'x'");
  const int32_t hidden = AddFunctionEntry(ctx, "secret", 0, {.hidden = true});
  // What counts is the function of the running frame; the same raise with the same slot gave the
  // name just before.
  FrameAt(ctx, 0)->function = hidden;  // the top-level frame runs it
  EXPECT_EQ(RaiseErrorFromTemplate(ctx, kErrUndefVar, 1, 0, -1, nullptr), kErrUndefVar);
  EXPECT_EQ(CurrentMessage(ctx), "Undefined variable");
  ctx->revealHidden = 1;  // the debugger override shows it again
  EXPECT_EQ(RaiseErrorFromTemplate(ctx, kErrUndefVar, 1, 0, -1, nullptr), kErrUndefVar);
  EXPECT_EQ(CurrentMessage(ctx), "Undefined variable 'x'");
}

// A length of -1 reads up to the terminator, while 7 reads only "ZPA:eof" out of "ZPA:eofXYZ".
// Matching is case-sensitive, and an unknown or empty identifier gives 0.
TEST_F(ErrorsTest, IdentifiersFindTheirCodes) {
  struct Case {
    const char* identifier;
    int length;
    int32_t code;
  } cases[] = {
      {"ZPA:indexOutOfRange", -1, 29}, {"ZPA:eofXYZ", 7, 306}, {"zpa:eof", -1, 0},
      {"ZPA:wrongVarType", -1, 35},    // first row in table order
      {"ZPA:stackOverflow", -1, 1},    {"my:thing", -1, 0},     {"", -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCodeFromIdentifier(ctx, c.identifier, c.length), c.code) << c.identifier;
  }
}

// An identifier no table has is interned as a key, and the negative key itself serves as the error
// code. That is how the code can be turned back into the identifier later.
TEST_F(ErrorsTest, UnknownIdentifiersBecomeNegativeCodesAndRoundTrip) {
  const Status code = RaiseErrorWithIdentifier(ctx, "my:thing", -1, "Value 3", -1);
  ASSERT_LT(code.code(), 0);
  EXPECT_EQ(code.code(), LookupKey(ctx, "my:thing", -1));
  EXPECT_EQ(CurrentMessage(ctx), "Value 3");
  // The first heap element of a slot holds the code as a double, ahead of the text.
  EXPECT_EQ(ctx->heapBase[ctx->currentErrorSlot], static_cast<double>(code.code()));
  ASSERT_EQ(PushErrorIdentifier(ctx, code), kOk);
  EXPECT_EQ(PopText(ctx), "my:thing");
  // The same identifier again: the same code; no message keeps no slot.
  RetireCurrentError(ctx);
  // The length 8 cuts "my:thingXX" to "my:thing", so the existing key is found again.
  EXPECT_EQ(RaiseErrorWithIdentifier(ctx, "my:thingXX", 8, nullptr, -1), code);
  EXPECT_EQ(ctx->currentErrorSlot, -1);
  // Known identifiers, no identifier, and one too long to intern.
  EXPECT_EQ(RaiseErrorWithIdentifier(ctx, "ZPA:eof", -1, "at end", 6), kErrEof);
  EXPECT_EQ(CurrentMessage(ctx), "at end");
  // Without an identifier the error gets the general user code.
  EXPECT_EQ(RaiseErrorWithIdentifier(ctx, nullptr, -1, "plain", -1), kErrUser);
  EXPECT_EQ(CurrentMessage(ctx), "plain");
  // 2 + 126 = 128 characters is one too many; the 127 of the longest name below still fit.
  const std::string tooLong = "x:" + std::string(126, 'a');
  EXPECT_EQ(RaiseErrorWithIdentifier(ctx, tooLong.c_str(), -1, "m", -1), kErrNameTooLong);
  // The refused name must not be left behind in the key table.
  EXPECT_EQ(LookupKey(ctx, tooLong.c_str(), -1), 0);
  const std::string longest = "x:" + std::string(125, 'a');
  EXPECT_LT(RaiseErrorWithIdentifier(ctx, longest.c_str(), -1, nullptr, -1).code(), 0);
  // Identifiers pushed for plain codes, code 0 and unknown codes.
  ASSERT_EQ(PushErrorIdentifier(ctx, kErrIndexOutOfRange), kOk);
  EXPECT_EQ(PopText(ctx), "ZPA:indexOutOfRange");
  ASSERT_EQ(PushErrorIdentifier(ctx, kOk), kOk);
  EXPECT_EQ(PopText(ctx), "");
  // With tables installed, an unknown code pushes an empty string and succeeds; the "error"
  // identifier appears only when there are no tables.
  ASSERT_EQ(PushErrorIdentifier(ctx, Status::FromCode(77)), kOk);  // no table knows 77
  EXPECT_EQ(PopText(ctx), "");
}

// An error's text lives in a heap block. Retiring moves the block's index from current to last and
// frees the previous last, so at most these two are held. The steps build on each other, so their
// order matters.
TEST_F(ErrorsTest, SlotsMoveFromCurrentToLastAndMessagesAreCopied) {
  ASSERT_EQ(SetCurrentError(ctx, kErrWrongType, nullptr, -1, false), kOk);
  EXPECT_EQ(CurrentMessage(ctx), "Wrong type");
  const int32_t slot = ctx->currentErrorSlot;
  // "Wrong type" has 10 characters: 21 / 8 is 2 in integer division, plus 2 makes 4.
  EXPECT_EQ(HeapBlockLength(ctx, slot), (10 + 0 + 11) / 8 + 2);
  RetireCurrentError(ctx);
  EXPECT_EQ(ctx->lastErrorSlot, slot);
  EXPECT_EQ(ctx->currentErrorSlot, -1);

  char buffer[kErrorMessageBytes];
  int n = -1;
  CopyErrorMessage(ctx, kErrWrongType, buffer, sizeof buffer, false, &n);
  EXPECT_EQ(std::string(buffer, n), "Wrong type");
  // Retire with a table code and no current slot: the table's message.
  CopyErrorMessage(ctx, kErrIndexOutOfRange, buffer, sizeof buffer, true, &n);
  EXPECT_EQ(std::string(buffer, n), "Index out of range");
  // Code 10 without a current slot: the last slot's text.
  CopyErrorMessage(ctx, kErrUser, buffer, sizeof buffer, true, &n);
  EXPECT_EQ(std::string(buffer, n), "Wrong type");
  // With a current slot: it becomes the last and its text is copied.
  ASSERT_EQ(SetCurrentError(ctx, kErrUser, "custom text", -1, false), kOk);
  // The flag before the length pointer asks for the current slot to be retired as part of the
  // copy.
  CopyErrorMessage(ctx, kErrUser, buffer, sizeof buffer, true, &n);
  EXPECT_EQ(std::string(buffer, n), "custom text");
  EXPECT_EQ(ctx->currentErrorSlot, -1);
  // A length of -1 means the index no longer names a live block.
  EXPECT_EQ(HeapBlockLength(ctx, slot), -1);  // the old last slot was freed
  // Cut to the buffer; code 0 copies nothing.
  CopyErrorMessage(ctx, kErrUser, buffer, 5, false, &n);
  // Five bytes hold four characters of "custom text" and the terminator; the length reports the
  // cut text.
  EXPECT_STREQ(buffer, "cust");
  EXPECT_EQ(n, 4);
  ctx->lastErrorSlot = -1;
  CopyErrorMessage(ctx, kOk, buffer, sizeof buffer, true, &n);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(buffer, "");
  // Code 0 without a message stores nothing.
  EXPECT_EQ(SetCurrentError(ctx, kOk, nullptr, -1, false), kOk);
  EXPECT_EQ(ctx->currentErrorSlot, -1);
  // A damaged slot index is never read.
  ctx->lastErrorSlot = 123456789;
  CopyErrorMessage(ctx, kErrWrongType, buffer, sizeof buffer, false, &n);
  EXPECT_EQ(std::string(buffer, n), "Wrong type");
}

// A host reporting a status it got back shows that error's own message:
// the current slot's text when it was made for the code (nothing retired),
// else the last slot's, and never the text of another error.
TEST_F(ErrorsTest, TheMessageOfACodeComesFromItsOwnSlot) {
  char buffer[kErrorMessageBytes];
  int n = -1;
  ASSERT_EQ(SetCurrentError(ctx, kErrUser, "older failure", -1, false), kOk);
  RetireCurrentError(ctx);
  // This text differs from the table's "Wrong type", so the check below can tell the slot's
  // message from the table's.
  ASSERT_EQ(SetCurrentError(ctx, kErrWrongType, "Wrong type 'sin'", -1, false), kOk);
  const int32_t current = ctx->currentErrorSlot;
  CopyMessageOfCode(ctx, kErrWrongType, buffer, sizeof buffer, &n);
  EXPECT_EQ(std::string(buffer, n), "Wrong type 'sin'");
  // Unlike CopyErrorMessage with its retire flag, this copy leaves the slots as they were, so it
  // can be repeated.
  EXPECT_EQ(ctx->currentErrorSlot, current);
  CopyMessageOfCode(ctx, kErrUser, buffer, sizeof buffer, &n);
  EXPECT_EQ(std::string(buffer, n), "older failure");
  // Neither slot holds the code: the table's message, not a stale text.
  CopyMessageOfCode(ctx, kErrIndexOutOfRange, buffer, sizeof buffer, &n);
  EXPECT_EQ(std::string(buffer, n), "Index out of range");
  CopyMessageOfCode(ctx, kOk, buffer, sizeof buffer, &n);
  EXPECT_EQ(n, 0);
  ctx->currentErrorSlot = 123456789;  // a damaged index is never read
  CopyMessageOfCode(ctx, kErrWrongType, buffer, sizeof buffer, &n);
  EXPECT_EQ(std::string(buffer, n), "Wrong type");
  // Puts the valid index back before the fixture is torn down.
  ctx->currentErrorSlot = current;
}

// The location is taken from the innermost frame that has a function. If none has one, the
// function is -1 and the line comes from the top-level frame.
TEST_F(ErrorsTest, LocationComesFromTheFrameChain) {
  FrameAt(ctx, 0)->line = 12;  // the top-level frame
  RecordErrorLocation(ctx, kErrUser, 0);
  EXPECT_EQ(ctx->errorCode, kErrUser);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 12);
  RecordErrorLocation(ctx, kErrUser, 5);
  EXPECT_EQ(ctx->errorLine, 5);

  const int32_t lib = AddLibraryEntry(ctx, "lib");
  const int32_t g = AddFunctionEntry(ctx, "g", lib);
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  PushTestFrame(ctx, g, 9);
  PushTestFrame(ctx, f, 4);
  PushTestFrame(ctx, -1, 2);  // a frame without a function is passed over
  RecordErrorLocation(ctx, kErrUser, 0);
  EXPECT_EQ(ctx->errorFunction, f);
  EXPECT_EQ(ctx->errorLine, 4);
  // The name stays empty unless the error is attributed to a caller.
  EXPECT_STREQ(ctx->errorName, "");

  // Throw-as-caller: attributed to g's place, named after f.
  ctx->errorFlag = 1;
  RecordErrorLocation(ctx, kErrUser, 0);
  EXPECT_EQ(ctx->errorFunction, g);
  EXPECT_EQ(ctx->errorLine, 9);
  EXPECT_STREQ(ctx->errorName, "f");

  ClearErrorLocation(ctx);
  EXPECT_EQ(ctx->errorCode, kOk);
  EXPECT_EQ(ctx->errorFunction, -1);
  EXPECT_EQ(ctx->errorLine, 0);
  EXPECT_STREQ(ctx->errorName, "");
  EXPECT_EQ(ctx->errorFlag, 1);  // the flag stays
}

// The last argument of SetCurrentError asks for the place to be appended as library/function;line,
// taken from the running frame, here " (lib/f;3)".
TEST_F(ErrorsTest, CompilerErrorsCarryTheirLocationInTheMessage) {
  const int32_t lib = AddLibraryEntry(ctx, "lib");
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  PushTestFrame(ctx, f, 3);
  ASSERT_EQ(SetCurrentError(ctx, kErrBadDefinition, nullptr, -1, true), kOk);
  EXPECT_EQ(CurrentMessage(ctx), "Bad definition (lib/f;3)");
  FrameAt(ctx, ctx->frameIndex)->line = 1;  // line 1: no location appended
  ASSERT_EQ(SetCurrentError(ctx, kErrBadDefinition, nullptr, -1, true), kOk);
  EXPECT_EQ(CurrentMessage(ctx), "Bad definition");
}

}  // namespace
}  // namespace kx
