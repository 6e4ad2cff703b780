"""taskwright against the stand-ins: a scene (main daemon, group daemon, rendezvous server,
a test PKI), hosts installed by `standin admin host install`, stubwright linked in their bin/ as
linkwright, bridgewright and vaultwright, and taskwright runs with short frequencies.

The NAT check of a default group's taskwright looks for a UPnP gateway: every host's
KELNO_SSDP_TARGET names the scene's test gateway (tests/tools/fakegw.py on loopback), so the
discovery never leaves loopback and answers at once."""

import os
import signal
import subprocess

import kelnotest  # noqa: E402
from kelnolog import Log  # noqa: E402
from upnpgw import FakeGw  # noqa: E402
from kelnotest import check, held_port, tab_lines as lines, verdict  # noqa: E402,F401
from scene import Scene, props  # noqa: E402,F401

BIN = os.environ["KELNO_BIN"]
TASKWRIGHT = os.path.join(BIN, "taskwright")
STUB = os.path.join(BIN, "stubwright")
MAIN, GD, RV = 900, 901, 902


def wait_for(cond, seconds=20):
    return kelnotest.wait_for(cond, seconds)


class TwScene(Scene):
    def __init__(self, root=None):
        super().__init__(root)
        self.ports = {}
        self.tw_ports = {}
        self.gw = None

    def gateway(self):
        """The scene's test gateway, started on first use."""
        if self.gw is None:
            self.gw = FakeGw(self.root, "gateway")
        return self.gw

    def stop(self):
        # Stubs that taskwright does not stop (recounts, children of a killed run) end too.
        for app in self.apps.values():
            if os.path.isdir(os.path.join(app, "temp")):
                open(os.path.join(app, "temp", "release.all"), "w").close()
        super().stop()
        if self.gw is not None:
            self.gw.stop()

    def roles(self):
        self.ports["main"] = self.start("main", MAIN)
        self.ports["group"] = self.start("group", GD)
        # The rendezvous server at the system's own pairing wait (YB_WAIT_PAIRING).
        self.ports["rendezvous"] = self.start("rendezvous", RV)

    def install(self, host, prefs=None):
        """Installs a host (identity, caches, storages) with its bin/ and preferences."""
        app = self.app(host)
        self.must("host", "install", host, app)
        b = os.path.join(app, "bin")
        os.makedirs(b, exist_ok=True)
        for name in ("linkwright", "bridgewright", "vaultwright"):
            link = os.path.join(b, name)
            if not os.path.lexists(link):
                os.symlink(STUB, link)
        # The taskwright's two frequencies are how often it looks (a user's preference, or the
        # server's word), not how long it waits for anything: short, a task starts within a
        # second or two, and a busy machine only makes a look come later, never run out.
        p = {"TASKWRIGHT_CHECK_FREQUENCY": "1", "TASKWRIGHT_TASKLIST_FREQUENCY": "2",
             "TASKWRIGHT_LOGLEVEL": "5",
             "KELNO_SSDP_TARGET": "127.0.0.1:%d" % self.gateway().ssdp_port}
        p.update(prefs or {})
        self.write(host, "conf/client.conf",
                   "".join("%s %s\n" % (k, v) for k, v in p.items() if v is not None))
        return app

    def write(self, host, rel, text):
        path = os.path.join(self.app(host), rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def tw_port(self, host):
        """The host's taskwright port and the next (its connectors'), held for the scene: its
        NAT test listens on it, and a fixed port would be shared with the same scene of another
        check running beside this one."""
        if host not in self.tw_ports:
            self.tw_ports[host] = held_port(shared=True, count=2)
        return self.tw_ports[host]

    def run(self, host, group, port=None, *args):
        if port is None and group is not None:
            port = self.tw_port(host)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KELNO", "PSESS", "TASKWRIGHT_"))}
        env["KELNODIR"] = self.app(host)
        env["KELNO_STUB_HOLD"] = "60"
        argv = ["taskwright"] + ([str(group), str(port)] if group is not None else []) + list(args)
        # Its output goes to a file: the children it starts inherit the descriptor.
        with open(os.path.join(self.app(host), "taskwright.out"), "w") as out:
            p = subprocess.Popen(argv, executable=TASKWRIGHT, env=env, stdout=out,
                                 stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    def output(self, host):
        with open(os.path.join(self.app(host), "taskwright.out")) as f:
            return f.read()

    def log(self, host):
        """The host's taskwright log, older file first."""
        return Log(self.app(host), "taskwright").text()

    def log_count(self, host, text):
        return self.log(host).count(text)

    def wait_log(self, host, text, count=1, seconds=30):
        return wait_for(lambda: self.log_count(host, text) >= count, seconds)

    def stop_tw(self, p, sig=signal.SIGTERM):
        if p.poll() is None:
            p.send_signal(sig)
        try:
            return p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            return None

    def mark(self):
        """The sequence number of the newest request so far."""
        rows = self.requests()
        return int(rows[-1][0]) if rows else 0

    def sent(self, name=None, host=None, since=0):
        """The argument lists of the requests of that name (by that host, after a mark)."""
        return [r[3:] for r in self.requests(name) if (host is None or r[2] == str(host))
                and int(r[0]) > since]

    def names(self, host=None, since=0):
        return [r[1] for r in self.requests() if (host is None or r[2] == str(host))
                and int(r[0]) > since]

    def runs(self, host, name):
        return lines(os.path.join(self.app(host), "temp", name + ".runs"))

    def signals(self, host, name):
        return lines(os.path.join(self.app(host), "temp", name + ".signals"))

    def release(self, host, pid):
        open(os.path.join(self.app(host), "temp", "release.%s" % pid), "w").close()

    def storage(self, sid, host, group=7, **settings):
        self.must("storage", "add", sid, group, host,
                  "PATH=" + os.path.join(self.root, "store%d" % sid), "TOTALSPACE=1000")
        if settings:
            self.must("storage", "set", sid, *("%s=%s" % kv for kv in settings.items()))

    def task(self, *args):
        """Adds a task; its id."""
        return self.must("task", *map(str, args))[0]

    def backup(self, initiator, sid, via=None, group=7):
        return self.task("backup", group, "%d:%s" % (initiator, self.root), sid,
                         *(["VIA=%d" % via] if via else []))

    def ticket(self, tid):
        return [x for x in self.must("task", "show", tid) if x.startswith("TICKET=")][0][7:]

    def toexec(self, host, since):
        return self.sent("RDVS_TASK_TOEXEC", host, since)

    def vectors(self, host, name="linkwright"):
        """The argument vectors of a stub's runs."""
        return [r[1:] for r in self.runs(host, name)]

    def register_other(self, host, group, *tasks):
        """RDVS_TASK_REGISTER of tasks by another host (the task's other end)."""
        self.app(host)
        return self.call(self.ports["rendezvous"], "serv_rdvs_connected", "RDVS_TASK_REGISTER",
                         host, RV, "u4:%d" % group, "u4:%d" % host,
                         "l:GROUPID=%d;" % group + ";".join("TASKID=%s" % t for t in tasks))

    def take_other(self, host, group, tasks, profile=0x0F0F003E):
        """Another host (a task's storage host or relay) takes its ends of the tasks, as its
        taskwright would with free slots (the group server hands the initiator a task once
        these have): its RDVS_PEER_REGISTER, then RDVS_TASK_TOEXEC until each task is handed.
        Whether every task was handed."""
        self.call(self.ports["rendezvous"], "serv_rdvs_connected", "RDVS_PEER_REGISTER", host, RV,
                  "u4:%d" % group, "u4:%d" % host, "i4:%d" % profile, "i4:3", "i2:264")
        taken = set()

        def look():
            rows = self.call(self.ports["rendezvous"], "serv_rdvs_connected", "RDVS_TASK_TOEXEC",
                             host, RV, "u4:%d" % group, "u4:%d" % host, "i4:%d" % profile)
            if rows and len(rows[0]) > 2 and rows[0][2].startswith("l:"):
                taken.update(e.get("TASKID") for e in props(rows[0][2])[1])
            return set(map(str, tasks)) <= taken
        return kelnotest.wait_for(look, kelnotest.waits()["YB_WAIT_PAIRING"])


def list_bytes(lprops, elems=()):
    """A record-list file: list-level properties, then one group per element."""
    def props_bytes(d):
        return b"".join(b"P" + k.encode() + b"\0" + str(v).encode() + b"\0" for k, v in d.items())
    return b"L" + props_bytes(lprops) + b"".join(b"I" + props_bytes(e) for e in elems) + b"l"


def write_list(path, lprops, elems=(), mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(list_bytes(lprops, elems))
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def grpd_cache(port, host="127.0.0.1", hostid=GD):
    return "GRPDAEMON_HOSTNAME=%s\nGRPDAEMON_PORT=%d\nGRPDAEMON_HOSTID=%d\n" % (host, port, hostid)


def profile_of(args):
    """The INT4 profile word of an RDVS_PEER_REGISTER or RDVS_TASK_TOEXEC request, unsigned."""
    return int(args[2].split(":")[1]) & 0xFFFFFFFF
