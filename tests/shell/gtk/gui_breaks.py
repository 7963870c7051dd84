#!/usr/bin/env python3
"""A break (SIGINT, Ctrl+C in the terminal) while the window prints or a
dialog waits for the user:

- during File > Print... > Print to File onto an old file, while the
  figure (2*10^5 points) is fitted to the page: its draw handler, run for
  the page, says "holding" and waits for the break, which stops it. The old
  file stays byte for byte, no temporary file is left, no message box
  follows ("Execution halted" and the handler named on standard error),
  and the window goes on: a key's handler runs and draws, Ctrl+Q ends the
  program with status 0;
- while a dialog waits (the Print, Open and Print Setup dialogs, a
  handler's prompt and a handler's file chooser): the dialog closes as
  cancelled and the program ends by itself, no one answering it, with
  "Execution halted" on standard error and status 1. (How soon is no
  matter of this test: a sanitizer's exit on a busy machine takes
  seconds; the time is printed.)

The test waits for signs (lines, windows, pixels), never for a fixed time.
Screenshots are left in WORKDIR. Any "Gtk-CRITICAL" on standard error
fails the test.

Usage: gui_breaks.py KESTRIX WORKDIR. Exit 77 (skipped) without a display
or without the X tools."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, fail, key, print_to_file_and_replace,  # noqa: E402
                        set_budget, set_up, visible_windows, wait_until, wait_window)

# The draw handler holds the first drawing after hold.flag appeared (the
# print's, once the test has made the flag with the Print dialog open) and
# marks it done in held.flag, so that the drawings after it run through.
PRINTS = """title "Pts"
variables y, n
init y = rand(1, 200000)
init n = 0
figure "F"
draw drawit(y, n)
keydown "r" n = n + 1
functions {@
function drawit(y, n)
plot(y);
fprintf('drawn %d\\n', n);
if present('HOLD') && ~present('HELD')
  fid = fopen('HELD', 'w');
  fclose(fid);
  fprintf('holding\\n');
  while true
  end
end
function e = present(path)
fid = fopen(path);
e = fid >= 0;
if e
  fclose(fid);
end
@}
"""

ASKS = """title "Asks"
variables a, p
init a = 0
init p = ''
figure "F"
draw plot(1:3)
beginmenu "&Ask"
menu "&Value" a = dialog('Value', a)
menu "&Save" p = putfile('Save data', 'data.csv')
endmenu
"""

# The dialogs: what, the keys that open it from the main window, and its
# window's name (None: the one new window of the program).
DIALOGS = (
    ("the Print dialog", ("ctrl+p",), "^Print$"),
    ("the Open dialog", ("ctrl+o",), "^Open$"),
    ("the Print Setup dialog", ("alt+f", "u"), "^Page Setup$"),
    ("a handler's prompt", ("alt+a", "v"), None),
    ("a handler's file chooser", ("alt+a", "s"), "^Save data$"),
)


def break_while_printing(kestrix, env, work):
    folder = os.path.join(work, "print")
    os.makedirs(folder)
    target = os.path.join(folder, "output.pdf")
    with open(target, "wb") as f:
        f.write(b"old")
    program = Program(kestrix, env, folder, "console", os.path.join(work, "prints.kx"))
    window = wait_window("^Pts$", program)
    wait_until("the first drawing", lambda: "drawn 0\n" in program.output(), timeout=120)
    key(window, "ctrl+p")
    dialog = wait_window("^Print$", program)
    # With the dialog open no handler runs: the next drawing is the print's.
    with open(os.path.join(work, "hold.flag"), "w", encoding="ascii"):
        pass
    print_to_file_and_replace(program, window, dialog, os.path.join(work, "print.png"))
    wait_until("the print's drawing to hold", lambda: "holding\n" in program.output(),
               timeout=120)
    program.proc.send_signal(signal.SIGINT)
    program.wait_error("in draw handler", timeout=120)
    # The window goes on: a key's handler runs and the figure is drawn.
    key(window, "r")
    wait_until("the drawing after the key", lambda: "drawn 1\n" in program.output(),
               timeout=120)
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after the interrupted print")
    left = sorted(os.listdir(folder))
    with open(target, "rb") as f:
        kept = f.read()
    if left != ["output.pdf"] or kept != b"old":
        fail("after a print that the break stopped: %s, output.pdf holds %d bytes %r" %
             (left, len(kept), kept[:20]))
    errors = program.errors()
    if errors.count("Execution halted") != 1 or errors.count("in draw handler") != 1 or \
            "cannot be written" in errors:
        fail("the stopped print is not told once as a halted handler:\n" + errors)


def new_window_of(program, known):
    found = [w for w in visible_windows("") if w not in known]
    if found:
        return found[0]
    if program.proc.poll() is not None:
        fail("the program ended before its dialog showed:\n" + program.errors())
    return None


def break_in_dialog(kestrix, env, work, what, keys, name):
    program = Program(kestrix, env, work, os.path.join(work, "asks.kx"))
    window = wait_window("^Asks$", program)
    known = set(visible_windows(""))
    key(window, *keys)
    if name is not None:
        wait_window(name, program)
    else:
        wait_until(what + " to show", lambda: new_window_of(program, known))
    sent = time.monotonic()
    program.proc.send_signal(signal.SIGINT)
    program.ends("SIGINT while " + what + " waits", status=1, timeout=60)
    print("ended %.2f s after the SIGINT while %s waited" % (time.monotonic() - sent, what))
    if "Execution halted\n" not in program.errors():
        fail("no \"Execution halted\" after the SIGINT while " + what + " waited:\n" +
             program.errors())


def main():
    kestrix, work, env = set_up(__doc__, (("prints.kx", PRINTS), ("asks.kx", ASKS)))
    hold = os.path.join(work, "hold.flag")
    held = os.path.join(work, "held.flag")
    with open(os.path.join(work, "prints.kx"), "w", encoding="utf-8") as f:
        f.write(PRINTS.replace("HOLD", hold).replace("HELD", held))
    set_budget(500, 120)
    break_while_printing(kestrix, env, work)
    for what, keys, name in DIALOGS:
        break_in_dialog(kestrix, env, work, what, keys, name)
    print("gui breaks test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
