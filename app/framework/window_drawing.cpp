// Placeholder of the drawing refresh: until handlers run, a window has no
// draw handlers to run, so a refresh only marks an instance initialised
// (once) and asks for a repaint. The handler engine replaces this file;
// layout changes already call it.
#include "app/framework/window_drawing.h"

#include "app/framework/framework_header.h"
#include "app/framework/window_records.h"

namespace kx {

int RefreshWindowDrawing(uint8_t** block, int32_t id) {
  auto* h = reinterpret_cast<FrameworkHeader*>(*block);
  uint8_t* window = FindWindowRecord(id, h);
  if (window == nullptr) return 10043;
  if (WindowFlags(window) & kUpdateSuspended) return 0;
  if (window[kWinScriptRunning]) return 10201;
  StoreI32(window + kWinFocusedControl, -1);
  window[kWinInitialised] = 1;
  ClearWindowFlags(window, kUpdateDraw);
  AddWindowFlags(window, kUpdateRepaint);
  return 0;
}

}  // namespace kx
