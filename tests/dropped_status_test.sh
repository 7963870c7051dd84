#!/usr/bin/env bash
# A status the caller drops or turns into a number does not compile: each
# row is a snippet over the real status header and a real status function,
# compiled with the build's warnings as errors. The kept forms (checked,
# returned, or dropped with (void) and a reason) compile; each planted drop or
# conversion fails, and the compiler names the reason the row gives. The
# same holds for the dropped codes of the XML parser, the MathML drawing, the
# regular expressions and the TeX converter; and the code types of the XML
# parser, the TeX and markup converters, the regular expressions and the
# base-n decoders are closed as a status is: a code converts to no number
# and is compared with its own names and 0 only. A status compared, tested
# or read for its number and the answer dropped is refused as the status
# itself is. Last, a block's header word is answered as a word, not as a
# pointer that could step on to the share word beside it.
set -uo pipefail
compiler=${1:?usage: dropped_status_test.sh CXX SOURCE_DIR}
source_dir=${2:?usage: dropped_status_test.sh CXX SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# expected result (pass/fail) | what the compiler must name when the row
# fails (an extended regular expression) | statement in a function that
# returns Status; Step is a function that returns Status, PopRealScalar an
# interpreter service whose status must be used. A status converts to no
# number, is made from a number only by Status::FromCode, and is compared
# only with a status or 0.
cases='
pass||if (Status status = Step(ctx)) return status;
pass||return Step(ctx);
pass||(void)Step(ctx);  // a reason to drop it
pass||double x = 0; if (PopRealScalar(ctx, &x) != kOk) return kErrBadArg;
pass||Status st = Step(ctx); if (st != 0 && st == kErrUser) return st;
pass||if (!Step(ctx)) return Step(ctx);
fail|ignoring returned? value|Step(ctx);
fail|ignoring returned? value|(Step(ctx));
fail|ignoring return value of .*nodiscard|Step(ctx) == 0;
fail|ignoring return value of .*nodiscard|Step(ctx) != kErrUser;
fail|ignoring return value of .*nodiscard|Step(ctx).code();
fail|ignoring return value of .*nodiscard|static_cast<bool>(Step(ctx));
fail|ignoring return value of .*nodiscard|!Step(ctx);
fail|ignoring returned? value|double x = 0; PopRealScalar(ctx, &x);
fail|ignoring returned? value|XmlParser* p = nullptr; XmlParseStep(p);
fail|ignoring returned? value|MathMLDraw(nullptr, "", 0);
fail|ignoring returned? value|RegexCompile(nullptr, 0, nullptr, 0, nullptr, 0);
fail|ignoring returned? value|uint32_t token = 0; TexNextToken(nullptr, &token);
fail|cannot convert .kx::Status. to .int.|int legacy = Step(ctx); (void)legacy;
fail|cannot convert .kx::Status. to .bool.|bool ok = Step(ctx); (void)ok;
fail|no matching function for call to .kx::Status::Status\(<brace-enclosed|return Status{1};
fail|no matching function for call to .kx::Status::Status\(int\).|return static_cast<Status>(1);
fail|could not convert .1. from .int. to .kx::Status.|return 1;
fail|call to non-.constexpr. function .void kx::NameTheStatusNotItsNumber\(\).|Status st = Step(ctx); if (st == 29) return st;
pass||XmlParser* p = nullptr; if (XmlParseStep(p) != 0) return kErrBadArg;
pass||XmlParser* p = nullptr; if (XmlParseStep(p) == kXmlEndDocumentRefused) return kErrBadArg;
pass||if (RegexCompile(nullptr, 0, nullptr, 0, nullptr, 0) == kRegexErrQuantifier) return kErrBadArg;
fail|cannot convert .kx::XmlErrorCode. to .int.|XmlParser* p = nullptr; int c = XmlParseStep(p); if (c == 3) return kErrBadArg;
fail|NameTheStatusNotItsNumber|XmlParser* p = nullptr; if (XmlParseStep(p) == 3) return kErrBadArg;
fail|cannot convert .kx::RegexCompileError. to .int.|int c = RegexCompile(nullptr, 0, nullptr, 0, nullptr, 0); if (c == 9) return kErrBadArg;
fail|overload for .operator==.|if (RegexCompile(nullptr, 0, nullptr, 0, nullptr, 0) == kRegexNoChild) return kErrBadArg;
fail|cannot convert .kx::XmlErrorCode. to .int.|int c = kXmlEndDocumentRefused; (void)c;
fail|cannot convert .kx::TexErrorCode. to .int.|int c = kTexUnknownColor; (void)c;
fail|cannot convert .kx::MarkupConvertResult. to .int.|int c = kMarkupOutputFull; (void)c;
fail|cannot convert .kx::RegexCompileError. to .int.|int c = kRegexErrQuantifier; (void)c;
fail|cannot convert .kx::RegexMatchStatus. to .int.|int c = kRegexNoChild; (void)c;
fail|cannot convert .kx::DecodeStatus. to .int.|int c = kDecodeBadArgument; (void)c;
fail|could not convert .kx::RegexMatchStatus::kRegexNoMatch. from .kx::RegexMatchStatus. to .bool.|if (kRegexNoMatch) return kErrBadArg;
pass||double cells[4] = {}; const uint32_t word = HeapHeaderWord(cells, 1); (void)word;
fail|invalid conversion from .uint32_t.|double cells[4] = {}; const uint32_t* header = HeapHeaderWord(cells, 1); (void)header;
'
failures=0
while IFS='|' read -r expected reason statement; do
  [ -n "$expected" ] || continue
  cat >"$scratch/snippet.cpp" <<SNIPPET
#include "engine/machine/args.h"
#include "engine/values/heap.h"
#include "engine/status/status.h"
#include "engine/text_kernels/basen.h"
#include "engine/text_kernels/regex_compile.h"
#include "engine/text_kernels/regex_match.h"
#include "markup/markup_convert.h"
#include "markup/mathml_layout.h"
#include "markup/tex_reader.h"
#include "markup/xml_parser.h"
namespace kx {
Status Step(InterpreterContext* ctx);
Status Planted(InterpreterContext* ctx) {
  (void)ctx;  // not every row uses it
  $statement
  return kOk;
}
}  // namespace kx
SNIPPET
  if output=$(LC_ALL=C "$compiler" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$source_dir" \
                "$scratch/snippet.cpp" 2>&1); then
    result=pass
  else
    result=fail
  fi
  if [ "$result" != "$expected" ]; then
    echo "FAIL: '$statement' should $expected to compile"; echo "$output"; failures=$((failures + 1))
  elif [ "$result" = fail ] && ! grep -qE -- "$reason" <<<"$output"; then
    echo "FAIL: '$statement' failed for another reason than '$reason'"; echo "$output"
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "dropped statuses: planted drops refused, kept forms compile"
exit $((failures > 0))
