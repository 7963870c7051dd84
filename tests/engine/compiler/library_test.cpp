// Library sources: the header scanner, use statements and use lists, and
// the declaration of the functions of a library and of the ones it uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/values/keys.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// Follows library source from its text to callable functions: use statements fill a library's use
// list, the header scanner finds the functions, and declaring or compiling turns them into entries
// that can be run. The fixture's library texts stand in for files, keyed by library name, and must
// be set before a call that looks for them. Use only records names and does not load the
// libraries, while DeclareLibraryFunctions also loads what is used. Tests then look at the use
// list, the entry fields or the value of a call.
class LibraryTest : public RuntimeTest {
 protected:
  Status Use(int32_t library, const std::string& text, const char* origin = nullptr) {
    return ProcessUseStatements(ctx, library, text.data(), static_cast<int32_t>(text.size()),
                                origin, 1, false, false);
  }
  // The occupied slots of a use list, by library name.
  std::vector<std::string> UseList(int32_t library) {
    std::vector<std::string> names;
    UseListView list;
    // A library that has recorded no use yet has no list to read, which counts here as an empty
    // one.
    if (!ReadUseList(ctx, library, &list)) return names;
    for (int32_t s = 0; s < list.capacity; ++s) {
      const int32_t index = CodeWordValue(list.slots[s]);
      // A negative value marks a free slot. The others are taken in slot order, which runs from
      // the least to the most recently used.
      if (index < 0) continue;
      char name[40];
      CopyEntryName(ctx, index, name, sizeof name);
      names.push_back(name);
    }
    return names;
  }
  int32_t Capacity(int32_t library) {
    UseListView list;
    return ReadUseList(ctx, library, &list) ? list.capacity : 0;
  }
  struct Header {
    std::string name, cls;
    bool isPrivate;
    int32_t line;
  };
  // Every header of a source, or the scanner's error.
  Status Headers(const std::string& text, std::vector<Header>* headers, bool strict = true) {
    // The scan object carries the position from one header to the next, so one object has to serve
    // the whole source.
    FunctionHeaderScan scan;
    for (;;) {
      const Status status =
          ScanFunctionHeader(ctx, text.data(), static_cast<int32_t>(text.size()), &scan, strict);
      // Reaching the end of the text is the normal way out and is turned into success; any other
      // status is a real error, with the headers found before it already in the list.
      if (status == kErrEof) return kOk;
      if (status != 0) return status;
      headers->push_back({std::string(scan.name, scan.nameLength),
                          scan.className ? std::string(scan.className, scan.classLength) : "",
                          scan.isPrivate, scan.line});
    }
  }
};

TEST_F(LibraryTest, UseListsKeepTheMostRecentlyUsedLast) {
  const int32_t lib = LibraryOf("main");
  ASSERT_EQ(Use(lib, "use a, b"), kOk);
  EXPECT_EQ(UseList(lib), (std::vector<std::string>{"a", "b"}));
  // Using a library again moves it to the end instead of adding it twice. Ordinary statements
  // before the use are passed over.
  ASSERT_EQ(Use(lib, "x = 1; use a"), kOk);
  EXPECT_EQ(UseList(lib), (std::vector<std::string>{"b", "a"}));
  ASSERT_EQ(Use(lib, "use main"), kOk);  // a library that uses itself records nothing
  EXPECT_EQ(UseList(lib), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ReadField(EntryAt(ctx, LibraryOf("a")), kLibUses), -1);  // not loaded yet
}

TEST_F(LibraryTest, UseStatementSyntax) {
  const int32_t lib = LibraryOf("main");
  libraries.texts["there"] = "function t\n";
  // A missing library in useifexists is skipped without an error, and a use with no names is
  // accepted and changes nothing.
  ASSERT_EQ(Use(lib, "useifexists nothere, there\nuse\n"), kOk);
  EXPECT_EQ(UseList(lib), (std::vector<std::string>{"there"}));
  EXPECT_EQ(Use(lib, "x = 1;\nuse 1abc"), kErrBadLibName);
  EXPECT_EQ(ctx->errorLine, 2);
  // The name before the comma is recorded before the missing one after it is noticed, so "a" is in
  // the list although the call fails.
  EXPECT_EQ(Use(lib, "use a,"), kErrBadLibName);
  // A failed use statement leaves the list it had.
  EXPECT_EQ(UseList(lib), (std::vector<std::string>{"there", "a"}));
  EXPECT_EQ(DeclareLibraryFunctions(ctx, lib, "use 2x", 6, nullptr, 1, false, true),
            kErrBadLibName);
  EXPECT_EQ(UseList(lib), (std::vector<std::string>{"there", "a"}));
}

// Forty different names need three sizes: 16 slots for the first sixteen, 32 from the seventeenth
// and 64 from the thirty-third. A capacity is noted only when it differs from the last one, and
// the order of use has to survive the moves to a larger list.
TEST_F(LibraryTest, UseListsGrowBySixteenThenDouble) {
  const int32_t lib = LibraryOf("main");
  EXPECT_EQ(Capacity(lib), 0);
  std::string text;
  std::vector<int32_t> capacities;  // after each new capacity
  for (int n = 0; n < 40; ++n) {
    text = "use lib" + std::to_string(n);
    ASSERT_EQ(Use(lib, text), kOk);
    if (capacities.empty() || capacities.back() != Capacity(lib)) {
      capacities.push_back(Capacity(lib));
    }
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 64}));
  EXPECT_EQ(UseList(lib).size(), 40u);
  EXPECT_EQ(UseList(lib).back(), "lib39");
}

TEST_F(LibraryTest, OriginFoldersGoToTheReader) {
  const int32_t lib = LibraryOf("app");
  // The file name is cut from the origin and the folder keeps its trailing slash. GrowUseList,
  // called directly below, stores the string it is given unchanged.
  ASSERT_EQ(Use(lib, "use util", "/home/u/apps/main.zap"), kOk);
  UseListView list;
  ASSERT_TRUE(ReadUseList(ctx, lib, &list));
  EXPECT_STREQ(list.originFolder, "/home/u/apps/");
  const int32_t plain = LibraryOf("plain");
  ASSERT_EQ(GrowUseList(ctx, plain, "nofolder"), kOk);
  ASSERT_TRUE(ReadUseList(ctx, plain, &list));
  EXPECT_STREQ(list.originFolder, "nofolder");
  // A function of the library is read with its folder as the hint.
  libraries.texts["app"] = "function y = af(x)\ny = x + 2;\n";
  // The call fails because of the missing library, but the functions of the source are declared
  // all the same, which is why "af" can be compiled next.
  ASSERT_EQ(DeclareLibraryFunctions(ctx, lib, libraries.texts["app"].data(),
                                    static_cast<int32_t>(libraries.texts["app"].size()),
                                    "/home/u/apps/main.zap", 1, false, true),
            kErrLibNotFound);  // "util" is nowhere
  // Drops the requests made while declaring, so that the first one left comes from compiling "af".
  // It is written as name, extension and origin hint.
  libraries.requests.clear();
  ASSERT_EQ(CompileFunctionOnDemand(ctx, EntryOf("af", lib), nullptr, 0, true, 1), kOk) << err;
  ASSERT_FALSE(libraries.requests.empty());
  EXPECT_EQ(libraries.requests[0], "app|zpl|/home/u/apps/");
}

// "private" holds until "public", so p1 and p2 are private and the later ones are not. A define
// counts as a header, and the end of the inner if in p1 does not upset the scan. Functions may be
// closed by end, by endfunction or by the next header.
TEST_F(LibraryTest, HeaderScanner) {
  std::vector<Header> headers;
  const std::string text =
      "% library\nfunction [a, b] = cls::meth(x)\na = x; b = x;\nend\n"
      "private\nfunction y = p1(x)\n  if x\n    y = 1;\n  end\nendfunction\n"
      "function p2\nhideimplementation\npublic\ndefine c = 3\nfunction plain\n"
      "_pragma line 40\nfunction late\n";
  ASSERT_EQ(Headers(text, &headers), kOk);
  ASSERT_EQ(headers.size(), 6u);
  EXPECT_EQ(headers[0].name, "meth");
  EXPECT_EQ(headers[0].cls, "cls");
  EXPECT_EQ(headers[0].line, 2);
  EXPECT_FALSE(headers[0].isPrivate);
  EXPECT_EQ(headers[1].name, "p1");
  EXPECT_TRUE(headers[1].isPrivate);
  EXPECT_EQ(headers[2].name, "p2");
  EXPECT_TRUE(headers[2].isPrivate);
  EXPECT_EQ(headers[3].name, "c");
  EXPECT_FALSE(headers[3].isPrivate);
  EXPECT_EQ(headers[4].name, "plain");
  EXPECT_EQ(headers[5].name, "late");
  EXPECT_EQ(headers[5].line, 41);
}

// The last case depends on the strict scan that Headers uses by default: a statement before the
// first function is then an error.
TEST_F(LibraryTest, HeaderScannerErrors) {
  const struct {
    const char* text;
    Status status;
  } cases[] = {
      {"function (a\n", kErrBadFunHeader},
      {"function [a] b\n", kErrBadFunHeader},
      {"function y = \n", kErrBadFunHeader},
      {"define = 3\n", kErrBadDefinition},
      {"include x\n", kErrIncludeNotPermitted},
      {"x = 1;\nfunction f\n", kErrExpectedFunHeader},
  };
  for (const auto& c : cases) {
    std::vector<Header> headers;
    EXPECT_EQ(Headers(c.text, &headers), c.status) << c.text;
  }
  std::vector<Header> headers;
  EXPECT_EQ(Headers("x = 1;\nfunction f\n", &headers, false), kOk);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].line, 2);
}

// Loading follows the chain from top to mid to low. The missing library does not stop it: the
// error is returned only after all the others have been declared.
TEST_F(LibraryTest, UsedLibrariesAreLoadedAndAMissingOneIsReportedAtTheEnd) {
  libraries.texts["top"] = "use mid, gone\nfunction y = t(x)\ny = m(x) + 1;\n";
  libraries.texts["mid"] = "use low\nfunction y = m(x)\ny = l(x) * 2;\n";
  libraries.texts["low"] = "function y = l(x)\ny = x + 3;\n";
  const int32_t base = 0;
  const std::string text = "use top";
  EXPECT_EQ(DeclareLibraryFunctions(ctx, base, text.data(), static_cast<int32_t>(text.size()),
                                    nullptr, 1, false, false),
            kErrLibNotFound);
  EXPECT_GE(EntryOf("t", LibraryOf("top")), 0);
  EXPECT_GE(EntryOf("m", LibraryOf("mid")), 0);
  EXPECT_GE(EntryOf("l", LibraryOf("low")), 0);
  // Loaded (failed), not read again.
  EXPECT_EQ(ReadField(EntryAt(ctx, LibraryOf("gone")), kLibUses), 0);
  // The call passes through all three libraries: l gives 1 + 3 = 4, m doubles it to 8 and t adds
  // 1.
  EXPECT_EQ(Value("t(1)"), 9) << err;
}

// Code exists right after the call, without waiting for a first use. n1 calls n2, which comes
// later in the text, so a function may refer to one that follows it.
TEST_F(LibraryTest, CompilingALibrarySourceCompilesItsFunctionsAtOnce) {
  const int32_t lib = LibraryOf("now");
  const std::string text = "function y = n1(x)\ny = n2(x);\nfunction y = n2(x)\ny = -x;\n";
  ASSERT_EQ(CompileLibrarySource(ctx, lib, text.data(), static_cast<int32_t>(text.size()), 1, false,
                                 false, nullptr),
            kOk)
      << err;
  EXPECT_GT(ReadField(EntryAt(ctx, EntryOf("n1", lib)), kFnCode), 0);
  EXPECT_GT(ReadField(EntryAt(ctx, EntryOf("n2", lib)), kFnCode), 0);
  // Compiling it again replaces the code.
  const std::string again = "function y = n1(x)\ny = 10*x;\nfunction y = n2(x)\ny = -x;\n";
  ASSERT_EQ(CompileLibrarySource(ctx, lib, again.data(), static_cast<int32_t>(again.size()), 1,
                                 false, false, nullptr),
            kOk)
      << err;
  // Library 0 must use the new library before the evaluated expression can find n1. The result 20
  // comes from the second source; the first would have given -2.
  ASSERT_EQ(Use(0, "use now"), kOk);
  EXPECT_EQ(Value("n1(2)"), 20) << err;
  // The name has 33 characters, one more than the longest that fits.
  const std::string longName = "function abcdefghijabcdefghijabcdefghijabc\n";
  EXPECT_EQ(CompileLibrarySource(ctx, lib, longName.data(), static_cast<int32_t>(longName.size()),
                                 1, false, false, nullptr),
            kErrNameTooLong);
}

}  // namespace
}  // namespace kx::testing
