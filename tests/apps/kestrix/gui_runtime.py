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
import time

SKIP = 77


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def run(*args, check=True, timeout=20):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        fail(" ".join(args) + " -> " + str(result.returncode) + "\n" + result.stderr)
    return result


def settle(seconds=0.5):
    time.sleep(seconds)


def keys(window, *names):
    # No window manager under Xvfb: the keyboard goes where focus is set.
    run("xdotool", "windowfocus", "--sync", window)
    for name in names:
        run("xdotool", "key", "--clearmodifiers", name)
        settle(0.4)


def start(env, work, args, title):
    proc = subprocess.Popen(args, env=env, cwd=work, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        window = run("xdotool", "search", "--sync", "--onlyvisible", "--name",
                     "^" + title + "$", timeout=20).stdout.split()[0]
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("no window titled " + title + ":\n" + proc.communicate()[1])
    settle(1.0)
    return proc, window


def finish(proc, what):
    try:
        out, err = proc.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail(what + " did not end the program")
    if proc.returncode != 0:
        fail(what + ": the program ended with status " + str(proc.returncode) + "\n" + err)
    return out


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
    proc, window = start(env, work, [kestrix, "console", "growth.kx", "-m", "1M", "-M", "64M"],
                         "Growth")
    keys(window, "g")
    settle(1.0)
    keys(window, "v", "ctrl+o")
    settle(1.5)
    # The file chooser: a typed location.
    run("xdotool", "key", "ctrl+l")
    settle(0.3)
    run("xdotool", "type", dump)
    settle(0.3)
    run("xdotool", "key", "Return")
    settle(2.0)
    window = run("xdotool", "search", "--onlyvisible", "--name", "^Growth$").stdout.split()[0]
    keys(window, "v", "alt+f", "x")
    line = "n=1 numel=300000 sum=300000\n"
    expect("growth output", finish(proc, "File > Exit"),
           line + "terminate n=1\n" + line + "terminate n=1\n")


def utf8(kestrix, env, work):
    with open(os.path.join(work, "utf8.kx"), "a") as f:
        f.write('figure "F"\ndraw plot(1:2)\n')
    proc, window = start(env, work, [kestrix, "utf8.kx"], "Café ∑")
    name = run("xprop", "-id", window, "_NET_WM_NAME").stdout
    expect("window title", name, '_NET_WM_NAME(UTF8_STRING) = "Café ∑"\n')
    keys(window, "alt+h")
    run("import", "-window", "root", os.path.join(work, "help-menu.png"))
    run("xdotool", "key", "Escape")
    settle()
    keys(window, "F1")
    settle(1.0)
    run("xdotool", "search", "--onlyvisible", "--name", "^Café ∑ Help$")
    run("import", "-window", "root", os.path.join(work, "help-window.png"))
    keys(window, "alt+h", "Down", "Return")
    settle(1.0)
    run("xdotool", "search", "--onlyvisible", "--name", "^About Café ∑$")
    run("import", "-window", "root", os.path.join(work, "about-text.png"))
    proc.terminate()
    proc.communicate(timeout=15)


def quit_in_handler(kestrix, env, work):
    proc, window = start(env, work, [kestrix, "console", "quit.kx"], "Q")
    keys(window, "alt+w", "a")
    keys(window, "alt+w", "q")
    expect("quit output", finish(proc, "Work > Quit"),
           "the handler ends with n=11\nterminate n=11\n")


def retitle(kestrix, env, work):
    proc, window = start(env, work, [kestrix, "retitle.kx"], "Texts")
    keys(window, "t")
    try:
        run("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Renamed$", timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("the window title did not follow kxtitle")
    proc.terminate()
    proc.communicate(timeout=15)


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


def wait_for(what, test, timeout=30):
    end = time.monotonic() + timeout
    while not test():
        if time.monotonic() > end:
            fail("waited in vain for " + what)
        time.sleep(0.1)


def file_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def console_output_as_written(kestrix, env, work):
    with open(os.path.join(work, "log.kx"), "w", encoding="utf-8") as f:
        f.write(LOG)
    log = os.path.join(work, "log.txt")
    with open(log, "w") as out:
        proc = subprocess.Popen([kestrix, "console", "log.kx"], env=env, cwd=work, stdout=out,
                                stderr=subprocess.PIPE, text=True)
    try:
        window = run("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Log$",
                     timeout=20).stdout.split()[0]
        expected = ""
        for n in (1, 2):
            keys(window, "k")
            expected += "key n=%d\n" % n
            wait_for("the line of key %d in the file" % n, lambda: file_text(log) == expected)
            if proc.poll() is not None:
                fail("the program ended before its output was read")
    finally:
        proc.terminate()
        err = proc.communicate(timeout=15)[1]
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
