// libFuzzer target over the wiki-markup engine: the input is converted with
// one of the six formats (or the style-run display document) once into a
// small fixed buffer and once through the growing conversion.
//
// Byte 0: bits 0-2 the format (plain, compact, style runs, HTML, RTF,
// LaTeX; 6 and 7 the display document without and with links shown);
// bits 3-7 the fixed buffer: 64 bytes and up. The markup text follows.
//
// Checked: a conversion ends with 0 or kMarkupOutputFull (the buffer too
// small), never writes past its buffer, leaves a NUL-terminated output
// inside it, and records style runs whose spans lie inside the displayed
// text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "markup/markup_document.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

const kx::MarkupOutputFormat* const kFormats[] = {
    &kx::PlainMarkupFormat, &kx::CompactMarkupFormat, &kx::StyleRunMarkupFormat,
    &kx::HtmlMarkupFormat,  &kx::RtfMarkupFormat,     &kx::LatexMarkupFormat,
};

void FixedBuffer(const char* text, int length, const kx::MarkupOutputFormat* format, int size) {
  std::vector<char> buffer(static_cast<size_t>(size) + 64, '\x5A');
  const char* out = nullptr;
  int n = -1;
  const kx::MarkupConvertResult status =
      kx::ConvertMarkup(buffer.data(), size, "\r\n", text, length, format, 0, &out, &n);
  Require(status == kx::kMarkupOk || status == kx::kMarkupOutputFull);
  for (size_t k = static_cast<size_t>(size); k < buffer.size(); ++k) Require(buffer[k] == '\x5A');
  if (status == 0) {
    Require(out >= buffer.data() && n >= 0 && out + n < buffer.data() + size && out[n] == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  const int choice = data[0] & 7;
  const int bufferSize = 64 + (data[0] >> 3) * 256;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int length = static_cast<int>(size - 1);

  FixedBuffer(text, length, choice < 6 ? kFormats[choice] : nullptr, bufferSize);

  kx::MarkupDocument d;
  const char* out = nullptr;
  int n = 0;
  if (choice < 6) {
    kx::InitMarkupDocument(&d, text, length, *kFormats[choice]);
    const kx::MarkupConvertResult status = kx::ConvertMarkupGrowing(&d, &out, &n);
    Require(status == kx::kMarkupOk || status == kx::kMarkupOutputFull);
  } else {
    kx::InitMarkupDisplayDocument(&d, text, length, choice == 7);
    const kx::MarkupConvertResult status = kx::CollectMarkupStyleRuns(&d, &out, &n);
    Require(status == kx::kMarkupOk || status == kx::kMarkupOutputFull ||
            status == kx::kMarkupRunBufferFull);
    if (status == 0) {
      const int32_t units = static_cast<int32_t>(kx::MarkupTextToCString(out, n).size());
      const kx::StyleRunBuffer* runs = d.runs;
      Require(runs->count <= runs->capacity && runs->openCount == 0);
      for (int k = 0; k < runs->count; ++k) {
        const kx::MarkupStyleRun& r = kx::StyleRunsOf(runs)[k];
        Require(0 <= r.start && r.start <= r.end && r.end <= units);
        Require(r.targetLength >= 0);
      }
    }
  }
  kx::ReleaseMarkupDocument(&d);
  return 0;
}
