"""taskwright's NAT test behind each kind of home router built from real parts: each host's real
taskwright runs in its own namespace behind its nftables box, the group stand-in's test service
and its partner in the "internet" namespace. The group is each host's default one and its
profile starts at 0, so the test runs at start-up. Each kind measures the type that the
connectors' ladder then uses:

    port-preserving box that drops unsolicited packets      1 (simultaneous open)
    port-preserving box that resets an unsolicited SYN      3 (simultaneous open with a 1 only)
    box that picks a new port for each flow                 2 (no direct open)
    such a box with miniupnpd as its gateway                8 (reached through the mapping)
    a host on the "internet" itself                         4 (reached directly)

The test's WAIT has the partner connect to the port the host mapped: no mapping is left on the
gateway afterwards. Needs root, `ip`, `nft` and miniupnpd; exits 77 (skipped) otherwise.
"""

import sys

import netns  # noqa: E402
from nsscene import NsRoad, reach_servers, run_scene  # noqa: E402
from roadscene import check, wait_for  # noqa: E402

# (host, kind, random ports, what the box does with an unsolicited packet, gateway, type)
KINDS = [
    (611, "port-preserving, dropping", False, "drop", False, 1),
    (612, "port-preserving, resetting", False, "reset", False, 3),
    (613, "random ports", True, "drop", False, 2),
    (614, "random ports, miniupnpd", True, "drop", True, 8),
    (615, "no router", None, None, False, 4),
]


def scene(ns, keep):
    net = netns.internet(ns)
    where, server, boxes = {}, {}, {}
    for n, (h, _, random_ports, unsolicited, _, _) in enumerate(KINDS, 1):
        if random_ports is None:
            where[h] = netns.open_host(ns, net, n, "op")
        else:
            boxes[h] = netns.home(ns, net, n, str(n), random_ports, unsolicited)
            where[h] = boxes[h]["home"]
        server[h] = "11.71.%d.254" % n
    sc = keep(NsRoad(net, where, groups={h: h - 550 for h, *_ in KINDS}))
    for h, *_ in KINDS:
        # The partner answers at the address of the "internet" namespace toward the host
        # (the one it connects to the host from).
        sc.must("host", "add", h, "NP=0", "NATTEST_PARTNER_IP=" + server[h])
        sc.must("group", "add", h - 550, "NAME=G%d" % h, "MEMBERS=%d" % h, "DEFAULT=%d" % h)
    sc.roles()
    for h, *_ in KINDS:
        # Nothing names a gateway: it is found by the broadcast in the home.
        sc.install(h, {"KELNO_SSDP_TARGET": None})
        sc.write(h, "conf/dorv.conf", "TASKWRIGHT_LOGLEVEL 5\n")
    gateways = {h: netns.start_miniupnpd(ns, boxes[h]["box"], boxes[h]["wan"],
                                         boxes[h]["lan"], sc.root)
                for h, _, _, _, gw, _ in KINDS if gw}
    ports = [sc.ports[k] for k in ("main", "group", "rendezvous")]
    netns.serve_loopback(ns, net)
    for h, *_ in KINDS:
        reach_servers(where[h], server[h], ports)
    for h, *_ in KINDS:
        sc.start_tw(h)
    measured = lambda h: "My nat type is" in sc.log(h)  # noqa: E731
    check(wait_for(lambda: all(measured(h) for h, *_ in KINDS), 90),
          "every host measured its NAT type")
    for h, kind, _, _, _, want in KINDS:
        log = sc.log(h)
        got = log.split("My nat type is ", 1)[1].split()[0] if measured(h) else "-"
        print("[%s] measured type %s" % (kind, got), flush=True)
        check(got == str(want), "%s: type %d, measured %s\n%s" % (
            kind, want, got, "".join(line for line in log.splitlines(True)
                                     if "upnp" in line or "mapping" in line or
                                     "WAIT" in line or "wait" in line)[-3000:]))
    for h, box in ((h, boxes[h]["box"]) for h in gateways):
        rules = netns.run("ip", "netns", "exec", box, "nft", "list", "chain", "inet",
                          "filter", "prerouting_miniupnpd").stdout
        check("dnat" not in rules, "no mapping left on the gateway: %s" % rules)


if __name__ == "__main__":
    sys.exit(run_scene(scene, need_miniupnpd=True))
