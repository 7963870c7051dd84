// Rich-text labels: the plain path through the drawing table's text slots,
// and the plain-text mode of the formula adapter (one run set in "Times",
// placed about the math axis).
#include "graphics/render/rich_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/figure/subplot_record.h"

namespace kx {

namespace {

constexpr Rgba kOpaqueBlack = {0, 0, 0, 255};

struct FormulaMetrics {
  double bottom = 0, top = 0, width = 0;
};

bool AllIn(const char* text, int32_t length, const char* set, bool upperAndDigits) {
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (upperAndDigits && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) continue;
    if (c == 0 || std::strchr(set, c) == nullptr) return false;
  }
  return true;
}

void SelectFormulaFont(double fontSize, const Rgba& color, const DrawingFunctionTable* table,
                       void* context) {
  if (table->selectFont != nullptr) table->selectFont("Times", fontSize, 0, &color, context);
}

void ResetFormulaFont(const DrawingFunctionTable* table, void* context) {
  if (table->selectFont != nullptr) table->selectFont(nullptr, 10, 0, nullptr, context);
}

// The measure callback of the formula adapter.
FormulaMetrics FormulaMeasureText(const char* text, int32_t length, double fontSize,
                                  const DrawingFunctionTable* table, void* context) {
  FormulaMetrics m;
  if (table->measureText == nullptr) {
    m.bottom = -5;
    m.top = 20;
    m.width = 10.0 * length;
    return m;
  }
  SelectFormulaFont(fontSize, kOpaqueBlack, table, context);
  double w = 0, s = 0, negDescent = 0, mid = 0;
  table->measureText(text, length, &w, &s, &negDescent, &mid, context);
  ResetFormulaFont(table, context);
  const double base = negDescent - mid;
  m.top = base + (AllIn(text, length, "acegmnopqrsuvwxyz.-:= ", false) ? 0.6 : 0.8) * s;
  m.bottom = AllIn(text, length, "abcdehiklmnorstuvwxz.!?+-*:= ", true) ? base * 0.5 : base;
  m.width = w;
  return m;
}

// The draw-text callback: (x, y) is the math axis in layout coordinates.
void FormulaDrawText(const char* text, int32_t length, const Rgba& color, double x, double y,
                     double fontSize, const DrawingFunctionTable* table, void* context) {
  if (table->drawString == nullptr) return;
  const double deviceY = table->yUp ? y : -y;
  SelectFormulaFont(fontSize, color, table, context);
  if (table->measureText != nullptr) {
    double negDescent = 0, mid = 0;
    table->measureText(text, length, nullptr, nullptr, &negDescent, &mid, context);
    const double s = table->yUp ? 1.0 : -1.0;
    table->drawString(x, deviceY + s * (negDescent - mid), text, length, 0x1 | 0x8, nullptr,
                      context);
  } else {
    table->drawString(x, deviceY, text, length, 0x1, nullptr, context);
  }
  ResetFormulaFont(table, context);
}

double FormulaFontSize(double fontSize, const DrawingFunctionTable* table, void* context) {
  if (fontSize > 0) return fontSize;
  if (table->measureText == nullptr) return 14;
  double s = 0;
  table->measureText("M", 1, nullptr, &s, nullptr, nullptr, context);
  return s / 1.25;
}

bool IsFormulaText(const char* text, int32_t length) {
  return length >= 1 && (text[0] == '$' || text[0] == '<');
}

}  // namespace

void SelectFontRecord(const FontRecord& font, bool dim, const DrawingFunctionTable* table,
                      void* context) {
  if (table == nullptr || table->selectFont == nullptr) return;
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

void MeasureFormula(const char* text, int32_t length, bool plain, double* width, double* height,
                    double fontSize, const DrawingFunctionTable* table, void* context) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (table == nullptr) return;
  const double size = FormulaFontSize(fontSize, table, context);
  // The formula layout proper is not wired in: only plain-text mode lays
  // anything out; a formula fails as an empty layout does.
  if (!plain) return;
  const FormulaMetrics m = FormulaMeasureText(text, length, size, table, context);
  if (width) *width = m.width;
  if (height) *height = 2 * std::max(-m.bottom, m.top);
}

void DrawFormula(int32_t alignment, const char* text, int32_t length, bool plain,
                 const Rgba* color, bool dim, const DrawingFunctionTable* table, void* context,
                 double x, double y, double fontSize) {
  if (table == nullptr) return;
  const double size = FormulaFontSize(fontSize, table, context);
  Rgba c = color != nullptr ? *color : kOpaqueBlack;
  if (dim) c.a = static_cast<uint8_t>(c.a / 2);
  if (!plain) return;
  const FormulaMetrics m = FormulaMeasureText(text, length, size, table, context);
  double rootX = x;
  if (alignment & 0x1) {
  } else if (alignment & 0x2) {
    rootX = x - m.width;
  } else {
    rootX = x - m.width / 2;
  }
  double rootY = table->yUp ? y : -y;
  if (alignment & 0x4) {
    rootY -= m.top;
  } else if (alignment & 0x8) {
    rootY -= m.bottom;
  }
  FormulaDrawText(text, length, c, rootX, rootY, size, table, context);
}

double MeasureRichText(const uint8_t* sp, const FontRecord* font, bool widthWanted,
                       const char* text, int32_t length, void* /*work*/, int64_t /*workBytes*/,
                       const DrawingFunctionTable* table, void* context) {
  if (table == nullptr) return 0;
  const double tickWidth = SpDouble(sp, kSpUnitWidth);
  if ((SpInt(sp, kSpOptions) & kOptMath) == 0) {
    if (table->measureText == nullptr) {
      if (widthWanted) return SpDouble(sp, kSpPlotArea) - SpDouble(sp, kSpRect) + tickWidth;
      return std::fabs(SpDouble(sp, kSpPlotArea + 16) - SpDouble(sp, kSpRect + 16));
    }
    if (font != nullptr) SelectFontRecord(*font, false, table, context);
    double w = 0, s = 0;
    table->measureText(text, length, &w, &s, nullptr, nullptr, context);
    return widthWanted ? w + tickWidth : s;
  }
  const bool formula = IsFormulaText(text, length);
  const double size = font != nullptr ? font->size : -1;
  double w = 0, h = 0, h0 = 0;
  MeasureFormula(text, length, !formula, &w, &h, size, table, context);
  if (!widthWanted) MeasureFormula("0", 1, true, nullptr, &h0, size, table, context);
  if (font != nullptr) ResetFont(table, context);
  return widthWanted ? w : h + 0.5 * h0;
}

void DrawRichText(int32_t alignment, const FontRecord* font, bool formula, bool dim,
                  const char* text, int32_t length, void* /*work*/, int64_t /*workBytes*/,
                  const DrawingFunctionTable* table, void* context, double x, double y) {
  if (table == nullptr) return;
  if (!formula) {
    if (table->drawString == nullptr) return;
    if (font != nullptr) SelectFontRecord(*font, dim, table, context);
    table->drawString(x, y, text, length, alignment, nullptr, context);
  } else {
    const double size = font != nullptr ? font->size : -1;
    DrawFormula(alignment, text, length, !IsFormulaText(text, length), nullptr, dim, table,
                context, x, y, size);
  }
  if (font != nullptr) ResetFont(table, context);
}

}  // namespace kx
