// Writes the seed corpus of the image fuzz target into a folder: images of
// an empty context and of a context with a library, compiled functions, a
// global and a persistent variable, variables of several kinds, values on
// the stack, a thread and a function entered but not run, and of a command
// line whose anonymous function captured a variable; each once as a dump
// stream and once as uncompressed content (see restore_image_fuzz.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/values/containers.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/core/image.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/text.h"
#include "engine/machine/threads.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/status/status.h"
#include "engine/machine/vm.h"
#include "engine/compiler/run_source.h"
#include "fuzz/fuzz_context.h"

namespace kx {
namespace {

bool gFailed = false;

void Check(Status status, const char* what) {
  if (status != 0) {
    std::fprintf(stderr, "restore_image_seeds: %s failed with %d\n", what, status.code());
    gFailed = true;
  }
}

KeyId Key(InterpreterContext* ctx, const char* name) {
  KeyId key = 0;
  Check(InternKey(ctx, name, -1, kNameLimit, &key), name);
  return key;
}

// An entry of any kind from its four words, as they are stored.
int32_t AddEntry(InterpreterContext* ctx, int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
  int32_t index = ctx->funcTableUsed++;
  const int32_t words[4] = {w0, w1, w2, w3};
  static_assert(sizeof words == kFunctionEntryBytes);
  std::memcpy(EntryAt(ctx, index), words, sizeof words);
  return index;
}

// A compiled function at the code end (on a 4-word boundary); returns the
// word offset of its header.
int32_t PlaceFunction(InterpreterContext* ctx, const std::vector<std::string>& names,
                      const std::vector<int32_t>& inputs, int32_t outputs,
                      const std::vector<int32_t>& code) {
  const int32_t at = (ctx->codeEnd + 3) / 4 * 4;
  uint16_t* h = ctx->codeBase + at;
  const int32_t nvars = static_cast<int32_t>(names.size());
  const int32_t nin = static_cast<int32_t>(inputs.size());
  WriteCompiledFunctionHeader(h, CompiledFunctionHeaderFields{0, nvars, nin, outputs, 1});
  for (int32_t k = 0; k < nin; ++k) h[kHeaderFixedWords + k] = ToCodeWord(inputs[k]);
  for (int32_t v = 0; v < nvars; ++v) WriteHeaderVariableName(h, v, names[v].c_str(), names[v].size());
  uint16_t* c = h + HeaderLength(h);
  for (size_t k = 0; k < code.size(); ++k) c[k] = ToCodeWord(code[k]);
  ctx->codeEnd = static_cast<int32_t>(c - ctx->codeBase + static_cast<int64_t>(code.size()));
  return at;
}

// s = loop(n): s = 0; for k = 1:n, s = s + k; note(); end
std::vector<int32_t> LoopCode(int32_t note) {
  return {kOpPush0,  kOpSetVar, 0, kOpPush1, kOpGetVar, 1, kOpMakeVec, 2,
          kOpGetCount, 14, kOpSetVar, 2, kOpGetVar, 0, kOpGetVar, 2, kOpPlus, kOpSetVar, 0,
          kFirstBuiltinOpcode + note, 0, 0, kOpJump, -16, kOpPop, kOpRet};
}

void SetSlot(InterpreterContext* ctx, int32_t slot, Status status) {
  Check(status, "push");
  if (status == 0) Check(SetVariable(ctx, slot), "setvar");
}

void BuildWorkspace(InterpreterContext* ctx) {
  int32_t note = -1;
  if (FindBuiltinRecord(ctx, "note", nullptr, 0, &note) == nullptr) Check(kErrUndefFun, "note");
  const int32_t library = AddEntry(ctx, 0, Key(ctx, "lib"), 0, 0);
  // The base library's use list: folder "/a/", one slot used.
  const int32_t list = ctx->codeEnd;
  const uint16_t block[7] = {5, 2, '/' | 'a' << 8, '/', 0, static_cast<uint16_t>(library), 0xffff};
  std::memcpy(ctx->codeBase + list, block, sizeof block);
  ctx->codeEnd += 7;
  WriteField(EntryAt(ctx, 0), kLibUses, list);
  const int32_t loop = PlaceFunction(ctx, {"s", "n", "k"}, {1}, 1, LoopCode(note));
  const int32_t loopEntry = AddEntry(ctx, Key(ctx, "loop"), library, loop, 0);
  AddEntry(ctx, Key(ctx, "later"), 0, 0, 0);
  const int32_t persistent = AddEntry(ctx, kEntryKindVariable, Key(ctx, "p"), -1, loopEntry);
  Check(PushRealScalar(ctx, 5), "push");
  Check(PopValueIntoNewBlock(ctx, GlobalBlockHolder(EntryAt(ctx, persistent))), "persistent");
  AddEntry(ctx, kEntryKindVariable, Key(ctx, "g"), -1, -1);

  char* names = reinterpret_cast<char*>(ctx->descBase + kFrameHeaderInts + kTopLevelNames);
  std::memcpy(names + 32, "g", 1);
  Check(DeclareGlobal(ctx, 1, -1), "global");
  SetSlot(ctx, 1, PushComplexScalar(ctx, 1, 2));
  SetSlot(ctx, 2, PushStringFromBytes(ctx, 3, "abc"));
  Status status = PushEmptyStruct(ctx);
  if (status == 0) status = PushRealScalar(ctx, 1);
  if (status == 0) status = AddStructField(ctx, Key(ctx, "f"));
  SetSlot(ctx, 3, status);
  const int32_t dims[2] = {1, 2};
  SetSlot(ctx, 4, PushEmptyCellArray(ctx, 2, dims));
  void* data = nullptr;
  status = AllocTypedBlock(ctx, 2 + 14 + 2, kBlockInline, &data);
  if (status == 0) {
    const uint16_t words[9] = {7, 0x10, 0, 0, 1, 1, kOpPush1, kOpRetExpr, 0};
    std::memcpy(data, words, sizeof words);
  }
  SetSlot(ctx, 5, status);
  Check(PushRealScalar(ctx, 9), "push");
  Check(PushNamedArgKey(ctx, Key(ctx, "f")), "push");

  // A thread running the loop on stacks of its own, with a timer slot.
  int32_t id = 0, desc = 0, cells = 0;
  Check(AllocVarBlock(ctx, sizeof(ExecutionStateRecord) / 8 + 1, false, &id), "thread");
  Check(AllocVarBlock(ctx, 64, false, &desc), "thread");
  Check(AllocVarBlock(ctx, 64, false, &cells), "thread");
  if (gFailed) return;
  ExecutionStateRecord main{}, thread{};
  SaveExecutionRegisters(ctx, &main);
  ctx->descBase = reinterpret_cast<int32_t*>(ctx->heapBase + desc);
  ctx->descCapacity = 128;
  ctx->descTop = 0;
  ctx->frameIndex = -1;
  ctx->dataBase = ctx->heapBase + cells;
  ctx->dataCapacity = 64;
  ctx->dataTop = 0;
  const uint16_t* header = ctx->codeBase + loop;
  Check(PushRealScalar(ctx, 3), "push");
  Check(EnterFunction(ctx, {.header = header, .nargin = 1, .nargout = 1}), "enter");
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0},
                               static_cast<int32_t>(HeaderCode(header) - ctx->codeBase) * 2};
  SaveExecutionRegisters(ctx, &thread);
  thread.increment = 2;
  thread.wakeTime = -1.0;
  thread.timerOffset = static_cast<int32_t>(
      reinterpret_cast<uint8_t*>(ctx->heapBase + id + sizeof(ExecutionStateRecord) / 8) -
      reinterpret_cast<uint8_t*>(ctx));
  WriteThreadState(ctx, id, thread);
  LoadExecutionRegisters(ctx, &main);
  ctx->stateListHead = id;

  // The main state inside the loop, not run yet.
  Check(PushRealScalar(ctx, 4), "push");
  Check(EnterFunction(ctx, {.header = header, .nargin = 1, .nargout = 1}), "enter");
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0},
                               static_cast<int32_t>(HeaderCode(header) - ctx->codeBase) * 2};
}

// Variables made by compiled text: an anonymous function that captured a
// variable (its value lies in a record after the function's source), and
// the captured variable itself.
void RunClosureText(InterpreterContext* ctx) {
  const char text[] = "k = 3; f = @(x) x + k; y = f(2);";
  Status status = ExecuteCommandLine(ctx, text, static_cast<int32_t>(sizeof text - 1));
  while (status == kCtlSuspended) status = RunBytecode(ctx, false);
  Check(status, "closure");
}

std::vector<uint8_t> Save(InterpreterContext* ctx) {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  Check(SaveContextImageToMemory(ctx, &bytes, &size), "save");
  std::vector<uint8_t> image(bytes, bytes + size);
  std::free(bytes);
  return image;
}

// The uncompressed content of an image: header and parts, no trailer.
std::vector<uint8_t> Content(const std::vector<uint8_t>& image) {
  DumpStream s;
  OpenMemoryDumpReader(&s, image.data(), image.size());
  std::vector<uint8_t> header(kImageHeaderBytes), out;
  if (!ReadDumpBlock(header.data(), header.size(), &s)) Check(kErrIoErr, "split");
  out = header;
  const size_t units[kImagePartCount] = {0, 4, 8, 8, 16, 2, 1};
  for (int k = 1; k < kImagePartCount; ++k) {
    std::vector<uint8_t> part(static_cast<size_t>(LoadI32(header.data() + 4 * (k - 1))) * units[k]);
    if (!ReadDumpBlock(part.data(), part.size(), &s)) Check(kErrIoErr, "split");
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

void WriteSeed(const std::string& folder, const std::string& name, uint8_t mode,
               const std::vector<uint8_t>& bytes) {
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(&mode, 1, 1, f) != 1 ||
      std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    Check(kErrIoErr, path.c_str());
  }
  if (f != nullptr) std::fclose(f);
}

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  void* block = std::aligned_alloc(16, kx::fuzzing::kFuzzBlockBytes);
  kx::InterpreterContext* ctx = block ? kx::fuzzing::MakeFuzzContext(block) : nullptr;
  if (ctx == nullptr) return 1;
  const std::vector<uint8_t> empty = kx::Save(ctx);
  kx::BuildWorkspace(ctx);
  const std::vector<uint8_t> full = kx::Save(ctx);
  ctx = kx::fuzzing::MakeFuzzContext(block);
  if (ctx == nullptr) return 1;
  kx::RunClosureText(ctx);
  const std::vector<uint8_t> closure = kx::Save(ctx);
  if (!kx::gFailed) {
    kx::WriteSeed(argv[1], "empty-stream", 0, empty);
    kx::WriteSeed(argv[1], "empty-content", 1, kx::Content(empty));
    kx::WriteSeed(argv[1], "workspace-stream", 0, full);
    kx::WriteSeed(argv[1], "workspace-content", 1, kx::Content(full));
    kx::WriteSeed(argv[1], "closure-stream", 0, closure);
    kx::WriteSeed(argv[1], "closure-content", 1, kx::Content(closure));
  }
  std::free(block);
  return kx::gFailed ? 1 : 0;
}
