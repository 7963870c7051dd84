#!/usr/bin/env python3
"""The window at its minimum size, 320 x 240:

- given 320 x 240 the window keeps that size (its minimum is no larger),
  also after it was let go to 200 x 150 in between (there is no window
  manager to hold it to its minimum);
- at 320 x 240 the view is as wide as the window: the resize handler's
  `_width` and `kxwindowsize()` give the window's width;
- the menu bar folds the entries that do not fit into its last entry, from
  which its last entry, Help, is reached: F10, Left, Down, Right opens
  Help, whose "About Kestrix..." opens the About window.

Screenshots of the small window and of its menus are left in WORKDIR. Any
"Gtk-CRITICAL" on standard error fails the test.

Usage: gui_minimum.py KESTRIX WORKDIR. Exit 77 (skipped) without a display
or without the X tools."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, fail, geometry, key, run, set_budget, set_up,  # noqa: E402
                        visible_windows, wait_until, wait_window, xdo)

SIZES = """title "W"
figure "F"
draw plot(1:10)
resize showsize(_width, _height)
functions {@
function showsize(w, h)
s = kxwindowsize();
fprintf('resize %dx%d, view %dx%d\\n', w, h, s(1), s(2));
@}
"""


def size_of(window):
    left, top, right, bottom = geometry(window)
    return right - left, bottom - top


def resize_lines(program):
    return [line for line in program.output().splitlines() if line.startswith("resize ")]


def give_size(program, window, width, height):
    """The window given width x height: the line of the resize handler that
    followed (once the window has that size and the handler has run)."""
    seen = len(resize_lines(program))
    xdo("windowsize", window, str(width), str(height))
    wait_until("the window at %dx%d" % (width, height),
               lambda: size_of(window) == (width, height), timeout=30,
               in_vain=lambda m: m + ", it is %dx%d" % size_of(window))
    wait_until("the resize handler at %dx%d" % (width, height),
               lambda: len(resize_lines(program)) > seen, timeout=60)
    return resize_lines(program)[-1]


def view_as_wide_as_window(line, width):
    sizes = line[len("resize "):].split(", view ")
    widths = [int(s.split("x")[0]) for s in sizes]
    if widths != [width, width]:
        fail("at %d pixels wide the handler sees: %s" % (width, line))


def menu_key(pressed):
    """A key that opens a menu, once the menus shown have followed it."""
    before = set(visible_windows(""))
    xdo("key", "--clearmodifiers", pressed)
    wait_until("the menus to follow " + pressed, lambda: set(visible_windows("")) != before,
               timeout=30)


def main():
    kestrix, work, env = set_up(__doc__, (("w.kx", SIZES),))
    set_budget(300, 60)
    program = Program(kestrix, env, work, "console", os.path.join(work, "w.kx"))
    window = wait_window("^W$", program)
    wait_until("the first resize", lambda: resize_lines(program), timeout=60)
    view_as_wide_as_window(give_size(program, window, 320, 240), 320)
    give_size(program, window, 200, 150)
    view_as_wide_as_window(give_size(program, window, 320, 240), 320)
    run("import", "-window", window, os.path.join(work, "small.png"))
    # The menu bar's last entry is the folded ones'; Help lies in it.
    # The pointer away, so that the menus follow the keys alone.
    xdo("mousemove", "1200", "1000")
    xdo("windowfocus", "--sync", window)
    menu_key("F10")  # File opens
    menu_key("Left")  # the last entry opens
    xdo("key", "--clearmodifiers", "Down")
    menu_key("Right")  # its entry opens: Help
    run("import", "-window", "root", os.path.join(work, "folded-help.png"))
    xdo("key", "--clearmodifiers", "a")
    wait_window("^About$", program)
    key(window, "ctrl+q")
    program.ends("Ctrl+Q at 320 x 240")
    print("gui minimum test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
