"""Tasks whose host cannot fetch them end failed at the group's expiry, with a reason that names
the host and what the group saw of it (the expiry shortened to a few seconds here).

Host 501's certificate ended a day ago: the servers' handshakes refuse it, so its taskwright
never gets its tasks; its backup fails with a reason that names the ended certificate and the
road to a new one, and its taskwright's log says so once (not at every pass). Storage 303's host 503 is gone (uninstalled, never comes): host 502's backup
onto it fails naming host 503 as absent, and no certificate.

Then host 504's clock runs 3 days ahead (libfaketime on its taskwright and what it starts), past
the end of the scene's certificates: it takes the group's certificate for ended and ends each
handshake itself, before showing its own. Its backup fails at the expiry with a reason that
names the group's certificate and the clock, and its log says so once.

At the level a host's taskwright runs at by default, no line of the two failing hosts' logs
comes twice over their failing passes (a pass a second for the whole expiry)."""

import collections
import datetime
import os
import re
import sys
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import NameOID

from roadscene import A, B, R, RoadScene, check, verdict, wait_for  # noqa: E402

EXPIRY = 6
D = 504
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
# A host's taskwright at its default level (what a user's host logs), a pass a second.
DEFAULT_LEVEL = {"TASKWRIGHT_LOGLEVEL": "1", "TASKWRIGHT_CHECK_FREQUENCY": "1"}

sc = RoadScene()
sc.setup((A, B, R, D))
sc.storage(302, B)
sc.storage(303, R)
sc.must("care", "expiry", EXPIRY)


def ended_certificate(app, cn):
    """Replaces the host's certificate by one of the scene's authority for the same key that
    ended a day ago."""
    pem = os.path.join(app, "security", "client.pem")
    text = open(pem, "rb").read()
    key = serialization.load_pem_private_key(text[text.index(b"-----BEGIN PRIVATE"):], None)
    ca_key = serialization.load_pem_private_key(
        open(os.path.join(sc.pki.dir, "ca.key"), "rb").read(), None)
    ca = x509.load_pem_x509_certificate(open(sc.pki.ca_cert, "rb").read())
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)]))
            .issuer_name(ca.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=3))
            .not_valid_after(now - datetime.timedelta(days=1))
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    with open(pem, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM) + key_pem)
    # Naive, in UTC.
    return cert.not_valid_after


def repeated(host):
    """The lines of the host's taskwright log written more than once, each by its site and
    message (its time, process and thread left out)."""
    seen = collections.Counter(m.group(1) for m in re.finditer(r"^\S+ \S+ +\S+ \d+ \(\d+\) (.*)$",
                                                               sc.log(host), re.M))
    return {text: n for text, n in seen.items() if n > 1}


sc.install(B)
sc.install(A, DEFAULT_LEVEL)
ended = ended_certificate(sc.app(A), str(A))
for h in (B, A):
    sc.start_tw(h)
failing = {A: time.monotonic()}

src = os.path.join(sc.app(A), "data")
bid = sc.task("backup", 7, "%d:%s" % (A, src), 302)
gone = sc.task("backup", 7, "%d:%s" % (B, sc.app(B)), 303)
for tid in (bid, gone):
    wait_for(lambda: sc.state(tid) != "open", EXPIRY + 60)
kv = sc.show(bid)[0]
check(kv.get("STATE") == "failed" and
      "host 501 cannot reach the group: its certificate ended on %s" %
      ended.strftime("%Y-%m-%d %H:%M UTC") in kv.get("REASON", "") and
      "run the Kelno installation again" in kv.get("REASON", ""),
      "the backup of the host whose certificate ended fails naming it: %s" % kv)
log = sc.log(A)
check(log.count("The host's certificate ended on %s" % ended.strftime("%Y-%m-%d %H:%M UTC")) == 1
      and "run the Kelno installation again on this host" in log,
      "501's taskwright says once that its certificate ended and what to do")
kv = sc.show(gone)[0]
check(kv.get("STATE") == "failed" and
      kv.get("REASON", "").startswith("host 503 has not asked for its tasks") and
      "certificate" not in kv.get("REASON", ""),
      "the backup onto a storage whose host is gone fails naming that host: %s" % kv)

if os.access(FAKETIME, os.R_OK):
    sc.install(D, DEFAULT_LEVEL)
    asan = os.environ.get("ASAN_OPTIONS", "")
    sc.start_tw(D, {"LD_PRELOAD": FAKETIME, "FAKETIME": "+3d", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                    # The sanitizers' runtime comes after the preloaded library.
                    "ASAN_OPTIONS": asan + ":verify_asan_link_order=0"})
    failing[D] = time.monotonic()
    src = os.path.join(sc.app(D), "data")
    ahead = sc.task("backup", 7, "%d:%s" % (D, src), 302)
    wait_for(lambda: sc.state(ahead) != "open", EXPIRY + 60)
    kv = sc.show(ahead)[0]
    check(kv.get("STATE") == "failed" and
          kv.get("REASON", "").startswith("host 504 has not asked for its tasks") and
          "took the group's certificate for ended" in kv.get("REASON", "") and
          "if that is host 504, set its clock right" in kv.get("REASON", ""),
          "the backup of the host whose clock is 3 days ahead fails naming the certificate and "
          "the clock: %s" % kv)
    told = re.findall(r"The group's certificate is ended by this host's clock, which reads "
                      r"(\d{4}-\d\d-\d\d) \(UTC\): if that date is wrong, set this host's "
                      r"clock right", sc.log(D))
    today = datetime.datetime.now(datetime.timezone.utc).date()
    check(len(told) == 1 and
          datetime.date.fromisoformat(told[0]) - today in (datetime.timedelta(days=3),
                                                           datetime.timedelta(days=4)),
          "504's taskwright says once that it takes the group's certificate for ended by its "
          "clock, 3 days ahead: %s" % told)
else:
    print("SKIP the clock ahead: no libfaketime (scripts/install-deps)")

# The failing passes of each host, at a pass a second: no line twice.
for host, since in failing.items():
    passes = int(time.monotonic() - since)
    check(passes >= EXPIRY and not repeated(host),
          "over %d failing passes, host %d logged no line twice: %s"
          % (passes, host, repeated(host)))
sc.stop_all()
sc.stop()
sys.exit(verdict())
