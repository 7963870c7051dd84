// The symbol table: entries {length byte, name bytes} packed downward from
// the end of the code area, newest lowest. Linear scans only; a name costs
// its length plus one byte and is never removed.
#include "engine/core/keys.h"

#include <cstring>

#include "engine/core/context.h"
#include "engine/core/sandbox.h"
#include "engine/core/status.h"
#include "engine/core/value_hooks.h"

namespace kx {

namespace {

int MeasureName(const char* name, int length) {
  if (length >= 0) return length;
  return name ? static_cast<int>(std::strlen(name)) : 0;
}

}  // namespace

KeyId LookupKey(InterpreterContext* ctx, const char* name, int length) {
  length = MeasureName(name, length);
  if (length <= 0 || length > 255) return 0;
  const uint8_t* end = CodeAreaEnd(ctx);
  for (int32_t off = ctx->symbolExtent; off < 0;) {
    int entryLength = end[off];
    if (off + 1 + entryLength > 0) break;  // damaged table: stop at its end
    if (entryLength == length && std::memcmp(end + off + 1, name, length) == 0) return off;
    off += 1 + entryLength;
  }
  return 0;
}

Status InternKey(InterpreterContext* ctx, const char* name, int length, int limit, KeyId* key) {
  length = MeasureName(name, length);
  if (length == 0) return kErrNullName;
  if (length > limit || length > 255) return kErrNameTooLong;
  KeyId found = LookupKey(ctx, name, length);
  if (found != 0) {
    if (key) *key = found;
    return kOk;
  }
  int32_t tableBytes = -ctx->symbolExtent;
  if (tableBytes + length + 2 > kSymbolTableMaxBytes + 1) return kErrSymbTableTooLarge;
  // Untrusted code interns within its quota.
  if (!MachineHooks().takeSymbolTableQuota(ctx, length + 1)) return kErrSymbTableTooLarge;
  int64_t freeBytes = int64_t{ctx->codeSize} * 2 - tableBytes - int64_t{ctx->codeEnd} * 2;
  if (freeBytes < length + 1) return kErrCodeOverflow;
  uint8_t* end = CodeAreaEnd(ctx);
  int32_t off = ctx->symbolExtent - (length + 1);
  end[off] = static_cast<uint8_t>(length);
  std::memcpy(end + off + 1, name, length);
  ctx->symbolExtent = off;
  if (key) *key = off;
  return kOk;
}

Status InternErrorStructKeys(InterpreterContext* ctx) {
  static const char* const kErrorStructFields[] = {"message", "identifier"};
  for (const char* name : kErrorStructFields) {
    const Status status = InternKey(ctx, name, -1, kNameLimit, nullptr);
    if (status != 0) return status;
  }
  return kOk;
}

Status KeyName(InterpreterContext* ctx, KeyId key, const char** name, int* length) {
  // Keys arrive from images and extensions: the entry must lie inside the
  // table, its name included.
  if (key >= 0 || key < ctx->symbolExtent) return kErrInvalidKey;
  const uint8_t* end = CodeAreaEnd(ctx);
  int entryLength = end[key];
  if (key + 1 + entryLength > 0) return kErrInvalidKey;
  if (name) *name = reinterpret_cast<const char*>(end + key + 1);
  if (length) *length = entryLength;
  return kOk;
}

KeyId FixedNameKey(const InterpreterContext* ctx, FixedName name) {
  switch (name) {
    case kFixedNameTol: return ctx->keyTol;
    case kFixedNameType: return ctx->keyType;
    case kFixedNameSubs: return ctx->keySubs;
    case kFixedNameId: return ctx->keyId;
  }
  return 0;
}

}  // namespace kx
