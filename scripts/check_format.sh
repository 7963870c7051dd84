#!/usr/bin/env bash
# Checks that the C++ lines a change touches follow .clang-format; lines it
# does not touch are left as they are (the tree is not reformatted whole).
#
# The change is what lies between a base commit and the working tree
# (uncommitted edits included):
#   - KX_FORMAT_BASE when it is set (any commit name);
#   - else, on a branch that tracks an upstream, the merge base with it;
#   - else, on a branch other than main while a main branch exists, the
#     merge base with main (a feature branch: its own commits);
#   - else HEAD~1: the lines the last commit brought (for a merge, everything
#     the merged branch brought, since HEAD~1 is the first parent).
# A base that is HEAD itself with a clean working tree leaves nothing to
# check; the last commit is checked then, as on a fresh clone of main in CI
# (where main tracks origin/main) or on a detached checkout of main's tip.
# A merge base that a shallow clone cut off falls back on HEAD~1 too.
# Without an earlier commit (a repository of one commit, a clone of depth 1)
# only the uncommitted edits are checked; outside a git checkout there is
# nothing to compare with, and the check passes. Files are followed through renames, so that a moved file is
# checked only on the lines that changed in it; a new file, untracked ones
# included, is checked whole.
#
# Prints the reformatting that the touched lines need and fails when there
# is any; `scripts/check_format.sh --fix` applies it instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; fi

# Only clang-format is needed here: on a machine without it, that package
# alone is installed (CI installs every package before).
if ! command -v clang-format >/dev/null 2>&1; then
  source scripts/deps.sh
  (kx_packages=() && kx_install_missing clang-format)
fi

has_commit() { git rev-parse --verify --quiet "$1^{commit}" >/dev/null 2>&1; }

# The commit the change starts from, or nothing when there is none.
find_base() {
  if [ -n "${KX_FORMAT_BASE:-}" ]; then
    git rev-parse --verify "$KX_FORMAT_BASE^{commit}"
  elif has_commit '@{upstream}'; then
    git merge-base HEAD '@{upstream}' || true
  elif [ "$(git rev-parse --abbrev-ref HEAD)" != main ] && has_commit refs/heads/main; then
    git merge-base HEAD refs/heads/main || true
  fi
}

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check_format: not a git checkout; nothing to check"
  exit 0
fi
base=$(find_base)
clean=0
if [ -z "$(git status --porcelain --untracked-files=normal)" ]; then clean=1; fi
if [ -z "${KX_FORMAT_BASE:-}" ] && [ "$base" = "$(git rev-parse HEAD)" ] && [ "$clean" = 1 ]; then
  base=""
fi
if [ -z "$base" ] && has_commit HEAD~1; then
  base=$(git rev-parse HEAD~1)
elif [ -z "$base" ] && [ "$clean" = 0 ] && has_commit HEAD; then
  base=$(git rev-parse HEAD)  # only the edits of a clone without history
fi
if [ -z "$base" ]; then
  echo "check_format: no earlier commit to compare with; nothing to check"
  exit 0
fi

# "FILE FIRST:LAST" for every run of added or changed lines in the C++
# files that differ from the base (deleted files have none).
ranges=$(git diff -M -U0 --no-color --diff-filter=d "$base" -- '*.cpp' '*.cc' '*.h' '*.hpp' |
  awk '
    /^\+\+\+ / { file = substr($2, 3); next }
    /^@@ / {
      split($3, added, ",")
      first = substr(added[1], 2) + 0
      count = (2 in added) ? added[2] + 0 : 1
      if (count > 0) print file, first ":" (first + count - 1)
    }')
while read -r file; do
  [ -n "$file" ] && ranges+=$'\n'"$file 1:$(wc -l <"$file")"
done < <(git ls-files --others --exclude-standard -- '*.cpp' '*.cc' '*.h' '*.hpp')

failed=0
for file in $(printf '%s\n' "$ranges" | awk 'NF { print $1 }' | sort -u); do
  [ -f "$file" ] || continue
  lines=()
  while read -r name range; do
    if [ "$name" = "$file" ]; then lines+=("--lines=$range"); fi
  done <<<"$ranges"
  if [ "$fix" = 1 ]; then
    clang-format -i --style=file "${lines[@]}" "$file"
  elif ! clang-format --style=file "${lines[@]}" "$file" | diff -u --label "$file" \
      --label "$file (formatted)" "$file" -; then
    failed=1
  fi
done

if [ "$fix" = 1 ]; then
  echo "check_format: the lines changed since ${base:0:12} are formatted now"
  exit 0
fi
if [ "$failed" = 1 ]; then
  echo "check_format: the lines changed since ${base:0:12} need the formatting above" \
    "(scripts/check_format.sh --fix applies it)" >&2
  exit 1
fi
echo "check_format: the lines changed since ${base:0:12} are formatted"
