// Demonstration of what the runtime does so far: creates an interpreter
// context in a memory block, pushes values and shows the areas.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/push.h"
#include "engine/core/value.h"

// Builds one context inside a single 4 MiB block, prints the capacities of its areas, then pushes
// a real and a complex scalar and shows the descriptor on top. Exits with 1 when the context
// cannot be created.
int main() {
  using namespace kx;
  const size_t bytes = 4u << 20;
  void* block = std::aligned_alloc(16, bytes);
  InterpreterContext* ctx = nullptr;
  int status = CreateInterpreterContext(bytes, block, &ctx);
  if (status != 0) {
    std::fprintf(stderr, "context creation failed: %d\n", status);
    return 1;
  }
  ResetInterpreterContext(ctx);
  std::printf("%s: a context of %zu bytes\n", GetVersionText(), bytes);
  std::printf("  data stack   %d cells\n", ctx->dataCapacity);
  std::printf("  heap         %d cells\n", ctx->heapSize);
  std::printf("  descriptors  %d ints\n", ctx->descCapacity);
  std::printf("  code area    %d words, function table %d entries\n", ctx->codeSize,
              ctx->funcTableCapacity);
  PushRealScalar(ctx, 3.5);
  PushComplexScalar(ctx, 1, 2);
  // Index 0 is the top, so this describes 1+2i, which was pushed last.
  const ValueDescriptor* d = DescAt(ctx, 0);
  std::printf("  pushed 3.5 and 1+2i: top descriptor {%d, %d, %d}\n", d->flags, d->cells, d->aux);
  // The context lives inside this block, so ctx and d dangle from here on.
  std::free(block);
  return 0;
}
