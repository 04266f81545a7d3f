#!/usr/bin/python3
"""The layering check on small made-up trees: it must fail on each mismatch."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layering.py")


def run_on(files, *flags):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root, *flags], capture_output=True, text=True)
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

    def test_a_dependency_back_up_the_graph_is_a_cycle_and_fails(self):
        tree = dict(BASE)
        tree["base/CMakeLists.txt"] = "qz_add_module(base SOURCES text.cpp DEPS qz_harmony)\n"
        tree["base/text.cpp"] = '#include "harmony-core/chord.hpp"\n'
        tree["harmony-core/chord.hpp"] = ""
        code, out = run_on(tree)
        self.assertEqual(code, 1)
        self.assertIn("dependency cycle: qz_base -> qz_harmony -> qz_base", out)

    def test_layers_are_read_from_the_listed_dependencies(self):
        tree = dict(BASE)
        tree["app/CMakeLists.txt"] = "qz_add_module(app SOURCES main.cpp DEPS qz_harmony qz_base)\n"
        tree["app/main.cpp"] = '#include "harmony-core/chord.hpp"\n#include "base/text.hpp"\n'
        tree["harmony-core/chord.hpp"] = ""
        code, out = run_on(tree, "--layers")
        self.assertEqual(code, 0, out)
        self.assertEqual(out, "0 qz_base base\n1 qz_harmony harmony-core\n2 qz_app app\n")

    def test_tests_may_include_what_their_executable_links(self):
        tree = dict(BASE)
        tree["harmony-core/chord_test.cpp"] = '#include "platform/json/reader.hpp"\n'
        tree["platform/json/reader.hpp"] = ""
        tree["platform/json/CMakeLists.txt"] = "qz_add_module(json SOURCES reader.cpp)\n"
        code, out = run_on(tree)
        self.assertEqual(code, 0, out)


# A module whose folders are layered: model below roads, both below nothing.
LAYERED = dict(BASE)
LAYERED["harmony-core/CMakeLists.txt"] = (
    'set(QZ_FOLDER_LAYERS "model" "roads")\n'
    "qz_add_module(harmony SOURCES model/chord.cpp roads/compose.cpp DEPS qz_base)\n")
LAYERED["harmony-core/model/chord.hpp"] = ""
LAYERED["harmony-core/model/chord.cpp"] = '#include "harmony-core/model/chord.hpp"\n#include "base/text.hpp"\n'
LAYERED["harmony-core/roads/compose.hpp"] = ""
LAYERED["harmony-core/roads/compose.cpp"] = '#include "harmony-core/model/chord.hpp"\n'


class FolderLayers(unittest.TestCase):
    def test_each_folder_includes_only_its_own_and_lower_folders(self):
        cases = [
            ("downward includes pass", {}, None),
            ("a test may include a higher folder",
             {"harmony-core/model/chord_test.cpp": '#include "harmony-core/roads/compose.hpp"\n'}, None),
            ("an upward include fails",
             {"harmony-core/model/chord.cpp": '#include "harmony-core/roads/compose.hpp"\n#include "base/text.hpp"\n'},
             "harmony-core/model/chord.cpp: includes harmony-core/roads/compose.hpp, a folder of layer 1 (its own is 0)"),
            ("an upward include from a header fails",
             {"harmony-core/model/chord.hpp": '#include "harmony-core/roads/compose.hpp"\n'},
             "harmony-core/model/chord.hpp: includes harmony-core/roads/compose.hpp, a folder of layer 1 (its own is 0)"),
            ("a folder of the same layer fails",
             {"harmony-core/CMakeLists.txt": 'set(QZ_FOLDER_LAYERS "model roads")\n'
              "qz_add_module(harmony SOURCES model/chord.cpp roads/compose.cpp DEPS qz_base)\n"},
             "harmony-core/roads/compose.cpp: includes harmony-core/model/chord.hpp, a folder of layer 0 (its own is 0)"),
            ("a folder without a layer fails",
             {"harmony-core/extra/spell.cpp": '#include "harmony-core/model/chord.hpp"\n'},
             "harmony-core/extra/spell.cpp: folder harmony-core/extra has no layer in QZ_FOLDER_LAYERS"),
        ]
        for name, change, problem in cases:
            with self.subTest(name):
                tree = dict(LAYERED)
                tree.update(change)
                code, out = run_on(tree)
                if problem is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(problem, out)


if __name__ == "__main__":
    unittest.main()
