#!/usr/bin/python3
"""The layering check on small made-up trees: it must fail on each mismatch."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layering.py")


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


BASE = {
    "base/CMakeLists.txt": "qz_add_module(base SOURCES text.cpp)\n",
    "base/text.cpp": '#include "base/text.hpp"\n',
    "base/text.hpp": "",
    "harmony-core/CMakeLists.txt": "qz_add_module(harmony SOURCES chord.cpp DEPS qz_base)\n",
    "harmony-core/chord.cpp": '#include "base/text.hpp"\n',
}


class Layering(unittest.TestCase):
    def test_a_tree_whose_includes_match_passes(self):
        code, out = run_on(BASE)
        self.assertEqual(code, 0, out)

    def test_an_include_of_an_unlisted_module_fails(self):
        tree = dict(BASE)
        tree["harmony-core/CMakeLists.txt"] = "qz_add_module(harmony SOURCES chord.cpp)\n"
        code, out = run_on(tree)
        self.assertEqual(code, 1)
        self.assertIn("harmony-core/chord.cpp: includes base/text.hpp of qz_base, which qz_harmony does not list", out)

    def test_a_listed_module_that_is_never_included_fails(self):
        tree = dict(BASE)
        tree["harmony-core/chord.cpp"] = ""
        code, out = run_on(tree)
        self.assertEqual(code, 1)
        self.assertIn("qz_harmony lists qz_base but none of its sources includes it", out)

    def test_a_dependency_on_a_higher_layer_fails(self):
        tree = dict(BASE)
        tree["base/CMakeLists.txt"] = "qz_add_module(base SOURCES text.cpp DEPS qz_harmony)\n"
        tree["base/text.cpp"] = '#include "harmony-core/chord.hpp"\n'
        tree["harmony-core/chord.hpp"] = ""
        code, out = run_on(tree)
        self.assertEqual(code, 1)
        self.assertIn("qz_base depends on qz_harmony, a module of a higher layer", out)
        self.assertIn("dependency cycle", out)

    def test_tests_may_include_what_their_executable_links(self):
        tree = dict(BASE)
        tree["harmony-core/chord_test.cpp"] = '#include "platform/json/reader.hpp"\n'
        tree["platform/json/reader.hpp"] = ""
        tree["platform/json/CMakeLists.txt"] = "qz_add_module(json SOURCES reader.cpp)\n"
        code, out = run_on(tree)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
