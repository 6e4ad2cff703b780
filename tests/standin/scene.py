"""A stand-in scene for the Python-driven tests: a test PKI, the state database edited with
`standin admin`, the role processes (killed at the end) and transaction calls by
`yb_probe trans-call`."""

import atexit
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import pki as pkimod  # noqa: E402

BIN = os.environ["KELNO_BIN"]
# The sanitizer build may name an uninstrumented stand-in (a test tool, not the system).
STANDIN = os.environ.get("KELNO_STANDIN") or os.path.join(BIN, "standin")
PROBE = os.path.join(BIN, "yb_probe")
# The group of the common scene (Scene.work_group).
WORK = 9


class SceneFolder:
    """A test scene's temporary folder: removed at the end of the test, unless the test failed
    (a failed check, or an exception that ended it), when it is kept and named so that the
    logs of its programs can explain the failure."""

    def __init__(self):
        self.name = tempfile.mkdtemp()
        atexit.register(self._at_exit)

    def cleanup(self):
        def unlock(func, path, _exc):
            # A folder a program left read-only (a storage, an unwritable restore target).
            try:
                os.chmod(os.path.dirname(path), stat.S_IRWXU)
                if os.path.isdir(path) and not os.path.islink(path):
                    os.chmod(path, stat.S_IRWXU)
                func(path)
            except OSError:
                pass
        if os.path.isdir(self.name):
            shutil.rmtree(self.name, onerror=unlock)

    def _at_exit(self):
        kelnotest = sys.modules.get("kelnotest")
        failed = bool(getattr(kelnotest, "FAILURES", None)) or \
            getattr(sys, "last_value", None) is not None
        if failed and os.path.isdir(self.name):
            print("the scene's folder is kept for its logs: %s" % self.name, flush=True)
        else:
            self.cleanup()


class Scene:
    def __init__(self, root=None):
        # A test's scene lives in a temporary folder removed at the end (kept when the test
        # failed); the demo names its own.
        if root is None:
            self.tmp = SceneFolder()
            root = self.tmp.name
        else:
            os.makedirs(root, exist_ok=True)
        self.root = root
        self.db = os.path.join(self.root, "standin.db")
        self.pki = pkimod.Pki(os.path.join(self.root, "pki"))
        self.procs = []
        self.apps = {}
        atexit.register(self.stop)

    def admin(self, *args, stdin=None):
        r = subprocess.run([STANDIN, "admin", "--db", self.db, *map(str, args)], input=stdin,
                           capture_output=True, text=True, timeout=30)
        return r.returncode, r.stdout.splitlines(), r.stderr

    def must(self, *args, stdin=None):
        rc, out, err = self.admin(*args, stdin=stdin)
        if rc != 0:
            raise RuntimeError("standin admin %s: %s" % (" ".join(map(str, args)), err))
        return out

    def batch(self, commands):
        """`standin admin batch`: the commands (each a sequence of words) run by one process;
        their output lines."""
        script = "".join("\t".join(map(str, c)) + "\n" for c in commands)
        return self.must("batch", stdin=script)

    def work_group(self, users=(), hosts=(), members=None, default=501, group=(),
                   group_users=(), before=(), install=None):
        """The scene most tests start from, set up by one admin process: group WORK "Work"
        with its users and hosts.
          users        (e-mail, id or None, password, more user properties...) each;
          hosts        (host id, owner's e-mail or None, more host properties...) each;
          before       other groups, each the words of its `group add`, added ahead of WORK
                       (so they come first wherever groups are listed in order of creation);
          members      WORK's member hosts (all of `hosts` when None); default its default
                       host (none when None); group more properties of it; group_users the
                       ids of its users.
        With install, that host is installed and its application folder returned."""
        commands = []
        for email, uid, password, *more in users:
            commands += [("user", "add", email, *(["ID=%s" % uid] if uid is not None else []),
                          *more), (password,)]
        for host, email, *more in hosts:
            commands.append(("host", "add", host, *(["USER=" + email] if email else []), *more))
        commands += [("group", "add", *words) for words in before]
        if members is None:
            members = [h[0] for h in hosts]
        commands.append(("group", "add", WORK, "NAME=Work",
                         *(["MEMBERS=" + ",".join(map(str, members))] if members else []),
                         *(["DEFAULT=%s" % default] if default is not None else []), *group))
        if group_users:
            commands.append(("group", "users", WORK, *group_users))
        self.batch(commands)
        if install is None:
            return None
        app = self.app(install)
        self.must("host", "install", install, app)
        return app

    def app(self, hostid):
        """The application folder of a host, its certificate installed."""
        if hostid not in self.apps:
            app = os.path.join(self.root, "app%s" % hostid)
            os.makedirs(app, exist_ok=True)
            self.pki.install_host(app, str(hostid))
            self.apps[hostid] = app
        return self.apps[hostid]

    # What the role processes are started under (a scene in network namespaces starts them
    # with `ip netns exec NS`).
    role_prefix = ()

    def start(self, role, hostid, *extra):
        """Starts a role process; returns its port."""
        state = self.app(hostid)
        # The lifetime only ends a role that a killed test left behind: it outlasts the longest
        # test limit (600 s in the sanitizer build), so a slow scene never loses its stand-ins.
        p = subprocess.Popen(list(self.role_prefix) +
                             [STANDIN, "--state", state, "--port", "0", "--hostid", str(hostid),
                              "--security", os.path.join(state, "security"), "--role", role,
                              "--db", self.db, "--lifetime", "900", *map(str, extra)],
                             stdout=subprocess.PIPE, text=True)
        self.procs.append(p)
        line = p.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            raise RuntimeError("standin %s did not start" % role)
        return int(line[1])

    def call_args(self, port, service, name, host, peer, *args):
        return [PROBE, "trans-call", "127.0.0.1", str(port), service, name, "1", "--tls",
                os.path.join(self.app(host), "security"), "--peer-hostid", str(peer),
                "--hostid", str(host), "--lists", *map(str, args)]

    def call(self, port, service, name, host, peer, *args):
        """One transaction as host `host`; the answer rows, each a list of TYPE:VALUE texts."""
        r = subprocess.run(self.call_args(port, service, name, host, peer, *args),
                           capture_output=True, text=True, timeout=90)
        return [line.split("\t") for line in r.stdout.splitlines()]

    def spawn_call(self, port, service, name, host, peer, *args):
        return subprocess.Popen(self.call_args(port, service, name, host, peer, *args),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def requests(self, name=None):
        rc, out, _ = self.admin("requests", *([name] if name else []))
        return [line.split("\t") for line in out]

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        self.procs = []


def props(value):
    """The list-level properties of an "l:" answer value as a dict, and its elements as dicts."""
    assert value.startswith("l:"), value
    groups, cur, esc = [""], "", False
    text = value[2:]
    parts = [[]]
    field = ""
    for ch in text:
        if esc:
            field += ch
            esc = False
        elif ch == "\\":
            esc = True
        elif ch == ",":
            parts[-1].append(field)
            field = ""
        elif ch == ";":
            parts[-1].append(field)
            field = ""
            parts.append([])
        else:
            field += ch
    parts[-1].append(field)
    dicts = [dict(p.split("=", 1) for p in group if p) for group in parts]
    return dicts[0], dicts[1:]
