// Frames of the figure renderer on the cairo drawing table at 640 x 480:
// a subplot with ten lines of 1,000 points with markers, ticks, grid and
// legend, and one line of 100,000 points. The peer, matplotlib's Agg
// back end drawing the same scenes, is bench/figure/figure_render_mpl.py;
// bench/figure/run_figure_bench.sh runs both.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "bench/figure/cairo_frame.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/renderer.h"
#include "shell/drawing/cairo_table.h"

namespace kx {
namespace {

// The subplot layout, the image surface and the drawing context all take their size from here, so
// they must change together.
constexpr int kWidth = 640, kHeight = 480;

// The subplot bytes are uninitialised until SetUpBenchSubplot fills them, so a scene must go
// through it before it is painted. The scratch buffer lives in the scene, so frames reuse it
// instead of allocating.
struct Scene {
  uint8_t sp[kSubplotRecordBytes];
  std::vector<double> list;
  std::vector<double> scratch = std::vector<double>(1 << 20);
};

// Appends a header of four doubles and then the payload. The fourth double counts the payload
// only: the subplot marker with payload {0} takes five doubles and stores a length of 1.
void Record(std::vector<double>* d, int32_t code, const std::vector<double>& payload) {
  d->insert(d->end(), {static_cast<double>(code), -1, -1, static_cast<double>(payload.size())});
  d->insert(d->end(), payload.begin(), payload.end());
}

std::vector<double> PackedStyle(const StyleRecord& s) {
  // The style is packed as if into a whole record of 12 doubles. The first four are the header's
  // place, which Record writes itself, so only the eight style doubles are returned.
  std::vector<double> d(12, 0);
  PackStyleIntoRecord(s, d.data(), 0, false);
  return std::vector<double>(d.begin() + 4, d.end());
}

StyleRecord LineStyle(int k, char marker) {
  static const Rgba colors[10] = {{31, 119, 180, 255}, {255, 127, 14, 255}, {44, 160, 44, 255},
                                  {214, 39, 40, 255},  {148, 103, 189, 255}, {140, 86, 75, 255},
                                  {227, 119, 194, 255}, {127, 127, 127, 255}, {188, 189, 34, 255},
                                  {23, 190, 207, 255}};
  StyleRecord s{};
  s.lineStyle = '_';
  s.lineWidth = 1500000;
  s.marker = marker;
  s.markerSize = 5000000;
  // The palette wraps after ten entries, so k = 10 would take the first colour again.
  s.color = s.fillColor = s.markerEdgeColor = colors[k % 10];
  s.markerFaceColor = colors[k % 10];
  return s;
}

Scene TenLines() {
  Scene scene;
  // Line k stays within 0.5 of y = k, so the ten lines cover at most -0.5 to 9.5 and fit the
  // limits; x ends at 9.99.
  SetUpBenchSubplot(scene.sp, kWidth, kHeight, -1.5, 10.5, 10);
  Record(&scene.list, kDlSubplotMarker, {0});
  std::vector<double> legendStyles;
  std::string legendText;
  for (int k = 0; k < 10; ++k) {
    std::vector<double> payload = PackedStyle(LineStyle(k, 'o'));
    // The point count follows the style, then all x values, then all y values: 8 + 1 + 2 · 1000 =
    // 2009 doubles per line.
    payload.push_back(1000);
    for (int i = 0; i < 1000; ++i) payload.push_back(i * 0.01);
    for (int i = 0; i < 1000; ++i) payload.push_back(k + 0.5 * std::sin(i * 0.01 * 3 + k));
    Record(&scene.list, kDlLine2D, payload);
    const std::vector<double> st = PackedStyle(LineStyle(k, 'o'));
    legendStyles.insert(legendStyles.end(), st.begin(), st.end());
    // The newline goes before every label but the first, so none trails. Ten labels of 6 bytes and
    // 9 newlines make 69 bytes.
    legendText += (k ? "\nline " : "line ") + std::to_string(k);
  }
  // The head holds the entry count and the text length in bytes; the styles follow in the order of
  // the labels, then the text.
  std::vector<double> legend = {10, static_cast<double>(legendText.size()), 0, 0, 0, 0};
  legend.insert(legend.end(), legendStyles.begin(), legendStyles.end());
  // Text is stored as raw bytes in whole doubles, rounded up: 69 bytes take 9 doubles, and the 3
  // spare bytes stay zero.
  std::vector<double> text((legendText.size() + 7) / 8, 0);
  std::memcpy(text.data(), legendText.data(), legendText.size());
  legend.insert(legend.end(), text.begin(), text.end());
  Record(&scene.list, kDlLegend, legend);
  // Adds the legend bit to the options already stored, so the frame, margins and grids stay on.
  WriteField(scene.sp, kSpOptions, ReadField(scene.sp, kSpOptions) | kOptLegend);
  return scene;
}

// The plot area is 540 pixels wide, so 100,000 points put about 185 on each pixel column. The y
// values stay within -1 to 1, inside the limits.
Scene LongLine() {
  Scene scene;
  SetUpBenchSubplot(scene.sp, kWidth, kHeight, -1.2, 1.2, 100);
  Record(&scene.list, kDlSubplotMarker, {0});
  std::vector<double> payload = PackedStyle(LineStyle(0, 0));
  const int n = 100000;
  payload.push_back(n);
  for (int i = 0; i < n; ++i) payload.push_back(i * 0.001);
  for (int i = 0; i < n; ++i) payload.push_back(std::sin(i * 0.001 * 7) * std::cos(i * 0.0003));
  Record(&scene.list, kDlLine2D, payload);
  return scene;
}

void Frame(Scene* scene, cairo_surface_t* surface) {
  PaintSectionFrame(scene->list.data(), static_cast<int64_t>(scene->list.size()), scene->sp,
                    scene->scratch.data(), static_cast<int64_t>(scene->scratch.size()), surface,
                    kWidth, kHeight);
}

// With KX_FIGURE_BENCH_PNG=PREFIX the last frame of each scene is written
// to PREFIX<scene>.png, to look at.
void Run(benchmark::State& state, Scene scene, const char* name) {
  // Set before the first frame, since that frame loads the fonts.
  UsePinnedFontConfig(SourceFontConfigPath());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  Frame(&scene, surface);  // fonts loaded before timing
  for (auto _ : state) Frame(&scene, surface);
  // Runs after the timed loop, so encoding the image is not measured, and before the surface is
  // destroyed.
  if (const char* prefix = std::getenv("KX_FIGURE_BENCH_PNG")) {
    cairo_surface_write_to_png(surface, (std::string(prefix) + name + ".png").c_str());
  }
  cairo_surface_destroy(surface);
}

// The scene is built as an argument, before Run starts its loop, so its construction is not timed.
void BM_FigureTenLinesWithMarkers(benchmark::State& state) { Run(state, TenLines(), "ten_lines"); }
void BM_FigureLine100k(benchmark::State& state) { Run(state, LongLine(), "line_100k"); }

BENCHMARK(BM_FigureTenLinesWithMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FigureLine100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
