// Labels as plain text or formulas: the measuring and drawing that every
// label drawer of the figure uses, and the formula text adapter's text
// callbacks in plain-text mode.
//
// Formulas (texts starting with "$" (TeX) or "<" (MathML) while the
// subplot's math option is on) are laid out by the formula engine in
// "Times" at the label font's size, in memory of the caller's work area; a
// plain text with the math option is laid out as one run. A layout that
// fails (a bad formula, too little work area) draws nothing.
#pragma once

#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Selects the font record (empty name: none; 0x40: no colour), with its
// alpha halved when dim. No slot: nothing.
void SelectFontRecord(const FontRecord& font, bool dim, const DrawingFunctionTable* table,
                      void* context);
// Selects the back end's default font (no name, size 0, flags 0, no colour).
void ResetFont(const DrawingFunctionTable* table, void* context);

// Width (widthWanted) or height of the label in pixels.
double MeasureRichText(const uint8_t* sp, const FontRecord* font, bool widthWanted,
                       const char* text, int32_t length, void* work, int64_t workBytes,
                       const DrawingFunctionTable* table, void* context);

// Where labels and ticks are drawn: the drawing table with its context,
// and the scratch memory in which texts are measured and formulas laid out.
struct TextSurface {
  const DrawingFunctionTable* table;
  void* context;
  void* scratch;
  int64_t scratchBytes;
};

// A label's bytes at the point (x, y), placed by the alignment bits of the
// drawing table's drawString.
struct AnchoredText {
  const char* text;
  int32_t length;
  double x;
  double y;
  int32_t alignment;
};

struct RichTextLook {
  const FontRecord* font = nullptr;  // null: the font in force
  bool formula = false;              // the subplot's math option: through the formula engine
  bool dim = false;                  // alpha halved
};

void DrawRichText(const AnchoredText& label, const RichTextLook& look, const TextSurface& surface);
// The width DrawRichText takes for a label (0 when a formula's layout fails).
double RichTextWidth(const char* text, int32_t length, const RichTextLook& look,
                     const TextSurface& surface);
// Whether the math option lays a label out as a formula (TeX or MathML)
// rather than as a plain run.
bool IsFormulaLabel(const char* text, int32_t length);

// A font size of 0 or less: the current font's "M" spacing / 1.25 (14
// unmeasured).
struct FormulaLook {
  double fontSize = 0;
  const Rgba* color = nullptr;  // null: opaque black
  bool plain = false;           // a plain text laid out as one run
  bool dim = false;             // alpha halved
  bool layoutDisplay = false;   // the formula engine's layout display
};

// Width and height of a formula (0 x 0 when its layout fails); either
// output may be null.
void MeasureFormula(const char* text, int32_t length, bool plain, double fontSize,
                    const TextSurface& surface, double* width, double* height);
void DrawFormula(const AnchoredText& label, const FormulaLook& look, const TextSurface& surface);

}  // namespace kx
