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

}  // namespace
}  // namespace kx
