// Texts of SVG output kept as text (see svg_text.h): the runs a surface
// collects, the marks around their glyphs and the replacement of the
// marked glyphs by <text> elements once the document is written.
#include "shell/drawing/svg_text.h"

#include <cairo-svg.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace kx {

namespace {

// The opacity of the marks: no colour of a style (alpha in 255ths) has it,
// so a fill of this opacity in the document is a mark.
constexpr double kMarkOpacity = 0.0123;
constexpr char kMarkOpacityText[] = "fill-opacity:0.0123;";
// Mark numbers are 24-bit colours: two per text.
constexpr int64_t kMostTexts = int64_t{1} << 23;

struct SvgTextCollection {
  std::string* out = nullptr;
  std::vector<SvgTextRun> runs;
};

const cairo_user_data_key_t kCollectionKey = {};

void DestroyCollection(void* data) { delete static_cast<SvgTextCollection*>(data); }

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* collection = static_cast<SvgTextCollection*>(closure);
  collection->out->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

SvgTextCollection* CollectionOf(cairo_surface_t* surface) {
  if (surface == nullptr) return nullptr;
  return static_cast<SvgTextCollection*>(cairo_surface_get_user_data(surface, &kCollectionKey));
}

// Fills the box faintly in the colour that carries mark number k.
void Mark(cairo_t* cr, int64_t k, const SvgTextBox& box) {
  cairo_save(cr);
  cairo_new_path(cr);
  const auto channel = [k](int shift) { return static_cast<double>((k >> shift) & 255) / 255.0; };
  cairo_set_source_rgba(cr, channel(16), channel(8), channel(0), kMarkOpacity);
  cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
  cairo_fill(cr);
  cairo_restore(cr);
}

// --- writing the <text> elements ----------------------------------------------------------

void AppendNumber(std::string* out, double v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(v) ? v : 0.0,
                                    std::chars_format::general, 9);
  out->append(buffer, result.ptr);
}

void AppendEscaped(std::string* out, const std::string& text) {
  for (const char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (ch == '&') {
      out->append("&amp;");
    } else if (ch == '<') {
      out->append("&lt;");
    } else if (ch == '>') {
      out->append("&gt;");
    } else if (u >= 0x20 || ch == '\t') {
      out->push_back(ch);
    }  // other control characters have no place in XML
  }
}

void AppendTextElement(std::string* out, const SvgTextRun& run) {
  out->append("<text x=\"");
  AppendNumber(out, run.x);
  out->append("\" y=\"");
  AppendNumber(out, run.y);
  out->append("\" style=\"font-family:");
  AppendEscaped(out, run.families);
  out->append(";font-size:");
  AppendNumber(out, run.size);
  out->append("px;");
  if (run.bold) out->append("font-weight:bold;");
  if (run.italic) out->append("font-style:italic;");
  if (run.underline) out->append("text-decoration:underline;");
  out->append("fill:rgb(");
  out->append(std::to_string(run.color.r) + "," + std::to_string(run.color.g) + "," +
              std::to_string(run.color.b) + ");");
  if (run.color.a != 255) {
    out->append("fill-opacity:");
    AppendNumber(out, run.color.a / 255.0);
    out->append(";");
  }
  out->append("\" xml:space=\"preserve\">");
  AppendEscaped(out, run.text);
  out->append("</text>");
}

// --- finding the marks ----------------------------------------------------------------------

struct Element {
  size_t start = std::string::npos, end = 0;
};

struct Marks {
  Element begin, end;
};

// The mark number in the fill colour of the element's style: each channel
// is written as a percentage.
bool MarkNumber(const std::string& svg, const Element& e, int64_t* k) {
  const size_t fill = svg.find("fill:rgb(", e.start);
  if (fill == std::string::npos || fill > e.end) return false;
  const char* p = svg.data() + fill + 9;
  const char* stop = svg.data() + e.end;
  int64_t value = 0;
  for (int channel = 0; channel < 3; ++channel) {
    double percent = 0;
    const auto result = std::from_chars(p, stop, percent);
    if (result.ec != std::errc() || result.ptr >= stop || *result.ptr != '%') return false;
    const double level = std::round(percent * 2.55);
    if (!(level >= 0 && level <= 255)) return false;
    value = value * 256 + static_cast<int64_t>(level);
    p = result.ptr + 1;
    if (channel < 2) {
      if (p >= stop || *p != ',') return false;
      ++p;
    }
  }
  *k = value;
  return true;
}

std::vector<Marks> FindMarks(const std::string& svg, int64_t count) {
  std::vector<Marks> marks(static_cast<size_t>(count));
  for (size_t at = svg.find(kMarkOpacityText); at != std::string::npos;
       at = svg.find(kMarkOpacityText, at + 1)) {
    Element e;
    e.start = svg.rfind("<path", at);
    const size_t close = svg.find("/>", at);
    if (e.start == std::string::npos || close == std::string::npos) continue;
    // The opacity must lie inside this element.
    const size_t previousClose = svg.rfind('>', at);
    if (previousClose != std::string::npos && previousClose > e.start) continue;
    e.end = close + 2;
    if (e.end < svg.size() && svg[e.end] == '\n') ++e.end;  // the mark's line goes with it
    int64_t k = 0;
    if (!MarkNumber(svg, e, &k) || k / 2 >= count) continue;
    Marks& m = marks[static_cast<size_t>(k / 2)];
    (k % 2 == 0 ? m.begin : m.end) = e;
  }
  return marks;
}

// Copies what lies between a text's marks, its glyphs replaced: the first
// group of glyph references becomes the <text> element, the others and
// the paths of the text (underline, boxes of unknown glyphs) go; whatever
// else cairo wrote there (the opening or closing of a clip group) stays.
void ReplaceGlyphs(const std::string& svg, size_t from, size_t to, const SvgTextRun& run,
                   std::string* out) {
  bool placed = false;
  size_t at = from;
  while (at < to) {
    const size_t open = svg.find('<', at);
    if (open == std::string::npos || open >= to) {
      out->append(svg, at, to - at);
      break;
    }
    out->append(svg, at, open - at);
    size_t after = std::string::npos;
    bool glyphs = false;
    if (svg.compare(open, 10, "<g style=\"") == 0) {
      const size_t close = svg.find("</g>", open);
      if (close != std::string::npos && close < to) {
        after = close + 4;
        glyphs = true;
      }
    } else if (svg.compare(open, 5, "<path") == 0) {
      const size_t close = svg.find("/>", open);
      if (close != std::string::npos && close < to) after = close + 2;
    }
    if (after == std::string::npos) {
      const size_t close = svg.find('>', open);
      const size_t end = close == std::string::npos || close >= to ? to : close + 1;
      out->append(svg, open, end - open);
      at = end;
      continue;
    }
    if (glyphs && !placed) {
      AppendTextElement(out, run);
      placed = true;
    } else if (after < to && svg[after] == '\n') {
      ++after;  // a dropped element takes its line with it
    }
    at = after;
  }
  if (!placed) AppendTextElement(out, run);
}

}  // namespace

cairo_surface_t* CreateSvgTextSurface(std::string* out, double width, double height) {
  auto* collection = new SvgTextCollection;
  collection->out = out;
  cairo_surface_t* surface =
      cairo_svg_surface_create_for_stream(&AppendBytes, collection, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kCollectionKey, collection, &DestroyCollection) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    delete collection;
    return nullptr;
  }
  return surface;
}

bool CollectsSvgTexts(cairo_surface_t* surface) { return CollectionOf(surface) != nullptr; }

int64_t BeginSvgText(cairo_t* cr, const SvgTextRun& run, const SvgTextBox& box) {
  SvgTextCollection* collection = CollectionOf(cairo_get_target(cr));
  if (collection == nullptr || run.text.find_first_of("\n\r") != std::string::npos) return -1;
  const int64_t index = static_cast<int64_t>(collection->runs.size());
  if (index >= kMostTexts) return -1;
  collection->runs.push_back(run);
  Mark(cr, 2 * index, box);
  return index;
}

void EndSvgText(cairo_t* cr, int64_t index, const SvgTextBox& box) {
  if (index >= 0) Mark(cr, 2 * index + 1, box);
}

void FinishSvgTextSurface(cairo_surface_t* surface, std::string* out) {
  cairo_surface_finish(surface);
  const SvgTextCollection* collection = CollectionOf(surface);
  if (collection == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
  PutSvgTexts(out, collection->runs.data(), static_cast<int64_t>(collection->runs.size()));
}

void PutSvgTexts(std::string* svg, const SvgTextRun* runs, int64_t count) {
  if (count <= 0) return;
  const std::vector<Marks> marks = FindMarks(*svg, count);
  // The edits in the order of the document: a text's span between its
  // marks replaced, or a lone mark removed.
  struct Edit {
    Element span;
    int64_t run;  // -1: removed
  };
  std::vector<Edit> edits;
  for (int64_t i = 0; i < count; ++i) {
    const Marks& m = marks[static_cast<size_t>(i)];
    const bool begin = m.begin.start != std::string::npos, end = m.end.start != std::string::npos;
    if (begin && end && m.end.start >= m.begin.end) {
      edits.push_back({{m.begin.start, m.end.end}, i});
      continue;
    }
    if (begin) edits.push_back({m.begin, -1});
    if (end) edits.push_back({m.end, -1});
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.span.start < b.span.start; });
  std::string out;
  out.reserve(svg->size());
  size_t at = 0;
  for (const Edit& e : edits) {
    if (e.span.start < at) continue;
    out.append(*svg, at, e.span.start - at);
    if (e.run >= 0) {
      const Marks& m = marks[static_cast<size_t>(e.run)];
      ReplaceGlyphs(*svg, m.begin.end, m.end.start, runs[e.run], &out);
    }
    at = e.span.end;
  }
  out.append(*svg, at, std::string::npos);
  svg->swap(out);
}

}  // namespace kx
