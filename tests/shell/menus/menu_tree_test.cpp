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
    EXPECT_EQ(RunMenuCommand(&doc, id), -1) << id;
  }
  EXPECT_EQ(CommandStateWords(CommandStateOf(&doc, kCmdHelp)), "disabled unchecked");
  EXPECT_TRUE(BuildFigureContextMenu(&doc).empty());
}

std::string gOpened;
int RememberOpened(void* data, const std::string& path) {
  (void)data;
  gOpened = path;
  return 0;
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
  EXPECT_EQ(RunMenuCommand(&doc, kCmdRecentFile + 2), 0);
  EXPECT_EQ(gOpened, "/b&c.kx");
}

}  // namespace
}  // namespace kx
