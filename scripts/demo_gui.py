"""The demo's graphical step: kelnoinstall on the offscreen platform (no display needed), driven
by its drive hook against the stand-in main daemon (host 900) and group daemon (host 3007) of
one `standin admin` scene. Run 1 logs in on a fresh machine and reaches the installation
window (its machine list shown); run 2 logs in on host 501 through the group daemon and reaches
the albums page of the backup window, whose information zone shows the group and whose list
shows a friend's album, then opens that album in the album content viewer with its files. Then the backup and restore road on two
installed hosts (501 the user's, 502 holding storage 300) whose taskwrights run: run 3 chooses a
folder of the home in the file browser "bfb" of "My backup" and saves; the queued task takes
the road of a task (501's taskwright forks linkwright, the connectors meet and hand the
sessions to 501's filewright and 502's vaultwright, the group daemon's driver sends the
transactions); run 4 restores the folder into a redirect folder through "Restore my data",
"New restore" and the restore browser; the restore task takes the same road and
`yb_probe tree-compare` compares the copy. The windows run as a desktop user (a member of the
administering group, not root; the daemons and workers as root) when the demo runs as root;
the restored files are that user's. Each run grabs its
windows as PNG files; the hook's lines, the daemons' requests (with their service and user,
never a password) and the folder are printed. A failed step or run ends the demo with status 1.

Usage: demo_gui.py FOLDER (KELNO_BIN names the programs' folder)."""

import os
import random
import secrets
import sqlite3
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The shared test modules, as ctest gives them to the tests on PYTHONPATH.
for _dir in ("support", "standin", "net", "daemons", "kelnoinstall"):
    sys.path.insert(0, os.path.join(HERE, "..", "tests", _dir))
import desktopuser  # noqa: E402
import instdrive  # noqa: E402
from roadscene import RoadScene  # noqa: E402
import pages  # noqa: E402

BIN = os.environ["KELNO_BIN"]
EMAIL = "demo@kelno.example"
LOGIN = "login_loginmain_login"
USERS = (pages.subscription + "_piz_info_tlframe_pl_nbusers")
ALBUMS = (pages.subscription + "_pvt_cpnts")
VIEWER_FILES = (pages.album_viewer + "_pgb_browser_pvi_gb")
DEMO_ID, FRIEND_ID = 1001, 1002
FRIEND = "sam@kelno.example"
ALBUM_FILES = ["harbour.jpg", "lighthouse.jpg", "market.jpg"]
BROWSE, RESTORE, NEWRST = pages.browse, pages.restore, pages.newrst
BFB = (pages.backup_file_browser + "_pgb_browser_pvl_gb")
RBROWSER = (pages.restore_browser + "_pgb_browser")
GROUP, STORAGE = 7, 300
# The new-restore wizard and the restore browser of the backup window are built.
RESTORE_WIZARD = True
# The desktop user the windows run as (None: the demo's own user, when it cannot switch).
USER = desktopuser.USER if desktopuser.usable() else None


def say(text):
    print("  " + text, flush=True)


def drive(work, name, app, steps, password, extra=None):
    """Runs kelnoinstall on app with the steps, the password on standard input; its output."""
    drive_file = os.path.join(work, name + ".drive")
    with open(drive_file, "w") as f:
        f.write("\n".join(steps) + "\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KELNO")}
    env.update({"KELNODIR": app, "KELNO_GUI_DRIVE": drive_file, "QT_QPA_PLATFORM": "offscreen",
                "LANG": "C.UTF-8"})
    env.update(extra or {})
    cmd = [os.path.join(BIN, "kelnoinstall")]
    if USER is not None:
        home = env.get("HOME")
        env = desktopuser.env_for(env, work)
        env["HOME"] = home or env["HOME"]
        cmd = desktopuser.prefix() + cmd
    r = subprocess.run(cmd, input=password + "\n", env=env,
                       capture_output=True, text=True, timeout=180, cwd=work)
    out = r.stdout.splitlines()
    for line in out:
        if line.startswith(("SHOT\t", "PAGE\t", "TEXT\t")):
            say(line.replace("\t", "  "))
    failed = [line for line in out if line.startswith("FAIL\t")]
    if r.returncode != 0 or failed or not out or out[-1] != "DONE":
        for line in failed:
            print(line, flush=True)
        raise SystemExit("FAIL\t%s: kelnoinstall ended with %d" % (name, r.returncode))


def login_steps():
    return ["waitpage:" + LOGIN, "type:%s_ple_login:%s" % (LOGIN, EMAIL),
            "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN]


def relogin_steps():
    """The login of a later run: the field already holds the login of the last one."""
    return ["waitpage:" + LOGIN, "call:%s_ple_login:set_text:%s" % (LOGIN, EMAIL),
            "typeline:%s_ple_password" % LOGIN, "click:%s_ppb_connect" % LOGIN]


_SAID = [0]  # the highest task id printed so far


def say_other_tasks(sc, below):
    """Prints the tasks below id below that no earlier line named: the ones the group daemon
    queued on its own (a storage's local work on its host), so that the numbers read in order."""
    db = sqlite3.connect(sc.db)
    try:
        rows = db.execute("SELECT id, kind, type, initiator, service, state FROM tasks "
                          "WHERE id > ? AND id < ? ORDER BY id", (_SAID[0], below)).fetchall()
    finally:
        db.close()
    for task, kind, type_, host, service, state in rows:
        what = ("a local task of host %d (type %d on %s: a storage's own work that the group "
                "daemon queued)" % (host, type_, service) if kind == "local"
                else "a %s task of host %d" % (kind, host))
        say("task %d, %s: %s" % (task, what, state))
    _SAID[0] = max(_SAID[0], below)


def run_task(sc, kind, want="done"):
    """Waits for the newest task of the kind to end on the road; fails unless it ends as want
    (done by default); the task's id."""
    db = sqlite3.connect(sc.db)
    try:
        task = db.execute("SELECT MAX(id) FROM tasks WHERE kind = ?", (kind,)).fetchone()[0]
    finally:
        db.close()
    if not task:
        raise SystemExit("FAIL\tno %s task was queued" % kind)
    say_other_tasks(sc, task)
    start = time.monotonic()
    state = sc.wait_state(task, 300)
    settings, answers = sc.show(task)
    failed = [a for a in answers if " i4:0\t" not in a]
    say("task %d on the road (501's taskwright, linkwright, filewright of 501, vaultwright of "
        "502): %s in %.1f s (%d ANSWER lines, %d not a success)"
        % (task, state, time.monotonic() - start, len(answers), len(failed)))
    if state != want:
        raise SystemExit("FAIL\tthe %s task did not end %s: %s" % (kind, want, settings))
    for h in (501, 502):
        started = [x for x in sc.text(h, "linkwright").splitlines() if "starting the worker" in x]
        say("%d's linkwright log: %s" % (h, started[-1].split(": ", 1)[-1] if started else "?"))
    return task


def restore_browser_steps():
    """From the login to the restore browser of "New restore", its three roots listed."""
    return [*relogin_steps(), ("waitpage:" + pages.subscription),
            ("click:" + pages.subscription + "_psb_info_protect"), "waitpage:" + BROWSE,
            "click:%s_piz_info_plb_bt2" % BROWSE, "waitpage:" + RESTORE,
            "click:%s_ptb_new" % RESTORE, "waitpage:" + NEWRST,
            "click:%s_ptb_browse" % NEWRST, "waitfor:rows:%s_pvl_gb:3" % RBROWSER]


def road(work, sc, host, password):
    """Runs 3 to 8: a folder backed up and restored through the backup window's pages, a lost
    file found, a failed backup shown as failed."""
    home = os.path.join(work, "gui-home")
    pictures = os.path.join(home, "Pictures")
    redirect = os.path.join(work, "gui-restored")
    os.makedirs(redirect, exist_ok=True)
    draw = random.Random(47)
    for rel, size in (("beach.jpg", 150000), ("trip/mountain.jpg", 200000),
                      ("trip/lake.jpg", 120000)):
        path = os.path.join(pictures, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(draw.randbytes(size))
        os.utime(path, (1560000000, 1560000000))
    extra = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(work, "gui-xdg"), "TZ": "UTC"}
    # The scene's user has run the backup window before: no automatic scan of the machine.
    instdrive.write_list(os.path.join(host, "conf", "gui.inf"),
                         [{"USERINFO": "1", "LOGIN": EMAIL}, {"PREFERENCES": "1", "AUTOSCAN": "0"}])
    if USER is not None:
        # The desktop user's home and the restore's folder are theirs.
        for top in (home, redirect):
            for base, dirs, files in os.walk(top):
                for name in [base] + [os.path.join(base, n) for n in dirs + files]:
                    os.chown(name, USER, USER)
        os.chmod(home, 0o700)
    say("the folder %s: beach.jpg, trip/mountain.jpg, trip/lake.jpg; storage %d of group %d on "
        "host 502" % (pictures, STORAGE, GROUP))

    say("run 3, host 501: \"My backup\", the file browser \"bfb\": the home's Pictures ticked, "
        "saved")
    drive(work, "run3", host,
          [*relogin_steps(), ("waitpage:" + pages.subscription),
           ("click:" + pages.subscription + "_psb_info_protect"), "waitpage:" + BROWSE,
           # The general pane sits in an unnamed stacked widget.
           "waittext:_maskedPanel_pl_mf_g_retention:3 months from the last backup",
           # The page's requests answered; the browser's three roots, then the home's one
           # folder once it is opened.
           "waitfor:answered", "click:%s_ptb_browse" % BROWSE, "waitfor:rows:%s:3" % BFB,
           "dclick:%s:2" % BFB, "waitfor:rows:%s:1" % BFB, "check:%s:2.0" % BFB,
           "waitfor:rows:%s_pvl_cpnts:1" % BROWSE,
           "grab:bfb:%s" % os.path.join(work, "04-bfb.png"), "click:%s_ptb_save" % BROWSE,
           "waitfor:status:Backup configuration saved",
           # The page loads the saved selection again: grabbed once it is listed.
           "waitfor:rows:%s_pvl_cpnts:1" % BROWSE, "wait:500",
           "grab:backup:%s" % os.path.join(work, "05-saved.png"), "quit"], password, extra)
    run_task(sc, "backup")
    if not RESTORE_WIZARD:
        say("the restore through the new-restore wizard is not built in this tree")
        return

    say("run 4, host 501: \"Restore my data\", \"New restore\", Pictures ticked under \"My "
        "account\" in the restore browser, Next, restored into %s" % redirect)
    drive(work, "run4", host,
          [*restore_browser_steps(), "dclick:%s_pvl_gb:2" % RBROWSER, "waitfor:rows:%s_pvl_gb:1" % RBROWSER,
           "check:%s:2.0" % RBROWSER,
           "waitfor:rows:%s_pvl_cpnts:1" % NEWRST,
           "grab:restore:%s" % os.path.join(work, "06-restore-browser.png"),
           "click:%s_ptb_save" % NEWRST, "click:%s_pdf_n_new_prb_n_yes" % NEWRST,
           "call:%s_pdf_n_new_ple_n_path:set_text:%s" % (NEWRST, redirect),
           "grab:backup:%s" % os.path.join(work, "07-wizard.png"),
           "click:%s_ptb_n_start" % NEWRST, "waitfor:status:Restore started",
           "grab:backup:%s" % os.path.join(work, "08-started.png"),
           "click:%s_ptb_d_finish" % NEWRST, "waitpage:" + RESTORE,
           "quit"], password, extra)
    run_task(sc, "restore")

    say("run 5, host 501: the restore page shows the job done")
    drive(work, "run5", host,
          [*relogin_steps(), ("waitpage:" + pages.subscription),
           ("click:" + pages.subscription + "_psb_info_protect"), "waitpage:" + BROWSE,
           "click:%s_piz_info_plb_bt2" % BROWSE, "waitpage:" + RESTORE,
           "waitfor:rows:%s_pvl_cpnts:1" % RESTORE, "dclick:%s_pvl_cpnts:0" % RESTORE,
           "waittext:%s_pdf_i_info_pl_i_status:Done" % RESTORE,
           "waittext:%s_pdf_i_info_pl_i_files:3 / 3" % RESTORE,
           "grab:backup:%s" % os.path.join(work, "09-done.png"), "quit"], password, extra)

    say("compare %s with %s%s:" % (pictures, redirect, pictures))
    r = subprocess.run([os.path.join(BIN, "yb_probe"), "tree-compare", pictures,
                        redirect + pictures], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        say("  " + line)
    if r.returncode != 0:
        raise SystemExit("FAIL\tthe restored copy differs")
    if USER is not None:
        strangers = [m for m in desktopuser.owners(redirect) if m[1] != USER]
        say("every restored file and folder belongs to the desktop user %d: %s"
            % (USER, "yes" if not strangers else strangers))
        if strangers:
            raise SystemExit("FAIL\trestored files of another owner")

    lake = os.path.join(pictures, "trip", "lake.jpg")
    say("run 6, host 501: %s removed; \"Show lost files\" in the restore browser finds it in "
        "trip/, a folder the browser never opened" % lake)
    os.remove(lake)
    drive(work, "run6", host,
          [*restore_browser_steps(), ("click:" + pages.restore_browser + "_ptb_lost"), "waitfor:rows:%s_pvl_gb:1" % RBROWSER,
           ("waittext:" + pages.restore_browser + "_ptb_all:Show all"), "wait:300",
           "grab:restore:%s" % os.path.join(work, "12-lost-files.png"), "quit"], password, extra)

    say("run 7, host 501: Pictures moved away, the backup's options saved again (a task "
        "queued); the task fails on the road")
    os.rename(pictures, pictures + ".away")
    drive(work, "run7", host,
          [*relogin_steps(), ("waitpage:" + pages.subscription),
           ("click:" + pages.subscription + "_psb_info_protect"), "waitpage:" + BROWSE,
           "waittext:_maskedPanel_pl_mf_g_retention:3 months from the last backup",
           "waitfor:answered", "click:%s_ptb_advanced" % BROWSE,
           "call:%s_ple_max:clear" % BROWSE, "type:%s_ple_max:300 MB" % BROWSE,
           "key:%s_ple_max:Tab" % BROWSE, "click:%s_ptb_o_save" % BROWSE,
           "waitfor:status:Backup configuration saved", "quit"], password, extra)
    task = run_task(sc, "backup", "failed")
    state = ("Failed: Can't back up %s; Backup task %d failed: 0 of 0 files, 0 bytes"
             % (pictures, task))
    say("run 8, host 501: \"My backup\" says the last backup failed and why: %s" % state)
    drive(work, "run8", host,
          [*relogin_steps(), ("waitpage:" + pages.subscription),
           ("click:" + pages.subscription + "_psb_info_protect"), "waitpage:" + BROWSE,
           "waittext:_maskedPanel_pl_mf_g_state:" + state, "waitfor:answered", "wait:300",
           "grab:backup:%s" % os.path.join(work, "13-backup-failed.png"), "quit"], password, extra)
    os.rename(pictures + ".away", pictures)


def main():
    work = os.path.abspath(sys.argv[1])
    os.makedirs(work, exist_ok=True)
    sc = RoadScene(root=os.path.join(work, "scene"), default_logs=True)
    password = secrets.token_urlsafe(12)
    # The roles a task's road needs: the main and group daemons and the rendezvous server.
    sc.ports["main"] = sc.start("main", 900, "--lifetime", 900)
    sc.ports["group"] = sc.start("group", 3007, "--lifetime", 900)
    sc.ports["rendezvous"] = sc.start("rendezvous", 902, "--pair-wait", sc.pair_wait,
                                      "--pair-delay", sc.pair_delay, "--lifetime", 900)
    sc.must("user", "add", EMAIL, "ID=%d" % DEMO_ID, "LOGIN=Demo", stdin=password + "\n")
    # A friend in the group who publishes an album of three files from his host 503.
    sc.must("user", "add", FRIEND, "ID=%d" % FRIEND_ID, "LOGIN=Sam",
            stdin=secrets.token_urlsafe(12) + "\n")
    sc.must("host", "add", 503, "USER=" + FRIEND)
    sc.must("host", "add", 501, "USER=" + EMAIL, "HOSTNAME=desktop", "OSID=2",
            "IPADDRESS=127.0.0.1", "DECLARETIME=1765000000")
    sc.must("host", "add", 502, "USER=" + EMAIL, "HOSTNAME=laptop", "OSID=2",
            "IPADDRESS=127.0.0.1", "DECLARETIME=1765800000")
    sc.must("group", "add", 7, "NAME=Family photos", "MEMBERS=501,502", "DEFAULT=501",
            "PRIVACY=1")
    sc.must("group", "users", GROUP, DEMO_ID, FRIEND_ID)
    album = sc.must("album", "add", GROUP, FRIEND_ID, "NAME=Summer in Brittany",
                    "NBFILES=%d" % len(ALBUM_FILES), "SIZE=450000")[0]
    pack = sc.must("album", "pack", album, "/photos/brittany", "HOST=503")[0]
    for name in ALBUM_FILES:
        sc.must("album", "file", album, pack, "NAME=" + name, "DIR=/photos/brittany",
                "SIZE=150000")
    host, fresh = os.path.join(work, "gui-host"), os.path.join(work, "gui-fresh")
    os.makedirs(host, exist_ok=True)
    sc.pki.install_host(host, "501")
    # Host 501's application folder is the one the graphical program runs on.
    sc.apps[501] = host
    sc.must("host", "fresh", fresh)
    sc.must("storage", "add", STORAGE, GROUP, 502, "PATH=" + os.path.join(work, "gui-store"),
            "TOTALSPACE=2147483648")
    # Both hosts installed with the real connectors and workers in their bin/.
    sc.install(501)
    sc.install(502)
    if USER is not None:
        # The service's layout; the windows' grabs go to the demo folder, which the desktop
        # user may write.
        for app in (host, fresh):
            desktopuser.lay_out(app)
        os.chown(work, USER, USER)
        desktopuser.passable(work)
        say("the windows run as desktop user %d, a member of group %s; the service as root"
            % (USER, desktopuser.GROUP))
    say("scene: user %s (LOGIN Demo, a random password), host 501 his, group 7 \"Family photos\""
        % EMAIL)

    say("run 1, a fresh machine: the login window, then the installation window")
    drive(work, "run1", fresh,
          ["waitpage:" + LOGIN, "grab:login:%s" % os.path.join(work, "01-login.png"),
           *login_steps()[1:], ("waitpage:" + pages.inst_intro),
           # The page's Next comes on with the user's machines listed.
           ("waitfor:enabled:" + pages.inst_intro + "_next"),
           "grab:install:%s" % os.path.join(work, "02-install.png"), "quit"], password)

    say("run 1b, the login window on a high-density screen (1280x1024, scale factor 2)")
    screen = os.path.join(work, "screen-1280x1024.json")
    with open(screen, "w") as f:
        f.write('{"screens": [{"name": "hidpi", "x": 0, "y": 0, "width": 1280, "height": 1024, '
                '"logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}\n')
    drive(work, "run1b", fresh,
          ["waitpage:" + LOGIN, "grab:login:%s" % os.path.join(work, "01-login-scale2.png"),
           "quit"], password,
          extra={"QT_QPA_PLATFORM": "offscreen:configfile=" + screen, "QT_SCALE_FACTOR": "2"})

    say("run 2, host 501: the login through the group daemon, then the albums page, then the "
        "friend's album in the album content viewer")
    drive(work, "run2", host,
          [*login_steps(), ("waitpage:" + pages.subscription),
           # Demo, then Sam with his album.
           "waitfor:rows:%s:2" % ALBUMS, "select:%s:1/0" % ALBUMS, "wait:1000",
           "grab:backup:%s" % os.path.join(work, "03-backup.png"),
           "dclick:%s:1/0" % ALBUMS, "waitfor:rows:%s:%d" % (VIEWER_FILES, len(ALBUM_FILES)),
           "wait:1000", "grab:shareviewer:%s" % os.path.join(work, "03-album-viewer.png"),
           "quit"], password)

    say("what the daemons received (seq, transaction, service, user, arguments):")
    rc, out, err = sc.admin("requests", "--users")
    if rc != 0:
        raise SystemExit("FAIL\tstandin admin requests --users: " + err)
    for line in out:
        if password in line:
            raise SystemExit("FAIL\ta password was recorded")
        say("  " + line.replace("\t", "  "))
    for h in (502, 501):
        sc.start_tw(h)
    say("taskwrights of 502 and 501 started for group %d" % GROUP)
    road(work, sc, host, password)
    sc.stop_all()
    sc.stop()
    say("folder: " + work)


if __name__ == "__main__":
    main()
