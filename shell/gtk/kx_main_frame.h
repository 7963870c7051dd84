// KXMainFrame on GTK: the main window around the figure view, with the
// menu bar built from the shell's menu tree (items checkable, radio items
// drawn as radios, a mixed state shown as "inconsistent"), the states
// asked of the document each time a submenu is shown, accelerators from
// the tree (Ctrl+N, Ctrl+Z, Ctrl+Y, Ctrl+C, Ctrl+A, ...) checked against
// the command's state when pressed, a status bar of two panes (status
// text, progress 64 pixels wide), the minimum size 320 x 240, and the
// placement kept in the settings.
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

// Applies the stored placement when it is usable: all edges 0 or more,
// left <= right <= 1000, top <= bottom <= 1000; a left or top edge beyond
// the screen (less an icon's 32 pixels) is pulled back.
void RestoreMainFramePlacement(GtkShell* shell, const WindowPlacementSetting& placement);
// The window's placement as the settings keep it.
WindowPlacementSetting MainFramePlacement(GtkShell* shell);

// The accelerator of a menu-tree text ("Ctrl+N", "F1") in GTK's form
// ("<Control>n", "F1"); empty when there is none.
std::string GtkAcceleratorOf(const std::string& accelerator);

}  // namespace kx
