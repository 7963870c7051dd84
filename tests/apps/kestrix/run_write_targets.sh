#!/bin/sh
# Every writer of the runtime and the packer against every kind of target:
# a regular file is replaced; a symbolic link (a dangling one included) is
# written through and stays a link; a FIFO, and a link to /dev/stdout that
# is a pipe, are written straight to their reader; a device that cannot
# take the bytes and a folder are refused with their cause and an exit
# status other than 0; each target stays what it was.
#   run_write_targets.sh KESTRIX KXPACK APP WORK_DIR WRITER:EXTENSION
# WRITER is dump, png, svg, pdf, drawlog, print, copyfigure, program
# (kxpack -o), dumpfile (kxpack --dump-only) or settings; EXTENSION that of
# the file it writes.
kestrix=$1 kxpack=$2 app=$3 work=$4 row=${5:?WRITER:EXTENSION}
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Runs WRITER WRITING PATH CONFIG with the caller's standard output and error.
# The settings writer is a run that ends: it writes the settings.ini of
# the configuration folder CONFIG, there the target.
run_writer() {
  case $1 in
    dump) events="dump $2" ;;
    png | svg | pdf) events="export 0 $2" ;;
    drawlog) events="drawlog 0 $2" ;;
    print) events="print $2" ;;
    copyfigure) events="copyfigure $2" ;;
    settings) events="close" ;;
  esac
  case $1 in
    program) "$kxpack" "$app" -o "$2" ;;
    dumpfile) "$kxpack" "$app" -o "$2" --dump-only ;;
    *) printf '%s\n' "$events" | XDG_CONFIG_HOME="$PWD/cfg-$3" \
         "$kestrix" --headless "$app" --events - ;;
  esac
}

# Writes PATH with WRITER: the exit code in $code, standard error in $err.
write() {
  err=$(run_writer "$@" 2>&1 >/dev/null)
  code=$?
}

# A failed write of WRITER: its cause named, and an exit status other
# than 0.
check_refused() {
  case $err in *"$3"*) ;; *) check "$1 into $2" "$err" "... $3" ;; esac
  [ "$code" != 0 ] || check "$1 into $2: exit status" 0 "not 0"
}

# The first bytes of a file: enough to tell what was written there.
head4() { head -c 4 "$1" 2>/dev/null | od -An -c | tr -s ' '; }

mkdir real
w=${row%%:*} x=${row#*:}
# The target of a target kind: for settings, the file of the run's
# configuration folder cfg-KIND.
target() {
  if [ "$w" = settings ]; then
    mkdir -p "cfg-$1/velmora/kestrix" && echo "cfg-$1/velmora/kestrix/settings.ini"
  else
    echo "$1.$w.$x"
  fi
}

# What a target holds before: one byte, or for settings a group.
old=x
[ "$w" = settings ] && old='[1.0]'

# A regular file: replaced.
t=$(target file)
printf '%s\n' "$old" > "$t"
write "$w" "$t" file
signature=$(head4 "$t")
check "$w into a file" "$code $err" "0 "
[ "$(cat "$t")" != "$old" ] || check "$w into a file" "unchanged" "written"

# A link into a folder, and a dangling one: the link stays, what it
# points to is written.
for kind in link dangling; do
  t=$(target $kind)
  rm -f "$t" "real/$kind.$w.$x"
  [ $kind = link ] && printf '%s\n' "$old" > "real/$kind.$w.$x"
  ln -s "$PWD/real/$kind.$w.$x" "$t"
  write "$w" "$t" $kind
  check "$w through a $kind" "$code $err $(stat -c %F "$t") $(head4 "real/$kind.$w.$x")" \
    "0  symbolic link $signature"
done

# A FIFO: written straight to its reader.
t=$(target fifo)
rm -f "$t" fifo.got && mkfifo "$t"
timeout 60 cat "$t" > fifo.got &
reader=$!
write "$w" "$t" fifo
wait $reader
check "$w into a FIFO" "$code $err $(stat -c %F "$t") $(head4 fifo.got)" "0  fifo $signature"

# A link to /dev/stdout while standard output is a pipe: the link ends in
# one that has no name ("pipe:[N]"); the bytes go down the pipe.
t=$(target stdout)
rm -f "$t" && ln -s /dev/stdout "$t"
{ run_writer "$w" "$t" stdout 2> stdout.err; echo $? > stdout.code; } | cat > stdout.got
check "$w into a piped /dev/stdout" \
  "$(cat stdout.code) $(cat stdout.err) $(stat -c %F "$t") $(head4 stdout.got)" \
  "0  symbolic link $signature"

# A device that takes nothing, and a folder: refused with the cause, and
# still what they were.
t=$(target full)
rm -f "$t" && ln -s /dev/full "$t"
write "$w" "$t" full
check_refused "$w" /dev/full "No space left on device"
check "/dev/full after $w" "$(stat -c %F /dev/full)" "character special file"

t=$(target folder)
rm -rf "$t" && mkdir "$t"
write "$w" "$t" folder
check_refused "$w" "a folder" "Is a directory"
check "folder after $w" "$(stat -c %F "$t") $(ls -A "$t")" "directory "

# Nothing else was left behind: no temporary file in any folder.
check "temporary files" "$(find . -name '.*.??????' | wc -l)" 0
exit $failed
