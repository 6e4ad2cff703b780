"""The library's TLS server role against an independent TLS client (Python's ssl module).

yb_probe conn-echo --tls serves connection packets under TLS with the key files of an
installation. The client checks what the library offers (TLS 1.2 only, ECDHE with an AEAD
suite, a server certificate from the installation's CA whose common name is its host id),
speaks the connection protocol over TLS with the raw peer, and is refused without a client
certificate, with one from another authority, and when it insists on another protocol
version or on a suite without forward secrecy.
"""

import os
import ssl
import subprocess
import sys
import tempfile
import time

from kelnotest import check, ready_port, verdict  # noqa: E402
import pki as pkimod  # noqa: E402
import rawpeer  # noqa: E402
from rawpeer import DATA, PUSH  # noqa: E402

def client_context(pki, cert=None, key=None, version=ssl.TLSVersion.TLSv1_2, ciphers=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False  # the peer is named by its host id, checked below
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.load_verify_locations(pki.ca_cert)
    ctx.minimum_version = version
    ctx.maximum_version = version
    if ciphers:
        ctx.set_ciphers(ciphers)
    if cert:
        ctx.load_cert_chain(cert, key)
    return ctx


def tls_peer(port, ctx):
    """A raw peer whose socket is wrapped in TLS; raises when the handshake is refused."""
    peer = rawpeer.RawPeer(port, hostid=2002, groupid=7)
    peer.sock = ctx.wrap_socket(peer.sock)
    return peer


def refused(port, ctx, what):
    """The server must refuse: the handshake fails, or the first read finds the end."""
    try:
        peer = tls_peer(port, ctx)
    except (ssl.SSLError, ConnectionError, OSError):
        return
    try:
        peer.handshake()
        check(False, what + ": a connection was accepted")
    except (ssl.SSLError, ConnectionError, EOFError, OSError):
        pass
    finally:
        peer.close()


def main():
    bin_dir = os.environ.get("KELNO_BIN", "build/bin")
    probe = os.path.join(bin_dir, "yb_probe")
    with tempfile.TemporaryDirectory() as tmp:
        pki = pkimod.Pki(os.path.join(tmp, "pki"))
        sec = pki.install_host(os.path.join(tmp, "server"), "1001")
        cert, key = pki.issue("2002")
        other_cert, other_key = pki.issue("3003", other_ca=True)

        server = subprocess.Popen([probe, "conn-echo", "0", "1001", "7", "--tls", sec],
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = ready_port(server.stdout.readline())
            if not check(port is not None, "echo server ready"):
                return verdict()

            good = client_context(pki, cert, key)
            peer = tls_peer(port, good)
            tls = peer.sock
            check(tls.version() == "TLSv1.2", "TLS 1.2 negotiated: %s" % tls.version())
            name, _, _ = tls.cipher()
            check(name.startswith("ECDHE-") and ("GCM" in name or "CHACHA20" in name),
                  "forward-secret AEAD suite: %s" % name)
            subject = dict(x[0] for x in tls.getpeercert()["subject"])
            check(subject.get("commonName") == "1001", "server certificate names host 1001")

            synack = peer.handshake()
            check(synack.hostid == 1001 and synack.groupid == 7, "ids in the SYN-ACK")
            peer.send_data(b"hello under tls")
            p = peer.recv(skip=(rawpeer.NOP,))
            check(p.flag & DATA and p.flag & PUSH and p.payload == b"hello under tls",
                  "echo over TLS: %r" % p)
            peer.close_passive_peer()
            peer.close()

            refused(port, client_context(pki), "client without certificate")
            refused(port, client_context(pki, other_cert, other_key),
                    "client certificate of another authority")
            refused(port, client_context(pki, cert, key, version=ssl.TLSVersion.TLSv1_3),
                    "TLS 1.3 only")
            refused(port, client_context(pki, cert, key, ciphers="AES128-SHA:AES256-GCM-SHA384"),
                    "suites without forward secrecy")

            # Still serving after the refusals.
            peer = tls_peer(port, good)
            peer.handshake()
            peer.send_data(b"again")
            check(peer.recv(skip=(rawpeer.NOP,)).payload == b"again", "echo after refusals")
            peer.close_passive_peer()
            peer.close()
        finally:
            server.kill()
            server.wait(timeout=10)

    return verdict()


if __name__ == "__main__":
    start = time.monotonic()
    rc = main()
    print("%.1f s" % (time.monotonic() - start))
    sys.exit(rc)
