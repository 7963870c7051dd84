// Builtin tables: the record format of builtin functions, group markers,
// feature and class markers and hooks, and one entry of the installed-library
// list. Records live in the program's data, in extension libraries, or as
// copies at the bottom of the data-stack area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/status/status.h"

namespace kx {

struct InterpreterContext;
struct ErrorTableRow;

// A builtin: called with nargin arguments on top of the stack; pushes its
// results and drops its arguments from under them.
using BuiltinHandler = Status (*)(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// A hook record's handler, called by name with one argument. It answers an
// int, not a Status: extensions put hooks in their tables, typed by the public
// header (include/kestrix/extension.h), whose HookHandler this mirrors.
using HookHandler = int (*)(InterpreterContext* ctx, void* argument, void* userData);
// The handler of a builtin record named "+genericFun0" or "+genericFun",
// kept in the record's `handler.function` cast to BuiltinHandler and always
// called through this type. The compiler asks it about a name that is no
// variable (mode 0, the name and its library); 0 claims the name, which is
// then passed to the call as its first argument. The call runs it with no
// name (null, 0, library 0), mode 1 and the call's nargin and nargout.
// It answers an int (a status only in mode 1) because an extension's table
// may carry such a record too, with a handler written against the public
// header, and -fsanitize=function wants the type a handler is called through
// to be its own.
using GenericFunctionHook = int (*)(InterpreterContext* ctx, const char* name, int length,
                                    int32_t library, int mode, int nargin, int nargout,
                                    void* userData);

union BuiltinEntry {
  BuiltinHandler function;
  HookHandler hook;
  const ErrorTableRow* errorTable;  // the "+errmsgtable" record
  const void* data;
};

constexpr int kBuiltinNameBytes = 32;
constexpr int kUnboundedArgs = 64;
constexpr int kNamedArgsAccepted = 65;

struct BuiltinRecord {
  BuiltinEntry handler;  // null in marker records
  void* userData;        // null: the context's default user data
  int32_t kind;          // 0 plain; k > 0 method of class k; k < 0 belongs to class -k
  char name[kBuiltinNameBytes];  // zero-padded; empty ends the table
  uint8_t minIn;
  uint8_t maxIn;   // >= 64 unbounded; 65 also accepts named arguments
  uint8_t minOut;
  uint8_t maxOut;  // >= 64 unbounded
};

// A record for a table in the program's data: name, handler (null for
// markers), user data, kind, and the input and output counts.
template <size_t N>
constexpr BuiltinRecord MakeBuiltinRecord(const char (&name)[N], BuiltinHandler handler,
                                          const void* userData, int32_t kind, uint8_t minIn,
                                          uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  BuiltinRecord r{};
  r.handler.function = handler;
  r.userData = const_cast<void*>(userData);
  r.kind = kind;
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

constexpr void* SelectorWord(const char& letter) { return const_cast<char*>(&letter); }

// One record's selector constant and the variant of the shared handler it
// stands for.
template <typename Variant>
struct SelectorVariant {
  const char* letter;
  Variant variant;
};

// The variant a record's user-data word names: the word holds the variant's
// selector letter either as its integer value or as the address of the
// letter's constant (the form a constant-initialised table can hold). False
// (and *variant untouched) for a word that names none of them, which the
// handlers refuse.
template <typename Variant>
[[nodiscard]] bool DecodeSelector(const void* userData,
                                  std::initializer_list<SelectorVariant<Variant>> cases,
                                  Variant* variant) {
  const uintptr_t word = reinterpret_cast<uintptr_t>(userData);
  for (const SelectorVariant<Variant>& c : cases) {
    if (userData == c.letter || (word > 0 && word < 128 && static_cast<char>(word) == *c.letter)) {
      *variant = c.variant;
      return true;
    }
  }
  return false;
}

struct BuiltinLibrary {
  BuiltinRecord* records;  // first record (an offset from the list while relocating)
  int32_t count;           // records, the terminator not counted
  uint8_t trusted;
  uint8_t copied;          // the records are a copy inside the block
  uint16_t classSet;       // the classes of its records, read when it was installed (builtins.h)
};

// A record of a library table at compile time: handler, user-data word,
// input and output counts (64 or more: no limit; 65 inputs: named arguments
// accepted). A null handler makes a group marker or the table's end.
template <size_t N>
constexpr BuiltinRecord TableRecord(const char (&name)[N], BuiltinHandler handler,
                                    const void* userData, uint8_t minIn, uint8_t maxIn,
                                    uint8_t minOut, uint8_t maxOut) {
  return MakeBuiltinRecord(name, handler, userData, 0, minIn, maxIn, minOut, maxOut);
}

// A record without handler: a group, feature or class marker (a class
// marker carries its class's kind), or, with the empty name, the table's end.
template <size_t N>
constexpr BuiltinRecord TableMarker(const char (&name)[N], int32_t kind = 0) {
  return MakeBuiltinRecord(name, nullptr, nullptr, kind, 0, 0, 0, 0);
}

// The "+errmsgtable" record that publishes a table's error rows.
constexpr BuiltinRecord ErrorTableRecord(const ErrorTableRow* table) {
  BuiltinRecord r = TableMarker("+errmsgtable");
  r.handler.errorTable = table;
  return r;
}

// A hook's function kept in a record's handler word; converted back to its
// own type (HookOfRecord) before every call, which is exact.
template <typename Hook>
BuiltinHandler HookAsHandler(Hook hook) {
  return reinterpret_cast<BuiltinHandler>(reinterpret_cast<void (*)()>(hook));
}
template <typename Hook>
Hook HookOfRecord(const BuiltinRecord* record) {
  return reinterpret_cast<Hook>(reinterpret_cast<void (*)()>(record->handler.function));
}

// A hook record of a table: the hook keeps its own signature in the handler
// word; the count bytes carry what the hook's kind says they carry (a flag
// byte in minIn for the stream hooks).
template <size_t N, typename Hook>
BuiltinRecord HookRecord(const char (&name)[N], Hook hook, uint8_t minIn, uint8_t maxIn,
                         uint8_t minOut, uint8_t maxOut) {
  BuiltinRecord r = TableRecord(name, nullptr, nullptr, minIn, maxIn, minOut, maxOut);
  r.handler.function = HookAsHandler(hook);
  return r;
}

}  // namespace kx
