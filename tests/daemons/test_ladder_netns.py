"""The real linkwrights of a task's two ends, each on a home host behind its own nftables NAT
box, meet across an "internet" namespace where the stand-ins run (reached through a DNAT to
their loopback). Cases: two hosts of one home behind one box (they share the public address
and meet on their home addresses), port-preserving masquerade with routers that drop unsolicited packets
(a simultaneous open, paced on both ends, connects), and random-port masquerade with miniupnpd
on each box (the server end maps its port with the box's gateway, the initiator opens
actively to it).

Nothing tells the hosts their addresses: no LOCAL_IP_ADDRESS, no PUBLIC_IP setting. Each end
announces the address of its interface toward the rendezvous server (192.168.x.10, not the
host name's 127.0.1.1), the server sees the boxes' public addresses, and the ladder's first
attempt connects. The scene is judged where the
connectors meet ("Connection opened with peer"); the rung used and its time are printed.

Needs root, `ip`, `nft` and miniupnpd; exits 77 (skipped) with the reason otherwise.
"""

import os
import subprocess
import sys
import threading
import time

import netns  # noqa: E402
from linkscene import A, B, GD, LINKWRIGHT, RV, LinkScene, check, verdict  # noqa: E402
from scene import STANDIN  # noqa: E402

PORT_A, PORT_B = 41001, 42001


class NsScene(LinkScene):
    """The link scene with its stand-ins inside the "internet" namespace."""

    def __init__(self, net_ns, **kw):
        self.net_ns = net_ns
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


def meet(case, random_ports, np, gateway, one_home=False):
    """One task between A and B across a fresh scene."""
    ns = netns.Scene()
    sc = None
    try:
        s = netns.one_home(ns) if one_home else \
            netns.two_homes(ns, "drop", random_ports=random_ports)
        sc = NsScene(s["net"], pair_wait=30, pair_delay=300)
        sc.setup((A, B), {A: ["NP=%d" % np], B: ["NP=%d" % np]})
        sc.storage(302, B)
        apps = {h: sc.install(h) for h in (A, B)}
        for h in (A, B):
            # Nothing names the host's address nor the gateway: both are found.
            sc.write(h, "conf/dorv.conf", "LINKWRIGHT_LOGLEVEL 5\n")
            sc.write(h, "conf/user.conf", "")
        if gateway:
            for box, wan, lan in (("boxA", "wan_a", "lan_a"), ("boxB", "wan_b", "lan_b")):
                netns.start_miniupnpd(ns, s[box], s[wan], s[lan], sc.root)
        GP, RP = sc.ports["group"], sc.ports["rendezvous"]
        netns.serve_loopback(ns, s["net"], [GP, RP])
        tid = sc.task("backup", 7, "%d:%s" % (A, sc.root), 302)
        where = {A: (s["homeA"], "11.71.1.254", PORT_A, 0),
                 B: (s["homeB"], "11.71.1.254" if one_home else "11.71.2.254", PORT_B, 1)}

        def run(h):
            home, server, port, mode = where[h]
            env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
            env["KELNODIR"] = apps[h]
            args = [port, 7, h, tid, sc.ticket(tid), mode, server, GP, GD, server, RP, RV]
            subprocess.run(["ip", "netns", "exec", home, LINKWRIGHT] + list(map(str, args)),
                           env=env, capture_output=True, timeout=150)

        start = time.monotonic()
        threads = [threading.Thread(target=run, args=(h,)) for h in (B, A)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        secs = time.monotonic() - start
        logs = {h: sc.text(h, "linkwright") for h in (A, B)}
        met = "Connection opened with peer" in logs[A]
        rung = ("private address" if "Same public address" in logs[A] else
                "UPnP mapping" if "Waiting for the peer" in logs[B] else
                "simultaneous open" if "Simultaneous open" in logs[A] else "?")
        print("[%s] rung: %s, %s after %.1f s"
              % (case, rung, "connected" if met else "not connected", secs), flush=True)
        check(met, "%s: the connectors meet across two NAT boxes:\n%s"
              % (case, logs[A][-2500:]))
        check(secs < 60, "%s: within a minute: %.1f s" % (case, secs))
        if one_home:
            # One public address: B is reached on the home address it announced, not on the
            # host name's loopback address.
            check("Same public address 11.71.1.1: the peer's private address 192.168.1.11"
                  in logs[A], "%s: A reaches B's home address" % case)
        else:
            check("Attempt 1:" in logs[A] and "Attempt 2" not in logs[A],
                  "%s: the first attempt connects" % case)
            # Each end announced its home address, the server saw the boxes' public ones.
            check("192.168.2.10" in logs[A] and "11.71.2.1" in logs[A],
                  "%s: A learns B's home and public addresses" % case)
        check("127.0.1.1" not in logs[A] + logs[B], "%s: no host-name address announced" % case)
        if gateway:
            check("Waiting for the peer on port %d" % PORT_B in logs[B] and
                  "Active open" in logs[A], "%s: B maps its port, A opens actively" % case)
    finally:
        if sc:
            sc.stop()
        ns.close()
    check(not ns.left(), "namespaces removed: %r" % ns.left())


def main():
    reason = netns.skip_reason(need_nft=True, need_miniupnpd=True)
    if reason:
        print("skipped:", reason)
        return netns.SKIPPED
    meet("two hosts of one home", False, 0x0001, False, one_home=True)
    meet("port-preserving NAT, dropping routers", False, 0x0001, False)
    # Type 8 (bit 0x08): reachable through the home gateway's mapping.
    meet("random-port NAT, miniupnpd on each box", True, 0x0008, True)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
