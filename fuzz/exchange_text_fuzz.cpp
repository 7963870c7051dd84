// libFuzzer target over exchange text: what "Paste As" and drag and drop
// hand to an application's import entry. The text goes through the import
// handler of a small application (the exchange header, the safe-code
// check, the restricted run of the text's expressions), then a key
// handler uses the value that the import stored.
//
// The first byte chooses the form: bit 0 set puts the exchange header
// "%KX xdata \"m\"" and a line end before the rest, so that most inputs
// reach the evaluation of their expressions. Runs are bounded twice: the
// interpreter's break test gives up after a number of polls, and the
// untrusted code's own budgets are small.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/framework/app_menus.h"
#include "app/framework/app_records.h"
#include "fuzz/instance_dump_fixture.h"

namespace {

using kx::fuzzing::FuzzFramework;

constexpr int kPollBudget = 400;
int gPolls = 0;

bool BudgetSpent(void*) { return ++gPolls > kPollBudget; }

constexpr char kApplication[] =
    "title \"Paste\"\n"
    "variables v, n\n"
    "init v = 0\n"
    "init n = 0\n"
    "import \"Data\" v = _xdata\n"
    "keydown \"f\" n = numel(v) + isfun(v)\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 16)) return 0;
  FuzzFramework fm(kx::fuzzing::kFixtureBytes);
  if (fm.status != 0) return 0;
  kx::InterpreterContext* ctx = kx::HostContext(&fm.host);
  gPolls = 0;
  ctx->breakCheck = &BudgetSpent;
  ctx->breakCheckArg = nullptr;
  fm.host.record.breakTest = nullptr;
  ctx->sandboxInstructionBudget = 200000;
  ctx->sandboxTimeBudgetMs = 200;
  int32_t id = -1;
  if (kx::CompileApplicationSource(fm.h(), &id, kApplication, sizeof kApplication - 1, nullptr, 0) != 0) {
    return 0;
  }
  kx::WriteField(kx::FindWindowRecord(id, fm.h()), kx::kWinUpdateFlags,
                 kx::kUpdateCompile | kx::kUpdateInit);
  if (kx::HandleResize(fm.block()) != 0) return 0;
  std::string text = (data[0] & 1) != 0 ? "%KX xdata \"m\"\n" : "";
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const int32_t offset = kx::FindLabelledRecord(fm.h(), id, kx::kRecordImport, "Data");
  if (offset < 0) return 0;
  // A refused import or key is an answer the target accepts: only a crash,
  // a hang or a sanitizer report is a finding.
  (void)kx::RunImportHandler(text.data(), fm.block(), id, offset,
                             static_cast<int32_t>(text.size()));
  (void)kx::HandleKeyDown(fm.block(), id, 'f');
  return 0;
}
