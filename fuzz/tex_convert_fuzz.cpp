// libFuzzer target over the TeX converter and the formula engine: random
// text converted with either decoder, any option set and work areas from
// 256 words up; whatever MathML comes out is laid out and drawn with the
// recording adapter (fixed metrics, a fixed arena). With bit 5 of byte 0
// the input itself is taken as MathML, so that malformed markup reaches the
// layout directly.
//
// Byte 0: bits 0-3 the options, bit 4 the text is UTF-16 (two bytes a
// unit), bit 5 the text is MathML for the layout, bits 6-7 the arena size
// (16 KB to 2 MB). Byte 1: the work area, 256 + 64 * byte 1 words. The text
// follows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "markup/mathml_layout.h"
#include "markup/mathml_recorder.h"
#include "markup/tex_convert.h"

namespace {

void LayOutAndDraw(const char* text, int32_t length, size_t arenaBytes) {
  static std::vector<unsigned char> arena(2u << 20);
  kx::MathMLRecorder recorder;
  kx::MathMLContext context;
  kx::MathMLRecorderInit(&recorder, &context, arena.data(), arenaBytes);
  kx::MathMLBox* root = nullptr;
  const kx::XmlErrorCode status = kx::MathMLLayout(&context, text, length, &root);
  if (status == 0) {
    if (root == nullptr || root->width != root->width) __builtin_trap();  // a box, not NaN
    root->x = 100;
    root->y = 50;
    // The draw may still be refused (its text buffers come from the small
    // arena the input picks): what is sought here is a crash, not a refusal.
    (void)kx::MathMLDraw(&context, text, length);
  }
  kx::MathMLFree(&context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t options = data[0] & 15;
  const bool wide = (data[0] & 16) != 0;
  const bool mathml = (data[0] & 32) != 0;
  const size_t arenaBytes = size_t{16} << 10 << (2 * (data[0] >> 6));
  const int32_t words = 256 + 64 * data[1];
  const uint8_t* text = data + 2;
  const size_t n = size - 2;
  if (mathml) {
    LayOutAndDraw(reinterpret_cast<const char*>(text), static_cast<int32_t>(n), arenaBytes);
    return 0;
  }
  std::vector<uint32_t> area(static_cast<size_t>(words));
  std::vector<char16_t> units;
  const void* source = text;
  auto length = static_cast<int32_t>(n);
  if (wide) {
    for (size_t k = 0; k + 1 < n; k += 2) {
      units.push_back(static_cast<char16_t>(text[k] | text[k + 1] << 8));
    }
    source = units.data();
    length = static_cast<int32_t>(units.size());
  }
  kx::TexWorkArea work;
  kx::TexErrorCode status = kx::TexToMathML(&work, area.data(), source, length,
                                            wide ? kx::TexDecodeUtf16 : kx::TexDecodeUtf8,
                                            kx::TexWriteElement, nullptr, options, words);
  if (status != 0) {
    if (kx::TexErrorMessage(status)[0] == '?') __builtin_trap();  // every code has its text
    return 0;
  }
  const char* output = nullptr;
  int32_t bytes = 0;
  status = kx::TexOutputToUtf8(&work, &output, &bytes);
  if (status != 0) return 0;
  // The output lies inside the work area.
  if (output < reinterpret_cast<const char*>(area.data()) ||
      output + bytes >= reinterpret_cast<const char*>(area.data() + words)) {
    __builtin_trap();
  }
  LayOutAndDraw(output, bytes, arenaBytes);
  return 0;
}
