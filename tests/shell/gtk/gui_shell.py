#!/usr/bin/env python3
"""The runtime's window on an X server (run under xvfb-run with
GDK_BACKEND=x11), for what the desktop sees of it:

- the first start registers the document types (MIME package, desktop entry
  naming the window class, icons) and the window carries the program's icon;
- the toolbar is shown, and View > Toolbar hides it and keeps that;
- a menu command that runs long closes its menu, paints "Running" in the
  progress pane while the window is repainted, and Escape stops it (the
  handler's change does not happen and the halt is reported); Ctrl+Q
  stops it too and ends the program;
- Ctrl+Q ends the program; a placement whose right edge lies beyond 1000
  pixels but on the screen comes back at the next start;
- a dump file given on the command line opens its application;
- started without an application, the dialog names what it asks for, and an
  application file chosen there opens.

Usage: gui_shell.py KESTRIX WORKDIR. Exit 77 (skipped) without a display or
without the X tools."""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, choose_in_chooser, dark_pixels, fail, file_text,  # noqa: E402
                        geometry, key, poll, region_differs, run, screenshot, set_budget,
                        shot_when, wait_until, wait_window, wait_window_gone, xdo)

SKIP = 77
# The whole run's budget, below the test's timeout (see gui_common).
set_budget(240, per_command=15)

# The long command runs until it is stopped: one that ended on its own
# could end before the stopping key arrives on a slow machine.
APP = """title "Shell Test"
variables n
init n = 0
figure "Main"
draw plot(1:10, (1:10) + n)
beginmenu "&Work"
menu "&Long" n = longrun(n)
endmenu
functions {@
function n = longrun(n)
while true
  s = sum(rand(100, 1));
end
n = n + 1;
@}
"""

DUMPED = """title "Dumped"
variables a
init a = 7
figure "F"
draw plot(1:3, [1 2 3] * a)
"""


def start(env, work, *args):
    return Program(KESTRIX, env, work, *args)


def ends(program, what):
    """The program ended with status 0 and no GTK assertion: all it wrote."""
    program.ends(what, timeout=60)
    return program.output() + program.errors()


def frame_top(shot):
    """The first dark row below the menu bar three quarters across: the
    top of the plot's frame."""
    width, height, _ = shot
    x = width * 3 // 4
    for y in range(26, height):
        if dark_pixels(shot, x, y, x + 1, y + 1):
            return y
    return -1


def frame_right(shot):
    """The last dark column halfway down: the right edge of the plot's
    frame."""
    width, height, _ = shot
    y = height // 2
    for x in range(width - 1, -1, -1):
        if dark_pixels(shot, x, y, x + 1, y + 1):
            return x
    return -1


def figure_drawn(shot):
    """The plot is drawn: its frame's top lies below the bars, the frame's
    right edge inside the window's, and the plot's upper left quarter
    (which the rising line does not cross) is light."""
    width, height, _ = shot
    top = frame_top(shot)
    return (30 < top < height // 2 and width - 60 < frame_right(shot) < width - 5 and
            dark_pixels(shot, width // 6, top + 10, width // 3, top + 60) == 0)


def settings_text(work):
    return file_text(os.path.join(work, "config", "velmora", "kestrix", "settings.ini"))


def first_start(env, work, app):
    """Registration, icon, toolbar, a long handler stopped with Escape."""
    program = start(env, work, app)
    window = wait_window("^Shell Test$", program)
    data = os.path.join(work, "data")
    for name in ("mime/packages/kestrix.xml", "applications/kestrix-kestrix.desktop",
                 "icons/hicolor/48x48/apps/kestrix.png",
                 "icons/hicolor/48x48/mimetypes/application-x-kestrix.png"):
        if not os.path.isfile(os.path.join(data, name)):
            fail("the first start did not register " + name)
    with open(os.path.join(data, "applications/kestrix-kestrix.desktop"), encoding="utf-8") as f:
        entry = f.read()
    wm_class = run("xprop", "-id", window, "WM_CLASS").stdout
    if "StartupWMClass=Kestrix\n" not in entry or '"Kestrix"' not in wm_class:
        fail("the window class " + wm_class.strip() + " is not the entry's:\n" + entry)
    if "Icon (48 x 48)" not in run("xprop", "-id", window, "_NET_WM_ICON").stdout:
        fail("the window has no 48 x 48 icon")

    # The window's first drawing is the picture the later ones are
    # compared with.
    shot_path = os.path.join(work, "shot.png")
    before = shot_when(window, shot_path, figure_drawn)
    if not figure_drawn(before):
        fail("the window does not draw its figure")
    width, height, _ = before
    # The toolbar below the menu bar holds the commands' icons.
    if dark_pixels(before, 0, 28, 200, 60) < 20:
        fail("no toolbar below the menu bar")

    def menu_shown(shot):
        return region_differs(before, shot, 80, 24, 200, 70)

    def progress_shown(shot):
        return dark_pixels(shot, width - 70, height - 22, width, height)

    # Work > Long: while it runs, the menu is gone (its place painted as
    # before), the progress pane at the bottom right says something (dark
    # text), and Escape then stops the handler.
    key(window, "alt+w")
    menu_open = shot_when(window, shot_path, menu_shown)
    if not menu_shown(menu_open):
        fail("Alt+W showed no menu")
    xdo("key", "l")
    during = shot_when(window, shot_path,
                       lambda shot: progress_shown(shot) >= 10 and not menu_shown(shot))
    if menu_shown(during):
        fail("the chosen menu stays on the screen while its command runs")
    if progress_shown(during) < 10:
        fail("the progress pane is empty while the command runs")
    xdo("key", "Escape")
    box = wait_window("^Kestrix$", program)
    key(box, "Return")
    wait_window_gone(box)
    # The box's place in the figure is painted again after it goes.
    after = shot_when(window, shot_path, lambda shot: progress_shown(shot) == 0 and
                      not region_differs(before, shot, 0, 70, width, height - 30))
    if progress_shown(after) != 0:
        fail("the progress pane is not emptied after the command")
    if region_differs(before, after, 0, 70, width, height - 30):
        fail("the stopped handler changed the figure")

    # View > Toolbar hides the toolbar (the figure moves up) and keeps that.
    def toolbar_hidden(shot):
        return figure_drawn(shot) and frame_top(before) - 20 > frame_top(shot) > 0

    def toolbar_shown(shot):
        return figure_drawn(shot) and frame_top(shot) == frame_top(before)

    key(window, "alt+v", "Return")
    hidden = shot_when(window, shot_path, toolbar_hidden)
    if not toolbar_hidden(hidden):
        fail("View > Toolbar did not hide the toolbar: the frame's top stays at " +
             str(frame_top(hidden)))
    if not poll(lambda: "Toolbar=0" in settings_text(work)):
        fail("View > Toolbar was not kept in the settings")
    key(window, "alt+v", "Return")
    wait_until("View > Toolbar to show the toolbar again",
               lambda: toolbar_shown(screenshot(window, shot_path)))

    # Ctrl+Q pressed while a command runs stops the command, as closing
    # the window does, and ends the program without waiting for its end.
    key(window, "alt+w")
    wait_until("Alt+W to show the menu again",
               lambda: menu_shown(screenshot(window, shot_path)))
    xdo("key", "l")
    wait_until("the progress pane to show the command running again",
               lambda: progress_shown(screenshot(window, shot_path)) >= 10)
    xdo("key", "--clearmodifiers", "ctrl+q")
    output = ends(program, "Ctrl+Q during a command")
    if output.count("Execution halted") != 2:
        fail("Ctrl+Q did not stop the command:\n" + output)


def placement(env, work, app):
    """A window whose right edge is at 1250 comes back where it was."""
    program = start(env, work, app)
    window = wait_window("^Shell Test$", program)
    shot_path = os.path.join(work, "shot.png")
    wait_until("the window's first drawing",
               lambda: figure_drawn(screenshot(window, shot_path)))
    xdo("windowmove", "--sync", window, "450", "300")
    xdo("windowsize", "--sync", window, "800", "600")
    # The figure drawn again to the new width: the program has the new size.
    wait_until("the figure drawn at 800 x 600",
               lambda: figure_drawn(screenshot(window, shot_path)))
    key(window, "alt+f", "x")
    ends(program, "File > Exit")
    text = settings_text(work)
    if "WindowLeft=450" not in text or "WindowRight=1250" not in text:
        fail("the placement was not kept:\n" + text)
    program = start(env, work, app)
    window = wait_window("^Shell Test$", program)

    if not poll(lambda: geometry(window) == (450, 300, 1250, 900)):
        fail("the window came back at\n" + xdo("getwindowgeometry", window))
    key(window, "ctrl+q")
    ends(program, "Ctrl+Q")


def other_starts(env, work):
    """A dump on the command line; no application at all."""
    dumped = os.path.join(work, "dumped.kx")
    with open(dumped, "w", encoding="utf-8") as f:
        f.write(DUMPED)
    # No other name begins with the chosen file's: the chooser's location
    # would offer both in a list, which takes the keys meant for the dialog.
    dump = os.path.join(work, "instance.kxd")
    run(KESTRIX, "--headless", dumped, "--events", "-", stdin="dump " + dump + "\n", env=env)
    program = start(env, work, dump)
    window = wait_window("^Dumped$", program)
    key(window, "ctrl+q")
    ends(program, "Ctrl+Q")

    program = start(env, work)
    dialog = wait_window("^Open an Application", program)
    choose_in_chooser(dialog, dumped)
    window = wait_window("^Dumped$", program)
    key(window, "ctrl+q")
    ends(program, "Ctrl+Q")


def main():
    global KESTRIX
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    KESTRIX, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return SKIP
    for tool in ("xdotool", "xprop", "import", "convert"):
        if shutil.which(tool) is None:
            print("skipped: " + tool + " is not installed")
            return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    work = os.path.abspath(work)
    app = os.path.join(work, "shell.kx")
    with open(app, "w", encoding="utf-8") as f:
        f.write(APP)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), GDK_BACKEND="x11",
               NO_AT_BRIDGE="1")
    first_start(env, work, app)
    placement(env, work, app)
    other_starts(env, work)
    print("gui shell test passed")
    return 0


KESTRIX = ""

if __name__ == "__main__":
    sys.exit(main())
