"""The product's source files as the check scripts read them: the folders
of the product (not tests, fuzz or bench), walked in a fixed order, and the
code of a file with what is not code blanked."""
import os
import re

FOLDERS = ["engine", "lib", "markup", "app", "graphics", "shell", "apps", "include"]


def product_sources(root, suffixes=(".h", ".cpp", ".c")):
    """Yields (path relative to root, text) for every source file."""
    for folder in FOLDERS:
        for directory, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(suffixes):
                    continue
                path = os.path.join(directory, name)
                with open(path, errors="replace") as f:
                    yield os.path.relpath(path, root), f.read()


# Preprocessor lines (with their continuations), comments, raw strings,
# strings and character literals (a quote after a digit separates digits).
DIRECTIVE = r"""^[ \t]*\#(?:\\\n|[^\n])*"""
NOT_CODE = (r"""//[^\n]*|/\*.*?(?:\*/|\Z)"""
            r"""|\bR"([^(\s]*)\(.*?\)\1"|"(?:[^"\\\n]|\\.)*"?"""
            r"""|(?<!\d)'(?:[^'\\\n]|\\.)*'?""")
BLANKED = re.compile(DIRECTIVE + "|" + NOT_CODE, re.M | re.S)
BLANKED_KEEPING_DIRECTIVES = re.compile(NOT_CODE, re.M | re.S)


def blank(text, keep_directives=False):
    """The text with comments, string and character literals and (unless
    kept) preprocessor lines turned to spaces; line breaks stay."""
    pattern = BLANKED_KEEPING_DIRECTIVES if keep_directives else BLANKED
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
