"""The demo tells where its folder is, and each run removes the previous run's folder (one that
carries the demo's mark); a folder that no demo made is never removed. Run as root, its windows
run as a desktop user, who owns what they restored."""
import os
import subprocess
import sys
import tempfile

from kelnotest import check, verdict  # noqa: E402

DEMO = os.path.join(os.environ["KELNO_SOURCE"], "scripts", "demo")


def run(work):
    env = dict(os.environ, KELNO_DEMO_DIR=work)
    return subprocess.run([DEMO], env=env, capture_output=True, text=True, timeout=840)


with tempfile.TemporaryDirectory(prefix="kelno-test-") as tmp:
    # A previous run's folder: the demo's mark and something that run left.
    work = os.path.join(tmp, "demo")
    os.mkdir(work)
    open(os.path.join(work, ".kelno-demo"), "w").close()
    stale = os.path.join(work, "left-by-the-previous-run")
    open(stale, "w").close()
    r = run(work)
    check(r.returncode == 0, "demo run: %d %s" % (r.returncode, r.stderr[-500:]))
    check(r.stdout.startswith("Kelno demo folder: %s" % work), "says its folder first: %r"
          % r.stdout[:80])
    check(not os.path.exists(stale), "the previous run's folder was removed")
    check(os.path.isdir(os.path.join(work, "host501")), "the new run's folder is there")
    check(os.path.exists(os.path.join(work, ".kelno-demo")), "the new folder carries the mark")
    if os.geteuid() == 0:
        # Its windows ran as a desktop user beside the root service and got their files back.
        check("the windows run as desktop user 61095" in r.stdout and
              "every restored file and folder belongs to the desktop user 61095: yes" in r.stdout,
              "the windows ran as the desktop user, who owns what was restored")

    other = os.path.join(tmp, "mine")
    os.mkdir(other)
    open(os.path.join(other, "keep"), "w").close()
    r = run(other)
    check(r.returncode != 0 and os.path.exists(os.path.join(other, "keep")),
          "a folder that no demo made is left alone: %d" % r.returncode)

sys.exit(verdict())
