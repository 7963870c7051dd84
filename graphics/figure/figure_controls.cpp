// The control builtins. Several controls of one call share one label text
// in which each control's label ends at a line feed (and, for sliders and
// text fields, at a tab, which keeps the next control on the same line).
// Texts are stored as host-encoding bytes packed eight to a double, the
// padding zero. Colours are the unsigned value of the Rgba word; 1 stands
// for the default colour, so an explicit word of 1 is stored as 0.
// Numbers shown in text fields are formatted by the interpreter's number
// formatting, never by the C library (whose output follows the locale).
#include "graphics/figure/figure_controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"

namespace kx {

namespace {

constexpr double kDefaultColorWord = 1;

double ColorWord(const Rgba& c) {
  const uint32_t word = uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 |
                        uint32_t{c.a} << 24;
  return word == 1 ? 0.0 : static_cast<double>(word);
}

// The colour of a style element for buttons, menus and fields: the
// default marker when the element has no colour of its own.
double StyleColorWord(const StyleRecord& s) {
  return (s.flags & kStyleDefaultColor) ? kDefaultColorWord : ColorWord(s.color);
}

// One label of a shared label text: the bytes up to the next line feed
// (or tab, when tabs separate too), and whether a tab ended it.
struct LabelCursor {
  const uint8_t* text;
  int32_t length;
  int32_t at = 0;
};

struct Label {
  const uint8_t* bytes;
  int32_t length;
  bool tabEnded;
};

bool HasMoreLabels(const LabelCursor& c) { return c.at < c.length; }

Label NextLabel(LabelCursor* c, bool tabs) {
  Label l{c->text + c->at, 0, false};
  while (c->at < c->length) {
    const uint8_t b = c->text[c->at++];
    if (b == '\n') break;
    if (tabs && b == '\t') {
      l.tabEnded = true;
      break;
    }
    ++l.length;
  }
  return l;
}

// Row positions of tab-joined controls: 0, 2, 4, ... within a row; a
// control alone on its line gets `alone`.
struct RowPlacer {
  int32_t index = 0;
  bool joined = false;  // the previous label ended with a tab
};

double PlaceInRow(RowPlacer* r, bool tabEnded, double alone) {
  const bool inRow = r->joined || tabEnded;
  const double position = inRow ? 2.0 * r->index : alone;
  if (tabEnded) {
    ++r->index;
  } else {
    r->index = 0;
  }
  r->joined = tabEnded;
  return position;
}

int64_t TextDoubles(int64_t bytes) { return PackedTextDoubles(bytes); }

// The common argument steps: objects refused, the named id, named style
// arguments gathered, any other named argument 130.
Status TakeControlArguments(InterpreterContext* ctx, int* nargin, double* id, bool* namedId) {
  const int before = *nargin;
  const Status status = TakePlotArguments(ctx, nargin, id, true);
  *namedId = *id != -1 || before - *nargin >= 2;
  return status;
}

// --- slider -----------------------------------------------------------------------------

Status BuildSliders(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  double id = -1;
  bool namedId = false;
  Status status = TakeControlArguments(ctx, &nargin, &id, &namedId);
  if (status != 0) return status;
  if (nargin < 3) return kErrTooFewArgin;
  if (nargin > 6) return kErrTooManyArgin;
  // slider(label, values, range[, kind][, style][, id])
  const Args args = ArgsOf(ctx, nargin);
  bool hasStyle = nargin >= 5 || (nargin == 4 && args.IsStruct(3));
  const bool hasKind = (nargin == 4 && !hasStyle) || nargin >= 5;
  if (nargin == 6) {
    status = args.RealScalar(5, &id);
    if (status != 0) return status;
  }
  // The label first: its replacement by host bytes moves the values above.
  uint8_t* label = nullptr;
  int32_t labelLength = 0;
  status = GetNativeStringArg(ctx, args.At(0), false, &label, &labelLength);
  if (status != 0) return status;
  PlotMatrix values, range;
  status = ReadPlotMatrix(ctx, args.At(2), &range);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(1), &values);
  if (status != 0) return status;
  if (range.rows == 0 || range.cols == 0) {
    PopValues(ctx, nargin);
    return kOk;
  }
  if (range.cols != 2) return kErrBadSize;
  if (range.rows != 1 && range.rows != values.rows) return kErrIncompSize;
  char* kind = nullptr;
  int32_t kindLength = 0;
  if (hasKind) {
    status = GetStringArg(ctx, args.At(3), &kind, &kindLength);
    if (status != 0) return status;
  }
  StyleRecord* styles = nullptr;
  int32_t m = 0;
  if (hasStyle) {
    status = ParseStyleArgument(ctx, args.At(nargin == 4 ? 3 : 4), nullptr, &styles, &m);
    if (status != 0) return status;
  }
  const int32_t n = values.cols;
  int64_t total = 0;
  {
    LabelCursor c{label, labelLength};
    for (int32_t i = 0; i < values.rows; ++i) {
      const Label l = NextLabel(&c, true);
      total += kRecordHeaderDoubles + SliderLabelBytesIndex(n) + TextDoubles(l.length);
    }
  }
  if (!RecordsFit(t, total)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  LabelCursor c{label, labelLength};
  RowPlacer row;
  for (int32_t i = 0; i < values.rows; ++i) {
    const Label l = NextLabel(&c, true);
    const bool logarithmic =
        kindLength > 0 && (kind[i % kindLength] == 'l' || kind[i % kindLength] == 'L');
    const int64_t payload = SliderLabelBytesIndex(n) + TextDoubles(l.length);
    const int32_t at = BeginRecord(t, logarithmic ? kDlLogSlider : kDlSlider, id, i + 1,
                                   static_cast<int32_t>(payload));
    double* q = t->data + at + kRecordHeaderDoubles;
    const int32_t rr = range.rows == 1 ? 0 : i;
    q[kSliderLow] = MatrixAt(range, rr, 0);
    q[kSliderHigh] = MatrixAt(range, rr, 1);
    q[kSliderRowPosition] = PlaceInRow(&row, l.tabEnded, -1);
    std::fill(q + kSliderTrackFrom, q + kSliderValueCount, 0.0);
    q[kSliderValueCount] = n;
    for (int32_t j = 0; j < n; ++j) {
      q[kSliderValues + j] = MatrixAt(values, i, j);
      q[kSliderValues + n + j] = m > 0 ? ColorWord(styles[j % m].color) : kDefaultColorWord;
    }
    q[SliderLabelLengthIndex(n)] = l.length;
    PackTextBytes(q + SliderLabelBytesIndex(n), l.bytes, l.length);
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- button and pushbutton --------------------------------------------------------------

// The colours of all elements of a style text (none without one). Named
// style options (a style structure at `overlay`, -1 without) apply over
// each element; a structure standing alone for the style is one element.
// The records keep only the colours: the other fields have no place there.
struct StyleColors {
  InterpreterContext* ctx = nullptr;
  const char* text = nullptr;
  int32_t length = 0;
  int32_t count = 0;
  int overlay = -1;
};

Status ReadStyleText(InterpreterContext* ctx, int position, StyleColors* s) {
  s->ctx = ctx;
  if (IsStructArg(ctx, position) && IsStyleArgument(ctx, position)) {
    s->overlay = position;
    s->count = 1;
    return kOk;
  }
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  char* text = nullptr;
  Status status = GetStringArg(ctx, position, &text, &s->length);
  if (status != 0) return status;
  s->text = text;
  return ParseStyleString(s->text, s->length, -1, &s->count, nullptr);
}

// The common head of button, pushbutton, popupmenu and textfield: the
// named arguments, the signature (null: objects only), the positional id
// (the last of maxIn inputs, refused after a named one), the label as host
// bytes and the style text just before the id. Named style options come
// as a style structure at position 0, after the style text (they apply
// over it) or in its place; `positional` counts the inputs without it.
struct ControlHead {
  double id = -1;
  uint8_t* label = nullptr;
  int32_t labelLength = 0;
  int positional = 0;
  StyleColors colors;
};

// Where named style options gathered at position 0 stand: 1 after a style
// text (at position 1 or, with an id, 2), 2 alone in the style's place,
// 0 when there are none.
int NamedStyleOptionsPlace(InterpreterContext* ctx, int n, int maxIn) {
  if (n < 2 || !IsStructArg(ctx, 0) || !IsStyleArgument(ctx, 0)) return 0;
  if (n == maxIn && HasNamedStyleOptions(ctx, n, 1)) return 1;
  if (n == maxIn + 1 && HasNamedStyleOptions(ctx, n, 2)) return 1;
  return n == maxIn - 1 ? 2 : 0;
}

// The signature's first `count` type letters (optional marks skipped),
// then anything: the check of the inputs below a style structure.
Status CheckArgTypesBelowStructure(InterpreterContext* ctx, int n, const char* signature,
                                   int count) {
  char head[32];
  int k = 0;
  if (*signature == '$') head[k++] = *signature++;
  for (; *signature != '\0' && count > 0 && k < 30; ++signature) {
    if (*signature == '[') continue;
    head[k++] = *signature;
    --count;
  }
  head[k++] = '*';
  head[k] = '\0';
  return CheckArgTypes(ctx, n, head);
}

Status ReadControlHead(InterpreterContext* ctx, int* nargin, int minIn, int maxIn,
                       const char* signature, ControlHead* h) {
  bool namedId = false;
  Status status = TakeControlArguments(ctx, nargin, &h->id, &namedId);
  if (status != 0) return status;
  const int n = *nargin;
  const int place = NamedStyleOptionsPlace(ctx, n, maxIn);
  const int last = place == 1 ? 1 : 0;  // the structure after the text
  if (signature == nullptr || place == 0) {
    status = CheckArgTypes(ctx, n, signature);
  } else {
    status = CheckArgTypesBelowStructure(ctx, n, signature, n - 1);
  }
  if (status != 0) return status;
  const int p = n - last;
  h->positional = p;
  if (p < minIn) return kErrTooFewArgin;
  if (p > maxIn) return kErrTooManyArgin;
  if (p == maxIn) {
    if (namedId) return kErrTooManyArgin;
    status = GetRealScalarArg(ctx, last, &h->id);
    if (status != 0) return status;
  }
  // The label first: its replacement by host bytes moves the values above.
  status = GetNativeStringArg(ctx, ArgsOf(ctx, n).At(0), false, &h->label, &h->labelLength);
  if (status == 0 && p >= maxIn - 1) status = ReadStyleText(ctx, p - maxIn + 1 + last, &h->colors);
  if (status == 0 && place == 1) h->colors.overlay = 0;
  return status;
}

Status StyleElementColor(const StyleColors& s, int32_t j, double* word) {
  StyleRecord style;
  Status status = ParseStyleElement(s.text, s.length, j, nullptr, &style);
  if (status == 0 && s.overlay >= 0) status = OverlayStyleOptions(s.ctx, s.overlay, &style);
  if (status != 0) return status;
  *word = StyleColorWord(style);
  return kOk;
}

// One button record at the used length (room already checked).
Status WriteButton(PlotTarget* t, int32_t code, double id, int32_t number, double state,
                   const StyleColors& colors, const Label& l) {
  const int32_t m = colors.count;
  const int64_t payload = ButtonLabelBytesIndex(m) + TextDoubles(l.length);
  const int32_t at = BeginRecord(t, code, id, number, static_cast<int32_t>(payload));
  double* q = t->data + at + kRecordHeaderDoubles;
  q[kButtonValue] = state;
  std::fill(q + kButtonPressed, q + kButtonColourCount, 0.0);
  q[kButtonColourCount] = m;
  for (int32_t j = 0; j < m; ++j) {
    const Status status = StyleElementColor(colors, j, &q[kButtonColours + j]);
    if (status != 0) return status;
  }
  q[ButtonLabelLengthIndex(m)] = l.length;
  PackTextBytes(q + ButtonLabelBytesIndex(m), l.bytes, l.length);
  return kOk;
}

Status ButtonCode(const char* kind, int32_t length, int32_t* code) {
  const char k = length > 0 ? kind[0] : 'b';
  if (k == 'b' || k == 'B') {
    *code = kDlPushButton;
  } else if (k == 'c' || k == 'C') {
    *code = kDlCheckBox;
  } else if (k == 'r' || k == 'R') {
    *code = kDlRadioButton;
  } else {
    return kErrUnknownOpt;
  }
  return kOk;
}

Status BuildButtons(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  ControlHead h;
  Status status = ReadControlHead(ctx, &nargin, 2, 5, nullptr, &h);
  if (status != 0) return status;
  const double id = h.id;
  const uint8_t* label = h.label;
  const int32_t labelLength = h.labelLength;
  const StyleColors& colors = h.colors;
  // button(label, values[, kind]) after the control head's arguments
  const Args args = ArgsOf(ctx, nargin);
  int32_t code = kDlPushButton;
  if (h.positional >= 3) {
    char* kind = nullptr;
    int32_t kindLength = 0;
    status = GetStringArg(ctx, args.At(2), &kind, &kindLength);
    if (status == 0) status = ButtonCode(kind, kindLength, &code);
    if (status != 0) return status;
  }
  PlotMatrix values;
  status = ReadPlotMatrix(ctx, args.At(1), &values);
  if (status != 0) return status;
  if (values.rows > 0 && values.cols != 1) return kErrBadSize;
  // Push buttons: one per label line; check boxes and radio buttons: one
  // per value.
  const bool push = code == kDlPushButton;
  int64_t total = 0;
  int32_t count = 0;
  {
    LabelCursor c{label, labelLength};
    while (push ? HasMoreLabels(c) : count < values.rows) {
      const Label l = NextLabel(&c, false);
      total += kRecordHeaderDoubles + ButtonLabelBytesIndex(colors.count) + TextDoubles(l.length);
      ++count;
    }
  }
  if (!RecordsFit(t, total)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  LabelCursor c{label, labelLength};
  for (int32_t i = 0; i < count; ++i) {
    const Label l = NextLabel(&c, false);
    const double state = push ? 0.0 : values.re[i];
    status = WriteButton(t, code, id, i + 1, state, colors, l);
    if (status != 0) return status;
  }
  PopValues(ctx, nargin);
  return kOk;
}

Status BuildPushButtons(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  ControlHead h;
  Status status = ReadControlHead(ctx, &nargin, 1, 3, nullptr, &h);
  if (status != 0) return status;
  const double id = h.id;
  const uint8_t* label = h.label;
  const int32_t labelLength = h.labelLength;
  const StyleColors& colors = h.colors;
  LabelCursor c{label, labelLength};
  for (int32_t i = 0; HasMoreLabels(c); ++i) {
    const Label l = NextLabel(&c, false);
    const int64_t payload = ButtonLabelBytesIndex(colors.count) + TextDoubles(l.length);
    if (!RecordsFit(t, kRecordHeaderDoubles + payload)) {
      return kKxPlotOverflow;
    }
    status = BeginSectionIfEmpty(t);
    if (status == 0) status = WriteButton(t, kDlPushButton, id, i + 1, 0, colors, l);
    if (status != 0) return status;
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- popupmenu --------------------------------------------------------------------------

// Copies the bytes of the entries (each followed by a zero byte) to out,
// or counts them when out is null.
Status EntryBytes(InterpreterContext* ctx, int listAt, int32_t entries, uint8_t* out,
                  int64_t* total) {
  *total = 0;
  for (int32_t e = 1; e <= entries; ++e) {
    Status status = PushContainerElement(ctx, listAt, e);
    if (status != 0) return status;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    status = IsCharArg(ctx, 0) ? GetNativeStringArg(ctx, 0, false, &bytes, &length)
                               : kErrWrongType;
    if (status == 0 && out != nullptr) {
      std::memcpy(out + *total, bytes, static_cast<size_t>(length));
      out[*total + length] = 0;
    }
    PopValues(ctx, 1);
    if (status != 0) return status;
    *total += length + 1;
  }
  return kOk;
}

Status BuildPopupMenu(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  ControlHead h;
  Status status = ReadControlHead(ctx, &nargin, 3, 5, "$Sli[Si", &h);
  if (status != 0) return status;
  const double id = h.id;
  const uint8_t* label = h.label;
  const int32_t labelLength = h.labelLength;
  const StyleColors& colors = h.colors;
  // popupmenu(label, entries, selected, ...)
  const Args args = ArgsOf(ctx, nargin);
  double selected = 0;
  status = args.RealScalar(2, &selected);
  if (status != 0) return status;
  double* first = nullptr;
  int32_t entries = 0;
  status = GetContainerElements(ctx, args.At(1), &first, &entries);
  if (status != 0) return status;
  selected = std::trunc(selected);
  if (!(selected >= 1 && selected <= entries)) return kErrIndexOutOfRange;
  int64_t entryBytes = 0;
  status = EntryBytes(ctx, args.At(1), entries, nullptr, &entryBytes);
  if (status != 0) return status;
  const int64_t textBytes = labelLength + entryBytes;
  const int64_t payload = kPopupTexts + TextDoubles(textBytes);
  if (!RecordsFit(t, kRecordHeaderDoubles + payload)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  double color = kDefaultColorWord;
  if (colors.count > 0) {
    status = StyleElementColor(colors, 0, &color);
    if (status != 0) return status;
  }
  const int32_t at = BeginRecord(t, kDlPopupMenu, id, 0, static_cast<int32_t>(payload));
  double* q = t->data + at + kRecordHeaderDoubles;
  q[kPopupSelected] = selected;
  q[kPopupOpenItem] = -1;
  q[kPopupEntryCount] = entries;
  q[kPopupLabelBytes] = labelLength;
  q[kPopupEntryBytes] = static_cast<double>(entryBytes);
  std::fill(q + kPopupBoxFrom, q + kPopupColour, 0.0);
  q[kPopupColour] = color;
  double* text = q + kPopupTexts;
  std::memset(text, 0, static_cast<size_t>(TextDoubles(textBytes)) * sizeof(double));
  uint8_t* bytes = reinterpret_cast<uint8_t*>(text);
  std::memcpy(bytes, label, static_cast<size_t>(labelLength));
  status = EntryBytes(ctx, args.At(1), entries, bytes + labelLength, &entryBytes);
  if (status != 0) return status;
  PopValues(ctx, nargin);
  return kOk;
}

// --- textfield --------------------------------------------------------------------------

// Digits enough for any double; a longer precision is cut to it.
constexpr int kMaxFieldPrecision = 340;
constexpr int kFieldTextBytes = 720;

struct FieldConversion {
  char letter;
  int precision;
};

// The conversion of value i: the format's conversions used in turn.
Status NthConversion(const char* format, int32_t length, int32_t i, FieldConversion* out) {
  if (length == 0) {
    *out = {'g', 4};
    return kOk;
  }
  int32_t count = 0;
  // Each pass over the format reads every conversion; the index picks one.
  for (int pass = 0; pass < 2; ++pass) {
    int32_t at = 0;
    int32_t k = 0;
    while (at < length) {
      if (format[at] != '%') return kErrUnknownOpt;
      ++at;
      while (at < length && format[at] >= '0' && format[at] <= '9') ++at;
      int precision = 4;
      if (at < length && format[at] == '.') {
        ++at;
        precision = 0;
        while (at < length && format[at] >= '0' && format[at] <= '9') {
          precision = std::min(kMaxFieldPrecision, precision * 10 + (format[at] - '0'));
          ++at;
        }
      }
      if (at >= length || std::strchr("gefkGEFKdoxX", format[at]) == nullptr) {
        return kErrUnknownOpt;
      }
      if (pass == 1 && k == i % count) {
        *out = {format[at], precision};
        return kOk;
      }
      ++at;
      ++k;
    }
    count = k;
  }
  return kErrUnknownOpt;
}

int FieldBase(char letter) {
  if (letter == 'o') return 8;
  if (letter == 'x' || letter == 'X') return 16;
  return 10;
}

Status BuildTextFields(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  ControlHead h;
  Status status = ReadControlHead(ctx, &nargin, 3, 5, "$SSR[Si", &h);
  if (status != 0) return status;
  const double id = h.id;
  const uint8_t* label = h.label;
  const int32_t labelLength = h.labelLength;
  const StyleColors& colors = h.colors;
  // textfield(label, format, values, ...)
  const Args args = ArgsOf(ctx, nargin);
  char* format = nullptr;
  int32_t formatLength = 0;
  status = GetStringArg(ctx, args.At(1), &format, &formatLength);
  if (status != 0) return status;
  FieldConversion probe;
  status = NthConversion(format, formatLength, 0, &probe);
  if (status != 0) return status;
  int32_t ndims = 0, count = 0;
  int32_t dims[kMaxDims];
  double* values = nullptr;
  status = GetDoubleArrayArg(ctx, args.At(2), &ndims, dims, &count, &values, nullptr);
  if (status != 0) return status;
  LabelCursor c{label, labelLength};
  RowPlacer row;
  for (int32_t i = 0; i < count; ++i) {
    const Label l = NextLabel(&c, true);
    FieldConversion conv;
    status = NthConversion(format, formatLength, i, &conv);
    if (status != 0) return status;
    char text[kFieldTextBytes];
    int position = 0;
    FormatNumberByConversion(text, position, conv.precision, conv.letter, values[i],
                             kFieldTextBytes);
    const int64_t used = int64_t{l.length} + 1 + position;
    const int64_t bytes = std::max<int64_t>(used, int64_t{l.length} + 18);
    const int64_t payload = kTextFieldTexts + TextDoubles(bytes);
    if (!RecordsFit(t, kRecordHeaderDoubles + payload)) return kKxPlotOverflow;
    status = BeginSectionIfEmpty(t);
    if (status != 0) return status;
    double color = kDefaultColorWord;
    if (colors.count > 0) {
      status = StyleElementColor(colors, i, &color);
      if (status != 0) return status;
    }
    const int32_t at = BeginRecord(t, kDlTextField, id, i + 1, static_cast<int32_t>(payload));
    double* q = t->data + at + kRecordHeaderDoubles;
    std::fill(q + kTextFieldFrom, q + kTextFieldRowPosition, 0.0);
    q[kTextFieldRowPosition] = PlaceInRow(&row, l.tabEnded, 0);
    q[kTextFieldValue] = values[i];
    q[kTextFieldColour] = color;
    q[kTextFieldRadix] = FieldBase(conv.letter);
    q[kTextFieldTextBytes] = static_cast<double>(bytes);
    uint8_t* out = reinterpret_cast<uint8_t*>(q + kTextFieldTexts);
    std::memset(out, 0, static_cast<size_t>(TextDoubles(bytes)) * sizeof(double));
    std::memcpy(out, l.bytes, static_cast<size_t>(l.length));
    std::memcpy(out + l.length + 1, text, static_cast<size_t>(position));
  }
  PopValues(ctx, nargin);
  return kOk;
}

}  // namespace

Status slider(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildSliders);
}
Status button(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildButtons);
}
Status pushbutton(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildPushButtons);
}
Status popupmenu(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildPopupMenu);
}
Status textfield(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildTextFields);
}

}  // namespace kx
