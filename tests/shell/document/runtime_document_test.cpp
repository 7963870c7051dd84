// The document's own rules: the dump's growth limit held in range,
// extension names and their folder (a chosen program's own), the about
// text, the message texts of failures without a text, and the number
// format written back on closing.
#include "engine/status/status.h"
#include "shell/document/runtime_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/framework/app_compiler.h"
#include "app/framework/instance_dump.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/machine/hostcalls.h"
#include "engine/extensions/extensions.h"
#include "shell/host/console_host.h"
#include "shell/host/framework_host.h"
#include "shell/platform/ui_headless.h"

namespace kx {
namespace {

TEST(RuntimeDocument, TheDumpsLimitStaysBetweenTheBlockAndTheCeiling) {
  struct Case {
    int64_t dump, current, limit;
  };
  const Case cases[] = {{0x8000000, 0x2000000, 0x8000000},
                        {0x7FFFFFFF, 0x2000000, 0x7FF00000},
                        {INT64_MAX, 0x2000000, 0x7FF00000},
                        {0x100000, 0x2000000, 0x2000000},
                        {-1, 0x2000000, 0x2000000}};
  for (const Case& c : cases) EXPECT_EQ(ClampDumpMaximum(c.dump, c.current), c.limit) << c.dump;
}

TEST(RuntimeDocument, ExtensionsLoadOnlyBySafeNamesFromTheProgramsFolder) {
  const char* good[] = {"plots", "my_ext-2", "ext.v2", "A9"};
  const char* bad[] = {"", "..", "a..b", "../evil", "/abs", "sub/dir", "na me", "x;y", "\xC3\xA9"};
  for (const char* name : good) EXPECT_TRUE(IsSafeExtensionName(name)) << name;
  for (const char* name : bad) EXPECT_FALSE(IsSafeExtensionName(name)) << name;
  EXPECT_EQ(RuntimeExtensionFolder("/opt/kx/kestrix"), "/opt/kx/KXRuntimeExt");
}

// A document on a console host of its own, without an application.
struct LoadedDocument {
  ConsoleHost host;
  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  RuntimeDocument doc;
  Status status = OpenConsoleHost(&host, ConsoleHostOptions{});
  LoadedDocument() {
    doc.ui = &layer;
    doc.host = &host;
  }
  ~LoadedDocument() { CloseConsoleHost(&host); }
};

// A name the dump gives is refused, and kept for the message, unless it is
// a loadable library of the folder beside the program.
TEST(RuntimeDocument, ANamedExtensionThatCannotBeLoadedIsRefusedByItsName) {
  const std::string root = ::testing::TempDir() + "extension_check";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/KXRuntimeExt/dir.so");
  std::ofstream(root + "/KXRuntimeExt/plots.so") << "not a library";
  std::ofstream(root + "/outside.so") << "x";
  LoadedDocument loaded;
  ASSERT_EQ(loaded.status, kOk);
  loaded.doc.programPath = root + "/kestrix";
  InterpreterContext* ctx = ConsoleContext(&loaded.host);
  const char* refused[] = {"plots", "plots.so", "missing", "dir", "../outside", ""};
  for (const char* name : refused) {
    EXPECT_EQ(LoadRuntimeExtension(ctx, name, &loaded.doc), kErrExt) << name;
    EXPECT_EQ(loaded.doc.refusedExtension, name);
  }
  std::filesystem::remove_all(root);
}

TEST(RuntimeDocument, TitlesAndMenuTextsAreCutAtWholeCharacters) {
  EXPECT_EQ(Utf8FirstCharacters("abc", 2), "ab");
  EXPECT_EQ(Utf8FirstCharacters("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(Utf8FirstCharacters("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8FirstCharacters("ab", 120), "ab");
}

TEST(RuntimeDocument, TheAboutTextStartsWithTheTitleWhenThereIsOne) {
  EXPECT_EQ(ComposeAboutText("Demo", "Host text", "1.2"), "Demo\nHost text\n1.2");
  EXPECT_EQ(ComposeAboutText("", "Host text", ""), "Host text");
  EXPECT_EQ(ComposeAboutText("", "Host text", "1.2"), "Host text\n1.2");
  EXPECT_EQ(ComposeAboutText("Demo", "", ""), "Demo\n");
}

// Without a host the framework has no text: the generic texts are shown.
TEST(RuntimeDocument, FailuresWithoutTextUseTheGenericTexts) {
  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  RuntimeDocument doc;
  doc.ui = &layer;
  EXPECT_EQ(FrameworkErrorMessage(&doc, kKxTooSmallBuffer), "Error 10004");
  ::testing::internal::CaptureStderr();
  ReportFrameworkError(&doc, kKxTooSmallBuffer);
  EXPECT_EQ(ResetDocument(&doc), kCtlEventNotUsed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "message: Error 10004\nmessage: Reset error\n");
  EXPECT_EQ(FailureMessage(&doc, kErrExt, "Menu error"), "Menu error");
}

TEST(RuntimeDocument, AMissingDumpIsNotChosenInHeadlessMode) {
  const std::string path = ::testing::TempDir() + "no_dump_program";
  std::ofstream(path, std::ios::binary) << "#!not a packed program";
  HeadlessUi ui;
  ui.replies.push_back({true, true, path});
  UiLayer layer = HeadlessUiLayer(&ui);
  RuntimeDocument doc;
  doc.ui = &layer;
  doc.headless = true;
  doc.programPath = path;
  std::string source;
  EXPECT_EQ(LoadEmbeddedApplication(&doc, &source), kErrEof);
  EXPECT_EQ(ui.replies.size(), 1u);  // no dialog
  // With a desktop the chooser is asked, saying what it asks for; a file
  // without an application is reported and the chooser asks again; cancel
  // ends the search. The chosen file becomes the program location.
  doc.headless = false;
  const std::string dialog =
      "dialog: open \"Open an Application (KX File, Dump or Packed Program)\" [All files|*] "
      "[KX files|*.kx] [Dump files|*.kxd]\n";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LoadEmbeddedApplication(&doc, &source), kErrEof);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), dialog + dialog);
  EXPECT_EQ(doc.programLocation, path);
  ui.replies.push_back({true, true, path});
  doc.programLocation.clear();
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LoadEmbeddedApplication(&doc, &source), kErrEof);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "message: " + path + " holds no application.\n");
  // An application file chosen there is handed back to be opened.
  ui.replies.push_back({true, true, "/some/where/app.kx"});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LoadEmbeddedApplication(&doc, &source), kStatusChoseApplicationFile);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), dialog);
  EXPECT_EQ(source, "/some/where/app.kx");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


// A program chosen at start-up in place of the running one (which carries
// no application) brings its own extension folder: the extension its dump
// names is loaded from beside it.
TEST(RuntimeDocument, AProgramChosenAtStartUpLoadsExtensionsFromBesideIt) {
  namespace fs = std::filesystem;
  const std::string root = ::testing::TempDir() + "chosen_program";
  fs::remove_all(root);
  fs::create_directories(root + "/bin");
  fs::create_directories(root + "/chosen/KXRuntimeExt");
  fs::copy_file(KX_TEST_EXT_ADD, root + "/chosen/KXRuntimeExt/ext_add.so");
  std::ofstream(root + "/bin/kestrix") << "a program without an application";
  std::string dump;
  {
    LoadedDocument writer;
    ASSERT_EQ(writer.status, kOk);
    InterpreterContext* ctx = ConsoleContext(&writer.host);
    bool installed = false;
    ASSERT_EQ(LoadExtensionLibrary(ctx, KX_TEST_EXT_ADD, nullptr, 0, &installed), kOk);
    const std::string app = "extension \"ext_add\"\nvariables a\ninit a = ext_add(1, 2)\n";
    int32_t id = -1;
    ASSERT_EQ(CompileApplicationSource(DocumentHeader(&writer.doc), &id, app.data(),
                                       static_cast<int32_t>(app.size()), nullptr, 0),
              kOk);
    DumpStream stream{};
    OpenMemoryDumpWriter(&stream);
    ASSERT_EQ(WriteInstanceDump(DocumentBlock(&writer.doc), &stream, writer.host.framework.limit,
                                InstalledTablesChecksum(ctx)),
              kOk);
    dump.assign(reinterpret_cast<const char*>(stream.bytes), stream.size);
    CloseDumpStream(&stream);
  }
  std::ofstream(root + "/chosen/app.kxd", std::ios::binary) << dump + DumpTrailer(dump, 0);
  LoadedDocument reader;
  ASSERT_EQ(reader.status, kOk);
  reader.doc.headless = false;
  reader.doc.programPath = root + "/bin/kestrix";
  reader.ui.replies.push_back(HeadlessReply{true, true, root + "/chosen/app.kxd"});
  std::string source;
  EXPECT_EQ(LoadEmbeddedApplication(&reader.doc, &source), kOk) << reader.doc.refusedExtension;
  EXPECT_EQ(reader.doc.loadedExtensions, std::vector<std::string>{"ext_add"});
  // Without the extension the restore is refused, and the message names it.
  fs::remove(root + "/chosen/KXRuntimeExt/ext_add.so");
  LoadedDocument refused;
  ASSERT_EQ(refused.status, kOk);
  refused.doc.headless = false;
  refused.doc.programPath = root + "/bin/kestrix";
  refused.ui.replies.push_back(HeadlessReply{true, true, root + "/chosen/app.kxd"});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadEmbeddedApplication(&refused.doc, &source), kErrExt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "message: Extension error \"ext_add\"\n");
  fs::remove_all(root);
}

TEST(RuntimeDocument, ClosingWritesTheNumberFormatBack) {
  LoadedDocument loaded;
  ASSERT_EQ(loaded.status, kOk);
  ConsoleHost& host = loaded.host;
  RuntimeDocument& doc = loaded.doc;
  doc.settingsPath = ::testing::TempDir() + "close_settings/settings.ini";
  std::filesystem::remove_all(::testing::TempDir() + "close_settings");
  doc.settings.formatType = 'E';
  doc.settings.formatImagSymbol = 'i';
  doc.settings.formatNDigits = 7;
  doc.settings.formatLoose = 1;
  ApplyInterpreterSettings(&doc);
  EXPECT_EQ(ConsoleContext(&host)->display.type, 'E');
  EXPECT_EQ(ConsoleContext(&host)->display.intSetting, 24);
  EXPECT_EQ(ConsoleContext(&host)->display.flagWord, -1);
  EXPECT_EQ(ConsoleContext(&host)->optimizationLevel, 4);
  // The timers wait while a handler runs.
  EXPECT_FALSE(DocumentHandlerRunning(&doc));
  WriteHeader(DocumentHeader(&doc), kHdrHandlerRunning, 1);
  EXPECT_TRUE(DocumentHandlerRunning(&doc));
  WriteHeader(DocumentHeader(&doc), kHdrHandlerRunning, 0);
  ConsoleContext(&host)->display.type = 'f';
  ConsoleContext(&host)->display.digits = 12;
  CloseDocument(&doc);
  EXPECT_EQ(ReadAll(doc.settingsPath),
            "[1.0]\nFormatType=f\nFormatImagSymbol=i\nFormatLoose=1\nFormatNDigits=12\n");
}

// The frame timer runs the interpreter's queued work, but never inside a
// run already under way (the timer fires in a handler's dialog).
TEST(RuntimeDocument, TheFrameTimerContinuesPendingWorkOutsideARunOnly) {
  LoadedDocument loaded;
  ASSERT_EQ(loaded.status, kOk);
  ConsoleHost& host = loaded.host;
  RuntimeDocument& doc = loaded.doc;
  EXPECT_EQ(ContinuePendingExecution(&doc), kOk);  // nothing pending
  int calls = 0;
  CallQueueInterface queue{};
  GetCallQueueInterface(ConsoleContext(&host), &queue);
  const NativeCallFn count = [](InterpreterContext*, void* n) { ++*static_cast<int*>(n); };
  ASSERT_TRUE(QueueNativeCall(&queue, count, &calls));
  ConsoleContext(&host)->running = 1;
  EXPECT_EQ(ContinuePendingExecution(&doc), kOk);
  EXPECT_EQ(calls, 0);
  ConsoleContext(&host)->running = 0;
  EXPECT_EQ(ContinuePendingExecution(&doc), kOk);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ContinuePendingExecution(&doc), kOk);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kx
