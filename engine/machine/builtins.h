// Installed builtin libraries: installation of builtin tables, numbering of
// their records across the installed-library list, class numbers of native
// classes, the group rule for restricted frames, hook lookup and calls, the
// abort hooks and the named data blocks kept inside the interpreter block.
//
// Owns: the installed-library list, the copied-record area and the named-block
// area at the bottom of the data-stack area (below the first data cell, in
// that order). Installing a library or creating a named block moves the data
// stack up and lowers its capacity. Pointers to copied records or to named
// block payloads stay valid only until the next installation, named-block
// creation or relocation: look them up again afterwards.
#pragma once

#include <cstdint>

#include "engine/machine/builtin_records.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Kinds of records lie within -127..127; class ids are 9 + 128 x (library
// index in the list, newest = 0) + |kind|.
constexpr int32_t kMaxBuiltinKind = 127;
constexpr ClassId kFirstClassId = 9;
constexpr int32_t kClassIdsPerLibrary = 128;

// Data-stack cells that an installation or a new named block must leave free.
constexpr int32_t kBottomAreaReserveCells = 100;

// Name classes (first character of a record's name).
enum BuiltinNameClass : int {
  kNameCallable = 0,  // letter, '_' or '?'
  kNameTrustedGroup,  // '!'
  kNameUntrustedGroup,  // '@'
  kNameFeature,  // '='
  kNameClass,  // '^'
  kNameHook,  // '+'
  kNameOther  // anything else (empty, digits, signs): not callable
};

// What a library's installation reads from each record's name and keeps
// beside the records, so that a call reads no name: the name class (low
// three bits), whether the record is a generic-function hook
// ("+genericFun0" or "+genericFun") and whether the group rule lets a
// restricted frame call it.
using RecordClass = uint8_t;
constexpr RecordClass kRecordNameClassBits = 0x07;
constexpr RecordClass kRecordGenericHook = 0x08;
constexpr RecordClass kRecordAllowedRestricted = 0x10;

inline BuiltinNameClass NameClassOf(RecordClass cls) {
  return static_cast<BuiltinNameClass>(cls & kRecordNameClassBits);
}

// --- record helpers ----------------------------------------------------------

// Length of a record's name: up to its NUL, at most 32 (a 32-character name
// fills the field without a terminator).
int BuiltinNameLength(const BuiltinRecord* record);

// True when the record's name equals `name`, compared on at most 32 bytes.
bool BuiltinNameEquals(const BuiltinRecord* record, const char* name);

BuiltinNameClass ClassifyBuiltinName(const BuiltinRecord* record);

// The user data a handler receives: the record's own, or the context's default.
void* BuiltinUserData(const InterpreterContext* ctx, const BuiltinRecord* record);

// Class id of a record of library `libraryIndex` (list position, newest = 0).
ClassId BuiltinClassId(int32_t libraryIndex, int32_t kind);

// The class id of the builtin being called: BuiltinClassId of its record's
// library and kind (0 for a group record), so that a handler finds the ids
// of the other classes of its library from its own kind.
ClassId RunningBuiltinClass(const InterpreterContext* ctx);

// --- installation --------------------------------------------------------------

// Installs a table (ended by a record with an empty name) as the newest library.
// A null table or one whose first name is empty installs nothing and returns 0.
// Each record is classified here, once (RecordClass).
// 600: the table is already installed, or a kind lies outside -127..127.
// 3: no room at the bottom of the data-stack area. Nothing changes on failure.
// With the context's copy flag set the records are copied into the block.
Status InstallBuiltinLibrary(InterpreterContext* ctx, const BuiltinRecord* table);

// Sets the trusted byte of every library, from the newest, that holds a
// "!Kestrix" record; stops at the first "@Kestrix" record. 0 on normal
// completion, kErrSecViolation when it stopped at "@Kestrix".
Status MarkHostLibraryTrusted(InterpreterContext* ctx);

// --- builtins that are machine arithmetic on real scalars ------------------

// A library builtin that, given two real double scalars and asked for one
// result, computes exactly what one machine arithmetic operation computes
// may say so; register programs then run its calls inline when
// both operands are real double scalars. The declaration is per handler
// and holds for the process.
enum ScalarArithmeticForm : uint8_t {
  kScalarFormNone,
  kScalarFormProduct,       // a * b
  kScalarFormQuotient,      // a / b
  kScalarFormLeftQuotient,  // b / a
};
void DeclareScalarArithmeticForm(BuiltinHandler handler, ScalarArithmeticForm form);
ScalarArithmeticForm ScalarArithmeticFormOf(BuiltinHandler handler);

// --- builtins that read shared arguments where they are -------------------

// A library builtin whose handler reads its arguments only through the
// readers of args.h and writes none of them may say so: it then gets its
// arguments as they are, a shared value (shares.h) resolved by the readers
// instead of copied for it. Every other builtin gets copies. The
// declaration is per handler and holds for the process.
void DeclareSharedArgumentReader(BuiltinHandler handler);
bool BuiltinReadsSharedArguments(BuiltinHandler handler);
// A builtin that calls a function argument (through
// PrepareFunctionArgCall) and reads it otherwise only through the readers
// of args.h may say so: a function value held in a variable then reaches
// it shared, its captured values not copied; its other arguments are
// copies as for every builtin.
void DeclareFunctionArgumentCaller(BuiltinHandler handler);
bool BuiltinCallsFunctionArguments(BuiltinHandler handler);

// --- numbering and lookup ------------------------------------------------------

// Records installed in all libraries (terminators not counted).
int32_t InstalledBuiltinCount(const InterpreterContext* ctx);

// The class of record `recordIndex` of library `libraryIndex` (both valid,
// as LocateBuiltin gives them), as its installation read it.
RecordClass InstalledRecordClass(const InterpreterContext* ctx, int32_t libraryIndex,
                                 int32_t recordIndex);

// Library index (list position) and record index within it of builtin
// `number`; false when the number is negative or beyond the installed records.
bool LocateBuiltin(const InterpreterContext* ctx, int32_t number, int32_t* libraryIndex,
                   int32_t* recordIndex);

// Record of builtin `number`, or null when it lies beyond the installed records
// (service slot 4).
const BuiltinRecord* BuiltinRecordByNumber(InterpreterContext* ctx, int32_t number);

// Next record named `name` after `after` (null: from the start), in list order
// (newest library first) and table order. With classFilter != 0 only records
// whose class id equals the filter or its negation match. *number (when given)
// receives the builtin number of the record returned. Null when none is left
// (service slot 3).
const BuiltinRecord* FindBuiltinRecord(InterpreterContext* ctx, const char* name,
                                       const BuiltinRecord* after, ClassId classFilter,
                                       int32_t* number);

// The group rule: may builtin `number` be called from a restricted frame? The
// last "!" or "@" marker before the record in its own table decides ("!"
// allowed); no marker, the library's first record, or a number out of range:
// refused. The virtual machine answers kErrSecViolation for a refusal. The
// rule is read when the library installs (kRecordAllowedRestricted).
bool IsBuiltinAllowedInRestrictedFrame(const InterpreterContext* ctx, int32_t number);

// Name of native class `classId`: the first record of library (id-9)/128 whose
// kind has magnitude (id-9)%128, without its leading '^'. Null when there is
// none (ids below 9, class number 0, or no record). *length receives the
// name's length; the text is not NUL-terminated when 32 bytes long.
const char* GetNativeClassName(const InterpreterContext* ctx, ClassId classId, int* length);

// The first method record (kind > 0) of native class `classId` named
// `name` whose counts admit nargin inputs and nargout outputs (a negative
// nargout is not checked); null when the class has none. *number (when
// given) receives its builtin number.
const BuiltinRecord* FindNativeMethod(InterpreterContext* ctx, ClassId classId, const char* name,
                                      int nargin, int nargout, int32_t* number = nullptr);

// --- hooks -----------------------------------------------------------------------

// Calls the first record named `name` whose kind equals `kind` and whose
// handler is set, as (ctx, argument, user data); kErrUnknownFun when there is none
// (service slot 127).
Status CallHookByName(InterpreterContext* ctx, const char* name, int32_t kind, void* argument);

// Calls every "+onabort" record, newest library first and in table order, as
// (ctx, null, user data); results are ignored.
void RunAbortHooks(InterpreterContext* ctx);

// --- named data blocks -------------------------------------------------------------

// Finds the named block (name compared on at most 32 bytes) or creates it with
// ceil(byteCount / 8) zeroed payload cells below the data stack. *payload
// (when given) receives its payload. kErrInit when there is no room (nothing
// changes), kErrBadArg for a null name or a negative byte count (service slot 128).
Status GetNamedDataBlock(InterpreterContext* ctx, const char* name, int32_t byteCount,
                         void** payload);

// --- heap blocks of builtins ------------------------------------------------------

// Records a builtin keeps in the variable heap beyond a call (an open
// document, a parser's state), named by the index of their first data cell
// and never a variable's. A block stays where it is while in use, but its
// address changes when the memory block moves: derive it again each time.

// Allocates a block of at least `cells` data cells (1 or more); kErrVarOverflow when the
// heap has no room or no block can be that long. *index names it.
Status AllocateBuiltinBlock(InterpreterContext* ctx, int64_t cells, int32_t* index);
// The data cells of the block at index when it is in use and not a
// variable's; -1 otherwise (index may come from a stored value).
int32_t BuiltinBlockCells(InterpreterContext* ctx, int32_t index);
// The first data cell of the block at index, checked with BuiltinBlockCells.
double* BuiltinBlockData(InterpreterContext* ctx, int32_t index);
void FreeBuiltinBlock(InterpreterContext* ctx, int32_t index);

}  // namespace kx
