// Hand-built function-table entries and call frames for the error tests,
// and a "+write" hook that collects what is written on descriptor 2.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/machine/context.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/vars.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

inline KeyId Key(InterpreterContext* ctx, const char* name) {
  KeyId key = 0;
  EXPECT_EQ(InternKey(ctx, name, -1, 127, &key), kOk);
  return key;
}

inline int32_t AppendEntry(InterpreterContext* ctx, int32_t w0, int32_t w1, int32_t w2,
                           int32_t w3) {
  const int32_t index = ctx->funcTableUsed++;
  const int32_t words[4] = {w0, w1, w2, w3};  // the entry as it is stored
  std::memcpy(EntryAt(ctx, index), words, sizeof words);
  return index;
}

inline int32_t AddLibraryEntry(InterpreterContext* ctx, const char* name) {
  return AppendEntry(ctx, 0, Key(ctx, name), -1, 0);
}

struct FunctionFlags {
  bool isPrivate = false;
  bool hidden = false;
  const char* className = nullptr;
};

inline int32_t AddFunctionEntry(InterpreterContext* ctx, const char* name, int32_t library,
                                FunctionFlags flags = {}) {
  uint32_t w1 = static_cast<uint32_t>(library);
  if (flags.isPrivate) w1 |= 1u << 31;
  if (flags.hidden) w1 |= 1u << 29;
  return AppendEntry(ctx, Key(ctx, name), static_cast<int32_t>(w1), 0,
                     flags.className ? Key(ctx, flags.className) : 0);
}

// Pushes a call frame above the current one; returns its index.
inline int32_t PushTestFrame(InterpreterContext* ctx, int32_t function, int32_t line,
                             const std::vector<const char*>& names = {},
                             int32_t returnArea = kAreaCode, KeyId classContext = 0) {
  const int32_t index = ctx->descTop;
  CallFrame* f = FrameOfWords(ctx->descBase + index);
  const int32_t n = static_cast<int32_t>(names.size());
  std::memset(f, 0, static_cast<size_t>(kFrameHeaderInts + 9 * n) * 4);
  f->returnArea = returnArea;
  f->link = ctx->frameIndex >= 0 ? index - ctx->frameIndex : -1;
  f->scope = -1;
  f->classContext = classContext;
  f->varCount = n;
  f->namedVarCount = n;
  f->line = line;
  f->function = function;
  f->names = n > 0 ? 0 : -1;
  int32_t* slots = FrameSlots(f);
  for (int32_t i = 0; i < n; ++i) slots[i] = -1;
  char* table = reinterpret_cast<char*>(slots + n);
  for (int32_t i = 0; i < n; ++i) std::strncpy(table + 32 * i, names[i], 32);
  ctx->descTop = index + kFrameHeaderInts + 9 * n;
  ctx->frameIndex = index;
  return index;
}

// Collects the bytes written on descriptor 2 (LF line ends).
inline Status CollectStderr(InterpreterContext*, FileDescriptor fd, const char* bytes,
                            int32_t count, void* userData) {
  if (fd != kStderrDescriptor) return kCtlHookNotMine;
  static_cast<std::string*>(userData)->append(bytes, static_cast<size_t>(count));
  return kOk;
}

struct StderrCapture {
  std::string text;
  BuiltinRecord table[2] = {};
  explicit StderrCapture(InterpreterContext* ctx) {
    table[0] = MakeWriteHookRecord(&CollectStderr, &text, kLineEndLF);
    EXPECT_EQ(InstallBuiltinLibrary(ctx, table), kOk);
  }
};

}  // namespace kx::testing
