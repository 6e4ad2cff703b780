"""kelnoinstall run as a real process on the offscreen platform, its drive hook given the steps;
gui_probe page, which builds one of its windows alone and runs the same steps."""

import os
import subprocess
import sys

from kelnotest import gui_env
import desktopuser

BIN = os.environ["KELNO_BIN"]
PROGRAM = os.path.join(BIN, "kelnoinstall")
LOGIN = "login_loginmain_login"


GUI_PROBE = os.path.join(BIN, "gui_probe")


def environment(app, extra):
    base = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "INSTALL_"))}
    # The caller's entries win over these defaults (a scene may ask for a finer log).
    return gui_env(base, **dict(dict(KELNODIR=app, INSTALL_LOGLEVEL="5", LANG="C.UTF-8", TZ="UTC"),
                                **(extra or {})))


def run(root, app, steps=None, args=(), stdin="", extra=None, user=None, umask=-1):
    """Runs the program on app (the drive file and the working folder in root); (exit status,
    output lines). With user (a uid of desktopuser), the program runs as that desktop user,
    a member of the administering group (an outsider when user is desktopuser.OUTSIDER), on the
    application folder laid out by the service; umask, when given, is the program's."""
    env = environment(app, extra)
    if steps is not None:
        drive = os.path.join(root, "drive.txt")
        with open(drive, "w") as f:
            f.write("# written by the test\n" + "\n".join(steps) + "\n")
        env["KELNO_GUI_DRIVE"] = drive
    cmd = [PROGRAM, *args]
    if user is not None:
        env = desktopuser.env_for(env, root, user)
        cmd = desktopuser.prefix(user, member=user != desktopuser.OUTSIDER) + cmd
    run.stderr = ""
    r = subprocess.run(cmd, input=stdin, capture_output=True, text=True,
                       env=env, timeout=120, cwd=root, umask=umask)
    run.stderr = r.stderr
    if r.returncode < 0:
        # A signal (a sanitizer's abort among them): its report is on the error stream.
        sys.stderr.write(r.stderr[-20000:])
    return r.returncode, r.stdout.splitlines()


def desktop_user(app):
    """The desktop user a scene's windows run as where users can be switched (root with
    setpriv): a member of the administering group, on app laid out as the root service lays
    it out. None elsewhere: the windows run as the scene's own user."""
    if not desktopuser.usable():
        return None
    desktopuser.lay_out(app)
    return desktopuser.USER


def writable(root, user):
    """A folder in root that the windows of user (None: the scene's own user) may write their
    grabs to: the user's home, or root itself."""
    return desktopuser.home(root, user) if user is not None else root


def page(root, app, path, *args, stdin="", extra=None, user=None, timeout=120, umask=-1):
    """gui_probe page PATH --app app ARGS... in root; (exit status, output lines), its error
    stream kept in page.stderr. With user, as that desktop user, and umask (see run)."""
    cmd = [GUI_PROBE, "page", path, "--app", app, *map(str, args)]
    env = environment(app, extra)
    if user is not None:
        home = (extra or {}).get("HOME")
        env = desktopuser.env_for(env, root, user)
        if home:
            env["HOME"] = home
        cmd = desktopuser.prefix(user, member=user != desktopuser.OUTSIDER) + cmd
    r = subprocess.run(cmd, input=stdin, capture_output=True, text=True, env=env,
                       timeout=timeout, cwd=root, umask=umask)
    page.stderr = r.stderr
    return r.returncode, r.stdout.splitlines()


def ann_page(root, app, path, gd_port, gd, nbusers, *steps, user=None, timeout=300):
    """A page of the backup window as ann (host 501, user 4242, group 9, nbusers users) with
    the group daemon gd at 127.0.0.1:gd_port, her password on the input; (exit status, output
    lines as fields), the error stream in page.stderr."""
    rc, lines = page(root, app, path, "--hostid", "501", "--userid", "4242", "--groupid", "9",
                     "--nbusers", str(nbusers), "--grpd", "127.0.0.1:%d:%d" % (gd_port, gd),
                     "--login", "ann@example.org", "--password-stdin", *steps,
                     stdin="secret\n", user=user, timeout=timeout)
    return rc, [line.split("\t") for line in lines]


def write_list(path, elems):
    """A record-list file: one element per dict (the stream of the library's writer)."""
    data = b"L"
    for e in elems:
        data += b"I" + b"".join(b"P" + k.encode() + b"\0" + v.encode() + b"\0"
                                for k, v in e.items())
    with open(path, "wb") as f:
        f.write(data + b"l")
