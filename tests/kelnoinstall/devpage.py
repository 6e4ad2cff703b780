"""The "My devices" page driven by gui_probe page against a stand-in group daemon: the scene's
user 11 (ann@example.org) with hosts 501 (this one) and 502, and helpers that read what a run
printed and which requests it made. Where users can be switched (root with setpriv) the page
runs as the desktop user, a member of the administering group, on the application folder laid
out as the root service lays it out."""

import subprocess
import sys

from scene import Scene, props  # noqa: E402
import desktopuser  # noqa: E402
import instdrive  # noqa: E402
import pages  # noqa: E402

GD = 3007
ANN = "ann@example.org"
PAGE = pages.device
LOADED = "waitfor:rows:~pvl_cpnts:%d"
READY = "waitfor:enabled:~ptb_new"


class DevicePage:
    def __init__(self):
        self.sc = sc = Scene()
        gd_port = sc.start("group", GD)
        self.app = sc.work_group(users=[(ANN, 11, "secret")],
                                 hosts=[(501, ANN, "HOSTNAME=annbox"),
                                        (502, ANN, "HOSTNAME=annlaptop")], install=501)
        self.session = ["--hostid", 501, "--userid", 11, "--groupid", 9,
                        "--grpd", "127.0.0.1:%d:%d" % (gd_port, GD), "--login", ANN,
                        "--password-stdin"]
        self.logs = []
        self.user = desktopuser.USER if desktopuser.usable() else None
        if self.user is not None:
            desktopuser.lay_out(self.app)

    def run(self, *steps, level=None):
        """The page's steps; (exit status, output lines, requests made as (name, args)). With a
        log level, the program's log (its standard error) goes to self.logs."""
        sc = self.sc
        before = len(sc.requests())
        extra = None
        if level:
            # With the whole log written at exit, the leak checker's own tracer crashes now and
            # then (a fault of the checker, not of the program): the logged run goes without
            # the leak check, which the other runs of the same paths keep.
            extra = {"YB_PROBE_LEVEL": str(level),
                     "LSAN_OPTIONS": instdrive.environment(self.app, None)["LSAN_OPTIONS"] +
                     ":detect_leaks=0"}
        env = instdrive.environment(self.app, extra)
        cmd = [instdrive.GUI_PROBE, "page", PAGE, "--app", self.app, *map(str, self.session),
               *steps]
        if self.user is not None:
            env = desktopuser.env_for(env, sc.root, self.user)
            cmd = desktopuser.prefix(self.user) + cmd
        r = subprocess.run(cmd, input="secret\n",
                           capture_output=True, text=True, env=env, timeout=180, cwd=sc.root)
        if level:
            self.logs.append(r.stderr)
        if r.returncode != 0:
            # What the program said before it failed, for the test's output.
            sys.stderr.write("exit %d: %s\n" % (r.returncode, r.stderr[-4000:]))
        reqs = [(q[1], "\t".join(q[3:])) for q in sc.requests()[before:]]
        return r.returncode, r.stdout.splitlines(), reqs


def sent(reqs, name):
    return [args for n, args in reqs if n == name]


def record(args):
    """The device record of a DEV_CREATE's or DEV_MODIFY's arguments "u4:ID\tl:..." as a dict."""
    return props(args.split("\t")[1])[0]


def lines(out, tag):
    return [line.split("\t")[1:] for line in out if line.startswith(tag + "\t")]


def value(out, tag, name_end):
    """The value of the first TAG line whose name ends with name_end (None when none)."""
    for fields in lines(out, tag):
        if fields and fields[0].endswith(name_end):
            return fields[1] if len(fields) > 1 else ""
    return None
