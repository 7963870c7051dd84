// The menu bar from its table in code, the application's entries built
// into it, and the states and actions of every command (see menu_tree.h).
//
// The figure commands are the framework's named GUI commands (the same
// operations kxguicmd runs); this file only maps menu ids to them.
#include "engine/status/status.h"
#include "shell/menus/menu_tree.h"

#include <cstring>

#include "app/framework/app_menus.h"
#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/handler_engine.h"
#include "app/framework/instance_events.h"
#include "app/framework/undo_scope.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "shell/host/console_host.h"
#include "graphics/figure/figure_interaction.h"
#include "graphics/figure/subplot_layout.h"
#include "shell/document/figure_output.h"
#include "shell/print/print_page.h"
#include "shell/host/runtime_host.h"
#include "shell/registration/registration.h"

#ifndef KX_MAKER_URL
#define KX_MAKER_URL ""
#endif

namespace kx {

namespace {

constexpr size_t kMenuTextLimit = 60;  // characters of an application's menu text
// Index in the Edit popup just past its seven fixed rows (indexes 0 to 6). Adding or removing an
// Edit row in kStandardMenus means changing this and the next constant.
constexpr int32_t kEditPasteAsPosition = 7;
// One past the Paste As position. When Language is inserted the popup still has seven items, so
// InsertAt takes 8 as past the end and appends.
constexpr int32_t kEditLanguagePosition = 8;

// --- the standard menus ---------------------------------------------------------------------

struct MenuRow {
  int depth;         // 0: a top-level popup, 1: its item, 2: an item of a submenu
  const char* text;  // null: a separator
  int32_t id;        // 0 for popups
  // Empty when the row has no key. On rows with a text it must not be null: StandardAccelerators
  // reads its first character and StandardMenuBar copies it into a string.
  const char* accelerator;
  // Copied to the menu item; set on rows that form a choice of one among several, such as the grid
  // or layout rows.
  bool radio;
};

// The menu bar of the runtime. A row with id 0 and a text opens a popup
// at its depth; rows after it at the next depth fill it.
constexpr MenuRow kStandardMenus[] = {
    {0, "&File", 0, "", false},
    {1, "&Reset Data", kCmdReset, "Ctrl+N", false},
    {1, "&Open...", kCmdFileOpen, "Ctrl+O", false},
    {1, nullptr, 0, "", false},
    {1, "&Print...", kCmdPrint, "Ctrl+P", false},
    {1, "Print Pre&view", kCmdPrintPreview, "", false},
    {1, "Print Set&up...", kCmdPrintSetup, "", false},
    {1, nullptr, 0, "", false},
    {1, "E&xit", kCmdExit, "Ctrl+Q", false},
    // The Edit menu's first seven items stand before the application's
    // "Copy As", "Paste As" and "Language" popups.
    {0, "&Edit", 0, "", false},
    {1, "&Undo", kCmdUndo, "Ctrl+Z", false},
    {1, "&Redo", kCmdRedo, "Ctrl+Y", false},
    {1, nullptr, 0, "", false},
    {1, "&Copy", kCmdCopy, "Ctrl+C", false},
    {1, "Select &All", kCmdSelectAll, "Ctrl+A", false},
    {1, nullptr, 0, "", false},
    {1, "Figure &Font...", kCmdFigureFont, "", false},
    {0, "F&igure", 0, "", false},
    {1, "&Manipulate", 10020, "", true},
    {1, "&Zoom", 10021, "", true},
    {1, "Zoom X-&axis", 10022, "", true},
    {1, "&Drag", 10023, "", true},
    {1, "&Select", 10024, "", true},
    {1, nullptr, 0, "", false},
    {1, "&Locked Scale", 10030, "", false},
    {1, "Log &X", 10031, "", false},
    {1, "Log &Y", 10032, "", false},
    {1, "d&B Y", 10033, "", false},
    {1, nullptr, 0, "", false},
    {1, "&3D", 0, "", false},
    {2, "&Perspective", 10040, "", false},
    {2, "&Target", 10041, "", false},
    {2, "&View Point", 10042, "", false},
    {2, "&Up Vector", 10043, "", false},
    {1, "&Options", 0, "", false},
    {2, "&Frame", 10050, "", false},
    {2, "&Margin", 10051, "", false},
    {2, "&Label", 10052, "", false},
    {2, "L&egend", 10053, "", false},
    {2, nullptr, 0, "", false},
    {2, "&Centered Labels", 10130, "", false},
    {1, "&Grid", 0, "", false},
    {2, "&None", 10060, "", true},
    {2, "&Basic", 10061, "", true},
    {2, "&Full", 10062, "", true},
    {2, nullptr, 0, "", false},
    {2, "&X Grid", 10070, "", false},
    {2, "&Y Grid", 10071, "", false},
    {2, "&Z Grid", 10072, "", false},
    {1, "Scale &Sync", 0, "", false},
    {2, "&No", 10080, "", true},
    {2, "&X Axis", 10081, "", true},
    {2, "&Y Axis", 10082, "", true},
    {2, "&Both Axes", 10083, "", true},
    {2, nullptr, 0, "", false},
    {2, "&Select Group", 10084, "", false},
    {1, nullptr, 0, "", false},
    {1, "&Idle Processing", 10091, "", false},
    {1, "Sand&box", 10090, "", false},
    {0, "&Layout", 0, "", false},
    {1, "1 x 1", 10150, "", true},
    {1, "1 x 2", 10151, "", true},
    {1, "2 x 1", 10152, "", true},
    {1, "2 x 2", 10153, "", true},
    {1, "2 x 3", 10154, "", true},
    {1, "2 x 4", 10155, "", true},
    {1, "3 x 3", 10156, "", true},
    {1, "3 x 4", 10157, "", true},
    {1, "4 x 4", 10158, "", true},
    {1, nullptr, 0, "", false},
    {1, "&Free", 10159, "", true},
    {1, "F&ixed Size", 10160, "", true},
    {0, "&View", 0, "", false},
    {1, "&Toolbar", kCmdToolbar, "", false},
    {1, "&Status Bar", kCmdStatusBar, "", false},
    {1, nullptr, 0, "", false},
    {1, "&Interactive Highlight", kCmdInteractiveHighlight, "", false},
    {1, "&Thick Lines", kCmdThickLines, "", false},
    {1, "&Background Colour...", kCmdBackgroundColour, "", false},
    {0, "&Help", 0, "", false},
    {1, "KX File Help", kCmdApplicationHelp, "F1", false},
    {1, "About KX File", kCmdApplicationVersion, "", false},
    {1, nullptr, 0, "", false},
    {1, "Kestrix &Help", kCmdHelp, "", false},
    {1, "Kestrix on the &Web", kCmdMakerWeb, "", false},
    {1, "&Register File Types", kCmdRegister, "", false},
    {1, nullptr, 0, "", false},
    {1, "&About Kestrix...", kCmdAbout, "", false},
};

// The framework's GUI command of each figure menu id.
struct FigureCommandRow {
  int32_t id;
  const char* name;
};
// Ids here must match those in kStandardMenus. An id missing from this table is treated as a
// standard command, and the switches there answer an id they do not know with a default state and
// *known false.
constexpr FigureCommandRow kFigureCommands[] = {
    {10020, "action/manipulate"}, {10021, "action/zoom"},     {10022, "action/zoom-x"},
    {10023, "action/drag"},       {10024, "action/select"},   {10030, "scale/locked"},
    {10031, "scale/log-x"},       {10032, "scale/log-y"},     {10033, "scale/db-y"},
    {10040, "3d/perspective"},    {10041, "3d/auto-target"},  {10042, "3d/auto-view-point"},
    {10043, "3d/auto-up-vector"}, {10050, "figure/frame"},    {10051, "figure/margin"},
    {10052, "figure/label"},      {10053, "figure/legend"},   {10060, "grid/no"},
    {10061, "grid/basic"},        {10062, "grid/full"},       {10070, "grid/x"},
    {10071, "grid/y"},            {10072, "grid/z"},          {10080, "scale-sync/no"},
    {10081, "scale-sync/x"},      {10082, "scale-sync/y"},    {10083, "scale-sync/xy"},
    {10084, "scale-sync/select"}, {10090, "kx/sandbox"},      {10091, "kx/idle-processing"},
    {10130, "figure-style/centered-labels"},
    {10150, "layout/1x1"},        {10151, "layout/1x2"},      {10152, "layout/2x1"},
    {10153, "layout/2x2"},        {10154, "layout/2x3"},      {10155, "layout/2x4"},
    {10156, "layout/3x3"},        {10157, "layout/3x4"},      {10158, "layout/4x4"},
    {10159, "layout/free"},       {10160, "layout/fixed"},    {kCmdSelectAll, "edit/select-all"},
};

// Searches the table and asks the framework for the code of the name found. The result 0 means
// "not a figure command": CommandStateOf and RunMenuCommand test for it to decide whether to go on
// to the standard commands.
int32_t FigureCommandCode(int32_t id) {
  for (const FigureCommandRow& row : kFigureCommands) {
    if (row.id == id) return LookupGuiCommand(row.name, static_cast<int32_t>(std::strlen(row.name)));
  }
  return 0;
}

// Both ends are included. FigureCommandState enables these ids by its own rule instead of the
// framework's answer.
bool IsModeCommand(int32_t id) { return id >= 10020 && id <= 10024; }
// Runs from 1 x 1 to Fixed Size, so Free and Fixed Size count as layouts too. RunFigureCommand
// refreshes the window drawing after any of them.
bool IsLayoutCommand(int32_t id) { return id >= 10150 && id <= 10160; }

MenuItem Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

// Starts without children; callers fill them and decide whether an empty popup is kept.
MenuItem Popup(const std::string& text) {
  MenuItem item;
  item.text = text;
  item.popup = true;
  return item;
}

// The maker's web page is offered only when the build names its address.
bool RowOffered(const MenuRow& row) { return row.id != kCmdMakerWeb || KX_MAKER_URL[0] != '\0'; }

// Turns the flat table into a tree by depth. Row order carries the structure: an item goes into
// the popup added last at the level above, so a popup row must stand directly before its own rows.
std::vector<MenuItem> StandardMenuBar() {
  std::vector<MenuItem> bar;
  for (const MenuRow& row : kStandardMenus) {
    if (!RowOffered(row)) continue;
    MenuItem item = row.text == nullptr ? Separator() : MenuItem{};
    if (row.text != nullptr) {
      item.text = row.text;
      item.accelerator = row.accelerator;
      item.id = row.id;
      item.radio = row.radio;
      // A text with id 0 is what makes a row a popup, so a real command must never have id 0 in
      // the table.
      item.popup = row.id == 0;
    }
    std::vector<MenuItem>* level = &bar;
    // Follows the last item of each level down. For "&Perspective" at depth 2 it goes from the bar
    // to the children of "F&igure", then to the children of "&3D". The walk starts anew for each
    // row, because push_back may move the items a kept pointer would refer to.
    for (int d = 0; d < row.depth && !level->empty(); ++d) level = &level->back().children;
    level->push_back(item);
  }
  return bar;
}

}  // namespace

// Takes the keys from the same table as the menus, so the key shown beside an item and the key
// that works cannot differ. No document is consulted: keys stay listed even when an application's
// options remove the menu, and RunMenuCommand decides whether the command is enabled.
std::vector<Accelerator> StandardAccelerators() {
  std::vector<Accelerator> keys;
  for (const MenuRow& row : kStandardMenus) {
    if (row.text != nullptr && row.accelerator[0] != '\0' && RowOffered(row)) {
      keys.push_back({row.accelerator, row.id});
    }
  }
  // Redo also on the key other desktop programs give it.
  keys.push_back({"Ctrl+Shift+Z", kCmdRedo});
  return keys;
}

namespace {

// Compares the whole label with its ampersand and returns the first match, or -1. Changing a
// top-level label in kStandardMenus breaks the lookups that spell it out.
int32_t FindTopLevel(const std::vector<MenuItem>& bar, const char* text) {
  for (size_t k = 0; k < bar.size(); ++k) {
    if (bar[k].text == text) return static_cast<int32_t>(k);
  }
  return -1;
}

// A negative position, or one past the end, appends instead of failing. Callers can so give a
// fixed position in a popup that is shorter than expected.
void InsertAt(std::vector<MenuItem>* items, int32_t position, MenuItem item) {
  const size_t at = position < 0 || static_cast<size_t>(position) > items->size()
                        ? items->size()
                        : static_cast<size_t>(position);
  items->insert(items->begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

// At most 60 characters.
std::string MenuText(const char* text, int32_t length) {
  // The text needs no terminating NUL, as the length bounds the copy. The length must not be
  // negative, since the cast would make it huge.
  return Utf8FirstCharacters(std::string(text, static_cast<size_t>(length)), kMenuTextLimit);
}

// Menu entries, languages, imports and exports share this one table, and menu and format
// separators take a row as well. Once it is full the builders stop, so kinds built later lose
// their entries first.
bool TableFull(const AppMenuTables& t) {
  return static_cast<int32_t>(t.commands.size()) >= kAppTableCapacity;
}

// --- the application's entries --------------------------------------------------------------

uint32_t ApplicationUiOptions(RuntimeDocument* doc, bool* hasRecord) {
  // Gives the option bits of the window's record, or 0 without one. *hasRecord is stricter than
  // finding the record: the document must have an application too.
  const uint8_t* w = DocumentLoaded(doc) ? FindWindowRecord(doc->windowId, DocumentHeader(doc))
                                         : nullptr;
  *hasRecord = w != nullptr && DocumentHasApplication(doc);
  return w != nullptr ? static_cast<uint32_t>(ReadField(w, kWinUiOptions)) : 0;
}

// The application's menus as the framework lists them, titles and
// submenus marked: a title opens a popup (the previous one is kept when it
// received entries), a submenu start opens a submenu popup and its end
// appends it to the popup, entries get ids from 11200 and separators no id.
// Popups that received entries are appended to *popups.
void BuildApplicationMenus(RuntimeDocument* doc, std::vector<MenuItem>* popups) {
  // Besides the popups this fills the document's command table, through which RunApplicationEntry
  // later finds the record of an id. It appends, so BuildMenuBar empties the tables first.
  AppMenuTables& t = doc->menus;
  MenuItem current = Popup("");
  MenuItem submenu = Popup("");
  bool inSubmenu = false;
  int32_t nextId = kFirstAppMenuId;
  // NextMenuRecord keeps its place here between calls: -1 starts the list, and after a successful
  // call it is the position of the record just returned.
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  uint8_t submenuMark = 0;
  uint8_t titleMark = 0;
  while (!TableFull(t) && NextMenuRecord(DocumentHeader(doc), doc->windowId, kMenuEntries, &position,
                                         &text, &length, &submenuMark, &titleMark) == 0) {
    const bool hasText = text != nullptr && length > 0;
    MenuItem* target = inSubmenu ? &submenu : &current;
    if (titleMark != 0) {
      // A popup that received nothing is dropped together with its title. Entries that come before
      // the first title go into the untitled popup created above.
      if (!current.children.empty()) popups->push_back(std::move(current));
      current = Popup(hasText ? MenuText(text, length) : "");
    } else if (submenuMark != 0 && hasText) {
      // With a text the mark starts a submenu; without one, in the next branch, it ends the
      // submenu.
      submenu = Popup(MenuText(text, length));
      inSubmenu = true;
    } else if (submenuMark != 0) {
      // An end mark with no submenu open adds nothing.
      if (inSubmenu) current.children.push_back(std::move(submenu));
      submenu = Popup("");
      inSubmenu = false;
    } else if (hasText) {
      MenuItem item;
      item.text = MenuText(text, length);
      // The id advances for entries but not for separators: entry, separator, entry gives
      // kFirstAppMenuId, no id, kFirstAppMenuId + 1.
      item.id = nextId++;
      target->children.push_back(item);
      // The position is stored as the entry's record. RunMenuHandler and UpdateMenuStates need it,
      // not the menu id.
      t.commands.push_back({item.id, position, kAppCommandMenu, item.text});
    } else {
      target->children.push_back(Separator());
      // The id -1 lies outside the command ranges that are looked up, so a separator's row is
      // never found as a command.
      t.commands.push_back({-1, -1, kAppCommandMenu, ""});
    }
  }
  // A submenu the records never end still shows its entries.
  if (inSubmenu && !submenu.children.empty()) current.children.push_back(std::move(submenu));
  // A popup is normally pushed when the next title arrives; the last one has no title after it and
  // is pushed here.
  if (!current.children.empty()) popups->push_back(std::move(current));
}

// Entries of one kind from the framework's flattened list (import or
// export formats), ids from `firstId`.
MenuItem BuildFormatPopup(RuntimeDocument* doc, int32_t what, int32_t kind, int32_t firstId,
                          const char* title) {
  // The list to read is chosen by `what`, while `kind` is stored with each entry and later tells
  // RunAppCommand which handler to run. An empty popup is returned when the list has no records;
  // the caller then leaves it out.
  AppMenuTables& t = doc->menus;
  MenuItem popup = Popup(title);
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  int32_t nextId = firstId;
  while (!TableFull(t) &&
         NextMenuRecord(DocumentHeader(doc), doc->windowId, what, &position, &text, &length) == 0) {
    // This list is read without the submenu and title marks, so a record of length 0 is simply a
    // separator.
    if (length == 0) {
      popup.children.push_back(Separator());
      t.commands.push_back({-1, -1, kind, ""});
      continue;
    }
    MenuItem item;
    item.text = MenuText(text, length);
    item.id = nextId++;
    popup.children.push_back(item);
    t.commands.push_back({item.id, position, kind, item.text});
  }
  return popup;
}

// Same scheme as the format popups, with NextLanguage as the source. The stored position is what
// SetWindowLanguage receives when the entry is chosen.
MenuItem BuildLanguagePopup(RuntimeDocument* doc) {
  AppMenuTables& t = doc->menus;
  MenuItem popup = Popup("Language");
  int32_t position = -1;
  LanguageText language;
  int32_t nextId = kFirstLanguageId;
  while (!TableFull(t) && NextLanguage(DocumentHeader(doc), doc->windowId, &position, &language) == 0) {
    MenuItem item;
    item.text = MenuText(language.name, language.nameLength);
    item.id = nextId++;
    item.radio = true;
    popup.children.push_back(item);
    t.commands.push_back({item.id, position, kAppCommandLanguage, item.text});
  }
  return popup;
}

// "&Remove", a separator and the application's figures from kFirstPlotId.
MenuItem BuildPlotPopup(RuntimeDocument* doc) {
  // Fills doc->menus.plots, a table apart from the commands with a capacity of its own. The caller
  // must have emptied it, since entries are appended while ids start again from kFirstPlotId.
  AppMenuTables& t = doc->menus;
  MenuItem popup = Popup("&Plots");
  MenuItem remove;
  remove.text = "&Remove";
  remove.id = kRemovePlotId;
  // Remove and the separator are added before any figure is read, so the popup is never empty.
  // Callers test doc->menus.plots, not the children, to see whether there is a plot to offer.
  popup.children.push_back(remove);
  popup.children.push_back(Separator());
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  int32_t nextId = kFirstPlotId;
  while (static_cast<int32_t>(t.plots.size()) < kAppTableCapacity &&
         NextMenuRecord(DocumentHeader(doc), doc->windowId, kMenuFigures, &position, &text,
                        &length) == 0) {
    MenuItem item;
    item.text = MenuText(text, length);
    item.id = nextId++;
    item.radio = true;
    popup.children.push_back(item);
    t.plots.push_back({item.id, position, item.text});
  }
  return popup;
}

// A label that is not in the bar is ignored, so removing twice does no harm.
void RemoveTopLevel(std::vector<MenuItem>* bar, const char* text) {
  const int32_t at = FindTopLevel(*bar, text);
  if (at >= 0) bar->erase(bar->begin() + at);
}

// Options 0x20: no File, Edit, Figure, View, and Help keeps only About;
// 0x02 (or no application): no Layout.
void RemoveStandardMenus(std::vector<MenuItem>* bar, bool hasRecord, uint32_t options) {
  // The popups are removed by label, which leaves the application's own popups and Plots in place.
  if (!hasRecord || (options & kUiOptionNoStandardMenus)) {
    for (const char* text : {"&File", "&Edit", "F&igure", "&View"}) RemoveTopLevel(bar, text);
    const int32_t help = FindTopLevel(*bar, "&Help");
    if (help >= 0) {
      std::vector<MenuItem>& items = (*bar)[static_cast<size_t>(help)].children;
      std::vector<MenuItem> kept;
      // Help is filtered by id, not cut to a position, so About is kept wherever it stands and the
      // separators go with the rest.
      for (const MenuItem& item : items) {
        if (item.id == kCmdAbout) kept.push_back(item);
      }
      items = kept;
    }
  }
  if (!hasRecord || (options & kUiOptionNoPlots)) RemoveTopLevel(bar, "&Layout");
}

// The characters (UTF-8 sequences) of a text.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  // Counts the bytes that do not continue a sequence. In "é", stored as C3 A9, the byte A9 masked
  // with C0 gives 80 and is skipped, so the text counts as one character.
  for (char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return count;
}

// The last `count` characters of a UTF-8 text.
std::string Utf8LastCharacters(const std::string& text, size_t count) {
  size_t start = text.size();
  // Each round steps back one byte, then over continuation bytes to the start of the sequence. For
  // "aé" and a count of 1 it goes from 3 to 2, then to 1, and returns "é" whole. A count above the
  // text's length returns the whole text.
  for (size_t k = 0; k < count && start > 0; ++k) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  }
  return text.substr(start);
}

}  // namespace

// Shortens in stages: the whole path, then first folder, gap and nearest folders, then gap and
// name, and last the name cut in its middle. With a limit of 24, "/home/work/projects/demo/run.kx"
// (31 characters) becomes "/home/…/demo/run.kx" (19), because adding "/projects" would make 28.
std::string RecentFileLabel(const std::string& path, size_t limit) {
  static const std::string kGap = "\u2026";
  if (CharacterCount(path) <= limit) return path;
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The start: the first folder with the slash before it ("/home").
  const size_t second = path.find('/', 1);
  // Empty when the file lies directly in the first folder or in the root, where no folder is left
  // between the start and the name to shorten.
  const std::string start =
      second == std::string::npos || second >= slash ? "" : path.substr(0, second);
  // Whole folders before the name, as many as fit, nearest first.
  std::string tail = "/" + name;
  if (!start.empty() && CharacterCount(start + "/" + kGap + tail) <= limit) {
    // Moves `end` back from the slash before the name, one folder at a time; `tail` always holds
    // whole folders and the name.
    for (size_t end = slash; end > second;) {
      const size_t before = path.find_last_of('/', end - 1);
      // Stops at the folder right after the first one. Taking that as well would leave nothing for
      // the gap to stand for.
      if (before == std::string::npos || before <= second) break;
      const std::string longer = path.substr(before, end - before) + tail;
      if (CharacterCount(start + "/" + kGap + longer) > limit) break;
      tail = longer;
      end = before;
    }
    return start + "/" + kGap + tail;
  }
  // Tried when the first folder is missing or does not fit beside the name.
  if (CharacterCount(kGap + tail) <= limit) return kGap + tail;
  // A name too long by itself: its start and its end (the extension).
  const size_t room = limit > 1 ? limit - 1 : 0;
  return Utf8FirstCharacters(name, room / 2) + kGap + Utf8LastCharacters(name, room - room / 2);
}

// The recent files of the settings, "&1 PATH" to "&4 PATH" (a long path
// shortened, whole in the entry's tooltip), with a separator after them,
// before the File menu's last separator (the one above Exit).
void InsertRecentFiles(RuntimeDocument* doc, std::vector<MenuItem>* bar) {
  // Must run while the File popup is still in the bar. Without that popup, or with no recent
  // files, the bar stays as it is.
  const int32_t file = FindTopLevel(*bar, "&File");
  const std::vector<std::string>& files = doc->settings.recentFiles;
  if (file < 0 || files.empty()) return;
  std::vector<MenuItem>& items = (*bar)[static_cast<size_t>(file)].children;
  auto at = items.end();
  while (at != items.begin() && !(at - 1)->separator) --at;
  // The search stopped just after the last separator, that is on Exit. A popup with no separator
  // gets no recent files.
  if (at == items.begin()) return;
  std::vector<MenuItem> entries;
  for (size_t k = 0; k < files.size() && k < static_cast<size_t>(kRecentFiles); ++k) {
    MenuItem item;
    item.text = "&" + std::to_string(k + 1) + " ";
    const std::string label = RecentFileLabel(files[k]);
    // An ampersand in a path is doubled so that it does not mark the next letter as the menu key,
    // as the one before the number does.
    for (char ch : label) item.text += ch == '&' ? std::string("&&") : std::string(1, ch);
    // Compared with the label before its ampersands were doubled; otherwise a short path
    // containing one would count as shortened.
    if (label != files[k]) item.tooltip = files[k];
    // The offset from kCmdRecentFile is the index in the settings' list, which RunStandardCommand
    // computes back from the id.
    item.id = kCmdRecentFile + static_cast<int32_t>(k);
    entries.push_back(item);
  }
  entries.push_back(Separator());
  // Inserted between the old separator and Exit: the old one now stands above the files, and the
  // new one parts them from Exit.
  items.insert(at, entries.begin(), entries.end());
}

// Builds the bar and, with it, the tables in doc->menus that give its ids a meaning. Both belong
// together: after a rebuild an id from an earlier bar may name another entry or none, so the bar
// shown must be the one built last.
std::vector<MenuItem> BuildMenuBar(RuntimeDocument* doc) {
  std::vector<MenuItem> bar = StandardMenuBar();
  InsertRecentFiles(doc, &bar);
  // Done before the early return too, so a document without an application keeps no entries from
  // an earlier build.
  doc->menus = AppMenuTables();
  if (!DocumentHasApplication(doc)) return bar;
  const int32_t edit = FindTopLevel(bar, "&Edit");
  // The application's popups go right after Edit, or at the end of the bar if Edit is not found.
  int32_t insertAt = edit >= 0 ? edit + 1 : static_cast<int32_t>(bar.size());
  std::vector<MenuItem> popups;
  BuildApplicationMenus(doc, &popups);
  // The position grows with each popup, which keeps their order and leaves it just behind the last
  // one, where Plots goes later.
  for (MenuItem& popup : popups) InsertAt(&bar, insertAt++, std::move(popup));
  // Languages are read first, then imports, then exports, and this order decides who gets the
  // remaining rows of the shared command table. It is not the order shown in the Edit menu.
  MenuItem languages = BuildLanguagePopup(doc);
  MenuItem imports = BuildFormatPopup(doc, kMenuImportEntries, kAppCommandImport, kFirstImportId,
                                      "Paste As");
  MenuItem exports = BuildFormatPopup(doc, kMenuExportEntries, kAppCommandExport, kFirstExportId,
                                      "Copy As");
  AppMenuTables& t = doc->menus;
  t.hasLanguages = !languages.children.empty();
  t.hasImports = !imports.children.empty();
  t.hasExports = !exports.children.empty();
  const int32_t editAfter = FindTopLevel(bar, "&Edit");
  if (editAfter >= 0) {
    std::vector<MenuItem>& items = bar[static_cast<size_t>(editAfter)].children;
    // Inserted from the last to the first. Language is appended at index 7, Paste As at 7 pushes
    // it to 8, and Copy As at 7 pushes both on: the result is Copy As, Paste As, Language. With
    // one of them missing the others still keep this order.
    if (t.hasLanguages) InsertAt(&items, kEditLanguagePosition, std::move(languages));
    if (t.hasImports) InsertAt(&items, kEditPasteAsPosition, std::move(imports));
    if (t.hasExports) InsertAt(&items, kEditPasteAsPosition, std::move(exports));
  }
  bool hasRecord = false;
  const uint32_t options = ApplicationUiOptions(doc, &hasRecord);
  if (hasRecord && !(options & kUiOptionNoPlots)) {
    MenuItem plots = BuildPlotPopup(doc);
    // With no figures the popup would hold just Remove, so it is left out.
    if (!doc->menus.plots.empty()) InsertAt(&bar, insertAt, std::move(plots));
  }
  // Comes last because the steps above find their places by the Edit popup, which this may remove.
  RemoveStandardMenus(&bar, hasRecord, options);
  return bar;
}

// Made anew from the window's options: the Plots popup, the items of the standard Figure menu, or
// both with a separator between them. The document's command table is left alone; the plot table
// is filled again.
std::vector<MenuItem> BuildFigureContextMenu(RuntimeDocument* doc) {
  bool hasRecord = false;
  const uint32_t options = ApplicationUiOptions(doc, &hasRecord);
  const bool noPlots = (options & kUiOptionNoPlotPopup) != 0;
  const bool onlyPlots = (options & kUiOptionOnlyPlotPopup) != 0;
  // Without an application record, or with options that exclude both parts, the menu is empty.
  if (!hasRecord || (noPlots && onlyPlots)) return {};
  // BuildPlotPopup appends to this table. Entries kept from the menu bar would stand there twice
  // under the same ids.
  doc->menus.plots.clear();
  std::vector<MenuItem> menu;
  if (!noPlots) {
    MenuItem plots = BuildPlotPopup(doc);
    if (!doc->menus.plots.empty()) {
      menu.push_back(std::move(plots));
      if (!onlyPlots) menu.push_back(Separator());
    }
  }
  // May still be empty here, when the options ask for plots alone and the application lists none.
  if (onlyPlots) return menu;
  std::vector<MenuItem> bar = StandardMenuBar();
  // The index is used without a test, so kStandardMenus must keep a top-level row with exactly
  // this label.
  const int32_t figure = FindTopLevel(bar, "F&igure");
  for (MenuItem& item : bar[static_cast<size_t>(figure)].children) menu.push_back(std::move(item));
  return menu;
}

// --- states ------------------------------------------------------------------------------------

namespace {

// The pointer refers into the document's table and holds until the menus are built again. Null for
// an id without an entry.
const AppCommandEntry* FindAppCommand(const RuntimeDocument* doc, int32_t id) {
  for (const AppCommandEntry& entry : doc->menus.commands) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

const PlotChoiceEntry* FindPlotChoice(const RuntimeDocument* doc, int32_t id) {
  for (const PlotChoiceEntry& entry : doc->menus.plots) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// *has is false both when the platform layer offers no clipboard text and when reading it fails;
// callers treat the two alike.
std::string ClipboardText(RuntimeDocument* doc, bool* has) {
  std::string text;
  *has = doc->ui->getClipboardText != nullptr && doc->ui->getClipboardText(doc->ui->context, &text);
  return text;
}

// The bits know just checked and unchecked; the mixed state comes from figure commands alone.
CommandState StateFromBits(uint8_t bits) {
  CommandState state;
  state.enabled = (bits & kMenuEnabled) != 0;
  state.check = (bits & kMenuChecked) ? kChecked : kUnchecked;
  return state;
}

// An id without an entry, or a document that is not loaded, gets the default state. Otherwise the
// framework works out the state from the entry's record and the clipboard text, which an import
// entry may depend on.
CommandState AppCommandState(RuntimeDocument* doc, int32_t id) {
  const AppCommandEntry* entry = FindAppCommand(doc, id);
  if (entry == nullptr || !DocumentLoaded(doc)) return {};
  // The clipboard text's hash is the stamp of the framework's cached
  // states: they are computed again when the text or the variables change.
  bool has = false;
  std::string text = ClipboardText(doc, &has);
  const size_t nul = text.find('\0');
  // Cut at the first NUL, where ClipboardTextHash stops as well, so the stamp and the text passed
  // on cover the same bytes.
  if (nul != std::string::npos) text.resize(nul);
  const uint32_t hash = has ? ClipboardTextHash(text.data(), text.size()) : 0;
  const uint8_t bits = UpdateMenuStates(DocumentHeader(doc), doc->windowId, entry->record,
                                        static_cast<int32_t>(hash), has ? text.data() : nullptr,
                                        has ? static_cast<int32_t>(text.size()) : 0);
  return StateFromBits(bits);
}

CommandState PlotChoiceState(RuntimeDocument* doc, int32_t id) {
  if (!DocumentLoaded(doc)) return {};
  // The state of Remove is asked for with -3, whereas RunPlotChoice passes -1 to ChoosePlot for
  // the same item. The two values are not interchangeable in this code.
  if (id == kRemovePlotId) return StateFromBits(GetPlotChoiceState(DocumentHeader(doc), doc->windowId, -3));
  const PlotChoiceEntry* entry = FindPlotChoice(doc, id);
  if (entry == nullptr) return {};
  return StateFromBits(GetPlotChoiceState(DocumentHeader(doc), doc->windowId, entry->figure));
}

// True for a script application, or when the figure list has at least one record. One call from
// position -1 is enough, as just the presence of a first record matters.
bool HasFigureSection(RuntimeDocument* doc) {
  FrameworkHeader* h = DocumentHeader(doc);
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  return IsScriptApplication(h, doc->windowId) ||
         NextMenuRecord(h, doc->windowId, kMenuFigures, &position, &text, &length) == 0;
}

CommandState FigureCommandState(RuntimeDocument* doc, int32_t id, int32_t code) {
  CommandState state;
  if (!DocumentLoaded(doc)) return state;
  FrameworkHeader* h = DocumentHeader(doc);
  bool mixed = false;
  state.enabled = IsGuiCommandEnabled(code, doc->windowId, h);
  // Replaces the framework's answer for the five mouse modes: they are enabled exactly when the
  // application has figures.
  if (IsModeCommand(id)) state.enabled = HasFigureSection(doc);
  const bool checked = IsGuiCommandChecked(&mixed, h, code, doc->windowId);
  // Mixed wins over checked, whatever the returned flag says.
  state.check = mixed ? kMixed : checked ? kChecked : kUnchecked;
  return state;
}

// Returns an empty text for a bar never stored. Callers compare with "0", so such a bar counts as
// shown.
std::string BarSetting(const RuntimeDocument* doc, const char* key) {
  for (const auto& bar : doc->settings.barSettings) {
    if (bar.first == key) return bar.second;
  }
  return "";
}

// Each id other than the toolbar's gives the status bar's key, so pass just the two bar commands.
const char* BarKey(int32_t id) { return id == kCmdToolbar ? "Toolbar" : "StatusBar"; }

// The desktop's own answer comes first, since a bar may have been shown or hidden without the
// settings knowing; the stored value is used when the layer cannot tell.
bool BarVisible(const RuntimeDocument* doc, int32_t id) {
  const UiLayer* ui = doc->ui;
  if (ui != nullptr && ui->isBarVisible != nullptr) {
    return ui->isBarVisible(ui->context, id == kCmdToolbar ? kUiBarToolbar : kUiBarStatus);
  }
  return BarSetting(doc, BarKey(id)) != "0";
}

CommandState Enabled(bool enabled, bool checked = false) {
  CommandState state;
  state.enabled = enabled;
  state.check = checked ? kChecked : kUnchecked;
  return state;
}

// The item is enabled when the application supplies the text, which is fetched here just for that
// answer. The caption follows the document's title, and ShowTextWindow uses the same caption for
// its window.
CommandState TextWindowState(RuntimeDocument* doc, int32_t id) {
  std::string text;
  CommandState state = Enabled(ApplicationTextOf(doc, id == kCmdApplicationVersion ? 'v' : 'h', &text));
  if (id == kCmdApplicationVersion) {
    state.text = doc->title.empty() ? "About KX File" : "About " + doc->title;
  } else {
    state.text = doc->title.empty() ? "KX File Help" : doc->title + " Help";
  }
  return state;
}

// These conditions are also what RunStandardCommand relies on. It uses some pointers and indexes
// without testing them again, so loosening a case here needs a test added there.
CommandState StandardCommandState(RuntimeDocument* doc, int32_t id) {
  const bool loaded = DocumentLoaded(doc);
  switch (id) {
    case kCmdReset: return Enabled(DocumentHasApplication(doc));
    // Always disabled, so RunMenuCommand never runs it.
    case kCmdDocumentText: return Enabled(false);
    case kCmdUndo: return Enabled(loaded && CanUndo(DocumentHeader(doc), doc->windowId));
    case kCmdRedo: return Enabled(loaded && CanRedo(DocumentHeader(doc), doc->windowId));
    case kCmdCopy:
    case kCmdPrint:
    case kCmdPrintPreview: return Enabled(DocumentHasApplication(doc));
    case kCmdFileOpen: return Enabled(doc->openFile != nullptr);
    case kCmdRecentFile:
    case kCmdRecentFile + 1:
    case kCmdRecentFile + 2:
    case kCmdRecentFile + 3:
      // Also keeps the index in range for RunStandardCommand, which reads the list without a check
      // of its own.
      return Enabled(doc->openFile != nullptr &&
                     static_cast<size_t>(id - kCmdRecentFile) < doc->settings.recentFiles.size());
    // RunStandardCommand calls pageSetup directly, so this test is what keeps a null pointer from
    // being called.
    case kCmdPrintSetup: return Enabled(doc->ui->pageSetup != nullptr);
    case kCmdFigureFont:
    case kCmdBackgroundColour:
    case kCmdAbout:
    case kCmdExit: return Enabled(true);
    case kCmdInteractiveHighlight: return Enabled(true, doc->settings.interactiveHilight != 0);
    case kCmdThickLines: return Enabled(true, doc->settings.thickLines != 0);
    case kCmdToolbar:
    case kCmdStatusBar: return Enabled(true, BarVisible(doc, id));
    case kCmdHelp: return Enabled(!doc->helpFile.empty());
    case kCmdMakerWeb: return Enabled(KX_MAKER_URL[0] != '\0');
    // Enabled as long as the registration is incomplete; once complete, the item is disabled and
    // shown checked. The files are looked at each time the state is asked for.
    case kCmdRegister: {
      const bool complete = IsRegistrationComplete(RegistrationFilesFor(doc->programPath));
      return Enabled(!complete, complete);
    }
    case kCmdApplicationVersion:
    case kCmdApplicationHelp: return TextWindowState(doc, id);
    default: return {};
  }
}

}  // namespace

// Ids are sorted by range: application entries, plots, figure commands, then the rest.
// RunMenuCommand sorts them the same way, and the two must change together or an id would be
// enabled by one rule and run by another.
CommandState CommandStateOf(RuntimeDocument* doc, int32_t id) {
  if (id >= kFirstAppMenuId && id <= kLastAppCommandId) return AppCommandState(doc, id);
  if (id >= kRemovePlotId && id <= kLastPlotId) return PlotChoiceState(doc, id);
  if (const int32_t code = FigureCommandCode(id)) return FigureCommandState(doc, id, code);
  return StandardCommandState(doc, id);
}

std::string CommandStateWords(const CommandState& state) {
  static const char* const kChecks[] = {"unchecked", "checked", "mixed"};
  // The check value is the index into the words, so kUnchecked, kChecked and kMixed must stay 0, 1
  // and 2.
  return std::string(state.enabled ? "enabled " : "disabled ") + kChecks[state.check];
}

// Turns the hash left by one bit for each byte and mixes the byte in, up to a NUL or the length.
// For "ab": 0 becomes 61 hex, which turns to C2, and C2 xor 62 gives A0.
uint32_t ClipboardTextHash(const char* text, size_t length) {
  uint32_t h = 0;
  for (size_t k = 0; k < length && text[k] != '\0'; ++k) {
    // The byte is widened with its sign, so E9 hex enters as FFFFFFE9 and changes the upper bits
    // too. A plain unsigned cast would give other values for text outside ASCII.
    const auto byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(text[k])));
    h = ((h << 1) | (h >> 31)) ^ byte;
  }
  return h;
}

// Reads the stored setting alone, without asking the desktop as BarVisible does. It takes the
// layer's bar constant, not a command id.
bool BarShownBySettings(const RuntimeDocument* doc, int32_t bar) {
  return BarSetting(doc, BarKey(bar == kUiBarToolbar ? kCmdToolbar : kCmdStatusBar)) != "0";
}

// --- actions -------------------------------------------------------------------------------------

namespace {

// Shared ending of the plot and figure commands: redraw the views, mark the document changed, then
// update the windows that are due.
void AfterFigureChange(RuntimeDocument* doc) {
  UpdateAllViews(doc);
  doc->modified = true;
  UpdateDirtyWindows(doc);
}

void ReportCommandFailure(RuntimeDocument* doc, Status status, const char* fallback) {
  ShowMessage(doc, CommandFailureText(doc, status, fallback), kUiMessageError);
}

// Text from the clipboard for an import: CR LF read as LF, up to a NUL.
bool ImportText(RuntimeDocument* doc, std::string* text) {
  bool has = false;
  std::string raw = ClipboardText(doc, &has);
  if (!has) return false;
  const size_t nul = raw.find('\0');
  if (nul != std::string::npos) raw.resize(nul);
  text->clear();
  for (size_t k = 0; k < raw.size(); ++k) {
    // Drops a CR just when an LF follows, so a CR on its own stays: "a", CR, LF, "b", CR, "c"
    // keeps the second CR.
    if (raw[k] == '\r' && k + 1 < raw.size() && raw[k + 1] == '\n') continue;
    text->push_back(raw[k]);
  }
  return true;
}

// The entry's kind picks the framework call, and its record, not its menu id, is the argument.
Status RunAppCommand(RuntimeDocument* doc, const AppCommandEntry& entry) {
  // A document that did not load answers with the error its layout gave.
  if (!DocumentLoaded(doc)) return doc->layoutError;
  switch (entry.kind) {
    case kAppCommandMenu: return RunMenuHandler(doc->windowId, DocumentBlock(doc), entry.record);
    case kAppCommandImport: {
      std::string text;
      // No clipboard text counts as success: the import handler does not run, and no error is
      // shown.
      if (!ImportText(doc, &text)) return kOk;
      return RunImportHandler(text.data(), DocumentBlock(doc), doc->windowId, entry.record,
                              static_cast<int32_t>(text.size()));
    }
    case kAppCommandExport: {
      std::string text;
      const Status status =
          RunExportHandler(doc->windowId, DocumentBlock(doc), entry.record, &text);
      // The clipboard is written after a successful export alone, so a failing handler leaves its
      // old content.
      if (status == 0 && doc->ui->setClipboardText != nullptr) {
        doc->ui->setClipboardText(doc->ui->context, text.data(), text.size());
      }
      return status;
    }
    // Language entries land here; setting a language reports no failure.
    default: SetWindowLanguage(doc->windowId, DocumentHeader(doc), entry.record); return kOk;
  }
}

// The application's menu, import, export or language entry; *known is false
// when the id has no entry.
Status RunApplicationEntry(RuntimeDocument* doc, int32_t id, bool* known) {
  const AppCommandEntry* entry = FindAppCommand(doc, id);
  *known = entry != nullptr;
  if (entry == nullptr) return kOk;
  // Emptied first, so that whatever it holds after the run comes from this command and not from an
  // earlier one.
  doc->failedHandler.clear();
  const Status status = RunAppCommand(doc, *entry);
  if (status != 0) {
    // A failure is shown and also returned. The resize, the window update and the modified mark
    // below are then skipped.
    ReportCommandFailure(doc, status, "Menu error");
    return status;
  }
  // The handlers these updates run show their own errors.
  (void)HandleResize(DocumentBlock(doc));
  UpdateDirtyWindows(doc);
  doc->modified = true;
  return kOk;
}

// A plot of the "Plots" popup, or its removal; *known is false when the id
// names no plot.
Status RunPlotChoice(RuntimeDocument* doc, int32_t id, bool* known) {
  // Stays -1 for Remove, which ChoosePlot receives in place of a figure.
  int32_t figure = -1;
  *known = true;
  if (id != kRemovePlotId) {
    const PlotChoiceEntry* entry = FindPlotChoice(doc, id);
    *known = entry != nullptr;
    if (entry == nullptr) return kOk;
    figure = entry->figure;
  }
  doc->failedHandler.clear();
  const Status status = ChoosePlot(DocumentHeader(doc), doc->windowId, figure);
  if (status != 0) {
    ReportCommandFailure(doc, status, "Choose Plot error");
    return status;
  }
  (void)RefreshWindowDrawing(DocumentBlock(doc), doc->windowId);  // draw handlers report
  AfterFigureChange(doc);
  return kOk;
}

Status RunFigureCommand(RuntimeDocument* doc, int32_t id, int32_t code) {
  const Status status = ExecuteGuiCommand(code, DocumentHeader(doc), doc->windowId);
  // Unlike application entries and plots, a failing figure command shows no message here; the
  // caller gets the status.
  if (status != 0) return status;
  // A draw handler that fails shows its own error; the command has been done.
  if (IsLayoutCommand(id)) (void)RefreshWindowDrawing(DocumentBlock(doc), doc->windowId);
  AfterFigureChange(doc);
  return kOk;
}

void SaveSetting(RuntimeDocument* doc, uint32_t part) { SaveDocumentSettings(doc, part); }

void ToggleBar(RuntimeDocument* doc, int32_t id) {
  // Starts from what is visible now, so the command does the opposite of what the user sees even
  // when the stored setting differs.
  const bool visible = !BarVisible(doc, id);
  bool found = false;
  for (auto& bar : doc->settings.barSettings) {
    if (bar.first == BarKey(id)) {
      bar.second = visible ? "1" : "0";
      found = true;
    }
  }
  // A bar never stored before gets its first entry.
  if (!found) doc->settings.barSettings.emplace_back(BarKey(id), visible ? "1" : "0");
  SaveSetting(doc, kSettingsBars);
  // The setting has been saved by now, so a layer that cannot switch bars still has the choice on
  // record.
  if (doc->ui->setBarVisible != nullptr) {
    doc->ui->setBarVisible(doc->ui->context, id == kCmdToolbar ? kUiBarToolbar : kUiBarStatus,
                           visible);
  }
}

// The dialog starts from the current font. When it is cancelled or not available, the settings are
// neither changed nor saved.
void ChooseFigureFont(RuntimeDocument* doc) {
  UiFont font;
  font.name = doc->settings.figFontName;
  font.height = doc->settings.figFontSize;
  font.bold = doc->settings.figFontBold;
  font.italic = doc->settings.figFontItalic;
  if (doc->ui->chooseFont == nullptr || !doc->ui->chooseFont(doc->ui->context, &font)) return;
  doc->settings.figFontName = font.name;
  doc->settings.figFontSize = font.height;
  doc->settings.figFontBold = font.bold;
  doc->settings.figFontItalic = font.italic;
  SaveSetting(doc, kSettingsFigureFont);
  UpdateAllViews(doc);
}

void ChooseBackgroundColour(RuntimeDocument* doc) {
  uint32_t color = doc->settings.bkColor;
  if (doc->ui->chooseColor == nullptr || !doc->ui->chooseColor(doc->ui->context, &color)) return;
  // Keeps the low 24 bits, so FF102030 hex from the dialog is stored as 102030.
  doc->settings.bkColor = color & 0xFFFFFF;
  SaveSetting(doc, kSettingsBkColor);
  UpdateAllViews(doc);
}

// An empty address is ignored. The help command depends on this, because FileUri returns an empty
// text for a relative path.
void OpenUri(RuntimeDocument* doc, const std::string& uri) {
  if (!uri.empty() && doc->ui->openUri != nullptr) doc->ui->openUri(doc->ui->context, uri.c_str());
}

void ShowTextWindow(RuntimeDocument* doc, int32_t id) {
  const CommandState state = TextWindowState(doc, id);
  std::string text;
  ApplicationTextOf(doc, id == kCmdApplicationVersion ? 'v' : 'h', &text);
  if (doc->ui->showTextWindow != nullptr) {
    doc->ui->showTextWindow(doc->ui->context,
                            id == kCmdApplicationVersion ? kUiTextWindowVersion : kUiTextWindowHelp,
                            state.text.c_str(), text.c_str());
  }
}

// Renders the figure at the view's current size in two formats and hands both over together. When
// rendering fails, the clipboard keeps its content and the status goes to the caller.
Status CopyFigure(RuntimeDocument* doc) {
  int32_t width = 0, height = 0;
  DocumentViewSize(doc, &width, &height);
  std::string svg, png;
  const Status status = RenderFigureCopy(doc, width, height, &svg, &png);
  if (status == 0 && doc->ui->setClipboardFigure != nullptr) {
    doc->ui->setClipboardFigure(doc->ui->context, &svg, &png);
  }
  return status;
}

// Command 57601: an application file or a packed program or dump file,
// opened in place of the application shown. The opener shows why a file
// cannot be loaded, and the application shown stays.
void ChooseAndOpenFile(RuntimeDocument* doc) {
  static const UiFileFilter kOpenFilters[] = {{"KX files", "*.kx"}, {"All files", "*"}};
  UiFileRequest request;
  request.title = "Open";
  request.filters = kOpenFilters;
  request.filterCount = 2;
  request.mustExist = true;
  std::string path;
  // A cancelled dialog ends here with nothing changed. The opener itself needs no test, since Open
  // is disabled without one.
  if (doc->ui->chooseOpenFile == nullptr || !doc->ui->chooseOpenFile(doc->ui->context, &request, &path)) {
    return;
  }
  (void)doc->openFile(doc->openFileData, path);  // a file not loaded has been reported
}

// A command of the standard menus; *known is false when the id is none of
// them.
Status RunStandardCommand(RuntimeDocument* doc, int32_t id, bool* known) {
  const UiLayer* ui = doc->ui;
  *known = true;
  switch (id) {
    case kCmdReset: return ResetDocument(doc);
    case kCmdUndo:
    case kCmdRedo: {
      const Status status = id == kCmdUndo ? UndoApplication(doc->windowId, DocumentBlock(doc))
                                           : RedoApplication(doc->windowId, DocumentBlock(doc));
      // Runs after a failure too, as a handler may have changed windows before it failed.
      UpdateDirtyWindows(doc);
      return status;
    }
    case kCmdCopy: return CopyFigure(doc);
    case kCmdPrint:
    case kCmdPrintPreview: {
      const UiPrintRequest page = DocumentPrintRequest(doc);
      // Printing and preview share one request and differ in the layer function called. A layer
      // without that function makes the command a quiet success.
      auto* print = id == kCmdPrint ? ui->printPage : ui->printPreview;
      return print != nullptr ? print(ui->context, &page) : kOk;
    }
    case kCmdPrintSetup: ui->pageSetup(ui->context); return kOk;
    case kCmdFileOpen: ChooseAndOpenFile(doc); return kOk;
    case kCmdRecentFile:
    case kCmdRecentFile + 1:
    case kCmdRecentFile + 2:
    case kCmdRecentFile + 3: {
      // A copy: the document that holds the list goes once another loads.
      const std::string path = doc->settings.recentFiles[static_cast<size_t>(id - kCmdRecentFile)];
      (void)doc->openFile(doc->openFileData, path);  // a file not loaded has been reported
      return kOk;
    }
    case kCmdFigureFont: ChooseFigureFont(doc); return kOk;
    case kCmdBackgroundColour: ChooseBackgroundColour(doc); return kOk;
    case kCmdInteractiveHighlight:
      doc->settings.interactiveHilight = !doc->settings.interactiveHilight;
      if (DocumentLoaded(doc)) {
        // The loaded block holds its own copy of this flag, so the header is written as well; the
        // setting alone would not reach the running application.
        WriteHeader(DocumentHeader(doc), kHdrInteractiveHilight,
                    static_cast<uint8_t>(doc->settings.interactiveHilight));
      }
      SaveSetting(doc, kSettingsHighlight);
      UpdateAllViews(doc);
      return kOk;
    case kCmdThickLines:
      doc->settings.thickLines = !doc->settings.thickLines;
      SaveSetting(doc, kSettingsThickLines);
      UpdateAllViews(doc);
      return kOk;
    case kCmdToolbar:
    case kCmdStatusBar: ToggleBar(doc, id); return kOk;
    case kCmdHelp: OpenUri(doc, FileUri(doc->helpFile)); return kOk;
    case kCmdMakerWeb: OpenUri(doc, KX_MAKER_URL); return kOk;
    case kCmdRegister: WriteRegistration(RegistrationFilesFor(doc->programPath)); return kOk;
    case kCmdApplicationVersion:
    case kCmdApplicationHelp: ShowTextWindow(doc, id); return kOk;
    case kCmdAbout:
      if (ui->showAboutBox != nullptr) {
        ui->showAboutBox(ui->context, "", doc->aboutText.c_str(), "Kestrix runtime");
      }
      return kOk;
    case kCmdExit:
      if (ui->quit != nullptr) ui->quit(ui->context);
      return kOk;
    default: *known = false; return kOk;
  }
}

}  // namespace

// Entry point for a command id from a menu or a key. *ran tells whether the id was enabled and
// known, not whether it succeeded: a handler that fails gives true with an error status, a
// disabled command false with kOk.
Status RunMenuCommand(RuntimeDocument* doc, int32_t id, bool* ran) {
  bool known = false;
  Status status = kOk;
  // The state is computed anew at this moment, so a menu drawn earlier or a key whose item is not
  // shown cannot run a disabled command. The functions called below rely on this test.
  if (!CommandStateOf(doc, id).enabled) {
    known = false;
  } else if (id >= kFirstAppMenuId && id <= kLastAppCommandId) {
    status = RunApplicationEntry(doc, id, &known);
  } else if (id >= kRemovePlotId && id <= kLastPlotId) {
    status = RunPlotChoice(doc, id, &known);
  } else if (const int32_t code = FigureCommandCode(id)) {
    known = true;
    status = RunFigureCommand(doc, id, code);
  } else {
    status = RunStandardCommand(doc, id, &known);
  }
  // Just local values are used from here on, because a command that opened another file may have
  // ended the document.
  if (ran != nullptr) *ran = known;
  return status;
}

// --- the listing ---------------------------------------------------------------------------------

namespace {

// Walks the tree depth first and indents by two spaces a level. An item inside a top-level popup
// reads like "&Manipulate" 10020 enabled unchecked, with two spaces before it.
void FormatItems(RuntimeDocument* doc, const std::vector<MenuItem>& items, int depth,
                 std::string* out) {
  for (const MenuItem& item : items) {
    out->append(static_cast<size_t>(2 * depth), ' ');
    if (item.separator) {
      *out += "-\n";
    } else if (item.popup) {
      *out += "\"" + item.text + "\"\n";
      FormatItems(doc, item.children, depth + 1, out);
    } else {
      const CommandState state = CommandStateOf(doc, item.id);
      // A state may bring its own caption, as the version and help items do with the document's
      // title; it then replaces the text of the table.
      const std::string& text = state.text.empty() ? item.text : state.text;
      *out += "\"" + text + "\" " + std::to_string(item.id) + " " + CommandStateWords(state) + "\n";
    }
  }
}

}  // namespace

// The states are asked for at the time of listing and looked up in doc->menus, so the bar given
// should be the one last built for this document.
std::string FormatMenuTree(RuntimeDocument* doc, const std::vector<MenuItem>& bar) {
  std::string out;
  FormatItems(doc, bar, 0, &out);
  return out;
}

}  // namespace kx
