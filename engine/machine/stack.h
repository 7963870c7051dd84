// Stack operations, named arguments and value records. Values move as their
// descriptor words plus their block of cells, in place: a rotation sets the
// shorter run aside in a bounded buffer and moves the longer one once.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Rotates the top a values so that the b deepest of them come to the top.
void RollValues(InterpreterContext* ctx, int a, int b);
// Moves the top value below the a - 1 values under it.
void BuryTopValue(InterpreterContext* ctx, int a);
// Puts the top value, a buffer just pushed whose contents do not matter yet
// beyond its first headCells cells, under the value below it. Only that
// value and the buffer's head move: the cost follows the value, not the
// buffer (which may span half the free space).
void BuryFreshBuffer(InterpreterContext* ctx, int32_t headCells);
void ReverseValues(InterpreterContext* ctx, int n);
// Pushes copies of the k values at positions depth + k - 1 ... depth.
Status PickValues(InterpreterContext* ctx, int depth, int k);
Status TransposeTop(InterpreterContext* ctx);
// The last n cells of the data stack's capacity, as scratch; nothing pushed.
Status ReserveScratch(InterpreterContext* ctx, int32_t n, double** address);
void GetFreeDataSpace(InterpreterContext* ctx, int64_t* bytes, double** address);
// Keeps the last n cells of the capacity (scratch that ReserveScratch gave)
// out of the reach of pushes until ReleaseScratch(ctx, n) gives them back:
// for work that pushes values while it still reads its scratch. n must not
// exceed the free cells.
void HoldScratch(InterpreterContext* ctx, int32_t n);
void ReleaseScratch(InterpreterContext* ctx, int32_t n);
// Whether pushing `cells` more cells would reach `address`, a place in the
// free data space (data still to be pushed that lies there); false for an
// address outside the data stack.
bool PushesWouldReach(InterpreterContext* ctx, const double* address, int64_t cells);

// Named arguments among the top n (a caller's nargin) values.
int CountNamedArgs(InterpreterContext* ctx, int n);
int FindNamedArg(InterpreterContext* ctx, int n, KeyId key);
Status TakeNamedRealArg(InterpreterContext* ctx, int* n, KeyId key, double* value);
Status TakeNamedIntegerArg(InterpreterContext* ctx, int* n, KeyId key, bool isUnsigned,
                           int32_t* value);
Status TakeNamedBooleanArg(InterpreterContext* ctx, int* n, KeyId key, bool* value);
int GatherNamedArgs(InterpreterContext* ctx, int n);

// ValueRecord: two header cells {flags, cells, aux, 0} then the data cells.
int32_t GetValueStorageSize(InterpreterContext* ctx, int position);
void CopyValueOut(InterpreterContext* ctx, int position, double* destination);
Status PushValueRecord(InterpreterContext* ctx, const double* record);

}  // namespace kx
