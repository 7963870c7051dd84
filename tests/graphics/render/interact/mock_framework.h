// A mock framework for the interaction's tests: a services table that logs
// every call ("mousedown(31, 0)", "refresh", "PushUndoLevel", ...),
// returns scripted statuses per handler name, writes scripted handler
// positions into the subplot, and reads a scripted move clock; plus a
// framework memory with one window whose subplots the tests shape.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/framework/window_records.h"
#include "graphics/figure/display_list.h"
#include "graphics/figure/subplot_record.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_state.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx::testing {

struct MockFramework {
  std::vector<std::string> log;
  std::map<std::string, int> status;  // by handler name; 0 when absent
  int32_t slots[11];                  // handler positions, -2 none
  bool mouseHandlers = true;
  bool script = false;
  bool drawingOutputs = false;
  bool clockInstalled = false;
  double clockSeconds = 0;
  std::function<void(uint8_t**)> duringHandler;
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

inline const FrameworkServices kMockServices = {
    [](uint8_t** block, const MouseHandlerCall& c) {
      gMock->log.push_back(std::string(c.name) + "(" + std::to_string(c.kind) + ", " +
                           std::to_string(c.makeFlag) + ")");
      if (gMock->duringHandler) gMock->duringHandler(block);
      auto it = gMock->status.find(c.name);
      return it == gMock->status.end() ? 0 : it->second;
    },
    [](uint8_t**, int32_t) { gMock->log.push_back("PushUndoLevel"); return 0; },
    [](uint8_t**, int32_t) { gMock->log.push_back("DropUndoLevel"); return 0; },
    [](uint8_t**, int32_t) { gMock->log.push_back("refresh"); return 0; },
    [](uint8_t**, int32_t) { gMock->log.push_back("watch"); return 0; },
    [](uint8_t**, int32_t) { gMock->log.push_back("redraw"); return 0; },
    [](uint8_t**, int32_t) { gMock->log.push_back("idle"); return 0; },
    [](uint8_t** block, int32_t id, int32_t subplot, int32_t) {
      uint8_t* w = FindWindowRecord(id, reinterpret_cast<FrameworkHeader*>(*block));
      uint8_t* sp = SubplotOf(w, subplot);
      for (int k = 0; k < 11; ++k) SetSpInt(sp, kSpHandlers + 4 * k, gMock->slots[k]);
      return 0;
    },
    [](uint8_t**, int32_t, int32_t) { return gMock->mouseHandlers; },
    [](uint8_t**, int32_t) { return true; },
    [](uint8_t**, int32_t) { return gMock->script; },
    [](uint8_t**, int32_t, int32_t) { return gMock->drawingOutputs; },
    [](uint8_t**, bool, double* seconds) {
      if (!gMock->clockInstalled) return false;
      *seconds = gMock->clockSeconds;
      return true;
    },
};

// Subplot S1: area x 50..550, y 20..320 (y down), data 0..10 both ways.
class InteractionTest : public FrameworkTest {
 protected:
  MockFramework mock;
  int32_t id = -1;

  void SetUp() override {
    FrameworkTest::SetUp();
    gMock = &mock;
    InstallFrameworkServices(&kMockServices);
    id = fm.NewWindow();
    ASSERT_GE(id, 0);
    uint8_t* w = Window();
    StoreI32(w + kWinRows, 1);
    StoreI32(w + kWinColumns, 1);
    StoreI32(w + kWinHoveredSubplot, -1);
    StoreI32(w + kWinFocusedControl, -1);
    ShapeS1(0);
  }
  void TearDown() override {
    InstallFrameworkServices(nullptr);
    gMock = nullptr;
  }

  uint8_t* Window() { return FindWindowRecord(id, h()); }
  uint8_t* Sp(int i = 0) { return SubplotOf(Window(), i); }
  uint8_t* Ec() { return HeaderEventContext(h()); }
  uint8_t** Block() { return fm.block(); }

  void ShapeS1(int i, double dx = 0) {
    uint8_t* sp = Sp(i);
    sp[kSpScaleValid] = 1;
    const double area[4] = {50 + dx, 550 + dx, 20, 320};
    for (int k = 0; k < 4; ++k) {
      SetSpDouble(sp, kSpPlotArea + 8 * k, area[k]);
      SetSpDouble(sp, kSpRect + 8 * k, area[k] + (k % 2 == 0 ? -10 : 10));
    }
    SetSpDouble(sp, kSpXOffset, 50 + dx);
    SetSpDouble(sp, kSpXFactor, 50);
    SetSpDouble(sp, kSpYOffset, 320);
    SetSpDouble(sp, kSpYFactor, -30);
    SetSpInt(sp, kSpFigure, 0);
    SetSpInt(sp, kSpSyncMode, kSyncNone);
    for (int k = 0; k < 11; ++k) SetSpInt(sp, kSpHandlers + 4 * k, mock.slots[k]);
  }

  void Commit(const std::vector<double>& list) {
    double* heap = fm.heap();
    FreeDisplayListBlock(heap, id);
    int32_t position = 0, capacity = 0;
    ASSERT_TRUE(OpenFreshDisplayListBlock(heap, &position, &capacity));
    ASSERT_GE(capacity, static_cast<int32_t>(list.size()));
    std::memcpy(heap + position, list.data(), list.size() * sizeof(double));
    CommitDisplayListBlock(position, heap, id, static_cast<int32_t>(list.size()));
  }

  // Records: a subplot marker, or code, ids and payload.
  static void Marker(std::vector<double>* l, int subplot) { l->insert(l->end(), {78, 0, 0, 1, double(subplot)}); }
  static void Record(std::vector<double>* l, double code, double id1, double id2,
                     const std::vector<double>& payload) {
    l->insert(l->end(), {code, id1, id2, double(payload.size())});
    l->insert(l->end(), payload.begin(), payload.end());
  }
  // A line record (code 1 or area 4) with its long style left zero.
  static std::vector<double> LinePayload(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> p(8, 0);
    p.push_back(double(x.size()));
    p.insert(p.end(), x.begin(), x.end());
    p.insert(p.end(), y.begin(), y.end());
    return p;
  }

  void SetHandlers(std::initializer_list<int> present) {
    for (int slot : present) mock.slots[slot] = 10 + slot;
    for (int k = 0; k < 11; ++k) SetSpInt(Sp(), kSpHandlers + 4 * k, mock.slots[k]);
  }
  void SetMode(int32_t mode) { SetHeaderInt(h(), kHdrManipulationMode, mode); }

  bool Hit(double x, double y, bool shift = false) {
    return HitTestDisplayList(h(), id, 0, Sp(), shift, false, nullptr, Ec(), x, y, 20);
  }
};

}  // namespace kx::testing
