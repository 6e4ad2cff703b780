"""The file browser and file viewer windows under gui_probe page, built and set up as their
requesting page does it, HOME a test tree: the roots, the filtered listing, the selection
results the requester receives, the options panel and the album modes."""

import os
import struct
import sys
import tempfile
import zlib

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

BFB, VFB = pages.backup_file_browser, pages.backup_file_viewer

sc = Scene()
app = sc.app(501)
tmp = tempfile.TemporaryDirectory()
home = os.path.join(tmp.name, "users", "ann")
os.makedirs(os.path.join(home, "sub"))
os.makedirs(os.path.join(home, "empty"))


def png(path, w=40, h=30):
    """A small real picture."""
    raw = b"".join(b"\0" + b"".join(bytes([(x * 6) % 256, (y * 8) % 256, 128]) for x in range(w))
                   for y in range(h))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def make(name, size):
    with open(os.path.join(home, name), "wb") as f:
        f.write(b"x" * size)


make("a.mp3", 1000)
make("b.jpg", 102400)
make("c.txt", 10)
make("d.jpg", 204800)
png(os.path.join(home, "e.png"))
make(os.path.join("sub", "inner.mp3"), 10)

ENV = {"HOME": home}


def page(path, *args):
    # The first step waits for the page to be current in its shown window: the life-cycle
    # events posted when the window shows are handled before the next step.
    rc, out = instdrive.page(tmp.name, app, path, "waitpage:" + path, *args, extra=ENV)
    return rc, out


def lines(out, tag):
    return [line.split("\t")[1:] for line in out if line.startswith(tag + "\t")]


def results(out):
    """[(kind, list-level text, [(dir, name, type)...])...] in arrival order."""
    got = []
    for line in out:
        f = line.split("\t")
        if f[0] == "RESULT":
            got.append((f[1], f[2], []))
        elif f[0] == "ELEM" and got:
            got[-1][2].append(tuple(f[1:4]))
    return got


def shown(out, view):
    return [f[1].split(",") if f[1] else [] for f in lines(out, "SHOWN") if f[0].endswith(view)]


# Done when: the "My backup" page's criteria, "My account" entered, a folder ticked: one result
# with that folder and the three criteria; the record's sizes leave the listing filter alone.
rc, out = page(BFB, "--criteria", "307200:100:5:4", "dclick:~pvl_gb:2", "shown:~pvl_gb",
               "check:~pvl_gb:2.1", "criteria")
check(rc == 0, "browser run: %d %s" % (rc, out))
check(shown(out, "pvl_gb") == [["empty", "sub", "a.mp3", "b.jpg", "d.jpg", "e.png"]],
      "home listed through the filter: %s" % shown(out, "pvl_gb"))
res = results(out)
check(len(res) == 1 and res[0][0] == "10" and
      res[0][1] == "MAX_FILE_SIZE=307200;MIN_FILE_SIZE=100;FILTER=5;" and
      res[0][2] == [(home, "sub", "D")], "ticked folder sent: %s" % res)
check(lines(out, "CRITERIA") == [["307200", "100", "5", "4"]] and
      lines(out, "LISTING") == [["mp3|wav|jpg|jpeg|png", "0", "0"]],
      "criteria and listing filter: %s %s" % (lines(out, "CRITERIA"), lines(out, "LISTING")))
check([line for line in out if line.startswith("WINDOW\tbfb\t")][:1] == ["WINDOW\tbfb\t50\t50\t1"],
      "placed right of and below the requester: %s" % [x for x in out if x.startswith("WINDOW")])

# Title, size, the three roots; a box ticked (sent) then unticked (sent as UNTICKED, for the
# requester to leave it out); nothing selected: nothing sent; a selection: copies of the rows.
rc, out = page(BFB, "shown:~pvl_gb", "check:~pvl_gb:2", "check:~pvl_gb:2",
               "dclick:~pvl_gb:2", "selall:~pvl_gb", "click:~ptb_add", "dclick:~pvl_gb:2/0",
               "clearsel:~pvl_gb", "click:~ptb_add", "status:bfb", "quit")
check(rc == 0, "browser roots run: %d %s" % (rc, out))
check(shown(out, "pvl_gb")[:1] == [["/", "users", "ann"]], "three roots: %s" % shown(out, "pvl_gb"))
res = results(out)
check(len(res) == 3 and res[1][1] == "UNTICKED=1;" and
      res[1][2] == [(os.path.dirname(home), "ann", "D")],
      "three results: the tick, the untick, none for an empty choice: %s" % res)
res = [r for r in res if r[1] != "UNTICKED=1;"]
check(any("Nothing is selected: choose the files and folders to add first" in line for line in out),
      "an empty choice says so: %s" % [x for x in out if x.startswith("STATUS")])
if len(res) == 2:
    check(res[0][2] == [(os.path.dirname(home), "ann", "D")], "ticked row sent: %s" % res[:1])
    check(sorted(e[1] for e in res[1][2]) == ["a.mp3", "b.jpg", "d.jpg", "e.png", "empty", "sub"],
          "selection sent: %s" % (res[1],))

# Add at once on opening: the row the browser highlights ("/", the machine) is no choice of the
# user's, so nothing is added.
rc, out = page(BFB, "click:~ptb_add", "status:bfb", "quit")
check(rc == 0 and results(out) == [] and
      any("Nothing is selected: choose the files and folders to add first" in l for l in out),
      "nothing chosen adds nothing: %s" % [l for l in out if l.startswith(("RESULT", "ELEM", "STATUS"))])

# Options: a maximum typed then Tab goes to the page and the listing filter and rules the next
# listing; a unit the parser refuses keeps the panel and the focus; Cancel keeps what the edits
# applied; unticking all types leaves sub-folders only; a grab of the masked panel.
shot = os.path.join(tmp.name, "options.png")
rc, out = page(BFB, "click:~ptb_advanced", "call:~ple_max:clear", "type:~ple_max:100 KB",
               "key:~ple_max:Tab", "criteria",
               "call:~ple_min:clear", "type:~ple_min:5 TB", "key:~ple_min:Tab", "status:bfb",
               "grab:bfb:" + shot, "click:~ptb_o_save", "state:~pp_options",
               "call:~ple_min:set_text:0 KB", "click:~ptb_o_cancel", "criteria",
               "dclick:~pvl_gb:2", "shown:~pvl_gb", "quit")
check(rc == 0, "options run: %d %s" % (rc, out))
crit = lines(out, "CRITERIA")
listing = lines(out, "LISTING")
check(crit[:1] == [["100", "0", "7", "4"]] and listing[:1] == [["mp3|wav|avi|mpg|jpg|jpeg|png", "0", "100"]],
      "maximum applied: %s %s" % (crit, listing))
check(any("Wrong volume size unit (GB, MB and KB only)" in line for line in out),
      "unit refused: %s" % [x for x in out if x.startswith("STATUS")])
check(lines(out, "STATE")[:1] == [["~pp_options", "enabled", "visible"]],
      "Save refused with a bad minimum: %s" % lines(out, "STATE"))
check(crit[1:] == [["100", "0", "7", "4"]], "Cancel keeps the applied maximum: %s" % crit)
check(shown(out, "pvl_gb") == [["empty", "sub", "a.mp3", "b.jpg", "e.png"]], "next listing honours 100 KB: %s"
      % shown(out, "pvl_gb"))
check(os.path.exists(shot) and os.path.getsize(shot) > 0, "grab of the options panel")

# Album mode: texts, no pcb_use, no criteria in the result.
rc, out = page(pages.album_file_browser, "--album", "--requester", pages.modification,
               "waittext:~ptb_add:Add to your album", "state:~pcb_use", "check:~pvl_gb:2",
               "quit")
check(rc == 0, "album browser run: %d %s" % (rc, out))
check(lines(out, "STATE")[:1] == [["~pcb_use", "enabled", "hidden"]],
      "pcb_use hidden: %s" % lines(out, "STATE"))
res = results(out)
check(len(res) == 1 and res[0][1] == "", "album result without criteria: %s" % res)
check(any(x.startswith(("USER\t" + pages.modification + "\t")) for x in out),
      "sent to the album page: %s" % [x for x in out if x.startswith("USER")])

# Close hides; the next set-up shows the same folder and the same panel, roots not rebuilt.
rc, out = page(BFB, "dclick:~pvl_gb:2", "click:~ptb_advanced", "click:" + BFB + "_close",
               "waitfor:hidden:bfb", "reopen", "state:~pp_options", "shown:~pvl_gb", "quit")
check(rc == 0, "reopen run: %d %s" % (rc, out))
check(lines(out, "STATE")[:1] == [["~pp_options", "enabled", "visible"]],
      "options panel still shown: %s" % lines(out, "STATE"))
check(shown(out, "pvl_gb")[:1] == [["empty", "sub", "a.mp3", "b.jpg", "d.jpg", "e.png"]],
      "same folder: %s" % shown(out, "pvl_gb"))

# Viewer: a folder row current is entered; a missing row is skipped; rows in scan form.
missing = os.path.join(home, "gone")
rc, out = page(VFB, "--row", missing, "--row", os.path.join(home, "sub"),
               "--row", os.path.join(home, "e.png"), "--current", "1", "shown:~pvi_gb", "quit")
check(rc == 0, "viewer folder run: %d %s" % (rc, out))
check(shown(out, "pvi_gb")[:1] == [["inner.mp3"]], "folder entered: %s" % shown(out, "pvi_gb"))

rc, out = page(VFB, "--row", missing, "--row", os.path.join(home, "e.png"), "--current", "1",
               "state:~piv_viewer", "quit")
check(rc == 0, "viewer picture run: %d %s" % (rc, out))
check([s[2] for s in lines(out, "STATE")][:1] == ["visible"], "picture shown: %s" % lines(out, "STATE"))

rc, out = page(VFB, "shown:~pvi_gb", "quit")
check(rc == 0 and shown(out, "pvi_gb")[:1] == [["/", "users", "ann"]],
      "no rows: the three roots: %s" % shown(out, "pvi_gb"))

rc, out = page(pages.album_file_viewer, "--album", "--requester", pages.modification,
               "--row", "scan:" + os.path.join(home, "sub"), "--row", "scan:" + os.path.join(home, "e.png"),
               "shown:~pvi_gb", "shown:~pvi_gb:TYPE_STR", "quit")
check(rc == 0, "viewer scan rows run: %d %s" % (rc, out))
check(shown(out, "pvi_gb") == [["sub", "e.png"], ["File folder", " File"]],
      "scan rows shown as a folder and a file: %s" % shown(out, "pvi_gb"))

# "Set as default photo" in album mode: the current row's element (a copy) to the album page;
# the icon view has no check boxes.
rc, out = page(pages.album_file_viewer, "--album", "--requester", pages.modification,
               "--row", os.path.join(home, "e.png"), "--row", os.path.join(home, "sub"),
               "call:~pac_photo:trigger", "quit")
check(rc == 0, "photo run: %d %s" % (rc, out))
check(results(out) == [("9", "", [(home, "e.png", "F")])], "photo sent: %s" % results(out))
rc, out = page(VFB, "check:~pvi_gb:0")
check(rc == 1 and any(x.startswith("FAIL") for x in out), "no check box in the icon view: %s" % out)

sys.exit(verdict())
