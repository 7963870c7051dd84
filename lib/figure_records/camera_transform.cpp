// The 3-D camera and view transform.
#include "lib/figure_records/camera_transform.h"

#include <algorithm>
#include <cmath>

#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

struct Vec3 {
  double x, y, z;
};

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Normalised(Vec3 a) {
  const double n = Length(a);
  // A vector of length 0, or one whose length is NaN, is returned unchanged instead of being
  // divided by its length.
  return n > 0 ? Scale(a, 1 / n) : a;
}

using VecField = RecordArray<double, 3>;

Vec3 LoadVec(const uint8_t* sp, VecField field) {
  return {ReadField(sp, field[0]), ReadField(sp, field[1]), ReadField(sp, field[2])};
}
void StoreVec(uint8_t* sp, VecField field, Vec3 v) {
  WriteField(sp, field[0], v.x);
  WriteField(sp, field[1], v.y);
  WriteField(sp, field[2], v.z);
}

Vec3 Rotate(const double m[3][3], Vec3 v) {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
          m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The view matrix is stored by rows of four. The first three entries of a row are a direction: row
// 0 points right, row 1 up and row 2 from the scene towards the viewer. The fourth is an offset,
// which ProjectPoint3D adds itself.
Vec3 ViewRow(const uint8_t* sp, int row) {
  const int at = 4 * row;
  return {ReadField(sp, kSpViewMatrix[at]), ReadField(sp, kSpViewMatrix[at + 1]),
          ReadField(sp, kSpViewMatrix[at + 2])};
}

double AreaEdge(const uint8_t* sp, int i) { return ReadField(sp, kSpPlotArea[i]); }

// UpdateCameraTransform recomputes every camera field whose flag is set, so a motion that stores a
// field by hand must clear its flag before the next update, or the stored value is lost.
void ClearAutoFlag(uint8_t* sp, int32_t flag) {
  WriteField(sp, kSpCameraAuto, ReadField(sp, kSpCameraAuto) & ~flag);
}

bool Perspective(const uint8_t* sp) { return ReadField(sp, kSpOrthographic) == 0; }

// Axis range for the camera: 0 for an axis without limits.
double AxisRange(const uint8_t* sp, int axis) {
  return AxisState(sp, axis) > kLimitsNone ? AxisUpper(sp, axis) - AxisLower(sp, axis) : 0;
}

void UpdateAspect(uint8_t* sp) {
  if (!ReadField(sp, kSpAutoAspect)) return;
  const double ranges[3] = {AxisRange(sp, kAxisX), AxisRange(sp, kAxisY), AxisRange(sp, kAxisZ)};
  // The smallest range is the unit. Ranges 10, 2 and 4 give aspects 5, 1 and 2. One axis without
  // limits or with an empty range makes c 0, and then all three aspects are 1, which also keeps
  // the division out.
  const double c = std::min({ranges[0], ranges[1], ranges[2]});
  const bool equal = (ReadField(sp, kSpScaleFlags) & kScaleEqual) != 0;
  for (int a = 0; a < 3; ++a) {
    WriteField(sp, kSpDataAspect[a], c > 0 && !equal ? SnapAspectRatio(ranges[a] / c) : 1);
  }
}

}  // namespace

double SnapAspectRatio(double ratio) {
  if (ratio >= 5) return std::round(ratio);
  static constexpr double kSimple[] = {1, 1.2, 1.25, 4.0 / 3, 1.5, 5.0 / 3, 1.75,
                                       2, 2.25, 2.5, 3, 3.5, 4, 4.5};
  // The first match wins, so the order of the table matters where neighbours are closer than 0.1:
  // 1.24 is within 0.05 of both 1.2 and 1.25 and becomes 1.2. A ratio such as 1.1 matches nothing
  // and is kept.
  for (double s : kSimple) {
    if (std::fabs(ratio - s) <= 0.05) return s;
  }
  return ratio;
}

void RotationAboutAxis(double angle, const double axis[3], double m[3][3]) {
  Vec3 a{axis[0], axis[1], axis[2]};
  const double n = Length(a);
  // The formula below holds for a unit axis. An axis too short to have a usable direction is
  // replaced by the z axis.
  a = n < 2.220446e-15 ? Vec3{0, 0, 1} : Scale(a, 1 / n);
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  // A quarter turn about z has c = 0, s = 1 and t = 1, so m[1][0] is 1 and m[0][1] is -1: the x
  // axis turns onto the y axis.
  m[0][0] = t * a.x * a.x + c;
  m[0][1] = t * a.x * a.y - s * a.z;
  m[0][2] = t * a.x * a.z + s * a.y;
  m[1][0] = t * a.x * a.y + s * a.z;
  m[1][1] = t * a.y * a.y + c;
  m[1][2] = t * a.y * a.z - s * a.x;
  m[2][0] = t * a.x * a.z - s * a.y;
  m[2][1] = t * a.y * a.z + s * a.x;
  m[2][2] = t * a.z * a.z + c;
}

void UpdateCameraTransform(uint8_t* sp) {
  const int32_t flags = ReadField(sp, kSpCameraAuto);
  const bool perspective = Perspective(sp);
  // 1. The room for the view.
  double w = AreaEdge(sp, 1) - AreaEdge(sp, 0);
  // The vertical edges may come in either order, so the height is an absolute value. The order
  // itself decides the sign of the y factor further down.
  double h = std::fabs(AreaEdge(sp, 3) - AreaEdge(sp, 2));
  if (ReadField(sp, kSpOptions) & kOptFrame) {
    w -= 2 * ReadField(sp, kSpMargins[0]) * ReadField(sp, kSpUnitWidth);
    h -= 2 * std::fabs(ReadField(sp, kSpUnitBottom)) * ReadField(sp, kSpMargins[3]);
  }
  // 2-3. Aspect, reciprocals and the diagonal of the scaled box.
  UpdateAspect(sp);
  double reciprocal[3];
  double sum = 0;
  for (int a = 0; a < 3; ++a) {
    const double aspect = ReadField(sp, kSpDataAspect[a]);
    reciprocal[a] = 1 / aspect;
    WriteField(sp, kSpAspectReciprocal[a], reciprocal[a]);
    if (AxisState(sp, a) > kLimitsNone) {
      // Lengths are measured after division by the aspect. Ranges 10, 2 and 4 with aspects 5, 1
      // and 2 give three edges of 2 and a diagonal of √12, about 3.46.
      const double r = AxisRange(sp, a) * reciprocal[a];
      sum += r * r;
    }
  }
  // The projection scale is divided by the diagonal, so an empty box must not leave it at 0.
  const double diag = sum > 0 ? std::sqrt(sum) : 1;
  // 4-6. The automatic camera.
  if (flags & kCameraAutoTarget) {
    double c[3];
    for (int a = 0; a < 3; ++a) {
      // Camera vectors live in data coordinates divided by the aspect, the same space into which
      // ProjectPoint3D takes its points. Limits 0 to 10 with aspect 5 put the target at 1.
      c[a] = AxisState(sp, a) > kLimitsNone
                 ? reciprocal[a] * (AxisLower(sp, a) + AxisUpper(sp, a)) / 2
                 : 0;
    }
    StoreVec(sp, kSpCameraTarget, {c[0], c[1], c[2]});
  }
  const Vec3 target = LoadVec(sp, kSpCameraTarget);
  if (flags & kCameraAutoPosition) {
    // Both choices look from the same side, as (-7.8, -5.2, 2.6) is 2.6 times (-3, -2, 1). In
    // perspective the position is a point whose distance grows with the box; in orthographic view
    // it is a bare direction, so neither target nor diagonal enters.
    StoreVec(sp, kSpCameraPosition,
             perspective ? Add(target, Scale(Vec3{-7.8, -5.2, 2.6}, diag)) : Vec3{-3, -2, 1});
  }
  if (flags & kCameraAutoUp) StoreVec(sp, kSpCameraUp, {0, 0, 1});
  const Vec3 position = LoadVec(sp, kSpCameraPosition);
  const Vec3 up = LoadVec(sp, kSpCameraUp);
  // 7. The view's axes.
  const Vec3 d = Normalised(perspective ? Sub(position, target) : position);
  Vec3 r = Cross(up, d);
  const double rl = Length(r);
  // An up vector that is zero or parallel to d gives no usable right vector. The replacement is
  // perpendicular to d and chosen by where up mostly points: looking straight down with up = d =
  // (0, 0, 1) gives r = (1, 0, 0) and then u = (0, 1, 0). The negated test also catches NaN.
  if (!(rl > 0) || 1 / rl > 450359962737049.6) {
    r = std::fabs(up.z) <= std::fabs(up.x) + std::fabs(up.y) ? Vec3{-d.y, d.x, 0}
                                                              : Vec3{d.z, 0, -d.x};
  }
  r = Normalised(r);
  // d and r are perpendicular unit vectors at this point, so u needs no normalising.
  const Vec3 u = Cross(d, r);
  // The fourth column moves this point to the origin of the view: the eye in perspective, the
  // target in orthographic view. In the latter the target thus lands on the centre of the area.
  const Vec3 e = perspective ? position : target;
  const Vec3 rows[3] = {r, u, d};
  for (int i = 0; i < 3; ++i) {
    const int at = 4 * i;
    WriteField(sp, kSpViewMatrix[at], rows[i].x);
    WriteField(sp, kSpViewMatrix[at + 1], rows[i].y);
    WriteField(sp, kSpViewMatrix[at + 2], rows[i].z);
    WriteField(sp, kSpViewMatrix[at + 3], -Dot(rows[i], e));
  }
  // Orthographic pixels do not use the depth row, so this offset shifts the reported depth alone.
  if (!perspective) WriteField(sp, kSpViewMatrix[4 * 2 + 3], -1);
  for (int k = 0; k < 4; ++k) WriteField(sp, kSpViewMatrix[4 * 3 + k], k == 3 ? 1 : 0);
  // 8-10. Centre and scale of the projection. A 2-D subplot keeps its
  // own map in these fields: they are the camera's only in 3-D.
  if (!ReadField(sp, kSp3D)) return;
  WriteField(sp, kSpXOffset, (AreaEdge(sp, 0) + AreaEdge(sp, 1)) / 2);
  WriteField(sp, kSpYOffset, (AreaEdge(sp, 2) + AreaEdge(sp, 3)) / 2);
  if (flags & kCameraAutoZoom) WriteField(sp, kSpCameraZoom, 1);
  double s = std::min(w, h) * ReadField(sp, kSpCameraZoom);
  // ProjectPoint3D divides by the depth, and this factor cancels that at the target. With a room
  // of 300, zoom 1 and diagonal 3, orthographic fx is 100; at distance 30 perspective fx is 3000,
  // and 3000/30 is again 100 pixels per unit.
  if (perspective) s *= Length(Sub(position, target));
  const double fx = s / diag;
  WriteField(sp, kSpXFactor, fx);
  // With this sign the view's up direction runs from edge 3 towards edge 2, whichever of the two
  // has the larger coordinate.
  WriteField(sp, kSpYFactor, AreaEdge(sp, 3) > AreaEdge(sp, 2) ? -fx : fx);
  // 11. Fill: the projected box fills the room; a direction in which the
  // box has no extent is left as it is.
  if (flags & kCameraFillBox) {
    double dx = 0, dy = 0;
    // The three bits of corner pick lower or upper limits, so 5 means upper x, lower y and upper
    // z. The projection reads the factors and offsets just stored, so this step has to come after
    // them.
    for (int corner = 0; corner < 8; ++corner) {
      const double x = (corner & 1) ? AxisUpper(sp, kAxisX) : AxisLower(sp, kAxisX);
      const double y = (corner & 2) ? AxisUpper(sp, kAxisY) : AxisLower(sp, kAxisY);
      const double z = (corner & 4) ? AxisUpper(sp, kAxisZ) : AxisLower(sp, kAxisZ);
      double px = 0, py = 0;
      ProjectPoint3D(sp, x, y, z, &px, &py, nullptr);
      // Corners behind a perspective camera project to NaN and are left out of the extent.
      if (std::isfinite(px)) dx = std::max(dx, std::fabs(px - ReadField(sp, kSpXOffset)));
      if (std::isfinite(py)) dy = std::max(dy, std::fabs(py - ReadField(sp, kSpYOffset)));
    }
    // One k serves both factors, which keeps the proportions. With w = 400, h = 300 and extents dx
    // = dy = 100 the candidates are 2 and 1.5, and 1.5 is taken. If neither direction has an
    // extent, k stays infinite and the factors are not touched.
    double k = HUGE_VAL;
    if (dx > 0) k = std::min(k, w / 2 / dx);
    if (dy > 0) k = std::min(k, h / 2 / dy);
    if (std::isfinite(k)) {
      WriteField(sp, kSpXFactor, ReadField(sp, kSpXFactor) * k);
      WriteField(sp, kSpYFactor, ReadField(sp, kSpYFactor) * k);
    }
  }
}

void ProjectPoint3D(const uint8_t* sp, double x, double y, double z, double* px, double* py,
                    double* depth) {
  const Vec3 p{x / ReadField(sp, kSpDataAspect[0]), y / ReadField(sp, kSpDataAspect[1]),
               z / ReadField(sp, kSpDataAspect[2])};
  double v[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = Dot(ViewRow(sp, i), p) + ReadField(sp, kSpViewMatrix[4 * i + 3]);
  }
  const double ox = ReadField(sp, kSpXOffset), oy = ReadField(sp, kSpYOffset);
  const double fx = ReadField(sp, kSpXFactor), fy = ReadField(sp, kSpYFactor);
  double u = 0, w = 0;
  if (Perspective(sp)) {
    // The depth is negative in front of the camera, and the minus signs below undo it: fx = 3000,
    // v[0] = 1 and v[2] = -30 give ox + 100. A point at depth 0 or behind has no image.
    if (v[2] < 0) {
      u = ox - fx * v[0] / v[2];
      w = oy - fy * v[1] / v[2];
    } else {
      u = w = NAN;
    }
  } else {
    u = ox + fx * v[0];
    w = oy + fy * v[1];
  }
  if (px) *px = u;
  if (py) *py = w;
  if (depth) *depth = v[2];
}

void MoveCamera(uint8_t* sp, const double displacement[3], bool keepTarget) {
  const Vec3 dv{displacement[0], displacement[1], displacement[2]};
  if (!keepTarget) {
    StoreVec(sp, kSpCameraTarget, Add(LoadVec(sp, kSpCameraTarget), dv));
    ClearAutoFlag(sp, kCameraAutoTarget);
  }
  // The displacement is in the aspect-scaled space of the camera vectors. An orthographic position
  // is a direction, so moving the camera must not change it.
  if (Perspective(sp)) {
    StoreVec(sp, kSpCameraPosition, Add(LoadVec(sp, kSpCameraPosition), dv));
    ClearAutoFlag(sp, kCameraAutoPosition);
  }
  UpdateCameraTransform(sp);
}

void CameraDolly(uint8_t* sp, bool keepTarget, double dx, double dy, double dz) {
  // This turns pixels into camera units at the depth of the target: distance 30 and fx 3000 make a
  // pixel 0.01 units. CameraDistance is infinite for an orthographic view, where a pixel is simply
  // 1/fx. The view rows and the factor are read as stored, so the transform must be up to date on
  // entry.
  const double s = Perspective(sp) ? CameraDistance(sp) : 1;
  const Vec3 move = Add(Add(Scale(ViewRow(sp, 0), dx), Scale(ViewRow(sp, 1), dy)),
                        Scale(ViewRow(sp, 2), dz));
  const Vec3 data = Scale(move, s / ReadField(sp, kSpXFactor));
  const double displacement[3] = {data.x, data.y, data.z};
  MoveCamera(sp, displacement, keepTarget);
}

void CameraPan(uint8_t* sp, double pan, double tilt) {
  // Fields still on automatic get their current values here, before they are read as the start of
  // the motion.
  UpdateCameraTransform(sp);
  const Vec3 position = LoadVec(sp, kSpCameraPosition);
  double m[3][3];
  if (pan != 0) {
    const Vec3 up = LoadVec(sp, kSpCameraUp);
    const double axis[3] = {up.x, up.y, up.z};
    RotationAboutAxis(pan, axis, m);
    // The camera stays where it is and the target swings round it, so the distance between them
    // does not change.
    StoreVec(sp, kSpCameraTarget,
             Add(position, Rotate(m, Sub(LoadVec(sp, kSpCameraTarget), position))));
  }
  if (tilt != 0) {
    // The right vector is the one from the update at the top, since the pan above stores a new
    // target without refreshing the view matrix.
    const Vec3 right = ViewRow(sp, 0);
    const double axis[3] = {right.x, right.y, right.z};
    RotationAboutAxis(tilt, axis, m);
    StoreVec(sp, kSpCameraTarget,
             Add(position, Rotate(m, Sub(LoadVec(sp, kSpCameraTarget), position))));
  }
  ClearAutoFlag(sp, kCameraAutoTarget);
  UpdateCameraTransform(sp);
}

namespace {

void OrbitAbout(uint8_t* sp, double angle, Vec3 axisVector) {
  double m[3][3];
  const double axis[3] = {axisVector.x, axisVector.y, axisVector.z};
  RotationAboutAxis(angle, axis, m);
  const Vec3 position = LoadVec(sp, kSpCameraPosition);
  // In perspective the camera circles the target at a constant distance. In orthographic view the
  // position is a direction and is turned by itself.
  if (Perspective(sp)) {
    const Vec3 target = LoadVec(sp, kSpCameraTarget);
    StoreVec(sp, kSpCameraPosition, Sub(target, Rotate(m, Sub(target, position))));
  } else {
    StoreVec(sp, kSpCameraPosition, Rotate(m, position));
  }
  // The refresh matters to CameraOrbit, whose elevation step reads the right vector as it stands
  // after the azimuth step.
  UpdateCameraTransform(sp);
}

}  // namespace

void CameraOrbit(uint8_t* sp, double azimuth, double elevation) {
  UpdateCameraTransform(sp);
  // The flag is cleared after the update, which fills in an automatic position, and before
  // OrbitAbout, whose own update would otherwise put the camera back at the automatic place.
  ClearAutoFlag(sp, kCameraAutoPosition);
  if (azimuth != 0) OrbitAbout(sp, azimuth, LoadVec(sp, kSpCameraUp));
  if (elevation != 0) OrbitAbout(sp, elevation, ViewRow(sp, 0));
}

void CameraRoll(uint8_t* sp, double angle) {
  // A zero angle leaves the record untouched, the automatic up flag included.
  if (angle == 0) return;
  UpdateCameraTransform(sp);
  const Vec3 view = Sub(LoadVec(sp, kSpCameraTarget), LoadVec(sp, kSpCameraPosition));
  double m[3][3];
  const double axis[3] = {view.x, view.y, view.z};
  RotationAboutAxis(angle, axis, m);
  StoreVec(sp, kSpCameraUp, Rotate(m, LoadVec(sp, kSpCameraUp)));
  ClearAutoFlag(sp, kCameraAutoUp);
  UpdateCameraTransform(sp);
}

double CameraDistance(const uint8_t* sp) {
  if (!ReadField(sp, kSp3D) || !Perspective(sp)) return HUGE_VAL;
  return Length(Sub(LoadVec(sp, kSpCameraTarget), LoadVec(sp, kSpCameraPosition)));
}

double GetCameraViewAngle(const uint8_t* sp) {
  if (!ReadField(sp, kSp3D) || !Perspective(sp)) return 0;
  const double h = std::fabs(AreaEdge(sp, 3) - AreaEdge(sp, 2)) -
                   2 * std::fabs(ReadField(sp, kSpUnitExtraBottom)) * ReadField(sp, kSpMargins[3]);
  const double w = AreaEdge(sp, 1) - AreaEdge(sp, 0) -
                   2 * ReadField(sp, kSpMargins[0]) * ReadField(sp, kSpUnitExtraWidth);
  // Half the room divided by the factor is the tangent of half the view angle: 300 pixels and a
  // factor of 1500 give 0.1, an angle of about 11.4 degrees.
  const double a = std::min(h, w) / 2 / ReadField(sp, kSpXFactor);
  return a < 0 ? 0 : 2 * std::atan(a) * 180 / M_PI;
}

void SetCameraViewAngle(uint8_t* sp, double degrees) {
  // An angle of practically zero selects orthographic view, because the zoom formula below would
  // divide by a tangent near 0.
  if (degrees <= 1.49e-8) {
    if (!Perspective(sp)) return;
    UpdateCameraTransform(sp);
    WriteField(sp, kSpOrthographic, 1);
    UpdateCameraTransform(sp);
    return;
  }
  if (!Perspective(sp)) {
    WriteField(sp, kSpOrthographic, 0);
    UpdateCameraTransform(sp);
    UpdateCameraTransform(sp);
  }
  const double current = GetCameraViewAngle(sp);
  // Zoom times the tangent of half the angle stays constant, and π/360 takes a full angle in
  // degrees to half of it in radians. Going from 20 to 10 degrees multiplies the zoom by tan 10° /
  // tan 5°, about 2.02.
  const double zoom = ReadField(sp, kSpCameraZoom) * std::tan(current * M_PI / 360) /
                      std::tan(degrees * M_PI / 360);
  WriteField(sp, kSpCameraZoom, zoom);
  // With the flag still set the next update would reset the zoom to 1.
  ClearAutoFlag(sp, kCameraAutoZoom);
  UpdateCameraTransform(sp);
}

}  // namespace kx
