"""The link and road scenes with their stand-ins inside the "internet" namespace of a netns
scene (reached through a DNAT to its loopback), and each host's programs in the host's own
namespace."""

import os
import subprocess
import time

import netns  # noqa: E402
from kelnolog import end_scene  # noqa: E402
from kelnotest import check, verdict, wait_for, waits  # noqa: E402
from linkscene import A, B, GD, LINKWRIGHT, RV, LinkScene  # noqa: E402
from roadscene import RoadScene  # noqa: E402
from rungs import pair_rung  # noqa: E402
from twscene import TASKWRIGHT  # noqa: E402

# The taskwrights' local port (their connectors take the next): below the range the system picks
# ports from, so that no stand-in port that the namespaces redirect can be the same.
TW_PORT = 20000


class InNet:
    """Starts the stand-ins' roles in the namespace net_ns."""

    @property
    def role_prefix(self):
        return ("ip", "netns", "exec", self.net_ns)


class NsScene(InNet, LinkScene):
    """The link scene with its stand-ins inside the "internet" namespace."""

    def __init__(self, net_ns, **kw):
        self.net_ns = net_ns
        super().__init__(**kw)


class NsRoad(InNet, RoadScene):
    """The road scene with its stand-ins in the "internet" namespace and each host's
    taskwright (and so its connectors and workers) in the host's own namespace (where[host])."""

    def __init__(self, net_ns, where, groups=None, **kw):
        self.net_ns, self.where = net_ns, where
        self.groups = groups or {}  # the group of each host's taskwright (else 7)
        super().__init__(**kw)

    def run_env(self, host, env_extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KELNO", "PSESS", "TASKWRIGHT_"))}
        env["KELNODIR"] = self.app(host)
        env.update(env_extra)
        with open(os.path.join(self.app(host), "taskwright.out"), "w") as out:
            # Each host runs in a network namespace of its own, made by this test: no other
            # program takes a port there, so the taskwright's local port is a fixed one.
            p = subprocess.Popen(["ip", "netns", "exec", self.where[host], TASKWRIGHT,
                                  str(self.groups.get(host, 7)), str(TW_PORT)], env=env,
                                 stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p


def run_scene(body, need_miniupnpd=False):
    """A test program's frame for a scene in network namespaces: its exit status. 77 with the
    reason where this machine cannot build one (root, `ip`, `nft`, miniupnpd when asked for);
    else body(ns, keep) runs on a new netns.Scene. keep(road) returns road and has it stopped
    at the end: its taskwrights asked to end (stop_all) when body returns, then everything it
    started (stop), whether body returned or failed. The namespaces are then removed, and that
    they are gone is checked."""
    reason = netns.skip_reason(need_nft=True, need_miniupnpd=need_miniupnpd)
    if reason:
        print("skipped:", reason)
        return netns.SKIPPED
    ns = netns.Scene()
    kept = []

    def keep(road):
        kept.append(road)
        return road

    try:
        body(ns, keep)
        for road in kept:
            road.stop_all()
    finally:
        for road in kept:
            road.stop()
        ns.close()
    check(not ns.left(), "namespaces removed: %r" % ns.left())
    return verdict()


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


PORT_A, PORT_B = 41001, 42001


def forwardings(box):
    """The forwardings a gateway holds on its box: its NAT chain."""
    return netns.run("ip", "netns", "exec", box, "nft", "list", "chain", "inet", "filter",
                     "prerouting_miniupnpd").stdout


# Drops every packet that the box forwards through a mapping (after its NAT), ahead of the
# gateway's own accept rules: a gateway that grants mappings but never forwards.
DEAD_FORWARDING = """table inet dead {
 chain forward { type filter hook forward priority -10; policy accept;
  iifname "%s" ct status dnat drop; }
}
"""


def forward_nothing(box, wan):
    """The gateway on box (its internet side wan) forwards nothing from now on."""
    netns.run("ip", "netns", "exec", box, "nft", "-f", "-", input=DEAD_FORWARDING % wan)


def relay_road(ns, keep, net, hosts, make_tree, gateways=(), nat_test=False):
    """A road scene of three hosts A, B and the relay R with real taskwrights in their own
    namespaces: hosts maps each host to (namespace, the address its box's way to the stand-ins
    goes to, NAT profile); gateways: (box, wan, lan) of the boxes that run miniupnpd. B holds
    storage 302; A's tree to back up is made in its Documents. No address is given to any
    host. nat_test: group 7 is each host's default group, so that its taskwright runs the NAT
    test at its start (the test's partner answers at the host's way to the stand-ins, and the
    gateway of a box in `gateways` is found as the connectors find it). The
    scene with its taskwrights started (R, B, A), and the source tree."""
    where = {h: v[0] for h, v in hosts.items()}
    sc = keep(NsRoad(net, where))
    sc.setup(tuple(hosts), {h: ["NP=%d" % v[2]] + (["NATTEST_PARTNER_IP=" + v[1]] if nat_test
                                                    else []) for h, v in hosts.items()},
             defaults=tuple(hosts) if nat_test else ())
    sc.storage(302, B)
    src = make_tree(os.path.join(sc.app(A), "data", "Documents"))
    for h in hosts:
        # A NAT test finds the home's gateway by the broadcast in the home, as the connectors do.
        sc.install(h, {"KELNO_SSDP_TARGET": None} if nat_test else None)
        sc.write(h, "conf/dorv.conf", "LINKWRIGHT_LOGLEVEL 5\nBRIDGEWRIGHT_LOGLEVEL 5\n")
        sc.write(h, "conf/user.conf", "")
    for box, wan, lan in gateways:
        netns.start_miniupnpd(ns, box, wan, lan, sc.root)
    ports = [sc.ports[k] for k in ("main", "group", "rendezvous")]
    # The NAT test's partner is reached at any port of the stand-ins' namespace.
    netns.serve_loopback(ns, net, None if nat_test else ports)
    for h, (home, server, _) in hosts.items():
        reach_servers(home, server, ports)
    for h in sorted(hosts, reverse=True):
        sc.start_tw(h)
    return sc, src


# The bound of one pair's two linkwrights: their connection opened (a bounded open) and one
# more attempt of the ladder.
PAIR_BOUND = waits()["YB_WAIT_OPEN"] + waits()["YB_WAIT_CONN_SHORT"]


def run_pair(s, np, gateway=False, secure=True, prepare=None, judge=None, timeout=PAIR_BOUND,
             between=None):
    """One backup task between A (the initiator, port PORT_A, on s["homeA"]) and B (the server,
    PORT_B, on s["homeB"]): their real linkwrights, run at once, meet across the scene s (a dict
    as netns.two_homes gives, its Scene in s["scene"]) with the stand-ins in s["net"]. np: the
    NAT profiles (A's, B's); gateway: miniupnpd on both boxes (secure: its secure mode; the
    processes in sc.gateways); the linkwrights' processes, while they run, in sc.linkwrights.
    prepare(sc) runs before the linkwrights, judge(sc, logs, secs) after them, while the scene
    is still up. between(sc, logs): a second task follows, run the same way once it returns
    (judge then sees the second's logs and time). Nothing names the hosts' addresses nor the
    gateway: both are found. Checked for every scene: no forwarding to either host is left on a
    gateway once both have ended (with between, after the second task). Linkwrights that
    outlast the timeout end the test (what each program last logged printed, every process of
    the scene ended). Returns (logs, secs)."""
    ns = s["scene"]
    sc = None
    try:
        sc = NsScene(s["net"], pair_delay=300)
        sc.setup((A, B), {A: ["NP=%d" % np[0]], B: ["NP=%d" % np[1]]})
        sc.storage(302, B)
        apps = {h: sc.install(h) for h in (A, B)}
        for h in (A, B):
            sc.write(h, "conf/dorv.conf", "LINKWRIGHT_LOGLEVEL 5\n")
            sc.write(h, "conf/user.conf", "")
        sc.gateways = {}  # each box's miniupnpd process, by the box's key in s
        if gateway:
            for box, wan, lan in (("boxA", "wan_a", "lan_a"), ("boxB", "wan_b", "lan_b")):
                sc.gateways[box] = netns.start_miniupnpd(ns, s[box], s[wan], s[lan], sc.root,
                                                         secure)
        if prepare:
            prepare(sc)
        GP, RP = sc.ports["group"], sc.ports["rendezvous"]
        netns.serve_loopback(ns, s["net"], [GP, RP])
        where = {A: (s["homeA"], s.get("server_a", "11.71.1.254"), PORT_A, 0),
                 B: (s["homeB"], s.get("server_b", "11.71.2.254"), PORT_B, 1)}
        sc.linkwrights = {}

        def run(h, tid):
            home, server, port, mode = where[h]
            env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
            env["KELNODIR"] = apps[h]
            args = [port, 7, h, tid, sc.ticket(tid), mode, server, GP, GD, server, RP, RV]
            # `ip netns exec` runs the program in its own process: the pid is linkwright's.
            p = subprocess.Popen(["ip", "netns", "exec", home, LINKWRIGHT] +
                                 list(map(str, args)), env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            sc.linkwrights[h] = p
            sc.procs.append(p)
            return p

        def task():
            tid = sc.task("backup", 7, "%d:%s" % (A, sc.root), 302)
            start = time.monotonic()
            pair = [run(h, tid) for h in (B, A)]
            if not wait_for(lambda: all(p.poll() is not None for p in pair), timeout):
                end_scene(sc, "the linkwrights of the pair did not end within %d s" % timeout)
                raise SystemExit(1)
            return {h: sc.text(h, "linkwright") for h in (A, B)}, time.monotonic() - start

        logs, secs = task()
        if between:
            between(sc, logs)
            for h in (A, B):
                # The second task's connectors log into fresh files.
                for suffix in ("lg1", "lg2"):
                    path = os.path.join(sc.app(h), "log", "linkwright." + suffix)
                    if os.path.exists(path):
                        os.replace(path, path + ".first")
            logs, secs = task()
        # The connectors have ended: no forwarding to either host is left on a gateway.
        for box in sc.gateways:
            rules = forwardings(s[box])
            check("192.168.1.10" not in rules and "192.168.2.10" not in rules,
                  "no forwarding of the hosts left on %s:\n%s" % (box, rules))
        if judge:
            judge(sc, logs, secs)
        return logs, secs
    finally:
        if sc:
            sc.stop()
        ns.close()


def rung_of(logs):
    """The rung by which A met B, from the line each connector logs when it connects."""
    return pair_rung(logs[A], logs[B])
