// A break that stops a statement midway leaves the variables it was
// writing as they were, however far it had come.
#include <gtest/gtest.h>

#include <string>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

// A break test that asks for a break from its `at`th question on.
struct BreakFrom {
  int at = 0;
  int asked = 0;
};

bool BreakFromQuestion(void* data) {
  auto* b = static_cast<BreakFrom*>(data);
  return ++b->asked >= b->at;
}

// A function whose loop asks the break test many times: a break stops the
// statement that calls it for an index after the statement has made the
// element or field it writes.
const char kSpin[] =
    "function k = spin()\n"
    "  k = 1;\n"
    "  for i = 1:10000000\n"
    "    k = mod(k + i, 7) + 1;\n"
    "  end\n"
    "endfunction\n";

TEST(ConsoleBreak, AStatementStoppedInAnIndexLeavesItsVariableAsItWas) {
  struct Row {
    const char* setUp;
    const char* statement;
    const char* check;
    const char* want;
  };
  const Row rows[] = {
      {"c = {1, 2};", "c{end + 1}(spin()) = 5;", "fprintf('%d', numel(c))", "2"},
      {"c = {1, 2};", "c(end + 1) = {spin()};", "fprintf('%d', numel(c))", "2"},
      {"g = {1; 2};", "g{3, 2}(spin()) = 5;", "fprintf('%dx%d', size(g))", "2x1"},
      {"t.f = 1;", "t.g(spin()) = 5;", "fprintf('%d', isfield(t, 'g'))", "0"},
      {"s = struct('a', 1);", "s(end + 1).a(spin()) = 5;", "fprintf('%d', numel(s))", "1"},
      {"n.a.b = {1};", "n.a.b{3}.f{2}(spin()) = 5;", "fprintf('%d', numel(n.a.b))", "1"},
      {"global G; G = {1};", "global G; G{end + 1}(spin()) = 5;",
       "global G; fprintf('%d', numel(G))", "1"},
      {"clear x", "x{2}.f(spin()) = 5;", "fprintf('%s %d', class(x), isempty(x))", "double 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statement);
    CapturedHost host(16u << 20, 128u << 20);
    ASSERT_EQ(host.opened, kOk);
    ASSERT_EQ(host.Run(std::string(kSpin) + row.setUp), kOk) << host.err;
    InterpreterContext* ctx = ConsoleContext(&host.host);
    BreakFrom stop{20, 0};
    ctx->breakCheck = &BreakFromQuestion;
    ctx->breakCheckArg = &stop;
    EXPECT_EQ(host.Run(row.statement), kCtlHalted) << host.err;
    EXPECT_GE(stop.asked, stop.at);
    ctx->breakCheck = nullptr;
    ASSERT_EQ(host.Run(row.check), kOk) << host.err;
    EXPECT_EQ(host.out, row.want);
  }
}

}  // namespace
}  // namespace kx
