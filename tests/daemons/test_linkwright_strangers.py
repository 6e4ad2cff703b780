"""Strangers at a connector's door: A (initiator) and B (server) share their public address, so
B waits passively on its task port, with a head start. Before A arrives, a plain TCP client
connects to that port and sends nothing, then R (a member of the group, not the task's peer)
connects with its own certificate. B drops R at once, keeps waiting, and A's connection is
taken within seconds. The silent stranger is closed once the peer is in. All along, strangers
from two other addresses who come back (strangers.py: a TLS record's header, a byte of it every
half second, a new connection whenever one is closed) hold every place they can and fill the
listening queue: A, from the address B expects, is still taken first."""

import os
import socket
import ssl
import subprocess
import sys
import threading
import time

from linkscene import (A, B, GD, LINKWRIGHT, R, RV, LinkScene, check, held_port,  # noqa
                       verdict)
from kelnolog import Log, wait_logged  # noqa: E402
from strangers import Crowd

sc = LinkScene(pair_delay=3000)
sc.setup((A, B, R))
sc.storage(302, B)
apps = {h: sc.install(h) for h in (A, B, R)}
GP, RP = sc.ports["group"], sc.ports["rendezvous"]
tid = sc.task("backup", 7, "%d:%s" % (A, sc.root), 302)
ports = {A: held_port(shared=True), B: held_port(shared=True)}
rcs = {}


def run(h, mode):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KELNO", "PSESS"))}
    env["KELNODIR"] = apps[h]
    args = [ports[h], 7, h, tid, sc.ticket(tid), mode, "127.0.0.1", GP, GD, "127.0.0.1", RP, RV]
    p = subprocess.run(["linkwright"] + list(map(str, args)), executable=LINKWRIGHT, env=env,
                       capture_output=True, timeout=200)
    rcs[h] = p.returncode


def connect_when_listening(port, limit=20):
    """A TCP connection to port as soon as something listens there, or None."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", port))
            return s
        except OSError:
            s.close()
            time.sleep(0.005)
    return None


def closed_within(sock, seconds):
    """True when the other side ends the connection within seconds."""
    sock.settimeout(seconds)
    try:
        return sock.recv(1) == b""
    except ssl.SSLError:
        return True
    except (ConnectionError, OSError) as e:
        return not isinstance(e, socket.timeout)


crowd = Crowd(["127.0.0.10", "127.0.0.11"], 48)
crowd.add_port(ports[B])
threads = [threading.Thread(target=run, args=(B, 1)), threading.Thread(target=run, args=(A, 0))]
start = time.monotonic()
for t in threads:
    t.start()
try:
    silent = connect_when_listening(ports[B])
    check(silent is not None, "the silent stranger got in first")
    # A member of the group with a valid certificate of the authority, but not the task's peer.
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.load_cert_chain(os.path.join(apps[R], "security", "client.pem"))
    wrong = None
    try:
        wrong = ctx.wrap_socket(socket.create_connection(("127.0.0.1", ports[B]), timeout=10))
        check(closed_within(wrong, 10), "the wrong certificate is dropped")
    except (ssl.SSLError, ConnectionError):
        pass  # refused in the handshake: dropped as well
    # Looked at now: the strangers' lines turn B's log over within seconds.
    wait_logged(sc, [Log(sc.app(B), "linkwright")], "Wrong peer", 10)
    opened = None
    while time.monotonic() - start < 60 and opened is None:
        if "Connection opened with peer" in sc.text(A, "linkwright"):
            opened = time.monotonic() - start
        time.sleep(0.1)
    check(opened is not None and opened < 25,
          "A's connection was taken despite the strangers (after %s s)" % opened)
    check(silent is None or closed_within(silent, 10), "the silent stranger was closed")
    check(crowd.renewed > 0, "the strangers who come back were there (%d connections, %d "
          "renewed)" % (crowd.connected, crowd.renewed))
    for t in threads:
        t.join()
    lb = sc.text(B, "linkwright")
    check("Can't open p2p connection" not in lb,
          "B kept its first attempt\n" + lb[-1500:])
finally:
    for t in threads:
        t.join()
    crowd.stop()
    sc.stop_all()
sys.exit(verdict())
