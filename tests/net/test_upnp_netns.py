"""The gateway discovery by its real broadcast, between two network namespaces made here.

The test gateway listens on port 1900 in one namespace; yb_probe upnp-discover runs in the
other without KELNO_SSDP_TARGET, so its search goes to 255.255.255.255:1900 across the veth
pair that joins them. A second run names a non-loopback target in the preference, which is
ignored with a log line: the broadcast finds the gateway all the same. Both namespaces (and with
them the veth pair) are removed at the end, also after a failure.

Needs root (as on CI) and the `ip` command; exits 77 (skipped) with the reason otherwise.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from kelnotest import FAILURES, check  # noqa: E402
from upnpgw import FakeGw, probe  # noqa: E402

SKIPPED = 77
GW_ADDR = "10.231.0.1"
HOST_ADDR = "10.231.0.2"
SEARCH = (b"M-SEARCH * HTTP/1.1\r\nHOST:239.255.255.250:1900\r\nST:upnp:rootdevice\r\n"
          b"Man:\"ssdp:discover\"\r\nMX:3\r\n\r\n\r\n")


def ip(*args):
    subprocess.run(["ip"] + list(args), check=True, capture_output=True, text=True, timeout=30)


def main():
    if os.geteuid() != 0:
        print("skipped: creating network namespaces needs root")
        return SKIPPED
    if shutil.which("ip") is None:
        print("skipped: the ip command (iproute2) is missing")
        return SKIPPED
    tag = str(os.getpid())
    gw_ns, host_ns = "kupgw" + tag, "kuphost" + tag
    made = []
    gw = None
    try:
        try:
            for ns in (gw_ns, host_ns):
                ip("netns", "add", ns)
                made.append(ns)
        except subprocess.CalledProcessError as e:
            print("skipped: cannot create a network namespace:", e.stderr.strip())
            return SKIPPED
        ip("link", "add", "vgw", "netns", gw_ns, "type", "veth", "peer", "name", "vhost",
           "netns", host_ns)
        for ns, dev, addr in ((gw_ns, "vgw", GW_ADDR), (host_ns, "vhost", HOST_ADDR)):
            ip("-n", ns, "addr", "add", addr + "/24", "dev", dev)
            ip("-n", ns, "link", "set", dev, "up")
            ip("-n", ns, "link", "set", "lo", "up")
        # The limited broadcast leaves by the route that covers it.
        ip("-n", host_ns, "route", "add", "default", "dev", "vhost")

        with tempfile.TemporaryDirectory() as work:
            gw = FakeGw(work, "netns", ssdp_port=1900, bind=GW_ADDR,
                        prefix=["ip", "netns", "exec", gw_ns])
            in_host = ["ip", "netns", "exec", host_ns]
            want = ["ip=" + GW_ADDR, "port=%d" % gw.http_port, "control_url=/ctl/IPConn",
                    "path=/desc.xml"]
            rc, out, err, _ = probe(["upnp-discover"], prefix=in_host)
            check(rc == 0 and out == want, "broadcast discovery: exit %d %s %s" % (rc, out, err))
            # Answered at once, one search; a slow machine may send it again before it reads
            # the answer.
            ssdp = gw.entries("ssdp")
            first = len(ssdp)
            check(ssdp and all(e[2] == SEARCH and e[1].startswith(HOST_ADDR + ":")
                               for e in ssdp),
                  "search datagrams from the other namespace: %r" % ssdp)

            rc, out, err, _ = probe(["upnp-discover"], target=GW_ADDR + ":1900", prefix=in_host)
            check(rc == 0 and out == want, "non-loopback target: exit %d %s %s" % (rc, out, err))
            check("KELNO_SSDP_TARGET" in err and "ignored" in err,
                  "non-loopback target is ignored with a log line: %r" % err)
            check(len(gw.entries("ssdp")) > first, "the second search came by broadcast too")
            gw.stop()
            gw = None
    finally:
        if gw:
            gw.stop()
        for ns in made:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=30)
    left = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    check(gw_ns not in left and host_ns not in left, "namespaces removed: %r" % left)
    print("failures:", len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
