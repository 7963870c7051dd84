// The NameTable in the name region: names of application variables and
// their integer codes, with the fixed StandardVariableCodes entered first.
//
// Stored format (dumped byte for byte): int capacity, int count, then
// count entries of 32 bytes {int code, 28 name bytes, NUL-terminated when
// shorter}. Names are UTF-8 bytes compared on at most 28 bytes. Counts read
// from the table are clamped to its capacity and the region, so a damaged
// table never leads a scan outside the region.
#pragma once

#include <cstdint>

#include "engine/status/status.h"

namespace kx {

constexpr int32_t kNameEntryBytes = 32;
constexpr int32_t kNameBytes = 28;
constexpr int32_t kNameTableHeadBytes = 8;
constexpr int32_t kMinNameRegionBytes = 256;
constexpr int32_t kCodeLimit = 1 << 30;
static_assert(kNameEntryBytes == 4 + kNameBytes);  // codes lie in -2^30 .. 2^30 - 1

enum StandardVariableCode : int32_t {
  kVarZ = 2, kVarZ0, kVarZ1, kVarX, kVarX0, kVarX1, kVarY, kVarY0, kVarY1,
  kVarTheta, kVarTheta0, kVarTheta1, kVarRho, kVarRho0, kVarRho1, kVarP0, kVarP1,
  kVarKx, kVarKy, kVarKz, kVarDx, kVarDy, kVarDz, kVarQ, kVarV, kVarM, kVarEvent,
  kVarId, kVarNb, kVarIx, kVarParam, kVarKey, kVarFd, kVarPath, kVarWidth, kVarHeight,
  kVarXdata, kVarXdatatype, kVarMsg, kVarCursor, kVarIdleRate, kVarIdleAmount,
  kVarPl = 100, kVarPpl = 101, kVarSsync = 102, kVar3d = 103, kVarTitle = 104,
  kVarVersion = 105, kVarHelp = 106, kVarKxpath = 107, kVarKxdpath = 108,
};
constexpr int32_t kFirstApplicationCode = 109;
// Codes are stored in dumps and written in handler records: they never move.
static_assert(kVarXdata == 38 && kVarXdatatype == 39);

struct StandardVariable {
  int32_t code;
  char name[12];
};
// In insertion order, ended by a negative code.
extern const StandardVariable kStandardVariableTable[];

// Capacity of a table in a region of that many bytes.
int32_t NameTableCapacityFor(int32_t regionBytes);
void InitNameTable(uint8_t* table, int32_t capacity);
int32_t NameTableCount(const uint8_t* table);
int32_t NameTableCapacity(const uint8_t* table);
void SetNameTableCapacity(uint8_t* table, int32_t capacity);

// 0; kKxNoMoreNameSlot when full; kKxVariableExists when the code lies outside -2^30..2^30-1 or
// the code or the name is already present.
Status AddStandardName(uint8_t* table, const char* name, int32_t code);
// Every standard variable in order.
Status AddStandardNames(uint8_t* table);

// length < 1: zero-terminated. 0 with a new code (one more than the largest
// present), kKxVariableExists with the existing code, kKxNoMoreNameSlot when full (checked first).
Status InternName(const char* name, uint8_t* table, int32_t length, int32_t* code);
Status LookupName(const char* name, const uint8_t* table, int32_t length, int32_t* code);
// The stored name of a code (not terminated when 28 bytes long) and its
// length; kKxVariableNotFound when absent.
Status NameOfCode(const char** name, const uint8_t* table, int32_t code, int32_t* length = nullptr);

}  // namespace kx
