// The error builtins of the language: error, warning, assert, rethrow,
// lasterr, lasterror and the structure a catch variable receives.
#include "engine/machine/error_builtins.h"

#include <cctype>
#include <cstring>
#include <string>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/stream_entries.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine/operation_door.h"

namespace kx {

namespace {

constexpr int kIdentifierTextLimit = 66;
constexpr int32_t kDefaultNPrec = 4;

bool LooksLikeIdentifier(const char* text, int32_t length) {
  bool colon = false;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ':') {
      colon = true;
    } else if (!std::isalnum(c) && c != '_') {
      return false;
    }
  }
  return length > 0 && colon;
}

// Takes throwAsCaller (and NPrec when allowed) out of the named arguments.
Status TakeErrorOptions(InterpreterContext* ctx, int* nargin, bool allowPrecision,
                        bool* throwAsCaller, int32_t* precision) {
  *throwAsCaller = false;
  *precision = kDefaultNPrec;
  if (FindNamedArg(ctx, *nargin, ctx->keyThrowAsCaller) >= 0) {
    Status status = TakeNamedBooleanArg(ctx, nargin, ctx->keyThrowAsCaller, throwAsCaller);
    if (status != 0) return status;
  }
  if (allowPrecision) {
    KeyId nprec = LookupKey(ctx, "NPrec", -1);
    if (nprec != 0 && FindNamedArg(ctx, *nargin, nprec) >= 0) {
      Status status = TakeNamedIntegerArg(ctx, nargin, nprec, true, precision);
      if (status != 0) return status;
    }
  }
  return CountNamedArgs(ctx, *nargin) > 0 ? kErrUnknownNamedArg : kOk;
}

// Reads the first argument as a possible identifier; returns true with its
// code when it is one.
bool ReadIdentifierArgument(InterpreterContext* ctx, int nargin, Status* code, Status* status) {
  *status = kOk;
  const Args a = ArgsOf(ctx, nargin);
  if (!a.IsChar(0)) return false;
  char text[kIdentifierTextLimit + 2];
  int32_t length = 0;
  if (GetStringArgToBuffer(ctx, a.At(0), text, sizeof text, &length) != 0) return false;
  if (length > kIdentifierTextLimit || !LooksLikeIdentifier(text, length)) return false;
  *status = CodeForErrorIdentifier(ctx, text, length, code);
  return *status == 0;
}

// The shared procedure of error and warning (and of assert's message part):
// raises (error) or writes (warning) and removes the arguments.
Status RaiseOrWarn(InterpreterContext* ctx, int nargin, bool isWarning, bool throwAsCaller,
                   int32_t precision) {
  if (nargin < 1) return kErrTooFewArgin;
  Status code = kErrUser;
  Status status = kOk;
  bool identified = ReadIdentifierArgument(ctx, nargin, &code, &status);
  if (status != 0) return status;
  if (identified) {
    // The identifier, deepest of them.
    const int restCount = nargin - 1;
    if (Status dropped = DropBelowResults(ctx, restCount, 1)) return dropped;
    nargin = restCount;
    if (nargin == 0) {
      if (isWarning) {
        static const char kWarning[] = "Warning";
        status = Streams().write(ctx, kStderrDescriptor, kWarning, sizeof kWarning - 1);
        return status != 0 ? status : Streams().writeNewline(ctx, kStderrDescriptor);
      }
      ctx->errorFlag = throwAsCaller ? 1 : 0;
      // Without a slot the error keeps its table message.
      if (code.code() < 0) (void)SetCurrentError(ctx, code, nullptr, 0, false);
      return code;  // a name, or a user identifier's key (negative)
    }
  }
  int32_t length = 0;
  status = Streams().printfFormat(ctx, nargin, precision, false, nullptr, &length);
  if (status != 0) return status;
  // The text lies on top, above the arguments.
  char16_t* units = nullptr;
  status = GetWideStringArg(ctx, 0, &units, &length);
  if (status != 0) return status;
  std::string text;
  text.reserve(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) text += static_cast<char>(units[i] & 0xff);
  PopValues(ctx, nargin + 1);
  if (text.empty()) return kOk;
  if (isWarning) {
    status =
        Streams().write(ctx, kStderrDescriptor, text.data(), static_cast<int32_t>(text.size()));
    return status != 0 ? status : Streams().writeNewline(ctx, kStderrDescriptor);
  }
  ctx->errorFlag = throwAsCaller ? 1 : 0;
  status = SetCurrentError(ctx, code, text.data(), static_cast<int>(text.size()), false);
  return status != 0 ? status : code;
}

// Whether the running code reads the trusted code's last error, kept aside
// while the last error is one that untrusted code raised and kept to
// itself (see RetireCurrentError): trusted code outside untrusted code.
bool ReadsTrustedErrorAside(InterpreterContext* ctx) {
  return ctx->lastErrorUntrusted != 0 && !IsInsideUntrustedCode(ctx);
}

Status PushLastErrorMessage(InterpreterContext* ctx, bool aside) {
  if (aside) {
    int length = 0;
    const char* text = ErrorSlotText(ctx, ctx->trustedLastErrorSlot, &length);
    if (text != nullptr && length == 0) length = static_cast<int>(std::strlen(text));
    return PushStringFromBytes(ctx, text != nullptr ? length : 0, text != nullptr ? text : "");
  }
  char message[kErrorMessageBytes * 4];
  int length = 0;
  CopyErrorMessage(ctx, ctx->errorCode, message, sizeof message, false, &length);
  return PushStringFromBytes(ctx, length, message);
}

// The code whose identifier the last error shows (the one kept aside: 0
// when there is none).
Status LastErrorCode(InterpreterContext* ctx, bool aside) {
  const int32_t slot = aside ? ctx->trustedLastErrorSlot : ctx->lastErrorSlot;
  if (slot >= 0) {
    const double code = ctx->heapBase[slot];
    // An error slot keeps the code of its error as a number in its first cell.
    if (code >= INT32_MIN && code <= INT32_MAX) return Status::FromCode(static_cast<int32_t>(code));
  }
  return aside ? kOk : ctx->errorCode;
}

}  // namespace

Status ErrorBuiltin(InterpreterContext* ctx, int nargin, bool isWarning) {
  bool throwAsCaller = false;
  int32_t precision = kDefaultNPrec;
  Status status = TakeErrorOptions(ctx, &nargin, true, &throwAsCaller, &precision);
  if (status != 0) return status;
  return RaiseOrWarn(ctx, nargin, isWarning, throwAsCaller, precision);
}

Status AssertFailedWithMessage(InterpreterContext* ctx, int messageArgs) {
  // The condition lies below the message arguments.
  Status status = RaiseOrWarn(ctx, messageArgs, false, false, kDefaultNPrec);
  if (status == 0) PopValues(ctx, 1);
  return status;
}

Status RethrowBuiltin(InterpreterContext* ctx, int nargin) {
  bool throwAsCaller = false;
  int32_t precision = kDefaultNPrec;
  Status status = TakeErrorOptions(ctx, &nargin, false, &throwAsCaller, &precision);
  if (status != 0) return status;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (d.flags != kFlagContainer || d.aux != kContStruct) return kErrWrongType;
  KeyId identifierKey = LookupKey(ctx, "identifier", -1);
  KeyId messageKey = LookupKey(ctx, "message", -1);
  const bool hasIdentifier =
      identifierKey != 0 && PushStructField(ctx, 0, identifierKey) == 0;
  if (hasIdentifier) RollValues(ctx, 2, 1);  // the structure back on top
  const bool hasMessage = messageKey != 0 && PushStructField(ctx, 0, messageKey) == 0;
  if (!hasIdentifier && !hasMessage) return kErrUndefField;
  // Remove the structure; what remains is [identifier] [message].
  if (Status dropped = DropBelowResults(ctx, hasMessage ? 1 : 0, 1)) return dropped;
  Status code = kErrUser;
  if (hasIdentifier) {
    char id[kErrorIdentifierLimit + 2];
    int32_t length = 0;
    const int idPosition = hasMessage ? 1 : 0;
    if (GetStringArgToBuffer(ctx, idPosition, id, sizeof id, &length) == 0 && length > 0) {
      status = CodeForErrorIdentifier(ctx, id, length, &code);
      if (status != 0) return status;
    }
  }
  // The message is raised as it stands: it is data, not a format.
  std::string text;
  if (hasMessage) {
    char16_t* units = nullptr;
    int32_t length = 0;
    if (GetWideStringArg(ctx, 0, &units, &length) != 0) return kErrWrongType;
    for (int32_t i = 0; i < length; ++i) text += static_cast<char>(units[i] & 0xff);
  }
  PopValues(ctx, (hasIdentifier ? 1 : 0) + (hasMessage ? 1 : 0));
  ctx->errorFlag = throwAsCaller ? 1 : 0;
  if (text.empty()) {
    if (!hasIdentifier) return kOk;
    // Without a slot the error keeps its table message.
    if (code.code() < 0) (void)SetCurrentError(ctx, code, nullptr, 0, false);
    return code;  // a name, or a user identifier's key (negative)
  }
  status = SetCurrentError(ctx, code, text.data(), static_cast<int>(text.size()), false);
  return status != 0 ? status : code;
}

Status LastErrBuiltin(InterpreterContext* ctx, int nargout) {
  // Sandboxed code sees no error but its own: as if none had been raised.
  const bool visible = IsLastErrorVisible(ctx);
  const bool aside = ReadsTrustedErrorAside(ctx);
  if (nargout >= 2) {
    Status status = visible ? PushErrorIdentifier(ctx, LastErrorCode(ctx, aside))
                            : PushErrorIdentifier(ctx, kOk);
    if (status != 0) return status;
  }
  return visible ? PushLastErrorMessage(ctx, aside) : PushStringFromBytes(ctx, 0, "");
}

namespace {

Status PushErrorStruct(InterpreterContext* ctx, bool visible, bool aside) {
  Status status = PushEmptyStruct(ctx);
  if (status == 0) {
    status = visible ? PushLastErrorMessage(ctx, aside) : PushStringFromBytes(ctx, 0, "");
  }
  if (status == 0) status = MakeList(ctx, 1, true, "message", 7);
  if (status == 0) status = PushErrorIdentifier(ctx, visible ? LastErrorCode(ctx, aside) : kOk);
  if (status == 0) status = MakeList(ctx, 1, true, "identifier", 10);
  return status;
}

}  // namespace

// The error a catch just took is the last one, whoever raised it.
Status LastErrorStruct(InterpreterContext* ctx) { return PushErrorStruct(ctx, true, false); }

Status LastErrorBuiltin(InterpreterContext* ctx) {
  return PushErrorStruct(ctx, IsLastErrorVisible(ctx), ReadsTrustedErrorAside(ctx));
}

// The doors of lasterr and lasterror: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kErrorRecordDoors[] = {
    Door("lasterr", kOpLastErr, 142, 0, CountRange(1, 2),
         DOOR_OPERATION(LastErrBuiltin(ctx, OperationWord(instr, 0)))),
    Door("lasterror", kOpLastError, 143, 0, 1, DOOR_OPERATION(LastErrorBuiltin(ctx))),
};

constinit const OperationDoorSet kErrorRecordDoorSet = DoorSetOf(kErrorRecordDoors);

}  // namespace kx
