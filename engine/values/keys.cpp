// The symbol table: entries {length byte, name bytes} packed downward from
// the end of the code area, newest lowest; a name costs its length plus one
// byte and is never removed. A table of more than a few names is looked up
// through an index of its names (a hash of the name to its KeyId) kept
// outside the block, in memory of the thread that built it, and never
// stored: the context names it by a serial, unique in the process, that
// changes whenever the index does, and the index holds the extent it
// covers. A table that grew since is indexed on from there; one that
// shrank or was replaced (an image read, a snapshot put back) finds no
// index of its serial and extent, and a new one is built.
#include "engine/values/keys.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "engine/machine_tables/context_record.h"
#include "engine/status/status.h"
#include "engine/values/value_hooks.h"

namespace kx {

namespace {

int MeasureName(const char* name, int length) {
  if (length >= 0) return length;
  return name ? static_cast<int>(std::strlen(name)) : 0;
}

// --- the index of names ------------------------------------------------------------

// Tables of fewer bytes are scanned: their scans are short.
constexpr int32_t kKeyIndexMinBytes = 96;
// Indexes this thread keeps; the oldest goes when a new one needs room.
constexpr int kKeyIndexesPerThread = 4;

// Open addressing: each slot holds a KeyId, 0 when empty; at most half the
// slots are used.
struct KeyIndex {
  int64_t serial = 0;
  int32_t extent = 0;  // the symbol-table extent it covers
  int32_t names = 0;
  uint32_t mask = 0;
  std::unique_ptr<KeyId[]> slots;
};

struct ThreadKeyIndexes {
  KeyIndex indexes[kKeyIndexesPerThread];
  int next = 0;
};

thread_local ThreadKeyIndexes tKeyIndexes;

// The last name the index found, with the table state it was found in: the
// serial and extent the index itself is trusted by (why per thread and
// when it goes stale: docs/design-values.md, "What a thread remembers of
// its last look-ups").
struct LastFoundKey {
  const InterpreterContext* ctx = nullptr;
  int64_t serial = 0;
  int32_t extent = 0;
  KeyId key = 0;
};

thread_local LastFoundKey tLastFoundKey;
std::atomic<int64_t> gNextKeyIndexSerial{1};

uint32_t HashName(const uint8_t* name, int length) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (int i = 0; i < length; ++i) h = (h ^ name[i]) * 16777619u;
  return h;
}

bool SameName(const uint8_t* end, KeyId key, const uint8_t* name, int length) {
  return end[key] == length && std::memcmp(end + key + 1, name, static_cast<size_t>(length)) == 0;
}

// The slot of name in the index: the one holding its KeyId, or the empty
// one where it would go.
KeyId* NameSlot(const KeyIndex& index, const uint8_t* end, const uint8_t* name, int length) {
  uint32_t at = HashName(name, length) & index.mask;
  for (;;) {
    KeyId* slot = &index.slots[at];
    if (*slot == 0 || SameName(end, *slot, name, length)) return slot;
    at = (at + 1) & index.mask;
  }
}

// Makes room for `names` names, rehashing what the index holds; false when
// no memory could be had.
bool ReserveNames(KeyIndex* index, const uint8_t* end, int32_t names) {
  const uint64_t wanted = uint64_t{static_cast<uint32_t>(names)} * 2 + 1;
  if (index->slots != nullptr && wanted <= uint64_t{index->mask} + 1) return true;
  uint32_t capacity = 64;
  while (capacity < wanted) capacity *= 2;
  std::unique_ptr<KeyId[]> old = std::move(index->slots);
  const uint32_t oldCapacity = old != nullptr ? index->mask + 1 : 0;
  index->slots.reset(new (std::nothrow) KeyId[capacity]());
  if (index->slots == nullptr) return false;
  index->mask = capacity - 1;
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[i] != 0) *NameSlot(*index, end, end + old[i] + 1, end[old[i]]) = old[i];
  }
  return true;
}

// Adds the entries from `from` (the newest) up to `to` of the table, the
// newest name winning over an older one of the same bytes, as a scan from
// the newest finds it. False when an entry runs past `to` or past the
// table's end (a damaged table: the scan stops there too) or memory ran out.
bool IndexEntries(KeyIndex* index, const uint8_t* end, int32_t from, int32_t to) {
  int32_t entries = 0;
  for (int32_t off = from; off < to; ++entries) {
    off += 1 + end[off];
    if (off > to) return false;
  }
  if (!ReserveNames(index, end, index->names + entries)) return false;
  for (int32_t off = from; off < to; off += 1 + end[off]) {
    KeyId* slot = NameSlot(*index, end, end + off + 1, end[off]);
    if (*slot == 0) {
      *slot = off;
      ++index->names;
    } else if (off < *slot) {
      *slot = off;
    }
  }
  return true;
}

// The stretch of the table a scan reads: up to the first entry that runs
// past the table's end.
int32_t ScannedExtentEnd(const uint8_t* end, int32_t extent) {
  int32_t off = extent;
  while (off < 0 && off + 1 + end[off] <= 0) off += 1 + end[off];
  return off < 0 ? off : 0;
}

// The index of the context's table, brought up to its extent; null when
// none could be made (the table is scanned then).
const KeyIndex* CurrentKeyIndex(InterpreterContext* ctx) {
  const uint8_t* end = CodeAreaEnd(ctx);
  KeyIndex* index = nullptr;
  for (KeyIndex& k : tKeyIndexes.indexes) {
    if (ctx->keyIndexSerial != 0 && k.serial == ctx->keyIndexSerial) index = &k;
  }
  if (index != nullptr && index->extent == ctx->symbolExtent) return index;
  // Newer entries lie below the extent covered: only they are added.
  if (index == nullptr || index->extent < ctx->symbolExtent ||
      !IndexEntries(index, end, ctx->symbolExtent, index->extent)) {
    index = &tKeyIndexes.indexes[tKeyIndexes.next];
    tKeyIndexes.next = (tKeyIndexes.next + 1) % kKeyIndexesPerThread;
    index->serial = 0;
    index->names = 0;
    if (index->slots != nullptr) {
      std::memset(index->slots.get(), 0, (size_t{index->mask} + 1) * sizeof(KeyId));
    }
    ctx->keyIndexSerial = 0;
    const int32_t scanned = ScannedExtentEnd(end, ctx->symbolExtent);
    if (!IndexEntries(index, end, ctx->symbolExtent, scanned)) return nullptr;
  }
  index->extent = ctx->symbolExtent;
  index->serial = gNextKeyIndexSerial.fetch_add(1, std::memory_order_relaxed);
  ctx->keyIndexSerial = index->serial;
  return index;
}

KeyId ScanForKey(InterpreterContext* ctx, const char* name, int length) {
  const uint8_t* end = CodeAreaEnd(ctx);
  for (int32_t off = ctx->symbolExtent; off < 0;) {
    int entryLength = end[off];
    if (off + 1 + entryLength > 0) break;  // damaged table: stop at its end
    if (entryLength == length && std::memcmp(end + off + 1, name, length) == 0) return off;
    off += 1 + entryLength;
  }
  return 0;
}

}  // namespace

KeyId LookupKey(InterpreterContext* ctx, const char* name, int length) {
  length = MeasureName(name, length);
  if (length <= 0 || length > 255) return 0;
  if (-ctx->symbolExtent < kKeyIndexMinBytes) return ScanForKey(ctx, name, length);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
  // The same name asked again of an unchanged table (dynamic field reads
  // and writes, isfield) is answered as the index answered it.
  LastFoundKey& last = tLastFoundKey;
  if (last.key != 0 && last.ctx == ctx && last.serial == ctx->keyIndexSerial &&
      last.extent == ctx->symbolExtent && SameName(CodeAreaEnd(ctx), last.key, bytes, length)) {
    return last.key;
  }
  const KeyIndex* index = CurrentKeyIndex(ctx);
  if (index == nullptr) return ScanForKey(ctx, name, length);
  const KeyId key = *NameSlot(*index, CodeAreaEnd(ctx), bytes, length);
  last = LastFoundKey{ctx, ctx->keyIndexSerial, ctx->symbolExtent, key};
  return key;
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
