// Source loading through reader hooks: extensions, final newline, character
// sets, include expansion and its line numbers, functions cut out of their
// library, and library files offered by URL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/machine/errors.h"
#include "shell/host/host_files.h"
#include "engine/compiler/libpath.h"
#include "engine/status/status.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/source.h"
#include "engine/text_kernels/unicode.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// Runs the source loader against texts that each test registers by name in libraries.texts or
// functions.texts, then compares status, resulting text and line numbers. Library loads go through
// LoadLibrary, while sources of single functions go through LoadFunctionSource, which also reports
// the line where the function starts. The later tests first run a "use" command, so that the
// library's functions can be looked up and then cut out or compiled.
class SourceTest : public RuntimeTest {
 protected:
  // Loads a library text (includes expanded, converted); status and text.
  Status LoadLibrary(const char* name, std::string* text, bool quiet = false) {
    std::vector<char> buffer(1 << 16);
    int32_t length = 0;
    const ExtensionListText extensions = LibraryExtensionList(ctx);
    SourceRequest request{name, -1, extensions.text, true, nullptr, kMaxIncludeDepth, true, quiet};
    const Status status =
        LoadSourceText(ctx, request, buffer.data(), static_cast<int32_t>(buffer.size()), &length,
                       nullptr, nullptr);
    // After a failed load the text becomes empty, so a test never compares bytes left over from a
    // partial read.
    if (text != nullptr) text->assign(buffer.data(), status == 0 ? length : 0);
    return status;
  }
};

TEST_F(SourceTest, ExtensionsAreTriedInTurn) {
  libraries.withExtension = true;
  libraries.texts["e.b"] = "function e\n";
  std::vector<char> buffer(256);
  int32_t length = 0;
  // Each extension ends in a NUL, and the NUL that the compiler adds to the literal closes the
  // list. Without it the loader would have no end to stop at.
  static constexpr char kList[] = "a\0b\0";
  SourceRequest request{"e", -1, kList, true, nullptr, -1, false, false};
  ASSERT_EQ(LoadSourceText(ctx, request, buffer.data(), 256, &length, nullptr, nullptr), kOk);
  EXPECT_EQ(std::string(buffer.data(), length), "function e\n");
  // The text exists only as e.b, so the try with extension a must miss first and the one with b
  // must follow, with no further request after the hit.
  ASSERT_EQ(libraries.requests.size(), 2u);
  EXPECT_EQ(libraries.requests[0], "e|a|");
  EXPECT_EQ(libraries.requests[1], "e|b|");
  // Only asking whether it exists.
  EXPECT_EQ(LoadSourceText(ctx, request, nullptr, 0, &length, nullptr, nullptr), kOk);
  request.name = "absent";
  EXPECT_EQ(LoadSourceText(ctx, request, buffer.data(), 256, &length, nullptr, nullptr),
            kErrLibNotFound);
  // The quiet flag does not change the returned status.
  EXPECT_EQ(LoadLibrary("absent", nullptr, true), kErrLibNotFound);
}

TEST_F(SourceTest, LibrariesGetAFinalNewlineAndFunctionSourcesDoNot) {
  libraries.texts["nl"] = "function y = nl(x)\ny = x;";
  std::string text;
  // The registered text stops right after "y = x;", so the last newline in the result comes from
  // the loader.
  ASSERT_EQ(LoadLibrary("nl", &text), kOk);
  EXPECT_EQ(text, "function y = nl(x)\ny = x;\n");
  functions.texts["raw"] = "function raw";
  int32_t index = -1;
  ASSERT_EQ(DeclareFunction(ctx, "raw", -1, nullptr, 0, 0, {}, 0, &index), kOk);
  std::vector<char> buffer(256);
  int32_t length = 0, line = 0;
  ASSERT_EQ(LoadFunctionSource(ctx, index, buffer.data(), 256, &length, &line), kOk);
  EXPECT_EQ(std::string(buffer.data(), length), "function raw");
  EXPECT_EQ(line, 1);
}

TEST_F(SourceTest, AnEmptySourceIsMissing) {
  libraries.texts["empty"] = "";
  EXPECT_EQ(LoadLibrary("empty", nullptr), kErrLibNotFound);
  EXPECT_EQ(ctx->currentErrorSlot, -1);  // kept as the last error
}

TEST_F(SourceTest, CharacterSetDeclarations) {
  // A declaration counts when its line starts with a comment mark and is among the first two
  // lines; on the third line, or behind code, it gives kCharsetNone. A leading UTF-8 byte order
  // mark is passed over. An unrecognised name such as latin1 is reported as unknown, and so is an
  // empty name closed by a newline, whereas text that stops right after the equals sign counts as
  // no declaration.
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"% charset=iso-8859-1\n", kCharsetLatin1},
      {"% first\n// charset=UTF8\n", kCharsetUtf8},
      {"% first\n% second\n// charset=utf8\n", kCharsetNone},
      {"\xEF\xBB\xBF%\tcharset=MacOSRoman\n", kCharsetMacRoman},
      {"%charset=latin1\n", kCharsetUnknown},
      {"x = 1; % charset=utf8\n", kCharsetNone},
      {"% charset=\n", kCharsetUnknown},
      {"% charset=", kCharsetNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsetCodeFromName(c.text, static_cast<int32_t>(std::strlen(c.text))), c.code)
        << c.text;
  }
}

TEST_F(SourceTest, LatinOneSourcesAreReadAsUtf8) {
  // Byte E9 is é in Latin-1. In UTF-8 its bits split into C3 A9, so the text grows by one byte,
  // while the declaration line itself stays as written.
  libraries.texts["lat"] = "% charset=iso-8859-1\nfunction y = lat\ny = '\xE9';\n";
  std::string text;
  ASSERT_EQ(LoadLibrary("lat", &text), kOk);
  EXPECT_EQ(text, "% charset=iso-8859-1\nfunction y = lat\ny = '\xC3\xA9';\n");
  // A declared but unknown set stops the load, instead of the bytes being taken unconverted.
  libraries.texts["bad"] = "% charset=latin1\nfunction bad\n";
  EXPECT_EQ(LoadLibrary("bad", &text), kErrCharset);
}

TEST_F(SourceTest, IncludesNestFourLevelsDeep) {
  // Here i1 to i4 are the four permitted levels below top. Once i4 includes i5, a fifth level
  // would be needed and the load fails.
  libraries.texts["top"] = "include i1\nfunction y = top\ny = v4;\n";
  libraries.texts["i1"] = "include i2\n";
  libraries.texts["i2"] = "include i3\n";
  libraries.texts["i3"] = "include i4\n";
  libraries.texts["i4"] = "% the innermost\n";
  std::string text;
  ASSERT_EQ(LoadLibrary("top", &text), kOk) << err;
  EXPECT_NE(text.find("% the innermost"), std::string::npos);
  EXPECT_EQ(text.find("include"), std::string::npos);
  libraries.texts["i4"] = "include i5\n";
  libraries.texts["i5"] = "% one too deep\n";
  ClearOutput();
  EXPECT_EQ(LoadLibrary("top", &text), kErrIncludeDepth);
  char message[200];
  int length = 0;
  CopyErrorMessage(ctx, kErrIncludeDepth, message, sizeof message, true, &length);
  // The message names the file that holds the include statement in excess, not the top library or
  // the file it asked for.
  EXPECT_STREQ(message, "Too many nested \"include\" statements in 'i4'");
}

TEST_F(SourceTest, IncludeIfExistsOfAMissingFileLeavesOnlyLineMarks) {
  libraries.texts["opt"] = "x\nincludeifexists nothere\ny\n";
  std::string text;
  ASSERT_EQ(LoadLibrary("opt", &text), kOk) << err;
  // The statement is replaced by two marks, one for the start of the included text and one for the
  // return to the including file. Marks count from 0, so the second carries 1 for an include on
  // the second line. The newline that followed the statement is kept, which brings y to 2, its
  // third line.
  EXPECT_EQ(text, "x\n\n_pragma line 0\n\n_pragma line 1\n\ny\n");
  libraries.texts["must"] = "include nothere\n";
  EXPECT_EQ(LoadLibrary("must", &text), kErrLibNotFound);
}

TEST_F(SourceTest, LinesAfterAnIncludeKeepTheirNumbers) {
  libraries.texts["helper"] = "% one\n% two\n% three\n% four\n";
  libraries.texts["withinc"] = "include helper\nfunction y = g(x)\ny = (x;\n";
  // Loading the library succeeds despite the unclosed parenthesis in g, because the body is
  // compiled on demand further down.
  ASSERT_EQ(Run("use withinc"), kOk) << err;
  const int32_t g = FindFunctionInLibrary(ctx, nullptr, 0, "g", -1, LibraryOf("withinc"), false,
                                          nullptr);
  ASSERT_GE(g, 0);
  std::vector<char> buffer(4096);
  int32_t length = 0, line = 0;
  ASSERT_EQ(LoadFunctionSource(ctx, g, buffer.data(), 4096, &length, &line), kOk);
  EXPECT_EQ(line, 2);
  EXPECT_NE(CompileFunctionOnDemand(ctx, g, nullptr, 0, true, 1), kOk);
  EXPECT_EQ(ctx->errorLine, 3);
  EXPECT_EQ(ctx->errorFunction, g);
}

TEST_F(SourceTest, IncludeStatements) {
  const std::string text = "x = 'a; include b';\n  include c  % comment\ninclude d e\n";
  // Position is both input and output: -1 starts the search at the beginning, and passing back a
  // found position continues behind that statement.
  int32_t position = -1, statementLength = 0, namePosition = 0, nameLength = 0;
  bool ifExists = true;
  ASSERT_EQ(ProcessIncludes(ctx, text.data(), static_cast<int32_t>(text.size()), &position,
                            &statementLength, &ifExists, &namePosition, &nameLength),
            kOk);
  // The "include b" inside the quoted string is not taken for a statement. The reported span runs
  // up to the comment and takes in the two blanks before it.
  EXPECT_EQ(text.substr(position, statementLength), "include c  ");
  EXPECT_EQ(text.substr(namePosition, nameLength), "c");
  EXPECT_FALSE(ifExists);
  // The search goes on to "include d e", which is refused because a second word follows the name.
  EXPECT_EQ(ProcessIncludes(ctx, text.data(), static_cast<int32_t>(text.size()), &position,
                            &statementLength, &ifExists, &namePosition, &nameLength),
            kErrIncludeSyntax);
  const char* bad[] = {"include\n", "include a-b\n", "include (a)\n", "includeifexists;\n"};
  for (const char* b : bad) {
    position = -1;
    EXPECT_EQ(ProcessIncludes(ctx, b, static_cast<int32_t>(std::strlen(b)), &position,
                              &statementLength, &ifExists, &namePosition, &nameLength),
              kErrIncludeSyntax)
        << b;
  }
  position = -1;
  EXPECT_EQ(ProcessIncludes(ctx, "x = 1;\n", 7, &position, &statementLength, &ifExists,
                            &namePosition, &nameLength),
            kOk);
  // With no include found the status is still kOk, so a position left at -1 is what tells the
  // caller that there is nothing to expand.
  EXPECT_EQ(position, -1);
}

TEST_F(SourceTest, AFunctionIsCutOutOfItsLibrary) {
  libraries.texts["two"] = "function a\nx = 1;\n\nfunction cls::b\ny = 2;\n";
  ASSERT_EQ(Run("use two"), kOk) << err;
  const int32_t library = LibraryOf("two");
  const int32_t b =
      FindFunctionInLibrary(ctx, "cls", -1, "b", -1, library, false, nullptr);
  ASSERT_GE(b, 0);
  std::vector<char> buffer(4096);
  int32_t length = 0, line = 0;
  ASSERT_EQ(LoadFunctionSource(ctx, b, buffer.data(), 4096, &length, &line), kOk);
  EXPECT_EQ(std::string(buffer.data(), length), "function cls::b\ny = 2;\n");
  EXPECT_EQ(line, 4);
  // An index that denotes no function gives an error status.
  EXPECT_EQ(LoadFunctionSource(ctx, -3, buffer.data(), 4096, &length, &line), kErrUndefFunOrVar);
}

// A "+readlib" hook over the console host's file reader and a search path
// that offers https candidates.
Status ReadThroughUrlPath(InterpreterContext*, const SourceReadRequest& read,
                          SourceReadResult* result, void*) {
  const LibrarySearchPath path{"https://example.org/lib/%f", '/', true};
  // Length and the restricted flag are written straight into the hook's result, so nothing has to
  // be copied back after the search.
  const LibraryFileRequest request{.name = read.name,
                                   .extension = read.extension,
                                   .originHint = read.originHint,
                                   .buffer = read.buffer,
                                   .size = read.size,
                                   .length = &result->length,
                                   .offset = read.offset};
  return FindLibraryFileOnPath(&path, &ReadLibraryCallback, request, &result->restricted);
}

TEST_F(SourceTest, LibrarySourcesAreNotReadFromUrls) {
  // Two readers are installed for the same hook, one with the URL path above and one that receives
  // the file reader through its data pointer. The empty record ends the table, which is passed
  // without a count.
  BuiltinRecord table[] = {MakeSourceReaderRecord(kLibraryReaderHook, &ReadThroughUrlPath, nullptr),
                           MakeSourceReaderRecord(kLibraryReaderHook, &ReadLibraryFromPath,
                                                  reinterpret_cast<void*>(&ReadLibraryCallback)),
                           BuiltinRecord{}};
  ASSERT_EQ(InstallBuiltinLibrary(ctx, table), kOk);
  std::string text;
  // The URL candidate ends as an ordinary missing library, and the message below gives the
  // library's name without the address tried.
  EXPECT_EQ(LoadLibrary("remote", &text), kErrLibNotFound);
  char message[200];
  int length = 0;
  CopyErrorMessage(ctx, kErrLibNotFound, message, sizeof message, true, &length);
  EXPECT_STREQ(message, "Library not found 'remote'");
}

}  // namespace
}  // namespace kx::testing
