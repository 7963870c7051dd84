#!/usr/bin/env bash
# scripts/check_function_size.sh against a copy of engine/machine/convert.h:
# the header as it is passes; a declaration planted after its namespace
# line fails, naming the planted line, when it takes 10 or more parameters
# (template arguments and a default's call counting once each), and passes
# with 9; a body of more than 200 lines fails, one of 200 passes. A lambda
# (at namespace scope or inside a function) is measured as a function, a
# function-try-block up to its last handler, and a macro of more than 30
# lines fails. Bodies behind noexcept(...) or a requires clause, and
# operator functions, are measured as any; a "<" in a default argument is
# no template bracket.
set -uo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
check="$source_root/scripts/check_function_size.sh"
source "$source_root/tests/python_once.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file=engine/machine/convert.h

# The text of n statement lines "++x;", each after a line break, to plant
# on one line.
increments() {
  local k text=""
  for ((k = 0; k < $1; ++k)); do text+="\\n  ++x;"; done
  printf '%s' "$text"
}

# A body of n lines (the braces' lines included), on one line to plant;
# with_head HEAD n: the same after another head.
with_head() { printf '%s' "$1 {$(increments $(($2 - 3)))\\n  return x;\\n}"; }
body() { with_head "int Planted(int x)" "$1"; }

# A function-try-block of n lines, the handler's three included.
try_body() {
  printf '%s' "int Planted(int x) try {$(increments $(($1 - 5)))\\n  return x;\\n} catch (...) {\\n  return 0;\\n}"
}

# A lambda at namespace scope of n lines.
lambda_body() { printf '%s' "auto Planted = [](int x) {$(increments $(($1 - 3)))\\n  return x;\\n};"; }

# A macro of n lines.
macro_body() {
  local n=$1 k text="#define KX_PLANTED \\"
  for ((k = 2; k < n; ++k)); do text+="\\n  ++x; \\"; done
  printf '%s' "$text\\n  ++x;"
}

ten='int a, int b, int c, int d, int e, int f, int g, int h, int i, int j'
nine='int a, int b, int c, int d, int e, int f, int g, int h, int i'

# planted text | expected result | what the check must say about the line
cases="
Status Planted(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k);|fail|Planted takes 11 parameters
Status Planted(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j);|fail|Planted takes 10 parameters
Status Planted(std::pair<int, int> a, int b = Max(1, 2), int c, int d, int e, int f, int g, int h, int i);|pass|
Status Planted(int a, int b, int c, int d, int e, int f, int g, int h, int i);|pass|
$(body 201)|fail|Planted runs 201 lines
$(body 200)|pass|
$(try_body 201)|fail|Planted runs 201 lines
$(try_body 200)|pass|
$(lambda_body 201)|fail|Planted runs 201 lines
$(lambda_body 200)|pass|
auto Planted = []($ten) { return a; };|fail|Planted takes 10 parameters
int Outer(int x) { auto inner = []($ten) { return a; }; return inner(x, x, x, x, x, x, x, x, x, x); }|fail|inner takes 10 parameters
int Outer(int x) { auto inner = []($nine) { return a; }; return inner(x, x, x, x, x, x, x, x, x); }|pass|
$(macro_body 31)|fail|the macro KX_PLANTED runs 31 lines
$(with_head "int Planted(int x) noexcept(true)" 201)|fail|Planted runs 201 lines
$(with_head "template <typename T> T Planted(T x) requires(sizeof(T) > 1)" 201)|fail|Planted runs 201 lines
struct Op { $(with_head "int operator()(int x) const" 201) };|fail|operator() runs 201 lines
struct Op { int v; }; $(with_head "bool operator==(Op a, Op x)" 201)|fail|operator== runs 201 lines
struct Op { $(with_head "int operator()(int x) const" 200) };|pass|
Status Planted(bool a = 1 < 2, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k);|fail|Planted takes 11 parameters
Status Planted($ten) noexcept(true) { return kOk; }|fail|Planted takes 10 parameters
$(macro_body 30)|pass|
"
failures=0
mkdir -p "$work/clean/$(dirname "$file")"
cp "$source_root/$file" "$work/clean/$file"
if ! "$check" "$work/clean" >"$work/out" 2>&1; then
  echo "FAIL: the unchanged $file was rejected"; cat "$work/out"
  exit 1
fi
k=0
while IFS='|' read -r planted expected message; do
  [ -n "$planted" ] || continue
  k=$((k + 1))
  root="$work/case$k"
  mkdir -p "$root/$(dirname "$file")"
  line=$(grep -nx "namespace kx {" "$source_root/$file" | head -1 | cut -d: -f1)
  PLANT=$planted awk -v at="$line" '{ print } NR == at { printf "%s\n", ENVIRON["PLANT"] }' \
    "$source_root/$file" | sed 's/\\n/\n/g' >"$root/$file"
  if "$check" "$root" >"$work/out" 2>&1; then result=pass; else result=fail; fi
  if [ "$result" != "$expected" ]; then
    echo "FAIL: '${planted:0:60}...' in $file should $expected"; cat "$work/out"
    failures=$((failures + 1))
  elif [ "$result" = fail ] && ! grep -qF "$file:$((line + 1)): $message" "$work/out"; then
    echo "FAIL: the check did not name $file:$((line + 1)) ($message)"; cat "$work/out"
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "check_function_size: planted long functions and parameter lists named"
exit $((failures > 0))
