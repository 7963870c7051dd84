// The menus without an application: the clipboard hash, the standard
// menu bar (Edit's seven items before the application's popups), and the
// states of commands that need a host.
#include "shell/menus/menu_tree.h"

#include <gtest/gtest.h>

#include "shell/platform/ui_headless.h"

namespace kx {
namespace {

TEST(MenuTree, ClipboardHash) {
  EXPECT_EQ(ClipboardTextHash("abc", 3), 0x123u);
  EXPECT_EQ(ClipboardTextHash("", 0), 0u);
  EXPECT_EQ(ClipboardTextHash("ab\0c", 4), ClipboardTextHash("ab", 2));  // up to the NUL
  // Bytes above 127 count as negative: 0 XOR -1 is all ones.
  EXPECT_EQ(ClipboardTextHash("\xFF", 1), 0xFFFFFFFFu);
  EXPECT_EQ(ClipboardTextHash("\xFF" "a", 2), 0xFFFFFFFFu ^ 0x61u);
}

// Before a restore (or after a failed one) the standard menus stand as
// they are, with nothing of an application in them.
TEST(MenuTree, WithoutAnApplicationTheStandardMenusStay) {
  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  RuntimeDocument doc;
  doc.ui = &layer;
  const std::vector<MenuItem> bar = BuildMenuBar(&doc);
  std::string titles;
  for (const MenuItem& popup : bar) titles += popup.text + " ";
  EXPECT_EQ(titles, "&File &Edit F&igure &Layout &View &Help ");
  EXPECT_EQ(bar[1].children.size(), 7u);
  // File's accelerators: Ctrl+N, Ctrl+O, and Ctrl+P and Ctrl+Q as on
  // every desktop.
  std::string accelerators;
  for (const MenuItem& item : bar[0].children) {
    if (!item.accelerator.empty()) accelerators += item.accelerator + " ";
  }
  EXPECT_EQ(accelerators, "Ctrl+N Ctrl+O Ctrl+P Ctrl+Q ");
  EXPECT_TRUE(doc.menus.commands.empty());
  EXPECT_TRUE(CommandStateOf(&doc, kCmdAbout).enabled);
  // Commands that need the host are disabled, and do not run.
  const int32_t ids[] = {kCmdReset, kCmdUndo, kCmdCopy, kCmdPrint, 10031, 10154, 11200, 12300};
  for (int32_t id : ids) {
    EXPECT_FALSE(CommandStateOf(&doc, id).enabled) << id;
    bool ran = true;
    EXPECT_EQ(RunMenuCommand(&doc, id, &ran), kOk) << id;
    EXPECT_FALSE(ran) << id;
  }
  EXPECT_EQ(CommandStateWords(CommandStateOf(&doc, kCmdHelp)), "disabled unchecked");
  EXPECT_TRUE(BuildFigureContextMenu(&doc).empty());
}

std::string gOpened;
bool RememberOpened(void* data, const std::string& path) {
  (void)data;
  gOpened = path;
  return true;
}

// The recent files stand in the File menu above Exit, numbered, and open
// as File > Open opens a file; a file opened goes to the front, each once,
// at most four.
TEST(MenuTree, RecentFilesOpenFromTheFileMenu) {
  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  RuntimeDocument doc;
  doc.ui = &layer;
  doc.openFile = &RememberOpened;
  for (const char* path : {"/e.kx", "/d.kx", "/c.kx", "/b&c.kx", "/a.kx", "/c.kx"}) {
    NoteRecentFile(&doc, path);
  }
  EXPECT_EQ(doc.settings.recentFiles,
            (std::vector<std::string>{"/c.kx", "/a.kx", "/b&c.kx", "/d.kx"}));
  const std::vector<MenuItem> bar = BuildMenuBar(&doc);
  std::string file;
  for (const MenuItem& item : bar[0].children) file += (item.separator ? "-" : item.text) + "|";
  EXPECT_EQ(file, "&Reset Data|&Open...|-|&Print...|Print Pre&view|Print Set&up...|-|"
                  "&1 /c.kx|&2 /a.kx|&3 /b&&c.kx|&4 /d.kx|-|E&xit|");
  EXPECT_TRUE(CommandStateOf(&doc, kCmdRecentFile + 2).enabled);
  bool ran = false;
  EXPECT_EQ(RunMenuCommand(&doc, kCmdRecentFile + 2, &ran), kOk);
  EXPECT_TRUE(ran);
  EXPECT_EQ(gOpened, "/b&c.kx");
}

size_t Characters(const std::string& text) {
  size_t count = 0;
  for (char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return count;
}

std::string Repeated(const std::string& part, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text += part;
  return text;
}

// A long recent path gives up its middle folders in the File menu: the
// label keeps the first folder and the file name within 60 characters
// (a name too long for that keeps its start and its extension); a short
// path stands as it is. The entry's tooltip is the whole path.
TEST(MenuTree, LongRecentPathsAreShortenedInTheirMiddle) {
  const std::string deep = "/home/" + Repeated("folder/", 30) + "deep.kx";
  const std::string longName = Repeated("n", 52) + ".kx";
  const std::string hugeName = Repeated("h", 120) + ".kx";
  struct Case {
    std::string path;
    std::string label;  // empty: only the rules below are checked
  } const cases[] = {
      {"/c.kx", "/c.kx"},
      {"/home/user/" + Repeated("x", 45) + ".kx", "/home/user/" + Repeated("x", 45) + ".kx"},
      {deep, "/home/\u2026/folder/folder/folder/folder/folder/folder/deep.kx"},
      {"/srv/" + Repeated("data/", 20) + longName, "\u2026/" + longName},
      {"/" + longName + "/" + Repeated("\u00e9t\u00e9/", 20) + "x.kx", ""},
      {"/tmp/" + hugeName, ""},
  };
  for (const Case& c : cases) {
    const std::string label = RecentFileLabel(c.path);
    if (!c.label.empty()) {
      EXPECT_EQ(label, c.label) << c.path;
    }
    EXPECT_LE(Characters(label), kRecentLabelCharacters) << label;
    if (Characters(c.path) <= kRecentLabelCharacters) {
      EXPECT_EQ(label, c.path);
    }
    const std::string name = c.path.substr(c.path.rfind('/') + 1);
    if (Characters(name) < kRecentLabelCharacters - 2) {
      EXPECT_EQ(label.substr(label.size() - name.size() - 1), "/" + name) << label;
    }
  }
  EXPECT_EQ(RecentFileLabel("/tmp/" + hugeName),
            Repeated("h", 29) + "\u2026" + Repeated("h", 27) + ".kx");

  HeadlessUi ui;
  UiLayer layer = HeadlessUiLayer(&ui);
  RuntimeDocument doc;
  doc.ui = &layer;
  doc.openFile = &RememberOpened;
  NoteRecentFile(&doc, "/c.kx");
  NoteRecentFile(&doc, deep);
  const std::vector<MenuItem> bar = BuildMenuBar(&doc);
  std::vector<std::string> tooltips;
  for (const MenuItem& item : bar[0].children) {
    if (item.id >= kCmdRecentFile && item.id < kCmdRecentFile + 4) tooltips.push_back(item.tooltip);
  }
  EXPECT_EQ(tooltips, (std::vector<std::string>{deep, ""}));
}

}  // namespace
}  // namespace kx
