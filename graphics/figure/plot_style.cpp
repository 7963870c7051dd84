// Plot styles and colours: tables, style strings, colour values, style,
// font and layout structures in both directions, plotset.
//
// Every reader that pushes a field's value pops it again before it returns,
// whatever the outcome, so the caller's stack is as it was.
#include "graphics/figure/plot_style.h"

#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

// Builds one row of an option table. Of the row's four default numbers the first alone can be set
// and the others are zero; hidden stays 0 unless a row asks for it, as Outline does in the font
// table.
constexpr OptionDescriptor Option(const char* name, OptionType type, double d0 = 0,
                                  uint8_t hidden = 0) {
  return OptionDescriptor{name, type, hidden, {d0, 0, 0, 0}};
}

// Closing row of the option tables. They are handed on as a bare pointer with no row count, as in
// the FindOption call below, so a table without this row would have no marked end.
constexpr OptionDescriptor kOptionTableEnd = {"", kOptionEnd, 0, {0, 0, 0, 0}};

}  // namespace

// These names do two jobs: plotset accepts them, and IsStyleArgument takes a structure for a style
// only when all its field names are found here. A new name therefore widens what counts as a style
// argument, and it has no effect on a StyleRecord until ReadStyleFields reads it, since that
// function spells its field names out itself.
const OptionDescriptor kPlotsetOptionTable[] = {
    Option("ArrowEnd", kOptionLogical),
    Option("ArrowStart", kOptionLogical),
    Option("Color", kOptionEmpty),
    Option("Fill", kOptionLogical),
    Option("FillColor", kOptionEmpty),
    Option("LineStyle", kOptionChars0),
    Option("LineWidth", kOptionEmpty),
    Option("Marker", kOptionChars0),
    Option("MarkerEdgeColor", kOptionEmpty),
    Option("MarkerFaceColor", kOptionEmpty),
    Option("Size", kOptionEmpty),
    Option("Stairs", kOptionLogical),
    Option("Stems", kOptionLogical),
    kOptionTableEnd,
};

// ParseFontArgument and FontRecordToStructure spell these field names out themselves, so a renamed
// row has to be renamed in both of them as well.
const OptionDescriptor kFontsetOptionTable[] = {
    Option("Font", kOptionChars0),
    Option("Size", kOptionEmpty),
    Option("Bold", kOptionLogical),
    Option("Italic", kOptionLogical),
    Option("Underline", kOptionLogical),
    Option("Outline", kOptionLogical, 0, 1),
    Option("Color", kOptionEmpty),
    kOptionTableEnd,
};

// The order of the first six rows is fixed: ParseLayoutArgument and LayoutRecordToStructure walk
// them by index next to their own lists of left, right, top, bottom and the two label sizes. The
// defaults are repeated in ParseLayoutArgument (4, 1, 1.5, 1.5, 0, 0), so a change here must be
// made there too.
const OptionDescriptor kLayoutOptionTable[] = {
    Option("Left", kOptionReal, 4),
    Option("Right", kOptionReal, 1),
    Option("Top", kOptionReal, 1.5),
    Option("Bottom", kOptionReal, 1.5),
    Option("CenteredLabelWidth", kOptionReal, 0),
    Option("CenteredLabelHeight", kOptionReal, 0),
    Option("FixedControlVPos", kOptionLogical),
    kOptionTableEnd,
};

// 'n' and 'd' are the codes that StyleRecordToStructure writes for the
// grid's line style and the diamond marker: they read back as themselves.
const StyleCodeName kLineStyleNameTable[] = {
    {"", 0}, {" ", 0}, {"_", '_'}, {"-", '-'}, {":", ':'}, {"!", '!'}, {"n", 'n'}, {nullptr, 0},
};

// Several spellings may share a code: "<>" and "d" both give 'd', "[" and "[]" both give '['. The
// search in ReadStyleCodeField stops at the null name, not at the empty one in the first row.
const StyleCodeName kMarkerNameTable[] = {
    {"", 0},    {".", '.'}, {"o", 'o'},  {"x", 'x'},  {"+", '+'}, {"*", '*'},
    {"^", '^'}, {"v", 'v'}, {"<", '<'},  {">", '>'},  {"<>", 'd'}, {"[", '['},
    {"[]", '['}, {"d", 'd'}, {nullptr, 0},
};

const Rgba kPlotColorCycle[7] = {
    {0, 0, 255, 255}, {255, 0, 0, 255},   {0, 128, 0, 255},   {255, 255, 0, 255},
    {0, 0, 0, 255},   {0, 255, 255, 255}, {255, 0, 255, 255},
};

namespace {

struct ColorName {
  const char* name;
  Rgba color;
};

// Names are kept in lower case because ParseColorName folds only the text it is given. Order
// matters where two names share a colour: PushColorField writes the first match, so 0,255,255
// comes back as "cyan" rather than "aqua", and 128,128,128 as "gray" rather than "grey".
const ColorName kColorNameTable[] = {
    {"black", {0, 0, 0, 255}},       {"blue", {0, 0, 255, 255}},
    {"green", {0, 128, 0, 255}},     {"cyan", {0, 255, 255, 255}},
    {"red", {255, 0, 0, 255}},       {"magenta", {255, 0, 255, 255}},
    {"yellow", {255, 255, 0, 255}},  {"white", {255, 255, 255, 255}},
    {"aqua", {0, 255, 255, 255}},    {"fuchsia", {255, 0, 255, 255}},
    {"gray", {128, 128, 128, 255}},  {"lime", {0, 255, 0, 255}},
    {"maroon", {128, 0, 0, 255}},    {"navy", {0, 0, 128, 255}},
    {"olive", {128, 128, 0, 255}},   {"orange", {255, 165, 0, 255}},
    {"purple", {128, 0, 128, 255}},  {"silver", {192, 192, 192, 255}},
    {"teal", {0, 128, 128, 255}},    {"grey", {128, 128, 128, 255}},
    {"darkgray", {169, 169, 169, 255}}, {"darkgrey", {169, 169, 169, 255}},
    {"darkgreen", {0, 64, 0, 255}},
};

constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};

// --- style strings ------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Colour from 3, 4, 6 or 8 hexadecimal digits; false for other counts or a
// character that is not a digit.
bool ParseHexColor(const char* digits, int32_t count, Rgba* color) {
  // Eight slots are enough: the loop stops at eight digits, and a longer count is then refused by
  // the switch because it matches no case.
  int v[8];
  for (int32_t i = 0; i < count && i < 8; ++i) {
    v[i] = HexDigit(digits[i]);
    if (v[i] < 0) return false;
  }
  switch (count) {
    // One digit stands for a doubled pair, which is what the factor 17 does: f gives 15 x 17 = 255
    // and 8 gives 8 x 17 = 136, so "f80" becomes 255, 136, 0. A fourth digit is the alpha; without
    // it the colour is opaque.
    case 3:
    case 4:
      *color = Rgba{static_cast<uint8_t>(v[0] * 17), static_cast<uint8_t>(v[1] * 17),
                    static_cast<uint8_t>(v[2] * 17),
                    static_cast<uint8_t>(count == 4 ? v[3] * 17 : 255)};
      return true;
    // Two digits make each byte, the high one first: "ff8000" gives 15 x 16 + 15 = 255, 8 x 16 + 0
    // = 128 and 0. Digits seven and eight, when there, are the alpha.
    case 6:
    case 8:
      *color = Rgba{static_cast<uint8_t>(v[0] * 16 + v[1]), static_cast<uint8_t>(v[2] * 16 + v[3]),
                    static_cast<uint8_t>(v[4] * 16 + v[5]),
                    static_cast<uint8_t>(count == 8 ? v[6] * 16 + v[7] : 255)};
      return true;
    default:
      return false;
  }
}

// Setting bit 0x20 folds upper case to lower, so 'R' and 'r' give the same red. The case itself is
// not lost: ReadColorToken turns it into the thick flag. For other characters *color is left
// untouched.
bool LetterColor(char c, Rgba* color) {
  switch (c | 0x20) {
    case 'b': *color = {0, 0, 255, 255}; return true;
    case 'c': *color = {0, 255, 255, 255}; return true;
    case 'g': *color = {0, 128, 0, 255}; return true;
    case 'k': *color = {0, 0, 0, 255}; return true;
    case 'm': *color = {255, 0, 255, 255}; return true;
    case 'r': *color = {255, 0, 0, 255}; return true;
    case 'w': *color = {255, 255, 255, 255}; return true;
    case 'y': *color = {255, 255, 0, 255}; return true;
    default: return false;
  }
}

// No character accepted here is also in the set of IsStyleCharacter, so the first character of a
// token settles which kind it is. A new colour letter must keep the two sets apart.
bool IsColorStart(char c) {
  Rgba unused;
  return c == 'h' || c == 'H' || LetterColor(c, &unused);
}

bool IsStyleCharacter(char c) {
  // strchr also finds the terminating zero of its search string, so a zero character in the text
  // would pass as a style character without the second test.
  return std::strchr(" !-:_n*+.<[^ovxAafst", c) != nullptr && c != 0;
}

// One element of a style string: at most one colour and one other character.
struct StyleElement {
  bool hasColor = false;
  Rgba color = kBlack;
  bool thick = false;
  bool hasStyle = false;
  char style = 0;
};

// Reads a colour token at *pos (a letter or an h(...) group).
Status ReadColorToken(const char* text, int32_t length, int32_t* pos, StyleElement* e) {
  const char c = text[*pos];
  e->hasColor = true;
  // Upper case asks for a thick line, for a letter and for an H(...) group alike: "R-" is a thick
  // red solid line, "r-" a plain one.
  e->thick = c >= 'A' && c <= 'Z';
  if (c != 'h' && c != 'H') {
    LetterColor(c, &e->color);
    ++*pos;
    return kOk;
  }
  int32_t p = *pos + 1;
  // An h is valid only with its bracket directly behind it. After this test first marks the first
  // digit, and p runs on to the closing bracket.
  if (p >= length || text[p] != '(') return kErrUnknownOpt;
  const int32_t first = ++p;
  while (p < length && text[p] != ')') ++p;
  // A group that is never closed, has a character that is no hexadecimal digit or has a wrong
  // digit count is an error; "h()" fails too, with zero digits. *pos moves past the bracket only
  // on success.
  if (p >= length || !ParseHexColor(text + first, p - first, &e->color)) return kErrUnknownOpt;
  *pos = p + 1;
  return kOk;
}

Status ReadToken(const char* text, int32_t length, int32_t* pos, StyleElement* e) {
  const char c = text[*pos];
  if (IsColorStart(c)) return ReadColorToken(text, length, pos, e);
  if (!IsStyleCharacter(c)) return kErrUnknownOpt;
  e->hasStyle = true;
  e->style = c;
  ++*pos;
  return kOk;
}

// The next element from *pos; *found false at the end.
Status NextStyleElement(const char* text, int32_t length, int32_t* pos, StyleElement* e,
                        bool* found) {
  *e = StyleElement{};
  // Commas separate elements and a run of them counts as one break, so "r,,g" has two elements. A
  // comma at the very start is an error, while one at the end simply leads to *found being false.
  while (*pos < length && text[*pos] == ',') {
    if (*pos == 0) return kErrUnknownOpt;
    ++*pos;
  }
  *found = *pos < length;
  if (!*found) return kOk;
  const bool colorFirst = IsColorStart(text[*pos]);
  Status status = ReadToken(text, length, pos, e);
  if (status != 0) return status;
  // A second token joins the element only when it is of the other kind, in either order: "r-" and
  // "-r" are one element each, while "rg" is two colours and so two elements. "r-g" splits into
  // "r-" and "g".
  if (*pos < length && text[*pos] != ',' && IsColorStart(text[*pos]) != colorFirst) {
    status = ReadToken(text, length, pos, e);
  }
  return status;
}

// Changes only what the element speaks of, so the base style shows through elsewhere. The flag
// byte is the exception: arrows, 's', 'f' and 't' replace it whole and drop the flags of the base,
// while line and marker characters add to it.
void ApplyStyleElement(const StyleElement& e, StyleRecord* s) {
  const Rgba color = e.hasColor ? e.color : kBlack;
  if (e.hasColor) s->flags &= static_cast<uint8_t>(~kStyleDefaultColor);
  const uint8_t thick = e.thick ? kStyleThick : 0;
  // A colour alone keeps the line and marker as they are and recolours the parts in use: the line,
  // the marker edge if there is a marker, and the fill if the style is filled.
  if (!e.hasStyle) {
    s->color = color;
    if (s->marker != 0) s->markerEdgeColor = color;
    if (s->flags & kStyleFill) s->fillColor = color;
    s->flags |= thick;
  } else {
    switch (e.style) {
      // A blank removes both line and marker; a colour in the same element, as in "r ", changes
      // nothing but the default-colour flag cleared above.
      case ' ':
        s->lineStyle = 0;
        s->marker = 0;
        break;
      case '!':
      case '-':
      case ':':
      case '_':
      case 'n':
        if (e.hasColor) s->color = color;
        s->flags |= thick;
        s->lineStyle = e.style;
        s->marker = 0;
        break;
      case 'A':
      case 'a':
      case 's':
        s->lineStyle = '_';
        if (e.hasColor) s->color = color;
        s->marker = 0;
        s->flags = static_cast<uint8_t>((e.style == 'A' ? 0x18 : e.style == 'a' ? 0x10 : 0x40) | thick);
        break;
      case 'f':
        s->lineStyle = 0;
        s->marker = 0;
        if (e.hasColor) s->color = s->fillColor = color;
        // The default-colour flag is put back by hand when the element names no colour, because
        // this assignment overwrites the whole flag byte.
        s->flags = e.hasColor ? kStyleFill : kStyleFill | kStyleDefaultColor;
        break;
      // Stems need a line for the stem and a marker for its head, so both are set here; the colour
      // goes to the line and to the marker edge.
      case 't':
        s->lineStyle = '_';
        if (e.hasColor) s->color = s->markerEdgeColor = color;
        s->marker = 'o';
        s->flags = static_cast<uint8_t>(kStyleStems | thick);
        break;
      // A marker removes the line, so "ro" draws red circles with no line between them. Only the
      // marker edge takes the colour; the line colour keeps its former value. The character '<' is
      // stored under the diamond's code 'd'.
      default:  // markers
        s->lineStyle = 0;
        if (e.hasColor) s->markerEdgeColor = color;
        s->flags |= thick;
        s->marker = e.style == '<' ? 'd' : e.style;
        break;
    }
  }
  // Runs after the element is applied, so it also catches an 'n' that came from the base: a thick
  // colour on it alone, such as "R", turns the line style into '_'.
  if (e.thick && s->lineStyle == 'n') s->lineStyle = '_';
}

}  // namespace

void InitDefaultStyle(StyleRecord* style) {
  *style = StyleRecord{0, 0, '_', 0, kStyleDefaultColor, 0, kBlack, kBlack, kBlack, kWhite};
}

Status ParseStyleString(const char* text, int32_t length, int32_t element, int32_t* count,
                        StyleRecord* style) {
  // Works in two modes. With element -1 the text is read to its end, which checks all of it, and
  // *count receives the number of elements. With element 0 or more it stops at that one, applies
  // it, and leaves *count and the rest of the text alone.
  int32_t pos = 0;
  int32_t n = 0;
  for (;;) {
    StyleElement e;
    bool found = false;
    const Status status = NextStyleElement(text, length, &pos, &e, &found);
    if (status != 0) return status;
    if (!found) break;
    if (element >= 0 && n == element) {
      if (style != nullptr) ApplyStyleElement(e, style);
      return kOk;
    }
    ++n;
  }
  if (count != nullptr) *count = n;
  return kOk;
}

Status ParseStyleElement(const char* text, int32_t length, int32_t index, const StyleRecord* base,
                         StyleRecord* style) {
  if (base != nullptr) {
    *style = *base;
  } else {
    InitDefaultStyle(style);
  }
  // An empty text is no error: the result is the base style or the default one.
  if (length <= 0) return kOk;
  int32_t count = 0;
  // The counting pass comes first for two reasons: the index is taken modulo the count, and an
  // error anywhere in the text is found even when the wanted element stands before it. With
  // "r,g,b" index 4 gives 4 % 3 = 1, the green element. A text of commas never gets to a division
  // by zero, since it either fails or returns with count 0.
  Status status = ParseStyleString(text, length, -1, &count, nullptr);
  if (status != 0 || count == 0) return status;
  const int32_t element = index >= 0 ? index % count : 0;
  return ParseStyleString(text, length, element, nullptr, style);
}

bool ParseColorName(const char* text, int32_t length, Rgba* color) {
  // A negative length means that the text ends with a zero byte.
  const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  // The lengths include the '#', so 4, 5, 7 and 9 stand for 3, 4, 6 and 8 digits. With another
  // length the text falls through to the name table, where it finds no match.
  if (n > 0 && text[0] == '#' && (n == 4 || n == 5 || n == 7 || n == 9)) {
    return ParseHexColor(text + 1, n - 1, color);
  }
  for (const ColorName& row : kColorNameTable) {
    const int32_t m = static_cast<int32_t>(std::strlen(row.name));
    if (m != n) continue;
    bool same = true;
    for (int32_t i = 0; i < n && same; ++i) {
      const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
      same = a == row.name[i];
    }
    if (same) {
      *color = row.color;
      return true;
    }
  }
  return false;
}

namespace {

constexpr char kColorNameIdentifier[] = "kx:colorname";
constexpr char kColorNameMessage[] = "Unknown color name";

Status RaiseUnknownColorName(InterpreterContext* ctx) {
  return RaiseErrorWithIdentifier(ctx, kColorNameIdentifier, -1, kColorNameMessage, -1);
}

// A colour named by the char array on top.
Status ColorFromText(InterpreterContext* ctx, Rgba* color, bool* given) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  Status status = GetArgDims(ctx, 0, &ndims, dims, &numel);
  if (status != 0) return status;
  // An empty text means that no colour was given and is not an error; ParseColorArgument then
  // leaves the caller's colour as it was.
  if (numel == 0) {
    *given = false;
    return kOk;
  }
  // Sixteen bytes hold the longest table names and "#" with eight digits. A text that cannot be
  // copied into the buffer is reported as an unknown colour name, like any other text that names
  // no colour.
  char name[16];
  int32_t length = 0;
  if (GetStringArgToBuffer(ctx, 0, name, sizeof name, &length) != 0 ||
      !ParseColorName(name, length, color)) {
    return RaiseUnknownColorName(ctx);
  }
  return kOk;
}

// The components of a colour vector scaled to bytes.
Status ColorFromComponents(const uint8_t* bytes, int32_t count, Rgba* color, bool* given) {
  // One component is a grey level, three are red, green and blue, four add the alpha. Two, or more
  // than four, are a size error. The callers fill at most four bytes but pass the true count, so
  // that a longer vector is refused here and not cut short.
  switch (count) {
    case 0: *given = false; return kOk;
    case 1: *color = Rgba{bytes[0], bytes[0], bytes[0], 255}; return kOk;
    case 3: *color = Rgba{bytes[0], bytes[1], bytes[2], 255}; return kOk;
    case 4: *color = Rgba{bytes[0], bytes[1], bytes[2], bytes[3]}; return kOk;
    default:
      return kErrBadSize;
  }
}

// trunc(v x 255.9), its low byte; NaN and infinities give 0.
uint8_t ColorByteOfFraction(double v) { return DoubleToUInt8Wrap(v * 255.9); }

// Tries the value as double, then single, then integer. Floating values are fractions of full
// intensity, unsigned integers are taken as intensities directly. Complex, logical and signed
// values and integers wider than 16 bits are a type error. The value stays on the stack.
Status ColorFromNumbers(InterpreterContext* ctx, Rgba* color, bool* given) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  uint8_t bytes[4] = {};
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, &im) == 0) {
    if (im != nullptr) return kErrWrongType;
    for (int32_t i = 0; i < numel && i < 4; ++i) bytes[i] = ColorByteOfFraction(re[i]);
    return ColorFromComponents(bytes, numel, color, given);
  }
  float* fre = nullptr;
  float* fim = nullptr;
  if (GetSingleArrayArg(ctx, 0, &ndims, dims, &numel, &fre, &fim) == 0) {
    if (fim != nullptr) return kErrWrongType;
    for (int32_t i = 0; i < numel && i < 4; ++i) bytes[i] = ColorByteOfFraction(fre[i]);
    return ColorFromComponents(bytes, numel, color, given);
  }
  int32_t size = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (IsLogicalArg(ctx, 0) ||
      GetIntegerArrayArg(ctx, 0, &ndims, dims, &numel, &size, &isUnsigned, &data) != 0 ||
      !isUnsigned || (size != 1 && size != 2)) {
    return kErrWrongType;
  }
  for (int32_t i = 0; i < numel && i < 4; ++i) {
    // A 16-bit component keeps its high byte: 65535 gives 255 and 32768 gives 128.
    bytes[i] = size == 1 ? static_cast<const uint8_t*>(data)[i]
                         : static_cast<uint8_t>(LoadU16(static_cast<const uint8_t*>(data) + 2 * i) >> 8);
  }
  return ColorFromComponents(bytes, numel, color, given);
}

}  // namespace

Status ParseColorArgument(InterpreterContext* ctx, Rgba* color, bool* given) {
  *given = true;
  // The result is gathered in a local so that *color changes only when a colour was really given;
  // after an error or an empty value it still holds the caller's default.
  Rgba parsed = kBlack;
  const Status status = IsCharArg(ctx, 0) ? ColorFromText(ctx, &parsed, given)
                                          : ColorFromNumbers(ctx, &parsed, given);
  if (status != 0) return status;
  if (*given) *color = parsed;
  // The argument is popped on success only. After an error it is still on top and the caller has
  // to remove it, as ReadColorField does.
  PopValues(ctx, 1);
  return kOk;
}

// --- field readers ------------------------------------------------------------------

namespace {

// Pushes field `field` of element `element` of the structure on top; 39
// when it has none.
Status PushFieldValue(InterpreterContext* ctx, const char* field, int32_t element) {
  // A key of 0 means the name is not known as a key, so no structure can have such a field.
  // Nothing has been pushed on this path, which is why the readers return at once, without a pop,
  // when this function fails.
  const KeyId key = LookupKey(ctx, field, -1);
  if (key == 0) return kErrUndefField;
  return PushStructArrayField(ctx, 0, element, key);
}

bool IsEmptyDoubleArg(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ArgDescriptor(ctx, position);
  // A plain double can be judged from its descriptor alone; other values go through the general
  // array access, and those that are no double array count as not empty.
  if (IsPlainDouble(d.flags)) return d.cells == 0;
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  double* im = nullptr;
  return GetDoubleArrayArg(ctx, position, &ndims, dims, &numel, &re, &im) == 0 && numel == 0;
}

// Width or size x 1,000,000, truncated: NaN gives 0, a value beyond int32 kErrOutOfRangeArg.
Status ScaledStyleInt(double value, int32_t* out) {
  if (std::isnan(value)) {
    *out = 0;
    return kOk;
  }
  // A width of 1.5 is stored as 1500000. The largest value that fits is 2147.483647, from the
  // int32 limit. StyleRecordToStructure divides by the same million on the way back.
  const double scaled = std::trunc(value * 1000000.0);
  if (!DoubleToInt32Exact(scaled, out)) return kErrOutOfRangeArg;
  return kOk;
}

}  // namespace

Status ReadStyleCodeField(InterpreterContext* ctx, const char* field, int32_t element,
                          const StyleCodeName* table, char* code, bool* given) {
  *given = false;
  Status status = PushFieldValue(ctx, field, element);
  if (status != 0) return status;
  char text[8];
  int32_t length = 0;
  if (IsCharArg(ctx, 0)) {
    status = GetStringArgToBuffer(ctx, 0, text, sizeof text, &length) == 0 ? kOk : kErrUnknownOpt;
  } else if (!IsEmptyDoubleArg(ctx, 0)) {
    status = kErrWrongType;
  }
  PopValues(ctx, 1);
  // An empty value succeeds with code 0 and *given false, which ReadStyleFields treats as no
  // change. A single blank is different: it matches its row in the line style table and returns
  // code 0 with *given true, so LineStyle ' ' removes the line while LineStyle '' leaves it.
  if (status != 0 || length == 0) {
    if (status == 0) *code = 0;
    return status;
  }
  for (const StyleCodeName* row = table; row->name != nullptr; ++row) {
    if (static_cast<int32_t>(std::strlen(row->name)) == length &&
        std::memcmp(row->name, text, static_cast<size_t>(length)) == 0) {
      *code = row->code;
      *given = true;
      return kOk;
    }
  }
  return kErrUnknownOpt;
}

Status ReadBooleanField(InterpreterContext* ctx, const char* field, int32_t element, bool* value) {
  Status status = PushFieldValue(ctx, field, element);
  if (status != 0) return status;
  // An empty field counts as unset: *value keeps what the caller put in and the status stays kOk.
  if (!IsEmptyDoubleArg(ctx, 0)) status = GetBooleanArg(ctx, 0, value);
  PopValues(ctx, 1);
  return status;
}

Status ReadRealField(InterpreterContext* ctx, const char* field, int32_t element, double* value) {
  Status status = PushFieldValue(ctx, field, element);
  if (status != 0) return status;
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  double* im = nullptr;
  status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, &im);
  // An empty array leaves *value at the caller's default. More than one element is refused, and a
  // complex scalar passes only when its imaginary part is zero.
  if (status == 0 && numel > 1) status = kErrUnknownOpt;
  if (status == 0 && numel == 1 && im != nullptr && im[0] != 0) status = kErrWrongType;
  if (status == 0 && numel == 1) *value = re[0];
  PopValues(ctx, 1);
  return status;
}

Status ReadColorField(InterpreterContext* ctx, const char* field, int32_t element, Rgba* color,
                      bool* given) {
  *given = false;
  Status status = PushFieldValue(ctx, field, element);
  if (status != 0) return status;
  // ParseColorArgument has already popped the value when it succeeds, so the pop below belongs to
  // the failure path alone; one in both cases would take the structure itself off the stack.
  status = ParseColorArgument(ctx, color, given);
  if (status != 0) {
    *given = false;
    PopValues(ctx, 1);
  }
  return status;
}

namespace {

// A reader's status with an absent field counted as empty.
Status Present(Status status) { return status == kErrUndefField ? kOk : status; }

// The fields of structure element `element` (on top) over *s. A style
// built from a structure takes every field, absent ones at their defaults;
// in overlay mode (named options over a text style) only the fields the
// structure has change the style.
Status ReadStyleFields(InterpreterContext* ctx, int32_t element, StyleRecord* s, bool overlay) {
  char code = 0;
  bool given = false;
  Status status =
      Present(ReadStyleCodeField(ctx, "Marker", element, kMarkerNameTable, &code, &given));
  if (status != 0) return status;
  // A marker that the options add to a text style without one takes its
  // colours as a style structure's marker does: the edge in the line
  // colour, the face white, unless they are given.
  const bool markerAdded = overlay && given && code != 0 && s->marker == 0;
  // The order of the next three fields matters. A marker first removes the line, a positive width
  // then brings a line back, and an explicit LineStyle has the last word. Marker 'o' with
  // LineWidth 2 gives circles joined by a '_' line; with LineStyle ' ' added, the circles stand
  // alone.
  if (given) {
    s->marker = code;
    s->lineStyle = 0;
  }
  double width = 0;
  status = ReadRealField(ctx, "LineWidth", element, &width);
  // When a style is built from a structure, an absent width still runs through here and stores 0,
  // replacing the width of the base. In overlay mode an absent width skips the block and the text
  // style keeps its own.
  if (status == 0 || (!overlay && status == kErrUndefField)) {
    status = ScaledStyleInt(width, &s->lineWidth);
    if (s->lineWidth > 0 && (s->lineStyle == 0 || s->lineStyle == ' ')) s->lineStyle = '_';
  }
  status = Present(status);
  if (status != 0) return status;
  status = Present(ReadStyleCodeField(ctx, "LineStyle", element, kLineStyleNameTable, &code, &given));
  if (status != 0) return status;
  if (given) s->lineStyle = code;

  struct FlagField {
    const char* name;
    uint8_t flag;
    bool clearWhenFalse;
  };
  static const FlagField kFlagFields[] = {
      {"Stairs", kStyleStairs, true}, {"Fill", kStyleFill, true}, {"Stems", kStyleStems, false},
      {"ArrowEnd", kStyleArrowEnd, false}, {"ArrowStart", kStyleArrowStart, false},
  };
  for (const FlagField& f : kFlagFields) {
    bool on = false;
    status = ReadBooleanField(ctx, f.name, element, &on);
    // Outside overlay mode an absent field goes on as false, which clears Stairs and Fill taken
    // over from the base; the stem and arrow flags are set but never cleared here.
    if (overlay && status == kErrUndefField) continue;
    status = Present(status);
    if (status != 0) return status;
    if (on) {
      s->flags |= f.flag;
    } else if (f.clearWhenFalse) {
      s->flags &= static_cast<uint8_t>(~f.flag);
    }
    // Stems get a marker and a line if the fields read so far left them without one. This comes
    // after LineStyle, so even a LineStyle of ' ' ends as '_' together with Stems.
    if (on && f.flag == kStyleStems) {
      if (s->marker == 0) s->marker = 'o';
      if (s->lineStyle == 0 || s->lineStyle == ' ') s->lineStyle = '_';
    }
  }

  double size = 0;
  status = ReadRealField(ctx, "Size", element, &size);
  if (status == 0 || (!overlay && status == kErrUndefField)) status = ScaledStyleInt(size, &s->markerSize);
  status = Present(status);
  if (status != 0) return status;

  Rgba color = kBlack;
  status = Present(ReadColorField(ctx, "FillColor", element, &color, &given));
  if (status != 0) return status;
  if (given) {
    s->fillColor = color;
    // A fill colour switches filling on by itself. As it is read after the flags, it wins over a
    // Fill field that is false.
    s->flags = static_cast<uint8_t>((s->flags & ~kStyleDefaultColor) | kStyleFill);
  }
  status = Present(ReadColorField(ctx, "Color", element, &color, &given));
  if (status != 0) return status;
  // Kept apart because given is overwritten by the next reads, while the marker edge below still
  // has to know whether the line colour was set.
  const bool colorGiven = given;
  if (given) {
    s->color = color;
    s->flags &= static_cast<uint8_t>(~kStyleDefaultColor);
  } else if ((s->flags & kStyleFill) && !overlay) {
    s->flags &= static_cast<uint8_t>(~kStyleThick);
    s->lineStyle = '_';
    s->color = s->fillColor;
  }
  status = Present(ReadColorField(ctx, "MarkerEdgeColor", element, &color, &given));
  if (status != 0) return status;
  if (given) {
    s->markerEdgeColor = color;
    s->flags &= static_cast<uint8_t>(~kStyleDefaultColor);
  } else if (!overlay || colorGiven || markerAdded) {
    s->markerEdgeColor = s->color;
  }
  status = Present(ReadColorField(ctx, "MarkerFaceColor", element, &color, &given));
  if (status != 0) return status;
  if (given) {
    s->markerFaceColor = color;
    s->flags &= static_cast<uint8_t>(~kStyleDefaultColor);
  } else if (!overlay || markerAdded) {
    s->markerFaceColor = kWhite;
    s->flags |= kStyleNoFaceColor;
  }
  return kOk;
}

// Puts the block on top in place of the argument at position.
Status ReplaceArgumentByTop(InterpreterContext* ctx, int position) {
  // The block lies on top, so the argument that was at position is now one place deeper, at
  // position + 1.
  BuryTopValue(ctx, position + 1);
  return DropBelowResults(ctx, position + 1, 1);
}

StyleRecord* StyleBlockData(InterpreterContext* ctx, int position) {
  void* data = nullptr;
  (void)GetTypedBlockArg(ctx, position, nullptr, nullptr, &data);  // null when it is no block
  return static_cast<StyleRecord*>(data);
}

Status StylesFromText(InterpreterContext* ctx, int position, const StyleRecord* base,
                      int32_t* count) {
  char* text = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, position, &text, &length);
  if (status != 0) return status;
  // This first pass only counts, because the block is allocated in one piece for all the records;
  // "r-,g:" asks for two. It also refuses a faulty text before anything is pushed.
  status = ParseStyleString(text, length, -1, count, nullptr);
  if (status != 0) return status;
  void* data = nullptr;
  status = AllocTypedBlock(ctx, int64_t{*count} * kStyleRecordBytes, kBlockRawBytes, &data);
  if (status != 0) return status;
  auto* styles = static_cast<StyleRecord*>(data);
  for (int32_t i = 0; i < *count && status == 0; ++i) {
    status = ParseStyleElement(text, length, i, base, &styles[i]);
  }
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return ReplaceArgumentByTop(ctx, position);
}

// The structure (array) on top becomes a block of StyleRecords.
Status StylesFromStructureOnTop(InterpreterContext* ctx, const StyleRecord* base, int32_t* count) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout);
  if (status != 0) return status;
  *count = layout.numel;
  void* data = nullptr;
  status = AllocTypedBlock(ctx, int64_t{*count} * kStyleRecordBytes, kBlockRawBytes, &data);
  if (status != 0) return status;
  // The field readers expect the structure on top, but the new block now covers it, so a second
  // reference to it is pushed. During the loop the structure is at 0 and the block at 1.
  status = PickValues(ctx, 1, 1);
  const int pushed = status == 0 ? 2 : 1;
  // Structure elements count from 1 and records from 0. The record is completed in a local and
  // stored through a fresh StyleBlockData call, so no address into the block is held while fields
  // are being read.
  for (int32_t e = 1; e <= *count && status == 0; ++e) {
    StyleRecord s;
    if (base != nullptr) {
      s = *base;
    } else {
      InitDefaultStyle(&s);
    }
    status = ReadStyleFields(ctx, e, &s, false);
    if (status == 0) StyleBlockData(ctx, 1)[e - 1] = s;
  }
  // On success only the extra structure goes and the block stays on top of the original. On
  // failure the block goes too, so the caller finds its structure on top again.
  PopValues(ctx, status == 0 ? 1 : pushed);
  return status;
}

bool IsStructValue(const ValueDescriptor& d) {
  return IsContainer(d) && (d.aux == kContStruct || d.aux == kContStructArray);
}

bool IsListOrCell(const ValueDescriptor& d) {
  return IsContainer(d) && (d.aux == kContList || d.aux == kContCell);
}

}  // namespace

bool HasNamedStyleOptions(InterpreterContext* ctx, int nargin, int textPosition) {
  // True for a text style followed by named options that were gathered into a structure on top.
  // Position 0 is that structure, so the text has to lie deeper, at 1 or more.
  return textPosition > 0 && textPosition < nargin && IsCharArg(ctx, textPosition) &&
         IsStructValue(ArgDescriptor(ctx, 0)) && IsStyleArgument(ctx, 0);
}

Status OverlayStyleOptions(InterpreterContext* ctx, int structPosition, StyleRecord* s) {
  if (!IsStructValue(ArgDescriptor(ctx, structPosition))) return kErrWrongType;
  Status status = PickValues(ctx, structPosition, 1);
  if (status != 0) return status;
  // Only the first element of the structure is read; it is laid over *s with absent fields leaving
  // the style alone.
  status = ReadStyleFields(ctx, 1, s, true);
  PopValues(ctx, 1);
  return status;
}

Status OverlayStyleStructure(InterpreterContext* ctx, int structPosition, int blockPosition,
                             int32_t count, StyleRecord** styles) {
  const ValueDescriptor d = ArgDescriptor(ctx, structPosition);
  if (!IsStructValue(d)) return kErrWrongType;
  Status status = PickValues(ctx, structPosition, 1);
  if (status != 0) return status;
  // Reading a field pushes and pops: the block is found again for each.
  for (int32_t i = 0; i < count && status == 0; ++i) {
    // The structure pushed above moves the block one place deeper, hence blockPosition + 1 inside
    // the loop and plain blockPosition after the pop. A record is written back only when all its
    // fields were read without error.
    StyleRecord s = StyleBlockData(ctx, blockPosition + 1)[i];
    status = ReadStyleFields(ctx, 1, &s, true);
    if (status == 0) StyleBlockData(ctx, blockPosition + 1)[i] = s;
  }
  PopValues(ctx, 1);
  *styles = StyleBlockData(ctx, blockPosition);
  return status;
}

Status ParseStyleArgument(InterpreterContext* ctx, int position, const StyleRecord* base,
                          StyleRecord** styles, int32_t* count) {
  *count = 0;
  *styles = nullptr;
  Status status = kOk;
  if (IsCharArg(ctx, position)) {
    status = StylesFromText(ctx, position, base, count);
  } else {
    const ValueDescriptor d = ArgDescriptor(ctx, position);
    // Lists and cells are accepted as collections of style structures; StructListToStructArray
    // turns the copy on top into one array, so that both kinds continue on the same path. The
    // argument itself is replaced only at the end, when the block is complete.
    if (!IsStructValue(d) && !IsListOrCell(d)) return kErrWrongType;
    status = PickValues(ctx, position, 1);
    if (status == 0 && IsListOrCell(d)) status = StructListToStructArray(ctx);
    if (status == 0) status = StylesFromStructureOnTop(ctx, base, count);
    if (status != 0) {
      PopValues(ctx, 1);
      return status;
    }
    // The copy still lies directly under the new block. It has to go first, because
    // ReplaceArgumentByTop counts on the block being the only value above the caller's arguments.
    if (Status dropped = DropBelowResults(ctx, 1, 1)) return dropped;
    if (Status replaced = ReplaceArgumentByTop(ctx, position)) return replaced;
  }
  // The address is looked up last, after the block has reached its final place at position.
  if (status == 0) *styles = StyleBlockData(ctx, position);
  return status;
}

namespace {

bool AllFieldsArePlotsetNames(InterpreterContext* ctx, int position, int32_t fields) {
  // Field numbers start at 1. One name unknown to plotset is enough to refuse the structure, which
  // keeps ordinary data structures from being taken for styles.
  for (int32_t j = 1; j <= fields; ++j) {
    const char* name = nullptr;
    int length = 0;
    if (GetFieldName(ctx, position, j, &name, &length) != 0 || name == nullptr) return false;
    if (FindOption(kPlotsetOptionTable, name, length) < 0) return false;
  }
  return true;
}

constexpr int kStyleNestingLimit = 16;

bool IsStyleArgumentAt(InterpreterContext* ctx, int position, int depth) {
  if (IsCharArg(ctx, position)) return true;
  const ValueDescriptor d = ArgDescriptor(ctx, position);
  if (IsStructValue(d)) {
    ContainerLayout layout;
    // A structure without fields is not a style, although the name check alone would accept it,
    // having nothing to refuse.
    return GetContainerInfoArg(ctx, position, kFamilyStruct, &layout) == 0 && layout.fields >= 1 &&
           AllFieldsArePlotsetNames(ctx, position, layout.fields);
  }
  // A list is judged by its first element alone, which may be a list again. The depth limit bounds
  // this recursion: lists are opened at depths 0 to 15, and one met at depth 16 is refused.
  if (!IsListOrCell(d) || depth >= kStyleNestingLimit) return false;
  if (PushContainerElement(ctx, position, 1) != 0) return false;
  const bool style = IsStyleArgumentAt(ctx, 0, depth + 1);
  PopValues(ctx, 1);
  return style;
}

}  // namespace

bool IsStyleArgument(InterpreterContext* ctx, int position) {
  return IsStyleArgumentAt(ctx, position, 0);
}

Status CollectStyleArguments(InterpreterContext* ctx, int* nargin) {
  const int n = *nargin;
  // Position 0 is the last argument, so the search runs backwards and a style structure nearest
  // the end wins. The key of a named argument lies at the position above its value, which is why p
  // + 1 is looked at.
  for (int p = 0; p < n; ++p) {
    // A named argument's value is never taken for an argument of its own.
    if (IsNamedArgKey(ArgDescriptor(ctx, p).flags)) continue;
    if (p + 1 < n && IsNamedArgKey(ArgDescriptor(ctx, p + 1).flags)) continue;
    const ValueDescriptor d = ArgDescriptor(ctx, p);
    if (!IsStructValue(d) || !IsStyleArgument(ctx, p)) continue;
    // A structure array is left as it is and the named arguments stay ungathered, since the
    // options are collected into one structure.
    if (d.aux == kContStructArray) return kOk;
    return GetOptionSetArg(ctx, nargin, p, true, kPlotsetOptionTable);
  }
  // With no style structure among the arguments, -1 says that the named options have none to start
  // from.
  return GetOptionSetArg(ctx, nargin, -1, true, kPlotsetOptionTable);
}

// --- fonts and layouts ------------------------------------------------------------------

namespace {

// The font name of the char value on top as UTF-8, cut at a character
// boundary to at most 31 bytes.
Status ReadFontName(InterpreterContext* ctx, char* name) {
  // Clearing the whole field first gives the name its closing zero, because the loop fills at most
  // kFontNameBytes - 1 bytes.
  std::memset(name, 0, kFontNameBytes);
  if (!IsCharArg(ctx, 0)) return IsEmptyDoubleArg(ctx, 0) ? kOk : kErrWrongType;
  char16_t* units = nullptr;
  int32_t length = 0;
  Status status = GetWideStringArg(ctx, 0, &units, &length);
  if (status != 0) return status;
  int bytes = 0;
  for (int32_t i = 0; i < length;) {
    uint8_t one[4];
    int n = 0;
    const int used = EncodeUtf16CharAsUtf8(&n, one, units + i, length - i, 4);
    // A character is copied whole or not at all: with 30 bytes used, one that needs three would
    // end at 33, past the limit of 31, so the name stops at 30. Input that cannot be encoded ends
    // the name in the same way, without an error.
    if (used == 0 || bytes + n > kFontNameBytes - 1) break;
    std::memcpy(name + bytes, one, static_cast<size_t>(n));
    bytes += n;
    i += used;
  }
  return kOk;
}

}  // namespace

Status ParseFontArgument(InterpreterContext* ctx, FontRecord* font) {
  *font = FontRecord{};
  font->color = kBlack;
  if (!IsStructValue(ArgDescriptor(ctx, 0))) return kErrWrongType;
  Status status = PushFieldValue(ctx, "Font", 1);
  if (status == 0) {
    status = ReadFontName(ctx, font->name);
    PopValues(ctx, 1);
  }
  // A structure without a Font field leaves the name empty and goes on; other errors end the
  // reading.
  if (Present(status) != 0) return status;
  static const struct {
    const char* name;
    uint8_t flag;
  } kFlags[] = {{"Bold", kFontBold}, {"Italic", kFontItalic}, {"Underline", kFontUnderline},
                {"Outline", kFontOutline}};
  for (const auto& f : kFlags) {
    bool on = false;
    status = Present(ReadBooleanField(ctx, f.name, 1, &on));
    if (status != 0) return status;
    if (on) font->flags |= f.flag;
  }
  status = Present(ReadRealField(ctx, "Size", 1, &font->size));
  if (status != 0) return status;
  bool given = false;
  status = Present(ReadColorField(ctx, "Color", 1, &font->color, &given));
  if (status != 0) return status;
  // The record already holds black, so this flag is what tells a missing colour from a black one;
  // FontRecordToStructure then leaves the Color field out.
  if (!given) font->flags |= kFontNoColor;
  return kOk;
}

Status ParseLayoutArgument(LayoutRecord* layout, InterpreterContext* ctx) {
  *layout = LayoutRecord{4, 1, 1.5, 1.5, 0, 0, 0};
  if (!IsStructValue(ArgDescriptor(ctx, 0))) return kErrWrongType;
  double* fields[] = {&layout->left, &layout->right, &layout->top, &layout->bottom,
                      &layout->centeredLabelWidth, &layout->centeredLabelHeight};
  // Walks the first six rows of the table in step with fields, so both must keep the same order.
  // Absent and empty fields keep the defaults set above.
  for (int i = 0; i < 6; ++i) {
    const Status status = Present(ReadRealField(ctx, kLayoutOptionTable[i].name, 1, fields[i]));
    if (status != 0) return status;
  }
  bool fixed = false;
  const Status status = Present(ReadBooleanField(ctx, "FixedControlVPos", 1, &fixed));
  if (status != 0) return status;
  layout->fixedControlVPos = fixed ? 1 : 0;
  return kOk;
}

// --- back to structures ----------------------------------------------------------------

namespace {

Status AppendField(InterpreterContext* ctx, Status status, const char* field) {
  // Takes the status of the push that made the value, so a caller can nest the two calls: after a
  // failed push nothing is added and the error passes through. On success the value on top becomes
  // a named field.
  return status == 0 ? MakeList(ctx, 1, true, field, -1) : status;
}

}  // namespace

Status PushBooleanField(InterpreterContext* ctx, const char* field, bool value) {
  return AppendField(ctx, PushLogicalScalar(ctx, value ? 1 : 0), field);
}

Status PushTextField(InterpreterContext* ctx, const char* field, const char* text, int32_t length) {
  return AppendField(ctx, PushStringFromUtf8(ctx, length, text), field);
}

Status PushRealField(InterpreterContext* ctx, const char* field, double value) {
  return AppendField(ctx, PushRealScalar(ctx, value), field);
}

Status PushColorField(InterpreterContext* ctx, const char* field, const Rgba& color) {
  // Only opaque colours can be written as a name, because the table has no other alpha.
  // ParseColorName reads the name back to the same bytes.
  if (color.a == 255) {
    for (const ColorName& row : kColorNameTable) {
      if (row.color.r == color.r && row.color.g == color.g && row.color.b == color.b) {
        return PushTextField(ctx, field, row.name, -1);
      }
    }
  }
  // A colour without a name becomes a uint8 row vector of three, or four with an alpha below 255.
  // ColorFromNumbers takes uint8 components unscaled, so this form reads back exactly.
  const int32_t n = color.a == 255 ? 3 : 4;
  const int32_t dims[2] = {1, n};
  void* data = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, 1, true, &data);
  if (status == 0) {
    const uint8_t bytes[4] = {color.r, color.g, color.b, color.a};
    std::memcpy(data, bytes, static_cast<size_t>(n));
  }
  return AppendField(ctx, status, field);
}

Status StyleRecordToStructure(InterpreterContext* ctx, const StyleRecord& s) {
  Status status = PushEmptyStruct(ctx);
  if (status == 0 && (s.flags & kStyleArrowEnd)) status = PushBooleanField(ctx, "ArrowEnd", true);
  if (status == 0 && (s.flags & kStyleArrowStart)) {
    status = PushBooleanField(ctx, "ArrowStart", true);
  }
  if (status == 0) status = PushColorField(ctx, "Color", s.color);
  // No line is written as a blank, since the blank reads back as an explicit "no line" while an
  // empty text would count as not given.
  const char lineStyle[2] = {s.lineStyle == 0 ? ' ' : s.lineStyle, 0};
  if (s.flags & kStyleFill) {
    if (status == 0) status = PushBooleanField(ctx, "Fill", true);
    if (status == 0) status = PushColorField(ctx, "FillColor", s.fillColor);
    if (status == 0 && s.lineStyle != 0 && s.lineStyle != ' ') {
      status = PushTextField(ctx, "LineStyle", lineStyle, 1);
    }
  } else if (status == 0) {
    status = PushTextField(ctx, "LineStyle", lineStyle, 1);
  }
  if (status == 0 && s.lineWidth != 0) status = PushRealField(ctx, "LineWidth", s.lineWidth / 1e6);
  if (status == 0 && s.marker != 0) {
    const char marker[2] = {s.marker, 0};
    status = PushTextField(ctx, "Marker", marker, 1);
    // While the style still has its default colour, the marker colours are left out, because
    // reading them back would clear the default-colour flag.
    if (status == 0 && !(s.flags & kStyleDefaultColor)) {
      status = PushColorField(ctx, "MarkerEdgeColor", s.markerEdgeColor);
      if (status == 0) status = PushColorField(ctx, "MarkerFaceColor", s.markerFaceColor);
    }
  }
  // Size is written for a marker or an arrow; a size stored with neither of them is left out.
  const bool arrow = (s.flags & (kStyleArrowEnd | kStyleArrowStart)) != 0;
  if (status == 0 && s.markerSize != 0 && (s.marker != 0 || arrow)) {
    status = PushRealField(ctx, "Size", s.markerSize / 1e6);
  }
  if (status == 0 && (s.flags & kStyleStairs)) status = PushBooleanField(ctx, "Stairs", true);
  if (status == 0 && (s.flags & kStyleStems)) status = PushBooleanField(ctx, "Stems", true);
  return status;
}

Status FontRecordToStructure(InterpreterContext* ctx, const FontRecord& font) {
  Status status = PushEmptyStruct(ctx);
  if (status == 0) {
    status = PushTextField(ctx, "Font", font.name,
                           static_cast<int32_t>(strnlen(font.name, kFontNameBytes - 1)));
  }
  if (status == 0) {
    // Size 0 means that none was set and is written as an empty matrix, which ReadRealField
    // accepts without touching its value.
    status = font.size != 0 ? PushRealField(ctx, "Size", font.size)
                            : AppendField(ctx, PushEmptyMatrix(ctx), "Size");
  }
  if (status == 0) status = PushBooleanField(ctx, "Bold", font.flags & kFontBold);
  if (status == 0) status = PushBooleanField(ctx, "Italic", font.flags & kFontItalic);
  if (status == 0) status = PushBooleanField(ctx, "Underline", font.flags & kFontUnderline);
  // Outline, a hidden option in the table, appears only when set, unlike the three flags above,
  // which are written even when false.
  if (status == 0 && (font.flags & kFontOutline)) status = PushBooleanField(ctx, "Outline", true);
  if (status == 0 && !(font.flags & kFontNoColor)) status = PushColorField(ctx, "Color", font.color);
  return status;
}

Status LayoutRecordToStructure(InterpreterContext* ctx, const LayoutRecord& layout) {
  const double values[6] = {layout.left,  layout.right, layout.top, layout.bottom,
                            layout.centeredLabelWidth, layout.centeredLabelHeight};
  Status status = PushEmptyStruct(ctx);
  for (int i = 0; i < 6 && status == 0; ++i) {
    status = PushRealField(ctx, kLayoutOptionTable[i].name, values[i]);
  }
  if (status == 0) status = PushBooleanField(ctx, "FixedControlVPos", layout.fixedControlVPos != 0);
  return status;
}

Status plotset(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return BuildOptionSet(ctx, nargin, kPlotsetOptionTable);
}

}  // namespace kx
