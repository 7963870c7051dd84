#!/usr/bin/env bash
# Rewrites the includes of the builtins' folders (lib/ but lib/tables/,
# markup/, graphics/figure/) to the engine's builtin interface: every include
# of a header that engine/core/builtin_api.h gathers is dropped, and the
# interface header stands where the first of them stood. Includes of other
# engine headers (the host's interface) are left as they are. Running it
# again changes nothing.
# Usage: scripts/use_builtin_api.sh [ROOT]   (default: the source tree)
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
root=${1:-"$scripts/.."}
cd "$root"

api=engine/core/builtin_api.h
gathered=$(sed -nE 's|^#include "(engine/[^"]+)"$|\1|p' "$api")
files=$(grep -rlE '^#include "engine/' --include='*.h' --include='*.cpp' lib markup graphics/figure |
  grep -v '^lib/tables/' | sort)
for file in $files; do
  awk -v gathered="$gathered" -v api="$api" '
    BEGIN { n = split(gathered, g, "\n"); for (i = 1; i <= n; i++) inApi[g[i]] = 1 }
    FNR == NR { if ($0 == "#include \"" api "\"") placed = 1; next }
    {
      header = $0
      if (sub(/^#include "/, "", header) && sub(/"$/, "", header) && (header in inApi)) {
        if (!placed) { print "#include \"" api "\""; placed = 1 }
        next
      }
      print
    }' "$file" "$file" >"$file.rewritten"
  if cmp -s "$file" "$file.rewritten"; then rm "$file.rewritten"; else mv "$file.rewritten" "$file"; fi
done
