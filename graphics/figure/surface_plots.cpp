// polar, plotpoly, mesh and surf. Record 17 holds the vertices (all x,
// then all y, then all z), the colour data or the z range, and the
// polygons as vertex indices: 32-bit little-endian integers packed two to
// a double, the spare half and the spare double after them zero.
#include "graphics/figure/surface_plots.h"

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


// Any double array, of two or more dimensions.
bool IsDoubleArg(InterpreterContext* ctx, int position) {
  // The test is a trial fetch whose outputs are all thrown away. Turning the status into a bool
  // lets the caller answer with its own error or try another meaning for the input.
  int32_t ndims = 0, n = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  return GetDoubleArrayArg(ctx, position, &ndims, dims, &n, &re, nullptr) == 0;
}
bool IsRealDoubleArg(InterpreterContext* ctx, int position) {
  // Only the type flags of the descriptor are examined, so size and shape still have to be checked
  // after the array is read.
  return IsRealPlainDouble(ArgDescriptor(ctx, position).flags);
}

// One flat run of doubles and its dimensions.
struct FlatArray {
  // A plain pointer that is never freed here; the builders copy its contents into the record
  // before they pop their inputs. An untouched FlatArray has n 0, which the colour classifiers
  // take as no colour data.
  double* re = nullptr;
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int32_t n = 0;
};

Status ReadFlat(InterpreterContext* ctx, int position, FlatArray* a) {
  return GetDoubleArrayArg(ctx, position, &a->ndims, a->dims, &a->n, &a->re, nullptr);
}

// The shape of a record 17, counted before anything is written.
struct SurfacePlan {
  // The flags must be final before the record is begun, because they help decide where the polygon
  // count sits and so how long the record is.
  int32_t flags;
  int32_t k;  // vertices per polygon
  // The counts are 64-bit so that products such as polygons times vertices per polygon are formed
  // without overflowing 32 bits.
  int64_t n;  // vertices
  int64_t m;  // polygons
  int64_t colorDoubles;
};

int64_t SurfacePayload(const SurfacePlan& p) {
  // The polygon count follows the vertices and colour data, so its index plus one covers
  // everything up to and including it; the packed indices make up the rest.
  return SurfacePolygonCountIndex(p.flags, p.n) + 1 + SurfaceIndexDoubles(p.m, p.k);
}

// Where the caller puts the record's data.
struct SurfaceSlots {
  double* x;
  double* y;
  double* z;
  double* color;
  uint8_t* indices;
};

// Checks the room (with the marker of an empty list), appends the marker
// when the list is empty and writes the record's frame: style, flags, k,
// n, m, the index area zeroed. kKxPlotOverflow before writing when it does not fit.
Status BeginSurfaceRecord(PlotTarget* t, const StyleRecord& style, double id, const SurfacePlan& p,
                          SurfaceSlots* s) {
  // The size is compared in 64 bits first, since BeginRecord is given the payload as a 32-bit
  // number. Subtracting the header from INT32_MAX, not adding it to the payload, leaves room for
  // the header in the same limit.
  const int64_t payload = SurfacePayload(p);
  if (payload > INT32_MAX - kRecordHeaderDoubles ||
      !RecordsFit(t, kRecordHeaderDoubles + payload)) {
    return kKxPlotOverflow;
  }
  const Status status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const int32_t at = BeginRecord(t, kDlPolygons3D, id, 1, static_cast<int32_t>(payload));
  PackStyleIntoRecord(style, t->data, at, false);
  double* q = t->data + at + kRecordHeaderDoubles;
  q[kSurfaceFlags] = p.flags;
  q[kSurfacePerPolygon] = p.k;
  q[kSurfaceVertexCount] = static_cast<double>(p.n);
  // The slots point straight into t->data. The three coordinate planes lie end to end, p.n doubles
  // each: with 4 vertices, y starts 4 doubles after x and z starts 8 after x.
  s->x = q + kSurfaceVertices;
  s->y = s->x + p.n;
  s->z = s->y + p.n;
  s->color = q + SurfaceColorIndex(p.n);
  double* mSlot = q + SurfacePolygonCountIndex(p.flags, p.n);
  *mSlot = static_cast<double>(p.m);
  const int64_t indexDoubles = SurfaceIndexDoubles(p.m, p.k);
  // PutIndex writes only 4 bytes at a time, so an odd number of indices leaves half a double
  // untouched. Zeroing the whole area first keeps old buffer contents out of the record.
  std::memset(mSlot + 1, 0, static_cast<size_t>(indexDoubles) * sizeof(double));
  s->indices = reinterpret_cast<uint8_t*>(mSlot + 1);
  return kOk;
}

// A slot counts single indices, not polygons or doubles, and the vertex is zero-based. Slot 3 is
// at byte 12, the second half of the second double.
inline void PutIndex(const SurfaceSlots& s, int64_t slot, int64_t vertex) {
  StoreI32(s.indices + 4 * slot, static_cast<int32_t>(vertex));
}

// After the vertices are in: the z range (when the record has one), the
// subplot 3-D and its automatic scale widened to the vertices.
void FinishSurfaceRecord(PlotTarget* t, const SurfacePlan& p, const SurfaceSlots& s) {
  // Both builders set this flag only when there is no colour data, so the two doubles at s.color
  // are free for the range. A NaN in z fails both comparisons and leaves lo and hi as they were.
  if (p.flags & kSurfaceRange) {
    double lo = INFINITY, hi = -INFINITY;
    for (int64_t v = 0; v < p.n; ++v) {
      lo = std::min(lo, s.z[v]);
      hi = std::max(hi, s.z[v]);
    }
    s.color[0] = lo;
    s.color[1] = hi;
  }
  WriteField(t->sp, kSp3D, 1);
  // Reads the coordinates back from the record, so all three planes must be filled before this
  // function is called.
  ExtendAutoScale(t->sp, s.x, s.y, s.z, static_cast<int32_t>(p.n));
}

// The line of a style that draws edges: solid when it has none.
void SolidEdgesIfNone(int32_t flags, StyleRecord* style) {
  // Must run after the edge flag is decided and before BeginSurfaceRecord, which packs the style
  // into the record; a later change to the style would not reach it.
  if ((flags & kSurfaceStyleEdges) && style->lineStyle == 0) style->lineStyle = '_';
}

// The first style of the style argument at input `index` (parsed from
// the default style).
Status ParseFirstStyle(InterpreterContext* ctx, int nargin, int index, StyleRecord* style) {
  const Args args = ArgsOf(ctx, nargin);
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  const Status status = ParseStyleArgument(ctx, args.At(index), nullptr, &styles, &k);
  // Further styles in the argument are ignored. When it yields none, the caller's style stays as
  // it was initialised, and the call still succeeds.
  if (status == 0 && k > 0) *style = styles[0];
  return status;
}

// --- polar ------------------------------------------------------------------------------

Status BuildPolar(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  for (int i = 0; i < 2 && i < nargin; ++i) {
    if (!IsDoubleArg(ctx, ArgsOf(ctx, nargin).At(i))) return kErrWrongArgType;
  }
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  // Taken only now because TakePlotArguments receives nargin by address and may change it;
  // positions worked out from the earlier count could then be wrong.
  const Args args = ArgsOf(ctx, nargin);
  if (nargin < 2) return kErrTooFewArgin;
  // Named style options after a style text come last and apply over it.
  const bool named = nargin >= 4 && HasNamedStyleOptions(ctx, nargin, args.At(2));
  // Positions given directly count back from the last input, which is 0. A named style structure
  // occupies 0 and moves the id to 1: theta, rho, style, id, structure makes five inputs, the most
  // accepted.
  const int last = named ? 1 : 0;
  if (nargin > 4 + last) return kErrTooManyArgin;
  if (nargin == 4 + last) {
    status = GetRealScalarArg(ctx, last, &id);
    if (status != 0) return status;
  }
  const StyleRecord base = WindowDrawStyle(t->window);
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  if (nargin >= 3) {
    status = ParseStyleArgument(ctx, args.At(2), &base, &styles, &k);
    if (status == 0 && named) status = OverlayStyleStructure(ctx, 0, args.At(2), k, &styles);
    if (status != 0) return status;
  }
  PlotMatrix theta, rho;
  status = ReadPlotMatrix(ctx, args.At(0), &theta);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(1), &rho);
  if (status != 0) return status;
  // Each row is one curve. A single row on either side is reused for every row of the other, so
  // theta 1x50 with rho 3x50 gives three curves over the same angles.
  if (theta.rows != rho.rows && theta.rows != 1 && rho.rows != 1) return kErrIncompSize;
  if (theta.cols != rho.cols && theta.cols != 0 && rho.cols != 0) return kErrIncompSize;
  // Nothing to draw counts as success. The inputs are popped here as on the normal path, while
  // error returns leave them in place.
  if (theta.rows == 0 || rho.rows == 0) {
    PopValues(ctx, nargin);
    return kOk;
  }
  const int32_t curves = std::max(theta.rows, rho.rows);
  const int64_t points = theta.cols;
  // The room for all curves is checked at once, before the first record is begun, so a plot that
  // is too large does not leave some of its curves behind.
  if (!RecordsFit(t, curves * (kRecordHeaderDoubles + kPointRunPoints + 2 * points))) {
    return kKxPlotOverflow;
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  // The bit is added to the flags already there, so other scale settings of the subplot survive.
  // With equal scales a constant radius appears as a circle.
  WriteField(t->sp, kSpScaleFlags, ReadField(t->sp, kSpScaleFlags) | kScaleEqual);
  for (int32_t i = 0; i < curves; ++i) {
    // Styles are reused in turn: with two styles and three curves, the third curve takes styles[0]
    // again. Without a style argument each curve uses the window's drawing style.
    const StyleRecord& st = k > 0 ? styles[i % k] : base;
    const int32_t at =
        BeginRecord(t, kDlLine2D, id, i + 1, static_cast<int32_t>(kPointRunPoints + 2 * points));
    PackStyleIntoRecord(st, t->data, at, false);
    double* q = t->data + at + kRecordHeaderDoubles;
    q[kPointRunCount] = static_cast<double>(points);
    double* xs = q + kPointRunPoints;
    double* ys = xs + points;
    const int32_t tr = theta.rows == 1 ? 0 : i, rr = rho.rows == 1 ? 0 : i;
    for (int64_t c = 0; c < points; ++c) {
      if (KernelShouldStopAt(c)) return KernelStopStatus();
      const double a = MatrixAt(theta, tr, static_cast<int32_t>(c));
      const double r = MatrixAt(rho, rr, static_cast<int32_t>(c));
      // The record stores Cartesian points, so it is an ordinary 2-D line; radius 2 at angle 0
      // becomes (2, 0). That the plot is polar is kept only in the subplot's kSpPolar field.
      xs[c] = r * std::cos(a);
      ys[c] = r * std::sin(a);
    }
    WriteField(t->sp, kSpPolar, 1);
    ExtendAutoScale(t->sp, xs, ys, nullptr, static_cast<int32_t>(points));
    if (st.flags & kStyleStems) IncludeScaleOrigin(t->sp, kOriginX | kOriginY);
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- plotpoly ---------------------------------------------------------------------------

// Option letters: f, b and * ("*" alone: all three).
Status ParseOptionText(InterpreterContext* ctx, int position, const char* letters, int32_t* bits) {
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  char* text = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, position, &text, &length);
  if (status != 0) return status;
  *bits = 0;
  // The star counts only when the caller lists it in letters: plotpoly does, mesh and surf do not
  // and answer kErrUnknownOpt. Alone it means all three bits, but beside other letters it adds
  // just ear clipping, so "f*" gives two bits.
  if (length == 1 && text[0] == '*' && std::strchr(letters, '*') != nullptr) {
    *bits = kSurfaceKeepFirst | kSurfaceKeepSecond | kSurfaceEarClipping;
    return kOk;
  }
  // Letters may come in any order and repeat without effect. An empty text passes with no bits
  // set, which replaces the caller's default.
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == 'f') {
      *bits |= kSurfaceKeepFirst;
    } else if (text[i] == 'b') {
      *bits |= kSurfaceKeepSecond;
    } else if (text[i] == '*' && std::strchr(letters, '*') != nullptr) {
      *bits |= kSurfaceEarClipping;
    } else {
      return kErrUnknownOpt;
    }
  }
  return kOk;
}

// The polygons of plotpoly: an index matrix, or "strip" or "fan".
struct PolygonIndex {
  // Filled only when kind is kMatrix; for a strip or a fan the polygons follow from the vertex
  // count alone.
  PlotMatrix matrix;
  enum Kind { kMatrix, kStrip, kFan } kind = kMatrix;
};

Status ReadPolygonIndex(InterpreterContext* ctx, int position, int64_t n, PolygonIndex* ind) {
  if (IsCharArg(ctx, position)) {
    char* text = nullptr;
    int32_t length = 0;
    const Status status = GetStringArg(ctx, position, &text, &length);
    if (status != 0) return status;
    // The length is compared first, so memcmp stays within the text and longer words that merely
    // begin with "strip" are refused. Case matters.
    if (length == 5 && std::memcmp(text, "strip", 5) == 0) {
      ind->kind = PolygonIndex::kStrip;
    } else if (length == 3 && std::memcmp(text, "fan", 3) == 0) {
      ind->kind = PolygonIndex::kFan;
    } else {
      return kErrUnknownOpt;
    }
    return kOk;
  }
  if (!IsRealDoubleArg(ctx, position)) return kErrWrongArgType;
  const Status status = ReadPlotMatrix(ctx, position, &ind->matrix);
  if (status != 0) return status;
  const PlotMatrix& m = ind->matrix;
  // A polygon needs at least three vertices. A matrix without columns is let through and later
  // gives a record with no polygons.
  if (m.cols != 0 && m.cols < 3) return kErrBadSize;
  const int64_t count = int64_t{m.rows} * m.cols;
  // A separate pass, so a fractional index anywhere is reported before any index out of range. NaN
  // fails here because it never equals itself; an infinity passes here and is caught by the range
  // test below.
  for (int64_t e = 0; e < count; ++e) {
    if (std::trunc(m.re[e]) != m.re[e]) return kErrNonIntegerIndex;
  }
  for (int64_t e = 0; e < count; ++e) {
    // Written as a negated range so that whatever does not compare as inside 1..n is refused. The
    // later conversion to a zero-based 32-bit index relies on this check.
    if (!(m.re[e] >= 1 && m.re[e] <= static_cast<double>(n))) return kErrIndexOutOfRange;
  }
  return kOk;
}

// Colour data of plotpoly classified against the vertex count.
Status ClassifyPolyColors(const FlatArray& c, int64_t n, int32_t* bits, int64_t* doubles) {
  if (c.n == 0) {
    *bits = 0;
    *doubles = 0;
    return kOk;
  }
  // In this order: three values per vertex, one value, one RGB colour
  // (so three elements on three vertices are one colour), a value each.
  if (c.n == 3 * n) {
    *bits = kSurfaceRgb;
    *doubles = 3 * n;
  } else if (c.n == 1) {
    *bits = kSurfaceOneColor | kSurfaceValues;
    *doubles = 1;
  } else if (c.n == 3) {
    *bits = kSurfaceOneColor | kSurfaceRgb;
    *doubles = 3;
  } else if (c.n == n) {
    *bits = kSurfaceValues;
    *doubles = n;
  } else {
    return kErrIncompSize;
  }
  return kOk;
}

Status BuildPolygons(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  for (int i = 0; i < 3 && i < nargin; ++i) {
    if (!IsRealDoubleArg(ctx, ArgsOf(ctx, nargin).At(i))) return kErrWrongArgType;
  }
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  if (nargin < 4) return kErrTooFewArgin;
  const bool hasColor = nargin >= 5 && !IsCharArg(ctx, args.At(4)) && !IsStructArg(ctx, args.At(4));
  const int indAt = hasColor ? 4 : 3;
  // After ind, each optional in this order: an option text (any input
  // that is not a structure), a style structure, the id.
  int next = indAt + 1;
  int32_t options = kSurfaceKeepFirst;
  if (next < nargin && !IsStructArg(ctx, args.At(next))) {
    status = ParseOptionText(ctx, args.At(next), "fb*", &options);
    if (status != 0) return status;
    // An empty option text leaves no bits, so the default is put back.
    if (options == 0) options = kSurfaceKeepFirst;
    ++next;
  }
  StyleRecord style;
  InitDefaultStyle(&style);
  bool styleGiven = false;
  if (next < nargin && IsStructArg(ctx, args.At(next))) {
    status = ParseFirstStyle(ctx, nargin, next, &style);
    if (status != 0) return status;
    styleGiven = true;
    ++next;
  }
  if (next < nargin) {
    status = GetRealScalarArg(ctx, args.At(next), &id);
    if (status != 0) return status;
    ++next;
  }
  // Each optional input moves next forward only when it is recognised in its place, so anything
  // still left here is surplus or out of order.
  if (next < nargin) return kErrTooManyArgin;
  FlatArray x, y, z, c;
  status = ReadFlat(ctx, args.At(0), &x);
  if (status == 0) status = ReadFlat(ctx, args.At(1), &y);
  if (status == 0) status = ReadFlat(ctx, args.At(2), &z);
  if (status == 0 && hasColor) status = ReadFlat(ctx, args.At(3), &c);
  if (status != 0) return status;
  const int64_t n = x.n;
  PolygonIndex ind;
  status = ReadPolygonIndex(ctx, args.At(indAt), n, &ind);
  if (status != 0) return status;
  // Checked before the vertices are copied, because all three copies below use the length of x.
  if (y.n != n || z.n != n) return kErrIncompSize;
  int32_t colorBits = 0;
  int64_t colorDoubles = 0;
  status = ClassifyPolyColors(c, n, &colorBits, &colorDoubles);
  if (status != 0) return status;

  SurfacePlan plan{options | colorBits, 3, n, 0, colorDoubles};
  if (ind.kind == PolygonIndex::kMatrix) {
    plan.m = ind.matrix.cols == 0 ? 0 : ind.matrix.rows;
    plan.k = ind.matrix.cols;
  } else {
    // Each vertex after the second completes one triangle in a strip or a fan, so 5 vertices give
    // 3 triangles. The lower bound of 0 covers fewer than two vertices, where n - 2 would be
    // negative.
    plan.m = std::max<int64_t>(0, n - 2);
  }
  // Without colour data the record carries the z range, and the fill comes from the style if it
  // asks for one, otherwise it is shaded. Given colours always lead to the shaded fill, whatever
  // the style says.
  if (colorBits == 0) {
    plan.flags |= kSurfaceRange;
    plan.flags |= (style.flags & kStyleFill) ? kSurfaceStyleFill : kSurfaceShadedFill;
  } else {
    plan.flags |= kSurfaceShadedFill;
  }
  if (styleGiven && !(style.flags & kStyleFill)) plan.flags |= kSurfaceStyleEdges;
  // Adds edges when a filling style, or the default style, names a line character. The cast keeps
  // character codes above 127 from comparing as negative where char is signed.
  if (!(plan.flags & kSurfaceStyleEdges) && static_cast<unsigned char>(style.lineStyle) > ' ') {
    plan.flags |= kSurfaceStyleEdges;
  }
  SolidEdgesIfNone(plan.flags, &style);

  SurfaceSlots s{};
  status = BeginSurfaceRecord(t, style, id, plan, &s);
  if (status != 0) return status;
  std::memcpy(s.x, x.re, static_cast<size_t>(n) * sizeof(double));
  std::memcpy(s.y, y.re, static_cast<size_t>(n) * sizeof(double));
  std::memcpy(s.z, z.re, static_cast<size_t>(n) * sizeof(double));
  if ((colorBits & kSurfaceRgb) && !(colorBits & kSurfaceOneColor) && c.ndims == 2 &&
      c.dims[1] == 3 && c.dims[0] == n) {
    // An n-by-3 matrix (stored row by row) becomes three planes.
    for (int64_t v = 0; v < n; ++v) {
      // Vertex 1 has its third component at c.re[5]; it goes to s.color[2 * n + 1]. Colour data of
      // another shape is copied below in the order it has.
      for (int plane = 0; plane < 3; ++plane) s.color[plane * n + v] = c.re[3 * v + plane];
    }
  } else if (colorDoubles > 0) {
    std::memcpy(s.color, c.re, static_cast<size_t>(colorDoubles) * sizeof(double));
  }
  for (int64_t p = 0; p < plan.m; ++p) {
    const int64_t slot = 3 * p;
    if (ind.kind == PolygonIndex::kStrip) {
      // Odd triangles swap their first two vertices so that the whole strip keeps one winding: (0,
      // 1, 2), (2, 1, 3), (2, 3, 4). Without the swap every other triangle would face the opposite
      // way.
      PutIndex(s, slot, p % 2 == 0 ? p : p + 1);
      PutIndex(s, slot + 1, p % 2 == 0 ? p + 1 : p);
      PutIndex(s, slot + 2, p + 2);
    } else if (ind.kind == PolygonIndex::kFan) {
      // All triangles share vertex 0: (0, 1, 2), (0, 2, 3), and so on.
      PutIndex(s, slot, 0);
      PutIndex(s, slot + 1, p + 1);
      PutIndex(s, slot + 2, p + 2);
    } else {
      for (int32_t j = 0; j < plan.k; ++j) {
        const double v = MatrixAt(ind.matrix, static_cast<int32_t>(p), j);
        // User indices start at 1, the record's at 0. ReadPolygonIndex has already made sure that
        // the value is a whole number in 1..n.
        PutIndex(s, p * plan.k + j, static_cast<int64_t>(v) - 1);
      }
    }
  }
  FinishSurfaceRecord(t, plan, s);
  PopValues(ctx, nargin);
  return kOk;
}

// --- mesh and surf ----------------------------------------------------------------------

Status ClassifyGridColors(const FlatArray& c, int32_t r, int32_t q, int32_t* bits,
                          int64_t* doubles) {
  *bits = 0;
  *doubles = 0;
  // An absent argument and an empty matrix are treated alike: no colour data, so the caller falls
  // back to the z range.
  if (c.n == 0 || c.dims[0] == 0) return kOk;
  if (c.ndims > 3 || (c.ndims == 3 && c.dims[2] != 3)) return kErrBadSize;
  const int64_t cells = int64_t{r} * q;
  // Tested before the shapes, so a single value colours the whole surface whatever the grid size.
  if (c.n == 1) {
    *bits = kSurfaceOneColor | kSurfaceValues;
    *doubles = 1;
  } else if (c.ndims == 2 && c.dims[0] == r && c.dims[1] == q) {
    *bits = kSurfaceValues;
    *doubles = cells;
  } else if (c.ndims == 3 && c.dims[0] == r && c.dims[1] == q) {
    *bits = kSurfaceRgb;
    *doubles = 3 * cells;
  } else {
    return kErrIncompSize;
  }
  return kOk;
}

Status BuildGridSurface(InterpreterContext* ctx, int nargin, PlotTarget* t, bool isSurf) {
  if (nargin >= 1 && !IsRealDoubleArg(ctx, ArgsOf(ctx, nargin).At(0))) return kErrWrongArgType;
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  if (nargin < 1) return kErrTooFewArgin;
  const bool threeForm = nargin > 2 && IsRealDoubleArg(ctx, args.At(1));
  int next = threeForm ? 3 : 1;
  if (threeForm && !IsRealDoubleArg(ctx, args.At(2))) return kErrWrongArgType;
  FlatArray x, y, z, c;
  status = ReadFlat(ctx, args.At(threeForm ? 2 : 0), &z);
  if (status != 0) return status;
  if (z.ndims != 2) return kErrBadSize;
  // Rows of z run along y and columns along x. For a 2x3 z, vector inputs therefore need 3 values
  // in x and 2 in y.
  const int32_t r = z.dims[0], q = z.dims[1];
  if (threeForm) {
    status = ReadFlat(ctx, args.At(0), &x);
    if (status == 0) status = ReadFlat(ctx, args.At(1), &y);
    if (status != 0) return status;
  }
  // The shape of y alone chooses the matrix form; x must then match it. Otherwise both are taken
  // as vectors and only their element counts matter.
  const bool matrixForm = threeForm && y.ndims == 2 && y.dims[0] == r && y.dims[1] == q;
  if (matrixForm && !(x.ndims == 2 && x.dims[0] == r && x.dims[1] == q)) return kErrIncompSize;
  if (threeForm && !matrixForm && (y.n != r || x.n != q)) return kErrIncompSize;
  if (next < nargin && IsDoubleArg(ctx, args.At(next))) {
    status = ReadFlat(ctx, args.At(next), &c);
    if (status != 0) return status;
    ++next;
  }
  int32_t options = kSurfaceKeepFirst | kSurfaceKeepSecond;
  if (next < nargin && IsCharArg(ctx, args.At(next))) {
    status = ParseOptionText(ctx, args.At(next), "fb", &options);
    if (status != 0) return status;
    ++next;
  }
  StyleRecord style;
  InitDefaultStyle(&style);
  bool styleGiven = false;
  // Whatever is left at this point is parsed as a style, so an id can be given only after one.
  if (next < nargin) {
    status = ParseFirstStyle(ctx, nargin, next, &style);
    if (status != 0) return status;
    styleGiven = true;
    ++next;
    if (next < nargin) {
      status = GetRealScalarArg(ctx, 0, &id);
      if (status != 0) return status;
    }
  }
  int32_t colorBits = 0;
  int64_t colorDoubles = 0;
  status = ClassifyGridColors(c, r, q, &colorBits, &colorDoubles);
  if (status != 0) return status;
  // A grid with fewer than two rows or columns has no cell to draw. The test comes after the
  // argument checks, so faulty inputs still give their error; otherwise the call succeeds and adds
  // no record.
  if (r < 2 || q < 2) {
    PopValues(ctx, nargin);
    return kOk;
  }
  const bool hasColor = colorBits != 0;
  int32_t flags = options | (hasColor ? colorBits : kSurfaceRange);
  if (!isSurf) {
    // A mesh takes its edge colours from the data unless a style is given and no colour data is;
    // only then does the style colour the lines.
    flags |= hasColor || !styleGiven ? kSurfaceDataEdges : kSurfaceStyleEdges;
  } else {
    // For surf, a style without fill draws edges over a shaded surface, and a style with fill
    // replaces the shading. Colour data overrides that fill and keeps the surface shaded.
    const bool fill = styleGiven && (style.flags & kStyleFill);
    if (styleGiven && !fill) flags |= kSurfaceStyleEdges;
    flags |= hasColor || !fill ? kSurfaceShadedFill : kSurfaceStyleFill;
  }
  SolidEdgesIfNone(flags, &style);
  const int64_t n = int64_t{r} * q;
  // Four vertices per cell, and one cell fewer than grid points in each direction: a 3x4 grid has
  // 12 vertices and 6 quadrilaterals.
  SurfacePlan plan{flags, 4, n, int64_t{r - 1} * (q - 1), colorDoubles};
  SurfaceSlots s{};
  status = BeginSurfaceRecord(t, style, id, plan, &s);
  if (status != 0) return status;
  for (int32_t i = 0; i < r; ++i) {
    for (int32_t j = 0; j < q; ++j) {
      const int64_t v = int64_t{i} * q + j;
      // Matrix inputs give each vertex its own coordinates, vectors give one x per column and one
      // y per row, and z alone uses column and row numbers from 1. With 3 columns, i = 1 and j = 2
      // make vertex 5, placed at x = 3, y = 2.
      s.x[v] = matrixForm ? x.re[v] : threeForm ? x.re[j] : j + 1;
      s.y[v] = matrixForm ? y.re[v] : threeForm ? y.re[i] : i + 1;
    }
  }
  std::memcpy(s.z, z.re, static_cast<size_t>(n) * sizeof(double));
  if (colorDoubles > 0) {
    std::memcpy(s.color, c.re, static_cast<size_t>(colorDoubles) * sizeof(double));
  }
  int64_t slot = 0;
  for (int32_t i = 0; i + 1 < r; ++i) {
    for (int32_t j = 0; j + 1 < q; ++j) {
      const int64_t v = int64_t{i} * q + j;
      // The corners are listed around the cell, not row by row, or the outline would cross itself.
      // With 4 columns the first cell is 0, 1, 5, 4.
      PutIndex(s, slot++, v);
      PutIndex(s, slot++, v + 1);
      PutIndex(s, slot++, v + q + 1);
      PutIndex(s, slot++, v + q);
    }
  }
  FinishSurfaceRecord(t, plan, s);
  PopValues(ctx, nargin);
  return kOk;
}

Status BuildMesh(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildGridSurface(ctx, nargin, t, false);
}
Status BuildSurf(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  return BuildGridSurface(ctx, nargin, t, true);
}

}  // namespace

Status polar(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  // The four entry points differ only in the builder they hand over; the builder reads the inputs
  // and appends to the PlotTarget it is given.
  return RunPlotBuilder(ctx, nargin, userData, &BuildPolar);
}
Status plotpoly(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildPolygons);
}
Status mesh(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildMesh);
}
Status surf(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildSurf);
}

}  // namespace kx
