"""Test PKI made with the `openssl` command: a certificate authority, host certificates whose
common name is the decimal host id, and a second, unrelated authority (RSA 2048). Keys come
from the build's key pool (test-keys/ beside bin/, made once by the build) while it lasts, each
key at most once per process; without it they are generated."""

import itertools
import os
import shutil
import subprocess

OPENSSL = "/usr/bin/openssl"
_next_key = itertools.count()


def _key_args(base):
    """The openssl arguments that give base.key: a copy of a pool key, else a new key."""
    bin_dir = os.environ.get("KELNO_BIN")
    if bin_dir:
        pooled = os.path.join(bin_dir, "..", "test-keys", "key-%02d.pem" % next(_next_key))
        if os.access(pooled, os.R_OK):
            shutil.copyfile(pooled, base + ".key")
            os.chmod(base + ".key", 0o600)
            return ["-key", base + ".key"]
    return ["-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key"]


def _run(*args):
    subprocess.run([OPENSSL, *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


class Pki:
    def __init__(self, folder):
        self.dir = folder
        os.makedirs(folder, mode=0o700, exist_ok=True)
        for name, cn in (("ca", "Kelno Test CA"), ("otherca", "Unrelated Test CA")):
            base = os.path.join(folder, name)
            _run("req", "-x509", *_key_args(base), "-out", base + ".crt", "-days", "2",
                 "-subj", "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign")
        _run("genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
             os.path.join(folder, "dhparam.pem"))
        self.ca_cert = os.path.join(folder, "ca.crt")

    def issue(self, cn, other_ca=False):
        """Certificate and key of a host; returns (cert path, key path)."""
        base = os.path.join(self.dir, "host-%s%s" % (cn, "-other" if other_ca else ""))
        ca = os.path.join(self.dir, "otherca" if other_ca else "ca")
        with open(base + ".ext", "w") as f:
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth,clientAuth\n")
        _run("req", "-new", *_key_args(base), "-out", base + ".csr", "-subj", "/CN=" + cn)
        _run("x509", "-req", "-in", base + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
             "-CAcreateserial", "-out", base + ".crt", "-days", "2", "-extfile", base + ".ext")
        return base + ".crt", base + ".key"

    def install_host(self, appdir, cn, other_ca=False):
        """APPDIR/security as an installed host: client.pem, ca_list.pem, dhparam.pem."""
        sec = os.path.join(appdir, "security")
        os.makedirs(sec, mode=0o700, exist_ok=True)
        cert, key = self.issue(cn, other_ca)
        files = {
            "client.pem": open(cert).read() + open(key).read(),
            "ca_list.pem": open(self.ca_cert).read(),
            "dhparam.pem": open(os.path.join(self.dir, "dhparam.pem")).read(),
        }
        for name, text in files.items():
            path = os.path.join(sec, name)
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write(text)
        return sec
