// A context ready to run source text: the engine's builtin table (or, for
// the tests that need the whole library, the core builtin tables), console
// output captured in strings, "+readfn" and "+readlib" reader hooks serving
// sources from maps held by the test, the character-set converter, and a
// few builtins that the tests call by name.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/machine/builtin_records.h"
#include "engine/status/status.h"
#include "engine/text/console_io.h"
#include "engine/machine/context.h"
#include "engine/compiler/source_read.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/engine_tables.h"

namespace kx::testing {

// Sources a reader hook serves, and the requests it received.
struct SourceStore {
  std::map<std::string, std::string> texts;  // by name (and ".ext" when asked with one)
  std::vector<std::string> requests;         // "name|ext|hint" for every call
  bool withExtension = false;                // look texts up as name.ext
  bool restricted = false;                   // report texts as restricted
};

// The reader-hook handler over a SourceStore (its user data).
Status ReadFromStore(InterpreterContext* ctx, const SourceReadRequest& request,
                     SourceReadResult* result, void* userData);

class RuntimeTest : public ::testing::Test {
 protected:
  // A context in a block of blockBytes (4 MiB unless a test needs more).
  explicit RuntimeTest(size_t blockBytes = 4u << 20) : cb(blockBytes) {}
  void SetUp() override;

  // ExecuteCommandLine, then RunBytecode while it returns 500.
  Status Run(const std::string& line);
  // The values of an expression (CompileForEval, run, the real scalar it
  // leaves); NaN when it fails.
  double Value(const std::string& expression);
  // Compiles and runs the expression, leaving its values on the stack.
  Status Evaluate(const std::string& expression, int32_t* values = nullptr);
  // Calls function `name` from the host with real scalar inputs; the first
  // result (NaN when none) and the status.
  Status Call(const std::string& name, std::initializer_list<double> inputs, int nargout,
              double* first);
  int32_t EntryOf(const std::string& name, int32_t library = 0);
  int32_t LibraryOf(const std::string& name);
  void ClearOutput();

  // Installs the builtin tables at SetUp.
  Status (*installTables)(InterpreterContext* ctx) = &InstallEngineBuiltinTable;
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  std::string out, err;
  ConsoleIo io;
  SourceStore functions;  // "+readfn"
  SourceStore libraries;  // "+readlib"
  BuiltinRecord hooks[8] = {};
  double noted = 0;  // last value given to the builtin "note"
};

}  // namespace kx::testing
