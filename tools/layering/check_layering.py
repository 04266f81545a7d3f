#!/usr/bin/python3
"""Checks that the modules' #include graph matches what their CMake targets say.

For every library declared with qz_add_module under src/, the project headers
its own sources include (tests and test-only helpers aside) must belong to
itself or to a target it lists in DEPS or PRIVATE_DEPS, and every listed
project target must be used. The listed graph must have no cycle, and a
module may depend only on modules at or below its own layer (the order of the
layout: base and platform first, then the subsystems in their order).

Usage: check_layering.py <source root>. Prints each mismatch and exits 1 if
there is any.
"""

import os
import re
import sys

# Layers from the bottom. A module may use modules of its own layer or below.
LAYERS = [
    ["base"],
    ["platform"],
    ["harmony-core", "rhythm-core", "sequencer-core", "voicing-core", "midi-core"],
    ["arranger-core"],
    ["dsp-core", "fft-core", "filter-core"],
    ["synth-core"],
    ["sound-design-core"],
    ["fx-core"],
    ["player-core", "sync-core", "audio-output"],
    ["ivask-kit"],
    ["ivask-studio-kit"],
    ["player-kit"],
    ["app"],
    ["vst3-host-core"],
    ["raster-kit"],
]

# Upward uses that the system's design asks for, each with its reason.
ALLOWED_UPWARD = {
    # The synthesizer borrows the effects' oversampler, smoother and kernels.
    ("synth-core", "fx-core"),
    # Preset admission reads and fingerprints the embedded effect graph.
    ("sound-design-core", "fx-core"),
    # The plug-in's editor (inside player-kit) draws through the rasteriser.
    ("player-kit", "raster-kit"),
    # The VST3 plug-in (player-kit/vst) runs the application state behind
    # its engine bridge.
    ("player-kit", "app"),
    # The player's editor views show hosted editors embedded through the
    # VST3 host's frame surface.
    ("player-kit", "vst3-host-core"),
    # The standalone program hosts VST3 inserts.
    ("app", "vst3-host-core"),
}

MODULE_CALL = re.compile(r"qz_add_module\(\s*(\w+)(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")


def layer_of(folder):
    top = folder.split("/")[0]
    for rank, names in enumerate(LAYERS):
        if top in names:
            return rank
    return None


def parse_modules(src):
    """target -> {folder, sources, deps}"""
    modules = {}
    for root, _dirs, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        text = open(os.path.join(root, "CMakeLists.txt")).read()
        text = re.sub(r"#.*", "", text)
        folder = os.path.relpath(root, src)
        for name, body in MODULE_CALL.findall(text):
            section, sources, deps = None, [], []
            for token in body.split():
                if token in ("SOURCES", "DEPS", "PRIVATE_DEPS"):
                    section = token
                elif section == "SOURCES":
                    sources.append(token)
                elif token.startswith("qz_"):
                    deps.append(token)
            modules["qz_" + name] = {"folder": folder, "sources": sources, "deps": deps}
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


def main():
    src = os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "src")
    modules = parse_modules(src)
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
                if target is None or target == owner:
                    continue
                used[owner].add(target)
                if target not in modules[owner]["deps"]:
                    problems.append(f"{rel}: includes {inc} of {target}, which {owner} does not list")
    for target, m in sorted(modules.items()):
        for dep in m["deps"]:
            if dep in modules and dep not in used[target]:
                problems.append(f"{target} lists {dep} but none of its sources includes it")
            if dep not in modules:
                continue
            a, b = m["folder"].split("/")[0], modules[dep]["folder"].split("/")[0]
            la, lb = layer_of(m["folder"]), layer_of(modules[dep]["folder"])
            if la is None:
                problems.append(f"{target}: folder {m['folder']} has no layer; add it to LAYERS")
            elif lb is not None and lb > la and (a, b) not in ALLOWED_UPWARD:
                problems.append(f"{target} depends on {dep}, a module of a higher layer ({b} above {a})")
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
