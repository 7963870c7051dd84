#!/usr/bin/env python3
"""The window at rest and the sizes and titles it shows:

- an idle window draws nothing and uses next to no processor time: with
  the pointer off the window, no paint and a small part of the time in
  processor time, for an application without a figure and for a figure
  of 10^6 points; a key that changes the figure brings one paint;
- with that large figure, File > Open..., File > Print... and Exit run at
  once: their dialogs show and Ctrl+Q ends the program;
- init and the first draw see kxwindowsize() as the size they draw at
  (640 x 480), never 0 x 0, and every draw sees the size it draws at;
- an instance loaded by kxload leaves the main window's title alone;
- a resize while a key's handler runs is told to the resize handlers
  once the handler ends, and then the figure is drawn once, at the new
  size;
- a window made smaller than its bars need stops at their minimum, without
  a toolkit warning;
- File > Print... > Print to File onto a file that may not grow as large
  as the page (a file size limit, as a full disk) keeps the old file, leaves
  no temporary file and says so in a message box naming the file and the
  cause.

The runtime writes "paint WIDTHxHEIGHT" on standard error for each paint of
the view (KX_TRACE_PAINTS). The test waits for signs (lines, windows); its
only timed spans are the idle ones it measures. Any "Gtk-CRITICAL" on
standard error fails the test.

Usage: gui_idle.py KESTRIX WORKDIR. Exit 77 (skipped) without a display or
without the X tools."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, dark_pixels, fail, geometry, key, picture,  # noqa: E402
                        run, set_budget, set_up, wait_until, wait_window, wait_window_gone,
                        xdo)

EMPTY = """title "Empty"
"""

# 10^6 points; "+" changes the figure.
HEAVY = """title "Heavy"
variables x, y, k
init x = linspace(0, 100, 1000000)
init y = sin(x)
init k = 1
figure "Heavy"
draw drawit(x, y, k)
keydown "+" k = k + 1
functions {@
function drawit(x, y, k)
plot(x, k * y);
fprintf('drawn %d\\n', k);
@}
"""

SIZES = """title "Host"
variables n
init n = start()
figure "F"
draw drawit(n)
resize fprintf('resize %dx%d\\n', _width, _height)
keydown "b" n = busy(n)
keydown "l" loadother()
functions {@
function n = start()
s = kxwindowsize();
fprintf('init sees %dx%d\\n', s(1), s(2));
n = 0;
function drawit(n)
s = kxwindowsize();
fprintf('draw n=%d sees %dx%d at %dx%d\\n', n, s(1), s(2), _width, _height);
function n = busy(n)
fprintf('busy started\\n');
t0 = tic; while toc(t0) < 2.5; end
n = n + 1;
fprintf('busy done\\n');
function loadother()
id = kxload(sprintf('title "Other"\\nfigure "A"\\ndraw plot(1:3)\\n'));
fprintf('loaded %d\\n', id);
@}
"""

# A figure whose printed page is larger than the file size limit below.
POINTS = """title "Points"
variables y
init y = rand(1, 3000)
figure "F"
draw plot(y)
"""

# The idle span measured, and the processor time allowed in it: generous
# for a loaded machine and sanitizers; an endless repaint takes far more.
IDLE_SECONDS = 3.0
IDLE_CPU_SHARE = 0.15


def paints(program):
    return [line for line in program.errors().splitlines() if line.startswith("paint ")]


def cpu_seconds(program):
    with open("/proc/%d/stat" % program.proc.pid, encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pointer_off(window):
    _, _, right, bottom = geometry(window)
    xdo("mousemove", str(right + 40), str(bottom + 40))


def wait_rest(program, what):
    """Waits until the program has gone a second without a paint and with
    little processor time (the work that was due is done): the number of
    paints so far."""
    seen = {"count": len(paints(program)), "since": time.monotonic(),
            "cpu": cpu_seconds(program)}

    def resting():
        count = len(paints(program))
        if count != seen["count"]:
            seen["count"], seen["since"] = count, time.monotonic()
            seen["cpu"] = cpu_seconds(program)
        if time.monotonic() - seen["since"] < 1.0:
            return False
        if cpu_seconds(program) - seen["cpu"] > 0.1:
            seen["since"], seen["cpu"] = time.monotonic(), cpu_seconds(program)
            return False
        return True
    wait_until(what + " to stop painting", resting, timeout=90)
    return seen["count"]


def check_idle(program, window, what):
    """The window idle for IDLE_SECONDS: no paint, little processor time."""
    pointer_off(window)
    before = wait_rest(program, what)
    cpu = cpu_seconds(program)
    time.sleep(IDLE_SECONDS)  # the span measured, not a wait for a sign
    used = cpu_seconds(program) - cpu
    painted = len(paints(program)) - before
    print("%s idle %.1f s: %d paints, %.2f s of processor time" %
          (what, IDLE_SECONDS, painted, used))
    if painted != 0 or used > IDLE_CPU_SHARE * IDLE_SECONDS:
        fail("%s painted %d times and used %.2f s of processor time in %.1f s idle" %
             (what, painted, used, IDLE_SECONDS))


def opens_at_once(window, keys, name, program):
    key(window, keys)
    dialog = wait_window(name, program, timeout=30)
    key(dialog, "Escape")
    wait_window_gone(dialog)


def idle_windows(kestrix, env, work):
    program = Program(kestrix, env, work, os.path.join(work, "empty.kx"))
    window = wait_window("^Empty$", program)
    wait_until("a paint of the window", lambda: paints(program))
    check_idle(program, window, "an empty application")
    key(window, "ctrl+q")
    program.ends("Ctrl+Q on the empty application")

    program = Program(kestrix, env, work, "console", os.path.join(work, "heavy.kx"))
    window = wait_window("^Heavy$", program)
    wait_until("the first drawing", lambda: "drawn 1\n" in program.output(), timeout=120)
    wait_until("a paint of the figure", lambda: paints(program), timeout=120)
    check_idle(program, window, "a figure of 10^6 points")
    # The focus changes how the window looks (a paint of its own): it is
    # given first.
    xdo("windowfocus", "--sync", window)
    before = wait_rest(program, "the figure with the focus")
    xdo("key", "--clearmodifiers", "plus")
    wait_until("the drawing after the key", lambda: "drawn 2\n" in program.output())
    after = wait_rest(program, "the figure after the key")
    if after - before != 1:
        fail("a key that changed the figure brought %d paints" % (after - before))
    # The commands of the menus run at once with the figure shown.
    opens_at_once(window, "ctrl+o", "^Open$", program)
    opens_at_once(window, "ctrl+p", "^Print$", program)
    key(window, "ctrl+q")
    program.ends("Ctrl+Q on the large figure", timeout=30)


def sizes_and_titles(kestrix, env, work):
    program = Program(kestrix, env, work, "console", os.path.join(work, "sizes.kx"))
    window = wait_window("^Host$", program)

    def lines():
        return program.output().splitlines()
    wait_until("the drawing at the window's size",
               lambda: len([l for l in lines() if l.startswith("draw ")]) >= 2)
    start = lines()
    if start[0] != "init sees 640x480" or start[1] != "draw n=0 sees 640x480 at 640x480":
        fail("init and the first draw see other sizes:\n" + program.output())
    for line in start:
        if line.startswith("draw "):
            sees, at = line.split(" sees ")[1].split(" at ")
            if sees != at:
                fail("a draw sees another size than it draws at: " + line)

    # A loaded instance keeps its title to itself.
    key(window, "l")
    wait_until("the instance loaded", lambda: "loaded 1" in lines())
    if xdo("getwindowname", window) != "Host":
        fail("the main window is titled " + xdo("getwindowname", window))

    # A resize while a handler runs: one resize, then one drawing at the
    # new size, after the handler.
    seen = len(lines())
    key(window, "b")
    wait_until("the handler to start", lambda: "busy started" in lines()[seen:])
    xdo("windowsize", window, "720", "530")
    wait_until("the handler to end", lambda: "busy done" in lines()[seen:])

    def after_handler():
        rest = lines()[lines().index("busy done") + 1:]
        return rest if any(line.startswith("draw n=1") for line in rest) else None
    rest = wait_until("the drawing after the handler", after_handler)
    wait_rest(program, "the window after the resize")
    rest = lines()[lines().index("busy done") + 1:]
    if len(rest) != 2 or not rest[0].startswith("resize ") or not rest[1].startswith("draw n=1"):
        fail("after a resize during the handler:\n" + "\n".join(rest))
    sees, at = rest[1].split(" sees ")[1].split(" at ")
    if sees != at or rest[0] != "resize " + at:
        fail("the drawing after the resize is not at the new size:\n" + "\n".join(rest))

    # Smaller than the bars need: the window stops at their minimum.
    painted = len(paints(program))
    xdo("windowsize", window, "200", "150")
    wait_until("a paint of the smallest window", lambda: len(paints(program)) > painted)
    wait_rest(program, "the smallest window")
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after the sizes")


def print_to_limited_file(kestrix, env, work):
    folder = os.path.join(work, "limited")
    os.makedirs(folder)
    target = os.path.join(folder, "output.pdf")
    with open(target, "w", encoding="ascii") as f:
        f.write("old")
    # No file may grow past 4096 bytes; the signal such a write sends is
    # ignored, so that the write fails with its error ("File too large").
    limited = 'trap "" XFSZ; exec prlimit --fsize=4096 -- "$@"'
    program = Program("/bin/sh", env, folder, "-c", limited, "sh", kestrix,
                      os.path.join(work, "points.kx"))
    window = wait_window("^Points$", program)
    key(window, "ctrl+p")
    dialog = wait_window("^Print$", program)
    # Into the printer list, its first printer ("Print to File", writing
    # output.pdf in the current folder), then the dialog's "_Print" and the
    # question's "_Replace".
    shot = os.path.join(work, "print.png")
    picture(dialog, shot, "the printers listed in the print dialog",
            lambda s: dark_pixels(s, 0, 60, s[0], s[1] // 2) > 50)
    key(dialog, "Tab", "Down")
    picture(dialog, shot, "the print dialog's Print button to take input",
            lambda s: dark_pixels(s, s[0] - 100, s[1] - 45, s[0], s[1]) > 20)
    key(dialog, "alt+p")
    # The question is a window of the program without a name; its
    # "Replace" is the right one of its two buttons at the bottom.
    question = wait_until("the question whether to replace output.pdf", lambda: [
        w for w in run("xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid),
                       check=False).stdout.split()
        if w not in (window, dialog) and xdo("getwindowname", w) == ""] or None)[0]
    left, top, right, bottom = geometry(question)
    xdo("mousemove", str((left + 3 * right) // 4), str(bottom - 15), "click", "1")
    program.wait_error("output.pdf: cannot be written: File too large")
    box = wait_window("^Print$", program)
    key(box, "Return")
    wait_window_gone(box)
    key(window, "ctrl+q")
    program.ends("Ctrl+Q after the print")
    left = sorted(os.listdir(folder))
    with open(target, encoding="ascii", errors="replace") as f:
        kept = f.read()
    if left != ["output.pdf"] or kept != "old":
        fail("after a print that could not be written: %s, output.pdf holds %r" %
             (left, kept[:40]))
    expected = target + ": cannot be written: File too large"
    if program.errors().count(expected) != 1:
        fail("the failed print is not told once:\n" + program.errors())


def main():
    kestrix, work, env = set_up(__doc__, (("empty.kx", EMPTY), ("heavy.kx", HEAVY),
                                        ("sizes.kx", SIZES), ("points.kx", POINTS)))
    env["KX_TRACE_PAINTS"] = "1"
    set_budget(500, 120)
    idle_windows(kestrix, env, work)
    sizes_and_titles(kestrix, env, work)
    print_to_limited_file(kestrix, env, work)
    print("gui idle test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
