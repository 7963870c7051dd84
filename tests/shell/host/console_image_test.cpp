// Context images through the console host: what one host has defined
// (values of every kind, globals, persistent variables, user functions and
// a library) is saved, restored into a fresh host with a larger block, and
// the same statements give the same output in both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/status/status.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

// Runs one set of definitions in a host, saves its context to a byte vector and restores that into
// other hosts, then judges the result by what later commands print. The first test compares two
// transcripts statement by statement. The other two cover the size and the integrity of the image:
// a block that may or may not grow to hold it, and an image with one bit changed. The save comes
// before any comparison statement, so both hosts start those from the same state.
const char kDefinitions[] =
    "use lang_util, classdemo\n"
    "function r = counter\n"
    "  persistent n\n"
    "  if isempty(n)\n"
    "    n = 0;\n"
    "  end\n"
    "  n = n + 1;\n"
    "  r = n;\n"
    "endfunction\n"
    "function r = scaled(x)\n"
    "  global gain\n"
    "  r = gain * x;\n"
    "endfunction\n"
    "global gain\n"
    "gain = 3;\n"
    "real_m = [1 2; 3 4.5];\n"
    "cplx = [1+2j, -3.25j];\n"
    "txt = 'image';\n"
    "flags = [true false true];\n"
    "i8 = int8([1 -2 3]);\n"
    "u32 = uint32(4000000000);\n"
    "sg = single(2.5);\n"
    "lst = {1, 'ab', [1 2]};\n"
    "cl = cell(1, 2); cl{2} = 'z';\n"
    "st.a = 1; st.b = 'two';\n"
    "sa = structarray('k', {1, 2});\n"
    "fh = @(x) x + gain;\n"
    "fr = str2fun('square');\n"
    "pt = point(1, 2);\n"
    "empty_m = [];\n"
    "format long\n"
    "c1 = counter; c2 = counter;\n";

// Statements run in both hosts, each as a command of its own.
const char* const kStatements[] = {
    "real_m, cplx, txt, flags, i8, u32, sg, lst, cl, st, sa, pt, empty_m",
    "disp(pi)",
    "format short",
    "disp(pi)",
    "disp(fh(1)); disp(feval(fr, 4)); disp(fun2str(fh))",
    "disp(counter); disp(counter)",
    "disp(scaled(2)); disp(cube(2)); disp(whoami)",
    "gain = 5; disp(scaled(2))",
    "disp(sum(real_m(:)) + c1 + c2)",
    "q = pt + pt; disp(q)",
    "fprintf('%d %s %g\\n', lst{1}, lst{2}, sum(lst{3}))",
    "function r = later(x)\n  r = 2 * x;\nendfunction\ndisp(later(21))",
    "disp(isglobal('gain')); who_has = exist('counter'); disp(who_has)",
    "undefined_thing",
};

// Parallel vectors: index k in each belongs to kStatements[k].
struct Transcript {
  std::vector<Status> status;
  std::vector<std::string> out, err;
};

// Runs the statements in order in one host, and the order matters: the format, the persistent
// count and gain carry over from one command to the next. Output is copied after each run because
// h->out and h->err hold just the latest command's text.
Transcript RunStatements(CapturedHost* h) {
  Transcript t;
  for (const char* s : kStatements) {
    t.status.push_back(h->Run(s));
    t.out.push_back(h->out);
    t.err.push_back(h->err);
  }
  return t;
}

TEST(ConsoleImage, ARestoredHostGivesTheSameOutputAsTheOneThatSavedIt) {
  constexpr size_t kBlock = 1u << 20;
  CapturedHost first(kBlock, kBlock);
  ASSERT_EQ(first.opened, kOk);
  ASSERT_EQ(first.Run(kDefinitions), kOk) << first.err;
  std::vector<uint8_t> image;
  ASSERT_EQ(SaveConsoleImage(&first.host, &image), kOk);

  // Twice the saving host's block, so the restore cannot rely on equal sizes; the check below
  // shows that the larger size is kept.
  CapturedHost second(2 * kBlock, 2 * kBlock);
  ASSERT_EQ(second.opened, kOk);
  ASSERT_EQ(RestoreConsoleImage(&second.host, image.data(), image.size()), kOk);
  EXPECT_EQ(ConsoleBlockBytes(&second.host), 2 * kBlock);

  const Transcript a = RunStatements(&first);
  const Transcript b = RunStatements(&second);
  for (size_t k = 0; k < std::size(kStatements); ++k) {
    SCOPED_TRACE(kStatements[k]);
    EXPECT_EQ(b.status[k], a.status[k]);
    EXPECT_EQ(b.out[k], a.out[k]);
    EXPECT_EQ(b.err[k], a.err[k]);
  }
  // The statements do run: everything but the last succeeds with output.
  for (size_t k = 0; k + 1 < std::size(kStatements); ++k) {
    // Two hosts failing alike would also give equal transcripts, so success is checked separately.
    EXPECT_EQ(a.status[k], kOk) << kStatements[k] << a.err[k];
    EXPECT_EQ(a.err[k], "") << kStatements[k];
  }
  EXPECT_EQ(a.out[1], "    3.141592653589793\n");  // the long format came back
  EXPECT_EQ(a.out[5], "     3\n     4\n");          // the persistent count went on
  // The command sets the global gain to 5 and scaled(2) reads it: 5 * 2 = 10. Had the link to the
  // global been lost, the old 3 would give 6.
  EXPECT_EQ(a.out[7], "    10\n");
  EXPECT_EQ(ErrorIdentifierOf(&second.host, b.status.back()), "ZPA:undefFunOrVar");
}

TEST(ConsoleImage, AnImageTooLargeForTheBlockGrowsIt) {
  CapturedHost first(16u << 20, 16u << 20);
  ASSERT_EQ(first.opened, kOk);
  ASSERT_EQ(first.Run("big = ones(200, 200); disp(sum(big(:)))"), kOk) << first.err;
  std::vector<uint8_t> image;
  ASSERT_EQ(SaveConsoleImage(&first.host, &image), kOk);

  // First size and limit are equal, so this block has no room to grow. The 200 x 200 doubles alone
  // take 320000 bytes, more than its 262144.
  CapturedHost tooSmall(256 * 1024, 256 * 1024);
  ASSERT_EQ(tooSmall.opened, kOk);
  EXPECT_EQ(RestoreConsoleImage(&tooSmall.host, image.data(), image.size()), kErrVarOverflow);
  ASSERT_EQ(tooSmall.Run("disp(1)"), kOk);  // refused: the host is as it was

  // Same first size, but a limit of 16 MiB lets the restore succeed by growing.
  CapturedHost growing(256 * 1024, 16u << 20);
  ASSERT_EQ(growing.opened, kOk);
  ASSERT_EQ(RestoreConsoleImage(&growing.host, image.data(), image.size()), kOk);
  EXPECT_FALSE(growing.host.growth.empty());
  ASSERT_EQ(growing.Run("disp(sum(big(:)))"), kOk) << growing.err;
  EXPECT_EQ(growing.out, "     40000\n");
}

TEST(ConsoleImage, ADamagedImageLeavesTheHostUsable) {
  CapturedHost first(1u << 20, 1u << 20);
  ASSERT_EQ(first.opened, kOk);
  ASSERT_EQ(first.Run("kept = 7;"), kOk);
  std::vector<uint8_t> image;
  ASSERT_EQ(SaveConsoleImage(&first.host, &image), kOk);
  // XOR with a nonzero mask is certain to change the byte.
  image[image.size() / 2] ^= 0x20;

  CapturedHost second(1u << 20, 1u << 20);
  ASSERT_EQ(second.opened, kOk);
  ASSERT_EQ(second.Run("mine = 5;"), kOk);
  EXPECT_EQ(RestoreConsoleImage(&second.host, image.data(), image.size()), kErrInit);
  // The failed restore must neither drop the host's own variable nor leave any trace of the
  // image's.
  ASSERT_EQ(second.Run("disp(mine); disp(exist('kept'))"), kOk) << second.err;
  EXPECT_EQ(second.out, "         5\nfalse\n");
}

}  // namespace
}  // namespace kx
