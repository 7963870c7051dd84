// Calls of every builtin of the core, array, linear-algebra (with and
// without the library lapack) and numeric tables with one argument too few
// and one too many: the error is kErrIncorrectNargin naming the builtin and the count, never
// an undefined function, and the builtin still answers a call with a count
// its record admits, in the same command line and in the next one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/builtin_records.h"
#include "lib/tables/core_builtins.h"
#include "lib/array/array_builtins.h"
#include "lib/linalg/builtins/linalg_builtins.h"
#include "lib/linalg/lapack/lapack_library.h"
#include "lib/numeric/numeric_builtins.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

struct TableUnderTest {
  const char* label;
  const BuiltinRecord* records;
};

const TableUnderTest kTables[] = {
    {"core", kMainBuiltinTable},       {"array", kArrayBuiltinTable},
    {"linalg", kLinalgBuiltinTable},   {"numeric", kNumericBuiltinTable},
    {"lapack", kLapackBuiltinTable},
};

// Builtins that a call with placeholder arguments must not run: they wait,
// end the run, read input or change files, folders or the process.
const char* const kNotRunWithPlaceholders[] = {
    "pause", "quit",  "exit",   "input",  "keyboard", "delete", "rmdir", "mkdir", "cd",
    "system", "unix", "dos",    "movefile", "copyfile", "setenv", "putenv", "diary",
    "dbstop", "dbcont", "dbquit", "dbstep", "sleep",  "fopen",  "save",  "load", "rename",
    "launchurl", "unsetenv", "sandbox", "sandboxtrust",
};

bool RunsWithPlaceholders(const std::string& name) {
  for (const char* n : kNotRunWithPlaceholders) {
    if (name == n) return false;
  }
  return true;
}

std::string RecordName(const BuiltinRecord& r) {
  return std::string(r.name, strnlen(r.name, kBuiltinNameBytes));
}

// A plain function a program can call by its name (not a marker, a hook or
// a method).
bool IsCallableByName(const BuiltinRecord& r) {
  if (r.handler.function == nullptr || r.kind != 0) return false;
  const std::string name = RecordName(r);
  if (name.empty() || std::isalpha(static_cast<unsigned char>(name[0])) == 0) return false;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  return true;
}

bool Admits(const BuiltinRecord& r, int n) {
  return n >= r.minIn && (r.maxIn >= kUnboundedArgs || n <= r.maxIn);
}

// Every installed plain record of `name`: a count fits the name when one of
// them admits it.
bool SomeRecordAdmits(const std::vector<const BuiltinRecord*>& installed, const std::string& name,
                      int n) {
  for (const BuiltinRecord* r : installed) {
    if (RecordName(*r) == name && Admits(*r, n)) return true;
  }
  return false;
}

std::string CallText(const std::string& name, int arguments) {
  std::string text = name + "(";
  for (int i = 0; i < arguments; ++i) text += i == 0 ? "1" : ", 1";
  return text + ")";
}

// The outcome of a call, one line: "ok" or "IDENTIFIER|MESSAGE".
std::string TryCall(const std::string& call) {
  return "try; " + call +
         "; fprintf('ok\\n'); catch err; fprintf('%s|%s\\n', err.identifier, err.message); end\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// An outcome that says the name no longer reaches the builtin. (A builtin
// may refuse placeholder arguments, also by a count rule of its own.)
bool LostTheBuiltin(const std::string& outcome) {
  return outcome.rfind("ZPA:undefFun", 0) == 0 || outcome.rfind("ZPA:unknownFun", 0) == 0 ||
         outcome.rfind("ZPA:libNotFound", 0) == 0;
}

void CheckEveryTable(bool withLapack) {
  ConsoleHostOptions options;
  options.memoryBytes = 64u << 20;
  options.memoryLimit = 64u << 20;
  options.loadExtensions = false;
  options.installLapack = withLapack;
  ConsoleHost host;
  ASSERT_EQ(OpenConsoleHost(&host, options), kOk);
  std::string out, err;
  host.io.out = &testing::AppendToString;
  host.io.outData = &out;
  host.io.err = &testing::AppendToString;
  host.io.errData = &err;
  host.io.in = nullptr;

  std::vector<const BuiltinRecord*> installed;
  for (const TableUnderTest& table : kTables) {
    if (!withLapack && table.records == kLapackBuiltinTable) continue;
    for (const BuiltinRecord* r = table.records; r->name[0] != 0 || r->handler.function; ++r) {
      if (IsCallableByName(*r)) installed.push_back(r);
    }
  }
  int checked = 0;
  for (const BuiltinRecord* r : installed) {
    const std::string name = RecordName(*r);
    std::vector<int> misfits;
    if (r->minIn > 0 && !SomeRecordAdmits(installed, name, r->minIn - 1)) {
      misfits.push_back(r->minIn - 1);
    }
    if (r->maxIn < kUnboundedArgs && !SomeRecordAdmits(installed, name, r->maxIn + 1)) {
      misfits.push_back(r->maxIn + 1);
    }
    const bool follow = RunsWithPlaceholders(name);
    const std::string correct = CallText(name, r->minIn);
    for (int count : misfits) {
      const std::string where = name + " with " + std::to_string(count) + " arguments";
      std::string line = TryCall(CallText(name, count));
      if (follow) line += TryCall(correct);
      out.clear();
      err.clear();
      (void)RunSourceText(&host, line.data(), line.size());  // the outcomes are its output
      const std::vector<std::string> outcomes = Lines(out);
      ASSERT_GE(outcomes.size(), follow ? 2u : 1u) << where << "\n" << out << err;
      EXPECT_EQ(outcomes[0], "ZPA:incorrectNargin|Wrong number of input arguments (" +
                                 std::to_string(count) + ") for function '" + name + "'")
          << where;
      if (follow) {
        EXPECT_FALSE(LostTheBuiltin(outcomes.back())) << where << ", then " << outcomes.back();
        // And in the next command line.
        out.clear();
        const std::string next = TryCall(correct);
        (void)RunSourceText(&host, next.data(), next.size());  // its output tells
        EXPECT_FALSE(LostTheBuiltin(Lines(out).empty() ? "" : Lines(out).back()))
            << where << ", next line: " << out;
      }
      ++checked;
    }
  }
  if (std::getenv("KX_LIST_COUNTS")) std::fprintf(stderr, "checked %d of %zu\n", checked, installed.size());
  // Most builtins have a finite maximum or a minimum of one.
  EXPECT_GT(checked, 300);
  CloseConsoleHost(&host);
}

TEST(BuiltinCounts, EveryTableWithLapack) { CheckEveryTable(true); }

TEST(BuiltinCounts, EveryTableWithoutLapack) { CheckEveryTable(false); }

}  // namespace
}  // namespace kx
