#!/usr/bin/env python3
"""The packed demo application in a window on an X server (run under
xvfb-run with GDK_BACKEND=x11): finds the window by its title, drags the
third point of the line from (5, 4) to (5, 9) and looks for the line's blue
at the new place in a screenshot, undoes with Ctrl+Z and looks at the old
place, shows the rubber band of a zoom drag while the button is held
(Figure > Zoom) and undoes the zoom, drags with the middle button, checks that the application's menu follows "Edit" (its "Flatten"
entry, reached from Edit with Right, flattens the line), copies the points
with Edit > Copy As > Points and reads them back with xclip, prints to a
one-page PDF, previews the page without a previewer (while the notice
waits, the view drawn where it was is the figure as before), quits with File > Exit and starts again; then makes the
window as small as its minimum size hint allows (there is no window
manager here to hold it there), opens the help window (F1) narrowed so
that its lines wrap and finds every line of text off its left edge by
the text windows' margin, and quits again. Any "Gtk-CRITICAL" line the
program writes fails the test.

Usage: gui_smoke.py KXPACK DEMO.kx WORKDIR. Exit 77 (skipped) without a
display or without the X tools."""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_common import (Program, choose_in_chooser, dark_pixels, fail, geometry,  # noqa: E402
                        key, picture, region_differs, run, screenshot, set_budget, wait_until,
                        wait_window, wait_window_gone, xdo)

SKIP = 77
# The whole run's budget, below the test's timeout so that a stuck step fails
# with its own message; every step waits for a sign, so a loaded machine
# only takes longer.
set_budget(240, per_command=15)
TITLE = "Kestrix demo"


def popups(window):
    """The visible windows of the X server besides the window: open menus,
    dialogs."""
    found = run("xdotool", "search", "--onlyvisible", "--classname", ".", check=False)
    return [w for w in found.stdout.split() if w != window]


def events_drawn(window, shot_path, before):
    """Opens the Edit menu and closes it again, then waits until the window
    has drawn the place the menu covered as it was in the shot before. X
    delivers events in order and a window draws all its pending changes
    at once, so that shot shows the answers to every event sent earlier."""
    key(window, "alt+e")
    menu = wait_until("the Edit menu", lambda: popups(window))[0]
    left, top, right, bottom = geometry(menu)
    x0, y0, _, _ = geometry(window)
    xdo("key", "--clearmodifiers", "Escape")
    return picture(window, shot_path, "the window drawn again where the Edit menu was",
                   lambda shot: not popups(window) and not region_differs(
                       shot, before, left - x0, top - y0, right - x0, bottom - y0))


def is_line_blue(pixels, width, x, y):
    i = (y * width + x) * 3
    r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
    return b > 150 and r < 100 and g < 100


def blue_near(shot, x, y, radius=3):
    width, height, pixels = shot
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            px, py = int(round(x)) + dx, int(round(y)) + dy
            if 0 <= px < width and 0 <= py < height and is_line_blue(pixels, width, px, py):
                return True
    return False


def line_mapping(shot):
    """Data to window pixels from the initial line: its blue pixels span
    x = 1 .. 9 and y = 2 .. 8 of the data."""
    width, height, pixels = shot
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            if is_line_blue(pixels, width, x, y):
                xs.append(x)
                ys.append(y)
    if not xs:
        fail("no blue line in the window")
    left, right, top, bottom = min(xs), max(xs), min(ys), max(ys)
    return (lambda dx: left + (dx - 1) / 8 * (right - left),
            lambda dy: bottom - (dy - 2) / 6 * (bottom - top))


def find_window(program_env, program, shot_path):
    """The program started, its window found by the title and its first
    drawing of the line: (program, window, that shot)."""
    proc = Program(program, program_env, os.path.dirname(program))
    window = wait_window("^" + TITLE + "$", proc)
    shot = picture(window, shot_path, "the line in the new window",
                   lambda shot: line_drawn(shot, shot[:2]))
    return proc, window, shot


def drag(window, button, x, ys):
    """Presses the button at (x, ys[0]), moves through ys, releases."""
    def move(y):
        xdo("mousemove", "--window", window, str(round(x)), str(round(y)))
    move(ys[0])
    xdo("mousedown", str(button))
    for y in ys[1:]:
        move(y)
    xdo("mouseup", str(button))


def grey_near(shot, x, y, radius=1):
    """A pixel of the rubber band's grey (128, 128, 128) near (x, y)."""
    width, height, pixels = shot
    for py in range(round(y) - radius, round(y) + radius + 1):
        for px in range(round(x) - radius, round(x) + radius + 1):
            if 0 <= px < width and 0 <= py < height:
                i = 3 * (py * width + px)
                if tuple(pixels[i:i + 3]) == (128, 128, 128):
                    return True
    return False


def exit_program(proc, window):
    """File > Exit: the program ends with status 0, and GTK asserted nothing
    (a file chooser's or a dialog's assertions are the program's faults)."""
    key(window, "alt+f", "x")
    proc.ends("File > Exit", timeout=60)


def whole_pdf(folder):
    """The path of a PDF in the folder written to its end, else None."""
    for name in sorted(os.listdir(folder)):
        if name.endswith(".pdf"):
            with open(os.path.join(folder, name), "rb") as f:
                if f.read().rstrip().endswith(b"%%EOF"):
                    return os.path.join(folder, name)
    return None


def window_size(window):
    left, top, right, bottom = geometry(window)
    return right - left, bottom - top


def resize_to_minimum(window, shot_path):
    """The window at the smallest size its hints allow, the line drawn
    there. GTK checks its allocation against the size it needs; below the
    hint it would report that."""
    hints = run("xprop", "-id", window, "WM_NORMAL_HINTS").stdout
    found = re.search(r"minimum size: (\d+) by (\d+)", hints)
    if not found:
        fail("the window has no minimum size hint:\n" + hints)
    minimum = (int(found.group(1)), int(found.group(2)))
    xdo("windowsize", "--sync", window, str(minimum[0]), str(minimum[1]))
    wait_until("the window at its minimum size", lambda: window_size(window) == minimum)
    wait_until("the line drawn at the minimum size",
               lambda: line_drawn(screenshot(window, shot_path), minimum))


def line_drawn(shot, size):
    width, height, pixels = shot
    return (width, height) == size and any(
        is_line_blue(pixels, width, x, y) for y in range(height) for x in range(0, width, 2))


# The height of the status bar at the foot of the window.
STATUS_BAR = 22


def notice_keeps_figure(window, box, before, top, shot_path):
    """With the notice moved off the window, the view is drawn again where
    the notice was: as in the shot before the command (a preview changes
    nothing in the window), not laid out for the page."""
    x0, y0, _, _ = geometry(window)
    left, upper, right, lower = geometry(box)
    covered = (left - x0, max(upper - y0, top), right - x0)
    with_notice = screenshot(window, shot_path)
    bottom = min(lower - y0, with_notice[1] - STATUS_BAR)
    if covered[1] >= bottom:
        fail("the Print Preview notice does not cover the figure")
    xdo("windowmove", "--sync", box, "3000", "3000")
    shot = picture(window, shot_path, "the view drawn again where the notice was",
                   lambda shot: region_differs(shot, with_notice, covered[0], covered[1],
                                               covered[2], bottom))
    if region_differs(shot, before, covered[0], covered[1], covered[2], bottom):
        shutil.copy(shot_path, os.path.join(os.path.dirname(shot_path), "notice.png"))
        fail("while the Print Preview notice waits, the view is not drawn as before it")


# The space that text windows keep between their left edge and their text
# (kEditMarginPixels).
TEXT_MARGIN = 8


def help_text_off_the_edge(window, shot_path):
    """Help (F1): in a help window too narrow for its first paragraph, no
    line of text, wrapped or not, starts within the margin."""
    key(window, "F1")
    help_window = wait_window("^" + TITLE + " Help$")
    xdo("windowsize", "--sync", help_window, "300", "300")

    def narrowed_text():
        shot = screenshot(help_window, shot_path)
        return shot if shot[0] == 300 and dark_pixels(shot, 0, 0, 300, 300) > 200 else None
    shot = wait_until("the help text at 300 pixels wide", narrowed_text)
    shutil.copy(shot_path, os.path.join(os.path.dirname(shot_path), "help.png"))
    if dark_pixels(shot, 0, 0, TEXT_MARGIN, shot[1]) != 0:
        fail("the help window has text within " + str(TEXT_MARGIN) + " pixels of its left edge")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    kxpack, demo, work = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return SKIP
    for tool in ("xdotool", "xprop", "xclip", "import", "convert", "pdfinfo"):
        if shutil.which(tool) is None:
            print("skipped: " + tool + " is not installed")
            return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    program = os.path.join(work, "demo")
    run(kxpack, demo, "-o", program)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), GDK_BACKEND="x11",
               NO_AT_BRIDGE="1")

    shot_path = os.path.join(work, "shot.png")
    proc, window, shot = find_window(env, program, shot_path)
    px, py = line_mapping(shot)

    # Drag the third point from (5, 4) to (5, 9).
    drag(window, 1, px(5), [py(y) for y in (4, 5, 6, 7, 8, 9)])
    shot = picture(window, shot_path, "the line at (5, 9) after the drag",
                   lambda shot: blue_near(shot, px(5), py(9)))
    if blue_near(shot, px(5), py(4)):
        fail("after the drag the line is still at (5, 4)")

    # Undo takes the whole drag back.
    key(window, "ctrl+z")
    shot = picture(window, shot_path, "the line at (5, 4) after Ctrl+Z",
                   lambda shot: blue_near(shot, px(5), py(4)))
    if blue_near(shot, px(5), py(9)):
        fail("Ctrl+Z did not put the point back to (5, 4)")

    # Figure > Zoom: while the button is held the rubber band shows the
    # rectangle dragged; the release zooms and Ctrl+Z takes that back. The
    # modes show in the toolbar, above the figure; the status bar below it
    # gets the mode's hint.
    manipulating = shot
    toolbar = round(py(10)) - 20

    def zoom_mode(shot):
        return not popups(window) and region_differs(shot, manipulating, bottom=toolbar) and \
            not region_differs(shot, manipulating, top=toolbar, bottom=shot[1] - STATUS_BAR)
    key(window, "alt+i", "z")
    shot = picture(window, shot_path, "Figure > Zoom in the toolbar, the figure as before",
                   zoom_mode)
    if grey_near(shot, px(2.5), py(5.3)):
        fail("a grey frame is drawn before the zoom drag")
    xdo("mousemove", "--window", window, str(round(px(2.5))), str(round(py(7.5))))
    xdo("mousedown", "1")
    for t in (0.5, 1.0):
        xdo("mousemove", "--window", window, str(round(px(2.5 + 5 * t))),
            str(round(py(7.5 - 5 * t))))
    # The band's left edge shows from the first move on; its right edge at
    # 7.5 only once the last move is drawn.
    picture(window, shot_path, "the rubber band from 2.5 to 7.5 during the zoom drag",
            lambda shot: grey_near(shot, px(2.5), py(5.3)) and grey_near(shot, px(7.5), py(5.3)))
    xdo("mouseup", "1")
    picture(window, shot_path, "the zoomed figure after the release",
            lambda shot: not grey_near(shot, px(2.5), py(5.3)) and
            not blue_near(shot, px(5), py(4)))
    key(window, "ctrl+z")
    key(window, "alt+i", "m")
    # The toolbar as before the zoom, the line back where the zoom found it.
    picture(window, shot_path, "Figure > Manipulate in the toolbar, the zoom taken back",
            lambda shot: not popups(window) and
            not region_differs(shot, manipulating, bottom=toolbar) and
            blue_near(shot, px(5), py(4)) and not grey_near(shot, px(2.5), py(5.3)))

    # The middle button drags as the left one with Shift; after its
    # release the pointer moves on without the point. The release puts the
    # drag in the history, which the toolbar's Undo and Redo show.
    drag(window, 2, px(5), [py(y) for y in (4, 3, 2)])
    xdo("mousemove", "--window", window, str(round(px(5))), str(round(py(1))))
    shot = picture(window, shot_path, "the line at (5, 2) after the middle-button drag",
                   lambda shot: blue_near(shot, px(5), py(2)) and
                   region_differs(shot, manipulating, bottom=toolbar))
    shot = events_drawn(window, shot_path, shot)
    if not blue_near(shot, px(5), py(2)) or blue_near(shot, px(5), py(4)) or \
            blue_near(shot, px(5), py(1)):
        fail("the middle-button drag did not leave the point at (5, 2)")
    key(window, "ctrl+z")
    picture(window, shot_path, "the line at (5, 4) after Ctrl+Z",
            lambda shot: blue_near(shot, px(5), py(4)))

    # The application's menu follows Edit: Alt+E, Right opens it, F runs
    # its "Flatten" entry; Ctrl+Z takes that back too.
    key(window, "alt+e", "Right", "f")
    shot = picture(window, shot_path, "the flat line",
                   lambda shot: all(blue_near(shot, px(x), py(5)) for x in (1, 3, 5, 7, 9)))
    if blue_near(shot, px(5), py(4)):
        fail("the menu after Edit did not flatten the line")
    key(window, "ctrl+z")
    picture(window, shot_path, "the line at (5, 4) after Ctrl+Z",
            lambda shot: blue_near(shot, px(5), py(4)))

    # Edit > Copy As > Points: the last entry of Edit is "Copy As".
    key(window, "alt+e", "Up", "Right", "Return")
    copied = wait_until("the points on the clipboard", lambda: run(
        "xclip", "-o", "-selection", "clipboard", check=False).stdout)
    if copied.strip().splitlines() != ["1 2", "3 6", "5 4", "7 8", "9 5"]:
        fail("Copy As gave " + repr(copied))

    # File > Print... to a PDF of one page.
    key(window, "alt+f", "p")
    dialog = wait_window("^Print$")
    # Into the printer list, its first printer ("Print to File", writing
    # output.pdf in the current folder), then the dialog's "_Print", which
    # takes the keyboard once the printer's details are in.
    picture(dialog, shot_path, "the printers listed in the print dialog",
            lambda shot: dark_pixels(shot, 0, 60, shot[0], shot[1] // 2) > 50)
    key(dialog, "Tab", "Down")
    picture(dialog, shot_path, "the print dialog's Print button to take input",
            lambda shot: dark_pixels(shot, shot[0] - 100, shot[1] - 45, shot[0], shot[1]) > 20)
    key(dialog, "alt+p")
    pdf = wait_until("printing to write a whole PDF in " + work, lambda: whole_pdf(work))
    wait_window_gone(dialog)
    pages = [l for l in run("pdfinfo", pdf).stdout.splitlines() if l.startswith("Pages:")]
    if pages != ["Pages:           1"]:
        fail("the print is not one page: " + repr(pages))

    # File > Print Preview without a previewer: the page is written to the
    # cache folder and a message box says where.
    # While the notice waits, the view shows the figure as before.
    if shutil.which("evince") is None:
        before = screenshot(window, shot_path)
        key(window, "alt+f", "v")
        box = wait_window("^Print Preview$")
        preview = os.path.join(work, "cache", "kestrix", "preview.pdf")
        pages = [l for l in run("pdfinfo", preview).stdout.splitlines()
                 if l.startswith("Pages:")]
        if pages != ["Pages:           1"]:
            fail("the preview is not one page: " + repr(pages))
        notice_keeps_figure(window, box, before, toolbar, shot_path)
        key(box, "Return")
        wait_window_gone(box)

    # File > Open replaces the application shown: after a drag, the demo's
    # text opened through the chooser draws the line as written again.
    drag(window, 1, px(5), [py(y) for y in (4, 6, 9)])
    picture(window, shot_path, "the line at (5, 9) after the drag",
            lambda shot: blue_near(shot, px(5), py(9)))
    key(window, "alt+f", "o")
    choose_in_chooser(wait_window("^Open$"), os.path.abspath(demo))
    shot = picture(window, shot_path, "the line at (5, 4) after File > Open",
                   lambda shot: blue_near(shot, px(5), py(4)))
    if blue_near(shot, px(5), py(9)):
        fail("File > Open did not show the demo as written")

    # File > Exit ends the program; a second start shows the line again.
    exit_program(proc, window)
    proc, window, shot = find_window(env, program, shot_path)
    if not blue_near(shot, px(5), py(4)):
        fail("after the restart the line is not drawn as packed")
    resize_to_minimum(window, shot_path)
    help_text_off_the_edge(window, shot_path)
    exit_program(proc, window)
    print("gui smoke test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
