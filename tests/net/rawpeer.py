"""A peer of the connection protocol written from the packet layout alone.

Header: 36 bytes, big-endian:
    magic u16 (0x804F), version u8 (1), hdrsz u8 (36), seq_num u32, ack_num u32, flag u8,
    option u8, crc u16 (1 on DATA), wndsz u32, blocksz u32, hostid u32, groupid u32,
    option_val u32
DATA packets carry blocksz payload bytes after the header.
"""

import socket
import struct
import time

HEADER = struct.Struct(">HBBIIBBHIIIII")
assert HEADER.size == 36

MAGIC = 0x804F
SYN = 0x80
CLOSE = 0x40
OPTION = 0x20
NOP = 0x10
DATA = 0x08
ACK = 0x04
PUSH = 0x02
SYNACK = SYN | ACK
CLOSEACK = CLOSE | ACK
OPTION_NOP = 1
PAYLOAD_MAX = 131072


class Header:
    """A received header: raw, its payload, and one attribute per field, named by FIELDS in the
    order of LAYOUT. Subclasses give both."""
    LAYOUT = None
    FIELDS = ()

    def __init__(self, raw, payload=b""):
        self.raw = raw
        self.payload = payload
        for name, value in zip(self.FIELDS, self.LAYOUT.unpack(raw)):
            setattr(self, name, value)


class Packet(Header):
    LAYOUT = HEADER
    FIELDS = ("magic", "version", "hdrsz", "seq", "ack", "flag", "option", "crc", "wndsz",
              "blocksz", "hostid", "groupid", "optval")

    def __repr__(self):
        return "Packet(flag=0x%02x seq=%d ack=%d blocksz=%d)" % (self.flag, self.seq, self.ack,
                                                                  self.blocksz)


def header(seq, ack, flag, hostid, groupid, blocksz=0, option=0, optval=0, magic=MAGIC,
           version=1):
    crc = 1 if flag & DATA else 0
    return HEADER.pack(magic, version, 36, seq & 0xFFFFFFFF, ack & 0xFFFFFFFF, flag, option,
                       crc, 0, blocksz, hostid, groupid, optval)


class RawPeer:
    """One TCP connection speaking the protocol by hand. seq is the number of the next packet
    we send; ack is what we acknowledge (the peer's last sequence number plus one)."""

    def __init__(self, port, hostid=5, groupid=6, seq=1000, timeout=10.0, host="127.0.0.1"):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection((host, port), timeout=timeout)
                break
            except (ConnectionRefusedError, ConnectionResetError):
                # The library listens again after each connection: retry briefly.
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(timeout)
        self.hostid = hostid
        self.groupid = groupid
        self.seq = seq
        self.ack = 0

    def close(self):
        self.sock.close()

    def send(self, flag, payload=b"", **fields):
        seq = fields.pop("seq", self.seq)
        ack = fields.pop("ack", self.ack)
        raw = header(seq, ack, flag, self.hostid, self.groupid, len(payload), **fields)
        self.sock.sendall(raw + payload)
        self.seq = seq + 1

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("peer closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def recv(self, skip=()):
        """Next packet (its payload read too, for DATA), skipping the flags in skip."""
        while True:
            p = Packet(self._read(36))
            if p.flag & DATA:
                if p.blocksz > PAYLOAD_MAX:
                    raise ValueError("payload of %d bytes" % p.blocksz)
                p.payload = self._read(p.blocksz)
            self.ack = p.seq + 1
            if p.flag not in skip:
                return p

    def at_eof(self, timeout=5.0):
        """True when the peer closes the connection within timeout (no further bytes)."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def handshake(self):
        self.send(SYN)
        synack = self.recv()
        if synack.flag != SYNACK:
            raise AssertionError("expected SYN-ACK, got %r" % synack)
        self.send(ACK)
        return synack

    def close_passive_peer(self, skip=(NOP,)):
        """We close: CLOSE, then the peer's CLOSE-ACK, then our ACK; returns the CLOSE-ACK."""
        self.send(CLOSE)
        p = self.recv(skip=skip)
        if p.flag != CLOSEACK:
            raise AssertionError("expected CLOSE-ACK, got %r" % p)
        self.send(ACK)
        return p

    def send_data(self, data, push=True):
        """data cut into packets of at most PAYLOAD_MAX bytes, PUSH on the last one."""
        chunks = [data[i:i + PAYLOAD_MAX] for i in range(0, len(data), PAYLOAD_MAX)] or [b""]
        for i, chunk in enumerate(chunks):
            flag = DATA | (PUSH if push and i == len(chunks) - 1 else 0)
            self.send(flag, chunk)
