"""Runs tests/tools/fakegw.py and yb_probe's gateway commands for the gateway client's tests."""

import base64
import json
import os
import subprocess
import time

BIN = os.environ.get("KELNO_BIN", "build/bin")
SOURCE = os.environ.get("KELNO_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
FAKEGW = os.path.join(SOURCE, "tests", "tools", "fakegw.py")
PYTHON = "/usr/bin/python3"


class FakeGw:
    """fakegw.py with its options; ssdp_port and http_port once started. `prefix` runs it
    inside a network namespace (["ip", "netns", "exec", NAME])."""

    def __init__(self, workdir, name, *modes, ssdp_port=0, bind="127.0.0.1", prefix=()):
        self.log_path = os.path.join(workdir, name + ".log")
        cmd = list(prefix) + [PYTHON, FAKEGW, "--ssdp-port", str(ssdp_port), "--http-port", "0",
                              "--log", self.log_path, "--bind", bind] + list(modes)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 3 or line[0] != "READY":
            self.stop()
            raise RuntimeError("fakegw did not start: %r" % line)
        self.ssdp_port, self.http_port = int(line[1]), int(line[2])

    def entries(self, kind=None):
        """The log as (kind, peer, bytes, entry) tuples, oldest first."""
        out = []
        if not os.path.exists(self.log_path):
            return out
        with open(self.log_path) as f:
            for line in f:
                e = json.loads(line)
                if kind is None or e["kind"] == kind:
                    out.append((e["kind"], e["peer"], base64.b64decode(e["data"]), e))
        return out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def probe(args, target=None, prefix=(), timeout=60, extra_env=None):
    """Runs yb_probe ARGS; (exit code, stdout lines, stderr, time.time() at its end). target is the
    KELNO_SSDP_TARGET text, refused unless it is a complete loopback ADDRESS:PORT so that a
    test slip can never broadcast on the host's network (any text is taken inside a namespace,
    with a prefix); None runs without the preference (meant for a namespace made by the test).
    extra_env: more variables for yb_probe (YB_PROBE_LEVEL ...).
    """
    env = dict(os.environ)
    env.pop("KELNO_SSDP_TARGET", None)
    if target is not None:
        addr, _, port = target.rpartition(":")
        loopback = addr.startswith("127.") and port.isdigit() and 0 < int(port) < 65536
        if not loopback and not prefix:
            raise ValueError("refusing target %r" % target)
        env["KELNO_SSDP_TARGET"] = target
    env.update(extra_env or {})
    p = subprocess.run(list(prefix) + [os.path.join(BIN, "yb_probe")] + list(args), env=env,
                       capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout.splitlines(), p.stderr, time.time()
