"""The user's backup and restore road through the backup window's own pages, against the
stand-in group daemon (`gui_probe page`, TZ=UTC, HOME a test folder): alice ticks a folder of
her home in the file browser of "My backup" and saves; the queued task backs it up on the road
of a task (both hosts' taskwrights run: alice's forks linkwright, the connectors hand the
sessions to her host's filewright and bob's vaultwright). She then opens
"Restore my data", "New restore", ticks the folder under "My account" in the restore browser,
goes on with "Next >", chooses to restore into a folder under R and starts; the restore task takes
the same road, the restore page's Refresh shows the job "Done" with every file, and the
copy under R (R followed by the folder's absolute path) is the folder byte for byte. Leaving the
wizard hides the restore browser.

The windows run as alice's desktop user (a member of the administering group, not root) beside
the root service; her home and R (beside it) are hers; the folder she types, two levels under
R, is not made yet: the restore makes it, and every file and folder the restore makes under R
is hers with the backup's modes."""

import os
import sqlite3
import subprocess
import sys

from kelnotest import check, verdict  # noqa: E402
from scenes import ALICE_HOST, BOB_HOST, GROUP, STORAGE  # noqa: E402
import desktopuser  # noqa: E402
import instdrive  # noqa: E402
from roadscene import RoadScene  # noqa: E402
import pages  # noqa: E402

BROWSE, RESTORE, NEWRST = pages.browse, pages.restore, pages.newrst
BFB = (pages.backup_file_browser + "_pgb_browser_pvl_gb")
RBROWSER = (pages.restore_browser + "_pgb_browser")
GD = 3007
YB_PROBE = os.path.join(os.environ["KELNO_BIN"], "yb_probe")


def family_road_scene():
    """alice@example.org (user 11, password "secret") on ALICE_HOST and bob@example.org (user
    12) on BOB_HOST, in GROUP "Family" (alice's host its default), with bob's STORAGE of 2 GB;
    both hosts installed with the real connectors and workers, their taskwrights running.
    (scene, the group daemon's port, alice's application folder)."""
    sc = RoadScene()
    sc.ports["main"] = sc.start("main", 900, "--lifetime", 900)
    sc.ports["group"] = sc.start("group", GD, "--lifetime", 900)
    sc.ports["rendezvous"] = sc.start("rendezvous", 902, "--pair-wait", sc.pair_wait,
                                      "--pair-delay", sc.pair_delay, "--lifetime", 900)
    sc.must("user", "add", "alice@example.org", "ID=11", stdin="secret\n")
    sc.must("user", "add", "bob@example.org", "ID=12", stdin="bobpw\n")
    sc.must("host", "add", ALICE_HOST, "USER=alice@example.org")
    sc.must("host", "add", BOB_HOST, "USER=bob@example.org")
    sc.must("group", "add", GROUP, "NAME=Family", "MEMBERS=%d,%d" % (ALICE_HOST, BOB_HOST),
            "DEFAULT=%d" % ALICE_HOST)
    sc.must("group", "users", GROUP, 11, 12)
    sc.must("storage", "add", STORAGE, GROUP, BOB_HOST, "PATH=" + os.path.join(sc.root, "store"),
            "TOTALSPACE=2147483648")
    for h in (ALICE_HOST, BOB_HOST):
        sc.install(h)
    for h in (BOB_HOST, ALICE_HOST):
        sc.start_tw(h)
    return sc, sc.ports["group"], sc.app(ALICE_HOST)


sc, gd_port, app = family_road_scene()
if not desktopuser.usable():
    print("skipped: needs root and setpriv")
    sys.exit(0)
desktopuser.lay_out(app)
USER = desktopuser.USER
# Not the first use: no automatic scan of the machine.
instdrive.write_list(os.path.join(app, "conf", "gui.inf"),
                     [{"USERINFO": "1", "LOGIN": "alice@example.org"},
                      {"PREFERENCES": "1", "AUTOSCAN": "0"}])

home = desktopuser.home(sc.root)
photos = os.path.join(home, "photos")
os.makedirs(os.path.join(photos, "trip"))
for rel, size, when in (("a.jpg", 150000, 1500000000), ("trip/b.jpg", 200000, 1500000100),
                        ("trip/c.jpg", 120000, 1500000200)):
    with open(os.path.join(photos, rel), "wb") as f:
        f.write(os.urandom(size))
    os.utime(os.path.join(photos, rel), (when, when))
FILES = 3
# Her own modes, which the restore gives back; everything hers.
for rel, mode in (("a.jpg", 0o640), ("trip/b.jpg", 0o600), ("trip/c.jpg", 0o644), ("trip", 0o750),
                  ("", 0o700)):
    os.chmod(os.path.join(photos, rel), mode)
for base, dirs, files in os.walk(photos):
    for name in [base] + [os.path.join(base, n) for n in dirs + files]:
        os.chown(name, USER, USER)
# Beside her home (whose one folder the browser shows): a folder of hers, and the folder typed
# in the wizard, two levels under it, not made yet: the restore makes it, hers as R is.
mine = os.path.join(sc.root, "R")
os.makedirs(mine)
os.chown(mine, USER, USER)
redirect = os.path.join(mine, "new", "deeper")


def page(path, *steps):
    """gui_probe page PATH with alice's session; (exit status, output lines)."""
    return instdrive.page(sc.root, app, path, "--hostid", ALICE_HOST, "--userid", 11,
                          "--groupid", GROUP, "--nbusers", 2,
                          "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD),
                          "--login", "alice@example.org", "--password-stdin", *steps,
                          stdin="secret\n", user=USER,
                          extra={"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")})


def lines(out, tag):
    return [line.split("\t")[1:] for line in out if line.startswith(tag + "\t")]


def failures(out):
    return [line for line in out if line.startswith("FAIL")]


def newest_task(kind):
    db = sqlite3.connect(sc.db)
    try:
        row = db.execute("SELECT MAX(id) FROM tasks WHERE kind = ?", (kind,)).fetchone()
    finally:
        db.close()
    return row[0] if row and row[0] else 0


def run_task(kind):
    task = newest_task(kind)
    check(task and sc.wait_state(task) == "done", "the %s task %d ends done on the road: %s"
          % (kind, task, sc.show(task) if task else None))


# ---- the backup road: "photos" ticked in the file browser, saved, backed up ---------------------
# The browser's roots: the machine, the users, the home folder (row 2); "photos" is its entry,
# the home folder's only one.
rc, out = page(BROWSE, "open", "waittext:~pl_mf_g_retention:3 months from the last backup:30000",
               "waitfor:answered", "click:~ptb_browse", "waitfor:rows:%s:3" % BFB,
               "dclick:%s:2" % BFB, "waitfor:rows:%s:1" % BFB, "check:%s:2.0" % BFB,
               "waitfor:rows:~pvl_cpnts:1", "click:~ptb_save",
               "waitfor:status:Backup configuration saved", "quit")
check(rc == 0 and not failures(out), "backup selection: %d %s" % (rc, failures(out)))
check([c[2] for c in lines(out, "CELL") if c[1] == "0"][-1:] in ([], [photos]),
      "the folder chosen: %s" % lines(out, "CELL"))
run_task("backup")

# ---- the restore road: Restore my data, New restore, the restore browser, Next, R, Start -------
shot = os.path.join(home, "wizard.png")
rc, out = page(NEWRST, "open:" + BROWSE, "click:%s_piz_info_plb_bt2" % BROWSE,
               "waitpage:" + RESTORE, "click:%s_ptb_new" % RESTORE, "waitpage:" + NEWRST,
               "click:~ptb_browse", "waitfor:rows:%s_pvl_gb:3" % RBROWSER,
               "dclick:%s_pvl_gb:2" % RBROWSER, "waitfor:rows:%s_pvl_gb:1" % RBROWSER,
               "check:%s:2.0" % RBROWSER,
               "waitfor:rows:~pvl_cpnts:1", "rows:~pvl_cpnts", "click:~ptb_save",
               "click:~prb_n_yes", "call:~ple_n_path:set_text:" + redirect,
               "click:~ptb_n_start", "waitfor:status:Restore started", "grab:backup:" + shot,
               "click:~ptb_d_finish", "waitpage:" + RESTORE, "quit")
check(rc == 0 and not failures(out), "the wizard: %d %s" % (rc, failures(out)))
check([c[2] for c in lines(out, "CELL") if c[1] == "0"] == [photos],
      "the ticked folder is the wizard's one component: %s" % lines(out, "CELL"))
started = ["\t".join(r[3:]) for r in sc.requests("DORV_RST_START")]
check(len(started) == 1 and "CPNTNAME=" + photos in started[0] and
      "REDIR_PATH=" + redirect in started[0] and started[0].startswith(
          "u4:%d\tu4:11\tu4:%d\tl:" % (GROUP, ALICE_HOST)),
      "one DORV_RST_START with the folder and R: %s" % started)
check(os.path.exists(shot), "a grab of the started wizard")
browser = [w for w in lines(out, "WINDOW") if w[0] == "restore"]
check(browser and browser[0][3] == "1" and browser[-1][3] == "0",
      "the restore browser shown, then hidden on leaving the wizard: %s" % browser)
run_task("restore")
rc, out = page(RESTORE, "open", "waitfor:rows:~pvl_cpnts:1", "click:~ptb_refresh",
               "waitfor:rows:~pvl_cpnts:1", "dclick:~pvl_cpnts:0",
               "waittext:~pl_i_status:Done",
               # The files of the version, as the server counts them: its two folders are none.
               "waittext:~pl_i_files:%d / %d" % (FILES, FILES), "quit")
check(rc == 0 and not failures(out), "the restore page: %d %s" % (rc, failures(out)))
cmp = subprocess.run([YB_PROBE, "tree-compare", photos, redirect + photos],
                     capture_output=True, text=True)
check(cmp.returncode == 0 and cmp.stdout.strip() == "identical %d files 2 folders" % FILES,
      "the copy under R: %s" % cmp.stdout)
made = desktopuser.owners(os.path.join(mine, "new"))
check(made and all(uid == USER and gid == USER for _, uid, gid, _ in made),
      "every file and folder the restore made under R, the typed folder's own included, is "
      "hers: %s" % [m for m in made if m[1] != USER or m[2] != USER])
source = {rel: mode for rel, _, _, mode in desktopuser.owners(photos)}
copy = {rel: mode for rel, _, _, mode in desktopuser.owners(redirect + photos)}
check(copy == source, "with the backup's modes: %s %s" % (source, copy))
sc.stop_all()
sc.stop()
sys.exit(verdict())
