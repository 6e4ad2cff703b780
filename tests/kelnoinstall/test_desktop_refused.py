"""A local user outside the administering group starts each graphical program on an installed
host: each ends at once with exit 1 and a message that names the group and how to join it,
having read nothing of the application folder (no log, no lock, no pid file of theirs appears,
the folders refuse them); a member of the group gets past that check."""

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


before = listing()
env = desktopuser.env_for(gui_env(KELNODIR=app, LANG="C.UTF-8"), sc.root, desktopuser.OUTSIDER)
for program in ("kelnoinstall", "kelnotraymon", "kelnoupdater"):
    r = subprocess.run(desktopuser.prefix(desktopuser.OUTSIDER, member=False) +
                       [os.path.join(BIN, program)], env=env, capture_output=True, text=True,
                       timeout=60, cwd=sc.root)
    check(r.returncode == 1, "%s: outsider exit 1: %d" % (program, r.returncode))
    check(r.stderr.startswith(program + ": ") and "group 'kelno'" in r.stderr and
          "usermod -aG kelno %d" % desktopuser.OUTSIDER in r.stderr,
          "%s: names the group and how to join it: %r" % (program, r.stderr))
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
        check(st and st.st_uid == desktopuser.USER and st.st_gid == gid and
              not st.st_mode & 0o077, "%s: its log is the member's, group kelno, 0600" % program)

raise SystemExit(verdict())
