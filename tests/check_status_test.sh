#!/usr/bin/env bash
# scripts/check_status.sh against copies of a source file: the file as it is
# passes, the same file with a status returned as a bare number fails and
# names the line, and a listed non-status function keeps its numbers.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
check="$source_root/scripts/check_status.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# copy FILE into a fresh root under $work/NAME; prints the root.
copy_into() {
  local root="$work/$2"
  mkdir -p "$root/$(dirname "$1")"
  cp "$source_root/$1" "$root/$1"
  echo "$root"
}

file=app/framework/app_functions.cpp
clean="$(copy_into "$file" clean)"
"$check" "$clean" >/dev/null || { echo "FAIL: the unchanged $file was rejected"; exit 1; }

# Each planted return names its line: a bare number, and one in either
# branch of a conditional.
line="$(grep -n 'return kKxNonexistentInstance;' "$source_root/$file" | head -1 | cut -d: -f1)"
[ -n "$line" ] || { echo "FAIL: no named status to replace in $file"; exit 1; }
plants=("return 10043;" "return w != nullptr ? 0 : 10043;" "return w == nullptr ? 10043 : 0;")
for k in "${!plants[@]}"; do
  planted="$(copy_into "$file" "planted$k")"
  sed -i "${line}s/return kKxNonexistentInstance;/${plants[$k]}/" "$planted/$file"
  if output="$("$check" "$planted")"; then
    echo "FAIL: a planted '${plants[$k]}' passed the check"; exit 1
  fi
  grep -q "^$file:$line: .*returns 10043" <<<"$output" ||
    { echo "FAIL: the check did not name $file:$line for '${plants[$k]}'"; echo "$output"; exit 1; }
done

listed="$(copy_into engine/text/scanf.cpp listed)"
"$check" "$listed" >/dev/null || { echo "FAIL: a listed digit value was taken for a status"; exit 1; }
echo "check_status: planted status caught, clean and listed files pass"
