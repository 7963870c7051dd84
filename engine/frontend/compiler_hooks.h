// What the compiler needs from the function table and its lookups, which
// live in modules that build on the compiler: finding a user function visible
// from a library scope, declaring a function named by a forward reference,
// and growing the table. The owner of the function table installs these once;
// until it does, no user function is found, forward references fail with
// 206 ("ZPA:tooManyUserFun") and the table does not grow.
//
// Owns: the installed set of services (one per process: they are code, not
// data of a context).
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kx {

struct FunctionTableServices {
  // Entry index of the function `name` (length bytes) visible from `library`,
  // or -1. classLength < 0: any class; className null with classLength 0: a
  // plain function (class word 0 or equal to its own name). With
  // searchUseList the libraries the scope uses are searched too. *foundClass
  // (may be null) receives the matching entry's class word.
  int32_t (*findFunctionInLibrary)(InterpreterContext* ctx, const char* className,
                                   int classLength, const char* name, int length,
                                   int32_t library, bool searchUseList, KeyId* foundClass);
  // Declares (or updates) the function `name` of `library`; its entry index
  // goes to *entry. Errors: 206 table full, and those of interning.
  int (*declareFunction)(InterpreterContext* ctx, const char* name, int length,
                         const char* className, int classLength, int32_t library,
                         bool isPrivate, bool restricted, bool hideImplementation,
                         int32_t otherLibrary, int32_t* entry);
  // Enlarges the table when room allows (does nothing while code runs).
  void (*growFunctionTable)(InterpreterContext* ctx);
};

// The handler of a builtin record named "+genericFun0" or "+genericFun": asked
// by the compiler about a name that is no variable; 0 claims the name, which
// is then passed to the record's builtin as its first argument. The record
// keeps the handler in its `handler.function` field, cast to BuiltinHandler.
using GenericFunctionHook = int (*)(InterpreterContext* ctx, const char* name, int length,
                                    int32_t library, int reserved1, int reserved2,
                                    int reserved3, void* userData);

// Installs the services (null: none). The pointer must stay valid.
void SetFunctionTableServices(const FunctionTableServices* services);
const FunctionTableServices* GetFunctionTableServices();

// Lookups through the installed services; -1 without them. The name need not
// be terminated; anyClass accepts methods of every class.
int32_t FindVisibleFunction(InterpreterContext* ctx, const char* name, int32_t length,
                            int32_t library, bool anyClass);

}  // namespace kx
