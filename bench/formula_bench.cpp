// Formulas: TeX to MathML conversion and the MathML layout over a corpus of
// 10,000 formulas (the formulas of bench/formula_corpus.tex, repeated),
// reported as formulas per second. bench/run_formula_bench.sh runs these
// next to pandoc's conversion of the same corpus.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "markup/mathml_layout.h"
#include "markup/mathml_recorder.h"
#include "markup/tex_convert.h"

namespace {

// Times conversion, layout and the two chained over one shared list of formulas, and the
// conversion of a single deeply nested formula by itself. Corpus() supplies the list and Convert()
// wraps the converter's two steps, conversion and UTF-8 output, for the three corpus benchmarks.
// The large word and arena buffers are allocated before each timed loop and reused by every
// formula, so their allocation stays out of the figures.
constexpr int kCorpusFormulas = 10000;
// Both the length of the words vectors and the last argument of TexToMathML, 65,536 in each place;
// the two have to change together.
constexpr int32_t kWorkWords = 1 << 16;

const std::vector<std::string>& Corpus() {
  // A function-local static is filled on the first call only. Each benchmark calls Corpus() before
  // its loop, so reading the file is never timed.
  static const std::vector<std::string> corpus = [] {
    std::vector<std::string> lines;
    std::ifstream in(KX_FORMULA_CORPUS);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    std::vector<std::string> formulas;
    for (int k = 0; !lines.empty() && k < kCorpusFormulas; ++k) {
      formulas.push_back(lines[static_cast<size_t>(k) % lines.size()]);
    }
    return formulas;
  }();
  return corpus;
}

// Converts one formula; false when the converter refuses it.
bool Convert(const std::string& tex, std::vector<uint32_t>* words, std::string* mathml) {
  kx::TexWorkArea work;
  if (kx::TexToMathML(&work, words->data(), tex.data(), static_cast<int32_t>(tex.size()),
                      kx::TexDecodeUtf8, kx::TexWriteElement, nullptr, 7, kWorkWords) != 0) {
    return false;
  }
  const char* text = nullptr;
  int32_t length = 0;
  if (kx::TexOutputToUtf8(&work, &text, &length) != 0) return false;
  // The text is copied out while work, a local of this call, still exists. With a null mathml the
  // UTF-8 step has still run, so the conversion benchmark pays for it too.
  if (mathml != nullptr) mathml->assign(text, static_cast<size_t>(length));
  return true;
}

void BM_TexToMathMLCorpus(benchmark::State& state) {
  const std::vector<std::string>& corpus = Corpus();
  std::vector<uint32_t> words(kWorkWords);
  int64_t converted = 0;
  for (auto _ : state) {
    for (const std::string& tex : corpus) converted += Convert(tex, &words, nullptr) ? 1 : 0;
  }
  // One comparison after the loop keeps the check out of the inner loop: 3 iterations over 10,000
  // formulas must have counted 30,000 successes.
  if (converted != state.iterations() * static_cast<int64_t>(corpus.size())) {
    state.SkipWithError("a corpus formula was refused");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}
BENCHMARK(BM_TexToMathMLCorpus)->Unit(benchmark::kMillisecond);

void BM_MathMLLayoutCorpus(benchmark::State& state) {
  const std::vector<std::string>& corpus = Corpus();
  std::vector<uint32_t> words(kWorkWords);
  std::vector<std::string> mathml(corpus.size());
  // Converted ahead of the timed loop, so that only layout is measured.
  for (size_t k = 0; k < corpus.size(); ++k) Convert(corpus[k], &words, &mathml[k]);
  std::vector<unsigned char> arena(1u << 20);
  kx::MathMLRecorder recorder;
  kx::MathMLContext context;
  for (auto _ : state) {
    for (const std::string& text : mathml) {
      // Each formula starts with a fresh init over the same arena and ends with MathMLFree, so the
      // pair belongs inside the loop and is part of the measured time.
      kx::MathMLRecorderInit(&recorder, &context, arena.data(), arena.size());
      kx::MathMLBox* root = nullptr;
      if (kx::MathMLLayout(&context, text.data(), static_cast<int32_t>(text.size()), &root) != 0) {
        state.SkipWithError("a corpus formula failed to lay out");
      }
      kx::MathMLFree(&context);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}
BENCHMARK(BM_MathMLLayoutCorpus)->Unit(benchmark::kMillisecond);

void BM_ConvertAndLayOutCorpus(benchmark::State& state) {
  const std::vector<std::string>& corpus = Corpus();
  std::vector<uint32_t> words(kWorkWords);
  std::vector<unsigned char> arena(1u << 20);
  kx::MathMLRecorder recorder;
  kx::MathMLContext context;
  std::string mathml;
  for (auto _ : state) {
    for (const std::string& tex : corpus) {
      Convert(tex, &words, &mathml);
      kx::MathMLRecorderInit(&recorder, &context, arena.data(), arena.size());
      kx::MathMLBox* root = nullptr;
      if (kx::MathMLLayout(&context, mathml.data(), static_cast<int32_t>(mathml.size()), &root) !=
          kx::kXmlOk) {
        state.SkipWithError("a corpus formula failed to lay out");
      }
      kx::MathMLFree(&context);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}
BENCHMARK(BM_ConvertAndLayOutCorpus)->Unit(benchmark::kMillisecond);

// One formula nested `depth` levels deep ("x^{" ... "}") around a sum of
// 10,000 terms: each closing level moves the content inside it, so the time
// grows with depth times content; the converter refuses nesting beyond its
// open-node limit (about 500 such levels) at once.
void BM_TexToMathMLNested(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  // Depth 2 gives x^{x^{a+a+...+a}}. The final "a" keeps the sum from ending in an operator, and
  // the braces close exactly as many levels as were opened.
  std::string tex;
  for (int i = 0; i < depth; ++i) tex += "x^{";
  for (int i = 0; i < 10000; ++i) tex += "a+";
  tex += "a";
  for (int i = 0; i < depth; ++i) tex += "}";
  constexpr int32_t kWords = 1 << 22;
  std::vector<uint32_t> words(kWords);
  for (auto _ : state) {
    kx::TexWorkArea work;
    const kx::TexErrorCode status =
        kx::TexToMathML(&work, words.data(), tex.data(), static_cast<int32_t>(tex.size()),
                        kx::TexDecodeUtf8, kx::TexWriteElement, nullptr, 7, kWords);
    // The status is kept alive but not tested, since a refusal is the expected result at the
    // largest depth.
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_TexToMathMLNested)->Arg(10)->Arg(100)->Arg(500)->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
