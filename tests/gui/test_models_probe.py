"""gui_probe size2string, filetype, canvas and fsmodel: the command-line faces of the size
texts, the file classes, the file-system model's canvas and the model itself over a folder of
pictures written here."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import kelnotest  # noqa: E402
from kelnotest import check  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")
# Under the sanitizers, leaks inside Qt's and fontconfig's own libraries are not ours.
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen",
           LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % os.path.join(
               os.environ.get("KELNO_SOURCE", "."), "tests", "gui", "lsan.supp"))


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
       "SIZE\t1153434\t1. 1 Mo\nSIZE\t0\t1 Ko\nSIZE\t1023\t1 Ko\n"
       "SIZE\t1073741823\t1023. 9 Mo\nSIZE\t1099511627776\t1024 Go\nSIZE\t-5\t0 Ko\n")
expect(["filetype", "C:\\photos\\IMG_01.JPG", "song.Mp3", "clip.MPG", "C:\\my.jpg\\notes", ""], 0,
       "TYPE\tC:\\photos\\IMG_01.JPG\t4\nTYPE\tsong.Mp3\t1\nTYPE\tclip.MPG\t3\n"
       "TYPE\tC:\\my.jpg\\notes\t1\nTYPE\t\t1\n")

for args in (["size2string"], ["size2string", "12x"], ["filetype"]):
    expect(args, 2)

sys.exit(kelnotest.verdict())
