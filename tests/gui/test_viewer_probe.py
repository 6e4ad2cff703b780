"""gui_probe show with the image viewer set on a 1024 x 768 offscreen screen: the widget names,
the French texts, a picture loaded in the background, an unreadable one, the wheel, the double
click and the mask mode, as the VIEWER, STRIP, WHEEL and EVT lines report them."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main(tmp):
    screens = os.path.join(tmp, "screens.json")
    with open(screens, "w") as f:
        f.write('{"screens": [{"name": "main", "x": 0, "y": 0, "width": 1024, "height": 768,'
                ' "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}')
    env = gui_env(QT_QPA_PLATFORM="offscreen:configfile=" + screens, LANG="C.UTF-8")

    def show(*args, lang=None):
        run_env = dict(env, LANG=lang) if lang else env
        r = subprocess.run([PROBE, "show", "viewer", *args], env=run_env, cwd=tmp,
                           capture_output=True, text=True, timeout=120)
        return r.returncode, [ln.split("\t") for ln in r.stdout.splitlines()]

    def first(lines, tag):
        return next((f for f in lines if f[0] == tag), None)

    def objects(lines):
        return {f[2]: f for f in lines if f[0] == "OBJ"}

    write_png(os.path.join(tmp, "a.png"), 60, 40, (200, 30, 30))
    a_png = os.path.join(tmp, "a.png")

    # Names, and the English texts.
    code, lines = show()
    objs = objects(lines)
    check(code == 0, f"bare set: exit {code}")
    for name in ("probe_piv", "probe_piv_ptb_toolbar_ptb_first", "probe_piv_pf_viewer_pl_image",
                 "probe_piv_pf_viewer_loading", "probe_piv_pw_infozone_pl_iz_pixels"):
        check(name in objs, f"object {name}")
    check(sum(1 for f in lines if f[0] == "OBJ" and f[2] == "probe_piv_space") == 2,
          "two spacers probe_piv_space")
    check(first(lines, "VIEWER")[1:] == ["-", "0x0", first(lines, "VIEWER")[3], "0", "0"],
          f"nothing shown: {first(lines, 'VIEWER')}")

    # French texts from the library's translation; the rotation buttons keep theirs.
    code, lines = show(lang="fr_FR.UTF-8")
    texts = {f[2].rsplit("_ptb_", 1)[-1]: f[6] for f in lines
             if f[0] == "OBJ" and f[3] == "yb_gToolButton"}
    want = {"first": "Début", "left": "Préc", "right": "Suiv", "last": "Fin",
            "rotate_left": "-90", "rotate_right": "+90", "zoom_in": "Zoom+", "zoom_out": "Zoom-",
            "best": "Au mieux", "close": "Fermer"}
    check(code == 0 and texts == want, f"French texts: {texts}")

    # A picture loaded in the background: the animation has stopped, the strip has its pixels.
    code, lines = show("showimg:probe_piv:a.png", "waitload:probe_piv")
    viewer, strip = first(lines, "VIEWER"), first(lines, "STRIP")
    check(code == 0 and first(lines, "SHOWIMG") == ["SHOWIMG", "a.png", "1"], f"showimg {code}")
    check(viewer is not None and viewer[1] == a_png and viewer[4:] == ["0", "1"],
          f"VIEWER after the load: {viewer}")
    check(strip is not None and strip[1] == "a.png" and strip[3] == "1 Ko" and
          strip[4] == "60x40", f"STRIP after the load: {strip}")

    # Random bytes named x.png: the load is withdrawn and the animation stops; the entry goes.
    with open(os.path.join(tmp, "x.png"), "wb") as f:
        f.write(os.urandom(400))
    code, lines = show("showimg:probe_piv:a.png", "waitload:probe_piv", "showimg:probe_piv:x.png",
                       "waitload:probe_piv")
    viewer, strip = first(lines, "VIEWER"), first(lines, "STRIP")
    check(viewer is not None and viewer[4:] == ["0", "1"], f"VIEWER after x.png: {viewer}")
    check(strip is not None and strip[1] == "x.png" and strip[4] == "-",
          f"STRIP after x.png: {strip}")

    # The wheel: over the picture it zooms out (a zero delta included), over the tool bar it
    # goes on to the host; a double click on the picture closes, beside it does nothing.
    code, lines = show("showimg:probe_piv:a.png", "waitload:probe_piv")
    box = first(lines, "VIEWER")[3]
    bw, bh = (int(n) for n in box.split("x"))
    code, lines = show("wheel:probe_piv:0", "wheel:probe_piv:120:5:5")
    wheels = [f[1] for f in lines if f[0] == "WHEEL"]
    zoomed = f"{bw - bw * 10 // 100}x{bh - bh * 10 // 100}"
    check(code == 0 and wheels == ["probe_piv", "-"] and first(lines, "VIEWER")[3] == zoomed,
          f"wheel: {wheels} {first(lines, 'VIEWER')} want box {zoomed}")

    objs = objects(lines)
    fx, fy, fw, fh = (int(n) for n in objs["probe_piv_pf_viewer"][4].split(","))
    code, lines = show("wheel:probe_piv:-120", "dclick:probe_piv:2:%d" % (fy + fh // 2),
                       "dclick:probe_piv:%d:%d" % (fx + fw // 2, fy + fh // 2), "mask:probe_piv:1")
    events = [(f[4], f[5], f[6]) for f in lines if f[0] == "EVT"]
    check(code == 0 and events == [("PANEL_CLOSE", "probe_piv", "v2:0:false")],
          f"double clicks: {code} {events}")

    # Malformed steps and an unknown viewer.
    for args, want_code in ((["rotate:probe_piv:x"], 2), (["mask:probe_piv:2"], 2),
                            (["wheel:probe_piv:1:5"], 2), (["rotate:probe_nope:90"], 1),
                            (["waitload:probe_piv:x"], 2), (["waitload:probe_nope"], 1)):
        code, _ = show(*args)
        check(code == want_code, f"{args}: exit {code}, want {want_code}")


with tempfile.TemporaryDirectory() as folder:
    main(folder)
sys.exit(kelnotest.verdict())
