#!/usr/bin/env bash
# A status the caller drops does not compile: each row is a snippet over
# the real status header and a real status function, compiled with the
# build's warnings as errors. The kept forms (checked, returned, or dropped
# with (void) and a reason) compile; the planted drops fail and the compiler
# names the dropped value. The same holds for the codes of the XML parser,
# the MathML drawing, the regular expressions and the TeX converter.
set -uo pipefail
compiler=${1:?usage: dropped_status_test.sh CXX SOURCE_DIR}
source_dir=${2:?usage: dropped_status_test.sh CXX SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# expected result (pass/fail) | statement in a function that returns Status;
# Step is a function that returns Status, PopRealScalar an interpreter
# service whose status must be used.
cases='
pass|if (Status status = Step(ctx)) return status;
pass|return Step(ctx);
pass|(void)Step(ctx);  // a reason to drop it
pass|int legacy = Step(ctx); (void)legacy;
pass|double x = 0; if (PopRealScalar(ctx, &x) != kOk) return kErrBadArg;
fail|Step(ctx);
fail|(Step(ctx));
fail|double x = 0; PopRealScalar(ctx, &x);
fail|XmlParser* p = nullptr; XmlParseStep(p);
fail|MathMLDraw(nullptr, "", 0);
fail|RegexCompile(nullptr, 0, nullptr, 0, nullptr, 0);
fail|uint32_t token = 0; TexNextToken(nullptr, &token);
'
failures=0
while IFS='|' read -r expected statement; do
  [ -n "$expected" ] || continue
  cat >"$scratch/snippet.cpp" <<SNIPPET
#include "engine/core/args.h"
#include "engine/core/status.h"
#include "engine/text/regex_compile.h"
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
  if output=$("$compiler" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I "$source_dir" \
                "$scratch/snippet.cpp" 2>&1); then
    result=pass
  else
    result=fail
  fi
  if [ "$result" != "$expected" ]; then
    echo "FAIL: '$statement' should $expected to compile"; echo "$output"; failures=$((failures + 1))
  elif [ "$result" = fail ] && ! grep -qE "ignoring return(ed)? value" <<<"$output"; then
    echo "FAIL: '$statement' failed for another reason"; echo "$output"; failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "dropped statuses: planted drops refused, kept forms compile"
exit $((failures > 0))
