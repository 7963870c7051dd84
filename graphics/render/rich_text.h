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

void DrawRichText(int32_t alignment, const FontRecord* font, bool formula, bool dim,
                  const char* text, int32_t length, void* work, int64_t workBytes,
                  const DrawingFunctionTable* table, void* context, double x, double y);

// Width and height of a formula (0 x 0 when its layout fails). A font size
// of 0 or less: the current font's "M" spacing / 1.25 (14 unmeasured).
void MeasureFormula(const char* text, int32_t length, bool plain, double* width, double* height,
                    double fontSize, void* work, int64_t workBytes,
                    const DrawingFunctionTable* table, void* context);
void DrawFormula(int32_t alignment, const char* text, int32_t length, bool plain,
                 const Rgba* color, bool dim, bool layoutDisplay, void* work, int64_t workBytes,
                 const DrawingFunctionTable* table, void* context, double x, double y,
                 double fontSize);

}  // namespace kx
