// KXMainFrame on GTK: the main window around the figure view, with the
// menu bar built from the shell's menu tree (items checkable, radio items
// drawn as radios, a mixed state shown as "inconsistent"), the states
// asked of the document each time a submenu is shown, the program's keys
// (Ctrl+N, Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, Ctrl+C, Ctrl+A, ...) in a table
// of their own that acts whether or not the menus showing them are there,
// each checked against its command's state when pressed, a status bar of two panes (status
// text, progress 64 pixels wide), a toolbar with the frame's commands
// (their states followed a few times a second), a minimum size of what
// the bars need (at least 320 x 240; the menu bar folds the entries that
// do not fit into a last entry "»", as the toolbar folds its buttons, so
// that it asks for no width of its own), and the placement kept in the
// settings. A chosen command runs once its menu has closed.
//
// Owns the window's widgets; runs commands only through the menu tree.
#pragma once

#include <gtk/gtk.h>

#include "shell/document/runtime_document.h"
#include "shell/gtk/gtk_ui_layer.h"

namespace kx {

// Creates the window with its menu bar, view and status bar (not shown).
void CreateMainFrame(GtkShell* shell, RuntimeDocument* doc);

// The frame's own entries of the platform layer (the status bar's
// visibility).
void FillMainFrameEntries(UiLayer* layer);

// Builds the menu bar again from the document's menu tree.
void RebuildMainFrameMenus(GtkShell* shell);

// Another document takes the frame (File > Open put a new runtime in the
// place of the one shown): the view and the menus follow it.
void ShowDocumentInMainFrame(GtkShell* shell, RuntimeDocument* doc);

// The window's place on the screen (the monitor's work area) for a stored
// placement: false (keep the default place) unless all edges are 0 or more,
// left <= right and top <= bottom. The size is at least 320 x 240 and at
// most the screen's; a window that would reach beyond the screen is moved
// back onto it, keeping its size.
bool FitPlacementToScreen(const WindowPlacementSetting& placement, const GdkRectangle& screen,
                          GdkRectangle* placed);

// Applies the stored placement as FitPlacementToScreen places it on the
// primary monitor.
void RestoreMainFramePlacement(GtkShell* shell, const WindowPlacementSetting& placement);

// Shows the status bar and the toolbar as the settings say ("BarSettings";
// the toolbar stays hidden when the application hid it).
void ShowMainFrameBars(GtkShell* shell);
// The window's placement as the settings keep it.
WindowPlacementSetting MainFramePlacement(GtkShell* shell);

// The accelerator of a menu-tree text ("Ctrl+N", "F1") in GTK's form
// ("<Control>n", "F1"); empty when there is none.
std::string GtkAcceleratorOf(const std::string& accelerator);

}  // namespace kx
