// Extension libraries: the public header against the service table, the
// folder scan with its filter and its reports, the new-style and old-style
// interfaces through extensions the test build makes (see CMakeLists.txt).
#include "engine/extensions/extensions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/machine/builtins.h"
#include "engine/text/console_io.h"
#include "tests/engine/core/engine_tables.h"
#include "engine/machine/services.h"
#include "engine/status/status.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

const char kExtensionFolder[] = KX_TEST_EXTENSION_DIR;
const char kOtherObjectFolder[] = KX_TEST_OTHER_OBJECT_DIR;

// A fresh folder under the system's temporary folder, removed afterwards.
struct TemporaryFolder {
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "kx_extensions_XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer. On
    // failure path stays empty, which the destructor and the first test that uses a folder both
    // check.
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TemporaryFolder() {
    // The overload with an error code does not throw, so a failed removal cannot end the test
    // program from inside a destructor.
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  void Copy(const std::string& from, const std::string& name) const {
    fs::copy_file(from, fs::path(path) / name);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole file is there before a loader opens it.
    std::ofstream(fs::path(path) / name, std::ios::binary) << bytes;
  }
  std::string path;
};

class ExtensionTest : public RuntimeTest {
 protected:
  // The real scalar an expression gives, or NaN.
  double Scalar(const std::string& expression) { return Value(expression); }
  bool Defined(const char* name) {
    return FindBuiltinRecord(ctx, name, nullptr, 0, nullptr) != nullptr;
  }
  // The assignment must set the variable t, which is then printed. Output is cleared first, so the
  // returned text holds nothing from earlier lines.
  std::string Text(const std::string& assignment) {
    ClearOutput();
    EXPECT_EQ(Run(assignment + "; fprintf('%s', t)"), kOk) << err;
    return out;
  }
};

// --- the header ----------------------------------------------------------------------

TEST_F(ExtensionTest, EveryServiceSlotHoldsTheFunctionTheHeaderTypesItAs) {
  int mismatch = 0;
  EXPECT_TRUE(ServiceTableMatchesExtensionHeader(ctx, &mismatch));
  // -1 means that no slot differs; otherwise mismatch receives the index of a slot that does.
  EXPECT_EQ(mismatch, -1);
  // A slot moved by mistake is found.
  std::swap(ctx->services.slot[kSvcPushInf], ctx->services.slot[kSvcPushNaN]);
  EXPECT_FALSE(ServiceTableMatchesExtensionHeader(ctx, &mismatch));
  EXPECT_EQ(mismatch, kSvcPushInf);
}

// --- new style ---------------------------------------------------------------------------

TEST_F(ExtensionTest, NewStyleExtensionAddsABuiltinThatAddsItsInputs) {
  bool loaded = false;
  // The length goes with the filter as a separate argument: 7 characters for "ext_add", 12 for
  // "ext_oldstyle" below.
  ASSERT_EQ(LoadExtensionFolder(ctx, kExtensionFolder, "ext_add", 7, &loaded), kOk) << err;
  EXPECT_TRUE(loaded);
  EXPECT_EQ(Scalar("ext_add(2, 3)"), 5);
  // These operands and their sum are exact in binary, so comparing with equality is sound.
  EXPECT_EQ(Scalar("ext_add(-1.5, 0.25)"), -1.25);
  EXPECT_TRUE(err.empty()) << err;
}

TEST(ExtensionFilter, ComparesTheFileNameUpToADotIgnoringCase) {
  struct Case {
    const char* filter;
    bool loads;
  };
  const Case cases[] = {
      {"EXT_ADD", true},                       // other case, then ".so"
      {"ext_add", true},   {"ext_ad", false},  // the name goes on with a letter
      {"ext_add_", false}, {"zzz", false},
  };
  for (const Case& c : cases) {
    // A context of its own for each case: one that loaded keeps its builtin.
    ContextBlock block{1u << 20};
    ASSERT_EQ(block.status, kOk);
    ASSERT_EQ(InstallEngineBuiltinTable(block.ctx), kOk);
    bool loaded = false;
    const int32_t n = static_cast<int32_t>(std::strlen(c.filter));
    // A filter that matches no file still gives kOk; only the flag tells whether something was
    // loaded.
    EXPECT_EQ(LoadExtensionFolder(block.ctx, kExtensionFolder, c.filter, n, &loaded), kOk)
        << c.filter;
    EXPECT_EQ(loaded, c.loads) << c.filter;
    EXPECT_EQ(FindBuiltinRecord(block.ctx, "ext_add", nullptr, 0, nullptr) != nullptr, c.loads)
        << c.filter;
    // None of the filters names ext_oldstyle.so, which lies in the same folder, so its functions
    // must be absent in each case, also where ext_add loads.
    EXPECT_EQ(FindBuiltinRecord(block.ctx, "ext_old_add", nullptr, 0, nullptr), nullptr)
        << c.filter;
  }
}

TEST_F(ExtensionTest, BrokenObjectsAreReportedAndTheOthersStillLoad) {
  TemporaryFolder folder;
  ASSERT_FALSE(folder.path.empty());
  folder.Copy(std::string(kExtensionFolder) + "/ext_add.so", "ext_add.so");
  folder.Write("broken.so", "this is no shared object\n");
  folder.Copy(std::string(kOtherObjectFolder) + "/ext_nointerface.so", "ext_nointerface.so");
  folder.Write("notes.txt", "not a library");
  folder.Write("libother.so.1", "a versioned name: not loaded");

  bool loaded = false;
  // Status and flag are independent. Two objects fail, which gives kErrExt, while ext_add.so loads
  // and sets the flag, so a caller must not take the error to mean that nothing was added.
  EXPECT_EQ(LoadExtensionFolder(ctx, folder.path.c_str(), nullptr, 0, &loaded), kErrExt);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(Scalar("ext_add(2, 3)"), 5);
  EXPECT_NE(err.find("broken.so not loaded: it cannot be loaded"), std::string::npos) << err;
  EXPECT_NE(err.find("ext_nointerface.so not loaded: it offers no extension interface"),
            std::string::npos)
      << err;
  // Files that do not end in ".so" are passed over without a report, unlike the two above, which
  // have the ending and fail later.
  EXPECT_EQ(err.find("notes.txt"), std::string::npos) << err;
  EXPECT_EQ(err.find("libother"), std::string::npos) << err;
  EXPECT_FALSE(Defined("NotAnExtension"));
}

TEST_F(ExtensionTest, OneBrokenLibraryByPathIsAnErrorNotASuccess) {
  TemporaryFolder folder;
  // The first byte is the one an ELF file starts with, but the second is not 'E', so the header is
  // wrong from there on.
  folder.Write("broken.so", std::string(64, '\x7f'));
  bool loaded = false;
  const std::string path = folder.path + "/broken.so";
  EXPECT_EQ(LoadExtensionLibrary(ctx, path.c_str(), nullptr, 0, &loaded), kErrExt);
  EXPECT_FALSE(loaded);
  EXPECT_NE(err.find("broken.so not loaded"), std::string::npos) << err;
  ClearOutput();
  EXPECT_EQ(LoadExtensionLibrary(ctx, (folder.path + "/missing.so").c_str(), nullptr, 0, &loaded),
            kErrExt);
  EXPECT_NE(err.find("missing.so not loaded: the file cannot be found"), std::string::npos) << err;
}

TEST_F(ExtensionTest, AMissingFolderLoadsNothingAndIsNoError) {
  bool loaded = false;
  // A missing folder is quietly accepted, whereas a missing library named by its path, as in the
  // test above, is an error with a report.
  EXPECT_EQ(LoadExtensionFolder(ctx, "/nonexistent/KXRuntimeExt", nullptr, 0, &loaded), kOk);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(err.empty()) << err;
}

TEST(ExtensionFolder, DefaultFolderLiesBesideTheProgram) {
  char folder[4096];
  ASSERT_TRUE(DefaultExtensionFolder(folder, sizeof folder));
  // On Linux this link names the running program's file, which gives the expected folder without
  // relying on the working directory.
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(fs::path(folder), program.parent_path() / "KXRuntimeExt");
  EXPECT_FALSE(DefaultExtensionFolder(folder, 4));  // does not fit
}

// --- old style ---------------------------------------------------------------------------

class OldStyleExtensionTest : public ExtensionTest {
 protected:
  void SetUp() override {
    // The base class goes first because the load below needs its ctx. A fatal failure here keeps
    // the test body from running.
    ExtensionTest::SetUp();
    bool loaded = false;
    ASSERT_EQ(LoadExtensionFolder(ctx, kExtensionFolder, "ext_oldstyle", 12, &loaded), kOk) << err;
    ASSERT_TRUE(loaded);
  }
};

TEST_F(OldStyleExtensionTest, DescriptorsBecomeRecordsAfterAGroupMarker) {
  int32_t markerNumber = -1, addNumber = -1;
  ASSERT_NE(FindBuiltinRecord(ctx, "@ext_oldstyle", nullptr, 0, &markerNumber), nullptr);
  const BuiltinRecord* add = FindBuiltinRecord(ctx, "ext_old_add", nullptr, 0, &addNumber);
  ASSERT_NE(add, nullptr);
  // The marker is named "@" plus the file name without ".so". The descriptors follow it in their
  // own order, and ext_old_add is the first of them, hence marker + 1.
  EXPECT_EQ(addNumber, markerNumber + 1);
  EXPECT_EQ(add->kind, -1);
  EXPECT_EQ(add->minIn, 2);
  EXPECT_EQ(add->maxOut, 1);
  // "<" makes a method, without the "<".
  const BuiltinRecord* method = FindBuiltinRecord(ctx, "ext_method", nullptr, 0, nullptr);
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->kind, 1);
  EXPECT_FALSE(Defined("<ext_method"));
  // The group is an untrusted one.
  EXPECT_FALSE(IsBuiltinAllowedInRestrictedFrame(ctx, addNumber));
}

TEST_F(OldStyleExtensionTest, FunctionsReadArgumentsAndPushResultsThroughCallbacks) {
  EXPECT_EQ(Scalar("ext_old_add(2, 3)"), 5);
  // An integer argument reaches the function as a double: -4 + 1.5 = -2.5.
  EXPECT_EQ(Scalar("ext_old_add(int8(-4), 1.5)"), -2.5);
  EXPECT_EQ(Scalar("imag(ext_old_add(1 + 2i, 3))"), 2);
  EXPECT_EQ(Text("t = ext_hello('zpa')"), "hello, zpa");
  EXPECT_EQ(Text("t = ext_hello('')"), "hello, ");
  EXPECT_EQ(Scalar("ext_list_sum({1, 2, 3.5})"), 6.5);
  // An empty list has a count of 0, so the summing loop never runs and 0 is pushed.
  EXPECT_EQ(Scalar("ext_list_sum({})"), 0);
  EXPECT_EQ(Scalar("ext_unpack(ext_pack(2.75))"), 2.75);
}

TEST_F(OldStyleExtensionTest, FirstResultIsTheFirstOutput) {
  // The function pushes 1 and then 2 whatever the caller asks for. With a single output the
  // surplus second result is dropped, so c is 1 and not 2.
  ASSERT_EQ(Run("[a, b] = ext_pair; c = ext_pair;"), kOk) << err;
  EXPECT_EQ(Scalar("a"), 1);
  EXPECT_EQ(Scalar("b"), 2);
  EXPECT_EQ(Scalar("c"), 1);
}

TEST_F(OldStyleExtensionTest, FailuresCarryTheirCodes) {
  // The function returns 0 without having raised an error, and the engine supplies this general
  // status.
  EXPECT_EQ(Run("ext_fail"), kErrUnknown);
  // The lines catch their errors: what they print is checked.
  ClearOutput();
  (void)Run("try; ext_raise; catch e; fprintf('%s|%s', e.identifier, e.message); end");
  EXPECT_EQ(out, "ext:oops|Oops");
  ClearOutput();
  (void)Run("try; ext_old_add('a', 1); catch e; fprintf('%s', e.identifier); end");
  // Here the extension names no error itself: getScalarArg fails, the function just returns 0, and
  // the error recorded by the callback is the one that arrives.
  EXPECT_EQ(out, "ZPA:wrongType");
  ClearOutput();
  (void)Run("try; ext_old_add([1 2], 1); catch e; fprintf('%s', e.identifier); end");
  EXPECT_EQ(out, "ZPA:nonScalarArg");
}

TEST_F(OldStyleExtensionTest, StructureFieldsAreFoundByName) {
  ASSERT_EQ(Run("s.alpha = 1; s.beta = 7;"), kOk) << err;
  EXPECT_EQ(Scalar("ext_field(s, 'beta')"), 7);
  ClearOutput();
  // The line catches its error: what it prints is checked.
  (void)Run("try; ext_field(s, 'gamma'); catch e; fprintf('%s', e.identifier); end");
  EXPECT_EQ(out, "ZPA:undefField");
}

TEST_F(OldStyleExtensionTest, NamedArgumentsBecomeOneStructurePlacedLast) {
  EXPECT_EQ(Scalar("ext_nargs(1, 2)"), 2);
  // Two positional arguments and one structure holding both a and b make 3, not 4.
  EXPECT_EQ(Scalar("ext_nargs(1, 2, a=3, b=4)"), 3);
  // The structure is argument nargin, here 2, and the field is found by its name, so b coming
  // first does not matter. In the next call the structure is the only argument.
  EXPECT_EQ(Scalar("ext_named_a(7, b=1, a=5)"), 5);
  EXPECT_EQ(Scalar("ext_named_a(a=6)"), 6);
}

TEST_F(OldStyleExtensionTest, AnOpenDimensionIsMeasuredAndNothingIsPushed) {
  const double columns = Scalar("ext_columns()");
  EXPECT_GT(columns, 0);
  // 3 rows of 8 bytes per column: far fewer columns than free bytes.
  EXPECT_LT(columns * 24, static_cast<double>(FreeDataCells(ctx)) * 8 + 24);
  EXPECT_EQ(columns, std::floor(columns));
}

// Standard input from a string, as much as is asked for at a time.
struct InputText {
  std::string text;
  size_t position = 0;
};

// Copies at most capacity bytes and moves position on, so successive calls continue where the last
// one stopped. Once the text is used up it returns kErrEof and leaves delivered untouched.
Status SupplyInput(void* data, char* buffer, int32_t capacity, int32_t* delivered) {
  auto* input = static_cast<InputText*>(data);
  if (input->position >= input->text.size()) return kErrEof;
  const size_t n = std::min(input->text.size() - input->position, static_cast<size_t>(capacity));
  std::memcpy(buffer, input->text.data() + input->position, n);
  input->position += n;
  *delivered = static_cast<int32_t>(n);
  return kOk;
}

TEST_F(OldStyleExtensionTest, ARequestForInputIsAnsweredWithALineOfStandardInput) {
  // Both lines make 16 bytes, so a read with a larger capacity takes them together. The rest after
  // the first newline must then be kept for the second call.
  InputText input{"typed text\nmore\n"};
  io.in = &SupplyInput;
  io.inData = &input;
  BuildConsoleIoTable(&io);
  // Called without arguments, the function returns 2 to ask for a line; it is then called again
  // with the line as its last argument, which arrives without its newline.
  EXPECT_EQ(Text("t = ext_echo_line()"), "typed text");
  EXPECT_EQ(Text("t = ext_echo_line()"), "more");
  EXPECT_EQ(Run("t = ext_echo_line()"), kErrEof);  // no more input
}

}  // namespace
}  // namespace kx::testing
