"""A peer of the session and transaction protocol written from the byte layouts alone, on top
of the connection-level raw peer.

Session header: 28 bytes, big-endian:
    magic u16 (0x62E4), version u8 (1), hdrsz u8 (28), flag u8, option u8, crc u16
    (1 on packets with a payload: DATA, SERV, SERV-ACK), blocksz u32, hostid u32, groupid u32,
    sessionid u16, zero u16, option_val u32
Session packets travel as the payload bytes of connection DATA packets.

Typed values: a tag of four ASCII digits and a NUL, then
    "0001" text     "%05d" of len+1 and a NUL, the text and a NUL
    "0002" binary   "%10d" of n and a NUL, the n bytes
    "0003" int2 / "0004" uint2    "%06d" and a NUL
    "0005" int4 / "0006" uint4    "%010d" and a NUL
    "0012" int1 / "0013" uint1    "%04d" and a NUL
    "0010" end of a vector, last; "0011" end of a vector, more follow
    "0007" list, "0008" element: the record-list stream in binary values ("0002") of at most
           65535 bytes each
"""

import struct

import rawpeer

SHEADER = struct.Struct(">HBBBBHIIIHHI")
assert SHEADER.size == 28

SMAGIC = 0x62E4
SYN = 0x80
CLOSE = 0x40
OPTION = 0x20
SERV = 0x10
DATA = 0x08
ACK = 0x04
SYNACK = SYN | ACK
SERVACK = SERV | ACK
CLOSEACK = CLOSE | ACK


class SPacket(rawpeer.Header):
    LAYOUT = SHEADER
    FIELDS = ("magic", "version", "hdrsz", "flag", "option", "crc", "blocksz", "hostid",
              "groupid", "sessionid", "zero", "optval")

    def __repr__(self):
        return "SPacket(flag=0x%02x id=%d blocksz=%d crc=%d)" % (self.flag, self.sessionid,
                                                                  self.blocksz, self.crc)


def sheader(flag, sessionid, hostid, groupid, blocksz=0, crc=None, version=1):
    if crc is None:
        crc = 1 if flag in (DATA, SERV, SERVACK) else 0
    return SHEADER.pack(SMAGIC, version, 28, flag, 0, crc, blocksz, hostid, groupid,
                        sessionid & 0xFFFF, 0, 0)


# ---- typed values ------------------------------------------------------------------------

def tag(t):
    return t.encode() + b"\0"


def text(s):
    b = s.encode() if isinstance(s, str) else s
    return tag("0001") + b"%05d\0" % (len(b) + 1) + b + b"\0"


def binary(b):
    return tag("0002") + b"%10d\0" % len(b) + b


def uint4(v):
    return tag("0006") + b"%010u\0" % v


def int4(v):
    return tag("0005") + b"%010d\0" % v


def uint2(v):
    return tag("0004") + b"%06u\0" % v


LAST = tag("0010")
NOTLAST = tag("0011")


class SessPeer:
    """A client (or server) session over one raw connection. The byte stream of the session
    is kept in self.rx: connection DATA payloads are appended as they arrive."""

    def __init__(self, port, hostid=5, groupid=6, timeout=10.0):
        self.conn = rawpeer.RawPeer(port, hostid=hostid, groupid=groupid, timeout=timeout)
        self.hostid = hostid
        self.groupid = groupid
        self.rx = b""       # connection payload bytes: session packets
        self.stream = b""   # session DATA payload bytes: typed values
        self.sid = 0
        self.conn_closed = False

    # -- connection level
    def _fill(self, n):
        while len(self.rx) < n:
            p = self.conn.recv(skip=(rawpeer.NOP,))
            if p.flag & rawpeer.DATA:
                if p.flag & rawpeer.ACK:
                    self.conn.send(rawpeer.ACK)
                self.rx += p.payload
            elif p.flag == rawpeer.CLOSE:
                # The library closes the connection: answer and stop.
                self.conn.send(rawpeer.CLOSEACK)
                self.conn.recv()
                self.conn_closed = True
                raise EOFError("connection closed by the library")
            elif p.flag == rawpeer.OPTION:
                continue
            else:
                raise AssertionError("unexpected connection packet %r" % p)

    def _take(self, n):
        self._fill(n)
        data, self.rx = self.rx[:n], self.rx[n:]
        return data

    def connect(self):
        self.conn.handshake()

    # -- session packets
    def send_pkt(self, flag, payload=b"", sessionid=None, **kw):
        sid = self.sid if sessionid is None else sessionid
        self.conn.send_data(sheader(flag, sid, self.hostid, self.groupid, len(payload), **kw) +
                            payload)

    def recv_pkt(self):
        p = SPacket(self._take(28))
        if p.blocksz and p.flag in (DATA, SERV):
            p.payload = self._take(p.blocksz)
        return p

    def open(self, start_id=100):
        """Session handshake as the opener; returns (SYN-ACK packet, agreed id)."""
        self.sid = start_id
        self.send_pkt(SYN)
        synack = self.recv_pkt()
        assert synack.flag == SYNACK, synack
        self.sid = (synack.sessionid + 1) & 0xFFFF
        self.send_pkt(ACK)
        return synack, self.sid

    def start_service(self, name):
        self.send_pkt(SERV, name.encode())
        return self.recv_pkt()

    def close(self):
        """Session closing exchange as the active closer; returns the CLOSE-ACK packet."""
        self.send_pkt(CLOSE)
        p = self.recv_pkt()
        assert p.flag == CLOSEACK, p
        self.send_pkt(ACK)
        return p

    def expect_conn_close(self):
        """The library ends the session and the connection: its session CLOSE (if any) is
        answered, then its connection CLOSE. True when the connection ended that way."""
        try:
            while True:
                p = self.recv_pkt()
                if p.flag == CLOSE:
                    self.send_pkt(CLOSEACK)
                    self.recv_pkt()
        except EOFError:
            return self.conn_closed
        except (ConnectionResetError, BrokenPipeError, OSError):
            return False

    # -- the stream
    def send_stream(self, data):
        self.send_pkt(DATA, data)

    def _stake(self, n):
        while len(self.stream) < n:
            p = self.recv_pkt()
            if p.flag != DATA:
                raise AssertionError("expected session DATA, got %r" % p)
            self.stream += p.payload
        data, self.stream = self.stream[:n], self.stream[n:]
        return data

    def read_value(self):
        """One typed value: (kind, value); kind 'last' / 'notlast' for the end markers."""
        t = self._stake(5)
        assert t[4] == 0, t
        t = t[:4].decode()
        if t == "0010":
            return ("last", None)
        if t == "0011":
            return ("notlast", None)
        if t == "0001":
            n = int(self._stake(6)[:5])
            b = self._stake(n)
            assert b[-1] == 0
            return ("s", b[:-1].decode())
        if t == "0002":
            n = int(self._stake(11)[:10])
            return ("b", self._stake(n))
        if t in ("0007", "0008"):
            # A list or element whose stream fits one chunk: ("l" or "e", the stream).
            kind, chunk = self.read_value()
            assert kind == "b", kind
            return ("l" if t == "0007" else "e", chunk)
        widths = {"0003": ("i2", 7), "0004": ("u2", 7), "0005": ("i4", 11), "0006": ("u4", 11),
                  "0012": ("i1", 5), "0013": ("u1", 5)}
        if t in widths:
            kind, w = widths[t]
            field = self._stake(w)
            return (kind, int(field.rstrip(b"\0")))
        raise AssertionError("unknown tag %r" % t)

    def read_row(self):
        """(values, last): the values of one row as (kind, value) pairs."""
        values = []
        while True:
            kind, v = self.read_value()
            if kind == "last":
                return values, True
            if kind == "notlast":
                return values, False
            values.append((kind, v))


def start_trans(user, password, name, version, args=b"", last=True):
    """The bytes of a request: keyword, login, name, version, arguments, end marker."""
    return (text("start_trans") + text(user) + text(password) + text(name) + uint2(version) +
            args + (LAST if last else NOTLAST))


def check_trans(name, version):
    return text("check_trans") + text(name) + uint2(version)
