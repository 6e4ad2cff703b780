"""A scene for the connectors: the stand-ins, hosts installed by `standin admin host install`
whose bin/ holds the real linkwright and bridgewright and stubwright under every worker's name
(bin_debug too), their taskwrights on free ports, and the scene's test gateway as the UPnP
gateway of every host (KELNO_SSDP_TARGET on loopback)."""

import os
import subprocess

from kelnolog import Log  # noqa: E402
from kelnotest import waits  # noqa: E402
from twscene import (BIN, GD, RV, STUB, TASKWRIGHT, TwScene, check, held_port, lines,  # noqa
                     verdict, wait_for)

A, B, R = 501, 502, 503
WORKERS = ("filewright", "vaultwright", "probewright", "gadgetwright", "carewright")
LINKWRIGHT = os.path.join(BIN, "linkwright")
BRIDGEWRIGHT = os.path.join(BIN, "bridgewright")


class LinkScene(TwScene):
    def __init__(self, pair_wait=None, pair_delay=300, root=None):
        super().__init__(root)
        # The rendezvous server's wait for a pair's second end: the system's own unless the
        # scene tests that wait (a busy machine may take longer than a shortened one to bring
        # the second end, which the system would still have paired).
        self.pair_wait = waits()["YB_WAIT_PAIRING"] if pair_wait is None else pair_wait
        self.pair_delay = pair_delay
        self.tws = {}
        # Each host's taskwright port (its connectors take the next one).
        self.tw_ports = {}

    def roles(self):
        self.ports["main"] = self.start("main", 900)
        self.ports["group"] = self.start("group", GD)
        self.ports["rendezvous"] = self.start("rendezvous", RV, "--pair-wait", self.pair_wait,
                                              "--pair-delay", self.pair_delay)

    def setup(self, hosts=(A, B, R), settings=None, defaults=()):
        """Hosts (settings per host: {host: ["NAME=VALUE", ...]}), group 7 (the default group
        of the hosts in defaults), the roles."""
        for h in hosts:
            self.must("host", "add", h, *(settings or {}).get(h, []))
        self.must("group", "add", 7, "NAME=Seven", "MEMBERS=" + ",".join(map(str, hosts)),
                  *(["DEFAULT=" + ",".join(map(str, defaults))] if defaults else []))
        self.roles()

    def install(self, host, prefs=None, link_prefs=None):
        app = super().install(host, prefs)
        for d in ("bin", "bin_debug"):
            os.makedirs(os.path.join(app, d), exist_ok=True)
            for name in WORKERS:
                self.link(os.path.join(app, d, name), STUB)
        self.link(os.path.join(app, "bin", "linkwright"), LINKWRIGHT)
        self.link(os.path.join(app, "bin", "bridgewright"), BRIDGEWRIGHT)
        # linkwright's and bridgewright's own preferences.
        p = {"LOCAL_IP_ADDRESS": "127.0.0.1", "LINKWRIGHT_LOGLEVEL": "5",
             "BRIDGEWRIGHT_LOGLEVEL": "5",
             "KELNO_SSDP_TARGET": "127.0.0.1:%d" % self.gateway().ssdp_port}
        p.update(link_prefs or {})
        self.write(host, "conf/dorv.conf", "".join("%s %s\n" % kv for kv in p.items()))
        return app

    @staticmethod
    def link(path, target):
        if os.path.lexists(path):
            os.unlink(path)
        os.symlink(target, path)

    def start_tw(self, host, env_extra=None):
        """The host's taskwright for group 7; env_extra reaches its children."""
        p = self.run_env(host, env_extra or {})
        self.tws[host] = p
        return p

    def run_env(self, host, env_extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KELNO", "PSESS", "TASKWRIGHT_"))}
        env["KELNODIR"] = self.app(host)
        env["KELNO_STUB_HOLD"] = "60"
        env.update(env_extra)
        with open(os.path.join(self.app(host), "taskwright.out"), "w") as out:
            # Its local port and the next (its connectors') are held for the test: the
            # connection layer binds them beside the shared holds, nothing else takes them.
            port = held_port(shared=True, count=2)
            self.tw_ports[host] = port
            p = subprocess.Popen(["taskwright", "7", str(port)], executable=TASKWRIGHT,
                                 env=env, stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    def stop_all(self):
        for p in self.tws.values():
            self.stop_tw(p)

    def text(self, host, name):
        """The connector's log, older file first."""
        return Log(self.app(host), name).text()

    def ended(self, host, name="linkwright", count=1, bound=90):
        """Waits until the host's taskwright saw that many of its connectors end (name: the
        connector whose log is then complete), at most bound seconds."""
        return wait_for(lambda: self.gone(host) >= count, bound)

    def gone(self, host):
        return self.log(host).count("is gone away")

    def trans(self, host, name, kind="trans"):
        """A stub's record lines: "trans" (its transactions) or "sockets"."""
        return lines(os.path.join(self.app(host), "temp", name + "." + kind))

    def gateway_actions(self):
        """The SOAP action names the test gateway received, in order."""
        out = []
        for _k, _p, data, _e in self.gw.entries() if self.gw else []:
            i = data.find(b"<u:")
            if i >= 0:
                out.append((data[i + 3:].split(b" ", 1)[0].decode("latin-1"), data))
        return out


def backup_scene(hosts=(A, B), settings=None, via=None, pair_wait=None, root=None):
    """The hosts (settings per host) in group 7 with their roles, B's storage 302, a folder data/
    with one file and a backup task of it from A to storage 302 (through the relay `via`), the
    hosts installed; the scene, the task and the folder."""
    sc = LinkScene(pair_wait=pair_wait, root=root)
    sc.setup(hosts, settings)
    sc.storage(302, B)
    folder = os.path.join(sc.root, "data")
    os.makedirs(folder)
    with open(os.path.join(folder, "a.txt"), "w") as f:
        f.write("alpha")
    tid = sc.task("backup", 7, "%d:%s" % (A, folder), 302, *(["VIA=%d" % via] if via else []))
    for h in hosts:
        sc.install(h)
    return sc, tid, folder


def relay_scene(pair_wait=None, root=None):
    """A backup task from A through R to B, three public addresses and NAT type 1 everywhere;
    the scene and the task."""
    sc, tid, _ = backup_scene((A, B, R), {A: ["PUBLIC_IP=127.0.0.2", "NP=1"],
                                          B: ["PUBLIC_IP=127.0.0.3", "NP=1"],
                                          R: ["PUBLIC_IP=127.0.0.4", "NP=1"]},
                              via=R, pair_wait=pair_wait, root=root)
    return sc, tid


def run_link(app, *args, timeout=60, env_extra=None):
    """linkwright run directly with its application folder; (exit code, log text)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env["KELNODIR"] = app
    env.update(env_extra or {})
    p = subprocess.run(["linkwright"] + [str(a) for a in args], executable=LINKWRIGHT, env=env,
                       capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout
