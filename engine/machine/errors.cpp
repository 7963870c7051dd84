// Errors: table search, identifiers, template expansion, the current and last
// error slots and the location fields of the context.
//
// An error slot is a variable-heap block: cell 0 the code as a double, then
// the message as 8-bit text ending with a NUL. Slot indices come from the
// context (and from images), so every read checks the block first.
#include "engine/machine/errors.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/machine/builtins.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/traceback.h"

namespace kx {

namespace {

constexpr const char* kErrorTableHook = "+errmsgtable";
constexpr Status kFallbackCode = kErrUnknown;
const ErrorTableRow kFallbackPlainRow = {kFallbackCode, "error", "Error"};
const ErrorTableRow kFallbackTemplateRow = {kFallbackCode, "error", "Error %e"};
constexpr int kNameChars = 32;  // names in frames, fields, functions

// Walks the error tables in search order: the interpreter's own table first
// (when its record is installed), then every other "+errmsgtable" record in
// hook order.
struct ErrorTableCursor {
  bool coreDone = false;
  const BuiltinRecord* record = nullptr;
};

bool CoreErrorTableInstalled(InterpreterContext* ctx) {
  for (const BuiltinRecord* r = FindBuiltinRecord(ctx, kErrorTableHook, nullptr, 0, nullptr);
       r != nullptr; r = FindBuiltinRecord(ctx, kErrorTableHook, r, 0, nullptr)) {
    if (r->handler.errorTable == kInterpreterErrorTable) return true;
  }
  return false;
}

const ErrorTableRow* NextErrorTable(InterpreterContext* ctx, ErrorTableCursor* cursor) {
  if (!cursor->coreDone) {
    cursor->coreDone = true;
    if (CoreErrorTableInstalled(ctx)) return kInterpreterErrorTable;
  }
  for (;;) {
    cursor->record = FindBuiltinRecord(ctx, kErrorTableHook, cursor->record, 0, nullptr);
    if (cursor->record == nullptr) return nullptr;
    const ErrorTableRow* table = cursor->record->handler.errorTable;
    if (table != nullptr && table != kInterpreterErrorTable) return table;
  }
}

int MeasureText(const char* text, int length) {
  if (text == nullptr) return 0;
  return length >= 0 ? length : static_cast<int>(std::strlen(text));
}

// Bounded writer of a NUL-terminated text.
struct TextWriter {
  char* buffer;
  int size;  // bytes, NUL included
  int length = 0;

  void Put(char c) {
    if (length < size - 1) buffer[length++] = c;
  }
  void Put(const char* text, int n) {
    for (int i = 0; i < n; ++i) Put(text[i]);
  }
  void PutText(const char* text) { Put(text, static_cast<int>(std::strlen(text))); }
  void PutQuoted(const char* text, int n) {
    Put('\'');
    Put(text, n);
    Put('\'');
  }
  void PutDecimal(int64_t value) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    Put(digits, n);
  }
  void Finish() {
    if (size > 0) buffer[length < size ? length : size - 1] = '\0';
  }
};

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The details of a template and how each placeholder reads them. Returns
// false when the placeholder's detail is missing (it is dropped).
struct TemplateDetails {
  int32_t variableSlot;
  KeyId fieldKey;
  int32_t integer;
  const char* name;
  int32_t code;
};

bool ExpandPlaceholder(InterpreterContext* ctx, char letter, const TemplateDetails& d,
                       TextWriter* out) {
  switch (letter) {
    case 'v': {
      const char* var = d.variableSlot >= 0 ? VariableNameOfSlot(ctx, d.variableSlot) : nullptr;
      if (var == nullptr) return false;
      out->PutQuoted(var, static_cast<int>(strnlen(var, kNameChars)));
      return true;
    }
    case 'f': {
      const char* field = nullptr;
      int n = 0;
      if (d.fieldKey == 0 || KeyName(ctx, d.fieldKey, &field, &n) != 0) return false;
      out->PutQuoted(field, n);
      return true;
    }
    case 'i':
      if (d.integer < 0) return false;
      out->PutDecimal(d.integer);
      return true;
    case 'c':
      if (d.integer < 0) return false;
      if (d.integer >= 32 && d.integer <= 126) {
        char c = static_cast<char>(d.integer);
        out->PutQuoted(&c, 1);
      } else {
        char hex[16];
        int n = std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(d.integer));
        out->Put(hex, n);
      }
      return true;
    case 'S':
      if (d.name == nullptr || d.integer <= 0) return false;
      out->PutQuoted(d.name, static_cast<int>(strnlen(d.name, static_cast<size_t>(d.integer))));
      return true;
    case 'n': {
      if (d.name == nullptr || !IsIdentifierChar(d.name[0])) return false;
      int n = 0;
      while (n < kNameChars && IsIdentifierChar(d.name[n])) ++n;
      out->PutQuoted(d.name, n);
      return true;
    }
    case 's':
      if (d.name == nullptr) return false;
      out->PutQuoted(d.name, static_cast<int>(std::strlen(d.name)));
      return true;
    case 'e':
      out->PutDecimal(d.code);
      return true;
    default:
      return true;  // an unknown placeholder writes nothing and drops nothing
  }
}

// Data cells of the slot that holds `textBytes` bytes and a NUL; never
// fewer than ((message + location + 11) / 8) + 2 cells in all.
int64_t ErrorSlotCells(int64_t messageLength, int64_t locationLength, int64_t textBytes) {
  int64_t cells = (messageLength + locationLength + 11) / 8 + 2;
  int64_t needed = 1 + (textBytes + 1 + 7) / 8;
  return cells > needed ? cells : needed;
}

void FreeSlotIfAny(InterpreterContext* ctx, int32_t* slot) {
  if (*slot >= 0 && HeapBlockLength(ctx, *slot) >= 0) FreeVarBlock(ctx, *slot);
  *slot = -1;
}

const char* PlainTableMessage(InterpreterContext* ctx, Status code) {
  const ErrorTableRow* row = FindErrorEntry(ctx, code, false);
  return row ? row->message : nullptr;
}

void CopyBounded(const char* text, int n, char* buffer, int size, int* length) {
  TextWriter out{buffer, size};
  if (text) out.Put(text, n);
  out.Finish();
  if (length) *length = out.length;
}

void CopyNameBounded(char* dest, size_t destBytes, const char* name, int n) {
  size_t count = static_cast<size_t>(n) < destBytes - 1 ? static_cast<size_t>(n) : destBytes - 1;
  std::memcpy(dest, name, count);
  dest[count] = '\0';
}

// The identifier interned for an unknown error code. Interned names are
// never removed, so sandboxed code may add only a few new ones (a name that
// is interned already costs nothing); beyond its quota the interning fails
// as it does when the symbol table is full.
Status InternErrorIdentifier(InterpreterContext* ctx, const char* identifier, int length,
                             KeyId* key) {
  if (length <= kErrorIdentifierLimit) {
    const KeyId known = LookupKey(ctx, identifier, length);
    if (known != 0) {
      *key = known;
      return kOk;
    }
  }
  if (!TakeErrorIdentifierQuota(ctx)) return kErrSymbTableTooLarge;
  return InternKey(ctx, identifier, length, kErrorIdentifierLimit, key);
}

}  // namespace

// --- tables and identifiers -----------------------------------------------------

const ErrorTableRow* FindErrorEntry(InterpreterContext* ctx, Status code, bool preferTemplate) {
  if (code == 0) return nullptr;
  ErrorTableCursor cursor;
  bool anyTable = false;
  for (const ErrorTableRow* table = NextErrorTable(ctx, &cursor); table != nullptr;
       table = NextErrorTable(ctx, &cursor)) {
    anyTable = true;
    for (const ErrorTableRow* row = table; row->message != nullptr; ++row) {
      if (row->code != code.code()) continue;
      if (!preferTemplate) return row;
      for (const ErrorTableRow* later = row + 1; later->message != nullptr; ++later) {
        if (later->code == code.code()) return later;
      }
      return row;
    }
  }
  if (anyTable) return nullptr;
  return preferTemplate ? &kFallbackTemplateRow : &kFallbackPlainRow;
}

int32_t ErrorCodeFromIdentifier(InterpreterContext* ctx, const char* identifier, int length) {
  if (identifier == nullptr) return 0;
  const size_t n = static_cast<size_t>(MeasureText(identifier, length));
  ErrorTableCursor cursor;
  for (const ErrorTableRow* table = NextErrorTable(ctx, &cursor); table != nullptr;
       table = NextErrorTable(ctx, &cursor)) {
    for (const ErrorTableRow* row = table; row->message != nullptr; ++row) {
      if (row->identifier == nullptr) continue;
      if (std::strlen(row->identifier) == n && std::memcmp(row->identifier, identifier, n) == 0) {
        return row->code;
      }
    }
  }
  return 0;
}

Status CodeForErrorIdentifier(InterpreterContext* ctx, const char* identifier, int length,
                              Status* code) {
  const int n = MeasureText(identifier, length);
  if (identifier == nullptr || n == 0) {
    *code = kErrUser;
    return kOk;
  }
  int32_t known = ErrorCodeFromIdentifier(ctx, identifier, n);
  if (known != 0) {
    // A table's row: the code of the identifier.
    *code = Status::FromCode(known);
    return kOk;
  }
  KeyId key = 0;
  Status status = InternErrorIdentifier(ctx, identifier, n, &key);
  if (status != 0) return status;
  // An identifier no table knows: its interned key (negative) is the code.
  *code = Status::FromCode(key);
  return kOk;
}

// --- error slots ------------------------------------------------------------------

const char* ErrorSlotText(InterpreterContext* ctx, int32_t slot, int* length) {
  if (slot < 0) return nullptr;
  const int32_t cells = HeapBlockLength(ctx, slot);
  if (cells < 2) return nullptr;
  const char* text = reinterpret_cast<const char*>(ctx->heapBase + slot + 1);
  const size_t n = strnlen(text, static_cast<size_t>(cells - 1) * 8);
  if (length) *length = static_cast<int>(n);
  return text;
}

Status SetCurrentError(InterpreterContext* ctx, Status code, const char* message, int length,
                       bool withLocation) {
  FreeSlotIfAny(ctx, &ctx->currentErrorSlot);
  if (code == 0 && message == nullptr) return kOk;
  if (message == nullptr) {
    message = PlainTableMessage(ctx, code);
    if (message == nullptr) message = "Error";
    length = -1;
  }
  const int m = MeasureText(message, length);
  RecordErrorLocation(ctx, code, 0);

  char location[kErrorLocationBytes] = {};
  int32_t line = 0;
  int l = 0;
  if (withLocation) {
    line = FormatErrorLocation(ctx, location, sizeof location, nullptr, 0);
    if (line > 1) l = static_cast<int>(std::strlen(location));
  }
  const bool appendLocation = withLocation && line > 1;
  char suffix[kErrorLocationBytes + 24];
  TextWriter tail{suffix, sizeof suffix};
  if (appendLocation) {
    tail.PutText(" (");
    tail.PutText(location);
    tail.Put(';');
    tail.PutDecimal(line);
    tail.Put(')');
  }
  tail.Finish();

  const int64_t cells = ErrorSlotCells(m, l, int64_t{m} + tail.length);
  if (cells > INT32_MAX) return kErrVarOverflow;
  int32_t slot = -1;
  Status status = AllocVarBlock(ctx, static_cast<int32_t>(cells), false, &slot);
  if (status != 0) return status;
  double* block = ctx->heapBase + slot;
  block[0] = static_cast<double>(code.code());
  char* text = reinterpret_cast<char*>(block + 1);
  std::memcpy(text, message, static_cast<size_t>(m));
  std::memcpy(text + m, suffix, static_cast<size_t>(tail.length));
  text[m + tail.length] = '\0';
  ctx->currentErrorSlot = slot;
  return kOk;
}

void RetireCurrentError(InterpreterContext* ctx) {
  // An error raised while untrusted code runs does not replace the trusted
  // code's last error: that one waits aside while the untrusted code's
  // errors come and go, and trusted code reads it (lasterr, lasterror).
  const bool untrusted = IsInsideUntrustedCode(ctx);
  if (untrusted && ctx->lastErrorUntrusted == 0) {
    FreeSlotIfAny(ctx, &ctx->trustedLastErrorSlot);
    ctx->trustedLastErrorSlot = ctx->lastErrorSlot;
  } else {
    FreeSlotIfAny(ctx, &ctx->lastErrorSlot);
    if (!untrusted) FreeSlotIfAny(ctx, &ctx->trustedLastErrorSlot);
  }
  ctx->lastErrorSlot = ctx->currentErrorSlot;
  ctx->currentErrorSlot = -1;
  ctx->lastErrorUntrusted = untrusted ? 1 : 0;
  NoteLastErrorOrigin(ctx);
}

void AdoptLastErrorForTrustedCode(InterpreterContext* ctx) {
  if (ctx->lastErrorUntrusted == 0) return;
  FreeSlotIfAny(ctx, &ctx->trustedLastErrorSlot);
  ctx->lastErrorUntrusted = 0;
  NoteLastErrorOrigin(ctx);
}

// --- raising ------------------------------------------------------------------------

int ExpandErrorTemplate(InterpreterContext* ctx, const char* templ, int32_t code,
                        int32_t variableSlot, KeyId fieldKey, int32_t integer, const char* name,
                        char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  TextWriter out{buffer, size};
  if (templ == nullptr) {
    out.PutText("Error ");
    out.PutDecimal(code);
    out.Finish();
    return out.length;
  }
  const TemplateDetails details{variableSlot, fieldKey, integer, name, code};
  for (int i = 0; templ[i] != '\0';) {
    const char c = templ[i];
    if (c != '%' || !IsAsciiLetter(templ[i + 1])) {
      out.Put(c);
      ++i;
      continue;
    }
    const char letter = templ[i + 1];
    i += 2;
    if (ExpandPlaceholder(ctx, letter, details, &out)) continue;
    // A missing "(%i)" takes its parentheses with it.
    if (letter == 'i' && i >= 3 && templ[i - 3] == '(' && templ[i] == ')' && out.length > 0 &&
        out.buffer[out.length - 1] == '(') {
      --out.length;
      ++i;
    }
    if (letter != 'c' && templ[i] == ' ') ++i;
  }
  out.Finish();
  return out.length;
}

Status RaiseErrorFromTemplate(InterpreterContext* ctx, Status code, int32_t variableSlot,
                              KeyId fieldKey, int32_t integer, const char* name) {
  // Inside a hidden implementation no names from its inside may show.
  const bool plain = IsInHiddenFunction(ctx);
  const ErrorTableRow* row = FindErrorEntry(ctx, code, !plain);
  // Scratch text in the half of the free data space farther from the top.
  const int64_t freeCells = int64_t{ctx->dataCapacity} - ctx->dataTop;
  char* scratch = reinterpret_cast<char*>(ctx->dataBase + ctx->dataTop + freeCells / 2);
  const int64_t scratchBytes = (freeCells - freeCells / 2) * 8;
  const int size = scratchBytes > INT32_MAX ? INT32_MAX : static_cast<int>(scratchBytes);
  int n = ExpandErrorTemplate(ctx, row ? row->message : nullptr, code.code(), variableSlot,
                              fieldKey, integer, name, scratch, size);
  // Without a slot the error keeps its table message.
  (void)SetCurrentError(ctx, code, size > 0 ? scratch : "", n, false);
  return code;
}

Status RaiseErrorWithIdentifier(InterpreterContext* ctx, const char* identifier,
                                int identifierLength, const char* message, int messageLength) {
  Status code = kErrUser;
  Status status = CodeForErrorIdentifier(ctx, identifier, identifierLength, &code);
  if (status != 0) return status;
  const int m = MeasureText(message, messageLength);
  // Without a slot the error keeps its code and takes its table message.
  if (message != nullptr && m > 0) (void)SetCurrentError(ctx, code, message, m, false);
  return code;  // a name, or a user identifier's key (negative)
}

Status PushErrorIdentifier(InterpreterContext* ctx, Status code) {
  const char* id = nullptr;
  int n = 0;
  if (code.code() > 0) {
    const ErrorTableRow* row = FindErrorEntry(ctx, code, false);
    if (row != nullptr && row->identifier != nullptr) {
      id = row->identifier;
      n = static_cast<int>(std::strlen(id));
    }
  } else if (code.code() < 0) {
    if (KeyName(ctx, code.code(), &id, &n) != 0) {
      id = nullptr;
      n = 0;
    }
  }
  return PushStringFromBytes(ctx, n, id ? id : "");
}

void CopyErrorMessage(InterpreterContext* ctx, Status code, char* buffer, int size, bool retire,
                      int* length) {
  const char* text = nullptr;
  int n = 0;
  if (retire) {
    if (code != 0 && ctx->currentErrorSlot >= 0) {
      // A current slot is the message of this very error, whatever its code.
      RetireCurrentError(ctx);
      text = ErrorSlotText(ctx, ctx->lastErrorSlot, &n);
    } else if (code == kErrUser || code.code() < 0) {
      text = ErrorSlotText(ctx, ctx->lastErrorSlot, &n);
      if (text == nullptr) text = PlainTableMessage(ctx, code);
    } else if (code.code() > 0) {
      text = PlainTableMessage(ctx, code);
    }
  } else {
    text = ErrorSlotText(ctx, ctx->lastErrorSlot, &n);
    if (text == nullptr) text = PlainTableMessage(ctx, code);
  }
  if (text != nullptr && n == 0) n = static_cast<int>(std::strlen(text));
  CopyBounded(text, n, buffer, size, length);
}

void CopyMessageOfCode(InterpreterContext* ctx, Status code, char* buffer, int size, int* length) {
  const char* text = nullptr;
  int n = 0;
  for (const int32_t slot : {ctx->currentErrorSlot, ctx->lastErrorSlot}) {
    if (slot < 0 || HeapBlockLength(ctx, slot) < 2) continue;
    if (ctx->heapBase[slot] != static_cast<double>(code.code())) continue;  // another error's text
    text = ErrorSlotText(ctx, slot, &n);
    if (text != nullptr) break;
  }
  if (text == nullptr && code != 0) text = PlainTableMessage(ctx, code);
  if (text != nullptr && n == 0) n = static_cast<int>(std::strlen(text));
  CopyBounded(text, n, buffer, size, length);
}

// --- location ------------------------------------------------------------------------

void RecordErrorLocation(InterpreterContext* ctx, Status code, int32_t line) {
  int32_t frame = ctx->frameIndex;
  auto skipAnonymous = [ctx](int32_t f) {
    while (f >= 0 && FrameAt(ctx, f)->function == -1) {
      int32_t caller = CallerFrameIndex(ctx, f);
      if (caller < 0) break;
      f = caller;
    }
    return f;
  };
  frame = skipAnonymous(frame);
  if (ctx->errorFlag && frame >= 0) {
    if (ctx->errorName[0] == '\0' && code != kCtlHalted) {
      const int32_t function = FrameAt(ctx, frame)->function;
      const char* name = "";
      int n = 0;
      if (function == -2) {
        name = "(inline)";
        n = 8;
      } else if (function >= 0 && FunctionEntryName(ctx, function, &name, &n) != 0) {
        n = 0;
      }
      CopyNameBounded(ctx->errorName, kNameChars + 1, name, n);
    }
    int32_t caller = CallerFrameIndex(ctx, frame);
    if (caller >= 0) frame = skipAnonymous(caller);
  }
  ctx->errorCode = code;
  ctx->errorFunction = frame >= 0 ? FrameAt(ctx, frame)->function : -1;
  if (line > 0) {
    ctx->errorLine = line;
  } else {
    ctx->errorLine = frame >= 0 ? FrameAt(ctx, frame)->line : -1;
  }
}

void ClearErrorLocation(InterpreterContext* ctx) {
  ctx->errorCode = kOk;
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  ctx->errorName[0] = '\0';
}

}  // namespace kx
