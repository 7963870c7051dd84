// The mock framework of the interaction, without a test framework: a
// services table that logs every call ("mousedown(31, 0)", "refresh",
// "PushUndoLevel", ...), returns scripted statuses per handler name,
// writes scripted handler positions into the subplot, answers whether the
// newest undo level changed as scripted and reads a scripted move clock;
// plus the shaping of a window's subplot and the committing
// of a display list. The interaction's tests and its fuzz target share it.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/framework/framework_block.h"
#include "app/framework/window_records.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interaction_state.h"
#include "tests/app/framework/host_memory.h"

namespace kx::testing {

struct MockFramework {
  std::vector<std::string> log;
  std::map<std::string, Status> status;  // by handler name; kOk when absent
  int32_t slots[11];                  // handler positions, -2 none
  bool mouseHandlers = true;
  bool script = false;
  bool drawingOutputs = false;
  bool stored = true;  // a handler stored a value in the newest undo level
  bool clockInstalled = false;
  double clockSeconds = 0;
  std::function<void(FrameworkBlock)> duringHandler;
  MockFramework() {
    for (int32_t& s : slots) s = kNoHandler;
    slots[0] = 1;  // a draw handler
  }
};

inline MockFramework* gMock = nullptr;

inline std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += (s.empty() ? "" : ", ") + e;
  return s;
}

// The undo steps, logged under the store's names.
inline const UndoLevelSteps kMockUndoSteps = {
    [](FrameworkBlock, int32_t) {
      gMock->log.push_back("PushUndoLevel");
      return kOk;
    },
    [](FrameworkBlock, int32_t) {
      gMock->log.push_back("DropUndoLevel");
      return kOk;
    },
    [](FrameworkBlock, int32_t) {
      gMock->log.push_back("FoldUndoLevel");
      return kOk;
    },
};

inline const FrameworkServices kMockServices = {
    [](FrameworkBlock block, const MouseHandlerCall& c) {
      gMock->log.push_back(std::string(c.name) + "(" + std::to_string(c.kind) + ", " +
                           std::to_string(c.makeFlag) + ")");
      if (gMock->duringHandler) gMock->duringHandler(block);
      auto it = gMock->status.find(c.name);
      return it == gMock->status.end() ? kOk : it->second;
    },
    &kMockUndoSteps,
    [](FrameworkBlock, int32_t) { return gMock->stored; },
    [](FrameworkBlock, int32_t) {
      gMock->log.push_back("refresh");
      return kOk;
    },
    [](FrameworkBlock, int32_t) {
      gMock->log.push_back("watch");
      return kOk;
    },
    [](FrameworkBlock, int32_t) {
      gMock->log.push_back("redraw");
      return kOk;
    },
    [](FrameworkBlock, int32_t) {
      gMock->log.push_back("idle");
      return kOk;
    },
    [](FrameworkBlock block, int32_t id, int32_t subplot, int32_t) {
      uint8_t* w = FindWindowRecord(id, HeaderOf(block));
      uint8_t* sp = SubplotOf(w, subplot);
      for (int k = 0; k < 11; ++k) WriteField(sp, kSpHandlers[k], gMock->slots[k]);
      return kOk;
    },
    [](FrameworkBlock, int32_t, int32_t) { return gMock->mouseHandlers; },
    [](FrameworkBlock, int32_t) { return true; },
    [](FrameworkBlock, int32_t) { return gMock->script; },
    [](FrameworkBlock, int32_t, int32_t) { return gMock->drawingOutputs; },
    [](FrameworkBlock, bool, double* seconds) {
      if (!gMock->clockInstalled) return false;
      *seconds = gMock->clockSeconds;
      return true;
    },
};

// A window of one subplot cell, nothing hovered, no text field focused;
// -1 on failure.
inline int32_t NewInteractionWindow(FrameworkMemory* fm) {
  const int32_t id = fm->NewWindow();
  if (id < 0) return -1;
  uint8_t* w = FindWindowRecord(id, fm->h());
  WriteField(w, kWinRows, 1);
  WriteField(w, kWinColumns, 1);
  WriteField(w, kWinHoveredSubplot, -1);
  WriteField(w, kWinFocusedControl, -1);
  return id;
}

// A subplot with area x 50..550 (shifted by dx), y 20..320 (y down), data
// 0..10 both ways, and the given handler positions.
inline void ShapeInteractionSubplot(uint8_t* sp, double dx, const int32_t slots[11]) {
  WriteField(sp, kSpScaleValid, 1);
  const double area[4] = {50 + dx, 550 + dx, 20, 320};
  for (int k = 0; k < 4; ++k) {
    WriteField(sp, kSpPlotArea[k], area[k]);
    WriteField(sp, kSpRect[k], area[k] + (k % 2 == 0 ? -10 : 10));
  }
  WriteField(sp, kSpXOffset, 50 + dx);
  WriteField(sp, kSpXFactor, 50);
  WriteField(sp, kSpYOffset, 320);
  WriteField(sp, kSpYFactor, -30);
  WriteField(sp, kSpFigure, 0);
  WriteField(sp, kSpSyncMode, kSyncNone);
  for (int k = 0; k < 11; ++k) WriteField(sp, kSpHandlers[k], slots[k]);
}

// Makes `count` doubles the window's committed display list; false when
// the heap has no room for them.
inline bool CommitWindowList(FrameworkMemory* fm, int32_t id, const double* list, size_t count) {
  double* heap = fm->heap();
  FreeDisplayListBlock(heap, id);
  int32_t position = 0, capacity = 0;
  if (!OpenFreshDisplayListBlock(heap, &position, &capacity)) return false;
  if (capacity < 0 || static_cast<size_t>(capacity) < count) return false;
  if (count > 0) std::memcpy(heap + position, list, count * sizeof(double));
  CommitDisplayListBlock(position, heap, id, static_cast<int32_t>(count));
  return true;
}

}  // namespace kx::testing
