// Small services of the main library: the calendar conversions, the tic/toc
// timer, the wall clock, the process environment, opening a URL on the
// desktop, turning a text back into values (str2obj) and splitting a text.
//
// Owns nothing but the name of the program that opens URLs. Time comes from
// the context's clock callback (tic, toc) or straight from the system
// (clock, posixtime); tic and toc use timer slot 2 of the host's slots.
#pragma once

#include <string>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// cal2julian(year, month, day, hour, minute, second) or cal2julian(vector):
// the Julian date (days since noon of 1 January 4713 BC, proleptic
// Gregorian calendar, no switch to the Julian calendar). Two to six
// arguments: year and month, then day (default 1), hour, minute, second
// (default 0); all but the second must be integers (kErrNonIntArg otherwise). One
// argument: a real matrix of 3 to 6 elements (kErrBadSize otherwise), year to minute
// truncated toward zero. Integers outside the int32 range, NaN and
// infinities give kErrOutOfRangeArg.
Status cal2julian(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// julian2cal(jd): [year month day hour minute second] as one row, or as
// separate scalars with more outputs. jd must be a real scalar (kErrWrongArgType; kErrNonScalarArg
// for a matrix of another size); a date whose day number leaves the int32 range
// (NaN and infinities included) gives kErrOutOfRangeArg.
Status julian2cal(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// tic restarts the timer (slot 2); with an output it returns a time stamp
// instead, without restarting. toc gives the seconds since the last tic, or
// since the stamp t with toc(t). The named argument CPUTime=true measures
// the process's processor time. kErrIllegal without a clock callback, kErrUnknownNamedArg for other
// named arguments, kErrTooManyArgin for tic with any and toc with more than one
// positional argument.
Status tic(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status toc(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// clock: [year month day hour minute second] of the local time, all six
// fields from one reading of the system's real-time clock, the second with
// its fraction.
Status clock(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// posixtime: seconds since 1970-01-01 00:00 UTC, as a real.
Status posixtime(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// getenv(name): the value of an environment variable as a char row, one
// unit per byte; the empty char array when it is not set. The name is read
// as 8-bit text (kErrWrongType when it is not a char array); a name holding a zero or
// "=" names no variable.
Status getenv(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// setenv and unsetenv: the environment is not changed from the language;
// always kErrNotSupported ("Not supported").
Status RefuseEnvironmentChange(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// launchurl(url): opens an "http:", "https:" or "mailto:" URL with the
// desktop's URL opener (xdg-open), started with an argument vector, never
// through a shell. Other schemes ("file:" included, compared with case),
// and texts with control characters, open nothing. With one output: true
// when the opener was started. 47 when url is not a char array.
Status launchurl(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Starts the URL opener with the text as its one argument (no scheme
// check: callers pass URIs they built), standard input from /dev/null;
// true when the program was started. The shell's help and web-page
// commands open their URIs through it.
bool StartUrlOpener(const std::string& url);

// The program launchurl starts (searched along PATH when it holds no "/");
// null restores "xdg-open". The text must stay valid while it is in use.
void SetUrlOpenerProgram(const char* program);

// str2obj(text): runs the text, which must compile to safe code only (kErrBadArg
// otherwise), over the caller's variables and returns the values it
// produces, the first value as the first output. kErrTooFewArgout when it produces more
// values than outputs are asked for, kErrTooManyArgout when fewer. The text runs in a
// frame of its own that returns to str2obj (called again with nargin =
// -1 - values), so its errors reach the caller's catch like any other.
Status str2obj(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// split(text, separator): the list of the non-empty pieces of text between
// occurrences of separator ({} for an empty text). An empty separator
// splits nothing: a non-empty text gives a list of itself. kErrWrongArgType unless both
// are strings.
Status split(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
