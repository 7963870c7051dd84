// A framework memory in a host block, with the error stream captured, for
// the framework's and the figure model's tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/machine_tables/value.h"
#include "tests/app/framework/host_memory.h"

namespace kx::testing {

class FrameworkTest : public ::testing::Test {
 protected:
  FrameworkMemory fm;
  void SetUp() override { ASSERT_EQ(fm.status, kOk); }
  FrameworkHeader* h() { return fm.h(); }
  InterpreterContext* ctx() { return fm.ctx(); }
  ValueDescriptor Desc(int position) { return *DescAt(ctx(), position); }
};

}  // namespace kx::testing
