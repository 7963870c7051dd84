// The builtins of the quaternion class: the class functions quaternion,
// isquaternion and rpy2q, the methods the interpreter calls when an
// operator or a function meets a quaternion argument, and the "+dump" hook.
// Records and their selectors are in numeric_table.cpp.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// --- selectors ------------------------------------------------------------------------
inline constexpr char kQuatSelNumel = 'e';
inline constexpr char kQuatSelNdims = 'd';
inline constexpr char kQuatSelLength = 'l';
inline constexpr char kQuatSelIsempty = 'E';
inline constexpr char kQuatSelSize = 's';
// Products and comparisons.
inline constexpr char kQuatSelTimes = 't';
inline constexpr char kQuatSelMtimes = 'T';
inline constexpr char kQuatSelRdivide = 'r';
inline constexpr char kQuatSelMrdivide = 'R';
inline constexpr char kQuatSelLdivide = 'l';
inline constexpr char kQuatSelMldivide = 'L';
inline constexpr char kQuatSelPower = 'p';
inline constexpr char kQuatSelMpower = 'm';
inline constexpr char kQuatSelEq = 'e';
inline constexpr char kQuatSelNe = 'n';
inline constexpr char kQuatSelPlus = '+';
inline constexpr char kQuatSelMinus = '-';
// Elementwise functions.
inline constexpr char kQuatSelConj = 'c';
inline constexpr char kQuatSelQimag = 'i';
inline constexpr char kQuatSelQinv = 'v';
inline constexpr char kQuatSelSign = 's';
inline constexpr char kQuatSelExp = 'e';
inline constexpr char kQuatSelLog = 'l';
inline constexpr char kQuatSelSqrt = 'q';
inline constexpr char kQuatSelSin = 'S';
inline constexpr char kQuatSelCos = 'C';
inline constexpr char kQuatSelUminus = 'u';
inline constexpr char kQuatSelUplus = 'U';
inline constexpr char kQuatSelAbs = 'a';
inline constexpr char kQuatSelQnorm = 'n';
inline constexpr char kQuatSelReal = 'r';
// Array operations.
inline constexpr char kQuatSelSum = 'u';
inline constexpr char kQuatSelMean = 'm';
inline constexpr char kQuatSelCumsum = 'U';
inline constexpr char kQuatSelDiff = 'd';
inline constexpr char kQuatSelFlipud = 'f';
inline constexpr char kQuatSelFliplr = 'g';
inline constexpr char kQuatSelFlipdim = 'F';
inline constexpr char kQuatSelPermute = 'p';
inline constexpr char kQuatSelIpermute = 'P';
inline constexpr char kQuatSelRepmat = 'R';
inline constexpr char kQuatSelReshape = 'r';
inline constexpr char kQuatSelSqueeze = 's';
inline constexpr char kQuatSelRot90 = '9';
inline constexpr char kQuatSelTranspose = 't';
inline constexpr char kQuatSelCtranspose = 'T';
inline constexpr char kQuatSelCat = 'c';
inline constexpr char kQuatSelHorzcat = 'h';
inline constexpr char kQuatSelVertcat = 'v';
inline constexpr char kQuatSelEnd = 'e';
inline constexpr char kQuatSelBeginning = 'b';

// --- arrays, text and sizes ---------------------------------------------------------------
Status quaternion(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status isquaternion(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// disp (no output: written on descriptor 1) and q2str (one output: a char row).
Status DisplayQuaternion(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ConvertQuaternionToDouble(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// numel, ndims, length, isempty and size.
Status QuaternionSizeQuery(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// The "+dump" hook (the DumpHookFn form of dump.h).
Status DumpQuaternion(InterpreterContext* ctx, void* output, int32_t capacity, int32_t* written,
                      void* userData);

// --- arithmetic and functions ----------------------------------------------------------------
Status QuaternionBinaryMethod(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status QuaternionUnaryMethod(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status QuaternionPartMethod(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status q2mat(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status q2rpy(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status rpy2q(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status qslerp(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- array operations and indexing -------------------------------------------------------------
Status QuaternionComponentwise(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status QuaternionConcatenate(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status QuaternionSubsref(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status QuaternionSubsasgn(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status QuaternionIndexBound(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
