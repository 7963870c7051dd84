// The drawing parameters of the screen and print tables.
#include "graphics/figure/drawing_table.h"

namespace kx {

// The values are positional: twelve empty slots, five doubles from lineScale to hitTolerance, then
// yUp and noMarkers. Reordering the struct's fields would silently shift them.
const DrawingFunctionTable kScreenDrawingTable = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, 1, 1, 8, 8, 20, 0, 0};
// Differs from the screen table only in its spacings, 24 instead of 8.
const DrawingFunctionTable kPrintDrawingTable = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, 1, 1, 24, 24, 20, 0, 0};

}  // namespace kx
