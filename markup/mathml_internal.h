// What the layout, box, drawing and shape files of the formula engine share;
// not for use outside markup/mathml_*.cpp.
#pragma once

#include <cstdint>

#include "markup/mathml_layout.h"

namespace kx::mathml {

// Em of a script level: `em` at level 0, `scriptEm` above.
double EmOfLevel(const MathMLContext* context, int32_t level);

// Memory through the context's allocator; a failure is remembered in the
// tree (when there is one), so that the layout reports kXmlMemoryError.
void* Allocate(MathMLContext* context, size_t bytes);
void Release(MathMLContext* context, void* memory);

// A text in the form the callbacks take: UTF-8 (a copy from the allocator)
// or the 16-bit units themselves.
struct CallbackText {
  const void* text;
  int32_t length;
  void* copy;
};
bool MakeCallbackText(MathMLContext* context, const char16_t* units, int32_t n,
                      CallbackText* out);
void DropCallbackText(MathMLContext* context, CallbackText* text);

// Measures an ASCII text (such as "M") at a level.
void MeasureAscii(MathMLContext* context, const char* text, int32_t level, bool italic, bool bold,
                  MathMLBox* box);

// Token texts: blanks (and for drawing the invisible operators) trimmed at
// both ends; in an mo a lone "-" reads U+2212 and a lone "'" U+2032.
void TrimToken(const char16_t** text, int32_t* length, bool invisibleOperators);
char16_t OperatorCharacter(const char16_t* text, int32_t length);
int32_t CodePointCount(const char16_t* text, int32_t length);
// Italic and bold of a token element from its kind, text and mathvariant.
struct TokenFace {
  bool italic;
  bool bold;
};
TokenFace TokenStyle(const MathMLNode& node, int32_t codePoints);

bool IsFenceCharacter(char16_t c, int32_t stretchy);
bool IsStretchyAccent(char16_t c);
bool IsThinAccent(char16_t c);
bool IsLargeOperator(char16_t c);

// Element code of a name, and the layout's end-element callback.
int32_t ElementCode(const char16_t* name, int32_t length);
bool MathMLEndElement(const char16_t* name, int32_t nameLength, bool isEmpty, void* userData);
void RowLayout(MathMLTree* tree, int32_t node);
void TableLayout(MathMLTree* tree, int32_t node, int32_t leftMask, int32_t rightMask);
void ShiftChildren(MathMLTree* tree, int32_t node, double dx, double dy);

// Constructed shapes of the draw pass (mathml_shapes.cpp); each returns
// the drawing callbacks' verdict.
struct ShapeStyle {
  int32_t weight;
  const uint8_t* colour;  // null: the default colour
  double em;              // em of the element's level
};
double StrokeThickness(double em, double extent);
bool DrawFence(MathMLContext* context, const ShapeStyle& style, char16_t c, double x0, double x1,
               double bottom, double top);
bool DrawAccent(MathMLContext* context, const ShapeStyle& style, char16_t c, double x0, double x1,
                double y);
bool DrawLargeOperator(MathMLContext* context, const ShapeStyle& style, char16_t c,
                       int32_t level, double x0, double x1, double bottom, double top);
bool DrawRadical(MathMLContext* context, const ShapeStyle& style, double x, double width,
                 double y, double bottom, double top);
bool DrawPolyline(MathMLContext* context, const ShapeStyle& style, const double* xs,
                  const double* ys, int32_t count, bool filled);

}  // namespace kx::mathml
