// The 3-D camera of a subplot: the automatic camera choices, the view
// matrix and projection scale (UpdateCameraTransform), the projection of
// data points, and the camera motions of the mouse road, the camera
// commands and the GUI commands.
//
// Works on a SubplotRecord's bytes; reports no errors: a degenerate up
// vector is replaced, an empty data box gives a unit diagonal, a box that
// projects to a point or a line leaves that direction unscaled, and points
// behind a perspective camera project to not-a-number pixels.
#pragma once

#include <cstdint>

namespace kx {

// Camera auto flags.
enum CameraAutoFlags : int32_t {
  kCameraAutoTarget = 0x1,
  kCameraAutoPosition = 0x2,
  kCameraAutoUp = 0x4,
  kCameraAutoZoom = 0x8,
  kCameraFillBox = 0x10,
};

// Recomputes the data aspect, the automatic camera fields, the view
// matrix and the projection's centre and scale.
void UpdateCameraTransform(uint8_t* sp);
// A data point through the view matrix: window pixels and view depth.
void ProjectPoint3D(const uint8_t* sp, double x, double y, double z, double* px, double* py,
                    double* depth);

// Ratios of 5 or more rounded; smaller ones snapped to a nearby simple
// ratio (within 0.05) or kept.
double SnapAspectRatio(double ratio);
// The right-handed rotation by angle (radians) about axis, applied to
// column vectors: m[row][column].
void RotationAboutAxis(double angle, const double axis[3], double m[3][3]);

void MoveCamera(uint8_t* sp, const double displacement[3], bool keepTarget);
void CameraDolly(uint8_t* sp, bool keepTarget, double dx, double dy, double dz);
void CameraPan(uint8_t* sp, double pan, double tilt);
void CameraOrbit(uint8_t* sp, double azimuth, double elevation);
void CameraRoll(uint8_t* sp, double angle);
double CameraDistance(const uint8_t* sp);
double GetCameraViewAngle(const uint8_t* sp);
void SetCameraViewAngle(uint8_t* sp, double degrees);

}  // namespace kx
