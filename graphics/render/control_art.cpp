// The control artwork, painted once into a static pool: each picture is a
// stack of shapes (rounded rectangles, circles, convex polygons, thick
// segments) sampled 4 x 4 times per pixel, which gives soft edges in the
// alpha plane. Nine-piece frames are cut from one master picture whose
// middle row and column are the one-pixel edges that the drawing
// stretches.
#include "graphics/render/control_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx {

const ControlFrameInsets kPushButtonInsets = {{4, 4, -16, -16}, {8, 8, 24, 24}, {4, 4, 4, 4}};
const ControlFrameInsets kTextFieldInsets = {{4, 4, -2, -2}, {4, 4, 4, 4}, {6, 6, 8, 8}};
const ControlFrameInsets kPopupMenuInsets = {{8, 8, -16, -16}, {8, 28, 24, 24}, {4, 4, 4, 4}};
const ControlFrameInsets kPopupListInsets = {{4, 4, 0, 0}, {4, 4, 4, 4}, {0, 0, 0, 0}};

namespace {

// --- the pool -------------------------------------------------------------------------------

// Room for every plane of the catalogue (about 40 KB are used).
constexpr int kPoolBytes = 96 * 1024;
uint8_t gPool[kPoolBytes];
int gPoolUsed = 0;

uint8_t* TakePlane(int bytes) {
  if (gPoolUsed + bytes > kPoolBytes) return nullptr;  // the catalogue is fixed: never reached
  uint8_t* p = gPool + gPoolUsed;
  gPoolUsed += bytes;
  return p;
}

// --- shapes ---------------------------------------------------------------------------------

struct Colour {
  double r, g, b;
};
Colour Grey(double v) { return {v, v, v}; }

// Signed distance to a rounded rectangle (negative inside).
double RoundRectDistance(double x, double y, double x0, double y0, double x1, double y1,
                         double radius) {
  const double dx = std::max(x0 + radius - x, x - (x1 - radius));
  const double dy = std::max(y0 + radius - y, y - (y1 - radius));
  const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
  return outside + std::min(std::max(dx, dy), 0.0) - radius;
}

double CircleDistance(double x, double y, double cx, double cy, double radius) {
  return std::hypot(x - cx, y - cy) - radius;
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  double t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - ax - t * vx, y - ay - t * vy);
}

// Inside a convex polygon given clockwise or counter-clockwise.
bool InsideConvex(double x, double y, const double* px, const double* py, int n) {
  int sign = 0;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double c = (px[j] - px[i]) * (y - py[i]) - (py[j] - py[i]) * (x - px[i]);
    const int s = c > 0 ? 1 : c < 0 ? -1 : 0;
    if (s == 0) continue;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

// One sample: covered or not, and its colour.
struct Sample {
  bool covered = false;
  Colour c{0, 0, 0};
};

// A sample of a shape at signed distance d: outside, on its border of the
// given width, or inside.
Sample Bordered(double d, double width, Colour border, Colour inside) {
  Sample s;
  if (d > 0) return s;
  s.covered = true;
  s.c = d > -width ? border : inside;
  return s;
}

// A picture under construction: premultiplied sums per pixel.
struct Picture {
  int width, height;
  Colour* sum;
  double* coverage;
};

constexpr int kMaxPictureArea = 40 * 60;
Colour gSum[kMaxPictureArea];
double gCoverage[kMaxPictureArea];

template <typename Shade>
Picture PaintPicture(int width, int height, Shade shade) {
  Picture p{width, height, gSum, gCoverage};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Colour s{0, 0, 0};
      double covered = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Sample smp = shade(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          if (!smp.covered) continue;
          s.r += smp.c.r;
          s.g += smp.c.g;
          s.b += smp.c.b;
          covered += 1;
        }
      }
      p.sum[y * width + x] = s;
      p.coverage[y * width + x] = covered / 16;
    }
  }
  return p;
}

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Copies the rectangle [x0, x0 + w) x [y0, y0 + h) of the picture into a
// bitmap (grey: one colour plane; opaque: no alpha plane).
ControlBitmap CutBitmap(const Picture& p, int x0, int y0, int w, int h, bool grey, bool opaque) {
  ControlBitmap b;
  b.width = w;
  b.height = h;
  uint8_t* r = TakePlane(w * h);
  uint8_t* g = grey ? r : TakePlane(w * h);
  uint8_t* bl = grey ? r : TakePlane(w * h);
  uint8_t* a = opaque ? nullptr : TakePlane(w * h);
  if (r == nullptr || g == nullptr || bl == nullptr || (!opaque && a == nullptr)) return {};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int from = (y0 + y) * p.width + x0 + x, to = y * w + x;
      const double c = p.coverage[from];
      const Colour s = p.sum[from];
      const double n = c > 0 ? c * 16 : 1;
      const double red = c > 0 ? s.r / n : 255, green = c > 0 ? s.g / n : 255,
                   blue = c > 0 ? s.b / n : 255;
      r[to] = Byte(grey ? (red + green + blue) / 3 : red);
      if (!grey) {
        g[to] = Byte(green);
        bl[to] = Byte(blue);
      }
      if (a != nullptr) a[to] = Byte(255 * c);
    }
  }
  b.red = r;
  b.green = g;
  b.blue = bl;
  b.alpha = a;
  return b;
}

ControlBitmap WholeBitmap(const Picture& p, bool grey, bool opaque = false) {
  return CutBitmap(p, 0, 0, p.width, p.height, grey, opaque);
}

// The eight pieces of a master picture of (L + 1 + R) x (T + 1 + B).
void CutFrame(const Picture& p, const ControlInsets& f, bool grey, bool opaque,
              ControlFramePieces* out) {
  const int l = f.left, r = f.right, t = f.top, b = f.bottom;
  out->pieces[kPieceLeft] = CutBitmap(p, 0, t, l, 1, grey, opaque);
  out->pieces[kPieceRight] = CutBitmap(p, l + 1, t, r, 1, grey, opaque);
  out->pieces[kPieceTop] = CutBitmap(p, l, 0, 1, t, grey, opaque);
  out->pieces[kPieceBottom] = CutBitmap(p, l, t + 1, 1, b, grey, opaque);
  out->pieces[kPieceTopLeft] = CutBitmap(p, 0, 0, l, t, grey, opaque);
  out->pieces[kPieceBottomLeft] = CutBitmap(p, 0, t + 1, l, b, grey, opaque);
  out->pieces[kPieceTopRight] = CutBitmap(p, l + 1, 0, r, t, grey, opaque);
  out->pieces[kPieceBottomRight] = CutBitmap(p, l + 1, t + 1, r, b, grey, opaque);
}

// --- the pictures ---------------------------------------------------------------------------

const Colour kBlueBorder{22, 96, 200};
const Colour kBlueFill{44, 132, 238};
const Colour kPressedFill{188, 214, 246};

// A vertical gradient between two greys over [y0, y1].
double Gradient(double y, double y0, double y1, double top, double bottom) {
  const double t = std::clamp((y - y0) / (y1 - y0), 0.0, 1.0);
  return top + (bottom - top) * t;
}

// An icon's body by state: grey when off, blue when on, light blue when
// pressed.
Sample IconBody(double d, double border, int state, double y, double top, double bottom) {
  if (state == 0) return Bordered(d, border, Grey(120), Grey(Gradient(y, top, bottom, 255, 236)));
  return Bordered(d, border, kBlueBorder, state == 1 ? kBlueFill : kPressedFill);
}

// Check box: a rounded square; state 1 a tick, state 2 the pressed tint.
Picture CheckBoxPicture(int state) {
  return PaintPicture(28, 28, [state](double x, double y) {
    const double d = RoundRectDistance(x, y, 2, 2, 26, 26, 5);
    Sample s = IconBody(d, 2.2, state, y, 4, 24);
    const double tick = std::min(SegmentDistance(x, y, 7.5, 14.5, 12, 19.5),
                                 SegmentDistance(x, y, 12, 19.5, 20.5, 8.5));
    if (state == 1 && d <= -2.2 && tick < 1.9) s.c = Grey(255);
    return s;
  });
}

// Radio button: a disk; state 1 a white dot in blue, state 2 pressed.
Picture RadioPicture(int state) {
  return PaintPicture(24, 24, [state](double x, double y) {
    Sample s = IconBody(CircleDistance(x, y, 12, 12, 10), 2.0, state, y, 3, 21);
    if (state == 1 && CircleDistance(x, y, 12, 12, 4) <= 0) s.c = Grey(255);
    return s;
  });
}

// A raised grey button body over (W x H) with a soft shadow below.
Picture ButtonMaster(int width, int height, int rightPart) {
  return PaintPicture(width, height, [=](double x, double y) {
    Sample s;
    const double d = RoundRectDistance(x, y, 1, 1, width - 1, height - 2, 8);
    if (d > 0) {
      // The shadow: one pixel lower, faint.
      if (RoundRectDistance(x, y, 1, 2.5, width - 1, height - 0.5, 8) <= 0 &&
          static_cast<int>(x * 4) % 2 == 0 && static_cast<int>(y * 4) % 4 == 0) {
        s.covered = true;
        s.c = Grey(150);
      }
      return s;
    }
    s.covered = true;
    if (d > -2.2) {
      s.c = Grey(128);
      return s;
    }
    s.c = Grey(Gradient(y, 3, height - 4, 252, 214));
    if (rightPart > 0) {
      const double sx = width - rightPart + 4;  // the separator of the arrow part
      if (x >= sx && x < sx + 2 && y > 10 && y < height - 11) s.c = Grey(165);
      const double cx = width - rightPart / 2.0 + 2;
      const double up[3][2] = {{cx - 5, 20}, {cx + 5, 20}, {cx, 14}};
      const double dn[3][2] = {{cx - 5, 29}, {cx + 5, 29}, {cx, 35}};
      const double ux[3] = {up[0][0], up[1][0], up[2][0]}, uy[3] = {up[0][1], up[1][1], up[2][1]};
      const double dx[3] = {dn[0][0], dn[1][0], dn[2][0]}, dy[3] = {dn[0][1], dn[1][1], dn[2][1]};
      if (InsideConvex(x, y, ux, uy, 3) || InsideConvex(x, y, dx, dy, 3)) s.c = Grey(70);
    }
    return s;
  });
}

Picture TextFieldMaster() {
  return PaintPicture(9, 9, [](double x, double y) {
    return Bordered(RoundRectDistance(x, y, 0.5, 0.5, 8.5, 8.5, 2.5), 1.4, Colour{118, 130, 152},
                    Grey(255));
  });
}

Picture PopupListMaster() {
  return PaintPicture(9, 9, [](double x, double y) {
    Sample s;
    s.covered = true;
    const bool border = x < 1.5 || y < 1.5 || x > 7.5 || y > 7.5;
    s.c = border ? Grey(140) : Grey(255);
    return s;
  });
}

Picture TrackPicture() {
  return PaintPicture(17, 8, [](double x, double y) {
    return Bordered(RoundRectDistance(x, y, 1, 1.5, 16, 6.5, 2.5), 1.1, Grey(112),
                    Grey(Gradient(y, 2.5, 5.5, 168, 200)));
  });
}

Picture ThumbPicture() {
  return PaintPicture(20, 36, [](double x, double y) {
    const double d = RoundRectDistance(x, y, 2, 3, 18, 33, 7);
    Sample s = Bordered(d, 2.0, Grey(78), Grey(Gradient(y, 5, 31, 236, 168)));
    if (d <= -2.0 && std::fabs(x - 10) < 0.8 && y > 12 && y < 24) s.c = Grey(120);  // the grip
    return s;
  });
}

Picture PointerPicture() {
  return PaintPicture(12, 36, [](double x, double y) {
    Sample s;
    const double ox[5] = {1, 11, 11, 6, 1}, oy[5] = {2, 2, 24, 34, 24};
    const double ix[5] = {3, 9, 9, 6, 3}, iy[5] = {4, 4, 23, 30, 23};
    if (!InsideConvex(x, y, ox, oy, 5)) return s;
    s.covered = true;
    s.c = InsideConvex(x, y, ix, iy, 5) ? Grey(Gradient(y, 4, 30, 232, 168)) : Grey(78);
    return s;
  });
}

ControlArtCatalogue PaintCatalogue() {
  ControlArtCatalogue c{};
  c.checkBox = {28, 28, 2, 6, 2, 2, {}};
  c.radioButton = {24, 24, 4, 8, 6, 6, {}};
  for (int state = 0; state < 3; ++state) {
    c.checkBox.states[state] = WholeBitmap(CheckBoxPicture(state), state == 0);
    c.radioButton.states[state] = WholeBitmap(RadioPicture(state), state == 0);
  }
  const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255}, light{229, 229, 229, 255};
  CutFrame(ButtonMaster(17, 49, 0), kPushButtonInsets.frame, true, false, &c.pushButton);
  c.pushButton.fill = light;
  c.pushButton.highlight = white;
  c.pushButton.text = black;
  c.pushButtonPressed = c.pushButton;
  c.pushButtonPressed.dim = 1;
  CutFrame(TextFieldMaster(), kTextFieldInsets.frame, false, false, &c.textField);
  c.textField.fill = white;
  c.textField.highlight = {0, 153, 255, 255};
  c.textField.text = black;
  CutFrame(ButtonMaster(37, 49, 28), kPopupMenuInsets.frame, true, false, &c.popupMenu);
  c.popupMenu.fill = light;
  c.popupMenu.highlight = white;
  c.popupMenu.text = black;
  CutFrame(PopupListMaster(), kPopupListInsets.frame, true, true, &c.popupList);
  c.popupList.fill = white;
  c.popupList.highlight = {34, 17, 221, 255};
  c.popupList.text = black;
  const Picture track = TrackPicture();
  c.slider.trackLeft = CutBitmap(track, 0, 0, 8, 8, true, false);
  c.slider.trackMiddle = CutBitmap(track, 8, 0, 1, 8, true, false);
  c.slider.trackRight = CutBitmap(track, 9, 0, 8, 8, true, false);
  c.slider.thumb = WholeBitmap(ThumbPicture(), true);
  c.slider.pointer = WholeBitmap(PointerPicture(), true);
  return c;
}

}  // namespace

const ControlArtCatalogue& ControlArt() {
  static const ControlArtCatalogue catalogue = PaintCatalogue();
  return catalogue;
}

}  // namespace kx
