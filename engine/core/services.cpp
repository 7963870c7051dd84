// FillServiceTable: writes the service slots from the operations that
// builtins and extension libraries call. A slot whose operation this build
// does not provide holds NotSupportedService, which answers "Not supported".
#include "engine/core/services.h"

#include "engine/core/args.h"
#include "engine/core/context.h"
#include "engine/core/keys.h"
#include "engine/core/push.h"
#include "engine/core/stack.h"
#include "engine/core/status.h"

namespace kx {

namespace {

// Fills a context's table of service pointers, so that code holding only the context can reach
// these operations by slot number. Slot turns each function's address into the one pointer type
// the table stores, and FillServiceTable first gives every slot a fallback, then writes the real
// entries over it. The fallback takes no arguments and returns status 1000 (kErrNotSupported).
int NotSupportedService() { return kErrNotSupported; }

// The cast drops the signature, so the compiler cannot notice a slot paired with the wrong
// function or a function whose parameters changed. A caller has to convert the pointer back to the
// function's exact type before calling it. F is deduced from the address, so an overloaded name
// does not compile here.
template <typename F>
ServiceFn Slot(F* function) {
  return reinterpret_cast<ServiceFn>(function);
}

}  // namespace

void FillServiceTable(InterpreterContext* ctx) {
  ServiceFn* s = ctx->services.slot;
  // Has to run before the assignments below, since it overwrites the whole table. An index that
  // gets no line of its own keeps the fallback and is never left uninitialized.
  for (int i = 0; i < kServiceSlotCount; ++i) s[i] = Slot(&NotSupportedService);
  // The exception to the fallback: this slot reads as null, so it can be told from an unsupported
  // one but must not be called. Placed above the loop, this line would be undone.
  s[kSvcEmpty75] = nullptr;

  // Slots are addressed by name, so these lines need not follow the numbering.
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
}

}  // namespace kx
