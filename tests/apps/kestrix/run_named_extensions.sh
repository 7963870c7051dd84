#!/bin/sh
# Extensions load only as an application names them, from the folder
# "KXRuntimeExt" beside the program: a library that merely lies there (one
# whose loading leaves a marker) never runs, whether the program restores a
# dump naming no extension, compiles an application file naming none, or
# is the console without -X. Named extensions load before the code that
# calls them compiles and again, in order, before a packed program's dump
# is checked against the tables; one that is missing or offers no
# interface is refused by its name.
#   run_named_extensions.sh KESTRIX KXPACK ZPA EXT_ADD MARKER DEMO WORK_DIR
kestrix=$1 kxpack=$2 zpa=$3 ext_add=$4 marker_so=$5 demo=$6 work=$7
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work/bin/KXRuntimeExt" && cd "$work" || exit 1
# The programs are linked (or copied) into a folder of their own: the
# extension folder is found beside the running program.
for program in "$kestrix" "$kxpack" "$zpa"; do
  ln -f "$program" bin/ 2>/dev/null || cp "$program" bin/ || exit 1
done
cp "$marker_so" bin/KXRuntimeExt/marker.so && cp "$ext_add" bin/KXRuntimeExt/ext_add.so || exit 1
export KX_EXTENSION_MARKER="$work/marker.txt"
marker() { if [ -e marker.txt ]; then echo "marker"; else echo "none"; fi; }

# No extension named: nothing of the folder runs.
bin/kxpack "$demo" -o bin/demo 2>err.txt || { cat err.txt; failed=1; }
out=$(bin/demo --headless --events /dev/null 2>&1)
check "packed program naming no extension" "$? $out $(marker)" "0  none"
printf 'variables a\ninit a = 1\nkeydown "p" fprintf(%s, a)\n' "'a=%d\\n'" > plain.kx
out=$(printf 'key p\n' | bin/kestrix --headless plain.kx --events - 2>&1)
check "application file naming no extension" "$? $out $(marker)" "0 a=1 none"
out=$(bin/zpa -e "fprintf('%d', exist('ext_add'))" 2>&1)
check "console without -X" "$? $out $(marker)" "0 0 none"

# A named extension serves handlers and functions compiled before and
# after its section, in the file and in the program packed from it.
cat > add.kx <<'KX'
variables a
keydown "p" fprintf('a=%d\n', a)
extension "ext_add"
init a = ext_add(2, 3)
keydown "s" a = twice(a)
functions {@
function y = twice(x)
y = ext_add(x, x);
@}
KX
printf 'key p\nkey s\nkey p\n' > add.events
out=$(bin/kestrix --headless add.kx --events add.events 2>&1)
check "application file naming an extension" "$? $out $(marker)" "0 a=5
a=10 none"
bin/kxpack add.kx -o bin/add 2>err.txt || { cat err.txt; failed=1; }
out=$(bin/add --headless --events add.events 2>&1)
check "packed program naming an extension" "$? $out $(marker)" "0 a=5
a=10 none"

# A named extension that is missing, or that is no extension, is refused
# by its name; nothing is packed.
mv bin/KXRuntimeExt/ext_add.so ext_add.so
out=$(bin/add --headless --events add.events 2>&1)
check "packed program, extension missing" "$? $out" "1 add: Extension error \"ext_add\""
out=$(bin/kestrix --headless add.kx --events add.events 2>&1)
check "application file, extension missing" "$? $out" "1 add.kx: Extension error \"ext_add\""
sed 's/"ext_add"/"marker"/' add.kx > marker.kx
out=$(bin/kxpack marker.kx -o bin/marker 2>&1)
check "application file naming no extension library" "$? $out $(ls bin/marker 2>/dev/null | wc -l)" \
  "1 Extension $work/bin/KXRuntimeExt/marker.so not loaded: it offers no extension interface of this version
marker.kx: Extension error \"marker\" 0"
exit $failed
