// The core builtin tables and their installation order. Records are added
// to a group of a table as their handlers are written; see core_builtins.h
// for why every change here is a format change.
#include "engine/status/status.h"
#include "lib/tables/core_builtins.h"

#include <cstddef>
#include <cstring>

#include "engine/machine/apply.h"
#include "engine/machine/builtins.h"
#include "engine/text/digest_builtins.h"
#include "engine/text/dump.h"
#include "engine/text/encodings_builtins.h"
#include "engine/machine_tables/error_table.h"
#include "engine/streams/fileio_builtins.h"
#include "engine/compiler/libpath.h"
#include "engine/text/regexp_builtins.h"
#include "engine/machine/sandbox.h"
#include "engine/text/services_builtins.h"
#include "engine/text/unicode_builtins.h"
#include "lib/array/array_builtins.h"
#include "lib/control/control_builtins.h"
#include "lib/control/response_options.h"
#include "lib/numeric/numeric_builtins.h"
#include "markup/mathml_writer.h"
#include "markup/tex_builtins.h"
#include "lib/linalg/builtins/linalg_builtins.h"
#include "engine/extensions/introspect.h"
#include "markup/xml_builtins.h"

namespace kx {

constinit const BuiltinRecord kMainBuiltinTable[] = {
    ErrorTableRecord(kInterpreterErrorTable),
    TableMarker("!ZPA"),
    // Text: regular expressions, digests, encodings, Unicode, file names.
    TableRecord("regexp", &MatchRegexp, SelectorWord(kRegexpSelector), 2, 2, 1, 3),
    TableRecord("regexpi", &MatchRegexp, SelectorWord(kRegexpiSelector), 2, 2, 1, 3),
    TableRecord("md5", &md5, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("sha1", &sha1, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("sha2", &sha2, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("hmac", &hmac, nullptr, 3, kNamedArgsAccepted, 1, 1),
    TableRecord("base64encode", &ApplyBaseNCodec, SelectorWord(kBase64EncodeSelector), 1, 1, 1, 1),
    TableRecord("base64decode", &ApplyBaseNCodec, SelectorWord(kBase64DecodeSelector), 1, 1, 1, 1),
    TableRecord("base32encode", &ApplyBaseNCodec, SelectorWord(kBase32EncodeSelector), 1, 1, 1, 1),
    TableRecord("base32decode", &ApplyBaseNCodec, SelectorWord(kBase32DecodeSelector), 1, 1, 1, 1),
    TableRecord("utf8encode", &utf8encode, nullptr, 1, 1, 1, 1),
    TableRecord("utf8decode", &utf8decode, nullptr, 1, 1, 1, 1),
    TableRecord("utf32encode", &utf32encode, nullptr, 1, 1, 1, 1),
    TableRecord("utf32decode", &utf32decode, nullptr, 1, 1, 1, 1),
    TableRecord("unicodeclass", &unicodeclass, nullptr, 1, 1, 1, 1),
    // Found before the inline upper and lower (ASCII only) of the compiler.
    TableRecord("lower", &ApplyCaseMap, SelectorWord(kCaseSelectorLower), 1, 1, 1, 1),
    TableRecord("upper", &ApplyCaseMap, SelectorWord(kCaseSelectorUpper), 1, 1, 1, 1),
    TableRecord("fullfile", &fullfile, nullptr, 1, kUnboundedArgs, 1, 1),
    TableRecord("fileparts", &fileparts, nullptr, 1, 1, 1, 3),
    TableRecord("filesep", &filesep, nullptr, 0, 0, 1, 1),
    TableRecord("dumpvar", &dumpvar, nullptr, 1, kNamedArgsAccepted, 0, 1),
    // Calendar, text to values, splitting, keywords.
    TableRecord("cal2julian", &cal2julian, nullptr, 1, 6, 1, 1),
    TableRecord("julian2cal", &julian2cal, nullptr, 1, 1, 1, 6),
    TableRecord("str2obj", &str2obj, nullptr, 1, 1, 1, kUnboundedArgs),
    TableRecord("split", &split, nullptr, 2, 2, 1, 1),
    TableRecord("iskeyword", &iskeyword, nullptr, 0, 1, 1, 1),
    // Function application over arrays and containers.
    TableRecord("arrayfun", &arrayfun, nullptr, 2, kUnboundedArgs, 0, kUnboundedArgs),
    TableRecord("fevalx", &fevalx, nullptr, 2, 6, 0, 5),
    TableRecord("apply", &apply, nullptr, 2, 4, 1, 1),
    TableRecord("map", &map, SelectorWord(kMapSelector), 2, kUnboundedArgs, 0, kUnboundedArgs),
    TableRecord("cellfun", &map, SelectorWord(kCellfunSelector), 2, kUnboundedArgs, 1, 1),
    // MathML of numbers, matrices, polynomials and TeX formulas.
    TableRecord("mathml", &mathml, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("mathmlpoly", &mathmlpoly, nullptr, 1, kNamedArgsAccepted, 1, 1),
    TableRecord("latex2mathml", &latex2mathml, nullptr, 1, kNamedArgsAccepted, 1, 1),
    // Control design: response options, model conversions, zero moving,
    // margins.
    TableRecord("responseset", &responseset, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("c2dm", &c2dm, nullptr, 3, 6, 1, 4),
    TableRecord("d2cm", &d2cm, nullptr, 3, 6, 1, 4),
    TableRecord("ss2tf", &ss2tf, nullptr, 4, 5, 1, 2),
    TableRecord("tf2ss", &tf2ss, nullptr, 2, 2, 1, 4),
    TableRecord("zp2ss", &zp2ss, nullptr, 3, 3, 1, 4),
    TableRecord("movezero", &movezero, nullptr, 3, 3, 1, 2),
    TableRecord("margin", &ComputeMargins, SelectorWord(kMarginSelector), 0, 3, 1, 4),
    TableRecord("dmargin", &ComputeMargins, SelectorWord(kDmarginSelector), 0, 3, 1, 4),
    TableMarker("@ZPA"),
    TableRecord("fionread", &fionread, nullptr, 1, 1, 1, 1),
    // Timers and clocks.
    TableRecord("tic", &tic, nullptr, 0, kNamedArgsAccepted, 0, 1),
    TableRecord("toc", &toc, nullptr, 0, kNamedArgsAccepted, 1, 1),
    TableRecord("clock", &clock, nullptr, 0, 0, 1, 1),
    TableRecord("posixtime", &posixtime, nullptr, 0, 0, 1, 1),
    // Introspection and the platform tests.
    TableRecord("info", &info, SelectorWord(kInfoSelector), 0, kNamedArgsAccepted, 0, 1),
    TableRecord("inmem", &info, SelectorWord(kInmemSelector), 0, kNamedArgsAccepted, 0, 1),
    TableRecord("memory", &info, SelectorWord(kMemorySelector), 0, kNamedArgsAccepted, 0, 1),
    TableRecord("ispc", &AnswerPlatformTest, SelectorWord(kPlatformFalse), 0, 0, 1, 1),
    TableRecord("isunix", &AnswerPlatformTest, SelectorWord(kPlatformTrue), 0, 0, 1, 1),
    TableRecord("ismac", &AnswerPlatformTest, SelectorWord(kPlatformFalse), 0, 0, 1, 1),
    TableRecord("isglobal", &isglobal, nullptr, 1, 1, 1, 1),
    TableRecord("which", &which, nullptr, 1, 1, 1, 1),
    // Running untrusted code.
    TableRecord("sandbox", &sandbox, nullptr, 1, 2, 0, 1),
    TableRecord("sandboxtrust", &sandboxtrust, nullptr, 1, 1, 0, 0),
    // The environment and the desktop, each in an untrusted group of its own.
    TableMarker("@unix"),
    TableRecord("getenv", &getenv, nullptr, 1, 1, 1, 1),
    TableRecord("setenv", &RefuseEnvironmentChange, nullptr, 2, 2, 0, 0),
    TableRecord("unsetenv", &RefuseEnvironmentChange, nullptr, 1, 1, 0, 0),
    TableMarker("@lnchurl"),
    TableRecord("launchurl", &launchurl, nullptr, 1, 1, 0, 1),
    TableMarker(""),
};

constinit const BuiltinRecord* const kCoreBuiltinTables[kCoreBuiltinTableCount + 1] = {
    kMainBuiltinTable,
    kArrayBuiltinTable,
    kLinalgBuiltinTable,
    kNumericBuiltinTable,
    kXmlBuiltinTable,
    nullptr,
};

namespace {

// The builtins that call a function argument and read it only through the
// readers: a function value held in a variable reaches them shared.
constexpr const char* kFunctionArgumentCallers[] = {
    "arrayfun", "cellfun", "map",   "fevalx", "fminsearch", "fsolve", "lsqnonlin", "lsqcurvefit",
    "fmincon",  "fminbnd", "fzero", "quad",   "integral",   "ode45",  "ode23",     "ode23s"};

void DeclareFunctionArgumentCallers(const BuiltinRecord* table) {
  for (const BuiltinRecord* r = table; r->name[0] != '\0'; ++r) {
    for (const char* name : kFunctionArgumentCallers) {
      if (std::strncmp(r->name, name, sizeof r->name) == 0) {
        DeclareFunctionArgumentCaller(r->handler.function);
      }
    }
  }
}

}  // namespace

Status InstallCoreBuiltinTables(InterpreterContext* ctx) {
  // Builtins that read a variable's value where it lies when it is handed
  // to them (the others get copies).
  DeclareSharedArgumentReader(norm);
  for (const BuiltinRecord* const* table = kCoreBuiltinTables; *table != nullptr; ++table) {
    DeclareFunctionArgumentCallers(*table);
    Status status = InstallBuiltinLibrary(ctx, *table);
    if (status != 0) return status;
  }
  return kOk;
}

}  // namespace kx
