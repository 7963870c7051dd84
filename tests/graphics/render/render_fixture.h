// Display lists assembled in C++ record by record, the subplot S1 (area x
// 50..550, y 20..320, data 0..10 on both axes, pixel = (50 + 50x,
// 320 - 30y)) and the recording table's log split into lines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/recording_table.h"

namespace kx::testing {

class ListBuilder {
 public:
  std::vector<double> d;

  // Starts a record; returns its position.
  int64_t Begin(int32_t code) {
    const int64_t at = static_cast<int64_t>(d.size());
    d.insert(d.end(), {static_cast<double>(code), -1, -1, 0});
    return at;
  }
  void End(int64_t at) { d[at + 3] = static_cast<double>(d.size() - at - 4); }
  // Element by element: GCC 12 warns falsely of a bound on the range insert.
  void Add(std::initializer_list<double> v) {
    for (double x : v) d.push_back(x);
  }
  void Add(const std::vector<double>& v) { d.insert(d.end(), v.begin(), v.end()); }
  // A packed style at the current end (long or short form).
  void Style(const StyleRecord& s, bool shortForm) {
    const int64_t at = static_cast<int64_t>(d.size());
    d.resize(d.size() + (shortForm ? 4 : 8), 0);
    PackStyleIntoRecord(s, d.data(), static_cast<int32_t>(at - kRecordHeaderDoubles), shortForm);
  }
  void Text(const std::string& s) {
    const size_t n = (s.size() + 7) / 8;
    const size_t at = d.size();
    d.resize(at + n, 0);
    std::memcpy(d.data() + at, s.data(), s.size());
  }
  void Marker(int32_t subplot) {
    const int64_t at = Begin(kDlSubplotMarker);
    Add({static_cast<double>(subplot)});
    End(at);
  }
  // A line record (code 1) with a long style.
  void Line(const StyleRecord& s, const std::vector<double>& x, const std::vector<double>& y,
            int32_t code = kDlLine2D) {
    const int64_t at = Begin(code);
    Style(s, false);
    Add({static_cast<double>(x.size())});
    Add(x);
    Add(y);
    End(at);
  }
};

inline StyleRecord BlackLine() {
  StyleRecord s{};
  s.lineStyle = '_';
  s.flags = kStyleDefaultColor;
  s.color = s.fillColor = s.markerEdgeColor = {0, 0, 0, 255};
  s.markerFaceColor = {255, 255, 255, 255};
  return s;
}

// S1 in a 1152-byte record.
struct SubplotS1 {
  uint8_t bytes[kSubplotRecordBytes];
  explicit SubplotS1(int32_t options = 0) {
    InitSubplot(bytes);
    auto set = [&](auto fields, std::initializer_list<double> v) {
      int k = 0;
      for (double x : v) WriteField(bytes, fields[k++], x);
    };
    set(kSpRect, {0, 600, 0, 360});
    set(kSpPlotArea, {50, 550, 20, 320});
    WriteField(bytes, kSpXOffset, 50);
    WriteField(bytes, kSpXFactor, 50);
    WriteField(bytes, kSpYOffset, 320);
    WriteField(bytes, kSpYFactor, -30);
    set(kSpLower, {0, 0});
    set(kSpUpper, {10, 10});
    set(kSpScaleFactors, {1, 1, 1});
    set(kSpMarginUnits, {8, 16, 8, 16, 16});
    WriteField(bytes, kSpScaleValid, 1);
    WriteField(bytes, kSpMarginsStale, 0);
    WriteField(bytes, kSpScaleFlags, 0);
    WriteField(bytes, kSpOptions, options);
  }
  uint8_t* sp() { return bytes; }
};

inline std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The part of a log line before its style (" | ...").
inline std::string Geometry(const std::string& line) {
  const size_t bar = line.find(" |");
  return bar == std::string::npos ? line : line.substr(0, bar);
}

inline std::vector<std::string> Geometries(const std::string& log) {
  std::vector<std::string> g;
  for (const std::string& line : Lines(log)) g.push_back(Geometry(line));
  return g;
}

// The lines that start with the word.
inline std::vector<std::string> LinesOf(const std::string& log, const std::string& word) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(log)) {
    if (line.compare(0, word.size() + 1, word + " ") == 0 || line == word) out.push_back(line);
  }
  return out;
}

// The quoted texts of the lines, joined by blanks.
inline std::string QuotedTexts(const std::vector<std::string>& lines) {
  std::string texts;
  for (const std::string& line : lines) {
    const size_t open = line.find('"'), close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    texts += (texts.empty() ? "" : " ") + line.substr(open + 1, close - open - 1);
  }
  return texts;
}

}  // namespace kx::testing
