"""gui_probe size2string, filetype, canvas and fsmodel: the command-line faces of the size
texts, the file classes, the file-system model's canvas and the model itself over a folder of
pictures written here."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
# Under the sanitizers, leaks inside Qt's and fontconfig's own libraries are not ours.
ENV = gui_env()


def probe(*args):
    r = subprocess.run([PROBE, *args], env=ENV, capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout


def expect(args, code, out=None):
    got_code, got_out = probe(*args)
    check(got_code == code and (out is None or got_out == out),
          f"{args}: got ({got_code}, {got_out!r}), want ({code}, {out!r})")
    return got_out


def png(path, w, h):
    """A plain 8-bit RGB PNG of w x h pixels."""
    row = b"\x00" + bytes([90, 140, 200]) * w
    data = zlib.compress(row * h, 6)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))
    return path


expect(["size2string", "1153434", "0", "1023", "1073741823", "1099511627776", "-5"], 0,
       "SIZE\t1153434\t1.1 Mo\nSIZE\t0\t0 Ko\nSIZE\t1023\t1 Ko\n"
       "SIZE\t1073741823\t1023.9 Mo\nSIZE\t1099511627776\t1024 Go\nSIZE\t-5\t0 Ko\n")
expect(["filetype", "C:\\photos\\IMG_01.JPG", "song.Mp3", "clip.MPG", "C:\\my.jpg\\notes", ""], 0,
       "TYPE\tC:\\photos\\IMG_01.JPG\t4\nTYPE\tsong.Mp3\t1\nTYPE\tclip.MPG\t3\n"
       "TYPE\tC:\\my.jpg\\notes\t1\nTYPE\t\t1\n")

with tempfile.TemporaryDirectory() as d:
    canvas = os.path.join(d, "canvas.png")
    expect(["canvas", "100", "60", "184", "120", "--out", canvas], 0,
           "CANVAS\t100\nPICTURE\t2\t20\t92\t60\nBADGE\tnone\n")
    check(os.path.getsize(canvas) > 0, "canvas saved")
    expect(["canvas", "100", "60", "40", "40"], 0, "CANVAS\t100\nPICTURE\t28\t30\t40\t40\nBADGE\tnone\n")
    expect(["canvas", "60", "100", "120", "184"], 0, "CANVAS\t100\nPICTURE\t18\t4\t60\t92\nBADGE\tnone\n")
    expect(["canvas", "100", "100", "48", "48", "--badge", "16", "16", "--shadow"], 0,
           "CANVAS\t100\nPICTURE\t24\t26\t48\t48\nBADGE\t53\t55\n")
    expect(["canvas", "100", "100", "47", "47", "--badge", "16", "16"], 0,
           "CANVAS\t100\nPICTURE\t24\t26\t47\t47\nBADGE\tnone\n")
    expect(["canvas", "0", "0", "10", "10"], 1, "CANVAS\t0\n")

    pictures = os.path.join(d, "pictures")
    os.mkdir(pictures)
    png(os.path.join(pictures, "a.png"), 640, 480)
    png(os.path.join(pictures, "b.JPG"), 40, 30)  # PNG bytes under an image-table suffix
    with open(os.path.join(pictures, "c.png"), "wb") as f:
        f.write(b"not a picture at all")
    with open(os.path.join(pictures, "d.txt"), "w") as f:
        f.write("text")
    os.mkdir(os.path.join(pictures, "e"))
    expect(["fsmodel", pictures], 0,
           "ROW\ta.png\t640x480\t100x100\t13\t0\n"
           "ROW\tb.JPG\t40x30\t100x100\t13\t0\n"
           "ROW\tc.png\t-\t100x100\t13\t0\n"
           "ROW\td.txt\t-\t100x100\t-\t0\n"
           "ROW\te\t-\t100x100\t13\t0\n")
    expect(["fsmodel", pictures, "--icon-mode", "--size", "60", "40"], 0)
    expect(["fsmodel", os.path.join(d, "missing")], 1)

for args in (["size2string"], ["size2string", "12x"], ["filetype"], ["canvas", "1", "1", "1"],
             ["canvas", "10", "10", "0", "5"], ["canvas", "10", "10", "5", "5", "--bogus"],
             ["fsmodel"], ["fsmodel", "/", "--size", "0", "5"]):
    expect(args, 2)

sys.exit(kelnotest.verdict())
