// label, title, ticks, tickformat and legend.
#include "graphics/figure/annotations.h"

#include <cstdio>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Turns the inputs of five plotting commands into data of the current subplot. Each public
// function hands its builder to RunPlotBuilder, which runs it on a PlotTarget. Axis labels and the
// title go into the subplot record at t->sp, while ticks, tick formats and legends become records
// in the display list t->data. The list builders read their inputs, work out the payload in
// doubles, check the room, begin a section if needed, then begin and fill the record. Text passes
// through ReadHostTexts, whose addresses point into interpreter values and must be used before
// another push.
struct HostText {
  const char* bytes = nullptr;
  // Bytes of the converted text; stays 0, beside a null address, for a text that was not given.
  int32_t length = 0;
};

// Converts the text inputs at the positions to host-encoded byte rows
// first, then takes their addresses (a conversion may move the values
// above it). 47 when one is not text.
Status ReadHostTexts(InterpreterContext* ctx, const int* positions, int count, HostText* out) {
  // Every type is checked before the first conversion, so a wrong type is reported with no input
  // converted yet.
  for (int i = 0; i < count; ++i) {
    if (!IsCharArg(ctx, positions[i])) return kErrWrongArgType;
  }
  for (int i = 0; i < count; ++i) {
    uint8_t* bytes = nullptr;
    // Only the length is kept from this pass, since the address in bytes can be out of date after
    // the next conversion.
    const Status status = GetNativeStringArg(ctx, positions[i], false, &bytes, &out[i].length);
    if (status != 0) return status;
  }
  for (int i = 0; i < count; ++i) {
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[kMaxDims];
    bool isUnsigned = false;
    void* data = nullptr;
    // Reads the converted row back for its final address; numel is not needed because the length
    // is already known.
    const Status status =
        GetIntegerArrayArg(ctx, positions[i], &ndims, dims, &numel, &size, &isUnsigned, &data);
    if (status != 0) return status;
    out[i].bytes = static_cast<const char*>(data);
  }
  return kOk;
}

// AxisSelector: "x"/"X" or 1 gives 0, "y"/"Y" or 2 gives 1.
Status ReadAxisSelector(InterpreterContext* ctx, int position, int32_t* axis) {
  if (IsObjectArg(ctx, position)) return kErrWrongArgType;
  if (IsCharArg(ctx, position)) {
    char text[2] = {};
    int32_t length = 0;
    // The limit of 1 leaves the second byte of text zero. A longer word such as "xy" ends as
    // kErrBadArg, either by the failed read or by its length.
    if (GetStringArgToBuffer(ctx, position, text, 1, &length) != 0 || length != 1) return kErrBadArg;
    if (text[0] == 'x' || text[0] == 'X') *axis = 0;
    else if (text[0] == 'y' || text[0] == 'Y') *axis = 1;
    else return kErrBadArg;
    return kOk;
  }
  int32_t v = 0;
  const Status status = GetIntegerArg(ctx, position, false, &v);
  if (status != 0) return status;
  // Users count axes from 1 and the records from 0, so 2 is stored as 1; 0 or 3 is refused.
  if (v != 1 && v != 2) return kErrBadArg;
  *axis = v - 1;
  return kOk;
}

// The parts of a ticks call that take a form of their own.
enum TicksPart : int { kTicksPositions, kTicksMinor, kTicksLabels };

// A ticks input of the wrong type (`input` numbered as the user writes
// it): kErrWrongType, its message naming the input and the form it takes.
Status WrongTicksInput(InterpreterContext* ctx, int input, TicksPart role) {
  const char* part = role == kTicksPositions ? "positions"
                     : role == kTicksMinor   ? "minor positions"
                                             : "labels";
  const char* form = role == kTicksLabels ? "a text, one label per line" : "an array of doubles";
  char message[128];
  // For input 3 and kTicksMinor the text reads "Wrong type 'ticks': input 3 (minor positions) must
  // be an array of doubles".
  std::snprintf(message, sizeof message, "Wrong type 'ticks': input %d (%s) must be %s", input,
                part, form);
  // The error is answered below, with or without its text.
  (void)SetCurrentError(ctx, kErrWrongType, message, -1, false);
  return kErrWrongType;
}

// Positions or minor positions at a stack position (the user's input
// `input`): their real parts and count.
Status ReadPositions(InterpreterContext* ctx, int position, int input, TicksPart role, double** re,
                     int32_t* n) {
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  const Status status = GetDoubleArrayArg(ctx, position, &ndims, dims, n, re, nullptr);
  // Only the wrong-type status gets the detailed message; other failures pass through unchanged.
  return status == kErrWrongType ? WrongTicksInput(ctx, input, role) : status;
}

// Builds one ticks record from (axis, positions), optionally with minor positions, labels or both.
// The inputs are popped last, because major, minor and labels are read from them while the record
// is filled.
Status BuildTicks(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  if (nargin < 2 || nargin > 4) return kErrBadArg;
  const Args args = ArgsOf(ctx, nargin);
  int32_t axis = 0;
  Status status = ReadAxisSelector(ctx, args.At(0), &axis);
  if (status != 0) return status;
  // Three inputs: a text is the labels, anything else the minor positions
  // (a cell array, as other programs take tick labels, was meant as the
  // labels). Four: the minor positions, then the labels.
  int labelsAt = -1, minorAt = -1;
  if (nargin == 3) {
    if (IsListOrCellArg(ctx, args.At(2))) return WrongTicksInput(ctx, 3, kTicksLabels);
    if (args.IsChar(2)) {
      labelsAt = args.At(2);
    } else {
      minorAt = args.At(2);
    }
  } else if (nargin == 4) {
    // With four inputs the order is fixed, so a text in third place is an error here, although the
    // three-input form takes it as the labels.
    if (args.IsChar(2)) return WrongTicksInput(ctx, 3, kTicksMinor);
    if (!args.IsChar(3)) return WrongTicksInput(ctx, 4, kTicksLabels);
    minorAt = args.At(2);
    labelsAt = args.At(3);
  }
  HostText labels;
  if (labelsAt >= 0) {
    status = ReadHostTexts(ctx, &labelsAt, 1, &labels);
    if (status != 0) return status;
  }
  double* major = nullptr;
  double* minor = nullptr;
  int32_t n = 0, m = 0;
  status = ReadPositions(ctx, args.At(1), 2, kTicksPositions, &major, &n);
  // Without minor positions m stays 0 and minor stays null, which is why the copy further down is
  // guarded by m > 0.
  if (status == 0 && minorAt >= 0) status = ReadPositions(ctx, minorAt, 3, kTicksMinor, &minor, &m);
  if (status != 0) return status;
  // The size is computed in 64 bits and narrowed to int32_t only after RecordsFit has accepted it.
  const int64_t payload = TicksLabelBytesIndex(n, m) + PackedTextDoubles(labels.length);
  if (!RecordsFit(t, kRecordHeaderDoubles + payload)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const int32_t at = BeginRecord(t, kDlTicks, -1, -1, static_cast<int32_t>(payload));
  double* p = t->data + at + kRecordHeaderDoubles;
  p[kTicksAxis] = axis;
  p[kTicksMajorCount] = n;
  std::memcpy(p + kTicksMajor, major, sizeof(double) * static_cast<size_t>(n));
  // Where the minor count sits depends on n, and where the label length sits on n and m, so a
  // reader must take the counts in this same order.
  p[TicksMinorCountIndex(n)] = m;
  if (m > 0) std::memcpy(p + TicksMinorIndex(n), minor, sizeof(double) * static_cast<size_t>(m));
  p[TicksLabelLengthIndex(n, m)] = labels.length;
  PackTextBytes(p + TicksLabelBytesIndex(n, m), reinterpret_cast<const uint8_t*>(labels.bytes),
                labels.length);
  // Axis 0 adds bit 0x10 and axis 1 adds 0x200. The OR keeps earlier bits, so ticks on x and then
  // on y leaves both set.
  WriteField(t->sp, kSpOptions, ReadField(t->sp, kSpOptions) | (axis == 0 ? 0x10 : 0x200));
  PopValues(ctx, nargin);
  return kOk;
}

Status BuildTickFormat(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  (void)nargin;
  int32_t axis = 0;
  // Stack positions count from the top: of the two inputs, the axis lies at 1 and the format text
  // at 0. The call must therefore bring exactly two inputs.
  Status status = ReadAxisSelector(ctx, 1, &axis);
  if (status != 0) return status;
  HostText format;
  const int at0 = 0;
  status = ReadHostTexts(ctx, &at0, 1, &format);
  if (status != 0) return status;
  // kTickFormatText is the number of slots before the text, so the payload is those slots plus the
  // doubles that hold the packed bytes.
  const int64_t payload = kTickFormatText + PackedTextDoubles(format.length);
  if (!RecordsFit(t, kRecordHeaderDoubles + payload)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const int32_t at = BeginRecord(t, kDlTickFormat, -1, -1, static_cast<int32_t>(payload));
  double* p = t->data + at + kRecordHeaderDoubles;
  p[kTickFormatSlot] = axis;
  p[kTickFormatLength] = format.length;
  PackTextBytes(p + kTickFormatText, reinterpret_cast<const uint8_t*>(format.bytes), format.length);
  PopValues(ctx, 2);
  return kOk;
}

// Adds a legend record with one style per text line, then recomputes the subplot's available
// options.
Status BuildLegend(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  const StyleRecord base = WindowDrawStyle(t->window);
  StyleRecord* styles = nullptr;
  // Stays 0 when no style input is given, and each entry then takes the base style.
  int32_t k = 0;
  const int textAt = ArgsOf(ctx, nargin).At(0);
  if (!IsCharArg(ctx, textAt)) return kErrWrongArgType;
  // The text is converted first: converting it moves the style above it.
  HostText text;
  Status status = ReadHostTexts(ctx, &textAt, 1, &text);
  if (status != 0) return status;
  if (nargin == 2) {
    status = ParseStyleArgument(ctx, 0, &base, &styles, &k);
    if (status != 0) return status;
  }
  // The inputs go now; their bytes stay readable until the next push.
  PopValues(ctx, nargin);
  // An empty text succeeds without adding a record and leaves the available options alone.
  if (text.length == 0) return kOk;
  // Entries are lines: "a\nb" has one newline and gives 2. "a\nb\n" counts up to 3, and the final
  // newline, which opens no new entry, brings it back to 2.
  int64_t entries = 1;
  for (int32_t i = 0; i < text.length; ++i) entries += text.bytes[i] == '\n';
  if (text.bytes[text.length - 1] == '\n') --entries;
  const int64_t payload =
      kLegendStyles + kStyleLongDoubles * entries + PackedTextDoubles(text.length);
  if (!RecordsFit(t, kRecordHeaderDoubles + payload)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const int32_t at = BeginRecord(t, kDlLegend, -1, -1, static_cast<int32_t>(payload));
  double* p = t->data + at + kRecordHeaderDoubles;
  p[kLegendEntryCount] = static_cast<double>(entries);
  p[kLegendTextBytes] = text.length;
  p[kLegendCentreX] = p[kLegendCentreY] = p[kLegendHalfWidth] = p[kLegendHalfHeight] = 0;
  double* entryStyles = p + kLegendStyles;
  for (int64_t i = 0; i < entries; ++i) {
    // Styles repeat when there are fewer than entries: with k = 2, five entries take styles 0, 1,
    // 0, 1, 0.
    const StyleRecord& st = k > 0 ? styles[i % k] : base;
    // The packer expects the start of a record and writes behind its header, so the pointer is set
    // back by one header to make style i land in slot i.
    PackStyleIntoRecord(st, entryStyles + kStyleLongDoubles * i - kRecordHeaderDoubles, 0, false);
  }
  // The text bytes belong to inputs already popped, so no code that pushes a value may be put
  // before this copy.
  PackTextBytes(entryStyles + kStyleLongDoubles * entries,
                reinterpret_cast<const uint8_t*>(text.bytes), text.length);
  uint8_t* sp = t->sp;
  int32_t available = 0x1200000;
  // A title counts as present when its first byte is not zero; the label option also needs the
  // margin option to be on.
  if (BytesAt(sp, kSpTitle)[0] != 0 && (ReadField(sp, kSpOptions) & kOptMargin)) {
    available |= kOptLabel;
  }
  // Of the former available options only the bits in 0xc70000 survive; the rest are worked out
  // afresh.
  available |= ReadField(sp, kSpAvailableOptions) & 0xc70000;
  // A valid scale adds 0x80084, and a 3-D subplot gets 0x1000 on top of that.
  if (ReadField(sp, kSpScaleValid)) available |= ReadField(sp, kSp3D) ? 0x81084 : 0x80084;
  WriteField(sp, kSpAvailableOptions, available);
  return kOk;
}

Status BuildLabels(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  // Room for three texts, so nargin must not exceed 3.
  int positions[3] = {};
  const Args args = ArgsOf(ctx, nargin);
  for (int i = 0; i < nargin; ++i) positions[i] = args.At(i);
  HostText texts[3];
  const Status status = ReadHostTexts(ctx, positions, nargin, texts);
  if (status != 0) return status;
  // Texts that were not given arrive here as null with length 0.
  SetSubplotTexts(t->sp, texts[0].bytes, texts[0].length, texts[1].bytes, texts[1].length,
                  texts[2].bytes, texts[2].length);
  PopValues(ctx, nargin);
  return kOk;
}

Status BuildTitle(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  (void)nargin;
  const int at = 0;
  HostText text;
  const Status status = ReadHostTexts(ctx, &at, 1, &text);
  if (status != 0) return status;
  // A null address is replaced by an empty string, so the title setter gets a readable pointer
  // even for an empty text.
  SetSubplotTitle(t->sp, text.bytes != nullptr ? text.bytes : "", text.length);
  PopValues(ctx, 1);
  return kOk;
}

}  // namespace

// Results go into the figure, so nargout is ignored here and in the other four commands.
Status label(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildLabels);
}
Status title(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildTitle);
}
// The number of inputs is checked by BuildTicks itself, which accepts two to four.
Status ticks(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildTicks);
}
Status tickformat(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildTickFormat);
}
Status legend(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildLegend);
}

}  // namespace kx
