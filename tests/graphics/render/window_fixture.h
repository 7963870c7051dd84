// A framework memory with one figure window of one subplot, whose display
// list the tests commit as assembled in C++.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lib/figure_records/display_list.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx::testing {

class OneWindowTest : public FrameworkTest {
 protected:
  int32_t id = -1;
  void SetUp() override {
    FrameworkTest::SetUp();
    id = fm.NewWindow();
    ASSERT_GE(id, 0);
    uint8_t* w = FindWindowRecord(id, h());
    WriteField(w, kWinRows, 1);
    WriteField(w, kWinColumns, 1);
  }
  uint8_t* Sp() { return SubplotOf(FindWindowRecord(id, h()), 0); }
  // Commits the list as the window's display list.
  void Commit(const std::vector<double>& list) {
    double* heap = fm.heap();
    int32_t position = 0, capacity = 0;
    ASSERT_TRUE(OpenFreshDisplayListBlock(heap, &position, &capacity));
    ASSERT_GE(capacity, static_cast<int32_t>(list.size()));
    std::memcpy(heap + position, list.data(), list.size() * sizeof(double));
    CommitDisplayListBlock(position, heap, id, static_cast<int32_t>(list.size()));
  }
};

}  // namespace kx::testing
