"""The product's source files as the check scripts read them: the folders
of the product (not tests, fuzz or bench), walked in a fixed order."""
import os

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
