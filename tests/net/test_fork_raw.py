"""Session hand-over seen from the peer.

yb_probe trans-serve --fork runs the request listener and hands every "serv_probe" session to a
child "yb_probe trans-child". A peer written from the byte layouts checks that the service
acknowledgement, the answers and the closing exchanges come from the child (PING answers end
with the serving pid), and that the parent puts no packet on the connection, not even when it
releases its own record of the session. Over TLS the library's client completes the new
handshake with the child. No hand-over block of the listener remains in /dev/shm.
"""

import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from kelnotest import check, ready_port, verdict  # noqa: E402
import pki  # noqa: E402
import rawsess  # noqa: E402
from rawsess import CLOSE, SERVACK, start_trans, text, uint4  # noqa: E402

BIN = os.environ.get("KELNO_BIN", "")
PROBE = os.path.join(BIN, "yb_probe")
class Server:
    """yb_probe trans-serve --fork on a port the system picks, killed by pid at the end."""

    def __init__(self, *options):
        self.proc = subprocess.Popen([PROBE, "trans-serve", "0", "31", "41", "--fork",
                                      *options], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode().strip()
        self.port = ready_port(line)
        if self.port is None:
            self.stop()
            raise AssertionError("server did not start: %r" % line)

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=10)


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return None


def ended(pid, timeout=10.0):
    """True when the process is gone or a zombie within timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


def blocks_of(pid):
    """Hand-over blocks in /dev/shm made by pid (the shared-memory layer records the maker in
    a block's last 8 bytes)."""
    found = []
    for name in os.listdir("/dev/shm"):
        if "MP" not in name:
            continue
        try:
            with open(os.path.join("/dev/shm", name), "rb") as f:
                f.seek(-8, os.SEEK_END)
                if struct.unpack("<q", f.read(8))[0] == pid:
                    found.append(name)
        except OSError:
            pass
    return found


def quiet(peer, seconds):
    """True when nothing arrives on the peer's connection for that long."""
    sock = peer.conn.sock
    sock.settimeout(seconds)
    try:
        sock.recv(1, socket.MSG_PEEK)
        return False
    except socket.timeout:
        return True
    finally:
        sock.settimeout(10.0)


def ping(peer, value, word):
    peer.send_stream(start_trans("alice", "secret", "PING", 1, uint4(value) + text(word)))
    return peer.read_row()


def test_raw_handover(srv):
    peer = rawsess.SessPeer(srv.port)
    peer.connect()
    peer.open(100)
    ack = peer.start_service("serv_probe")
    check(ack.flag == SERVACK and ack.blocksz == 0, "SERV-ACK from the child: %r" % ack)
    # The parent waits up to 2 s for its child, then releases its record of the session:
    # nothing of that may reach the peer.
    check(quiet(peer, 3.5), "no packet from the parent after the hand-over")

    row, last = ping(peer, 7, "hi")
    check(last and len(row) == 3 and row[:2] == [("u4", 7), ("s", "hi")],
          "PING answer %r" % row)
    child = row[2][1] if len(row) == 3 else 0
    check(child not in (0, srv.pid), "answered by a child, not the listener: %d" % child)
    check(parent_of(child) == srv.pid, "the child's parent is the listener")
    row, last = ping(peer, 8, "again")
    check(row == [("u4", 8), ("s", "again"), ("u4", child)] and last,
          "second PING from the same child: %r" % row)

    # The closing exchanges are the child's too.
    closeack = peer.close()
    check(closeack.sessionid == peer.sid, "CLOSE-ACK of the session")
    check(peer.expect_conn_close(), "the child closes the connection")
    peer.conn.close()
    check(ended(child), "the child ends with its session")
    return child


def test_unknown_service(srv):
    peer = rawsess.SessPeer(srv.port)
    peer.connect()
    peer.open(300)
    p = peer.start_service("serv_other")
    check(p.flag == CLOSE, "a service nobody offers is refused with a CLOSE: %r" % p)
    peer.conn.close()


def test_plain(tmp):
    srv = Server("--login", "alice:secret", "--logdir", tmp)
    try:
        first = test_raw_handover(srv)
        second = test_raw_handover(srv)
        check(first != second, "each session gets its own child")
        test_unknown_service(srv)
        check(srv.proc.poll() is None, "the listener keeps running")
        check(blocks_of(srv.pid) == [], "no block left: %r" % blocks_of(srv.pid))
    finally:
        srv.stop()


def test_tls(tmp):
    ca = pki.Pki(os.path.join(tmp, "pki"))
    server_sec = ca.install_host(os.path.join(tmp, "app31"), "31")
    client_sec = ca.install_host(os.path.join(tmp, "app32"), "32")
    srv = Server("--tls", server_sec, "--logdir", os.path.join(tmp, "app31"))
    try:
        pids = []
        for i in range(2):
            r = subprocess.run([PROBE, "trans-call", "127.0.0.1", str(srv.port), "serv_probe",
                                "PING", "1", "--tls", client_sec, "--peer-hostid", "31",
                                "u4:%d" % i, "s:over tls"], capture_output=True, timeout=60)
            out = r.stdout.decode().strip().split("\t")
            ok = r.returncode == 0 and len(out) == 3 and out[:2] == ["u4:%d" % i, "s:over tls"]
            check(ok, "TLS PING through the child: rc=%d out=%r err=%r" %
                  (r.returncode, out, r.stderr.decode()[-400:]))
            if ok:
                pids.append(int(out[2].split(":")[1]))
        check(len(pids) == 2 and srv.pid not in pids and pids[0] != pids[1],
              "TLS sessions served by two children %r (listener %d)" % (pids, srv.pid))
        for pid in pids:
            check(ended(pid), "TLS child %d ends" % pid)
        check(blocks_of(srv.pid) == [], "no block left after TLS: %r" % blocks_of(srv.pid))
    finally:
        srv.stop()


def test_usage():
    # Handing sessions over and serving them on threads of the listener exclude each other.
    r = subprocess.run([PROBE, "trans-serve", "0", "31", "41", "--fork",
                        "--concurrent"], capture_output=True, timeout=30)
    check(r.returncode == 2, "--fork with --concurrent is a usage error: rc=%d" % r.returncode)


def main():
    test_usage()
    with tempfile.TemporaryDirectory() as tmp:
        test_plain(tmp)
        test_tls(tmp)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
