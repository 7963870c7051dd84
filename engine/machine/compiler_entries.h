// The machine's way into the compiler: the compiler is a library above the
// machine, so the machine calls it only through this table of its entries,
// which the compiler fills and the host's making of a context installs
// (CreateInterpreterContext, machine_state.h) before any code runs. The
// entries are those the machine's run time needs: text compiled and run at
// run time (eval, sandboxes, code fragments), functions compiled on demand
// from their source, library use lists and the two builtins that compile.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

struct CompileAndRunRequest;  // run_source.h
struct CompileSourceRequest;  // compiler.h
struct UseListView;           // library.h

struct CompilerEntries {
  // run_source.h
  Status (*compileAndRun)(InterpreterContext* ctx, const CompileAndRunRequest& request);
  Status (*compileForEval)(InterpreterContext* ctx, const char* text, int32_t length,
                           int32_t* values);
  Status (*abandonEvalFrame)(InterpreterContext* ctx);
  bool (*isSafeCode)(InterpreterContext* ctx);
  Status (*enterCodeFragment)(InterpreterContext* ctx, int32_t extraSlots, int nargout,
                              const uint16_t* words, int32_t count, int nargin, int32_t scope);
  Status (*evalText)(InterpreterContext* ctx, int nargout);
  // compiler.h and source.h
  Status (*compileSource)(InterpreterContext* ctx, const CompileSourceRequest& request);
  Status (*loadFunctionSource)(InterpreterContext* ctx, int32_t index, char* buffer, int32_t size,
                               int32_t* length, int32_t* line);
  bool (*hasFunctionReaderHook)(InterpreterContext* ctx);
  // library.h
  bool (*readUseList)(InterpreterContext* ctx, int32_t library, UseListView* view);
  Status (*findOrCompileProgramFunction)(InterpreterContext* ctx, const char* libraryName,
                                         const char* functionName, const char* source,
                                         int32_t length, const uint16_t** header);
  // sandbox_library.h
  bool (*textDefinesFunctions)(InterpreterContext* ctx, const char* text, int32_t length);
  Status (*defineSandboxFunctions)(InterpreterContext* ctx, const char* text, int32_t length,
                                   int32_t scope, int32_t* library);
  void (*retireSandboxFunctions)(InterpreterContext* ctx, int32_t running);
  void (*retireEndedSandboxFunctions)(InterpreterContext* ctx);
  // inline.h: the builtins inline and exist
  Status (*inlineFunction)(InterpreterContext* ctx, int nargin, int32_t scope);
  Status (*exist)(InterpreterContext* ctx, int nargin, int32_t scope);
};

// Installs the compiler's table for every context of the process; the same
// table may be installed again (each context made installs it).
void InstallCompilerEntries(const CompilerEntries* entries);

// The installed table. Every context is made after the installation, so
// the machine, which runs only in a context, always finds one.
const CompilerEntries& Compiler();

}  // namespace kx
