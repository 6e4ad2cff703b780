"""The gateway client against the test gateway (tests/tools/fakegw.py) on 127.0.0.1.

yb_probe's upnp-* commands send their search to the gateway through KELNO_SSDP_TARGET. Each
case runs its own gateway; the cases run side by side, since two of them wait about 10 s (no
device at all, and an answer that is never closed).
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from kelnotest import FAILURES, check, wait_for  # noqa: E402
from upnpgw import BIN, FakeGw, probe  # noqa: E402

SEARCH = (b"M-SEARCH * HTTP/1.1\r\nHOST:239.255.255.250:1900\r\nST:upnp:rootdevice\r\n"
          b"Man:\"ssdp:discover\"\r\nMX:3\r\n\r\n\r\n")
ENVELOPE = ('<?xml version="1.0" encoding="utf-8"?>\r\n<s:Envelope '
            'xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">\r\n<s:Body>\r\n'
            '<u:{action} xmlns:u="urn:schemas-upnp-org:service:{service}">\r\n{args}'
            '</u:{action}>\r\n</s:Body>\r\n</s:Envelope>\r\n')
MAPPING = ("<NewRemoteHost>203.0.113.5</NewRemoteHost>\r\n"
           "<NewExternalPort>5001</NewExternalPort>\r\n<NewProtocol>TCP</NewProtocol>\r\n")
ADD_ARGS = MAPPING + ("<NewInternalPort>5001</NewInternalPort>\r\n"
                      "<NewInternalClient>192.168.1.10</NewInternalClient>\r\n"
                      "<NewEnabled>1</NewEnabled>\r\n"
                      "<NewPortMappingDescription>Kelno</NewPortMappingDescription>\r\n"
                      "<NewLeaseDuration>600</NewLeaseDuration>\r\n")
ADD = ["upnp-add", "Kelno", "203.0.113.5", "192.168.1.10", "5001", "5001", "TCP"]

LOCK = threading.Lock()


def say(case, *what):
    with LOCK:
        print("[%s]" % case, *what, flush=True)


def target(gw):
    return "127.0.0.1:%d" % gw.ssdp_port


def soap_request(gw, control_url, action, service, args):
    envelope = ENVELOPE.format(action=action, service=service, args=args).encode()
    head = ('POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/xml; charset="utf-8"'
            '\r\nContent-Length: %d \r\nSOAPAction: "urn:schemas-upnp-org:service:%s#%s"\r\n\r\n'
            % (control_url, gw.http_port, len(envelope), service, action))
    return head.encode() + envelope


def posts(gw):
    return [e for e in gw.entries("http") if e[2].startswith(b"POST ")]


def gets(gw):
    return [e[2] for e in gw.entries("http") if e[2].startswith(b"GET ")]


def discovered(gw, out):
    """The probe's record of the gateway it found, when that is the case's own gateway (its HTTP
    port). The cases run at once on one loopback: a probe that took an answer meant for another
    case's probe found another gateway, which must not pass for this case's."""
    found = dict(line.split("=", 1) for line in out if "=" in line)
    if found and found.get("port") != str(gw.http_port):
        return {"another gateway (port %d is this case's)" % gw.http_port: found}
    return found


def case_discovery_and_actions(work):
    """One usable device: the search datagram, the description request, the record, and the
    four actions byte for byte, each request in one piece."""
    gw = FakeGw(work, "plain")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0, "discover exit %d: %s %s" % (rc, out, err))
        check(discovered(gw, out) == {"ip": "127.0.0.1", "port": str(gw.http_port),
                                      "control_url": "/ctl/IPConn", "path": "/desc.xml"},
              "discovery fields %s" % out)
        ssdp = gw.entries("ssdp")
        # One search answered at once; a machine slow to read the answer may send it again.
        check(ssdp and all(e[2] == SEARCH for e in ssdp) and len(SEARCH) == 99,
              "99-byte search datagrams, got %r" % [e[2] for e in ssdp])
        check(gets(gw) == [b"GET /desc.xml HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % gw.http_port],
              "description request %r" % gets(gw))

        actions = [
            (ADD, "AddPortMapping", "WANIPConnection:1", ADD_ARGS),
            (["upnp-status"], "GetStatusInfo", "WANCommonInterfaceConfig:1", ""),
            (["upnp-getinfo", "203.0.113.5", "5001", "TCP"], "GetSpecificPortMappingEntry",
             "WANIPConnection:1", MAPPING),
            (["upnp-remove", "203.0.113.5", "5001", "TCP"], "DeletePortMapping",
             "WANIPConnection:1", MAPPING),
        ]
        for args, action, service, soap_args in actions:
            before = len(posts(gw))
            rc, out, err, _ = probe(args, target(gw))
            check(rc == 0 and out == ["ok"], "%s: exit %d %s %s" % (action, rc, out, err))
            sent = posts(gw)[before:]
            want = soap_request(gw, "/ctl/IPConn", action, service, soap_args)
            check(len(sent) == 1 and sent[0][2] == want,
                  "%s request\n got %r\nwant %r" % (action, sent and sent[0][2], want))
            check(len(sent) == 1 and sent[0][3]["first_read"] == len(want),
                  "%s request arrives in one piece" % action)
        add = soap_request(gw, "/ctl/IPConn", "AddPortMapping", "WANIPConnection:1", ADD_ARGS)
        check(b"Content-Length: 643 \r\n" in add, "AddPortMapping envelope is 643 bytes")
        status = ENVELOPE.format(action="GetStatusInfo", service="WANCommonInterfaceConfig:1",
                                 args="")
        check(len(status) == 307, "GetStatusInfo envelope is 307 bytes")

        # Markup, an entity or a control character in an argument: refused before a byte is
        # sent to the gateway (the description is still fetched by the discovery).
        refused = [
            ["upnp-add", "Kel<no", "203.0.113.5", "192.168.1.10", "5001", "5001", "TCP"],
            ["upnp-add", "Kelno", "203.0.113.5&", "192.168.1.10", "5001", "5001", "TCP"],
            ["upnp-add", "Kelno", "203.0.113.5", "192.168.1.10\r\nX: y", "5001", "5001", "TCP"],
            ["upnp-remove", "203.0.113.5", "5001", "TCP\t"],
            ["upnp-getinfo", "203.0.113.5", "-1", "TCP"],
        ]
        before = len(posts(gw))
        for args in refused:
            rc, out, err, _ = probe(args, target(gw))
            check(rc == 1 and out == ["failed"], "refused %r: exit %d %s" % (args, rc, out))
        check(len(posts(gw)) == before, "refused arguments send no request")
    finally:
        gw.stop()


def case_first_device_not_wan(work):
    """The first device lacks WANIPConnection:1: skipped, the second one is found."""
    gw = FakeGw(work, "nowan", "--no-wan", "--devices", "2")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0 and discovered(gw, out).get("path") == "/dev2/desc.xml" and
              discovered(gw, out).get("control_url") == "/dev2/ctl/IPConn",
              "no-wan: second device found: %s %s" % (out, err))
        check(gets(gw) == [b"GET /desc.xml HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % gw.http_port,
                           b"GET /dev2/desc.xml HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                           % gw.http_port],
              "no-wan: both descriptions fetched in answer order: %r" % gets(gw))
    finally:
        gw.stop()


def case_two_devices(work):
    """Two usable devices: the first answer wins and the second is never asked."""
    gw = FakeGw(work, "two", "--devices", "2")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0 and discovered(gw, out).get("path") == "/desc.xml",
              "two devices: first wins: %s %s" % (out, err))
        check(len(gets(gw)) == 1, "two devices: one description fetched: %r" % gets(gw))
    finally:
        gw.stop()


def case_no_control_url(work):
    """The service is named without a control URL (the other service's URL is not taken):
    a record whose actions fail without reaching the gateway."""
    gw = FakeGw(work, "noctl", "--no-control-url")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0 and discovered(gw, out).get("control_url") == "NULL",
              "no control URL: record with NULL: %s %s" % (out, err))
        for args in (["upnp-status"], ADD):
            rc, out, err, _ = probe(args, target(gw))
            check(rc == 1 and out == ["failed"], "no control URL: %s fails: %s" % (args[0], out))
        check(posts(gw) == [], "no control URL: nothing posted")
    finally:
        gw.stop()


def case_answer_names_elsewhere(work):
    """Whoever answers the search cannot choose where the client's requests go: a location on
    another address than the answer's sender, and a control URL on another host or port, are
    dropped (logged once) and nothing reaches that other place."""
    other = FakeGw(work, "elsewhere-target", bind="127.0.0.9")
    here = "127.0.0.7"
    there = "http://127.0.0.9:%d" % other.http_port
    rows = [
        ("a location on another loopback address", ["--location", there + "/desc.xml"]),
        ("a control URL on another address", ["--control-url", there + "/ctl/IPConn"]),
        ("a control URL on another port of the sender",
         ["--control-url", "http://%s:%d/ctl/IPConn" % (here, other.http_port)]),
        ("a control URL without a scheme's host", ["--control-url", "//127.0.0.9/ctl/IPConn"]),
    ]
    def row(i, what, modes):
        gw = FakeGw(work, "elsewhere-%d" % i, *modes, bind=here)
        try:
            rc, out, err, _ = probe(["upnp-discover"], "%s:%d" % (here, gw.ssdp_port),
                                    extra_env={"YB_PROBE_LEVEL": "3"})
            check(rc != 0 and "found" not in out, "%s: no gateway: %s" % (what, out))
            check(err.count("name another place than their sender") == 1,
                  "%s: logged once: %s" % (what, err[-400:]))
        finally:
            gw.stop()

    try:
        # Each row waits for the discovery's whole time: side by side.
        with ThreadPoolExecutor(max_workers=len(rows)) as pool:
            for f in [pool.submit(row, i, what, modes) for i, (what, modes) in enumerate(rows)]:
                f.result()
        check(other.entries("http") == [], "nothing reached the other place: %r"
              % [e[2][:60] for e in other.entries("http")])
    finally:
        other.stop()


def case_no_port_delayed(work):
    """A location without a port is skipped; the answers come late (after an empty poll)."""
    gw = FakeGw(work, "noport", "--no-port", "--devices", "2", "--delay", "1500")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0 and discovered(gw, out).get("path") == "/dev2/desc.xml",
              "no port: second device found: %s %s" % (out, err))
        check(len(gets(gw)) == 1, "no port: the portless location is not fetched")
    finally:
        gw.stop()


def case_fault(work):
    """A 500 fault fails; any answer holding "200 OK", even a fault, succeeds."""
    for modes, want in ((["--fault"], ["failed"]),
                        (["--fault", "--fault-text", "expected 200 OK"], ["ok"])):
        gw = FakeGw(work, "fault%d" % len(modes), *modes)
        try:
            rc, out, err, _ = probe(["upnp-status"], target(gw))
            check(out == want and rc == (0 if want == ["ok"] else 1),
                  "%s: %s exit %d %s" % (modes, out, rc, err))
        finally:
            gw.stop()


def case_stall(work):
    """An answer that is never closed fails the action within the time limit."""
    gw = FakeGw(work, "stall", "--stall")
    try:
        rc, out, err, end = probe(["upnp-status"], target(gw))
        check(rc == 1 and out == ["failed"], "stall: action fails: %s %s" % (out, err))
        sent = posts(gw)
        # Counted from the request's arrival, so that a loaded machine's slow process start
        # does not count against the client's limit.
        secs = end - sent[0][3]["time"] if sent else -1
        say("stall", "gave up %.1f s after its request" % secs)
        check(0 <= secs < 12, "stall: gave up %.1f s after its request (limit 12)" % secs)
    finally:
        gw.stop()


def case_lost_searches(work):
    """The first two searches are lost on the way: the search sent again finds the gateway
    within the discovery's time."""
    gw = FakeGw(work, "lost", "--drop-searches", "2")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0 and discovered(gw, out).get("path") == "/desc.xml",
              "lost searches: found by a search sent again: %s %s" % (out, err))
        check(len(gw.entries("ssdp")) >= 3, "lost searches: searched %d times"
              % len(gw.entries("ssdp")))
    finally:
        gw.stop()


def case_stray_answer(work):
    """An answer from another sender than the searched loopback address and port (a gateway
    answering an ended program's search, whose port the probe got) is not followed: the probe
    skips it (its log says so), finds its own gateway, which answers late, and the other
    gateway gets no request."""
    gw = FakeGw(work, "stray-own", "--delay", "5000")
    other = FakeGw(work, "stray-other")
    stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stray.bind(("127.0.0.1", 0))

    def searched():
        try:
            return gw.entries("ssdp")
        except ValueError:  # a line read while the gateway writes it
            return []
    try:
        with ThreadPoolExecutor(max_workers=1) as pool:
            found = pool.submit(probe, ["upnp-discover"], target(gw),
                                extra_env={"YB_PROBE_LEVEL": "3"})
            # The probe's port, once its search has reached its own gateway, which answers
            # 5 s later (the discovery listens for 10 s): the stray answer comes first.
            reached = wait_for(lambda: searched() or found.done(), 60)
            check(reached and searched(), "stray: the probe's search reached its gateway")
            if searched():
                addr, _, port = searched()[0][1].rpartition(":")
                stray.sendto(("HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:stray\r\n"
                              "LOCATION: http://127.0.0.1:%d/desc.xml\r\n\r\n"
                              % other.http_port).encode("ascii"), (addr, int(port)))
            rc, out, err, _ = found.result()
        check(rc == 0 and discovered(gw, out).get("path") == "/desc.xml",
              "stray: found its own gateway: %s %s" % (out, err[-300:]))
        check("not from the address the search was sent to" in err,
              "stray: the probe skipped the stray answer: %s" % err[-300:])
        check(other.entries("http") == [], "stray: the other gateway got no request: %r"
              % [e[2][:60] for e in other.entries("http")])
    finally:
        stray.close()
        gw.stop()
        other.stop()


def case_no_device(work):
    """Nothing answers: no gateway after about 10 s, the search sent 4 times a second apart."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    got = []

    def receive():
        # The polls are counted from the search's arrival: a loaded machine's slow process
        # start does not belong to them.
        s.settimeout(60)
        try:
            while True:
                got.append((s.recv(65536), time.time()))
                s.settimeout(3)
        except OSError:
            pass

    listener = threading.Thread(target=receive)
    listener.start()
    try:
        rc, out, err, end = probe(["upnp-discover"], "127.0.0.1:%d" % s.getsockname()[1])
        listener.join()
        check(rc == 1 and out == ["no gateway"], "no device: %s exit %d" % (out, rc))
        gaps = [b[1] - a[1] for a, b in zip(got, got[1:])]
        check([g[0] for g in got] == [SEARCH] * 4 and all(0.8 <= g <= 3 for g in gaps),
              "no device: the search is sent 4 times about a second apart: %r %r" % (
                  [g[0] for g in got], gaps))
        secs = end - got[0][1] if got else -1
        say("no device", "gave up %.1f s after the search" % secs)
        check(9 <= secs <= 13, "no device: gave up %.1f s after the search (9 to 13)" % secs)
    finally:
        s.close()


def case_gateway_of_version_2(work):
    """A gateway describing WANIPConnection:2 is found and spoken to in its own version."""
    gw = FakeGw(work, "igd2", "--igd2")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0 and discovered(gw, out).get("control_url") == "/ctl/IPConn",
              "igd2: found: %s %s" % (out, err))
        rc, out, err, _ = probe(ADD, target(gw))
        check(rc == 0 and out == ["ok"], "igd2: add: %s %s" % (out, err))
        sent = posts(gw)
        want = soap_request(gw, "/ctl/IPConn", "AddPortMapping", "WANIPConnection:2", ADD_ARGS)
        check(len(sent) == 1 and sent[0][2] == want, "igd2: the action names version 2: %r"
              % (sent and sent[0][2][:300]))
    finally:
        gw.stop()


def case_busy_home(work):
    """Nine devices that are no gateway answer before it: they are skipped, it is found."""
    gw = FakeGw(work, "busy", "--others", "9")
    try:
        rc, out, err, _ = probe(["upnp-discover"], target(gw))
        check(rc == 0 and discovered(gw, out).get("path") == "/desc.xml",
              "busy home: the gateway is found behind nine other devices: %s %s"
              % (out, err[-300:]))
    finally:
        gw.stop()


def case_mapping_table(work):
    """What a real gateway refuses: a mapping added again is still a success (it is the
    same), one of another client or of a loopback client fails, a removed one is gone."""
    gw = FakeGw(work, "table")
    try:
        other = ["upnp-add", "Kelno", "203.0.113.5", "192.168.1.11", "5001", "5001", "TCP"]
        loop = ["upnp-add", "Kelno", "203.0.113.5", "127.0.1.1", "5002", "5002", "TCP"]
        steps = [(ADD, "ok"), (ADD, "ok"), (other, "failed"), (loop, "failed"),
                 (["upnp-getinfo", "203.0.113.5", "5001", "TCP"], "ok"),
                 (["upnp-remove", "203.0.113.5", "5001", "TCP"], "ok"),
                 (["upnp-getinfo", "203.0.113.5", "5001", "TCP"], "failed"),
                 (["upnp-remove", "203.0.113.5", "5001", "TCP"], "failed"),
                 (other, "ok")]
        for n, (args, want) in enumerate(steps):
            rc, out, err, _ = probe(args, target(gw))
            check(out == [want] and rc == (0 if want == "ok" else 1),
                  "table step %d %s: %s exit %d %s" % (n, args, out, rc, err[-300:]))
            # The refusal is logged as what the gateway answered: a port held by another
            # client, or a client it does not take (718, then 714: no entry of that port).
            if args is other and want == "failed":
                check("Port 5001 is mapped to another client (192.168.1.10 port 5001)" in err,
                      "held by another client: logged so: %r" % err[-300:])
            if args is loop:
                check("answered error 714 NoSuchEntryInArray" in err and
                      "another client" not in err, "loopback client: logged as answered: %r"
                      % err[-300:])
    finally:
        gw.stop()


def remove_own_across(work, table, restart):
    """Discovers the gateway, lets `restart` run, then removes 192.168.1.10's mapping of port
    5001 through the first record: (exit code, stdout lines, stderr)."""
    env = dict(os.environ, KELNO_SSDP_TARGET=restart.target, YB_PROBE_LEVEL="3")
    p = subprocess.Popen([os.path.join(BIN, "yb_probe"), "upnp-remove-own", "203.0.113.5",
                          "5001", "TCP", "192.168.1.10", "5001"], env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    first = p.stdout.readline().strip()
    restart()
    out, err = p.communicate("go\n", timeout=60)
    return p.returncode, [first] + out.splitlines(), err


def case_restarted_gateway(work):
    """A gateway restarted between the mapping and its removal (a router's reboot) listens on
    a new HTTP port and keeps the forwarding: the removal finds the gateway again and removes
    this host's mapping there. A gateway that does not come back: the log says the port may
    still be forwarded."""
    table = os.path.join(work, "restart.table")
    gw = FakeGw(work, "restart1", "--table", table)
    gws = [gw]

    class Restart:
        target = "127.0.0.1:%d" % gw.ssdp_port

        def __call__(self):
            gws[-1].stop()
            if self.again:
                gws.append(FakeGw(work, "restart%d" % (len(gws) + 1), "--table", table,
                                  ssdp_port=gw.ssdp_port))

    try:
        rc, out, err, _ = probe(ADD, target(gw))
        check(out == ["ok"], "restart: mapped: %s %s" % (out, err[-300:]))
        restart = Restart()
        restart.again = True
        rc, out, err = remove_own_across(work, table, restart)
        check(gws[-1].http_port != gw.http_port, "restart: a new HTTP port")
        check(rc == 0 and out == ["found", "ok"] and "searching for it again" in err,
              "restart: removed at the restarted gateway: %s exit %d %s" % (out, rc, err[-500:]))
        with open(table) as f:
            check(json.load(f) == [], "restart: no forwarding left")
        rc, out, err, _ = probe(ADD, target(gws[-1]))
        restart.again = False
        rc, out, err = remove_own_across(work, table, restart)
        check(rc == 1 and out == ["found", "failed"] and
              "port 5001 may still be forwarded to 192.168.1.10:5001" in err and
              "is not mapped" not in err,
              "gone: said plainly: %s exit %d %s" % (out, rc, err[-500:]))
    finally:
        for g in gws:
            g.stop()


CASES = [case_lost_searches, case_stray_answer, case_restarted_gateway, case_gateway_of_version_2, case_busy_home, case_mapping_table, case_no_device, case_stall, case_discovery_and_actions, case_first_device_not_wan,
         case_two_devices, case_no_control_url, case_no_port_delayed, case_fault,
         case_answer_names_elsewhere]


def run(case, work):
    start = time.monotonic()
    try:
        case(work)
    except Exception as e:  # a broken exchange is a failure of that case
        check(False, "%s raised %r" % (case.__name__, e))
    say(case.__name__, "done in %.1f s" % (time.monotonic() - start))


def main():
    with tempfile.TemporaryDirectory() as work:
        with ThreadPoolExecutor(max_workers=len(CASES)) as pool:
            for f in [pool.submit(run, c, work) for c in CASES]:
                f.result()
    print("failures:", len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
