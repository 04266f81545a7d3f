#!/usr/bin/python3
"""Opens the real program window (no arguments) on an Xvfb display of its own
and asks it to end as a terminal or a session manager does, with SIGTERM: the
program must close its window and end with exit code 0. Skips (exit code 77)
when Xvfb or xvfb-run is missing.

Usage: window_terminate_test.py <program>
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            # The command may hold spaces and parentheses: the fields after
            # its closing parenthesis are the state and then the parent.
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def program_pid(program, ancestor):
    """The pid of the program started under `ancestor` (xvfb-run's shell runs
    it as a child); other tests may run the same program at the same time."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if not argv or os.fsencode(program) != argv[0]:
            continue
        pid = int(entry)
        up = parent_of(pid)
        for _ in range(8):
            if up is None or up <= 1:
                break
            if up == ancestor:
                return pid
            up = parent_of(up)
    return None


def thread_names(pid):
    names = set()
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.add(f.read().strip())
    except OSError:
        pass
    return names


def main():
    program = os.path.abspath(sys.argv[1])
    if shutil.which("xvfb-run") is None or shutil.which("Xvfb") is None:
        print("Xvfb is not installed: skipped")
        return SKIP
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ)
        env.update({
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "OMP_NUM_THREADS": "1",
            "HOME": scratch,
            "XDG_DATA_HOME": os.path.join(scratch, "data"),
        })
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("QZ_TEST_WINDOW_CAPTURE", None)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        run = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", program], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The window object is made once the session's worker runs.
            pid = None
            deadline = time.monotonic() + 90
            while time.monotonic() < deadline and run.poll() is None:
                pid = pid or program_pid(program, run.pid)
                if pid and "instrument-prep" in thread_names(pid):
                    break
                time.sleep(0.1)
            else:
                print("the window never came up:", run.poll())
                return 1
            time.sleep(1.0)
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                print("the program ended before it was asked to:", run.wait())
                return 1
            try:
                out, err = run.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                print("the program went on running after SIGTERM")
                return 1
        finally:
            if run.poll() is None:
                pid = program_pid(program, run.pid)
                if pid:
                    os.kill(pid, signal.SIGKILL)
                run.kill()
                run.wait()
        if run.returncode != 0:
            print(out.decode(errors="replace"), err.decode(errors="replace"))
            print("the program ended with", run.returncode)
            return 1
    print("the window closed on SIGTERM and the program ended with 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
