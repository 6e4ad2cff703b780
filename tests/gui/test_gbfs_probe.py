"""gui_probe image make and gui_probe show gbfs: pictures written in the format of their suffix,
then the file browser over a folder driven from outside (a folder opened, going up, a jump back
through the history, the root entry, a picture and a text file opened, a folder outside the
root refused), as its FOLDER, HISTORY, PANEL, BUFFER, BROWSE, URL and SHOT lines report it."""
import os
import subprocess
import sys
import tempfile

import kelnotest  # noqa: E402
from kelnotest import check, gui_env  # noqa: E402

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "gui_probe")


def main(tmp):
    env = gui_env(LANG="C.UTF-8")

    def probe(*args):
        r = subprocess.run([PROBE, *args], env=env, cwd=tmp, capture_output=True, text=True,
                           timeout=120)
        return r.returncode, [ln.split("\t") for ln in r.stdout.splitlines()]

    root = os.path.join(tmp, "photos")
    os.makedirs(os.path.join(root, "sub"))
    with open(os.path.join(root, "sub", "inner.txt"), "w") as f:
        f.write("inner\n")
    with open(os.path.join(root, "notes.txt"), "w") as f:
        f.write("notes\n")

    # Pictures: the suffix picks the format; bad sizes and a missing file name are refused.
    magic = {"png": b"\x89PNG", "jpg": b"\xff\xd8\xff", "bmp": b"BM"}
    for suffix, head in magic.items():
        path = os.path.join(root, "pic." + suffix)
        code, lines = probe("image", "make", "120", "90", path)
        with open(path, "rb") as f:
            check(code == 0 and lines == [["SIZE", "120", "90"]] and f.read(4).startswith(head),
                  f"image make .{suffix}: {code} {lines}")
    for args in (["0", "10", "x.png"], ["10", "abc", "x.png"], ["10", "10"]):
        code, _ = probe("image", "make", *args)
        check(code == 2, f"image make {args}: exit {code}")

    def show(*steps):
        code, lines = probe("show", "gbfs", "--root", root, *steps)
        tags = {}
        for f in lines:
            tags.setdefault(f[0], []).append(f[1:])
        return code, tags

    # At start the browser shows the root, reached from "/" as a page reaches a known folder.
    code, t = show()
    ancestors = []
    p = root
    while p != "/":
        p = os.path.dirname(p)
        ancestors.append(p)
    check(code == 0 and t["FOLDER"] == [[root]], f"start: {code} {t.get('FOLDER')}")
    check(t["HISTORY"] == [["0", "Root folders"], ["1", root]] +
          [[str(i + 2), a] for i, a in enumerate(ancestors)], f"start history: {t['HISTORY']}")
    check([b[0] for b in t["BROWSE"]] == list(reversed(ancestors)) + [root],
          f"start browse: {t['BROWSE']}")
    # The panel follows the first row, the folder (its size and date shown).
    check(t["PANEL"][0][0] == "sub" and t["PANEL"][0][2] != "-", f"start panel: {t['PANEL']}")

    # Into a folder, up again (remembered), then back through the history without listing.
    sub = os.path.join(root, "sub")
    code, t = show("open:sub:" + root, "click:probe_gb_ppb_up")
    check(code == 0 and t["FOLDER"] == [[root]], f"up: {code} {t.get('FOLDER')}")
    check(t["HISTORY"][:3] == [["0", "Root folders"], ["1", root], ["2", sub]],
          f"up history: {t['HISTORY'][:3]}")
    listed = len(t["BROWSE"])
    code, t = show("open:sub:" + root, "click:probe_gb_ppb_up", "pick:probe_gb_pco_folders:2")
    check(code == 0 and t["FOLDER"] == [[sub]] and len(t["BROWSE"]) == listed,
          f"history jump: {code} {t.get('FOLDER')} {len(t['BROWSE'])} vs {listed}")
    code, t = show("pick:probe_gb_pco_folders:0")
    check(code == 0 and t["FOLDER"] == [["-"]], f"root entry: {code} {t.get('FOLDER')}")
    check(any(e[3] == "COMBOBOX_IA" for e in t.get("EVT", [])), "the page gets the root entry")

    # A picture: the viewer, the panel and the buffer; a text file: the desktop's URL; the grab.
    shot = os.path.join(tmp, "viewer.png")
    code, t = show("open:notes.txt:" + root, "open:pic.png:" + root,
                   "waitload:probe_gb_piv_viewer", "--grab", shot)
    check(code == 0 and t["PANEL"][0][0] == "pic.png", f"panel: {code} {t.get('PANEL')}")
    check(int(t["BUFFER"][0][0]) >= 2, f"buffer: {t['BUFFER']}")
    check(t.get("URL") == [["file://" + os.path.join(root, "notes.txt")]], f"url: {t.get('URL')}")
    check(t.get("SHOT") == [[shot, "480x360"]] and os.path.getsize(shot) > 0,
          f"shot: {t.get('SHOT')}")

    # Outside the root: "/" is listed again (only the way to the root), nothing below it.
    code, t = show("open:etc:/")
    check(code == 0 and t["FOLDER"] == [["/"]] and t["BROWSE"][-1] == ["/"],
          f"outside: {code} {t.get('FOLDER')}")
    check(not any(b[0].startswith("/etc") for b in t["BROWSE"]), f"outside: {t['BROWSE']}")


with tempfile.TemporaryDirectory(prefix="kelno-test-") as folder:
    main(folder)
sys.exit(kelnotest.verdict())
