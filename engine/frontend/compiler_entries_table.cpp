// Fills the table through which the machine reaches the compiler.
#include "engine/frontend/compiler_entries_table.h"

#include "engine/frontend/compiler.h"
#include "engine/frontend/inline.h"
#include "engine/frontend/library.h"
#include "engine/frontend/run_source.h"
#include "engine/frontend/sandbox_library.h"
#include "engine/frontend/source.h"

namespace kx {

namespace {

// Binds the compiler's functions to the named slots of one constant table, whose address
// CompilerEntryTable hands out, so a caller can reach them through pointers alone. The
// initialisers must keep the order in which CompilerEntries declares its members.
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

// The table is built at compile time and has static storage, so the pointer is valid even during
// static initialisation, stays the same on each call and must not be freed.
const CompilerEntries* CompilerEntryTable() { return &kCompilerEntries; }

}  // namespace kx
