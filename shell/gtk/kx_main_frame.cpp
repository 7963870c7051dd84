// The main frame on GTK (see kx_main_frame.h).
#include "shell/gtk/kx_main_frame.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "shell/drawing/cairo_table.h"
#include "shell/gtk/gtk_busy.h"
#include "shell/gtk/gtk_input.h"
#include "shell/menus/menu_tree.h"
#include "shell/registration/kx_icons.h"

namespace kx {

namespace {

constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;
constexpr int kProgressPaneWidth = 64;
constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowMaximized = 3;

// The document of the frame; GUI thread only, one frame per process.
RuntimeDocument* gDocument = nullptr;
// Set while the states are written into the items: GTK activates a check
// item whose state is set, which must not run its command.
bool gWritingStates = false;

int32_t CommandIdOf(GtkWidget* item) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kx-command"));
}

void WriteItemState(GtkWidget* item) {
  const int32_t id = CommandIdOf(item);
  if (id == 0 || gDocument == nullptr) return;
  const CommandState state = CommandStateOf(gDocument, id);
  gtk_widget_set_sensitive(item, state.enabled);
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(item);
    gtk_check_menu_item_set_inconsistent(check, state.check == kMixed);
    gtk_check_menu_item_set_active(check, state.check == kChecked);
  }
  if (!state.text.empty()) gtk_menu_item_set_label(GTK_MENU_ITEM(item), MenuLabelOfText(state.text).c_str());
}

// A submenu is about to show: every item's state from the document.
void OnMenuShow(GtkWidget* menu, gpointer data) {
  (void)data;
  gWritingStates = true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c != nullptr; c = c->next) WriteItemState(GTK_WIDGET(c->data));
  g_list_free(children);
  gWritingStates = false;
}

void WriteToolStates(GtkShell* shell);
GtkShell* gFrameShell = nullptr;

// A chosen command runs once the menu has closed, never inside another
// handler's run.
gboolean RunChosenCommand(gpointer data) {
  const int32_t id = GPOINTER_TO_INT(data);
  if (gDocument == nullptr) return G_SOURCE_REMOVE;
  if (GtkHandlerRunning()) {
    g_timeout_add(20, &RunChosenCommand, data);
    return G_SOURCE_REMOVE;
  }
  {
    GtkHandlerRunScope run;
    ClearHandlerNote(gDocument);
    // A command that fails has shown its message box.
    (void)RunMenuCommand(gDocument, id, nullptr);
  }
  UpdateDirtyWindows(gDocument);
  if (gFrameShell != nullptr) {
    // What the command left due runs at the timers' next ticks.
    WakeGtkTimers(gFrameShell);
    WriteToolStates(gFrameShell);
    // A mouse mode chosen from the menu or the toolbar changes the hint.
    if (id >= kCmdManipulate && id <= kCmdManipulate + 4) RefreshViewHint(&gFrameShell->view);
  }
  return G_SOURCE_REMOVE;
}

// At the main loop's own priority, as its events: a moment idle enough
// for the toolkit's lower priorities (its redraws among them) could be put
// off as long as the window has something to draw.
void RunCommandSoon(int32_t id) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &RunChosenCommand, GINT_TO_POINTER(id), nullptr);
}

void OnItemActivate(GtkMenuItem* item, gpointer data) {
  (void)data;
  if (gWritingStates || gDocument == nullptr) return;
  RunCommandSoon(CommandIdOf(GTK_WIDGET(item)));
}

// A key of the program's own table runs its command when the command's
// state, as it is now, allows it.
gboolean OnAccelerator(GtkAccelGroup* group, GObject* acceleratable, guint key,
                       GdkModifierType mods, gpointer data) {
  (void)group;
  (void)acceleratable;
  (void)key;
  (void)mods;
  const int32_t id = GPOINTER_TO_INT(data);
  if (gWritingStates || gDocument == nullptr || !CommandStateOf(gDocument, id).enabled) {
    return FALSE;
  }
  RunCommandSoon(id);
  return TRUE;
}

void ConnectAccelerators(GtkShell* shell) {
  for (const Accelerator& accelerator : StandardAccelerators()) {
    guint key = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
    gtk_accelerator_parse(GtkAcceleratorOf(accelerator.keys).c_str(), &key, &mods);
    if (key == 0) continue;
    GClosure* closure =
        g_cclosure_new(G_CALLBACK(OnAccelerator), GINT_TO_POINTER(accelerator.id), nullptr);
    gtk_accel_group_connect(shell->accelerators, key, mods, GTK_ACCEL_VISIBLE, closure);
  }
}

GtkWidget* NewMenu() {
  GtkWidget* menu = gtk_menu_new();
  g_signal_connect(menu, "show", G_CALLBACK(OnMenuShow), nullptr);
  return menu;
}

void AddItems(GtkShell* shell, GtkWidget* menu, const std::vector<MenuItem>& items);

GtkWidget* NewItem(GtkShell* shell, const MenuItem& entry) {
  if (entry.separator) return gtk_separator_menu_item_new();
  const std::string label = MenuLabelOfText(entry.text);
  if (entry.popup) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
    GtkWidget* submenu = NewMenu();
    AddItems(shell, submenu, entry.children);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  // Every command may be checked by its state; radio commands show a
  // radio mark.
  GtkWidget* item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
  gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), entry.radio);
  g_object_set_data(G_OBJECT(item), "kx-command", GINT_TO_POINTER(entry.id));
  if (!entry.tooltip.empty()) gtk_widget_set_tooltip_text(item, entry.tooltip.c_str());
  g_signal_connect(item, "activate", G_CALLBACK(OnItemActivate), nullptr);
  // The item shows its key; the key itself acts through the program's
  // table (ConnectAccelerators).
  const std::string accelerator = GtkAcceleratorOf(entry.accelerator);
  guint key = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  if (!accelerator.empty()) gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(item));
  if (key != 0 && GTK_IS_ACCEL_LABEL(shown)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(shown), key, mods);
  }
  return item;
}

void AddItems(GtkShell* shell, GtkWidget* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& entry : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), NewItem(shell, entry));
}

// --- the menu bar folds --------------------------------------------------------------------
//
// A window narrower than the menu bar's entries keeps on the bar those that
// fit and folds the others, in their order, into a last entry "»" whose
// submenu holds them, as the toolbar folds its buttons behind its arrow.
// The bar lies in a frame that asks for no width of its own, so that the
// window's minimum does not follow the bar's entries: whatever width the
// window has, the bar is folded to it once the window is laid out.

struct MenuFold {
  GtkShell* shell = nullptr;
  GtkWidget* frame = nullptr;     // around the bar: the width it has
  std::vector<MenuItem> entries;  // the bar's entries, as the menu tree gave them
  std::vector<GtkWidget*> items;  // their items on the bar
  std::vector<int> widths;        // the items' natural widths
  int spare = 0;                  // what the bar takes besides its items
  GtkWidget* overflow = nullptr;  // the last entry, shown while entries are folded
  int overflowWidth = 0;
  int foldedFor = -1;  // the width the bar is folded for (-1: none yet)
  guint due = 0;       // a fold to make once the layout has settled
};
MenuFold gFold;

// How many entries, from the first, stay on a bar of the given width.
size_t EntriesThatFit(const MenuFold& fold, int width) {
  const size_t count = fold.items.size();
  int used = fold.spare;
  for (size_t k = 0; k < count; ++k) used += fold.widths[k];
  if (used <= width) return count;
  // Some go: the overflow entry takes its place beside those that stay.
  used = fold.spare + fold.overflowWidth;
  size_t kept = 0;
  while (kept < count && used + fold.widths[kept] <= width) used += fold.widths[kept++];
  return kept;
}

void FoldMenuBar(MenuFold* fold, int width) {
  fold->foldedFor = width;
  if (fold->overflow == nullptr) return;
  const size_t kept = EntriesThatFit(*fold, width);
  for (size_t k = 0; k < fold->items.size(); ++k) gtk_widget_set_visible(fold->items[k], k < kept);
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(fold->overflow));
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  for (size_t k = kept; k < fold->entries.size(); ++k) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), NewItem(fold->shell, fold->entries[k]));
  }
  gtk_widget_show_all(menu);
  gtk_widget_set_visible(fold->overflow, kept < fold->items.size());
}

gboolean FoldMenuBarWhenDue(gpointer data) {
  auto* fold = static_cast<MenuFold*>(data);
  fold->due = 0;
  if (fold->frame != nullptr && gtk_widget_get_realized(fold->frame)) {
    FoldMenuBar(fold, gtk_widget_get_allocated_width(fold->frame));
  }
  return G_SOURCE_REMOVE;
}

// The frame around the bar got a new width: the bar folds to it after the
// layout (a change of the bar's items during the layout would start
// another).
void FollowMenuFrameWidth(GtkWidget* frame, GdkRectangle* allocation, gpointer data) {
  (void)frame;
  auto* fold = static_cast<MenuFold*>(data);
  if (allocation->width == fold->foldedFor || fold->due != 0) return;
  fold->due = g_idle_add(&FoldMenuBarWhenDue, fold);
}

void ForgetMenuFold(GtkWidget* bar, gpointer data) {
  (void)bar;
  auto* fold = static_cast<MenuFold*>(data);
  if (fold->due != 0) g_source_remove(fold->due);
  *fold = MenuFold{};
}

// The frame that lets the bar be narrower than its items (they are folded
// to its width); its height is the bar's.
GtkWidget* NewMenuBarFrame(GtkWidget* bar) {
  GtkWidget* frame = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(frame), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(frame), GTK_SHADOW_NONE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(frame), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(frame), TRUE);
  gtk_container_add(GTK_CONTAINER(frame), bar);
  GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(frame));
  if (GTK_IS_VIEWPORT(viewport))
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gFold.frame = frame;
  g_signal_connect(frame, "size-allocate", G_CALLBACK(FollowMenuFrameWidth), &gFold);
  g_signal_connect(bar, "destroy", G_CALLBACK(ForgetMenuFold), &gFold);
  return frame;
}

int NaturalWidth(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_get_preferred_width(widget, nullptr, &natural);
  return natural;
}

// The bar's entries, all shown and measured, then folded to the width the
// bar has (none before the window is laid out).
void FillMenuBar(GtkShell* shell, std::vector<MenuItem> bar) {
  if (gFold.due != 0) g_source_remove(gFold.due);
  gFold.due = 0;
  gFold.shell = shell;
  gFold.entries = std::move(bar);
  gFold.items.clear();
  gFold.widths.clear();
  for (const MenuItem& entry : gFold.entries) {
    GtkWidget* item = NewItem(shell, entry);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell->menuBar), item);
    gFold.items.push_back(item);
  }
  gFold.overflow = gtk_menu_item_new_with_label("\u00bb");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(gFold.overflow), NewMenu());
  gtk_menu_shell_append(GTK_MENU_SHELL(shell->menuBar), gFold.overflow);
  gtk_widget_show_all(shell->menuBar);
  gFold.overflowWidth = NaturalWidth(gFold.overflow);
  gtk_widget_hide(gFold.overflow);
  int used = 0;
  for (GtkWidget* item : gFold.items) {
    gFold.widths.push_back(NaturalWidth(item));
    used += gFold.widths.back();
  }
  gFold.spare = std::max(0, NaturalWidth(shell->menuBar) - used);
  gFold.foldedFor = -1;
  (void)FoldMenuBarWhenDue(&gFold);  // answers only whether to call again
}

void RebuildMenusOfShell(GtkShell* shell) { RebuildMainFrameMenus(shell); }

gboolean DestroyMenu(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

// A context menu goes once it is closed, after its chosen item has run.
void DestroyClosedMenu(GtkWidget* menu, gpointer data) {
  (void)data;
  g_idle_add(&DestroyMenu, menu);
}

// The figure's context menu from the menu tree; when it is the plot
// popup alone, that popup's entries are the menu.
GtkShell* gContextShell = nullptr;
void ShowFigureContextMenu(void* data, const GdkEvent* event) {
  auto* doc = static_cast<RuntimeDocument*>(data);
  if (gContextShell == nullptr) return;
  const std::vector<MenuItem> items = BuildFigureContextMenu(doc);
  if (items.empty()) return;
  GtkWidget* menu = NewMenu();
  const bool popupAlone = items.size() == 1 && items[0].popup;
  AddItems(gContextShell, menu, popupAlone ? items[0].children : items);
  gtk_menu_attach_to_widget(GTK_MENU(menu), gContextShell->view.area, nullptr);
  g_signal_connect(menu, "selection-done", G_CALLBACK(DestroyClosedMenu), nullptr);
  gtk_widget_show_all(menu);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
}

gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  (void)event;
  auto* shell = static_cast<GtkShell*>(data);
  shell->quitRequested = true;
  if (gtk_main_level() > 0) gtk_main_quit();
  return TRUE;  // the window goes when the shell ends
}

// The window is never made smaller than its bars need (nor than 320 x
// 240): the hint follows what they need now. The menu bar needs no width
// of its own (it folds to the width it has).
void FitMinimumSizeToContent(GtkShell* shell) {
  if (shell->window == nullptr || shell->box == nullptr) return;
  GtkRequisition needed{};
  gtk_widget_get_preferred_size(shell->box, &needed, nullptr);
  GdkGeometry hints{};
  hints.min_width = std::max(kMinimumWidth, needed.width);
  hints.min_height = std::max(kMinimumHeight, needed.height);
  gtk_window_set_geometry_hints(GTK_WINDOW(shell->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

GtkWidget* BarWidget(GtkShell* shell, int32_t bar) {
  return bar == kUiBarToolbar ? shell->toolbar : bar == kUiBarStatus ? shell->statusBar : nullptr;
}

void SetBarVisible(void* context, int32_t bar, bool visible) {
  GtkShell* shell = static_cast<GtkShell*>(context);
  GtkWidget* widget = BarWidget(shell, bar);
  if (widget == nullptr) return;
  gtk_widget_set_visible(widget, visible);
  if (visible && bar == kUiBarToolbar) WriteToolStates(shell);
  FitMinimumSizeToContent(shell);
}

bool IsBarVisible(void* context, int32_t bar) {
  GtkWidget* widget = BarWidget(static_cast<GtkShell*>(context), bar);
  return widget != nullptr && gtk_widget_get_visible(widget);
}

// The application's window record: its toolbar option hides the toolbar
// (View > Toolbar shows it again), its fixed-size option the resizing.
void SetFrameOptions(void* context, bool showToolbar, bool resizable) {
  GtkShell* shell = static_cast<GtkShell*>(context);
  gtk_window_set_resizable(GTK_WINDOW(shell->window), resizable);
  const bool settings = gDocument == nullptr || BarShownBySettings(gDocument, kUiBarToolbar);
  SetBarVisible(shell, kUiBarToolbar, showToolbar && settings);
}

// --- the toolbar -------------------------------------------------------------------------

struct ToolRow {
  int32_t id;        // 0: a separator
  const char* icon;  // a themed icon name
  const char* tip;
  bool toggle;       // shows the command's checked state
};

// The frame's commands: the file, the clipboard and undo, the figure's
// mouse modes, the application's help.
constexpr ToolRow kToolRows[] = {
    {kCmdFileOpen, "document-open-symbolic", "Open", false},
    {kCmdPrint, "document-print-symbolic", "Print", false},
    {0, nullptr, nullptr, false},
    {kCmdCopy, "edit-copy-symbolic", "Copy", false},
    {kCmdUndo, "edit-undo-symbolic", "Undo", false},
    {kCmdRedo, "edit-redo-symbolic", "Redo", false},
    {0, nullptr, nullptr, false},
    {10020, "input-mouse-symbolic", "Manipulate", true},
    {10021, "zoom-in-symbolic", "Zoom", true},
    {10023, "list-drag-handle-symbolic", "Drag", true},
    {10024, "edit-select-symbolic", "Select", true},
    {0, nullptr, nullptr, false},
    {kCmdApplicationHelp, "help-contents-symbolic", "Help", false},
};

void OnToolClicked(GtkToolButton* button, gpointer data) {
  (void)data;
  if (gWritingStates || gDocument == nullptr) return;
  RunCommandSoon(CommandIdOf(GTK_WIDGET(button)));
}

GtkToolItem* NewToolItem(const ToolRow& row) {
  if (row.id == 0) return gtk_separator_tool_item_new();
  GtkToolItem* item =
      row.toggle ? gtk_toggle_tool_button_new() : gtk_tool_button_new(nullptr, row.tip);
  gtk_tool_button_set_icon_name(GTK_TOOL_BUTTON(item), row.icon);
  gtk_tool_button_set_label(GTK_TOOL_BUTTON(item), row.tip);
  gtk_tool_item_set_tooltip_text(item, row.tip);
  g_object_set_data(G_OBJECT(item), "kx-command", GINT_TO_POINTER(row.id));
  g_signal_connect(item, "clicked", G_CALLBACK(OnToolClicked), nullptr);
  return item;
}

GtkWidget* NewToolbar() {
  GtkWidget* toolbar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_ICONS);
  gtk_toolbar_set_icon_size(GTK_TOOLBAR(toolbar), GTK_ICON_SIZE_SMALL_TOOLBAR);
  for (const ToolRow& row : kToolRows) {
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar), NewToolItem(row), -1);
  }
  return toolbar;
}

// The buttons follow their commands' states, as the menus do when they
// open.
void WriteToolStates(GtkShell* shell) {
  if (shell->toolbar == nullptr || gDocument == nullptr) return;
  if (!gtk_widget_get_visible(shell->toolbar)) return;
  gWritingStates = true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell->toolbar));
  for (GList* c = children; c != nullptr; c = c->next) {
    GtkWidget* item = GTK_WIDGET(c->data);
    const int32_t id = CommandIdOf(item);
    if (id == 0) continue;
    const CommandState state = CommandStateOf(gDocument, id);
    gtk_widget_set_sensitive(item, state.enabled);
    if (GTK_IS_TOGGLE_TOOL_BUTTON(item)) {
      gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(item), state.check == kChecked);
    }
    // A tooltip set anew makes the toolkit ask the pointer where it is:
    // only a changed one is set.
    const auto* shown = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kx-tip"));
    if (!state.text.empty() && (shown == nullptr || state.text != shown)) {
      gtk_tool_item_set_tooltip_text(GTK_TOOL_ITEM(item), state.text.c_str());
      g_object_set_data_full(G_OBJECT(item), "kx-tip", g_strdup(state.text.c_str()), &g_free);
    }
  }
  g_list_free(children);
  gWritingStates = false;
}

// The buttons' states are brought up to date a few times a second
// (nothing while a dialog or a handler runs) while the window has work; a
// refresh that finds none rests until the timers wake again.
constexpr guint kToolStatePeriodMs = 250;

gboolean RefreshToolStates(gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (GtkShellBusy()) return G_SOURCE_CONTINUE;
  WriteToolStates(shell);
  if (gDocument == nullptr || DocumentWorkDue(gDocument)) return G_SOURCE_CONTINUE;
  shell->toolStateSource = 0;
  return G_SOURCE_REMOVE;
}

void WakeToolStates(GtkShell* shell) {
  if (shell->toolStateSource == 0) {
    shell->toolStateSource = g_timeout_add(kToolStatePeriodMs, &RefreshToolStates, shell);
  }
}

// Unchecked check items show no mark, as in the menus of other desktops'
// programs whose items are checked only now and then.
void HideEmptyCheckMarks() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, "menuitem check:not(:checked):not(:indeterminate), "
           "menuitem radio:not(:checked):not(:indeterminate) { border-color: transparent; "
           "background-color: transparent; background-image: none; box-shadow: none; "
           "-gtk-icon-source: none; }",
      -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

std::string GtkAcceleratorOf(const std::string& accelerator) {
  std::string rest = accelerator;
  std::string mods;
  for (;;) {
    if (rest.rfind("Ctrl+", 0) == 0) {
      mods += "<Control>";
      rest = rest.substr(5);
    } else if (rest.rfind("Shift+", 0) == 0) {
      mods += "<Shift>";
      rest = rest.substr(6);
    } else if (rest.rfind("Alt+", 0) == 0) {
      mods += "<Alt>";
      rest = rest.substr(4);
    } else {
      break;
    }
  }
  if (rest.empty()) return "";
  if (rest.size() == 1) rest[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
  return mods + rest;
}

// The program's icon at the sizes window managers and task bars ask for,
// for the main window and every dialog and text window.
void SetProgramIcon() {
  GList* icons = nullptr;
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    cairo_surface_t* surface = NewKxIconSurface(size, kIconProgram);
    if (surface == nullptr) continue;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    if (pixbuf != nullptr) icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void CreateMainFrame(GtkShell* shell, RuntimeDocument* doc) {
  gDocument = doc;
  HideEmptyCheckMarks();
  SetProgramIcon();
  shell->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(shell->window), "Kestrix");
  gtk_window_set_default_size(GTK_WINDOW(shell->window), 660, 540);
  shell->accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(shell->window), shell->accelerators);
  g_object_unref(shell->accelerators);  // the window holds it
  ConnectAccelerators(shell);
  shell->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  shell->menuBar = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(shell->box), NewMenuBarFrame(shell->menuBar), FALSE, FALSE, 0);
  // The bars are shown as the settings and the application say, not by
  // the window's show_all.
  shell->toolbar = NewToolbar();
  gtk_widget_show_all(shell->toolbar);
  gtk_widget_set_no_show_all(shell->toolbar, TRUE);
  gtk_box_pack_start(GTK_BOX(shell->box), shell->toolbar, FALSE, FALSE, 0);
  gFrameShell = shell;
  KXViewDocument viewDocument;
  viewDocument.data = doc;
  viewDocument.block = [](void* d) { return DocumentBlock(static_cast<RuntimeDocument*>(d)); };
  viewDocument.windowId = [](void* d) { return static_cast<RuntimeDocument*>(d)->windowId; };
  viewDocument.updateDirtyWindows = [](void* d) { UpdateDirtyWindows(static_cast<RuntimeDocument*>(d)); };
  viewDocument.setModified = [](void* d) { static_cast<RuntimeDocument*>(d)->modified = true; };
  viewDocument.contextMenu = &ShowFigureContextMenu;
  viewDocument.takesInput = [](void* d) {
    return !DocumentInitFailed(static_cast<RuntimeDocument*>(d));
  };
  viewDocument.followSize = [](void* d, int32_t width, int32_t height) {
    // GTK draws the new size either way: the answer tells only if the layout moved.
    (void)FollowViewSize(static_cast<RuntimeDocument*>(d), width, height);
  };
  gContextShell = shell;
  viewDocument.applyPreferences = [](void* d, KXView* view) {
    const RuntimeSettings& s = static_cast<RuntimeDocument*>(d)->settings;
    view->background = s.bkColor & 0xFFFFFF;
    const uint8_t style = (s.figFontBold ? 1 : 0) | (s.figFontItalic ? 2 : 0);
    SetDrawingPreferences(s.figFontName.c_str(), s.figFontSize, s.thickLines != 0, style);
  };
  CreateKXView(&shell->view, viewDocument);
  gtk_box_pack_start(GTK_BOX(shell->box), shell->view.area, TRUE, TRUE, 0);
  FollowViewAllocation(shell);
  GtkWidget* statusBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(statusBar), 2);
  shell->statusText = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(shell->statusText), 0);
  gtk_label_set_ellipsize(GTK_LABEL(shell->statusText), PANGO_ELLIPSIZE_END);
  shell->progressText = gtk_label_new("");
  gtk_widget_set_size_request(shell->progressText, kProgressPaneWidth, -1);
  gtk_box_pack_start(GTK_BOX(statusBar), shell->statusText, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(statusBar), shell->progressText, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(shell->box), statusBar, FALSE, FALSE, 0);
  gtk_widget_show_all(statusBar);
  gtk_widget_set_no_show_all(statusBar, TRUE);
  shell->statusBar = statusBar;
  shell->wakeToolStates = &WakeToolStates;
  WakeToolStates(shell);
  // The content lies in a frame that may be smaller than it: a window
  // system that makes the window smaller than its minimum (with no window
  // manager to hold the hint) cuts the content off, where the toolkit
  // would otherwise lay the bars out in less room than they need.
  GtkWidget* frame = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(frame), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_EXTERNAL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(frame), GTK_SHADOW_NONE);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(frame), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(frame), TRUE);
  gtk_scrolled_window_set_kinetic_scrolling(GTK_SCROLLED_WINDOW(frame), FALSE);
  gtk_container_add(GTK_CONTAINER(frame), shell->box);
  gtk_container_add(GTK_CONTAINER(shell->window), frame);
  // Shown from the start (with the window), so that what it needs is known.
  gtk_widget_show(shell->box);
  FitMinimumSizeToContent(shell);
  g_signal_connect(shell->window, "delete-event", G_CALLBACK(OnDelete), shell);
  shell->rebuildMenus = &RebuildMenusOfShell;
  gtk_widget_grab_focus(shell->view.area);
}

void RebuildMainFrameMenus(GtkShell* shell) {
  if (shell->menuBar == nullptr || gDocument == nullptr) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell->menuBar));
  for (GList* c = children; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  FillMenuBar(shell, BuildMenuBar(gDocument));
  FitMinimumSizeToContent(shell);
}

void ShowDocumentInMainFrame(GtkShell* shell, RuntimeDocument* doc) {
  gDocument = doc;
  shell->view.document.data = doc;
  RebuildMainFrameMenus(shell);
  WriteToolStates(shell);
  RequestViewRepaint(&shell->view);
}

void FillMainFrameEntries(UiLayer* layer) {
  layer->setBarVisible = &SetBarVisible;
  layer->isBarVisible = &IsBarVisible;
  layer->setFrameOptions = &SetFrameOptions;
}

void ShowMainFrameBars(GtkShell* shell) {
  if (gDocument == nullptr) return;
  SetBarVisible(shell, kUiBarStatus, BarShownBySettings(gDocument, kUiBarStatus));
  // The toolbar as the settings say, unless the application hid it.
  if (!BarShownBySettings(gDocument, kUiBarToolbar)) SetBarVisible(shell, kUiBarToolbar, false);
  WriteToolStates(shell);
}

bool FitPlacementToScreen(const WindowPlacementSetting& p, const GdkRectangle& screen,
                          GdkRectangle* placed) {
  if (p.left < 0 || p.top < 0 || p.right < 0 || p.bottom < 0) return false;
  if (p.left > p.right || p.top > p.bottom) return false;
  // int64: the edges come from a file.
  auto fit = [](int64_t low, int64_t high, int minimum, int start, int extent, int* at, int* size) {
    const int64_t room = std::max<int64_t>(minimum, extent);
    const int64_t length = std::clamp<int64_t>(high - low, minimum, room);
    const int64_t last = std::max<int64_t>(start, int64_t{start} + extent - length);
    *at = static_cast<int>(std::clamp<int64_t>(low, start, last));
    *size = static_cast<int>(length);
  };
  fit(p.left, p.right, kMinimumWidth, screen.x, screen.width, &placed->x, &placed->width);
  fit(p.top, p.bottom, kMinimumHeight, screen.y, screen.height, &placed->y, &placed->height);
  return true;
}

void RestoreMainFramePlacement(GtkShell* shell, const WindowPlacementSetting& p) {
  GdkRectangle area{0, 0, 1024, 768};
  GdkScreen* screen = gtk_window_get_screen(GTK_WINDOW(shell->window));
  if (GdkDisplay* display = gdk_screen_get_display(screen)) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  }
  GdkRectangle placed{};
  if (!FitPlacementToScreen(p, area, &placed)) return;
  gtk_window_move(GTK_WINDOW(shell->window), placed.x, placed.y);
  gtk_window_resize(GTK_WINDOW(shell->window), placed.width, placed.height);
  if (p.showCmdGiven && p.showCmd == kShowMaximized) gtk_window_maximize(GTK_WINDOW(shell->window));
}

WindowPlacementSetting MainFramePlacement(GtkShell* shell) {
  WindowPlacementSetting p;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(shell->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(shell->window), &width, &height);
  p.left = x;
  p.top = y;
  p.right = x + width;
  p.bottom = y + height;
  p.showCmd = gtk_window_is_maximized(GTK_WINDOW(shell->window)) ? kShowMaximized : kShowNormal;
  p.showCmdGiven = p.flagsGiven = true;
  return p;
}

}  // namespace kx
