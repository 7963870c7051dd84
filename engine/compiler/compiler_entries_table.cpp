// Fills the table through which the machine reaches the compiler.
#include "engine/compiler/compiler_entries_table.h"

#include "engine/compiler/compiler.h"
#include "engine/compiler/inline.h"
#include "engine/compiler/library.h"
#include "engine/compiler/run_source.h"
#include "engine/compiler/sandbox_library.h"
#include "engine/compiler/source.h"

namespace kx {

namespace {

// Gathers the addresses of the compiler's entry functions in one constant table, so that the
// machine can call them through pointers. The designated initialisers have to follow the field
// order of CompilerEntries, and a pointer field without an initialiser here or a default there
// would be null.
constexpr CompilerEntries kCompilerEntries = {
    .compileAndRun = &CompileAndRun,
    .compileForEval = &CompileForEval,
    .abandonEvalFrame = &AbandonEvalFrame,
    .isSafeCode = &IsSafeCode,
    .enterCodeFragment = &EnterCodeFragment,
    .evalText = &EvalText,
    .compileSource = &CompileSource,
    .loadFunctionSource = &LoadFunctionSource,
    .hasFunctionReaderHook = &HasFunctionReaderHook,
    .readUseList = &ReadUseList,
    .findOrCompileProgramFunction = &FindOrCompileProgramFunction,
    .textDefinesFunctions = &TextDefinesFunctions,
    .defineSandboxFunctions = &DefineSandboxFunctions,
    .retireSandboxFunctions = &RetireSandboxFunctions,
    .retireEndedSandboxFunctions = &RetireEndedSandboxFunctions,
    .inlineFunction = &inline_,
    .exist = &exist,
};

}  // namespace

// Callers share this one static constant and do not own it.
const CompilerEntries* CompilerEntryTable() { return &kCompilerEntries; }

}  // namespace kx
