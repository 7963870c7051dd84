// Errors: the search of the error tables that libraries publish through
// "+errmsgtable" hook records, identifiers and their codes (negative codes
// are interned identifiers that no table knows), the expansion of message
// templates, the current and last error slots of the context and the error
// location fields.
//
// Order of the tables: the interpreter's own table (kInterpreterErrorTable)
// is always searched first, wherever its library stands in the installed
// list; the other tables follow in hook order (newest library first, records
// in table order). So no library, installed before or after the core
// tables, can change a message or identifier of the interpreter's codes,
// while libraries still find each other's tables newest first. Libraries
// other than the core use codes of their own (10000 and above).
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/machine_tables/error_table.h"
#include "engine/status/status.h"

namespace kx {

// Bytes of the buffers the machine and the display use for one message.
constexpr int kErrorMessageBytes = 124;
// Identifiers that no table knows are interned with at most this length.
constexpr int kErrorIdentifierLimit = 127;

// Row of `code`: with preferTemplate its template row when its table has one,
// else its plain row. Without any error table installed every nonzero code
// gets the fallback row {11, "error", "Error"} ("Error %e" as template).
// Null for code 0 and for codes no installed table knows.
const ErrorTableRow* FindErrorEntry(InterpreterContext* ctx, Status code, bool preferTemplate);

// Code of the first row (tables in search order, plain and template rows)
// whose identifier equals the text exactly; 0 when none. length < 0: the
// identifier ends at its NUL.
int32_t ErrorCodeFromIdentifier(InterpreterContext* ctx, const char* identifier, int length);

// The code for an identifier: a table's code, else the identifier interned
// as a key (its KeyId, negative). kErrUser without an identifier. Interning
// failures (kErrNameTooLong for a name too long, kErrCodeOverflow or
// kErrSymbTableTooLarge for a full symbol table) are returned in *code's
// place as the status; *code receives the code on success.
Status CodeForErrorIdentifier(InterpreterContext* ctx, const char* identifier, int length,
                              Status* code);

// Makes (code, message) the current error. A null message takes the code's
// plain table message ("Error" when none); length < 0: NUL-terminated. With
// withLocation the location text and line are appended when the error line
// is above 1. Returns 0, or the heap's code when no slot could be allocated
// (then there is no current slot).
Status SetCurrentError(InterpreterContext* ctx, Status code, const char* message, int length,
                       bool withLocation);

// Frees the last error slot and makes the current one the last. An error
// retired while untrusted code runs (in the current frame or below it)
// leaves the trusted code's last error aside instead of freeing it: trusted
// code goes on reading that one, until the untrusted code's error reaches
// trusted code (AdoptLastErrorForTrustedCode) or trusted code retires one.
void RetireCurrentError(InterpreterContext* ctx);
// The last error, raised by untrusted code, reaches trusted code (a catch
// of trusted code takes it, or it ends the run trusted code started): it
// becomes the trusted code's last error.
void AdoptLastErrorForTrustedCode(InterpreterContext* ctx);

// Expands the template of `code` with the details (variableSlot -1, fieldKey
// 0, integer < 0 and a null name mean none), stores the text as the current
// error without location and returns `code`.
Status RaiseErrorFromTemplate(InterpreterContext* ctx, Status code, int32_t variableSlot,
                              KeyId fieldKey, int32_t integer, const char* name);

// Expands a template into buffer (at most size - 1 bytes and a NUL); returns
// the length. A null template gives "Error " and the code. The details are
// those of RaiseErrorFromTemplate.
int ExpandErrorTemplate(InterpreterContext* ctx, const char* templ, int32_t code,
                        int32_t variableSlot, KeyId fieldKey, int32_t integer, const char* name,
                        char* buffer, int size);

// Raises an error given by identifier and message (service slot 12):
// returns its code (10 without identifier) or the interning failure. With a
// message of positive length (negative: NUL-terminated) it becomes the
// current error.
Status RaiseErrorWithIdentifier(InterpreterContext* ctx, const char* identifier,
                                int identifierLength, const char* message, int messageLength);

// Pushes the identifier of a code as a char row: empty for 0 and unknown
// codes, the plain row's identifier, or the interned name of a negative code.
Status PushErrorIdentifier(InterpreterContext* ctx, Status code);

// Copies the message of an error into buffer (at most size - 1 characters
// and a NUL); *length receives the characters copied. With retire a current
// slot is first made the last one (see errors.cpp for the rules).
void CopyErrorMessage(InterpreterContext* ctx, Status code, char* buffer, int size, bool retire,
                      int* length);

// The message of error `code` as it was raised, for a host that reports a
// status it got back: the text of the current or else the last error slot
// when that slot was made for this code, else the table message (nothing
// for 0 or an unknown code). Changes no error state.
void CopyMessageOfCode(InterpreterContext* ctx, Status code, char* buffer, int size, int* length);

// Text of an error slot (its length through *length), or null when the
// index does not name a slot holding text.
const char* ErrorSlotText(InterpreterContext* ctx, int32_t slot, int* length);

// Records where error `code` happened, from the frame chain; line > 0
// overrides the frame's line.
void RecordErrorLocation(InterpreterContext* ctx, Status code, int32_t line);

// Code 0, function -1, line 0, empty error name; the flag stays (service
// slot 10).
void ClearErrorLocation(InterpreterContext* ctx);

}  // namespace kx
