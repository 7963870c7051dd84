// Hostile text for the scanners and the command line: sources made of
// fragments of the language in random order must give an answer (a status)
// without reading out of bounds or looping.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/status/status.h"
#include "engine/compiler/library.h"
#include "engine/compiler/source.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// A fixed sequence of texts: the same every run.
class TextMaker {
 public:
  std::string Next() {
    static const char* const kPieces[] = {
        "function", " ", "\n", "\r", ";", ",", "(", ")", "[", "]", "=", "::", "define",
        "use", "useifexists", "include", "includeifexists", "private", "public", "end",
        "endfunction", "if", "for", "while", "try", "until", "_pragma line 7", "'", "\"",
        "%", "//", "/*", "*/", "...", "x", "f1", "cls", "1", "@/text E", "E", "\xE9",
        "charset=latin1", "_cli", "{", "}",
    };
    constexpr uint64_t kCount = sizeof kPieces / sizeof kPieces[0];
    std::string text;
    const uint64_t pieces = Draw() % 40;
    for (uint64_t k = 0; k < pieces; ++k) text += kPieces[Draw() % kCount];
    return text;
  }

 private:
  uint64_t Draw() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return state_ >> 33;
  }
  uint64_t state_ = 12345;
};

class RuntimeRobustnessTest : public RuntimeTest {};

TEST_F(RuntimeRobustnessTest, ScannersAnswerEveryText) {
  TextMaker maker;
  for (int k = 0; k < 400; ++k) {
    const std::string text = maker.Next();
    const int32_t n = static_cast<int32_t>(text.size());
    FunctionHeaderScan scan;
    Status status = kOk;
    for (int headers = 0; headers <= n + 1 && status == 0; ++headers) {
      status = ScanFunctionHeader(ctx, text.data(), n, &scan, k % 2 == 0);
    }
    EXPECT_NE(status, kOk) << text;
    int32_t position = -1, statementLength = 0, namePosition = 0, nameLength = 0;
    bool ifExists = false;
    for (int includes = 0; includes <= n + 1; ++includes) {
      if (ProcessIncludes(ctx, text.data(), n, &position, &statementLength, &ifExists,
                          &namePosition, &nameLength) != 0 ||
          position < 0) {
        break;
      }
      ASSERT_LE(namePosition + nameLength, n);
    }
    CharsetCodeFromName(text.data(), n);
  }
}

TEST_F(RuntimeRobustnessTest, CommandLinesAndLibrariesAnswerEveryText) {
  TextMaker maker;
  for (int k = 0; k < 150; ++k) {
    const std::string text = maker.Next();
    libraries.texts["f1"] = text;
    libraries.texts["cls"] = maker.Next();
    // Random text: any answer will do; the state after them is checked.
    (void)Run(text);
    (void)Run("use f1");
    // A line after failed ones starts from the top level again.
    ASSERT_EQ(Run("x = 1;"), kOk) << text << err;
    ASSERT_EQ(ctx->frameIndex, 0) << text;
    ASSERT_EQ(ctx->location.area, kAreaNone) << text;
  }
}

}  // namespace
}  // namespace kx::testing
