// Argument access and type signatures: how a builtin checks and reads its
// arguments by position (0 = the last argument, the highest the first), or
// through the view Args, which counts them from the first.
// Get... readers leave the value in place; Pop... readers remove the top
// value only when they succeed. Out-parameters may be null. Returned
// pointers point into the data stack and stay valid until the next push or
// pop that moves data below them.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

// The descriptor of the value at a position, and the address of its first
// data cell (the machine's own code reads both inline, through context.h).
// A builtin that declares it reads shared arguments (builtins.h) may find
// one here and in every reader below: they read it where it lies, in a
// variable's block, and nothing may be written through what they return.
ValueDescriptor ArgDescriptor(InterpreterContext* ctx, int position);
double* ArgData(InterpreterContext* ctx, int position);
// Makes the argument at position the builtin's own: a shared argument is
// replaced by a copy, which the builtin may then change in place (3 when
// the data stack cannot take the copy). Pointers read before are stale.
Status OwnArgument(InterpreterContext* ctx, int position);

// Checks the top nargin arguments against an ArgSignature (null: only
// refuses objects). 0 or kErrWrongArgType.
Status CheckArgTypes(InterpreterContext* ctx, int nargin, const char* signature);

// Dimensions of an argument; dims must hold kMaxDims entries.
Status GetArgDims(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                  int32_t* numel);

Status GetMatrixArg(InterpreterContext* ctx, int position, int32_t* rows, int32_t* cols,
                    double** re, double** im);
Status PopMatrix(InterpreterContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im);
Status GetDoubleArrayArg(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                         int32_t* numel, double** re, double** im);
Status GetSingleArrayArg(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                         int32_t* numel, float** re, float** im);
Status GetIntegerArrayArg(InterpreterContext* ctx, int position, int32_t* ndims, int32_t* dims,
                          int32_t* numel, int32_t* elementSize, bool* isUnsigned, void** data);
Status GetRealScalarArg(InterpreterContext* ctx, int position, double* x);
Status PopRealScalar(InterpreterContext* ctx, double* x);
Status GetComplexScalarArg(InterpreterContext* ctx, int position, double* re, double* im);
Status PopComplexScalar(InterpreterContext* ctx, double* re, double* im);
Status GetIntegerArg(InterpreterContext* ctx, int position, bool isUnsigned, int32_t* value);
Status PopInteger(InterpreterContext* ctx, bool isUnsigned, int32_t* value);
Status GetBooleanArg(InterpreterContext* ctx, int position, bool* value);
Status PopBoolean(InterpreterContext* ctx, bool* value);
Status GetConditionArg(InterpreterContext* ctx, int position, bool* value);
Status PopCondition(InterpreterContext* ctx, bool* value);
// Size arguments of the array constructors; dims must hold kMaxDims entries.
Status GetDimensionArgs(InterpreterContext* ctx, int count, int firstPosition, int32_t* ndims,
                        int32_t* dims, int32_t* numel);
Status GetTypedBlockArg(InterpreterContext* ctx, int position, int32_t* bytes, int32_t* kind,
                        void** data);
Status GetClassBlockArg(InterpreterContext* ctx, int position, int32_t* bytes, void** data);

bool GetResumeMarker(InterpreterContext* ctx, int position, int32_t* state);
bool IsCharArg(InterpreterContext* ctx, int position);
bool IsLogicalArg(InterpreterContext* ctx, int position);
bool IsNullArg(InterpreterContext* ctx, int position);
bool IsListOrCellArg(InterpreterContext* ctx, int position);
bool IsStructArg(InterpreterContext* ctx, int position);
bool IsObjectArg(InterpreterContext* ctx, int position);

// The arguments of a call counted from the first: a.At(k) is the reader
// position of argument k (0 the first, a.count - 1 the last), and the
// readers take argument numbers the same way. Built once from the call's
// nargin, a view stays right while those arguments are the top values: a
// builtin that pops some or pushes above them makes a new one.
struct Args {
  InterpreterContext* ctx;
  int count;

  int At(int k) const { return count - 1 - k; }
  ValueDescriptor Descriptor(int k) const { return ArgDescriptor(ctx, At(k)); }
  double* Data(int k) const { return ArgData(ctx, At(k)); }
  Status Dims(int k, int32_t* ndims, int32_t* dims, int32_t* numel) const {
    return GetArgDims(ctx, At(k), ndims, dims, numel);
  }
  Status Matrix(int k, int32_t* rows, int32_t* cols, double** re, double** im) const {
    return GetMatrixArg(ctx, At(k), rows, cols, re, im);
  }
  Status RealScalar(int k, double* x) const { return GetRealScalarArg(ctx, At(k), x); }
  Status Integer(int k, bool isUnsigned, int32_t* value) const {
    return GetIntegerArg(ctx, At(k), isUnsigned, value);
  }
  Status Boolean(int k, bool* value) const { return GetBooleanArg(ctx, At(k), value); }
  bool IsChar(int k) const { return IsCharArg(ctx, At(k)); }
  bool IsLogical(int k) const { return IsLogicalArg(ctx, At(k)); }
  bool IsNull(int k) const { return IsNullArg(ctx, At(k)); }
  bool IsStruct(int k) const { return IsStructArg(ctx, At(k)); }
};

inline Args ArgsOf(InterpreterContext* ctx, int nargin) { return Args{ctx, nargin}; }

// A builtin's arguments while `above` values (a solver's working values, a
// call's arguments) lie over them: a.At(k) is still the position of
// argument k, for k below nargin.
inline Args ArgsUnder(InterpreterContext* ctx, int nargin, int above) {
  return ArgsOf(ctx, nargin + above);
}

}  // namespace kx
