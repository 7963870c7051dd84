// Deferred plane rotations of matrix columns. The QR sweeps of the
// singular value kernels rotate pairs of columns of row-major matrices,
// which touches one or two elements of every row per rotation. A batch
// records a run of rotations and applies them to one row after another,
// each row receiving every rotation in the recorded order: the same
// operations on every element as rotating column pair by column pair, with
// each row read once per batch. A batch must be flushed before anything
// else reads or writes its matrix; its columns are distinct within each
// rotation.
#pragma once

#include <cstdint>

namespace kx {

constexpr int32_t kRotationBatchCapacity = 64;

// Rotations of the columns of a rows x (row stride) matrix; data null
// means there is nothing to rotate. Columns (a, b) become
// (x·c + y·s, y·c − x·s), x and y their old values.
struct RotationBatch {
  double* data;
  int64_t rowStride;
  int32_t rows;
  int32_t count;
  int32_t first[kRotationBatchCapacity];
  int32_t second[kRotationBatchCapacity];
  double c[kRotationBatchCapacity];
  double s[kRotationBatchCapacity];
};

inline void StartRotations(RotationBatch* b, double* data, int64_t rowStride, int32_t rows) {
  b->data = data;
  b->rowStride = rowStride;
  b->rows = rows;
  b->count = 0;
}

// The QR sweeps record runs of two shapes: a chain, where each rotation's
// first column is the previous one's second (a sweep down the bidiagonal),
// and a fan, where all share the first column (a cancellation). For those
// the shared column stays in a register from one rotation to the next;
// four rows run side by side, each still taking the rotations in order.
enum class RotationShape { kChain, kFan, kOther };

inline RotationShape ShapeOf(const RotationBatch* b) {
  bool chain = true;
  bool fan = true;
  for (int32_t t = 1; t < b->count; ++t) {
    chain = chain && b->first[t] == b->second[t - 1];
    fan = fan && b->first[t] == b->first[0];
  }
  if (chain) return RotationShape::kChain;
  return fan ? RotationShape::kFan : RotationShape::kOther;
}

// Rows row[0 … R − 1] through a chain: x enters each rotation as its first
// column and leaves it as the rotated second column.
template <int R>
inline void RotateChain(const RotationBatch* b, double* const* row) {
  double x[R];
  for (int k = 0; k < R; ++k) x[k] = row[k][b->first[0]];
  for (int32_t t = 0; t < b->count; ++t) {
    const int32_t p = b->first[t];
    const int32_t q = b->second[t];
    const double c = b->c[t];
    const double s = b->s[t];
    for (int k = 0; k < R; ++k) {
      const double y = row[k][q];
      row[k][p] = x[k] * c + y * s;
      x[k] = y * c - x[k] * s;
    }
  }
  for (int k = 0; k < R; ++k) row[k][b->second[b->count - 1]] = x[k];
}

// Rows through a fan: x is the shared first column.
template <int R>
inline void RotateFan(const RotationBatch* b, double* const* row) {
  const int32_t p = b->first[0];
  double x[R];
  for (int k = 0; k < R; ++k) x[k] = row[k][p];
  for (int32_t t = 0; t < b->count; ++t) {
    const int32_t q = b->second[t];
    const double c = b->c[t];
    const double s = b->s[t];
    for (int k = 0; k < R; ++k) {
      const double y = row[k][q];
      row[k][q] = y * c - x[k] * s;
      x[k] = x[k] * c + y * s;
    }
  }
  for (int k = 0; k < R; ++k) row[k][p] = x[k];
}

template <int R>
inline void RotateAny(const RotationBatch* b, double* const* row) {
  for (int32_t t = 0; t < b->count; ++t) {
    const int32_t p = b->first[t];
    const int32_t q = b->second[t];
    for (int k = 0; k < R; ++k) {
      const double x = row[k][p];
      const double y = row[k][q];
      row[k][p] = x * b->c[t] + y * b->s[t];
      row[k][q] = y * b->c[t] - x * b->s[t];
    }
  }
}

template <int R>
inline void RotateRows(const RotationBatch* b, RotationShape shape, double* const* row) {
  switch (shape) {
    case RotationShape::kChain: RotateChain<R>(b, row); break;
    case RotationShape::kFan: RotateFan<R>(b, row); break;
    case RotationShape::kOther: RotateAny<R>(b, row); break;
  }
}

inline void FlushRotations(RotationBatch* b) {
  if (b->count == 0) return;
  const RotationShape shape = ShapeOf(b);
  int32_t r = 0;
  for (; r + 4 <= b->rows; r += 4) {
    double* row[4];
    for (int k = 0; k < 4; ++k) row[k] = b->data + (r + k) * b->rowStride;
    RotateRows<4>(b, shape, row);
  }
  for (; r < b->rows; ++r) {
    double* row[1] = {b->data + r * b->rowStride};
    RotateRows<1>(b, shape, row);
  }
  b->count = 0;
}

inline void AddRotation(RotationBatch* b, int32_t first, int32_t second, double c, double s) {
  if (b->data == nullptr) return;
  b->first[b->count] = first;
  b->second[b->count] = second;
  b->c[b->count] = c;
  b->s[b->count] = s;
  if (++b->count == kRotationBatchCapacity) FlushRotations(b);
}

}  // namespace kx
