// FillServiceTable: writes the service slots from the operations that
// builtins and extension libraries call. A slot whose operation this build
// does not provide holds NotSupportedService, which answers "Not supported".
#include "engine/machine/services.h"

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/compiler_entries.h"
#include "engine/values/containers.h"
#include "engine/machine/convert.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/machine/hostcalls.h"
#include "engine/machine/options.h"
#include "engine/machine/stream_entries.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "engine/machine/context.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

namespace {

// Takes no parameters and touches no context, so it looks at nothing a caller passes for the
// operation it wanted. It only returns kErrNotSupported and fills no output, so a caller must test
// the status before it reads any result it asked for.
Status NotSupportedService() { return kErrNotSupported; }

// F is deduced from the function's own type, so an operation of any signature fits a slot and the
// compiler compares that signature with nothing. Changing the parameters of an operation listed
// below therefore still builds here; the code that calls through the slot has to be changed with
// it. A null pointer passes through as null.
template <typename F>
ServiceFn Slot(F* function) {
  // The cast only changes the pointer's type. C++ guarantees that casting it back to the original
  // function type gives the original pointer, so a caller must restore the operation's exact type
  // before calling.
  return reinterpret_cast<ServiceFn>(function);
}

}  // namespace

// A flat form of GetFunctionSignature for the table: the request goes in as plain arguments and
// the answer comes back through five separate pointers, so a caller needs neither the request's
// type nor FunctionSignature. Each output pointer may be null when the caller does not want that
// part.
Status ServiceGetFunctionSignature(InterpreterContext* ctx, const char* name, int length,
                                   const char* className, int classLength, int32_t library,
                                   bool searchUseList, int32_t* nargin, int32_t* nargout,
                                   bool* varargin, bool* namedargin, bool* varargout) {
  FunctionSignature signature;
  // The braces fill the request by position, so their order must follow its members. The two
  // lengths are both int: swapping them would still compile, and each name would be read with the
  // other's length.
  const Status status = GetFunctionSignature(
      ctx, {name, length, className, classLength, library, searchUseList}, &signature);
  // Leaving here keeps a failed lookup from writing to the caller: all five outputs hold what they
  // held before, and the local signature is never read.
  if (status != 0) return status;
  // Each output is tested on its own. A caller that passes nargin and nargout and three nulls gets
  // just the two counts.
  if (nargin) *nargin = signature.nargin;
  if (nargout) *nargout = signature.nargout;
  if (varargin) *varargin = signature.varargin;
  if (namedargin) *namedargin = signature.namedargin;
  if (varargout) *varargout = signature.varargout;
  return kOk;
}

// A flat form of GetNumericArgsSameSize, which takes its output pointers bundled in one structure.
// Nothing is tested or written here: the pointers go on as they came, null ones included, and the
// status comes back unchanged.
Status ServiceGetNumericArgsSameSize(InterpreterContext* ctx, int n, int32_t* ndims, int32_t* dims,
                                     int32_t* numel, double** re, double** im, float** singleRe,
                                     float** singleIm, void** intData, int32_t* intSize,
                                     bool* intUnsigned, bool* notScalar) {
  // Naming the members ties each pointer to its meaning, which matters because ndims, dims, numel
  // and intSize share one type. C++ requires the names to stay in the order in which the structure
  // declares them.
  return GetNumericArgsSameSize(ctx, n,
                                {.ndims = ndims,
                                 .dims = dims,
                                 .numel = numel,
                                 .re = re,
                                 .im = im,
                                 .singleRe = singleRe,
                                 .singleIm = singleIm,
                                 .intData = intData,
                                 .intSize = intSize,
                                 .intUnsigned = intUnsigned,
                                 .notScalar = notScalar});
}

// Works in two passes over the table inside ctx: first a default in each slot, then the real
// operations over it. Only this context's table changes, and a second call writes the same slots
// afresh.
void FillServiceTable(InterpreterContext* ctx) {
  ServiceFn* s = ctx->services.slot;
  // Must run before the assignments below, since it overwrites the whole table. Thanks to it, a
  // slot that gets no assignment still holds a callable function that answers with a status.
  for (int i = 0; i < kServiceSlotCount; ++i) s[i] = Slot(&NotSupportedService);
  // This slot is set to null after the loop, so unlike an unassigned slot it holds nothing that
  // can be called.
  s[kSvcEmpty75] = nullptr;

  s[kSvcGetVersionText] = Slot(&GetVersionText);
  s[kSvcLookupKey] = Slot(&LookupKey);
  s[kSvcInternKey] = Slot(&InternKey);
  s[kSvcKeyName] = Slot(&KeyName);
  s[kSvcCheckArgTypes] = Slot(&CheckArgTypes);
  s[kSvcPushRealScalar] = Slot(&PushRealScalar);
  s[kSvcPushInf] = Slot(&PushInf);
  s[kSvcPushNaN] = Slot(&PushNaN);
  s[kSvcPushLogicalScalar] = Slot(&PushLogicalScalar);
  s[kSvcPushComplexScalar] = Slot(&PushComplexScalar);
  s[kSvcPushEmptyMatrix] = Slot(&PushEmptyMatrix);
  s[kSvcPushVoid] = Slot(&PushVoid);
  s[kSvcPushNamedArgKey] = Slot(&PushNamedArgKey);
  s[kSvcPushResumeMarker] = Slot(&PushResumeMarker);
  s[kSvcGetResumeMarker] = Slot(&GetResumeMarker);
  s[kSvcAllocMatrix] = Slot(&AllocMatrix);
  s[kSvcAllocDoubleArray] = Slot(&AllocDoubleArray);
  s[kSvcAllocSingleArray] = Slot(&AllocSingleArray);
  s[kSvcAllocIntegerArray] = Slot(&AllocIntegerArray);
  s[kSvcAllocCharArray] = Slot(&AllocCharArray);
  s[kSvcAllocCharRow] = Slot(&AllocCharRow);
  s[kSvcAllocLogicalArray] = Slot(&AllocLogicalArray);
  s[kSvcPopMatrix] = Slot(&PopMatrix);
  s[kSvcPopRealScalar] = Slot(&PopRealScalar);
  s[kSvcPopComplexScalar] = Slot(&PopComplexScalar);
  s[kSvcGetIntegerArg] = Slot(&GetIntegerArg);
  s[kSvcPopInteger] = Slot(&PopInteger);
  s[kSvcPopBoolean] = Slot(&PopBoolean);
  s[kSvcPopCondition] = Slot(&PopCondition);
  s[kSvcGetMatrixArg] = Slot(&GetMatrixArg);
  s[kSvcGetRealScalarArg] = Slot(&GetRealScalarArg);
  s[kSvcGetBooleanArg] = Slot(&GetBooleanArg);
  s[kSvcGetArgDims] = Slot(&GetArgDims);
  s[kSvcGetDoubleArrayArg] = Slot(&GetDoubleArrayArg);
  s[kSvcGetSingleArrayArg] = Slot(&GetSingleArrayArg);
  s[kSvcGetIntegerArrayArg] = Slot(&GetIntegerArrayArg);
  s[kSvcIsCharArg] = Slot(&IsCharArg);
  s[kSvcIsLogicalArg] = Slot(&IsLogicalArg);
  s[kSvcIsNullArg] = Slot(&IsNullArg);
  s[kSvcReserveScratch] = Slot(&ReserveScratch);
  s[kSvcGetFreeDataSpace] = Slot(&GetFreeDataSpace);
  s[kSvcDropBelowResults] = Slot(&DropBelowResults);
  s[kSvcRollValues] = Slot(&RollValues);
  s[kSvcReverseValues] = Slot(&ReverseValues);
  s[kSvcPickValues] = Slot(&PickValues);
  s[kSvcTransposeTop] = Slot(&TransposeTop);
  s[kSvcPushNull] = Slot(&PushNull);
  s[kSvcIsListOrCellArg] = Slot(&IsListOrCellArg);
  s[kSvcIsStructArg] = Slot(&IsStructArg);
  s[kSvcIsObjectArg] = Slot(&IsObjectArg);
  s[kSvcCountNamedArgs] = Slot(&CountNamedArgs);
  s[kSvcFindNamedArg] = Slot(&FindNamedArg);
  s[kSvcTakeNamedRealArg] = Slot(&TakeNamedRealArg);
  s[kSvcTakeNamedIntegerArg] = Slot(&TakeNamedIntegerArg);
  s[kSvcGetValueStorageSize] = Slot(&GetValueStorageSize);
  s[kSvcCopyValueOut] = Slot(&CopyValueOut);
  s[kSvcPushValueRecord] = Slot(&PushValueRecord);
  s[kSvcAllocClassBlock] = Slot(&AllocClassBlock);
  s[kSvcGetClassBlockArg] = Slot(&GetClassBlockArg);

  // The local flat form goes in, not GetFunctionSignature itself, whose request and result are
  // structures.
  s[kSvcGetFunctionSignature] = Slot(&ServiceGetFunctionSignature);
  s[kSvcPrepareFunctionArgCall] = Slot(&PrepareArgCallInPlace);
  s[kSvcCallFunctionByName] = Slot(&CallFunctionByName);
  // Compiler() supplies ready function pointers, hence no address operator. The slot copies the
  // pointer held at this moment: a later change there does not reach this table until it is filled
  // again, and a null would replace the default.
  s[kSvcCompileForEval] = Slot(Compiler().compileForEval);
  s[kSvcIsSafeCode] = Slot(Compiler().isSafeCode);
  s[kSvcAbandonEvalFrame] = Slot(Compiler().abandonEvalFrame);
  s[kSvcFindBuiltinRecord] = Slot(&FindBuiltinRecord);
  s[kSvcBuiltinRecordByNumber] = Slot(&BuiltinRecordByNumber);
  s[kSvcCallBuiltinByHandler] = Slot(&CallBuiltinByHandler);
  s[kSvcClearErrorLocation] = Slot(&ClearErrorLocation);
  s[kSvcRunBytecode] = Slot(&RunBytecode);
  s[kSvcRaiseErrorWithIdentifier] = Slot(&RaiseErrorWithIdentifier);
  s[kSvcIsInsideFunction] = Slot(&IsInsideFunction);
  s[kSvcPollBreak] = Slot(&PollBreak);
  s[kSvcGetDescriptorTop] = Slot(&GetDescriptorTop);
  s[kSvcUnwindFrames] = Slot(&UnwindFramesService);
  s[kSvcGetCodeLocation] = Slot(&GetCodeLocation);
  s[kSvcSetCodeLocation] = Slot(&SetCodeLocation);

  s[kSvcConvertArgsToCommonClass] = Slot(&ConvertArgsToCommonClass);
  s[kSvcGetNumericArgsSameSize] = Slot(&ServiceGetNumericArgsSameSize);
  s[kSvcDropImaginaryPart] = Slot(&DropImaginaryPart);
  s[kSvcMakeTopComplex] = Slot(&MakeTopComplex);
  s[kSvcConvertArgToFloatClass] = Slot(&ConvertArgToFloatClass);
  s[kSvcConvertArgToIntegerClass] = Slot(&ConvertArgToIntegerClass);
  s[kSvcConvertArgToLogical] = Slot(&ConvertArgToLogical);

  s[kSvcPushStringFromBytes] = Slot(&PushStringFromBytes);
  s[kSvcPushStringFromWide] = Slot(&PushStringFromWide);
  s[kSvcPushCharBuffer] = Slot(&PushCharBuffer);
  s[kSvcFinishByteBuffer] = Slot(&FinishByteBuffer);
  // The same function as in kSvcPushCharBuffer, so a change to PushCharBuffer reaches callers of
  // both slots.
  s[kSvcPushCharBuffer2] = Slot(&PushCharBuffer);
  s[kSvcTruncateTopCharRow] = Slot(&TruncateTopCharRow);
  s[kSvcPushByteBuffer] = Slot(&PushByteBuffer);
  s[kSvcFinishUtf8Buffer] = Slot(&FinishUtf8Buffer);
  s[kSvcPushStringFromUtf8] = Slot(&PushStringFromUtf8);
  s[kSvcPopStringToBuffer] = Slot(&PopStringToBuffer);
  s[kSvcGetStringArgToBuffer] = Slot(&GetStringArgToBuffer);
  s[kSvcGetStringArg] = Slot(&GetStringArg);
  s[kSvcGetNativeStringArg] = Slot(&GetNativeStringArg);

  s[kSvcMakeList] = Slot(&MakeList);
  s[kSvcPushEmptyList] = Slot(&PushEmptyList);
  s[kSvcAppendToList] = Slot(&AppendToList);
  s[kSvcPushEmptyStruct] = Slot(&PushEmptyStruct);
  s[kSvcAddStructField] = Slot(&AddStructField);
  s[kSvcGetContainerElements] = Slot(&GetContainerElements);
  s[kSvcPushEmptyCellArray] = Slot(&PushEmptyCellArray);
  s[kSvcReshapeTop] = Slot(&ReshapeTop);
  s[kSvcReshapeTopContainer] = Slot(&ReshapeTopContainer);
  s[kSvcStructListToStructArray] = Slot(&StructListToStructArray);
  s[kSvcGetCellArrayArg] = Slot(&GetCellArrayArg);
  s[kSvcPushContainerElement] = Slot(&PushContainerElement);
  s[kSvcPushStructField] = Slot(&PushStructField);
  s[kSvcExplodeTopContainer] = Slot(&ExplodeTopContainer);
  s[kSvcGetFieldKeyId] = Slot(&GetFieldKeyId);

  s[kSvcBuildOptionSet] = Slot(&BuildOptionSet);
  s[kSvcGetOptionSetArg] = Slot(&GetOptionSetArg);
  s[kSvcPushOptionValue] = Slot(&PushOptionValue);
  s[kSvcPopRealOrDefault] = Slot(&PopRealOrDefault);
  s[kSvcGetRealOption] = Slot(&GetRealOption);
  s[kSvcGetBooleanOption] = Slot(&GetBooleanOption);

  // As with the compiler's entries, the stream pointers are copied as they stand when the table is
  // filled.
  s[kSvcStreamWrite] = Slot(Streams().write);
  s[kSvcStreamWriteWide] = Slot(Streams().writeWide);
  s[kSvcStreamWriteNumber] = Slot(Streams().writeNumber);
  s[kSvcStreamWriteNewline] = Slot(Streams().writeNewline);
  s[kSvcStreamSetBuffering] = Slot(Streams().setBuffering);
  s[kSvcStreamControl] = Slot(Streams().control);
  s[kSvcStreamRead] = Slot(Streams().read);
  s[kSvcReserveFileDescriptors] = Slot(Streams().reserveFileDescriptors);

  // A further operation needs a slot number below kServiceSlotCount, the range the loop covers,
  // and an assignment after that loop.
  s[kSvcCallHookByName] = Slot(&CallHookByName);
  s[kSvcGetNamedDataBlock] = Slot(&GetNamedDataBlock);
  s[kSvcGetCallQueueInterface] = Slot(&GetCallQueueInterface);
  s[kSvcMeasureValuesForExport] = Slot(&MeasureValuesForExport);
  s[kSvcExportValues] = Slot(&ExportValues);
}

}  // namespace kx
