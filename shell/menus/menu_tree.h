// The runtime's menus as data: the standard menu bar (File, Edit, Figure,
// Layout, View, Help) from a table in code, the application's own menus,
// languages, "Copy As"/"Paste As" formats and plot choices built into it
// from the application's records, the standard menus removed or trimmed
// as the application's interface options ask, and the state (enabled,
// checked, mixed, text) of every command.
//
// A mode shows the tree (GTK menus, or the headless `menu` listing), asks
// CommandStateOf when a submenu is shown and RunMenuCommand when an item
// is chosen. The tree is built again whenever the document's menus change
// (the platform layer's menusChanged); the id tables of the application's
// entries live in the document and describe the last build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/document/runtime_document.h"

namespace kx {

struct MenuItem {
  std::string text;         // with "&" mnemonics; empty for a separator
  std::string accelerator;  // "Ctrl+N", "F1" or empty
  int32_t id = 0;           // the command; 0 for popups and separators
  bool separator = false;
  bool radio = false;       // shown with a radio mark when checked
  bool popup = false;
  std::vector<MenuItem> children;
  std::string tooltip;  // empty: none
};

enum CommandCheck : int32_t { kUnchecked = 0, kChecked = 1, kMixed = 2 };

struct CommandState {
  bool enabled = false;
  int32_t check = kUnchecked;
  std::string text;  // empty: the item keeps its text
};

// The interface option bits of the application's window record that
// shape the menus.
constexpr uint32_t kUiOptionNoPlotPopup = 0x01;
constexpr uint32_t kUiOptionNoPlots = 0x02;
constexpr uint32_t kUiOptionOnlyPlotPopup = 0x10;
constexpr uint32_t kUiOptionNoStandardMenus = 0x20;

// The whole menu bar of the document as it stands; rebuilds the
// document's application tables.
std::vector<MenuItem> BuildMenuBar(RuntimeDocument* doc);

// The program's keys ("Ctrl+Z", "F1", ...) with their commands: every
// accelerator the standard menus show, and Ctrl+Shift+Z for Redo. They act
// in their own table, whether or not the menus that show them are there
// (an application may remove the standard menus).
struct Accelerator {
  std::string keys;
  int32_t id;
};
std::vector<Accelerator> StandardAccelerators();

// The figure's context menu: the "&Plots" popup and a separator above the
// figure commands (those of the Figure menu); only the popup with option
// 0x10, no popup with 0x01, nothing with both or without an application.
// Rebuilds the plot-choice table.
std::vector<MenuItem> BuildFigureContextMenu(RuntimeDocument* doc);

// The state of a command (standard or application); a command the runtime
// does not know is disabled.
CommandState CommandStateOf(RuntimeDocument* doc, int32_t id);

// Runs a command when it is enabled: kOk, or the failing status (already
// shown in a message box). *ran (when not null) says whether the command
// ran: false when it is disabled or unknown, and nothing was done.
Status RunMenuCommand(RuntimeDocument* doc, int32_t id, bool* ran);

// The label of a recent file in the File menu: the path as it is when it
// has at most `limit` characters, else its middle folders given up for
// "…" (the start and the file name kept: "/home/…/folder/deep.kx"); a
// file name too long for that keeps its start and its end around "…".
constexpr size_t kRecentLabelCharacters = 60;
std::string RecentFileLabel(const std::string& path, size_t limit = kRecentLabelCharacters);

// The tree as text, one line per item with its state:
//   "TEXT" ID enabled|disabled checked|unchecked|mixed
// popups as their quoted text, separators as "-", two blanks of indent per
// level.
std::string FormatMenuTree(RuntimeDocument* doc, const std::vector<MenuItem>& bar);

// Whether the settings ("BarSettings") show a bar (kUiBarToolbar,
// kUiBarStatus): unless its value is "0".
bool BarShownBySettings(const RuntimeDocument* doc, int32_t bar);

// The state words of a command: "enabled checked", "disabled mixed", ...
std::string CommandStateWords(const CommandState& state);

// The hash of a clipboard text handed to the application's menu states:
// over the bytes up to the first NUL, h = rotl(h, 1) XOR the byte as a
// signed 8-bit value.
uint32_t ClipboardTextHash(const char* text, size_t length);

// Command ids of the runtime.
enum RuntimeCommand : int32_t {
  kCmdReset = 10002,
  kCmdDocumentText = 10004,
  kCmdManipulate = 10020,
  kCmdRegister = 10103,
  kCmdInteractiveHighlight = 10108,
  kCmdThickLines = 10109,
  kCmdFigureFont = 10110,
  kCmdBackgroundColour = 10111,
  kCmdHelp = 10211,
  kCmdApplicationVersion = 10212,
  kCmdApplicationHelp = 10213,
  kCmdMakerWeb = 10214,
  kCmdFileOpen = 57601,
  kCmdPrintSetup = 57606,
  kCmdPrint = 57607,
  kCmdPrintPreview = 57609,
  kCmdCopy = 57634,
  kCmdSelectAll = 57642,
  kCmdUndo = 57643,
  kCmdRedo = 57644,
  kCmdRecentFile = 57616,  // the recent files, 57616 to 57619
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdToolbar = 59392,
  kCmdStatusBar = 59393,
};

}  // namespace kx
