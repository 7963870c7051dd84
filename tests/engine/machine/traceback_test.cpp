// Error display: entry names and paths, the message line with its location
// suffix, and the traceback walk with recursion counts, throw-as-caller and
// hidden implementations, as written on descriptor 2.
#include "engine/machine/traceback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/engine/core/engine_tables.h"
#include "engine/machine/errors.h"
#include "engine/status/status.h"
#include "tests/engine/core/error_fixture.h"

namespace kx {
namespace {

using testing::AddFunctionEntry;
using testing::AddLibraryEntry;
using testing::Key;
using testing::PushTestFrame;
using testing::StderrCapture;

// Builds call stacks and error state by hand, has the engine display the error, and compares the
// captured text with the expected lines. Frames are pushed outermost first, while the display
// starts at the innermost. Tests of the whole display go through RaiseAndShow, which fills in the
// location and message a test has not already set; tests of the message line alone write the error
// fields of the context and call ShowError. Captured text accumulates, so a test that shows
// several errors must clear it between them, through Fresh or Out().
class TracebackTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    capture = std::make_unique<StderrCapture>(ctx);
    lib = AddLibraryEntry(ctx, "lib");
  }
  // What the machine does with an uncaught code before showing it.
  void RaiseAndShow(Status code) {
    // A location that a test recorded beforehand is kept; a new one is taken from the frames only
    // when there is neither a function nor a line.
    if (ctx->errorFunction < 0 && ctx->errorLine < 1) RecordErrorLocation(ctx, code, 0);
    // Likewise, a message already set stays, even one of length zero. Otherwise the standard text
    // of the code becomes the current error.
    if (ctx->currentErrorSlot < 0) {
      char text[kErrorMessageBytes];
      int n = 0;
      CopyErrorMessage(ctx, code, text, sizeof text, true, &n);
      ASSERT_EQ(SetCurrentError(ctx, code, text, n, false), kOk);
    }
    RetireCurrentError(ctx);
    ShowTraceback(ctx, code);
  }
  // A new run: stacks, error slots and location cleared, nothing written.
  void Fresh() {
    // The function table is left alone, so entries added before this call can still be used for
    // new frames.
    ResetInterpreterContext(ctx);
    ClearErrorLocation(ctx);
    // A leftover line of 1 or more would make RaiseAndShow skip recording the location of the next
    // error.
    ctx->errorLine = -1;
    Out().clear();
  }
  std::string& Out() { return capture->text; }

  std::unique_ptr<StderrCapture> capture;
  int32_t lib = 0;
};

TEST_F(TracebackTest, EntryNamesAndPaths) {
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  const int32_t m = AddFunctionEntry(ctx, "m", lib, {.isPrivate = true, .className = "c"});
  const int32_t b = AddFunctionEntry(ctx, "b", 0);
  // An entry that is not a function: its name is refused with kErrUndefFun, just like an index
  // past the end of the table.
  const int32_t var = testing::AppendEntry(ctx, 1, Key(ctx, "gv"), -1, -1);
  const char* name = nullptr;
  int n = 0;
  ASSERT_EQ(FunctionEntryName(ctx, -1, &name, &n), kOk);
  EXPECT_EQ(std::string(name, n), "(none)");
  ASSERT_EQ(FunctionEntryName(ctx, 0, &name, &n), kOk);
  EXPECT_EQ(std::string(name, n), "(base)");
  ASSERT_EQ(FunctionEntryName(ctx, lib, &name, &n), kOk);
  EXPECT_EQ(std::string(name, n), "lib");
  EXPECT_EQ(FunctionEntryName(ctx, ctx->funcTableUsed, &name, &n), kErrUndefFun);
  EXPECT_EQ(FunctionEntryName(ctx, var, &name, &n), kErrUndefFun);

  char path[kFunctionPathBytes];
  struct Case {
    int32_t index;
    const char* text;
  } cases[] = {
      {f, "lib/f"}, {m, "lib/.c::m"}, {b, "b"}, {-1, "(none)"}, {0, "(base)"}, {lib, "lib"},
      {ctx->funcTableUsed + 3, ""},
  };
  for (const Case& c : cases) {
    // Unlike FunctionEntryName, this reports no status: an index past the table gives an empty
    // path of length 0. The text must also be terminated exactly at the returned length.
    int length = FormatFunctionPath(ctx, c.index, path, sizeof path);
    EXPECT_EQ(std::string(path, length), c.text);
    EXPECT_EQ(std::strlen(path), static_cast<size_t>(length));
  }
  // Parts are cut to the buffer, the name keeping its place.
  int length = FormatFunctionPath(ctx, m, path, 6);
  // Six bytes hold five characters and the terminator. The full path "lib/.c::m" needs nine
  // characters, so the class part is dropped and "lib/" and "m" remain.
  EXPECT_EQ(std::string(path, length), "lib/m");
}

TEST_F(TracebackTest, MessageLinesOfThePartsExamples) {
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  const int32_t fb = AddFunctionEntry(ctx, "f", 0);
  PushTestFrame(ctx, f, 12);
  RaiseAndShow(kErrIndexOutOfRange);
  EXPECT_EQ(Out(), "Index out of range (lib/f;12)\n");

  Fresh();
  PushTestFrame(ctx, fb, 3, {"x"});
  // The message quotes the variable's name, which comes from the frame pushed above, so that frame
  // must be in place first. RaiseAndShow then keeps this text.
  EXPECT_EQ(RaiseErrorFromTemplate(ctx, kErrUndefVar, 0, 0, -1, nullptr), kErrUndefVar);
  RaiseAndShow(kErrUndefVar);
  EXPECT_EQ(Out(), "Undefined variable 'x' (f;3)\n");

  Fresh();
  PushTestFrame(ctx, f, 3);
  // With the location recorded here, RaiseAndShow does not record it again, and the name written
  // next is shown after the location.
  RecordErrorLocation(ctx, kErrWrongType, 0);
  std::strcpy(ctx->errorName, "sin");
  RaiseAndShow(kErrWrongType);
  EXPECT_EQ(Out(), "Wrong type (lib/f;3) 'sin'\n");

  Fresh();
  // Frame 0 has no function to name, so the line stands alone in the suffix.
  FrameAt(ctx, 0)->line = 7;
  RaiseAndShow(kErrUser);
  EXPECT_EQ(Out(), "User error (line 7)\n");
}

TEST_F(TracebackTest, LocationSuffixRules) {
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  struct Case {
    int32_t function;
    int32_t line;
    const char* name;
    const char* text;
  } cases[] = {
      {0, 1, "", "Syntax error\n"},             // base library code at line 1
      {0, 5, "", "Syntax error (line 5)\n"},
      {f, 1, "", "Syntax error (lib/f;1)\n"},
      {f, 0, "", "Syntax error (lib/f)\n"},
      {f, -1, "", "Syntax error (lib/f)\n"},
      {-2, 4, "", "Syntax error ((inline);4)\n"},
      {-1, 1, "", "Syntax error\n"},
      {-1, -1, "sin", "Syntax error 'sin'\n"},
      {-1, -1, " sin", "Syntax error\n"},       // a blank first: not shown
      {-1, -1, "\x01sin", "Syntax error\n"},    // a control character first
      {-1, -1, "\xc3\xa9t\xc3\xa9", "Syntax error\n"},  // 8-bit first byte
  };
  for (const Case& c : cases) {
    Out().clear();
    ctx->errorFunction = c.function;
    ctx->errorLine = c.line;
    std::strcpy(ctx->errorName, c.name);
    ShowError(ctx, kErrSyntaxErr, false);
    EXPECT_EQ(Out(), c.text) << c.function << " " << c.line;
  }
}

// Code of the command line (its top level and the functions of library
// "_cli") is placed in words, and names the script file that runs as the
// command line; other code keeps "lib/f;line". A name that the message
// already quotes is not repeated.
TEST_F(TracebackTest, CommandLinePlacesInWords) {
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  const int32_t g = AddFunctionEntry(ctx, "g", AddLibraryEntry(ctx, "_cli"));
  struct Case {
    const char* script;
    int32_t function;
    int32_t line;
    const char* name;
    const char* text;
  } cases[] = {
      {"", -1, 1, "", "Syntax error\n"},
      {"", -1, 4, "", "Syntax error (line 4)\n"},
      {"", g, 2, "", "Syntax error (function g, line 2)\n"},
      {"", f, 2, "", "Syntax error (lib/f;2)\n"},
      {"run.zpa", -1, 1, "", "Syntax error (run.zpa, line 1)\n"},
      {"run.zpa", -1, 4, "g", "Syntax error (run.zpa, line 4) 'g'\n"},
      {"run.zpa", g, 2, "", "Syntax error (run.zpa, function g, line 2)\n"},
      {"run.zpa", g, 0, "", "Syntax error (run.zpa, function g)\n"},
      {"run.zpa", f, 2, "", "Syntax error (lib/f;2)\n"},
  };
  for (const Case& c : cases) {
    // The script name is set without a context, so it outlives each case and has to be set anew
    // for every one.
    SetScriptSourceName(c.script);
    Out().clear();
    ctx->errorFunction = c.function;
    ctx->errorLine = c.line;
    std::strcpy(ctx->errorName, c.name);
    ShowError(ctx, kErrSyntaxErr, false);
    EXPECT_EQ(Out(), c.text) << c.script << " " << c.function << " " << c.line;
  }
  SetScriptSourceName(nullptr);

  // The frames of the command line's functions read the same way.
  Fresh();
  PushTestFrame(ctx, g, 5);
  PushTestFrame(ctx, f, 3);
  RaiseAndShow(kErrIndexOutOfRange);
  EXPECT_EQ(Out(), "Index out of range (lib/f;3)\n-> function g, line 5\n");

  Fresh();
  // A length of -1 has the text measured up to its terminator.
  ASSERT_EQ(SetCurrentError(ctx, kErrUser, "Bad call of 'h'", -1, false), kOk);
  std::strcpy(ctx->errorName, "h");
  RaiseAndShow(kErrUser);
  EXPECT_EQ(Out(), "Bad call of 'h'\n");
}

TEST_F(TracebackTest, EmptyMessagesShowNothing) {
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  PushTestFrame(ctx, -1, 2);
  PushTestFrame(ctx, f, 3);
  // Two frames are on the stack, so a traceback would have something to list; the empty message
  // suppresses those lines too, not just its own.
  ASSERT_EQ(SetCurrentError(ctx, kErrUser, "", 0, false), kOk);
  RaiseAndShow(kErrUser);
  EXPECT_EQ(Out(), "");
}

TEST_F(TracebackTest, RecursionCollapsesIntoOneLineAndACount) {
  const int32_t g = AddFunctionEntry(ctx, "g", lib);
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  const int32_t h = AddFunctionEntry(ctx, "h", lib);
  PushTestFrame(ctx, g, 9);
  // Frames with the same function and line form one run. The walk meets h, then the 50 frames of
  // f, and the different frame of g ends the run, so the count is printed before g.
  for (int i = 0; i < 50; ++i) PushTestFrame(ctx, f, 4);
  PushTestFrame(ctx, h, 2);  // the failing frame
  RaiseAndShow(kErrIndexOutOfRange);
  EXPECT_EQ(Out(),
            "Index out of range (lib/h;2)\n"
            "-> lib/f;4\n"
            "50 recursive calls\n"
            "-> lib/g;9\n");
}

TEST_F(TracebackTest, ARunAtTheOutermostEndIsCountedAfterTheWalk) {
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  const int32_t h = AddFunctionEntry(ctx, "h", lib);
  const KeyId cls = Key(ctx, "c");
  PushTestFrame(ctx, -1, 1, {}, kAreaNone);  // entered by the host: the walk stops here
  // The class comes from the frame, not from the table entry: f was added without one, yet it is
  // shown as "lib/c::f". No different frame follows to end this run, so its count has to be
  // written once the walk is over.
  for (int i = 0; i < 3; ++i) PushTestFrame(ctx, f, 4, {}, kAreaCode, cls);
  PushTestFrame(ctx, h, 2);
  RaiseAndShow(kErrUser);
  EXPECT_EQ(Out(),
            "User error (lib/h;2)\n"
            "-> lib/c::f;4\n"
            "3 recursive calls\n");
}

TEST_F(TracebackTest, ThrowAsCallerStartsOneFrameFurtherOut) {
  const int32_t k = AddFunctionEntry(ctx, "k", lib);
  const int32_t g = AddFunctionEntry(ctx, "g", lib);
  const int32_t f = AddFunctionEntry(ctx, "f", lib);
  PushTestFrame(ctx, k, 2);
  PushTestFrame(ctx, g, 9);
  PushTestFrame(ctx, f, 4);
  // The flag moves the reported place from f to its caller g, and f appears only as the quoted
  // name. The walk then goes on with k, so g is not listed twice.
  ctx->errorFlag = 1;  // error("Boom", throwAsCaller=true) inside f
  ASSERT_EQ(SetCurrentError(ctx, kErrUser, "Boom", -1, false), kOk);
  RaiseAndShow(kErrUser);
  EXPECT_EQ(Out(),
            "Boom (lib/g;9) 'f'\n"
            "-> lib/k;2\n");
}

TEST_F(TracebackTest, NothingInsideAHiddenImplementationShows) {
  const int32_t k = AddFunctionEntry(ctx, "k", lib);
  // The error happens in inner, which hid called. Both are skipped: the place becomes k, the
  // nearest frame outside, and 'hid' is quoted as the function that k called. Here k is also the
  // first line of the walk, unlike g in the throw-as-caller case.
  const int32_t hid = AddFunctionEntry(ctx, "hid", lib, {.hidden = true});
  const int32_t inner = AddFunctionEntry(ctx, "inner", lib);
  PushTestFrame(ctx, k, 2);
  PushTestFrame(ctx, hid, 5);
  PushTestFrame(ctx, inner, 8);
  RaiseAndShow(kErrIndexOutOfRange);
  EXPECT_EQ(Out(),
            "Index out of range (lib/k;2) 'hid'\n"
            "-> lib/k;2\n");
}

TEST_F(TracebackTest, ErrorsAtTheTopLevelShowOnlyTheMessageLine) {
  // Only the outermost frame exists, so there is no caller to list after the message line.
  FrameAt(ctx, 0)->line = 3;
  ASSERT_EQ(SetCurrentError(ctx, kErrUser, "top", -1, false), kOk);
  RaiseAndShow(kErrUser);
  EXPECT_EQ(Out(), "top (line 3)\n");
}

}  // namespace
}  // namespace kx
