// The core builtin tables and their installation order. Records are added
// to a group of a table as their handlers are written; see core_builtins.h
// for why every change here is a format change.
#include "lib/tables/core_builtins.h"

#include <cstddef>

#include "engine/core/apply.h"
#include "engine/core/builtins.h"
#include "engine/text/digest_builtins.h"
#include "engine/text/dump.h"
#include "engine/text/encodings_builtins.h"
#include "engine/core/error_table.h"
#include "engine/text/fileio_builtins.h"
#include "engine/text/libpath.h"
#include "engine/text/regexp_builtins.h"
#include "engine/core/sandbox.h"
#include "engine/text/services_builtins.h"
#include "engine/text/unicode_builtins.h"
#include "lib/array/array_builtins.h"
#include "lib/control/control_builtins.h"
#include "lib/control/response_options.h"
#include "lib/numeric/numeric_builtins.h"
#include "markup/mathml_writer.h"
#include "markup/tex_builtins.h"
#include "lib/linalg/builtins/linalg_builtins.h"
#include "engine/frontend/introspect.h"
#include "markup/xml_builtins.h"

namespace kx {

namespace {

// A record that carries no handler: group, feature and class markers.
template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  BuiltinRecord r{};
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  return r;
}

// A callable builtin: handler, input and output counts (64 or more: no
// limit; 65 inputs: accepts named arguments) and the user-data word.
template <size_t N>
constexpr BuiltinRecord Fn(const char (&name)[N], BuiltinHandler handler, uint8_t minIn,
                           uint8_t maxIn, uint8_t minOut, uint8_t maxOut,
                           void* userData = nullptr) {
  BuiltinRecord r = Marker(name);
  r.handler.function = handler;
  r.userData = userData;
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

constexpr BuiltinRecord ErrorTableRecord(const ErrorTableRow* table) {
  BuiltinRecord r = Marker("+errmsgtable");
  r.handler.errorTable = table;
  return r;
}

}  // namespace

constinit const BuiltinRecord kMainBuiltinTable[] = {
    ErrorTableRecord(kInterpreterErrorTable),
    Marker("!ZPA"),
    // Text: regular expressions, digests, encodings, Unicode, file names.
    Fn("regexp", &MatchRegexp, 2, 2, 1, 3, SelectorWord(kRegexpSelector)),
    Fn("regexpi", &MatchRegexp, 2, 2, 1, 3, SelectorWord(kRegexpiSelector)),
    Fn("md5", &md5, 1, kNamedArgsAccepted, 1, 1),
    Fn("sha1", &sha1, 1, kNamedArgsAccepted, 1, 1),
    Fn("sha2", &sha2, 1, kNamedArgsAccepted, 1, 1),
    Fn("hmac", &hmac, 3, kNamedArgsAccepted, 1, 1),
    Fn("base64encode", &ApplyBaseNCodec, 1, 1, 1, 1, SelectorWord(kBase64EncodeSelector)),
    Fn("base64decode", &ApplyBaseNCodec, 1, 1, 1, 1, SelectorWord(kBase64DecodeSelector)),
    Fn("base32encode", &ApplyBaseNCodec, 1, 1, 1, 1, SelectorWord(kBase32EncodeSelector)),
    Fn("base32decode", &ApplyBaseNCodec, 1, 1, 1, 1, SelectorWord(kBase32DecodeSelector)),
    Fn("utf8encode", &utf8encode, 1, 1, 1, 1),
    Fn("utf8decode", &utf8decode, 1, 1, 1, 1),
    Fn("utf32encode", &utf32encode, 1, 1, 1, 1),
    Fn("utf32decode", &utf32decode, 1, 1, 1, 1),
    Fn("unicodeclass", &unicodeclass, 1, 1, 1, 1),
    // Found before the inline upper and lower (ASCII only) of the compiler.
    Fn("lower", &ApplyCaseMap, 1, 1, 1, 1, SelectorWord(kCaseSelectorLower)),
    Fn("upper", &ApplyCaseMap, 1, 1, 1, 1, SelectorWord(kCaseSelectorUpper)),
    Fn("fullfile", &fullfile, 1, kUnboundedArgs, 1, 1),
    Fn("fileparts", &fileparts, 1, 1, 1, 3),
    Fn("filesep", &filesep, 0, 0, 1, 1),
    Fn("dumpvar", &dumpvar, 1, kNamedArgsAccepted, 0, 1),
    // Calendar, text to values, splitting, keywords.
    Fn("cal2julian", &cal2julian, 1, 6, 1, 1),
    Fn("julian2cal", &julian2cal, 1, 1, 1, 6),
    Fn("str2obj", &str2obj, 1, 1, 1, kUnboundedArgs),
    Fn("split", &split, 2, 2, 1, 1),
    Fn("iskeyword", &iskeyword, 0, 1, 1, 1),
    // Function application over arrays and containers.
    Fn("arrayfun", &arrayfun, 2, kUnboundedArgs, 0, kUnboundedArgs),
    Fn("fevalx", &fevalx, 2, 6, 0, 5),
    Fn("apply", &apply, 2, 4, 1, 1),
    Fn("map", &map, 2, kUnboundedArgs, 0, kUnboundedArgs, SelectorWord(kMapSelector)),
    Fn("cellfun", &map, 2, kUnboundedArgs, 1, 1, SelectorWord(kCellfunSelector)),
    // MathML of numbers, matrices, polynomials and TeX formulas.
    Fn("mathml", &mathml, 1, kNamedArgsAccepted, 1, 1),
    Fn("mathmlpoly", &mathmlpoly, 1, kNamedArgsAccepted, 1, 1),
    Fn("latex2mathml", &latex2mathml, 1, kNamedArgsAccepted, 1, 1),
    // Control design: response options, model conversions, zero moving,
    // margins.
    Fn("responseset", &responseset, 0, kNamedArgsAccepted, 1, 1),
    Fn("c2dm", &c2dm, 3, 6, 1, 4),
    Fn("d2cm", &d2cm, 3, 6, 1, 4),
    Fn("ss2tf", &ss2tf, 4, 5, 1, 2),
    Fn("tf2ss", &tf2ss, 2, 2, 1, 4),
    Fn("zp2ss", &zp2ss, 3, 3, 1, 4),
    Fn("movezero", &movezero, 3, 3, 1, 2),
    Fn("margin", &ComputeMargins, 0, 3, 1, 4, SelectorWord(kMarginSelector)),
    Fn("dmargin", &ComputeMargins, 0, 3, 1, 4, SelectorWord(kDmarginSelector)),
    Marker("@ZPA"),
    Fn("fionread", &fionread, 1, 1, 1, 1),
    // Timers and clocks.
    Fn("tic", &tic, 0, kNamedArgsAccepted, 0, 1),
    Fn("toc", &toc, 0, kNamedArgsAccepted, 1, 1),
    Fn("clock", &clock, 0, 0, 1, 1),
    Fn("posixtime", &posixtime, 0, 0, 1, 1),
    // Introspection and the platform tests.
    Fn("info", &info, 0, kNamedArgsAccepted, 0, 1, SelectorWord(kInfoSelector)),
    Fn("inmem", &info, 0, kNamedArgsAccepted, 0, 1, SelectorWord(kInmemSelector)),
    Fn("memory", &info, 0, kNamedArgsAccepted, 0, 1, SelectorWord(kMemorySelector)),
    Fn("ispc", &AnswerPlatformTest, 0, 0, 1, 1, SelectorWord(kPlatformFalse)),
    Fn("isunix", &AnswerPlatformTest, 0, 0, 1, 1, SelectorWord(kPlatformTrue)),
    Fn("ismac", &AnswerPlatformTest, 0, 0, 1, 1, SelectorWord(kPlatformFalse)),
    Fn("isglobal", &isglobal, 1, 1, 1, 1),
    Fn("which", &which, 1, 1, 1, 1),
    // Running untrusted code.
    Fn("sandbox", &sandbox, 1, 2, 0, 1),
    Fn("sandboxtrust", &sandboxtrust, 1, 1, 0, 0),
    // The environment and the desktop, each in an untrusted group of its own.
    Marker("@unix"),
    Fn("getenv", &getenv, 1, 1, 1, 1),
    Fn("setenv", &RefuseEnvironmentChange, 2, 2, 0, 0),
    Fn("unsetenv", &RefuseEnvironmentChange, 1, 1, 0, 0),
    Marker("@lnchurl"),
    Fn("launchurl", &launchurl, 1, 1, 0, 1),
    Marker(""),
};

constinit const BuiltinRecord* const kCoreBuiltinTables[kCoreBuiltinTableCount + 1] = {
    kMainBuiltinTable,
    kArrayBuiltinTable,
    kLinalgBuiltinTable,
    kNumericBuiltinTable,
    kXmlBuiltinTable,
    nullptr,
};

int InstallCoreBuiltinTables(InterpreterContext* ctx) {
  for (const BuiltinRecord* const* table = kCoreBuiltinTables; *table != nullptr; ++table) {
    int status = InstallBuiltinLibrary(ctx, *table);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace kx
