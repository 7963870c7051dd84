// Styled polylines, markers and arrow heads through the recording table.
#include <gtest/gtest.h>

#include "graphics/render/recording_table.h"
#include "graphics/render/style_draw.h"
#include "render_fixture.h"

namespace kx {
namespace {

using testing::BlackLine;
using testing::Geometries;
using testing::Lines;

TEST(StyleDrawTest, PlusMarkersFollowTheLineInTheEdgeColour) {
  DrawingLog log;
  StyleRecord s = BlackLine();
  s.marker = '+';
  s.markerEdgeColor = {255, 0, 0, 255};
  const double xs[2] = {10, 30}, ys[2] = {20, 40};
  DrawPolylineWithMarkers(xs, ys, 2, s, RecordingDrawingTable(), &log);
  EXPECT_EQ(Geometries(log.text),
            (std::vector<std::string>{"poly 2 10,20 30,40", "poly 2 6,20 14,20",
                                      "poly 2 10,16 10,24", "poly 2 26,40 34,40",
                                      "poly 2 30,36 30,44"}));
  // Marker style: colour = edge, "_", Fill added, mitred joins and flat caps.
  EXPECT_EQ(Lines(log.text)[1],
            "poly 2 6,20 14,20 | 0 0 95 43 5 3 ff0000ff ffffffff ff0000ff ffffffff");
}

TEST(StyleDrawTest, MarkerShapesAndSubstitutions) {
  const double xs[1] = {50}, ys[1] = {50};
  {
    // "o" without an ellipse slot becomes a diamond.
    const DrawingFunctionTable noEllipse = RecordingTableWithout(1u << kSlotEllipse);
    DrawingLog log;
    StyleRecord s = BlackLine();
    s.marker = 'o';
    DrawMarkers(xs, ys, 1, s, &noEllipse, &log);
    EXPECT_EQ(Geometries(log.text),
              (std::vector<std::string>{"poly 5 54,50 50,54 46,50 50,46 54,50"}));
  }
  {
    // "." is a filled circle of a fifth of the size in the edge colour.
    DrawingLog log;
    StyleRecord s = BlackLine();
    s.marker = '.';
    s.markerSize = 5000000;
    s.markerEdgeColor = {0, 0, 255, 255};
    DrawMarkers(xs, ys, 1, s, RecordingDrawingTable(), &log);
    EXPECT_EQ(log.text,
              "ellipse 50 50 0.5 0.5 | 0 5000000 95 46 5 3 0000ffff 0000ffff 0000ffff ffffffff\n");
  }
  {
    // With yUp, "^" keeps pointing to the top of the device.
    DrawingFunctionTable up = *RecordingDrawingTable();
    up.yUp = 1;
    DrawingLog log;
    StyleRecord s = BlackLine();
    s.marker = '^';
    s.markerSize = 6000000;
    DrawMarkers(xs, ys, 1, s, &up, &log);
    EXPECT_EQ(Geometries(log.text), (std::vector<std::string>{"poly 4 50,53 47,48 53,48 50,53"}));
  }
  {
    // noMarkers: the line alone.
    DrawingFunctionTable none = *RecordingDrawingTable();
    none.noMarkers = 1;
    DrawingLog log;
    StyleRecord s = BlackLine();
    s.marker = 'x';
    DrawPolylineWithMarkers(xs, ys, 1, s, &none, &log);
    EXPECT_EQ(Geometries(log.text), (std::vector<std::string>{"poly 1 50,50"}));
  }
}

TEST(StyleDrawTest, ArrowHeadsAndTheirFaults) {
  StyleRecord s = BlackLine();
  s.markerFaceColor = {0, 255, 0, 255};
  DrawingLog log;
  DrawArrowHead(s, 100, 50, 90, 50, RecordingDrawingTable(), &log);
  EXPECT_EQ(log.text,
            "poly 4 88,56 100,50 88,44 88,56 | 0 0 95 0 5 3 000000ff 00ff00ff 000000ff 00ff00ff\n");
  // Without a face colour: the open path of two strokes.
  log.text.clear();
  s.flags |= kStyleNoFaceColor;
  DrawArrowHead(s, 100, 50, 90, 50, RecordingDrawingTable(), &log);
  EXPECT_EQ(Geometries(log.text), (std::vector<std::string>{"poly 3 88,56 100,50 88,44"}));
  // The default marker colours (opaque white) give way to the line's
  // colour: a head on a red line is red, not white on white.
  StyleRecord red = BlackLine();
  red.color = {255, 0, 0, 255};
  red.markerEdgeColor = red.markerFaceColor = {255, 255, 255, 255};
  log.text.clear();
  DrawArrowHead(red, 100, 50, 90, 50, RecordingDrawingTable(), &log);
  EXPECT_EQ(log.text,
            "poly 4 88,56 100,50 88,44 88,56 | 0 0 95 0 5 3 ff0000ff ff0000ff ffffffff ffffffff\n");
  // No direction: coinciding points, or points too far apart to measure.
  log.text.clear();
  DrawArrowHead(s, 100, 50, 100, 50, RecordingDrawingTable(), &log);
  DrawArrowHead(s, 1e300, 50, -1e300, 50, RecordingDrawingTable(), &log);
  EXPECT_EQ(log.text, "");
}

TEST(StyleDrawTest, UnpackingLongAndShortForms) {
  testing::ListBuilder b;
  StyleRecord own = BlackLine();
  own.flags = kStyleFill;
  own.color = {1, 2, 3, 4};
  own.fillColor = {5, 6, 7, 8};
  own.marker = 'o';
  own.markerSize = 7000000;
  own.markerEdgeColor = {9, 10, 11, 12};
  own.markerFaceColor = {13, 14, 15, 16};
  const int64_t at = b.Begin(kDlLine2D);
  b.Style(own, false);
  b.End(at);
  RecordView r;
  ASSERT_TRUE(ReadRecord(b.d.data(), 0, static_cast<int64_t>(b.d.size()), &r));
  StyleRecord out;
  ASSERT_TRUE(UnpackStyleFromRecord(nullptr, &out, r, false));
  EXPECT_EQ(out.marker, 'o');
  EXPECT_EQ(out.markerSize, 7000000);
  EXPECT_TRUE(SameRgba(out.markerEdgeColor, own.markerEdgeColor));
  EXPECT_TRUE(SameRgba(out.fillColor, own.fillColor));
  // The short form leaves the marker alone.
  ASSERT_TRUE(UnpackStyleFromRecord(nullptr, &out, r, true));
  EXPECT_EQ(out.marker, 0);
  EXPECT_EQ(out.markerSize, 0);
  // Default colour with a marker: edge black, face white, whatever the
  // template held.
  own.flags = kStyleDefaultColor;
  testing::ListBuilder c;
  const int64_t at2 = c.Begin(kDlLine2D);
  c.Style(own, false);
  c.End(at2);
  ASSERT_TRUE(ReadRecord(c.d.data(), 0, static_cast<int64_t>(c.d.size()), &r));
  StyleRecord tmpl = BlackLine();
  tmpl.color = {200, 0, 0, 255};
  tmpl.markerEdgeColor = {0, 200, 0, 255};
  ASSERT_TRUE(UnpackStyleFromRecord(&tmpl, &out, r, false));
  EXPECT_TRUE(SameRgba(out.color, tmpl.color));
  EXPECT_TRUE(SameRgba(out.markerEdgeColor, Rgba{0, 0, 0, 255}));
  EXPECT_TRUE(SameRgba(out.markerFaceColor, Rgba{255, 255, 255, 255}));
  // A payload too short for the form.
  r.length = 3;
  EXPECT_FALSE(UnpackStyleFromRecord(nullptr, &out, r, true));
}

}  // namespace
}  // namespace kx
