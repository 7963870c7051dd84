// Installed builtin libraries: the list at the bottom of the data-stack area,
// the copied records and the named data blocks that follow it, numbering and
// lookup of records, class ids, the group rule and hook calls.
//
// Layout below the first data cell (sizes from LibraryListCells,
// CopiedRecordCells and the named-block cell count, context.h):
//   library list | copied records | named blocks | data stack ...
// Growing any part moves everything above it up, the data stack included,
// and lowers the data-stack capacity by the same number of cells.
#include "engine/machine/builtins.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/machine_tables/bytecode.h"
#include "engine/machine/context.h"
#include "engine/values/heap.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

// Builtin numbers travel in 16-bit opcode words as kFirstBuiltinOpcode + number.
constexpr int32_t kMaxInstalledBuiltins = 65535 - kFirstBuiltinOpcode + 1;

// Named data block: 4 cells of zero-padded name, 1 cell whose first 32 bits
// hold the payload size in cells, then the payload.
constexpr int32_t kNamedBlockHeaderCells = 5;

double* BottomAreaStart(InterpreterContext* ctx) {
  return ctx->dataBase - BottomAreaCells(ctx);
}

int32_t CellsFor(int64_t count, size_t itemBytes) {
  return static_cast<int32_t>((count * static_cast<int64_t>(itemBytes) + 7) / 8);
}

// Points the three bottom-area pointers at their parts (null when empty).
void SetBottomAreaPointers(InterpreterContext* ctx) {
  double* start = BottomAreaStart(ctx);
  double* copied = start + LibraryListCells(ctx);
  double* named = copied + CopiedRecordCells(ctx);
  ctx->libraries = ctx->libraryCount > 0 ? reinterpret_cast<BuiltinLibrary*>(start) : nullptr;
  ctx->copiedRecords =
      ctx->copiedRecordCount > 0 ? reinterpret_cast<BuiltinRecord*>(copied) : nullptr;
  ctx->namedBlocks = ctx->namedBlockCells > 0 ? named : nullptr;
}

bool HasRoomBelowDataStack(const InterpreterContext* ctx, int64_t cells) {
  return int64_t{ctx->dataCapacity} - ctx->dataTop - kBottomAreaReserveCells >= cells;
}

// Moves the used data-stack cells up by `cells` and lowers the capacity.
void ShiftDataStackUp(InterpreterContext* ctx, int32_t cells) {
  std::memmove(ctx->dataBase + cells, ctx->dataBase, static_cast<size_t>(ctx->dataTop) * 8);
  ctx->dataBase += cells;
  ctx->dataCapacity -= cells;
}

bool TableIsInstalled(const InterpreterContext* ctx, const BuiltinRecord* table) {
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    if (ctx->libraries[i].records == table) return true;
  }
  return false;
}

// Records before the terminator; -1 for a kind out of range or a table too
// long to be numbered.
int32_t CountTableRecords(const BuiltinRecord* table, int32_t limit) {
  int32_t n = 0;
  for (const BuiltinRecord* r = table; r->name[0] != '\0'; ++r) {
    if (r->kind < -kMaxBuiltinKind || r->kind > kMaxBuiltinKind) return -1;
    if (++n > limit) return -1;
  }
  return n;
}

bool IsGroupMarker(const BuiltinRecord* r) { return r->name[0] == '!' || r->name[0] == '@'; }

const char* NamedBlockName(const double* header) { return reinterpret_cast<const char*>(header); }

int32_t NamedBlockPayloadCells(const double* header) { return LoadI32(header + 4); }

bool NameEqualsBounded(const char* stored, const char* name) {
  return std::strncmp(stored, name, kBuiltinNameBytes) == 0;
}

// --- record classes ------------------------------------------------------------

// The class sets: the classes of a table's records, one byte a record, as
// an installation read them. A library entry names its set by number
// (1..kMaxClassSets; 0 is none). Sets are shared by every installation
// of records of the same classes and kept for the process: a program
// installs a handful of distinct tables, whatever number of contexts it
// makes. Entries are written once, under the lock, before any library
// names them; calls read them without it.
constexpr int32_t kMaxClassSets = 65535;
constinit std::atomic<const RecordClass*> gClassSets[kMaxClassSets + 1];

struct ClassSetStore {
  std::mutex lock;
  std::vector<std::unique_ptr<RecordClass[]>> sets;  // set k + 1 at index k
  std::vector<int32_t> lengths;
};

ClassSetStore& ClassSets() {
  static ClassSetStore store;
  return store;
}

// The classes of the table's first n records: the name class, the
// generic-function hooks and the group rule (the last group marker
// before a record decides).
std::vector<RecordClass> ClassifyTable(const BuiltinRecord* table, int32_t n) {
  std::vector<RecordClass> classes(static_cast<size_t>(n));
  bool allowed = false;
  for (int32_t k = 0; k < n; ++k) {
    const BuiltinRecord* r = table + k;
    RecordClass cls = static_cast<RecordClass>(ClassifyBuiltinName(r));
    if (BuiltinNameEquals(r, "+genericFun") || BuiltinNameEquals(r, "+genericFun0")) {
      cls |= kRecordGenericHook;
    }
    if (allowed) cls |= kRecordAllowedRestricted;
    if (IsGroupMarker(r)) allowed = r->name[0] == '!';
    classes[static_cast<size_t>(k)] = cls;
  }
  return classes;
}

// The number of the set holding these classes, made when none does yet;
// 0 when every number is taken.
uint16_t InternClassSet(const std::vector<RecordClass>& classes) {
  ClassSetStore& store = ClassSets();
  std::lock_guard<std::mutex> hold(store.lock);
  const int32_t n = static_cast<int32_t>(classes.size());
  for (size_t k = 0; k < store.sets.size(); ++k) {
    if (store.lengths[k] == n &&
        std::memcmp(store.sets[k].get(), classes.data(), classes.size()) == 0) {
      return static_cast<uint16_t>(k + 1);
    }
  }
  if (store.sets.size() >= static_cast<size_t>(kMaxClassSets)) return 0;
  auto set = std::make_unique<RecordClass[]>(classes.size());
  std::memcpy(set.get(), classes.data(), classes.size());
  const size_t number = store.sets.size() + 1;
  gClassSets[number].store(set.get(), std::memory_order_release);
  store.sets.push_back(std::move(set));
  store.lengths.push_back(n);
  return static_cast<uint16_t>(number);
}

// --- library layouts -------------------------------------------------------------

// The numbering of the builtins of a library list, which depends on the
// record counts of its libraries alone (newest first): for each builtin
// number its library's position in the list, and each library's first
// number. A context names the layout of its list by number
// (libraryLayout, 1..kMaxLibraryLayouts; 0 is none), set by the
// installation that makes the list; layouts are shared by every list of the
// same counts and kept for the process, written once under the lock
// before a context names them and read without it.
struct LibraryLayout {
  int32_t libraryCount = 0;
  int32_t total = 0;
  std::unique_ptr<uint16_t[]> libraryOf;   // by builtin number
  std::unique_ptr<int32_t[]> firstNumber;  // by list position
};

constexpr int32_t kMaxLibraryLayouts = 4095;
constinit std::atomic<const LibraryLayout*> gLibraryLayouts[kMaxLibraryLayouts + 1];

struct LibraryLayoutStore {
  std::mutex lock;
  std::map<std::vector<int32_t>, uint16_t> numbers;
  std::vector<std::unique_ptr<LibraryLayout>> layouts;
};

LibraryLayoutStore& LibraryLayouts() {
  static LibraryLayoutStore store;
  return store;
}

std::unique_ptr<LibraryLayout> MakeLibraryLayout(const std::vector<int32_t>& counts) {
  auto layout = std::make_unique<LibraryLayout>();
  layout->libraryCount = static_cast<int32_t>(counts.size());
  for (int32_t count : counts) layout->total += count;
  layout->libraryOf = std::make_unique<uint16_t[]>(static_cast<size_t>(layout->total));
  layout->firstNumber = std::make_unique<int32_t[]>(counts.size());
  int32_t number = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    layout->firstNumber[i] = number;
    for (int32_t k = 0; k < counts[i]; ++k) layout->libraryOf[number++] = static_cast<uint16_t>(i);
  }
  return layout;
}

// The number of the layout of the context's list, made when none has it
// yet; 0 when every number is taken.
uint16_t InternLibraryLayout(const InterpreterContext* ctx) {
  std::vector<int32_t> counts(static_cast<size_t>(ctx->libraryCount));
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    counts[static_cast<size_t>(i)] = ctx->libraries[i].count;
  }
  LibraryLayoutStore& store = LibraryLayouts();
  std::lock_guard<std::mutex> hold(store.lock);
  const auto known = store.numbers.find(counts);
  if (known != store.numbers.end()) return known->second;
  if (store.layouts.size() >= static_cast<size_t>(kMaxLibraryLayouts)) return 0;
  const auto number = static_cast<uint16_t>(store.layouts.size() + 1);
  store.layouts.push_back(MakeLibraryLayout(counts));
  gLibraryLayouts[number].store(store.layouts.back().get(), std::memory_order_release);
  store.numbers.emplace(std::move(counts), number);
  return number;
}

}  // namespace

// --- record helpers ----------------------------------------------------------

int BuiltinNameLength(const BuiltinRecord* record) {
  const void* nul = std::memchr(record->name, '\0', kBuiltinNameBytes);
  return nul ? static_cast<int>(static_cast<const char*>(nul) - record->name) : kBuiltinNameBytes;
}

bool BuiltinNameEquals(const BuiltinRecord* record, const char* name) {
  // The first bytes settle nearly every comparison of the scans over all
  // records (hooks are looked up at every stream write).
  return name != nullptr && record->name[0] == name[0] && NameEqualsBounded(record->name, name);
}

BuiltinNameClass ClassifyBuiltinName(const BuiltinRecord* record) {
  char c = record->name[0];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '?') {
    return kNameCallable;
  }
  switch (c) {
    case '!': return kNameTrustedGroup;
    case '@': return kNameUntrustedGroup;
    case '=': return kNameFeature;
    case '^': return kNameClass;
    case '+': return kNameHook;
    default: return kNameOther;
  }
}

void* BuiltinUserData(const InterpreterContext* ctx, const BuiltinRecord* record) {
  return record->userData != nullptr ? record->userData : ctx->defaultUserData;
}

ClassId BuiltinClassId(int32_t libraryIndex, int32_t kind) {
  int32_t magnitude = kind < 0 ? -kind : kind;
  return kFirstClassId + kClassIdsPerLibrary * libraryIndex + magnitude;
}

ClassId RunningBuiltinClass(const InterpreterContext* ctx) { return ctx->currentClass; }

// --- installation --------------------------------------------------------------

Status InstallBuiltinLibrary(InterpreterContext* ctx, const BuiltinRecord* table) {
  if (table == nullptr || table->name[0] == '\0') return kOk;
  if (TableIsInstalled(ctx, table)) return kErrInit;
  // The main state's saved stack registers would go stale if the data stack
  // moved while another execution state runs.
  if (ctx->runningState != 0) return kErrInit;
  const int32_t installed = InstalledBuiltinCount(ctx);
  const int32_t n = CountTableRecords(table, kMaxInstalledBuiltins - installed);
  if (n < 0) return kErrInit;
  const uint16_t classSet = InternClassSet(ClassifyTable(table, n));
  if (classSet == 0) return kErrInit;

  const bool copy = ctx->copyRecords != 0;
  const int32_t listGrowth = CellsFor(ctx->libraryCount + 1, sizeof(BuiltinLibrary)) -
                             CellsFor(ctx->libraryCount, sizeof(BuiltinLibrary));
  const int32_t copyGrowth =
      copy ? CellsFor(int64_t{ctx->copiedRecordCount} + n + 1, sizeof(BuiltinRecord)) -
                 CellsFor(ctx->copiedRecordCount, sizeof(BuiltinRecord))
           : 0;
  const int32_t cells = listGrowth + copyGrowth;
  if (!HasRoomBelowDataStack(ctx, cells)) return kErrDataOverflow;

  // Old places of the parts, then move them up, highest first.
  double* start = BottomAreaStart(ctx);
  double* oldCopied = start + LibraryListCells(ctx);
  const int64_t copiedCells = CopiedRecordCells(ctx);
  double* oldNamed = oldCopied + copiedCells;
  ShiftDataStackUp(ctx, cells);
  std::memmove(oldNamed + cells, oldNamed, static_cast<size_t>(ctx->namedBlockCells) * 8);
  double* newCopied = oldCopied + listGrowth;
  std::memmove(newCopied, oldCopied, static_cast<size_t>(copiedCells) * 8);

  BuiltinLibrary* list = reinterpret_cast<BuiltinLibrary*>(start);
  const ptrdiff_t copiedShift = listGrowth * 8;
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    if (list[i].copied) {
      list[i].records = reinterpret_cast<BuiltinRecord*>(
          reinterpret_cast<uint8_t*>(list[i].records) + copiedShift);
    }
  }

  BuiltinRecord* records = const_cast<BuiltinRecord*>(table);
  if (copy) {
    BuiltinRecord* dest = reinterpret_cast<BuiltinRecord*>(newCopied) + ctx->copiedRecordCount;
    std::memcpy(static_cast<void*>(dest), table,
                sizeof(BuiltinRecord) * (static_cast<size_t>(n) + 1));
    records = dest;
    ctx->copiedRecordCount += n + 1;
  }

  std::memmove(static_cast<void*>(list + 1), list, sizeof(BuiltinLibrary) * ctx->libraryCount);
  BuiltinLibrary entry{};
  entry.records = records;
  entry.count = n;
  entry.trusted = 0;
  entry.copied = copy ? 1 : 0;
  entry.classSet = classSet;
  list[0] = entry;
  ctx->libraryCount += 1;
  SetBottomAreaPointers(ctx);
  ctx->libraryLayout = InternLibraryLayout(ctx);
  // Names may now find the new records first.
  NoteFunctionTableChange(ctx);
  return kOk;
}

Status MarkHostLibraryTrusted(InterpreterContext* ctx) {
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    BuiltinLibrary& lib = ctx->libraries[i];
    for (int32_t k = 0; k < lib.count; ++k) {
      const BuiltinRecord* r = lib.records + k;
      if (BuiltinNameEquals(r, "!Kestrix")) lib.trusted = 1;
      if (BuiltinNameEquals(r, "@Kestrix")) return kErrSecViolation;
    }
  }
  return kOk;
}

// --- numbering and lookup ------------------------------------------------------

int32_t InstalledBuiltinCount(const InterpreterContext* ctx) {
  int32_t total = 0;
  for (int32_t i = 0; i < ctx->libraryCount; ++i) total += ctx->libraries[i].count;
  return total;
}

RecordClass InstalledRecordClass(const InterpreterContext* ctx, int32_t libraryIndex,
                                 int32_t recordIndex) {
  const uint16_t set = ctx->libraries[libraryIndex].classSet;
  return gClassSets[set].load(std::memory_order_acquire)[recordIndex];
}

bool LocateBuiltin(const InterpreterContext* ctx, int32_t number, int32_t* libraryIndex,
                   int32_t* recordIndex) {
  if (number < 0) return false;
  // The layout answers at once for the list it was made from; a list
  // without one is walked.
  if (ctx->libraryLayout != 0) {
    const LibraryLayout* layout =
        gLibraryLayouts[ctx->libraryLayout].load(std::memory_order_acquire);
    if (layout != nullptr && layout->libraryCount == ctx->libraryCount) {
      if (number >= layout->total) return false;
      const int32_t library = layout->libraryOf[number];
      if (libraryIndex) *libraryIndex = library;
      if (recordIndex) *recordIndex = number - layout->firstNumber[library];
      return true;
    }
  }
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    const int32_t count = ctx->libraries[i].count;
    if (number < count) {
      if (libraryIndex) *libraryIndex = i;
      if (recordIndex) *recordIndex = number;
      return true;
    }
    number -= count;
  }
  return false;
}

const BuiltinRecord* BuiltinRecordByNumber(InterpreterContext* ctx, int32_t number) {
  int32_t lib = 0;
  int32_t index = 0;
  if (!LocateBuiltin(ctx, number, &lib, &index)) return nullptr;
  return ctx->libraries[lib].records + index;
}

const BuiltinRecord* FindBuiltinRecord(InterpreterContext* ctx, const char* name,
                                       const BuiltinRecord* after, ClassId classFilter,
                                       int32_t* number) {
  if (name == nullptr) return nullptr;
  bool passedAfter = after == nullptr;
  int32_t counted = 0;
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    const BuiltinLibrary& lib = ctx->libraries[i];
    for (int32_t k = 0; k < lib.count; ++k, ++counted) {
      const BuiltinRecord* r = lib.records + k;
      if (!BuiltinNameEquals(r, name)) continue;
      if (classFilter != 0) {
        ClassId id = BuiltinClassId(i, r->kind);
        if (id != classFilter && id != -classFilter) continue;
      }
      if (!passedAfter) {
        if (r == after) passedAfter = true;
        continue;
      }
      if (number) *number = counted;
      return r;
    }
  }
  return nullptr;
}

const BuiltinRecord* FindNativeMethod(InterpreterContext* ctx, ClassId classId, const char* name,
                                      int nargin, int nargout, int32_t* number) {
  if (classId < kFirstClassId) return nullptr;
  auto admits = [](int n, int minimum, int maximum) {
    return n >= minimum && (maximum >= kUnboundedArgs || n <= maximum);
  };
  for (const BuiltinRecord* r = FindBuiltinRecord(ctx, name, nullptr, classId, number);
       r != nullptr; r = FindBuiltinRecord(ctx, name, r, classId, number)) {
    if (r->kind <= 0 || !admits(nargin, r->minIn, r->maxIn)) continue;
    if (nargout < 0 || admits(nargout, r->minOut, r->maxOut)) return r;
  }
  return nullptr;
}

bool IsBuiltinAllowedInRestrictedFrame(const InterpreterContext* ctx, int32_t number) {
  int32_t lib = 0;
  int32_t index = 0;
  if (!LocateBuiltin(ctx, number, &lib, &index)) return false;
  return (InstalledRecordClass(ctx, lib, index) & kRecordAllowedRestricted) != 0;
}

const char* GetNativeClassName(const InterpreterContext* ctx, ClassId classId, int* length) {
  if (classId < kFirstClassId) return nullptr;
  const int32_t lib = (classId - kFirstClassId) / kClassIdsPerLibrary;
  const int32_t k = (classId - kFirstClassId) % kClassIdsPerLibrary;
  // Kind 0 marks plain functions, never a class.
  if (k == 0 || lib >= ctx->libraryCount) return nullptr;
  const BuiltinLibrary& library = ctx->libraries[lib];
  for (int32_t i = 0; i < library.count; ++i) {
    const BuiltinRecord* r = library.records + i;
    if (r->kind != k && r->kind != -k) continue;
    int n = BuiltinNameLength(r);
    const char* name = r->name;
    if (n > 0 && name[0] == '^') {
      ++name;
      --n;
    }
    if (length) *length = n;
    return name;
  }
  return nullptr;
}

// --- hooks -----------------------------------------------------------------------

Status CallHookByName(InterpreterContext* ctx, const char* name, int32_t kind, void* argument) {
  for (const BuiltinRecord* r = FindBuiltinRecord(ctx, name, nullptr, 0, nullptr); r != nullptr;
       r = FindBuiltinRecord(ctx, name, r, 0, nullptr)) {
    if (r->kind == kind && r->handler.hook != nullptr) {
      // Hooks answer a status as an int (extensions register them too): a
      // code that arrives as a number.
      return Status::FromCode(r->handler.hook(ctx, argument, BuiltinUserData(ctx, r)));
    }
  }
  return kErrUnknownFun;
}

void RunAbortHooks(InterpreterContext* ctx) {
  // Walk by position, not by record pointer: a hook may install a library,
  // which shifts the list. Library i of the walk stays the same library
  // because new ones are inserted first; adjust the index for them.
  int32_t count = ctx->libraryCount;
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    for (int32_t k = 0; k < ctx->libraries[i].count; ++k) {
      const BuiltinRecord* r = ctx->libraries[i].records + k;
      if (!BuiltinNameEquals(r, "+onabort") || r->handler.hook == nullptr) continue;
      r->handler.hook(ctx, nullptr, BuiltinUserData(ctx, r));
      if (ctx->libraryCount != count) {
        i += ctx->libraryCount - count;
        count = ctx->libraryCount;
      }
    }
  }
}

// --- named data blocks -------------------------------------------------------------

Status GetNamedDataBlock(InterpreterContext* ctx, const char* name, int32_t byteCount,
                         void** payload) {
  if (name == nullptr) return kErrBadArg;
  double* area = BottomAreaStart(ctx) + LibraryListCells(ctx) + CopiedRecordCells(ctx);
  const int32_t used = ctx->namedBlockCells;
  for (int32_t pos = 0; pos + kNamedBlockHeaderCells <= used;) {
    double* header = area + pos;
    const int32_t size = NamedBlockPayloadCells(header);
    if (size < 0 || size > used - pos - kNamedBlockHeaderCells) break;  // damaged chain
    if (NameEqualsBounded(NamedBlockName(header), name)) {
      if (payload) *payload = header + kNamedBlockHeaderCells;
      return kOk;
    }
    pos += kNamedBlockHeaderCells + size;
  }

  if (byteCount < 0) return kErrBadArg;
  const int32_t d = static_cast<int32_t>((int64_t{byteCount} + 7) / 8);
  const int32_t cells = d + kNamedBlockHeaderCells;
  if (!HasRoomBelowDataStack(ctx, cells)) return kErrInit;

  double* header = area + used;
  ShiftDataStackUp(ctx, cells);
  std::memset(header, 0, static_cast<size_t>(cells) * 8);
  std::strncpy(reinterpret_cast<char*>(header), name, kBuiltinNameBytes);
  StoreI32(header + 4, d);
  ctx->namedBlockCells += cells;
  SetBottomAreaPointers(ctx);
  if (payload) *payload = header + kNamedBlockHeaderCells;
  return kOk;
}

// --- builtins that are machine arithmetic on real scalars ------------------

namespace {

struct ScalarFormEntry {
  std::atomic<BuiltinHandler> handler{nullptr};
  std::atomic<ScalarArithmeticForm> form{kScalarFormNone};
};

// A handful of handlers at most; declared while libraries install, read
// at every builtin call. Declarations take the lock; a read takes none: an
// entry is whole before the count that shows it is published.
constexpr int kMaxScalarForms = 16;
std::mutex gScalarFormsLock;
ScalarFormEntry gScalarForms[kMaxScalarForms];
std::atomic<int> gScalarFormCount{0};

}  // namespace

void DeclareScalarArithmeticForm(BuiltinHandler handler, ScalarArithmeticForm form) {
  if (handler == nullptr) return;
  std::lock_guard<std::mutex> hold(gScalarFormsLock);
  const int count = gScalarFormCount.load(std::memory_order_relaxed);
  for (int k = 0; k < count; ++k) {
    if (gScalarForms[k].handler.load(std::memory_order_relaxed) == handler) {
      gScalarForms[k].form.store(form, std::memory_order_relaxed);
      return;
    }
  }
  if (count < kMaxScalarForms) {
    gScalarForms[count].form.store(form, std::memory_order_relaxed);
    gScalarForms[count].handler.store(handler, std::memory_order_relaxed);
    gScalarFormCount.store(count + 1, std::memory_order_release);
  }
}

ScalarArithmeticForm ScalarArithmeticFormOf(BuiltinHandler handler) {
  const int count = gScalarFormCount.load(std::memory_order_acquire);
  for (int k = 0; k < count; ++k) {
    if (gScalarForms[k].handler.load(std::memory_order_relaxed) == handler) {
      return gScalarForms[k].form.load(std::memory_order_relaxed);
    }
  }
  return kScalarFormNone;
}

namespace {

// A set of handlers declared for the process.
struct HandlerSet {
  static constexpr int kMax = 32;
  std::mutex lock;
  BuiltinHandler handlers[kMax] = {};
  int count = 0;

  void Add(BuiltinHandler handler) {
    if (handler == nullptr) return;
    std::lock_guard<std::mutex> hold(lock);
    for (int k = 0; k < count; ++k) {
      if (handlers[k] == handler) return;
    }
    if (count < kMax) handlers[count++] = handler;
  }
  bool Has(BuiltinHandler handler) {
    std::lock_guard<std::mutex> hold(lock);
    for (int k = 0; k < count; ++k) {
      if (handlers[k] == handler) return true;
    }
    return false;
  }
};

HandlerSet gSharedReaders;
HandlerSet gFunctionCallers;

}  // namespace

void DeclareSharedArgumentReader(BuiltinHandler handler) { gSharedReaders.Add(handler); }

bool BuiltinReadsSharedArguments(BuiltinHandler handler) { return gSharedReaders.Has(handler); }

void DeclareFunctionArgumentCaller(BuiltinHandler handler) { gFunctionCallers.Add(handler); }

bool BuiltinCallsFunctionArguments(BuiltinHandler handler) { return gFunctionCallers.Has(handler); }

// --- heap blocks of builtins ------------------------------------------------------

Status AllocateBuiltinBlock(InterpreterContext* ctx, int64_t cells, int32_t* index) {
  if (cells < 1 || cells > int64_t{kHeapLengthMask}) return kErrVarOverflow;
  return AllocVarBlock(ctx, static_cast<int32_t>(cells), false, index);
}

int32_t BuiltinBlockCells(InterpreterContext* ctx, int32_t index) {
  const int32_t cells = HeapBlockLength(ctx, index);
  if (cells < 0 || (HeapHeaderWord(ctx->heapBase, index) & kHeapVariableFlag)) return -1;
  return cells;
}

double* BuiltinBlockData(InterpreterContext* ctx, int32_t index) { return ctx->heapBase + index; }

void FreeBuiltinBlock(InterpreterContext* ctx, int32_t index) { FreeVarBlock(ctx, index); }

}  // namespace kx
