#!/usr/bin/env python3
"""The console grows its block inside an application's handler and goes on.

Usage: console_growth.py ZPA

The console starts with a block of 1 MB that may grow to 64 MB. A command
loads an application whose init handler needs several megabytes; the block
grows while the handler runs, and every later command finds it where it now
is. Runs the same input once on a pipe (one command line) and once on a
pseudo-terminal (one command per line, prompts, echo off), and compares
standard output, standard error and the exit status exactly.
"""
import os
import pty
import select
import subprocess
import sys
import termios
import time

LOAD = ('id = kxload(["title \\"G\\"", char(10), "variables big", char(10), '
        '"init big = ones(1, 400000)", char(10)]);')
LINES = [LOAD, "x = 2 * ones(1, 100000);", "disp(sum(x))", "disp(numel(x))", "quit"]


def handler_growth(sizes):
    """The init handler overflows the block until it holds its array: each
    failed run is repeated in the grown block without showing its error,
    so that only the growth shows."""
    return "".join(f"KX memory expanded to {size} MB\n" for size in sizes)


def run_on_pipe(zpa):
    text = "\n".join(LINES) + "\n"
    done = subprocess.run([zpa, "-m", "1M", "-M", "64M"], input=text.encode(),
                          capture_output=True, timeout=60)
    # The whole input is one command line: it grows the block itself (each
    # failed run is repeated silently), then the init handler runs.
    expected_err = ("KX memory expanded to 1.5 MB\nKX memory expanded to 2.2 MB\n"
                    "KX memory expanded to 3.4 MB\n"
                    + handler_growth(["5.0", "7.5", "11.3"]))
    return [("pipe exit status", done.returncode, 0),
            ("pipe output", done.stdout.decode(), "    200000\n    100000\n"),
            ("pipe errors", done.stderr.decode(), expected_err)]


def run_on_terminal(zpa):
    pid, fd = pty.fork()
    if pid == 0:
        attrs = termios.tcgetattr(0)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(0, termios.TCSANOW, attrs)
        os.execv(zpa, [zpa, "-m", "1M", "-M", "64M"])
    out = b""
    deadline = time.time() + 60
    written = False
    while time.time() < deadline:
        # The input goes once the first prompt shows that echo is off.
        if not written and out.startswith(b"> "):
            os.write(fd, ("\n".join(LINES) + "\n").encode())
            written = True
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    # Each command line runs alone: the load grows the block from its
    # first size, the next command once more for its own array.
    expected = ("> " + handler_growth(["1.5", "2.2", "3.4", "5.0", "7.5", "11.3"])
                + "> KX memory expanded to 17.0 MB\n"
                + ">     200000\n>     100000\n> ")
    return [("terminal exit status", os.waitstatus_to_exitcode(status), 0),
            ("terminal transcript", out.decode().replace("\r\n", "\n"), expected)]


def main():
    zpa = sys.argv[1]
    failed = False
    for name, got, expected in run_on_pipe(zpa) + run_on_terminal(zpa):
        if got != expected:
            failed = True
            print(f"{name} differs:\n--- got\n{got!r}\n--- expected\n{expected!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
