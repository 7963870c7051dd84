#!/usr/bin/env python3
"""Runs the code blocks of a Markdown guide page and checks what they print.

A fenced block whose info string holds the word "run" is run:
  ```zpa run         the text is a ZPA source file run by `zpa FILE`
  ```sh run          the text is run by `bash -e` (the programs on PATH)
The fenced block right after it whose info string is "output" holds the
exact text the run prints (standard output and standard error together);
without one the run must print nothing. A run must exit 0 unless its info
string says otherwise ("exit=1").
A block whose info string holds "file=NAME" is written to NAME in the page's
scratch folder before anything after it runs; every run of the page works in
that folder, so later blocks see the files earlier ones wrote.

usage: run_doc_blocks.py [--programs-of RUN_SCRIPT] BIN_DIR SCRATCH PAGE.md...
With --programs-of, the blocks see only the programs that the script's
`programs="..."` line builds (linked from BIN_DIR into the page's scratch
folder), as a
reader has them after that script alone; a block that calls another
program fails with "command not found".
Exit status 0 when every block printed what the page shows, 1 otherwise.
"""
import os
import re
import shutil
import subprocess
import sys

FENCE = re.compile(r"^(\s*)(```+)(.*)$")


def read_blocks(path):
    """The fenced blocks of a page: (line, info words, text)."""
    blocks = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, info = m.group(1), m.group(2), m.group(3).strip()
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != fence:
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        i += 1  # the closing fence
        text = "\n".join(body) + ("\n" if body else "")
        blocks.append((start, info.split(), text))
    return blocks


def option(words, key):
    for w in words:
        if w.startswith(key + "="):
            return w[len(key) + 1:]
    return None


PROGRAMS_LINE = re.compile(r'^programs="([^"]*)"\s*$', re.M)


def programs_of(script):
    """The program names of a build script's `programs="..."` line."""
    with open(script, encoding="utf-8") as f:
        m = PROGRAMS_LINE.search(f.read())
    if not m:
        raise SystemExit(f"{script}: no programs=\"...\" line")
    return m.group(1).split()


def linked_programs(bin_dir, names, scratch):
    """A folder of the scratch folder holding links to the named programs of
    BIN_DIR alone."""
    folder = os.path.join(scratch, ".bin")
    os.makedirs(folder)
    for name in names:
        target = os.path.join(bin_dir, name)
        if not os.access(target, os.X_OK):
            raise SystemExit(f"{target}: the program is not built")
        os.symlink(target, os.path.join(folder, name))
    return folder


def run_block(words, text, bin_dir, scratch):
    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env["LC_ALL"] = "C"
    env["XDG_CONFIG_HOME"] = os.path.join(scratch, ".config")
    env["XDG_DATA_HOME"] = os.path.join(scratch, ".data")
    if words[0] == "zpa":
        source = os.path.join(scratch, "_block.zpa")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        command = [os.path.join(bin_dir, "zpa"), "_block.zpa"]
    elif words[0] == "sh":
        command = ["bash", "-e", "-c", text]
    else:
        return None, "cannot run a block of language " + words[0]
    result = subprocess.run(command, cwd=scratch, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def check_page(page, bin_dir, scratch_root, programs):
    name = os.path.splitext(os.path.basename(page))[0]
    scratch = os.path.join(scratch_root, name)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    if programs is not None:
        bin_dir = linked_programs(bin_dir, programs, scratch)
    # The repository's examples are at hand as ./examples.
    examples = os.path.join(os.path.dirname(os.path.abspath(page)), "..", "examples")
    os.symlink(os.path.abspath(examples), os.path.join(scratch, "examples"))
    blocks = read_blocks(page)
    failures = 0
    runs = 0
    for k, (line, words, text) in enumerate(blocks):
        target = option(words, "file")
        if target is not None:
            with open(os.path.join(scratch, target), "w", encoding="utf-8") as f:
                f.write(text)
        if "run" not in words[1:]:
            continue
        runs += 1
        expected = ""
        if k + 1 < len(blocks) and blocks[k + 1][1][:1] == ["output"]:
            expected = blocks[k + 1][2]
        want_code = int(option(words, "exit") or "0")
        code, got = run_block(words, text, bin_dir, scratch)
        if code is None:
            print(f"{page}:{line}: {got}")
            failures += 1
        elif code != want_code or got != expected:
            print(f"{page}:{line}: exit {code} (expected {want_code})")
            print("--- printed\n" + got + "--- the page shows\n" + expected + "---")
            failures += 1
    print(f"{page}: {runs} blocks run, {failures} failed")
    return failures


def main():
    args = sys.argv[1:]
    programs = None
    if len(args) >= 2 and args[0] == "--programs-of":
        programs, args = programs_of(args[1]), args[2:]
    if len(args) < 3:
        print(__doc__)
        return 2
    bin_dir = os.path.abspath(args[0])
    scratch_root = os.path.abspath(args[1])
    failures = sum(check_page(page, bin_dir, scratch_root, programs) for page in args[2:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
