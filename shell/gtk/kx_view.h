// KXView: the GTK widget in which the document's figures appear. A
// GtkDrawingArea over an ARGB32 back buffer that every expose repaints
// with the off-screen paint of the drawing back end (the screen cleared
// with the background colour setting first), and the mouse, wheel and
// keyboard events of the area passed to the figure interaction with the
// view's rules: a press that answers 0 captures the mouse, moves while
// captured drag (kCtlMoveDropped ignored, other statuses end the capture), the
// middle button is the left one with Shift and its release ends a drag
// as the left release does, a wheel notch is -1 away from the user and +1
// towards, arrows are 0xF700-0xF703 and other keys their characters.
//
// The view reaches its document only through KXViewDocument; it keeps no
// pointer into the memory block between calls (the block may move during
// any handler).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

// What the view needs of its document.
struct KXViewDocument {
  void* data = nullptr;
  // The handle of the host's block (it stays while the block moves); no
  // block when the host's memory could not be laid out.
  FrameworkBlock (*block)(void* data) = nullptr;
  int32_t (*windowId)(void* data) = nullptr;
  // After a user event: repaint the windows the event changed, rebuild
  // menus the application changed.
  void (*updateDirtyWindows)(void* data) = nullptr;
  void (*setModified)(void* data) = nullptr;
  // Before each paint and drawing session: the preferences that change
  // drawing (background, figure font, thick lines) as they are now.
  void (*applyPreferences)(void* data, struct KXView* view) = nullptr;
  // The right button: the figure's context menu at the event's place
  // (the subplot under it already selected).
  void (*contextMenu)(void* data, const GdkEvent* event) = nullptr;
  // Whether the figure takes keys and the mouse: not while the
  // application's init has failed (null: always).
  bool (*takesInput)(void* data) = nullptr;
  // The area was given a new size: the layout follows it (the handlers
  // that are due then run from the event path, never from a paint).
  void (*followSize)(void* data, int32_t width, int32_t height) = nullptr;
};

struct KXView {
  GtkWidget* area = nullptr;
  cairo_surface_t* back = nullptr;  // the back buffer, the area's size
  bool capturing = false;           // a press was accepted and holds the mouse
  int32_t cursorKind = -1;          // the kind shown (-1: the default)
  uint32_t background = 0xE5E5E5;   // 0x00BBGGRR, the screen only
  double pointerX = -1, pointerY = -1;  // last pointer position in the area
  bool pointerInside = false;
  KXViewDocument document;
};

// Creates the area (focusable, with the events it needs) for the document.
void CreateKXView(KXView* view, const KXViewDocument& document);
// Releases the back buffer; the widget goes with its window.
void DestroyKXView(KXView* view);

// Repaints at the next frame: requests made before it are one paint.
void RequestViewRepaint(KXView* view);

// The mouse mode changed (by a key or a menu): the figure's hint for the
// pointer's place, as a move there would give it.
void RefreshViewHint(KXView* view);

// Asks the interaction which cursor fits the pointer's place and shows it
// (kinds above 23 keep the cursor).
void UpdateViewCursor(KXView* view);
// Shows the cursor of a kind.
void SetViewCursorKind(KXView* view, int32_t kind);

// Paints the document's window on the surface as it is laid out (a paint
// runs no handler), with the given table, on the screen background or
// white. 0, kCtlEventNotUsed when the host is not loaded, or the paint's
// status.
Status PaintViewDocument(const KXViewDocument& document, cairo_surface_t* surface,
                         const DrawingFunctionTable* table, const uint32_t* background);

}  // namespace kx
