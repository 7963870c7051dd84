// xmlread over a stream that delivers a document in many reads, and over
// one that holds more than the data space: the whole text is read, or the
// open fails with a data-stack overflow instead of parsing a cut text. A
// deep xmlimport stops for the break key.
#include <gtest/gtest.h>

#include <string>

#include "engine/machine/builtins.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/values/containers.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "markup/xml_builtins.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/engine_tables.h"
#include "tests/engine/core/memory_stream_fixture.h"

namespace kx {
namespace {

class XmlReadTest : public testing::ContextTest {
 protected:
  testing::MemoryStream stream;
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    ASSERT_EQ(InstallBuiltinLibrary(ctx, kXmlBuiltinTable), kOk);
    ASSERT_EQ(stream.Install(ctx), kOk);
  }
  // Calls the builtin of that name (a method when the class is given).
  Status Call(const char* name, int nargin, int nargout) {
    int32_t number = -1;
    const BuiltinRecord* record = FindBuiltinRecord(ctx, name, nullptr, 0, &number);
    EXPECT_NE(record, nullptr) << name;
    return CallBuiltinByNumber(ctx, kFirstBuiltinOpcode + number, nargin, nargout);
  }
};

TEST_F(XmlReadTest, ReadsTheWholeStreamHoweverManyReadsItTakes) {
  std::string doc = "\xEF\xBB\xBF<r>";
  for (int k = 0; k < 500; ++k) doc += "<a>x</a>";
  doc += "</r>";
  stream.data = doc;
  stream.maxRead = 100;
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  ASSERT_EQ(Call("xmlread", 1, 1), kOk);
  EXPECT_GT(stream.reads, 40);
  ASSERT_EQ(PushStringFromBytes(ctx, 1, "a"), kOk);
  ASSERT_EQ(Call("getElementsByTagName", 2, 1), kOk);
  double* first = nullptr;
  int32_t count = 0;
  ASSERT_EQ(GetContainerElements(ctx, 0, &first, &count), kOk);
  EXPECT_EQ(count, 500);
}

TEST_F(XmlReadTest, ATextLargerThanTheDataSpaceIsRefused) {
  stream.data = "<r>" + std::string(4 << 20, 'x') + "</r>";
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  EXPECT_EQ(Call("xmlread", 1, 1), kErrDataOverflow);
}

// A break key that is seen at the n-th test.
struct BreakAtTest {
  int64_t tests = 0;
  int64_t at = 0;
  static bool Check(void* data) {
    auto* b = static_cast<BreakAtTest*>(data);
    return ++b->tests == b->at;
  }
};

// A document nested 300 deep whose break key is seen once ten of its
// elements have closed: the import stops there, with every element tested
// once as it opens and once as it closes.
TEST_F(XmlReadTest, ADeepImportStopsForTheBreakKeyWhileItsElementsClose) {
  constexpr int64_t kDepth = 300;
  for (int64_t k = 0; k < kDepth; ++k) stream.data += "<e>";
  for (int64_t k = 0; k < kDepth; ++k) stream.data += "</e>";
  BreakAtTest breakKey;
  breakKey.at = kDepth + 10;
  ctx->breakCheck = &BreakAtTest::Check;
  ctx->breakCheckArg = &breakKey;
  RaiseBreakFlag();  // every test of the break key asks the check
  ASSERT_EQ(PushRealScalar(ctx, stream.fd), kOk);
  EXPECT_EQ(Call("xmlimport", 1, 1), kCtlHalted);
  EXPECT_EQ(breakKey.tests, breakKey.at);
  BreakFlagCheck(nullptr);
  ctx->breakCheck = nullptr;
}

}  // namespace
}  // namespace kx
