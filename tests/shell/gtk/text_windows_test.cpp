// The text windows' markup display on a GtkTextBuffer and the About box's
// painting; neither needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "shell/gtk/about_box.h"
#include "shell/gtk/text_windows.h"

namespace kx {
namespace {

class MarkupBuffer : public ::testing::Test {
 protected:
  // Without gtk_init (no display here) the boxed types that the tag
  // class's properties use are registered by hand.
  static void SetUpTestSuite() {
    g_type_ensure(GDK_TYPE_COLOR);
    g_type_ensure(GDK_TYPE_RGBA);
  }
  void SetUp() override { buffer_ = gtk_text_buffer_new(nullptr); }
  void TearDown() override { g_object_unref(buffer_); }

  std::string Show(const char* markup, bool showLinks = false) {
    EXPECT_TRUE(ShowMarkupInTextBuffer(buffer_, markup, -1, showLinks));
    return Text(false);
  }
  std::string Text(bool withHidden) {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer_, &a, &b);
    gchar* text = withHidden ? gtk_text_buffer_get_text(buffer_, &a, &b, TRUE)
                             : gtk_text_buffer_get_text(buffer_, &a, &b, FALSE);
    std::string out = text;
    g_free(text);
    return out;
  }
  // The value of an integer or enum property of the last tag at the
  // character offset that sets it (the highest priority), or -1.
  int PropertyAt(int offset, const char* name) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer_, &at, offset);
    GSList* tags = gtk_text_iter_get_tags(&at);
    int value = -1;
    const std::string setName =
        std::strcmp(name, "size-points") == 0 ? "size-set" : std::string(name) + "-set";
    for (GSList* t = tags; t != nullptr; t = t->next) {
      GObject* tag = G_OBJECT(t->data);
      gboolean set = TRUE;
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(tag), setName.c_str()) != nullptr) {
        g_object_get(tag, setName.c_str(), &set, nullptr);
      }
      if (!set) continue;
      GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(tag), name);
      if (G_PARAM_SPEC_VALUE_TYPE(spec) == G_TYPE_DOUBLE) {
        double v = 0;
        g_object_get(tag, name, &v, nullptr);
        value = static_cast<int>(v * 10);  // tenths
      } else if (G_PARAM_SPEC_VALUE_TYPE(spec) == G_TYPE_BOOLEAN) {
        gboolean v = FALSE;
        g_object_get(tag, name, &v, nullptr);
        value = v ? 1 : 0;
      } else {
        int v = 0;
        g_object_get(tag, name, &v, nullptr);
        value = v;
      }
    }
    g_slist_free(tags);
    return value;
  }
  std::string FamilyAt(int offset) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer_, &at, offset);
    GSList* tags = gtk_text_iter_get_tags(&at);
    std::string family;
    for (GSList* t = tags; t != nullptr; t = t->next) {
      gboolean set = FALSE;
      gchar* name = nullptr;
      g_object_get(t->data, "family-set", &set, "family", &name, nullptr);
      if (set && name != nullptr) family = name;
      g_free(name);
    }
    g_slist_free(tags);
    return family;
  }

  GtkTextBuffer* buffer_ = nullptr;
};

TEST_F(MarkupBuffer, HeadingIsCentredAndLargerAndBoldIsBold) {
  EXPECT_EQ(Show("= Title =\nSome **bold** text"), "Title\nSome bold text\n");
  // Size 200 twips: the first-level heading is 320 twips (16 points),
  // 400 twips (26 pixels) before it and 40 (2 pixels) after.
  EXPECT_EQ(PropertyAt(0, "size-points"), 160);
  EXPECT_EQ(PropertyAt(0, "justification"), GTK_JUSTIFY_CENTER);
  EXPECT_EQ(PropertyAt(0, "pixels-above-lines"), 26);
  EXPECT_EQ(PropertyAt(0, "pixels-below-lines"), 2);
  // The body text keeps the base 10 points; "bold" is bold and only it.
  EXPECT_EQ(PropertyAt(6, "size-points"), 100);
  EXPECT_EQ(PropertyAt(11, "weight"), PANGO_WEIGHT_BOLD);
  EXPECT_NE(PropertyAt(6, "weight"), PANGO_WEIGHT_BOLD);
  EXPECT_NE(PropertyAt(16, "weight"), PANGO_WEIGHT_BOLD);
}

TEST_F(MarkupBuffer, HeaderCellsAreBoldAndCellsEndInTabs) {
  EXPECT_EQ(Show("|=A|=B\n|1|2"), "A\tB\t\n1\t2\t\n");
  EXPECT_EQ(PropertyAt(0, "weight"), PANGO_WEIGHT_BOLD);
  EXPECT_EQ(PropertyAt(2, "weight"), PANGO_WEIGHT_BOLD);
  EXPECT_NE(PropertyAt(5, "weight"), PANGO_WEIGHT_BOLD);
}

TEST_F(MarkupBuffer, RaisedAndLoweredTextUseRise) {
  EXPECT_EQ(Show("x^^2^^ and H,,2,,O"), "x2 and H2O\n");
  // 100 twips = 5 points.
  EXPECT_EQ(PropertyAt(1, "rise"), 5 * PANGO_SCALE);
  EXPECT_EQ(PropertyAt(8, "rise"), -5 * PANGO_SCALE);
  EXPECT_EQ(PropertyAt(0, "rise"), -1);
}

TEST_F(MarkupBuffer, LinkTargetsAreHiddenWhenLinksAreShown) {
  EXPECT_EQ(Show("[[abc://d|site]]", true), "site\n");
  EXPECT_EQ(Text(true), "abc://d|site\n");
  EXPECT_EQ(PropertyAt(0, "invisible"), 1);
  EXPECT_EQ(PropertyAt(8, "underline"), PANGO_UNDERLINE_SINGLE);
  EXPECT_EQ(Show("[[abc://d|site]]", false), "site\n");
  EXPECT_EQ(PropertyAt(0, "invisible"), -1);
}

TEST_F(MarkupBuffer, PreformattedBlockIsMonospaceIndentedWithSpaceAtItsEdges) {
  const std::string text = Show("{{{\nline 1\nline 2\n}}}");
  ASSERT_EQ(text.substr(0, 14), "line 1\nline 2\n");
  EXPECT_EQ(FamilyAt(0), "Courier New");
  EXPECT_EQ(FamilyAt(8), "Courier New");
  // Each line is a paragraph whose first line stands at 300 twips (from
  // the view's margin).
  EXPECT_EQ(PropertyAt(0, "left-margin"), kEditMarginPixels);
  EXPECT_EQ(PropertyAt(0, "indent"), 20);
  EXPECT_EQ(PropertyAt(0, "pixels-above-lines"), 6);  // 100 twips, first line only
  EXPECT_EQ(PropertyAt(7, "pixels-above-lines"), -1);
}

// A paragraph's first line stands at its start indent (300 twips, 20
// pixels) and its wrapped lines 300 twips to the left of it, at 0; both
// counted from the view's margin, which the paragraph's margin replaces.
TEST_F(MarkupBuffer, WrappedLinesOfAParagraphStandAtItsOffset) {
  EXPECT_EQ(Show("A paragraph."), "A paragraph.\n");
  EXPECT_EQ(PropertyAt(0, "left-margin"), kEditMarginPixels);
  EXPECT_EQ(PropertyAt(0, "indent"), 20);
  // An indented item of level 1: its first line at 900 twips (60 pixels),
  // its wrapped lines at 600 (40).
  Show(": item");
  EXPECT_EQ(PropertyAt(0, "left-margin"), kEditMarginPixels + 40);
  EXPECT_EQ(PropertyAt(0, "indent"), 20);
}

// A tag's left margin takes the place of the view's: whatever the markup,
// no tag brings a line nearer the window's edge than the view's margin.
// Paragraphs, headings, indented items and preformatted blocks set
// margins; list items, definitions and table cells keep the view's.
TEST_F(MarkupBuffer, NoTagSetsALeftMarginInsideTheViewsMargin) {
  const struct {
    const char* markup;
    bool setsMargins;
  } cases[] = {
      {"Press the button and move the line up or down: the point follows the mouse.", true},
      {"= Title =\n== Section ==\n=== Part ===\n==== Note ====\nText", true},
      {": level 1\n:: level 2\n::: level 3", true},
      {"{{{\ncode\n}}}", true},
      {"Some **bold** //italic// ##mono## x^^2^^ H,,2,,O [[abc://d|site]]", true},
      {"----\nafter the rule", true},
      {"* one\n* two\n** nested\n# first\n## second", false},
      {"; term : description\n;: more", false},
      {"|=A|=B\n|1|2", false},
  };
  for (const auto& c : cases) {
    GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);  // a table of this text's tags
    ASSERT_TRUE(ShowMarkupInTextBuffer(buffer, c.markup, -1, true)) << c.markup;
    struct Margins {
      int tags = 0;
      int smallest = 1 << 30;
    } margins;
    gtk_text_tag_table_foreach(
        gtk_text_buffer_get_tag_table(buffer),
        [](GtkTextTag* tag, gpointer data) {
          auto* m = static_cast<Margins*>(data);
          gboolean set = FALSE;
          int margin = 0;
          g_object_get(tag, "left-margin-set", &set, "left-margin", &margin, nullptr);
          if (!set) return;
          ++m->tags;
          m->smallest = std::min(m->smallest, margin);
        },
        &margins);
    g_object_unref(buffer);
    EXPECT_EQ(margins.tags > 0, c.setsMargins) << c.markup;
    if (margins.tags > 0) {
      EXPECT_GE(margins.smallest, kEditMarginPixels) << c.markup;
    }
  }
}

TEST_F(MarkupBuffer, BulletItemsShowABulletNumberedItemsTheirNumber) {
  const std::string text = Show("* one\n* two - three\n\n# first\n");
  EXPECT_EQ(text.substr(0, text.find("first")), "\u2022 one\n\u2022 two - three\n1. ") << text;
}

TEST_F(MarkupBuffer, EmptyTextGivesAnEmptyBuffer) {
  gtk_text_buffer_set_text(buffer_, "old", -1);
  EXPECT_EQ(Show(""), "");
}

TEST(EditTabs, ThirtyTwoStopsEvery480Twips) {
  PangoTabArray* tabs = NewEditTabArray();
  ASSERT_EQ(pango_tab_array_get_size(tabs), 32);
  EXPECT_TRUE(pango_tab_array_get_positions_in_pixels(tabs));
  gint first = 0, last = 0;
  PangoTabAlign align;
  pango_tab_array_get_tab(tabs, 0, &align, &first);
  pango_tab_array_get_tab(tabs, 31, &align, &last);
  EXPECT_EQ(first, 32);  // 480 twips at 96 dpi
  EXPECT_EQ(last, 32 * 32);
  pango_tab_array_free(tabs);
}

TEST(AboutBox, BodyLinesSkipRunsOfLineEnds) {
  const struct {
    const char* body;
    std::vector<std::string> lines;
  } cases[] = {
      {"Demo\r\nText stored\r\nv1.0", {"Demo", "Text stored", "v1.0"}},
      {"a\n\n\nb", {"a", "b"}},
      {"\r\n\r\nonly\r\n", {"only"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AboutBodyLines(c.body), c.lines) << c.body;
}

// Dark pixels of the rows [top, bottom): the leftmost and rightmost column.
bool InkBounds(cairo_surface_t* s, int top, int bottom, int* left, int* right) {
  cairo_surface_flush(s);
  const int width = cairo_image_surface_get_width(s);
  const int stride = cairo_image_surface_get_stride(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  *left = width;
  *right = -1;
  for (int y = top; y < bottom; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 260; x < width; ++x) {  // right of the picture's plot
      const uint32_t p = row[x];
      if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) {
        if (x < *left) *left = x;
        if (x > *right) *right = x;
      }
    }
  }
  return *right >= 0;
}

TEST(AboutBox, LinesEndAtTheRightMarginOnTheirBaselines) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kAboutWidth, kAboutHeight);
  cairo_t* cr = cairo_create(s);
  PaintAboutBox(cr, kAboutWidth, kAboutHeight, "HEADING", "First line\r\n\r\nSecond line",
                "Footer text");
  cairo_destroy(cr);
  const int x = (kAboutWidth - kAboutPictureWidth) / 2;
  const int y = (kAboutHeight - kAboutPictureHeight) / 2;
  int left = 0, right = 0;
  // Heading: ink above its baseline y + 95, ending at x + 505.
  ASSERT_TRUE(InkBounds(s, y + 85, y + 96, &left, &right));
  EXPECT_GE(right, x + 500);
  EXPECT_LE(right, x + 505);
  // The first body line above y + 150, the second a line further down,
  // nothing between them from the empty line.
  ASSERT_TRUE(InkBounds(s, y + 140, y + 151, &left, &right));
  EXPECT_LE(right, x + 505);
  ASSERT_TRUE(InkBounds(s, y + 155, y + 166, &left, &right));
  EXPECT_FALSE(InkBounds(s, y + 170, y + 320, &left, &right));
  ASSERT_TRUE(InkBounds(s, y + 325, y + 336, &left, &right));
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace kx
