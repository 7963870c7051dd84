// Deferred plane rotations of matrix columns. The QR sweeps of the
// singular value kernels rotate pairs of columns of row-major matrices,
// which touches one or two elements of every row per rotation. A batch
// records a run of rotations and applies them to one row after another,
// each row receiving every rotation in the recorded order: the same
// operations on every element as rotating column pair by column pair, with
// each row read once per batch. A batch must be flushed before anything
// else reads or writes its matrix.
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

inline void FlushRotations(RotationBatch* b) {
  for (int32_t r = 0; r < b->rows && b->count > 0; ++r) {
    double* row = b->data + r * b->rowStride;
    for (int32_t t = 0; t < b->count; ++t) {
      const double x = row[b->first[t]];
      const double y = row[b->second[t]];
      row[b->first[t]] = x * b->c[t] + y * b->s[t];
      row[b->second[t]] = y * b->c[t] - x * b->s[t];
    }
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
