// The payload of a surface record (code 17) over a square grid, as the
// surface builder writes it: quadrilateral faces, the z range as colour
// range, the face indices packed two to a double. Shared by the drawing
// tests and the surface benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/machine_tables/value.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/style_records.h"

namespace kx::testing {

// A grid of n x n vertices over [-half, half]^2 with heights height(x, y),
// the surface flags given (the range flag 0x10 is added) and the style.
template <typename Height>
std::vector<double> GridSurfacePayload(int n, double half, Height height, int32_t flags,
                                       const StyleRecord& style) {
  const int vertices = n * n, faces = (n - 1) * (n - 1);
  const size_t xAt = kStyleLongDoubles + 3, rangeAt = xAt + 3 * static_cast<size_t>(vertices);
  // One allocation, filled in place: style, flags, x, y, z, range, faces.
  std::vector<double> p(rangeAt + 3 + (4 * static_cast<size_t>(faces) + 1) / 2, 0);
  std::vector<double> header(kRecordHeaderDoubles + kStyleLongDoubles, 0);
  PackStyleIntoRecord(style, header.data(), 0, false);
  for (int k = 0; k < kStyleLongDoubles; ++k) p[k] = header[kRecordHeaderDoubles + k];
  p[kStyleLongDoubles] = flags | 0x10;
  p[kStyleLongDoubles + 1] = 4;
  p[kStyleLongDoubles + 2] = vertices;
  double* x = p.data() + xAt;
  double* y = x + vertices;
  double* z = y + vertices;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int v = i * n + j;
      x[v] = -half + 2 * half * j / (n - 1);
      y[v] = -half + 2 * half * i / (n - 1);
      z[v] = height(x[v], y[v]);
      lo = std::min(lo, z[v]);
      hi = std::max(hi, z[v]);
    }
  }
  p[rangeAt] = lo;
  p[rangeAt + 1] = hi;
  p[rangeAt + 2] = faces;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(p.data() + rangeAt + 3);
  int slot = 0;
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = 0; j + 1 < n; ++j) {
      const int v = i * n + j;
      for (int corner : {v, v + 1, v + n + 1, v + n}) StoreI32(bytes + 4 * slot++, corner);
    }
  }
  return p;
}

}  // namespace kx::testing
