// The 3-D view of a subplot as the rest of the figure model calls it: the
// view transform that the camera settings give, and the projection of a
// data point through it.
#pragma once

#include <cstdint>

namespace kx {

// Recomputes the view matrix and the reciprocal data aspect from the
// camera fields of the SubplotRecord.
void UpdateCameraTransform(uint8_t* sp);

// A data point through the view matrix: window pixels and view depth.
void ProjectPoint3D(const uint8_t* sp, double x, double y, double z, double* px, double* py,
                    double* depth);

}  // namespace kx
