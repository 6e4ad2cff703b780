"""Strangers who come back, for the scenes that put them at a connector's door.

A crowd holds `per_address` connections from each of its loopback addresses to each port it is
given: each sends the 5-byte header of a 16-KiB TLS record as soon as it is connected, then one
byte of the record every half second, and is made again as soon as the far end closes it (a
refused one 0.1 s later), until the crowd stops. It reaches a port as soon as something listens
there, and keeps the listening queue busy behind the places it holds."""

import errno
import selectors
import socket
import threading
import time

HEADER = b"\x16\x03\x01\x40\x00"


class Crowd:
    def __init__(self, addresses, per_address, every=0.5):
        self.addresses = list(addresses)
        self.per_address = per_address
        self.every = every
        self.connected = 0  # connections that came up and sent their header
        self.renewed = 0    # connections closed by the far end and made again
        self._slots = []
        self._sel = selectors.DefaultSelector()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def add_port(self, port):
        """Starts the crowd's connections to port (127.0.0.1)."""
        with self._lock:
            for a in self.addresses:
                for _ in range(self.per_address):
                    self._slots.append({"src": a, "port": port, "sock": None, "up": False,
                                        "next": 0.0})

    def stop(self):
        self._stop.set()
        self._thread.join()
        for s in self._slots:
            if s["sock"]:
                s["sock"].close()
        self._sel.close()

    def _drop(self, s, retry):
        try:
            self._sel.unregister(s["sock"])
        except (KeyError, ValueError):
            pass
        s["sock"].close()
        s["sock"] = None
        if s["up"]:
            self.renewed += 1
        s["up"] = False
        s["next"] = time.monotonic() + retry

    def _connect(self, s):
        sock = socket.socket()
        sock.setblocking(False)
        try:
            sock.bind((s["src"], 0))
            err = sock.connect_ex(("127.0.0.1", s["port"]))
        except OSError:
            sock.close()
            s["next"] = time.monotonic() + 0.1
            return
        s["sock"] = sock
        if err not in (0, errno.EINPROGRESS):
            self._drop(s, 0.1)
            return
        self._sel.register(sock, selectors.EVENT_WRITE, s)

    def _run(self):
        while not self._stop.is_set():
            now = time.monotonic()
            with self._lock:
                slots = list(self._slots)
            for s in slots:
                if s["sock"] is None and now >= s["next"]:
                    self._connect(s)
            for key, _ in self._sel.select(0.02) if self._sel.get_map() else []:
                s = key.data
                if s["sock"] is None:
                    continue
                if not s["up"]:
                    err = s["sock"].getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                    try:
                        if err or s["sock"].send(HEADER) != len(HEADER):
                            self._drop(s, 0.1)
                            continue
                    except OSError:
                        self._drop(s, 0.1)
                        continue
                    s["up"] = True
                    self.connected += 1
                    s["next"] = time.monotonic() + self.every
                    self._sel.modify(s["sock"], selectors.EVENT_READ, s)
                else:
                    try:
                        if s["sock"].recv(4096) == b"":
                            self._drop(s, 0)
                    except BlockingIOError:
                        pass
                    except OSError:
                        self._drop(s, 0)
            if not self._sel.get_map():
                time.sleep(0.02)
            now = time.monotonic()
            for s in slots:
                if s["sock"] is None or not s["up"] or now < s["next"]:
                    continue
                try:
                    s["sock"].send(b"\x01")
                    s["next"] += self.every
                except BlockingIOError:
                    s["next"] += self.every
                except OSError:
                    self._drop(s, 0)
