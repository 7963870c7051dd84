// The recording formula adapter: fixed metrics for measuring, a log of the
// drawing calls, and a bump arena for the engine's memory.
#include "markup/mathml_recorder.h"

#include <cstdio>

namespace kx {

namespace {

constexpr double kWidthAtLevel0 = 10;
constexpr double kWidthAbove = 7;
constexpr double kTop = 7;
constexpr double kBottom = -3;

// Bytes of the form 10xxxxxx continue a character and are skipped, so each character counts once,
// at its lead byte: the three bytes E2 88 91 give 1.
int32_t CountUtf8Characters(const char* text, int32_t length) {
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Italic and bold have no effect on the box. "ab" is 20 wide at level 0 and 14 at level 1 or 2; an
// empty text is 0 wide but keeps the full height.
void Measure(const void* text, int32_t length, int32_t level, bool /*italic*/, bool /*bold*/,
             MathMLBox* box, void* /*data*/) {
  const int32_t n = CountUtf8Characters(static_cast<const char*>(text), length);
  box->width = n * (level == 0 ? kWidthAtLevel0 : kWidthAbove);
  box->top = kTop;
  box->bottom = kBottom;
}

void SetColour(RecordedCall* call, const uint8_t* colour) {
  // The flag tells a call without a colour from one in black, since both leave rgb at 0, 0, 0.
  call->coloured = colour != nullptr;
  if (colour != nullptr) {
    call->rgb[0] = colour[0];
    call->rgb[1] = colour[1];
    call->rgb[2] = colour[2];
  }
}

bool DrawText(const void* text, int32_t length, int32_t level, bool italic, bool bold,
              const uint8_t* colour, double x, double y, void* data) {
  RecordedCall call{};
  call.isText = true;
  // The text is copied by its length, so it needs no terminating zero and the record outlives the
  // engine's buffer.
  call.text.assign(static_cast<const char*>(text), static_cast<size_t>(length));
  call.level = level;
  call.italic = italic;
  call.bold = bold;
  SetColour(&call, colour);
  call.xs.push_back(x);
  call.ys.push_back(y);
  static_cast<MathMLRecorder*>(data)->calls.push_back(call);
  return true;
}

bool DrawLines(const double* xs, const double* ys, int32_t count, int32_t weight,
               const uint8_t* colour, bool filled, void* data) {
  RecordedCall call{};
  call.isText = false;
  call.level = weight;
  call.filled = filled;
  SetColour(&call, colour);
  // The points are copied because callers may pass arrays that live only for the call, as the
  // shape functions do with theirs.
  call.xs.assign(xs, xs + count);
  call.ys.assign(ys, ys + count);
  static_cast<MathMLRecorder*>(data)->calls.push_back(call);
  return true;
}

// Six significant digits without trailing zeros hide rounding noise in the log: 0.1 + 0.2 prints
// as 0.3.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

void MathMLRecorderInit(MathMLRecorder* recorder, MathMLContext* context, unsigned char* memory,
                        size_t bytes) {
  recorder->calls.clear();
  recorder->arena = MathMLArena{memory, bytes, 0};
  // This comes before the assignments, so the callbacks set below stand whatever it writes to the
  // context. The context keeps pointers to the recorder and its arena, so the recorder must stay
  // in place while the context is in use.
  MathMLInit(context);
  context->measureText = Measure;
  context->drawText = DrawText;
  context->drawLines = DrawLines;
  context->formulaCallbackData = recorder;
  context->allocate = MathMLArenaAllocate;
  context->release = MathMLArenaRelease;
  context->allocatorData = &recorder->arena;
}

std::string FormatRecordedCall(const RecordedCall& call) {
  std::string line;
  std::string colour = "none";
  if (call.coloured) {
    colour = std::to_string(call.rgb[0]) + "," + std::to_string(call.rgb[1]) + "," +
             std::to_string(call.rgb[2]);
  }
  // A text call gives a line such as: text "x" level 0 italic colour none at 0 0. It reads the
  // first point, which DrawText stores.
  if (call.isText) {
    line = "text \"" + call.text + "\" level " + std::to_string(call.level) +
           (call.italic ? " italic" : "") + (call.bold ? " bold" : "") + " colour " + colour +
           " at " + Number(call.xs[0]) + " " + Number(call.ys[0]);
    return line;
  }
  // A line call gives, for example: lines weight 1 colour 255,0,0 points 2: 0,0 5,0.
  line = std::string(call.filled ? "polygon" : "lines") + " weight " +
         std::to_string(call.level) + " colour " + colour + " points " +
         std::to_string(call.xs.size()) + ":";
  for (size_t k = 0; k < call.xs.size(); ++k) {
    line += " " + Number(call.xs[k]) + "," + Number(call.ys[k]);
  }
  return line;
}

}  // namespace kx
