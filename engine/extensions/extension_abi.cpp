// The public extension header against the interpreter: every service slot
// of include/kestrix/extension.h is checked at compile time to have the
// type of the interpreter function behind it (with the header's records
// standing for the interpreter's), and the records shared with extensions
// to have the interpreter's layout. ServiceTableMatchesExtensionHeader
// checks at run time that the table a context holds puts each function in
// the slot the header gives it.
#include <cstddef>
#include <type_traits>

#include "engine/machine/args.h"
#include "engine/machine/builtin_records.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/convert.h"
#include "engine/machine_tables/error_table.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/machine/hostcalls.h"
#include "engine/values/keys.h"
#include "engine/machine/options.h"
#include "engine/values/push.h"
#include "engine/machine/services.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "engine/extensions/extensions.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/run_source.h"

namespace kx {

namespace {

// --- records ---------------------------------------------------------------------------

static_assert(sizeof(ext::BuiltinRecord) == sizeof(BuiltinRecord));
// Equal sizes alone would miss two members of the same width trading places, so each listed member
// is pinned by its offset as well. offsetof compares positions only: a member that changes its
// type but keeps its width passes these lines, so such a change has to be carried over to the
// other declaration by hand.
static_assert(offsetof(ext::BuiltinRecord, handler) == offsetof(BuiltinRecord, handler));
static_assert(offsetof(ext::BuiltinRecord, userData) == offsetof(BuiltinRecord, userData));
static_assert(offsetof(ext::BuiltinRecord, kind) == offsetof(BuiltinRecord, kind));
static_assert(offsetof(ext::BuiltinRecord, name) == offsetof(BuiltinRecord, name));
static_assert(offsetof(ext::BuiltinRecord, minIn) == offsetof(BuiltinRecord, minIn));
static_assert(offsetof(ext::BuiltinRecord, maxOut) == offsetof(BuiltinRecord, maxOut));
// When such rows are laid out as an array, the size is also the stride. With 16-byte rows on one
// side and 24-byte rows on the other, the first row would read correctly and the second would be
// looked up 8 bytes too early.
static_assert(sizeof(ext::ErrorTableRow) == sizeof(ErrorTableRow));
static_assert(offsetof(ext::ErrorTableRow, message) == offsetof(ErrorTableRow, message));
// The header and the interpreter each have their own name for these three constants, so changing
// the value on one side alone stops the build here.
static_assert(ext::kBuiltinNameBytes == kBuiltinNameBytes);
static_assert(ext::kUnboundedArgs == kUnboundedArgs);
static_assert(ext::kNamedArgsAccepted == kNamedArgsAccepted);
// The record is declared on both sides, so adding, removing or resizing a member has to be done in
// both declarations together.
static_assert(sizeof(ext::OptionDescriptor) == sizeof(OptionDescriptor));
static_assert(offsetof(ext::OptionDescriptor, type) == offsetof(OptionDescriptor, type));
static_assert(offsetof(ext::OptionDescriptor, hidden) == offsetof(OptionDescriptor, hidden));
static_assert(offsetof(ext::OptionDescriptor, d) == offsetof(OptionDescriptor, d));
// Size matters as much as the offsets for a record that one side allocates and the other fills in:
// with a larger declaration on the filling side, the write would run past the end of the storage.
static_assert(sizeof(ext::CodeLocation) == sizeof(CodeLocation));
static_assert(offsetof(ext::CodeLocation, safe) == offsetof(CodeLocation, safe));
static_assert(offsetof(ext::CodeLocation, offset) == offsetof(CodeLocation, offset));
static_assert(ext::kMaxDims == kMaxDims);
static_assert(sizeof(ext::ContainerLayout) == sizeof(ContainerLayout));
static_assert(offsetof(ext::ContainerLayout, numel) == offsetof(ContainerLayout, numel));
static_assert(offsetof(ext::ContainerLayout, records) == offsetof(ContainerLayout, records));
static_assert(offsetof(ext::ContainerLayout, first) == offsetof(ContainerLayout, first));
static_assert(sizeof(ext::CallQueueInterface) == sizeof(CallQueueInterface));
// Only the positions of the two members are compared. Their types are not put through HeaderForm
// the way the service slots are further down, so a change to either signature must be made in both
// declarations.
static_assert(offsetof(ext::CallQueueInterface, queueNative) ==
              offsetof(CallQueueInterface, queueNative));
static_assert(offsetof(ext::CallQueueInterface, queueValue) ==
              offsetof(CallQueueInterface, queueValue));
static_assert(offsetof(ext::CallQueueInterface, data) == offsetof(CallQueueInterface, data));
// A slot added to or removed from one of the two tables alone changes that table's size, so this
// catches a missing entry even when no row of the slot list names it.
static_assert(sizeof(ext::ServiceTable) == sizeof(ServiceTable));
// The table is embedded in the context as its first member, so a pointer to the context is also
// the address of slot 0. Putting any member ahead of services would shift every slot for code that
// finds the table at the start of the context.
static_assert(offsetof(InterpreterContext, services) == 0);

// The header's code arrives as an int and the interpreter's as a Status, so the two are compared
// through code(). The function is constexpr because it is used inside static_assert, which in turn
// requires the Status constants and code() to be usable in constant expressions.
constexpr bool SameCode(int a, Status b) { return a == b.code(); }
// The pairs are written out by hand, so an error code newly published in the header is compared
// only once it has a line of its own here.
static_assert(SameCode(ext::kErrStackOverflow, kErrStackOverflow));
static_assert(SameCode(ext::kErrDataOverflow, kErrDataOverflow));
static_assert(SameCode(ext::kErrUnknown, kErrUnknown));
static_assert(SameCode(ext::kErrIllegal, kErrIllegal));
static_assert(SameCode(ext::kErrBadSize, kErrBadSize));
static_assert(SameCode(ext::kErrIndexOutOfRange, kErrIndexOutOfRange));
static_assert(SameCode(ext::kErrUndefField, kErrUndefField));
static_assert(SameCode(ext::kErrWrongType, kErrWrongType));
static_assert(SameCode(ext::kErrWrongArgType, kErrWrongArgType));
static_assert(SameCode(ext::kErrNonScalarArg, kErrNonScalarArg));
static_assert(SameCode(ext::kErrBadArg, kErrBadArg));
static_assert(SameCode(ext::kErrUnknownOpt, kErrUnknownOpt));
static_assert(SameCode(ext::kErrTooManyArgin, kErrTooManyArgin));
static_assert(SameCode(ext::kErrTooFewArgin, kErrTooFewArgin));
static_assert(SameCode(ext::kErrTooManyArgout, kErrTooManyArgout));
static_assert(SameCode(ext::kErrTooFewArgout, kErrTooFewArgout));
static_assert(SameCode(ext::kErrUnknownNamedArg, kErrUnknownNamedArg));
// This is the one pair whose names differ: the header's kErrHalted has to carry the value of the
// interpreter's kCtlHalted.
static_assert(SameCode(ext::kErrHalted, kCtlHalted));
static_assert(SameCode(ext::kErrExt, kErrExt));
static_assert(SameCode(ext::kErrNotSupported, kErrNotSupported));

// --- the type each slot has in the header ----------------------------------------------

// The header's form of an interpreter type: the context and the shared
// records become their header counterparts, through pointers, const and
// function types; a status is a plain int there; everything else stays.
template <typename T>
struct HeaderForm {
  using type = T;
};
// The shorthand spares the specializations below from writing typename and ::type at each step of
// the recursion. Each step strips one layer, such as a pointer or a const, and hands the rest back
// to this alias until the primary template or a record's own specialization ends it.
template <typename T>
using HeaderFormOf = typename HeaderForm<T>::type;

// Where a slot's function returns a Status, an extension calls it through a pointer type that
// returns int. The substitution makes the two types comparable, and it relies on Status continuing
// to be returned the way a bare int is.
template <>
struct HeaderForm<Status> {
  using type = int;
};
// Context parameters reach this through the pointer case: InterpreterContext* loses its pointer,
// the context is replaced here, and the pointer is put back to give ext::Context*.
template <>
struct HeaderForm<InterpreterContext> {
  using type = ext::Context;
};
template <>
struct HeaderForm<BuiltinRecord> {
  using type = ext::BuiltinRecord;
};
template <>
struct HeaderForm<OptionDescriptor> {
  using type = ext::OptionDescriptor;
};
template <>
struct HeaderForm<CodeLocation> {
  using type = ext::CodeLocation;
};
template <>
struct HeaderForm<ContainerLayout> {
  using type = ext::ContainerLayout;
};
// Another shared record that turns up in a slot's signature needs a specialization like this one.
// Without it the interpreter's type stays in the translated signature and the slot's type check
// fails. The specialization must stand above the slot checks, because the language requires it to
// be declared before the first use that would instantiate it.
template <>
struct HeaderForm<CallQueueInterface> {
  using type = ext::CallQueueInterface;
};
// This handles pointers to data and pointers to functions alike. For const BuiltinRecord*, T is
// const BuiltinRecord, so the const case runs next and the result is const ext::BuiltinRecord*.
template <typename T>
struct HeaderForm<T*> {
  using type = HeaderFormOf<T>*;
};
// A const record does not match the explicit specialization for the plain record, so without this
// case const BuiltinRecord would fall to the primary template and stay untranslated. The const is
// removed, the rest translated, and the const put back.
template <typename T>
struct HeaderForm<const T> {
  using type = const HeaderFormOf<T>;
};
// The return type and every parameter are translated separately, with their order and number kept.
// The pattern matches plain function types only: one with a trailing C ellipsis or with noexcept
// falls to the primary template unchanged, so a translated type in its signature would make the
// slot's check fail.
template <typename R, typename... A>
struct HeaderForm<R(A...)> {
  using type = HeaderFormOf<R>(HeaderFormOf<A>...);
};

// The slots: the service-slot name, the header's member, the function.
#define KX_SERVICE_SLOTS(X)                                                        \
  X(GetVersionText, getVersionText, GetVersionText)                                \
  X(GetFunctionSignature, getFunctionSignature, ServiceGetFunctionSignature)       \
  X(PrepareFunctionArgCall, prepareFunctionArgCall, PrepareArgCallInPlace)         \
  X(FindBuiltinRecord, findBuiltinRecord, FindBuiltinRecord)                       \
  X(BuiltinRecordByNumber, builtinRecordByNumber, BuiltinRecordByNumber)           \
  X(CallBuiltinByHandler, callBuiltinByHandler, CallBuiltinByHandler)              \
  X(CallFunctionByName, callFunctionByName, CallFunctionByName)                    \
  X(CompileForEval, compileForEval, CompileForEval)                                \
  X(IsSafeCode, isSafeCode, IsSafeCode)                                            \
  X(AbandonEvalFrame, abandonEvalFrame, AbandonEvalFrame)                          \
  X(ClearErrorLocation, clearErrorLocation, ClearErrorLocation)                    \
  X(RunBytecode, runBytecode, RunBytecode)                                         \
  X(RaiseErrorWithIdentifier, raiseErrorWithIdentifier, RaiseErrorWithIdentifier)  \
  X(IsInsideFunction, isInsideFunction, IsInsideFunction)                          \
  X(PollBreak, pollBreak, PollBreak)                                               \
  X(GetDescriptorTop, getDescriptorTop, GetDescriptorTop)                          \
  X(UnwindFrames, unwindFrames, UnwindFramesService)                               \
  X(GetCodeLocation, getCodeLocation, GetCodeLocation)                             \
  X(SetCodeLocation, setCodeLocation, SetCodeLocation)                             \
  X(LookupKey, lookupKey, LookupKey)                                               \
  X(InternKey, internKey, InternKey)                                               \
  X(KeyName, keyName, KeyName)                                                     \
  X(CheckArgTypes, checkArgTypes, CheckArgTypes)                                   \
  X(PushRealScalar, pushRealScalar, PushRealScalar)                                \
  X(PushInf, pushInf, PushInf)                                                     \
  X(PushNaN, pushNaN, PushNaN)                                                     \
  X(PushLogicalScalar, pushLogicalScalar, PushLogicalScalar)                       \
  X(PushComplexScalar, pushComplexScalar, PushComplexScalar)                       \
  X(PushEmptyMatrix, pushEmptyMatrix, PushEmptyMatrix)                             \
  X(PushVoid, pushVoid, PushVoid)                                                  \
  X(PushNamedArgKey, pushNamedArgKey, PushNamedArgKey)                             \
  X(PushResumeMarker, pushResumeMarker, PushResumeMarker)                          \
  X(GetResumeMarker, getResumeMarker, GetResumeMarker)                             \
  X(AllocMatrix, allocMatrix, AllocMatrix)                                         \
  X(AllocDoubleArray, allocDoubleArray, AllocDoubleArray)                          \
  X(AllocSingleArray, allocSingleArray, AllocSingleArray)                          \
  X(AllocIntegerArray, allocIntegerArray, AllocIntegerArray)                       \
  X(AllocCharArray, allocCharArray, AllocCharArray)                                \
  X(AllocCharRow, allocCharRow, AllocCharRow)                                      \
  X(AllocLogicalArray, allocLogicalArray, AllocLogicalArray)                       \
  X(PopMatrix, popMatrix, PopMatrix)                                               \
  X(PopRealScalar, popRealScalar, PopRealScalar)                                   \
  X(PopComplexScalar, popComplexScalar, PopComplexScalar)                          \
  X(GetIntegerArg, getIntegerArg, GetIntegerArg)                                   \
  X(PopInteger, popInteger, PopInteger)                                            \
  X(PopBoolean, popBoolean, PopBoolean)                                            \
  X(PopCondition, popCondition, PopCondition)                                      \
  X(GetMatrixArg, getMatrixArg, GetMatrixArg)                                      \
  X(GetRealScalarArg, getRealScalarArg, GetRealScalarArg)                          \
  X(GetBooleanArg, getBooleanArg, GetBooleanArg)                                   \
  X(GetArgDims, getArgDims, GetArgDims)                                            \
  X(GetDoubleArrayArg, getDoubleArrayArg, GetDoubleArrayArg)                       \
  X(GetSingleArrayArg, getSingleArrayArg, GetSingleArrayArg)                       \
  X(GetIntegerArrayArg, getIntegerArrayArg, GetIntegerArrayArg)                    \
  X(ConvertArgsToCommonClass, convertArgsToCommonClass, ConvertArgsToCommonClass)  \
  X(GetNumericArgsSameSize, getNumericArgsSameSize, ServiceGetNumericArgsSameSize) \
  X(DropImaginaryPart, dropImaginaryPart, DropImaginaryPart)                       \
  X(MakeTopComplex, makeTopComplex, MakeTopComplex)                                \
  X(IsCharArg, isCharArg, IsCharArg)                                               \
  X(IsLogicalArg, isLogicalArg, IsLogicalArg)                                      \
  X(IsNullArg, isNullArg, IsNullArg)                                               \
  X(ConvertArgToFloatClass, convertArgToFloatClass, ConvertArgToFloatClass)        \
  X(ConvertArgToIntegerClass, convertArgToIntegerClass, ConvertArgToIntegerClass)  \
  X(ConvertArgToLogical, convertArgToLogical, ConvertArgToLogical)                 \
  X(PushStringFromBytes, pushStringFromBytes, PushStringFromBytes)                 \
  X(PushStringFromWide, pushStringFromWide, PushStringFromWide)                    \
  X(PushCharBuffer, pushCharBuffer, PushCharBuffer)                                \
  X(FinishByteBuffer, finishByteBuffer, FinishByteBuffer)                          \
  X(PushCharBuffer2, pushCharBuffer2, PushCharBuffer)                              \
  X(TruncateTopCharRow, truncateTopCharRow, TruncateTopCharRow)                    \
  X(PushByteBuffer, pushByteBuffer, PushByteBuffer)                                \
  X(FinishUtf8Buffer, finishUtf8Buffer, FinishUtf8Buffer)                          \
  X(PushStringFromUtf8, pushStringFromUtf8, PushStringFromUtf8)                    \
  X(PopStringToBuffer, popStringToBuffer, PopStringToBuffer)                       \
  X(GetStringArgToBuffer, getStringArgToBuffer, GetStringArgToBuffer)              \
  X(GetStringArg, getStringArg, GetStringArg)                                      \
  X(GetNativeStringArg, getNativeStringArg, GetNativeStringArg)                    \
  X(ReserveScratch, reserveScratch, ReserveScratch)                                \
  X(GetFreeDataSpace, getFreeDataSpace, GetFreeDataSpace)                          \
  X(DropBelowResults, dropBelowResults, DropBelowResults)                          \
  X(RollValues, rollValues, RollValues)                                            \
  X(ReverseValues, reverseValues, ReverseValues)                                   \
  X(PickValues, pickValues, PickValues)                                            \
  X(TransposeTop, transposeTop, TransposeTop)                                      \
  X(MakeList, makeList, MakeList)                                                  \
  X(PushNull, pushNull, PushNull)                                                  \
  X(PushEmptyList, pushEmptyList, PushEmptyList)                                   \
  X(AppendToList, appendToList, AppendToList)                                      \
  X(PushEmptyStruct, pushEmptyStruct, PushEmptyStruct)                             \
  X(AddStructField, addStructField, AddStructField)                                \
  X(GetContainerElements, getContainerElements, GetContainerElements)              \
  X(PushEmptyCellArray, pushEmptyCellArray, PushEmptyCellArray)                    \
  X(ReshapeTop, reshapeTop, ReshapeTop)                                            \
  X(ReshapeTopContainer, reshapeTopContainer, ReshapeTopContainer)                 \
  X(StructListToStructArray, structListToStructArray, StructListToStructArray)     \
  X(IsListOrCellArg, isListOrCellArg, IsListOrCellArg)                             \
  X(IsStructArg, isStructArg, IsStructArg)                                         \
  X(IsObjectArg, isObjectArg, IsObjectArg)                                         \
  X(GetCellArrayArg, getCellArrayArg, GetCellArrayArg)                             \
  X(PushContainerElement, pushContainerElement, PushContainerElement)              \
  X(PushStructField, pushStructField, PushStructField)                             \
  X(ExplodeTopContainer, explodeTopContainer, ExplodeTopContainer)                 \
  X(GetFieldKeyId, getFieldKeyId, GetFieldKeyId)                                   \
  X(CountNamedArgs, countNamedArgs, CountNamedArgs)                                \
  X(FindNamedArg, findNamedArg, FindNamedArg)                                      \
  X(TakeNamedRealArg, takeNamedRealArg, TakeNamedRealArg)                          \
  X(TakeNamedIntegerArg, takeNamedIntegerArg, TakeNamedIntegerArg)                 \
  X(GetValueStorageSize, getValueStorageSize, GetValueStorageSize)                 \
  X(CopyValueOut, copyValueOut, CopyValueOut)                                      \
  X(PushValueRecord, pushValueRecord, PushValueRecord)                             \
  X(BuildOptionSet, buildOptionSet, BuildOptionSet)                                \
  X(GetOptionSetArg, getOptionSetArg, GetOptionSetArg)                             \
  X(PushOptionValue, pushOptionValue, PushOptionValue)                             \
  X(PopRealOrDefault, popRealOrDefault, PopRealOrDefault)                          \
  X(GetRealOption, getRealOption, GetRealOption)                                   \
  X(GetBooleanOption, getBooleanOption, GetBooleanOption)                          \
  X(StreamWrite, streamWrite, StreamWrite)                                         \
  X(StreamWriteWide, streamWriteWide, StreamWriteWide)                             \
  X(StreamWriteNumber, streamWriteNumber, StreamWriteNumber)                       \
  X(StreamWriteNewline, streamWriteNewline, StreamWriteNewline)                    \
  X(StreamSetBuffering, streamSetBuffering, StreamSetBuffering)                    \
  X(StreamControl, streamControl, StreamControl)                                   \
  X(StreamRead, streamRead, StreamRead)                                            \
  X(ReserveFileDescriptors, reserveFileDescriptors, ReserveFileDescriptors)        \
  X(AllocClassBlock, allocClassBlock, AllocClassBlock)                             \
  X(GetClassBlockArg, getClassBlockArg, GetClassBlockArg)                          \
  X(CallHookByName, callHookByName, CallHookByName)                                \
  X(GetNamedDataBlock, getNamedDataBlock, GetNamedDataBlock)                       \
  X(GetCallQueueInterface, getCallQueueInterface, GetCallQueueInterface)           \
  X(MeasureValuesForExport, measureValuesForExport, MeasureValuesForExport)        \
  X(ExportValues, exportValues, ExportValues)

// The first assertion ties the member's place to the slot number: with 8-byte function pointers,
// slot 3 must lie at offset 24. The second compares types: Status (*)(InterpreterContext*, int)
// becomes int (*)(ext::Context*, int), which must be exactly the member's declared type. Because
// decltype(&function) has to name a single function, a function listed here cannot be overloaded.
#define KX_CHECK_SLOT(slot, member, function)                                                 \
  static_assert(offsetof(ext::ServiceTable, member) == kSvc##slot * sizeof(ServiceFn),        \
                "slot " #slot " lies elsewhere in the header");                               \
  static_assert(                                                                              \
      std::is_same_v<decltype(ext::ServiceTable::member), HeaderFormOf<decltype(&function)>>, \
      "slot " #slot " has another type in the header");
// Each row expands to its own pair of assertions, already ended by semicolons, so none follows
// here. The messages contain the slot's name, which tells the reader which row of the long list
// failed.
KX_SERVICE_SLOTS(KX_CHECK_SLOT)
#undef KX_CHECK_SLOT

static_assert(offsetof(ext::ServiceTable, reserved75) == kSvcEmpty75 * sizeof(ServiceFn));

}  // namespace

// The compile-time checks cannot see which address was actually stored in a slot, so this compares
// the live table entry by entry. The context must not be null and its table must already be filled
// in. Nothing in the context is changed. The result is true when all compared slots agree;
// otherwise firstMismatch, if given, receives the lowest differing slot number.
bool ServiceTableMatchesExtensionHeader(InterpreterContext* ctx, int* firstMismatch) {
  struct Expected {
    int slot;
    // The functions have many different signatures, so their addresses are kept in the table's
    // common pointer type. They are only compared here, not called through that type.
    ServiceFn function;
  };
// The slot name is pasted onto kSvc to give the index, and the cast brings the function's address
// to the type the table stores, so that the two can be compared with a plain inequality.
#define KX_EXPECTED_SLOT(slot, member, function) \
  Expected{kSvc##slot, reinterpret_cast<ServiceFn>(&function)},
  // The same list feeds the compile-time checks and this array, so one new row covers a new
  // service in both. A function may stand in more than one row: PushCharBuffer is expected in both
  // the PushCharBuffer and PushCharBuffer2 slots, and each is compared on its own.
  const Expected expected[] = {KX_SERVICE_SLOTS(KX_EXPECTED_SLOT)};
#undef KX_EXPECTED_SLOT
  // Slot numbers start at 0, so -1 can stand for no mismatch found.
  int mismatch = -1;
  // Keeps the lowest slot whatever order the mismatches are reported in. If 40 is noted first,
  // then 12, then 90, the value goes from -1 to 40, then to 12, and stays there.
  auto note = [&mismatch](int slot) {
    if (mismatch < 0 || slot < mismatch) mismatch = slot;
  };
  // The reserved slot has no function and therefore no row in the list, so it needs a test of its
  // own: it must hold null. Testing it before the others does not affect the answer, since note
  // replaces it with any lower slot found later.
  if (ctx->services.slot[kSvcEmpty75] != nullptr) note(kSvcEmpty75);
  // The loop does not stop at the first difference, because the rows need not be in slot order and
  // a later row may belong to a lower slot.
  for (const Expected& e : expected) {
    // A slot left null is reported too, since the expected entry is the address of a real function
    // and cannot be null.
    if (ctx->services.slot[e.slot] != e.function) note(e.slot);
  }
  // The caller may pass null when only the yes or no answer matters. Otherwise the value is
  // written on success as well, as -1, so a number left over from an earlier call does not
  // survive.
  if (firstMismatch != nullptr) *firstMismatch = mismatch;
  return mismatch < 0;
}

#undef KX_SERVICE_SLOTS

}  // namespace kx
