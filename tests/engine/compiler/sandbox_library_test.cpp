// The functions a sandbox's text defines: their library is used again by
// every later sandbox, so that a loop of sandboxes that define functions
// neither fills the function table nor the code area; a sandbox started by
// trusted code that a sandbox called keeps its definitions apart and
// takes them along when it ends.
#include "engine/compiler/sandbox_library.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/tables/core_builtins.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// The sandbox builtins are in the core builtin tables.
class SandboxLibraryTest : public RuntimeTest {
 protected:
  SandboxLibraryTest() { installTables = &InstallCoreBuiltinTables; }
};

// A sandbox whose text defines `count` functions named after `tag`, each
// called once; its result is their sum.
std::string DefiningSandbox(int count, const std::string& tag) {
  std::string text = "s = sandbox(sprintf('";
  std::string calls = "t = 0;";
  for (int k = 0; k < count; ++k) {
    const std::string name = tag + std::to_string(k);
    text += "function y = " + name + "(n)\\ny = n + " + std::to_string(k) + ";\\nendfunction\\n";
    calls += " t = t + " + name + "(1);";
  }
  return text + calls + "')); total = s.t;";
}

TEST_F(SandboxLibraryTest, RepeatedSandboxesReuseTheirEntriesAndCode) {
  ASSERT_EQ(Run(DefiningSandbox(3, "a")), kOk) << err;
  EXPECT_EQ(Value("total"), 6);
  const int32_t entries = ctx->funcTableUsed;
  const int32_t codeEnd = ctx->codeEnd;
  struct Case {
    int count;
    const char* tag;
    double total;
  };
  // Other names as well as the same ones: retired entries take new names.
  const Case cases[] = {{3, "a", 6}, {3, "b", 6}, {2, "c", 3}, {3, "a", 6}, {1, "d", 1}};
  for (int round = 0; round < 20; ++round) {
    for (const Case& c : cases) {
      ASSERT_EQ(Run(DefiningSandbox(c.count, c.tag)), kOk) << err;
      EXPECT_EQ(Value("total"), c.total) << c.tag;
    }
  }
  EXPECT_EQ(ctx->funcTableUsed, entries);
  EXPECT_EQ(ctx->codeEnd, codeEnd);
  EXPECT_EQ(Run("x = 0; if exist('a0') || exist('b2') || exist('d0'), x = 1; end"), kOk) << err;
  EXPECT_EQ(Value("x"), 0);
}

// Trusted code called from a sandbox starts a sandbox of its own: each
// text sees its own definition of the shared name; the inner one is gone
// once the inner sandbox has returned (a handle to it then finds nothing),
// and the outer one once the outer sandbox has.
TEST_F(SandboxLibraryTest, ANestedSandboxKeepsItsDefinitionsApart) {
  ASSERT_EQ(Run("function [r, h] = inner_run()\n"
                "s = sandbox(sprintf('function y = which_one()\\ny = 2;\\nendfunction\\n"
                "v = which_one(); h = @which_one;\\n'));\n"
                "r = s.v;\n"
                "h = s.h;\n"
                "endfunction\n"
                "sandboxtrust('inner_run');"),
            kOk)
      << err;
  ASSERT_EQ(Run("s = sandbox(sprintf(['function y = which_one()\\ny = 1;\\nendfunction\\n' "
                "'before = which_one(); [inner, h] = inner_run(); after = which_one();' "
                "'try, late = h(); catch, late = -1; end']));"),
            kOk)
      << err;
  EXPECT_EQ(Value("s.before"), 1);
  EXPECT_EQ(Value("s.inner"), 2);
  EXPECT_EQ(Value("s.after"), 1);
  EXPECT_EQ(Value("s.late"), -1);
  EXPECT_EQ(Run("x = 0; if exist('which_one'), x = 1; end"), kOk) << err;
  EXPECT_EQ(Value("x"), 0);
}

}  // namespace
}  // namespace kx::testing
