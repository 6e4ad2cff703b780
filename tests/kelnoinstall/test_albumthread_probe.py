"""`gui_probe albumthread` against the group daemon of a stand-in scene: a scan of a tree made
here, the upload of its file list and of the miniatures of four pictures, whose stored sizes
are read back with `standin admin album show`; the interface's lines and exit codes."""

import os
import struct
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scenes import work_scene  # noqa: E402
from instdrive import write_list  # noqa: E402

PROBE = os.path.join(os.environ["KELNO_BIN"], "gui_probe")
GD = 3007
sc, gd_port, app = work_scene(GD)


def probe(*args, stdin=None):
    r = subprocess.run([PROBE, "albumthread", *map(str, args)], input=stdin, capture_output=True,
                       text=True, timeout=300, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return r.returncode, [line.split("\t") for line in r.stdout.splitlines()]


SESSION = ["--app", app, "--hostid", 501, "--groupid", 9,
           "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD), "--login", "ann@example.org",
           "--password-stdin"]

# ---- scan --------------------------------------------------------------------------------------
tree = os.path.join(sc.root, "pics")
os.makedirs(os.path.join(tree, "sub"))
SIZES = [(1600, 1200), (1200, 1600), (800, 800), (90, 60)]
for i, (w, h) in enumerate(SIZES):
    with open(os.path.join(tree, "sub", "p%d.ppm" % i), "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h) + struct.pack("BBB", 200, 80, 40) * (w * h))
with open(os.path.join(tree, "sub", "notes.txt"), "w") as f:
    f.write("text")
packs = os.path.join(sc.root, "packs.lst")
write_list(packs, [{"CPNTNAME": tree, "ALBUMPACK_HOSTID": "501"},
                   {"CPNTNAME": tree, "ALBUMPACK_HOSTID": "502"},
                   {"CPNTNAME": "XX:foo", "ALBUMPACK_HOSTID": "501"}])
rc, out = probe("scan", "--app", app, "--hostid", 501, "--regexp", "ppm", packs)
entries = sorted(l for l in out if l[0] == "ENTRY")
check(rc == 0 and ["SUCCESS", "1"] in out, "scan: exit 0, SUCCESS 1: %s" % out)
check(entries == [["ENTRY", os.path.join(tree, "sub", "p%d.ppm" % i), os.path.join(tree, "sub"),
                   "p%d.ppm" % i, tree] for i in range(4)], "scan entries: %s" % entries)
check(["MESSAGE", "Failed to scan path: XX:foo"] in out, "scan message: %s" % out)
check(probe("scan", "--app", app, packs)[0] == 2, "scan without --regexp: usage")
check(probe("upload", "--app", app, packs)[0] == 2, "upload with one file: usage")

# ---- file list, then miniatures ----------------------------------------------------------------
album = sc.must("album", "add", 9, 4242, "NAME=Trip")[0]
pack = sc.must("album", "pack", album, tree, "HOST=501")[0]
desc = os.path.join(sc.root, "desc.lst")
write_list(desc, [{"ALBUMPACK_PATHNAME": tree, "ALBUMPACK_ID": pack}])
flat = os.path.join(sc.root, "flat.lst")
write_list(flat, [{"CPNT_TYPE": "F", "CPNTNAME": os.path.join(tree, "sub", "p%d.ppm" % i),
                   "FILENAME": "p%d.ppm" % i, "DIRNAME": os.path.join(tree, "sub"),
                   "SIZE": "10", "ALBUMPACK_PATHNAME": tree} for i in range(4)])
rc, out = probe("upload", *SESSION, desc, flat, stdin="secret\n")
check(rc == 0 and out == [["SENT", tree], ["MESSAGE", "Sent file info 4/4"],
                          ["PROGRESS", "0", "4", "4"], ["SUCCESS", "1"]],
      "upload: %d %s" % (rc, out))
rc, out = probe("thumbs", *SESSION, desc, flat, stdin="secret\n")
check(rc == 0 and out == [["IMAGE", str(i), str(i + 1)] for i in range(4)] + [["SUCCESS", "1"]],
      "thumbs: %d %s" % (rc, out))
files = [l.split("\t") for l in sc.must("album", "show", album) if l.startswith("FILE\t")]
check([f[5] for f in files] == ["100x75", "52x70", "70x70", "90x60"],
      "the four miniatures stored reduced: %s" % files)

# A refused login: the pack is not sent, exit 1.
rc, out = probe("upload", *SESSION, desc, flat, stdin="wrong\n")
check(rc == 1 and out == [["NOTSENT", tree], ["SUCCESS", "0"]],
      "a wrong password: %d %s" % (rc, out))
sys.exit(verdict())
