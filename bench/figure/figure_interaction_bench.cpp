// The figure interaction per mouse move: a drag of one point of a line of
// 10,000 points (the move's hit tracking, a handler that moves the point
// in the display list, the refresh, and a repaint of the 640 x 480 frame
// through the cairo drawing table), and the hit test alone on a line of
// 100,000 points beside a plain loop over the same pixels. The peer of the
// move, matplotlib's set_data plus canvas.draw(), is
// figure_interaction_mpl.py; run_interaction_bench.sh runs both.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/framework/window_records.h"
#include "bench/figure/cairo_frame.h"
#include "engine/status/status.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/renderer.h"
#include "shell/drawing/cairo_table.h"
#include "shell/host/framework_host.h"

namespace kx {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int64_t kBlockBytes = int64_t{64} << 20;

struct Bench {
  FrameworkHost host;
  int32_t id = -1;
  bool ready = false;
  std::vector<double> scratch = std::vector<double>(1 << 20);
  FrameworkHeader* h() { return HostHeader(&host); }
  uint8_t* Sp() { return SubplotOf(FindWindowRecord(id, h()), 0); }
};
Bench* gBench = nullptr;

// The line record's y values in the committed list.
double* LineY(int32_t* n) {
  double* heap = DisplayListHeapOf(gBench->h());
  int32_t position = 0, length = 0;
  if (!FindDisplayListBlock(heap, gBench->id, &position, &length)) return nullptr;
  double* line = heap + position + 5;  // after the marker
  *n = static_cast<int32_t>(line[4 + 8]);
  return line + 4 + 9 + *n;
}

// The application's mousedrag handler: the pressed point follows _y1.
Status MoveThePoint(FrameworkBlock block, const MouseHandlerCall& call) {
  (void)call;
  const uint8_t* ec = HeaderEventContext(HeaderOf(block));
  int32_t n = 0;
  double* y = LineY(&n);
  const int32_t ix = ReadField(ec, kEcIx);
  if (y != nullptr && ix >= 1 && ix <= n) y[ix - 1] = ReadField(ec, kEcY1);
  return kOk;
}
Status Zero(FrameworkBlock, int32_t) { return kOk; }
Status ZeroResolve(FrameworkBlock, int32_t, int32_t, int32_t) { return kOk; }
bool True(FrameworkBlock, int32_t) { return true; }
bool False(FrameworkBlock, int32_t) { return false; }
bool TrueFigure(FrameworkBlock, int32_t, int32_t) { return true; }
bool NoClock(FrameworkBlock, bool, double*) { return false; }

const UndoLevelSteps kBenchUndoSteps = {&Zero, &Zero, &Zero};
const FrameworkServices kBenchServices = {
    &MoveThePoint, &kBenchUndoSteps, &True, &Zero,  &Zero,       &Zero,   &Zero,
    &ZeroResolve,  &TrueFigure,      &True, &False, &TrueFigure, &NoClock};

void SetUpSubplot(uint8_t* sp, double ymin, double ymax, double xmax) {
  SetUpBenchSubplot(sp, kWidth, kHeight, ymin, ymax, xmax);
  for (int k = 0; k < kFigureHandlerCount; ++k) {
    WriteField(sp, kSpHandlers[k], k == 0 || k == 2 ? 1 : kNoHandler);
  }
  WriteField(sp, kSpFigure, 0);
}

// A window with one subplot showing one line of n points (y = sin).
bool OpenBench(Bench* b, int32_t n) {
  if (OpenFrameworkHost(&b->host, kBlockBytes, kBlockBytes) != 0) return false;
  if (CreateWindowRecord(b->h(), &b->id) != 0) return false;
  uint8_t* w = FindWindowRecord(b->id, b->h());
  WriteField(w, kWinRows, 1);
  WriteField(w, kWinColumns, 1);
  WriteField(w, kWinHoveredSubplot, -1);
  WriteField(w, kWinFocusedControl, -1);
  SetUpSubplot(b->Sp(), -1.5, 1.5, n * 0.001);
  std::vector<double> list = {78, -1, -1, 1, 0, 1, 3, 1, 9.0 + 2 * n};
  const double style[8] = {1500000, 95, 0, 0, 0, 0, 0, 0};
  list.insert(list.end(), style, style + 8);
  list.push_back(n);
  for (int i = 0; i < n; ++i) list.push_back(i * 0.001);
  for (int i = 0; i < n; ++i) list.push_back(std::sin(i * 0.007));
  double* heap = DisplayListHeapOf(b->h());
  int32_t position = 0, capacity = 0;
  if (!OpenFreshDisplayListBlock(heap, &position, &capacity) || capacity < static_cast<int32_t>(list.size())) {
    return false;
  }
  std::memcpy(heap + position, list.data(), list.size() * sizeof(double));
  CommitDisplayListBlock(position, heap, b->id, static_cast<int32_t>(list.size()));
  b->ready = true;
  return true;
}

void Repaint(Bench* b, cairo_surface_t* surface) {
  double* heap = DisplayListHeapOf(b->h());
  int32_t position = 0, length = 0;
  FindDisplayListBlock(heap, b->id, &position, &length);
  PaintSectionFrame(heap + position, length, b->Sp(), b->scratch.data(),
                    static_cast<int64_t>(b->scratch.size()), surface, kWidth, kHeight);
}

void BM_DragMove10kLine(benchmark::State& state) {
  UsePinnedFontConfig(SourceFontConfigPath());
  Bench b;
  gBench = &b;
  if (!OpenBench(&b, 10000)) {
    state.SkipWithError("no framework memory");
    return;
  }
  InstallFrameworkServices(&kBenchServices);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  // Press on point 5000 (x = 5, y = sin 35).
  double px = 0, py = 0;
  const double x = 4.999, y = std::sin(4999 * 0.007);
  TransformPointsToPixels(b.Sp(), &x, &y, nullptr, 1, &px, &py, nullptr);
  FrameworkBlock block = HostBlock(&b.host.record);
  if (FigureMouseDown(block, b.id, false, px, py) != 0) state.SkipWithError("press not taken");
  Repaint(&b, surface);
  int k = 0;
  for (auto _ : state) {
    const double moveY = py + ((k++ % 40) - 20);
    benchmark::DoNotOptimize(FigureMouseDrag(block, b.id, false, px, moveY));
    Repaint(&b, surface);
  }
  // Statuses dropped on purpose here: the benchmark's fixed setup cannot fail.
  (void)FigureMouseUp(block, b.id, false);
  InstallFrameworkServices(nullptr);
  cairo_surface_destroy(surface);
  CloseFrameworkHost(&b.host);
}

void BM_HitTest100k(benchmark::State& state) {
  Bench b;
  gBench = &b;
  if (!OpenBench(&b, 100000)) {
    state.SkipWithError("no framework memory");
    return;
  }
  uint8_t ec[kEventContextBytes];
  const HitProbe probe{.windowId = b.id, .sp = b.Sp(), .x = 350, .y = 230};
  for (auto _ : state) {
    HitTestDisplayList(b.h(), probe, nullptr, ec);
    benchmark::DoNotOptimize(ec);
  }
  CloseFrameworkHost(&b.host);
}

// The reference: the same pixel conversion and nearest-point rule as a
// plain loop over the same doubles.
void BM_HitTest100kPlainLoop(benchmark::State& state) {
  Bench b;
  gBench = &b;
  if (!OpenBench(&b, 100000)) {
    state.SkipWithError("no framework memory");
    return;
  }
  int32_t n = 0;
  const double* ys = LineY(&n);
  const double* xs = ys - n;
  const uint8_t* sp = b.Sp();
  const double fx = ReadField(sp, kSpXFactor), ox = ReadField(sp, kSpXOffset);
  const double fy = ReadField(sp, kSpYFactor), oy = ReadField(sp, kSpYOffset);
  std::vector<double> px(n), py(n);
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) {
      px[i] = ox + fx * xs[i];
      py[i] = oy + fy * ys[i];
    }
    double best = 20000;
    int32_t hit = -1;
    for (int32_t i = 0; i < n; ++i) {
      const double d = std::fabs(350 - px[i]) + std::fabs(230 - py[i]);
      if (d < 20 && d < best) {
        best = d;
        hit = i;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  CloseFrameworkHost(&b.host);
}

BENCHMARK(BM_DragMove10kLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest100kPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx
