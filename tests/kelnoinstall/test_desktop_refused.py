"""A local user outside the administering group starts each graphical program on an installed
host: each ends with exit 1 and a message that names the group and how to join it, on the
error stream and, when a display is there, in a message box, having read nothing of the
application folder (no log, no lock, no pid file of theirs appears, the folders refuse them);
a member of the group gets past that check. A member who meets no installation, or a folder not
laid out for the group, is told that and not to join the group."""

import os
import subprocess

from kelnotest import check, gui_env, verdict  # noqa: E402
from scene import Scene  # noqa: E402
import desktopuser  # noqa: E402

BIN = os.environ["KELNO_BIN"]

if not desktopuser.usable():
    print("skipped: needs root and setpriv")
    raise SystemExit(0)

sc = Scene()
sc.start("main", 900)
sc.work_group(hosts=[(501, None)], default=None)
app = sc.app(501)
sc.must("host", "install", 501, app)
# An older version ran the tray as root: its log is root's alone until the layout shares it.
old_log = os.path.join(app, "log", "kelnotraymon.lg1")
os.makedirs(os.path.dirname(old_log), exist_ok=True)
with open(old_log, "w") as f:
    f.write("written by root\n")
os.chmod(old_log, 0o600)
desktopuser.lay_out(app)
gid = desktopuser.group_id()

# The layout: the folder and its shared parts are the group's, nothing for others.
st = os.stat(app)
check(st.st_uid == 0 and st.st_gid == gid and st.st_mode & 0o7777 == 0o750,
      "application folder root:kelno 0750: %o" % st.st_mode)
for sub in ("conf", "log", "temp", "security"):
    st = os.stat(os.path.join(app, sub))
    check(st.st_uid == 0 and st.st_gid == gid and st.st_mode & 0o7777 == 0o2770,
          "%s root:kelno 2770: %o" % (sub, st.st_mode))
# What the windows read of what root installed is the group's to read; no more.
for name in ("ca_list.pem", "dhparam.pem", "client.pem", "hostid"):
    st = os.stat(os.path.join(app, "security", name))
    check(st.st_uid == 0 and st.st_gid == gid and st.st_mode & 0o7777 == 0o640,
          "security/%s root:kelno 0640: %o" % (name, st.st_mode))
st = os.stat(os.path.join(app, "temp", "updates"))
check(st.st_gid == gid and st.st_mode & 0o7777 == 0o3770, "temp/updates 3770: %o" % st.st_mode)


def listing():
    return {d: sorted(os.listdir(os.path.join(app, d))) for d in ("log", "temp", "conf")}


def refused(program, env, uid, member, drive_dir):
    """Runs program as uid twice: without a display it ends at once with exit 1 and the reason
    on its error stream; with one (offscreen) the same words come in a message box, which the
    drive hook reads, saves as an image and closes with its button. The reason."""
    plain = {k: v for k, v in env.items() if k not in ("QT_QPA_PLATFORM", "DISPLAY",
                                                      "WAYLAND_DISPLAY")}
    run = desktopuser.prefix(uid, member=member) + [os.path.join(BIN, program)]
    r = subprocess.run(run, env=plain, capture_output=True, text=True, timeout=60, cwd=sc.root)
    check(r.returncode == 1 and r.stderr.startswith(program + ": "),
          "%s: refused without a display: %d %r" % (program, r.returncode, r.stderr))
    reason = r.stderr[len(program) + 2:].rstrip("\n")
    shot = os.path.join(drive_dir, "%s-%d-refusal.png" % (program, uid))
    steps = os.path.join(drive_dir, "%s-%d.steps" % (program, uid))
    with open(steps, "w") as f:
        f.write("waittext:qt_msgbox_label:%s\ngrab:refusal:%s\nclick:refusal_ok\n" %
                (reason, shot))
    shown = subprocess.run(run, env=dict(env, KELNO_GUI_DRIVE=steps), capture_output=True,
                           text=True, timeout=120, cwd=sc.root)
    check(shown.returncode == 1 and shown.stderr.startswith(program + ": " + reason),
          "%s: refused with a display: %d %r" % (program, shown.returncode, shown.stderr))
    check("TEXT\tqt_msgbox_label\t" + reason in shown.stdout and "SHOT\t" + shot in shown.stdout
          and "FAIL" not in shown.stdout,
          "%s: the message box shows the same words: %r" % (program, shown.stdout))
    return reason


# The drive files and the boxes' images, where both users may read and write.
drive_dir = os.path.join(sc.root, "drive")
os.makedirs(drive_dir, exist_ok=True)
os.chmod(drive_dir, 0o1777)

before = listing()
env = desktopuser.env_for(gui_env(KELNODIR=app, LANG="C.UTF-8"), sc.root, desktopuser.OUTSIDER)
for program in ("kelnoinstall", "kelnotraymon", "kelnoupdater"):
    reason = refused(program, env, desktopuser.OUTSIDER, False, drive_dir)
    check("group 'kelno'" in reason and "usermod -aG kelno %d" % desktopuser.OUTSIDER in reason,
          "%s: names the group and how to join it: %r" % (program, reason))
check(listing() == before, "nothing made in log/, temp/ or conf/: %s" % listing())
# What the refused user could have read: not a file of security/ nor a setting.
probe = subprocess.run(desktopuser.prefix(desktopuser.OUTSIDER, member=False) +
                       ["cat", os.path.join(app, "security", "hostid")], capture_output=True)
check(probe.returncode != 0 and not probe.stdout, "the outsider cannot read security/hostid")

# A member passes the check: -v prints the banner and ends with 0.
env = desktopuser.env_for(gui_env(KELNODIR=app, LANG="C.UTF-8"), sc.root)
for program in ("kelnoinstall", "kelnotraymon", "kelnoupdater"):
    r = subprocess.run(desktopuser.prefix() + [os.path.join(BIN, program), "-v"], env=env,
                       capture_output=True, text=True, timeout=60, cwd=sc.root)
    check(r.returncode == 0 and "Dorv version" in r.stdout and not r.stderr.startswith(program),
          "%s: a member passes: %d %r %r" % (program, r.returncode, r.stdout[-200:], r.stderr))
    lg = os.path.join(app, "log", program + ".lg1")
    st = os.stat(lg) if os.path.exists(lg) else None
    if lg == old_log:
        check(st and st.st_uid == 0 and st.st_gid == gid and st.st_mode & 0o777 == 0o660 and
              st.st_size > len("written by root\n"),
              "%s: root's old log, shared with the group, takes the member's lines" % program)
    else:
        # The group's log folder: another member appends to it and turns it over.
        check(st and st.st_uid == desktopuser.USER and st.st_gid == gid and
              st.st_mode & 0o777 == 0o660,
              "%s: its log is the member's, group kelno, 0660" % program)

# A member meets no installation: the folder named by KELNODIR, or the default one when no
# setting names any, does not exist. The program says so and names it; no group advice.
missing = os.path.join(sc.root, "not-installed")
cases = [("KELNODIR", dict(env, KELNODIR=missing), missing)]
if not os.path.exists("/opt/kelno"):
    bare = {k: v for k, v in env.items() if k != "KELNODIR"}
    bare["KELNO_REGISTRY"] = os.path.join(sc.root, "no-registry")
    cases.append(("no setting", bare, "/opt/kelno"))
for label, case_env, folder in cases:
    reason = refused("kelnoinstall", case_env, desktopuser.USER, True, drive_dir)
    check("You should install correctly Kelno" in reason and folder + " does not exist" in reason
          and "usermod" not in reason and "group" not in reason,
          "%s: a missing installation is named as missing: %r" % (label, reason))

# A member whose folder was not laid out for the group (conf/ root's alone) is told so, not
# to join the group they are in.
conf = os.path.join(app, "conf")
os.chmod(conf, 0o700)
try:
    reason = refused("kelnoinstall", env, desktopuser.USER, True, drive_dir)
finally:
    os.chmod(conf, 0o2770)
check("member of the group 'kelno'" in reason and conf in reason and "usermod" not in reason,
      "a member with a folder not laid out: %r" % reason)

raise SystemExit(verdict())
