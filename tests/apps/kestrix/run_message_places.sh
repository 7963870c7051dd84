#!/bin/sh
# The line a message names is the place of the fault: an undo or a redo
# with no level left names none, whatever ran before it (a handler's
# cancel or error, whose own message keeps its line, or code run at top
# level); a circle of make handlers names the first make in it, with or
# without blank lines after it; an initialiser that cannot assign a
# second variable names that variable. Each row compares the exit status
# and the whole standard error.
#   run_message_places.sh KESTRIX WORK_DIR
kestrix=$1 work=$2
. "$(dirname "$0")/script_checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# The exit status, then the standard error's lines joined by "|" (if any).
result() {
  e=$(tr '\n' '|' < err.txt | sed 's/|$//')
  echo "$1${e:+ $e}"
}

cat > steps.kx <<'EOF'
title "Steps"
variables n
init n = 0
keydown "+" n = n + 1
keydown "p" show(n)
keydown "e" n = bad(n)
functions {@
function show(n)
fprintf('n = %d\n', n);
cancel;
function n = bad(n)
n = [1 2] + [1 2 3];
@}
EOF
# ROW: what # the events (printf escapes) # the result.
while IFS='#' read -r name events expected; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2059 # the row's escapes are the events' line ends
  printf "$events\n" | "$kestrix" --headless steps.kx --events - > /dev/null 2> err.txt
  check "$name" "$(result $?)" "$expected"
done <<'ROWS'
a redo after a key that cancels#key +\nundo\nkey p\nredo#1 -:4: Cannot redo
an undo after a key that cancels#key p\nundo#1 -:2: Cannot undo
a redo after a key that fails#key e\nredo#1 Incompatible size (_KX_0/bad;12) 'plus'|in keydown handler (steps.kx, line 6)|-:2: Cannot redo
a redo after a key that stored#key +\nundo\nkey +\nredo#1 -:4: Cannot redo
a redo first#redo#1 -:1: Cannot redo
an undo after code at top level that fails#key +\nundo\neval y = [1 2] + [1 2 3]\nundo#1 Incompatible size 'plus'|-:4: Cannot undo
ROWS

# ROW: what # the application file (printf escapes) # the result.
circle="Circular make dependence for the following variable(s):"
while IFS='#' read -r name text expected; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2059 # the row's escapes are the file's line ends
  printf "$text" > app.kx
  "$kestrix" --headless app.kx > /dev/null 2> err.txt
  check "$name" "$(result $?)" "$expected"
done <<ROWS
two makes#title "C"\nvariables a, b, c\ninit c = 1\nmake a = b + c\nmake b = a + 1\nfigure "F"\ndraw disp(a)\n#1 $circle|a|b|app.kx: Circular make dependence (line 4)
two makes and blank lines#title "C"\nvariables a, b, c\ninit c = 1\nmake a = b + c\nmake b = a + 1\nfigure "F"\ndraw disp(a)\n\n\n#1 $circle|a|b|app.kx: Circular make dependence (line 4)
three makes after one outside#title "C"\nvariables a, b, c, d\nmake d = a\nmake a = c\n\nmake b = a\nmake c = b * 2\n#1 $circle|a|b|c|app.kx: Circular make dependence (line 4)
a make that feeds itself#title "C"\nvariables a, b\ninit b = 1\n\nmake a = a + b\n\n#1 $circle|a|app.kx: Circular make dependence (line 5)
an initialiser in a circle#title "C"\nvariables b\nvariables a = b + 1\nmake b = a\n#1 $circle|b|a|app.kx: Circular make dependence (line 3)
ROWS

# ROW: what # the lines after the title (printf escapes) # the result. An
# initialiser takes the rest of its statement.
while IFS='#' read -r name lines expected; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2059 # the row's escapes are the file's line ends
  printf "title \"V\"\n$lines\nfigure \"F\"\ndraw disp(k)\n" > app.kx
  "$kestrix" --headless app.kx > /dev/null 2> err.txt
  check "$name" "$(result $?)" "$expected"
done <<'ROWS'
two initialisers in one line#variables k = 3, j = 4#1 app.kx: Variable not found 'j' (line 2)
a declared second initialiser#variables j\nvariables k = 3, j = 4#1 app.kx: Variable not found 'j' (line 3)
two assignments in one init#variables k, j\ninit k = 3, j = 4#1 app.kx: Variable not found 'j' (line 3)
an init of an undeclared variable#variables k\ninit j = 4#1 app.kx: Variable not found (line 3) 'j'
initialisers in two statements#variables k = 3; variables j = 4#0
ROWS
exit $failed
