"""The restore page (gui_probe page backup_backupmain_restore) against the stand-in group
daemon: the restore jobs of the current group in reply order with their status words and
start times, the empty list's sentence, the information panel and its progress figures, the
abort of a queued job and the refusal for a running one, malformed and stale replies, the
change of group and the page's ways out."""

import os
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
ALICE, BOB = "alice@example.org", "bob@example.org"
PAGE = pages.restore
START = "1236265620"
WHEN = "5 Mar 2009 3:07 pm"
EMPTY = ("You don't have any running restore in this group. You can only restore files backed "
         "up in this group")
sc = Scene()
gd_port = sc.start("group", GD)
sc.work_group(users=[(ALICE, 11, "secret"), (BOB, 12, "hunter2")],
              hosts=[(501, ALICE, "HOSTNAME=alicebox"), (502, BOB, "HOSTNAME=bobbox")],
              before=[(7, "NAME=Family", "MEMBERS=501")])
sc.must("storage", "add", 1, 9, 501, "PATH=/s1", "TOTALSPACE=1000")
sc.must("storage", "add", 2, 7, 501, "PATH=/s2", "TOTALSPACE=1000")
app = sc.app(501)
sc.must("host", "install", 501, app)
SESSION = ["--hostid", 501, "--userid", 11, "--groupid", 9,
           "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD), "--login", ALICE, "--password-stdin"]


def job(group, host, storage, name, **figures):
    tid = sc.must("task", "restore", group, host, storage, "NAME=" + name)[0]
    if figures:
        sc.must("task", "set", tid, *["%s=%s" % kv for kv in figures.items()])
    return tid


queued = job(9, 501, 1, "Été 2009", START_TIME=START)
running = job(9, 501, 1, "Docs", STATUS=3, START_TIME=START)
done = job(9, 501, 1, "Photos", STATUS=4, START_TIME=START, END_TIME=0)
job(9, 502, 1, "Bob's")  # another user's: never listed
job(7, 501, 2, "Family")


# The page runs as the desktop user beside the root service's layout where users can be switched.
USER = instdrive.desktop_user(app)


def page(*steps, lang="C.UTF-8"):
    """The page's steps; (exit status, output lines as fields, requests as (name, service, args))."""
    before = len(sc.admin("requests", "--users")[1])
    rc, lines = instdrive.page(sc.root, app, PAGE, *SESSION, *steps, stdin="secret\n",
                               extra={"LC_ALL": lang}, user=USER)
    if rc != 0:
        sys.stderr.write("exit %d: %s\n" % (rc, instdrive.page.stderr[-4000:]))
    reqs = [tuple(line.split("\t", 4)[1:3]) + tuple(line.split("\t", 4)[4:5] or [""])
            for line in sc.admin("requests", "--users")[1][before:]]
    reqs = [x for x in reqs if x[0] in ("JOB_LIST", "JOB_GETINFO_MORE", "DORV_RST_CANCEL")]
    return rc, [line.split("\t") for line in lines], reqs


def cells(out):
    """The rows printed by the rows steps, each as its column texts."""
    rows = []
    for f in out:
        if f[0] == "CELL":
            if f[2] == "0":
                rows.append([])
            rows[-1].append(f[3])
    return rows


def lines(out, tag):
    return [f[1:] for f in out if f[0] == tag]


def statuslog(out):
    return [f[2] for f in out if f[0] == "STATUSLOG"]


LOADED = "waitfor:rows:~pvl_cpnts:%d"

# ---- the list: reply order, status words, start times; the menu ---------------------------------
rc, out, reqs = page(LOADED % 3, "rows:~pvl_cpnts", "state", "menu:~pvl_cpnts", "quit")
check(rc == 0 and cells(out) == [["Été 2009", "Pending", WHEN], ["Docs", "Running", WHEN],
                                 ["Photos", "Done", WHEN]], "three jobs in reply order: %s" % out)
check(reqs == [("JOB_LIST", "serv_transmaster", "i4:2")], "one JOB_LIST (i4 2): %s" % reqs)
check(lines(out, "TITLE") == [["Existing restore job"]] and
      lines(out, "MENU")[0][1] == "Abort,Information", "title and menu: %s" % out)

# Replies made by hand: statuses outside 1-4, a start time that is not a number.
odd = os.path.join(sc.root, "odd.lst")
instdrive.write_list(odd, [{"JOBID": str(i), "JOBNAME": "j%d" % i, "STATUS": s, "START_TIME": t}
                           for i, (s, t) in enumerate([("0", START), ("5", START), ("-1", START),
                                                       ("2", "x"), ("abc", START)])])
sc.must("reply", "JOB_LIST", "i4:0", "l:@" + odd, "s:ok", "COUNT=1")
rc, out, reqs = page(LOADED % 5, "rows:~pvl_cpnts", "quit")
check([r[1:] for r in cells(out)] == [["Unknown", WHEN], ["Unknown", WHEN], ["Unknown", WHEN],
                                      ["Pending", "1 Jan 1970 12:00 am"], ["Unknown", WHEN]],
      "0, 5, -1 and a word are Unknown, a bad time reads 0: %s" % cells(out))

# The empty list's sentence stays once a list has come.
empty = os.path.join(sc.root, "empty.lst")
instdrive.write_list(empty, [])
sc.must("reply", "JOB_LIST", "i4:0", "l:@" + empty, "s:ok", "COUNT=1")
rc, out, reqs = page("emptytext:~pvl_cpnts", "waitfor:answered", "emptytext:~pvl_cpnts",
                     "menu:~pvl_cpnts", "key:~pvl_cpnts:Delete", "state",
                     "click:~ptb_refresh", LOADED % 3, "emptytext:~pvl_cpnts", "quit")
texts = [e[1] for e in lines(out, "EMPTY")]
check(rc == 0 and texts in (["Empty restoration list", EMPTY, EMPTY], [EMPTY, EMPTY, EMPTY]) and
      texts[-1] == EMPTY, "the empty list's sentence, kept: %s" % texts)
check(lines(out, "MENU")[0][1] == "-" and lines(out, "CENTRAL")[0][0].endswith("_pvl_cpnts") and
      lines(out, "MASK") == [["0"]], "no row: no menu, Delete does nothing: %s" % out)

# ---- reply checks -----------------------------------------------------------------------------
for shape, shown in [(["none"], "Connection error"),
                     (["i4:0", "s:a", "s:b", "s:c"], "Failed to retreive job list"),
                     (["i4:0", "s:no list"], "Failed to retreive job list"),
                     (["i4:5", "s:Group unavailable"], "Failed to retreive restoration job list")]:
    sc.must("reply", "JOB_LIST", *shape, "COUNT=1")
    rc, out, reqs = page("waitfor:status:" + shown, "waitfor:answered", LOADED % 0, "quit")
    check(rc == 0, "JOB_LIST %s: %s, the view empty: %s" % (shape, shown, out))

# Two Refresh clicks while the opening's JOB_LIST is held, and a change of group: only the
# last request's reply fills the view (the replies of the replaced ones, held, carry one row
# of their own). The page's requests go out one at a time: the view is read once the replaced
# ones are answered and while the last one, held as well, is still awaited.
stale = os.path.join(sc.root, "stale.lst")
instdrive.write_list(stale, [{"JOBID": "99", "JOBNAME": "stale", "STATUS": "1",
                              "START_TIME": START}])
for trigger in (["click:~ptb_refresh", "click:~ptb_refresh"], ["send:%s:10002" % PAGE]):
    sc.must("delay", "JOB_LIST", 1000, "COUNT=%d" % (1 + len(trigger)))
    sc.must("reply", "JOB_LIST", "i4:0", "l:@" + stale, "s:ok", "COUNT=%d" % len(trigger))
    rc, out, reqs = page(*trigger, "waitfor:replies:%d" % len(trigger), "rows:~pvl_cpnts",
                         LOADED % 3, "waitfor:answered", "rows:~pvl_cpnts", "quit")
    check(rc == 0 and [r[0] for r in cells(out)] == ["Été 2009", "Docs", "Photos"] and
          len(reqs) == 1 + len(trigger), "%s: the late replies refused: %s" % (trigger, out))

# A real change of group: the new group's jobs. Group 7 has a daemon of its own (each group's
# daemon is at its own address; sessions are kept per address).
GD7 = 3008
gd7_port = sc.start("group", GD7)
with open(os.path.join(app, "security", "groupid.7"), "w") as f:
    f.write("GRPDAEMON_HOSTNAME=127.0.0.1\nGRPDAEMON_PORT=%d\nGRPDAEMON_HOSTID=%d\n" % (gd7_port, GD7))
rc, out, reqs = page(LOADED % 3, "pick:~pco_default:0", "waittext:~pco_default:Family",
                     LOADED % 1, "rows:~pvl_cpnts", "quit")
check(rc == 0 and [r[0] for r in cells(out)][-1:] == ["Family"] and len(cells(out)) == 1,
      "group 7's job after the change: %s" % out)

# ---- information --------------------------------------------------------------------------------
INFO = [
    ({"TOTALFILE": 3, "DONEFILE": 1}, "~pl_i_files", "1 / 3", "~ppr_files", "33%"),
    ({"TOTALFILE": 0, "DONEFILE": 0}, "~pl_i_files", "0 / 0", "~ppr_files", "100%"),
    ({"TOTALFILE": 30000000, "DONEFILE": 20000000}, "~pl_i_files", "20000000 / 30000000",
     "~ppr_files", "66%"),
    ({"TOTALVOLUME": 4096, "DONEVOLUME": 0}, "~pl_i_volume", " 0 / 4 Ko", "~ppr_volume", "0%"),
    ({"TOTALVOLUME": 4096, "DONEVOLUME": 1536}, "~pl_i_volume", "1 Ko / 4 Ko", "~ppr_volume",
     "37%"),
]
for figures, label, text, bar, percent in INFO:
    sc.must("task", "set", done, *["%s=%s" % kv for kv in figures.items()])
    rc, out, reqs = page(LOADED % 3, "dclick:~pvl_cpnts:2",
                         "waitfor:status:You have correctly loaded the restoration info",
                         "waittext:%s:%s" % (label, text), "waittext:%s:%s" % (bar, percent),
                         "waittext:~pl_i_completed:n/a", "waittext:~pl_i_name:Photos",
                         "waittext:~pl_i_status:Done", "quit")
    check(rc == 0 and reqs[1:] == [("JOB_GETINFO_MORE", "serv_transmaster", "u4:" + done)],
          "%s: %s %s, %s (%s)" % (figures, text, percent, reqs, out[-3:]))

# A pending job has counted nothing: both bars empty, never full ("100 %  0 / 0").
rc, out, reqs = page(LOADED % 3, "dclick:~pvl_cpnts:0",
                     "waitfor:status:You have correctly loaded the restoration info",
                     "waittext:~pl_i_status:Pending", "waittext:~pl_i_files:0 / 0",
                     "waittext:~ppr_files:0%", "waittext:~ppr_volume:0%", "quit")
check(rc == 0, "a pending job's bars read 0 %%: %s" % out[-3:])

# One unit system on every window: the volume and the server's speed ("1 Ko/s" from 1536 bytes
# in one second) in the fixed units Ko, Mo, Go, English and French alike.
sc.must("task", "set", done, "TOTALVOLUME=4096", "DONEVOLUME=1536", "START_TIME=" + START,
        "END_TIME=%d" % (int(START) + 1))
for lang, volume, speed in (("C.UTF-8", "1 Ko / 4 Ko", "1 Ko/s"),
                            ("fr_FR.UTF-8", "1 Ko / 4 Ko", "1 Ko/s")):
    rc, out, reqs = page(LOADED % 3, "dclick:~pvl_cpnts:2", "waittext:~pl_i_name:Photos",
                         "waittext:~pl_i_volume:" + volume, "waittext:~pl_i_speed:" + speed,
                         "quit", lang=lang)
    check(rc == 0, "%s: %s and %s (%s)" % (lang, volume, speed, out[-3:]))
sc.must("task", "set", done, "END_TIME=0")

# "Information" in the menu; Close goes back to the list.
rc, out, reqs = page(LOADED % 3, "select:~pvl_cpnts:1", "action:~pac_info",
                     "waittext:~pl_i_name:Docs", "state", "click:~ptb_i_close", "state", "quit")
centrals = [c[0].rsplit("_", 2)[-2:] for c in lines(out, "CENTRAL")]
check(rc == 0 and reqs[1:] == [("JOB_GETINFO_MORE", "serv_transmaster", "u4:" + running)] and
      centrals == [["pp", "info"], ["pvl", "cpnts"]] and lines(out, "BAR")[0][0].endswith(
          "_ptb_i_close"), "Information, then Close: %s" % out)
sc.must("reply", "JOB_GETINFO_MORE", "i4:0", "s:no list", "COUNT=1")
rc, out, reqs = page(LOADED % 3, "dclick:~pvl_cpnts:0",
                     "waitfor:status:Failed to retrieve restoration info", "state", "quit")
check(rc == 0 and lines(out, "CENTRAL")[0][0].endswith("_pvl_cpnts"),
      "a job information without a list: refused, the list stays: %s" % out)

# The panel of a running job follows the job: its figures change while it is shown.
sc.must("task", "set", running, "TOTALFILE=10", "DONEFILE=4")
proc = subprocess.Popen([instdrive.GUI_PROBE, "page", PAGE, "--app", app, *map(str, SESSION),
                         LOADED % 3, "select:~pvl_cpnts:1", "action:~pac_info",
                         "waittext:~pl_i_files:4 / 10", "state:~pl_i_files",
                         "waittext:~pl_i_files:8 / 10:20000", "waittext:~ppr_files:80%", "quit"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                        text=True, env=instdrive.environment(app, {"LC_ALL": "C.UTF-8"}),
                        cwd=sc.root)
proc.stdin.write("secret\n")
proc.stdin.close()
seen = []
for line in proc.stdout:
    seen.append(line.rstrip("\n"))
    if line.startswith("STATE\t"):
        # The first figures are shown: the job moves on.
        sc.must("task", "set", running, "DONEFILE=8")
    if line.startswith("DONE") or line.startswith("FAIL"):
        break
seen += proc.stdout.read().splitlines()
proc.wait(timeout=60)
check(proc.returncode == 0 and "DONE" in seen, "the running job's progress is refreshed: %s" % seen[-4:])

# ---- abort ----------------------------------------------------------------------------------------
grab = os.path.join(instdrive.writable(sc.root, USER), "remove.png")
rc, out, reqs = page(LOADED % 3, "select:~pvl_cpnts:1", "action:~pac_remove",
                     "click:~ptb_r_save", "waitfor:status:Canceling restoration job failed",
                     "waitfor:answered", "quit")
check(rc == 0 and [r[0] for r in reqs] == ["JOB_LIST", "DORV_RST_CANCEL", "JOB_LIST"] and
      reqs[1] == ("DORV_RST_CANCEL", "serv_rstmaster", "u4:" + running),
      "a running job is not aborted, nothing else sent: %s" % reqs)

sc.must("reply", "DORV_RST_CANCEL", "i4:0", "i4:1", "i4:2", "i4:3", "COUNT=1")
rc, out, reqs = page(LOADED % 3, "watch:backup", "select:~pvl_cpnts:0", "action:~pac_remove",
                     "click:~ptb_r_save", "waitfor:answered", "statuslog:backup", "quit")
check(rc == 0 and [r[0] for r in reqs] == ["JOB_LIST", "DORV_RST_CANCEL", "JOB_LIST"] and
      not [t for t in statuslog(out) if "cancel" in t.lower()],
      "a malformed abort reply shows nothing: %s" % out)

rc, out, reqs = page(LOADED % 3, "select:~pvl_cpnts:0", "key:~pvl_cpnts:Delete", "state",
                     "grab:backup:" + grab, "click:~ptb_r_cancel", "state", "quit")
bars = [[n.rsplit("_", 1)[-1] for n in b[0].split(",")] for b in lines(out, "BAR")]
check(rc == 0 and lines(out, "TITLE") == [["Remove the job 'Été 2009'"],
                                          ["Existing restore job"]] and
      lines(out, "MASK") == [["1"], ["0"]] and lines(out, "TOOLBAR") == [["0"], ["1"]] and
      bars == [["cancel", "save"], ["-"]],
      "the remove panel: title, mask, tool bar; Cancel undoes them: %s" % out)
check(lines(out, "SHOT") and os.path.getsize(grab) > 0, "the masked window grabbed")

rc, out, reqs = page(LOADED % 3, "select:~pvl_cpnts:0", "action:~pac_remove",
                     "click:~ptb_r_save",
                     "waitfor:status:You have correctly canceled the restoration job",
                     "waitfor:answered", LOADED % 3, "rows:~pvl_cpnts", "quit")
check(rc == 0 and [r[0] for r in reqs] == ["JOB_LIST", "DORV_RST_CANCEL", "JOB_LIST",
                                            "JOB_LIST"] and
      reqs[1] == ("DORV_RST_CANCEL", "serv_rstmaster", "u4:" + queued),
      "abort: DORV_RST_CANCEL then JOB_LIST, and one more after the reply: %s" % reqs)
check(cells(out) and cells(out)[0][:2] == ["Été 2009", "Unknown"],
      "the aborted job shown cancelled: %s" % cells(out))
shown = dict(line.split("=", 1) for line in sc.must("task", "show", queued) if "=" in line)
check(shown.get("STATE") == "cancelled", "the task withdrawn: %s" % shown)

# ---- ways out -------------------------------------------------------------------------------------
rc, out, reqs = page("open:" + PAGE, LOADED % 3, "click:~plb_bt1",
                     ("waitpage:" + pages.browse),
                     "open:" + PAGE, "click:~sharing", ("waitpage:" + pages.subscription),
                     "open:" + PAGE, "click:~profil", ("waitpage:" + pages.account),
                     "open:" + PAGE, "click:~ptb_new", ("waitpage:" + pages.newrst),
                     "quit")
check(rc == 0, "the tab, the services and New restore open their pages: %s" % out)
sys.exit(verdict())
