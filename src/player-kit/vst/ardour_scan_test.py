#!/usr/bin/python3
"""Ardour's own VST3 scanner on the built bundle: it must load the module,
read the factory, instantiate the class and list it with our name, vendor,
category and sub-categories. Usage: ardour_scan_test.py <scanner> <bundle>."""

import os
import re
import subprocess
import sys
import tempfile

scanner, bundle = sys.argv[1], sys.argv[2]
if not os.path.exists(scanner):
    print(f"skipped: {scanner} is not installed")
    sys.exit(77)

with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, LD_LIBRARY_PATH="/usr/lib/ardour7", HOME=home, XDG_CACHE_HOME=home)
    run = subprocess.run([scanner, "-v", "-f", bundle], env=env, capture_output=True, text=True, timeout=120)
out = run.stdout + run.stderr
print(out)
problems = []
if run.returncode != 0:
    problems.append(f"scanner exited with {run.returncode}")
if "[Info]: Class: 0 'Quen Zarvo' 'Audio Module Class'" not in out:
    problems.append("class 0 is not 'Quen Zarvo' of 'Audio Module Class'")
if "[Info]: FactoryInfo: 'Velmor Software' '' ''" not in out:
    problems.append("factory info differs")
info = re.search(r"<VST3Info ([^>]*)>", out)
if not info:
    problems.append("no VST3Info record")
else:
    fields = dict(re.findall(r'(\S+)="([^"]*)"', info.group(1)))
    want = {
        "uid": "566C6D72516E5A76417564696F303031",
        "name": "Quen Zarvo",
        "vendor": "Velmor Software",
        "category": "Instrument|Synth",
        "version": "0.1.0",
        "sdk-version": "VST 3.8.1",
        "n_inputs": "0",
        "n_outputs": "2",
        "n_midi_inputs": "0",
        "n_midi_outputs": "1",
    }
    for key, value in want.items():
        if fields.get(key) != value:
            problems.append(f"{key}: {fields.get(key)!r}, expected {value!r}")
for p in problems:
    print("FAIL:", p)
print(f"{0 if problems else 1} passed, {len(problems)} failed")
sys.exit(1 if problems else 0)
