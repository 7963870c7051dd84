// Radix sorts of doubles: each value becomes a 64-bit key whose unsigned
// order is the sort's order, the keys (with their original positions when
// asked) go through a stable least-significant-digit radix sort of six
// 11-bit digits, and the values are written back from the keys or fetched
// through the positions.
#include "engine/array_kernels/radix_sort.h"

#include <cmath>
#include <cstring>

namespace kx {

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr int kDigitBits = 11;
constexpr int kBuckets = 1 << kDigitBits;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;

uint64_t BitsOf(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double DoubleOf(uint64_t b) {
  double v = 0;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Unsigned order of the keys = numerical order of the (non-NaN) values:
// negative numbers have all bits flipped, the others the sign bit set.
uint64_t AscendingKey(double v) {
  const uint64_t b = BitsOf(v);
  return (b & kSignBit) != 0 ? ~b : (b | kSignBit);
}

double ValueOfAscendingKey(uint64_t k) {
  return DoubleOf((k & kSignBit) != 0 ? (k & ~kSignBit) : ~k);
}

unsigned DigitOf(uint64_t key, int digit) {
  return static_cast<unsigned>(key >> (digit * kDigitBits)) & (kBuckets - 1);
}

// Stable sort of m keys (and, when order is not null, their companion
// ints) by unsigned value. The sorted keys end in *keys, the companions in
// *order (the buffers may have been swapped with the spares). Digits on
// which every key agrees are skipped. False when the stop test ended it
// between two passes (the keys are then in no useful order).
bool LsdSort(int m, uint64_t** keys, uint64_t** spareKeys, uint32_t** order,
             uint32_t** spareOrder, const SortStop* stop) {
  const bool stoppable = stop != nullptr && stop->stop != nullptr && m > kSortStopStride;
  static_assert(kDigits * kDigitBits >= 64, "the digits cover the key");
  uint32_t counts[kDigits][kBuckets];
  std::memset(counts, 0, sizeof counts);
  const uint64_t* in = *keys;
  for (int k = 0; k < m; ++k) {
    for (int d = 0; d < kDigits; ++d) ++counts[d][DigitOf(in[k], d)];
  }
  for (int d = 0; d < kDigits; ++d) {
    if (stoppable && stop->stop(stop->data)) return false;
    uint32_t* count = counts[d];
    if (m > 0 && count[DigitOf(in[0], d)] == static_cast<uint32_t>(m)) continue;
    uint32_t sum = 0;
    for (int b = 0; b < kBuckets; ++b) {
      const uint32_t c = count[b];
      count[b] = sum;
      sum += c;
    }
    const uint64_t* src = *keys;
    uint64_t* dst = *spareKeys;
    if (*order != nullptr) {
      const uint32_t* srcOrder = *order;
      uint32_t* dstOrder = *spareOrder;
      for (int k = 0; k < m; ++k) {
        const uint32_t at = count[DigitOf(src[k], d)]++;
        dst[at] = src[k];
        dstOrder[at] = srcOrder[k];
      }
      *spareOrder = *order;
      *order = dstOrder;
    } else {
      for (int k = 0; k < m; ++k) dst[count[DigitOf(src[k], d)]++] = src[k];
    }
    *spareKeys = *keys;
    *keys = dst;
    in = dst;
  }
  return true;
}

}  // namespace

bool HasDistinctEqualValues(int n, const double* values, int32_t stride) {
  bool negativeZero = false;
  bool positiveZero = false;
  bool nan = false;
  uint64_t nanBits = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double v = values[k * stride];
    if (v == 0) {
      (std::signbit(v) ? negativeZero : positiveZero) = true;
    } else if (std::isnan(v)) {
      const uint64_t b = BitsOf(v);
      if (nan && b != nanBits) return true;
      nan = true;
      nanBits = b;
    }
  }
  return negativeZero && positiveZero;
}

bool RadixSortReal(int n, double* values, int32_t stride, int descending, uint64_t* keys,
                   uint64_t* spare, const SortStop* stop) {
  const uint64_t flip = descending ? ~uint64_t{0} : 0;
  int m = 0;
  uint64_t nanBits = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double v = values[k * stride];
    if (std::isnan(v)) {
      nanBits = BitsOf(v);
    } else {
      keys[m++] = AscendingKey(v) ^ flip;
    }
  }
  uint32_t* noOrder = nullptr;
  uint32_t* noSpareOrder = nullptr;
  if (!LsdSort(m, &keys, &spare, &noOrder, &noSpareOrder, stop)) return false;
  for (int64_t k = 0; k < m; ++k) values[k * stride] = ValueOfAscendingKey(keys[k] ^ flip);
  // Every NaN has the same bits here (see HasDistinctEqualValues).
  for (int64_t k = m; k < n; ++k) values[k * stride] = DoubleOf(nanBits);
  return true;
}

bool RadixSortRealWithPositions(int n, double* values, double* positions, int32_t stride,
                                int descending, uint64_t* keys, uint64_t* spareKeys,
                                uint32_t* order, uint32_t* spareOrder, const SortStop* stop) {
  const uint64_t flip = descending ? ~uint64_t{0} : 0;
  for (int64_t k = 0; k < n; ++k) {
    const double v = values[k * stride];
    // NaNs last in both directions; -0 and +0 are one value, so that ties
    // keep their positions' order as the companions' order does.
    keys[k] = std::isnan(v) ? ~uint64_t{0} : AscendingKey(v == 0 ? 0.0 : v) ^ flip;
    order[k] = static_cast<uint32_t>(k);
    positions[k * stride] = v;
  }
  if (!LsdSort(n, &keys, &spareKeys, &order, &spareOrder, stop)) return false;
  for (int64_t k = 0; k < n; ++k) values[k * stride] = positions[int64_t{order[k]} * stride];
  for (int64_t k = 0; k < n; ++k) positions[k * stride] = order[k] + 1.0;
  return true;
}

bool RadixOrderKeys(int n, uint64_t* keys, uint64_t* spareKeys, uint32_t* order,
                    uint32_t* spareOrder, const SortStop* stop) {
  for (int k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(k);
  uint64_t* sortedKeys = keys;
  uint32_t* sorted = order;
  if (!LsdSort(n, &sortedKeys, &spareKeys, &sorted, &spareOrder, stop)) return false;
  if (sortedKeys != keys) std::memcpy(keys, sortedKeys, static_cast<size_t>(n) * sizeof(uint64_t));
  if (sorted != order) std::memcpy(order, sorted, static_cast<size_t>(n) * sizeof(uint32_t));
  return true;
}

bool RadixOrderReal(int n, const double* values, uint64_t* keys, uint64_t* spareKeys,
                    uint32_t* order, uint32_t* spareOrder, const SortStop* stop) {
  for (int64_t k = 0; k < n; ++k) {
    const double v = values[k];
    keys[k] = std::isnan(v) ? ~uint64_t{0} : AscendingKey(v == 0 ? 0.0 : v);
  }
  return RadixOrderKeys(n, keys, spareKeys, order, spareOrder, stop);
}

}  // namespace kx
