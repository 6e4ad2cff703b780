"""A scene's temporary folder outlives a failed test, so that its programs' logs can explain the
failure, and goes with a test that passed (read-only folders inside included): each case is a
small test program run as ctest runs one. Run as root, the programs run as an ordinary user:
root removes a read-only folder's files whatever its mode, so only an ordinary user shows that
the folder is unlocked before it is removed."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from kelnotest import check, verdict

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")

PRELUDE = """
import os, sys
sys.path[:0] = [%r, %r]
from scene import SceneFolder
from kelnotest import check, verdict
folder = SceneFolder()
print("folder", folder.name, flush=True)
os.makedirs(os.path.join(folder.name, "store", "blocks"))
open(os.path.join(folder.name, "store", "blocks", "1"), "w").close()
os.chmod(os.path.join(folder.name, "store"), 0o500)
""" % (HERE, SUPPORT)

CASES = [
    # (what, the test's body, kept)
    ("a test that passed", "check(True, 'fine')\nsys.exit(verdict())", False),
    ("a failed check", "check(False, 'wrong')\nsys.exit(verdict())", True),
    ("an exception that ended the test", "raise RuntimeError('broken')", True),
    ("the folder removed by the test itself", "folder.cleanup()\nsys.exit(verdict())", False),
]

NOBODY = 65534
TOP = tempfile.mkdtemp()
os.chmod(TOP, 0o1777)
ENV = dict(os.environ, TMPDIR=TOP, PYTHONDONTWRITEBYTECODE="1")


def plain_user():
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


for what, body, kept in CASES:
    r = subprocess.run([sys.executable, "-c", PRELUDE + body], capture_output=True, text=True,
                       timeout=60, env=ENV, preexec_fn=plain_user)
    m = re.search(r"^folder (\S+)$", r.stdout, re.M)
    if not check(m is not None, "%s: the folder is made (%s)" % (what, r.stdout + r.stderr)):
        continue
    path = m.group(1)
    check(os.path.isdir(path) == kept, "%s: the folder is %s" % (what, "kept" if kept else
                                                                  "removed"))
    check(("kept for its logs: %s" % path in r.stdout) == kept,
          "%s: the folder named only when kept: %r" % (what, r.stdout))
    if os.path.isdir(path):
        os.chmod(os.path.join(path, "store"), 0o700)
        subprocess.run(["rm", "-rf", path], check=True)

shutil.rmtree(TOP, ignore_errors=True)
sys.exit(verdict())
