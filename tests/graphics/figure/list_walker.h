// Reading a display list back in tests: a walk over its records (each
// n + 4 doubles, the steps ending exactly at the used length), the packed
// styles and the packed texts decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/style_records.h"

namespace kx::testing {

struct WalkedRecord {
  int32_t code = 0;
  double id1 = 0, id2 = 0;
  std::vector<double> payload;
};

// The records of a list; a step that runs past the used length, or a
// length that is no whole number, fails the test.
inline std::vector<WalkedRecord> WalkList(const double* data, int32_t used) {
  std::vector<WalkedRecord> records;
  int32_t at = 0;
  while (at < used) {
    int32_t code = 0, n = 0;
    if (used - at < 4 || !DoubleToInt32Exact(data[at], &code) ||
        !DoubleToInt32Exact(data[at + 3], &n) || n < 0 || n > used - at - 4) {
      ADD_FAILURE() << "record at " << at << " does not fit the list of " << used;
      return records;
    }
    WalkedRecord r;
    r.code = code;
    r.id1 = data[at + 1];
    r.id2 = data[at + 2];
    r.payload.assign(data + at + 4, data + at + 4 + n);
    records.push_back(r);
    at += 4 + n;
  }
  EXPECT_EQ(at, used);
  return records;
}

inline std::vector<uint8_t> BytesOf(double v) {
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

inline Rgba ColorOf(double v) {
  const std::vector<uint8_t> b = BytesOf(v);
  EXPECT_EQ(b[4] | b[5] | b[6] | b[7], 0) << "the bytes after a colour are zero";
  return Rgba{b[0], b[1], b[2], b[3]};
}

// The style packed in the first payload doubles (8, or 4 in short form).
inline StyleRecord DecodeStyle(const double* p, bool shortForm) {
  StyleRecord s{};
  s.lineWidth = static_cast<int32_t>(p[0]);
  const std::vector<uint8_t> lf = BytesOf(p[1]);
  for (int k = 2; k < 8; ++k) EXPECT_EQ(lf[k], 0) << "style byte " << k;
  s.lineStyle = static_cast<char>(lf[0]);
  s.flags = lf[1];
  s.color = ColorOf(p[2]);
  s.fillColor = ColorOf(p[3]);
  if (shortForm) return s;
  s.markerSize = static_cast<int32_t>(p[4]);
  const std::vector<uint8_t> m = BytesOf(p[5]);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(m[k], 0) << "marker byte " << k;
  s.marker = static_cast<char>(m[0]);
  s.markerEdgeColor = ColorOf(p[6]);
  s.markerFaceColor = ColorOf(p[7]);
  return s;
}

// n bytes packed from p; the padding of the last double must be zero.
inline std::string DecodeText(const double* p, int32_t n) {
  std::string text(static_cast<size_t>(n), '\0');
  std::memcpy(text.data(), p, static_cast<size_t>(n));
  const int32_t padded = (n + 7) / 8 * 8;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
  for (int32_t k = n; k < padded; ++k) EXPECT_EQ(bytes[k], 0) << "text padding byte " << k;
  return text;
}

}  // namespace kx::testing
