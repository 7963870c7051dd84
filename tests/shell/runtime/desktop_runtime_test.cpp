// The runtime opened for a desktop's platform layer: not headless, its
// timers started through the layer, the application's console output
// dropped unless "console" was given, and the settings written on closing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/framework/framework_header.h"
#include "app/framework/instance_events.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/vm.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "shell/document/figure_output.h"
#include "shell/print/print_page.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "shell/host/runtime_host.h"
#include "shell/menus/menu_tree.h"
#include "shell/print/page_file.h"
#include "shell/runtime/headless.h"
#include "shell/settings/runtime_settings.h"

namespace kx {
namespace {

std::string RunCounter(bool console, HeadlessUi* desktop) {
  const std::string config = ::testing::TempDir() + (console ? "desktop_console" : "desktop_quiet");
  std::filesystem::remove_all(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  UiLayer layer = HeadlessUiLayer(desktop);
  HeadlessOptions options;
  options.file = std::string(std::getenv("KX_SOURCE_DIR")) + "/examples/counter.kx";
  options.console = console;
  HeadlessRun run;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(OpenRuntime(&run, options, &layer), 0);
  EXPECT_FALSE(run.doc.headless);
  EXPECT_EQ(run.doc.title, "Counter");
  EXPECT_NE(desktop->timerFn[kUiTimerFrame], nullptr);
  EXPECT_NE(desktop->timerFn[kUiTimerView], nullptr);
  CloseRuntime(&run);
  EXPECT_TRUE(std::filesystem::exists(config + "/velmora"));
  return ::testing::internal::GetCapturedStdout();
}

TEST(DesktopRuntime, ConsoleOutputOnlyWithTheConsoleSwitch) {
  HeadlessUi quiet;
  EXPECT_EQ(RunCounter(false, &quiet), "");
  HeadlessUi console;
  const std::string shown = RunCounter(true, &console);
  EXPECT_NE(shown.find("draw n=0"), std::string::npos) << shown;
  unsetenv("XDG_CONFIG_HOME");
}

// A desktop's platform layer that records what the window would show: the
// headless layer with its message boxes and prompts kept in the record.
struct DesktopRecord {
  HeadlessUi ui;
  std::vector<std::string> boxes;
  std::vector<std::string> prompts;  // "TITLE|PROMPT|ANSWER GIVEN"
  std::string typed;                 // what the user types into a prompt
};
DesktopRecord* gDesktop = nullptr;

int32_t RecordBox(void* context, const char* title, const char* text, int32_t kind) {
  (void)context;
  (void)title;
  gDesktop->boxes.push_back(text);
  return kind == kUiMessageOkCancel ? kUiAnswerCancel : kUiAnswerOk;
}

bool RecordPrompt(void* context, const char* title, const char* prompt, std::string* answer) {
  (void)context;
  gDesktop->prompts.push_back(std::string(title) + "|" + prompt + "|" + *answer);
  *answer = gDesktop->typed;
  return true;
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "desktop_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    gDesktop = &desktop_;
    layer_ = HeadlessUiLayer(&desktop_.ui);
    layer_.messageBox = &RecordBox;
    layer_.inputText = &RecordPrompt;
  }
  void TearDown() override {
    if (run_ != nullptr) CloseRuntime(run_);
    delete run_;
    gDesktop = nullptr;
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The application opened as the window mode opens it, console output on.
  int Open(const std::string& path) {
    HeadlessOptions options;
    options.file = path;
    options.console = true;
    run_ = new HeadlessRun;
    return OpenRuntime(run_, options, &layer_);
  }
  Status Key(char key) {
    return HandleKeyDown(HostBlock(&run_->host.framework.record), run_->doc.windowId, key);
  }
  int32_t UndoLevels() {
    int32_t levels = 0, current = 0;
    EXPECT_EQ(GetStateLevels(RegionStart(HostHeader(&run_->host.framework), kStateRegion),
                             run_->doc.windowId, &levels, &current),
              kOk);
    return current;
  }

  std::string folder_;
  DesktopRecord desktop_;
  UiLayer layer_;
  HeadlessRun* run_ = nullptr;
};

constexpr char kCounter[] =
    "title \"Counter\"\nvariables n\ninit n = 0\nfigure \"F\"\ndraw plot(1:3)\n"
    "keydown \"+\" n = n + 1\nkeydown \"p\" fprintf('n=%d\\n', n)\n"
    "keydown \"e\" n = fail(n)\n"
    "functions {@\nfunction n = fail(n)\n  error('Boom in a handler');\n@}\n";

// A failing handler shows a one-line note (its message, place and
// handler) in the status bar's first pane, and its error goes to standard
// error without the console switch as with it.
TEST_F(Desktop, AFailedHandlerIsNotedInTheStatusBar) {
  const std::string path = Write("counter.kx", kCounter);
  ASSERT_EQ(Open(path), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_NE(Key('e'), kOk);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::string place = "in keydown handler (" + path + ", line 8)";
  EXPECT_EQ(desktop_.ui.statusText, "Boom in a handler (_KX_0/fail;11) " + place);
  EXPECT_EQ(errors, "Boom in a handler (_KX_0/fail;11)\n" + place + "\n");
  ClearHandlerNote(&run_->doc);
  EXPECT_EQ(desktop_.ui.statusText, "");
}

// `dialog` asks the user through the desktop: a message box without an
// answer, the prompt with the current answer with one.
TEST_F(Desktop, DialogsAskTheUser) {
  ASSERT_EQ(Open(Write("counter.kx", kCounter)), 0);
  EXPECT_EQ(run_->host.framework.record.dialog, &RuntimeDialog);
  desktop_.typed = "5";
  ::testing::internal::CaptureStdout();
  const char* text = "dialog('Hello there'); v = dialog('Value', 7); fprintf('%g\\n', v)";
  EXPECT_EQ(RunSourceText(&run_->host, text, std::strlen(text)), kOk);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "5\n");
  EXPECT_EQ(desktop_.boxes, std::vector<std::string>{"Hello there"});
  EXPECT_EQ(desktop_.prompts, std::vector<std::string>{"|Value|7"});
}

// File > Open of a file that does not load leaves the application shown
// as it was (the run, its variables and undo levels) and says why, with
// the line.
TEST_F(Desktop, AFailedOpenKeepsTheApplicationShown) {
  ASSERT_EQ(Open(Write("counter.kx", kCounter)), 0);
  (void)Key('+');  // what the key did is read below
  (void)Key('+');
  HeadlessRun* shown = run_;
  const int32_t id = run_->doc.windowId;
  const std::string broken =
      Write("broken.kx", "title \"Broken\"\nfigure \"F\"\n\ndraw plot(1:3, [1 2 3)\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReopenRuntime(&run_, broken), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            broken + ": Unexpected right parenthesis (line 4)\n");
  EXPECT_EQ(desktop_.boxes,
            std::vector<std::string>{broken + ": Unexpected right parenthesis (line 4)"});
  EXPECT_EQ(run_, shown);
  EXPECT_EQ(run_->doc.windowId, id);
  EXPECT_EQ(run_->doc.title, "Counter");
  EXPECT_EQ(UndoLevels(), 2);
  ::testing::internal::CaptureStdout();
  (void)Key('p');  // what the key did is read below
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "n=2\n");
  // Another file that loads takes the place of the one shown.
  EXPECT_EQ(ReopenRuntime(&run_, Write("second.kx", "title \"Second\"\nfigure \"F\"\n")), 0);
  EXPECT_EQ(run_->doc.title, "Second");
}

// An init that fails is shown once, in one message box with the
// handler's error and place; the timers do not ask again.
TEST_F(Desktop, AFailedInitIsShownOnce) {
  const std::string path = Write(
      "init.kx", "title \"Init\"\nvariables a\ninit a = pick([1 2])\nfigure \"F\"\n"
                 "draw plot(1:3)\nfunctions {@\nfunction r = pick(x)\n  r = x(5);\n@}\n");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Open(path), 0);
  RunHeadlessTimers(&desktop_.ui, 20);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  const std::string error =
      "Index out of range (5) for variable 'x' (_KX_0/pick;8)\nin init handler (" + path +
      ", line 3)";
  EXPECT_EQ(errors, error + "\n");
  EXPECT_EQ(desktop_.boxes, std::vector<std::string>{error});
  EXPECT_EQ(run_->doc.title, "Init");
}

int gRepaintRequests = 0;
void CountRepaint(void* context) {
  (void)context;
  ++gRepaintRequests;
}

constexpr char kDrawn[] =
    "title \"Drawn\"\nvariables n\ninit n = 0\nfigure \"F\"\n"
    "draw fprintf('drawn %d\\n', n)\nkeydown \"+\" n = n + 1\n";

// A refresh of the drawing marks the window for a paint; the paint clears
// the mark, so that the view timer asks for no other paint until something
// changes. The view's paint, whatever its size, runs no handler.
TEST_F(Desktop, APaintClearsTheRepaintBitThatARefreshSets) {
  layer_.requestRepaint = &CountRepaint;
  ASSERT_EQ(Open(Write("drawn.kx", kDrawn)), 0);
  FrameworkBlock block = HostBlock(&run_->host.framework.record);
  const int32_t id = run_->doc.windowId;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(RefreshWindowDrawing(block, id), kOk);
  EXPECT_EQ(NextWindowToRepaint(-1, HeaderOf(block)), id);
  gRepaintRequests = 0;
  RunHeadlessTimers(&desktop_.ui, 4);
  EXPECT_GT(gRepaintRequests, 0);
  DrawingLog log;
  PaintWindowWithFrames(HeaderOf(block), id, RecordingDrawingTable(), &log);
  EXPECT_EQ(NextWindowToRepaint(-1, HeaderOf(block)), -1);
  gRepaintRequests = 0;
  RunHeadlessTimers(&desktop_.ui, 40);
  EXPECT_EQ(gRepaintRequests, 0) << "paints asked for while nothing changed";
  // A view of another size than the layout's is painted as laid out.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
  EXPECT_EQ(PaintWindowAsLaidOut(HeaderOf(block), id, surface, true, CairoDrawingTable()), kOk);
  cairo_surface_destroy(surface);
  EXPECT_EQ(NextWindowToRepaint(-1, HeaderOf(block)), -1);
  const uint8_t* w = FindWindowRecord(id, HeaderOf(block));
  EXPECT_EQ(ReadField(w, kWinPlotRect[1]), 640);
  // A key that changes the figure: one drawing, one paint asked for.
  EXPECT_EQ(Key('+'), kOk);
  UpdateDirtyWindows(&run_->doc);
  EXPECT_EQ(gRepaintRequests, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "drawn 0\ndrawn 1\n");
}

// A printed page at a new size: the print request's paint step wraps
// the document's, each step marked in the output that the handlers write.
const UiPrintRequest* gPage = nullptr;
Status MarkFit(void* data, double width, double height) {
  std::printf("fit %gx%g\n", width, height);
  return gPage->fit(data, width, height);
}
Status MarkPaint(void* data, cairo_t* cr, double width, double height) {
  std::printf("paint\n");
  const Status status = gPage->paint(data, cr, width, height);
  std::printf("painted\n");
  return status;
}
Status (*gLayerPrint)(void*, const UiPrintRequest*) = nullptr;
Status MarkedPrint(void* context, const UiPrintRequest* page) {
  gPage = page;
  const UiPrintRequest marked{&MarkFit, &MarkPaint, page->data, page->write};
  return gLayerPrint(context, &marked);
}

// Printing, previewing and a page written to a file run the handlers of
// the page's size as a step before the page (resize, then draw), and
// painting the page runs none.
TEST_F(Desktop, APrintedPageRunsItsHandlersBeforeItIsPainted) {
  gLayerPrint = layer_.printPage;
  layer_.printPage = &MarkedPrint;
  layer_.printPreview = &MarkedPrint;
  ASSERT_EQ(Open(Write("sized.kx",
                       "title \"Sized\"\n"
                       "resize fprintf('resize %d %d\\n', _width, _height)\n"
                       "figure \"F\"\ndraw fprintf('draw %d %d\\n', _width, _height)\n")),
            0);
  struct Case {
    const char* name;
    int32_t command;  // 0: the page written to a file
    int32_t width, height;
  } const cases[] = {
      {"print", kCmdPrint, 300, 200},
      {"preview", kCmdPrintPreview, 320, 240},
      {"page file", 0, 280, 210},
  };
  for (const Case& c : cases) {
    const std::string path = folder_ + "/page.pdf";
    std::filesystem::remove(path);
    ::testing::internal::CaptureStdout();
    if (c.command != 0) {
      desktop_.ui.viewWidth = c.width;
      desktop_.ui.viewHeight = c.height;
      desktop_.ui.printPath = path;
      bool ran = false;
      EXPECT_EQ(RunMenuCommand(&run_->doc, c.command, &ran), kOk) << c.name;
      EXPECT_TRUE(ran) << c.name;
    } else {
      const UiPrintRequest page = DocumentPrintRequest(&run_->doc);
      gPage = &page;
      PageGeometry geometry;
      geometry.paperWidth = geometry.width = c.width;
      geometry.paperHeight = geometry.height = c.height;
      int error = 0;
      EXPECT_EQ(WritePageFile(path, PageFormat::kPdf, geometry, {&MarkFit, &MarkPaint, page.data},
                              &error),
                kOk);
    }
    const std::string size = std::to_string(c.width) + " " + std::to_string(c.height);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "fit " + std::to_string(c.width) + "x" + std::to_string(c.height) + "\nresize " +
                  size + "\ndraw " + size + "\npaint\npainted\n")
        << c.name;
    EXPECT_TRUE(std::filesystem::exists(path)) << c.name;
  }
}

// A page whose draw handler a break stopped while the figure was fitted
// to it is not written: the old file stays as it was, with no temporary
// file beside it, and the page is never painted.
TEST_F(Desktop, APageWhoseDrawHandlerABreakStoppedIsNotWritten) {
  // The drawing for a page 280 wide runs until a break stops it.
  ASSERT_EQ(Open(Write("endless.kx",
                       "title \"Endless\"\nfigure \"F\"\ndraw drawit(_width)\n"
                       "functions {@\nfunction drawit(w)\nplot(1:3);\n"
                       "while w == 280\nend\n@}\n")),
            0);
  const std::string folder = folder_ + "/pages";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/page.pdf";
  std::ofstream(path, std::ios::binary) << "old";
  const UiPrintRequest page = DocumentPrintRequest(&run_->doc);
  gPage = &page;
  PageGeometry geometry;
  geometry.paperWidth = geometry.width = 280;
  geometry.paperHeight = geometry.height = 210;
  int error = -1;
  RaiseBreakFlag();  // the break the drawing for the page's size meets
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const Status status =
      WritePageFile(path, PageFormat::kPdf, geometry, {&MarkFit, &MarkPaint, page.data}, &error);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "fit 280x210\n");
  EXPECT_EQ(status, kCtlHalted);
  EXPECT_EQ(error, 0);
  EXPECT_NE(errors.find("Execution halted"), std::string::npos) << errors;
  EXPECT_NE(errors.find("in draw handler"), std::string::npos) << errors;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"page.pdf"});
  std::ifstream in(path, std::ios::binary);
  const std::string kept(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(kept == "old") << kept.size() << " bytes";
}

// A `print` or `preview` event whose command is disabled (no application
// in the document) writes nothing, says so at the event's line and fails
// the run.
TEST_F(Desktop, APrintWhoseCommandIsDisabledFailsTheRun) {
  ASSERT_EQ(Open(Write("counter.kx", kCounter)), 0);
  const int32_t shown = run_->doc.windowId;
  run_->doc.windowId = shown + 99;  // a window without application
  run_->options.script = "page.events";
  for (const char* name : {"print", "preview"}) {
    const EventRow* row = kEventTable;
    while (row->name != nullptr && std::strcmp(row->name, name) != 0) ++row;
    ASSERT_NE(row->action, nullptr) << name;
    ScriptEvent event;
    event.line = 3;
    event.name = name;
    event.args = {ScriptToken{false, folder_ + "/page.pdf"}};
    ASSERT_FALSE(CommandStateOf(&run_->doc, kCmdPrint).enabled);
    run_->failed = false;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(row->action(run_, event), 0) << name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "page.events:3: " + folder_ + "/page.pdf: cannot be written: " +
                  (std::strcmp(name, "print") == 0 ? "Print" : "Print Preview") + " is disabled\n");
    EXPECT_TRUE(run_->failed) << name;
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/page.pdf")) << name;
  }
  run_->doc.windowId = shown;
}

// Until the view has a size of its own (the window is not on the screen
// yet), kxwindowsize answers the size the layout draws at; a loaded
// instance's title stays its own.
TEST_F(Desktop, TheSizeQueryAndTheTitleBelongToTheWindowShown) {
  layer_.getViewSize = [](void*, int32_t*, int32_t*) { return false; };
  layer_.requestRepaint = &CountRepaint;
  const std::string host =
      "title \"Host\"\nvariables n\ninit n = start()\nfigure \"F\"\n"
      "draw fprintf('draw %d %d, %d %d\\n', kxwindowsize(), _width, _height)\n"
      "keydown \"l\" n = kxload(sprintf('title \"Other\"\\nfigure \"A\"\\ndraw plot(1:3)\\n'))\n"
      "functions {@\nfunction n = start()\nfprintf('init %d %d\\n', kxwindowsize());\nn = 0;\n@}\n";
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(Open(Write("host.kx", host)), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "init 640 480\ndraw 640 480, 640 480\n");
  EXPECT_EQ(desktop_.ui.title, "Host");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Key('l'), kOk);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(desktop_.ui.title, "Host");
  // The loaded instance has no view: once the window shown is painted, no
  // paint is asked for.
  UpdateDirtyWindows(&run_->doc);
  FrameworkBlock block = HostBlock(&run_->host.framework.record);
  DrawingLog log;
  PaintWindowWithFrames(HeaderOf(block), run_->doc.windowId, RecordingDrawingTable(), &log);
  EXPECT_EQ(NextWindowToRepaint(-1, HeaderOf(block)), -1);
  gRepaintRequests = 0;
  RunHeadlessTimers(&desktop_.ui, 40);
  EXPECT_EQ(gRepaintRequests, 0) << "paints asked for while nothing changed";
}

// Settings that cannot be written: a save during the session says so in
// the status bar, the end of the program writes them once and says so in
// one message box; standard error has one line for each.
TEST_F(Desktop, SettingsThatCannotBeWrittenAreToldOnceInTheWindow) {
  const std::string settings = SettingsFilePath(RunningProgramPath());
  std::filesystem::create_directories(settings);  // a folder: no file can be written there
  const std::string failure = settings + ": cannot be written: Is a directory";
  const std::string program = std::filesystem::path(RunningProgramPath()).filename().string();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(Open(Write("counter.kx", kCounter)), 0);  // the recent files are saved
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), program + ": " + failure + "\n");
  EXPECT_EQ(desktop_.ui.statusText, failure);
  EXPECT_TRUE(desktop_.boxes.empty());
  run_->doc.settings.placement.left = 10;
  run_->doc.settingsAtClose |= kSettingsPlacement;
  ::testing::internal::CaptureStderr();
  CloseRuntime(run_);
  delete run_;
  run_ = nullptr;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), program + ": " + failure + "\n");
  EXPECT_EQ(desktop_.boxes, std::vector<std::string>{failure});
}

// A save that changes nothing writes nothing: the file written at the
// first end stays the same file through a second run.
TEST_F(Desktop, SettingsThatHoldTheValuesAreNotWrittenAgain) {
  const std::string settings = SettingsFilePath(RunningProgramPath());
  const std::string app = Write("counter.kx", kCounter);
  struct stat first {
  }, second{};
  for (struct stat* seen : {&first, &second}) {
    ASSERT_EQ(Open(app), 0);
    CloseRuntime(run_);
    delete run_;
    run_ = nullptr;
    ASSERT_EQ(stat(settings.c_str(), seen), 0);
  }
  EXPECT_EQ(first.st_ino, second.st_ino) << "the settings were written again";
}

}  // namespace
}  // namespace kx
