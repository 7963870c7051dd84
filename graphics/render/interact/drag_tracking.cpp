// Drag tracking of the pressed element: the current pointer in data
// coordinates, the root-locus gain factor at the pointer and the point of a
// 3-D plane or sphere sensor under the pointer, written into the
// EventContext at every event of an application-handler interaction.
//
// Never runs a handler; a sensor whose geometry gives no finite point
// leaves the previous values and clears their flags instead of handing
// not-a-number values to the handlers.
#include <cmath>

#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interact/control_press.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_internal.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/renderer.h"
#include "graphics/figure/figure_interaction.h"
#include "lib/control/transfer_eval.h"
#include "engine/linalg/elimination.h"

namespace kx {
namespace {

// StoreSensorResult sets and clears these five flags together, so a handler never sees a sensor's
// q paired with a point from another event. TrackRootLocus sets only kEcfQ.
constexpr int32_t kSensorFlags = kEcfX1 | kEcfY1 | kEcfZ1 | kEcfQ | kEcfQImag;  // 0x3a4

double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The view matrix is indexed by rows of four; column 3 holds the translation that ToView adds for
// points and leaves out for directions.
double ViewEntry(const uint8_t* sp, int row, int column) {
  return ReadField(sp, kSpViewMatrix[4 * row + column]);
}
double AxisScale(const uint8_t* sp, int k) { return ReadField(sp, kSpAspectReciprocal[k]); }

// Σ_k m_ik s_k p_k (+ t_i when withTranslation).
void ToView(const uint8_t* sp, const double p[3], bool withTranslation, double out[3]) {
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    for (int k = 0; k < 3; ++k) v += ViewEntry(sp, i, k) * AxisScale(sp, k) * p[k];
    out[i] = v + (withTranslation ? ViewEntry(sp, i, 3) : 0);
  }
}

// One NaN or infinity rejects the whole set, which lets the geometry code divide without testing
// its divisors first.
bool AllFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

// All or nothing: q and the point are checked together before anything is written. On failure the
// flags for X1 and Y1 are cleared too, even though UpdateDragContext has just set them from the
// pixel conversion.
void StoreSensorResult(uint8_t* ec, double qRe, double qIm, const double p[3]) {
  const double all[5] = {qRe, qIm, p[0], p[1], p[2]};
  if (!AllFinite(all, 5)) {
    SetEcFlags(ec, EcFlags(ec) & ~kSensorFlags);
    return;
  }
  WriteField(ec, kEcQ[0], qRe);
  WriteField(ec, kEcQ[1], qIm);
  WriteField(ec, kEcX1, p[0]);
  WriteField(ec, kEcY1, p[1]);
  WriteField(ec, kEcZ1, p[2]);
  AddEcFlags(ec, kSensorFlags);
}

// Reads the element's point from the context. It anchors the plane for a plane sensor and fixes
// the radius for a sphere sensor.
void ElementPoint(const uint8_t* ec, double o[3]) {
  o[0] = ReadField(ec, kEcX0);
  o[1] = ReadField(ec, kEcY0);
  o[2] = ReadField(ec, kEcZ0);
}

// q of a root locus: the gain factor of the pointer relative to the press.
void TrackRootLocus(const double* p, int64_t len, uint8_t* ec) {
  if (len < kModelCoefficients) return;
  const int32_t m = DoubleToInt32Saturate(p[kModelNumeratorDegree]);
  const int32_t k = DoubleToInt32Saturate(p[kModelDenominatorDegree]);
  // The numerator takes m + 1 coefficients and the denominator k + 1, hence the 2. The sum is
  // widened to 64 bits because saturated degrees could overflow 32.
  if (m < 0 || k < 0 || static_cast<int64_t>(m) + k + kModelCoefficients + 2 > len) return;
  const double* p1 = p + kModelCoefficients;
  const double* p2 = p1 + m + 1;
  double r1 = 0, i1 = 0, r0 = 0, i0 = 0;
  // The denominator is passed first, so this evaluates denominator over numerator, which on the
  // locus is minus the gain. With numerator 1 and denominator s + 1, a press at -2 gives -1 and a
  // pointer at -4 gives -3, so q becomes 3.
  EvalTransferFunction(p2, k, p1, m, ReadField(ec, kEcX1), ReadField(ec, kEcY1), &r1, &i1);
  EvalTransferFunction(p2, k, p1, m, ReadField(ec, kEcX0), ReadField(ec, kEcY0), &r0, &i0);
  WriteField(ec, kEcQ[0], r1 / r0);
  WriteField(ec, kEcQ[1], 0);
  AddEcFlags(ec, kEcfQ);
}

void TrackSensor(const double* p, int64_t len, bool shift, const uint8_t* sp, uint8_t* ec,
                 double x, double y) {
  if (len < kSensorCentre + 3) return;
  const int32_t modes = DoubleToInt32Saturate(p[kSensorModes]);
  // Bit 1 enables the sensor for a plain drag and bit 2 for a drag with shift; a value of 3 reacts
  // to both.
  if (!(modes & (shift ? 2 : 1))) return;
  const int32_t kind = DoubleToInt32Saturate(p[kSensorKind]);
  if (kind == 's') {
    SphereSensorPoint(x, y, p + kSensorCentre, sp, ec);
  } else if (kind == 'p' && len >= kSensorPlaneV + 3) {
    PlaneSensorPoint(p + kSensorPlaneU, p + kSensorPlaneV, x, y, sp, ec);
  }
}

}  // namespace

// Solves t0 u + t1 v + t2 w = b with u, v and w as the columns of a row-major 3x3 matrix. The
// third unknown only absorbs the movement along the line of sight and is dropped.
void SolvePlaneCoordinates(const double b[3], const double w[3], const double u[3],
                           const double v[3], double* t0, double* t1) {
  double a[9];
  for (int i = 0; i < 3; ++i) {
    a[3 * i] = u[i];
    a[3 * i + 1] = v[i];
    a[3 * i + 2] = w[i];
  }
  double rhs[3] = {b[0], b[1], b[2]};
  int32_t perm[3];
  SolveLeftReal(1, a, rhs, 3, perm, 0);
  *t0 = rhs[0];
  *t1 = rhs[1];
}

void PlaneSensorPoint(const double u[3], const double v[3], double x, double y, const uint8_t* sp,
                      uint8_t* ec) {
  double o[3], c[3], U[3], V[3];
  ElementPoint(ec, o);
  // The anchor is a point and takes the translation; u and v are directions and must not, or t0
  // and t1 would be wrong.
  ToView(sp, o, true, c);
  ToView(sp, u, false, U);
  ToView(sp, v, false, V);
  const double X = (x - ReadField(sp, kSpXOffset)) / ReadField(sp, kSpXFactor);
  const double Y = (y - ReadField(sp, kSpYOffset)) / ReadField(sp, kSpYFactor);
  double t0 = 0, t1 = 0;
  if (ReadField(sp, kSpOrthographic)) {
    // Parallel projection leaves depth free, so w is the view's z axis. With an identity view,
    // unit scales, anchor (1, 1, 0), u and v along x and y, and a pointer at X = 3, Y = 2, this
    // gives t0 = 2, t1 = 1 and the point (3, 2, 0).
    const double b[3] = {X - c[0], Y - c[1], -c[2]}, w[3] = {0, 0, 1};
    SolvePlaneCoordinates(b, w, U, V, &t0, &t1);
  } else {
    // In perspective the line of sight passes through the view origin, so the unknown multiple of
    // (X, Y, -1) replaces the free depth.
    const double b[3] = {-c[0], -c[1], -c[2]}, w[3] = {X, Y, -1};
    SolvePlaneCoordinates(b, w, U, V, &t0, &t1);
  }
  // The point is rebuilt from the unscaled data vectors, so the view transform affects only t0 and
  // t1.
  const double p[3] = {o[0] + t0 * u[0] + t1 * v[0], o[1] + t0 * u[1] + t1 * v[1],
                       o[2] + t0 * u[2] + t1 * v[2]};
  StoreSensorResult(ec, t0, t1, p);
}

// Returns angles about the sphere's centre, with a given relative to it. For a = (0, 0, 3), d =
// (0, 0, -1) and r = 1, B is -6 and D is 4, so lambda is 2 and the hit is (0, 0, 1). A zero d
// yields NaN, which StoreSensorResult rejects.
void IntersectRaySphere(double* azimuth, double* elevation, const double a[3], const double d[3],
                        double r) {
  const double dd = Dot3(d, d);
  const double B = 2 * Dot3(a, d);
  const double D = B * B - 4 * dd * (Dot3(a, a) - r * r);
  double lambda = 0;
  if (D < 0) {
    // A line that misses the sphere uses its point closest to the centre, so the drag continues
    // along the silhouette.
    lambda = -B / (2 * dd);
  } else {
    const double root = std::sqrt(D);
    // Takes the smaller root unless it is negative, then the larger one, as when a lies inside the
    // sphere.
    lambda = dd * (-B - root) >= 0 ? (-B - root) / (2 * dd) : (-B + root) / (2 * dd);
  }
  const double p[3] = {a[0] + lambda * d[0], a[1] + lambda * d[1], a[2] + lambda * d[2]};
  *azimuth = std::atan2(p[1], p[0]);
  *elevation = std::atan2(p[2], std::sqrt(p[0] * p[0] + p[1] * p[1]));
}

void SphereSensorPoint(double x, double y, const double centre[3], const uint8_t* sp,
                       uint8_t* ec) {
  double o[3];
  ElementPoint(ec, o);
  const double rel[3] = {o[0] - centre[0], o[1] - centre[1], o[2] - centre[2]};
  // The radius is the distance from the centre to the element's point, so the result stays on the
  // sphere through that point.
  const double r = std::sqrt(Dot3(rel, rel));
  const double w[3] = {
      (x - ReadField(sp, kSpXOffset)) / ReadField(sp, kSpXFactor) - ViewEntry(sp, 0, 3),
      (y - ReadField(sp, kSpYOffset)) / ReadField(sp, kSpYFactor) - ViewEntry(sp, 1, 3),
      1 - ViewEntry(sp, 2, 3)};
  double P[3];
  for (int k = 0; k < 3; ++k) {
    double s = 0;
    // Multiplying by the transposed 3x3 part undoes the view rotation, which is valid only while
    // that part is orthonormal; the axis scale is divided out afterwards.
    for (int i = 0; i < 3; ++i) s += ViewEntry(sp, i, k) * w[i];
    P[k] = s / AxisScale(sp, k);
  }
  const double a[3] = {P[0] - centre[0], P[1] - centre[1], P[2] - centre[2]};
  double d[3];
  for (int k = 0; k < 3; ++k) {
    const double camera = ReadField(sp, kSpCameraPosition[k]);
    d[k] = ReadField(sp, kSpOrthographic) ? camera : P[k] - camera;
  }
  double az = 0, el = 0;
  IntersectRaySphere(&az, &el, a, d, r);
  // Rebuilding from the angles puts the point at radius r even when the line missed the sphere.
  const double p[3] = {centre[0] + r * std::cos(az) * std::cos(el),
                       centre[1] + r * std::sin(az) * std::cos(el), centre[2] + r * std::sin(el)};
  StoreSensorResult(ec, az, el, p);
}

void UpdateDragContext(bool* moved, FrameworkHeader* h, int32_t windowId, int32_t subplot,
                       uint8_t* sp, bool shift, uint8_t* ec, double x, double y) {
  SetEcFlags(ec, shift ? EcFlags(ec) | kEcfShift : EcFlags(ec) & ~kEcfShift);
  if (moved != nullptr) *moved = false;
  double* heap = DisplayListHeapOf(h);
  int32_t dataPosition = 0, dataLength = 0;
  if (!FindDisplayListBlock(heap, windowId, &dataPosition, &dataLength)) return;
  if (ReadField(sp, kSpScaleValid)) {
    // Clamping changes x and y themselves, so the sensors and controls below also get the clamped
    // pointer.
    const bool clamped = ClampToViewport(sp, &x, &y);
    if (moved != nullptr) *moved = clamped;
    WriteField(ec, kEcPixelX, x);
    WriteField(ec, kEcPixelY, y);
    // The alternate-scale choice from the context applies just to this conversion and is reset to
    // 0 right after it.
    WriteField(sp, kSpAltInUse, ReadField(ec, kEcAltScale));
    double dx = 0, dy = 0;
    PixelToData(sp, x, y, &dx, &dy);
    WriteField(sp, kSpAltInUse, 0);
    // Must be stored before the walk, since TrackRootLocus reads X1 and Y1 as the current pointer.
    WriteField(ec, kEcX1, dx);
    WriteField(ec, kEcY1, dy);
    AddEcFlags(ec, kEcfX1 | kEcfY1);
  }
  const double* list = heap + dataPosition;
  int64_t position = 0;
  if (!FirstRecordOfSection(list, dataLength, subplot, &position)) return;
  const int32_t id = ReadField(ec, kEcId);
  ControlWalkState controls;
  while (position + kRecordHeaderDoubles <= dataLength) {
    const double* r = list + position;
    const double length = r[kRecordPayloadLength];
    // The negated test also catches NaN, and the upper bound is checked as a double before
    // conversion, so a damaged length ends the walk instead of reading past the list.
    if (!(length >= 0) ||
        length > static_cast<double>(dataLength - position - kRecordHeaderDoubles)) {
      break;
    }
    const int64_t len = DoubleToInt64Saturate(length);
    const int32_t code = DoubleToInt32Saturate(std::trunc(r[kRecordCode]));
    if (code == kDlSubplotMarker) break;
    const double* p = r + kRecordHeaderDoubles;
    // Runs for every record before the id test, because the layout records that set tab stops need
    // not carry the pressed element's id.
    NoteControlLayoutRecord(code, p, len, &controls);
    if (r[kRecordFirstId] >= 0 && DoubleToInt32Saturate(r[kRecordFirstId]) == id) {
      if (code == kDlRootLocusModel) TrackRootLocus(p, len, ec);
      if (code == kDlSensor3D) TrackSensor(p, len, shift, sp, ec, x, y);
      if (code >= kDlSlider && code <= kDlTextField &&
          TrackControlRecord(h, windowId, sp, controls, const_cast<double*>(r), len, ec, x, y)) {
        break;
      }
    }
    // The header size is added even for an empty payload, so the walk always advances.
    position += kRecordHeaderDoubles + len;
  }
}

}  // namespace kx
