// In-figure controls through the recording table: the bitmap divisor and
// the control metrics, compositing (tint, fade, scratch too small), framed
// texts cut at code points, the popup list, slider thumbs that are not
// finite, and control records laid out and drawn by the renderer with
// their geometry written back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/render/control_canvas.h"
#include "graphics/render/controls.h"
#include "graphics/render/recording_table.h"
#include "graphics/render/renderer.h"
#include "render_fixture.h"

namespace kx {
namespace {

using testing::Geometries;
using testing::LinesOf;
using testing::ListBuilder;
using testing::SubplotS1;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double gScale = 1;
void ScaleSlot(double* sx, double* sy, void*) { *sx = *sy = gScale; }

ControlDraw DrawOn(const DrawingFunctionTable* table, DrawingLog* log, const FontRecord* font,
                   std::vector<uint8_t>* scratch) {
  ControlDraw cd;
  cd.table = table;
  cd.context = log;
  cd.controlFont = font;
  cd.scratch = scratch->data();
  cd.scratchBytes = static_cast<int64_t>(scratch->size());
  PrepareControlDraw(&cd, 1.6);
  return cd;
}

TEST(ControlMetricsTest, DivisorFromUnitAndPixelScale) {
  const DrawingFunctionTable* t = RecordingDrawingTable();
  double sx = 0, sy = 0;
  EXPECT_EQ(ChooseBitmapDivisor(t, nullptr, 1.6, &sx, &sy), 2);
  EXPECT_EQ(sx, 1.0);
  EXPECT_EQ(ChooseBitmapDivisor(t, nullptr, 0.5, &sx, &sy), 4);
  EXPECT_EQ(ChooseBitmapDivisor(t, nullptr, 2.0, &sx, &sy), 1);
  // A device of two pixels per unit halves the unit first.
  DrawingFunctionTable scaled = *t;
  scaled.pixelScale = &ScaleSlot;
  gScale = 2;
  EXPECT_EQ(ChooseBitmapDivisor(&scaled, nullptr, 2.0, &sx, &sy), 2);
  EXPECT_EQ(sx, 2.0);
  EXPECT_EQ(ChooseBitmapDivisor(&scaled, nullptr, 1.0, &sx, &sy), 4);
}

TEST(ControlMetricsTest, AllKindsForAnMOfSixteen) {
  // "M" is 16 high in the recording table: unit 1.6, divisor 2.
  FontRecord font{};
  std::vector<uint8_t> scratch(16);
  DrawingLog log;
  ControlDraw cd = DrawOn(RecordingDrawingTable(), &log, &font, &scratch);
  ASSERT_EQ(cd.divisor, 2);
  ControlMetrics m;
  FillControlMetrics(cd, &m);
  const std::vector<double> expected = {2,  10, 10, 18, 8,  8,  18, 9,  9,  15, 14,
                                        14, 14, 13, 13, 30, 14, 14, 12, 11, 11};
  EXPECT_EQ(std::vector<double>(m.values, m.values + 21), expected);
  // Without the image slot the vector sizes follow the unit.
  const DrawingFunctionTable vector = RecordingTableWithout(1u << kSlotDrawImage);
  cd.table = &vector;
  FillControlMetrics(cd, &m);
  EXPECT_DOUBLE_EQ(m.values[3], 22 * 1.6);
  EXPECT_DOUBLE_EQ(m.values[4], 11 * 1.6);
  EXPECT_DOUBLE_EQ(m.values[9], -1 + 20 * 1.6);
  EXPECT_DOUBLE_EQ(m.values[10], 8 + 10 * 1.6);
}

TEST(ControlCanvasTest, TintFadeAndScratchLimits) {
  // A grey tinted with pure red keeps its light and dark parts.
  uint8_t lr = 200, lg = 200, lb = 200, dr = 60, dg = 60, db = 60;
  const Rgba red = {255, 0, 0, 255};
  TintColor(&lr, &lg, &lb, red);
  TintColor(&dr, &dg, &db, red);
  EXPECT_GT(lr, lg);
  EXPECT_EQ(lg, lb);
  EXPECT_GT(dr, dg);
  EXPECT_GT(lr, dr);
  EXPECT_GT(lg, dg);
  // A faded opaque black pixel covers white at half coverage.
  std::vector<uint8_t> scratch(3);
  ControlCanvas canvas;
  const Rgba white = {255, 255, 255, 255};
  ASSERT_TRUE(InitControlCanvas(&canvas, 1, 1, scratch.data(), 3, &white));
  const uint8_t black = 0;
  ControlBitmap pixel;
  pixel.width = pixel.height = 1;
  pixel.red = pixel.green = pixel.blue = &black;
  BlendControlBitmap(2, nullptr, false, true, &canvas, 0, 0, pixel);
  EXPECT_EQ(canvas.red[0], 128);
  // 3·W·H bytes are needed.
  EXPECT_FALSE(InitControlCanvas(&canvas, 2, 1, scratch.data(), 3, &white));
  // Reduction by 2 of a check box: 14 x 14 pixels.
  std::vector<uint8_t> big(3 * 14 * 14);
  ASSERT_TRUE(InitControlCanvas(&canvas, 14, 14, big.data(), 3 * 14 * 14, &white));
  BlendControlBitmap(2, nullptr, false, false, &canvas, 0, 0, ControlArt().checkBox.states[1]);
  EXPECT_LT(canvas.red[3 * 14 + 3], 200);  // the blue box fills the middle
}

TEST(ControlCanvasTest, FramedTextsCutAtCodePoints) {
  FontRecord font{};
  std::vector<uint8_t> scratch(1 << 16);
  DrawingLog log;
  const DrawingFunctionTable vector = RecordingTableWithout(1u << kSlotDrawImage);
  ControlDraw cd = DrawOn(&vector, &log, &font, &scratch);
  const ControlArtCatalogue& art = ControlArt();
  // "a" and "é" (two bytes) in 16 pixels: the whole "é" goes.
  DrawFramedText(cd, art.popupMenu, kPopupMenuInsets,
                 {.text = "a\xC3\xA9", .length = 3, .alignment = 'l', .available = 16}, nullptr,
                 false, 0, 100);
  EXPECT_EQ(LinesOf(log.text, "text").back(), "text 16 100 1 \"a\" 000000ff");
  log.text.clear();
  DrawFramedText(cd, art.textField, kTextFieldInsets,
                 {.text = "\xC3\xA9"
                          "a",
                  .length = 3,
                  .alignment = 'r',
                  .available = 8},
                 nullptr, false, 0, 100);
  EXPECT_EQ(LinesOf(log.text, "text").back(), "text 24 100 2 \"a\" 000000ff");
  // A right-aligned text loses its start and its selection moves with it:
  // "12345" selecting "45" in 24 pixels shows "345" with "45" selected.
  log.text.clear();
  DrawFramedText(
      cd, art.textField, kTextFieldInsets,
      {.text = "12345", .length = 5, .alignment = 'r', .start = 3, .end = 5, .available = 24},
      nullptr, false, 0, 100);
  const std::vector<std::string> polys = LinesOf(log.text, "poly");
  ASSERT_GE(polys.size(), 3u);
  EXPECT_EQ(testing::Geometry(polys[1]), "poly 5 24,92 40,92 40,108 24,108 24,92");
  EXPECT_NE(polys[1].find("ffff00ff"), std::string::npos);
  EXPECT_EQ(LinesOf(log.text, "text").back(), "text 40 100 2 \"345\" 000000ff");
  // A left text cut before its selection start drops the selection.
  log.text.clear();
  DrawFramedText(
      cd, art.popupMenu, kPopupMenuInsets,
      {.text = "12345", .length = 5, .alignment = 'l', .start = 4, .end = 5, .available = 24},
      nullptr, false, 0, 100);
  EXPECT_EQ(LinesOf(log.text, "poly").size(), 2u);  // box and outline only
}

TEST(ControlCanvasTest, PopupListCentredOnTheSelectedItem) {
  FontRecord font{};
  std::vector<uint8_t> scratch(1 << 16);
  DrawingLog log;
  ControlDraw cd = DrawOn(RecordingDrawingTable(), &log, &font, &scratch);
  const char items[] = "one\0two\0three";
  const PopupListExtent e = DrawPopupList(cd, items, sizeof items - 1, 1, 2, 100, 200);
  EXPECT_EQ(e.y0 + e.y1, 400);
  EXPECT_EQ(e.x0, 106);
  const std::vector<std::string> texts = LinesOf(log.text, "text");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "text 116 200 1 \"two\" 000000ff");
  EXPECT_EQ(texts[2], "text 116 218 1 \"three\" ffffffff");  // the hovered item
}

// Fault mended: thumbs at infinite or NaN positions are skipped instead of
// being converted to pixels.
TEST(ControlCanvasTest, SliderThumbsThatAreNotFinite) {
  FontRecord font{};
  std::vector<uint8_t> scratch(1 << 16);
  DrawingLog log;
  ControlDraw cd = DrawOn(RecordingDrawingTable(), &log, &font, &scratch);
  const double colours[3] = {1, 1, 1};
  const double one[1] = {kInf};
  DrawSliderTrack(cd, 0, 100, 200, one, colours, 1);
  const double several[3] = {kNaN, -kInf, 0.5};
  DrawSliderTrack(cd, 0, 100, 200, several, colours, 3);
  const double huge[2] = {1e300, -1e300};
  DrawSliderTrack(cd, 0, 100, 200, huge, colours, 2);
  EXPECT_EQ(LinesOf(log.text, "image").size(), 3u);
  const DrawingFunctionTable vector = RecordingTableWithout(1u << kSlotDrawImage);
  cd.table = &vector;
  log.text.clear();
  DrawSliderTrack(cd, 0, 100, 200, several, colours, 3);
  EXPECT_EQ(LinesOf(log.text, "poly").size(), 2u);  // the track and the one finite thumb
}

// A panel subplot (no scale) of S1's area.
struct PanelS1 : SubplotS1 {
  PanelS1() : SubplotS1(0) { WriteField(bytes, kSpScaleValid, 0); }
};

// The recording log of a panel's list drawn without focus, with 16 KiB of
// scratch; *end receives where the walk stopped.
std::string RenderPanel(ListBuilder* b, uint8_t* sp, int64_t* end = nullptr) {
  std::vector<double> scratch(1 << 14);
  DrawingLog log;
  int64_t position = 0;
  RenderDisplayList(b->d.data(), &position, static_cast<int64_t>(b->d.size()), sp, nullptr, false,
                    RenderFocus{}, {RecordingDrawingTable(), &log, scratch.data(), 1 << 14});
  if (end != nullptr) *end = position;
  return log.text;
}

std::vector<double> ButtonPayload(double value, double pressed, const std::string& label) {
  std::vector<double> p = {value, pressed, 0, 0, 0, 0, double(label.size())};
  const size_t at = p.size();
  p.resize(at + (label.size() + 7) / 8, 0);
  std::memcpy(p.data() + at, label.data(), label.size());
  return p;
}

TEST(ControlRecordsTest, CheckBoxRowLaidOutDrawnAndWrittenBack) {
  PanelS1 s1;
  ListBuilder b;
  b.Marker(0);
  const int64_t at = b.Begin(kDlCheckBox);
  b.d[at + 1] = 1;  // a negative id would fade the control
  b.Add(ButtonPayload(2, 1, "Options\tA\tB"));
  b.End(at);
  std::vector<double> scratch(4096);
  DrawingLog log;
  int64_t position = 0;
  RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), s1.sp(), nullptr,
                    false, RenderFocus{}, {RecordingDrawingTable(), &log, scratch.data(), 4096});
  // One row of 20 pixels centred in y 20..320; three columns of 166.67.
  const double* p = b.d.data() + at + 4;
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(p[3], 160);
  EXPECT_EQ(p[4], 180);
  const std::vector<std::string> images = LinesOf(log.text, "image");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].substr(0, images[0].rfind(' ')),
            "image " + ShortestNumber(50 + 500.0 / 3 + 1) + " 163 14 14 1 1 rgb");
  EXPECT_NE(images[0].substr(images[0].rfind(' ')), images[1].substr(images[1].rfind(' ')));
  std::vector<std::string> texts = LinesOf(log.text, "text");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "text 51 170 1 \"Options\" 000000ff");
  EXPECT_EQ(texts[1], "text " + ShortestNumber(50 + 500.0 / 3 + 18 + 1) + " 170 1 \"A\" 000000ff");
  // A scratch area too small for the icons: no images, the same layout.
  log.text.clear();
  position = 0;
  RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), s1.sp(), nullptr,
                    false, RenderFocus{}, {RecordingDrawingTable(), &log, scratch.data(), 10});
  EXPECT_TRUE(LinesOf(log.text, "image").empty());
  EXPECT_EQ(LinesOf(log.text, "text").size(), 3u);
  EXPECT_EQ(p[3], 160);
}

TEST(ControlRecordsTest, SlidersShareARowAndTextFieldsShowTheFocus) {
  PanelS1 s1;
  ListBuilder b;
  b.Marker(0);
  auto slider = [&](double column, double value) {
    const int64_t at = b.Begin(kDlLogSlider);
    b.d[at + 1] = 1;
    b.Add({1, 100, column, 0, 0, 0, 0, 1, value, 1, 0});
    b.End(at);
    return at;
  };
  const int64_t first = slider(0, 10);
  const int64_t second = slider(2, 1);
  const int64_t field = b.Begin(kDlTextField);
  b.d[field + 1] = 2;
  b.Add({0, 0, 0, 0, 0, 42, 1, 10, 12});
  b.Text(std::string("v") + '\0' + "123");
  b.End(field);
  std::vector<double> scratch(1 << 14);
  DrawingLog log;
  int64_t position = 0;
  RenderFocus focus;
  focus.subplot = 0;
  focus.position = static_cast<int32_t>(field);
  focus.selectionStart = focus.selectionEnd = 1;
  RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), s1.sp(), nullptr,
                    false, focus, {RecordingDrawingTable(), &log, scratch.data(), 1 << 14});
  const double* p1 = b.d.data() + first + 4;
  const double* p2 = b.d.data() + second + 4;
  // One row for both sliders (11 + 11), then a text-field row (13 + 13):
  // the panel of 48 starts at 146.
  EXPECT_EQ(p1[5], 157);
  EXPECT_EQ(p2[5], 157);
  EXPECT_EQ(p1[6], 11);
  // Four columns of 125: the first track runs from column 1 to 2, the
  // second from column 3 to 4, each 12 pixels in from its column.
  EXPECT_EQ(p1[3], 50 + 125 + 6);
  EXPECT_EQ(p1[4], 50 + 250 - 12 + 6);
  EXPECT_EQ(p2[3], 50 + 375 + 6);
  const double* f = b.d.data() + field + 4;
  EXPECT_EQ(f[0], 175);
  EXPECT_EQ(f[1], 300);
  EXPECT_EQ(f[2], 168);
  EXPECT_EQ(f[3], 194);
  // The caret after "1": a line of the text's height in the field.
  const std::vector<std::string> polys = LinesOf(log.text, "poly");
  ASSERT_FALSE(polys.empty());
  EXPECT_EQ(testing::Geometry(polys.back()).substr(0, 7), "poly 2 ");
}

// A slider's label ends before its track: the track starts at column 1
// (x 300 of two columns of 250) or after the widest label of its column
// (drawn from x0 + 1, 8 pixels a byte) and a gap of 6 units (9.6 pixels),
// but keeps half its span (from 425 on); a label that needs more is cut
// with "..." (bytes 226 128 166) before it. The tracks of one panel start
// together.
TEST(ControlRecordsTest, SliderLabelsEndBeforeTheirTracks) {
  const std::string columnWide(31, 'w');  // 1 + 248 pixels: column 0's width
  const std::string wider(40, 'x');
  const std::string farWider(80, 'y');
  const std::string cut = std::string(42, 'y') + "\\226\\128\\166";
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    double trackStart;
    std::vector<std::string> shown;  // as the log writes them
  };
  const Case cases[] = {
      {"short", {"Gain"}, 300, {"Gain"}},
      {"as wide as column 0", {columnWide}, 50 + 249 + 9.6, {columnWide}},
      {"wider", {wider}, 50 + 321 + 9.6, {wider}},
      {"far wider", {farWider}, 425, {cut}},
      {"a short label above a wider one", {"Gain", wider}, 50 + 321 + 9.6, {"Gain", wider}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelS1 s1;
    ListBuilder b;
    b.Marker(0);
    std::vector<int64_t> sliders;
    for (const std::string& label : c.labels) {
      sliders.push_back(b.Begin(kDlSlider));
      b.d[sliders.back() + 1] = 1;
      b.Add({0, 1, -1, 0, 0, 0, 0, 1, 0.5, 1, static_cast<double>(label.size())});
      b.Text(label);
      b.End(sliders.back());
    }
    const std::string log = RenderPanel(&b, s1.sp());
    const std::vector<std::string> texts = LinesOf(log, "text");
    const std::vector<std::string> images = LinesOf(log, "image");
    ASSERT_EQ(texts.size(), c.labels.size());
    ASSERT_EQ(images.size(), c.labels.size());
    for (size_t k = 0; k < c.labels.size(); ++k) {
      std::istringstream text(texts[k]), image(images[k]);
      std::string word;
      double labelX = 0, trackX = 0;
      text >> word >> labelX;
      image >> word >> trackX;
      const size_t open = texts[k].find('"'), close = texts[k].rfind('"');
      EXPECT_EQ(texts[k].substr(open + 1, close - open - 1), c.shown[k]);
      EXPECT_EQ(labelX, 51);
      // The track's picture starts a pixel after the track, its thumb's
      // range 6 pixels in.
      EXPECT_DOUBLE_EQ(trackX, c.trackStart + 1);
      EXPECT_DOUBLE_EQ(b.d[sliders[k] + 4 + 3], c.trackStart + 6);
      const std::string& label = c.labels[k];
      const double drawnBytes = c.shown[k] == cut ? 45 : static_cast<double>(label.size());
      EXPECT_LE(labelX + 8 * drawnBytes, trackX);
    }
  }
}

// Display lists come from dumps: columns and item numbers at the ends of
// the int32 range lay out and draw with finite geometry (no overflowing
// column arithmetic, no stop read before the first).
TEST(ControlRecordsTest, ExtremeColumnsAndItemsFromADump) {
  struct Case {
    const char* name;
    double sliderColumn, fieldColumn, selected, open;
  };
  const Case cases[] = {{"largest", 1e300, 1e300, 1e300, 1e300},
                        {"smallest", -1e300, -1e300, -1e300, -1e300},
                        {"not a number", kNaN, kNaN, kNaN, kNaN}};
  for (const Case& c : cases) {
    for (const bool withStops : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (withStops ? ", tab stops" : ""));
      PanelS1 s1;
      ListBuilder b;
      b.Marker(0);
      if (withStops) {
        const int64_t tabs = b.Begin(kDlTabs);
        b.Add({2, 60, 140});
        b.End(tabs);
      }
      const int64_t slider = b.Begin(kDlSlider);
      b.d[slider + 1] = 1;
      b.Add({0, 1, c.sliderColumn, 0, 0, 0, 0, 1, 0.5, 1, 0});
      b.End(slider);
      const int64_t field = b.Begin(kDlTextField);
      b.d[field + 1] = 2;
      b.Add({0, 0, 0, 0, c.fieldColumn, 42, 1, 10, 12});
      b.Text(std::string("v") + '\0' + "123");
      b.End(field);
      const int64_t popup = b.Begin(kDlPopupMenu);
      b.d[popup + 1] = 3;
      b.Add({c.selected, c.open, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      b.Text(std::string("m") + "a" + '\0' + "b" + '\0');
      b.End(popup);
      int64_t position = 0;
      RenderPanel(&b, s1.sp(), &position);
      EXPECT_EQ(position, static_cast<int64_t>(b.d.size()));
      for (int i = 3; i <= 6; ++i) EXPECT_TRUE(std::isfinite(b.d[slider + 4 + i])) << i;
      for (int i = 0; i <= 3; ++i) EXPECT_TRUE(std::isfinite(b.d[field + 4 + i])) << i;
    }
  }
}

// With vertical controls, sliders stand along y and the other kinds are
// neither drawn nor counted.
TEST(ControlRecordsTest, VerticalControlsDrawSlidersOnly) {
  PanelS1 s1;
  ListBuilder b;
  b.Marker(0);
  const int64_t vertical = b.Begin(kDlVerticalControls);
  b.Add({1});
  b.End(vertical);
  const int64_t slider = b.Begin(kDlSlider);
  b.d[slider + 1] = 1;
  b.Add({0, 1, -1, 0, 0, 0, 0, 1, 0.5, 1, 0});
  b.End(slider);
  const int64_t row = b.Begin(kDlPushButton);
  b.d[row + 1] = 1;
  b.Add(ButtonPayload(0, 0, "Go\tNow"));
  b.End(row);
  std::vector<double> scratch(4096);
  DrawingLog log;
  int64_t position = 0;
  RenderDisplayList(b.d.data(), &position, static_cast<int64_t>(b.d.size()), s1.sp(), nullptr,
                    false, RenderFocus{}, {RecordingDrawingTable(), &log, scratch.data(), 4096});
  const double* p = b.d.data() + slider + 4;
  // The track runs from column 1 of the area's y extent (two columns of
  // 150 pixels from y 320 up), 6 pixels in from each end.
  EXPECT_EQ(p[3], 320 - 150 - 6);
  EXPECT_EQ(p[4], 20 + 6);
  EXPECT_EQ(b.d[row + 4 + 3], b.d[row + 4 + 4]);  // the row was not drawn
  EXPECT_TRUE(LinesOf(log.text, "text").empty());
  EXPECT_FALSE(LinesOf(log.text, "poly").empty());
}

}  // namespace
}  // namespace kx
