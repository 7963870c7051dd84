// kxformula: lays out a MathML formula (or a TeX formula converted first)
// with the recording adapter's fixed metrics and prints the root box, the
// box of every node (relative to its parent, as the layout leaves them) and,
// with --draw, the drawing calls of the formula drawn at (0, 0).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "markup/mathml_layout.h"
#include "markup/mathml_recorder.h"
#include "markup/tex_convert.h"

namespace {

const char kUsage[] =
    "usage: kxformula [--tex] [--draw] [--] TEXT\n"
    "Lays out the MathML formula TEXT with fixed metrics (characters 10 units\n"
    "wide at script level 0 and 7 above, 7 above the axis and 3 below) and\n"
    "prints the root box and each node's box (x y bottom top width).\n"
    "  --tex   TEXT is TeX: converted to MathML first (options 7)\n"
    "  --draw  also print the drawing calls of the formula drawn at (0, 0)\n";

// 16u << 20 is 16,777,216 bytes. main hands the whole block to MathMLRecorderInit, so this is the
// space one formula has to work with.
constexpr size_t kArenaBytes = 16u << 20;
// One constant gives both the length of the word buffer (1,048,576 entries of four bytes, 4 MiB)
// and the limit told to TexToMathML, so the two cannot drift apart.
constexpr int32_t kTexWords = 1 << 20;

// Indexed directly by a node's code, so the order is part of the meaning: code 3 prints as mfrac.
// Each code from 0 up needs its name at that index, here 0 to 23.
const char* const kElementNames[] = {
    "math",    "merror",   "mfenced", "mfrac",  "mi",     "mn",     "mo",    "mover",
    "mpadded", "mphantom", "mroot",   "mrow",   "ms",     "mspace", "msqrt", "msub",
    "msubsup", "msup",     "mtable",  "mtd",    "mtext",  "mtr",    "munder", "munderover"};

void PrintBox(const char* label, const kx::MathMLBox& b) {
  std::printf("%s x %.6g y %.6g bottom %.6g top %.6g width %.6g\n", label, b.x, b.y, b.bottom,
              b.top, b.width);
}

// Converts in two steps that share the work area: TeX to words, then words to UTF-8. On failure it
// prints the error and leaves *mathml as it was.
bool ConvertTex(const std::string& tex, std::string* mathml) {
  std::vector<uint32_t> words(kTexWords);
  kx::TexWorkArea work;
  kx::TexErrorCode status =
      kx::TexToMathML(&work, words.data(), tex.data(), static_cast<int32_t>(tex.size()),
                      kx::TexDecodeUtf8, kx::TexWriteElement, nullptr, 7, kTexWords);
  const char* text = nullptr;
  int32_t length = 0;
  if (status == 0) status = kx::TexOutputToUtf8(&work, &text, &length);
  if (status != 0) {
    std::fprintf(stderr, "kxformula: TeX error %d: %s\n", static_cast<int>(status),
                 kx::TexErrorMessage(status));
    return false;
  }
  // Copied by length while the work area and the word buffer still exist; both end with this
  // function.
  mathml->assign(text, static_cast<size_t>(length));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool tex = false, draw = false, options = true;
  const char* input = nullptr;
  for (int i = 1; i < argc; ++i) {
    // Only the first -- is taken as the end of options. The next argument is then the text
    // whatever it looks like: "-- --tex" lays out the text --tex.
    if (options && std::strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (!options && input == nullptr) {
      input = argv[i];
    } else if (std::strcmp(argv[i], "--tex") == 0) {
      tex = true;
    } else if (std::strcmp(argv[i], "--draw") == 0) {
      draw = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (input == nullptr && (argv[i][0] != '-' || argv[i][1] == 0)) {
      // A lone "-" and an empty argument count as text too; other arguments that start with a dash
      // need -- before them.
      input = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (input == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string text = input;
  if (tex) {
    if (!ConvertTex(input, &text)) return 1;
    std::printf("mathml %s\n", text.c_str());
  }
  std::vector<unsigned char> arena(kArenaBytes);
  kx::MathMLRecorder recorder;
  kx::MathMLContext context;
  kx::MathMLRecorderInit(&recorder, &context, arena.data(), arena.size());
  kx::MathMLBox* root = nullptr;
  const auto length = static_cast<int32_t>(text.size());
  // The text must stay unchanged from here on, since MathMLDraw is given the same bytes and length
  // again.
  kx::XmlErrorCode status = kx::MathMLLayout(&context, text.data(), length, &root);
  if (status != 0) {
    std::fprintf(stderr, "kxformula: XML error %d: %s\n", static_cast<int>(status),
                 kx::XmlErrorMessage(nullptr, status));
    kx::MathMLFree(&context);
    return 1;
  }
  PrintBox("root", *root);
  for (int32_t k = 0; k < context.tree->nodeCount; ++k) {
    const kx::MathMLNode& node = context.tree->nodes[k];
    // A negative code has no table entry, so it is caught before the lookup.
    const char* name = node.code >= 0 ? kElementNames[node.code] : "unknown";
    char label[64];
    std::snprintf(label, sizeof label, "node %d %s level %d", k, name, node.level);
    PrintBox(label, node.box);
  }
  if (draw) {
    // Moves the formula to the origin only after the boxes are printed, so the root line above
    // still shows the position the layout gave.
    root->x = 0;
    root->y = 0;
    status = kx::MathMLDraw(&context, text.data(), length);
    // The calls are printed before the status is looked at, so a drawing that fails part way still
    // shows what was recorded up to then.
    for (const kx::RecordedCall& call : recorder.calls) {
      std::printf("%s\n", kx::FormatRecordedCall(call).c_str());
    }
    if (status != 0) {
      std::fprintf(stderr, "kxformula: XML error %d: %s\n", static_cast<int>(status),
                   kx::XmlErrorMessage(nullptr, status));
      return 1;
    }
  }
  kx::MathMLFree(&context);
  return 0;
}
