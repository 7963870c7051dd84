// The name table: standard names, interning, lookups by name and by code.
// Scans are bounded by the entries that the table's capacity allows.
#include "app/framework/name_table.h"

#include <cstring>

#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

// The index is widened to 64 bits before the multiplication, so a large one cannot overflow.
// Nothing is range-checked here: callers keep i below the capacity. Entry 2 starts at byte 8 + 2 *
// 32 = 72.
uint8_t* Entry(uint8_t* table, int32_t i) {
  return table + kNameTableHeadBytes + int64_t{i} * kNameEntryBytes;
}
const uint8_t* Entry(const uint8_t* table, int32_t i) {
  return table + kNameTableHeadBytes + int64_t{i} * kNameEntryBytes;
}

// Entries that a scan may visit.
int32_t ScanCount(const uint8_t* table) {
  const int32_t count = NameTableCount(table);
  const int32_t capacity = NameTableCapacity(table);
  // A stored count of 50 with a capacity of 7 yields 7 visits.
  return count < capacity ? count : capacity;
}

int32_t MeasureName(const char* name, int32_t length) {
  return length < 1 ? static_cast<int32_t>(std::strlen(name)) : length;
}

// Equal on the first 28 bytes, or ending together before.
bool SameName(const uint8_t* entry, const char* name, int32_t length) {
  const char* stored = reinterpret_cast<const char*>(entry + 4);
  for (int32_t i = 0; i < kNameBytes; ++i) {
    const char a = stored[i];
    // Past the end of the name a zero stands in, so "_x" differs from a stored "_x0" at index 2
    // but meets the zero padding of a stored "_x".
    const char b = i < length ? name[i] : 0;
    if (a != b) return false;
    if (a == 0) return true;
  }
  // All 28 bytes agree, so longer names that differ only after byte 28 count as the same name, in
  // line with the cut in AppendEntry.
  return true;
}

bool ValidCode(int32_t code) { return code >= -kCodeLimit && code < kCodeLimit; }

int32_t FindName(const uint8_t* table, const char* name, int32_t length) {
  const int32_t n = ScanCount(table);
  for (int32_t i = 0; i < n; ++i) {
    if (SameName(Entry(table, i), name, length)) return i;
  }
  return -1;
}

// Returns the entry's index, not its code: in a freshly filled table code 2 sits at index 0.
int32_t FindCode(const uint8_t* table, int32_t code) {
  const int32_t n = ScanCount(table);
  for (int32_t i = 0; i < n; ++i) {
    if (LoadI32(Entry(table, i)) == code) return i;
  }
  return -1;
}

// The caller must have checked that count is below capacity; this writes without looking.
void AppendEntry(uint8_t* table, const char* name, int32_t length, int32_t code) {
  const int32_t n = NameTableCount(table);
  uint8_t* e = Entry(table, n);
  // Clearing first gives short names their zero padding, which SameName and NameOfCode need to
  // find the end.
  std::memset(e, 0, kNameEntryBytes);
  StoreI32(e, code);
  std::memcpy(e + 4, name, static_cast<size_t>(length < kNameBytes ? length : kNameBytes));
  // Scans reach the new entry only once the count includes it.
  StoreI32(table + 4, n + 1);
}

}  // namespace

// Row order decides each name's slot and is not code order: _id (29) comes before _m (27). A name
// may have 11 characters at most, as _idleamount does, to leave room for its terminator.
const StandardVariable kStandardVariableTable[] = {
    {kVarZ, "_z"},         {kVarZ0, "_z0"},        {kVarZ1, "_z1"},
    {kVarX, "_x"},         {kVarX0, "_x0"},        {kVarX1, "_x1"},
    {kVarY, "_y"},         {kVarY0, "_y0"},        {kVarY1, "_y1"},
    {kVarTheta, "_theta"}, {kVarTheta0, "_theta0"}, {kVarTheta1, "_theta1"},
    {kVarRho, "_rho"},     {kVarRho0, "_rho0"},    {kVarRho1, "_rho1"},
    {kVarP0, "_p0"},       {kVarP1, "_p1"},        {kVarKx, "_kx"},
    {kVarKy, "_ky"},       {kVarKz, "_kz"},        {kVarDx, "_dx"},
    {kVarDy, "_dy"},       {kVarDz, "_dz"},        {kVarQ, "_q"},
    {kVarV, "_v"},         {kVarId, "_id"},        {kVarNb, "_nb"},
    {kVarIx, "_ix"},       {kVarM, "_m"},          {kVarEvent, "_event"},
    {kVarParam, "_param"}, {kVarKey, "_key"},      {kVarFd, "_fd"},
    {kVarPath, "_path"},   {kVarWidth, "_width"},  {kVarHeight, "_height"},
    {kVarXdata, "_xdata"}, {kVarXdatatype, "_xdatatype"}, {kVarMsg, "_msg"},
    {kVarCursor, "_cursor"}, {kVarIdleRate, "_idlerate"}, {kVarIdleAmount, "_idleamount"},
    {kVarPl, "_pl"},       {kVarSsync, "_ssync"},  {kVarPpl, "_ppl"},
    {kVar3d, "_3d"},       {kVarTitle, "_title"},  {kVarVersion, "_version"},
    {kVarHelp, "_help"},   {kVarKxpath, "_kxpath"}, {kVarKxdpath, "_kxdpath"},
    {-1, ""},
};

// From 40 bytes up, the head plus one entry, this counts the whole entries that fit: 256 bytes
// give 216 / 32 + 1 = 7, which occupy 232.
int32_t NameTableCapacityFor(int32_t regionBytes) {
  return (regionBytes - 40) / kNameEntryBytes + 1;
}

// Only the head is written. Old entry bytes stay but are out of reach with a count of 0, and
// AppendEntry clears each slot on use.
void InitNameTable(uint8_t* table, int32_t capacity) {
  StoreI32(table, capacity);
  StoreI32(table + 4, 0);
}

int32_t NameTableCount(const uint8_t* table) {
  const int32_t n = LoadI32(table + 4);
  return n > 0 ? n : 0;
}

int32_t NameTableCapacity(const uint8_t* table) {
  const int32_t n = LoadI32(table);
  return n > 0 ? n : 0;
}

// Entries are neither moved nor cleared. A capacity below the count hides the later entries from
// scans and makes additions report a full table.
void SetNameTableCapacity(uint8_t* table, int32_t capacity) { StoreI32(table, capacity); }

Status AddStandardName(uint8_t* table, const char* name, int32_t code) {
  if (NameTableCount(table) >= NameTableCapacity(table)) return kKxNoMoreNameSlot;
  const int32_t length = MeasureName(name, -1);
  // Lookups stop at the first match, so a second entry with the same code or name could not be
  // reached.
  if (!ValidCode(code) || FindCode(table, code) >= 0 || FindName(table, name, length) >= 0) {
    return kKxVariableExists;
  }
  AppendEntry(table, name, length, code);
  return kOk;
}

// Stops at the first failure and keeps what was already entered: with a capacity of 7, _z to _y
// are stored, then kKxNoMoreNameSlot is returned.
Status AddStandardNames(uint8_t* table) {
  for (const StandardVariable* v = kStandardVariableTable; v->code >= 0; ++v) {
    const Status status = AddStandardName(table, v->name, v->code);
    if (status != 0) return status;
  }
  return kOk;
}

Status InternName(const char* name, uint8_t* table, int32_t length, int32_t* code) {
  // Because room is tested first, even a name already present gets kKxNoMoreNameSlot in a full
  // table; LookupName still finds it.
  if (NameTableCount(table) >= NameTableCapacity(table)) return kKxNoMoreNameSlot;
  const int32_t n = MeasureName(name, length);
  const int32_t found = FindName(table, name, n);
  if (found >= 0) {
    *code = LoadI32(Entry(table, found));
    return kKxVariableExists;
  }
  // Starting from 108 makes 109 the lowest code handed out, whatever smaller or negative codes are
  // present. Gaps are not filled: with 109 and 200 stored, the next is 201.
  int32_t largest = kFirstApplicationCode - 1;
  const int32_t count = ScanCount(table);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = LoadI32(Entry(table, i));
    if (c > largest) largest = c;
  }
  // Codes from 2^30 on stand for numbers in handler input lists.
  if (largest >= kCodeLimit - 1) return kKxVariableExists;
  *code = largest + 1;
  AppendEntry(table, name, n, *code);
  return kOk;
}

// When the name is absent, *code is left untouched.
Status LookupName(const char* name, const uint8_t* table, int32_t length, int32_t* code) {
  const int32_t found = FindName(table, name, MeasureName(name, length));
  if (found < 0) return kKxVariableNotFound;
  *code = LoadI32(Entry(table, found));
  return kOk;
}

Status NameOfCode(const char** name, const uint8_t* table, int32_t code, int32_t* length) {
  const int32_t found = FindCode(table, code);
  if (found < 0) return kKxVariableNotFound;
  const char* stored = reinterpret_cast<const char*>(Entry(table, found) + 4);
  *name = stored;
  // The bound matters for a 28-byte name, which has no terminator and is followed directly by the
  // next entry's code. The returned pointer leads into the table itself, so it holds only while
  // the table stays in place.
  if (length != nullptr) *length = static_cast<int32_t>(strnlen(stored, kNameBytes));
  return kOk;
}

}  // namespace kx
