// A thread state for tests: stacks of its own in heap blocks, running a
// placed function from its first instruction.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/machine/threads.h"
#include "tests/engine/core/bytecode_assembler.h"

namespace kx::testing {

// Makes the state, links it at the head of the state list and returns its
// block id; the running state is left as it was. With timerSlot the record's
// block has one more cell, which the state names as its timer slot.
inline int32_t MakeTestThread(InterpreterContext* ctx, const PlacedFunction& fn,
                              int32_t increment, bool timerSlot = false) {
  constexpr int32_t kRecordCells = sizeof(ExecutionStateRecord) / 8;
  int32_t id = 0, desc = 0, data = 0;
  EXPECT_EQ(AllocVarBlock(ctx, kRecordCells + (timerSlot ? 1 : 0), false, &id), kOk);
  EXPECT_EQ(AllocVarBlock(ctx, 512, false, &desc), kOk);
  EXPECT_EQ(AllocVarBlock(ctx, 512, false, &data), kOk);
  ExecutionStateRecord main{};
  SaveExecutionRegisters(ctx, &main);
  ctx->descBase = reinterpret_cast<int32_t*>(ctx->heapBase + desc);
  ctx->descCapacity = 1024;
  ctx->descTop = 0;
  ctx->frameIndex = -1;
  ctx->dataBase = ctx->heapBase + data;
  ctx->dataCapacity = 512;
  ctx->dataTop = 0;
  EXPECT_EQ(EnterFunction(ctx, {.header = fn.header}), kOk);
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0}, fn.codeByteOffset};
  ExecutionStateRecord thread{};
  SaveExecutionRegisters(ctx, &thread);
  thread.increment = increment;
  thread.wakeTime = -1.0;
  if (timerSlot) {
    thread.timerOffset = static_cast<int32_t>(
        reinterpret_cast<uint8_t*>(ctx->heapBase + id + kRecordCells) -
        reinterpret_cast<uint8_t*>(ctx));
  }
  thread.nextState = ctx->stateListHead;
  WriteThreadState(ctx, id, thread);
  LoadExecutionRegisters(ctx, &main);
  ctx->stateListHead = id;
  return id;
}

}  // namespace kx::testing
