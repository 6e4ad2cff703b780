"""The connection layer against a peer written from the packet layout alone.

yb_probe conn-echo accepts connections one after another and echoes each DATA payload; the raw
peer checks the bytes the library puts on the wire: its SYN-ACK, the cut of its DATA packets at
131072 bytes, the sequence and acknowledgement numbers, the DATA-ACK of the 22nd unacknowledged
packet, keep-alive NOPs, and the closing exchange; and that an opening that does not start with
SYN is refused with the connection closed.
"""

import os
import subprocess
import sys
import threading
import time

from kelnotest import FAILURES, check, ready_port  # noqa: E402
import rawpeer  # noqa: E402
from rawpeer import ACK, CLOSE, CLOSEACK, DATA, NOP, OPTION, PUSH, SYN, SYNACK  # noqa: E402

HOSTID = 4242
GROUPID = 77


def pattern(n, seed):
    return bytes((i * 7 + seed) & 0xFF for i in range(n))


def test_first_packet_not_syn(port):
    """Any first packet but SYN makes the library give up the connection and close it."""
    cases = [
        ("ACK", dict(flag=ACK)),
        ("SYN-ACK", dict(flag=SYNACK)),
        ("DATA", dict(flag=DATA, payload=b"hello")),
        ("CLOSE", dict(flag=CLOSE)),
        ("bad magic", dict(flag=SYN, magic=0x1234)),
    ]
    for name, case in cases:
        peer = rawpeer.RawPeer(port)
        payload = case.pop("payload", b"")
        peer.send(case.pop("flag"), payload, **case)
        check(peer.at_eof(), "first packet %s: library closes the connection" % name)
        peer.close()


def test_handshake_data_close(port):
    peer = rawpeer.RawPeer(port, seq=100)
    peer.send(SYN)
    raw = peer._read(36)
    synack = rawpeer.Packet(raw)
    expected = rawpeer.header(synack.seq, 101, SYNACK, HOSTID, GROUPID)
    check(raw == expected, "SYN-ACK bytes %s == %s" % (raw.hex(), expected.hex()))
    peer.ack = synack.seq + 1
    peer.send(ACK)

    # Three DATA packets of 100000 bytes (PUSH on the last) come back as 131072, 131072 and
    # 37856 bytes: the library gathers payloads into full packets and flushes on PUSH.
    data = pattern(300000, 3)
    for i in range(3):
        flag = DATA | (PUSH if i == 2 else 0)
        peer.send(flag, data[i * 100000:(i + 1) * 100000])
    got = [peer.recv() for _ in range(3)]
    check([p.flag for p in got] == [DATA, DATA, DATA | PUSH],
          "echo flags %s" % [hex(p.flag) for p in got])
    check([p.blocksz for p in got] == [131072, 131072, 37856],
          "echo sizes %s" % [p.blocksz for p in got])
    check([p.seq for p in got] == [synack.seq + 1, synack.seq + 2, synack.seq + 3],
          "echo sequence numbers follow the SYN-ACK")
    # Each echo acknowledges the raw packet whose arrival released it.
    check([p.ack for p in got] == [104, 105, 105], "echo ack numbers %s" % [p.ack for p in got])
    check(all(p.crc == 1 and p.hostid == HOSTID and p.groupid == GROUPID and p.version == 1
              for p in got), "DATA headers carry crc 1 and the library's ids")
    check(b"".join(p.payload for p in got) == data, "echoed payload equals what was sent")

    closeack = peer.close_passive_peer()
    check(closeack.blocksz == 0 and closeack.crc == 0, "CLOSE-ACK has no payload")
    check(peer.at_eof(), "library closes its socket after our ACK")
    peer.close()


def test_data_ack_every_22_packets(port):
    peer = rawpeer.RawPeer(port)
    synack = peer.handshake()
    # The raw peer acknowledges nothing more while it sends: every echo packet counts as
    # unacknowledged, so the library's 22nd packet must ask for an acknowledgement.
    data = pattern(22 * 131072 + 1000, 9)
    fixed_ack = peer.ack
    chunks = [data[i:i + 131072] for i in range(0, len(data), 131072)]

    def sender():
        for i, chunk in enumerate(chunks):
            peer.send(DATA | (PUSH if i == len(chunks) - 1 else 0), chunk, ack=fixed_ack)

    t = threading.Thread(target=sender)
    t.start()
    got = [peer.recv() for _ in range(22)]
    t.join(timeout=30)
    flags = [p.flag for p in got]
    check(flags[:21] == [DATA] * 21, "packets 1-21 are plain DATA")
    check(flags[21] == DATA | ACK, "packet 22 is DATA-ACK (flag 0x%02x)" % flags[21])
    check([p.seq for p in got] == list(range(synack.seq + 1, synack.seq + 23)),
          "22 consecutive sequence numbers")
    peer.send(ACK)
    last = peer.recv()
    check(last.flag == DATA | PUSH and last.blocksz == 1000, "after our ACK the flush arrives")
    check(b"".join(p.payload for p in got + [last]) == data, "whole stream echoed")
    peer.close_passive_peer()
    check(peer.at_eof(), "closed after the stream")
    peer.close()


def test_keepalive(port):
    peer = rawpeer.RawPeer(port)
    peer.handshake()
    peer.send(OPTION, option=rawpeer.OPTION_NOP, optval=1)
    start = time.monotonic()
    nops = []
    while len(nops) < 2 and time.monotonic() - start < 8:
        p = peer.recv()
        check(p.flag == NOP, "only NOPs on an idle connection (got 0x%02x)" % p.flag)
        nops.append((time.monotonic(), p))
    check(len(nops) == 2, "two NOPs within 8 s")
    if len(nops) == 2:
        check(nops[1][1].seq == nops[0][1].seq + 1, "NOPs take sequence numbers")
        check(nops[0][1].blocksz == 0 and nops[0][1].hostid == HOSTID, "NOP header")
        check(nops[1][0] - nops[0][0] >= 0.5, "NOPs are spaced by the interval")
    # Data still flows between NOPs.
    peer.send(DATA | PUSH, b"ping")
    p = peer.recv(skip=(NOP,))
    check(p.flag == DATA | PUSH and p.payload == b"ping", "echo on a kept-alive connection")
    peer.close_passive_peer()
    check(peer.at_eof(), "kept-alive connection closes")
    peer.close()


def main():
    bin_dir = os.environ.get("KELNO_BIN", "build/bin")
    proc = subprocess.Popen([os.path.join(bin_dir, "yb_probe"), "conn-echo", "0",
                             str(HOSTID), str(GROUPID)], stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
        port = ready_port(line)
        if port is None:
            print("conn-echo did not start:", line)
            return 1
        for test in (test_first_packet_not_syn, test_handshake_data_close,
                     test_data_ack_every_22_packets, test_keepalive):
            print("--", test.__name__, flush=True)
            try:
                test(port)
            except Exception as e:  # a broken exchange is a failure of that test
                check(False, "%s raised %r" % (test.__name__, e))
    finally:
        proc.kill()
        proc.wait()
    print("failures:", len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
