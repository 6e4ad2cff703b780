"""Sessions and transactions against a peer written from the byte layouts alone.

yb_probe trans-serve (plain TCP, login alice:secret) serves the service "serv_probe" with PING
and ROWS; the raw peer checks what the library puts on the wire: the session handshake ids,
SERV-ACK, the answer rows of PING and ROWS, the unknown-transaction and bad-login answers,
check_trans, the refusal of a request with too many values and of an unknown keyword, a
request on an unknown service, and the closing exchanges of session and connection; then the
malformed inputs kept in regress/ (a password without its NUL or cut short, a binary length
left pending by a connection that ends) each cost only their own session.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
from kelnotest import check, ready_port, verdict  # noqa: E402
import rawsess  # noqa: E402
from rawsess import (ACK, CLOSEACK, SERVACK, SYNACK, binary, check_trans, int4, start_trans,  # noqa: E402
                     text, uint2, uint4)

HOSTID = 4343
GROUPID = 78
def opened(port, start_id=100):
    peer = rawsess.SessPeer(port)
    peer.connect()
    synack, sid = peer.open(start_id)
    return peer, synack, sid


def test_handshake_and_service(port):
    peer, synack, sid = opened(port, 100)
    check(synack.sessionid == 101, "SYN-ACK carries our id + 1: %d" % synack.sessionid)
    check(synack.hostid == HOSTID and synack.groupid == GROUPID,
          "SYN-ACK host/group %d/%d" % (synack.hostid, synack.groupid))
    check(synack.crc == 0 and synack.blocksz == 0, "SYN-ACK has no payload: %r" % synack)
    check(sid == 102, "agreed id 102, got %d" % sid)
    ack = peer.start_service("serv_probe")
    check(ack.flag == SERVACK and ack.blocksz == 0 and ack.crc == 1,
          "SERV-ACK 0x14, length 0, crc 1: %r" % ack)
    check(ack.sessionid == 102, "SERV-ACK id %d" % ack.sessionid)
    check(ack.raw[22:28] == b"\0" * 6, "zero and option fields stay zero")
    return peer


def test_transactions(peer):
    # A bad login is answered and the session goes on being checked.
    peer.send_stream(start_trans("alice", "wrong", "PING", 1, uint4(1)))
    row, last = peer.read_row()
    check(row == [("i4", 4), ("s", "Bad login")] and last, "bad login answer %r" % row)

    # PING answers one last row holding its arguments in order.
    args = uint4(7) + int4(-5) + text("hello") + binary(b"\x00\x01\xff") + uint2(80)
    peer.send_stream(start_trans("alice", "secret", "PING", 1, args))
    row, last = peer.read_row()
    check(row == [("u4", 7), ("i4", -5), ("s", "hello"), ("b", b"\x00\x01\xff"), ("u2", 80)]
          and last, "PING row %r last=%r" % (row, last))

    # Once accepted, the login is not checked again on this session.
    peer.send_stream(start_trans("alice", "other", "PING", 1, uint4(9)))
    row, last = peer.read_row()
    check(row == [("u4", 9)] and last, "login kept for the session: %r" % row)

    # ROWS: n rows, the last one marked.
    peer.send_stream(start_trans("alice", "secret", "ROWS", 1, uint4(3)))
    rows = [peer.read_row() for _ in range(3)]
    check(rows == [([("i4", i), ("s", "row %d" % i)], i == 3) for i in (1, 2, 3)],
          "ROWS rows %r" % rows)

    # An unknown name, and a known name in an unknown version.
    for name, version in (("NOPE", 1), ("PING", 2)):
        peer.send_stream(start_trans("alice", "secret", name, version))
        row, last = peer.read_row()
        check(row == [("i4", 3), ("s", "Unknown transac")] and last,
              "unknown %s v%d: %r" % (name, version, row))

    # check_trans: 0 for a served version, 3 otherwise; then a request in the same stream.
    peer.send_stream(check_trans("PING", 2) + check_trans("PING", 1) +
                     start_trans("alice", "secret", "PING", 1, text("after check")))
    check(peer.read_value() == ("i4", 3), "check PING v2 answered 3")
    check(peer.read_value() == ("i4", 0), "check PING v1 answered 0")
    row, last = peer.read_row()
    check(row == [("s", "after check")] and last, "request after checks %r" % row)

    # Thirteen values do not fit the server's twelve slots: refused, and serving goes on.
    many = b"".join(uint4(i) for i in range(13))
    peer.send_stream(start_trans("alice", "secret", "PING", 1, many))
    row, last = peer.read_row()
    check(len(row) == 2 and row[0] == ("i4", 1) and last, "too many values answered 1: %r" % row)
    # Twelve values ended by LAST fit exactly.
    twelve = b"".join(uint4(i) for i in range(12))
    peer.send_stream(start_trans("alice", "secret", "PING", 1, twelve))
    row, last = peer.read_row()
    check(row == [("u4", i) for i in range(12)] and last, "twelve values: %d" % len(row))

    # A first text that is no keyword is answered as an unknown transaction, never dispatched.
    peer.send_stream(text("hello_trans"))
    row, last = peer.read_row()
    check(row == [("i4", 3), ("s", "Unknown transac")] and last, "unknown keyword %r" % row)
    peer.send_stream(start_trans("alice", "secret", "PING", 1, uint4(5)))
    row, last = peer.read_row()
    check(row == [("u4", 5)] and last, "serving goes on after unknown keyword %r" % row)


def test_close(peer):
    p = peer.close()
    check(p.flag == CLOSEACK and p.blocksz == 0 and p.crc == 0, "CLOSE-ACK 0x44: %r" % p)
    check(peer.expect_conn_close(), "library closes the connection after the session")
    peer.conn.close()


def test_wrong_session_id(port):
    """A packet with a foreign session id on an established session ends the serving."""
    peer = test_handshake_and_service(port)
    peer.send_pkt(rawsess.DATA, start_trans("alice", "secret", "PING", 1), sessionid=peer.sid + 7)
    check(peer.expect_conn_close(), "foreign session id ends the session")
    peer.conn.close()


def test_unknown_service(port):
    peer, _, _ = opened(port, 65534)
    check(peer.sid == 0, "id wraps modulo 65536: %d" % peer.sid)
    peer.send_pkt(rawsess.SERV, b"serv_other")
    check(peer.expect_conn_close(), "an unknown service is not served")
    peer.conn.close()


def test_overlong_fields(port):
    """Length refusals: a service name of 1024 bytes, a login text longer than 1024 bytes and a
    binary value announced larger than the 64 MiB cap end the session; nothing is dispatched."""
    peer, _, _ = opened(port)
    peer.send_pkt(rawsess.SERV, b"s" * 1024)
    check(peer.expect_conn_close(), "1024-byte service name refused")
    peer.conn.close()

    peer = test_handshake_and_service(port)
    peer.send_stream(start_trans("a" * 2000, "secret", "PING", 1, uint4(1)))
    check(peer.expect_conn_close(), "overlong user ends the serving")
    peer.conn.close()

    peer = test_handshake_and_service(port)
    huge = rawsess.tag("0002") + b"%10d\0" % (64 * 1024 * 1024 + 1)
    peer.send_stream(start_trans("alice", "secret", "PING", 1, huge))
    check(peer.expect_conn_close(), "binary over the cap ends the serving")
    peer.conn.close()


def test_peer_sends_endless_values(port):
    """A request that never ends its vector: the server drops what does not fit and gives up
    after a bounded number of values, closing the connection instead of reading forever."""
    peer = test_handshake_and_service(port)
    head = text("start_trans") + text("alice") + text("secret") + text("PING") + uint2(1)
    chunk = b"".join(uint4(i) for i in range(1000))
    peer.send_stream(head + chunk)
    closed = False
    for _ in range(10):
        try:
            peer.send_stream(chunk)
        except (BrokenPipeError, ConnectionResetError):
            closed = True
            break
    check(closed or peer.expect_conn_close(), "endless request ends the serving")
    peer.conn.close()


REGRESS = os.path.join(HERE, "regress")


def regress(name):
    with open(os.path.join(REGRESS, name + ".bin"), "rb") as f:
        return f.read()


def dropped_without_answer(peer, reset_ok=False):
    """The server ends the session and the connection without sending any value. reset_ok:
    a server that closes while our bytes are still unread may end with a reset instead."""
    answered = False
    try:
        while True:
            p = peer.recv_pkt()
            if p.flag == rawsess.DATA:
                answered = True
            elif p.flag == rawsess.CLOSE:
                peer.send_pkt(CLOSEACK)
    except EOFError:
        return peer.conn_closed and not answered
    except OSError:
        return reset_ok and not answered


def still_serves(port, what, args=None, answer=None):
    peer = test_handshake_and_service(port)
    peer.send_stream(start_trans("alice", "secret", "PING", 1, args or uint4(1)))
    try:
        row, last = peer.read_row()
    except (EOFError, OSError) as e:
        row, last = "no answer: %r" % e, False
    check(row == (answer or [("u4", 1)]) and last, "%s: next session served: %r" % (what, row))
    peer.close()
    peer.expect_conn_close()
    peer.conn.close()


def test_malformed_password(port):
    """A password text without its closing NUL, and one cut by the end of the connection: the
    server answers nothing, drops that session and goes on serving. Both are refused before
    any login check, so any peer reaches them."""
    peer = test_handshake_and_service(port)
    peer.send_stream(regress("password-without-nul"))
    check(dropped_without_answer(peer), "password without NUL: dropped without an answer")
    peer.conn.close()
    still_serves(port, "password without NUL")

    peer = test_handshake_and_service(port)
    peer.send_stream(regress("cut-password"))
    peer.conn.close()
    still_serves(port, "cut password")


def test_stale_pending_length(port):
    """A binary value announced larger than the server's receive buffer, then the connection
    ends: the next session served (on the same thread) reads its own list argument."""
    peer = test_handshake_and_service(port)
    peer.send_stream(regress("stale-pending-length"))
    peer.conn.close()
    stream = b"LPk\0v\0l"
    still_serves(port, "stale pending length", rawsess.tag("0007") + binary(stream),
                 [("l", stream)])


def test_request_bytes_capped(port):
    """Each value within the 64 MiB cap, but 66 MiB in all in one request: the session is
    dropped without an answer once the sum would pass 64 MiB, and serving goes on."""
    peer = test_handshake_and_service(port)
    value = binary(b"x" * (33 << 20))
    head = text("start_trans") + text("alice") + text("secret") + text("PING") + uint2(1)
    try:
        peer.send_stream(head + value)
        peer.send_stream(value + rawsess.LAST)
    except (BrokenPipeError, ConnectionResetError):
        pass
    check(dropped_without_answer(peer, reset_ok=True),
          "66 MiB of arguments: dropped without an answer")
    peer.conn.close()
    still_serves(port, "66 MiB of arguments")


def peak_memory(pid):
    """The process's peak resident size in bytes (VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def test_list_entries_capped(port, pid):
    """One list argument of 3-byte properties (empty name, empty value) up to the 64 MiB cap:
    each entry counts against the cap beyond its bytes, so the session is dropped without an
    answer long before the entries take gigabytes (the server's peak memory grows by less
    than 600 MB), and serving goes on."""
    before = peak_memory(pid)
    peer = test_handshake_and_service(port)
    head = text("start_trans") + text("alice") + text("secret") + text("PING") + uint2(1)
    stream = b"L" + b"P\0\0" * ((64 << 20) // 3 - 1)
    try:
        peer.send_stream(head + rawsess.tag("0007"))
        for i in range(0, len(stream), 65535):
            peer.send_stream(binary(stream[i:i + 65535]))
    except (BrokenPipeError, ConnectionResetError):
        pass
    check(dropped_without_answer(peer, reset_ok=True),
          "a list of 22 million entries: dropped without an answer")
    peer.conn.close()
    grown = peak_memory(pid) - before
    check(grown < 600 << 20, "the list cost %d MB at most" % (grown >> 20))
    still_serves(port, "a list of 22 million entries")


def main():
    probe = os.path.join(os.environ["KELNO_BIN"], "yb_probe")
    proc = subprocess.Popen([probe, "trans-serve", "0", str(HOSTID), str(GROUPID),
                             "--login", "alice:secret"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = proc.stdout.readline().strip()
        port = ready_port(line)
        if not check(port is not None, "server ready: %r" % line):
            return 1
        peer = test_handshake_and_service(port)
        test_transactions(peer)
        test_close(peer)
        test_wrong_session_id(port)
        test_unknown_service(port)
        test_overlong_fields(port)
        test_peer_sends_endless_values(port)
        test_malformed_password(port)
        test_stale_pending_length(port)
        test_request_bytes_capped(port)
        test_list_entries_capped(port, proc.pid)
        # The server is still there for a normal session after all of the above.
        peer = test_handshake_and_service(port)
        peer.send_stream(start_trans("alice", "secret", "PING", 1, uint4(1)))
        row, last = peer.read_row()
        check(row == [("u4", 1)] and last, "final PING %r" % row)
        test_close(peer)
        check(proc.poll() is None, "server still running")
    finally:
        proc.kill()
        proc.wait()
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
