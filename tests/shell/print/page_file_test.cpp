// A printed page written to a file: a page whose handlers a break halted,
// or whose painting a break cut short, leaves the old file as it was and
// no temporary file; a page no break touched replaces it.
#include "shell/print/page_file.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/status/kernel_stop.h"
#include "engine/status/status.h"
#include "tests/engine/core/counting_stop.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::AskCountingStop;
using testing::CountingStop;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own with output.pdf holding "old".
struct Scratch {
  fs::path folder;
  fs::path target;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "kx-page-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    folder = pattern;
    target = folder / "output.pdf";
    std::ofstream(target, std::ios::binary) << "old";
  }
  ~Scratch() { fs::remove_all(folder); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The document behind the request: what its fit answers, and what the
// two steps saw.
struct FakeDocument {
  Status fitAnswer = kOk;
  int fits = 0;
  int paints = 0;
  bool stopOpenDuringFit = false;
};

Status FitFake(void* data, double width, double height) {
  auto* doc = static_cast<FakeDocument*>(data);
  ++doc->fits;
  // The handlers of the fit keep their own break test.
  doc->stopOpenDuringFit = tKernelStop != nullptr;
  return width > 0 && height > 0 ? doc->fitAnswer : kDrawCannotWrite;
}

Status PaintFake(void* data, cairo_t* cr, double width, double height) {
  ++static_cast<FakeDocument*>(data)->paints;
  cairo_rectangle(cr, 10, 10, width - 20, height - 20);
  cairo_stroke(cr);
  return kOk;
}

PageGeometry A5() {
  PageGeometry page;
  page.paperWidth = 420;
  page.paperHeight = 595;
  page.left = page.top = 20;
  page.width = 380;
  page.height = 555;
  return page;
}

TEST(PageFile, APageThatABreakStoppedKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const struct {
    const char* when;
    Status fitAnswer;  // what the fit's handlers came to
    int stopAt;        // the question of the page's stop test that answers (0: none)
    Status status;
    int paints;
  } kCases[] = {
      {"a break halted a handler of the fit", kCtlHalted, 0, kCtlHalted, 0},
      {"a break came while the page was painted", kOk, 1, kCtlHalted, 1},
      {"no break", kOk, 0, kOk, 1},
  };
  for (const auto& c : kCases) {
    Scratch scratch;
    FakeDocument doc{c.fitAnswer};
    UiPrintRequest request;
    request.fit = &FitFake;
    request.paint = &PaintFake;
    request.data = &doc;
    CountingStop asker{c.stopAt};
    const PageStopTest stop{&AskCountingStop, &asker};
    int error = -1;
    const Status status =
        WritePageFile(scratch.target.string(), PageFormat::kPdf, A5(), request, &error, &stop);
    EXPECT_EQ(status, c.status) << c.when;
    EXPECT_EQ(error, 0) << c.when;
    EXPECT_EQ(doc.fits, 1) << c.when;
    EXPECT_EQ(doc.paints, c.paints) << c.when;
    EXPECT_FALSE(doc.stopOpenDuringFit) << c.when;
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"output.pdf"}) << c.when;
    const std::string written = ReadAll(scratch.target);
    if (c.status != 0) {
      EXPECT_TRUE(written == "old") << c.when << ": " << written.size() << " bytes";
    } else {
      EXPECT_EQ(written.rfind("%PDF-", 0), 0u) << c.when;
    }
  }
}

}  // namespace
}  // namespace kx
