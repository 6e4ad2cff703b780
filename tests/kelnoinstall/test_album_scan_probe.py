"""`gui_probe page backup_backupmain_modification` against the group daemon of a stand-in scene:
a new album "Summer" whose pack is the test folder; "Next >" on the sources panel scans it. The
scan panel lists the four media files (not the text file) without sent icons, says once that
the scan succeeded, and leaves "Update your album" and Cancel enabled, "Next >" disabled."""

import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scenes import work_scene  # noqa: E402
import instdrive  # noqa: E402
from instdrive import write_list  # noqa: E402
import pages  # noqa: E402

PROBE = os.path.join(os.environ["KELNO_BIN"], "gui_probe")
PAGE = pages.modification
GD = 3007
SCANNED = "You have successfully scanned album content"
sc, gd_port, app = work_scene(GD)

# The test folder: a.jpg 1600x1200, b.jpg 1200x1600, c.png 800x800, d.mp3 and e.txt.
folder = os.path.join(sc.root, "summer")
os.makedirs(folder)
for name, w, h in (("a.jpg", 1600, 1200), ("b.jpg", 1200, 1600), ("c.png", 800, 800)):
    r = subprocess.run([PROBE, "image", "make", str(w), str(h), os.path.join(folder, name)],
                       capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "picture %s made: %r" % (name, r.stderr))
for name, text in (("d.mp3", "ID3 not really a sound"), ("e.txt", "notes")):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def write_pairs(path, elems):
    """A record-list file whose elements hold (name, value) pairs, names repeated at will."""
    data = b"L"
    for e in elems:
        data += b"I" + b"".join(b"P" + k.encode() + b"\0" + v.encode() + b"\0" for k, v in e)
    with open(path, "wb") as f:
        f.write(data + b"l")


# The daemon's default file types, as "My albums" hands them over.
types = os.path.join(sc.root, "types.lst")
write_list(types, [{"TYPENAME": "Audio", "POWER": "0", "FILETYPEID": "1"},
                   {"TYPENAME": "Video", "POWER": "1", "FILETYPEID": "2"},
                   {"TYPENAME": "Photo", "POWER": "2", "FILETYPEID": "3"}])
exts = os.path.join(sc.root, "exts.lst")
write_pairs(exts, [[("FILETYPEID", "1"), ("EXT", "mp3"), ("EXT", "wav")],
                   [("FILETYPEID", "2"), ("EXT", "avi"), ("EXT", "mpg")],
                   [("FILETYPEID", "3"), ("EXT", "jpg"), ("EXT", "jpeg"), ("EXT", "png")]])
chosen = os.path.join(sc.root, "chosen.lst")
write_list(chosen, [{"CPNT_DIR": sc.root, "CPNT_NAME": "summer", "CPNT_TYPE": "D"}])

rc, out = instdrive.page(
    sc.root, app, PAGE, "--hostid", 501, "--userid", 4242, "--groupid", 9, "--nbusers", 1,
    "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD), "--login", "ann@example.org", "--password-stdin",
    "elem:none", "types:" + types, "exts:" + exts, "watch:backup",
    "type:~ple_cn_name:Summer", "click:~ptb_cn_save", "click:~ptb_new", "user:bfs:" + chosen,
    "click:~ptb_cc_save", "waitfor:status:%s:60" % SCANNED, "waitfor:idle:60",
    "rows:~pvl_scan", "state", "statuslog:backup", "quit", stdin="secret\n")
check(rc == 0, "the steps end with 0: %r" % ((rc, out),))


def lines(head):
    return [line.split("\t")[1:] for line in out if line.startswith(head + "\t")]


# CELL <row path> <column> <text> <decoration>: the rows' paths, and no sent icon yet.
cells = lines("CELL")
names = sorted(c[2] for c in cells if c[1] == "0")
check(names == [os.path.join(folder, n) for n in ("a.jpg", "b.jpg", "c.png", "d.mp3")],
      "four rows, no e.txt: %r" % (names,))
check(all(c[3] in ("", "-") for c in cells if c[1] in ("1", "2")), "no sent icon before the upload: %r" % (cells,))
check(lines("CENTRAL") == [[PAGE + "_pvl_scan"]], "the scan panel is shown: %r" % (out,))
check(lines("BAR") == [[",".join(PAGE + "_" + b for b in ("ptb_cs_synchronize", "ptb_cs_cancel", "ptb_cs_save"))]],
      "Update, Cancel, Next in the bar: %r" % (out,))
check(lines("TOOLBAR") == [["0"]] and lines("MASK") == [["1"]], "tool bar disabled, window dimmed: %r" % (out,))
enabled = dict((n, v) for n, v in lines("ENABLED"))
check(enabled.get(PAGE + "_ptb_cs_synchronize") == "1" and enabled.get(PAGE + "_ptb_cs_cancel") == "1" and
      enabled.get(PAGE + "_ptb_cs_save") == "0", "Update and Cancel enabled, Next disabled: %r" % (enabled,))
texts = dict((n, v) for n, v in lines("TEXT"))
check(texts.get(PAGE + "_ptb_cs_synchronize") == "Update your album", "the Update button's text: %r" % (texts,))
check(PAGE + "_pcb_cs_miniature" not in enabled, "the miniature box is never shown: %r" % (enabled,))
log = [l[1] for l in lines("STATUSLOG")]
check(log.count(SCANNED) == 1, "one end of scan: %r" % (log,))
check(sc.requests("ALBUM_CREATE") == [], "nothing created before the update")
sys.exit(verdict())
