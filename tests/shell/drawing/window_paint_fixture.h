// Whole figure windows painted through the cairo table, exported and
// compared with golden PNGs (written instead when KX_UPDATE_GOLDENS is set).
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "shell/drawing/cairo_table.h"
#include "shell/drawing/window_paint.h"
#include "tests/graphics/render/window_fixture.h"

namespace kx::testing {

constexpr int kWidth = 320, kHeight = 240;

class WindowPaintTest : public OneWindowTest {
 protected:
  void SetUp() override {
    UsePinnedFontConfig(SourceFontConfigPath());
    OneWindowTest::SetUp();
    ResizeWindowLayout(h(), id, 0, kWidth, 0, kHeight);
  }
  void Limits(double x0, double x1, double y0, double y1, int32_t scaleFlags) {
    uint8_t* sp = Sp();
    WriteField(sp, kSpScaleFlags, scaleFlags);
    SetAxisLimits(sp, kAxisX, x0, x1);
    SetAxisLimits(sp, kAxisY, y0, y1);
    SetAxisState(sp, kAxisX, kLimitsGiven);
    SetAxisState(sp, kAxisY, kLimitsGiven);
    WriteField(sp, kSpOptions, ReadField(sp, kSpOptions) | kOptFrame);
    WriteField(sp, kSpMarginsStale, 1);
  }
  std::string Path(const std::string& name) {
    return std::string(::testing::TempDir()) + "kx_" + name;
  }
  std::string Golden(const std::string& name) {
    return std::string(std::getenv("KX_SOURCE_DIR") ? std::getenv("KX_SOURCE_DIR") : ".") +
           "/tests/shell/drawing/golden/" + name;
  }
};

struct Image {
  cairo_surface_t* s = nullptr;
  explicit Image(const std::string& path) { s = cairo_image_surface_create_from_png(path.c_str()); }
  ~Image() { cairo_surface_destroy(s); }
  bool Ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
  int W() const { return cairo_image_surface_get_width(s); }
  int H() const { return cairo_image_surface_get_height(s); }
  uint32_t At(int x, int y) const {
    const uint8_t* d = cairo_image_surface_get_data(s);
    uint32_t v;
    std::memcpy(&v, d + y * cairo_image_surface_get_stride(s) + 4 * x, 4);
    return v & 0xffffff;
  }
};

// Whether every channel of two 0xRRGGBB pixels is within 40 levels.
inline bool ClosePixels(uint32_t p, uint32_t q) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff);
    if (d > 40 || d < -40) return false;
  }
  return true;
}

// The share of pixels whose channels differ by more than 40 levels from
// every pixel of b within `reach` pixels of them; the first image may be
// `scale` times larger, its blocks averaged.
inline double DifferingShare(const Image& a, const Image& b, int scale = 1, int reach = 0) {
  if (a.W() != scale * b.W() || a.H() != scale * b.H()) return 1;
  int64_t differing = 0;
  for (int y = 0; y < b.H(); ++y) {
    for (int x = 0; x < b.W(); ++x) {
      uint32_t p = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sum = 0;
        for (int i = 0; i < scale * scale; ++i) {
          sum += (a.At(scale * x + i % scale, scale * y + i / scale) >> shift) & 0xff;
        }
        p |= ((sum + scale * scale / 2) / (scale * scale)) << shift;
      }
      bool close = false;
      for (int dy = -reach; dy <= reach && !close; ++dy) {
        for (int dx = -reach; dx <= reach && !close; ++dx) {
          const int qx = x + dx, qy = y + dy;
          close = qx >= 0 && qy >= 0 && qx < b.W() && qy < b.H() && ClosePixels(p, b.At(qx, qy));
        }
      }
      if (!close) ++differing;
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(b.W()) * b.H());
}

// Exports the window as PNG and compares it with its golden (written
// instead when KX_UPDATE_GOLDENS is set); the SVG and PDF exports,
// rasterised, must match the same golden.
inline void CheckGolden(FrameworkHeader* h, int32_t id, const std::string& name,
                 const std::string& out, const std::string& golden) {
  ASSERT_EQ(ExportWindow(h, id, out.c_str(), kWidth, kHeight, true), kOk);
  if (std::getenv("KX_UPDATE_GOLDENS") != nullptr) {
    const std::string copy = "cp '" + out + "' '" + golden + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
  }
  Image made(out), expected(golden);
  ASSERT_TRUE(made.Ok() && expected.Ok()) << name;
  EXPECT_LE(DifferingShare(made, expected), 0.005) << name;
}

// The SVG export rasterised at 72 dpi (1 pixel = 1 point) matches the
// golden; the PDF export, painted with the print table's parameters,
// matches the same paint on an image surface. Vector exports keep their
// texts as text, which the viewer's font rasteriser draws a shade bolder
// or thinner than the outlines of a raster paint: a pixel matches when a
// pixel of the reference within one pixel does.
inline void CheckVectorExports(FrameworkHeader* h, int32_t id, const std::string& base,
                        const std::string& golden) {
  Image expected(golden);
  ASSERT_TRUE(expected.Ok());
  const std::string svg = base + ".svg", pdf = base + ".pdf";
  ASSERT_EQ(ExportWindow(h, id, svg.c_str(), kWidth, kHeight, true), kOk);
  ASSERT_EQ(ExportWindow(h, id, pdf.c_str(), kWidth, kHeight, true), kOk);
  const std::string fromSvg = base + "_svg.png", fromPdf = base + "_pdf";
  if (std::system(("rsvg-convert -d 72 -p 72 -b white -o '" + fromSvg + "' '" + svg + "'").c_str()) ==
      0) {
    Image raster(fromSvg);
    ASSERT_TRUE(raster.Ok());
    EXPECT_LE(DifferingShare(raster, expected, 1, 1), 0.005) << svg;
  }
  cairo_surface_t* print = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  ASSERT_EQ(PaintWindowToSurface(h, id, print, true, CairoPrintDrawingTable()), kOk);
  const std::string printPng = base + "_print.png";
  ASSERT_EQ(cairo_surface_write_to_png(print, printPng.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(print);
  Image printed(printPng);
  // Rasterised at four times the size and averaged back: poppler snaps
  // thin strokes to whole pixels, cairo spreads them.
  if (std::system(("pdftoppm -png -r 288 -singlefile '" + pdf + "' '" + fromPdf + "'").c_str()) == 0) {
    Image raster(fromPdf + ".png");
    ASSERT_TRUE(raster.Ok());
    EXPECT_LE(DifferingShare(raster, printed, 4, 1), 0.005) << pdf;
  }
}

}  // namespace kx::testing
