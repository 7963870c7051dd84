#!/bin/sh
# What the packer refuses and what the runtime refuses to start, each with
# its error and exit code and no program written: a pack whose event run
# the break key stopped, a runtime that is none (a folder, a text, another
# program), an extension name with a folder in it or one that is missing,
# each named; a dump whose trailer points past its end is a broken
# program, not text. A packed program's usage and refusals name the
# program.
#   run_pack_refusals.sh KESTRIX KXPACK CASE_DIR WORK_DIR
kestrix=$1 kxpack=$2 cases=$3 work=$4
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1


# Interrupted once the handler runs (it says "started"): nothing is written.
printf 'key l\n' > loop.events
rm -f err.txt
"$kxpack" "$cases/endless_handler.kx" -o loop.prog --events loop.events 2> err.txt &
pid=$!
n=0
until grep -q started err.txt 2>/dev/null; do
  n=$((n + 1))
  if [ $n -gt 600 ]; then echo "never started" >&2; kill -9 $pid; exit 1; fi
  sleep 0.1
done
kill -INT $pid
wait $pid
code=$?
check "interrupted pack" "$code $(tail -n 1 err.txt) $(ls loop.prog 2>&1 >/dev/null | wc -l)" \
  "1 kxpack: interrupted: nothing written 1"

# Only a file that holds the runtime's mark is packed as the runtime.
printf 'title "T"\n' > text.kx
while IFS='|' read -r name runtime expected; do
  [ -n "$name" ] || continue
  rm -f runtime.prog
  err=$("$kxpack" "$cases/records.kx" -o runtime.prog --runtime "$runtime" 2>&1)
  code=$?
  check "$name as runtime" "$code $err $(ls runtime.prog 2>/dev/null | wc -l)" "$expected"
done <<CASES
a folder|$cases|1 kxpack: $cases: cannot be read: Is a directory 0
a text|text.kx|1 kxpack: text.kx: not a Kestrix runtime 0
another program|/bin/true|1 kxpack: /bin/true: not a Kestrix runtime 0
the runtime|$kestrix|0  1
CASES

printf 'title "Ext"\nextension "../../evil"\nvariables a\ninit a = 1\n' > evil.kx
err=$("$kxpack" evil.kx -o evil.prog 2>&1)
code=$?
check "unsafe extension" "$code $err $(ls evil.prog 2>/dev/null | wc -l)" \
  "1 evil.kx: Extension error \"../../evil\" 0"

# The extensions an application names load as it compiles: one that is
# missing beside the packer is refused then.
printf 'title "Ext"\nextension "absent"\nvariables a\ninit a = 1\n' > absent.kx
err=$("$kxpack" absent.kx -o absent.prog --dump-only 2>&1)
code=$?
check "missing extension" "$code $err $(ls absent.prog 2>/dev/null | wc -l)" \
  "1 absent.kx: Extension error \"absent\" 0"

# A packed program speaks under its own name: its usage says that it
# carries an application and that a FILE runs instead; a bad option is
# refused by that name, and a view size reduced is told under it.
"$kxpack" "$cases/records.kx" -o myapp 2>/dev/null || failed=1
usage=$(./myapp --help 2>&1)
code=$?
check "packed program's usage" "$code $(echo "$usage" | head -n 1) $(echo "$usage" | grep -c 'packed into this program')" \
  "0 usage: myapp [console|--console] [FILE] 1"
err=$(./myapp --bogus 2>&1)
code=$?
check "packed program's bad option" "$code $err" "2 myapp: bad option --bogus"
err=$(printf 'size 9000 100\n' | ./myapp --headless --events - 2>&1 >/dev/null)
check "packed program's view size" "$err" \
  "myapp: the view size 9000x100 is reduced to 8192x100, the largest"
usage=$("$kestrix" --help 2>&1)
check "runtime's usage" "$(echo "$usage" | grep -c 'packed into this program')" "0"

printf 'dump good.dump\n' | "$kestrix" --headless "$cases/records.kx" --events - || failed=1
head -c -4 good.dump > bad.dump
printf '\377\377\377\177' >> bad.dump
err=$("$kestrix" --headless bad.dump --events /dev/null 2>&1)
code=$?
check "trailer past the end" "$code $err" "1 bad.dump: End of file"
exit $failed
