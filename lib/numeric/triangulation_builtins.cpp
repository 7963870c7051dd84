// The builtins delaunayn, delaunay, voronoin, voronoi, tsearchn, griddatan,
// tsearch and griddata: the stack choreography around the kernels of
// delaunay.cpp. Working tables live in the free data space above the
// values (the triangulation) or at its far end (ReserveScratch); results
// are pushed where the tables were only once the tables are read. Loops
// over simplices and cells ask the break test (kernel_stop.h); when it
// says stop they end, and the machine returns the test's status.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/builtin_api.h"
#include "lib/numeric/delaunay.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

using numeric::kNaN;
using numeric::kInf;
using numeric::kTwoPi;
using numeric::kPi;

// The question a record asks of a triangulated plane: tsearch's enclosing
// triangles or griddata's interpolated values.
enum class PlaneQuery { kTriangleSearch, kGridData };

struct Matrix {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
};

Status ReadMatrix(InterpreterContext* ctx, int position, Matrix* m) {
  double* im = nullptr;
  if (GetMatrixArg(ctx, position, &m->rows, &m->cols, &m->re, &im) != 0) return kErrWrongArgType;
  return kOk;
}

// Vertex index (1-based in T) of simplex s, column j, as a 0-based index
// below m; -1 when it is not an integer of 1 ... m.
int32_t VertexOf(const Matrix& t, int32_t s, int32_t j, int32_t m) {
  int32_t v = 0;
  if (!DoubleToInt32Exact(t.re[int64_t{s} * t.cols + j], &v) || v < 1 || v > m) return -1;
  return v - 1;
}

// The points x, y (positions 1 and 0) as the rows of a numel x 2 matrix
// pushed above them; without keep, x and y are removed.
Status GatherPlanePoints(InterpreterContext* ctx, bool keep) {
  int32_t nx = 0, ny = 0;
  double* x = nullptr;
  double* y = nullptr;
  if (GetDoubleArrayArg(ctx, 1, nullptr, nullptr, &nx, &x, nullptr) != 0 ||
      GetDoubleArrayArg(ctx, 0, nullptr, nullptr, &ny, &y, nullptr) != 0) {
    return kErrWrongArgType;
  }
  if (nx != ny) return kErrIncompSize;
  double* p = nullptr;
  Status status = AllocMatrix(ctx, nx, 2, &p, nullptr);
  if (status != 0) return status;
  for (int32_t k = 0; k < nx; ++k) {
    p[2 * int64_t{k}] = x[k];
    p[2 * int64_t{k} + 1] = y[k];
  }
  return keep ? kOk : DropBelowResults(ctx, 1, 2);
}

// Triangulates the points P on top (rows of a plain double matrix) and
// replaces P by T (k x (n + 1), 1-based vertex indices), with the hull
// flags (an m x 1 logical column) below T when asked for.
Status TriangulateTop(InterpreterContext* ctx, bool withHull) {
  Matrix p;
  Status status = ReadMatrix(ctx, 0, &p);
  if (status != 0) return status;
  const int32_t m = p.rows, n = p.cols;
  double* extended = nullptr;
  status = AllocMatrix(ctx, m + n + 1, n, &extended, nullptr);
  if (status != 0) return status;
  if (m > 0) std::memcpy(extended, p.re, sizeof(double) * static_cast<size_t>(int64_t{m} * n));
  uint8_t* hull = nullptr;
  if (withHull) {
    const int32_t dims[2] = {m, 1};
    status = AllocLogicalArray(ctx, 2, dims, &hull);
    if (status != 0) return status;
    if (m > 0) std::memset(hull, 0, static_cast<size_t>(m));
  }
  int64_t freeBytes = 0;
  double* work = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &work);
  DelaunaySimplices simplices;
  // Fewer than n + 1 points span no simplex of n dimensions: no
  // triangulation (and no work growing with the dimension).
  const bool spans = m > 0 && n > 0 && m > n;
  status = spans ? DelaunayTriangulate(extended, m, n, work, freeBytes / 8, hull, &simplices) : kOk;
  if (status != 0) return status;
  // T takes the place of the table's first rows, never reaching the vertex
  // indices it is filled from.
  double* t = nullptr;
  status = simplices.count == 0 ? PushEmptyMatrix(ctx)
                                : AllocMatrix(ctx, simplices.count, n + 1, &t, nullptr);
  if (status != 0) return status;
  const int64_t entries = int64_t{simplices.count} * (n + 1);
  for (int64_t e = 0; e < entries; ++e) t[e] = simplices.vertices[e] + 1.0;
  const int outputs = withHull ? 2 : 1;
  return DropBelowResults(ctx, outputs, 2);
}

// tsearchn on [P][T][Q]: the containing simplex and (two outputs) the
// barycentric coordinates of every query; the first simplex in T's order
// wins.
Status LocateQueries(InterpreterContext* ctx, int outputs) {
  Matrix p, t, q;
  Status status = ReadMatrix(ctx, 2, &p);
  if (status == 0) status = ReadMatrix(ctx, 1, &t);
  if (status == 0) status = ReadMatrix(ctx, 0, &q);
  if (status != 0) return status;
  const int32_t n = p.cols;
  // A triangulation without simplices (0 x 0) locates nothing.
  if ((t.rows > 0 && t.cols != n + 1) || (q.rows > 0 && q.cols != n)) return kErrIncompSize;
  double* bary = nullptr;
  double* idx = nullptr;
  int32_t* located = nullptr;
  if (outputs == 2) {
    status = AllocMatrix(ctx, q.rows, n + 1, &bary, nullptr);
    for (int64_t e = 0; status == 0 && e < int64_t{q.rows} * (n + 1); ++e) bary[e] = kNaN;
    const int32_t dims[2] = {q.rows, 1};
    void* data = nullptr;
    if (status == 0) status = AllocIntegerArray(ctx, 2, dims, 4, false, &data);
    located = static_cast<int32_t*>(data);
    for (int32_t l = 0; status == 0 && l < q.rows; ++l) located[l] = 0;
  } else {
    status = AllocMatrix(ctx, q.rows, 1, &idx, nullptr);
    for (int32_t l = 0; status == 0 && l < q.rows; ++l) idx[l] = kNaN;
  }
  if (status != 0) return status;
  const int64_t width = int64_t{n} + 1;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(width * width + 2 * width +
                                                    SimplexInverseScratchDoubles(n)),
                          &scratch);
  if (status != 0) return status;
  double* inverse = scratch;
  double* coordinates = inverse + width * width;
  auto* vertices = reinterpret_cast<int32_t*>(coordinates + width);
  double* elimination = coordinates + 2 * width;
  KernelWorkMeter meter;
  for (int32_t s = 0; s < t.rows; ++s) {
    // Every simplex is tried on every query not located yet.
    if (meter.AddAndAsk(width * (width + q.rows))) return kCtlHalted;
    for (int32_t j = 0; j <= n; ++j) {
      vertices[j] = VertexOf(t, s, j, p.rows);
      if (vertices[j] < 0) return kErrIndexOutOfRange;
    }
    InvertSimplexMatrix(p.re, n, vertices, inverse, elimination);
    for (int32_t l = 0; l < q.rows; ++l) {
      const bool done = outputs == 2 ? located[l] != 0 : !std::isnan(idx[l]);
      if (done || !BarycentricCoordinates(inverse, n, q.re + int64_t{l} * n, coordinates)) {
        continue;
      }
      if (outputs == 2) {
        located[l] = s + 1;
        std::memcpy(bary + l * width, coordinates, sizeof(double) * static_cast<size_t>(width));
      } else {
        idx[l] = s + 1;
      }
    }
  }
  return DropBelowResults(ctx, outputs, 3);
}

// griddatan on [P][z][Q]: the q x 1 column of values interpolated in the
// triangulation of P (linear) or taken from the vertex of largest weight
// (nearest); NaN outside.
Status InterpolateScattered(InterpreterContext* ctx, bool nearest) {
  Matrix p, z, q;
  Status status = ReadMatrix(ctx, 2, &p);
  if (status == 0) status = ReadMatrix(ctx, 1, &z);
  if (status == 0) status = ReadMatrix(ctx, 0, &q);
  if (status != 0) return status;
  if (z.rows != p.rows || z.cols != 1) return kErrBadSize;
  if (q.cols != p.cols && q.rows > 0) return kErrIncompSize;
  // [P][z][Q] -> [P][z][Q][T] -> [P][z][Q][T][P][T][Q] -> [..][T][bary][idx]
  status = PickValues(ctx, 2, 1);
  if (status == 0) status = TriangulateTop(ctx, false);
  if (status == 0) status = PickValues(ctx, 3, 1);
  if (status == 0) status = PickValues(ctx, 1, 1);
  if (status == 0) status = PickValues(ctx, 3, 1);
  if (status == 0) status = LocateQueries(ctx, 2);
  if (status != 0) return status;
  Matrix t, bary;
  status = ReadMatrix(ctx, 2, &t);
  if (status == 0) status = ReadMatrix(ctx, 1, &bary);
  if (status == 0) status = ReadMatrix(ctx, 4, &z);
  int32_t rows = 0;
  void* data = nullptr;
  if (status == 0) {
    status = GetIntegerArrayArg(ctx, 0, nullptr, nullptr, &rows, nullptr, nullptr, &data);
  }
  if (status != 0) return status;
  const auto* located = static_cast<const int32_t*>(data);
  const int32_t n = p.cols;
  double* out = nullptr;
  status = AllocMatrix(ctx, rows, 1, &out, nullptr);
  if (status != 0) return status;
  for (int32_t l = 0; l < rows; ++l) {
    if (located[l] == 0) {
      out[l] = kNaN;
      continue;
    }
    // T was made from P here: its indices are valid rows of z.
    const double* w = bary.re + int64_t{l} * (n + 1);
    const int32_t s = located[l] - 1;
    if (nearest) {
      int32_t best = 0;
      for (int32_t j = 1; j <= n; ++j) best = w[j] > w[best] ? j : best;
      out[l] = z.re[VertexOf(t, s, best, p.rows)];
    } else {
      double sum = 0.0;
      for (int32_t j = 0; j <= n; ++j) sum += w[j] * z.re[VertexOf(t, s, j, p.rows)];
      out[l] = sum;
    }
  }
  return DropBelowResults(ctx, 1, 6);
}

// The method of griddatan and griddata (the string on top, popped): linear
// for an empty string, nearest for "0" or "n"; kErrUnknownOpt otherwise.
Status PopGridMethod(InterpreterContext* ctx, bool* nearest) {
  char16_t* units = nullptr;
  int32_t length = 0;
  Status status = GetWideStringArg(ctx, 0, &units, &length);
  if (status != 0) return status;
  const char16_t first = length > 0 ? units[0] : u'l';
  if (first != u'1' && first != u'l' && first != u'0' && first != u'n') return kErrUnknownOpt;
  *nearest = first == u'0' || first == u'n';
  PopValues(ctx, 1);
  return kOk;
}

// V (k + 1) x n for the triangulation T of the points P (both below): row 1
// +Inf, row s + 1 the circumcentre of simplex s.
Status PushVoronoiVertices(InterpreterContext* ctx, const Matrix& p, const Matrix& t) {
  const int32_t n = p.cols;
  double* v = nullptr;
  Status status = AllocMatrix(ctx, t.rows + 1, n, &v, nullptr);
  if (status != 0) return status;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(CircumcentreScratchDoubles(n) + n + 1),
                          &scratch);
  if (status != 0) return status;
  auto* vertices = reinterpret_cast<int32_t*>(scratch + CircumcentreScratchDoubles(n));
  for (int32_t k = 0; k < n; ++k) v[k] = kInf;
  KernelWorkMeter meter;
  for (int32_t s = 0; s < t.rows; ++s) {
    if (meter.AddAndAsk(CircumcentreScratchDoubles(n))) return kCtlHalted;
    for (int32_t j = 0; j <= n; ++j) vertices[j] = VertexOf(t, s, j, p.rows);
    SolveLeastSquaresSvd(p.re, n, vertices, v + int64_t{s + 1} * n, nullptr, scratch);
  }
  return kOk;
}

// Puts the entries of a plane cell in angular order around point (px, py):
// angles of the V rows in [0, 2 pi), +Inf (row 1) last, then moved to the
// first gap of pi or more between consecutive angles.
void OrderCellByAngle(double* entries, int32_t count, const double* v, double px, double py,
                      double* angles) {
  for (int32_t e = 0; e < count; ++e) {
    int32_t row = 0;
    DoubleToInt32Exact(entries[e], &row);
    if (row == 1) {
      angles[e] = 10.0;
      continue;
    }
    double a = std::atan2(v[2 * int64_t{row - 1} + 1] - py, v[2 * int64_t{row - 1}] - px);
    if (a < 0) a += kTwoPi;
    angles[e] = a;
  }
  ShellSortRealWithIndex(count, angles, entries, 1, 0);
  if (count < 2 || entries[count - 1] != 1.0) return;
  for (int32_t e = 0; e + 2 < count; ++e) {
    if (angles[e + 1] - angles[e] < kPi) continue;
    for (int32_t k = count - 1; k > e + 1; --k) entries[k] = entries[k - 1];
    entries[e + 1] = 1.0;
    return;
  }
}

// voronoin / voronoi on the points P on top: V, and with two outputs the
// cells, a list of rows of V row numbers (1, the vertex at infinity, first
// for hull points; plane cells in angular order).
Status VoronoiOfTop(InterpreterContext* ctx, int nargout, bool plane) {
  Matrix p;
  Status status = ReadMatrix(ctx, 0, &p);
  if (status != 0) return status;
  status = PickValues(ctx, 0, 1);
  if (status == 0) status = TriangulateTop(ctx, true);  // [P][hull][T]
  if (status != 0) return status;
  Matrix t;
  status = ReadMatrix(ctx, 0, &t);
  if (status == 0) status = ReadMatrix(ctx, 2, &p);
  if (status != 0) return status;
  if (t.cols != p.cols + 1) return kErrIncompSize;
  status = PushVoronoiVertices(ctx, p, t);  // [P][hull][T][V]
  if (status != 0 || nargout < 2) return status != 0 ? status : DropBelowResults(ctx, 1, 3);
  const int32_t m = p.rows;
  void* data = nullptr;
  status = GetIntegerArrayArg(ctx, 2, nullptr, nullptr, nullptr, nullptr, nullptr, &data);
  const auto* hull = static_cast<const uint8_t*>(data);
  Matrix v;
  if (status == 0) status = ReadMatrix(ctx, 0, &v);
  if (status != 0) return status;
  // Counts per point (one pass over T), then each cell in simplex order.
  const int64_t width = int64_t{t.cols};
  const int64_t total = int64_t{t.rows} * width + m;  // entries of all cells
  const int64_t cells = 2 * total + m + 1;
  if (cells > INT32_MAX) return kErrDataOverflow;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(cells), &scratch);
  if (status != 0) return status;
  double* entries = scratch;
  double* angles = entries + total;
  auto* start = reinterpret_cast<int32_t*>(angles + total);  // m + 1 starts, then fill positions
  std::memset(start, 0, sizeof(int32_t) * (static_cast<size_t>(m) + 1));
  for (int32_t i = 0; i < m; ++i) start[i + 1] = hull[i] ? 1 : 0;
  for (int32_t s = 0; s < t.rows; ++s) {
    for (int32_t j = 0; j < t.cols; ++j) ++start[VertexOf(t, s, j, m) + 1];
  }
  for (int32_t i = 0; i < m; ++i) start[i + 1] += start[i];
  for (int32_t i = m; i > 0; --i) start[i] = start[i - 1];  // fill positions, one behind
  for (int32_t i = 0; i < m; ++i) {
    if (hull[i]) entries[start[i + 1]++] = 1.0;
  }
  for (int32_t s = 0; s < t.rows; ++s) {
    for (int32_t j = 0; j < t.cols; ++j) entries[start[VertexOf(t, s, j, m) + 1]++] = s + 2.0;
  }
  // start[i + 1] now ends cell i.
  int32_t first = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t length = start[i + 1] - first;
    if (plane) {
      OrderCellByAngle(entries + first, length, v.re, p.re[2 * int64_t{i}],
                       p.re[2 * int64_t{i} + 1], angles);
    }
    double* row = nullptr;
    status = length == 0 ? PushEmptyMatrix(ctx) : AllocMatrix(ctx, 1, length, &row, nullptr);
    if (status != 0) return status;
    if (length > 0) std::memcpy(row, entries + first, sizeof(double) * static_cast<size_t>(length));
    first = start[i + 1];
    if (KernelShouldStop()) return kCtlHalted;
  }
  status = MakeList(ctx, m, false, nullptr, 0);  // [P][hull][T][V][cells]
  if (status != 0) return status;
  RollValues(ctx, 2, 1);  // V on top
  return DropBelowResults(ctx, 2, 3);
}

// The q x 1 result of a plane builtin, reshaped to the size of the queries
// xi (at position `queries` below it) when xi has more than one column.
Status ShapeLikeQueries(InterpreterContext* ctx, int32_t ndims, const int32_t* dims) {
  if (ndims == 2 && dims[1] <= 1) return kOk;
  Matrix column;
  Status status = ReadMatrix(ctx, 0, &column);
  if (status != 0) return status;
  double* out = nullptr;
  status = AllocDoubleArray(ctx, ndims, dims, &out, nullptr);
  if (status != 0) return status;
  if (out != nullptr) {
    std::memcpy(out, column.re, sizeof(double) * static_cast<size_t>(column.rows));
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace

Status delaunayn(InterpreterContext* ctx, int, int nargout, void*) {
  return TriangulateTop(ctx, nargout >= 2);
}

Status delaunay(InterpreterContext* ctx, int, int nargout, void*) {
  Status status = GatherPlanePoints(ctx, false);
  return status != 0 ? status : TriangulateTop(ctx, nargout >= 2);
}

Status voronoin(InterpreterContext* ctx, int, int nargout, void*) {
  return VoronoiOfTop(ctx, nargout, false);
}

Status voronoi(InterpreterContext* ctx, int, int nargout, void*) {
  Status status = GatherPlanePoints(ctx, false);
  return status != 0 ? status : VoronoiOfTop(ctx, nargout, true);
}

Status tsearchn(InterpreterContext* ctx, int, int nargout, void*) {
  return LocateQueries(ctx, nargout >= 2 ? 2 : 1);
}

Status griddatan(InterpreterContext* ctx, int nargin, int, void*) {
  Status status = CheckArgTypes(ctx, nargin, "RRR[S");
  if (status != 0) return status;
  bool nearest = false;
  if (nargin == 4) {
    status = PopGridMethod(ctx, &nearest);
    if (status != 0) return status;
  }
  return InterpolateScattered(ctx, nearest);
}

// griddata: griddata(x, y, z, xi, yi[, method]); tsearch:
// tsearch(x, y, T, xi, yi).
Status LocateInPlane(InterpreterContext* ctx, int nargin, int, void* userData) {
  PlaneQuery query;
  if (!DecodeSelector<PlaneQuery>(
          userData,
          {{&kSelTsearch, PlaneQuery::kTriangleSearch}, {&kSelGriddata, PlaneQuery::kGridData}},
          &query)) {
    return kErrIllegal;
  }
  const bool grid = query == PlaneQuery::kGridData;
  Status status = CheckArgTypes(ctx, nargin, "RRRRR[S");
  if (status != 0) return status;
  bool nearest = false;
  if (nargin == 6) {
    if (!grid) return kErrTooManyArgin;
    status = PopGridMethod(ctx, &nearest);
    if (status != 0) return status;
  }
  int32_t xiDims[kMaxDims], yiDims[kMaxDims], xiNdims = 0, yiNdims = 0;
  status = GetArgDims(ctx, 1, &xiNdims, xiDims, nullptr);
  if (status == 0) status = GetArgDims(ctx, 0, &yiNdims, yiDims, nullptr);
  if (status != 0) return status;
  if (xiNdims != yiNdims ||
      std::memcmp(xiDims, yiDims, sizeof(int32_t) * static_cast<size_t>(xiNdims)) != 0) {
    return kErrIncompSize;
  }
  // [x][y][zT][xi][yi] -> [x][y][zT][Q] -> [zT][Q][x][y] -> [zT][Q][P] -> [P][zT][Q]
  status = GatherPlanePoints(ctx, false);
  if (status != 0) return status;
  RollValues(ctx, 4, 2);
  status = GatherPlanePoints(ctx, false);
  if (status != 0) return status;
  RollValues(ctx, 3, 1);
  RollValues(ctx, 3, 1);
  status = grid ? InterpolateScattered(ctx, nearest) : LocateQueries(ctx, 1);
  if (status != 0) return status;
  return ShapeLikeQueries(ctx, xiNdims, xiDims);
}

}  // namespace kx
