// The About box (see about_box.h).
#include "shell/gtk/about_box.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "shell/gtk/gtk_input.h"

namespace kx {

namespace {

// Shows and paints a small window whose texts are copied once and drawn afresh at each draw
// signal. ShowAboutBox puts the three strings in a heap AboutTexts handed to the draw handler's
// closure; OnAboutDraw reads them there and passes them with the current allocated size to
// PaintAboutBox, which lays down the picture first and the texts over it. CloseAbout destroys the
// window, and FreeTexts deletes the strings when the closure goes.
struct AboutTexts {
  std::string heading, body, footer;
};

// The picture: a framed plot area with a grid, a smooth curve and its
// sample points, in the runtime's colours.
void PaintAboutPicture(cairo_t* cr, double x, double y) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kAboutPictureHeight);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.93, 0.95, 0.99);
  cairo_pattern_add_color_stop_rgb(sky, 1, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, kAboutPictureWidth, kAboutPictureHeight);
  cairo_set_source(cr, sky);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so ours can go here.
  cairo_pattern_destroy(sky);
  // Grid on the left part, where no text stands.
  const double left = 20, top = 30, width = 230, height = 280;
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgb(cr, 0.82, 0.86, 0.92);
  // The cells are 230 / 5 = 46 wide and 280 / 5 = 56 high, so the lines fall on whole pixels; the
  // added 0.5 centres a stroke of width 1 on one pixel instead of spreading it over two.
  for (int i = 0; i <= 5; ++i) {
    cairo_move_to(cr, left + i * width / 5 + 0.5, top);
    cairo_line_to(cr, left + i * width / 5 + 0.5, top + height);
    cairo_move_to(cr, left, top + i * height / 5 + 0.5);
    cairo_line_to(cr, left + width, top + i * height / 5 + 0.5);
  }
  cairo_stroke(cr);
  // A damped oscillation and its samples.
  auto curveY = [&](double t) { return top + height / 2 - height * 0.4 * std::exp(-2.2 * t) * std::cos(9 * t); };
  cairo_set_source_rgb(cr, 0.0, 0.33, 0.66);
  cairo_set_line_width(cr, 2.5);
  // y grows downwards, so curveY subtracts: at t = 0 it gives 30 + 140 - 112 = 58, the curve's
  // highest point.
  for (int i = 0; i <= 100; ++i) {
    const double t = i / 100.0;
    if (i == 0) {
      cairo_move_to(cr, left + t * width, curveY(t));
    } else {
      cairo_line_to(cr, left + t * width, curveY(t));
    }
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
  for (int i = 0; i <= 10; ++i) {
    const double t = i / 10.0;
    cairo_arc(cr, left + t * width, curveY(t), 4, 0, 2 * M_PI);
    // Filling inside the loop empties the path; otherwise a line would join each circle to the
    // next.
    cairo_fill(cr);
  }
  // Undoes the translation, since PaintAboutBox places its texts in untranslated coordinates.
  cairo_restore(cr);
}

// Draws one line with its baseline at y, ending at right.
void DrawRightAligned(cairo_t* cr, PangoLayout* layout, const std::string& text, double right,
                      double baseline, double* lineHeight) {
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // Pango measures the baseline from the layout's top in its own units, and the layout is drawn
  // from its top left corner, hence the division and the subtraction below.
  const double ascent = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
  cairo_move_to(cr, right - logical.width, baseline - ascent);
  pango_cairo_show_layout(cr, layout);
  if (lineHeight != nullptr) *lineHeight = logical.height;
}

gboolean OnAboutDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* texts = static_cast<const AboutTexts*>(data);
  PaintAboutBox(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                texts->heading, texts->body, texts->footer);
  return TRUE;
}

gboolean CloseAbout(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  gtk_widget_destroy(gtk_widget_get_toplevel(widget));
  return TRUE;
}

void FreeTexts(gpointer data, GClosure* closure) {
  (void)closure;
  delete static_cast<AboutTexts*>(data);
}

}  // namespace

std::vector<std::string> AboutBodyLines(const std::string& body) { return SplitNonEmpty(body, "\r\n"); }

void PaintAboutBox(cairo_t* cr, int width, int height, const std::string& heading,
                   const std::string& body, const std::string& footer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // The integer division keeps the offsets whole, so the grid stays on the pixels. At 530 x 365
  // both are 5: the texts end at 510 and the body starts on baseline 155.
  const double x = (width - kAboutPictureWidth) / 2;
  const double y = (height - kAboutPictureHeight) / 2;
  PaintAboutPicture(cr, x, y);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Arial 8.5");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double right = x + 505;
  if (!heading.empty()) DrawRightAligned(cr, layout, heading, right, y + 95, nullptr);
  double baseline = y + 150;
  for (const std::string& line : AboutBodyLines(body)) {
    double lineHeight = 0;
    DrawRightAligned(cr, layout, line, right, baseline, &lineHeight);
    baseline += lineHeight;
  }
  if (!footer.empty()) DrawRightAligned(cr, layout, footer, right, y + 335, nullptr);
  g_object_unref(layout);
}

void ShowAboutBox(GtkWindow* parent, const char* heading, const char* body, const char* footer) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "About");
  gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  GtkWidget* area = gtk_drawing_area_new();
  // The window is not resizable, so it takes its size from this request.
  gtk_widget_set_size_request(area, kAboutWidth, kAboutHeight);
  // A std::string must not be built from null, so a null text becomes an empty one, for which
  // nothing is drawn.
  auto* texts = new AboutTexts{heading != nullptr ? heading : "", body != nullptr ? body : "",
                               footer != nullptr ? footer : ""};
  g_signal_connect_data(area, "draw", G_CALLBACK(OnAboutDraw), texts, &FreeTexts,
                        static_cast<GConnectFlags>(0));
  gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "key-press-event", G_CALLBACK(CloseAbout), nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(CloseAbout), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace kx
