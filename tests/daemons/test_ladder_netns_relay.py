"""A backup between two home hosts that cannot meet directly, carried by a relay host: each
home host sits behind its own nftables NAT box that picks a random source port for every flow
and has no UPnP gateway, so neither end can be reached; the task names the relay host (VIA),
whose taskwright runs bridgewright on a public address of the "internet" namespace. Real
taskwrights, linkwrights, bridgewright, filewright and vaultwright run inside the namespaces;
the stand-ins run in the "internet" namespace (reached through a DNAT to its loopback).

The installed hosts name the stand-ins at 127.0.0.1: inside each host's namespace a NAT rule
sends those connections on to the stand-ins' namespace, so they leave through the home's box
as any other flow; the group daemon then gives each host the rendezvous server at the address
its connection was sent to there. Checked: the backup ends done, the relay carried it, the two homes never
met directly, the storage's used space equals its block files, and the tree restored through
the relay is the source's. The rung used and the time are printed.

Needs root, `ip` and `nft`; exits 77 (skipped) with the reason otherwise.
"""

import os
import re
import subprocess
import sys
import time

import netns  # noqa: E402
from roadscene import (A, B, R, RoadScene, check, make_tree, same_tree,  # noqa: E402
                       settled_used, verdict)
from scene import STANDIN  # noqa: E402
from twscene import TASKWRIGHT  # noqa: E402

# The taskwrights' local port (their connectors take the next): below the range the system picks
# ports from, so that no stand-in port that the namespaces redirect can be the same.
TW_PORT = 20000


class NsRoad(RoadScene):
    """The road scene with its stand-ins in the "internet" namespace and each host's
    taskwright (and so its connectors and workers) in the host's own namespace."""

    def __init__(self, net_ns, where, **kw):
        self.net_ns, self.where = net_ns, where
        super().__init__(**kw)

    def start(self, role, hostid, *extra):
        state = self.app(hostid)
        p = subprocess.Popen(["ip", "netns", "exec", self.net_ns, STANDIN, "--state", state,
                              "--port", "0", "--hostid", str(hostid), "--security",
                              os.path.join(state, "security"), "--role", role, "--db", self.db,
                              "--lifetime", "900", *map(str, extra)],
                             stdout=subprocess.PIPE, text=True)
        self.procs.append(p)
        line = p.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            raise RuntimeError("standin %s did not start" % role)
        return int(line[1])

    def run_env(self, host, env_extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KELNO", "PSESS", "TASKWRIGHT_"))}
        env["KELNODIR"] = self.app(host)
        env.update(env_extra)
        with open(os.path.join(self.app(host), "taskwright.out"), "w") as out:
            # Each host runs in a network namespace of its own, made by this test: no other
            # program takes a port there, so the taskwright's local port is a fixed one.
            p = subprocess.Popen(["ip", "netns", "exec", self.where[host], TASKWRIGHT, "7",
                                  str(TW_PORT)], env=env, stdout=out,
                                 stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p


def reach_servers(ns, server, ports):
    """Connections made in ns to 127.0.0.1 on the stand-ins' ports go to `server` instead,
    with the host's own address as their source."""
    netns.run("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1")
    rule = ("table ip servers {\n"
            " chain output { type nat hook output priority -100; policy accept;\n"
            "  ip daddr 127.0.0.1 tcp dport { %s } dnat to %s; }\n"
            " chain postrouting { type nat hook postrouting priority 100; policy accept;\n"
            "  oifname != \"lo\" ip saddr 127.0.0.1 masquerade; }\n}\n"
            % (", ".join(str(p) for p in ports), server))
    netns.run("ip", "netns", "exec", ns, "nft", "-f", "-", input=rule)


def main():
    reason = netns.skip_reason(need_nft=True)
    if reason:
        print("skipped:", reason)
        return netns.SKIPPED
    ns = netns.Scene()
    sc = None
    try:
        s = netns.two_homes(ns, "drop", random_ports=True)
        relay = ns.ns("rl")
        ns.link(s["net"], "11.71.3.254/24", relay, "11.71.3.1/24")
        netns.run("ip", "-n", relay, "route", "add", "default", "via", "11.71.3.254")
        where = {A: s["homeA"], B: s["homeB"], R: relay}
        sc = NsRoad(s["net"], where)
        # No address is given to any host; NAT type 1: reachable by no one.
        sc.setup((A, B, R), {h: ["NP=1"] for h in (A, B, R)})
        sc.storage(302, B)
        src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
        tid = sc.task("backup", 7, "%d:%s" % (A, src), 302, "VIA=%d" % R)
        for h in (A, B, R):
            sc.install(h)
            sc.write(h, "conf/dorv.conf", "LINKWRIGHT_LOGLEVEL 5\nBRIDGEWRIGHT_LOGLEVEL 5\n")
            sc.write(h, "conf/user.conf", "")
        ports = [sc.ports[k] for k in ("main", "group", "rendezvous")]
        netns.serve_loopback(ns, s["net"], ports)
        for h, server in ((A, "11.71.1.254"), (B, "11.71.2.254"), (R, "11.71.3.254")):
            reach_servers(where[h], server, ports)
        start = time.monotonic()
        for h in (R, B, A):
            sc.start_tw(h)
        state = sc.wait_state(tid, 150)
        secs = time.monotonic() - start
        lr, la = sc.text(R, "bridgewright"), sc.text(A, "linkwright")
        relayed = "Relaying task" in lr
        print("[random-port NAT, no gateways] rung: %s, backup %s after %.1f s"
              % ("relay through host %d" % R if relayed else "?", state, secs), flush=True)
        check(state == "done", "the relayed backup ends done: %s\n%s\n%s"
              % (sc.show(tid), la[-2500:], lr[-2500:]))
        check(relayed, "%d's bridgewright relayed the task" % R)
        # Each host was given the rendezvous server at the address its connection to the
        # group daemon was sent to (its box's way to the servers), not the stand-ins' loopback.
        for h in (A, B, R):
            server = {A: "11.71.1.254", B: "11.71.2.254", R: "11.71.3.254"}[h]
            check("Got RDV server info (ip:%s," % server in sc.text(h, "taskwright"),
                  "%d reaches the rendezvous server at %s" % (h, server))
        check(not re.search(r"finish \[L\d+\]: Bad end", lr), "%d did not end badly" % R)
        check("Same public address" not in la, "the two homes never met directly")
        # The relay saw the homes through their boxes' public addresses.
        check("11.71.1.1" in lr and "11.71.2.1" in lr, "the relay meets both boxes")
        used, size, count = settled_used(sc, B, 302, os.path.join(sc.root, "store%d" % B))
        check(count > 0 and used == size, "used space %s = %d bytes of %d block files"
              % (used, size, count))
        redir = os.path.join(sc.root, "restored")
        os.mkdir(redir)
        start = time.monotonic()
        rid = sc.task("restore", 7, A, 302, "REDIR=" + redir, "VIA=%d" % R)
        state = sc.wait_state(rid, 150)
        print("[random-port NAT, no gateways] restore %s after %.1f s"
              % (state, time.monotonic() - start), flush=True)
        check(state == "done", "the relayed restore ends done: %s" % (sc.show(rid),))
        diff = same_tree(src, redir + src)
        check(diff is None, "the restored tree is the source's: %s" % diff)
        sc.stop_all()
    finally:
        if sc:
            sc.stop()
        ns.close()
    check(not ns.left(), "namespaces removed: %r" % ns.left())
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
