#!/usr/bin/env bash
# scripts/check_writes.sh against copies of source files: each file as it
# is passes, the same file with the share word read outside shares.h, or a
# write without its guard, fails and names the function or the line.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
check="$source_root/scripts/check_writes.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# copy FILE into a fresh root under $work/NAME; prints the root.
copy_into() {
  local root="$work/$2"
  mkdir -p "$root/$(dirname "$1")"
  cp "$source_root/$1" "$root/$1"
  echo "$root"
}

source "$source_root/tests/plant_copy.sh"

# Each row: file @ named text in the source @ the plant @ what the check
# must say. First the share word read by hand: by its accessor, beside the
# header word (indexed or added to), and through a cast of the cells
# before a block; then the guards taken off: a fast path's predicate (the
# setvar in place, a counted loop's variable, an element store, the second
# look at a row after its operands ran, a register program's binding), the
# reuse of a block by a store, the append onto a row shared on the stack,
# and the copy on first write before a reference's record is resized. Then
# the other spellings: the header word's address taken, the word before a
# block's cells read through a cast or by bytes; the setvar's take written
# with braces, parentheses, a bracketed call, a conditional, a lambda or a
# cast (named or C-style) and a statement put between it and its guard; a
# writer called through a pointer.
fast_take='  double* cells = LocalVarBlock(ctx, cache, v, &length);'
private_store='if (cells == nullptr || length != n + 2 || !IsBlockPrivate(ctx, cells)) return false;'
plants=(
  "engine/machine/vm.cpp@!IsBlockPrivateButOne(ctx, place.block)@*ShareWord(ctx, place.block) != 1@reads the share word"
  "engine/machine/vars.cpp@IsBlockPrivate(ctx, block) && !IsViewBlock@HeapHeaderWord(ctx->heapBase, block)[1] == 0 && !IsViewBlock@reads the share word beside the header word"
  "engine/machine/vars.cpp@IsBlockPrivate(ctx, block) && !IsViewBlock@*(HeapHeaderWord(ctx->heapBase, block) + 1) == 0 && !IsViewBlock@reads the share word beside the header word"
  "engine/machine/vm.cpp@$private_store@if (cells == nullptr || reinterpret_cast<const uint32_t*>(cells - 1)[1] != 0) return false;@reads the share word through a cast"
  "engine/machine/vm.cpp@$private_store@if (cells == nullptr || length != n + 2) return false;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@if (target == nullptr || length != 3 || !IsBlockPrivate(ctx, target)) return 0;@if (target == nullptr || length != 3) return 0;@FusedCountedLoopStep takes writable cells from LocalRealScalar without a guard"
  "engine/machine/vm.cpp@if (e == nullptr || !IsBlockPrivate(ctx, LocalVarBlockCells(ctx, cache, v))) return 0;@if (e == nullptr) return 0;@FusedReferenceWrite takes writable cells from LocalElement without a guard"
  "engine/machine/vm.cpp@const bool writable = cells != nullptr && IsBlockPrivate(ctx, cells);@const bool writable = cells != nullptr;@FusedRowAppend takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@!IsBlockPrivateButOne(ctx, shared.block)@false@ConcatenateUnderVariable calls AppendTopToColumn without a guard"
  "engine/machine/vm_register_run.cpp@const bool writable = IsBlockPrivate(ctx, cells);@const bool writable = true;@BindVariable takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vars.cpp@IsBlockPrivate(ctx, block) && !IsViewBlock@!IsViewBlock@StoreTopInto calls WriteVarBlock without a guard"
  "engine/machine/vm.cpp@!IsBlockPrivateButOne(ctx, place.block)@false@ConcatenateOntoVariable calls AppendListsToCellRow without a guard"
  "engine/machine/ref.cpp@const Status writable = MakeTargetWritable(ctx, t);@const Status writable = CheckTarget(ctx, *t);@ResizeElementRecordWithin must ask a guard"
  "engine/machine/vars.cpp@IsBlockPrivate(ctx, block) && !IsViewBlock@(&HeapHeaderWord(ctx->heapBase, block))[1] == 0 && !IsViewBlock@takes the address of the header word"
  "engine/machine/vm.cpp@$private_store@if (cells == nullptr || reinterpret_cast<const uint32_t*>(cells)[-1] != 0) return false;@reads the share word before a block's cells through a cast"
  "engine/machine/vm.cpp@$private_store@uint32_t holders = 0; std::memcpy(&holders, reinterpret_cast<const char*>(cells) - 4, 4); if (holders != 0) return false;@stepping back by bytes"
  "engine/machine/vm.cpp@$fast_take@  double* cells{LocalVarBlock(ctx, cache, v, &length)}; n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@$fast_take@  double* cells(LocalVarBlock(ctx, cache, v, &length)); n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@$fast_take@  double* cells = (LocalVarBlock(ctx, cache, v, &length)); n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@$fast_take@  double* cells = n >= 0 ? LocalVarBlock(ctx, cache, v, &length) : nullptr; n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@$fast_take@  double* cells = [&] { return LocalVarBlock(ctx, cache, v, &length); }(); n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@$fast_take@  double* cells = static_cast<double*>(LocalVarBlock(ctx, cache, v, &length)); n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@$fast_take@  int32_t* words = reinterpret_cast<int32_t*>(LocalVarBlock(ctx, cache, v, &length)); double* cells = reinterpret_cast<double*>(words); n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vm.cpp@$fast_take@  double* cells = (double*)LocalVarBlock(ctx, cache, v, &length); n += 0;@FastSetVar takes writable cells from LocalVarBlock without a guard"
  "engine/machine/vars.cpp@const Status status = WriteVarBlock(@auto* write = &WriteVarBlock; const Status status = write(@StoreTopInto names WriteVarBlock without calling it"
)
# Each file's unchanged copy is checked once, before its first plant.
declare -A passed_clean
for k in "${!plants[@]}"; do
  IFS='@' read -r file named plant message <<<"${plants[$k]}"
  if [ -z "${passed_clean[$file]:-}" ]; then
    clean="$(copy_into "$file" "clean$k")"
    "$check" "$clean" >/dev/null || { echo "FAIL: the unchanged $file was rejected"; exit 1; }
    passed_clean[$file]=1
  fi
  plant_copy "$file" "planted$k" "$named" "$plant"
  if output="$("$check" "$planted")"; then
    echo "FAIL: a planted '$plant' in $file passed the check"; exit 1
  fi
  grep -F "$file:" <<<"$output" | grep -qF "$message" ||
    { echo "FAIL: the check did not say '$message' for '$plant'"; echo "$output"; exit 1; }
done
echo "check_writes: planted reads of the share word and unguarded writes caught, clean files pass"
