// libFuzzer target over the compiler: the input is source text that is
// compiled but never run, so loops in it cannot hang the target.
//
// The first byte chooses how the rest is read. Bit 0 clear: a command line
// (ExecuteCommandLine declares and compiles the functions defined in it and
// leaves the statements ready to run). Bit 0 set: the text of a function
// file compiled as function "f" of the base library; bit 1 lets another
// function header end the text. Bits 2-4: the optimisation level (0 to 4,
// larger values 4); bit 5: statement information in the code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/machine/calls/functable.h"
#include "engine/compiler/run_source.h"
#include "fuzz/fuzz_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* block = std::aligned_alloc(16, kx::fuzzing::kFuzzBlockBytes);
  if (size == 0 || block == nullptr || size > INT32_MAX) return 0;
  kx::InterpreterContext* ctx = kx::fuzzing::MakeFuzzContext(block);
  if (ctx == nullptr) __builtin_trap();
  const uint8_t mode = data[0];
  ctx->optimizationLevel = (mode >> 2 & 7) < 4 ? mode >> 2 & 7 : 4;
  ctx->stmtInfo = mode >> 5 & 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const auto length = static_cast<int32_t>(size - 1);
  if ((mode & 1) == 0) {
    // The target looks for crashes: an error of the text is an answer.
    (void)kx::ExecuteCommandLine(ctx, text, length);
    return 0;
  }
  int32_t index = -1;
  if (kx::DeclareFunction(ctx, "f", 1, nullptr, 0, 0, {}, -1, &index) != 0) {
    __builtin_trap();
  }
  // As above: a text that does not compile is an answer.
  (void)kx::CompileFunctionOnDemand(ctx, index, text, length, (mode & 2) != 0, 1);
  return 0;
}
