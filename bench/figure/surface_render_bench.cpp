// Frames of a 3-D subplot on the cairo drawing table at 640 x 480: a
// 50 x 50 surface (2,401 faces, 4,802 triangles) coloured by height,
// shaded by one light, with its edges, the box, grids and axes. The peer,
// matplotlib's plot_surface drawn by Agg at the same size, is
// bench/figure/surface_render_mpl.py; bench/figure/run_surface_bench.sh
// runs both. A second benchmark orders the same triangles without drawing
// them and reports the comparisons the painter spent against its budget.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/figure_records/camera_transform.h"
#include "bench/figure/cairo_frame.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/painter3d.h"
#include "graphics/render/records3d.h"
#include "graphics/render/renderer.h"
#include "shell/drawing/cairo_table.h"
#include "tests/graphics/render/surface_record.h"

namespace kx {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kGrid = 50;

struct Scene {
  uint8_t sp[kSubplotRecordBytes];
  std::vector<double> list;
  int64_t surfaceAt = 0;
  std::vector<double> scratch = std::vector<double>(1 << 20);
};

void Record(std::vector<double>* d, int32_t code, const std::vector<double>& payload) {
  d->insert(d->end(), {static_cast<double>(code), -1, -1, static_cast<double>(payload.size())});
  d->insert(d->end(), payload.begin(), payload.end());
}

double Height(double x, double y) {
  return std::sin(std::sqrt(x * x + y * y)) * std::exp(-0.05 * (x * x + y * y));
}

std::vector<double> SurfacePayload() {
  StyleRecord edges{};
  edges.lineStyle = '_';
  edges.lineWidth = 500000;
  edges.color = {0, 0, 0, 255};
  return testing::GridSurfacePayload(kGrid, 8, &Height, 0x1 | 0x2 | 0x200 | 0x400, edges);
}

// The viridis-like colormap of the peer, in eight steps.
std::vector<double> ColormapPayload() {
  return {8,     0.267, 0.275, 0.230, 0.163, 0.128, 0.259, 0.565, 0.993, 0.005, 0.196,
          0.322, 0.471, 0.567, 0.748, 0.843, 0.906, 0.329, 0.497, 0.545, 0.558,
          0.551, 0.442, 0.266, 0.144};
}

Scene SurfaceScene() {
  Scene scene;
  uint8_t* sp = scene.sp;
  InitSubplot(sp);
  const double rect[4] = {0, kWidth, 0, kHeight}, area[4] = {80, 600, 30, 450};
  for (int i = 0; i < 4; ++i) {
    WriteField(sp, kSpRect[i], rect[i]);
    WriteField(sp, kSpPlotArea[i], area[i]);
  }
  const double units[5] = {8, 16, 8, 16, 16};
  for (int i = 0; i < 5; ++i) WriteField(sp, kSpMarginUnits[i], units[i]);
  WriteField(sp, kSp3D, 1);
  SetAxisLimits(sp, kAxisX, -8, 8);
  SetAxisLimits(sp, kAxisY, -8, 8);
  SetAxisLimits(sp, kAxisZ, -1, 1);
  for (int a = 0; a < 3; ++a) SetAxisState(sp, a, kLimitsGiven);
  WriteField(sp, kSpScaleValid, 1);
  WriteField(sp, kSpMarginsStale, 0);
  WriteField(sp, kSpOptions,
             ReadField(sp, kSpOptions) | kOptFrame | kOptGridX | kOptGridY | kOptGridZ);
  WriteField(sp, kSpCameraAuto, ReadField(sp, kSpCameraAuto) | kCameraFillBox);
  UpdateCameraTransform(sp);
  Record(&scene.list, kDlSubplotMarker, {0});
  Record(&scene.list, kDlColormap, ColormapPayload());
  Record(&scene.list, kDlLightAngle, {-0.55, -0.45, 0.7, 1, 1, 1});
  scene.surfaceAt = static_cast<int64_t>(scene.list.size());
  Record(&scene.list, kDlPolygons3D, SurfacePayload());
  return scene;
}

void Frame(Scene* scene, cairo_surface_t* surface) {
  PaintSectionFrame(scene->list.data(), static_cast<int64_t>(scene->list.size()), scene->sp,
                    scene->scratch.data(), static_cast<int64_t>(scene->scratch.size()), surface,
                    kWidth, kHeight);
}

// With KX_FIGURE_BENCH_PNG=PREFIX the last frame is written to
// PREFIX surface_50.png, to look at.
void BM_Surface50WithEdges(benchmark::State& state) {
  UsePinnedFontConfig(SourceFontConfigPath());
  Scene scene = SurfaceScene();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  Frame(&scene, surface);  // fonts loaded before timing
  for (auto _ : state) Frame(&scene, surface);
  if (const char* prefix = std::getenv("KX_FIGURE_BENCH_PNG")) {
    cairo_surface_write_to_png(surface, (std::string(prefix) + "surface_50.png").c_str());
  }
  cairo_surface_destroy(surface);
}

void CountDrawn(const Primitive3DBuffer*, int32_t, void* data) { ++*static_cast<int64_t*>(data); }

// The ordering alone, with its statistics as counters.
void BM_Surface50OrderOnly(benchmark::State& state) {
  Scene scene = SurfaceScene();
  const int64_t half = static_cast<int64_t>(scene.scratch.size()) / 2;
  RecordView r;
  ReadRecord(scene.list.data(), scene.surfaceAt, static_cast<int64_t>(scene.list.size()), &r);
  PainterStats stats;
  int64_t drawn = 0, triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scene3D s;
    s.buffer = MakePrimitive3DBuffer(scene.scratch.data() + half, half * 8, true);
    s.sp = scene.sp;
    s.scratch = scene.scratch.data();
    s.scratchDoubles = half;
    s.table = CairoDrawingTable();
    AddRecordPrimitives3D(&s, r);
    triangles = s.buffer->count;
    drawn = 0;
    state.ResumeTiming();
    OrderPrimitives3D(s.buffer, &CountDrawn, &drawn, kPainterComparisonBudget, &stats);
  }
  state.SetLabel(std::to_string(triangles) + " triangles; " + std::to_string(drawn) + " drawn; " +
                 std::to_string(stats.comparisons) + " comparisons of a budget of " +
                 std::to_string(kPainterComparisonBudget) + " (spent: " +
                 (stats.budgetSpent ? "yes" : "no") + "); " + std::to_string(stats.cuts) +
                 " cuts; " + std::to_string(stats.moves) + " moves");
}

BENCHMARK(BM_Surface50WithEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Surface50OrderOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
