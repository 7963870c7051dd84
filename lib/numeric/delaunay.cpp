// Bowyer-Watson insertion over a table of simplices (vertex indices, and
// circumcentre with squared radius) and a list of cavity faces, all in the
// caller's work space; circumcentres by the SVD; inverses of simplex
// matrices by elimination.
//
// Every loop is bounded by the point count and the table capacity; a full
// table is reported, never overrun. The insertion costs up to the square of
// the point count, so it asks the break test (kernel_stop.h) after each
// point and, within a point, by the work of its cavity search.
#include "lib/numeric/delaunay.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

constexpr double kDropFactor = 1.1102230246251565e-12;
constexpr double kSuperSpread = 100000.0;

int64_t PairRows(int32_t n) { return int64_t{n} * (n + 1) / 2; }

// Bytes of one slot of the simplex table: n + 1 doubles (centre and squared
// radius), n + 1 vertex indices and n face indices.
int64_t SlotBytes(int32_t n) { return 16 * int64_t{n} + 12; }

struct Table {
  int32_t n;
  int64_t cap;
  double* centres;   // cap x (n + 1): centre, then squared radius
  int32_t* vertices; // cap x (n + 1)
  int32_t* faces;    // cap x n
  int64_t Width() const { return n + 1; }
};

void MoveSimplex(Table& t, int64_t from, int64_t to) {
  std::memmove(t.centres + to * t.Width(), t.centres + from * t.Width(),
               sizeof(double) * static_cast<size_t>(t.Width()));
  std::memmove(t.vertices + to * t.Width(), t.vertices + from * t.Width(),
               sizeof(int32_t) * static_cast<size_t>(t.Width()));
}

// Whether a listed face equals the face of simplex vertices v without
// vertex `left`.
bool SameFace(const int32_t* face, const int32_t* v, int32_t left, int32_t n) {
  for (int32_t j = 0, f = 0; j <= n; ++j) {
    if (j == left) continue;
    if (face[f++] != v[j]) return false;
  }
  return true;
}

// Adds the face of v without vertex `left` to the list, or removes it when
// it is there already (a face shared by two simplices of the cavity). false
// when the list is full.
bool ToggleFace(Table& t, const int32_t* v, int32_t left, int64_t* count) {
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(t.n);
  for (int64_t f = 0; f < *count; ++f) {
    int32_t* other = t.faces + f * t.n;
    if (!SameFace(other, v, left, t.n)) continue;
    std::memmove(other, other + t.n, bytes * static_cast<size_t>(*count - f - 1));
    --*count;
    return true;
  }
  if (*count >= t.cap) return false;
  int32_t* face = t.faces + *count * t.n;
  for (int32_t j = 0, f = 0; j <= t.n; ++j) {
    if (j != left) face[f++] = v[j];
  }
  ++*count;
  return true;
}

// Removes the simplices whose first vertex is -1, keeping the order.
int64_t Compact(Table& t, int64_t live) {
  int64_t kept = 0;
  for (int64_t s = 0; s < live; ++s) {
    if (t.vertices[s * t.Width()] < 0) continue;
    if (kept != s) MoveSimplex(t, s, kept);
    ++kept;
  }
  return kept;
}

// Rows m .. m + n of points: the super simplex around the points' box.
void PlaceSuperSimplex(double* points, int32_t m, int32_t n, double* centre) {
  for (int32_t k = 0; k < n; ++k) {
    double lo = points[k], hi = points[k];
    for (int32_t i = 1; i < m; ++i) {
      lo = std::fmin(lo, points[int64_t{i} * n + k]);
      hi = std::fmax(hi, points[int64_t{i} * n + k]);
    }
    const double low = lo - (hi - lo) * kSuperSpread;
    const double high = hi + 3.0 * (hi - low);
    for (int32_t s = 0; s <= n; ++s) points[int64_t{m + s} * n + k] = low;
    points[int64_t{m + k} * n + k] = low + n * (high - low);
    centre[k] = (low + high) / 2.0;
  }
}

}  // namespace

int64_t CircumcentreScratchDoubles(int32_t n) {
  const int64_t rows = PairRows(n);
  return rows * n + rows + n + int64_t{n} * n + SvdRealWorkSize(n, true) + n;
}

bool SolveLeastSquaresSvd(const double* points, int32_t n, const int32_t* vertices, double* centre,
                          double* radius2, double* scratch) {
  const int64_t rows = PairRows(n);
  double* a = scratch;
  double* b = a + rows * n;
  double* w = b + rows;
  double* v = w + n;
  double* svdWork = v + int64_t{n} * n;
  double* projected = svdWork + SvdRealWorkSize(n, true);
  int64_t r = 0;
  for (int32_t p = 0; p <= n; ++p) {
    const double* pp = points + int64_t{vertices[p]} * n;
    for (int32_t q = p + 1; q <= n; ++q) {
      const double* pq = points + int64_t{vertices[q]} * n;
      double sum = 0.0;
      for (int32_t k = 0; k < n; ++k) {
        a[r * n + k] = pp[k] - pq[k];
        sum += pp[k] * pp[k] - pq[k] * pq[k];
      }
      b[r] = sum / 2.0;
      ++r;
    }
  }
  const bool converged = SvdReal(n, a, static_cast<int32_t>(rows), w, v, svdWork);
  // c = V diag(1/w) U^T b over the values above the threshold.
  const double threshold = double(n) * n * w[0] * kDropFactor;
  for (int32_t k = 0; k < n; ++k) {
    double dot = 0.0;
    if (w[k] > threshold) {
      for (int64_t i = 0; i < rows; ++i) dot += a[i * n + k] * b[i];
      dot /= w[k];
    }
    projected[k] = dot;
  }
  for (int32_t j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += v[int64_t{j} * n + k] * projected[k];
    centre[j] = sum;
  }
  if (radius2 != nullptr) {
    const double* first = points + int64_t{vertices[0]} * n;
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += (centre[k] - first[k]) * (centre[k] - first[k]);
    *radius2 = sum;
  }
  return converged;
}

int64_t DelaunayMinimumWork(int32_t m, int32_t n) {
  return CircumcentreScratchDoubles(n) + 1 + ((int64_t{m} + n) * SlotBytes(n) + 7) / 8;
}

Status DelaunayTriangulate(double* points, int32_t m, int32_t n, double* work, int64_t workDoubles,
                           uint8_t* hull, DelaunaySimplices* out) {
  *out = DelaunaySimplices{};
  const int64_t scratchDoubles = CircumcentreScratchDoubles(n);
  const int64_t capacity = (workDoubles * 8 - scratchDoubles * 8 - 8) / SlotBytes(n);
  if (capacity < int64_t{n} + m) return kDelaunayNoRoom;
  Table t{n, capacity, nullptr, nullptr, nullptr};
  double* scratch = work;
  t.centres = work + scratchDoubles;
  t.vertices = reinterpret_cast<int32_t*>(t.centres + capacity * t.Width());
  t.faces = t.vertices + capacity * t.Width();
  if (m == 0) {
    out->vertices = t.vertices;
    return kDelaunayDone;
  }
  PlaceSuperSimplex(points, m, n, t.centres);
  t.centres[n] = std::numeric_limits<double>::infinity();
  for (int32_t k = 0; k <= n; ++k) t.vertices[k] = m + k;
  int64_t live = 1;
  KernelWorkMeter meter;
  for (int32_t i = 0; i < m; ++i) {
    const double* p = points + int64_t{i} * n;
    int64_t faceCount = 0;
    for (int64_t s = 0; s < live; ++s) {
      if (meter.AddAndAsk(t.Width())) return kDelaunayStopped;
      const double* c = t.centres + s * t.Width();
      double d2 = 0.0;
      for (int32_t k = 0; k < n; ++k) d2 += (p[k] - c[k]) * (p[k] - c[k]);
      if (!(d2 < c[n])) continue;  // on the sphere or outside: not in the cavity
      // Each face is looked for among those listed.
      if (meter.AddAndAsk(t.Width() * (faceCount + 1) * n)) return kDelaunayStopped;
      int32_t* v = t.vertices + s * t.Width();
      for (int32_t left = 0; left <= n; ++left) {
        if (!ToggleFace(t, v, left, &faceCount)) return kDelaunayNoRoom;
      }
      v[0] = -1;
    }
    live = Compact(t, live);
    if (live + faceCount > capacity) return kDelaunayNoRoom;
    for (int64_t f = 0; f < faceCount; ++f, ++live) {
      int32_t* v = t.vertices + live * t.Width();
      std::memcpy(v, t.faces + f * n, sizeof(int32_t) * static_cast<size_t>(n));
      v[n] = i;
      double* c = t.centres + live * t.Width();
      SolveLeastSquaresSvd(points, n, v, c, &c[n], scratch);
    }
    if (KernelShouldStop()) return kDelaunayStopped;
  }
  // Simplices touching the super simplex go; their other vertices lie on
  // the hull.
  for (int64_t s = 0; s < live; ++s) {
    int32_t* v = t.vertices + s * t.Width();
    bool super = false;
    for (int32_t j = 0; j <= n; ++j) super = super || v[j] >= m;
    if (!super) continue;
    for (int32_t j = 0; hull != nullptr && j <= n; ++j) {
      if (v[j] < m) hull[v[j]] = 1;
    }
    v[0] = -1;
  }
  out->vertices = t.vertices;
  out->count = static_cast<int32_t>(Compact(t, live));
  return kDelaunayDone;
}

int64_t SimplexInverseScratchDoubles(int32_t n) {
  const int64_t w = int64_t{n} + 1;
  return w * w + (w + 1) / 2;
}

void InvertSimplexMatrix(const double* points, int32_t n, const int32_t* vertices, double* inverse,
                         double* scratch) {
  const int32_t w = n + 1;
  double* a = scratch;
  auto* perm = reinterpret_cast<int32_t*>(a + int64_t{w} * w);
  for (int32_t r = 0; r < w; ++r) {
    for (int32_t j = 0; j < w; ++j) {
      a[int64_t{r} * w + j] = r < n ? points[int64_t{vertices[j]} * n + r] : 1.0;
      inverse[int64_t{r} * w + j] = r == j ? 1.0 : 0.0;
    }
  }
  SolveLeftReal(w, a, inverse, w, perm, 0);
}

bool BarycentricCoordinates(const double* inverse, int32_t n, const double* query,
                            double* coordinates) {
  const int32_t w = n + 1;
  bool inside = true;
  for (int32_t i = 0; i < w; ++i) {
    const double* row = inverse + int64_t{i} * w;
    double sum = row[n];
    for (int32_t j = 0; j < n; ++j) sum += row[j] * query[j];
    coordinates[i] = sum;
    inside = inside && sum >= -kBarycentricSlack && sum <= 1.0 + kBarycentricSlack;
  }
  return inside;
}

}  // namespace kx
