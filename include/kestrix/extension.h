// The binary interface of Kestrix extension libraries: shared objects
// (".so") that the runtime loads from its folder "KXRuntimeExt" and that add
// builtin functions to the interpreter. Extensions are built against this
// header alone; it includes nothing of the runtime.
//
// Layout: 64-bit Linux (x86-64, SysV ABI), little-endian, natural alignment,
// pointers of 8 bytes. Every record here keeps its layout for the life of
// the interface; new members are only ever appended.
//
// Two interfaces exist.
//
// New style. The library exports, with C linkage,
//   int32_t GetZPAExtensionsVersion(void);   returns kExtensionsVersion
//   int32_t InstallZPAExtensions(Context* ctx, int32_t magic,
//                                const BuiltinRecord** table);
//       called with magic = kInstallMagic; sets *table to a builtin table
//       (ended by a record with an empty name) that the runtime installs as
//       a builtin library, or leaves it null. Returns 0, or a nonzero code
//       when the extension cannot install itself (reported as a failure).
//   void ShutdownZPAExtensions(void);        looked up, never called
// Handlers receive the interpreter context, whose first member is the
// ServiceTable below: every service of the interpreter is reached through
// it (Services(ctx)->pushRealScalar(ctx, 1.0), ...). The table and the
// records it points to must stay valid while the library is loaded; the
// runtime never unloads it.
//
// Old style. The library exports, with C linkage,
//   int32_t InstallFn(CallbackRecord* record,
//                     const FunctionDescriptor** descriptors);
//       sets *descriptors to an array of descriptors and returns their count
//   void ShutdownFn(void);                   looked up, never called
// Each function is called as (record, nargin, nargout) with a fresh
// CallbackRecord whose callbacks read the arguments and push the results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::ext {

// --- identifiers and simple types ----------------------------------------------

inline constexpr int32_t kExtensionsVersion = 63000;
inline constexpr int32_t kInstallMagic = 97;
inline constexpr int32_t kCallbackRecordWord0 = 62;
inline constexpr int32_t kCallbackRecordWord1 = 63;

inline constexpr char kGetVersionExport[] = "GetZPAExtensionsVersion";
inline constexpr char kInstallExport[] = "InstallZPAExtensions";
inline constexpr char kShutdownExport[] = "ShutdownZPAExtensions";
inline constexpr char kOldInstallExport[] = "InstallFn";
inline constexpr char kOldShutdownExport[] = "ShutdownFn";

using KeyId = int32_t;           // interned name
using ClassId = int32_t;         // native class id
using FileDescriptor = int32_t;  // stream number: 0 input, 1 output, 2 errors

// Some of the interpreter's error codes (identifiers "ZPA:" and the name).
enum ErrorCode : int {
  kErrStackOverflow = 1,      // stackOverflow: descriptor stack full
  kErrDataOverflow = 3,       // dataOverflow: data stack full
  kErrUnknown = 11,           // unknown
  kErrIllegal = 12,           // illegal
  kErrBadSize = 21,           // badSize
  kErrIndexOutOfRange = 29,   // indexOutOfRange
  kErrUndefField = 39,        // undefField
  kErrWrongType = 46,         // wrongType
  kErrWrongArgType = 47,      // wrongType (of an argument)
  kErrNonScalarArg = 105,     // nonScalarArg
  kErrBadArg = 108,           // badArg
  kErrUnknownOpt = 109,       // unknownOpt
  kErrTooManyArgin = 124,     // tooManyArgin
  kErrTooFewArgin = 125,      // tooFewArgin
  kErrTooManyArgout = 126,    // tooManyArgout
  kErrTooFewArgout = 127,     // tooFewArgout
  kErrUnknownNamedArg = 130,  // unknownNamedArg
  kErrHalted = 501,           // halted (the user asked to stop)
  kErrExt = 601,              // ext
  kErrNotSupported = 1000,    // notSupported
};

// The interpreter context. Only its first member, the service table, is
// part of this interface.
struct Context;
struct ServiceTable;

inline const ServiceTable* Services(Context* ctx) {
  return reinterpret_cast<const ServiceTable*>(ctx);
}

// --- builtin records (new style) -----------------------------------------------

// A builtin: nargin arguments lie on top of the value stack (position 0 is
// the last one); it pushes its results and drops its arguments from under
// them. A negative nargout: the caller did not say how many results it
// wants. Returns 0 or an error code.
using BuiltinHandler = int (*)(Context* ctx, int nargin, int nargout, void* userData);
using HookHandler = int (*)(Context* ctx, void* argument, void* userData);

// A row of an error table published by a "+errmsgtable" record; a null
// message ends the table.
struct ErrorTableRow {
  int32_t code;
  const char* identifier;
  const char* message;
};

union BuiltinEntry {
  BuiltinHandler function;
  HookHandler hook;
  const ErrorTableRow* errorTable;
  const void* data;
};

inline constexpr int kBuiltinNameBytes = 32;
inline constexpr uint8_t kUnboundedArgs = 64;      // maxIn / maxOut: no limit
inline constexpr uint8_t kNamedArgsAccepted = 65;  // maxIn: also named arguments

// 48 bytes. Names beginning with "!" or "@" open a trusted or untrusted
// group, "=" declares a feature, "^" a class, "+" names a hook; an empty
// name ends the table.
struct BuiltinRecord {
  BuiltinEntry handler;          // null in marker records
  void* userData;                // null: the context's default user data
  int32_t kind;                  // 0 plain; k > 0 method of class k; k < 0 belongs to class -k
  char name[kBuiltinNameBytes];  // zero-padded
  uint8_t minIn;
  uint8_t maxIn;
  uint8_t minOut;
  uint8_t maxOut;
};
static_assert(sizeof(BuiltinRecord) == 56 && offsetof(BuiltinRecord, name) == 20);

// --- records used by services ------------------------------------------------------

// One row of an option table (type: 0 real, 1-3 two to four reals,
// 4 logical, 5 [], 6 {}, 7-11 a text of 0 to 4 characters, 12 null, 13 end).
struct OptionDescriptor {
  const char* name;
  int32_t type;
  uint8_t hidden;
  double d[4];
};
static_assert(sizeof(OptionDescriptor) == 48);

// Where code lies: area, safe flag and byte offset within the area.
struct CodeLocation {
  int32_t area;
  uint8_t safe;
  uint8_t pad[3];
  int32_t offset;
};
static_assert(sizeof(CodeLocation) == 12);

inline constexpr int kMaxDims = 16;

// The size of a container (list, structure, cell array, structure array).
struct ContainerLayout {
  int32_t ndims;
  int32_t dims[kMaxDims];
  int32_t numel;
  int32_t fields;   // structures and structure arrays; -1 otherwise
  int32_t records;  // element records, the dimension record included
  double* first;    // first element record after the dimension record
};
static_assert(sizeof(ContainerLayout) == 88);

using NativeCallFn = void (*)(Context* ctx, void* argument);

// Lets a library have a function called later, from the interpreter's own
// thread: queueNative for a native function, queueValue for an export
// buffer made by exportValues (the queue owns and frees the buffer).
struct CallQueueInterface {
  Context* (*resolver)(void* data);
  bool (*queueNative)(const CallQueueInterface* queue, NativeCallFn function, void* argument);
  bool (*queueValue)(const CallQueueInterface* queue, void* buffer);
  void* data;
};
static_assert(sizeof(CallQueueInterface) == 32);

// --- the service table -------------------------------------------------------------

// 132 slots; the slot number of each is in the comment and never changes.
// Slot 75 is empty. Every function takes the context first and, unless its
// result says otherwise, returns 0 or an error code. Values are named by
// position from the top of the stack (0 is the last argument).
struct ServiceTable {
  const char* (*getVersionText)();  // 0
  int (*getFunctionSignature)(Context* ctx, const char* name, int length, const char* className,
                              int classLength, int32_t library, bool searchUseList, int32_t* nargin,
                              int32_t* nargout, bool* varargin, bool* namedargin,
                              bool* varargout);  // 1
  int (*prepareFunctionArgCall)(Context* ctx, int position, int nargin, int nargout,
                                bool markReference);  // 2
  const BuiltinRecord* (*findBuiltinRecord)(Context* ctx, const char* name,
                                            const BuiltinRecord* after, ClassId classFilter,
                                            int32_t* number);                         // 3
  const BuiltinRecord* (*builtinRecordByNumber)(Context* ctx, int32_t number);        // 4
  int (*callBuiltinByHandler)(Context* ctx, void* handler, int nargin, int nargout);  // 5
  int (*callFunctionByName)(Context* ctx, const char* name, int length, int32_t scope, int nargin,
                            int nargout, bool userOnly, bool builtinsOnly,
                            bool continueRun);                                             // 6
  int (*compileForEval)(Context* ctx, const char* text, int32_t length, int32_t* values);  // 7
  bool (*isSafeCode)(Context* ctx);                                                        // 8
  int (*abandonEvalFrame)(Context* ctx);                                                   // 9
  void (*clearErrorLocation)(Context* ctx);                                                // 10
  int (*runBytecode)(Context* ctx, bool interruptible);                                    // 11
  int (*raiseErrorWithIdentifier)(Context* ctx, const char* identifier, int identifierLength,
                                  const char* message, int messageLength);              // 12
  bool (*isInsideFunction)(Context* ctx);                                               // 13
  bool (*pollBreak)(Context* ctx);                                                      // 14
  void (*getDescriptorTop)(Context* ctx, int32_t* top);                                 // 15
  int (*unwindFrames)(Context* ctx, int32_t target);                                    // 16
  void (*getCodeLocation)(Context* ctx, CodeLocation* location);                        // 17
  void (*setCodeLocation)(Context* ctx, const CodeLocation* location);                  // 18
  KeyId (*lookupKey)(Context* ctx, const char* name, int length);                       // 19
  int (*internKey)(Context* ctx, const char* name, int length, int limit, KeyId* key);  // 20
  int (*keyName)(Context* ctx, KeyId key, const char** name, int* length);              // 21
  int (*checkArgTypes)(Context* ctx, int nargin, const char* signature);                // 22
  int (*pushRealScalar)(Context* ctx, double x);                                        // 23
  int (*pushInf)(Context* ctx);                                                         // 24
  int (*pushNaN)(Context* ctx);                                                         // 25
  int (*pushLogicalScalar)(Context* ctx, uint8_t value);                                // 26
  int (*pushComplexScalar)(Context* ctx, double re, double im);                         // 27
  int (*pushEmptyMatrix)(Context* ctx);                                                 // 28
  int (*pushVoid)(Context* ctx);                                                        // 29
  int (*pushNamedArgKey)(Context* ctx, KeyId key);                                      // 30
  int (*pushResumeMarker)(Context* ctx, int32_t state);                                 // 31
  bool (*getResumeMarker)(Context* ctx, int position, int32_t* state);                  // 32
  int (*allocMatrix)(Context* ctx, int32_t rows, int32_t cols, double** re,
                     double** im);  // 33
  int (*allocDoubleArray)(Context* ctx, int32_t ndims, const int32_t* dims, double** re,
                          double** im);  // 34
  int (*allocSingleArray)(Context* ctx, int32_t ndims, const int32_t* dims, float** re,
                          float** im);  // 35
  int (*allocIntegerArray)(Context* ctx, int32_t ndims, const int32_t* dims, int32_t elementSize,
                           bool isUnsigned, void** data);  // 36
  int (*allocCharArray)(Context* ctx, int32_t ndims, const int32_t* dims,
                        char16_t** data);                         // 37
  int (*allocCharRow)(Context* ctx, int32_t n, char16_t** data);  // 38
  int (*allocLogicalArray)(Context* ctx, int32_t ndims, const int32_t* dims,
                           uint8_t** data);  // 39
  int (*popMatrix)(Context* ctx, int32_t* rows, int32_t* cols, double** re,
                   double** im);                                                      // 40
  int (*popRealScalar)(Context* ctx, double* x);                                      // 41
  int (*popComplexScalar)(Context* ctx, double* re, double* im);                      // 42
  int (*getIntegerArg)(Context* ctx, int position, bool isUnsigned, int32_t* value);  // 43
  int (*popInteger)(Context* ctx, bool isUnsigned, int32_t* value);                   // 44
  int (*popBoolean)(Context* ctx, bool* value);                                       // 45
  int (*popCondition)(Context* ctx, bool* value);                                     // 46
  int (*getMatrixArg)(Context* ctx, int position, int32_t* rows, int32_t* cols, double** re,
                      double** im);                                // 47
  int (*getRealScalarArg)(Context* ctx, int position, double* x);  // 48
  int (*getBooleanArg)(Context* ctx, int position, bool* value);   // 49
  int (*getArgDims)(Context* ctx, int position, int32_t* ndims, int32_t* dims,
                    int32_t* numel);  // 50
  int (*getDoubleArrayArg)(Context* ctx, int position, int32_t* ndims, int32_t* dims,
                           int32_t* numel, double** re, double** im);  // 51
  int (*getSingleArrayArg)(Context* ctx, int position, int32_t* ndims, int32_t* dims,
                           int32_t* numel, float** re, float** im);  // 52
  int (*getIntegerArrayArg)(Context* ctx, int position, int32_t* ndims, int32_t* dims,
                            int32_t* numel, int32_t* elementSize, bool* isUnsigned,
                            void** data);                // 53
  int (*convertArgsToCommonClass)(Context* ctx, int n);  // 54
  int (*getNumericArgsSameSize)(Context* ctx, int n, int32_t* ndims, int32_t* dims, int32_t* numel,
                                double** re, double** im, float** singleRe, float** singleIm,
                                void** intData, int32_t* intSize, bool* intUnsigned,
                                bool* notScalar);         // 55
  int (*dropImaginaryPart)(Context* ctx);                 // 56
  int (*makeTopComplex)(Context* ctx, void** imaginary);  // 57
  bool (*isCharArg)(Context* ctx, int position);          // 58
  bool (*isLogicalArg)(Context* ctx, int position);       // 59
  bool (*isNullArg)(Context* ctx, int position);          // 60
  int (*convertArgToFloatClass)(Context* ctx, int position, bool toSingle,
                                bool* changed);  // 61
  int (*convertArgToIntegerClass)(Context* ctx, int position, int32_t elementSize, bool isUnsigned,
                                  bool strict);                                         // 62
  int (*convertArgToLogical)(Context* ctx, int position);                               // 63
  int (*pushStringFromBytes)(Context* ctx, int32_t length, const char* bytes);          // 64
  int (*pushStringFromWide)(Context* ctx, int32_t length, const char16_t* units);       // 65
  int (*pushCharBuffer)(Context* ctx, int32_t* length, char16_t** units);               // 66
  int (*finishByteBuffer)(Context* ctx, int32_t n);                                     // 67
  int (*pushCharBuffer2)(Context* ctx, int32_t* length, char16_t** units);              // 68
  int (*truncateTopCharRow)(Context* ctx, int32_t n);                                   // 69
  int (*pushByteBuffer)(Context* ctx, int32_t* length, uint8_t** bytes);                // 70
  int (*finishUtf8Buffer)(Context* ctx, int32_t n);                                     // 71
  int (*pushStringFromUtf8)(Context* ctx, int32_t length, const char* bytes);           // 72
  int (*popStringToBuffer)(Context* ctx, char* buffer, int32_t size, int32_t* length);  // 73
  int (*getStringArgToBuffer)(Context* ctx, int position, char* buffer, int32_t size,
                              int32_t* length);                                   // 74
  void (*reserved75)();                                                           // 75, empty
  int (*getStringArg)(Context* ctx, int position, char** text, int32_t* length);  // 76
  int (*getNativeStringArg)(Context* ctx, int position, bool terminate, uint8_t** bytes,
                            int32_t* length);                                           // 77
  int (*reserveScratch)(Context* ctx, int32_t n, double** address);                     // 78
  void (*getFreeDataSpace)(Context* ctx, int64_t* bytes, double** address);             // 79
  int (*dropBelowResults)(Context* ctx, int n, int m);                                  // 80
  void (*rollValues)(Context* ctx, int a, int b);                                       // 81
  void (*reverseValues)(Context* ctx, int n);                                           // 82
  int (*pickValues)(Context* ctx, int depth, int k);                                    // 83
  int (*transposeTop)(Context* ctx);                                                    // 84
  int (*makeList)(Context* ctx, int n, bool append, const char* name, int nameLength);  // 85
  int (*pushNull)(Context* ctx);                                                        // 86
  int (*pushEmptyList)(Context* ctx);                                                   // 87
  int (*appendToList)(Context* ctx);                                                    // 88
  int (*pushEmptyStruct)(Context* ctx);                                                 // 89
  int (*addStructField)(Context* ctx, KeyId key);                                       // 90
  int (*getContainerElements)(Context* ctx, int position, double** first,
                              int32_t* count);                                   // 91
  int (*pushEmptyCellArray)(Context* ctx, int32_t ndims, const int32_t* dims);   // 92
  int (*reshapeTop)(Context* ctx, int32_t ndims, const int32_t* dims);           // 93
  int (*reshapeTopContainer)(Context* ctx, int32_t ndims, const int32_t* dims);  // 94
  int (*structListToStructArray)(Context* ctx);                                  // 95
  bool (*isListOrCellArg)(Context* ctx, int position);                           // 96
  bool (*isStructArg)(Context* ctx, int position);                               // 97
  bool (*isObjectArg)(Context* ctx, int position);                               // 98
  int (*getCellArrayArg)(Context* ctx, int position, ContainerLayout* layout);   // 99
  int (*pushContainerElement)(Context* ctx, int position, int32_t n);            // 100
  int (*pushStructField)(Context* ctx, int position, KeyId key);                 // 101
  int (*explodeTopContainer)(Context* ctx, int32_t* count);                      // 102
  int (*getFieldKeyId)(Context* ctx, int position, int32_t n, KeyId* key);       // 103
  int (*countNamedArgs)(Context* ctx, int n);                                    // 104
  int (*findNamedArg)(Context* ctx, int n, KeyId key);                           // 105
  int (*takeNamedRealArg)(Context* ctx, int* n, KeyId key, double* value);       // 106
  int (*takeNamedIntegerArg)(Context* ctx, int* n, KeyId key, bool isUnsigned,
                             int32_t* value);                                 // 107
  int32_t (*getValueStorageSize)(Context* ctx, int position);                 // 108
  void (*copyValueOut)(Context* ctx, int position, double* destination);      // 109
  int (*pushValueRecord)(Context* ctx, const double* record);                 // 110
  int (*buildOptionSet)(Context* ctx, int n, const OptionDescriptor* table);  // 111
  int (*getOptionSetArg)(Context* ctx, int* nargin, int mode, bool keep,
                         const OptionDescriptor* table);  // 112
  int (*pushOptionValue)(Context* ctx, int position, const char* name,
                         const OptionDescriptor* table);                      // 113
  int (*popRealOrDefault)(Context* ctx, double defaultValue, double* value);  // 114
  int (*getRealOption)(Context* ctx, int position, const char* name, const OptionDescriptor* table,
                       double defaultValue,
                       double* value);  // 115
  int (*getBooleanOption)(Context* ctx, int position, const char* name,
                          const OptionDescriptor* table, bool defaultFlag,
                          bool* value);                                                   // 116
  int (*streamWrite)(Context* ctx, FileDescriptor fd, const char* bytes, int32_t count);  // 117
  int (*streamWriteWide)(Context* ctx, FileDescriptor fd, const char16_t* text,
                         int32_t length);                                    // 118
  int (*streamWriteNumber)(Context* ctx, FileDescriptor fd, double x);       // 119
  int (*streamWriteNewline)(Context* ctx, FileDescriptor fd);                // 120
  int (*streamSetBuffering)(Context* ctx, FileDescriptor fd, int32_t flag);  // 121
  int (*streamControl)(Context* ctx, FileDescriptor fd, int32_t request, int32_t value,
                       int32_t* intAnswer, bool* boolAnswer);  // 122
  int (*streamRead)(Context* ctx, FileDescriptor fd, char* buffer, int32_t capacity, bool lineMode,
                    int32_t* count);                                                    // 123
  int32_t (*reserveFileDescriptors)(Context* ctx, int32_t count);                       // 124
  int (*allocClassBlock)(Context* ctx, int64_t bytes, void** data);                     // 125
  int (*getClassBlockArg)(Context* ctx, int position, int32_t* bytes, void** data);     // 126
  int (*callHookByName)(Context* ctx, const char* name, int32_t kind, void* argument);  // 127
  int (*getNamedDataBlock)(Context* ctx, const char* name, int32_t byteCount,
                           void** payload);                                         // 128
  void (*getCallQueueInterface)(Context* ctx, CallQueueInterface* record);          // 129
  int (*measureValuesForExport)(Context* ctx, int position, int n, int64_t* size);  // 130
  int (*exportValues)(Context* ctx, int position, int n, CallQueueInterface* record,
                      void** buffer);  // 131
};
static_assert(sizeof(ServiceTable) == 132 * sizeof(void*));

// --- the old-style interface -------------------------------------------------------

struct CallbackRecord;

// An old-style function: returns 0 on failure (the record's error word
// says why), 2 to ask for a line of standard input (it is called again
// with the line as one more, last, argument), any other value on success.
using ExtensionFunction = int32_t (*)(CallbackRecord* record, int32_t nargin, int32_t nargout);

// 56 bytes. A name beginning with "<" makes the function a method of the
// library's object class (the "<" is not part of the name). Only the low
// byte of each count is used; 64 or more means no limit.
struct FunctionDescriptor {
  char name[32];
  ExtensionFunction function;
  int32_t minIn;
  int32_t maxIn;
  int32_t minOut;
  int32_t maxOut;
};
static_assert(sizeof(FunctionDescriptor) == 56);

// Array classes of the array callbacks.
enum ArrayClass : int32_t {
  kClassSigned = 0,
  kClassUnsigned = 1,
  kClassReal = 2,
  kClassComplex = 3,  // all real parts, then all imaginary parts
  kClassChar = 4,     // 2-byte units
  kClassLogical = 5,  // 1 byte
  kClassNull = 6,
};

// Kinds of value references.
enum ValueRefKind : int32_t {
  kRefOther = 0,
  kRefArray = 1,  // plain double matrix or numeric array
  kRefList = 2,
  kRefStruct = 3,
  kRefStructArray = 4,
};

// A reference to an argument or to an element inside one: valid for the
// rest of the call.
struct ValueRef {
  int32_t kind;
  int32_t reserved;
  const int32_t* descriptor;  // three words: flags, cells, aux
  double* data;
};
static_assert(sizeof(ValueRef) == 24);

// Filled afresh for every call (and for InstallFn). Unless said otherwise a
// callback returns 1 on success and 0 on failure, with the error code in
// `error`. Arguments count from 1 to nargin; named arguments of the call
// arrive as one structure, the last argument. Results are pushed in output
// order (the first output first); those beyond the outputs asked for are
// dropped, and fewer than asked for is error 126. A result callback refuses
// while a text result is open (12) and when the value would reach into
// scratch blocks already handed out (3). `dims` arrays that receive
// dimensions hold kMaxDims entries. Pointers into values stay valid for the
// call, except that creating a named data block (34) moves the values.
struct CallbackRecord {
  int32_t word0;  // kCallbackRecordWord0
  int32_t word1;  // kCallbackRecordWord1
  // 0: a double matrix argument.
  int32_t (*getMatrixArg)(CallbackRecord* r, int32_t k, int32_t* rows, int32_t* cols, double** re,
                          double** im);
  // 1: a text argument as 8-bit zero-terminated text (each unit's low byte),
  // copied into a scratch block.
  int32_t (*getStringArg)(CallbackRecord* r, int32_t k, const char** text, int32_t* length);
  // 2: pushes a rows x cols double matrix (im null: real) for the caller to fill.
  int32_t (*pushMatrix)(CallbackRecord* r, int32_t rows, int32_t cols, double** re, double** im);
  // 3: opens a text result of *length bytes (-1: all free space; *length
  // receives the bytes reserved) for the caller to fill.
  int32_t (*openTextResult)(CallbackRecord* r, int32_t* length, char** bytes);
  // 4: closes it: its first `length` bytes (-1: all reserved) become a char
  // row, one unit per byte. 12 when none is open.
  int32_t (*closeTextResult)(CallbackRecord* r, int32_t length);
  // 5: a scratch block of `size` bytes (8-byte aligned) for the rest of the
  // call; null with error 3 when it does not fit.
  void* (*scratchBlock)(CallbackRecord* r, int64_t size);
  // 6: writes the text and a line end on stream 1; returns 0 on success.
  int32_t (*writeLine)(CallbackRecord* r, const char* text);
  // 7: any array argument: class, element size, dimensions and data.
  int32_t (*getArrayArg)(CallbackRecord* r, int32_t k, int32_t* ndims, int32_t* dims,
                         int32_t* elementSize, int32_t* arrayClass, void** data);
  // 8: pushes an array of the class and element size for the caller to
  // fill (0/1 with 1, 2, 4; 2/3 with 8 or 4; 4 with 2; 5 with 1; 6). One
  // dimension may be -1: nothing is pushed and it receives how many fit.
  int32_t (*pushArray)(CallbackRecord* r, int32_t ndims, int32_t* dims, int32_t elementSize,
                       int32_t arrayClass, void** data);
  // 9-15: value references.
  int32_t (*getArgRef)(CallbackRecord* r, int32_t k, ValueRef* ref);
  int32_t (*getRefArray)(CallbackRecord* r, const ValueRef* ref, int32_t* ndims, int32_t* dims,
                         int32_t* elementSize, int32_t* arrayClass, void** data);
  int32_t (*getRefCount)(CallbackRecord* r, const ValueRef* ref, int32_t* count);
  int32_t (*getListElement)(CallbackRecord* r, const ValueRef* list, int32_t index,
                            ValueRef* element);
  int32_t (*getFieldName)(CallbackRecord* r, const ValueRef* structure, int32_t index,
                          char* name /* 32 bytes */);
  int32_t (*getField)(CallbackRecord* r, const ValueRef* structure, const char* name,
                      ValueRef* field);
  int32_t (*getStructArrayField)(CallbackRecord* r, const ValueRef* array, int32_t index,
                                 const char* name, ValueRef* field);
  // 16-21: building containers from results.
  int32_t (*pushNull)(CallbackRecord* r);
  int32_t (*pushEmptyList)(CallbackRecord* r);
  int32_t (*appendToList)(CallbackRecord* r);
  int32_t (*pushEmptyStruct)(CallbackRecord* r);
  int32_t (*addField)(CallbackRecord* r, const char* name);
  int32_t (*structListToArray)(CallbackRecord* r, int32_t ndims, const int32_t* dims);
  // 22: writes text on a stream (length -1: up to the zero); in line mode
  // each "\n" becomes the stream's line end.
  int32_t (*writeText)(CallbackRecord* r, FileDescriptor stream, const char* text, int32_t length,
                       int32_t lineMode);
  // 23: raises an error with identifier and message.
  int32_t (*raiseError)(CallbackRecord* r, const char* identifier, const char* message);
  // 24: a numeric scalar argument as doubles.
  int32_t (*getScalarArg)(CallbackRecord* r, int32_t k, double* re, double* im);
  // 25-26: binary data of the library's own class.
  int32_t (*pushBinary)(CallbackRecord* r, int32_t size, void** data);
  int32_t (*getBinaryArg)(CallbackRecord* r, int32_t k, int32_t* size, void** data);
  // 27: merges name/value pairs into an options structure.
  int32_t (*mergeOptions)(CallbackRecord* r, int32_t count);
  // 28-29: scalars.
  int32_t (*pushComplex)(CallbackRecord* r, double re, double im);
  int32_t (*pushLogical)(CallbackRecord* r, uint8_t value);
  // 30: 0 with error 501 when the user asked to stop.
  int32_t (*pollBreak)(CallbackRecord* r);
  // 31-32: argument k and the arguments from m + 1 on, exported for a later
  // call: the size of the export, and the export itself in a buffer that
  // the call queue owns once queued (free it with free() otherwise).
  int32_t (*measureExport)(CallbackRecord* r, int32_t k, int32_t m, int64_t* size);
  int32_t (*exportValues)(CallbackRecord* r, int32_t k, int32_t m, CallQueueInterface* queue,
                          void** buffer);
  // 33: reverses the order of the results pushed so far; always 1.
  int32_t (*reverseResults)(CallbackRecord* r);
  // 34: finds or creates a named data block of `size` bytes.
  int32_t (*namedDataBlock)(CallbackRecord* r, const char* name, int32_t size, void** data);

  Context* context;
  int32_t nargin;
  int32_t nargout;     // 0 when the caller's is unknown
  int32_t results;     // results pushed so far
  int32_t error;       // code of the last failed callback, 0 none
  int32_t textLength;  // bytes of the open text result, -1 none
  int32_t reserved;
  uint8_t* scratch;     // start of the free scratch region
  int64_t scratchFree;  // bytes still free in it
};
static_assert(offsetof(CallbackRecord, getMatrixArg) == 8);
static_assert(offsetof(CallbackRecord, context) == 8 + 35 * sizeof(void*));
static_assert(sizeof(CallbackRecord) == 336);

// The export signatures.
using GetVersionFn = int32_t (*)();
using InstallFn = int32_t (*)(Context* ctx, int32_t magic, const BuiltinRecord** table);
using ShutdownFn = void (*)();
using OldInstallFn = int32_t (*)(CallbackRecord* record, const FunctionDescriptor** descriptors);

}  // namespace kx::ext
