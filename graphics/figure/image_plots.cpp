// image, pcolor and colormap. Image samples are bytes (or 16-bit words)
// packed into doubles: they are moved with memcpy, and double and single
// values become bytes through one checked conversion held to 0..255, never
// through floating-point arithmetic on the packed doubles.
#include "graphics/figure/image_plots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// --- image ------------------------------------------------------------------------------

enum ImageFlags : int32_t {
  kImageRgb = 0x1,
  kImageWholePixels = 0x2,
  // This is a bit position, not a mask: ImageOptionBits shifts the option's digit by it, so "1"
  // gives 1 << 2 = 4 and "3" gives 3 << 2 = 12, both clear of the two flags above.
  kImageResampleShift = 2,
};

// The samples of one image input, whatever its kind.
struct ImageSource {
  enum Kind { kDouble, kSingle, kLogical, kUInt8, kUInt16 } kind = kDouble;
  // Borrowed from the input value, so BuildImage pops its inputs only after ConvertSamples has
  // run.
  const void* data = nullptr;
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int32_t n = 0;
};

// Tries the readers in turn: double, single, then integer. A failure of the first two only leads
// on to the next, while that of the last becomes kErrWrongType.
Status ReadImageSource(InterpreterContext* ctx, int position, ImageSource* s) {
  if (IsCharArg(ctx, position)) return kErrWrongType;
  double* re = nullptr;
  if (GetDoubleArrayArg(ctx, position, &s->ndims, s->dims, &s->n, &re, nullptr) == 0) {
    s->kind = ImageSource::kDouble;
    s->data = re;
    return kOk;
  }
  float* fre = nullptr;
  if (GetSingleArrayArg(ctx, position, &s->ndims, s->dims, &s->n, &fre, nullptr) == 0) {
    s->kind = ImageSource::kSingle;
    s->data = fre;
    return kOk;
  }
  int32_t size = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  const Status status =
      GetIntegerArrayArg(ctx, position, &s->ndims, s->dims, &s->n, &size, &isUnsigned, &data);
  if (status != 0) return kErrWrongType;
  s->data = data;
  // Logical is settled before the size tests, so that ConvertSamples stretches a true value to 255
  // instead of copying the stored byte as it stands.
  if (IsLogicalArg(ctx, position)) {
    s->kind = ImageSource::kLogical;
  } else if (isUnsigned && size == 1) {
    s->kind = ImageSource::kUInt8;
  } else if (isUnsigned && size == 2) {
    s->kind = ImageSource::kUInt16;
  } else {
    return kErrWrongType;
  }
  return kOk;
}

// The byte of a double or single sample: trunc(255.9 v), held to 0..255,
// so that values beyond 0 and 1 take the ends of the colormap; NaN gives 0.
uint8_t SampleByte(double v) {
  const double x = 255.9 * v;
  // The negated test also catches NaN, for which x > 0 is false. The cast below then sees only
  // numbers between 0 and 255, where it is defined: 0.5 gives 127.95 and so 127, while 1 gives
  // 255.9 and leaves by the test for 255.
  if (!(x > 0)) return 0;
  if (x >= 255) return 255;
  return static_cast<uint8_t>(x);
}

// Writes the samples of src (count from element first) as bytes or words.
void ConvertSamples(const ImageSource& src, int64_t first, int64_t count, uint8_t* out) {
  switch (src.kind) {
    case ImageSource::kDouble: {
      const double* v = static_cast<const double*>(src.data) + first;
      for (int64_t i = 0; i < count; ++i) out[i] = SampleByte(v[i]);
      break;
    }
    case ImageSource::kSingle: {
      const float* v = static_cast<const float*>(src.data) + first;
      for (int64_t i = 0; i < count; ++i) out[i] = SampleByte(double{v[i]});
      break;
    }
    case ImageSource::kLogical: {
      const uint8_t* v = static_cast<const uint8_t*>(src.data) + first;
      for (int64_t i = 0; i < count; ++i) out[i] = v[i] != 0 ? 255 : 0;
      break;
    }
    case ImageSource::kUInt8:
      std::memcpy(out, static_cast<const uint8_t*>(src.data) + first, static_cast<size_t>(count));
      break;
    case ImageSource::kUInt16:
      std::memcpy(out, static_cast<const uint16_t*>(src.data) + first,
                  static_cast<size_t>(count) * 2);
      break;
  }
}

// The option text's first character: "e", "1" or "3".
int32_t ImageOptionBits(const char* text, int32_t length) {
  if (length < 1) return 0;
  if (text[0] == 'e') return kImageWholePixels;
  if (text[0] == '1') return 1 << kImageResampleShift;
  if (text[0] == '3') return 3 << kImageResampleShift;
  return 0;
}

// Takes the optional id and option text off the top of the stack until one to four inputs remain:
// one array or three planes, each with or without a rectangle. The inputs are checked before one
// record is appended and the axes are widened to cover the image.
Status BuildImage(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, false);
  if (status != 0) return status;
  int32_t flags = 0;
  // Position 0 is the top of the stack, the last input. Text just below it means that the last
  // input is the id, which is popped so that the text comes to the top for the next test.
  if (nargin >= 3 && IsCharArg(ctx, 1)) {
    status = GetRealScalarArg(ctx, 0, &id);
    if (status != 0) return status;
    PopValues(ctx, 1);
    --nargin;
  }
  if (nargin >= 1 && IsCharArg(ctx, 0)) {
    char* text = nullptr;
    int32_t length = 0;
    status = GetStringArg(ctx, 0, &text, &length);
    if (status != 0) return status;
    flags |= ImageOptionBits(text, length);
    PopValues(ctx, 1);
    --nargin;
  }
  if (nargin != 1 && nargin != 2 && nargin != 3 && nargin != 4) {
    return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  }
  double rect[4] = {0, 0, 0, 0};
  bool positioned = false;
  // An even count means that the last input is the rectangle, given as x0, x1, y0, y1. It stays on
  // the stack until the final PopValues, which is why nargin is not lowered here.
  if (nargin == 2 || nargin == 4) {
    int32_t ndims = 0, count = 0;
    int32_t dims[kMaxDims];
    double* re = nullptr;
    status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &count, &re, nullptr);
    if (status != 0) return status;
    if (count != 4) return kErrBadSize;
    std::copy(re, re + 4, rect);
    positioned = true;
  }
  const int planesIn = nargin >= 3 ? 3 : 1;
  const Args args = ArgsOf(ctx, nargin);
  ImageSource src[3];
  for (int p = 0; p < planesIn; ++p) {
    status = ReadImageSource(ctx, args.At(p), &src[p]);
    if (status != 0) return status;
  }
  int32_t rows = src[0].dims[0], cols = src[0].dims[1];
  int planes = 1;
  if (planesIn == 3) {
    for (int p = 0; p < 3; ++p) {
      // The record has a single sample width, taken from src[0], so planes of mixed kinds would
      // not fit the offsets used when copying.
      if (src[p].kind != src[0].kind) return kErrWrongType;
      if (src[p].ndims != 2) return kErrBadSize;
    }
    for (int p = 1; p < 3; ++p) {
      if (src[p].dims[0] != rows || src[p].dims[1] != cols) return kErrIncompSize;
    }
    planes = 3;
  } else if (src[0].ndims == 3 && src[0].dims[2] == 3) {
    planes = 3;
  } else if (src[0].ndims != 2) {
    return kErrBadSize;
  }
  if (planes == 3) flags |= kImageRgb;
  const bool words = src[0].kind == ImageSource::kUInt16;
  const int64_t planeSamples = int64_t{rows} * cols;
  const int64_t bytes = planes * planeSamples * (words ? 2 : 1);
  // The samples are rounded up to whole doubles. A 2-by-3 colour image of bytes needs 3 * 6 = 18
  // bytes, and (18 + 7) / 8 = 3 doubles hold them with 6 bytes of padding, which the memset below
  // clears.
  const int64_t payload = kImageSamples + (bytes + 7) / 8;
  // The size is worked out in 64 bits and held against INT32_MAX first, because BeginRecord takes
  // the payload length as an int32_t.
  if (payload > INT32_MAX - kRecordHeaderDoubles || !RecordsFit(t, kRecordHeaderDoubles + payload)) {
    return kKxPlotOverflow;
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  if (!positioned) {
    rect[1] = cols;
    rect[3] = rows;
  }
  // The record code depends on the sample width alone: words take kDlRgbImage, bytes take
  // kDlIndexImage. Three planes are marked by kImageRgb in the flags, so a reader of the record
  // needs both.
  const int32_t at = BeginRecord(t, words ? kDlRgbImage : kDlIndexImage, id, 0,
                                 static_cast<int32_t>(payload));
  double* q = t->data + at + kRecordHeaderDoubles;
  q[kImageFlags] = flags;
  q[kImageRows] = rows;
  q[kImageColumns] = cols;
  // The rectangle is turned from ends into origin and extent: 10, 30, 5, 15 is stored as x 10, y
  // 5, width 20 and height 10. Reversed ends give a negative extent.
  q[kImageX] = rect[0];
  q[kImageY] = rect[2];
  q[kImageWidth] = rect[1] - rect[0];
  q[kImageHeight] = rect[3] - rect[2];
  uint8_t* out = reinterpret_cast<uint8_t*>(q + kImageSamples);
  std::memset(out, 0, static_cast<size_t>(payload - kImageSamples) * sizeof(double));
  const int64_t planeBytes = planeSamples * (words ? 2 : 1);
  for (int p = 0; p < planes; ++p) {
    // Three inputs each start at sample 0, while a single array holds its planes one after
    // another: in a 2-by-3-by-3 array plane 1 starts at sample 6. In the record the planes follow
    // each other without gaps either way.
    const ImageSource& s = planesIn == 3 ? src[p] : src[0];
    ConvertSamples(s, planesIn == 3 ? 0 : p * planeSamples, planeSamples, out + p * planeBytes);
  }
  const double xs[2] = {rect[0], rect[1]};
  const double ys[2] = {rect[2], rect[3]};
  ExtendAutoScale(t->sp, xs, ys, nullptr, 2);
  PopValues(ctx, nargin);
  return kOk;
}

// --- pcolor -----------------------------------------------------------------------------

// X (or Y) against the m-by-n grid: a matrix of its size or a vector of
// `along` elements. Its flag, 0 when absent.
Status CoordinateForm(const PlotMatrix& a, int32_t m, int32_t n, int32_t along, int32_t vectorFlag,
                      int32_t matrixFlag, int32_t* flag) {
  // The full-size test comes first, so when both forms fit, as for a 1-by-n X on a 1-by-n grid,
  // the matrix flag wins. The vector form compares only the number of elements, so rows and
  // columns both pass.
  if (a.rows == m && a.cols == n) {
    *flag = matrixFlag;
  } else if (int64_t{a.rows} * a.cols == along) {
    *flag = vectorFlag;
  } else {
    return kErrIncompSize;
  }
  return kOk;
}

// NaN entries drop out, because std::min and std::max keep their first argument when the
// comparison is false. With no number at all the result is the inverted range INFINITY to
// -INFINITY.
void ValueRange(const double* v, int64_t n, double* lo, double* hi) {
  *lo = INFINITY;
  *hi = -INFINITY;
  for (int64_t k = 0; k < n; ++k) {
    *lo = std::min(*lo, v[k]);
    *hi = std::max(*hi, v[k]);
  }
}

Status BuildPcolor(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  if (nargin >= 1 && !IsRealPlainDouble(ArgsOf(ctx, nargin).Descriptor(0).flags))
    return kErrWrongArgType;
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  // A style in second place means that the first input is the value matrix by itself; otherwise X,
  // Y and the values are needed. Two matrices alone thus end in kErrTooFewArgin.
  const bool oneMatrix = nargin == 1 || (nargin >= 2 && IsStyleArgument(ctx, args.At(1)));
  if (!oneMatrix && nargin < 3) return kErrTooFewArgin;
  const int styleAt = oneMatrix ? 1 : 3;  // counted from the first input
  if (nargin > styleAt + 1) {
    status = args.RealScalar(styleAt + 1, &id);
    if (status != 0) return status;
  }
  StyleRecord style;
  InitDefaultStyle(&style);
  // This default holds when no style is given or none is parsed; otherwise styles[0] replaces the
  // whole record, this field included.
  style.lineStyle = 0;
  if (nargin > styleAt) {
    StyleRecord* styles = nullptr;
    int32_t k = 0;
    status = ParseStyleArgument(ctx, args.At(styleAt), nullptr, &styles, &k);
    if (status != 0) return status;
    if (k > 0) style = styles[0];
  }
  PlotMatrix c, x, y;
  status = ReadPlotMatrix(ctx, args.At(oneMatrix ? 0 : 2), &c);
  if (status == 0 && !oneMatrix) status = ReadPlotMatrix(ctx, args.At(0), &x);
  if (status == 0 && !oneMatrix) status = ReadPlotMatrix(ctx, args.At(1), &y);
  if (status != 0) return status;
  const int32_t m = c.rows, n = c.cols;
  int32_t flags = 0, xFlag = 0, yFlag = 0;
  if (!oneMatrix) {
    // X is matched against the n columns and Y against the m rows: for 3-by-4 values a vector X
    // needs 4 elements and a vector Y needs 3.
    status = CoordinateForm(x, m, n, n, kPcolorXVector, kPcolorXMatrix, &xFlag);
    if (status == 0) status = CoordinateForm(y, m, n, m, kPcolorYVector, kPcolorYMatrix, &yFlag);
    if (status != 0) return status;
    flags = xFlag | yFlag;
  }
  const int64_t cells = int64_t{m} * n;
  // A flag of 0 stands for an absent input, which stores no nodes. The counts must agree with what
  // CoordinateForm accepted, as memcpy below reads that many doubles from x.re and y.re.
  const int64_t xCount = xFlag != 0 ? PcolorXNodes(xFlag, m, n) : 0;
  const int64_t yCount = yFlag != 0 ? PcolorYNodes(yFlag, m, n) : 0;
  const int64_t payload = kPcolorNodes + xCount + yCount + cells;
  if (payload > INT32_MAX - kRecordHeaderDoubles || !RecordsFit(t, kRecordHeaderDoubles + payload)) {
    return kKxPlotOverflow;
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const int32_t at = BeginRecord(t, kDlPseudocolor, id, 0, static_cast<int32_t>(payload));
  PackStyleIntoRecord(style, t->data, at, true);
  double* q = t->data + at + kRecordHeaderDoubles;
  q[kPcolorMode] = flags;
  q[kPcolorRows] = m;
  q[kPcolorColumns] = n;
  // The payload runs X nodes, Y nodes, values. Only the flags, m and n are stored, so a reader has
  // to derive the same counts from them to find each part.
  double* xs = q + kPcolorNodes;
  double* ys = xs + xCount;
  double* vs = ys + yCount;
  if (xCount > 0) std::memcpy(xs, x.re, static_cast<size_t>(xCount) * sizeof(double));
  if (yCount > 0) std::memcpy(ys, y.re, static_cast<size_t>(yCount) * sizeof(double));
  if (cells > 0) std::memcpy(vs, c.re, static_cast<size_t>(cells) * sizeof(double));
  // Absent coordinates count from 1, so 3-by-4 values widen the axes to 1..4 across and 1..3 up.
  // Given coordinates replace these ranges with their own extremes.
  double xr[2] = {1, static_cast<double>(n)};
  double yr[2] = {1, static_cast<double>(m)};
  if (xCount > 0) ValueRange(xs, xCount, &xr[0], &xr[1]);
  if (yCount > 0) ValueRange(ys, yCount, &yr[0], &yr[1]);
  ExtendAutoScale(t->sp, xr, yr, nullptr, 2);
  PopValues(ctx, nargin);
  return kOk;
}

// --- colormap ---------------------------------------------------------------------------

// Start of the last record of the given code from `from` on, -1 when none.
// The walk ends at the used length or at a record running past it.
int32_t LastRecordOf(const double* list, int32_t from, int32_t used, int32_t code) {
  int32_t found = -1;
  int64_t at = from;
  while (at + kRecordHeaderDoubles <= used) {
    const double length = list[at + 3];
    // The length is tested as a double before it is cast: NaN and negative values fail the first
    // test and a huge one the second, so the cast and the next step stay within the list.
    if (!(length >= 0) || static_cast<double>(at + kRecordHeaderDoubles) + length > used) break;
    if (list[at] == static_cast<double>(code)) found = static_cast<int32_t>(at);
    at += kRecordHeaderDoubles + static_cast<int64_t>(length);
  }
  return found;
}

// Removes every colormap record of the current section (from the last
// subplot marker on), moving the later records down.
void RemoveSectionColormaps(PlotTarget* t) {
  double* list = t->data;
  // Without a marker the search gives -1, and the section then starts at the beginning of the
  // list.
  const int32_t marker = std::max<int32_t>(0, LastRecordOf(list, 0, t->used, kDlSubplotMarker));
  int64_t read = marker, write = marker;
  while (read + kRecordHeaderDoubles <= t->used) {
    const double length = list[read + 3];
    const double end = static_cast<double>(read + kRecordHeaderDoubles) + length;
    if (!(length >= 0) || end > t->used) break;
    const int64_t size = kRecordHeaderDoubles + static_cast<int64_t>(length);
    if (list[read] != static_cast<double>(kDlColormap)) {
      if (write != read) {
        std::memmove(list + write, list + read, static_cast<size_t>(size) * sizeof(double));
      }
      write += size;
    }
    read += size;
  }
  // A damaged tail (never written by the builders) is kept as it was.
  const int64_t tail = t->used - read;
  if (tail > 0 && write != read) {
    std::memmove(list + write, list + read, static_cast<size_t>(tail) * sizeof(double));
  }
  t->used = static_cast<int32_t>(write + tail);
}

Status SetColormap(InterpreterContext* ctx, int nargout, PlotTarget* t) {
  if (!IsPlainDouble(ArgDescriptor(ctx, 0).flags)) return kErrWrongArgType;
  PlotMatrix map;
  Status status = ReadPlotMatrix(ctx, 0, &map);
  if (status != 0) return status;
  if (map.rows > 0 && map.cols != 3) return kErrBadSize;
  const int64_t count = int64_t{map.rows} * map.cols;
  for (int64_t e = 0; e < count; ++e) {
    // The negated test refuses NaN as well as values outside 0..1. It runs before the list is
    // touched, so a bad map leaves the old one in place.
    if (!(map.re[e] >= 0 && map.re[e] <= 1)) return kErrOutOfRangeArg;
  }
  // A map without rows gives k = 0 and is still written, as a record that holds no colours.
  const int32_t k = map.cols == 3 ? map.rows : 0;
  const int64_t doubles = kRecordHeaderDoubles + ColormapDoubles(k);
  if (t->used == 0) {
    if (!RecordsFit(t, doubles)) return kKxPlotOverflow;
    status = BeginSectionIfEmpty(t);
    if (status != 0) return status;
  } else {
    RemoveSectionColormaps(t);
    if (!RecordsFit(t, doubles)) return kKxPlotOverflow;
  }
  const int32_t at = BeginRecord(t, kDlColormap, -1, -1, static_cast<int32_t>(ColormapDoubles(k)));
  double* q = t->data + at + kRecordHeaderDoubles;
  q[kColormapCount] = k;
  for (int32_t i = 0; i < k; ++i) {
    // Rows of three become three planes of k: with k = 2 the first column goes to offsets 0 and 1,
    // the second to 2 and 3, the third to 4 and 5. GetColormap turns them back.
    for (int c = 0; c < 3; ++c) q[kColormapPlanes + c * k + i] = MatrixAt(map, i, c);
  }
  // When an output is asked for, neither branch is taken and the input stays on the stack as the
  // result.
  if (nargout == 0) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (nargout < 0) {
    PopValues(ctx, 1);
    return PushVoid(ctx);
  }
  return kOk;
}

Status GetColormap(InterpreterContext* ctx, int nargout, PlotTarget* t) {
  if (nargout == 0) return kOk;
  // The search covers the whole list, not just the current section, so an earlier section's
  // colormap is answered when the current one has none.
  const int32_t at = LastRecordOf(t->data, 0, t->used, kDlColormap);
  if (at < 0) return PushEmptyMatrix(ctx);
  const double* q = t->data + at + kRecordHeaderDoubles;
  const double length = t->data[at + kRecordPayloadLength];
  const double stored = q[kColormapCount];
  // The count is held against the record's own length, in doubles so that 3 * stored cannot
  // overflow an integer. The loop below therefore stays within the payload, and NaN fails the
  // first test.
  if (!(stored >= 0) || 3 * stored + static_cast<double>(kColormapPlanes) > length) {
    return PushEmptyMatrix(ctx);
  }
  const int32_t k = static_cast<int32_t>(stored);
  double* out = nullptr;
  const Status status = AllocMatrix(ctx, k, 3, &out, nullptr);
  if (status != 0) return status;
  // The list may not move while the result is made: take q again.
  q = t->data + at + kRecordHeaderDoubles;
  for (int32_t i = 0; i < k; ++i) {
    for (int c = 0; c < 3; ++c) out[3 * i + c] = q[kColormapPlanes + c * k + i];
  }
  return kOk;
}

}  // namespace

Status image(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildImage);
}

Status pcolor(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildPcolor);
}

Status colormap(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  PlotTarget t{};
  const Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
  if (status != 0) return status;
  return FinishPlotCommand(&t, nargin > 0 ? SetColormap(ctx, nargout, &t) : GetColormap(ctx, nargout, &t),
                           true);
}

}  // namespace kx
