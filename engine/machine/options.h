// Option sets: static tables of OptionDescriptors that describe the options
// of a builtin (name, type, hidden flag, default), the option structures
// built from them (ordinary structures whose field names are option names),
// the gathering of a builtin's option arguments into one such structure and
// the reading of single options with their defaults.
//
// Tables are data in the program; nothing here keeps a pointer into the
// block across a push.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// OptionType: which default value an entry stands for.
enum OptionType : int32_t {
  kOptionReal = 0,       // the real scalar d0
  kOptionRealPair = 1,   // [d0 d1]
  kOptionRealTriple = 2, // [d0 d1 d2]
  kOptionRealQuad = 3,   // [d0 d1 d2 d3]
  kOptionLogical = 4,    // logical scalar from the low byte of d0
  kOptionEmpty = 5,      // [] (the owner decides what unset means)
  kOptionEmptyList = 6,  // {}
  kOptionChars0 = 7,     // char row of 0 ... 4 characters d0, d1, ...
  kOptionChars1 = 8,
  kOptionChars2 = 9,
  kOptionChars3 = 10,
  kOptionChars4 = 11,
  kOptionNull = 12,      // null
  kOptionEnd = 13,       // ends a table (empty name)
};

// One row of an option table. The hidden flag marks an option that is
// accepted and has a default but gets no field in the default structure.
struct OptionDescriptor {
  const char* name;  // zero-terminated, matched exactly
  int32_t type;      // OptionType
  uint8_t hidden;
  double d[4];       // the default's data
};

// Index of the entry named name (length -1: zero-terminated), else -1.
int FindOption(const OptionDescriptor* table, const char* name, int length);

// Replaces the top n arguments by one option structure: with n odd the first
// of them is the base (a structure, or [] for an empty one) and no defaults
// are added; with n even the table's defaults (hidden entries excepted)
// start the structure. The other arguments are name/value pairs, the name a
// char array or a named-argument key; a later pair wins.
Status BuildOptionSet(InterpreterContext* ctx, int n, const OptionDescriptor* table);

// Gathers a builtin's option arguments (an option structure, [] or
// named-argument pairs, as mode selects) into one option structure among its
// arguments and adjusts *nargin. mode >= 0 names the option position; -1
// takes the named pairs on top, -2 also a structure below them, -3 also a
// [], -4 first searches every argument for an option structure.
Status GetOptionSetArg(InterpreterContext* ctx, int* nargin, int mode, bool keep,
                       const OptionDescriptor* table);

// Pushes the value of option name from the option structure (or []) at
// position, or the table's default when the field is absent or holds [].
Status PushOptionValue(InterpreterContext* ctx, int position, const char* name,
                       const OptionDescriptor* table);

// Pops the top value as a real scalar; an empty plain matrix gives
// defaultValue. kErrBadSize for other sizes.
Status PopRealOrDefault(InterpreterContext* ctx, double defaultValue, double* value);

// PushOptionValue then PopRealOrDefault; the default is the entry's d0 for
// real and logical options and defaultValue otherwise.
Status GetRealOption(InterpreterContext* ctx, int position, const char* name,
                     const OptionDescriptor* table, double defaultValue, double* value);
// GetRealOption with the flag as default; true when nonzero (NaN included).
Status GetBooleanOption(InterpreterContext* ctx, int position, const char* name,
                        const OptionDescriptor* table, bool defaultFlag, bool* value);

}  // namespace kx
