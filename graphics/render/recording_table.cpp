// The recording drawing table: each slot appends one line to a DrawingLog.
#include "graphics/render/recording_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

// Writes each drawing call as one line of text to the DrawingLog passed as the context, and draws
// nothing. The slot functions share the small formatting helpers below, which put a space before
// each value, so equal calls give equal lines. Text measurement is both logged and answered, with
// fixed metrics that depend on the length alone. Callers get either the shared constant table or a
// copy with chosen slots emptied.
DrawingLog* LogOf(void* context) { return static_cast<DrawingLog*>(context); }

void AddNumber(std::string* s, double v) {
  s->push_back(' ');
  s->append(ShortestNumber(v));
}

void AddInteger(std::string* s, int64_t v) {
  s->push_back(' ');
  s->append(std::to_string(v));
}

void AddColor(std::string* s, const Rgba* c) {
  if (c == nullptr) {
    s->append(" none");
    return;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, " %02x%02x%02x%02x", c->r, c->g, c->b, c->a);
  s->append(buffer);
}

// Quotes, backslashes and bytes outside 32 to 126 become a backslash and their decimal code, so a
// newline is logged as \10 and cannot break the line. The unsigned cast keeps bytes from 128 up
// positive. A null text gives empty quotes.
void AddText(std::string* s, const char* text, int32_t length) {
  s->append(" \"");
  for (int32_t i = 0; text != nullptr && i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      s->push_back(static_cast<char>(c));
    } else {
      s->append("\\" + std::to_string(c));
    }
  }
  s->push_back('"');
}

// The bar marks where the geometry ends. Line style and marker are logged as numbers through
// unsigned char, so codes from 128 up read the same whether plain char is signed or not.
void AddStyle(std::string* s, const StyleRecord* st) {
  s->append(" |");
  AddInteger(s, st->lineWidth);
  AddInteger(s, st->markerSize);
  AddInteger(s, static_cast<unsigned char>(st->lineStyle));
  AddInteger(s, static_cast<unsigned char>(st->marker));
  AddInteger(s, st->flags);
  AddInteger(s, st->penShape);
  AddColor(s, &st->color);
  AddColor(s, &st->fillColor);
  AddColor(s, &st->markerEdgeColor);
  AddColor(s, &st->markerFaceColor);
}

void RecPushClip(double x0, double x1, double y0, double y1, void* context) {
  std::string& s = LogOf(context)->text;
  s.append("clip");
  AddNumber(&s, x0);
  AddNumber(&s, x1);
  AddNumber(&s, y0);
  AddNumber(&s, y1);
  s.push_back('\n');
}

void RecPopClip(void* context) { LogOf(context)->text.append("unclip\n"); }

// Points (1,2) and (3,4) give "poly 2 1,2 3,4 |" and then the style. The count is written first,
// so a line cut short by a stop still states the full count, and it still ends with its style and
// newline.
void RecPolygon(const double* xs, const double* ys, int32_t count, const StyleRecord* style,
                void* context) {
  std::string& s = LogOf(context)->text;
  s.append("poly ");
  s.append(std::to_string(count));
  for (int32_t i = 0; i < count; ++i) {
    // A log written to a file may be asked to stop (it is not kept then).
    if (KernelShouldStopAt(i)) break;
    AddNumber(&s, xs[i]);
    s.push_back(',');
    s.append(ShortestNumber(ys[i]));
  }
  AddStyle(&s, style);
  s.push_back('\n');
}

void RecEllipse(double cx, double cy, double rx, double ry, const StyleRecord* style,
                void* context) {
  std::string& s = LogOf(context)->text;
  s.append("ellipse");
  AddNumber(&s, cx);
  AddNumber(&s, cy);
  AddNumber(&s, rx);
  AddNumber(&s, ry);
  AddStyle(&s, style);
  s.push_back('\n');
}

void RecDrawString(double x, double y, const char* text, int32_t length, int32_t alignment,
                   const Rgba* color, void* context) {
  std::string& s = LogOf(context)->text;
  s.append("text");
  AddNumber(&s, x);
  AddNumber(&s, y);
  AddInteger(&s, alignment);
  AddText(&s, text, length);
  AddColor(&s, color);
  s.push_back('\n');
}

void RecMeasureText(const char* text, int32_t length, double* width, double* lineSpacing,
                    double* descent, double* midHeight, void* context) {
  std::string& s = LogOf(context)->text;
  s.append("measure");
  AddText(&s, text, length);
  s.push_back('\n');
  // A null text is measured as length 0, whatever length was passed, so all metrics come back as
  // 0.
  RecordingMeasure(text != nullptr ? length : 0, width, lineSpacing, descent, midHeight);
}

void RecSelectFont(const char* name, double size, uint8_t flags, const Rgba* color,
                   void* context) {
  std::string& s = LogOf(context)->text;
  s.append("font");
  if (name == nullptr) {
    s.append(" none");
  } else {
    int32_t length = 0;
    while (name[length] != 0) ++length;
    AddText(&s, name, length);
  }
  AddNumber(&s, size);
  AddInteger(&s, flags);
  AddColor(&s, color);
  s.push_back('\n');
}

void RecFrameRect(double x0, double y0, double x1, double y1, void* context) {
  std::string& s = LogOf(context)->text;
  s.append("frame");
  AddNumber(&s, x0);
  AddNumber(&s, y0);
  AddNumber(&s, x1);
  AddNumber(&s, y1);
  s.push_back('\n');
}

// Takes the running hash as input, so several arrays can be chained into one value; their order
// affects the result.
uint64_t Fnv1a64(uint64_t h, const uint8_t* bytes, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Logs a hash of the pixels instead of the pixels, which keeps the line short while a changed
// pixel still shows up as a different hash.
void RecDrawImage(double x, double y, int32_t columns, int32_t rows, int32_t hz, int32_t vz,
                  const uint8_t* red, const uint8_t* green, const uint8_t* blue, void* context) {
  std::string& s = LogOf(context)->text;
  s.append("image");
  AddNumber(&s, x);
  AddNumber(&s, y);
  AddInteger(&s, columns);
  AddInteger(&s, rows);
  AddInteger(&s, hz);
  AddInteger(&s, vz);
  // Both extra planes must be present to count as colour; with only one of them, the red plane
  // alone is hashed as grey.
  const bool rgb = green != nullptr && blue != nullptr;
  s.append(rgb ? " rgb" : " grey");
  // Widened before multiplying, since 100000 by 100000 would overflow int32. A size of zero or
  // less hashes no bytes and logs the start value.
  const int64_t n = columns > 0 && rows > 0 ? int64_t{columns} * rows : 0;
  uint64_t h = 14695981039346656037ull;
  if (red != nullptr) h = Fnv1a64(h, red, n);
  if (rgb) {
    h = Fnv1a64(h, green, n);
    h = Fnv1a64(h, blue, n);
  }
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, " %016llx\n", static_cast<unsigned long long>(h));
  s.append(buffer);
}

// The values are matched to the fields of DrawingFunctionTable by position, so a change in the
// field order there must be repeated here. Null entries are slots this table does not offer.
const DrawingFunctionTable kRecordingTable = {
    RecPushClip,  RecPopClip,   RecPolygon,  RecEllipse, nullptr, RecDrawString, RecMeasureText,
    RecSelectFont, RecFrameRect, RecDrawImage, nullptr,   nullptr, 1,             1,
    8,            8,            20,          0,          0};

}  // namespace

// Length 5 gives width 40, line spacing 16, descent -4 and middle height 4.8; a length of zero or
// less gives all zeros. Any output pointer may be null.
void RecordingMeasure(int32_t length, double* width, double* lineSpacing, double* descent,
                      double* midHeight) {
  const bool any = length > 0;
  if (width) *width = any ? 8.0 * length : 0;
  if (lineSpacing) *lineSpacing = any ? 16 : 0;
  if (descent) *descent = any ? -4 : 0;
  if (midHeight) *midHeight = any ? 4.8 : 0;
}

// to_chars writes the shortest digits that read back as the same double, independent of the
// locale, so 0.1 stays "0.1". NaN and infinity are spelled out first, which also drops the sign of
// a NaN. The longest result fits the 32 bytes.
std::string ShortestNumber(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) v = 0;  // -0 reads back as 0 in every comparison
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

const DrawingFunctionTable* RecordingDrawingTable() { return &kRecordingTable; }

// Bit n of the mask empties slot n, so 1u << kSlotPolygon leaves `polygon` null. Works on a copy,
// so the shared table stays complete; bits for slots not listed here have no effect.
DrawingFunctionTable RecordingTableWithout(uint32_t dropped) {
  DrawingFunctionTable t = kRecordingTable;
  auto drop = [dropped](int slot) { return (dropped >> slot) & 1u; };
  if (drop(kSlotPushClip)) t.pushClip = nullptr;
  if (drop(kSlotPopClip)) t.popClip = nullptr;
  if (drop(kSlotPolygon)) t.polygon = nullptr;
  if (drop(kSlotEllipse)) t.ellipse = nullptr;
  if (drop(kSlotDrawString)) t.drawString = nullptr;
  if (drop(kSlotMeasureText)) t.measureText = nullptr;
  if (drop(kSlotSelectFont)) t.selectFont = nullptr;
  if (drop(kSlotFrameRect)) t.frameRect = nullptr;
  if (drop(kSlotDrawImage)) t.drawImage = nullptr;
  return t;
}

}  // namespace kx
