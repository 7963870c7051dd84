// Control metrics, the control canvas and its compositing, icons, frames,
// framed texts, the popup list, the slider track and their vector looks.
#include "graphics/render/control_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/text_kernels/numconv.h"

namespace kx {

namespace {

// Sizes and paints figure controls in one of two ways. If the drawing table has a drawImage
// callback, the artwork is shrunk by a divisor, blended into a ControlCanvas and sent as one
// image; otherwise similar shapes are drawn with polygons and ellipses. PrepareControlDraw must
// come first, since the metrics and drawing functions read the unit, divisor and pixel sizes it
// stores. Canvases borrow the caller's scratch memory, so one has to be drawn before the next is
// set up. Texts are drawn after the frame, on top of it.
constexpr Rgba kOpaqueBlack = {0, 0, 0, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};

int32_t Int(double v) { return DoubleToInt32Saturate(v); }

bool HasImages(const ControlDraw& cd) {
  return cd.table != nullptr && cd.table->drawImage != nullptr;
}

// The default font of every framed kind and of the label: no name, no
// size, opaque black, no flags.
FontRecord KindDefaultFont() {
  FontRecord f{};
  f.color = kOpaqueBlack;
  return f;
}

// Measuring and drawing depend on the font the table has selected, so this must run before either.
// TextHeight calls it too and leaves the control font selected.
void SelectKindFont(const ControlDraw& cd) {
  SelectControlFont(cd.table, cd.controlFont, KindDefaultFont(), cd.context);
}

// The line height of "M" in the control font (10 without measuring).
double TextHeight(const ControlDraw& cd) {
  double h = 10.0;
  if (cd.table != nullptr && cd.table->measureText != nullptr) {
    SelectKindFont(cd);
    cd.table->measureText("M", 1, nullptr, &h, nullptr, nullptr, cd.context);
  }
  return h;
}

// The inner inset grown so that content plus inset is not negative.
ControlInsets GrownInner(const ControlDraw& cd, const ControlInsets& inner, double content,
                         double textHeight) {
  // Stored insets can be negative, so short content could yield a negative size. With divisor and
  // sy both 1, insets of -16 and -16 and a text height of 21 sum to -11; each inset then grows by
  // 6 to -10, which leaves 1.
  ControlInsets in = inner;
  const double across = Int(content) + (in.left + in.right) * cd.sx / cd.divisor;
  if (across < 0) {
    const int32_t add = Int((1 - across) * 0.5);
    in.left += add;
    in.right += add;
  }
  const double along = (in.top + in.bottom) * cd.sy / cd.divisor + Int(textHeight);
  if (along < 0) {
    const int32_t add = Int((1 - along) * 0.5);
    in.top += add;
    in.bottom += add;
  }
  return in;
}

void FramedMetrics(const ControlDraw& cd, const ControlFrameInsets& k, double content,
                   double out[3]) {
  // The results are the width, then the extents on the two sides of the centre line. For a push
  // button with content -1, text height 14, divisor 4 and pixel sizes of 1, they are -1 + 32/4 =
  // 7, then 12/4 + 7 = 10 twice.
  const double t = TextHeight(cd);
  const int32_t halfText = Int(t) / 2;
  if (!HasImages(cd)) {
    // These match DrawVectorBox, whose box starts 5 units in and ends 15 units plus the content
    // in, which leaves 5 units free around it.
    out[0] = Int(content) + 20 * cd.unit;
    out[1] = out[2] = halfText + 10 * cd.unit;
    return;
  }
  const ControlInsets in = GrownInner(cd, k.inner, content, t);
  const int32_t d = cd.divisor;
  out[0] = Int(content) + cd.sx *
                              (in.left + k.frame.left + k.offset.left + in.right + k.frame.right +
                               k.offset.right) /
                              d;
  out[1] = cd.sy * (k.frame.top + k.offset.top + in.top) / d + halfText;
  out[2] = halfText + cd.sy * (k.frame.bottom + k.offset.bottom + in.bottom) / d;
}

void IconMetrics(const ControlDraw& cd, const ControlIconSet& set, double out[3]) {
  if (!HasImages(cd)) {
    // The vector icon is centred 11 units from the left, so 22 units hold it with equal margins.
    out[0] = 22 * cd.unit;
    out[1] = out[2] = 11 * cd.unit;
    return;
  }
  const int32_t d = cd.divisor;
  out[0] = (set.width + set.leftMargin + set.labelGap) * cd.sx / d;
  out[1] = (set.height / 2 + set.topMargin) * cd.sy / d;
  // Subtracting the halved height, rather than halving again, keeps the odd row when the height is
  // odd.
  out[2] = (set.bottomMargin + set.height - set.height / 2) * cd.sy / d;
}

// A stored dimension reduced by the divisor; 1 stays 1.
int32_t Reduced(int32_t size, int32_t divisor) { return size == 1 ? 1 : size / divisor; }

uint8_t ClampByte(double v) {
  // The negated test also sends NaN to 0. Converting a NaN or an out-of-range double to a byte
  // would be undefined behaviour.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

void Polygon(const ControlDraw& cd, const double* xs, const double* ys, int32_t n,
             const StyleRecord& style) {
  if (cd.table != nullptr && cd.table->polygon != nullptr) {
    cd.table->polygon(xs, ys, n, &style, cd.context);
  }
}

// A solid pen of the colour (faded: half alpha), optionally thick and filled.
StyleRecord VectorPen(const Rgba& colour, bool thick, const Rgba* fill, bool faded) {
  StyleRecord s{};
  s.lineStyle = '_';
  s.color = colour;
  s.markerEdgeColor = colour;
  s.markerFaceColor = kWhite;
  // Fading halves the alpha and leaves the colour: 255 becomes 127.
  if (faded) s.color.a = static_cast<uint8_t>(s.color.a / 2);
  if (thick) s.flags |= kStyleThick;
  if (fill != nullptr) {
    s.flags |= kStyleFill;
    s.fillColor = *fill;
    if (faded) s.fillColor.a = static_cast<uint8_t>(s.fillColor.a / 2);
  }
  return s;
}

void VectorRect(const ControlDraw& cd, double x0, double y0, double x1, double y1,
                const StyleRecord& style) {
  // The fifth point repeats the first to close the outline.
  const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
  Polygon(cd, xs, ys, 5, style);
}

// The sizes stay 0 when the canvas could not be set up and nothing was drawn.
struct CanvasPlace {
  double x = 0, y = 0;
  int32_t width = 0, height = 0;
};

// The content a frame is drawn around: its size in pixels, the band
// highlighted in it, and whether the canvas starts filled with the
// control background.
struct FrameContent {
  double width;
  double height;
  // Null for no highlight. The band is borrowed and has to outlive only the drawing call.
  const HighlightBand* band;
  // When false, the canvas starts with whatever the scratch memory held. That suits the popup
  // list, whose frame pieces have no alpha plane and which is drawn unfaded.
  bool fillBackground;
};

CanvasPlace DrawFramePieces(const ControlDraw& cd, const ControlFramePieces& pieces,
                            const ControlFrameInsets& insets, const FrameContent& content,
                            const Rgba* tint, double x0, double centre);

}  // namespace

// --- divisor and metrics -------------------------------------------------------------------------

void PrepareControlDraw(ControlDraw* cd, double unit) {
  cd->unit = unit;
  // sx and sy are the size of one canvas pixel in drawing units. Metrics multiply stored sizes by
  // them and divide by the divisor, so metrics and drawing agree only if both follow the same call
  // of this function.
  cd->divisor = ChooseBitmapDivisor(cd->table, cd->context, unit, &cd->sx, &cd->sy);
}

void CheckBoxMetrics(const ControlDraw& cd, double out[3]) {
  IconMetrics(cd, ControlArt().checkBox, out);
}
void RadioButtonMetrics(const ControlDraw& cd, double out[3]) {
  IconMetrics(cd, ControlArt().radioButton, out);
}
void PushButtonMetrics(const ControlDraw& cd, double out[3]) {
  // Content of -1 makes the width one less than for empty content, which the text field and popup
  // menu use.
  FramedMetrics(cd, kPushButtonInsets, -1.0, out);
}
void TextFieldMetrics(const ControlDraw& cd, double out[3]) {
  FramedMetrics(cd, kTextFieldInsets, 0.0, out);
}
void PopupMenuMetrics(const ControlDraw& cd, double out[3]) {
  FramedMetrics(cd, kPopupMenuInsets, 0.0, out);
}
void SliderMetrics(const ControlDraw& cd, double out[3]) {
  // The canvas of DrawSliderTrack begins 2 stored pixels in and is 20 longer than the track, so 24
  // leaves 2 on both sides. Its half height is 18, and 22 adds a margin of 4.
  out[0] = 24 * cd.sx / cd.divisor;
  out[1] = out[2] = 22 * cd.sy / cd.divisor;
}

void FillControlMetrics(const ControlDraw& cd, ControlMetrics* m) {
  // The font is dereferenced here, so controlFont must not be null. Results are stored as triples,
  // which is why an entry starts at three times its index.
  TextRowMetrics(cd.table, cd.context, *cd.controlFont, cd.divisor, m->values);
  CheckBoxMetrics(cd, m->values + 3 * kMetricCheckBox);
  RadioButtonMetrics(cd, m->values + 3 * kMetricRadio);
  PushButtonMetrics(cd, m->values + 3 * kMetricPushButton);
  TextFieldMetrics(cd, m->values + 3 * kMetricTextField);
  PopupMenuMetrics(cd, m->values + 3 * kMetricPopup);
  SliderMetrics(cd, m->values + 3 * kMetricSlider);
}

// --- canvas --------------------------------------------------------------------------------------

bool InitControlCanvas(ControlCanvas* canvas, int32_t width, int32_t height, void* scratch,
                       int64_t scratchBytes, const Rgba* background) {
  if (width < 1 || height < 1 || scratch == nullptr) return false;
  // Widened before multiplying, since 50000 x 50000 no longer fits in 32 bits.
  const int64_t plane = int64_t{width} * height;
  // The capacity is divided instead of multiplying the plane by 3, which could overflow even 64
  // bits for huge sizes. A canvas of 100 x 40 needs 12000 bytes.
  if (plane > scratchBytes / 3) return false;
  uint8_t* bytes = static_cast<uint8_t*>(scratch);
  canvas->width = width;
  canvas->height = height;
  // The three planes lie one after the other in the scratch memory. The canvas owns nothing and is
  // valid only until that memory is reused.
  canvas->red = bytes;
  canvas->green = bytes + plane;
  canvas->blue = bytes + 2 * plane;
  // Without a background the old bytes remain, so the caller must paint the whole canvas itself.
  if (background != nullptr) {
    std::memset(canvas->red, background->r, static_cast<size_t>(plane));
    std::memset(canvas->green, background->g, static_cast<size_t>(plane));
    std::memset(canvas->blue, background->b, static_cast<size_t>(plane));
  }
  return true;
}

void TintColor(uint8_t* r, uint8_t* g, uint8_t* b, const Rgba& tint) {
  // The brightness comes from the pixel and the colour difference from the tint, so the shading of
  // the artwork survives. White tinted with pure red becomes 255, 178, 178; a grey tint just turns
  // the pixel grey. The brightness is read before the channels are overwritten.
  const double y = 0.299 * *r + 0.587 * *g + 0.114 * *b;
  const double u = 0.436 * tint.b - 0.14713 * tint.r - 0.28886 * tint.g;
  const double v = 0.615 * tint.r - 0.51499 * tint.g - 0.10001 * tint.b;
  *r = ClampByte(y + 1.13983 * v);
  *g = ClampByte(y - 0.39465 * u - 0.5806 * v);
  *b = ClampByte(y + 2.03211 * u);
}

void BlendControlBitmap(int32_t divisor, const Rgba* tint, bool dim, bool fade,
                        ControlCanvas* canvas, int32_t x, int32_t y, const ControlBitmap& bitmap) {
  if (bitmap.red == nullptr || bitmap.width < 1 || bitmap.height < 1 || divisor < 1) return;
  // A target pixel averages a block of divisor x divisor stored pixels. A dimension of 1 is kept
  // whole, because the stretched edges of a frame are one pixel thick and would otherwise shrink
  // to nothing.
  const int32_t bw = bitmap.width == 1 ? 1 : divisor, bh = bitmap.height == 1 ? 1 : divisor;
  const int32_t tw = Reduced(bitmap.width, divisor), th = Reduced(bitmap.height, divisor);
  for (int32_t ty = 0; ty < th; ++ty) {
    const int32_t cy = y + ty;
    if (cy < 0 || cy >= canvas->height) continue;
    for (int32_t tx = 0; tx < tw; ++tx) {
      const int32_t cx = x + tx;
      if (cx < 0 || cx >= canvas->width) continue;
      int64_t weight = 0, sr = 0, sg = 0, sb = 0;
      for (int32_t j = 0; j < bh; ++j) {
        for (int32_t i = 0; i < bw; ++i) {
          const int32_t at = (ty * bh + j) * bitmap.width + tx * bw + i;
          const int32_t w = bitmap.alpha != nullptr ? bitmap.alpha[at] : 255;
          // Colours are weighted by alpha so that the unused colour of transparent pixels does not
          // bleed into soft edges. In a 2 x 2 block with one opaque black pixel and three
          // transparent ones, the colour stays black and the mean alpha is 255 / 4 = 63.
          weight += w;
          sr += int64_t{w} * bitmap.red[at];
          sg += int64_t{w} * bitmap.green[at];
          sb += int64_t{w} * bitmap.blue[at];
        }
      }
      // A fully transparent block leaves the canvas as it is, and skipping it avoids dividing by
      // zero.
      if (weight == 0) continue;
      uint8_t r = static_cast<uint8_t>(sr / weight), g = static_cast<uint8_t>(sg / weight),
              b = static_cast<uint8_t>(sb / weight);
      int32_t a = static_cast<int32_t>(weight / (int64_t{bw} * bh));
      // Dimming comes before tinting, so that the tint takes over the darkened brightness.
      if (dim) {
        r = static_cast<uint8_t>(r / 2);
        g = static_cast<uint8_t>(g / 2);
        b = static_cast<uint8_t>(b / 2);
      }
      if (tint != nullptr) TintColor(&r, &g, &b, *tint);
      // Fading lowers the coverage, not the colour, so the canvas shows through.
      if (fade) a /= 2;
      const int32_t p = cy * canvas->width + cx;
      // Integer blend over what is there: alpha 255 gives exactly the new colour, and black at
      // alpha 63 over white gives 192 * 255 / 255 = 192.
      canvas->red[p] = static_cast<uint8_t>((a * r + (255 - a) * canvas->red[p]) / 255);
      canvas->green[p] = static_cast<uint8_t>((a * g + (255 - a) * canvas->green[p]) / 255);
      canvas->blue[p] = static_cast<uint8_t>((a * b + (255 - a) * canvas->blue[p]) / 255);
    }
  }
}

void FillCanvasRect(ControlCanvas* canvas, int32_t x, int32_t y, int32_t w, int32_t h,
                    const Rgba& colour, bool dim, const Rgba* tint) {
  uint8_t r = colour.r, g = colour.g, b = colour.b;
  if (dim) {
    r = static_cast<uint8_t>(r / 2);
    g = static_cast<uint8_t>(g / 2);
    b = static_cast<uint8_t>(b / 2);
  }
  // Same order as in BlendControlBitmap, dim and then tint, so the interior matches the frame
  // around it.
  if (tint != nullptr) TintColor(&r, &g, &b, *tint);
  const int32_t xa = std::max(x, 0), ya = std::max(y, 0);
  // The sum is formed in 64 bits so that a large x plus w cannot overflow before it is clipped. A
  // negative width or height simply fills nothing.
  const int32_t xb = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + w, canvas->width));
  const int32_t yb = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + h, canvas->height));
  for (int32_t j = ya; j < yb; ++j) {
    for (int32_t i = xa; i < xb; ++i) {
      const int32_t p = j * canvas->width + i;
      canvas->red[p] = r;
      canvas->green[p] = g;
      canvas->blue[p] = b;
    }
  }
}

void ReplicateCanvasColumn(ControlCanvas* canvas, int32_t x, int32_t y, int32_t h, int32_t count) {
  if (x < 0 || x >= canvas->width) return;
  for (int32_t j = std::max(y, 0); j < y + h && j < canvas->height; ++j) {
    const int32_t from = j * canvas->width + x;
    // Column x is the source and stays; count copies go to its right, clipped at the canvas edge.
    // A count of zero or less copies nothing.
    for (int32_t k = 1; k <= count && x + k < canvas->width; ++k) {
      canvas->red[from + k] = canvas->red[from];
      canvas->green[from + k] = canvas->green[from];
      canvas->blue[from + k] = canvas->blue[from];
    }
  }
}

void ReplicateCanvasRow(ControlCanvas* canvas, int32_t x, int32_t y, int32_t w, int32_t count) {
  if (y < 0 || y >= canvas->height) return;
  // The same downward: row y stays and is copied to the count rows after it.
  for (int32_t k = 1; k <= count && y + k < canvas->height; ++k) {
    for (int32_t i = std::max(x, 0); i < x + w && i < canvas->width; ++i) {
      const int32_t from = y * canvas->width + i, to = (y + k) * canvas->width + i;
      canvas->red[to] = canvas->red[from];
      canvas->green[to] = canvas->green[from];
      canvas->blue[to] = canvas->blue[from];
    }
  }
}

void DrawCanvas(const ControlDraw& cd, const ControlCanvas& canvas, double x, double y) {
  if (!HasImages(cd)) return;
  cd.table->drawImage(x, y, canvas.width, canvas.height, 1, 1, canvas.red, canvas.green,
                      canvas.blue, cd.context);
}

// --- texts ---------------------------------------------------------------------------------------

int32_t Utf8CutEnd(const char* text, int32_t length) {
  int32_t n = length;
  // Drops the last code point and returns the remaining length. For the bytes 61 C3 A9 it steps
  // back from A9 to C3 and returns 1. Non-empty text loses between one and four bytes, so a
  // caller's cutting loop ends even on malformed text.
  if (n <= 0) return 0;
  --n;
  // Step back over continuation bytes to the code point's first byte.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80 && length - n < 4) --n;
  return n;
}

int32_t Utf8FirstLength(const char* text, int32_t length) {
  if (length <= 0) return 0;
  // Starts at 1 so that progress is made even if the text begins with a stray continuation byte.
  // For C3 A9 61 the result is 2.
  int32_t n = 1;
  while (n < length && n < 4 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

void MeasureControlText(const ControlDraw& cd, const char* text, int32_t length, double* width,
                        double* height) {
  // Without a measuring callback the text counts 8 per byte and 10 in height. With one, the font
  // must already be selected, as this function does not select it.
  if (cd.table == nullptr || cd.table->measureText == nullptr) {
    if (width != nullptr) *width = 8.0 * length;
    if (height != nullptr) *height = 10.0;
    return;
  }
  double w = 0, h = 0;
  cd.table->measureText(text, length, &w, &h, nullptr, nullptr, cd.context);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

// --- icons and frames ----------------------------------------------------------------------------

void DrawControlIcon(const ControlDraw& cd, const ControlIconSet& set, bool radio, int32_t state,
                     const Rgba* tint, double x0, double centre) {
  // An unknown state is drawn as off; state indexes an array of three below.
  if (state < 0 || state > 2) state = 0;
  const double u = cd.unit;
  if (!HasImages(cd)) {
    const Rgba outline = tint != nullptr ? *tint : kOpaqueBlack;
    const StyleRecord pen = VectorPen(outline, state == 2, &kWhite, cd.faded);
    // A radio button needs the ellipse callback here; without it, it falls through to the square
    // drawn for check boxes.
    if (radio && cd.table != nullptr && cd.table->ellipse != nullptr) {
      const double r = 6 * u;
      cd.table->ellipse(x0 + 11 * u, centre, r, r, &pen, cd.context);
      if (state == 1) {
        // The dot keeps a visible ring at small sizes: radius 6 gives a dot of 4, radius 9 gives
        // 6, and radius 12 gives 8.4.
        const double dot = r > 10 ? 0.7 * r : r > 8 ? r - 3 : r - 2;
        const StyleRecord filled = VectorPen(outline, false, &outline, cd.faded);
        cd.table->ellipse(x0 + 11 * u, centre, dot, dot, &filled, cd.context);
      }
      return;
    }
    // The square is 12 units wide and centred at 11 units, the same centre as the circle.
    const double xa = x0 + 5 * u, xb = x0 + 17 * u, ya = centre - 6 * u, yb = centre + 6 * u;
    VectorRect(cd, xa, ya, xb, yb, pen);
    if (state == 1) {
      const StyleRecord line = VectorPen(outline, false, nullptr, cd.faded);
      const double d1x[2] = {xa, xb}, d1y[2] = {ya, yb}, d2y[2] = {yb, ya};
      Polygon(cd, d1x, d1y, 2, line);
      Polygon(cd, d1x, d2y, 2, line);
    }
    return;
  }
  const int32_t d = cd.divisor;
  ControlCanvas canvas;
  // Nothing is drawn if the shrunken icon has no pixels or the scratch memory is too small. A
  // 28-pixel icon at divisor 4 is 7 x 7 and needs 147 bytes.
  if (!InitControlCanvas(&canvas, set.width / d, set.height / d, cd.scratch, cd.scratchBytes,
                         &cd.background)) {
    return;
  }
  BlendControlBitmap(d, tint, false, cd.faded, &canvas, 0, 0, set.states[state]);
  DrawCanvas(cd, canvas, x0 + set.leftMargin * cd.sx / d, centre - set.height * cd.sy / (2 * d));
}

namespace {

CanvasPlace DrawFramePieces(const ControlDraw& cd, const ControlFramePieces& pieces,
                            const ControlFrameInsets& insets, const FrameContent& content,
                            const Rgba* tint, double x0, double centre) {
  const double cw = content.width, ch = content.height;
  const HighlightBand* band = content.band;
  CanvasPlace place;
  const int32_t d = cd.divisor;
  // DrawFramedText repeats this calculation to place its text, so both must get the same content
  // size.
  const ControlInsets in = GrownInner(cd, insets.inner, cw, ch);
  const ControlInsets& fr = insets.frame;
  // Insets are in stored pixels and the content in drawing units, so they are reduced separately.
  // A push button with text 40 wide, sx 1 and divisor 4 gets 24/4 + 40 = 46 columns.
  const int32_t w = (in.left + fr.left + in.right + fr.right) / d + Int(cw / cd.sx);
  const int32_t h = (in.top + in.bottom + fr.top + fr.bottom) / d + Int(ch / cd.sy);
  ControlCanvas c;
  if (!InitControlCanvas(&c, w, h, cd.scratch, cd.scratchBytes,
                         content.fillBackground ? &cd.background : nullptr)) {
    return place;
  }
  const bool dim = pieces.dim != 0;
  const bool fade = cd.faded;
  auto pw = [&](int k) { return Reduced(pieces.pieces[k].width, d); };
  auto ph = [&](int k) { return Reduced(pieces.pieces[k].height, d); };
  // The interior is filled first so that the soft edges of the pieces blend over it.
  FillCanvasRect(&c, fr.left / d, fr.top / d, w - fr.left / d - fr.right / d,
                 h - fr.top / d - fr.bottom / d, pieces.fill, dim, tint);
  auto blend = [&](int k, int32_t x, int32_t y) {
    BlendControlBitmap(d, tint, dim, fade, &c, x, y, pieces.pieces[k]);
  };
  // An edge piece is blended once and its result copied, which gives equal pixels along the edge.
  // With 46 columns and corners of 2, there is one blended column and 41 copies, filling the 42
  // between the corners.
  blend(kPieceTop, pw(kPieceTopLeft), 0);
  ReplicateCanvasColumn(&c, pw(kPieceTopLeft), 0, ph(kPieceTop),
                        w - pw(kPieceTopRight) - pw(kPieceTopLeft) - 1);
  blend(kPieceBottom, pw(kPieceBottomLeft), h - ph(kPieceBottom));
  ReplicateCanvasColumn(&c, pw(kPieceBottomLeft), h - ph(kPieceBottom), ph(kPieceBottom),
                        w - pw(kPieceBottomRight) - pw(kPieceBottomLeft) - 1);
  blend(kPieceLeft, 0, ph(kPieceTopLeft));
  ReplicateCanvasRow(&c, 0, ph(kPieceTopLeft), pw(kPieceLeft),
                     h - ph(kPieceBottomLeft) - ph(kPieceTopLeft) - 1);
  blend(kPieceRight, w - pw(kPieceRight), ph(kPieceTopRight));
  ReplicateCanvasRow(&c, w - pw(kPieceRight), ph(kPieceTopRight), pw(kPieceRight),
                     h - ph(kPieceBottomRight) - ph(kPieceTopRight) - 1);
  blend(kPieceTopLeft, 0, 0);
  blend(kPieceTopRight, w - pw(kPieceTopRight), 0);
  blend(kPieceBottomLeft, 0, h - ph(kPieceBottomLeft));
  blend(kPieceBottomRight, w - pw(kPieceTopRight), h - ph(kPieceBottomRight));
  // The highlight is painted last and without dim or tint. Its position is relative to the
  // content, so the inner and frame insets are added.
  if (band != nullptr && band->width > 0) {
    const int32_t bx = Int(std::floor(band->x / cd.sx + 0.5)) + (in.left + fr.left) / d;
    const int32_t by = Int(std::floor(band->y / cd.sy + 0.5)) + (in.top + fr.top) / d;
    FillCanvasRect(&c, bx, by, Int(std::floor(band->width / cd.sx + 0.5)),
                   Int(std::floor(band->height / cd.sy + 0.5)), pieces.highlight, false, nullptr);
  }
  place.x = x0 + cd.sx * insets.offset.left / d;
  // place.y is the edge with the smallest y. That is the bottom of the frame when y grows upward
  // and the top otherwise, so the matching insets are subtracted.
  const int32_t above = cd.table->yUp ? in.bottom + fr.bottom : in.top + fr.top;
  place.y = centre - Int(ch) / 2 - cd.sy * above / d;
  place.width = w;
  place.height = h;
  DrawCanvas(cd, c, place.x, place.y);
  return place;
}

// The vector frame: a white box outlined in black or the control colour.
void DrawVectorBox(const ControlDraw& cd, double x0, double centre, double cw, double ch,
                   const HighlightBand* band, const Rgba* tint, bool pressed) {
  const double u = cd.unit;
  const double xa = x0 + 5 * u, xb = x0 + 15 * u + cw;
  const double ya = centre - (ch + 10 * u) / 2, yb = centre + (ch + 10 * u) / 2;
  // The order matters: the white box first, the band over it, and the outline last so that neither
  // covers it.
  const StyleRecord fill = VectorPen(kWhite, false, &kWhite, cd.faded);
  VectorRect(cd, xa, ya, xb, yb, fill);
  if (band != nullptr && band->width > 0) {
    const double bx = x0 + 10 * u + band->x;
    const StyleRecord yellow = VectorPen(kYellow, false, &kYellow, cd.faded);
    VectorRect(cd, bx, centre - band->height / 2, bx + band->width, centre + band->height / 2,
               yellow);
  }
  const StyleRecord outline = VectorPen(tint != nullptr ? *tint : kOpaqueBlack, pressed, nullptr,
                                        cd.faded);
  VectorRect(cd, xa, ya, xb, yb, outline);
}

}  // namespace

double DrawFramedText(const ControlDraw& cd, const ControlFramePieces& pieces,
                      const ControlFrameInsets& insets, const FramedText& framed, const Rgba* tint,
                      bool pressed, double x0, double centre) {
  const char* text = framed.text;
  const int32_t length = framed.length;
  const char alignment = framed.alignment;
  const double available = framed.available;
  int32_t start = framed.start, end = framed.end;
  if (cd.table == nullptr) return 0;
  SelectKindFont(cd);
  const char* shown = text;
  // A null text or a negative length counts as empty, and the frame is still drawn.
  int32_t n = length > 0 && text != nullptr ? length : 0;
  double tw = 0, t = 0;
  MeasureControlText(cd, shown, n, &tw, &t);
  // Cut whole code points until the text fits.
  while (available >= 0 && tw > available && n > 0) {
    // Right-aligned text loses its beginning, so the selection moves with it: cutting one byte
    // turns 3 to 5 into 2 to 4. A negative start or end means none and stays negative.
    if (alignment == 'r') {
      const int32_t k = Utf8FirstLength(shown, n);
      shown += k;
      n -= k;
      if (start >= 0) start = std::max(start - k, 0);
      if (end >= 0) end = std::max(end - k, 0);
    } else {
      // Other alignments lose their end. The selection is shortened, and it is dropped entirely
      // once its start has been cut away.
      n = Utf8CutEnd(shown, n);
      if (end > n) end = n;
      if (start > n) start = end = -1;
    }
    MeasureControlText(cd, shown, n, &tw, &t);
  }
  if (end > n) end = n;
  auto widthOf = [&](const char* p, int32_t k) {
    double w = 0;
    MeasureControlText(cd, p, k, &w, nullptr);
    return w;
  };
  HighlightBand band;
  // A band needs a non-empty selection; equal start and end mean a caret, drawn further below.
  // Centred text gets neither.
  const bool hasBand = start >= 0 && start < end && alignment != 'c';
  if (hasBand) {
    if (alignment == 'l') {
      // The band edges are differences of measured runs, not sums of character widths: prefixes
      // for left-aligned text, and suffixes subtracted from the total for right-aligned text.
      band.x = widthOf(shown, start);
      band.width = widthOf(shown, end) - band.x;
    } else {
      band.x = tw - widthOf(shown + start, n - start);
      band.width = tw - widthOf(shown + end, n - end) - band.x;
    }
    band.height = t;
  }
  const bool images = HasImages(cd);
  const int32_t d = cd.divisor;
  double textX = 0;
  if (images) {
    const FrameContent content{
        .width = tw, .height = t, .band = hasBand ? &band : nullptr, .fillBackground = true};
    DrawFramePieces(cd, pieces, insets, content, tint, x0, centre);
    // The same insets as in DrawFramePieces put the text origin at the left of the content area.
    const ControlInsets in = GrownInner(cd, insets.inner, tw, t);
    textX = x0 + cd.sx * (in.left + insets.frame.left + insets.offset.left) / d;
  } else {
    DrawVectorBox(cd, x0, centre, tw, t, hasBand ? &band : nullptr, tint, pressed);
    textX = x0 + 10 * cd.unit;
  }
  Rgba ink = pieces.text;
  if (cd.faded) ink.a = static_cast<uint8_t>(ink.a / 2);
  if (cd.table->drawString != nullptr && n > 0) {
    // The anchor goes with the x it is given: 0 centres the text on it, 2 ends the text there, and
    // 1 starts it there.
    if (alignment == 'c') {
      cd.table->drawString(textX + tw / 2, centre, shown, n, 0, &ink, cd.context);
    } else if (alignment == 'r') {
      cd.table->drawString(textX + tw, centre, shown, n, 2, &ink, cd.context);
    } else {
      cd.table->drawString(textX, centre, shown, n, 1, &ink, cd.context);
    }
  }
  // The caret is a vertical line of text height at the insertion point. A faded control shows
  // none.
  if (start >= 0 && start == end && alignment != 'c' && !cd.faded && cd.table->polygon != nullptr) {
    const double x = alignment == 'l' ? textX + widthOf(shown, start)
                                      : textX + tw - widthOf(shown + start, n - start);
    const double xs[2] = {x, x}, ys[2] = {centre - t / 2, centre + t / 2};
    const StyleRecord pen = VectorPen(ink, false, nullptr, false);
    cd.table->polygon(xs, ys, 2, &pen, cd.context);
  }
  return tw;
}

// --- popup list and slider track -----------------------------------------------------------------

PopupListExtent DrawPopupList(const ControlDraw& list, const char* items, int32_t length,
                              int64_t selected, int64_t hovered, double x, double centre) {
  PopupListExtent extent;
  if (list.table == nullptr) return extent;
  // The list is never tinted or faded.
  ControlDraw cd = list;
  // Cleared in a local copy, so the caller's settings stay as they were.
  cd.faded = false;
  SelectKindFont(cd);
  const int32_t d = cd.divisor;
  int32_t count = 0;
  double widest = 0, h = 10;
  // Items are separated by zero bytes. The first pass counts them and finds the widest. A final
  // zero adds no item, but two zeros in a row enclose an empty one that takes a row.
  for (int32_t at = 0; at < length;) {
    int32_t n = 0;
    while (at + n < length && items[at + n] != 0) ++n;
    double w = 0;
    MeasureControlText(cd, items + at, n, &w, &h);
    widest = std::max(widest, w);
    ++count;
    at += n + 1;
  }
  if (count == 0) return extent;
  const double listWidth = widest + 8 / d;
  const double step = h + 4 / d;
  const double halfItem = h / 2 + 2 / d;
  // An invalid selection is moved to the first or last item, so there is always one to align with
  // the centre line.
  const int32_t k = static_cast<int32_t>(std::clamp<int64_t>(selected, 0, count - 1));
  // These are the distances from the middle of the selected item to the two ends of the list. With
  // h 14, divisor 1, three items and the first selected, they are 9 and 45; the total is 54 and
  // the item height 18.
  const double above = k * step + halfItem, below = (count - 1 - k) * step + halfItem;
  // The small margins use integer division and may not add up to whole steps, so the real item
  // height is the total shared out evenly.
  const double total = above + below, item = total / count;
  const bool yUp = cd.table->yUp != 0;
  const double sign = yUp ? 1.0 : -1.0;
  // Shifts the frame so that the selected item lies on the given centre: 9 and 45 move it by 18
  // toward the later items.
  const double frameCentre = centre + sign * (above - below) / 2;
  const double listX = x + 12 / d;
  HighlightBand band;
  if (hovered >= 0 && hovered < count) {
    // The band reaches 4 beyond the content on both sides. An index outside the list leaves the
    // band unset, and none is drawn.
    band.x = -4;
    band.width = listWidth + 8;
    band.y = static_cast<double>(hovered) * item;
    band.height = item;
  }
  const ControlFramePieces& pieces = ControlArt().popupList;
  if (HasImages(cd)) {
    const FrameContent content{.width = listWidth,
                               .height = total,
                               .band = band.width > 0 ? &band : nullptr,
                               .fillBackground = false};
    const CanvasPlace p =
        DrawFramePieces(cd, pieces, kPopupListInsets, content, nullptr, listX, frameCentre);
    extent = {p.x, p.x + p.width * cd.sx, p.y, p.y + p.height * cd.sy};
  } else {
    DrawVectorBox(cd, listX, frameCentre, listWidth, total, band.width > 0 ? &band : nullptr,
                  nullptr, false);
    // Repeats the box of DrawVectorBox so that the reported extent matches what was drawn.
    const double half = (total + 10 * cd.unit) / 2;
    extent = {listX + 5 * cd.unit, listX + 15 * cd.unit + listWidth, frameCentre - half,
              frameCentre + half};
  }
  if (cd.table->drawString == nullptr) return extent;
  int32_t i = 0;
  // Walks the bytes exactly as the first pass did, so row i here is the item counted there. Empty
  // items advance the row without drawing.
  for (int32_t at = 0; at < length && i < count; ++i) {
    int32_t n = 0;
    while (at + n < length && items[at + n] != 0) ++n;
    const Rgba ink = i == hovered ? kWhite : pieces.text;
    const double y = centre + sign * (above - (i + 0.5) * item);
    if (n > 0) cd.table->drawString(listX + 20 / d, y, items + at, n, 1, &ink, cd.context);
    at += n + 1;
  }
  return extent;
}

bool ControlColour(double word, Rgba* out) {
  // The value 1 stands for no colour and leaves out untouched, so a caller can preset a default.
  // Otherwise the lowest byte is red and the highest alpha: 0xFF0000FF is opaque red.
  if (word == 1) return false;
  const uint32_t w = DoubleToUInt32Wrap(word);
  *out = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
          static_cast<uint8_t>(w >> 24)};
  return true;
}

void DrawSliderTrack(const ControlDraw& cd, double x0, double centre, double length,
                     const double* positions, const double* colours, int32_t count) {
  if (cd.table == nullptr) return;
  count = std::clamp(count, 0, 10);
  // A single value is drawn as a thumb and hidden outside 0 to 1. Two or more are drawn as
  // pointers and may lie beyond the ends.
  const bool several = count >= 2;
  if (!HasImages(cd)) {
    const double u = cd.unit;
    const StyleRecord track = VectorPen(kOpaqueBlack, false, nullptr, cd.faded);
    VectorRect(cd, x0 + 5 * u, centre - 3 * u, x0 + 5 * u + length, centre + 3 * u, track);
    for (int32_t i = 0; i < count; ++i) {
      const double p = positions[i];
      if (!std::isfinite(p) || (!several && (p < 0 || p > 1))) continue;
      Rgba ink = kOpaqueBlack;
      // The result is ignored on purpose: without a colour of its own, the mark keeps the black
      // set above.
      ControlColour(colours[i], &ink);
      StyleRecord pen = VectorPen(ink, false, nullptr, cd.faded);
      const double width = 3 * u;
      // The line width is stored in millionths, so unit 2 gives 6000000. A width that would fall
      // below 1 there becomes 1000000.
      pen.lineWidth = width * 1e6 < 1 ? 1000000 : DoubleToInt32Saturate(width * 1e6);
      const double x = x0 + 5 * u + p * length;
      const double xs[2] = {x, x}, ys[2] = {centre - 6 * u, centre + 6 * u};
      Polygon(cd, xs, ys, 2, pen);
    }
    return;
  }
  const int32_t d = cd.divisor;
  const SliderArt& art = ControlArt().slider;
  const int32_t columns = Int(length / cd.sx);
  if (columns < 0) return;
  ControlCanvas c;
  // The canvas is 10 stored pixels longer than the track at either end, room for the caps and for
  // half a thumb at positions 0 and 1.
  if (!InitControlCanvas(&c, columns + 20 / d, 36 / d, cd.scratch, cd.scratchBytes,
                         &cd.background)) {
    return;
  }
  const int32_t trackY = (36 / d - 8 / d) / 2;
  BlendControlBitmap(d, nullptr, false, cd.faded, &c, 10 / d, trackY, art.trackMiddle);
  // One column is already in place, so columns - 1 copies complete the middle. The caps follow on
  // both sides of it.
  ReplicateCanvasColumn(&c, 10 / d, trackY, Reduced(art.trackMiddle.height, d), columns - 1);
  BlendControlBitmap(d, nullptr, false, cd.faded, &c, 2 / d, trackY, art.trackLeft);
  BlendControlBitmap(d, nullptr, false, cd.faded, &c, c.width - 10 / d, trackY, art.trackRight);
  for (int32_t i = 0; i < count; ++i) {
    const double p = positions[i];
    // Non-finite positions (an empty or non-positive range) are skipped;
    // the rest are clamped to the canvas before converting.
    if (!std::isfinite(p) || (!several && (p < 0 || p > 1))) continue;
    // The bounds keep the conversion to an integer in range, yet lie far enough out that artwork
    // placed there is clipped away entirely.
    const double at = std::clamp(p * columns, -1.0 * c.width, 2.0 * c.width);
    Rgba tint;
    const bool tinted = ControlColour(colours[i], &tint);
    if (several) {
      // The pointer is 12 wide and the thumb 20, so the extra 4 puts both centres 10 stored pixels
      // past the position, where the track begins.
      BlendControlBitmap(d, tinted ? &tint : nullptr, false, cd.faded, &c, Int(at) + 4 / d, 0,
                         art.pointer);
    } else {
      BlendControlBitmap(d, tinted ? &tint : nullptr, false, cd.faded, &c, Int(at), 0, art.thumb);
    }
  }
  DrawCanvas(cd, c, x0 + 2 * cd.sx / d, centre - 18 * cd.sy / d);
}

}  // namespace kx
