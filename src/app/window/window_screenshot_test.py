#!/usr/bin/python3
"""Opens the real program window (no arguments) on an Xvfb display of its own,
lets it draw a few frames and keeps the framebuffer as a PNG in the build
tree, then checks a few points of the picture against the window's layout.

The program captures its own framebuffer only when the test hook variable
QZ_TEST_WINDOW_CAPTURE names a file (a PAM image); its command line is the
plain one. Skips (exit code 77) when Xvfb or xvfb-run is missing.

Usage: window_screenshot_test.py <program> <png to write>
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1])
    width, height, depth = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    assert depth == 3 and fields["TUPLTYPE"] == "RGB", fields
    pixels = data[end:]
    assert len(pixels) == width * height * 3, (len(pixels), width, height)
    return width, height, pixels


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) +
                  chunk(b"IEND", b""))


def main():
    program, png = sys.argv[1], sys.argv[2]
    if shutil.which("xvfb-run") is None or shutil.which("Xvfb") is None:
        print("Xvfb is not installed: skipped")
        return SKIP
    with tempfile.TemporaryDirectory() as scratch:
        capture = os.path.join(scratch, "window.pam")
        env = dict(os.environ)
        env.update({
            "QZ_TEST_WINDOW_CAPTURE": capture,
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "OMP_NUM_THREADS": "1",
            # A private home: the window's UI memory file stays out of the user's.
            "HOME": scratch,
            "XDG_DATA_HOME": os.path.join(scratch, "data"),
        })
        env.pop("SDL_VIDEODRIVER", None)
        # Mesa's GL driver leaks option strings that LeakSanitizer cannot
        # attribute; in a sanitizer build our own leaks are checked by the
        # headless tests, not here.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        ran = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", program], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if ran.returncode != 0 or not os.path.exists(capture):
            print(ran.stdout.decode(errors="replace"), ran.stderr.decode(errors="replace"))
            print("the program ended with", ran.returncode, "and no capture")
            return 1
        width, height, pixels = read_pam(capture)
    os.makedirs(os.path.dirname(os.path.abspath(png)), exist_ok=True)
    write_png(png, width, height, pixels)
    print("screenshot:", png, width, "x", height)

    def at(x, y):
        i = (y * width + x) * 3
        return tuple(pixels[i:i + 3])

    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)

    expect("inner size 1080 x 694", (width, height) == (1080, 694))
    # Title bar: the close button's red disc at the right end of the 26-point
    # row (9 points down, 12 in from the right edge), the product mark's
    # teal square at the left (14 in), and the bar's separator line at 43.
    close = at(width - 12 - 7, 9 + 13)
    expect("close button red " + str(close), close[0] > 200 and close[1] < 130 and close[2] < 120)
    mark = at(14 + 4, 9 + 13)
    expect("product mark " + str(mark), mark[1] > mark[0] + 20 and mark[2] > mark[0])
    def brightest(x0, x1, y0, y1):
        return max(sum(at(x, y)) for x in range(x0, x1) for y in range(y0, y1))

    # Menu bar: text right of the names (the first heading starts near 175).
    expect("menu bar text", brightest(170, 260, 9, 35) > 450)
    # Status strip: the 29-point strip at the bottom in the surface colour,
    # with its status line at the left.
    strip = at(width // 2, height - 14)
    expect("status strip " + str(strip), all(abs(a - b) <= 6 for a, b in zip(strip, (21, 23, 30))))
    expect("status line text", brightest(14, 200, height - 22, height - 6) > 400)
    # Front panel: the role's face (teal for keys) across the top of the body.
    face = at(width // 2, 44 + 16)
    expect("front panel face " + str(face), face[1] > face[0] + 30 and face[2] > face[0] + 30)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
