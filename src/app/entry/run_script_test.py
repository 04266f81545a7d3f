#!/usr/bin/python3
"""scripts/run checks the package list once per change of it: run in a
scratch project whose install-deps only counts its calls, twice with the
same list (one check), then once after the list changed (a second check).

Usage: run_script_test.py <scripts/run>
"""

import os
import shutil
import subprocess
import sys
import tempfile

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(run_check NONE)
file(WRITE ${CMAKE_BINARY_DIR}/src/app/quen-zarvo "#!/bin/sh\\necho ran \\"$@\\"\\n")
file(CHMOD ${CMAKE_BINARY_DIR}/src/app/quen-zarvo PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
add_custom_target(quen-zarvo)
"""


def main():
    run = sys.argv[1]
    with tempfile.TemporaryDirectory() as root:
        scripts = os.path.join(root, "scripts")
        os.makedirs(scripts)
        shutil.copy(run, os.path.join(scripts, "run"))
        calls = os.path.join(root, "calls")
        with open(os.path.join(scripts, "install-deps"), "w") as f:
            f.write("#!/bin/sh\necho checked >> '%s'\n" % calls)
        os.chmod(os.path.join(scripts, "install-deps"), 0o755)
        with open(os.path.join(scripts, "packages.txt"), "w") as f:
            f.write("cmake\n")
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        env = dict(os.environ)
        env.pop("QZ_BUILD_DIR", None)

        def checks_after_run():
            ran = subprocess.run([os.path.join(scripts, "run"), "x"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=120)
            if ran.returncode != 0 or ran.stdout != b"ran x\n":
                print(ran.stdout.decode(errors="replace"), ran.stderr.decode(errors="replace"))
                raise SystemExit("scripts/run failed with %d" % ran.returncode)
            return open(calls).read().count("checked") if os.path.exists(calls) else 0

        failures = []
        if checks_after_run() != 1:
            failures.append("the first run checks the packages")
        if checks_after_run() != 1:
            failures.append("a second run with the same list checks nothing")
        with open(os.path.join(scripts, "packages.txt"), "a") as f:
            f.write("ninja-build\n")
        if checks_after_run() != 2:
            failures.append("a changed list is checked again")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
