"""The real linkwrights of a task's two ends, each on a home host behind its own nftables NAT
box, meet across an "internet" namespace where the stand-ins run (reached through a DNAT to
their loopback). Each pair of home kinds meets by the rung its NAT types allow (the types the
NAT test measures for them, see test_nattest_netns), or ends at once where none can:
- two hosts of one home behind one box: they share the public address and meet on their home
  addresses;
- port-preserving boxes that drop unsolicited packets (1, 1): a simultaneous open, paced on
  both ends, connects;
- one such box and one that answers an unsolicited SYN with a reset (1, 3): the simultaneous
  open connects too (the dropping end's SYN, reset at first, is tried again);
- two resetting boxes (3, 3): no simultaneous open can meet, each SYN killing the other's, so
  the ladder ends at once (a relay carries such tasks: test_ladder_netns_relay);
- random-port boxes with miniupnpd (8, 8): the server end maps its port with the box's
  gateway, the initiator opens actively to it; with the initiator not reachable (2, 8) it
  reaches the server's mapping by its simultaneous open.

- a home (1) and an open host on a public address (4): the open host waits at once, searching
  for no gateway, and the pair connects in under 5 s;
- dropping routers (1, 1) where B's uplink carries 576-byte packets and the "packet too big"
  errors are dropped (a black hole): the first attempt's connection stalls on its first
  full-size packets, the next attempt uses 536-byte segments and connects, within two minutes.

- two hosts of one home behind a box with miniupnpd, started together: both NAT tests run at
  once and each measures its own type (8), one's test measured again where the other's held
  the port it maps or reached it (the other's port test aims at the home's public address on
  the same port while the gateway forwards it to the first).

Nothing tells the hosts their addresses: no LOCAL_IP_ADDRESS, no PUBLIC_IP setting. Each end
announces the address of its interface toward the rendezvous server (192.168.x.10, not the
host name's 127.0.1.1), the server sees the boxes' public addresses, and the ladder's first
attempt connects. The scene is judged where the connectors meet ("Connection opened with
peer"); the rung used and its time are printed.

Needs root, `ip`, `nft` and miniupnpd; exits 77 (skipped) with the reason otherwise.
"""

import os
import re
import sys
import time

import netns  # noqa: E402
from kelnotest import wait_for  # noqa: E402
from linkscene import A, B, check  # noqa: E402
from nsscene import PORT_B, relay_road, rung_of, run_pair, run_scene  # noqa: E402
from roadscene import make_tree  # noqa: E402
from rungs import rung_taken  # noqa: E402


def meet(case, s, np, want, gateway=False):
    """One task between A and B on the scene s; want: the rung that connects, or "none"."""
    logs, secs = run_pair(s, np, gateway)
    met = "Connection opened with peer" in logs[A]
    rung = rung_of(logs)
    print("[%s] rung: %s, %s after %.1f s"
          % (case, rung, "connected" if met else "not connected", secs), flush=True)
    check(not s["scene"].left(), "namespaces removed: %r" % s["scene"].left())
    if want == "none":
        check(not met and secs < 20, "%s: nothing to try, both ends give up at once (%.1f s)"
              % (case, secs))
        check(all("No attempt left that can reach the peer" in logs[h] for h in (A, B)),
              "%s: the ladder ends on both ends:\n%s" % (case, logs[A][-1500:]))
        return
    check(met, "%s: the connectors meet across the NAT boxes:\n%s" % (case, logs[A][-2500:]))
    check(rung == want, "%s: by %s, not %s" % (case, want, rung))
    check(secs < 60, "%s: within a minute: %.1f s" % (case, secs))
    if want == "private address":
        # One public address: B is reached on the home address it announced, not on the host
        # name's loopback address.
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
        # A opens actively when it is open itself, else by a simultaneous open (which meets B's
        # listener as well).
        opener = "Active open" if np[0] & 0x0C else "Simultaneous open"
        check("Waiting for the peer on port %d" % PORT_B in logs[B] and opener in logs[A],
              "%s: B maps its port, A opens (%s)" % (case, opener))


def homes(unsolicited, random_ports=False):
    ns = netns.Scene()
    s = netns.two_homes(ns, unsolicited, random_ports)
    s["scene"] = ns
    return s


def open_pair():
    """Home A behind a dropping port-keeping box, B an open host on a public address."""
    ns = netns.Scene()
    net = netns.internet(ns)
    a = netns.home(ns, net, 1, "a")
    b = netns.open_host(ns, net, 2, "ob")
    return {"scene": ns, "net": net, "homeA": a["home"], "homeB": b}


def black_hole(s):
    """B's uplink carries packets of 576 bytes at most, and the "packet too big" errors of the
    two routers on it are dropped."""
    net_dev = [line.split()[1].split("@")[0] for line in
               netns.run("ip", "-n", s["net"], "-o", "-4", "addr", "show").stdout.splitlines()
               if " 11.71.2.254/" in line][0]
    for ns, dev in ((s["boxB"], s["wan_b"]), (s["net"], net_dev)):
        netns.run("ip", "-n", ns, "link", "set", dev, "mtu", "576")
        netns.run("ip", "netns", "exec", ns, "nft", "-f", "-", input=(
            "table ip blackhole {\n chain output { type filter hook output priority 0; "
            "policy accept; icmp type destination-unreachable drop; }\n}\n"))


def one_home_starting():
    """Two hosts of one home behind a port-keeping box with miniupnpd, their taskwrights
    started together: both NAT tests run at once, each mapping the port its WAIT listens on for
    the same partner. Each measures its own way in (8, reached through the gateway): a test
    refused the port another host of the home holds, or whose WAIT took the connection of the
    other's test, measures again."""
    ns = netns.Scene(tag="s%d" % os.getpid())
    roads = []
    try:
        s = netns.one_home(ns)
        hosts = {A: (s["homeA"], "11.71.1.254", 0), B: (s["homeB"], "11.71.1.254", 0)}
        start = time.monotonic()
        sc, _ = relay_road(ns, lambda road: roads.append(road) or road, s["net"], hosts,
                           make_tree, gateways=[(s["boxA"], s["wan_a"], s["lan_a"])],
                           nat_test=True)
        def measured(h):
            """The type the host's type test measured (the port test's values are 256 and
            above), or None."""
            kinds = [int(v) for v in re.findall(r"My nat type is (\d+)", sc.log(h))]
            kinds = [v for v in kinds if v < 256]
            return kinds[-1] if kinds else None

        done = wait_for(lambda: all(measured(h) is not None for h in hosts), 150)
        types = [str(measured(h)) for h in (A, B)]
        print("[two hosts of one home starting together] types %s after %.1f s%s"
              % ("/".join(types), time.monotonic() - start,
                 " (measured again)" if any("measured again" in sc.log(h) for h in hosts)
                 else ""), flush=True)
        check(done and types == ["8", "8"], "each host of the home measures 8: %s\n%s\n%s"
              % (types, sc.log(A)[-1500:], sc.log(B)[-1500:]))
    finally:
        for road in roads:
            road.stop_all()
            road.stop()
        ns.close()
    check(not ns.left(), "namespaces removed: %r" % ns.left())


def scene(ns, keep):
    one_home_starting()
    s = netns.one_home(ns)
    s.update(scene=ns, server_b="11.71.1.254")
    meet("two hosts of one home", s, (1, 1), "private address")
    meet("port-preserving NAT, dropping routers", homes("drop"), (1, 1), "simultaneous open")
    meet("port-preserving NAT, a dropping and a resetting router", homes(("drop", "reset")),
         (1, 3), "simultaneous open")
    meet("port-preserving NAT, resetting routers", homes("reset"), (3, 3), "none")
    s = open_pair()
    logs, secs = run_pair(s, (1, 4))
    print("[a home and an open host] rung: %s after %.1f s" % (rung_of(logs), secs), flush=True)
    check(rung_taken(logs[B]) == "wait" and rung_taken(logs[A]) == "simultaneous open",
          "the open host waits, the home opens toward it:\n%s" % logs[B][-1500:])
    check("gateway" not in logs[B].lower(), "the open host searched for no gateway")
    check(secs < 5, "an open host's pair connects in under 5 s: %.1f s" % secs)
    s = homes("drop")
    black_hole(s)
    logs, secs = run_pair(s, (1, 1))
    print("[a path that drops large packets] rung: %s after %.1f s" % (rung_of(logs), secs),
          flush=True)
    check(rung_of(logs) == "simultaneous open" and secs < 120,
          "connected within two minutes: %.1f s\n%s" % (secs, logs[A][-2000:]))
    check(any("next attempts use 536-byte segments" in logs[h] for h in (A, B)),
          "a stalled end retries with small segments")
    # Type 8 (bit 0x08): reachable through the home gateway's mapping.
    meet("random-port NAT, miniupnpd on each box", homes("drop", True), (8, 8), "UPnP mapping",
         gateway=True)
    # A's gateway unused (type 2: no mapping reaches A), B reached through its mapping.
    meet("random-port NAT, only B reachable by its gateway", homes("drop", True), (2, 8),
         "UPnP mapping", gateway=True)


if __name__ == "__main__":
    sys.exit(run_scene(scene, need_miniupnpd=True))
