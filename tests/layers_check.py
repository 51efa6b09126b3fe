#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own,
when files of one folder include each other in a loop, or when a file
defines its names outside its layer's namespace.

The layers, top first: app/ -> pdb/ -> imaging/ -> common/. Inside imaging/
the entry (picture, thumbnail) sits on the decoders (jpeg/, formats/),
which sit on metadata/ and resample/, then colour/, then image/. Tests,
fuzz targets and the page's module stand above everything and are not
checked."""
import os
import re
import sys

# What each folder may include besides itself.
ALLOWED = {
    "common": set(),
    "imaging/image": {"common"},
    "imaging/colour": {"imaging/image", "common"},
    "imaging/resample": {"imaging/colour", "imaging/image", "common"},
    "imaging/metadata": {"imaging/image", "common"},
    "imaging/jpeg": {"imaging/metadata", "imaging/resample", "imaging/colour", "imaging/image",
                     "common"},
    "imaging/formats": {"imaging/metadata", "imaging/resample", "imaging/colour", "imaging/image",
                        "common"},
}
ALLOWED["imaging"] = {f for f in ALLOWED if f.startswith("imaging/")} | {"common"}
ALLOWED["pdb"] = ALLOWED["imaging"] | {"imaging"}
ALLOWED["app"] = ALLOWED["pdb"] | {"pdb"}

# The namespace of each folder's names. A file may also reopen a namespace
# below its own, to declare a type it only names.
def namespace_of(folder):
    if folder == "imaging/jpeg":
        return "kvref::jpeg"
    if folder.startswith("imaging"):
        return "kvref::imaging"
    if folder in ("pdb", "app"):
        return "kvref::" + folder
    return "kvref"


NAMESPACE = re.compile(r"^namespace (kvref[\w:]*) \{", re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    return os.path.dirname(path)


def main(root):
    problems = []
    graph = {}
    for top in ("common", "imaging", "pdb", "app"):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith((".cpp", ".h", ".inc")) or name.endswith("_test.cpp"):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                folder = folder_of(path)
                if folder not in ALLOWED:
                    problems.append(f"{path}: the folder {folder}/ has no place among the layers")
                    continue
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                own = namespace_of(folder)
                below = {namespace_of(f) for f in ALLOWED[folder]}
                for ns in NAMESPACE.findall(text):
                    if ns != own and ns not in below:
                        problems.append(f"{path} opens namespace {ns}; its names belong in {own}")
                for header in INCLUDE.findall(text):
                    target = folder_of(header)
                    if target == folder:
                        graph.setdefault(path, set()).add(header)
                    elif target not in ALLOWED[folder]:
                        problems.append(f"{path} includes {header}: {target}/ is not below {folder}/")

    # Loops among the files of one folder: a header and its source count as
    # one file, so that name.cpp including name.h is no loop.
    def unit(path):
        return os.path.splitext(path)[0]

    units = {}
    for path, headers in graph.items():
        units.setdefault(unit(path), set()).update(unit(h) for h in headers if unit(h) != unit(path))
    state = {}

    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(units.get(node, ())):
            if state.get(nxt) == 1:
                loop = stack[stack.index(nxt):] + [nxt]
                problems.append("a loop of includes: " + " -> ".join(loop))
            elif nxt not in state:
                visit(nxt, stack)
        stack.pop()
        state[node] = 2

    for node in sorted(units):
        if node not in state:
            visit(node, [])

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
