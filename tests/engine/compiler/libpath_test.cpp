// Library search: the candidates built from the origin hint and the search
// path (escapes, separators, URLs, the length limit), the "+readlib" reader
// over them, and the file-name builtins fullfile, fileparts and filesep.
#include "engine/compiler/libpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

// A reader that records every candidate offered and accepts one path.
std::vector<std::string> gOffered;
// Runs parallel to gOffered: entry k is the URL flag passed with path k, so the two are filled and
// cleared together.
std::vector<int> gOfferedUrlFlags;
// The exact path the reader accepts. While it is empty, every candidate with any text in it is
// refused.
std::string gAccepted;

// Offers pile up from one search to the next, so a test that searches more than once calls this in
// between. The accepted path is left as it is.
void ForgetOffers() {
  gOffered.clear();
  gOfferedUrlFlags.clear();
}

// Reads no file and leaves the buffer alone. On success it gives the length 42, a value the tests
// can recognise as having come through from the reader.
Status RecordingReader(const char* path, int urlFlag, char* buffer, int32_t size, int32_t* length,
                       int32_t offset) {
  (void)buffer;
  (void)size;
  (void)offset;
  // Recorded before the comparison, so the accepted path also appears in the list, as its last
  // entry.
  gOffered.emplace_back(path);
  gOfferedUrlFlags.push_back(urlFlag);
  if (gAccepted != path) return kErrFileNotFound;
  if (length) *length = 42;
  return kOk;
}

class LibrarySearchTest : public ::testing::Test {
 protected:
  // The recording variables are globals and outlive each test object; without this reset a test
  // would see the offers and the accepted path of the one before it.
  void SetUp() override {
    ForgetOffers();
    gAccepted.clear();
  }

  // The candidates offered for util.zpl with this path and hint (none
  // accepted), and the result.
  std::vector<std::string> Candidates(const char* entries, const char* hint,
                                      const char* name = "util", const char* extension = "zpl",
                                      bool allowHttps = false) {
    const LibrarySearchPath path{entries, '/', allowHttps};
    int32_t length = -1;
    const LibraryFileRequest request{
        .name = name, .extension = extension, .originHint = hint, .length = &length};
    // A search in which nothing is accepted must run through every candidate, which is what makes
    // the recorded list complete. The list also holds whatever was recorded earlier and not yet
    // forgotten.
    EXPECT_EQ(FindLibraryFileOnPath(&path, &RecordingReader, request, nullptr), kErrFileNotFound);
    return gOffered;
  }
  using List = std::vector<std::string>;
};

TEST_F(LibrarySearchTest, HintFolderFirstThenTheDefaultPathsCurrentFolder) {
  int32_t length = -1;
  bool url = true;
  EXPECT_EQ(
      FindLibraryFile(
          &RecordingReader,
          {.name = "util", .extension = "zpl", .originHint = "C:/apps/", .length = &length}, &url),
      kErrFileNotFound);
  EXPECT_EQ(gOffered, (List{"C:/apps/util.zpl", "util.zpl"}));
  EXPECT_EQ(gOfferedUrlFlags, (std::vector<int>{0, 0}));  // a drive letter is no scheme

  // Without a hint only the default path's entry is left, which offers the bare file name.
  ForgetOffers();
  EXPECT_EQ(FindLibraryFile(&RecordingReader,
                            {.name = "util", .extension = "zpl", .length = &length}, &url),
            kErrFileNotFound);
  EXPECT_EQ(gOffered, (List{"util.zpl"}));
}

// The folder of the hint ends at its last separator of either kind, and the name is joined to it
// with the separator of the search path. "C:\apps\" therefore gives "C:\apps/util.zpl", and in the
// mixed case only the last backslash is replaced. A hint without a folder still makes a candidate,
// so the bare name is offered twice: once for the hint and once for the empty entry of ";".
TEST_F(LibrarySearchTest, HintFolderMayUseEitherSeparator) {
  EXPECT_EQ(Candidates(";", "C:\\apps\\"), (List{"C:\\apps/util.zpl", "util.zpl"}));
  ForgetOffers();
  EXPECT_EQ(Candidates(";", "/home/u/app.kxa"), (List{"/home/u/util.zpl", "util.zpl"}));
  ForgetOffers();
  EXPECT_EQ(Candidates(";", "app.kxa"), (List{"util.zpl", "util.zpl"}));  // no folder in it
  ForgetOffers();
  EXPECT_EQ(Candidates(";", "/x\\y/z\\app"), (List{"/x\\y/z/util.zpl", "util.zpl"}));
}

// As the cases show, %b inserts the name, %s the extension with its dot, %f both together, and %%
// a percent sign. An entry that uses none of the name escapes is taken as a folder and gets the
// separator and the file name appended, with no second separator after "dir/".
TEST_F(LibrarySearchTest, EntriesAndEscapes) {
  EXPECT_EQ(Candidates("lib/%b%s", nullptr), (List{"lib/util.zpl"}));
  ForgetOffers();
  EXPECT_EQ(Candidates("%%x", nullptr), (List{"%x/util.zpl"}));
  ForgetOffers();
  // The empty entry between the two semicolons means the current folder and gives the bare name.
  // "%b.bak" shows that an entry can replace the requested extension.
  EXPECT_EQ(Candidates("src/%f;dir/;other;;%b.bak", nullptr),
            (List{"src/util.zpl", "dir/util.zpl", "other/util.zpl", "util.zpl", "util.bak"}));
  ForgetOffers();
  // A percent sign before ";" or at the end of the path stands for itself and does not hide the
  // separator. An unknown escape such as %q is likewise kept as written.
  EXPECT_EQ(Candidates("a%;b%", nullptr), (List{"a%/util.zpl", "b%/util.zpl"}));
  ForgetOffers();
  EXPECT_EQ(Candidates("%q/%b", nullptr), (List{"%q/util"}));
  ForgetOffers();
  EXPECT_EQ(Candidates("lib/%f;lib", nullptr, "util", nullptr),
            (List{"lib/util", "lib/util"}));  // no extension, no dot
  ForgetOffers();
  EXPECT_EQ(Candidates("", nullptr), (List{}));  // an empty path has no entry
}

// The first acceptance stops the search, so the entry c is not offered. The flag starts as true to
// show that a plain path clears it.
TEST_F(LibrarySearchTest, AcceptedCandidateEndsTheSearch) {
  const LibrarySearchPath path{"a;b;c", '/', false};
  gAccepted = "b/util.zpl";
  int32_t length = -1;
  bool url = true;
  EXPECT_EQ(FindLibraryFileOnPath(&path, &RecordingReader,
                                  {.name = "util", .extension = "zpl", .length = &length}, &url),
            kOk);
  EXPECT_EQ(gOffered, (List{"a/util.zpl", "b/util.zpl"}));
  EXPECT_EQ(length, 42);
  EXPECT_FALSE(url);
}

// An entry that begins with a scheme is dropped without being offered, and the search goes on with
// the next one. "C:/lib" gets through because a single letter before the colon is a drive.
TEST_F(LibrarySearchTest, UrlCandidatesAreRefusedUnlessHttpsIsAllowed) {
  EXPECT_EQ(Candidates("ftp://host/%f;file:/x;https://h/%f;C:/lib", nullptr),
            (List{"C:/lib/util.zpl"}));
  // The origin hint falls under the same rule: its folder is a URL here, so only the path's own
  // entry remains.
  ForgetOffers();
  EXPECT_EQ(Candidates(";", "http://example.org/apps/a.kxa"), (List{"util.zpl"}));

  // Allowing https opens that scheme alone, in upper or lower case; http and ftp are still
  // dropped. The reader is told about it through a flag of 1.
  ForgetOffers();
  EXPECT_EQ(Candidates("http://h/%f;HTTPS://h/%f;ftp:%f", nullptr, "util", "zpl", true),
            (List{"HTTPS://h/util.zpl"}));
  EXPECT_EQ(gOfferedUrlFlags, (std::vector<int>{1}));

  ForgetOffers();
  gAccepted = "https://h/util.zpl";
  const LibrarySearchPath path{"https://h/%f", '/', true};
  int32_t length = 0;
  bool url = false;
  EXPECT_EQ(FindLibraryFileOnPath(&path, &RecordingReader,
                                  {.name = "util", .extension = "zpl", .length = &length}, &url),
            kOk);
  EXPECT_TRUE(url);
}

TEST_F(LibrarySearchTest, CandidatesLongerThanTheLimitAreRefusedNotCut) {
  // "/util.zpl" is 9 bytes: a folder of 245 bytes makes the longest
  // candidate that fits (254 bytes and the terminator).
  const std::string fits(245, 'd');
  // One byte more gives 246 + 9 = 255, which no longer fits with its terminator. The entry "last"
  // comes after the long ones to show that a refused candidate does not end the search.
  const std::string tooLong(246, 'd');
  const std::string entries = tooLong + ";" + fits + ";" + std::string(400, 'e') + "/%f;last";
  EXPECT_EQ(Candidates(entries.c_str(), nullptr), (List{fits + "/util.zpl", "last/util.zpl"}));
  ForgetOffers();
  // The length limit holds for the folder of the hint too; only that candidate is lost.
  const std::string hint = std::string(300, 'h') + "/app";
  EXPECT_EQ(Candidates(";", hint.c_str()), (List{"util.zpl"}));
}

TEST_F(LibrarySearchTest, RefusesNoReaderAndNamesWithSeparators) {
  int32_t length = 0;
  EXPECT_EQ(
      FindLibraryFile(nullptr, {.name = "util", .extension = "zpl", .length = &length}, nullptr),
      kErrFileNotFound);
  // A name or extension containing a separator could lead out of the searched folders, so the
  // request fails before the reader is called. An empty name is refused as well. The offers need
  // no clearing between these calls because each one must leave the list empty.
  EXPECT_EQ(Candidates(";", nullptr, "../etc/passwd"), (List{}));
  EXPECT_EQ(Candidates(";", nullptr, "a\\b"), (List{}));
  EXPECT_EQ(Candidates(";", nullptr, ""), (List{}));
  EXPECT_EQ(Candidates(";", nullptr, "util", "z/pl"), (List{}));
}

TEST_F(LibrarySearchTest, ReadLibraryFromPathUsesTheReaderInItsUserData) {
  gAccepted = "util.zpl";
  const SourceReadRequest util{.name = "util", .extension = "zpl"};
  SourceReadResult result{.length = -1, .line = 0, .restricted = true};
  EXPECT_EQ(ReadLibraryFromPath(nullptr, util, &result, reinterpret_cast<void*>(&RecordingReader)),
            kOk);
  EXPECT_EQ(result.length, 42);
  EXPECT_EQ(result.line, 1);
  EXPECT_FALSE(result.restricted);

  // A failed read still sets the result: the length goes from -1 to 0 and the line to 1. A null
  // reader is reported as a missing file.
  gAccepted.clear();
  result = {.length = -1, .line = 0};
  EXPECT_EQ(ReadLibraryFromPath(nullptr, util, &result, reinterpret_cast<void*>(&RecordingReader)),
            kErrFileNotFound);
  EXPECT_EQ(result.length, 0);
  EXPECT_EQ(result.line, 1);
  EXPECT_EQ(ReadLibraryFromPath(nullptr, util, &result, nullptr), kErrFileNotFound);
}

// --- fullfile, fileparts, filesep -------------------------------------------------

class FileNameTest : public testing::ContextTest {
 protected:
  void PushText(const std::string& text) {
    ASSERT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(text.size()), text.data()), kOk);
  }
  // Position 0 is the top of the stack. Each 16-bit unit is narrowed to one char, which is enough
  // for the plain ASCII used in these tests.
  std::string TextAt(int position) {
    char16_t* units = nullptr;
    int32_t n = 0;
    EXPECT_EQ(GetWideStringArg(ctx, position, &units, &n), kOk);
    return std::string(units, units + n);
  }
  // Parts are pushed in order, so the last one ends up on top. The builtin must replace all of
  // them by a single result, which the depth check confirms before the result is popped.
  std::string Fullfile(const std::vector<std::string>& parts) {
    const int before = Depth();
    for (const std::string& p : parts) PushText(p);
    EXPECT_EQ(fullfile(ctx, static_cast<int>(parts.size()), 1, nullptr), kOk);
    EXPECT_EQ(Depth(), before + 1);
    std::string s = TextAt(0);
    PopValues(ctx, 1);
    return s;
  }
  // folder, name, extension as fileparts returns them (first output on top).
  std::vector<std::string> Fileparts(const std::string& path, int nargout) {
    const int before = Depth();
    PushText(path);
    EXPECT_EQ(fileparts(ctx, 1, nargout, nullptr), kOk);
    // The number of outputs is measured from the stack, not taken from nargout, so the lists
    // compared in the tests also check how many values came back.
    const int results = Depth() - before;
    std::vector<std::string> parts;
    for (int k = 0; k < results; ++k) parts.push_back(TextAt(k));
    PopValues(ctx, results);
    return parts;
  }
  using List = std::vector<std::string>;
};

// A separator is added only where the text so far does not end in one, and a backslash counts as
// one. An empty part at the start or in the middle adds nothing, but an empty last part leaves a
// trailing separator: "a", "b", "" gives "a/b/".
TEST_F(FileNameTest, FullfileJoinsWithTheSeparatorWhereNeeded) {
  EXPECT_EQ(Fullfile({"a", "b/", "c"}), "a/b/c");
  EXPECT_EQ(Fullfile({"a", "", "b"}), "a/b");
  EXPECT_EQ(Fullfile({"dir\\", "f.txt"}), "dir\\f.txt");
  EXPECT_EQ(Fullfile({"", "b"}), "b");
  EXPECT_EQ(Fullfile({"x/y"}), "x/y");
  EXPECT_EQ(Fullfile({"a", "b", ""}), "a/b/");
}

// A refused call leaves its arguments on the stack, so the test pops both itself.
TEST_F(FileNameTest, FullfileRefusesOtherValues) {
  const int before = Depth();
  PushText("a");
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  EXPECT_EQ(fullfile(ctx, 2, 1, nullptr), kErrWrongArgType);
  EXPECT_EQ(Depth(), before + 2);
  PopValues(ctx, 2);
  EXPECT_EQ(fullfile(ctx, 0, 1, nullptr), kErrTooFewArgin);
}

// The folder keeps its trailing separator and the extension its dot, so the three parts put
// together give the path again. The extension starts at the last dot of the file name. A dot that
// begins the name, as in ".profile", starts no extension, and dots in folder names are not looked
// at. Asking for zero outputs still returns the folder.
TEST_F(FileNameTest, FilepartsSplitsFolderNameAndExtension) {
  EXPECT_EQ(Fileparts("C:\\dir\\file.tar.gz", 3), (List{"C:\\dir\\", "file.tar", ".gz"}));
  EXPECT_EQ(Fileparts("file.", 3), (List{"", "file", "."}));
  EXPECT_EQ(Fileparts("", 3), (List{"", "", ""}));
  EXPECT_EQ(Fileparts(".profile", 3), (List{"", ".profile", ""}));
  EXPECT_EQ(Fileparts("a.b.c", 3), (List{"", "a.b", ".c"}));
  EXPECT_EQ(Fileparts("dir/", 3), (List{"dir/", "", ""}));
  EXPECT_EQ(Fileparts("/home/u/.x/lib.zpl", 3), (List{"/home/u/.x/", "lib", ".zpl"}));
  EXPECT_EQ(Fileparts("/a.d/noext", 3), (List{"/a.d/", "noext", ""}));
  EXPECT_EQ(Fileparts("/home/u/x.zpl", 1), (List{"/home/u/"}));
  EXPECT_EQ(Fileparts("/home/u/x.zpl", 0), (List{"/home/u/"}));
  EXPECT_EQ(Fileparts("/home/u/x.zpl", 2), (List{"/home/u/", "x"}));
}

TEST_F(FileNameTest, FilepartsRefusesOtherValues) {
  const int before = Depth();
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  EXPECT_EQ(fileparts(ctx, 1, 3, nullptr), kErrWrongArgType);
  EXPECT_EQ(Depth(), before + 1);
  PopValues(ctx, 1);
}

TEST_F(FileNameTest, FilesepIsTheSlash) {
  ASSERT_EQ(filesep(ctx, 0, 1, nullptr), kOk);
  EXPECT_EQ(TextAt(0), "/");
  PopValues(ctx, 1);
  // The stack was emptied just before, so the call claims an argument that was not pushed; it has
  // to be refused by the count alone.
  EXPECT_EQ(filesep(ctx, 1, 1, nullptr), kErrTooManyArgin);
}

}  // namespace
}  // namespace kx
