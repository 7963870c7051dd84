#!/usr/bin/env python3
"""Output buffered for a file reaches it however the console program ends.

Usage: file_output_at_end.py ZPA

Each run opens a file, writes to it without fclose and ends: normally,
with an error, or halted by SIGINT in an endless loop. The signal is sent
once the program has written 64 KB to a second file opened before the
first: a write of that size goes to its file at once, while the lines of
the first file are still buffered. The file must hold every line.
A file that refuses the bytes at the end (beyond the process's file size
limit) fails the run with its cause. Prints one line per run and exits 1 on the first difference.
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

SIGN_BYTES = 65536


def small_file_limit():
    """Files of the child refuse bytes beyond 8 (write answers EFBIG)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (8, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))


def run(zpa, text):
    return subprocess.run([zpa, "-e", text], capture_output=True, timeout=60)


def halted(zpa, text, sign):
    process = subprocess.Popen([zpa, "-e", text], stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not (os.path.exists(sign) and os.path.getsize(sign) >= SIGN_BYTES):
        if process.poll() is not None or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    process.send_signal(signal.SIGINT)
    err = process.stderr.read()
    process.wait(timeout=60)
    return err


def main():
    zpa = sys.argv[1]
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out.txt")
        sign = os.path.join(folder, "sign.bin")
        opening = f"fd = fopen('{path}', 'w'); fprintf(fd, 'first\\n'); "
        looping = (f"s = fopen('{sign}', 'w'); fd = fopen('{path}', 'w'); "
                   f"fprintf(fd, 'first\\nsecond\\n'); fwrite(s, zeros(1, {SIGN_BYTES})); "
                   "while true; end")
        runs = [
            ("normal end", lambda: run(zpa, opening + "fprintf(fd, 'second\\n');").returncode),
            ("error", lambda: run(zpa, opening + "fprintf(fd, 'second\\n'); error('x:y', 'z');")
             .returncode),
            ("SIGINT", lambda: halted(zpa, looping, sign)),
        ]
        for name, action in runs:
            outcome = action()
            with open(path, encoding="ascii") as f:
                content = f.read()
            ok = content == "first\nsecond\n"
            failed = failed or not ok
            print(f"{name}: {'ok' if ok else 'file holds ' + repr(content)} ({outcome!r})")
        limited = subprocess.run(
            [zpa, "-e", f"fd = fopen('{path}', 'w'); fprintf(fd, 'twelve bytes');"],
            capture_output=True, timeout=60, preexec_fn=small_file_limit)
        expected = b"zpa: an open file: cannot be written: File too large\n"
        ok = limited.returncode == 1 and limited.stderr == expected
        failed = failed or not ok
        print(f"file size limit: {'ok' if ok else repr((limited.returncode, limited.stderr))}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
