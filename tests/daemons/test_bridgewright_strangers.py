"""Strangers at a relay's door: A, B and R share their public address, so R's bridgewright
waits passively for its second leg (A). A's lookup at the rendezvous server is made alone
first, which sets R waiting for A while A's end does not exist yet: a plain TCP client connects
to R's port and sends nothing, then B (a member of the group, not that leg's peer) connects
with its own certificate, and R's log says it refused that peer. Only then A's end starts (the
same lookup again, then the opening): R took A's leg in the attempt that refused B, 1 MiB
crosses the relay intact (two `yb_probe relay-end`), and the silent stranger is closed once A
is in. All along, strangers from two other addresses who come back (strangers.py) hold every
place they can at R's ports and fill their listening queues: A's leg is taken all the same."""

import os
import socket
import ssl
import subprocess
import sys
import time

from linkscene import A, B, BIN, R, RV, backup_scene, check, held_port, verdict  # noqa
from kelnolog import Log, wait_logged  # noqa: E402
from strangers import Crowd

sc, tid, _ = backup_scene((A, B, R), via=R)
sc.register_other(A, 7, tid)
sc.register_other(B, 7, tid)
PROBE = os.path.join(BIN, "yb_probe")


def end(role, host, port=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env["KELNODIR"] = sc.app(host)
    return subprocess.Popen([PROBE, "relay-end", role, sc.app(host), str(RV), "127.0.0.1",
                             str(sc.ports["rendezvous"]), "7", str(host), tid,
                             str(port or held_port(shared=True)),
                             "--bytes", str(1 << 20)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def closed_within(sock, seconds):
    """True when the other side ends the connection within seconds."""
    sock.settimeout(seconds)
    try:
        return sock.recv(1) == b""
    except ssl.SSLError:
        return True
    except (ConnectionError, OSError) as e:
        return not isinstance(e, socket.timeout)


crowd = None
try:
    tw = sc.start_tw(R)
    # B, played by a probe, takes its end first: the group server hands R its relay end then.
    check(sc.take_other(B, 7, (tid,)), "B took its end of the task")
    ports = [int(tw.args[2]) + 1, int(tw.args[2]) + 2]  # R's task port, or the next one
    crowd = Crowd(["127.0.0.10", "127.0.0.11"], 48)
    for port in ports:
        crowd.add_port(port)
    recv = end("recv", B)
    # The first leg (R to B) is made before R asks for its second peer.
    wait_logged(sc, [Log(sc.app(R), "bridgewright")], "Connection opened with peer", 60)
    # A's lookup alone (its end's request, from the local port its end takes later): the
    # rendezvous server pairs it with R's second leg, and R waits for A on its task port.
    a_port = held_port(shared=True)
    looked = sc.call(sc.ports["rendezvous"], "serv_rdvs_connected", "RDVS_PEER_INFO", A, RV,
                     "l:EMERGENCY_PORT=0,GROUPID=7,HOSTID=%d,IPADDR=127.0.0.1,LOCAL_PORT=%d,"
                     "TASKID=%s" % (A, a_port, tid))
    check(looked and looked[0][0] == "i4:0", "A's lookup met R's second leg: %s" % looked)
    silent = None
    deadline = time.monotonic() + 30
    while silent is None and time.monotonic() < deadline:
        for port in ports:
            s = socket.socket()
            try:
                s.connect(("127.0.0.1", port))
                silent = s
                break
            except OSError:
                s.close()
        time.sleep(0.005)
    check(silent is not None, "the silent stranger got in first")
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.load_cert_chain(os.path.join(sc.app(B), "security", "client.pem"))
    try:
        wrong = ctx.wrap_socket(socket.create_connection(silent.getpeername(), timeout=10))
        check(closed_within(wrong, 10), "the wrong certificate is dropped")
    except (ssl.SSLError, ConnectionError, AttributeError):
        pass  # refused in the handshake: dropped as well
    # R refused B's certificate on its second leg.
    wait_logged(sc, [Log(sc.app(R), "bridgewright")], "Wrong peer", 30)
    # A's end only now: R must still be in the attempt that refused B.
    send = end("send", A, a_port)
    started = time.monotonic()
    so, se = send.communicate(timeout=120)
    took = time.monotonic() - started
    check(took < 20, "A's leg was taken at R's first attempt (%.0f s)" % took)
    ro, re_ = recv.communicate(timeout=120)
    check(send.returncode == 0 and so.splitlines() == ["connected %d" % R, "sent %d" % (1 << 20)],
          "A reached R despite the strangers: %r %s" % (so, se[-500:]))
    rl = ro.splitlines()
    check(recv.returncode == 0 and len(rl) == 2 and rl[1].split()[:2] == ["received", str(1 << 20)],
          "B received the megabyte through R: %r %s" % (ro, re_[-500:]))
    check(silent is None or closed_within(silent, 10), "the silent stranger was closed")
    check(crowd.renewed > 0, "the strangers who come back were there (%d connections, %d "
          "renewed)" % (crowd.connected, crowd.renewed))
    lr = sc.text(R, "bridgewright")
    check("Can't open p2p connection" not in lr,
          "R kept the attempt that refused B's certificate\n" + lr[-1500:])
finally:
    if crowd:
        crowd.stop()
    sc.stop_all()
sys.exit(verdict())
