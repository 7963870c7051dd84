// KXView on GTK 3 (see kx_view.h): painting through the back buffer,
// drawing sessions around mouse events, and the events' translation to
// the figure interaction.
#include "shell/gtk/kx_view.h"

#include <cstdio>

#include "app/framework/framework_memory.h"
#include "app/framework/instance_events.h"
#include "app/framework/window_records.h"
#include "engine/status/kernel_stop.h"
#include "engine/status/status.h"
#include "graphics/render/interact/interaction.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "shell/gtk/gtk_busy.h"
#include "shell/gtk/gtk_input.h"

namespace kx {

namespace {

FrameworkBlock BlockOf(const KXView* view) {
  return view->document.block != nullptr ? view->document.block(view->document.data)
                                         : FrameworkBlock{};
}
int32_t WindowIdOf(const KXView* view) {
  return view->document.windowId != nullptr ? view->document.windowId(view->document.data) : -1;
}
void AfterEvent(KXView* view) {
  if (view->document.updateDirtyWindows != nullptr) {
    view->document.updateDirtyWindows(view->document.data);
  }
}
void SetModified(KXView* view) {
  if (view->document.setModified != nullptr) view->document.setModified(view->document.data);
}

Rgba RgbaOfColorRef(uint32_t color) {
  return Rgba{static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
              static_cast<uint8_t>((color >> 16) & 0xFF), 255};
}

// A drawing session: the screen table and a context on the back buffer
// installed in the header while an interaction call runs, so that it can
// measure texts and draw feedback. Cleared afterwards.
struct DrawingSession {
  cairo_surface_t* scratch = nullptr;
  cairo_t* cr = nullptr;
  CairoDrawingContext context;
  bool open = false;
};

void ApplyPreferences(KXView* view) {
  if (view->document.applyPreferences != nullptr) {
    view->document.applyPreferences(view->document.data, view);
  }
}

void BeginDrawingSession(KXView* view, DrawingSession* session) {
  ApplyPreferences(view);
  FrameworkBlock block = BlockOf(view);
  if (!HasBlock(block)) return;
  cairo_surface_t* target = view->back;
  if (target == nullptr) target = session->scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  session->cr = cairo_create(target);
  const double width = cairo_image_surface_get_width(target);
  const double height = cairo_image_surface_get_height(target);
  if (!OpenCairoDrawingContext(&session->context, session->cr, width, height, false)) return;
  FrameworkHostRecord* host = HeaderHost(HeaderOf(block));
  host->drawingTable = CairoDrawingTable();
  host->drawingContext = &session->context;
  session->open = true;
}

void EndDrawingSession(KXView* view, DrawingSession* session) {
  FrameworkBlock block = BlockOf(view);
  if (session->open && HasBlock(block)) {
    FrameworkHostRecord* host = HeaderHost(HeaderOf(block));
    host->drawingTable = nullptr;
    host->drawingContext = nullptr;
  }
  if (session->open) CloseCairoDrawingContext(&session->context);
  if (session->cr != nullptr) cairo_destroy(session->cr);
  if (session->scratch != nullptr) cairo_surface_destroy(session->scratch);
  *session = DrawingSession{};
}

bool HostLoaded(KXView* view) {
  FrameworkBlock block = BlockOf(view);
  return HasBlock(block);
}

// Keys and the mouse reach the figure only while its application runs.
bool TakesInput(KXView* view) {
  return HostLoaded(view) &&
         (view->document.takesInput == nullptr || view->document.takesInput(view->document.data));
}

// --- painting ---

void EnsureBackBuffer(KXView* view, int width, int height) {
  if (view->back != nullptr && cairo_image_surface_get_width(view->back) == width &&
      cairo_image_surface_get_height(view->back) == height) {
    return;
  }
  if (view->back != nullptr) cairo_surface_destroy(view->back);
  view->back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

// With KX_TRACE_PAINTS set in the environment, each paint of the view
// writes a line "paint WIDTHxHEIGHT" on standard error once it is done
// (for tests that count paints).
bool TracingPaints() {
  static const bool tracing = g_getenv("KX_TRACE_PAINTS") != nullptr;
  return tracing;
}

// The stop test of a paint of the screen: it never stops. A paint that
// comes while a builtin waits for a dialog runs inside that builtin's stop
// test, and a break it took there would be lost to the break watch, which
// ends the program while a dialog waits.
Status PaintGoesOn(void* data) {
  (void)data;
  return kOk;
}

void PaintBackBuffer(KXView* view) {
  const int width = std::max(1, gtk_widget_get_allocated_width(view->area));
  const int height = std::max(1, gtk_widget_get_allocated_height(view->area));
  EnsureBackBuffer(view, width, height);
  ApplyPreferences(view);
  GtkBusyScope busy;
  const Status painted = RunWithStopTest(&PaintGoesOn, nullptr, [&]() {
    return PaintViewDocument(view->document, view->back, CairoDrawingTable(), &view->background);
  });
  if (painted != 0) {
    // Not loaded or no window: the background alone.
    cairo_t* cr = cairo_create(view->back);
    const Rgba c = RgbaOfColorRef(view->background);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  if (TracingPaints()) std::fprintf(stderr, "paint %dx%d\n", width, height);
}

// While a handler runs, the window is drawn from inside it: the back
// buffer keeps the figure as it was, since the memory is in use.
void PaintBackgroundBehindBackBuffer(KXView* view, cairo_t* cr) {
  const Rgba c = RgbaOfColorRef(view->background);
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  cairo_paint(cr);
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  auto* view = static_cast<KXView*>(data);
  if (GtkDispatchingInsideRun()) {
    PaintBackgroundBehindBackBuffer(view, cr);
  } else {
    PaintBackBuffer(view);
  }
  if (view->back != nullptr) {
    cairo_set_source_surface(cr, view->back, 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

// --- mouse ---

void Remember(KXView* view, double x, double y) {
  view->pointerX = x;
  view->pointerY = y;
  view->pointerInside = true;
}

enum class PointerEntry { kDown, kDoubleClick, kDrag, kHover, kUp, kWheel, kContext };

struct PointerCall {
  PointerEntry entry;
  bool shift = false;
  double x = 0, y = 0;
  double notch = 0;  // the wheel's
};

// Runs one entry point of the interaction inside a drawing session, the
// timers held off: its status, kCtlEventNotUsed when the host is not loaded.
Status RunPointerCall(KXView* view, const PointerCall& call) {
  GtkHandlerRunScope run;
  DrawingSession session;
  BeginDrawingSession(view, &session);
  Status status = kCtlEventNotUsed;
  if (HostLoaded(view)) {
    FrameworkBlock block = BlockOf(view);
    const int32_t id = WindowIdOf(view);
    switch (call.entry) {
      case PointerEntry::kDown: status = FigureMouseDown(block, id, call.shift, call.x, call.y); break;
      case PointerEntry::kDoubleClick:
        status = FigureDoubleClick(block, id, call.shift, call.x, call.y);
        break;
      case PointerEntry::kDrag: status = FigureMouseDrag(block, id, call.shift, call.x, call.y); break;
      case PointerEntry::kHover: status = FigureMouseHover(block, id, call.shift, call.x, call.y); break;
      case PointerEntry::kUp: status = FigureMouseUp(block, id, call.shift); break;
      case PointerEntry::kWheel:
        status = FigureMouseWheel(block, id, call.shift, call.x, call.y, 0, call.notch);
        break;
      case PointerEntry::kContext:
        FigureContextSelect(block, id, call.x, call.y);
        status = kOk;
        break;
    }
  }
  EndDrawingSession(view, &session);
  return status;
}

gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* view = static_cast<KXView*>(data);
  gtk_widget_grab_focus(widget);
  if (!TakesInput(view)) return FALSE;
  if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) {
    if (view->document.contextMenu == nullptr) return FALSE;
    // A context select answers 0.
    (void)RunPointerCall(view, {PointerEntry::kContext, false, event->x, event->y});
    view->document.contextMenu(view->document.data, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  // The third press of a triple click is no event of the figure.
  if (!IsDragButton(event->button) || event->type == GDK_3BUTTON_PRESS) return FALSE;
  Remember(view, event->x, event->y);
  const bool twice = event->type == GDK_2BUTTON_PRESS;
  const bool shift = ShiftOfEvent(event->state, event->button);
  // GTK delivers the second press of a double click before the double
  // click itself: that press is released first, so that every press the
  // figure accepted ends with a release.
  // A handler that fails there shows its own error; the double click goes on.
  if (twice && view->capturing) (void)RunPointerCall(view, {PointerEntry::kUp, shift});
  const Status status = RunPointerCall(
      view, {twice ? PointerEntry::kDoubleClick : PointerEntry::kDown, shift, event->x, event->y});
  view->capturing = !twice && status == 0;
  if (twice) SetModified(view);
  if (status != 0) RequestViewRepaint(view);
  AfterEvent(view);
  return TRUE;
}

gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  (void)widget;
  auto* view = static_cast<KXView*>(data);
  Remember(view, event->x, event->y);
  if (!TakesInput(view)) return FALSE;
  const bool buttonHeld = (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK)) != 0;
  const bool shift = ShiftOfEvent(event->state, 0);
  if (buttonHeld && view->capturing) {
    const Status status = RunPointerCall(view, {PointerEntry::kDrag, shift, event->x, event->y});
    if (status == kCtlMoveDropped) return TRUE;
    if (status != 0) {
      view->capturing = false;
      RequestViewRepaint(view);
    } else {
      AfterEvent(view);
    }
    return TRUE;
  }
  // A hover only shows hints: a handler that fails there shows its own error.
  (void)RunPointerCall(view, {PointerEntry::kHover, shift, event->x, event->y});
  view->capturing = false;
  AfterEvent(view);
  UpdateViewCursor(view);
  return TRUE;
}

gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  (void)widget;
  auto* view = static_cast<KXView*>(data);
  // The middle button's release ends its drag as the left one's does.
  if (!IsDragButton(event->button) || !view->capturing || !TakesInput(view)) return FALSE;
  const Status status =
      RunPointerCall(view, {PointerEntry::kUp, ShiftOfEvent(event->state, event->button)});
  view->capturing = false;
  if (status != 0) RequestViewRepaint(view);
  SetModified(view);
  AfterEvent(view);
  return TRUE;
}

gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  (void)widget;
  auto* view = static_cast<KXView*>(data);
  const double notch = WheelNotchOfScroll(event->direction, event->delta_y);
  if (notch == 0 || !TakesInput(view)) return FALSE;
  const Status status = RunPointerCall(
      view, {PointerEntry::kWheel, ShiftOfEvent(event->state, 0), event->x, event->y, notch});
  // A wheel turn the figure declines goes on to the window.
  if (status != 0) return FALSE;
  AfterEvent(view);
  return TRUE;
}

gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  (void)widget;
  (void)event;
  static_cast<KXView*>(data)->pointerInside = false;
  return FALSE;
}

// --- keys ---

// The figure's mouse mode (ManipulationMode), 0 when the host is not loaded.
int32_t ViewManipulationMode(KXView* view) {
  if (!HostLoaded(view)) return 0;
  return ReadHeader(HeaderOf(BlockOf(view)), kHdrManipulationMode);
}

gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  (void)widget;
  auto* view = static_cast<KXView*>(data);
  // Keys with Ctrl or Alt are the menus' (accelerators, mnemonics).
  if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) return FALSE;
  const int32_t code = KeyCodeOfKeyval(event->keyval);
  if (code == 0 || !TakesInput(view)) {
    UpdateViewCursor(view);
    return FALSE;
  }
  Status status = kOk;
  const int32_t mode = ViewManipulationMode(view);
  {
    GtkHandlerRunScope run;
    status = HandleKeyDown(BlockOf(view), WindowIdOf(view), code);
  }
  if (status == 0 || IsArrowKeyCode(code)) AfterEvent(view);
  // A key that changed the mouse mode ("1" to "5") changes the hint too.
  if (ViewManipulationMode(view) != mode) RefreshViewHint(view);
  UpdateViewCursor(view);
  return status == 0 || IsArrowKeyCode(code);
}

void OnSizeAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  (void)widget;
  auto* view = static_cast<KXView*>(data);
  if (view->document.followSize != nullptr) {
    view->document.followSize(view->document.data, allocation->width, allocation->height);
  }
}

gboolean OnKeyRelease(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  (void)widget;
  (void)event;
  // Shift changes the cursor of some modes.
  UpdateViewCursor(static_cast<KXView*>(data));
  return FALSE;
}

}  // namespace

Status PaintViewDocument(const KXViewDocument& document, cairo_surface_t* surface,
                         const DrawingFunctionTable* table, const uint32_t* background) {
  FrameworkBlock block =
      document.block != nullptr ? document.block(document.data) : FrameworkBlock{};
  if (!HasBlock(block)) return kCtlEventNotUsed;
  const int32_t id = document.windowId != nullptr ? document.windowId(document.data) : -1;
  Rgba fill = {255, 255, 255, 255};
  if (background != nullptr) fill = RgbaOfColorRef(*background);
  return PaintWindowAsLaidOut(HeaderOf(block), id, surface, false, table, &fill);
}

void CreateKXView(KXView* view, const KXViewDocument& document) {
  view->document = document;
  view->area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(view->area, TRUE);
  gtk_widget_add_events(view->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                        GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                        GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(view->area, "draw", G_CALLBACK(OnDraw), view);
  g_signal_connect(view->area, "button-press-event", G_CALLBACK(OnButtonPress), view);
  g_signal_connect(view->area, "button-release-event", G_CALLBACK(OnButtonRelease), view);
  g_signal_connect(view->area, "motion-notify-event", G_CALLBACK(OnMotion), view);
  g_signal_connect(view->area, "scroll-event", G_CALLBACK(OnScroll), view);
  g_signal_connect(view->area, "leave-notify-event", G_CALLBACK(OnLeave), view);
  g_signal_connect(view->area, "key-press-event", G_CALLBACK(OnKeyPress), view);
  g_signal_connect(view->area, "key-release-event", G_CALLBACK(OnKeyRelease), view);
  g_signal_connect(view->area, "size-allocate", G_CALLBACK(OnSizeAllocate), view);
}

void DestroyKXView(KXView* view) {
  if (view->back != nullptr) cairo_surface_destroy(view->back);
  view->back = nullptr;
}

void RequestViewRepaint(KXView* view) {
  // GTK 3 draws only from the frame clock, which merges the requests made
  // before it; every draw paints the back buffer afresh.
  if (view->area != nullptr) gtk_widget_queue_draw(view->area);
}


void SetViewCursorKind(KXView* view, int32_t kind) {
  const char* name = CursorNameOfKind(kind);
  if (name == nullptr || view->area == nullptr || kind == view->cursorKind) return;
  GdkWindow* window = gtk_widget_get_window(view->area);
  if (window == nullptr) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), name);
  gdk_window_set_cursor(window, cursor);  // null (a theme without it): the default
  if (cursor != nullptr) g_object_unref(cursor);
  view->cursorKind = kind;
}

void RefreshViewHint(KXView* view) {
  GdkWindow* window = view->area != nullptr ? gtk_widget_get_window(view->area) : nullptr;
  if (window == nullptr || !HostLoaded(view)) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  double x = 0, y = 0;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position_double(window, gdk_seat_get_pointer(seat), &x, &y, &mask);
  if (x < 0 || y < 0 || x >= gtk_widget_get_allocated_width(view->area) ||
      y >= gtk_widget_get_allocated_height(view->area)) {
    return;
  }
  Remember(view, x, y);
  auto* h = HeaderOf(BlockOf(view));
  DrawingSession session;
  BeginDrawingSession(view, &session);
  const char* hint = FigureModeHint(h, WindowIdOf(view), (mask & GDK_SHIFT_MASK) != 0, x, y);
  EndDrawingSession(view, &session);
  FrameworkHostRecord* host = HeaderHost(h);
  if (host != nullptr && host->statusText != nullptr) {
    host->statusText(h, WindowIdOf(view), hint, host->statusData);
  }
}

void UpdateViewCursor(KXView* view) {
  if (view->area == nullptr || !view->pointerInside) return;
  const int width = gtk_widget_get_allocated_width(view->area);
  const int height = gtk_widget_get_allocated_height(view->area);
  if (view->pointerX < 0 || view->pointerY < 0 || view->pointerX >= width ||
      view->pointerY >= height) {
    return;
  }
  int32_t kind = 0;
  if (HostLoaded(view)) {
    GdkWindow* window = gtk_widget_get_window(view->area);
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    if (window != nullptr) {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
      gdk_window_get_device_position(window, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
    }
    DrawingSession session;
    BeginDrawingSession(view, &session);
    kind = GetFigureCursorKind(HeaderOf(BlockOf(view)), WindowIdOf(view),
                               (mask & GDK_SHIFT_MASK) != 0, view->pointerX, view->pointerY);
    EndDrawingSession(view, &session);
  }
  SetViewCursorKind(view, kind);
}

}  // namespace kx
