"""The gateway client against miniupnpd, the gateway daemon Debian ships, unmodified.

Three namespaces made here: the home host (192.168.50.10), the NAT box (192.168.50.1 on the home
side, 11.71.0.1 on the other) running miniupnpd with its nftables back end, and an "internet"
host (11.71.0.2). yb_probe's upnp-* commands run on the home host without KELNO_SSDP_TARGET,
so the search goes out as a real broadcast. The daemon describes itself as a gateway of version
2; a mapping made by the client must carry a real connection from the internet host to the home
host, be found again, survive being added again and go away when removed. An internal client
other than the host itself (the 127.0.1.1 that a default /etc/hosts gives) is refused, as
secure gateways do.

Needs root, `ip`, `nft` and miniupnpd; exits 77 (skipped) with the reason otherwise.
"""

import subprocess
import sys
import tempfile

from kelnotest import check, verdict  # noqa: E402
import netns  # noqa: E402
from upnpgw import probe  # noqa: E402

HOME, BOX_LAN, BOX_WAN, NET = "192.168.50.10", "192.168.50.1", "11.71.0.1", "11.71.0.2"
PORT = 40001


def fetch_description(scene, home, location_port):
    code = ("import urllib.request;print(urllib.request.urlopen('http://%s:%d/rootDesc.xml',"
            "timeout=5).read().decode())" % (BOX_LAN, location_port))
    return netns.run(*scene.exec_prefix(home), sys.executable, "-c", code).stdout


def crosses(scene, home, net):
    """Whether a TCP connection from the internet host to the box's port reaches the home
    host's listener."""
    code = ("import socket,sys;s=socket.socket();s.setsockopt(socket.SOL_SOCKET,"
            "socket.SO_REUSEADDR,1);s.bind(('0.0.0.0',%d));s.listen(1);print('L',flush=True);"
            "s.settimeout(8);c,a=s.accept();print(c.recv(5).decode(),flush=True)" % PORT)
    server = scene.spawn(home, [sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    server.stdout.readline()
    client = ("import socket;c=socket.create_connection(('%s',%d),timeout=5);c.sendall(b'hello')"
              % (BOX_WAN, PORT))
    r = netns.run(*scene.exec_prefix(net), sys.executable, "-c", client, check=False)
    try:
        got = server.communicate(timeout=10)[0].strip()
    except subprocess.TimeoutExpired:
        server.kill()
        got = ""
    return r.returncode == 0 and got == "hello"


def main():
    reason = netns.skip_reason(need_nft=True, need_miniupnpd=True)
    if reason:
        print("skipped:", reason)
        return netns.SKIPPED
    scene = netns.Scene()
    try:
        home, box, net = scene.ns("uh"), scene.ns("ug"), scene.ns("un")
        wan, _ = scene.link(box, BOX_WAN + "/24", net, NET + "/24")
        lan, _ = scene.link(box, BOX_LAN + "/24", home, HOME + "/24")
        netns.run("ip", "-n", home, "route", "add", "default", "via", BOX_LAN)
        scene.nat_box(box, wan, "192.168.50.0/24")
        with tempfile.TemporaryDirectory() as work:
            gateway = netns.start_miniupnpd(scene, box, wan, lan, work)
            in_home = scene.exec_prefix(home)

            rc, out, err, _ = probe(["upnp-discover"], prefix=in_home)
            fields = dict(line.split("=", 1) for line in out if "=" in line)
            check(rc == 0 and fields.get("ip") == BOX_LAN and fields.get("control_url"),
                  "discovery by broadcast: exit %d %s %s" % (rc, out, err[-400:]))
            desc = fetch_description(scene, home, int(fields.get("port", "0") or 0)) \
                if rc == 0 else ""
            check("WANIPConnection:2" in desc and "WANIPConnection:1" not in desc,
                  "the gateway describes the version-2 service only")

            # "-": the internal client as the connectors take it, the address of the interface
            # that reaches the gateway, whatever the host name resolves to (127.0.1.1 with a
            # default /etc/hosts).
            add = ["upnp-add", "Kelno", NET, "-", str(PORT), str(PORT), "TCP"]
            rc, out, err, _ = probe(add, prefix=in_home)
            check(rc == 0 and out[-1:] == ["ok"], "add: %s %s\n%s" % (out, err[-400:], "".join(gateway.log_lines[-12:])))
            check("client=" + HOME in out, "the internal client is the home address: %s" % out)
            rules = netns.run("ip", "netns", "exec", box, "nft", "list", "ruleset").stdout
            check("%s:%d" % (HOME, PORT) in rules or "dnat ip to %s" % HOME in rules,
                  "the mapping is a rule of the box")
            check(crosses(scene, home, net), "the mapping carries a connection from outside")

            rc, out, err, _ = probe(["upnp-getinfo", NET, str(PORT), "TCP"], prefix=in_home)
            check(rc == 0 and out[-1:] == ["ok"], "listed: %s %s" % (out, err[-400:]))
            rc, out, err, _ = probe(add, prefix=in_home)
            check(rc == 0 and out[-1:] == ["ok"],
                  "the same mapping added again: %s %s" % (out, err[-400:]))

            stranger = ["upnp-add", "Kelno", NET, "127.0.1.1", str(PORT + 1), str(PORT + 1),
                        "TCP"]
            rc, out, err, _ = probe(stranger, prefix=in_home)
            check(rc != 0 and out[-1:] == ["failed"], "a loopback internal client is refused")
            check("another client" not in err and "error 7" in err,
                  "and logged with what the gateway answered: %r" % err[-400:])

            rc, out, err, _ = probe(["upnp-remove", NET, str(PORT), "TCP"], prefix=in_home)
            check(rc == 0 and out[-1:] == ["ok"], "remove: %s %s" % (out, err[-400:]))
            rc, out, _, _ = probe(["upnp-getinfo", NET, str(PORT), "TCP"], prefix=in_home)
            check(rc != 0, "a removed mapping is not found")
            rules = netns.run("ip", "netns", "exec", box, "nft", "list", "ruleset").stdout
            check(HOME + ":%d" % PORT not in rules, "the box's rule went with it")
    finally:
        scene.close()
    check(not scene.left(), "namespaces removed: %r" % scene.left())
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
