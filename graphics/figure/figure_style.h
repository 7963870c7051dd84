// Figure styles: the 624-byte FigureStyle (ten style records, six fonts,
// the plot margins) stored in the framework header (the default), in each
// window record and in subplot-style records (code 77) of display lists;
// the built-in template; the builtins defaultstyle, figurestyle,
// subplotstyle and fontset.
//
// A FigureStyle is bytes wherever it lives; its parts are read and written
// through the record Load/Store functions. Handlers never keep an address
// of a style across a push: the style's place is found again from the
// header when needed.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/style_records.h"

namespace kx {

enum FigureStyleKeyKind : int { kKeyStyle, kKeyFont, kKeyLayout };

struct FigureStyleKey {
  const char* name;
  int32_t offset;
  FigureStyleKeyKind kind;
};
// The 17 keys in their order: draw .. scaleoverview, titlefont ..
// controlfont, plotmargin.
extern const FigureStyleKey kFigureStyleKeys[17];

// Fills 624 bytes with the built-in default figure style.
void StoreFigureStyleTemplate(uint8_t* style);

// The body of the three style builtins on the style at `style`: key, then
// the value (style string or structure, font structure, layout structure,
// or named arguments). Pushes the result by nargout; the inputs are
// removed.
Status ApplyFigureStyle(InterpreterContext* ctx, int nargin, int nargout, uint8_t* style);

// subplotstyle on the open display list: edits the last record 77 of the
// current subplot's section, or appends one holding the window's style.
Status ApplySubplotStyle(InterpreterContext* ctx, int nargin, int nargout);

Status defaultstyle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status figurestyle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status subplotstyle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status fontset(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
