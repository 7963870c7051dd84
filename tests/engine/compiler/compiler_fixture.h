// A context for compiling source text in tests, a small builtin library, the
// function table's lookups, and a listing of compiled code
// by the operations' listing names ("push1 push1 plus setshowvar 0").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/machine/builtin_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

// The listing of code: instructions separated by blanks, each its listing
// name (or the inline builtin that compiles to it, or "op<n>") and its
// operands. Keys print as their names, strings quoted, doubles with %.17g,
// builtin calls as the record's name in angle brackets. Nops are left out
// unless withNops is set.
std::string ListCode(InterpreterContext* ctx, const uint16_t* code, int32_t length,
                     bool withNops = false);

// Words kept 8-byte aligned, as compiled code needs.
struct CodeWords {
  explicit CodeWords(size_t words = 8192);
  uint16_t* data() { return reinterpret_cast<uint16_t*>(storage.data()); }
  std::vector<uint64_t> storage;
};

class CompilerTest : public ContextTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Variables of the caller's table (mode -1) and of plain expressions.
  void SetVariables(std::initializer_list<const char*> names);
  int32_t Variable(const char* name) const;

  // One expression: status, and its code's listing in *listing.
  Status Expr(const std::string& text, std::string* listing, int32_t wanted = 1, int32_t flags = 0,
              int32_t* values = nullptr, int32_t* targetBase = nullptr);
  // Statements in mode -1 against the variables (new names may be added up
  // to maxNew more); the listing leaves out the final retexpr.
  Status Statements(const std::string& text, std::string* listing, int32_t maxNew = 32,
                    bool ans = false, bool forward = false);
  // A function (mode 3, as if entry 3 of the table) into `out`.
  Status Function(const std::string& text, CodeWords* out, int32_t* words, bool stop = false,
                  int32_t startLine = 1);
  // The code after a compiled function's header.
  std::string FunctionCode(const std::string& text, Status* status);

  KeyId Key(const char* name);
  // Declares a user function visible from library 0.
  void DeclareUserFunction(const char* name);
  int32_t BuiltinNumber(const char* name);

  std::vector<char> names_;
  int32_t nameCount_ = 0;
  CodeWords code_;
};

}  // namespace kx::testing
