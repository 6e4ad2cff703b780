"""Network namespaces made by a test: a home network behind a NAT box, an "internet" between.

Every name carries the test's process id, so that tests running side by side never meet, and
Scene.close() removes every namespace (and with it every veth pair and process left inside)
also after a failure. Nothing reaches the machine's own network: the namespaces are joined to
each other only.

Needs root, `ip` and, for NAT boxes, `nft`; skip_reason() says why a test cannot run.
"""

import os
import shutil
import signal
import subprocess
import threading

from kelnoproc import signal_all

SKIPPED = 77
MINIUPNPD = "/usr/sbin/miniupnpd"


def skip_reason(need_nft=False, need_miniupnpd=False):
    if os.geteuid() != 0:
        return "creating network namespaces needs root"
    for tool in ["ip"] + (["nft"] if need_nft else []):
        if shutil.which(tool) is None:
            return "the %s command is missing" % tool
    if need_miniupnpd and not os.access(MINIUPNPD, os.X_OK):
        return "miniupnpd is missing (apt-get install miniupnpd-nftables)"
    probe = "kprobe%d" % os.getpid()
    r = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if r.returncode != 0:
        return "cannot create a network namespace: " + r.stderr.strip()
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return None


def run(*args, check=True, timeout=30, input=None):
    return subprocess.run(list(args), check=check, capture_output=True, text=True,
                          timeout=timeout, input=input)


# The NAT box's rule set: one inet table holding the filter and NAT chains that miniupnpd's
# nftables back end fills (named in its configuration below).
NAT_RULES = """
table inet filter {{
  chain forward {{ type filter hook forward priority 0; policy accept; jump miniupnpd; }}
  chain miniupnpd {{ }}
  chain input {{ type filter hook input priority 0; policy accept; {input_rule} }}
  chain prerouting {{ type nat hook prerouting priority -100; policy accept;
                      jump prerouting_miniupnpd; }}
  chain postrouting {{ type nat hook postrouting priority 100; policy accept;
                       jump postrouting_miniupnpd;
                       oifname "{wan}" ip saddr {lan_net} masquerade {masq}; }}
  chain prerouting_miniupnpd {{ }}
  chain postrouting_miniupnpd {{ }}
}}
"""

# What the box does with an unsolicited packet from the internet side: a home router either
# drops it or answers a SYN with a reset.
UNSOLICITED = {
    "drop": 'iifname "{wan}" ct state new drop;',
    "reset": 'iifname "{wan}" ct state new meta l4proto tcp reject with tcp reset; '
             'iifname "{wan}" ct state new drop;',
}


class Scene:
    def __init__(self, tag=None):
        self.tag = tag or str(os.getpid())
        self.namespaces = []
        self.procs = []
        self.links = 0
        # Parts of a scene may build their networks on threads of their own at once.
        self.link_lock = threading.Lock()

    def ns(self, short):
        name = "k%s%s" % (short, self.tag)
        run("ip", "netns", "add", name)
        self.namespaces.append(name)
        run("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def link(self, ns_a, addr_a, ns_b, addr_b):
        """A veth pair between two namespaces with an address (A.B.C.D/N) on each end; the
        names of the two ends."""
        with self.link_lock:
            self.links += 1
            a, b = "va%d" % self.links, "vb%d" % self.links
            run("ip", "link", "add", a, "netns", ns_a, "type", "veth", "peer", "name", b,
                "netns", ns_b)
        for ns, dev, addr in ((ns_a, a, addr_a), (ns_b, b, addr_b)):
            run("ip", "-n", ns, "addr", "add", addr, "dev", dev)
            run("ip", "-n", ns, "link", "set", dev, "up")
        return a, b

    def exec_prefix(self, ns):
        return ["ip", "netns", "exec", ns]

    def nat_box(self, box, wan, lan_net, random_ports=False, unsolicited="drop"):
        """Makes box forward and masquerade lan_net out of wan. Port-preserving masquerade keeps
        the source port where it is free; `random_ports` picks a random one for each new
        flow, as a symmetric home router does."""
        run("ip", "netns", "exec", box, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        # The box's own input (its gateway daemon on the home side) is open; what comes from
        # the internet to the box itself, or through it, unasked, is dropped or reset.
        input_rule = UNSOLICITED[unsolicited].format(wan=wan)
        rules = NAT_RULES.format(wan=wan, lan_net=lan_net, input_rule=input_rule,
                                 masq="random" if random_ports else "")
        # Unsolicited packets that go through the box: the forward chain of its own table,
        # after the gateway daemon's accept rules.
        rules += ("table inet guard {\n chain forward { type filter hook forward priority 10; "
                  "policy accept; ct status dnat accept; %s }\n}\n"
                  % UNSOLICITED[unsolicited].format(wan=wan))
        run("ip", "netns", "exec", box, "nft", "-f", "-", input=rules)

    def spawn(self, ns, argv, **kw):
        p = subprocess.Popen(self.exec_prefix(ns) + list(argv), **kw)
        self.procs.append(p)
        return p

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for name in reversed(self.namespaces):
            # Whatever still runs inside goes with the namespace's end.
            pids = run("ip", "netns", "pids", name, check=False).stdout.split()
            signal_all([int(pid) for pid in pids if pid.isdigit()], signal.SIGKILL)
            run("ip", "netns", "del", name, check=False)
        self.namespaces = []

    def left(self):
        listed = run("ip", "netns", "list", check=False).stdout
        return [line.split()[0] for line in listed.splitlines()
                if line.split() and line.split()[0].endswith(self.tag) and
                line.split()[0].startswith("k")]


def internet(scene, short="nt"):
    """The "internet" namespace that joins the homes' boxes (it forwards between them); a
    scene may hold several, each with its own short name."""
    net = scene.ns(short)
    run("ip", "netns", "exec", net, "sysctl", "-qw", "net.ipv4.ip_forward=1")
    return net


def home(scene, net, n, short=None, random_ports=False, unsolicited="drop"):
    """Home n: a host behind its own NAT box on the "internet" namespace net:

        home 192.168.n.10 - box 192.168.n.1 | 11.71.n.1 - net 11.71.n.254

    A dict of the namespace names (home, box) and the box's interfaces (wan, lan)."""
    short = short or str(n)
    h, box = scene.ns("h" + short), scene.ns("b" + short)
    wan, _ = scene.link(box, "11.71.%d.1/24" % n, net, "11.71.%d.254/24" % n)
    lan, _ = scene.link(box, "192.168.%d.1/24" % n, h, "192.168.%d.10/24" % n)
    run("ip", "-n", box, "route", "add", "default", "via", "11.71.%d.254" % n)
    run("ip", "-n", h, "route", "add", "default", "via", "192.168.%d.1" % n)
    scene.nat_box(box, wan, "192.168.%d.0/24" % n, random_ports, unsolicited)
    return {"home": h, "box": box, "wan": wan, "lan": lan}


def open_host(scene, net, n, short):
    """A host on the "internet" itself, reachable by all: 11.71.n.1, net 11.71.n.254."""
    h = scene.ns(short)
    scene.link(net, "11.71.%d.254/24" % n, h, "11.71.%d.1/24" % n)
    run("ip", "-n", h, "route", "add", "default", "via", "11.71.%d.254" % n)
    return h


def two_homes(scene, unsolicited, random_ports):
    """Two home hosts, each behind its own NAT box, and the "internet" between:

        homeA 192.168.1.10 - boxA 192.168.1.1 | 11.71.1.1 - net 11.71.1.254
        homeB 192.168.2.10 - boxB 192.168.2.1 | 11.71.2.1 - net 11.71.2.254

    unsolicited: what both boxes do with an unsolicited packet, or a pair (boxA's, boxB's).
    A dict of the namespace names (homeA, boxA, net, boxB, homeB) and the boxes' interfaces
    (wan_a, wan_b, lan_a, lan_b)."""
    kinds = (unsolicited, unsolicited) if isinstance(unsolicited, str) else unsolicited
    net = internet(scene)
    a = home(scene, net, 1, "a", random_ports, kinds[0])
    b = home(scene, net, 2, "b", random_ports, kinds[1])
    return {"homeA": a["home"], "boxA": a["box"], "net": net, "boxB": b["box"],
            "homeB": b["home"], "wan_a": a["wan"], "wan_b": b["wan"], "lan_a": a["lan"],
            "lan_b": b["lan"]}


def lan_host(scene, box, lan, box_addr, addr, short):
    """Another host of a box's home network: the box's home-side interface `lan` (holding
    box_addr, A.B.C.D/N) joins a bridge that takes the address, and the new host (addr) is
    plugged into it. The host's namespace and the bridge's name (the box's new home side)."""
    h = scene.ns(short)
    run("ip", "-n", box, "addr", "flush", "dev", lan)
    run("ip", "-n", box, "link", "add", "br0", "type", "bridge")
    run("ip", "-n", box, "addr", "add", box_addr, "dev", "br0")
    run("ip", "-n", box, "link", "set", lan, "master", "br0")
    run("ip", "-n", box, "link", "set", "br0", "up")
    scene.links += 1
    a, b = "va%d" % scene.links, "vb%d" % scene.links
    run("ip", "link", "add", a, "netns", box, "type", "veth", "peer", "name", b, "netns", h)
    run("ip", "-n", box, "link", "set", a, "master", "br0", "up")
    run("ip", "-n", h, "addr", "add", addr, "dev", b)
    run("ip", "-n", h, "link", "set", b, "up")
    run("ip", "-n", h, "route", "add", "default", "via", box_addr.split("/")[0])
    return h, "br0"


def carrier_homes(scene, random_ports=True):
    """Two homes behind one carrier-grade NAT (one public address for both), each home behind
    its own port-preserving box; the carrier's box picks a random port for each flow, or keeps
    ports (random_ports False). It never loops a flow toward its own public address back
    inside:

        homeA 192.168.1.10 - boxA 192.168.1.1 | 100.64.0.1 \
                                                           carrier 100.64.0.254 | 11.71.1.1 - net
        homeB 192.168.2.10 - boxB 192.168.2.1 | 100.64.0.2 /

    The same dict as two_homes, with the carrier's namespace."""
    net = internet(scene)
    cg = scene.ns("cg")
    wan, _ = scene.link(cg, "11.71.1.1/24", net, "11.71.1.254/24")
    run("ip", "netns", "exec", cg, "sysctl", "-qw", "net.ipv4.ip_forward=1")
    run("ip", "-n", cg, "link", "add", "br0", "type", "bridge")
    run("ip", "-n", cg, "addr", "add", "100.64.0.254/24", "dev", "br0")
    run("ip", "-n", cg, "link", "set", "br0", "up")
    run("ip", "-n", cg, "route", "add", "default", "via", "11.71.1.254")
    s = {"net": net, "carrier": cg}
    for n, short in ((1, "a"), (2, "b")):
        h, box = scene.ns("h" + short), scene.ns("b" + short)
        scene.links += 1
        a, b = "va%d" % scene.links, "vb%d" % scene.links
        run("ip", "link", "add", a, "netns", cg, "type", "veth", "peer", "name", b, "netns", box)
        run("ip", "-n", cg, "link", "set", a, "master", "br0", "up")
        run("ip", "-n", box, "addr", "add", "100.64.0.%d/24" % n, "dev", b)
        run("ip", "-n", box, "link", "set", b, "up")
        lan, _ = scene.link(box, "192.168.%d.1/24" % n, h, "192.168.%d.10/24" % n)
        run("ip", "-n", box, "route", "add", "default", "via", "100.64.0.254")
        run("ip", "-n", h, "route", "add", "default", "via", "192.168.%d.1" % n)
        scene.nat_box(box, b, "192.168.%d.0/24" % n)
        s.update({"home" + short.upper(): h, "box" + short.upper(): box})
    scene.nat_box(cg, wan, "100.64.0.0/24", random_ports=random_ports)
    return s


def one_home(scene):
    """Two hosts on one home network (a bridge in the box) behind one NAT box:

        homeA 192.168.1.10, homeB 192.168.1.11 - boxA 192.168.1.1 | 11.71.1.1 - net 11.71.1.254

    The same dict as two_homes (homeB on boxA's network)."""
    s = {"homeA": scene.ns("ha"), "homeB": scene.ns("hb"), "boxA": scene.ns("ba"),
         "net": scene.ns("nt")}
    wan_a, _ = scene.link(s["boxA"], "11.71.1.1/24", s["net"], "11.71.1.254/24")
    run("ip", "-n", s["boxA"], "link", "add", "br0", "type", "bridge")
    run("ip", "-n", s["boxA"], "addr", "add", "192.168.1.1/24", "dev", "br0")
    run("ip", "-n", s["boxA"], "link", "set", "br0", "up")
    for home, addr in ((s["homeA"], "192.168.1.10/24"), (s["homeB"], "192.168.1.11/24")):
        scene.links += 1
        a, b = "va%d" % scene.links, "vb%d" % scene.links
        run("ip", "link", "add", a, "netns", s["boxA"], "type", "veth", "peer", "name", b,
            "netns", home)
        run("ip", "-n", s["boxA"], "link", "set", a, "master", "br0", "up")
        run("ip", "-n", home, "addr", "add", addr, "dev", b)
        run("ip", "-n", home, "link", "set", b, "up")
        run("ip", "-n", home, "route", "add", "default", "via", "192.168.1.1")
    run("ip", "-n", s["boxA"], "route", "add", "default", "via", "11.71.1.254")
    scene.nat_box(s["boxA"], wan_a, "192.168.1.0/24")
    s.update(wan_a=wan_a, lan_a="br0")
    return s


def serve_loopback(scene, ns, ports=None):
    """Lets the hosts reach servers that listen on the loopback of namespace ns (the stand-ins
    do) at any address of ns: new connections to those TCP ports (None: to any port of an
    address of ns, as the NAT test's partner needs) are sent to 127.0.0.1."""
    run("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1")
    for dev in run("ip", "-n", ns, "-o", "link", "show").stdout.split("\n"):
        name = dev.split(":")[1].strip().split("@")[0] if dev.count(":") >= 2 else ""
        if name and name != "lo":
            run("ip", "netns", "exec", ns, "sysctl", "-qw",
                "net.ipv4.conf.%s.route_localnet=1" % name)
    match = ("fib daddr type local meta l4proto tcp" if ports is None else
             "tcp dport { %s }" % ", ".join(str(p) for p in ports))
    rule = ("table ip serve {\n chain prerouting { type nat hook prerouting priority -100; "
            "policy accept; iifname != \"lo\" %s dnat to 127.0.0.1; }\n}\n" % match)
    run("ip", "netns", "exec", ns, "nft", "-f", "-", input=rule)


def miniupnpd_conf(path, wan, lan, secure=True):
    """secure False: any client of the home network may map to (and delete the mappings of)
    any host, as many routers ship."""
    with open(path, "w") as f:
        f.write("ext_ifname=%s\nlistening_ip=%s\nhttp_port=0\nenable_natpmp=no\n"
                "enable_upnp=yes\nsecure_mode=%s\nsystem_uptime=yes\n"
                "upnp_table_name=filter\nupnp_nat_table_name=filter\n"
                "upnp_forward_chain=miniupnpd\nupnp_nat_chain=prerouting_miniupnpd\n"
                "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                "uuid=a254e525-1779-4ca2-a1a9-5795dbb1e9f9\n"
                "allow 1024-65535 0.0.0.0/0 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n"
                % (wan, lan, "yes" if secure else "no"))


def start_miniupnpd(scene, box, wan, lan, workdir, secure=True):
    """miniupnpd on the NAT box, in the foreground (killed by scene.close()); waits until it
    listens for HTTP and returns the process."""
    conf = os.path.join(workdir, "miniupnpd-%s.conf" % box)
    miniupnpd_conf(conf, wan, lan, secure)
    pidfile = os.path.join(workdir, "miniupnpd-%s.pid" % box)
    p = scene.spawn(box, [MINIUPNPD, "-f", conf, "-P", pidfile, "-d"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in p.stderr:
        if "HTTP listening on port" in line:
            break
    else:
        raise RuntimeError("miniupnpd did not start")
    # Keep reading its log (kept in p.log_lines for a failure's report) so that it never blocks
    # on a full pipe.
    p.log_lines = []
    threading.Thread(target=lambda: [p.log_lines.append(line) for line in p.stderr],
                     daemon=True).start()
    return p
