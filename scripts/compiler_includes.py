"""The product files' own includes as the preprocessor reads them, one
"file:line:"header"" (or <header>) a line: the header named after macro
expansion, with comments and line continuations gone and "./" steps
dropped, so that no spelling hides an include from check_layout.sh. A file
is read as C++ on its own (`-E -dI`), whatever its suffix, unless it is a
.h or .cpp file whose every directive is a line of its own and whose every
include is written plainly ("#include "dir/name.h"" or <...>, a comment
after it): there the text says what the preprocessor would, and
check_layout.sh reads it directly. A header the machine lacks (a package
not installed, a file the build generates) is read as an empty one, so the
check needs no build.

Usage: compiler_includes.py ROOT [COMPILER]"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from product_sources import FOLDERS, blank  # noqa: E402

# Files of the product folders that are not C++: the build's and data.
NOT_CXX = re.compile(r"(^|/)CMakeLists\.txt$|\.(cmake|conf|zpa)$")
PACKAGES = ["gtk+-3.0", "gtk+-unix-print-3.0", "cairo", "pangocairo", "glib-2.0", "x11", "zlib"]
MARKER = re.compile(r'^# (\d+) "((?:[^"\\]|\\.)*)"')
DIRECTIVE = re.compile(r"^#\s*include(?:_next)?\s*([\"<])([^\">]*)[\">]")
# A directive line (after comments are blanked): "#", or its digraph or
# trigraph; a plainly written include.
DIRECTIVE_LINE = re.compile(r"^\s*(?:#|%:|\?\?=)")
PLAIN_INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"[^"]*"|<[^>]*>)\s*(?://.*)?$')
MISSING = re.compile(r"fatal error: ([^:\n]+): No such file or directory")
MAX_STUBS = 32  # headers a file may lack before it is reported


def package_flags():
    """The include folders of the packages the shell builds with, as far
    as pkg-config knows them here."""
    flags = []
    for package in PACKAGES:
        try:
            out = subprocess.run(["pkg-config", "--cflags-only-I", package], capture_output=True,
                                 text=True, check=False).stdout
        except OSError:
            return []
        flags.extend(f for f in out.split() if f not in flags)
    return flags


def plain(path):
    """A header's path without "./" steps and repeated slashes."""
    path = re.sub(r"/{2,}", "/", path)
    path = re.sub(r"(^|/)(\./)+", r"\1", path)
    return re.sub(r"/\.$", "", path)


def own_includes(rel, text):
    """(line, opening, path) of each include directive of the main file
    in the preprocessor's output."""
    found, current, line = [], None, 0
    for out in text.split("\n"):
        m = MARKER.match(out)
        if m:
            line, current = int(m.group(1)), m.group(2)
            continue
        if current == rel:
            d = DIRECTIVE.match(out)
            if d:
                found.append((line, d.group(1), plain(d.group(2))))
        line += 1
    return found


def preprocess(root, rel, compiler, flags, stubs):
    """The includes of one file, or an error text; a missing header gets
    an empty stand-in under stubs and the file is read again."""
    own_stubs = os.path.join(stubs, rel.replace("/", "_"))
    for _ in range(MAX_STUBS):
        run = subprocess.run([compiler, "-std=c++20", "-E", "-dI", "-x", "c++", "-I", ".",
                              "-idirafter", own_stubs] + flags + [rel],
                             cwd=root, capture_output=True, text=True, errors="replace",
                             check=False)
        if run.returncode == 0:
            return own_includes(rel, run.stdout), None
        m = MISSING.search(run.stderr)
        if not m or m.group(1).startswith("/") or ".." in m.group(1).split("/"):
            return [], run.stderr.strip().split("\n")[0]
        stub = os.path.join(own_stubs, m.group(1))
        if os.path.exists(stub):
            return [], run.stderr.strip().split("\n")[0]
        os.makedirs(os.path.dirname(stub), exist_ok=True)
        open(stub, "w").close()
    return [], f"{rel}: more than {MAX_STUBS} headers missing"


def needs_preprocessor(rel, text):
    """Whether the text alone may not say what a file includes."""
    if not rel.endswith((".h", ".cpp")):
        return True
    code = blank(text, keep_directives=True).split("\n")
    lines = text.split("\n")
    for number, line in enumerate(code):
        if not DIRECTIVE_LINE.match(line):
            continue
        if line.rstrip().endswith("\\") or "??/" in line:
            return True  # a directive over more than one line
        if re.match(r"\s*(?:%:|\?\?=)", line) or re.search(r"\binclude", line):
            original = lines[number]
            if not PLAIN_INCLUDE.match(original) or re.search(r"[\"</]\.\.?/", original):
                return True
    return False


def product_files(root):
    for folder in FOLDERS:
        for directory, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(directory, name), root)
                path = os.path.join(root, rel)
                if NOT_CXX.search(rel) or not os.path.isfile(path):
                    continue
                with open(path, errors="replace") as f:
                    if needs_preprocessor(rel, f.read()):
                        yield rel


def main():
    root = sys.argv[1]
    compiler = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("CXX", "g++")
    if shutil.which(compiler) is None:
        print(f"compiler_includes: no compiler {compiler}", file=sys.stderr)
        return 2
    flags = package_flags()
    stubs = tempfile.mkdtemp(prefix="kx_includes_")
    failed = 0
    try:
        files = list(product_files(root))
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = pool.map(lambda rel: (rel, preprocess(root, rel, compiler, flags, stubs)),
                               files)
            for rel, (includes, error) in results:
                if error is not None:
                    print(f"compiler_includes: {error}", file=sys.stderr)
                    failed = 1
                for line, opening, path in includes:
                    closing = '"' if opening == '"' else ">"
                    print(f"{rel}:{line}:{opening}{path}{closing}")
    finally:
        shutil.rmtree(stubs, ignore_errors=True)
    return failed


if __name__ == "__main__":
    sys.exit(main())
