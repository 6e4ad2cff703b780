"""A new album end to end through `gui_probe page backup_backupmain_modification` against the group
daemon of a stand-in scene: the name "Summer", a folder as its pack, the scan, "Update your album"
(ALBUM_CREATE, ALBUM_MODIFY, ALBUM_GETINFO, ALBUM_UPDATE_FILES), the sent icons of "pvl_scan", the
done panel and "Terminate"; `standin admin album show` then lists the files with their miniature
sizes and the group's notice."""

import os
import struct
import sys
import zlib

from kelnotest import check, verdict  # noqa: E402
from scenes import work_scene  # noqa: E402
from instdrive import write_list  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
PAGE = pages.modification
sc, gd_port, app = work_scene(GD)
# The page runs as the desktop user beside the root service's layout where users can be switched.
USER = instdrive.desktop_user(app)


def page(*steps):
    """The page's steps as ann; (exit status, output lines as fields)."""
    return instdrive.ann_page(sc.root, app, PAGE, gd_port, GD, 1, *steps, user=USER,
                              timeout=600)


def picture(path, w, h):
    """A plain w x h picture (PNG data; the image reader knows it by its content)."""
    raw = (b"\0" + bytes([40, 90, 160]) * w) * h

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


# The pictures in a folder of the user's (their home, where users can be switched).
mine = instdrive.writable(sc.root, USER)
media = os.path.join(mine, "media")
os.makedirs(media)
picture(os.path.join(media, "a.jpg"), 1600, 1200)
picture(os.path.join(media, "b.jpg"), 1200, 1600)
picture(os.path.join(media, "c.png"), 800, 800)
for name, text in (("d.mp3", b"ID3 not a song"), ("e.txt", b"text")):
    with open(os.path.join(media, name), "wb") as f:
        f.write(text)


class Pairs(list):
    """An element whose properties may repeat a name (the extension lists' EXT)."""
    def items(self):
        return self


# The default types as the group daemon gives them.
types = os.path.join(sc.root, "types.lst")
write_list(types, [{"TYPENAME": n, "POWER": p, "FILETYPEID": i}
                   for n, p, i in (("Audio", "0", "1"), ("Video", "1", "2"), ("Photo", "2", "3"))])
exts = os.path.join(sc.root, "exts.lst")
write_list(exts, [Pairs([("FILETYPEID", "1"), ("EXT", "mp3"), ("EXT", "wav")]),
                  Pairs([("FILETYPEID", "2"), ("EXT", "avi"), ("EXT", "mpg")]),
                  Pairs([("FILETYPEID", "3"), ("EXT", "jpg"), ("EXT", "jpeg"), ("EXT", "png")])])
chosen = os.path.join(sc.root, "chosen.lst")
write_list(chosen, [{"CPNT_DIR": mine, "CPNT_NAME": "media", "CPNT_TYPE": "D"}])

INTRO = ("You have created album 'Summer'. By default, album access is granted to all group members which is "
         "normally behavior you expect. However, to fine tune rights access, use 'Modify right access' option.")
rc, out = page("elem:none", "types:" + types, "exts:" + exts, "open",
               "type:~ple_cn_name:Summer", "click:~ptb_cn_save", "click:~ptb_new", "user:bfs:" + chosen,
               "click:~ptb_cc_save", "state", "waitfor:status:You have successfully scanned album content:120",
               "waitfor:idle:60", "click:~ptb_cs_synchronize",
               "waitfor:status:You have successfully created the album:120", "waitfor:idle:60",
               "rows:~pvl_scan", "state", "click:~ptb_cs_save", "waittext:~pl_cd_intro:" + INTRO, "state",
               "click:~ptb_cd_done",
               ("waitpage:" + pages.creation + ":60000"))
check(rc == 0, "the steps end with 0: %r %r %r" % (
    rc, ["\t".join(l) for l in out if l[0] in ("FAIL", "PAGE", "STATUS", "CENTRAL")][-12:],
    instdrive.page.stderr[-2000:]))

# CELL <row> <column> <text> <decoration> ...: per file name, the decorations of columns 1 and 2.
cells = {}
for l in out:
    if l[0] == "CELL":
        cells.setdefault(l[1], {})[int(l[2])] = (l[3], l[4])
icons = {}
for row in cells.values():
    name = os.path.basename(row[0][0])
    icons[name] = tuple(os.path.basename(row[c][1].split("@")[0]) if row[c][1] != "-" else "-" for c in (1, 2))
check(icons == {"a.jpg": ("kelno_update_ok.png", "kelno_camera.png"),
                "b.jpg": ("kelno_update_ok.png", "kelno_camera.png"),
                "c.png": ("kelno_update_ok.png", "kelno_camera.png"),
                "d.mp3": ("kelno_update_ok.png", "-")}, "the sent icons of pvl_scan: %r" % icons)


def has_line(lines, kind, short, value):
    """A state line of a widget named short (its full name ends with "_" + short)."""
    return any(len(l) > 2 and l[0] == kind and (l[1] == short or l[1].endswith("_" + short)) and l[2] == value
               for l in lines)


# The state after the chain: from the rows of "pvl_scan" to "Next >"'s done panel.
last_cell = max([i for i, l in enumerate(out) if l[0] == "CELL"], default=0)
done_at = next((i for i, l in enumerate(out) if l[:2] == ["TEXT", "~pl_cd_intro"]), len(out))
after_chain = out[last_cell:done_at]
check(has_line(after_chain, "ENABLED", "ptb_cs_save", "1") and
      has_line(after_chain, "ENABLED", "ptb_cs_synchronize", "0") and
      has_line(after_chain, "ENABLED", "ptb_cs_cancel", "0"),
      "Next > on, Update and Cancel off: %r" % [l for l in after_chain if l[0] == "ENABLED"])
done_panel = out[done_at:]
check(["TEXT", "~pl_cd_intro", INTRO] in done_panel and
      any(l[0] == "CENTRAL" and l[1].endswith("_pp_cdone") for l in done_panel) and
      has_line(done_panel, "CHECKED", "pcb_cd_sendemail", "1"),
      "the done panel: %r" % [l for l in done_panel if "cd_" in "".join(l)])

names = [x[1] for x in sc.requests()]
chain = [n for n in names if n in ("ALBUM_CREATE", "ALBUM_MODIFY", "ALBUM_GETINFO", "ALBUM_UPDATE_FILES")]
check(chain == ["ALBUM_CREATE", "ALBUM_MODIFY", "ALBUM_GETINFO"] + ["ALBUM_UPDATE_FILES"] * 4 + ["ALBUM_MODIFY"],
      "the chain's requests in order: %r" % chain)
create = ["\t".join(x) for x in sc.requests("ALBUM_CREATE")]
check(len(create) == 1 and "ALBUM_ACTIVE=2" in create[0] and "ALBUM_USERID=4242" in create[0],
      "ALBUM_CREATE inactive, ann's: %r" % create)
modes = [x[5] for x in sc.requests("ALBUM_UPDATE_FILES")]
check(modes == ["u4:1", "u4:0", "u4:0", "u4:0"], "one file list, three miniatures: %r" % modes)
modify = sc.requests("ALBUM_MODIFY")
album = modify[0][4][3:] if modify else "0"
check(len(modify) == 2 and "ALBUMPACK_PATHNAME=" + media in "\t".join(modify[0]) and
      "ALBUMPACK_ALBUMID=" + album in "\t".join(modify[0]), "the pack sent: %r" % modify[:1])
check(len(modify) == 2 and modify[1][-1] in ("l:ALBUM_ACTIVE=1,NOTIFY_GROUP=1", "l:NOTIFY_GROUP=1,ALBUM_ACTIVE=1"),
      "the activation: %r" % modify[1:])

shown = sc.must("album", "show", album)
files = sorted((l.split("\t")[3], l.split("\t")[5]) for l in shown if l.startswith("FILE\t"))
check(files == [("a.jpg", "100x75"), ("b.jpg", "52x70"), ("c.png", "70x70"), ("d.mp3", "-")],
      "album show: the files and their miniatures: %r" % files)
check("ALBUM_ACTIVE=1" in shown and "NOTIFIED\tgroup\t1\t0\t" in shown, "active, the group told: %r" % shown)

# A refused later step of the creation: the half-made album is removed, no inactive album stays.
sc.must("fail", "ALBUM_MODIFY", 5)
before = len(sc.requests("ALBUM_REMOVE"))
rc, out = page("elem:none", "types:" + types, "exts:" + exts, "open",
               "type:~ple_cn_name:Winter", "click:~ptb_cn_save", "click:~ptb_new", "user:bfs:" + chosen,
               "click:~ptb_cc_save", "waitfor:status:You have successfully scanned album content:120",
               "waitfor:idle:60", "click:~ptb_cs_synchronize",
               "waitfor:status:Album creation failed:120", "waitfor:idle:60", "quit")
check(rc == 0, "the refused run ends with 0: %r %r" % (rc, out[-10:]))
created = [x for x in sc.requests("ALBUM_CREATE") if "ALBUM_NAME=Winter" in "\t".join(x)]
removed = sc.requests("ALBUM_REMOVE")[before:]
check(len(created) == 1 and len(removed) == 1 and removed[0][-2] == "u4:9" and
      removed[0][-1] != "u4:" + album and sc.admin("album", "show", removed[0][-1][3:])[0] != 0,
      "the half-made album is removed: %r %r" % (created, removed))
sys.exit(verdict())
