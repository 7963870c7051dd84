// The installed table of the compiler's entries (compiler_entries.h).
#include "engine/machine/compiler_entries.h"

#include "engine/values/installed_table.h"

namespace kx {

namespace {

InstalledTable<CompilerEntries> installedCompiler;

}  // namespace

void InstallCompilerEntries(const CompilerEntries* entries) { installedCompiler.Install(entries); }

const CompilerEntries& Compiler() { return installedCompiler.Get(); }

}  // namespace kx
