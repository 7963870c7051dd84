// The service table: the 132 slots at the start of the interpreter context
// through which builtins and extension libraries reach the interpreter.
//
// The slot numbers are a binary interface: a slot keeps its number and its
// signature for the life of the interface, slot 75 stays empty, and new
// operations may only be appended. Slots hold untyped function pointers here;
// the public extension header gives each slot its typed form.
#pragma once

#include <cstdint>

#include "engine/status/status.h"

namespace kx {

using ServiceFn = void (*)();

enum ServiceSlot : int {
  kSvcGetVersionText = 0,
  kSvcGetFunctionSignature = 1,
  kSvcPrepareFunctionArgCall = 2,
  kSvcFindBuiltinRecord = 3,
  kSvcBuiltinRecordByNumber = 4,
  kSvcCallBuiltinByHandler = 5,
  kSvcCallFunctionByName = 6,
  kSvcCompileForEval = 7,
  kSvcIsSafeCode = 8,
  kSvcAbandonEvalFrame = 9,
  kSvcClearErrorLocation = 10,
  kSvcRunBytecode = 11,
  kSvcRaiseErrorWithIdentifier = 12,
  kSvcIsInsideFunction = 13,
  kSvcPollBreak = 14,
  kSvcGetDescriptorTop = 15,
  kSvcUnwindFrames = 16,
  kSvcGetCodeLocation = 17,
  kSvcSetCodeLocation = 18,
  kSvcLookupKey = 19,
  kSvcInternKey = 20,
  kSvcKeyName = 21,
  kSvcCheckArgTypes = 22,
  kSvcPushRealScalar = 23,
  kSvcPushInf = 24,
  kSvcPushNaN = 25,
  kSvcPushLogicalScalar = 26,
  kSvcPushComplexScalar = 27,
  kSvcPushEmptyMatrix = 28,
  kSvcPushVoid = 29,
  kSvcPushNamedArgKey = 30,
  kSvcPushResumeMarker = 31,
  kSvcGetResumeMarker = 32,
  kSvcAllocMatrix = 33,
  kSvcAllocDoubleArray = 34,
  kSvcAllocSingleArray = 35,
  kSvcAllocIntegerArray = 36,
  kSvcAllocCharArray = 37,
  kSvcAllocCharRow = 38,
  kSvcAllocLogicalArray = 39,
  kSvcPopMatrix = 40,
  kSvcPopRealScalar = 41,
  kSvcPopComplexScalar = 42,
  kSvcGetIntegerArg = 43,
  kSvcPopInteger = 44,
  kSvcPopBoolean = 45,
  kSvcPopCondition = 46,
  kSvcGetMatrixArg = 47,
  kSvcGetRealScalarArg = 48,
  kSvcGetBooleanArg = 49,
  kSvcGetArgDims = 50,
  kSvcGetDoubleArrayArg = 51,
  kSvcGetSingleArrayArg = 52,
  kSvcGetIntegerArrayArg = 53,
  kSvcConvertArgsToCommonClass = 54,
  kSvcGetNumericArgsSameSize = 55,
  kSvcDropImaginaryPart = 56,
  kSvcMakeTopComplex = 57,
  kSvcIsCharArg = 58,
  kSvcIsLogicalArg = 59,
  kSvcIsNullArg = 60,
  kSvcConvertArgToFloatClass = 61,
  kSvcConvertArgToIntegerClass = 62,
  kSvcConvertArgToLogical = 63,
  kSvcPushStringFromBytes = 64,
  kSvcPushStringFromWide = 65,
  kSvcPushCharBuffer = 66,
  kSvcFinishByteBuffer = 67,
  kSvcPushCharBuffer2 = 68,
  kSvcTruncateTopCharRow = 69,
  kSvcPushByteBuffer = 70,
  kSvcFinishUtf8Buffer = 71,
  kSvcPushStringFromUtf8 = 72,
  kSvcPopStringToBuffer = 73,
  kSvcGetStringArgToBuffer = 74,
  kSvcEmpty75 = 75,
  kSvcGetStringArg = 76,
  kSvcGetNativeStringArg = 77,
  kSvcReserveScratch = 78,
  kSvcGetFreeDataSpace = 79,
  kSvcDropBelowResults = 80,
  kSvcRollValues = 81,
  kSvcReverseValues = 82,
  kSvcPickValues = 83,
  kSvcTransposeTop = 84,
  kSvcMakeList = 85,
  kSvcPushNull = 86,
  kSvcPushEmptyList = 87,
  kSvcAppendToList = 88,
  kSvcPushEmptyStruct = 89,
  kSvcAddStructField = 90,
  kSvcGetContainerElements = 91,
  kSvcPushEmptyCellArray = 92,
  kSvcReshapeTop = 93,
  kSvcReshapeTopContainer = 94,
  kSvcStructListToStructArray = 95,
  kSvcIsListOrCellArg = 96,
  kSvcIsStructArg = 97,
  kSvcIsObjectArg = 98,
  kSvcGetCellArrayArg = 99,
  kSvcPushContainerElement = 100,
  kSvcPushStructField = 101,
  kSvcExplodeTopContainer = 102,
  kSvcGetFieldKeyId = 103,
  kSvcCountNamedArgs = 104,
  kSvcFindNamedArg = 105,
  kSvcTakeNamedRealArg = 106,
  kSvcTakeNamedIntegerArg = 107,
  kSvcGetValueStorageSize = 108,
  kSvcCopyValueOut = 109,
  kSvcPushValueRecord = 110,
  kSvcBuildOptionSet = 111,
  kSvcGetOptionSetArg = 112,
  kSvcPushOptionValue = 113,
  kSvcPopRealOrDefault = 114,
  kSvcGetRealOption = 115,
  kSvcGetBooleanOption = 116,
  kSvcStreamWrite = 117,
  kSvcStreamWriteWide = 118,
  kSvcStreamWriteNumber = 119,
  kSvcStreamWriteNewline = 120,
  kSvcStreamSetBuffering = 121,
  kSvcStreamControl = 122,
  kSvcStreamRead = 123,
  kSvcReserveFileDescriptors = 124,
  kSvcAllocClassBlock = 125,
  kSvcGetClassBlockArg = 126,
  kSvcCallHookByName = 127,
  kSvcGetNamedDataBlock = 128,
  kSvcGetCallQueueInterface = 129,
  kSvcMeasureValuesForExport = 130,
  kSvcExportValues = 131,
  kServiceSlotCount = 132
};

struct ServiceTable {
  ServiceFn slot[kServiceSlotCount];
};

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
