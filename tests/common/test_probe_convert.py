"""yb_probe convert and digest: the command-line faces of the value texts and file digests."""
import hashlib
import os
import subprocess
import sys
import tempfile

PROBE = os.path.join(os.environ.get("KELNO_BIN", "build/bin"), "yb_probe")
failures = []


def probe(*args):
    r = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout


def check(args, code, out=None):
    got_code, got_out = probe(*args)
    if got_code != code or (out is not None and got_out != out):
        failures.append(f"{args}: got ({got_code}, {got_out!r}), want ({code}, {out!r})")


check(["convert", "b64enc", "Man"], 0, "TWFu\n")
check(["convert", "b64enc", "M"], 0, "TQ==\n")
check(["convert", "b64dec", "TWE="], 0, "Ma\n")
check(["convert", "octets", "3000000"], 0, "2 MB 929 KB \n")
check(["convert", "octets", "1024"], 0, "1024 B \n")
check(["convert", "octets", "-1"], 2)
check(["convert", "retention", "W2V5"], 0,
      "flag=0x12\nday=0\nweek=2\nmonth=0\nyear=0\nversion=5\n")
check(["convert", "periodicity", "H01:05ML7"], 0,
      "flag=0x14\ntime=H01:05\nhour=1\nminute=5\nday=0,0,0,0,0,0,0\nweek=0,0,0,0,0,0,0\n"
      "month_day=0\nmonth_fl_week=0,0,0,0,0,0,2\nmonth_fl_day=0\n")
check(["convert", "periodicity", "H10:00D8"], 1, "")
check(["convert", "hex2block", "abc"], 0, "ab0c\n")
check(["convert", "block2hex", "AZ"], 0, "415a\n")
check(["convert", "nonsense", "x"], 2)

with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "data")
    data = bytes((i * 13) & 0xFF for i in range(10000))
    with open(path, "wb") as f:
        f.write(data)
    check(["digest", "md5", path], 0, hashlib.md5(data).hexdigest() + "\n")
    check(["digest", "sha1", path], 0, hashlib.sha1(data).hexdigest() + "\n")
    check(["digest", "sha1", path, "5000"], 0, hashlib.sha1(data[:5000]).hexdigest() + "\n")
    check(["digest", "md5", path, "0"], 0, hashlib.md5(data).hexdigest() + "\n")
    check(["digest", "md5", path, "99999"], 0, hashlib.md5(data).hexdigest() + "\n")
    check(["digest", "md4x", path], 1)
    check(["digest", "md5", os.path.join(d, "missing")], 1)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
