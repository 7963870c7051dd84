// EditWin and the markup display on GtkTextBuffer (see text_windows.h).
#include "shell/gtk/text_windows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "markup/markup_document.h"

namespace kx {

namespace {

int PixelsOfTwips(int twips) { return static_cast<int>(twips * kPixelsPerTwip); }

// Character offsets (what GtkTextBuffer counts) of every UTF-16 unit
// position of the text, one past the end included.
std::vector<int> CharOffsetsOfUnits(const std::u16string& units) {
  std::vector<int> offsets(units.size() + 1, 0);
  int chars = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    offsets[i] = chars;
    const char16_t u = units[i];
    const bool pairStart = u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() &&
                           units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
    if (pairStart) {
      offsets[++i] = chars;
    }
    ++chars;
  }
  offsets[units.size()] = chars;
  return offsets;
}

// The start indent of each paragraph run, relative to the paragraphs that
// contain it (their indents add up, as rich edit's relative indents do).
int AbsoluteIndent(const MarkupStyleRun* runs, int index, int fontTwips) {
  const MarkupRunLook own = DescribeMarkupRun(runs[index].code, runs[index].level, fontTwips, false);
  int indent = own.indent;
  for (int k = 0; k < index; ++k) {
    const MarkupRunLook outer = DescribeMarkupRun(runs[k].code, runs[k].level, fontTwips, false);
    if (outer.paragraph && runs[k].start <= runs[index].start && runs[k].end >= runs[index].end &&
        runs[k].end > runs[k].start) {
      indent += outer.indent;
    }
  }
  return indent;
}

GtkTextTag* NewTag(GtkTextBuffer* buffer) { return gtk_text_buffer_create_tag(buffer, nullptr, nullptr); }

void ApplyTag(GtkTextBuffer* buffer, GtkTextTag* tag, int start, int end) {
  GtkTextIter a, b;
  gtk_text_buffer_get_iter_at_offset(buffer, &a, start);
  gtk_text_buffer_get_iter_at_offset(buffer, &b, end);
  gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
}

void SetCharacterLook(GtkTextTag* tag, const MarkupRunLook& look) {
  if (look.bold) g_object_set(tag, "weight", PANGO_WEIGHT_BOLD, nullptr);
  if (look.italic) g_object_set(tag, "style", PANGO_STYLE_ITALIC, nullptr);
  if (look.underline || look.link) g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
  if (look.link) {
    const GdkRGBA blue = {0x06 / 255.0, 0x45 / 255.0, 0xAD / 255.0, 1.0};
    g_object_set(tag, "foreground-rgba", &blue, nullptr);
  }
  if (look.monospace) g_object_set(tag, "family", "Courier New", nullptr);
  // Offsets are twips: 20 per point.
  if (look.offset != 0) g_object_set(tag, "rise", look.offset * PANGO_SCALE / 20, nullptr);
  if (look.size > 0) g_object_set(tag, "size-points", look.size / 20.0, nullptr);
}

// As in a rich-edit paragraph, the start indent places the first line and
// the offset the following lines relative to it. GTK's margin holds for
// every line, and its indent moves the first line in when positive or the
// following lines in when negative (a hanging indent): the margin is the
// smaller of the two places, the indent their difference. A tag's margin
// takes the place of the view's, so the view's own margin is added to it:
// no line of a paragraph starts at the window's edge.
void SetParagraphLook(GtkTextTag* tag, const MarkupRunLook& look, int indentTwips) {
  if (look.centred) g_object_set(tag, "justification", GTK_JUSTIFY_CENTER, nullptr);
  const int firstLine = std::max(0, PixelsOfTwips(indentTwips));
  const int otherLines = std::max(0, PixelsOfTwips(indentTwips + look.firstLineOffset));
  g_object_set(tag, "left-margin", kEditMarginPixels + std::min(firstLine, otherLines), "indent",
               firstLine - otherLines, nullptr);
  if (!look.spacingAtEdges) {
    g_object_set(tag, "pixels-above-lines", PixelsOfTwips(look.spaceBefore), "pixels-below-lines",
                 PixelsOfTwips(look.spaceAfter), nullptr);
  }
}

void TagRun(GtkTextBuffer* buffer, const std::u16string& units, const std::vector<int>& offsets,
            const MarkupStyleRun* runs, int index, bool showLinks) {
  const MarkupStyleRun& run = runs[index];
  const int last = static_cast<int>(units.size());
  const int startUnit = std::clamp(run.start, 0, last);
  const int endUnit = std::clamp(run.end, startUnit, last);
  const MarkupRunLook look = DescribeMarkupRun(run.code, run.level, kMarkupFontTwips, showLinks);
  const int start = offsets[static_cast<size_t>(startUnit)];
  const int end = offsets[static_cast<size_t>(endUnit)];
  if (end <= start) return;
  GtkTextTag* tag = NewTag(buffer);
  SetCharacterLook(tag, look);
  if (look.paragraph) {
    SetParagraphLook(tag, look, AbsoluteIndent(runs, index, kMarkupFontTwips));
  }
  ApplyTag(buffer, tag, start, end);
  if (look.spacingAtEdges) {
    GtkTextTag* before = NewTag(buffer);
    g_object_set(before, "pixels-above-lines", PixelsOfTwips(look.spaceBefore), nullptr);
    ApplyTag(buffer, before, start, start + 1);
    GtkTextTag* after = NewTag(buffer);
    g_object_set(after, "pixels-below-lines", PixelsOfTwips(look.spaceAfter), nullptr);
    ApplyTag(buffer, after, end - 1, end);
  }
  if (look.hideToFirstBar) {
    // The link's target, up to and including the first bar after the start.
    size_t bar = static_cast<size_t>(startUnit);
    while (bar < units.size() && units[bar] != u'|') ++bar;
    if (bar < units.size()) {
      GtkTextTag* hidden = NewTag(buffer);
      g_object_set(hidden, "invisible", TRUE, nullptr);
      ApplyTag(buffer, hidden, start, offsets[bar + 1]);
    }
  }
}

// The text marks a bullet item with "- ", as plain text does; the window
// draws a bullet there (one character for one, so the runs keep their
// places).
void ShowBullets(std::u16string* units, const MarkupStyleRun* runs, int count) {
  for (int i = 0; i < count; ++i) {
    if (runs[i].code != kStyleBulletItem || runs[i].start < 0) continue;
    const size_t at = static_cast<size_t>(runs[i].start);
    if (at + 1 < units->size() && (*units)[at] == u'-' && (*units)[at + 1] == u' ') {
      (*units)[at] = u'\u2022';
    }
  }
}

gboolean HideOnDelete(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  gtk_widget_hide(widget);
  return TRUE;
}

}  // namespace

PangoTabArray* NewEditTabArray() {
  PangoTabArray* tabs = pango_tab_array_new(kEditTabStops, TRUE);
  for (int i = 0; i < kEditTabStops; ++i) {
    pango_tab_array_set_tab(tabs, i, PANGO_TAB_LEFT, PixelsOfTwips((i + 1) * kEditTabTwips));
  }
  return tabs;
}

bool ShowMarkupInTextBuffer(GtkTextBuffer* buffer, const char* markup, int length,
                            bool showLinks) {
  if (markup == nullptr) return false;
  if (length < 0) length = static_cast<int>(std::strlen(markup));
  MarkupDocument document;
  InitMarkupDisplayDocument(&document, markup, length, showLinks);
  const char* out = nullptr;
  int outLength = 0;
  if (CollectMarkupStyleRuns(&document, &out, &outLength) != 0) {
    ReleaseMarkupDocument(&document);
    return false;
  }
  std::u16string units = MarkupTextToCString(out, outLength);
  const StyleRunBuffer* runBuffer = GetMarkupStyleRuns(&document);
  if (runBuffer != nullptr) ShowBullets(&units, StyleRunsOf(runBuffer), runBuffer->count);
  char* text = Utf16ToUtf8Alloc(units.data(), static_cast<int>(units.size()));
  if (text == nullptr) {
    ReleaseMarkupDocument(&document);
    return false;
  }
  gtk_text_buffer_set_text(buffer, text, -1);
  std::free(text);
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  gtk_text_buffer_remove_all_tags(buffer, &a, &b);
  GtkTextTag* base = NewTag(buffer);
  g_object_set(base, "size-points", kMarkupFontTwips / 20.0, nullptr);
  gtk_text_buffer_apply_tag(buffer, base, &a, &b);
  const std::vector<int> offsets = CharOffsetsOfUnits(units);
  if (runBuffer != nullptr) {
    const MarkupStyleRun* runs = StyleRunsOf(runBuffer);
    for (int i = 0; i < runBuffer->count; ++i) {
      TagRun(buffer, units, offsets, runs, i, showLinks);
    }
  }
  gtk_text_buffer_get_start_iter(buffer, &a);
  gtk_text_buffer_place_cursor(buffer, &a);
  ReleaseMarkupDocument(&document);
  return true;
}

void CreateEditWin(EditWin* win, GtkWindow* parent, const char* title) {
  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win->window), title);
  gtk_window_set_transient_for(GTK_WINDOW(win->window), parent);
  gtk_window_set_keep_above(GTK_WINDOW(win->window), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(win->window), GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_default_size(GTK_WINDOW(win->window), 500, 300);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  win->view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(win->view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(win->view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(win->view), GTK_WRAP_WORD_CHAR);
  // The text keeps off the window's edges.
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(win->view), kEditMarginPixels);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(win->view), kEditMarginPixels);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(win->view), kEditMarginPixels);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(win->view), kEditMarginPixels);
  PangoTabArray* tabs = NewEditTabArray();
  gtk_text_view_set_tabs(GTK_TEXT_VIEW(win->view), tabs);
  pango_tab_array_free(tabs);
  // The plain font of the window: Arial, 11 points.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "textview { font-family: Arial; font-size: 11pt; }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(win->view),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(scroller), win->view);
  gtk_container_add(GTK_CONTAINER(win->window), scroller);
  g_signal_connect(win->window, "delete-event", G_CALLBACK(HideOnDelete), nullptr);
}

void ShowEditWin(EditWin* win, const char* caption, const char* markup) {
  if (win->window == nullptr) return;
  gtk_window_set_title(GTK_WINDOW(win->window), caption);
  ShowMarkupInTextBuffer(gtk_text_view_get_buffer(GTK_TEXT_VIEW(win->view)), markup, -1, false);
  gtk_widget_show_all(win->window);
  gtk_window_present(GTK_WINDOW(win->window));
}

void HideEditWin(EditWin* win) {
  if (win->window != nullptr) gtk_widget_hide(win->window);
}

}  // namespace kx
