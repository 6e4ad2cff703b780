"""The benchmarks' command line and clean-up: -h prints the usage with exit 0, an unknown
argument gives the usage on standard error with exit 2, and a benchmark stopped by SIGTERM
while it runs leaves no folder behind."""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

from kelnotest import check, verdict  # noqa: E402

BIN = os.environ["KELNO_BIN"]
benches = sorted(glob.glob(os.path.join(BIN, "bench_*")))
check(benches, "benchmarks are built")
for b in benches:
    name = os.path.basename(b)
    for flag in ("-h", "--help"):
        r = subprocess.run([b, flag], capture_output=True, text=True, timeout=30)
        check(r.returncode == 0 and r.stdout.startswith("usage: " + name) and r.stderr == "",
              "%s %s: %d %r" % (name, flag, r.returncode, r.stdout[:60]))
    r = subprocess.run([b, "--no-such-option"], capture_output=True, text=True, timeout=30)
    check(r.returncode == 2 and r.stderr.startswith("usage: " + name) and r.stdout == "",
          "%s with a bad argument: %d" % (name, r.returncode))

# bench_trans makes its folder first, then its certificates: stop it once the folder is there.
with tempfile.TemporaryDirectory(prefix="kelno-test-") as tmp:
    env = dict(os.environ, TMPDIR=tmp)
    p = subprocess.Popen([os.path.join(BIN, "bench_trans")], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    made = False
    for _ in range(200):
        if os.listdir(tmp):
            made = True
            break
        time.sleep(0.05)
    check(made, "bench_trans made its folder under TMPDIR")
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=30)
    check(p.returncode == -signal.SIGTERM, "bench_trans ended by SIGTERM: %s" % p.returncode)
    check(os.listdir(tmp) == [], "nothing left by the stopped benchmark: %s" % os.listdir(tmp))

sys.exit(verdict())
