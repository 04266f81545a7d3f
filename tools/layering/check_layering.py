#!/usr/bin/python3
"""Checks that the modules' #include graph matches what their CMake targets say.

For every library declared with qz_add_module under src/, the project headers
its own sources include (tests and test-only helpers aside) must belong to
itself or to a target it lists in DEPS or PRIVATE_DEPS, and every listed
project target must be used. The listed graph must have no cycle. A module's
layer is read from that graph: 0 without project dependencies, else one above
its highest dependency (--layers prints them).

Inside a module, a CMakeLists.txt may order the module's top folders with
    set(QZ_FOLDER_LAYERS "<folders of layer 0>" "<folders of layer 1>" ...)
Then every top folder must have a layer, and a folder's sources may include
only their own folder and folders of lower layers.

Usage: check_layering.py <source root> [--layers]. Prints each mismatch and
exits 1 if there is any.
"""

import os
import re
import sys

MODULE_CALL = re.compile(r"qz_add_module\(\s*(\w+)(.*?)\)", re.S)
FOLDER_LAYERS = re.compile(r"set\(\s*QZ_FOLDER_LAYERS\s+(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")


def parse_modules(src):
    """target -> {folder, sources, deps, folder_layers}"""
    modules = {}
    for root, _dirs, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        text = open(os.path.join(root, "CMakeLists.txt")).read()
        text = re.sub(r"#.*", "", text)
        folder = os.path.relpath(root, src)
        folder_layers = None
        for body in FOLDER_LAYERS.findall(text):
            folder_layers = {}
            for rank, names in enumerate(re.findall(r'"([^"]*)"', body)):
                for name in names.split():
                    folder_layers[name] = rank
        for name, body in MODULE_CALL.findall(text):
            section, sources, deps = None, [], []
            for token in body.split():
                if token in ("SOURCES", "DEPS", "PRIVATE_DEPS"):
                    section = token
                elif section == "SOURCES":
                    sources.append(token)
                elif token.startswith("qz_"):
                    deps.append(token)
            modules["qz_" + name] = {"folder": folder, "sources": sources, "deps": deps,
                                     "folder_layers": folder_layers}
    return modules


def owner_of(path, modules):
    """The target that a project file (relative to src/) belongs to."""
    best, best_len = None, -1
    for target, m in modules.items():
        folder = m["folder"]
        if not (path == folder or path.startswith(folder + "/")):
            continue
        inner = path[len(folder) + 1:]
        # Within a folder of several modules, a source's own sub-folder decides.
        prefixes = {s.split("/")[0] for s in m["sources"] if "/" in s}
        score = len(folder) * 2 + (1 if inner.split("/")[0] in prefixes else 0)
        if score > best_len:
            best, best_len = target, score
    return best


def is_test_file(rel):
    name = os.path.basename(rel)
    return name.endswith("_test.cpp") or "/testing/" in "/" + rel or "/testdata/" in "/" + rel or \
        name.endswith("_test_support.cpp") or name.endswith("_test_support.hpp")


def top_folder(path, module):
    """The module's top folder that holds a project file, or None at its root."""
    inner = path[len(module["folder"]) + 1:]
    return inner.split("/")[0] if "/" in inner else None


def check_folders(rel, inc, module, problems):
    """A folder of a layered module includes only its own and lower folders."""
    layers = module["folder_layers"]
    here, there = top_folder(rel, module), top_folder(inc, module)
    if here == there:
        return
    for name in (here, there):
        if name is not None and name not in layers:
            problems.append(f"{rel}: folder {module['folder']}/{name} has no layer in QZ_FOLDER_LAYERS")
            return
    if here is None or there is None:
        return
    if layers[there] >= layers[here]:
        problems.append(f"{rel}: includes {inc}, a folder of layer {layers[there]} (its own is {layers[here]})")


def module_layers(modules):
    """target -> layer: 0 without project dependencies, else one above its highest."""
    layers = {}

    def layer(t, seen):
        if t in layers:
            return layers[t]
        deps = [d for d in modules[t]["deps"] if d in modules and d not in seen]
        layers[t] = 1 + max((layer(d, seen | {t}) for d in deps), default=-1)
        return layers[t]

    for t in modules:
        layer(t, frozenset())
    return layers


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    src = os.path.join(args[0] if args else ".", "src")
    modules = parse_modules(src)
    if "--layers" in sys.argv:
        for t, rank in sorted(module_layers(modules).items(), key=lambda item: (item[1], item[0])):
            print(f"{rank} {t} {modules[t]['folder']}")
        return 0
    problems = []
    used = {t: set() for t in modules}
    for root, _dirs, files in os.walk(src):
        for f in files:
            if not f.endswith(SOURCE_SUFFIXES):
                continue
            rel = os.path.relpath(os.path.join(root, f), src)
            owner = owner_of(rel, modules)
            if owner is None or (is_test_file(rel) and owner != "qz_allocation_counter"):
                continue
            if owner == "qz_allocation_counter" and is_test_file(rel) and f.endswith("_test.cpp"):
                continue
            for inc in INCLUDE.findall(open(os.path.join(root, f), errors="replace").read()):
                if not os.path.exists(os.path.join(src, inc)):
                    continue  # generated headers and system headers in quotes
                target = owner_of(inc, modules)
                if target == owner and modules[owner]["folder_layers"] is not None:
                    check_folders(rel, inc, modules[owner], problems)
                if target is None or target == owner:
                    continue
                used[owner].add(target)
                if target not in modules[owner]["deps"]:
                    problems.append(f"{rel}: includes {inc} of {target}, which {owner} does not list")
    for target, m in sorted(modules.items()):
        for dep in m["deps"]:
            if dep in modules and dep not in used[target]:
                problems.append(f"{target} lists {dep} but none of its sources includes it")
    # Cycles in the listed graph.
    state = {}

    def visit(t, path):
        state[t] = 1
        for d in modules[t]["deps"]:
            if d not in modules:
                continue
            if state.get(d) == 1:
                problems.append("dependency cycle: " + " -> ".join(path[path.index(d):] + [d]))
            elif d not in state:
                visit(d, path + [d])
        state[t] = 2

    for t in sorted(modules):
        if t not in state:
            visit(t, [t])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print(f"layering: {len(modules)} modules agree with their includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
