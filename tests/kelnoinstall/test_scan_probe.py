"""The scan window under gui_probe page against the group daemon of a stand-in scene: the
file-type and extension lists asked on opening, the scan of the machine root (a test tree named
by KELNO_SCAN_MACHINE_ROOT) or of HOME on the worker thread, the rows handed to "My backup" at
once from a hidden window or on the user's choice from a shown one, the options panel, the
stops, the reply checks and a grab."""

import os
import sys
import tempfile

from kelnotest import check, verdict  # noqa: E402
from scenes import work_scene  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

PAGE = pages.scan
GD = 3007
sc, gd_port, app = work_scene(GD)

tmp = tempfile.TemporaryDirectory()
machine = os.path.join(tmp.name, "machine")
data = os.path.join(machine, "data")
home = os.path.join(tmp.name, "users", "ann")


def fill(folder, count, ext, size):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, "f%04d.%s" % (i, ext)), "wb") as f:
            f.write(b"x" * size)


# By count the 40 photos hold most files, by bytes the 5 large ones; the texts are no type.
fill(os.path.join(data, "many"), 40, "jpg", 1000)
fill(os.path.join(data, "large"), 5, "jpg", 100000)
fill(os.path.join(data, "texts"), 200, "txt", 100)
fill(os.path.join(data, "music"), 3, "mp3", 10000)
fill(os.path.join(home, "pics"), 4, "png", 2000)
# A large tree for the stops.
big = os.path.join(tmp.name, "big")
for d in range(20):
    fill(os.path.join(big, "d%02d" % d), 1000, "jpg", 0)

ENV = {"HOME": home, "KELNO_SCAN_MACHINE_ROOT": machine}


def page(*args, env=None):
    """(exit status, output lines) of one run of the page."""
    return instdrive.page(tmp.name, app, PAGE, "--userid", 4242, "--groupid", 9,
                          "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD),
                          "--login", "ann@example.org", "--password-stdin", *args,
                          stdin="secret\n", extra=dict(ENV, **(env or {})))


def lines(out, tag):
    return [line.split("\t")[1:] for line in out if line.startswith(tag + "\t")]


def results(out):
    """[(sorted list-level NAME=VALUE items, [(dir, name, type)...])...] in arrival order."""
    got = []
    for line in out:
        f = line.split("\t")
        if f[0] == "RESULT":
            got.append((sorted(p for p in f[2].split(";") if p), []))
        elif f[0] == "ELEM" and got:
            got[-1][1].append(tuple(f[1:4]))
    return got


def requests(name):
    return ["\t".join(r) for r in sc.requests(name)]


def statuses(out):
    return [f[-1] for f in lines(out, "STATUS")]


MAIN = sorted([(data, "large", "D"), (data, "many", "D")])

# Hidden: both lists asked (category 300 sent as its low byte), the machine root scanned by
# itself, every row handed over with the criteria, no row left selected.
rc, out = page("--hidden", "--criteria", "0:0:4:300", "waitfor:idle:60", "scan:info", "quit")
check(rc == 0, "hidden run: %d %s" % (rc, out))
check(len(requests("FILETYPE_LIST_ALL")) == 1, "FILETYPE_LIST_ALL: %s" % requests("FILETYPE_LIST_ALL"))
ext = requests("EXTTYPE_PER_CATEGORYID")
check(len(ext) == 1 and ext[0].endswith("u1:44"), "EXTTYPE_PER_CATEGORYID u1:44: %s" % ext)
check(lines(out, "SCAN") == [["started"], ["ended", "1", "2"]], "one scan: %s" % lines(out, "SCAN"))
res = results(out)
check(len(res) == 1 and res[0][0] == ["FILTER=4", "MAX_FILE_SIZE=0", "MIN_FILE_SIZE=0"] and
      sorted(res[0][1]) == MAIN, "rows handed over: %s" % res)
check(lines(out, "ROOT") == [["1", machine]], "machine root: %s" % lines(out, "ROOT"))
check(lines(out, "SELECTED") == [["0"]], "no row selected: %s" % lines(out, "SELECTED"))
check(any(x.startswith(("USER\t" + pages.browse + "\t")) for x in out) or res,
      "sent to the My backup page")

# Shown: the rows wait; a ticked row goes alone; unticked, Add with both rows selected sends
# both (while a row is ticked Add takes the ticked rows); the pcb_use box unticked sends no
# criteria. A grab with the rows.
shot = os.path.join(tmp.name, "scan.png")
rc, out = page("--criteria", "0:0:4:300", "waitfor:idle:60", "rows:~pvl_gb",
               "check:~pvl_gb:0", "check:~pvl_gb:0", "selall:~pvl_gb", "click:~ptb_add",
               "click:~ptb_advanced",
               "click:~pcb_use", "click:~ptb_o_save", "check:~pvl_gb:1", "--grab", shot, "quit")
check(rc == 0, "shown run: %d %s" % (rc, out))
check("Scanning has been completed" in statuses(out), "completed: %s" % statuses(out))
res = results(out)
check(len(res) == 3 and len(res[0][1]) == 1 and res[0][1][0] in MAIN and sorted(res[1][1]) == MAIN,
      "a ticked row, then both: %s" % res)
check(len(res) == 3 and res[1][0] != [] and res[2][0] == [] and len(res[2][1]) == 1,
      "criteria only while pcb_use is ticked: %s" % res)
cells = [c for c in lines(out, "CELL") if c[1] in ("1", "2")]
check(sorted((c[1], c[2]) for c in cells) == [("1", ""), ("1", ""), ("2", "File folder"), ("2", "File folder")],
      "empty size column, type File folder: %s" % cells)
check(os.path.exists(shot) and os.path.getsize(shot) > 0 and lines(out, "SHOT"), "grab: %s" % lines(out, "SHOT"))

# Options: "only my account" saved, the next scan walks HOME and the path field shows it; a
# chosen folder with an empty field keeps the panel open with choice 4 stored; a size unit
# refused with its message and the focus; Browse answered by the dialog.
rc, out = page("waitfor:idle:60", "click:~ptb_advanced", "click:~prb_cur", "click:~ptb_o_save",
               "state:~pp_options", "click:~ptb_scan", "waitfor:idle:60", "scan:info",
               "click:~ptb_advanced", "state", "click:~prb_path", "call:~ple_path:clear",
               "click:~ptb_o_save", "state:~pp_options", "scan:info",
               "call:~ple_max:clear", "type:~ple_max:5 TB", "key:~ple_max:Tab", "scan:info",
               "dialog:" + big, "click:~ppb_browse", "state", "quit")
check(rc == 0, "options run: %d %s" % (rc, out))
check(lines(out, "SCAN")[-2:] == [["started"], ["ended", "1", "1"]], "HOME scan: %s" % lines(out, "SCAN"))
roots = lines(out, "ROOT")
check(roots[:1] == [["3", home]], "home walked: %s" % roots)
check(roots[1:2] == [["4", home]], "choice 4 stored, path kept: %s" % roots)
states = lines(out, "STATE")
check([s[2] for s in states] == ["hidden", "visible"], "save closes, empty path keeps the panel: %s" % states)
texts = [t for t in lines(out, "TEXT") if t[0].endswith("ple_path")]
check(texts[:1] == [[texts[0][0], home]] if texts else False, "path field shows HOME: %s" % texts)
check(texts[-1:] == [[texts[-1][0], big]] if texts else False, "dialog answer in the field: %s" % texts)
check("Wrong volume size unit (GB, MB and KB only)" in statuses(out), "unit message: %s" % statuses(out))
check([f[0] for f in lines(out, "FOCUS")][-1:] == [(pages.scan + "_ple_max")],
      "focus on the maximum: %s" % lines(out, "FOCUS"))

# Music only: the scan and the listing filter of the next browser use the music extensions.
rc, out = page("waitfor:idle:60", "click:~ptb_advanced", "click:~pcb_image", "click:~pcb_video",
               "click:~ptb_o_save", "click:~ptb_scan", "waitfor:idle:60", "scan:info",
               "selall:~pvl_gb", "click:~ptb_add", "quit")
check(rc == 0, "music run: %d %s" % (rc, out))
# The extensions' order is the daemon list's, as the wire hands it over: only the set counts.
listing = lines(out, "LISTING")
check(len(listing) == 1 and sorted(listing[0][0].split("|")) == ["mp3", "wav"] and
      listing[0][1:] == ["0", "0"], "music listing filter: %s" % listing)
res = results(out)
check(len(res) == 1 and res[0][1] == [(data, "music", "D")] and "FILTER=1" in res[0][0],
      "music folder found: %s" % res)

# Stops. Close during a scan of the large tree: failed, nothing handed over. "ptb_scan" twice:
# the second press starts nothing, "Start scan" again after the end. A stop right after the
# start ends the scan as stopped.
big_env = {"KELNO_SCAN_MACHINE_ROOT": big}
rc, out = page("--hidden", "waitfor:idle:60", "watch:scan", "scan:start,close", "waitfor:idle:60",
               "statuslog:scan", "quit", env=big_env)
check(rc == 0, "close run: %d %s" % (rc, out))
scans = lines(out, "SCAN")
check(scans[2:] == [["started"], ["ended", "0", "0"]], "stopped by Close: %s" % scans)
check(len(results(out)) == 1, "only the first scan handed over: %s" % results(out))
# Every text the bar showed, as it showed it: the polled status lines may miss one.
check("Failed to scan local folders" in [f[-1] for f in lines(out, "STATUSLOG")],
      "failure shown: %s" % lines(out, "STATUSLOG"))

rc, out = page("waitfor:idle:60", "scan:press,press,press,info", "waitfor:idle:60", "scan:info",
               "quit", env=big_env)
check(rc == 0, "twice run: %d %s" % (rc, out))
check(lines(out, "SCAN")[2:] == [["started"], ["ended", "0", "0"]], "one scan, stopped: %s" % lines(out, "SCAN"))
check(lines(out, "BUTTON") == [["Stop running scan", "1"], ["Start scan", "0"]],
      "button text until the end: %s" % lines(out, "BUTTON"))

rc, out = page("waitfor:idle:60", "scan:start,stop", "waitfor:idle:60", "quit")
check(rc == 0 and lines(out, "SCAN")[2:] == [["started"], ["ended", "0", "0"]],
      "stop before the walk: %d %s" % (rc, lines(out, "SCAN")))

# The listing filter rewritten by a browser while the scan runs: the scan keeps its own.
rc, out = page("--hidden", "--criteria", "0:0:4:0", "--filter-at-start", "txt:0:0",
               "waitfor:idle:60", "quit")
check(rc == 0 and [sorted(r[1]) for r in results(out)] == [MAIN],
      "rows of the start-time filter: %d %s" % (rc, results(out)))

# Reply checks: no row, a refusal, a success without its list.
for vals, text in ((["none"], "Connection error"), (["i4:5", "s:No types"], "No types"),
                   (["i4:0", "s:x"], None)):
    sc.must("reply", "FILETYPE_LIST_ALL", *vals)
    before = len(requests("EXTTYPE_PER_CATEGORYID"))
    # The list's reply handled (the page idle after it), and the status it shows, if any.
    shown = ["waitfor:status:%s:60" % text] if text else []
    rc, out = page("waitfor:replies:1:60", "waitfor:idle:60", *shown, "quit")
    check(rc == 0 and lines(out, "SCAN") == [], "%s: no scan: %d %s" % (vals, rc, lines(out, "SCAN")))
    check(len(requests("EXTTYPE_PER_CATEGORYID")) == before, "%s: no extension request" % vals)
    # With a text, the run's waitfor:status has seen it on the status bar (the run fails
    # otherwise): the probe's STATUS line of it may come after the steps end.
    if not text:
        check(statuses(out) == [], "%s: nothing shown: %s" % (vals, statuses(out)))

sys.exit(verdict())
