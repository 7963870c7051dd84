// Placeholder of the 3-D camera: until the camera computations join the
// figure model, the view matrix is the identity and points project onto
// their x and y with their z as depth. Callers already go through these
// two functions, so the camera replaces this file alone.
#include "graphics/figure/camera_transform.h"

#include "graphics/figure/subplot_record.h"

namespace kx {

void UpdateCameraTransform(uint8_t* sp) {
  for (int i = 0; i < 16; ++i) SetSpDouble(sp, kSpViewMatrix + 8 * i, i % 5 == 0 ? 1.0 : 0.0);
  for (int i = 0; i < 3; ++i) SetSpDouble(sp, kSpAspectReciprocal + 8 * i, 1.0);
}

void ProjectPoint3D(const uint8_t* sp, double x, double y, double z, double* px, double* py,
                    double* depth) {
  (void)sp;
  if (px) *px = x;
  if (py) *py = y;
  if (depth) *depth = z;
}

}  // namespace kx
