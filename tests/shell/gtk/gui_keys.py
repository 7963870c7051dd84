#!/usr/bin/env python3
"""Keys and dialogs of the runtime's window:

- a key handler that spends its time in twelve calls of inv(rand(1500))
  shows "Running" in the progress pane, and Escape stops it between two
  calls: the handler's change does not happen and "Execution halted" is
  reported; closing the window (Ctrl+Q) while it runs stops it the same
  way and ends the program;
- with "userinterface noappmenus" (no File and Edit menus) Ctrl+Z undoes,
  Ctrl+Y and Ctrl+Shift+Z redo and Ctrl+Q ends the program; a mouse mode's
  key ("2": zoom) shows the mode's hint at once;
- `dialog` from a menu entry asks in a window of its own: without an
  answer a message box, with one a prompt whose answer is the new value;
- a SIGINT (Ctrl+C in the terminal) that comes while nothing runs ends
  the program as it ends the headless runtime: "Execution halted" on
  standard error, status 1, the terminate handler not run.

Screenshots are left in WORKDIR. Any "Gtk-CRITICAL" on standard error
fails the test.

Usage: gui_keys.py KESTRIX WORKDIR. Exit 77 (skipped) without a display or
without the X tools."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, fail, file_text, key, run, set_up,  # noqa: E402
                        status_pane_text, visible_windows, wait_until, wait_window,
                        wait_window_gone, xdo)

# The handler's state is written by the draw handler whenever it draws.
STATE = """function show(a)
plot([0 a], [0 a]);
fd = fopen('state.txt', 'w');
fprintf(fd, 'a=%g\\n', a);
fclose(fd);
"""

# The heavy handler runs until it is stopped: one that ended on its own could
# end before the stopping key arrives on a fast machine.
LONG = """title "Long"
variables a
init a = 1
figure "F"
draw show(a)
keydown "l" a = heavy(a)
functions {@
function a = heavy(a)
x = rand(1500);
while true
  y = inv(x);
end
""" + STATE + "@}\n"

KEYS = """title "Keys"
userinterface noappmenus
variables a
init a = 0
figure "F"
draw show(a)
keydown "i" a = a + 1
terminate fprintf(2, 'terminate a=%d\\n', a)
functions {@
""" + STATE + "@}\n"

DIALOGS = """title "Dialogs"
variables a
init a = 0
figure "F"
draw show(a)
beginmenu "&Ask"
menu "&Hello" dialog('Hello there')
menu "&Value" a = dialog('Value', a)
endmenu
functions {@
""" + STATE + "@}\n"


def wait_state(work, expected):
    path = os.path.join(work, "state.txt")
    wait_until("the state " + expected, lambda: file_text(path) == expected + "\n")


def running_then(kestrix, env, work, stop_key, shot_name):
    """Starts the long handler, waits for "Running", presses the key."""
    program = Program(kestrix, env, work, "long.kx")
    window = wait_window("^Long$", program)
    wait_state(work, "a=1")
    shot = os.path.join(work, "shot.png")
    key(window, "l")
    wait_until("Running in the progress pane", lambda: status_pane_text(window, shot, 1) > 10,
               timeout=120)
    run("import", "-window", "root", os.path.join(work, shot_name))
    xdo("key", "--clearmodifiers", stop_key)
    program.wait_error("Execution halted (_KX_0/heavy;", timeout=120)
    return program, window


def long_handler(kestrix, env, work):
    program, window = running_then(kestrix, env, work, "Escape", "running.png")
    wait_until("the progress pane to empty", lambda: status_pane_text(window, os.path.join(
        work, "shot.png"), 1) == 0)
    run("import", "-window", "root", os.path.join(work, "halted.png"))
    # The stopped handler changed nothing; the window goes on.
    wait_state(work, "a=1")
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after Escape")
    # Ctrl+Q while the handler runs stops it and ends the program.
    program, window = running_then(kestrix, env, work, "ctrl+q", "running-quit.png")
    program.ends("Ctrl+Q while a handler runs")
    if "in keydown handler" not in program.errors():
        fail("the stopped handler is not named:\n" + program.errors())


def keys_without_menus(kestrix, env, work):
    program = Program(kestrix, env, work, "keys.kx")
    window = wait_window("^Keys$", program)
    wait_state(work, "a=0")
    for pressed, expected in (("i", "a=1"), ("i", "a=2"), ("ctrl+z", "a=1"),
                              ("ctrl+shift+z", "a=2"), ("ctrl+z", "a=1"), ("ctrl+y", "a=2")):
        key(window, pressed)
        wait_state(work, expected)
    # A mouse mode chosen by its key shows its hint at once, where the
    # pointer stands.
    shot = os.path.join(work, "shot.png")
    xdo("mousemove", "--window", window, "300", "250")
    key(window, "2")
    wait_until("the zoom mode's hint", lambda: status_pane_text(window, shot, 0) > 20)
    run("import", "-window", "root", os.path.join(work, "zoom-hint.png"))
    key(window, "1")
    wait_until("the hint to go", lambda: status_pane_text(window, shot, 0) == 0)
    key(window, "ctrl+q")
    program.ends("Ctrl+Q without the File menu")


def catches_sigint(pid):
    """Bit 2 of the last hex digit of SigCgt: the program catches SIGINT."""
    status = file_text("/proc/%d/status" % pid)
    caught = [line for line in status.splitlines() if line.startswith("SigCgt:")]
    return bool(caught) and int(caught[0].split()[1], 16) & 0x2 != 0


def break_while_idle(kestrix, env, work):
    """One SIGINT to the window that waits for the user ends it."""
    os.remove(os.path.join(work, "state.txt"))  # the sign of the runs before
    program = Program(kestrix, env, work, "keys.kx")
    window = wait_window("^Keys$", program)
    wait_state(work, "a=0")
    # A key handled: the window has run a handler and waits again.
    key(window, "i")
    wait_state(work, "a=1")
    wait_until("SIGINT to be caught", lambda: catches_sigint(program.proc.pid))
    program.proc.send_signal(signal.SIGINT)
    program.ends("SIGINT to the idle window", status=1)
    lines = program.errors().splitlines()
    if [line for line in lines if "halted" in line or "handler" in line] != ["Execution halted"] \
            or any(line.startswith("terminate") for line in lines):
        fail("the idle window did not end as halted:\n" + program.errors())


def dialogs(kestrix, env, work):
    program = Program(kestrix, env, work, "dialogs.kx")
    window = wait_window("^Dialogs$", program)
    wait_state(work, "a=0")
    known = set(visible_windows(""))
    key(window, "alt+a", "h")
    box = wait_until("the message box", lambda: (set(visible_windows("")) - known) or None)
    box = box.pop()
    run("import", "-window", "root", os.path.join(work, "dialog-box.png"))
    key(box, "Return")
    wait_window_gone(box)
    key(window, "alt+a", "v")
    prompt = wait_until("the prompt", lambda: (set(visible_windows("")) - known) or None).pop()
    run("import", "-window", "root", os.path.join(work, "dialog-prompt.png"))
    key(prompt, "ctrl+a")
    xdo("type", "5")
    key(prompt, "Return")
    wait_state(work, "a=5")
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after the dialogs")


def main():
    kestrix, work, env = set_up(__doc__, (("long.kx", LONG), ("keys.kx", KEYS),
                                        ("dialogs.kx", DIALOGS)))
    keys_without_menus(kestrix, env, work)
    dialogs(kestrix, env, work)
    long_handler(kestrix, env, work)
    break_while_idle(kestrix, env, work)
    print("gui keys test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
