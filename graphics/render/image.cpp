// Image resampling (nearest, bilinear, bicubic Catmull-Rom) into bitmaps in
// the scratch area, and colormap colours.
#include "graphics/render/image.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// The colour callers scale by 255.9999 and floor first, so a component of 1 becomes 255 and not
// 256, which the mask would turn into 0.
uint8_t LowByte(double v) {
  // v is finite and within 0..255.9999 x 1 here; keep the low byte as stored.
  const int64_t i = static_cast<int64_t>(v);
  return static_cast<uint8_t>(i & 0xff);
}

// A view of one sample plane, built per sample on the stack. Samples lie row by row, n to a row;
// 16-bit samples are copied out with memcpy because the byte pointer need not be aligned for them.
struct Grid {
  const ImageSamples* image;
  int plane;
  int32_t m, n;
  double At(int64_t row, int64_t column) const {
    // Sources are clamped into the grid (bicubic neighbours beyond the edge
    // take the edge sample).
    if (row < 0) row = 0;
    if (row > m - 1) row = m - 1;
    if (column < 0) column = 0;
    if (column > n - 1) column = n - 1;
    const int64_t index = row * n + column;
    if (image->sixteenBit) {
      uint16_t v;
      std::memcpy(&v, image->planes[plane] + 2 * index, 2);
      return v;
    }
    return image->planes[plane][index];
  }
};

// Weights for the samples at offsets -1, 0, 1 and 2 from the base index; they add up to 1. At f =
// 0 they are 0, 1, 0, 0, so a sample point is reproduced exactly; at f = 0.5 they are -0.0625,
// 0.5625, 0.5625, -0.0625. The negative weights let a sum overshoot the sample range, which the
// store step has to clamp.
void CatmullRom(double f, double w[4]) {
  w[0] = ((1 - 0.5 * f) * f - 0.5) * f;
  w[1] = (1.5 * f - 2.5) * f * f + 1;
  w[2] = ((2 - 1.5 * f) * f + 0.5) * f;
  w[3] = (0.5 * f - 0.5) * f * f;
}

// Base index and fraction of a bilinear or bicubic source coordinate. One
// sample along the axis (or one device pixel) maps everything to sample 0.
void SourceCoordinate(int64_t i, int32_t samples, int64_t pixels, int64_t* base, double* fraction) {
  if (samples < 2 || pixels < 2) {
    *base = 0;
    *fraction = 0;
    return;
  }
  // The first and last pixel fall exactly on the first and last sample. With 3 samples and 5
  // pixels, pixel 1 gives u = 0.5, so base 0 and fraction 0.5.
  const double u = static_cast<double>(i) * (samples - 1) / static_cast<double>(pixels - 1);
  double a = std::floor(u);
  double f = u - a;
  // The last pixel would get the last sample as its base, with no right neighbour. It is expressed
  // as the sample before it with fraction 1: u = 2 of 3 samples becomes base 1, fraction 1.
  if (a >= samples - 1) {
    a = samples - 2;
    f = 1;
  }
  *base = static_cast<int64_t>(a);
  *fraction = f;
}

}  // namespace

Rgba ColormapColor(const double* colormap, int32_t k, double v) {
  if (colormap == nullptr || k < 1) {
    if (!(v > 0)) return {0, 0, 0, 255};
    if (v >= 1) return {255, 255, 255, 255};
    const uint8_t g = static_cast<uint8_t>(std::floor(v * 255.9999));
    return {g, g, g, 255};
  }
  int64_t row;
  if (!(v >= 0)) {
    row = 0;  // negative values and NaN
  } else if (v >= 1) {
    row = k - 1;
  } else {
    // Splits 0..1 into k equal bands: with k = 64, v = 0.5 takes row 32. The check after it keeps
    // a product rounded up to k inside the map.
    row = static_cast<int64_t>(std::floor(v * k));
    if (row > k - 1) row = k - 1;
  }
  auto component = [&](int64_t c) {
    double x = colormap[c * k + row];
    if (!(x >= 0)) x = 0;
    if (x > 1) x = 1;
    return LowByte(std::floor(x * 255.9999));
  };
  return {component(0), component(1), component(2), 255};
}

void DrawResampledImage(const ImageSamples& image, const double* colormap, int32_t colormapCount,
                        double* scratch, int64_t scratchDoubles, const uint8_t* sp,
                        const DrawingFunctionTable* table, void* context, const double rect[4]) {
  if (table == nullptr || table->drawImage == nullptr) return;
  const int32_t m = image.rows, n = image.columns;
  if (m < 1 || n < 1) return;
  double X = 0, Y = 0, W = 0, H = 0;
  TransformPointsToPixels(sp, &rect[0], &rect[1], nullptr, 1, &X, &Y, nullptr);
  TransformLengthsToPixels(sp, &rect[2], &rect[3], 1, &W, &H);
  const double x0 = SpDouble(sp, kSpPlotArea), x1 = SpDouble(sp, kSpPlotArea + 8);
  const double y0 = SpDouble(sp, kSpPlotArea + 16), y1 = SpDouble(sp, kSpPlotArea + 24);
  const bool yUpArea = y1 < y0;
  // One sum tests all four at once, since an infinity or NaN in any term makes the sum non-finite.
  // It must come before the casts to integers below.
  if (!std::isfinite(X + Y + W + H)) return;
  if (X > x1 || X + W < x0) return;
  if (!yUpArea && (Y + H > y1 || Y < y0)) return;
  if (yUpArea && (Y > y0 || Y + H < y1)) return;
  double sx = 1, sy = 1;
  if (table->pixelScale != nullptr) table->pixelScale(&sx, &sy, context);
  if (!(sx > 0) || !(sy > 0)) return;
  // Images under one device pixel are not drawn (their mapping divides by
  // the device extent).
  if (!(std::fabs(W) / sx >= 1) || !(std::fabs(H) / sy >= 1)) return;
  // Bounds each side to ten million device pixels, so products such as row count times column
  // count, or pixel index times sample count, stay far inside 64 bits.
  if (std::fabs(W) / sx > 1e7 || std::fabs(H) / sy > 1e7) return;
  int64_t nx = static_cast<int64_t>(std::fabs(W) / sx);
  int64_t ny = static_cast<int64_t>(std::fabs(H) / sy);
  Y = Y + H;  // the top edge on the device
  if (image.wholeMultiple) {
    // Only an enlarged axis is cut to a whole multiple. With n = 100 and nx = 250, f is 2 and rem
    // 50: the image shrinks to 200 device pixels and moves by 25, so it stays centred in its
    // rectangle.
    if (n < nx) {
      const int64_t f = nx / n, rem = nx - f * n;
      const double across = static_cast<double>(rem) * sx;
      X += across / 2;
      W = W >= 0 ? W - across : W + across;
      nx = f * n;
    }
    if (m < ny) {
      const int64_t f = ny / m, rem = ny - f * m;
      const double down = yUpArea ? -1.0 : 1.0;
      Y += down * static_cast<double>(rem) * sy / 2;
      const double along = static_cast<double>(rem) * sy;
      H = H >= 0 ? H - along : H + along;
      ny = f * m;
    }
  }
  // s and t count the device columns and rows skipped at the left and top, c and r those kept. An
  // image 200 wide from -50 in an area 0..100 skips 50 columns, loses 50 at the right and keeps
  // 100. Flooring the cuts keeps partly covered pixels. nx and ny stay the full extent, so
  // clipping does not shift the sampling.
  int64_t s = 0, c = nx, t = 0, r = ny;
  if (X < x0) s = static_cast<int64_t>(std::floor((x0 - X) / W * static_cast<double>(nx)));
  c = nx - s;
  if (X + W > x1) c -= static_cast<int64_t>(std::floor((X + W - x1) / W * static_cast<double>(nx)));
  const bool topOutside = yUpArea ? Y > y0 : Y < y0;
  if (topOutside) t = static_cast<int64_t>(std::floor((Y - y0) / H * static_cast<double>(ny)));
  r = ny - t;
  const double bottomEdge = Y - H;
  const bool bottomOutside = yUpArea ? bottomEdge < y1 : bottomEdge > y1;
  if (bottomOutside) {
    r -= static_cast<int64_t>(std::floor((y1 - bottomEdge) / H * static_cast<double>(ny)));
  }
  if (s < 0) s = 0;
  if (t < 0) t = 0;
  if (c > nx - s) c = nx - s;
  if (r > ny - t) r = ny - t;
  if (c < 1 || r < 1) return;
  const int64_t pixels = r * c;
  const int64_t entries = image.sixteenBit ? 65536 : 256;
  // Three planes must fit whole: ceil(3rc / 8) doubles.
  const int64_t planeDoubles = (3 * pixels + 7) / 8;
  if (planeDoubles > scratchDoubles) return;
  bool tables = !image.threePlanes && colormap != nullptr && colormapCount >= 1;
  // This compares doubles, while the planes and tables take only 3 * pixels plus 768 (or 196608)
  // bytes, so passing it leaves ample room. Failing it falls back to a grey image instead of
  // drawing nothing.
  if (tables && !((image.sixteenBit ? 196608 : 768) + pixels / 2 < scratchDoubles)) tables = false;
  const bool grey = !image.threePlanes && !tables;
  // A top edge within about a millionth of a whole number is pushed just above it, so rounding
  // noise cannot put it in the neighbouring pixel: 2.9999995 becomes 3.0000015.
  if (Y - std::floor(Y - 0.000001) > 0.999998) Y += 0.000002;
  if (sy == std::floor(sy)) Y = std::floor(Y + 0.5);
  const double deviceColumns = static_cast<double>(nx), deviceRows = static_cast<double>(ny);
  const double bx = X + static_cast<double>(s) * W / deviceColumns;
  // With y growing upwards the bitmap is placed by its lower edge, hence t + r rows below the top;
  // otherwise by its upper edge, t rows below it.
  const double by = yUpArea ? Y - static_cast<double>(t + r) * H / deviceRows
                            : Y - static_cast<double>(t) * H / deviceRows;
  // The scratch area is laid out as three planes of r * c bytes, followed by three colour tables
  // of one byte per possible sample value.
  uint8_t* red = reinterpret_cast<uint8_t*>(scratch);
  uint8_t* green = red + pixels;
  uint8_t* blue = green + pixels;
  uint8_t* tr = blue + pixels;
  uint8_t* tg = tr + entries;
  uint8_t* tb = tg + entries;
  // Each possible sample value is coloured once, so the pixel loop only looks up bytes. Value j
  // stands for j / (entries - 1), so the largest sample reaches the last colormap row.
  if (tables) {
    for (int64_t j = 0; j < entries; ++j) {
      const Rgba col = ColormapColor(colormap, colormapCount,
                                     static_cast<double>(j) / static_cast<double>(entries - 1));
      tr[j] = col.r;
      tg[j] = col.g;
      tb[j] = col.b;
    }
  }
  const int planes = image.threePlanes ? 3 : 1;
  // Converts a combined sample value of plane p to the stored byte (and the
  // table index when tables are used).
  auto store = [&](int64_t o, int p, double sum, bool exact) {
    if (tables) {
      int64_t index;
      // Bicubic sums can leave the sample range, so they are clamped and rounded; nearest and
      // bilinear sums are only truncated to an index.
      if (image.interpolation == 3) {
        const double limit = image.sixteenBit ? 65535 : 255;
        double v = sum < 0 ? 0 : (sum > limit ? limit : sum);
        index = static_cast<int64_t>(std::floor(v + 0.5));
      } else {
        index = static_cast<int64_t>(sum);
      }
      if (index < 0) index = 0;
      if (index > entries - 1) index = entries - 1;
      red[o] = tr[index];
      green[o] = tg[index];
      blue[o] = tb[index];
      return;
    }
    uint8_t* out = p == 0 ? red : (p == 1 ? green : blue);
    double v;
    if (exact) {
      // Dividing by 257 maps 0..65535 onto 0..255, since 65535 = 255 * 257.
      v = image.sixteenBit ? std::floor(sum / 257) : sum;
    } else if (image.interpolation == 3) {
      if (image.sixteenBit) {
        // Bicubic single-plane samples round to the nearest byte, while three-plane samples
        // truncate: 32768 / 257 is about 127.502 and gives 128 or 127 respectively.
        if (planes == 1) {
          double x = sum < 0 ? 0 : (sum > 65535 ? 65535 : sum);
          x = std::floor(x + 0.5);
          v = std::floor(x / 257 + 0.5);
        } else {
          v = sum < 0 ? 0 : (sum > 65535 ? 255 : std::trunc(sum / 257));
        }
      } else {
        const double x = sum < 0 ? 0 : (sum > 255 ? 255 : sum);
        v = planes == 1 ? std::floor(x + 0.5) : std::trunc(x);
      }
    } else {
      if (image.sixteenBit) {
        v = planes == 1 ? std::floor(std::trunc(sum) / 257) : std::trunc(sum / 257);
      } else {
        v = std::trunc(sum);
      }
    }
    if (!(v >= 0)) v = 0;
    if (v > 255) v = 255;
    out[o] = static_cast<uint8_t>(v);
  };
  const bool nearest = image.interpolation == 0 || image.interpolation == 2;
  int64_t lastSourceRow = -1;
  for (int64_t i = 0; i < r; ++i) {
    const int64_t o0 = i * c;
    if (nearest) {
      int64_t sr = static_cast<int64_t>(std::floor(
          static_cast<double>(i + t) * static_cast<double>(m) / static_cast<double>(ny)));
      if (sr > m - 1) sr = m - 1;
      // Enlarged rows repeat, so a row with the same source row copies the previous output row.
      // With m = 2 and ny = 6, only rows 0 and 3 are sampled. Grey images skip the other planes,
      // which store never fills for them.
      if (sr == lastSourceRow && i > 0) {
        std::memcpy(red + o0, red + o0 - c, static_cast<size_t>(c));
        if (!grey) {
          std::memcpy(green + o0, green + o0 - c, static_cast<size_t>(c));
          std::memcpy(blue + o0, blue + o0 - c, static_cast<size_t>(c));
        }
        continue;
      }
      lastSourceRow = sr;
      for (int64_t j = 0; j < c; ++j) {
        int64_t sc = (j + s) * n / nx;
        if (sc > n - 1) sc = n - 1;
        for (int p = 0; p < planes; ++p) {
          const Grid g{&image, p, m, n};
          store(o0 + j, p, g.At(sr, sc), true);
        }
      }
      continue;
    }
    int64_t a = 0;
    double fu = 0;
    SourceCoordinate(i + t, m, ny, &a, &fu);
    for (int64_t j = 0; j < c; ++j) {
      int64_t b = 0;
      double fw = 0;
      SourceCoordinate(j + s, n, nx, &b, &fw);
      for (int p = 0; p < planes; ++p) {
        const Grid g{&image, p, m, n};
        double sum;
        if (image.interpolation == 1) {
          sum = (1 - fu) * (1 - fw) * g.At(a, b) + (1 - fu) * fw * g.At(a, b + 1) +
                fu * (1 - fw) * g.At(a + 1, b) + fu * fw * g.At(a + 1, b + 1);
        } else {
          double wu[4], ww[4];
          CatmullRom(fu, wu);
          CatmullRom(fw, ww);
          sum = 0;
          // The 4 x 4 neighbourhood starts one sample before the base in both directions. Each row
          // is blended across first, then the four results down; Grid repeats the edge samples
          // where the neighbourhood sticks out.
          for (int k = 0; k < 4; ++k) {
            double rowSum = 0;
            for (int l = 0; l < 4; ++l) rowSum += ww[l] * g.At(a - 1 + k, b - 1 + l);
            sum += wu[k] * rowSum;
          }
        }
        store(o0 + j, p, sum, false);
      }
    }
  }
  const int32_t cols = static_cast<int32_t>(c), rows = static_cast<int32_t>(r);
  if (grey) {
    table->drawImage(bx, by, cols, rows, 1, 1, red, nullptr, nullptr, context);
  } else {
    table->drawImage(bx, by, cols, rows, 1, 1, red, green, blue, context);
  }
}

}  // namespace kx
