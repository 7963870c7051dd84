#!/usr/bin/env python3
"""The runtime in a window on an X server (run under xvfb-run with
GDK_BACKEND=x11), three applications of cases/ in turn:

- growth.kx from a block of 1 MB (-m 1M -M 64M): a key handler grows the
  block, another key prints the state, File > Open brings a dump of the
  grown application back, the key prints again and File > Exit ends the
  program with status 0;
- utf8.kx, titled "Café ∑": the window title, the help window and the
  application's own menu carry the UTF-8 text (screenshots of the Help
  menu, the help window and the About box are left in WORKDIR);
- quit.kx: Work > Quit closes the window; the handler ends, the terminate
  handler runs once and the program ends with status 0;
- retitle.kx: a key whose handler sets the title (kxtitle) retitles the
  window;
- with "console" and standard output to a file, each key handler's line
  is in the file while the window is still open, and stays there when the
  program is killed with SIGTERM.

Usage: gui_runtime.py KESTRIX KXPACK CASES WORKDIR. Exit 77 (skipped)
without a display or without the X tools."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "gtk"))
from gui_common import (Program, choose_in_chooser, dark_pixels, fail, file_text,  # noqa: E402
                        geometry, key, pixels_where, region_differs, run, visible_windows,
                        wait_until, wait_window, wait_window_gone)

SKIP = 77

# Long enough for a loaded machine several times slower than a developer's.
PATIENCE = 60

# Where a wait in vain leaves the screen's picture (set by main).
failure_picture = None


def wait_for(what, test, program=None, failure=None, timeout=PATIENCE):
    """Polls test() until it answers something true: that answer. In vain,
    the program is killed and the test fails with the failure message
    (by default "waited in vain for WHAT") and the program's errors."""
    def in_vain(message):
        message = failure or message
        if failure_picture is not None:
            run("import", "-window", "root", failure_picture, check=False)
        if program is not None:
            program.kill()
            message += ":\n" + program.errors()
        return message
    return wait_until(what, test, timeout, in_vain=in_vain)


def grab(window):
    """The window's pixels as the screen shows them: (width, height,
    bytes of r, g, b). One program and no file: the waits take many."""
    data = run("import", "-window", window, "-depth", "8", "ppm:-", text=False).stdout
    width, height = (int(word) for word in data.split(maxsplit=3)[1:3])
    return width, height, data[len(data) - width * height * 3:]


def crop(shot, left, top, right, bottom):
    """The part of the picture as a picture of its own."""
    width, _, pixels = shot
    rows = [pixels[(y * width + left) * 3:(y * width + right) * 3] for y in range(top, bottom)]
    return right - left, bottom - top, b"".join(rows)


def light_pixels(shot, left, top, right, bottom):
    return pixels_where(shot, left, top, right, bottom,
                        lambda r, g, b: r > 200 and g > 200 and b > 200)


def marks_on_light(shot, left, top, right, bottom):
    """Dark marks on a mostly light ground: a part of a window drawn
    (before its first drawing a window shows black or what lay below)."""
    area = max(0, right - left) * max(0, bottom - top)
    return (dark_pixels(shot, left, top, right, bottom) > 0
            and 2 * light_pixels(shot, left, top, right, bottom) > area)


def menu_bar(width, height):
    return 0, 0, width, 24


def y_labels(width, height):
    """The tick labels left of a figure's axes."""
    return 0, 90, 38, height - 50


def one_line_of_text(shot):
    """A text window drawn: its line in the top rows, light below it."""
    width, height, _ = shot
    return (dark_pixels(shot, 0, 0, width, 40) > 0
            and light_pixels(shot, 0, 40, width, height) == width * (height - 40))


def wait_picture(program, window, what, shows):
    """The window's pixels, taken again until shows(them) holds."""
    def shot_that_shows():
        shot = grab(window)
        return shot if shows(shot) else None
    return wait_for(what, shot_that_shows, program)


def start(env, work, args, title, part):
    """The program started and its window found once its first drawing
    shows in the part: (program, window, its pixels)."""
    program = Program(args[0], env, work, *args[1:])
    window = wait_for("window " + title, lambda: next(iter(visible_windows("^" + title + "$")), None),
                      program, "no window titled " + title)
    shot = wait_picture(program, window, "the first drawing of " + title,
                        lambda shot: marks_on_light(shot, *part(shot[0], shot[1])))
    return program, window, shot


def lines_out(program, count):
    return program.output().count("\n") >= count


def finish(program, what):
    try:
        program.proc.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        program.kill()
        fail(what + " did not end the program")
    # The readers have the streams to their end.
    for reader in program.readers:
        reader.join(timeout=10)
    if program.proc.returncode != 0:
        fail(what + ": the program ended with status " + str(program.proc.returncode) + "\n"
             + program.errors())
    return program.output()


def stop(program):
    program.proc.terminate()
    program.proc.wait(timeout=PATIENCE)


def expect(name, got, expected):
    if got != expected:
        fail(name + " differs:\n--- got\n" + got + "--- expected\n" + expected + "---")


def growth(kestrix, kxpack, env, work):
    # The dump of the grown application, made headless beforehand.
    events = os.path.join(work, "grow.events")
    with open(events, "w") as f:
        f.write("key g\n")
    dump = os.path.join(work, "grown.dump")
    run(kxpack, os.path.join(work, "growth.kx"), "--events", events, "--dump-only", "-M", "64M", "-o", dump,
        "--runtime", kestrix)
    program, window, _ = start(env, work, [kestrix, "console", "growth.kx", "-m", "1M", "-M", "64M"],
                               "Growth", menu_bar)
    # Keys are handled in turn: the state is printed after the growth.
    key(window, "g", "v")
    wait_for("the state printed after the growth", lambda: lines_out(program, 1), program)
    key(window, "ctrl+o")
    choose_in_chooser(wait_window("^Open$", program), dump)
    # Opening the dump ends the application shown before it.
    wait_for("the terminate handler as the dump opens", lambda: lines_out(program, 2), program)
    window = wait_window("^Growth$", program)
    key(window, "v")
    wait_for("the state printed by the dump's application", lambda: lines_out(program, 3), program)
    key(window, "alt+f", "x")
    line = "n=1 numel=300000 sum=300000\n"
    expect("growth output", finish(program, "File > Exit"),
           line + "terminate n=1\n" + line + "terminate n=1\n")


def help_menu_shown(program, window, drawn, path):
    """Help opened by its key, and the screen's picture left in the path
    once the menu's window shows its items over the main window as it was
    drawn: the menu's window."""
    key(window, "alt+h")
    menu = wait_for("the Help menu's window",
                    lambda: next((w for w in visible_windows(".") if w != window), None), program)
    left, top, _, _ = geometry(window)
    place = geometry(menu)
    below = crop(drawn, place[0] - left, place[1] - top, place[2] - left, place[3] - top)
    wait_picture(program, menu, "the Help menu to be drawn",
                 lambda shot: shot[2] != below[2] and dark_pixels(shot, 0, 0, shot[0], shot[1]) > 0)
    run("import", "-window", "root", path)
    return menu


def utf8(kestrix, env, work):
    with open(os.path.join(work, "utf8.kx"), "a") as f:
        f.write('figure "F"\ndraw plot(1:2)\n')
    program, window, drawn = start(env, work, [kestrix, "utf8.kx"], "Café ∑", y_labels)
    name = run("xprop", "-id", window, "_NET_WM_NAME").stdout
    expect("window title", name, '_NET_WM_NAME(UTF8_STRING) = "Café ∑"\n')
    menu = help_menu_shown(program, window, drawn, os.path.join(work, "help-menu.png"))
    run("xdotool", "key", "Escape")
    wait_window_gone(menu, PATIENCE)
    key(window, "F1")
    help_window = wait_window("^Café ∑ Help$", program)
    help_text = wait_picture(program, help_window, "the help text to be drawn", one_line_of_text)
    run("import", "-window", "root", os.path.join(work, "help-window.png"))
    key(window, "alt+h", "Down", "Return")
    about = wait_window("^About Café ∑$", program)
    # The About box opens over the help window: until it is drawn it shows
    # the help text.
    wait_picture(program, about, "the About text to be drawn",
                 lambda shot: one_line_of_text(shot) and shot[2] != help_text[2])
    run("import", "-window", "root", os.path.join(work, "about-text.png"))
    stop(program)


def quit_in_handler(kestrix, env, work):
    program, window, drawn = start(env, work, [kestrix, "console", "quit.kx"], "Q", y_labels)
    key(window, "alt+w", "a")
    # The figure is drawn again with n = 1: its tick labels change.
    labels = y_labels(drawn[0], drawn[1])
    wait_picture(program, window, "the figure drawn again after Work > Add",
                 lambda shot: region_differs(drawn, shot, *labels) and marks_on_light(shot, *labels))
    key(window, "alt+w", "q")
    expect("quit output", finish(program, "Work > Quit"),
           "the handler ends with n=11\nterminate n=11\n")


def retitle(kestrix, env, work):
    program, window, _ = start(env, work, [kestrix, "retitle.kx"], "Texts", y_labels)
    key(window, "t")
    wait_for("the window titled Renamed", lambda: visible_windows("^Renamed$"), program,
             "the window title did not follow kxtitle")
    stop(program)


LOG = """title "Log"
variables n
init n = 0
keydown "k" n = note(n)
functions {@
function n = note(n)
n = n + 1;
fprintf('key n=%d\\n', n);
@}
"""


def console_output_as_written(kestrix, env, work):
    with open(os.path.join(work, "log.kx"), "w", encoding="utf-8") as f:
        f.write(LOG)
    log = os.path.join(work, "log.txt")
    with open(log, "w") as out:
        proc = subprocess.Popen([kestrix, "console", "log.kx"], env=env, cwd=work, stdout=out,
                                stderr=subprocess.PIPE, text=True)
    try:
        window = wait_for("window Log", lambda: next(iter(visible_windows("^Log$")), None),
                          failure="no window titled Log")
        wait_picture(None, window, "the first drawing of Log",
                     lambda shot: marks_on_light(shot, *menu_bar(shot[0], shot[1])))
        expected = ""
        for n in (1, 2):
            key(window, "k")
            expected += "key n=%d\n" % n
            wait_for("the line of key %d in the file" % n, lambda: file_text(log) == expected)
            if proc.poll() is not None:
                fail("the program ended before its output was read")
    finally:
        proc.terminate()
        err = proc.communicate(timeout=PATIENCE)[1]
    expect("output after SIGTERM", file_text(log), expected)
    if proc.returncode != -15:
        fail("SIGTERM: status " + str(proc.returncode) + "\n" + err)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    kestrix, kxpack, cases, work = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return SKIP
    for tool in ("xdotool", "xprop", "import"):
        if shutil.which(tool) is None:
            print("skipped: " + tool + " is not installed")
            return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    global failure_picture
    failure_picture = os.path.join(work, "failure.png")
    for name in ("growth.kx", "utf8.kx", "quit.kx", "retitle.kx"):
        shutil.copy(os.path.join(cases, name), work)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), GDK_BACKEND="x11",
               GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    growth(kestrix, kxpack, env, work)
    utf8(kestrix, env, work)
    quit_in_handler(kestrix, env, work)
    retitle(kestrix, env, work)
    console_output_as_written(kestrix, env, work)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
