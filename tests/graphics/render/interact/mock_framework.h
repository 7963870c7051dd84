// The interaction's test fixture: the mock framework (mock_services.h)
// installed over a framework memory with one window whose subplots the
// tests shape.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/framework/framework_block.h"
#include "graphics/render/interact/interaction.h"
#include "tests/app/framework/framework_fixture.h"
#include "tests/graphics/render/interact/mock_services.h"

namespace kx::testing {

// Subplot S1: area x 50..550, y 20..320 (y down), data 0..10 both ways.
class InteractionTest : public FrameworkTest {
 protected:
  MockFramework mock;
  int32_t id = -1;

  void SetUp() override {
    FrameworkTest::SetUp();
    gMock = &mock;
    InstallFrameworkServices(&kMockServices);
    id = NewInteractionWindow(&fm);
    ASSERT_GE(id, 0);
    ShapeS1(0);
  }
  void TearDown() override {
    InstallFrameworkServices(nullptr);
    gMock = nullptr;
  }

  uint8_t* Window() { return FindWindowRecord(id, h()); }
  uint8_t* Sp(int i = 0) { return SubplotOf(Window(), i); }
  uint8_t* Ec() { return HeaderEventContext(h()); }
  FrameworkBlock Block() { return fm.block(); }

  void ShapeS1(int i, double dx = 0) { ShapeInteractionSubplot(Sp(i), dx, mock.slots); }

  void Commit(const std::vector<double>& list) {
    ASSERT_TRUE(CommitWindowList(&fm, id, list.data(), list.size()));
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
    for (int k = 0; k < 11; ++k) WriteField(Sp(), kSpHandlers[k], mock.slots[k]);
  }
  void SetMode(int32_t mode) { WriteHeader(h(), kHdrManipulationMode, mode); }

  bool Hit(double x, double y, bool shift = false) {
    const HitProbe probe{.windowId = id, .sp = Sp(), .x = x, .y = y, .shift = shift};
    return HitTestDisplayList(h(), probe, nullptr, Ec());
  }
};

}  // namespace kx::testing
