"""gui_probe image and thumbs: the command-line faces of the image helpers and of the thumbnail
worker, on PNG files written here (one of them too large for the decoder's allocation limit at
full size, so that only a decode at the reduced size can read it)."""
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
    r = subprocess.run([PROBE, *args], env=ENV, capture_output=True,
                       text=True, timeout=120)
    return r.returncode, r.stdout


def expect(args, code, out=None):
    got_code, got_out = probe(*args)
    check(got_code == code and (out is None or got_out == out),
          f"{args}: got ({got_code}, {got_out!r}), want ({code}, {out!r})")
    return got_out


def png(path, w, h):
    """A plain 8-bit RGB PNG of w x h pixels, compressed row by row."""
    row = b"\x00" + bytes([90]) * (w * 3)
    packer = zlib.compressobj(6)
    data = b"".join(packer.compress(row) for _ in range(h)) + packer.flush()

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))
    return path


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None


with tempfile.TemporaryDirectory() as d:
    small = png(os.path.join(d, "small.png"), 100, 90)
    # Fitted on both sides, never enlarged.
    expect(["image", "reduce-file", small, "200", "50"], 0, "SIZE\t55\t50\n")
    expect(["image", "reduce-file", small, "300", "300"], 0, "SIZE\t100\t90\n")
    expect(["image", "reduce-file", os.path.join(d, "missing.png"), "100", "100"], 1,
           "SIZE\t0\t0\n")
    # 10000 x 7000: 267 MiB decoded whole, beyond the 256 MiB limit, so it reads only at the
    # reduced size.
    huge = png(os.path.join(d, "huge.png"), 10000, 7000)
    expect(["image", "reduce-file", huge, "100", "100"], 0, "SIZE\t100\t70\n")
    expect(["image", "reduce-file", huge, "20000", "20000"], 1, "SIZE\t0\t0\n")

    for args, out in [(["400", "300", "100", "100"], "SIZE\t100\t75\n"),
                      (["300", "400", "100", "100"], "SIZE\t75\t100\n"),
                      (["50", "40", "100", "100"], "SIZE\t50\t40\n"),
                      (["400", "300", "200", "50"], "SIZE\t66\t50\n")]:
        expect(["image", "reduce", *args], 0, out)
    expect(["image", "reduce", "400", "300", "0", "100"], 1, "SIZE\t0\t0\n")

    canvas = os.path.join(d, "canvas.png")
    expect(["image", "disp", "200", "100", "100", "80", "--shadow", "--out", canvas], 0,
           "SIZE\t100\t100\nIMAGE\t2\t27\t92\t46\n")
    check(png_size(canvas) == (100, 100), f"canvas file: {png_size(canvas)}")
    expect(["image", "disp", "20", "20", "8", "8"], 0, "SIZE\t8\t8\nIMAGE\t0\t0\t0\t0\n")

    # Thumbnails in the order of the requests; a file that cannot be read gets none.
    wide = png(os.path.join(d, "wide.png"), 3000, 2000)
    tall = png(os.path.join(d, "tall.png"), 2000, 3000)
    flat = png(os.path.join(d, "flat.png"), 200, 100)
    expect(["thumbs", "300", wide, tall, flat], 0,
           "THUMB\t1\t300\t200\nTHUMB\t2\t140\t210\nTHUMB\t3\t200\t100\n")
    expect(["thumbs", "101", wide, os.path.join(d, "missing.png"), flat], 1,
           "THUMB\t1\t101\t67\nTHUMB\t3\t101\t50\n")
    expect(["thumbs", "0", flat], 0, "THUMB\t1\t200\t100\n")

    for args in (["image"], ["image", "reduce", "0", "10", "5", "5"],
                 ["image", "reduce", "10", "x", "5", "5"], ["image", "disp", "1", "1", "1"],
                 ["image", "disp", "10", "10", "5", "5", "--bogus"], ["thumbs", "300"],
                 ["thumbs", "-1", small]):
        expect(args, 2)

sys.exit(kelnotest.verdict())
