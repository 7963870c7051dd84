#!/usr/bin/env python3
"""The window's events counted as the user meets them:

- a new size of the window runs the resize handlers and then the draw
  handlers once, as the headless `size` event does; at the start the init
  draws at the default size and the first paint at the window's own;
- a SIGINT while a message box waits for the user (File > 2, a recent
  file that is gone; a failed init at the start) closes the box and ends
  the program as in an idle window: "Execution halted", status 1, with no
  one answering the box;
- after a failed init no handler of the application runs (keys), the
  status bar says "Initialization failed: use File > Open or Reset Data"
  and Reset Data, once the cause is gone, inits the application again;
- a loaded instance whose init fails is reported once, not on every pass
  of the window's timers.

Screenshots of the failed init are left in WORKDIR. Any "Gtk-CRITICAL" on
standard error fails the test.

Usage: gui_events.py KESTRIX WORKDIR. Exit 77 (skipped) without a display
or without the X tools."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, fail, key, run, set_up, status_pane_text,  # noqa: E402
                        wait_until, wait_window, wait_window_gone, xdo)

SIZES = """title "Sizes"
variables n
init n = 0
figure "F"
draw fprintf('draw %d x %d\\n', _width, _height)
resize fprintf('resize\\n')
keydown "m" fprintf('mark\\n')
"""

PROMPT = """title "Prompt"
variables a
init a = 0
"""

# The init fails while refuse.flag lies in the working folder.
REFUSING = """title "Refusing"
variables a
init a = start()
figure "F"
draw fprintf('draw ran\\n')
keydown "k" fprintf('k ran\\n')
functions {@
function a = start()
fid = fopen('refuse.flag');
if fid >= 0
  fclose(fid);
  error('init refused');
end
a = 1;
@}
"""

LOADER = """title "Loader"
variables n
init n = 0
figure "F"
draw fprintf('draw n=%d\\n', n)
keydown "l" kxload(sprintf('title "Sub"\\nvariables b\\ninit b = [1 2] + [1 2 3]\\nfigure "G"\\ndraw plot(1:3)\\n'))
keydown "p" n = n + 1
"""


def lines_of(program):
    return program.output().splitlines()


def wait_lines(program, count, what):
    return wait_until(what, lambda: len(lines_of(program)) >= count and lines_of(program))


def wait_resize_drawn(program, start):
    """The lines from `start` on once they hold a "resize" line and a draw
    line after it: the resize handlers ran, then the draw handlers."""
    def drawn():
        lines = lines_of(program)[start:]
        if "resize" not in lines:
            return None
        after = lines[lines.index("resize") + 1:]
        return lines if any(line.startswith("draw ") for line in after) else None
    return wait_until("a resize and its drawing", drawn)


def draw_once_per_size(kestrix, env, work):
    program = Program(kestrix, env, work, "console", os.path.join(work, "sizes.kx"))
    window = wait_window("^Sizes$", program)
    start = wait_resize_drawn(program, 0)
    # The init draws at the default size, the first paint at the window's.
    if len(start) != 3 or start[0] != "draw 640 x 480" or not start[2].startswith("draw "):
        fail("the start drew other than once per size:\n" + "\n".join(start))
    seen = len(start)
    sizes = []
    for width, height in ((700, 500), (520, 380)):
        xdo("windowsize", window, str(width), str(height))
        lines = wait_resize_drawn(program, seen)
        if len(lines) != 2:
            fail("a new size drew other than once:\n" + "\n".join(lines))
        sizes.append(lines[1])
        seen += len(lines)
    if sizes[0] == sizes[1] or sizes[0] == start[2]:
        fail("the drawings do not follow the sizes: " + ", ".join([start[2]] + sizes))
    # A key after the resizes: its handler and one drawing, nothing more of
    # the sizes before.
    key(window, "m")
    wait_until("the key's drawing", lambda: lines_of(program)[seen:] == ["mark", sizes[1]])
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after the resizes")
    if lines_of(program)[seen:] != ["mark", sizes[1]]:
        fail("more drawings after the key:\n" + program.output())


def interrupt_box(program, what):
    """SIGINT once the message box shows: the program ends by itself, no
    one answering the box, with status 1 and "Execution halted" last on
    standard error. (How soon is no matter of this test: a sanitizer's
    exit on a busy machine takes seconds; the time is printed.)"""
    run("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kestrix$")
    sent = time.monotonic()
    program.proc.send_signal(signal.SIGINT)
    program.ends("SIGINT while " + what, status=1, timeout=120)
    print("ended %.2f s after the SIGINT while %s" % (time.monotonic() - sent, what))
    if not program.errors().endswith("Execution halted\n"):
        fail("no \"Execution halted\" after the SIGINT while " + what + ":\n" +
             program.errors())


def break_in_message_box(kestrix, env, work):
    settings = os.path.join(work, "config", "velmora", "kestrix")
    os.makedirs(settings, exist_ok=True)
    gone = os.path.join(work, "gone.kx")
    with open(os.path.join(settings, "settings.ini"), "w", encoding="utf-8") as f:
        f.write("[Recent File List]\nFile1=" + gone + "\n")
    program = Program(kestrix, env, work, os.path.join(work, "prompt.kx"))
    window = wait_window("^Prompt$", program)
    # File > 2: the recent file that is gone; its box waits for the user.
    key(window, "alt+f", "2")
    interrupt_box(program, "the box of a file that is gone waits")
    # The box of a failed init at the start.
    with open(os.path.join(work, "refuse.flag"), "w", encoding="utf-8"):
        pass
    program = Program(kestrix, env, work, os.path.join(work, "refusing.kx"))
    interrupt_box(program, "the box of the init at the start waits")
    if not program.errors().startswith("init refused"):
        fail("the init's error is not shown:\n" + program.errors())


def failed_init(kestrix, env, work):
    flag = os.path.join(work, "refuse.flag")
    with open(flag, "w", encoding="utf-8"):
        pass
    app = os.path.join(work, "refusing.kx")
    program = Program(kestrix, env, work, "console", app)
    box = wait_window("^Kestrix$", program)
    key(box, "Return")
    wait_window_gone(box)
    window = wait_window("^Refusing$", program)
    shot = os.path.join(work, "shot.png")
    wait_until("the note of the failed init",
               lambda: status_pane_text(window, shot, 0) > 20)
    run("import", "-window", "root", os.path.join(work, "failed-init.png"))
    # Keys run no handler of the application; the note stays.
    key(window, "k", "g", "k")
    key(window, "ctrl+n")
    box = wait_window("^Kestrix$", program)
    key(box, "Return")
    wait_window_gone(box)
    if status_pane_text(window, shot, 0) <= 20:
        fail("the note of the failed init went")
    # The cause gone, Reset Data inits the application: it draws, and its
    # keys run.
    os.remove(flag)
    key(window, "ctrl+n")
    wait_until("the drawing after the reset", lambda: "draw ran\n" in program.output())
    wait_until("the note to go", lambda: status_pane_text(window, shot, 0) == 0)
    key(window, "k")
    wait_until("the key after the reset", lambda: "k ran\n" in program.output())
    run("import", "-window", "root", os.path.join(work, "after-reset.png"))
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after the reset")
    if program.output().split("draw ran\n")[0] != "":
        fail("a handler ran while the init had failed:\n" + program.output())
    errors = program.errors()
    once = errors[:len(errors) // 2]
    if (errors != once + once or not once.startswith("init refused") or
            not once.endswith("in init handler (" + app + ", line 3)\n")):
        fail("a failed init is not reported once per init:\n" + errors)


def loaded_init_fails(kestrix, env, work):
    program = Program(kestrix, env, work, "console", os.path.join(work, "loader.kx"))
    window = wait_window("^Loader$", program)
    key(window, "l")
    program.wait_error("in init handler")
    # Keys and drawings after it: the window's timers passed many times.
    for n in range(1, 4):
        key(window, "p")
        wait_until("the drawing of n=%d" % n, lambda: "draw n=%d\n" % n in program.output())
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after a loaded instance's failed init")
    if "Instance initialization failed" in program.errors():
        fail("the loaded instance's failed init is reported again:\n" + program.errors())
    if program.errors().count("in init handler") != 1:
        fail("the loaded instance's init error is not shown once:\n" + program.errors())


def main():
    kestrix, work, env = set_up(__doc__, (("sizes.kx", SIZES), ("prompt.kx", PROMPT),
                                        ("refusing.kx", REFUSING), ("loader.kx", LOADER)))
    draw_once_per_size(kestrix, env, work)
    failed_init(kestrix, env, work)
    loaded_init_fails(kestrix, env, work)
    break_in_message_box(kestrix, env, work)
    print("gui events test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
