// The service table: the machine's filling of the 132 slots at the start of
// the interpreter context (their numbers and record in
// engine/machine_tables/service_slots.h) through which builtins and
// extension libraries reach the interpreter.
#pragma once

#include <cstdint>

#include "engine/machine_tables/service_slots.h"
#include "engine/status/status.h"

namespace kx {

struct InterpreterContext;

// Writes every slot; called last when a context is created.
void FillServiceTable(InterpreterContext* ctx);

// The slots' forms of the services whose engine forms take records: the
// argument lists of the extension header (include/kestrix/extension.h),
// which extensions built apart call. Each output may be null.
Status ServiceGetFunctionSignature(InterpreterContext* ctx, const char* name, int length,
                                   const char* className, int classLength, int32_t library,
                                   bool searchUseList, int32_t* nargin, int32_t* nargout,
                                   bool* varargin, bool* namedargin, bool* varargout);
Status ServiceGetNumericArgsSameSize(InterpreterContext* ctx, int n, int32_t* ndims, int32_t* dims,
                                     int32_t* numel, double** re, double** im, float** singleRe,
                                     float** singleIm, void** intData, int32_t* intSize,
                                     bool* intUnsigned, bool* notScalar);

}  // namespace kx
