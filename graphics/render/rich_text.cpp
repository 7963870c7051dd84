// Rich-text labels: the plain path through the drawing table's text slots,
// and formulas (MathML, or TeX converted to MathML) laid out by the formula
// engine through the formula text adapter: its callbacks measure and draw
// through the drawing table, and its allocator hands out the caller's
// scratch memory.
#include "graphics/render/rich_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/figure_records/subplot_record.h"
#include "markup/mathml_layout.h"
#include "markup/tex_convert.h"

namespace kx {

namespace {

// Stands in wherever no colour is given, and is preset as the fill and marker edge of formula
// strokes, so a filled shape has to overwrite it.
constexpr Rgba kOpaqueBlack = {0, 0, 0, 255};
// Also fixes the chunk length of a flipped polyline in FormulaDrawLines: 64 points go out at a
// time, of which 63 are new after the first chunk.
constexpr int32_t kPointBufferSize = 64;

// The binding between the formula engine and the drawing table; its
// address is the user data of every callback.
struct FormulaTextAdapter {
  // Start of a bump arena. The bytes below allocUsed are handed out, those from there to allocSize
  // are free, and a null base comes with a size of 0.
  uint8_t* allocBase;
  int64_t allocSize;
  int64_t allocUsed;
  // The base size after FormulaFontSize has resolved a request of zero or less; scripts are scaled
  // from it.
  double fontSize;
  // Used for runs and lines that bring no rgb of their own. Dimming lives in its alpha, so a part
  // with an explicit rgb is drawn opaque even in a dimmed label.
  Rgba color;
  const DrawingFunctionTable* table;
  // Holds negated y values while a polyline is drawn on a y-down surface and the arena has no room
  // for a flipped copy.
  double pointBuffer[kPointBufferSize];
  void* context;
};

// Tests bytes, not characters: a byte of a multi-byte UTF-8 sequence is in none of the sets used
// here, so such text counts as having full height and depth. An empty text gives true.
bool AllIn(const char* text, int32_t length, const char* set, bool upperAndDigits) {
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (upperAndDigits && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) continue;
    // The zero test must come first, because strchr also finds the terminator of the set and would
    // accept a zero byte.
    if (c == 0 || std::strchr(set, c) == nullptr) return false;
  }
  return true;
}

// The face of a run of a formula; a script (any level above the base) is
// set at three quarters of the size.
struct FormulaFace {
  bool script;
  bool italic;
  bool bold;
};

// Flag 0x1 is bold and 0x2 italic. Each call is paired with ResetFormulaFont after the measuring
// or drawing, so a run's face does not stay selected between callbacks.
void SelectFormulaFont(const FormulaTextAdapter& a, const FormulaFace& face, const Rgba& color) {
  if (a.table->selectFont == nullptr) return;
  const uint8_t flags = static_cast<uint8_t>((face.italic ? 0x2 : 0) | (face.bold ? 0x1 : 0));
  // The reduction is applied once, whatever the level: at a base size of 12, levels 1 and 2 are
  // both set at 9.
  const double size = face.script ? a.fontSize * 0.75 : a.fontSize;
  a.table->selectFont("Times", size, flags, &color, a.context);
}

void ResetFormulaFont(const FormulaTextAdapter& a) {
  if (a.table->selectFont != nullptr) a.table->selectFont(nullptr, 10, 0, nullptr, a.context);
}

// Fills the box of one run relative to its baseline, top upwards and bottom normally negative. The
// face is chosen exactly as in FormulaDrawText; if the two differed, the laid-out boxes would no
// longer fit the drawn glyphs.
void FormulaMeasureText(const void* bytes, int32_t length, int32_t level, bool italic, bool bold,
                        MathMLBox* box, void* data) {
  const FormulaTextAdapter& a = *static_cast<const FormulaTextAdapter*>(data);
  const char* text = static_cast<const char*>(bytes);
  // Without a measuring slot the layout still gets a usable box: 10 per byte in width, so three
  // bytes give 30, and 25 from bottom to top.
  if (a.table->measureText == nullptr) {
    box->bottom = -5;
    box->top = 20;
    box->width = 10.0 * length;
    return;
  }
  SelectFormulaFont(a, {.script = level > 0, .italic = italic, .bold = bold}, a.color);
  double w = 0, s = 0, negDescent = 0, mid = 0;
  a.table->measureText(text, length, &w, &s, &negDescent, &mid, a.context);
  ResetFormulaFont(a);
  // Offset from the baseline to the bottom of the text, the same difference by which
  // FormulaDrawText shifts the string.
  const double base = negDescent - mid;
  // Runs of low letters get a lower top, and runs without descenders half the depth, so that
  // scripts and rules sit closer. With base -5 and s 20, "ax" gets top 7 and bottom -2.5, while
  // "Ag" gets top 11 and bottom -5.
  box->top = base + (AllIn(text, length, "acegmnopqrsuvwxyz.-:= ", false) ? 0.6 : 0.8) * s;
  box->bottom = AllIn(text, length, "abcdehiklmnorstuvwxz.!?+-*:= ", true) ? base * 0.5 : base;
  box->width = w;
}

// Returns true on every path, even without a drawString slot; DrawFormula relies on this when it
// ignores the result of the draw.
bool FormulaDrawText(const void* bytes, int32_t length, int32_t level, bool italic, bool bold,
                     const uint8_t* rgb, double x, double y, void* data) {
  const FormulaTextAdapter& a = *static_cast<const FormulaTextAdapter*>(data);
  const char* text = static_cast<const char*>(bytes);
  if (a.table->drawString == nullptr) return true;
  // Layout coordinates grow upwards. On a y-down surface DrawFormula negates the anchor, and this
  // negation undoes it: an anchor at 100 is laid out at -100 and drawn at 100 again.
  const double deviceY = a.table->yUp ? y : -y;
  const Rgba color = rgb != nullptr ? Rgba{rgb[0], rgb[1], rgb[2], 255} : a.color;
  SelectFormulaFont(a, {.script = level > 0, .italic = italic, .bold = bold}, color);
  if (a.table->measureText != nullptr) {
    double negDescent = 0, mid = 0;
    // Measures in the font just selected, so it has to follow SelectFormulaFont; only the two
    // vertical values are wanted.
    a.table->measureText(text, length, nullptr, nullptr, &negDescent, &mid, a.context);
    const double s = a.table->yUp ? 1.0 : -1.0;
    // The string is anchored by its left (0x1) and bottom (0x8) edges, so the anchor moves from
    // the baseline to the bottom of the text. With a difference of -5 on a y-down surface, that is
    // deviceY + 5.
    a.table->drawString(x, deviceY + s * (negDescent - mid), text, length, 0x1 | 0x8, nullptr,
                        a.context);
  } else {
    // With no measurements the distance to the bottom is unknown, so the string goes out with the
    // left bit alone and no vertical shift.
    a.table->drawString(x, deviceY, text, length, 0x1, nullptr, a.context);
  }
  ResetFormulaFont(a);
  return true;
}

// Hands out the next aligned block of the arena, or null when it does not fit. A refusal leaves
// allocUsed unchanged, so a caller can fall back to another method, as FormulaDrawLines does.
void* FormulaAlloc(size_t bytes, void* data) {
  FormulaTextAdapter& a = *static_cast<FormulaTextAdapter*>(data);
  // Blocks start at the strictest alignment any allocation may need (the
  // area itself may start anywhere, after a converted TeX text).
  constexpr uintptr_t align = alignof(std::max_align_t);
  const uintptr_t at = reinterpret_cast<uintptr_t>(a.allocBase) + static_cast<uintptr_t>(a.allocUsed);
  // Padding is worked out from the absolute address, not the offset. With an alignment of 16, an
  // address ending in 5 is padded by 11; the outer remainder turns a padding of 16 into 0 for an
  // address already aligned.
  const int64_t start = a.allocUsed + static_cast<int64_t>((align - at % align) % align);
  // The first test keeps the cast to a signed size from going negative. Comparing with the space
  // left, rather than adding start and bytes, avoids overflow.
  if (bytes > static_cast<size_t>(INT64_MAX / 2) || start > a.allocSize ||
      static_cast<int64_t>(bytes) > a.allocSize - start) {
    return nullptr;
  }
  a.allocUsed = start + static_cast<int64_t>(bytes);
  return a.allocBase + start;
}

// Single blocks are not returned. The whole arena becomes free again when a new adapter starts
// with allocUsed at 0.
void FormulaFree(void* /*memory*/, void* /*data*/) {}

// Draws a rule, an outline or a filled shape of the layout as one polygon call where possible, and
// a single point as a dot. A missing slot skips the drawing but still reports success.
bool FormulaDrawLines(const double* xs, const double* ys, int32_t count, int32_t weight,
                      const uint8_t* rgb, bool filled, void* data) {
  FormulaTextAdapter& a = *static_cast<FormulaTextAdapter*>(data);
  const DrawingFunctionTable* t = a.table;
  StyleRecord style{};
  style.lineStyle = '_';
  style.flags = kStyleDefaultColor;
  style.penShape = 0x3;
  style.color = rgb != nullptr ? Rgba{rgb[0], rgb[1], rgb[2], 255} : a.color;
  style.fillColor = style.markerEdgeColor = kOpaqueBlack;
  style.markerFaceColor = {255, 255, 255, 255};
  double width;
  if (weight == kMathMLHairline) {
    width = 1000000;
  } else if (weight <= 0) {
    // Widths are in millionths of a drawing unit, as the dot radius below shows. At font size 14
    // this gives 875000, or 0.875 units; a positive weight gives 736834.
    width = std::trunc(62500 * a.fontSize);
  } else {
    width = std::trunc(52631 * a.fontSize);
  }
  // Converting a double outside the int32 range is undefined, so a width that is too large, zero,
  // negative or NaN becomes 1000000, the hairline width.
  style.lineWidth = width < 2147483647.0 && width > 0 ? static_cast<int32_t>(width) : 1000000;
  if (count < 1) return true;
  // One point has no extent to stroke, so it becomes a filled disc with a blank line style whose
  // diameter equals the line width.
  if (count == 1 && t->ellipse != nullptr) {
    style.lineStyle = ' ';
    style.flags = kStyleDefaultColor | kStyleFill;
    style.fillColor = style.color;
    const double r = style.lineWidth / 2000000.0;
    t->ellipse(xs[0], t->yUp ? ys[0] : -ys[0], r, r, &style, a.context);
    return true;
  }
  if (t->polygon == nullptr) return true;
  if (filled) {
    style.fillColor = style.color;
    style.flags = kStyleDefaultColor | kStyleFill;
  }
  if (t->yUp) {
    t->polygon(xs, ys, count, &style, a.context);
    return true;
  }
  // Every point is drawn: the flipped y values go to the arena when it has
  // room, otherwise a polyline goes out in chunks of the point buffer that
  // share their end points.
  const int64_t saved = a.allocUsed;
  if (double* flipped = static_cast<double*>(FormulaAlloc(sizeof(double) * count, &a))) {
    for (int32_t i = 0; i < count; ++i) flipped[i] = -ys[i];
    t->polygon(xs, flipped, count, &style, a.context);
    // The copy is needed just for the polygon call, so the arena is wound back, padding included;
    // otherwise a formula with many rules would use it up.
    a.allocUsed = saved;
    return true;
  }
  // Stepping by 63 repeats the last point of a chunk as the first of the next, which leaves no
  // gap. A polyline of 100 points goes out as points 0 to 63 and 63 to 99.
  const int32_t step = filled ? count : kPointBufferSize - 1;
  for (int32_t start = 0; start < count; start += step) {
    const int32_t n = std::min<int32_t>(kPointBufferSize, count - start);
    for (int32_t i = 0; i < n; ++i) a.pointBuffer[i] = -ys[start + i];
    t->polygon(xs + start, a.pointBuffer, n, &style, a.context);
    // Ends as soon as the last point is out. With exactly 64 points the loop would otherwise go on
    // to a stray chunk holding just point 63.
    if (filled || start + n >= count) break;
  }
  return true;
}

// A request of zero or less, such as the -1 passed for a null font record, is taken from the font
// in force, so that font must already be selected. A spacing of 20 gives size 16.
double FormulaFontSize(double fontSize, const DrawingFunctionTable* table, void* context) {
  if (fontSize > 0) return fontSize;
  if (table->measureText == nullptr) return 14;
  double s = 0;
  table->measureText("M", 1, nullptr, &s, nullptr, nullptr, context);
  return s / 1.25;
}

// The first byte alone decides. The length is tested before it is read, so an empty label counts
// as plain text.
bool IsFormulaText(const char* text, int32_t length) {
  return length >= 1 && (text[0] == '$' || text[0] == '<');
}

// The adapter through which a formula is measured or drawn on the surface,
// laying itself out in the surface's scratch memory.
FormulaTextAdapter FormulaAdapterOn(const TextSurface& surface, double fontSize, Rgba color) {
  // The initialisers are positional and must follow the field order of the struct. A null scratch
  // gets size 0, whatever the surface says, so that FormulaAlloc refuses instead of offsetting a
  // null base.
  return FormulaTextAdapter{static_cast<uint8_t*>(surface.scratch),
                            surface.scratch != nullptr ? surface.scratchBytes : 0,
                            0,
                            FormulaFontSize(fontSize, surface.table, surface.context),
                            color,
                            surface.table,
                            {},
                            surface.context};
}

// Wires a fresh context to the adapter and must run before the layout. The context keeps the
// adapter's address, so the adapter has to stay in place until MathMLFree.
void PrepareFormula(MathMLContext* mc, FormulaTextAdapter* a, bool plain) {
  MathMLInit(mc);
  mc->plainText = plain ? 1 : 0;
  mc->measureText = FormulaMeasureText;
  mc->drawText = FormulaDrawText;
  mc->drawLines = FormulaDrawLines;
  mc->drawBezier = nullptr;
  mc->formulaCallbackData = a;
  mc->allocate = FormulaAlloc;
  mc->release = FormulaFree;
  mc->allocatorData = a;
}

// A TeX label converted to MathML inside the work area; the layout gets
// the part of the area after the converted text. False on any failure.
bool ConvertTexLabel(const char** text, int32_t* length, void** work, int64_t* workBytes) {
  // The converter counts its area in 4-byte words, hence the division; an area below its minimum
  // is refused before anything is written.
  if (*work == nullptr || *workBytes / 4 < kTexMinimumWords) return false;
  const int64_t words = std::min<int64_t>(*workBytes / 4, INT32_MAX);
  TexWorkArea area;
  uint32_t* base = static_cast<uint32_t*>(*work);
  if (TexToMathML(&area, base, *text, *length, TexDecodeUtf8, TexWriteElement, nullptr, kTexDisplayMathOptions,
                  static_cast<int32_t>(words)) != 0) {
    return false;
  }
  const char* out = nullptr;
  int32_t outLength = 0;
  if (TexOutputToUtf8(&area, &out, &outLength) != 0) return false;
  // The extra byte keeps the one after the text out of the layout's memory. Text at offset 400
  // with 120 bytes consumes 521, so the remaining area may start at an odd address.
  const uint8_t* end = reinterpret_cast<const uint8_t*>(out) + outLength + 1;
  const int64_t consumed = end - static_cast<const uint8_t*>(*work);
  // The caller's four values are replaced only after this last check, so a false result leaves
  // them as they were.
  if (consumed < 0 || consumed > *workBytes) return false;
  *text = out;
  *length = outLength;
  *work = static_cast<uint8_t*>(*work) + consumed;
  *workBytes -= consumed;
  return true;
}

// Width and height of a label laid out by the formula engine at a font
// size (TeX converted first; a plain text as one run); false, measuring
// nothing, when the conversion fails. Either output may be null.
bool MeasureFormulaLabel(const char* text, int32_t length, double size, const TextSurface& surface,
                         double* width, double* height) {
  void* work = surface.scratch;
  int64_t workBytes = surface.scratchBytes;
  // Decided on the original text, before a TeX label is replaced by its MathML, and passed on
  // inverted as the plain flag.
  const bool formula = IsFormulaText(text, length);
  if (formula && text[0] == '$' && !ConvertTexLabel(&text, &length, &work, &workBytes)) {
    return false;
  }
  MeasureFormula(text, length, !formula, size, {surface.table, surface.context, work, workBytes},
                 width, height);
  // A layout that fails still gives true here, with both sizes 0 from MeasureFormula; false is
  // kept for a failed conversion.
  return true;
}

}  // namespace

void SelectFontRecord(const FontRecord& font, bool dim, const DrawingFunctionTable* table,
                      void* context) {
  if (table == nullptr || table->selectFont == nullptr) return;
  // The name is copied so that a terminator can be forced into the last byte, even if the record's
  // field is filled completely.
  char name[kFontNameBytes];
  std::memcpy(name, font.name, kFontNameBytes);
  name[kFontNameBytes - 1] = 0;
  Rgba color = font.color;
  if (dim) color.a = static_cast<uint8_t>(color.a / 2);
  table->selectFont(name[0] != 0 ? name : nullptr, font.size, font.flags,
                    (font.flags & kFontNoColor) ? nullptr : &color, context);
}

void ResetFont(const DrawingFunctionTable* table, void* context) {
  if (table != nullptr && table->selectFont != nullptr) {
    table->selectFont(nullptr, 0, 0, nullptr, context);
  }
}

void MeasureFormula(const char* text, int32_t length, bool plain, double fontSize,
                    const TextSurface& surface, double* width, double* height) {
  // Cleared before anything can fail, so each early exit and failed layout reports 0 by 0.
  if (width) *width = 0;
  if (height) *height = 0;
  if (surface.table == nullptr) return;
  FormulaTextAdapter a = FormulaAdapterOn(surface, fontSize, kOpaqueBlack);
  MathMLContext mc;
  PrepareFormula(&mc, &a, plain);
  MathMLBox* root = nullptr;
  if (MathMLLayout(&mc, text, length, &root) == 0 && root != nullptr) {
    if (width) *width = root->width;
    // The height is symmetric about the baseline, twice the larger extent: top 15 and bottom -5
    // give 30, not 20.
    if (height) *height = 2 * std::max(-root->bottom, root->top);
  }
  MathMLFree(&mc);
}

void DrawFormula(const AnchoredText& label, const FormulaLook& look, const TextSurface& surface) {
  const char* text = label.text;
  const int32_t length = label.length, alignment = label.alignment;
  const double x = label.x, y = label.y;
  if (surface.table == nullptr) return;
  Rgba c = look.color != nullptr ? *look.color : kOpaqueBlack;
  if (look.dim) c.a = static_cast<uint8_t>(c.a / 2);
  FormulaTextAdapter a = FormulaAdapterOn(surface, look.fontSize, c);
  MathMLContext mc;
  PrepareFormula(&mc, &a, look.plain);
  mc.drawFlag[0] = mc.drawFlag[1] = look.layoutDisplay ? 1 : 0;
  MathMLBox* root = nullptr;
  if (MathMLLayout(&mc, text, length, &root) != 0 || root == nullptr) {
    MathMLFree(&mc);
    return;
  }
  // Left is tested before right and wins if both bits are set; with neither the label is centred.
  // For x 100 and width 40 the box starts at 100, 60 or 80.
  if (alignment & 0x1) {
    root->x = x;
  } else if (alignment & 0x2) {
    root->x = x - root->width;
  } else {
    root->x = x - root->width / 2;
  }
  // The layout works with y upwards on every surface; the draw callbacks flip it back.
  root->y = surface.table->yUp ? y : -y;
  // Moves the baseline so that the chosen edge lands on the anchor: with y 50 and top 12 it goes
  // to 38. With neither bit the baseline itself lies on the anchor.
  if (alignment & 0x4) {
    root->y -= root->top;
  } else if (alignment & 0x8) {
    root->y -= root->bottom;
  }
  // The text parsed in the layout above and the adapter's callbacks never
  // refuse, so the draw has no failure to report.
  (void)MathMLDraw(&mc, text, length);
  MathMLFree(&mc);
}

double MeasureRichText(const uint8_t* sp, const FontRecord* font, bool widthWanted,
                       const char* text, int32_t length, void* work, int64_t workBytes,
                       const DrawingFunctionTable* table, void* context) {
  if (table == nullptr) return 0;
  const double tickWidth = ReadField(sp, kSpUnitWidth);
  if ((ReadField(sp, kSpOptions) & kOptMath) == 0) {
    // With nothing to measure by, the answer is the margin between the subplot rectangle and the
    // plot area, plus the unit width when a width is wanted.
    if (table->measureText == nullptr) {
      if (widthWanted) return ReadField(sp, kSpPlotArea[0]) - ReadField(sp, kSpRect[0]) + tickWidth;
      return std::fabs(ReadField(sp, kSpPlotArea[2]) - ReadField(sp, kSpRect[2]));
    }
    if (font != nullptr) SelectFontRecord(*font, false, table, context);
    double w = 0, s = 0;
    table->measureText(text, length, &w, &s, nullptr, nullptr, context);
    return widthWanted ? w + tickWidth : s;
  }
  const double size = font != nullptr ? font->size : -1;
  double w = 0, h = 0, h0 = 0;
  const TextSurface surface{table, context, work, workBytes};
  if (!MeasureFormulaLabel(text, length, size, surface, &w, &h)) return 0;
  // Half the height of a "0" is added as spacing, so heights 30 and 20 give 40. This layout may
  // reuse the whole scratch area, because the label's own sizes are already stored.
  if (!widthWanted) MeasureFormula("0", 1, true, size, surface, nullptr, &h0);
  if (font != nullptr) ResetFont(table, context);
  return widthWanted ? w : h + 0.5 * h0;
}

bool IsFormulaLabel(const char* text, int32_t length) { return IsFormulaText(text, length); }

double RichTextWidth(const char* text, int32_t length, const RichTextLook& look,
                     const TextSurface& surface) {
  const DrawingFunctionTable* table = surface.table;
  if (table == nullptr) return 0;
  const FontRecord* font = look.font;
  double width = 0;
  if (!look.formula) {
    // Plain text without a measuring slot has width 0, whereas the formula path would go on with
    // the adapter's fixed boxes.
    if (table->measureText == nullptr) return 0;
    if (font != nullptr) SelectFontRecord(*font, false, table, surface.context);
    table->measureText(text, length, &width, nullptr, nullptr, nullptr, surface.context);
  } else {
    // A failed conversion measures nothing: the width stays 0.
    (void)MeasureFormulaLabel(text, length, font != nullptr ? font->size : -1, surface, &width,
                              nullptr);
  }
  if (font != nullptr) ResetFont(table, surface.context);
  return width;
}

void DrawRichText(const AnchoredText& label, const RichTextLook& look, const TextSurface& surface) {
  const DrawingFunctionTable* table = surface.table;
  void* context = surface.context;
  const FontRecord* font = look.font;
  if (table == nullptr) return;
  if (!look.formula) {
    if (table->drawString == nullptr) return;
    if (font != nullptr) SelectFontRecord(*font, look.dim, table, context);
    table->drawString(label.x, label.y, label.text, label.length, label.alignment, nullptr,
                      context);
  } else {
    // Only the text and length of this copy are redirected to converted MathML; the anchor and
    // alignment stay those of the label.
    AnchoredText shown = label;
    void* work = surface.scratch;
    int64_t workBytes = surface.scratchBytes;
    const bool isFormula = IsFormulaText(shown.text, shown.length);
    if (isFormula && shown.text[0] == '$' &&
        !ConvertTexLabel(&shown.text, &shown.length, &work, &workBytes)) {
      return;
    }
    const double size = font != nullptr ? font->size : -1;
    // Gets just the work area left after conversion, since the converted text lies in the same
    // scratch memory and must survive the layout and the draw.
    DrawFormula(shown, {.fontSize = size, .plain = !isFormula, .dim = look.dim},
                {table, context, work, workBytes});
  }
  if (font != nullptr) ResetFont(table, context);
}

}  // namespace kx
