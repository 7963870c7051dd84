#!/usr/bin/env python3
"""Failures of an application in the window, where the user sees them:

- a key handler that fails puts a one-line note (its message, place and
  handler) in the status bar's first pane until the next key, and writes
  its error on standard error without the "console" switch;
- File > Open of a broken application file and of a dump that lost its
  end shows a message box with the reason (the line of the broken file)
  and leaves the application shown as it was: its variables and its undo
  levels;
- an init that fails shows one message box; the window stays (File >
  Open, Reset Data) and standard error gets the error once per init,
  however long the window waits;
- a broken application file or a damaged dump given on the command line
  shows a message box, then the program ends with status 1.

Screenshots of the note and the boxes are left in WORKDIR. Any
"Gtk-CRITICAL" on standard error fails the test.

Usage: gui_failures.py KESTRIX WORKDIR. Exit 77 (skipped) without a
display or without the X tools."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, choose_file, fail, file_text, key, run,  # noqa: E402
                        set_up, status_pane_text, wait_until, wait_window, wait_window_gone)

FAILING = """title "Failing"
variables n
init n = 0
figure "F"
draw show(n)
keydown "+" n = n + 1
keydown "e" n = fail(n)
functions {@
function n = fail(n)
error('Boom in a handler');
function show(n)
plot(1:3, [1 3 2] + n);
fd = fopen('state.txt', 'w');
fprintf(fd, 'n=%d\\n', n);
fclose(fd);
@}
"""

BROKEN = """title "Broken"
figure "F"

draw plot(1:3, [1 2 3)
"""

INIT_FAILS = """title "Init fails"
variables a
init a = pick([1 2])
figure "F"
draw plot(1:3)
functions {@
function r = pick(x)
  r = x(5);
@}
"""


# Files that do not load and what is said of them.
REASONS = (("broken.kx", ": Unexpected right parenthesis (line 4)"),
           ("cut.kxd", ": cannot be read as a dump (it is damaged or cut short)"))


def wait_state(work, expected):
    """The draw handler writes the state it draws."""
    path = os.path.join(work, "state.txt")
    wait_until("the state " + expected, lambda: file_text(path) == expected + "\n")


def dismiss_box(work, shot_name):
    """The message box "Kestrix": a screenshot, then Return."""
    box = wait_window("^Kestrix$")
    run("import", "-window", "root", os.path.join(work, shot_name))
    key(box, "Return")
    wait_window_gone(box)


def handler_note_and_failed_opens(kestrix, env, work):
    app = os.path.join(work, "failing.kx")
    program = Program(kestrix, env, work, app)
    window = wait_window("^Failing$", program)
    shot = os.path.join(work, "shot.png")

    # The failing key handler: its error on standard error, without
    # "console", and a note in the status bar until the next key.
    key(window, "e")
    program.wait_error("Boom in a handler (_KX_0/fail;10)\nin keydown handler (" + app + ", line 7)\n")
    wait_until("the note in the status bar", lambda: status_pane_text(window, shot, 0) > 20)
    run("import", "-window", "root", os.path.join(work, "handler-note.png"))
    key(window, "plus", "plus")
    wait_until("the note to go", lambda: status_pane_text(window, shot, 0) == 0)
    wait_state(work, "n=2")

    # File > Open of files that do not load: a box with the reason; the
    # application stays with its variables and undo levels.
    for name, reason in REASONS:
        path = os.path.join(work, name)
        choose_file(window, path)
        dismiss_box(work, "open-" + name + ".png")
        program.wait_error(path + reason + "\n")
    if run("xdotool", "getwindowname", window).stdout.strip() != "Failing":
        fail("the window no longer shows the application")
    wait_state(work, "n=2")
    key(window, "ctrl+z")
    wait_state(work, "n=1")
    key(window, "ctrl+shift+z")
    wait_state(work, "n=2")
    key(window, "ctrl+q")
    program.ends("Ctrl+Q")
    if program.errors().count("Boom in a handler") != 1:
        fail("the handler's error is not shown once:\n" + program.errors())


def failed_init(kestrix, env, work):
    app = os.path.join(work, "init_fails.kx")
    program = Program(kestrix, env, work, app)
    error = ("Index out of range (5) for variable 'x' (_KX_0/pick;8)\nin init handler (" + app +
             ", line 3)\n")
    dismiss_box(work, "init-box.png")
    window = wait_window("^Init fails$", program)
    # Reset Data runs the init again: a second box, a second error, and
    # nothing in between however long the window waited.
    key(window, "ctrl+n")
    dismiss_box(work, "reset-box.png")
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after a failed init")
    if program.errors() != error + error:
        fail("a failed init is not reported once per init:\n" + program.errors())


def broken_arguments(kestrix, env, work):
    for name, reason in REASONS:
        program = Program(kestrix, env, work, os.path.join(work, name))
        dismiss_box(work, "argument-" + name + ".png")
        program.ends("a broken file on the command line", status=1)
        if program.errors() != os.path.join(work, name) + reason + "\n":
            fail(name + " on the command line: " + program.errors())


def main():
    kestrix, work, env = set_up(__doc__, (("failing.kx", FAILING), ("broken.kx", BROKEN),
                                        ("init_fails.kx", INIT_FAILS)))
    # A dump that lost its end: the first 200 bytes of a good one.
    dump = os.path.join(work, "good.kxd")
    run(kestrix, "--headless", os.path.join(work, "failing.kx"), "--events", "-",
        stdin="dump " + dump + "\n", env=env, cwd=work)
    with open(dump, "rb") as f, open(os.path.join(work, "cut.kxd"), "wb") as g:
        g.write(f.read(200))
    handler_note_and_failed_opens(kestrix, env, work)
    failed_init(kestrix, env, work)
    broken_arguments(kestrix, env, work)
    print("gui failures test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
