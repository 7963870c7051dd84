// Interned keys: names stored once in the symbol table at the end of the
// code area and named everywhere else by their KeyId, the (negative) byte
// offset of the entry's length byte from the end of the area.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

constexpr int kSymbolTableMaxBytes = 32766;
constexpr int kNameLimit = 32;        // fields, functions, libraries, options
constexpr int kIdentifierLimit = 127;  // error identifiers

// KeyId of a name, 0 when absent (length -1: NUL-terminated).
KeyId LookupKey(InterpreterContext* ctx, const char* name, int length);
// Interns a name (length -1: NUL-terminated) of at most limit bytes.
Status InternKey(InterpreterContext* ctx, const char* name, int length, int limit, KeyId* key);
// Interns the field names of error structures ("message", "identifier"),
// which a new context and a restored image hold, so that a catch never
// needs room in a table that has filled up. 0 or InternKey's error.
Status InternErrorStructKeys(InterpreterContext* ctx);
// Name bytes (not terminated) and length of a KeyId; kErrInvalidKey when the key does
// not name an entry of the table.
Status KeyName(InterpreterContext* ctx, KeyId key, const char** name, int* length);

// Names that a context interns when it is created and keeps at hand, and
// the key of one of them (0 when the context lacks it).
enum FixedName : int32_t {
  kFixedNameTol,   // "tol": the tolerance option of the matrix functions
  kFixedNameType,  // "type": a subscript structure's kind ("()", "{}", ".")
  kFixedNameSubs,  // "subs": a subscript structure's subscripts
  kFixedNameId,    // "id": the item id a figure command takes as a named argument
};
KeyId FixedNameKey(const InterpreterContext* ctx, FixedName name);

}  // namespace kx
