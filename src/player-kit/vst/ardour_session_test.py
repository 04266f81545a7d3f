#!/usr/bin/python3
"""The plug-in inside Ardour, headless on its dummy back end.

For two session tempi, a script run by ardour7-lua makes a session with one
MIDI track holding the plug-in, and ardour7-export renders it with the
transport rolling. The exported audio must be finite and not silent, and the
strong onsets of the composed part must fall on the session's sixteenth grid
and the chart's chords sound in the session's bars (and neither on the grid
nor in the bars of the take's own tempo). Then the plug-in state stored in the
session is changed to another chart and level, the session is reopened and
saved again, and the state the plug-in gives back must hold that chart and
level.

Usage: ardour_session_test.py <bundle> <work folder>. Needs Debian's ardour
package (exit 77 without it) and Debian's python3 with numpy.
"""

import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import time

import numpy as np

BUNDLE, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
LUA, EXPORT = "/usr/bin/ardour7-lua", "/usr/bin/ardour7-export"
RATE, SECONDS = 48000, 12
TAKE_BPM = 82  # the opening take's own tempo
NEW_CHART = "Dm7 | G7 | Cmaj7 | A7"

for tool in (SCANNER, LUA, EXPORT):
    if not os.path.exists(tool):
        print(f"skipped: {tool} is not installed")
        sys.exit(77)

problems = []


def check(ok, text):
    print(("ok: " if ok else "FAIL: ") + text)
    if not ok:
        problems.append(text)


shutil.rmtree(WORK, ignore_errors=True)
home = os.path.join(WORK, "home")
os.makedirs(os.path.join(home, ".vst3"))
os.symlink(BUNDLE, os.path.join(home, ".vst3", os.path.basename(BUNDLE)))
env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
           XDG_CONFIG_HOME=os.path.join(home, ".config"))


runs = 0


def run(cmd, timeout=180, extra=None):
    """Runs one tool; its whole output is kept in the work folder."""
    global runs
    runs += 1
    e = dict(env, **(extra or {}))
    r = subprocess.run(cmd, env=e, capture_output=True, text=True, timeout=timeout, cwd=WORK)
    log = os.path.join(WORK, f"run-{runs}.log")
    with open(log, "w") as f:
        f.write(" ".join(cmd) + "\n" + r.stdout + "\n--- stderr\n" + r.stderr)
    print("$", " ".join(cmd), "->", r.returncode, "(output in", log + ")")
    print(r.stdout[-2000:])
    return r


# Ardour reads its plug-in cache at start; its own scanner fills it. A
# cache no newer than the module counts as stale, so a module just built
# gets a moment first.
module = os.path.join(BUNDLE, "Contents", "x86_64-linux", "quen-zarvo.so")
time.sleep(max(0.0, os.path.getmtime(module) + 1.5 - time.time()))
run([SCANNER, "-f", os.path.join(home, ".vst3", os.path.basename(BUNDLE))],
    extra={"LD_LIBRARY_PATH": "/usr/lib/ardour7"})

CREATE = """
local s = create_session ("{dir}", "qz", {rate})
if not s then print ("no session"); os.exit (1) end
local tm = Temporal.TempoMap.fetch_writable ()
tm:set_tempo (Temporal.Tempo ({bpm}, {bpm}, 4), Temporal.timepos_t (0))
Temporal.TempoMap.update (tm)
local info = ARDOUR.LuaAPI.new_plugin_info ("Quen Zarvo", ARDOUR.PluginType.VST3)
if info:isnil () then print ("plug-in not found"); os.exit (1) end
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
  ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "QZ",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
for t in tracks:iter () do
  local p = t:nth_plugin (0)
  print ("plugin on track:", p:isnil () and "none" or p:name ())
  -- Ardour connects new outputs on a thread of its own; the session is
  -- saved at once, so the track is connected to the master bus here.
  for c = 0, 1 do
    local port = t:output ():audio (c)
    if not port:connected_to ("Master/audio_in " .. (c + 1)) then port:connect ("Master/audio_in " .. (c + 1)) end
  end
end
Session:save_state ("", false, false, false, false, false)
close_session ()
os.exit (0)
"""

REOPEN = """
local s = load_session ("{dir}", "qz")
if not s then print ("no session"); os.exit (1) end
Session:save_state ("reopened", false, false, false, false, false)
close_session ()
os.exit (0)
"""


def lua(text, fresh=None):
    """Runs a script in ardour7-lua. Now and then (about one run in ten
    here, cause not yet known) ardour7-lua dies by a signal after it has
    saved a session it made with the plug-in; such a run is said and tried
    once more, from a clean folder `fresh` when the script makes one. A
    second death fails the check that reads the result."""
    path = os.path.join(WORK, "script.lua")
    with open(path, "w") as f:
        f.write(text)
    r = run([LUA, path])
    if r.returncode < 0:
        print(f"ardour7-lua died by signal {-r.returncode}; trying once more")
        if fresh is not None:
            shutil.rmtree(fresh, ignore_errors=True)
        r = run([LUA, path])
    return r


def export(wav, folder, snapshot):
    """Exports a session's snapshot to `wav`. Now and then ardour7-export
    hangs before it writes, its main thread waiting on Ardour's butler for
    good while the plug-in's threads are idle; and about one run in thirty
    on a loaded machine it aborts after the export, as glibc finds the heap
    damaged while its main thread destroys the export's port channels
    (ARDOUR::PortExportChannel), with no plug-in code on any stack (memcheck
    finds nothing in a whole export). Either run is said and tried once
    more; a second failure fails the check that reads the result."""
    cmd = [EXPORT, "-b", "float", "-o", wav, folder, snapshot]
    try:
        r = run(cmd, timeout=90)
        if r.returncode >= 0:
            return r
        print(f"ardour7-export died by signal {-r.returncode}; trying once more")
    except subprocess.TimeoutExpired:
        print("ardour7-export hung; trying once more")
    if os.path.exists(wav):
        os.remove(wav)
    try:
        return run(cmd, timeout=90)
    except subprocess.TimeoutExpired:
        print("ardour7-export hung again")
        if os.path.exists(wav):
            os.remove(wav)
        return subprocess.CompletedProcess(cmd, -1)


def read_wav(path):
    b = open(path, "rb").read()
    i, fmt, data = 12, None, None
    while i + 8 <= len(b):
        cid, size = b[i:i + 4], struct.unpack("<I", b[i + 4:i + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", b[i + 8:i + 24])
        elif cid == b"data":
            data = b[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    channels, bits = fmt[1], fmt[5]
    x = np.frombuffer(data, dtype="<f4" if bits == 32 else "<i2").astype(np.float64)
    if bits == 16:
        x /= 32768.0
    return fmt[2], x.reshape(-1, channels)


def onsets(mono, rate):
    """The strong onsets: peaks of the log-level rise of at least half the
    largest. A keys part also rolls and leans some chords off the grid, and
    its soft notes would bury the struck ones."""
    hop = rate // 200  # 5 ms
    n = len(mono) // hop
    env_ = np.sqrt((mono[:n * hop].reshape(n, hop) ** 2).mean(axis=1))
    flux = np.maximum(0.0, np.diff(np.log(env_ + 1e-5)))
    floor = flux.max() * 0.5
    peaks = [i + 1 for i in range(1, len(flux) - 1)
             if flux[i] > floor and flux[i] >= flux[i - 1] and flux[i] >= flux[i + 1]]
    return np.array(peaks, dtype=np.float64) * hop / rate


def aligned(times, bpm, tolerance=0.015):
    step = 60.0 / bpm / 4.0  # sixteenth notes
    d = np.abs(times / step - np.round(times / step)) * step
    return float(np.mean(d < tolerance)) if len(times) else 0.0


# The opening chart, "Cmaj7 | Am7 | Dm7 G7 | Cmaj7", as spans of beats and
# their chord tones (pitch classes).
CHORD_SPANS = [((0, 4), {0, 4, 7, 11}), ((4, 8), {9, 0, 4, 7}), ((8, 10), {2, 5, 9, 0}),
               ((10, 12), {7, 11, 2, 5}), ((12, 16), {0, 4, 7, 11})]


# The chart put into the stored state, "Dm7 | G7 | Cmaj7 | A7".
NEW_CHORD_SPANS = [((0, 4), {2, 5, 9, 0}), ((4, 8), {7, 11, 2, 5}), ((8, 12), {0, 4, 7, 11}),
                   ((12, 16), {9, 1, 4, 7})]
# The catalog program the stored state gives the take.
PROGRAM = "felt-tines"


def chord_shares(mono, rate, bpm, spans=CHORD_SPANS):
    """For each chord of the chart laid on the grid of `bpm`, the share of
    the span's pitched energy (80 Hz to 2 kHz) that falls on its chord tones."""
    beat = 60.0 / bpm
    shares = []
    for (a, b), tones in spans:
        seg = mono[int(a * beat * rate):int(b * beat * rate)]
        power = np.abs(np.fft.rfft(seg * np.hanning(len(seg)))) ** 2
        f = np.fft.rfftfreq(len(seg), 1.0 / rate)
        band = (f > 80) & (f < 2000)
        pitch_class = np.round(69 + 12 * np.log2(f[band] / 440.0)).astype(int) % 12
        shares.append(float(power[band][np.isin(pitch_class, list(tones))].sum() / power[band].sum()))
    return shares


def add_session_range(ardour_file):
    text = open(ardour_file).read()
    m = re.search(r'superclocks-per-second="(\d+)"', text)
    per_second = int(m.group(1)) if m else 282240000
    location = ('<Locations>\n    <Location id="900001" name="session" start="a0" end="a%d" '
                'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>'
                % (per_second * SECONDS))
    text = text.replace("<Locations/>", location, 1)
    open(ardour_file, "w").write(text)
    return "IsSessionRange" in text


def plugin_chunk(ardour_file):
    m = re.search(r'type="vst3" unique-id="566C6D72516E5A76417564696F303031".*?<chunk>([^<]*)</chunk>',
                  open(ardour_file).read(), re.S)
    return base64.b64decode(m.group(1)) if m else None


def chunk_parts(chunk):
    """The state entries of Ardour's VST3 chunk: {id: bytes}."""
    list_at = struct.unpack("<q", chunk[40:48])[0]
    count = struct.unpack("<i", chunk[list_at + 4:list_at + 8])[0]
    parts = {}
    for k in range(count):
        e = chunk[list_at + 8 + 20 * k:list_at + 28 + 20 * k]
        offset, size = struct.unpack("<qq", e[4:])
        parts[e[:4]] = chunk[offset:offset + size]
    return parts


def build_chunk(header, parts):
    body, entries, at = b"", [], 48
    for key, data in parts.items():
        entries.append((key, at, len(data)))
        body += data
        at += len(data)
    table = b"List" + struct.pack("<i", len(entries)) + b"".join(
        k + struct.pack("<qq", o, s) for k, o, s in entries)
    return header[:40] + struct.pack("<q", at) + body + table


def document_of(state):
    n = struct.unpack("<I", state[:4])[0]
    return state[4:4 + n].decode()


for bpm in (100, 140):
    folder = os.path.join(WORK, f"session-{bpm}")
    r = lua(CREATE.format(dir=folder, rate=RATE, bpm=bpm), fresh=folder)
    check(r.returncode == 0 and "plugin on track: Quen Zarvo" in r.stdout,
          f"{bpm} BPM: a session with the plug-in on a MIDI track")
    ardour_file = os.path.join(folder, "qz.ardour")
    if not os.path.exists(ardour_file):
        continue
    check(add_session_range(ardour_file), f"{bpm} BPM: session range of {SECONDS} s")
    saved = open(ardour_file).read()
    check('<Connection other="Master/audio_in 1"/>' in saved and '<Connection other="Master/audio_in 2"/>' in saved,
          f"{bpm} BPM: the track feeds the master bus")
    wav = os.path.join(WORK, f"export-{bpm}.wav")
    r = export(wav, folder, "qz")
    check(r.returncode == 0 and os.path.exists(wav), f"{bpm} BPM: exported")
    if not os.path.exists(wav):
        continue
    rate, x = read_wav(wav)
    check(rate == RATE and len(x) >= RATE * (SECONDS - 1), f"{bpm} BPM: {len(x)} frames at {rate} Hz")
    check(bool(np.isfinite(x).all()), f"{bpm} BPM: every sample finite")
    level = float(np.sqrt((x ** 2).mean()))
    check(level > 1e-3, f"{bpm} BPM: not silent (rms {level:.4f})")
    times = onsets(x.mean(axis=1), rate)
    print(f"{bpm} BPM: {len(times)} onsets, first {np.round(times[:8], 3)}")
    check(len(times) >= 8, f"{bpm} BPM: {len(times)} onsets found")
    on_beat, on_take_beat = aligned(times, bpm), aligned(times, TAKE_BPM)
    check(on_beat >= 0.6 and on_beat >= 2 * on_take_beat,
          f"{bpm} BPM: {on_beat:.0%} of the onsets on the session's sixteenth grid, "
          f"{on_take_beat:.0%} on the take's own {TAKE_BPM} BPM grid")
    # The chart's chords sound in the session's bars, not in the take's own.
    on_grid, on_take = chord_shares(x.mean(axis=1), rate, bpm), chord_shares(x.mean(axis=1), rate, TAKE_BPM)
    check(min(on_grid) >= 0.8, f"{bpm} BPM: chord tones hold {', '.join(f'{v:.0%}' for v in on_grid)} "
          "of each chord's span in the session's bars")
    check(min(on_take) < 0.5, f"{bpm} BPM: in the take's own {TAKE_BPM} BPM bars one chord's share drops "
          f"to {min(on_take):.0%}")

# Saving and reopening: another chart and level put into the stored state
# come back from the plug-in after the session is reopened.
folder = os.path.join(WORK, "session-140")
ardour_file = os.path.join(folder, "qz.ardour")
chunk = plugin_chunk(ardour_file) if os.path.exists(ardour_file) else None
check(chunk is not None, "the saved session holds the plug-in's state")
if chunk is not None:
    parts = chunk_parts(chunk)
    document = document_of(parts[b"Comp"])
    check('"takes"' in document and '"level"' in document, "the state is the performance document")
    changed = re.sub(r'"chart":"[^"]*"', '"chart":"%s"' % NEW_CHART, document, count=1)
    changed = re.sub(r'"level":[0-9.eE+-]+', '"level":0.5', changed, count=1)
    changed = re.sub(r'"alternate":true', '"alternate":false', changed, count=1)
    changed = changed.replace('"take":0}', '"sound":{"patch":{"factory":"%s"}},"take":0}' % PROGRAM, 1)
    state = struct.pack("<I", len(changed)) + changed.encode()
    new_chunk = build_chunk(chunk, {k: state for k in parts})
    text = open(ardour_file).read()
    text = re.sub(r"<chunk>[^<]*</chunk>", "<chunk>%s</chunk>" % base64.b64encode(new_chunk).decode(), text, count=1)
    text = re.sub(r'(<Port id="0" value=")[^"]*(")', r"\g<1>50\g<2>", text, count=1)
    text = re.sub(r'(<Controllable name="Volume"[^>]*value=")[^"]*(")', r"\g<1>50\g<2>", text, count=1)
    open(ardour_file, "w").write(text)
    r = lua(REOPEN.format(dir=folder))
    reopened = os.path.join(folder, "reopened.ardour")
    check(r.returncode == 0 and os.path.exists(reopened), "the session reopens and saves again")
    back = plugin_chunk(reopened) if os.path.exists(reopened) else None
    if back is not None:
        restored = document_of(chunk_parts(back)[b"Comp"])
        print("restored:", restored[:200])
        check('"chart":"%s"' % NEW_CHART in restored, "the reopened plug-in holds the stored chart")
        check('"level":0.5' in restored, "the reopened plug-in holds the stored level")
        check('"factory":"%s"' % PROGRAM in restored, f"the reopened plug-in holds the program {PROGRAM}")
        # The reopened session plays the stored chart with the program.
        wav = os.path.join(WORK, "export-reopened.wav")
        r = export(wav, folder, "reopened")
        check(r.returncode == 0 and os.path.exists(wav), "the reopened session exports")
        if os.path.exists(wav):
            rate, x = read_wav(wav)
            level = float(np.sqrt((x ** 2).mean()))
            check(bool(np.isfinite(x).all()) and level > 1e-3, f"{PROGRAM}: finite and not silent (rms {level:.4f})")
            shares = chord_shares(x.mean(axis=1), rate, 140, NEW_CHORD_SPANS)
            check(min(shares) >= 0.8, f"{PROGRAM}: chord tones hold {', '.join(f'{v:.0%}' for v in shares)} "
                  "of each chord's span of the stored chart")
    else:
        check(False, "the reopened session holds the plug-in's state")

print(f"{0 if problems else 1} passed, {len(problems)} failed")
sys.exit(1 if problems else 0)
