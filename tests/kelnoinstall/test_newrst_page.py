"""The new-restore wizard (gui_probe page backup_backupmain_newrst) against the stand-in group
daemon: selections handed over as the restore browser hands them (completed, inserted on top,
refused whole for a row without a time), Remove, the versions of a file (DORV_NAV_FILEID) and
the choice of one, the choices of step 2 and what DORV_RST_START carries, the start's refusal
and success, and the ways out to the restore page."""

import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene, props  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
ALICE = "alice@example.org"
PAGE = pages.newrst
WHEN = "5 Mar 2009 3:07 pm"
sc = Scene()
gd_port = sc.start("group", GD)
sc.work_group(users=[(ALICE, 11, "secret")], hosts=[(501, ALICE, "HOSTNAME=alicebox")])
sc.must("storage", "add", 1, 9, 501, "PATH=/s1", "TOTALSPACE=1000")
app = sc.app(501)
sc.must("host", "install", 501, app)
SESSION = ["--hostid", 501, "--userid", 11, "--groupid", 9,
           "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD), "--login", ALICE, "--password-stdin"]
HOME = os.path.join(sc.root, "home")
os.makedirs(HOME)
ENV = {"LC_ALL": "C.UTF-8", "HOME": HOME, "XDG_CONFIG_HOME": os.path.join(sc.root, "xdg")}

DOCS = "/home/alice/docs"
sc.must("index", "add", 501, DOCS, 2, 0, 1236265000)
A_ID = sc.must("index", "add", 501, DOCS + "/a.txt", 1, 2048, 1236265620, "VERSIONS=3")[0]
sc.must("index", "add", 501, DOCS + "/pics", 2, 0, 1236265000)


def index_row(name, folder, **extra):
    """A row of the backup-index browser as it hands it over (reply and display properties)."""
    row = {"DIRNAME": DOCS if name != "docs" else "/home/alice", "FILENAME": name,
           "CPNTTYPE": "2" if folder else "3", "HOSTID": "501",
           "CPNT_DIR": DOCS if name != "docs" else "/home/alice", "CPNT_NAME": name,
           "CPNT_DISP": name, "CPNT_TYPE": "D" if folder else "F"}
    row.update(extra)
    return {k: v for k, v in row.items() if v is not None}


def selection(name, rows):
    path = os.path.join(sc.root, name + ".lst")
    instdrive.write_list(path, rows)
    return "handover:" + path


FILE_A = selection("a", [index_row("a.txt", False, MODTIME="1236265620", FILEID=A_ID,
                                   NBVERSION="3", FILESIZE="2048")])
# A folder beside the file; the file's own folder, which holds it.
FOLDER = selection("pics", [index_row("pics", True, MODTIME="1236265000", NBVERSION="1")])
NESTED = selection("docs", [index_row("docs", True, MODTIME="1236265000", NBVERSION="1")])
# A root of the browser (no MODTIME) beside a file: the selection is refused whole.
WITH_ROOT = selection("root", [index_row("a.txt", False, MODTIME="1236265620"),
                               {"DIRNAME": "/", "CPNT_DIR": "/", "CPNT_NAME": "/",
                                "CPNT_DISP": "My machine", "CPNT_TYPE": "D"}])
EMPTY = selection("empty", [])
# Given by its name and without HOSTID; a name that is markup.
NAMED = selection("named", [{"CPNTNAME": "/tmp/<b>x</b>", "CPNTTYPE": "3", "MODTIME": "0"}])
# A file whose FILEID is not the daemon's.
OTHER_ID = selection("other", [index_row("a.txt", False, MODTIME="1236265620", FILEID="999")])


def page(*steps, stdin="secret\n"):
    """The page's steps; (exit status, output lines as fields, requests as (name, args))."""
    before = len(sc.admin("requests", "--users")[1])
    env = instdrive.environment(app, ENV)
    r = subprocess.run([instdrive.GUI_PROBE, "page", PAGE, "--app", app, *map(str, SESSION),
                        *steps], input=stdin, capture_output=True, text=True, env=env,
                       timeout=180, cwd=sc.root)
    if r.returncode != 0:
        sys.stderr.write("exit %d: %s\n%s\n" % (r.returncode, r.stdout[-3000:], r.stderr[-3000:]))
    reqs = []
    for line in sc.admin("requests", "--users")[1][before:]:
        f = line.split("\t", 4)
        if f[1] in ("DORV_NAV_FILEID", "DORV_RST_START"):
            reqs.append((f[1], f[4] if len(f) > 4 else ""))
    return r.returncode, [line.split("\t") for line in r.stdout.splitlines()], reqs


def lines(out, tag):
    return [f[1:] for f in out if f[0] == tag]


def cells(out):
    rows = []
    for f in out:
        if f[0] == "CELL":
            if f[2] == "0":
                rows.append([])
            rows[-1].append(f[3])
    return rows


def row_props(out, view="_pvl_cpnts"):
    """The rows printed by the last props step on the view (a name's end), one dict each."""
    rows, mine = {}, False
    for f in out:
        if f[0] == "PROPS":
            mine = f[1].endswith(view)
            if mine:
                rows = {}
        elif f[0] == "PROP" and mine:
            rows.setdefault(int(f[1]), {})[f[2]] = f[3] if len(f) > 3 else ""
    return [rows[k] for k in sorted(rows)]


def short(name):
    """A full name without the page's path and the frames of panel 2 and the version panel."""
    name = name.split("_newrst_")[-1]
    for frame in ("pdf_n_new_", "pdf_v_version_"):
        if name.startswith(frame):
            name = name[len(frame):]
    return name


def states(out):
    """Per state step: title, central widget, bar buttons, tool bar, mask, and the enabled,
    checked and text maps of the shown buttons and fields (short names)."""
    result, cur = [], None
    for f in out:
        if f[0] == "TITLE":
            cur = {"title": f[1], "enabled": {}, "text": {}, "checked": {}}
            result.append(cur)
        elif cur is None:
            continue
        elif f[0] == "CENTRAL":
            cur["central"] = short(f[1])
        elif f[0] == "BAR":
            cur["bar"] = [short(n) for n in f[1].split(",")]
        elif f[0] in ("TOOLBAR", "MASK"):
            cur[f[0].lower()] = f[1]
        elif f[0] in ("ENABLED", "TEXT", "CHECKED"):
            cur[f[0].lower()][short(f[1])] = f[2] if len(f) > 2 else ""
    return result


def statuslog(out):
    return [f[2] for f in out if f[0] == "STATUSLOG"]


ROWS = "waitfor:rows:~pvl_cpnts:%d"

# ---- panel 1: hand-overs, their completion and order, a refused one, Remove -------------------
rc, out, reqs = page("waitpage:" + PAGE, "state", "state:~ptb_save", "emptytext:~pvl_cpnts", FILE_A, ROWS % 1, FOLDER, ROWS % 2,
                     WITH_ROOT, NAMED, ROWS % 3, "rows:~pvl_cpnts", "props:~pvl_cpnts", "state",
                     "menu:~pvl_cpnts", "quit")
st = states(out)
check(rc == 0 and st[0]["title"] == "Restore creation wizard 1/2" and
      st[0]["central"] == "pvl_cpnts" and st[0]["bar"] == ["ptb_cancel", "ptb_save"] and
      st[0]["toolbar"] == "1" and st[0]["mask"] == "1" and
      lines(out, "STATE")[0][1] == "disabled" and st[1]["text"].get("ptb_save") == "Next >",
      "an opening: panel 1, Next > disabled: %s" % st[:1])
check(lines(out, "EMPTY")[0][1] ==
      "Select items to restore with 'Add files or folders to restore' button above.",
      "the empty list's sentence: %s" % lines(out, "EMPTY"))
check(cells(out) == [["/tmp/<b>x</b>", "", "1 Jan 1970 12:00 am"],
                     ["/home/alice/docs/pics", "1", "5 Mar 2009 2:56 pm"],
                     ["/home/alice/docs/a.txt", "3", WHEN]],
      "each selection on top, the name as it is, the root's selection refused: %s" % cells(out))
rp = row_props(out)
ids = [int(r.get("GUI_ID", "-1")) for r in rp]
check(len(rp) == 3 and ids[0] > ids[1] > ids[2] >= 0 and rp[0]["HOSTID"] == "501" and
      rp[2]["CPNTNAME"] == "/home/alice/docs/a.txt" and rp[2]["MODTIME_STR"] == WHEN and
      rp[2]["FILEID"] == A_ID, "CPNTNAME from folder and name, GUI_ID, HOSTID, MODTIME_STR: %s" % rp)
check(st[1]["enabled"].get("ptb_save") == "1" and lines(out, "MENU")[0][1] == "Remove,Version",
      "after a selection Next > is enabled; the menu: %s" % out[-6:])

# A folder and a file under it are never both restored: the second one handed is refused, and
# the user is told why.
rc, out, reqs = page(FILE_A, ROWS % 1, NESTED,
                     "waitfor:status:/home/alice/docs/a.txt is already in the list: remove it "
                     "first to restore the folder /home/alice/docs", ROWS % 1, "rows:~pvl_cpnts",
                     "quit")
check(rc == 0 and [c[0] for c in cells(out)] == ["/home/alice/docs/a.txt"],
      "the folder holding a listed file refused: %s" % out[-4:])

rc, out, reqs = page(EMPTY, FILE_A, ROWS % 1, "state", "select:~pvl_cpnts:0",
                     "action:~pac_remove", ROWS % 0, "state", "menu:~pvl_cpnts", "quit")
st = states(out)
check(rc == 0 and st[0]["enabled"].get("ptb_save") == "1" and
      st[1]["enabled"].get("ptb_save") == "1" and lines(out, "MENU")[0][1] == "-",
      "Remove empties the list, Next > stays enabled, no menu without a row: %s" % st)

# A change of group empties the list of the old group's components.
rc, out, reqs = page(FILE_A, ROWS % 1, "send:%s:10002" % PAGE, ROWS % 0, "state", "quit")
check(rc == 0 and states(out)[0]["enabled"].get("ptb_save") == "0",
      "10002: the list emptied, panel 1 reset: %s" % out[-8:])

# The restore browser itself: opened once (50 pixels right of and below the wizard), a file
# ticked under "My account" arrives on top, and once only when its box is unticked and ticked
# again; leaving the wizard hides the browser.
sc.must("index", "add", 501, HOME + "/docs", 2, 0, 1236265000)
sc.must("index", "add", 501, HOME + "/docs/a.txt", 1, 2048, 1236265620)
GB = (pages.restore_browser + "_pgb_browser")
rc, out, reqs = page(FILE_A, ROWS % 1, "click:~ptb_browse", ("waitpage:" + pages.restore_browser),
                     "view:%s:list" % GB, "dclick:%s_pvl_gb:2" % GB,
                     "waitfor:rows:%s_pvl_gb:1" % GB, "dclick:%s_pvl_gb:0" % GB,
                     "waitfor:rows:%s_pvl_gb:1" % GB, "check:%s:2.0.0" % GB, ROWS % 2,
                     "check:%s:2.0.0" % GB, "check:%s:2.0.0" % GB, "click:~ptb_browse", ("waitpage:" + pages.restore_browser),
                     "rows:~pvl_cpnts", "props:~pvl_cpnts", "click:~ptb_cancel",
                     ("waitpage:" + pages.restore), "waitfor:hidden:restore", "quit")
rp = row_props(out)
check(rc == 0 and cells(out)[0] == [HOME + "/docs/a.txt", "1", WHEN] and
      rp and rp[0].get("GUI_ID") and int(rp[0]["GUI_ID"]) > int(rp[1]["GUI_ID"]),
      "a ticked file on top with CPNTNAME, GUI_ID and MODTIME_STR: %s" % cells(out))
check(len(cells(out)) == 2, "unticked and ticked again: the file is listed once: %s" % cells(out))
wins = {}
for f in out:
    if f[0] == "WINDOW" and f[4] == "1":
        wins.setdefault(f[1], []).append((int(f[2]), int(f[3])))
check("restore" in wins and "backup" in wins and
      wins["restore"][-1] == (wins["backup"][-1][0] + 50, wins["backup"][-1][1] + 50) and
      any(f[0] == "WINDOW" and f[1] == "restore" and f[4] == "0" for f in out),
      "the browser beside the wizard, hidden when the wizard is left: %s" % wins)

# ---- versions -------------------------------------------------------------------------------
rc, out, reqs = page(FILE_A, FOLDER, ROWS % 2, "select:~pvl_cpnts:0", "action:~pac_version",
                     "waitfor:answered", "waitfor:idle", "state",
                     "select:~pvl_cpnts:1", "action:~pac_version",
                     "waitfor:status:You have correctly loaded file versions", "state",
                     "waittext:~pl_v_name:/home/alice/docs/a.txt", "waittext:~pl_v_nb:3",
                     "waittext:~pl_v_last:" + WHEN,
                     "rows:~pvl_v_version", "props:~pvl_v_version", "select:~pvl_v_version:0",
                     "click:~ptb_v_dave", "state", "props:~pvl_cpnts", "rows:~pvl_cpnts", "quit")
st = states(out)
check(rc == 0 and [r[0] for r in reqs] == ["DORV_NAV_FILEID"] and
      reqs[0][1] == "u4:9\tu4:11\tu4:501\ts:/home/alice/docs/a.txt",
      "Version: nothing for a folder, DORV_NAV_FILEID (ids, CPNTNAME) for a file: %s" % reqs)
check(st[0]["central"] == "pvl_cpnts" and st[1]["central"] == "pp_version" and
      st[1]["bar"] == ["ptb_v_cancel", "ptb_v_dave"] and st[1]["toolbar"] == "0",
      "the version panel and its labels: %s" % st[:2])
versions = row_props(out, "_pvl_v_version")
check([c for c in cells(out) if c[0] == "2 Ko"] ==
      [["2 Ko", "5 Mar 2009 3:05 pm"], ["2 Ko", "5 Mar 2009 3:06 pm"], ["2 Ko", WHEN]],
      "three versions with size and time: %s" % cells(out))
chosen = row_props(out)
check(st[2]["central"] == "pvl_cpnts" and len(versions) == 3 and chosen and
      chosen[-1].get("BID") == versions[0]["BACKUPID"] and
      chosen[-1].get("MODTIME") == "1236265500" and
      chosen[-1].get("MODTIME_STR") == "5 Mar 2009 3:05 pm" and
      cells(out)[-1] == ["/home/alice/docs/a.txt", "3", "5 Mar 2009 3:05 pm"],
      "Save: BID, MODTIME and MODTIME_STR of the chosen version, back to panel 1: %s" % chosen)

# A component whose FILEID is not the list's keeps its version; a reply without a list and a
# refusal show the failure and keep panel 1.
sc.must("reply", "DORV_NAV_FILEID", "i4:0", "s:no list", "COUNT=1")
sc.must("reply", "DORV_NAV_FILEID", "i4:5", "s:Unknown file", "COUNT=1")
rc, out, reqs = page(OTHER_ID, ROWS % 1, "watch:backup", "action:~pac_version",
                     "waitfor:status:Failed to retrieve file versions", "waitfor:idle",
                     "action:~pac_version", "waitfor:idle", "waitfor:answered", "state",
                     "action:~pac_version", "waitfor:status:You have correctly loaded file versions",
                     "click:~ptb_v_dave", "state", "props:~pvl_cpnts", "statuslog:backup", "quit")
st = states(out)
rp = row_props(out)
check(rc == 0 and len(reqs) == 3 and st[0]["central"] == "pvl_cpnts" and
      statuslog(out).count("Failed to retrieve file versions") == 2,
      "(0, text) and a refusal: Failed to retrieve file versions: %s" % statuslog(out))
check(st[1]["central"] == "pvl_cpnts" and rp and "BID" not in rp[0] and
      rp[0]["MODTIME"] == "1236265620", "a FILEID mismatch changes nothing: %s" % rp)

# ---- step 2 ---------------------------------------------------------------------------------
target = os.path.join(sc.root, "r")
os.makedirs(target)
rc, out, reqs = page(FILE_A, ROWS % 1, "click:~ptb_save", "state",
                     "click:~prb_n_yes", "state", "dialog:" + target, "click:~ppb_n_browse",
                     "waittext:~ple_n_path:" + target, "click:~ptb_n_cancel", "state",
                     "click:~ptb_save", "state", "quit")
st = states(out)
check(rc == 0 and st[0]["title"] == "Restore creation wizard 2/2" and
      st[0]["central"] == "pp_new" and st[0]["bar"] == ["ptb_n_cancel", "ptb_n_start"] and
      st[0]["toolbar"] == "0" and st[0]["text"].get("ple_n_name", "").startswith("Restore ") and
      st[0]["checked"].get("prb_n_no") == "1" and st[0]["enabled"].get("ple_n_path") == "0" and
      st[0]["enabled"].get("ppb_n_browse") == "0", "step 2's opening: %s" % st[:1])
check(st[1]["enabled"].get("ple_n_path") == "1" and st[1]["enabled"].get("ppb_n_browse") == "1",
      "the following folder: path and Browse enabled: %s" % st[1:2])
check(st[2]["central"] == "pvl_cpnts" and st[2]["title"] == "Restore creation wizard 2/2" and
      st[2]["enabled"].get("ptb_save") == "1" and st[3]["checked"].get("prb_n_no") == "1" and
      st[3]["text"].get("ple_n_path") == target,
      "Cancel: panel 1 as it was; Next again: original path, the folder kept: %s" % st[2:])

# Redirect paths refused before anything is sent: none, relative, too long, a file or a path
# under a file. (A folder not made yet is no refusal: the restore makes it.)
with open(os.path.join(sc.root, "a-file"), "w") as f:
    f.write("not a folder\n")
for typed, shown in [("", "Please provide a valid path or restore to the original path"),
                     ("r", "Please provide a valid path or restore to the original path"),
                     ("/" + "x" * 5000, "Please provide a valid path or restore to the original path"),
                     (os.path.join(sc.root, "a-file"), "Selected folder is invalid"),
                     (os.path.join(sc.root, "a-file", "under"), "Selected folder is invalid")]:
    fill = "call:~ple_n_path:" + ("set_text:" + typed if typed else "clear")
    rc, out, reqs = page(FILE_A, ROWS % 1, "click:~ptb_save", "click:~prb_n_yes", fill,
                         "click:~ptb_n_start",
                         "waitfor:status:" + shown, "state", "quit")
    st = states(out)
    check(rc == 0 and not reqs and st and st[0]["central"] == "pp_new" and
          st[0]["enabled"].get("ptb_n_start") == "1",
          "redirect %r: %s, nothing sent: %s" % (typed[:40], shown, reqs))


# ---- start ----------------------------------------------------------------------------------
def sent(reqs):
    """The component lists of the DORV_RST_START requests: (list properties, elements)."""
    out = []
    for name, args in reqs:
        if name == "DORV_RST_START":
            f = args.split("\t", 3)
            out.append((f[:3],) + tuple(props(f[3])) if len(f) == 4 else (f,))
    return out


# Refused: the list emptied, panel 1 whose button still reads "Next >"; the name and the
# redirect folder in slash form were sent, a folder not made yet as it was typed (the restore
# makes it).
sc.must("fail", "DORV_RST_START", 5)
rc, out, reqs = page(FILE_A, FOLDER, ROWS % 2, "click:~ptb_save",
                     "call:~ple_n_name:set_text:Été 2009", "click:~prb_n_yes",
                     "call:~ple_n_path:set_text:" + sc.root + "//r/not-yet/", "click:~ptb_n_start",
                     "waitfor:status:Starting restore failure", "waitfor:idle", ROWS % 0,
                     "state", "quit")
st = states(out)
got = sent(reqs)
check(rc == 0 and len(got) == 1 and got[0][0] == ["u4:9", "u4:11", "u4:501"] and
      got[0][1].get("JOBNAME") == "Été 2009" and
      got[0][1].get("REDIR_PATH") == sc.root + "/r/not-yet/",
      "DORV_RST_START: ids, JOBNAME, REDIR_PATH in slash form: %s" % got)
elems = got[0][2] if got and len(got[0]) > 2 else []
check([e.get("CPNTNAME") for e in elems] == ["/home/alice/docs/pics", "/home/alice/docs/a.txt"] and
      all(e.get("GUI_ID") and e.get("HOSTID") == "501" and e.get("MODTIME_STR") for e in elems),
      "the components in the order shown, with their properties: %s" % elems)
check(st and st[0]["central"] == "pvl_cpnts" and st[0]["title"] == "Restore creation wizard 1/2" and
      st[0]["text"].get("ptb_save") == "Next >" and st[0]["enabled"].get("ptb_save") == "0",
      "a refusal: panel 1, Next > disabled: %s" % st)

# Accepted: one request for two clicks, no JOBNAME for an empty name, no REDIR_PATH for the
# original paths; the done panel; Close leads to the restore page, where the job is pending.
sc.must("delay", "DORV_RST_START", 1500, "COUNT=1")
rc, out, reqs = page(FILE_A, ROWS % 1, "click:~ptb_save", "call:~ple_n_name:clear",
                     "click:~ptb_n_start", "click:~ptb_n_start", "state",
                     "waitfor:status:Restore started", "waitfor:idle", "state",
                     "click:~ptb_d_finish", ("waitpage:" + pages.restore),
                     ("waitfor:rows:" + pages.restore + "_pvl_cpnts:1"),
                     ("rows:" + pages.restore + "_pvl_cpnts"), "quit")
st = states(out)
got = sent(reqs)
check(rc == 0 and len(got) == 1 and "JOBNAME" not in got[0][1] and "REDIR_PATH" not in got[0][1],
      "one request, without JOBNAME and REDIR_PATH: %s" % got)
check(len(st) == 2 and st[0]["enabled"].get("ptb_n_start") == "0" and
      st[1]["central"] == "pp_done" and st[1]["bar"] == ["ptb_d_finish"] and
      st[1]["toolbar"] == "0", "Start disabled while awaited; the done panel: %s" % st)
check(cells(out) and cells(out)[-1][1] == "Pending", "the job pending on the restore page: %s"
      % cells(out))

sys.exit(verdict())
