"""`gui_probe page backup_backupmain_browse` against the group daemon of a stand-in scene: the
"My backup" page's shape and requests, the texts of its panes for scripted server answers, the
first use (empty backup: "Next >", the page locked, the scan window opened hidden over the
test machine tree of KELNO_SCAN_MACHINE_ROOT, its result added as rows, the page unlocked,
AUTOSCAN "0" kept in gui.inf beside the login's item, no scan at the next login), a change of
group while the backup's information is awaited, and the backup road: a folder ticked in the file
browser window and saved is backed up by the queued task (`standin drive task` over a
filewright of alice's host and a vaultwright of bob's storage 300) and the page then shows it
done, with the journal."""

import os
import sqlite3
import subprocess
import sys
import threading
import time

from kelnotest import check, verdict  # noqa: E402
from scene import STANDIN  # noqa: E402
from scenes import ALICE_HOST, BOB_HOST, GROUP, STORAGE, family_scene  # noqa: E402
import instdrive  # noqa: E402
import workerscene as ws  # noqa: E402
import pages  # noqa: E402

PAGE = pages.browse
GD = 3007
sc, gd_port, app, store = family_scene(GD)
gui_inf = os.path.join(app, "conf", "gui.inf")
instdrive.write_list(gui_inf, [{"USERINFO": "1", "LOGIN": "alice@example.org"}])

home = os.path.join(sc.root, "home")
photos = os.path.join(home, "photos")
os.makedirs(os.path.join(photos, "trip"))
for rel, size in (("a.jpg", 150000), ("trip/b.jpg", 200000), ("notes.txt", 300000),
                  ("small.jpg", 50)):
    with open(os.path.join(photos, rel), "wb") as f:
        f.write(os.urandom(size))
DONE_FILES, DONE_BYTES = 2, 350000


def page(*steps, env=None):
    rc, out = instdrive.page(sc.root, app, PAGE, "--hostid", ALICE_HOST, "--userid", 11,
                             "--groupid", GROUP, "--nbusers", 2,
                             "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD),
                             "--login", "alice@example.org", "--password-stdin", *steps,
                             stdin="secret\n", extra=dict({"HOME": home, "XDG_CONFIG_HOME": os.path.join(sc.root, "xdg")},
                                        **(env or {})))
    return rc, out


def lines(out, tag):
    return [line.split("\t")[1:] for line in out if line.startswith(tag + "\t")]


def texts(out):
    """TEXT lines by the widget's own name (the part after the page's path)."""
    return {f[0].rsplit(PAGE + "_", 1)[-1].lstrip("~"): f[1] for f in lines(out, "TEXT")
            if len(f) >= 2}


def request_args(name):
    return ["\t".join(r[3:]) for r in sc.requests(name)]


# ---- first use: an empty backup, the automatic scan allowed ------------------------------------
# The scan window scans the machine root, here a small tree: two folders of pictures above the
# backup's minimum size, one of texts (no multimedia type). Its extension list is held for a
# moment (the page's own request and the scan window's), so that the page is seen locked before
# the scan starts.
machine = os.path.join(sc.root, "machine")
SCANNED = sorted(os.path.join(machine, "data", d) for d in ("pics", "trip"))
for folder, ext, count in (("pics", "jpg", 6), ("trip", "png", 4), ("texts", "txt", 20)):
    os.makedirs(os.path.join(machine, "data", folder))
    for i in range(count):
        with open(os.path.join(machine, "data", folder, "f%02d.%s" % (i, ext)), "wb") as f:
            f.write(b"x" * 120000)
sc.must("delay", "EXTTYPE_PER_CATEGORYID", 1500, "COUNT=2")
rc, out = page("open", "waittext:~ptb_save:Next >:30000", "state", "state:~ptb_browse",
               "state:~ptb_scan", "waitfor:status:Scanning process complete !",
               "state:~ptb_browse", "rows:~pvl_cpnts", "isloading:~pvl_cpnts", "quit",
               env={"KELNO_SCAN_MACHINE_ROOT": machine})
check(rc == 0, "first use: %d %s" % (rc, out))
check(lines(out, "TITLE")[:1] == [["Configure my backups"]], "title: %s" % lines(out, "TITLE"))
check(["~ptb_browse", "disabled", "visible"] in lines(out, "STATE")[:2] and
      ["~ptb_scan", "enabled", "visible"] in lines(out, "STATE"),
      "locked, the scan button left: %s" % lines(out, "STATE"))
check(lines(out, "BAR")[:1] == [["-"]], "Save and Cancel hidden: %s" % lines(out, "BAR"))
shown = [w for w in lines(out, "WINDOW") if w[0] == "scan" and w[3] == "1"]
check(not shown and len(request_args("EXTTYPE_PER_CATEGORYID")) == 2 and
      any(l.startswith("USER\t%s\t" % PAGE) for l in out),
      "the scan window, hidden, asked its lists and handed its result over: %s" % shown)
check(lines(out, "STATE")[-1:] == [["~ptb_browse", "enabled", "visible"]],
      "unlocked after the scan: %s" % lines(out, "STATE"))
check(sorted(c[2] for c in lines(out, "CELL") if c[1] == "0") == SCANNED,
      "the scanned folders added as rows: %s" % lines(out, "CELL"))
check(lines(out, "LOADING") and lines(out, "LOADING")[-1][1] == "0",
      "the loading animation stopped: %s" % lines(out, "LOADING"))
check(any("u4:%d\tu4:%d\ts:internal_multimedia" % (ALICE_HOST, GROUP) in a
          for a in request_args("BKP_INT_GETINFO")), "BKP_INT_GETINFO: %s" %
      request_args("BKP_INT_GETINFO"))
check(request_args("FILETYPE_LIST_ALL") and "u1:4" in request_args("EXTTYPE_PER_CATEGORYID"),
      "file types and extensions asked for: %s" % request_args("EXTTYPE_PER_CATEGORYID"))
check("u4:11\tu4:%d\tu4:%d" % (GROUP, ALICE_HOST) in request_args("STORAGE_GROUP_GETINFO"),
      "STORAGE_GROUP_GETINFO: %s" % request_args("STORAGE_GROUP_GETINFO"))
check(request_args("BKP_JOURNAL_GETINFO"), "the journal asked for")
data = open(gui_inf, "rb").read()
check(b"PREFERENCES\x001\x00" in data and b"AUTOSCAN\x000\x00" in data and
      b"USERINFO\x001\x00" in data, "gui.inf: AUTOSCAN 0 beside USERINFO: %r" % data)

# The next login does not scan: "Save", unlocked, the panes filled.
rc, out = page("open", "waittext:~pl_mf_g_retention:3 months from the last backup:30000",
               "waittext:~pl_mf_s_volume_available:2 Go:30000", "waittext:~ptb_save:Save:2000",
               "state", "quit")
check(rc == 0, "second login: %d %s" % (rc, out))
shown = texts(out)
check(shown.get("ptb_save") == "Save" and shown.get("ptb_browse") == "Add files or folders",
      "no scan the second time: %s" % shown)
check([f[1] for f in lines(out, "ENABLED") if f[0].endswith("_ptb_browse")] == ["1"],
      "unlocked: %s" % lines(out, "ENABLED"))

# Options: a minimum above the maximum is refused with a message and nothing is sent.
sent_before = len(request_args("BKP_FULL_MODIFY"))
rc, out = page("open", "waittext:~pl_mf_g_retention:3 months from the last backup:30000",
               "waitfor:answered", "click:~ptb_advanced", "call:~ple_max:clear",
               "type:~ple_max:1 GB", "key:~ple_max:Tab", "call:~ple_min:clear",
               "type:~ple_min:2 GB", "key:~ple_min:Tab", "click:~ptb_o_save", "waitfor:answered",
               "status:backup", "state",
               "quit")
check(rc == 0 and any("File mininum size is bigger than maximum size !" in l for l in out),
      "minimum above maximum: %d %s" % (rc, [l for l in out if l.startswith(("STATUS", "FAIL"))]))
check(lines(out, "TITLE")[-1:] == [["Change backup options"]] and
      len(request_args("BKP_FULL_MODIFY")) == sent_before, "nothing sent, the panel stays")

# ---- the panes for scripted answers of BKP_INT_GETINFO -----------------------------------------
PANES = [
    # (list-level properties, label: text expected)
    ({"PERIODICITY": "H14:05D1,4", "RETENTION": "M3", "TOTALFILE": "0", "DONEFILE": "0"},
     {"pl_mf_g_frequency": "Monday, Thursday, 14h05", "pl_mf_g_retention":
      "3 months from the last backup", "pl_mf_g_files": "0", "ppr_mf_g_files": "0%"}),
    ({"PERIODICITY": "H09:30M15", "RETENTION": "D1W2", "TOTALVOLUME": "2147483648",
      "DONEVOLUME": "1073741824", "TOTALFILE": "4", "DONEFILE": "1"},
     {"pl_mf_g_frequency": "9h30", "pl_mf_g_retention": "1 day from the last backup",
      "pl_mf_g_volume": "2 Go", "pl_mf_g_volume_done": "1 Go", "pl_mf_g_files_done":
      "1  files", "ppr_mf_g_files": "25%"}),
    ({"RETENTION": "V5", "TOTALVOLUME": "1536"},
     {"pl_mf_g_retention": "n/a", "pl_mf_g_volume": "1 Ko", "pl_mf_g_files": "n/a",
      "pl_mf_g_volume_done": "n/a"}),
]
listfile = os.path.join(sc.root, "reply.lst")
for top, want in PANES:
    instdrive.write_list(listfile, [])
    with open(listfile, "rb") as f:
        body = f.read()
    props = b"".join(b"P" + k.encode() + b"\0" + v.encode() + b"\0" for k, v in
                     dict(top, ACTIONID="77", CATEGORYID="4").items())
    with open(listfile, "wb") as f:
        f.write(b"L" + props + body[1:])
    sc.must("reply", "BKP_INT_GETINFO", "i4:0", "l:@" + listfile, "s:ok")
    first = next(iter(want.items()))
    rc, out = page("open", "waittext:~%s:%s:30000" % first,
                   *["waittext:~%s:%s:5000" % kv for kv in want.items()], "quit")
    check(rc == 0, "pane texts of %s: %d %s" % (top, rc, [l for l in out if "FAIL" in l]))

# A group whose used space exceeds its total: 0 available, the bar full.
sc.must("reply", "STORAGE_GROUP_GETINFO", "i4:0", "l:@" + listfile, "s:ok")
instdrive.write_list(listfile, [])
with open(listfile, "wb") as f:
    f.write(b"LPGTOTALSPACE\x001048576\x00PGUSEDSPACE\x002097152\x00l")
rc, out = page("open", "waittext:~pl_mf_s_volume_used:2 Mo / 1 Mo:30000",
               "waittext:~pl_mf_s_volume_available:0 Ko:5000",
               "quit")
check(rc == 0, "used above total: %d %s" % (rc, [l for l in out if "FAIL" in l]))

# A change of group while the backup's information is awaited: the loading animation stops and
# the late answer (one folder) is refused: no row.
late = os.path.join(sc.root, "late.lst")
instdrive.write_list(late, [{"CPNTNAME": "/late/folder", "HOSTID": str(ALICE_HOST)}])
with open(late, "rb") as f:
    body = f.read()
with open(late, "wb") as f:
    f.write(b"LPRETENTION\x00Y2\x00PACTIONID\x0077\x00PCATEGORYID\x004\x00" + body[1:])
sc.must("delay", "BKP_INT_GETINFO", 1500, "COUNT=1")
sc.must("reply", "BKP_INT_GETINFO", "i4:0", "l:@" + late, "s:ok")
asked = len(request_args("BKP_INT_GETINFO"))
# The page's opening events, queued by "open", are handled before the next step; the held
# answer is awaited (waitfor:answered) before the rows are read.
rc, out = page("open", "waitpage:" + PAGE, "isloading:~pvl_cpnts", "send:%s:10002" % PAGE,
               "isloading:~pvl_cpnts", "waitfor:answered", "isloading:~pvl_cpnts",
               "rows:~pvl_cpnts", "quit")
check(rc == 0 and [f[1] for f in lines(out, "LOADING")] == ["1", "0", "0"],
      "the animation stops at the change of group: %d %s" % (rc, lines(out, "LOADING")))
check(len(request_args("BKP_INT_GETINFO")) == asked + 1 and not lines(out, "CELL"),
      "the late answer refused: %s" % lines(out, "CELL"))

# ---- the backup road ---------------------------------------------------------------------------
# The browser's roots: the machine, the users, the home folder (row 2); "photos" is its first
# entry. The browser opens once the page holds its file types and extensions; a folder opened
# is listed at once, and a tick reaches the page on an event posted before the next step runs.
BFB = (pages.backup_file_browser + "_pgb_browser_pvl_gb")
rc, out = page("open", "waittext:~pl_mf_g_retention:3 months from the last backup:30000",
               "waitfor:answered", "click:~ptb_browse", "waitfor:rows:%s:3" % BFB,
               "dclick:%s:2" % BFB, "check:%s:2.0" % BFB, "check:%s:2.0" % BFB,
               "check:%s:2.0" % BFB, "waitfor:rows:~pvl_cpnts:1:10", "rows:~pvl_cpnts", "state",
               "click:~ptb_save", "waitfor:answered", "waitfor:rows:~pvl_cpnts:1:30", "quit")
check(rc == 0, "selection run: %d %s" % (rc, out))
windows = [w for w in lines(out, "WINDOW") if w[0] == "bfb"]
backup = [w for w in lines(out, "WINDOW") if w[0] == "backup" and w[3] == "1"]
check(windows and backup and (int(windows[-1][1]), int(windows[-1][2])) ==
      (int(backup[-1][1]) + 50, int(backup[-1][2]) + 50), "bfb at +50,+50: %s" % windows)
cells = [l for l in lines(out, "CELL") if l[1] == "0"]
check(len(cells) == 1 and cells[0][2] == photos, "one row for the folder ticked twice: %s" % cells)
check([b[0].replace(PAGE + "_", "") for b in lines(out, "BAR")] == ["ptb_cancel,ptb_save"],
      "modified: %s" % lines(out, "BAR"))
saved = request_args("BKP_FULL_MODIFY")
check(saved and "CPNTNAME=" + photos in saved[-1] and "MAXSIZE=314572800" in saved[-1] and
      "FILTER=7" in saved[-1], "the selection sent: %s" % saved)

db = sqlite3.connect(sc.db)
row = db.execute("SELECT MAX(task) FROM backup_tasks").fetchone()
task = str(row[0]) if row and row[0] else "0"
db.close()
fw_host, sn_host = ws.Host(sc, ALICE_HOST), ws.Host(sc, BOB_HOST)
fw_host.conf("client")
with open(os.path.join(fw_host.sec, "client_key.pem"), "wb") as f:
    f.write(bytes(range(16)))
sn_host.storage_set(STORAGE, GROUP, 2147483648, 0, store)
sn = ws.Worker(sc, sn_host, "vaultwright", GROUP, 1)
fw = ws.Worker(sc, fw_host, "filewright", GROUP, 0, peer=sn)
r = subprocess.run([STANDIN, "drive", "task", task, "--port", str(fw.port), "--security",
                    os.path.join(sc.app(GD), "security"), "--hostid", str(GD), "--db", sc.db],
                   capture_output=True, text=True, timeout=120)
check(r.returncode == 0 and r.stdout.strip() == "task %s done" % task,
      "standin drive task: %s %s" % (r.stdout, r.stderr))
if r.returncode == 0:
    check(fw.finish() == 0 and sn.finish() == 0, "the workers end")

shot = os.path.join(sc.root, "pane.png")
rc, out = page("open", "waittext:~pl_mf_g_files_done:%d  files:30000" % DONE_FILES,
               "waittext:~ppr_mf_g_files:100%:5000", "pick:~plb_choice:2", "waitfor:answered",
               "pick:~plb_choice:0", "grab:backup:" + shot, "select:~pvl_cpnts:0", "menu:~pvl_cpnts",
               "rows:~pvl_j_msg", "quit")
check(rc == 0, "reopened: %d %s" % (rc, [l for l in out if "FAIL" in l]))
journal = [l[2] for l in lines(out, "CELL") if l[1] == "0"]
check(any(j.endswith("   Backup configuration saved") for j in journal) and
      any(("finished: %d of %d files" % (DONE_FILES, DONE_FILES)) in j for j in journal),
      "the journal pane: %s" % journal)
check([m[1] for m in lines(out, "MENU")] == ["View content,Remove"],
      "a folder's menu: %s" % lines(out, "MENU"))
check(os.path.exists(shot) and os.path.getsize(shot) > 0, "a grab of the page")
db = sqlite3.connect(sc.db)
used = db.execute("SELECT usedspace FROM storages WHERE id = ?", (STORAGE,)).fetchone()[0]
db.close()
check(used == DONE_BYTES, "storage %d's used space grew: %s" % (STORAGE, used))

# The stored folder removed with the Delete key: the save asks the daemon to drop it (REMOVE
# "1" with its CPNTPACKID); "Show content" opens "vfb"; another service's page hides the
# windows.
rc, out = page("open", "waitfor:rows:~pvl_cpnts:1:30", "waitfor:answered",
               "select:~pvl_cpnts:0", "action:~pac_show", ("waitpage:" + pages.backup_file_viewer + ":10000"),
               "click:~psb_info_sharing", "waitfor:hidden:vfb:10",
               "open", "waitfor:rows:~pvl_cpnts:1:30", "select:~pvl_cpnts:0",
               "key:~pvl_cpnts:Delete", "waitfor:rows:~pvl_cpnts:0:10", "click:~ptb_save",
               "waitfor:answered", "quit")
check(rc == 0, "removal run: %d %s" % (rc, [l for l in out if "FAIL" in l]))
vfb = [w for w in lines(out, "WINDOW") if w[0] == "vfb"]
check(vfb and vfb[0][3] == "1" and vfb[-1][3] == "0", "vfb shown, then hidden: %s" % vfb)
saved = request_args("BKP_FULL_MODIFY")
check(saved and "CPNTNAME=%s" % photos in saved[-1] and "REMOVE=1" in saved[-1] and
      "CPNTPACKID=" in saved[-1], "REMOVE 1 sent: %s" % saved[-1:])
rc, shown_lines, _ = sc.admin("backup", "show", ALICE_HOST, GROUP)
check(not [l for l in shown_lines if l.startswith("CPNT ")], "dropped: %s" % shown_lines)

# ---- a backup task that fails while the page is shown ------------------------------------------
# The folder is ticked and saved again (a task queued: "Waiting to start"); once the task is
# queued the folder goes away and the task is driven: it fails, and the open page says so with
# the reason the journal gives, the journal pane and the storage bar refreshed, without reopening.
def max_task():
    db = sqlite3.connect(sc.db)
    row = db.execute("SELECT MAX(id) FROM tasks").fetchone()
    db.close()
    return row[0] or 0


before_task = max_task()
failed_task = before_task + 1
gone = photos + ".away"
drive = {}


def fail_the_task():
    deadline = time.monotonic() + 60
    while max_task() == before_task and time.monotonic() < deadline:
        time.sleep(0.05)
    os.rename(photos, gone)
    sn = ws.Worker(sc, sn_host, "vaultwright", GROUP, 1)
    fw = ws.Worker(sc, fw_host, "filewright", GROUP, 0, peer=sn)
    drive["run"] = subprocess.run(
        [STANDIN, "drive", "task", str(failed_task), "--port", str(fw.port), "--security",
         os.path.join(sc.app(GD), "security"), "--hostid", str(GD), "--db", sc.db],
        capture_output=True, text=True, timeout=120)
    fw.finish()
    sn.finish()


worker = threading.Thread(target=fail_the_task)
worker.start()
REASON = "Failed: Can't back up %s; Backup task %d failed: 0 of 0 files, 0 bytes" % (photos, failed_task)
rc, out = page("open", "waittext:~pl_mf_g_retention:3 months from the last backup:30000",
               "waitfor:answered", "click:~ptb_browse", "waitfor:rows:%s:3" % BFB,
               "dclick:%s:2" % BFB, "check:%s:2.0" % BFB, "waitfor:rows:~pvl_cpnts:1:10",
               "click:~ptb_save", "waittext:~pl_mf_g_state:Waiting to start:30000",
               "waittext:~pl_mf_g_state:%s:60000" % REASON, "waitfor:answered",
               "pick:~plb_choice:2", "rows:~pvl_j_msg", "quit")
worker.join()
os.rename(gone, photos)
check(drive.get("run") and drive["run"].stdout.strip() == "task %d failed" % failed_task,
      "the task failed: %r" % ((drive["run"].stdout, drive["run"].stderr) if "run" in drive else None,))
check(rc == 0, "a failed task shown on the open page: %d %s" % (rc, [l for l in out if "FAIL" in l or "TEXT" in l][-6:]))
journal = [l[2] for l in lines(out, "CELL") if l[1] == "0"]
check(any(("Backup task %d failed" % failed_task) in j for j in journal),
      "the journal refreshed: %s" % journal)

sc.stop()
sys.exit(verdict())
