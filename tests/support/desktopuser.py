"""The graphical programs as a desktop user beside a root service: a user of its own number
(no entry in the user database needed) whose supplementary group is the administering group
(`kelno`, made a system group when missing), and an outsider without it. The application
folder gets the service's layout (`dorvserv -layout`), the scene's folder is made passable, and
a command runs as the user through setpriv."""

import grp
import os
import subprocess

BIN = os.environ.get("KELNO_BIN", "")
GROUP = "kelno"
# The desktop user and a local user outside the group; each is its own primary group. SECOND
# is another member of the group, beside USER.
USER, OUTSIDER, SECOND = 61095, 61096, 61097


def group_id():
    """The administering group's id, the group made (system group) when missing."""
    try:
        return grp.getgrnam(GROUP).gr_gid
    except KeyError:
        # -f: another scene that made it meanwhile is no failure.
        subprocess.run(["groupadd", "-f", "-r", GROUP], check=False, capture_output=True)
        return grp.getgrnam(GROUP).gr_gid


def usable():
    """Whether scenes can switch users here: root with setpriv."""
    return os.geteuid() == 0 and os.path.exists("/usr/bin/setpriv")


def prefix(uid=USER, member=True):
    """The command line that runs what follows as uid, with the group as its supplementary
    group (member) or none."""
    groups = ["--groups", str(group_id())] if member else ["--clear-groups"]
    return ["setpriv", "--reuid", str(uid), "--regid", str(uid), *groups, "--"]


def passable(path):
    """Lets every user pass (not list) each folder from path up to the root."""
    path = os.path.abspath(path)
    while True:
        st = os.stat(path)
        if not st.st_mode & 0o001:
            os.chmod(path, (st.st_mode & 0o7777) | 0o711 if st.st_uid == 0 else st.st_mode | 0o001)
        parent = os.path.dirname(path)
        if parent == path:
            return
        path = parent


def home(root, uid=USER):
    """The user's home folder in root (0700, theirs), the folders above made passable."""
    h = os.path.join(root, "home-%d" % uid)
    os.makedirs(h, exist_ok=True)
    os.chown(h, uid, uid)
    os.chmod(h, 0o700)
    passable(root)
    return h


def lay_out(app, env=None):
    """Gives the application folder the service's layout, as dorvserv does at its start."""
    group_id()
    e = dict(os.environ if env is None else env)
    e["KELNODIR"] = app
    r = subprocess.run([os.path.join(BIN, "dorvserv"), "-layout"], env=e, capture_output=True,
                       text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("dorvserv -layout: %s %s" % (r.stdout, r.stderr))
    passable(os.path.dirname(app))


def env_for(env, root, uid=USER):
    """The environment of a window of uid: env with the user's home."""
    e = dict(env)
    e["HOME"] = home(root, uid)
    e.pop("XDG_RUNTIME_DIR", None)
    return e


def owners(top):
    """(path relative to top, uid, gid, mode) of top and everything beneath it, links not
    followed."""
    out = []
    for base, dirs, files in os.walk(top):
        names = [base] if base == top else []
        names += [os.path.join(base, n) for n in dirs + files]
        for p in names:
            st = os.lstat(p)
            out.append((os.path.relpath(p, top), st.st_uid, st.st_gid, st.st_mode & 0o7777))
    return out
