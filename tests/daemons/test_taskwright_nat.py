"""taskwright's NAT tests against the stand-ins' test service: the start-up decision as a table
(NAT profile, OPENED_PORT, a gateway answering or not), seen in the requests the group daemon
recorded and in the profile of the next RDVS_PEER_REGISTER; the default script end to end with
the port mapping around WAIT in the test gateway's log; and scripts for the command cases. A
connector's request for a new measure (temp/natrecheck) runs the type test that the profile
alone would not call for."""

import os
import socket
import sys
import threading

from twscene import TwScene, check, held_port, props, verdict, wait_for  # noqa: E402

import rawpeer  # noqa: E402
from upnpgw import FakeGw  # noqa: E402

sc = TwScene()
sc.roles()
gw = sc.gateway()
nogw = "127.0.0.1:%d" % held_port()  # nobody answers there


def host(h, group, np, prefs=None, other_group=None, **settings):
    """A host whose default group is `group`, with its NAT profile and test-service settings."""
    sc.must("host", "add", h, "NP=%d" % np, *("%s=%s" % kv for kv in settings.items()))
    sc.must("group", "add", group, "NAME=G%d" % group, "MEMBERS=%d" % h, "DEFAULT=%d" % h)
    if other_group:
        sc.must("group", "add", other_group, "NAME=G%d" % other_group, "MEMBERS=%d" % h)
    sc.install(h, prefs)


def peer_np(h, since):
    """The NAT profile (i2, as a 16-bit value) of the latest RDVS_PEER_REGISTER after the mark.
    The NAT test runs beside taskwright's main loop: the first registration may carry the
    profile from before the test, and a measured one is registered again at the test's end."""
    rows = sc.sent("RDVS_PEER_REGISTER", h, since)
    return int(rows[-1][4].split(":")[1]) & 0xFFFF if rows else None


def nat_done(h, since, tests):
    """Whether every expected test of host h has run to its result."""
    log = sc.log(h)
    return len([n for n in sc.names(h, since) if n.startswith("NAT_CHECK_DETECT_")]) >= \
        len(tests) and log.count("My nat type is") >= len(tests)


def request(name, h, since):
    rows = sc.sent(name, h, since)
    return [props(r[0])[0] for r in rows]


# A WAIT whose two ends disagree (the partner's connection got through and none came here, or
# the reverse) ends its test, which is measured again: another host's test may have aimed at the
# same port. On a loaded machine the partner's connection may also come at the very end of the
# WAIT's time, in time for one end and not for the other. The user sees the profile measured
# the second time; each such test is told in the host's log, sent no result, and its partner's
# session was dropped.
STRANGER = "was not the test partner's: the test ends and is run again"


def remeasured(h):
    return sc.log(h).count(STRANGER)


def last_request(name, h, since):
    """The mark of host h's last request of that name after the mark (since when none)."""
    rows = [r for r in sc.requests(name) if r[2] == str(h) and int(r[0]) > since]
    return int(rows[-1][0]) if rows else since


# ---- the decision: a table of profiles, preferences and gateways --------------------------------
# (host, default group, run group, NP, prefs, settings, expected tests, expected profile)
CASES = [
    (611, 11, 11, 0x0108, {"KELNO_SSDP_TARGET": nogw}, {"NATTEST_TYPE": 6}, ["TYPE"], 0x0106),
    (612, 12, 12, 0x0108, {}, {"NATTEST_TYPE": 6}, [], 0x0108),
    (613, 13, 13, 0x0006, {"KELNO_SSDP_TARGET": nogw, "OPENED_PORT": "6100"},
     {"NATTEST_PORT": 0x0200}, ["PORT"], 0x0206),
    (614, 14, 14, 0x0001, {"KELNO_SSDP_TARGET": nogw, "OPENED_PORT": "6101"},
     {"NATTEST_TYPE": 6, "NATTEST_PORT": 0x0300}, ["TYPE", "PORT"], 0x0306),
    (615, 15, 15, 0xFFFF, {}, {}, [], 0xFFFF),
    (616, 16, 26, 0x0000, {}, {}, [], 0x0000),
    # A gateway: type 6 is measured again, with UPNP_NAT_SUPPORT; a final answer (1, 0) keeps
    # the profile.
    (617, 17, 17, 0x0106, {}, {"NATTEST_TYPE": 2}, ["TYPE"], 0x0102),
    # An open host (4) is not tested again, unless a connector asked for it (RECHECK).
    (618, 18, 18, 0x0104, {"KELNO_SSDP_TARGET": nogw}, {"NATTEST_TYPE": 2}, ["TYPE"], 0x0102),
]
RECHECK = 618
for h, g, run_g, np, prefs, settings, _, _ in CASES:
    host(h, g, np, prefs, other_group=run_g if run_g != g else None, **settings)
# A connector whose mapping carried nothing behind the measured type asked for a new measure.
recheck = os.path.join(sc.app(RECHECK), "temp", "natrecheck")
os.makedirs(os.path.dirname(recheck), exist_ok=True)
open(recheck, "w").close()

m = sc.mark()
procs = {h: sc.run(h, run_g, sc.tw_port(h)) for h, _, run_g, *_ in CASES}
for h, g, run_g, np, prefs, settings, tests, want in CASES:
    name = "NP 0x%04X%s%s%s" % (np, " OPENED_PORT" if "OPENED_PORT" in prefs else "",
                                 " no gateway" if prefs.get("KELNO_SSDP_TARGET") else " gateway",
                                 " other group" if run_g != g else "")
    check(wait_for(lambda: peer_np(h, m) == want and nat_done(h, m, tests), 90),
          name + ": registers the profile it measured")
    seen = [n.split("_")[-1] for n in sc.names(h, m) if n.startswith("NAT_CHECK_DETECT_")]
    again = remeasured(h)
    once = [t for i, t in enumerate(seen) if i == 0 or t != seen[i - 1]]
    check(once == tests and len(seen) == len(tests) + again,
          "%s: tests %s (%d measured again), want %s" % (name, seen, again, tests))
    check(peer_np(h, m) == want, "%s: profile 0x%04X, want 0x%04X" % (name, peer_np(h, m), want))
    for req in request("NAT_CHECK_DETECT_TYPE", h, m) + request("NAT_CHECK_DETECT_PORT", h, m):
        check(req.get("HOSTID") == str(h) and req.get("LOCAL_PORT") == str(sc.tw_port(h)),
              "%s: HOSTID and LOCAL_PORT: %s" % (name, req))
        check(req.get("OPENED_PORT") == prefs.get("OPENED_PORT"), "%s: OPENED_PORT: %s" % (name, req))
    for req in request("NAT_CHECK_DETECT_TYPE", h, m):
        gateway = not prefs.get("KELNO_SSDP_TARGET")
        check(req.get("UPNP_NAT_SUPPORT") == ("1" if gateway else None),
              "%s: UPNP_NAT_SUPPORT only with a gateway: %s" % (name, req))
    for req in request("NAT_CHECK_DETECT_PORT", h, m):
        check("UPNP_NAT_SUPPORT" not in req, "%s: no UPNP_NAT_SUPPORT in the port test" % name)
    if prefs.get("KELNO_SSDP_TARGET") and "TYPE" in tests and h != RECHECK:
        # One search serves the whole check: one that finds no gateway costs its listening time.
        # (RECHECK checks twice: at its start, then for its connector's request.)
        searches = sc.log(h).count("No usable gateway answered")
        check(searches == 1, "%s: one gateway search for the check, not %d" % (name, searches))
    if tests:
        ends = sc.sent("NATTEST_PARTNER", h, m)
        closed = [e for e in ends if e == ["s:SESSION_CLOSE", "u4:3", "u4:0"]]
        dropped = [e for e in ends if e[0] == "s:dropped"]
        check(len(closed) == len(tests) and len(dropped) == again and
              len(ends) == len(tests) + again,
              "%s: the partner saw its session and three connections closed (a test measured "
              "again: dropped): %s" % (name, ends))
check(not os.path.exists(recheck) and
      "asked for the NAT type to be measured again" in sc.log(RECHECK),
      "%d: the request for a new measure is taken" % RECHECK)
for h, p in procs.items():
    check(sc.stop_tw(p) == 0, "%d: stops with exit 0" % h)

# The default script with a gateway (host 617): every answer forwarded as the partner sent it,
# the mapping of the port WAIT listens on asked for before it.
# A test measured again (see STRANGER) forwarded its first answers only: the answers are those
# of the test that gave the result.
again_617 = remeasured(617)
m_617 = last_request("NAT_CHECK_DETECT_TYPE", 617, m)
answers = sc.sent("NATTEST_ANSWER", 617, m_617) + sc.sent("NATTEST_ANSWER_LAST", 617, m_617)
want = [["u4:0"], ["u4:0", "s:Partner ready"]] + \
    [["u4:0", "s:Partner step done"]] * 6
check(sc.sent("NATTEST_ANSWER", 617, m_617) == want, "default script: the answers: %s" % answers)
check(sc.sent("NATTEST_ANSWER_LAST", 617, m) == [["u4:0", "s:Partner session closed"]],
      "default script: SESSION_CLOSE's answer forwarded with its last flag")
soap = [e[2] for e in gw.entries("http") if b"SOAPAction" in e[2]]
log_617 = sc.log(617)
actions = [s.split(b"#", 1)[1].split(b'"', 1)[0].decode() for s in soap]
# On loopback the internal client is a loopback address, which the gateway refuses as a real
# one does (718): the client asks whether the mapping is its own (it is not there), then
# whether another host holds the port (no one does: a mapping of another host's test may just
# have gone, and the add is asked once more), and the test goes on without it. A mapping it
# did not make is never deleted.
# Each WAIT asks the same three (a test measured again asked them for its WAITs as well).
waits = len(actions) // 3
check(actions == ["AddPortMapping", "GetSpecificPortMappingEntry",
                  "GetSpecificPortMappingEntry"] * waits and
      (waits == 2 if not again_617 else waits > 2), "gateway actions: %s" % actions)
check(log_617.count("measured again") == again_617 and "another host's" not in log_617,
      "617: a refusal with the port held by no one keeps the measure")
if soap:
    add = soap[0]
    # The port mapped is the port WAIT listens on: taskwright's port, where the partner connects.
    for field in (b"<NewPortMappingDescription>kelno<", b"<NewExternalPort>%d<" % sc.tw_port(617),
                  b"<NewInternalPort>%d<" % sc.tw_port(617), b"<NewProtocol>TCP<",
                  b"<NewRemoteHost>127.0.0.1<"):
        check(field in add, "AddPortMapping holds %s" % field)
check(log_617.count("My nat type is 2") == 1, "617: My nat type is 2 logged")


# ---- scripts ------------------------------------------------------------------------------------
def script(h, group, rows, **settings):
    """Runs the type test of host h (NP 0x0106 and the gateway) with a script; returns the
    mark, the profile registered and the host's log."""
    path = sc.write(h, "nattest.script", "\n".join(rows) + "\n")
    host(h, group, 0x0106, None, NATTEST_SCRIPT=path, NATTEST_TYPE=2, **settings)
    m = sc.mark()
    p = sc.run(h, group, sc.tw_port(h))
    ok = wait_for(lambda: peer_np(h, m) is not None and "My nat type is" in sc.log(h), 90)
    # A measured profile is registered once more right after the test.
    if ok and "My nat type is unknown" not in sc.log(h):
        wait_for(lambda: peer_np(h, m) != 0x0106, 20)
    sc.stop_tw(p)
    return m, (peer_np(h, m) if ok else None), sc.log(h)


OPEN = ["FUNCTION=SESSION_OPEN,CONNECTION_ID=%d,DEST_IP=127.0.0.1,DEST_PORT={PARTNER_PORT},"
        "LOCAL_PORT=%d",
        "FUNCTION=EXEC_TRANS,CONNECTION_ID=%d,TRANS=NAT_PARTNER,VERSION=1"]


def opening(slot, port):
    return [OPEN[0] % (slot, port), OPEN[1] % slot]


# CONNECTION_ID 7 answers status 5 with the last flag; the stream goes on.
m, np, log = script(621, 21, opening(0, sc.tw_port(621)) + [
    "FUNCTION=CLOSE,CONNECTION_ID=7",
    "FUNCTION=SESSION_CLOSE,CONNECTION_ID=0", "FUNCTION=END"])
check(sc.sent("NATTEST_ANSWER_LAST", 621, m)[:1] == [["u4:5"]],
      "CONNECTION_ID 7: status 5, last: %s" % sc.sent("NATTEST_ANSWER_LAST", 621, m))
check(np == 0x0106 and "My nat type is unknown" in log, "CONNECTION_ID 7: failed test, profile kept")
check(sc.sent("NATTEST_PARTNER", 621, m) == [["s:SESSION_CLOSE", "u4:0", "u4:0"]],
      "CONNECTION_ID 7: the stream went on to SESSION_CLOSE")

# An unknown FUNCTION is logged and skipped; a command list with the last flag ends the stream.
m, np, log = script(622, 22, opening(0, sc.tw_port(622)) + [
    "FUNCTION=TELEPORT,CONNECTION_ID=0,_NOANSWER=1",
    "FUNCTION=SESSION_CLOSE,CONNECTION_ID=0,_LAST=1"])
check("Function TELEPORT unknown" in log, "unknown FUNCTION logged")
check(sc.sent("NATTEST_ANSWER", 622, m) == [["u4:0"], ["u4:0", "s:Partner ready"]],
      "unknown FUNCTION: no answer: %s" % sc.sent("NATTEST_ANSWER", 622, m))
check(np == 0x0102 and "My nat type is 2" in log,
      "a last-flagged command list ends the stream, the result is read: 0x%s" % np)

# WAIT after a command on slot 2 waits on slot 2 (slot 0 has no partner: it would fail).
m, np, log = script(623, 23, opening(2, sc.tw_port(623)) + [
    "FUNCTION=WAIT,LOCAL_PORT={FREE_PORT},TIMEOUT=10",
    "FUNCTION=CLOSE,CONNECTION_ID=2",
    "FUNCTION=SESSION_CLOSE,CONNECTION_ID=2", "FUNCTION=END"])
check(sc.sent("NATTEST_ANSWER", 623, m)[2:] == [["u4:0", "s:Partner step done"]] * 2,
      "WAIT on slot 2: %s" % sc.sent("NATTEST_ANSWER", 623, m))
check(np == 0x0102, "WAIT on slot 2: the test succeeds: %s" % np)
check(sc.sent("NATTEST_PARTNER", 623, m) == [["s:SESSION_CLOSE", "u4:1", "u4:0"]],
      "WAIT on slot 2: connection and session closed: %s" % sc.sent("NATTEST_PARTNER", 623, m))

# The port that WAIT listens on is held by another program that answers the partner's
# connection: the host could not listen, yet the partner got through. The connection went to
# another (as when two hosts of one home test on the same port): that WAIT is no finding, none
# of its answers reaches the server, and the test is run again, three times at most.
def stranger():
    """A listener on every local address that completes the opening of each connection and
    answers its close; (its port, the list of connections it took)."""
    lsock = socket.socket()
    lsock.bind(("0.0.0.0", 0))
    lsock.listen(8)
    took = []

    def serve_one(conn):
        peer = rawpeer.RawPeer.__new__(rawpeer.RawPeer)
        peer.sock, peer.hostid, peer.groupid, peer.seq, peer.ack = conn, 9, 9, 1, 0
        conn.settimeout(30)
        try:
            if peer.recv().flag != rawpeer.SYN:
                return
            peer.send(rawpeer.SYNACK)
            took.append(peer)
            while peer.recv().flag != rawpeer.CLOSE:
                pass
            peer.send(rawpeer.CLOSEACK)
        except (OSError, EOFError):
            pass
        finally:
            conn.close()

    def serve():
        while True:
            try:
                conn, _ = lsock.accept()
            except OSError:
                return
            threading.Thread(target=serve_one, args=(conn,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return lsock.getsockname()[1], took


held_by_another, took = stranger()
path = sc.write(625, "nattest.script", "\n".join(opening(0, sc.tw_port(625)) + [
    "FUNCTION=WAIT,LOCAL_PORT=%d,TIMEOUT=2" % held_by_another,
    "FUNCTION=CLOSE,CONNECTION_ID=0",
    "FUNCTION=SESSION_CLOSE,CONNECTION_ID=0", "FUNCTION=END"]) + "\n")
host(625, 25, 0x0106, None, NATTEST_SCRIPT=path, NATTEST_TYPE=2)
m = sc.mark()
p = sc.run(625, 25, sc.tw_port(625))
check(wait_for(lambda: "no type measured" in sc.log(625), 60),
      "a WAIT answered by another: no type measured after three tests")
sc.stop_tw(p)
log = sc.log(625)
check(log.count("was not the test partner's") == 3 and log.count("measured again") == 2,
      "each of the three tests ends at its WAIT, the next measures again")
check(len(sc.sent("NAT_CHECK_DETECT_TYPE", 625, m)) == 3 and len(took) == 3,
      "three tests, each partner's connection taken by the other program: %d"
      % len(sc.sent("NAT_CHECK_DETECT_TYPE", 625, m)))
check(sc.sent("NATTEST_ANSWER", 625, m) == [["u4:0"], ["u4:0", "s:Partner ready"]] * 3,
      "no WAIT answer reaches the server: %s" % sc.sent("NATTEST_ANSWER", 625, m))
check(peer_np(625, m) == 0x0106 and "My nat type is" not in log,
      "the profile kept: %s" % peer_np(625, m))

# A final answer (1, 0): "My nat type is unknown", the profile unchanged.
m, np, log = script(624, 24, ["RESULT=1:0"] + opening(0, sc.tw_port(624)) + [
    "FUNCTION=SESSION_CLOSE,CONNECTION_ID=0", "FUNCTION=END"])
check(np == 0x0106 and "My nat type is unknown" in log, "final (1, 0): profile kept: %s" % np)

sys.exit(verdict())
