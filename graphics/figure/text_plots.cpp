// text and math. Texts are stored as UTF-8 bytes packed 8 to a double,
// their padding zero.
#include "graphics/figure/text_plots.h"

#include <algorithm>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "markup/tex_convert.h"
#include "markup/tex_reader.h"

namespace kx {

namespace {

// Both builtins hand their arguments to BuildText, which takes the optional ones (item id, debug,
// font options, font, alignment) off the top of the stack and shrinks nargin as it goes, so that
// the count left over tells which form was called. The text, sent through ConvertFormulaText for a
// formula, and its coordinates are read next. Space for the complete group of records is checked
// before the first one is written into the PlotTarget, and the inputs are popped last, after their
// bytes have been copied.
constexpr uint32_t kBlackWord = 4278190080u;  // opaque black as an Rgba word

// Red lands in the lowest byte and alpha in the highest: {255, 0, 0, 255} gives 0xFF0000FF. A
// 32-bit word is stored exactly in the double of a record.
uint32_t RgbaWord(const Rgba& c) {
  return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24;
}

// TextAlignFlags from a text of at most two of l, r, t, b, c.
Status ReadAlignment(InterpreterContext* ctx, int position, int32_t* flags) {
  char text[4] = {};
  int32_t length = 0;
  if (!IsCharArg(ctx, position) || GetStringArgToBuffer(ctx, position, text, 3, &length) != 0 ||
      length > 2) {
    return kErrWrongType;
  }
  *flags = 0;
  for (int32_t i = 0; i < length; ++i) {
    // Setting bit 0x20 folds capital letters to small ones, so "RT" and "rt" both give 0x2 | 0x4 =
    // 6. A "c" adds no flag, which makes "c" the same as an empty text.
    switch (text[i] | 0x20) {
      case 'l': *flags |= 0x1; break;
      case 'r': *flags |= 0x2; break;
      case 't': *flags |= 0x4; break;
      case 'b': *flags |= 0x8; break;
      case 'c': break;
      default: return kErrWrongType;
    }
  }
  return kOk;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A formula in TeX (its first non-blank character "$") is converted to
// MathML in display-math mode, in the free data space above the stack: on
// success *bytes and *n name the UTF-8 MathML there, valid until the next
// push.
Status ConvertFormulaText(InterpreterContext* ctx, uint8_t** bytes, int32_t* n) {
  int32_t i = 0;
  while (i < *n && IsBlank((*bytes)[i])) ++i;
  // Text without a leading "$", and text that is empty or all blank, passes through unchanged. The
  // blanks are skipped for this test alone; the converter still receives them.
  if (i >= *n || (*bytes)[i] != '$') return kOk;
  int64_t freeBytes = 0;
  double* freeStart = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &freeStart);
  // The converter counts its room in 32-bit words, hence the division by 4: 4096 free bytes are
  // 1024 words. The cap keeps the later cast to int32_t from overflowing.
  const int64_t words = std::min<int64_t>(freeBytes / 4, INT32_MAX);
  TexWorkArea work;
  if (TexToMathML(&work, reinterpret_cast<uint32_t*>(freeStart), *bytes, *n, TexDecodeUtf8,
                  TexWriteElement, nullptr, kTexDisplayMathOptions, static_cast<int32_t>(words)) != 0) {
    return RaiseErrorWithIdentifier(ctx, "tex:mathml", -1, "Cannot convert from TeX to MathML",
                                    -1);
  }
  const char* text = nullptr;
  int32_t length = 0;
  if (TexOutputToUtf8(&work, &text, &length) != 0) {
    return RaiseErrorWithIdentifier(ctx, "tex:mathml", -1,
                                    "Cannot get MathML from TeX conversion", -1);
  }
  *bytes = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
  *n = length;
  return kOk;
}

// The forms told apart by the final nargin are t (1), x, y, t (3) and x, y, z, t (4). A formula
// differs from a text in taking debug, in its conversion to MathML and in carrying size and color
// in its own record.
Status BuildText(InterpreterContext* ctx, int nargin, PlotTarget* t, bool formula) {
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  double id = -1;
  status = TakeItemIdArg(ctx, &nargin, &id);
  if (status != 0) return status;
  bool debug = false;
  if (formula) {
    const KeyId key = LookupKey(ctx, "debug", -1);
    if (key != 0 && FindNamedArg(ctx, nargin, key) >= 0) {
      status = TakeNamedBooleanArg(ctx, &nargin, key, &debug);
      if (status != 0) return status;
    }
  }
  if (nargin >= 2) {
    status = GetOptionSetArg(ctx, &nargin, -1, true, kFontsetOptionTable);
    if (status != 0) return status;
  }
  // Each named argument that the called form understands has been taken by now, so one that is
  // left is an error.
  if (CountNamedArgs(ctx, nargin) > 0) return kErrUnknownNamedArg;
  // At most text(x, y, z, t, align) followed by a font.
  if (nargin > 6) return kErrTooManyArgin;
  // The text: the first input with one or two inputs, else the third (the
  // fourth in the 3-D form).
  int textIndex = nargin <= 2 ? 0 : 2;
  // Four inputs are ambiguous between x, y, z, t and x, y, t followed by an alignment or font; a
  // third input that is not a text must be z. This is settled before the font and alignment are
  // popped.
  if (nargin >= 4 && !ArgsOf(ctx, nargin).IsChar(2)) textIndex = 3;
  if (nargin < 1) return kErrTooFewArgin;
  bool hasFont = false;
  FontRecord font{};
  // Requiring two inputs keeps a lone argument from being taken as a font: it has to be the text.
  if (nargin >= 2 &&
      (IsStructArg(ctx, 0) || IsNullArg(ctx, 0) ||
       (IsPlainDouble(ArgDescriptor(ctx, 0).flags) && ArgDescriptor(ctx, 0).cells == 0))) {
    // [] stands for a font of the option defaults.
    if (!IsStructArg(ctx, 0)) {
      // One value is popped and one pushed, so nargin stays right and ParseFontArgument finds a
      // struct in either case.
      PopValues(ctx, 1);
      status = PushEmptyStruct(ctx);
      if (status != 0) return status;
    }
    status = ParseFontArgument(ctx, &font);
    if (status != 0) return status;
    PopValues(ctx, 1);
    --nargin;
    hasFont = true;
  }
  if (nargin == 2 || nargin > 5) return kErrTooManyArgin;
  const bool threeD = textIndex == 3;
  const bool positioned = nargin >= 3;
  int32_t align = 0;
  // The alignment is on top of the stack once the font is gone, as the one input beyond x, y, t or
  // x, y, z, t.
  if (nargin >= (threeD ? 5 : 4)) {
    status = ReadAlignment(ctx, 0, &align);
    if (status != 0) return status;
    PopValues(ctx, 1);
    --nargin;
  }
  // The count must now fit its form exactly. text(x, y, t, align, font) goes from 5 to 4 to 3 and
  // passes; five inputs with a text third and no font end at 4 and fail.
  if (nargin != (positioned ? (threeD ? 4 : 3) : 1)) return kErrTooManyArgin;
  const int textPosition = ArgsOf(ctx, nargin).At(textIndex);
  if (!IsCharArg(ctx, textPosition)) return kErrWrongArgType;
  uint8_t* bytes = nullptr;
  int32_t n = 0;
  status = GetNativeStringArg(ctx, textPosition, false, &bytes, &n);
  if (status != 0) return status;
  if (formula) {
    status = ConvertFormulaText(ctx, &bytes, &n);
    if (status != 0) return status;
  }
  double pos[3] = {};
  const Args args = ArgsOf(ctx, nargin);
  for (int j = 0; positioned && j < (threeD ? 3 : 2); ++j) {
    status = args.RealScalar(j, &pos[j]);
    if (status != 0) return status;
  }
  // Sizes: the font records around a text, then the text record.
  const int32_t nameLength = static_cast<int32_t>(strnlen(font.name, kFontNameBytes - 1));
  const bool fontRecords = hasFont && !formula;
  // Two headers are counted because the closing kDlFontReset record is a header without payload.
  const int64_t fontDoubles =
      fontRecords ? 2 * kRecordHeaderDoubles + FontRecordDoubles(nameLength) : 0;
  // An 11-byte text without position needs 1 double for its length and 2 for its bytes, 3 in all.
  const int64_t payload =
      (positioned ? kTextAlignment + 1 : 0) + (formula ? 3 : 0) + 1 + PackedTextDoubles(n);
  const int64_t freeBytes = (int64_t{t->capacity} - t->used) * 8;
  // Nothing has been written yet, so an overflow leaves the target as it was. With 100 doubles
  // (800 bytes) free, a text of 720 bytes or more is refused by the first test.
  if (int64_t{n} >= freeBytes - 80 || !RecordsFit(t, fontDoubles + kRecordHeaderDoubles + payload)) {
    return kKxPlotOverflow;
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  if (fontRecords) {
    const int32_t at =
        BeginRecord(t, kDlFont, -1, -1, static_cast<int32_t>(FontRecordDoubles(nameLength)));
    double* p = t->data + at + kRecordHeaderDoubles;
    p[kFontRecordSize] = font.size;
    p[kFontRecordFlags] = font.flags;
    p[kFontRecordColor] = RgbaWord(font.color);
    PackTextBytes(p + kFontRecordName, reinterpret_cast<const uint8_t*>(font.name), nameLength + 1);
  }
  const int32_t code = !positioned ? kDlText
                       : threeD    ? (formula ? kDlFormula3D : kDlText3D)
                                   : (formula ? kDlFormula2D : kDlText2D);
  const int32_t at = BeginRecord(t, code, id, -1, static_cast<int32_t>(payload));
  double* p = t->data + at + kRecordHeaderDoubles;
  if (positioned) {
    p[kTextX] = pos[0];
    p[kTextY] = pos[1];
    p[kTextZ] = threeD ? pos[2] : 0;
    p[kTextAlignment] = align;
    p += kTextAlignment + 1;
    uint8_t* sp = t->sp;
    if (threeD) {
      // A 3-D text makes its subplot 3-D. The automatic scale is extended by the anchor point
      // alone, not by the extent of the text.
      WriteField(sp, kSp3D, 1);
      ExtendAutoScale(sp, &pos[0], &pos[1], &pos[2], 1);
    } else {
      ExtendAutoScale(sp, &pos[0], &pos[1], nullptr, 1);
    }
  }
  if (formula) {
    // Without a font the size is stored as 0 and the color as opaque black.
    p[0] = hasFont ? font.size : 0;
    p[1] = hasFont ? RgbaWord(font.color) : kBlackWord;
    p[2] = debug ? 1 : 0;
    p += 3;
  }
  // The byte count is needed because the zero padding of the last double does not show where the
  // text ends.
  p[0] = n;
  PackTextBytes(p + 1, bytes, n);
  if (fontRecords) BeginRecord(t, kDlFontReset, -1, -1, 0);
  PopValues(ctx, nargin);
  return kOk;
}

// RunPlotBuilder's callback has no parameter for the formula flag, so one wrapper fixes it for
// each builtin.
Status BuildPlainText(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildText(ctx, nargin, t, false);
}
Status BuildFormula(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildText(ctx, nargin, t, true);
}

}  // namespace

Status text(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildPlainText);
}

Status math(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildFormula);
}

}  // namespace kx
