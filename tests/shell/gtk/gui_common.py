"""What the window tests share: the runtime started on an X server with its
standard streams read as they come, windows found by name, keys, pixels of
screenshots, and waits for signs of readiness (a window, a line on a
stream, a file's content, pixels), never for a fixed time.

The tests run under xvfb-run with GDK_BACKEND=x11; there is no window
manager, so the keyboard goes where the focus is set."""
import os
import shutil
import subprocess
import sys
import threading
import time

SKIP = 77


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


# The test's budget (set_budget): each command's time limit, and the end
# of the whole run, to which every command's limit is cut so that a stuck
# step fails with its own message before the test's own timeout ends it.
_budget = {"command": 20, "end": None}


def set_budget(seconds, per_command):
    _budget["end"] = time.monotonic() + seconds
    _budget["command"] = per_command


def run(*args, check=True, timeout=None, text=True, env=None, stdin=None, cwd=None):
    limit = _budget["command"] if timeout is None else timeout
    if _budget["end"] is not None:
        limit = min(limit, max(1.0, _budget["end"] - time.monotonic()))
    result = subprocess.run(list(args), capture_output=True, text=text, env=env, input=stdin,
                            timeout=limit, cwd=cwd)
    if check and result.returncode != 0:
        fail(" ".join(args) + " -> " + str(result.returncode) + "\n" + str(result.stderr))
    return result


def xdo(*args):
    return run("xdotool", *args).stdout.strip()


def skip_without_display(tools):
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        sys.exit(SKIP)
    for tool in tools:
        if shutil.which(tool) is None:
            print("skipped: " + tool + " is not installed")
            sys.exit(SKIP)


def fresh_workdir(work, files):
    """The folder made empty, with the (name, text) files written in it:
    its absolute path."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    work = os.path.abspath(work)
    for name, text in files:
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(text)
    return work


def set_up(usage, files):
    """The command line KESTRIX WORKDIR (else the usage and exit 2), the
    test skipped without a display or the X tools, the work folder made
    afresh with the files: (kestrix, work, environment)."""
    if len(sys.argv) != 3:
        print(usage)
        sys.exit(2)
    skip_without_display(("xdotool", "import", "convert"))
    work = fresh_workdir(sys.argv[2], files)
    return os.path.abspath(sys.argv[1]), work, test_environment(work)


def test_environment(work):
    return dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                XDG_DATA_HOME=os.path.join(work, "data"),
                XDG_CACHE_HOME=os.path.join(work, "cache"), GDK_BACKEND="x11",
                GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")


def poll(test, timeout=60, every=0.1):
    """test() asked until it answers something true or the time is out:
    its last answer."""
    end = time.monotonic() + timeout
    while True:
        answer = test()
        if answer or time.monotonic() > end:
            return answer
        time.sleep(every)


def wait_until(what, test, timeout=60, every=0.1, in_vain=None):
    """Polls test() until it answers something true: that answer. In vain,
    the test fails with "waited in vain for WHAT", or with what
    in_vain(that message) makes of it."""
    answer = poll(test, timeout, every)
    if not answer:
        message = "waited in vain for " + what
        fail(in_vain(message) if in_vain is not None else message)
    return answer


class Program:
    """The runtime started with arguments; its standard output and error
    are read by threads as they come."""

    def __init__(self, kestrix, env, work, *args):
        self.proc = subprocess.Popen([kestrix] + list(args), env=env, cwd=work,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.out = []
        self.err = []
        self.lock = threading.Lock()
        self.readers = []
        for stream, lines in ((self.proc.stdout, self.out), (self.proc.stderr, self.err)):
            reader = threading.Thread(target=self._read, args=(stream, lines), daemon=True)
            reader.start()
            self.readers.append(reader)

    def _read(self, stream, lines):
        for line in stream:
            with self.lock:
                lines.append(line)

    def errors(self):
        with self.lock:
            return "".join(self.err)

    def output(self):
        with self.lock:
            return "".join(self.out)

    def wait_error(self, text, timeout=60):
        wait_until("standard error to show " + repr(text), lambda: text in self.errors(), timeout)

    def ends(self, what, status=0, timeout=30):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail(what + " did not end the program")
        # The readers have the streams to their end.
        for reader in self.readers:
            reader.join(timeout=10)
        if self.proc.returncode != status:
            fail(what + ": status " + str(self.proc.returncode) + "\n" + self.errors())
        check_no_gtk_criticals(self.errors(), what)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def check_no_gtk_criticals(errors, what):
    """GTK's own assertions are faults of the program that caused them."""
    criticals = [line for line in errors.splitlines() if "Gtk-CRITICAL" in line]
    if criticals:
        fail(what + ": GTK reported\n" + "\n".join(criticals))


def visible_windows(name):
    result = run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
    return result.stdout.split()


def wait_window(name, program=None, timeout=60):
    """The first visible window whose name matches. A search that meets a
    window going away meanwhile fails (BadWindow): it is tried again."""
    def first():
        windows = visible_windows(name)
        return windows[0] if windows else None
    end = time.monotonic() + timeout
    while True:
        window = first()
        if window:
            return window
        if program is not None and program.proc.poll() is not None:
            fail("no window " + name + ": the program ended with status " +
                 str(program.proc.returncode) + ":\n" + program.errors())
        if time.monotonic() > end:
            if program is not None:
                program.kill()
                fail("no window " + name + ":\n" + program.errors())
            fail("no window " + name)
        time.sleep(0.1)


def is_visible(window):
    return window in run("xdotool", "search", "--onlyvisible", "--name", ".",
                         check=False).stdout.split()


def wait_window_gone(window, timeout=30):
    wait_until("window " + window + " to go", lambda: not is_visible(window), timeout)


def geometry(window):
    """(left, top, right, bottom) of the window on the screen."""
    values = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", window).split())
    left, top = int(values["X"]), int(values["Y"])
    return left, top, left + int(values["WIDTH"]), top + int(values["HEIGHT"])


def key(window, *keys):
    # No window manager under Xvfb: the keyboard goes where focus is set.
    xdo("windowfocus", "--sync", window)
    for k in keys:
        xdo("key", "--clearmodifiers", k)


def screenshot(window, path):
    """The window's pixels: (width, height, bytes of r, g, b)."""
    run("import", "-window", window, path)
    data = run("convert", path, "-depth", "8", "ppm:-", text=False).stdout
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    pixels = parts[4] if len(parts[4]) == width * height * 3 else parts[4][1:]
    return width, height, pixels


def shot_when(window, path, test, timeout=60):
    """Screenshots of the window until one passes test: that one, or the
    last one when the time is out (the caller's checks then say what is
    wrong with it)."""
    shots = []

    def passes():
        shots[:] = [screenshot(window, path)]
        return test(shots[0])
    poll(passes, timeout)
    return shots[0]


def picture(window, path, what, test, timeout=60):
    """Screenshots of the window until test(shot) holds: that shot."""
    shot = shot_when(window, path, test, timeout)
    if not test(shot):
        fail("waited in vain for " + what)
    return shot


def pixels_where(shot, left, top, right, bottom, test):
    """How many pixels of the box have a colour for which test(r, g, b)
    holds."""
    width, height, pixels = shot
    count = 0
    for y in range(max(0, top), min(height, bottom)):
        for x in range(max(0, left), min(width, right)):
            i = (y * width + x) * 3
            if test(pixels[i], pixels[i + 1], pixels[i + 2]):
                count += 1
    return count


def dark_pixels(shot, left, top, right, bottom):
    return pixels_where(shot, left, top, right, bottom,
                        lambda r, g, b: r < 110 and g < 110 and b < 110)


def region_differs(a, b, left=0, top=0, right=10000, bottom=10000):
    width, height, pa = a
    _, _, pb = b
    for y in range(max(0, top), min(height, bottom)):
        i = (y * width + max(0, left)) * 3
        j = (y * width + min(width, right)) * 3
        if pa[i:j] != pb[i:j]:
            return True
    return False


def status_pane_text(window, path, pane):
    """Dark pixels in a pane of the status bar: 0 the status text (the
    left part), 1 the progress (the right 70 pixels)."""
    shot = screenshot(window, path)
    width, height, _ = shot
    if pane == 0:
        return dark_pixels(shot, 0, height - 22, width - 80, height)
    return dark_pixels(shot, width - 70, height - 22, width, height)


def file_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def choose_in_chooser(chooser, path, tries=4, patience=10):
    """The path typed in the chooser's location, then its "_Open" button
    until the chooser goes: Alt+O, then Return and Alt+O by turns. On a
    loaded machine GTK's chooser now and then loses a press while its
    folder still loads, and while the location's list of completions is
    open (the path is the start of another file's name) that list takes
    Alt+O, where Return closes it. A press that reaches the
    chooser late finds it gone and is dropped, so pressing again is safe.
    A press is sent only while the chooser has the focus."""
    key(chooser, "ctrl+l")
    xdo("type", "--delay", "10", path)
    for attempt in range(tries):
        if run("xdotool", "windowfocus", "--sync", chooser, check=False).returncode != 0:
            break
        xdo("key", "--clearmodifiers", "alt+o" if attempt % 2 == 0 else "Return")
        end = time.monotonic() + patience
        while is_visible(chooser) and time.monotonic() < end:
            time.sleep(0.1)
        if not is_visible(chooser):
            return
    fail("the chooser did not take " + path)


def choose_file(window, path):
    """File > Open (Ctrl+O) and the path chosen in the chooser."""
    key(window, "ctrl+o")
    chooser = wait_window("^Open$")
    choose_in_chooser(chooser, path)
    return chooser


def print_to_file_and_replace(program, window, dialog, shot):
    """In the open Print dialog: its first printer ("Print to File", writing
    output.pdf in the program's current folder), the dialog's "_Print",
    then the "_Replace" of the question whether to replace the file there.
    shot: a path for the screenshots it waits on."""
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
