// Plot styles and colours: the default style, style strings ('r-', 'bo,g:',
// 'h(ff000080)'), colour names and colour values, style, font and layout
// structures and the conversions back to structures, and the builtin
// plotset.
//
// The readers take their values from the interpreter's stack and leave it
// as they found it unless they say otherwise; a parse error leaves the
// record being filled partly changed (callers discard it). Nothing here
// keeps a pointer into the stacks across a push.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Option tables of style, font and layout structures (field names and the
// defaults plotset and fontset fill in).
extern const OptionDescriptor kPlotsetOptionTable[];
extern const OptionDescriptor kFontsetOptionTable[];
extern const OptionDescriptor kLayoutOptionTable[];

// Rows of the name tables of the LineStyle and Marker fields.
struct StyleCodeName {
  const char* name;
  char code;
};
extern const StyleCodeName kLineStyleNameTable[];
extern const StyleCodeName kMarkerNameTable[];

// The colours that area and bar builders give successive series.
extern const Rgba kPlotColorCycle[7];

void InitDefaultStyle(StyleRecord* style);

// With element -1 counts the elements of a style string into *count; with
// element >= 0 applies that element to *style. 0 or 109.
Status ParseStyleString(const char* text, int32_t length, int32_t element, int32_t* count,
                        StyleRecord* style);

// The base (or the default style) with element index modulo the element
// count applied; an empty text gives the base unchanged.
Status ParseStyleElement(const char* text, int32_t length, int32_t index, const StyleRecord* base,
                         StyleRecord* style);

// A colour name or a hexadecimal colour (#rgb, #rgba, #rrggbb, #rrggbbaa);
// length -1: zero-terminated.
bool ParseColorName(const char* text, int32_t length, Rgba* color);

// Reads the top value as a colour and pops it. *given is false for '' and
// empty arrays. Unknown names raise "kx:colorname"; vectors of 2 or more
// than 4 elements give 21; other values 46.
Status ParseColorArgument(InterpreterContext* ctx, Rgba* color, bool* given);

// Replaces the argument at position by a block of StyleRecords, one per
// style element or structure element, each from the base (or the default
// style). *styles points into that block (valid until the next push or pop
// below it) and *count gives their number.
Status ParseStyleArgument(InterpreterContext* ctx, int position, const StyleRecord* base,
                          StyleRecord** styles, int32_t* count);

bool IsStyleArgument(InterpreterContext* ctx, int position);

// Applies the fields of the style structure at structPosition over each of
// the count StyleRecords of the block at blockPosition (a text style with
// named style options after it). The block does not move; *styles is set
// to its data again.
Status OverlayStyleStructure(InterpreterContext* ctx, int structPosition, int blockPosition,
                             int32_t count, StyleRecord** styles);

// Applies the fields of the style structure at structPosition over one
// StyleRecord outside the stack.
Status OverlayStyleOptions(InterpreterContext* ctx, int structPosition, StyleRecord* s);

// Whether named style options were gathered into a style structure after
// the last input (position 0) while a style text stands at textPosition.
bool HasNamedStyleOptions(InterpreterContext* ctx, int nargin, int textPosition);

// Merges the named style arguments among the inputs into the style
// structure there, or gathers them into a new one; adjusts *nargin.
Status CollectStyleArguments(InterpreterContext* ctx, int* nargin);

// Field readers over the structure on top of the stack (element from 1).
// 0, 39 when the field is absent, or the reader's error; the outputs keep
// their values when the field is absent or empty.
Status ReadStyleCodeField(InterpreterContext* ctx, const char* field, int32_t element,
                          const StyleCodeName* table, char* code, bool* given);
Status ReadBooleanField(InterpreterContext* ctx, const char* field, int32_t element, bool* value);
Status ReadRealField(InterpreterContext* ctx, const char* field, int32_t element, double* value);
Status ReadColorField(InterpreterContext* ctx, const char* field, int32_t element, Rgba* color,
                      bool* given);

// From the font or layout structure on top of the stack (left in place).
Status ParseFontArgument(InterpreterContext* ctx, FontRecord* font);
Status ParseLayoutArgument(LayoutRecord* layout, InterpreterContext* ctx);

// Push a new structure holding the record's fields.
Status StyleRecordToStructure(InterpreterContext* ctx, const StyleRecord& style);
Status FontRecordToStructure(InterpreterContext* ctx, const FontRecord& font);
Status LayoutRecordToStructure(InterpreterContext* ctx, const LayoutRecord& layout);

// Append one field to the structure on top of the stack.
Status PushBooleanField(InterpreterContext* ctx, const char* field, bool value);
Status PushTextField(InterpreterContext* ctx, const char* field, const char* text, int32_t length);
Status PushRealField(InterpreterContext* ctx, const char* field, double value);
Status PushColorField(InterpreterContext* ctx, const char* field, const Rgba& color);

// plotset(name, value, ...) and plotset(style, name, value, ...).
Status plotset(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
