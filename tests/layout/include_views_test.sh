#!/usr/bin/env bash
# The compiler and the linker hold the layers. Each library sees its own
# headers and those of the libraries it links (its include view): a file
# of a library that includes a header of a neighbour above it or beside it
# in the link graph fails to compile, with that library's own compile flags
# from this build's compile_commands.json, while an include of a library it
# links compiles. And each engine library, linked whole against only the
# libraries it links, has no undefined reference; a call into the global
# namespace that only a library above defines is refused by that link.
set -uo pipefail
source_dir=${1:?usage: include_views_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: include_views_test.sh SOURCE_DIR BUILD_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$source_dir/scripts/target_graph.sh"
failures=0
fail() { echo "FAIL: $1"; sed -n 1,5p "$scratch/out"; failures=$((failures + 1)); }

# The compile command of the first source of each FOLDER given, as
# "folder<TAB>shell line" lines, the line checking the syntax of the file
# PLANTED instead (compile_commands.json is read once).
commands_of() {
  python3 - "$build/compile_commands.json" "$source_dir" "$@" <<'PY'
import json, shlex, sys
entries = sorted(json.load(open(sys.argv[1])), key=lambda e: e["file"])
root, planted, folders = sys.argv[2], sys.argv[3], sys.argv[4:]
for name in folders:
    folder = f"{root}/{name}/"
    for entry in entries:
        if entry["file"].startswith(folder) and "/" not in entry["file"][len(folder):]:
            out, skip = [], False
            for word in shlex.split(entry["command"]):
                if skip: skip = False; continue
                if word in ("-o", "-MF", "-MT"): skip = True; continue
                if word in ("-c", entry["file"]) or word.startswith("-M"): continue
                out.append(word)
            print(name + "\t" + shlex.join(out + ["-fsyntax-only", planted]))
            break
PY
}

# library | its folder | header included | compiles (yes: a library it
# links; no: a neighbour above or beside it)
includes='
kx_math            engine/math            engine/array_kernels/radix_sort.h      no
kx_math            engine/math            engine/machine_tables/bytecode.h       no
kx_array_kernels   engine/array_kernels   engine/linalg/lu.h                     no
kx_linalg          engine/linalg          engine/machine/vm_internal.h           no
kx_machine_tables  engine/machine_tables  engine/values/push.h                   no
kx_machine_tables  engine/machine_tables  engine/values/heap.h                   no
kx_machine_tables  engine/machine_tables  engine/machine/context.h               no
kx_machine_tables  engine/machine_tables  engine/text_kernels/unicode.h          no
kx_text_kernels    engine/text_kernels    engine/machine_tables/bytecode.h       no
kx_text_kernels    engine/text_kernels    engine/values/push.h                   no
kx_values          engine/values          engine/machine/vm_internal.h           no
kx_values          engine/values          engine/machine/context.h               no
kx_values          engine/values          engine/machine/frames.h                no
kx_values          engine/values          engine/machine/value_room.h            no
kx_machine         engine/machine         engine/streams/printf.h                no
kx_machine         engine/machine         engine/compiler/stmt.h                 no
kx_machine         engine/machine         engine/compiler/compiler.h             no
kx_machine         engine/machine         engine/streams/streams.h               no
kx_machine         engine/machine         engine/core/machine_state.h            no
kx_streams         engine/streams         engine/compiler/stmt.h                 no
kx_compiler        engine/compiler        engine/streams/printf.h                no
kx_streams         engine/streams         engine/text/dump.h                     no
kx_streams         engine/streams         engine/extensions/introspect.h         no
kx_compiler        engine/compiler        engine/text/dump.h                     no
kx_compiler        engine/compiler        engine/extensions/introspect.h         no
kx_text            engine/text            engine/extensions/introspect.h         no
kx_extensions      engine/extensions      engine/text/dump.h                     no
kx_text            engine/text            engine/core/image.h                    no
kx_extensions      engine/extensions      engine/core/image.h                    no
kx_core            engine/core            lib/array/array_builtins.h             no
kx_markup          markup                 app/framework/framework_header.h       no
kx_machine_tables  engine/machine_tables  engine/machine_tables/context_record.h yes
kx_values          engine/values          engine/machine_tables/bytecode.h       yes
kx_values          engine/values          engine/machine_tables/context_record.h yes
kx_machine         engine/machine/calls   engine/values/push.h                   yes
kx_core            engine/core            engine/values/push.h                   yes
kx_markup          markup                 engine/core/machine_state.h            yes
'
# shellcheck disable=SC2046
commands_of "$scratch/planted.cpp" $(awk 'NF { print $2 }' <<<"$includes" | sort -u) >"$scratch/commands"
while read -r library folder header compiles; do
  [ -z "$library" ] && continue
  printf '#include "%s"\n' "$header" >"$scratch/planted.cpp"
  command=$(awk -F '\t' -v folder="$folder" '$1 == folder { print $2 }' "$scratch/commands")
  if [ -z "$command" ]; then
    echo "FAIL: no compile command for a source of $folder in $build"
    failures=$((failures + 1))
    continue
  fi
  (cd "$build" && eval "$command") >"$scratch/out" 2>&1
  status=$?
  if [ "$compiles" = yes ] && [ "$status" != 0 ]; then
    fail "$library ($folder) cannot include $header, which a library it links holds"
  elif [ "$compiles" = no ] && { [ "$status" = 0 ] || ! grep -qF "$header: No such file" "$scratch/out"; }; then
    fail "$library ($folder) includes $header of a library it does not link: exit $status"
  fi
done <<<"$includes"

# Each engine library linked whole against the libraries it links.
if ! cmake --graphviz="$scratch/graph.dot" "$build" >/dev/null; then
  echo "FAIL: cannot read the target graph of $build"
  exit 1
fi
graph_edges "$scratch/graph.dot" >"$scratch/edges"
links_of() {  # every library LIBRARY links, directly or not
  awk -v start="$1" '{ out[$1] = out[$1] " " $2 }
    END { reach[start] = 1; queue[t = 1] = start
          for (h = 1; h <= t; h++) { n = split(out[queue[h]], next_, " ")
            for (k = 1; k <= n; k++) if (!(next_[k] in reach)) { reach[next_[k]] = 1; queue[++t] = next_[k] } }
          for (node in reach) if (node != start && node ~ /^kx_/) print node }' "$scratch/edges"
}
compiler=$(python3 -c 'import json,shlex,sys; w=shlex.split(json.load(open(sys.argv[1]))[0]["command"]); print(w[1] if w[0].endswith("ccache") else w[0])' "$build/compile_commands.json")
sanitize=$(grep -m1 '"command"' "$build/compile_commands.json" | grep -oE -- '-fsanitize=[^ ]+' | head -1)
printf 'int main() { return 0; }\n' >"$scratch/main.cpp"
link_whole() {  # ARCHIVE, then the libraries it may use
  local archive=$1
  shift
  "$compiler" $sanitize -o "$scratch/linked" "$scratch/main.cpp" -Wl,--whole-archive "$archive" \
    -Wl,--no-whole-archive -Wl,--start-group "$@" -Wl,--end-group -lz -ldl -lpthread >"$scratch/out" 2>&1
}
archives_of() { for library in "$@"; do printf '%s ' "$build/lib/lib$library.a"; done; }
for library in kx_machine_tables kx_text_kernels kx_values kx_machine kx_streams kx_compiler \
               kx_extensions kx_text kx_core; do
  # shellcheck disable=SC2046
  link_whole "$build/lib/lib$library.a" $(archives_of $(links_of "$library" | grep -vx kx_status |
                                                        grep -vx kx_extension_interface)) ||
    fail "$library linked whole against the libraries it links"
done

# A global-namespace function that kx_compiler would define, called from
# kx_values: refused by the whole link of kx_values, which the symbol
# check (kx:: names only) does not see; linked once the archive defining it
# is given (the control).
printf 'int PlantSideGlobal();\nint PlantUp() { return PlantSideGlobal(); }\n' >"$scratch/up.cpp"
printf 'int PlantSideGlobal() { return 7; }\n' >"$scratch/side.cpp"
"$compiler" $sanitize -c -o "$scratch/up.o" "$scratch/up.cpp" &&
  "$compiler" $sanitize -c -o "$scratch/side.o" "$scratch/side.cpp" || exit 1
cp "$build/lib/libkx_values.a" "$scratch/libkx_values.a"
ar q "$scratch/libkx_values.a" "$scratch/up.o"
cp "$build/lib/libkx_compiler.a" "$scratch/libkx_compiler.a"
ar q "$scratch/libkx_compiler.a" "$scratch/side.o"
values_links=$(archives_of $(links_of kx_values | grep -vx kx_status))
# shellcheck disable=SC2086
if link_whole "$scratch/libkx_values.a" $values_links || ! grep -q "undefined reference to .PlantSideGlobal()" "$scratch/out"; then
  fail "a global-namespace call from kx_values up into kx_compiler was not refused"
fi
# shellcheck disable=SC2086
link_whole "$scratch/libkx_values.a" $values_links "$scratch/libkx_compiler.a" $(archives_of $(links_of kx_compiler | grep -vx kx_status)) ||
  fail "the planted call does not link even with the archive that defines it"

[ "$failures" = 0 ] && echo "every include and call up the layers was refused; the links held"
exit $((failures > 0))
