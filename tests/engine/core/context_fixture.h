// A fresh interpreter context in a heap block, reset and ready for pushes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/machine_state.h"
#include "engine/machine/context.h"
#include "engine/machine_tables/value.h"

namespace kx::testing {

struct ContextBlock {
  explicit ContextBlock(size_t bytes = 1 << 20) : size(bytes) {
    block = std::aligned_alloc(16, bytes);
    std::memset(block, 0, bytes);
    status = CreateInterpreterContext(bytes, block, &ctx);
    if (status == 0) ResetInterpreterContext(ctx);
  }
  ~ContextBlock() { std::free(block); }
  ContextBlock(const ContextBlock&) = delete;
  ContextBlock& operator=(const ContextBlock&) = delete;

  size_t size;
  void* block = nullptr;
  InterpreterContext* ctx = nullptr;
  Status status;
};

class ContextTest : public ::testing::Test {
 protected:
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  void SetUp() override { ASSERT_EQ(cb.status, kOk); }
  ValueDescriptor Desc(int position) { return *DescAt(ctx, position); }
  int Depth() const;  // number of values above the top-level frame
};

inline int ContextTest::Depth() const {
  return (ctx->descTop - kTopLevelFrameInts) / 3;
}

}  // namespace kx::testing
