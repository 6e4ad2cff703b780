"""kelnoupdater and its window (gui_probe updater) for real: the stand-in main daemon on
loopback with the scene's test PKI, an installed host, pyftpdlib FTP servers on loopback and a
stand-in installer (a script that records its arguments), on a 1280 x 1024 offscreen screen.
The update road, the versions that update or not, the download failures and their texts, the
package file's checks and folder, an interrupted download, a second instance and the
window's placement."""

import hashlib
import json
import os
import select
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
import desktopuser  # noqa: E402
from kelnotest import (check, gui_env, held_port, ready_port, tab_lines, verdict,  # noqa: E402
                       wait_for, waits)
from scene import Scene  # noqa: E402

BIN = os.environ["KELNO_BIN"]
UPDATER = os.path.join(BIN, "kelnoupdater")
PROBE = os.path.join(BIN, "gui_probe")
HOST, MAIN = 501, 900
NAME = "kelno-setup-1.2-5.run"
# The download folder, under the application folder.
DL = ("temp", "updates")

sc = Scene()
sc.start("main", MAIN)
sc.work_group(hosts=[(HOST, None)], default=None)
root = sc.root
screen = os.path.join(root, "screen.json")
with open(screen, "w") as f:
    json.dump({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1280, "height": 1024,
                            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}, f)

# The package: an installer that records its pid and arguments, padded so that the download
# reports its progress in many steps.
pkgdir = os.path.join(root, "pkg")
os.makedirs(pkgdir)
PACKAGE = os.path.join(pkgdir, NAME)
with open(PACKAGE, "w") as f:
    f.write('#!/bin/sh\n{ printf "%s" "$$"; for a in "$@"; do printf "\\t%s" "$a"; done; '
            'printf "\\n"; } >> "$KELNO_STUB_DIR/installer.runs"\n')
    f.write("".join("# padding line %06d of the stand-in installer\n" % i for i in range(6000)))
CONTENT = open(PACKAGE, "rb").read()
SHA1 = hashlib.sha1(CONTENT).hexdigest()
sc.must("package", "set", PACKAGE, "1.2-5", "INFO=Kelno 1.2-5 <b>is</b> ready")

# The updater takes one FTP port for every server address: the test holds it (shared, so that
# each server binds it beside the hold) and no other program can take it meanwhile.
PORT = held_port(shared=True)
servers = []


def ftp_server(address, files, rate=0, port=PORT, mode=""):
    """A server on address:port whose root holds files (misbehaving as FTP_MODE mode says);
    its log's path."""
    d = tempfile.mkdtemp(dir=root)
    top = os.path.join(d, "root")
    os.makedirs(top)
    for name in files:
        with open(os.path.join(top, name), "wb") as f:
            f.write(CONTENT)
    log = os.path.join(d, "ftp.log")
    p = subprocess.Popen([sys.executable, os.path.join(HERE, "ftpserver.py"), top, address,
                          str(port), log, str(rate)], stdout=subprocess.PIPE, text=True,
                         env=dict(os.environ, FTP_MODE=mode))
    servers.append(p)
    if ready_port(p.stdout.readline()) != port:
        raise RuntimeError("the FTP server did not start")
    return log


def stop_servers():
    for p in servers:
        p.kill()
        p.wait()
    servers.clear()


def log_lines(path):
    try:
        return open(path).read().splitlines()
    except FileNotFoundError:
        return []


count = 0


class Host:
    """An application folder of host 501 with the main daemon's address, and a stub folder for
    the installer's record."""

    def __init__(self, tempdir=None, port=PORT, desktop=False):
        global count
        count += 1
        self.app = os.path.join(root, "host%d" % count)
        sc.pki.install_host(self.app, str(HOST))
        sc.must("host", "install", HOST, self.app)
        self.stubs = os.path.join(root, "stubs%d" % count)
        os.makedirs(self.stubs)
        self.env = gui_env(KELNODIR=self.app, KELNO_STUB_DIR=self.stubs,
                           UPGRADE_FTP_PORT=str(port),
                           QT_QPA_PLATFORM="offscreen:configfile=" + screen)
        self.env.pop("TRAYMON_TEMPDIR", None)
        # The installer's private copies go to the scene's folder, removed with it.
        self.env["TMPDIR"] = root
        if tempdir is not None:
            self.env["TRAYMON_TEMPDIR"] = tempdir
        # A desktop user's updater: the folder laid out by the service, the user's programs
        # (the installer, the elevation's stand-in) writing their records.
        self.prefix = []
        if desktop:
            desktopuser.lay_out(self.app)
            os.chown(self.stubs, desktopuser.USER, desktopuser.USER)
            self.env = desktopuser.env_for(self.env, root)
            self.env["TMPDIR"] = self.env["HOME"]
            self.prefix = desktopuser.prefix()

    def path(self, *parts):
        return os.path.join(self.app, *parts)

    def start(self, *args):
        return subprocess.Popen(self.prefix + [UPDATER, *map(str, args)], env=self.env,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def probe(self, *args):
        r = subprocess.run(self.prefix + [PROBE, "updater", "--app", self.app, *map(str, args)],
                           env=self.env,
                           capture_output=True, text=True, timeout=150)
        return r.returncode, [line.split("\t") for line in r.stdout.splitlines()]

    def runs(self):
        return [r[1:] for r in tab_lines(os.path.join(self.stubs, "installer.runs"))]

    def log(self):
        """Both log files, the one turned over first."""
        text = ""
        for name in ("kelnoupdater.lg2", "kelnoupdater.lg1"):
            try:
                with open(self.path("log", name), errors="replace") as f:
                    text += f.read()
            except FileNotFoundError:
                pass
        return text

    def leftovers(self, folder="temp/updates"):
        d = self.path(folder)
        return sorted(n for n in os.listdir(d) if n == NAME or ".part-" in n) if os.path.isdir(d) \
            else []


def ended(proc, seconds=60):
    try:
        out, _ = proc.communicate(timeout=seconds)
        return proc.returncode, out
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return None, ""


def texts(out, tag):
    return [line[1:] for line in out if line[0] == tag]


def requests(name):
    return [r[3:] for r in sc.requests(name)]


# ---- the update road: kelnoupdater beside the icon, the installer started with its two
# arguments, the file kept 0700; a second instance; the terminate signal --------------------
log = ftp_server("127.0.0.1", [NAME])
sc.must("ftp", "add", "127.0.0.1")
h = Host()
before = len(sc.requests("PACKAGE_GETINFO")), len(sc.requests("FTP_GET_LIST"))
first = h.start(2000, 2000)
# Waits for the record itself, not its file's first bytes: a read racing the stub's write has
# once seen the line without its arguments on eight loaded cores.
check(wait_for(lambda: h.runs() == [["/s", "/v/qn /norestart"]], 60),
      "the installer runs with its arguments: %s" % h.runs())
check(requests("PACKAGE_GETINFO")[before[0]:] == [["u1:1", "u1:1", "u1:2"]] and
      len(sc.requests("FTP_GET_LIST")) == before[1] + 1,
      "PACKAGE_GETINFO 1, 1, 2 then FTP_GET_LIST: %s" % sc.requests())
pkg = h.path(*DL, NAME)
check(open(pkg, "rb").read() == CONTENT and stat.S_IMODE(os.stat(pkg).st_mode) == 0o600,
      "temp/updates/FILE is the package, mode 0600 (its private copy is what runs)")
check("installer %s/kelno-install-%d." % (root, first.pid) in h.log(),
      "the installer started from a private copy")
check(h.leftovers() == [NAME], "no part file stays: %s" % h.leftovers())
check("Got x=2000, y=2000" in h.log() and "after x=949, y=823" in h.log(),
      "placed beside the icon inside the work area")
second = h.start()
code, out = ended(second)
check(code == 1 and out == "upgrade is already running\n", "a second instance: %s %r" % (code, out))
check(first.poll() is None, "the first instance runs on")
first.send_signal(signal.SIGTERM)
code, _ = ended(first)
check(code == 0, "signal 15 ends it with 0: %s" % code)
check(not os.path.exists(h.path("temp", "upgrade.lck")), "the lock file is gone")
check(open(h.path("temp", "upgrade.pid")).read() == str(first.pid), "the pid file stays")


def elevation(h):
    """The desktop's elevation for h's updater (UPGRADE_ELEVATE): a stand-in that records its
    caller's uid and arguments in elevate.runs and runs them."""
    elevate = os.path.join(h.stubs, "elevate")
    with open(elevate, "w") as f:
        f.write('#!/bin/sh\n{ printf "%s" "$(id -u)"; for a in "$@"; do printf "\\t%s" "$a"; '
                'done; printf "\\n"; } >> "$KELNO_STUB_DIR/elevate.runs"\nexec "$@"\n')
    os.chmod(elevate, 0o755)
    h.env["UPGRADE_ELEVATE"] = elevate


# ---- the same road in the probe: texts, progress, ends; the download window as the desktop
# user beside the root service where users can be switched ----------------------------------
h = Host(desktop=desktopuser.usable())
if desktopuser.usable():
    elevation(h)
code, out = h.probe("--xy", -50, -50)
check(code == 0 and out[:2] == [["SHOWN", "1"], ["POS", "1", "1"]],
      "probe: shown at 1, 1: %s" % out[:2])
check(texts(out, "END") == [["1", "1"], ["2", "1"], ["3", "1"]], "probe: three steps: %s" % out)
check(texts(out, "VERSION") == [["1.2-5"]], "probe: the version shown")
check(texts(out, "INFO") == [["Checking package version"], ["Downloading the update package"],
                             ["Kelno 1.2-5 <b>is</b> ready"],
                             ["Update installed: Kelno 1.2-5 is ready"]], "probe: the texts: %s" % out)
progress = [int(p[0]) for p in texts(out, "PROGRESS")]
check(len(progress) > 10 and progress == sorted(progress) and progress[-1] == 100 and
      progress.count(100) <= 2, "probe: progress only grows and ends at 100: %s" % progress)
check(wait_for(lambda: h.runs() == [["/s", "/v/qn /norestart"]]), "probe: the installer ran")

# ---- a desktop user's updater (a member of the administering group, not root): the check
# and the download as the user into the group's folder, the installer handed to the desktop's
# elevation (UPGRADE_ELEVATE; a stand-in that records its arguments and runs them) ----------------
if desktopuser.usable():
    h = Host(desktop=True)
    elevation(h)
    code, out = h.probe()
    check(code == 0 and texts(out, "END") == [["1", "1"], ["2", "1"], ["3", "1"]],
          "desktop user: the three steps: %s" % out)
    pkg = h.path(*DL, NAME)
    check(os.stat(pkg).st_uid == desktopuser.USER and stat.S_IMODE(os.stat(pkg).st_mode) == 0o600,
          "desktop user: the package is theirs, 0600, in temp/updates")
    elevated = lambda: tab_lines(os.path.join(h.stubs, "elevate.runs"))  # noqa: E731
    check(wait_for(lambda: len(elevated()) == 1), "desktop user: the elevation ran once")
    handed = elevated()[0]
    copy = handed[1] if len(handed) == 4 else ""
    folder = os.path.dirname(copy)
    check(handed[0::2] == [str(desktopuser.USER), "/s"] and handed[3] == "/v/qn /norestart" and
          os.path.basename(copy) == NAME and
          os.path.basename(folder).startswith("kelno-install-") and
          os.path.dirname(folder) == h.env["TMPDIR"],
          "desktop user: a private copy handed to the elevation: %s" % handed)
    st, fst = os.stat(copy), os.stat(folder)
    check((st.st_uid, stat.S_IMODE(st.st_mode), fst.st_uid, stat.S_IMODE(fst.st_mode)) ==
          (desktopuser.USER, 0o700, desktopuser.USER, 0o700) and
          open(copy, "rb").read() == CONTENT,
          "desktop user: the copy and its folder are theirs alone, 0700")
    check(wait_for(lambda: h.runs() == [["/s", "/v/qn /norestart"]]), "and the installer ran")

    # Another member renames temp/updates while the elevation asks for consent and puts a
    # program of theirs at the package's path: the copy that was checked runs, never theirs.
    h = Host(desktop=True)
    elevate = os.path.join(h.stubs, "elevate")
    planted = os.path.join(h.stubs, "planted.runs")
    fake = "#!/bin/sh\necho planted >> %s\n" % planted
    with open(elevate, "w") as f:
        f.write("#!/bin/sh\n"
                "u='%s'\n"
                "mv \"$u\" \"$u.old\" && mkdir \"$u\" && printf '%%s' '%s' > \"$u/%s\" && "
                "chmod 755 \"$u/%s\"\n"
                "exec \"$@\"\n" % (h.path(*DL), fake, NAME, NAME))
    os.chmod(elevate, 0o755)
    h.env["UPGRADE_ELEVATE"] = elevate
    code, out = h.probe()
    check(code == 0 and texts(out, "END")[-1] == ["3", "1"], "swapped folder: the steps: %s" % out)
    check(wait_for(lambda: h.runs() == [["/s", "/v/qn /norestart"]]),
          "swapped folder: the checked package ran")
    check(os.path.exists(h.path(*DL, NAME)) and open(h.path(*DL, NAME), "rb").read() != CONTENT
          and not os.path.exists(planted), "swapped folder: the planted program never ran")

# ---- versions: newer ones update, equal or older ones end at once without a window ------
for version, update in [("1.2-5", True), ("1.3-0", True), ("2.0-0", True), ("1.2-4", False),
                        ("1.1-9", False), ("0.9-9", False)]:
    major, rest = version.split(".")
    minor, release = rest.split("-")
    sc.must("package", "override", "MAJOR=" + major, "MINOR=" + minor, "RELEAS=" + release)
    h = Host()
    n = len(sc.requests("FTP_GET_LIST"))
    if update:
        code, out = h.probe()
        check(code == 0 and out[0] == ["SHOWN", "1"] and texts(out, "END")[-1] == ["3", "1"] and
              texts(out, "VERSION") == [[version]], "%s updates: %s" % (version, out))
    else:
        code, out = ended(h.start(), 30)
        check(code == 0 and len(sc.requests("FTP_GET_LIST")) == n and h.leftovers() == [],
              "%s: exit 0 at once, no FTP_GET_LIST: %s" % (version, code))
        check("No update available" in h.log(), "%s: no update logged" % version)
        check(not os.path.exists(h.path("temp", "upgrade.lck")), "%s: no lock file left" % version)
        code, out = h.probe()
        check(code == 0 and out[0] == ["SHOWN", "0"], "%s: no window: %s" % (version, out))
sc.must("package", "override", "MAJOR=1", "MINOR=2", "RELEAS=5")

# No update for a reply without LEVEL or of two values; the placement from 300, 300 without
# exactly two arguments.
for what, setup, args in [("no LEVEL", ("package", "override", "LEVEL="), ()),
                          ("two values", ("reply", "PACKAGE_GETINFO", "i4:0", "s:two"), (1, 2, 3))]:
    sc.must(*setup)
    h = Host()
    n = len(sc.requests("FTP_GET_LIST"))
    code, _ = ended(h.start(*args), 30)
    check(code == 0 and len(sc.requests("FTP_GET_LIST")) == n, "%s: no update: %s" % (what, code))
    check("after x=300, y=300" in h.log(),
          "%s: %d arguments: placed from 300, 300" % (what, len(args)))
sc.must("package", "override", "LEVEL=1")
check("Connexion error to the main daemon" in h.log(), "two values: logged as a connection error")

# -v prints the version and ends with 0, without a lock or a request.
h = Host()
n = len(sc.requests("PACKAGE_GETINFO"))
code, out = ended(h.start("-v"), 30)
check(code == 0 and "Dorv version: 1.2-4" in out and len(sc.requests("PACKAGE_GETINFO")) == n and
      not os.path.exists(h.path("temp", "upgrade.pid")), "-v: %s %r" % (code, out))

# ---- download failures: the text shown and no file left ----------------------------------
groups_list = os.path.join(h.app, "security", "groupid")
stop_servers()
log_a = ftp_server("127.0.0.1", [])
log_b = ftp_server("127.0.0.2", [NAME])
size = len(CONTENT)
sha256 = hashlib.sha256(CONTENT).hexdigest()
FAIL_CONNECT, FAIL_TRANSFER = "Ftp connection failed ", "Update transfer failure"
cases = [
    ("empty server list", [], (), {}, FAIL_CONNECT),
    ("no FTP_IPADDR", None, ("reply", "FTP_GET_LIST", "i4:0", "l:@" + groups_list, "s:ok"), {},
     FAIL_CONNECT),
    ("refused port", ["127.0.0.2"], (), {"port": held_port()}, FAIL_CONNECT),
    ("file missing on every server", ["127.0.0.1"], (), {}, FAIL_TRANSFER),
    ("more than SIZE bytes", ["127.0.0.2"], ("package", "override", "SIZE=%d" % (size - 1)), {},
     FAIL_TRANSFER),
    ("wrong hash", ["127.0.0.2"], ("package", "override", "HASH=" + "0" * 40), {},
     "Invalid package content"),
    ("uppercase hash", ["127.0.0.2"], ("package", "override", "HASH=" + SHA1.upper()), {},
     "Invalid package content"),
    ("SHA-256 mismatch", ["127.0.0.2"], ("package", "override", "HASH_SHA256=" + "0" * 64), {},
     "Invalid package content"),
    ("wrong SIZE", ["127.0.0.2"], ("package", "override", "SIZE=%d" % (size + 1)), {},
     "Invalid package size"),
]
for what, ftp, setup, opts, text in cases:
    sc.must("ftp", "clear")
    for address in ftp or []:
        sc.must("ftp", "add", address)
    if setup:
        sc.must(*setup)
    h = Host(**opts)
    b_before = log_lines(log_b)
    code, out = h.probe()
    check(code == 0 and out[-1] == ["INFO", text] and texts(out, "END")[-1][1] == "0",
          "%s: %r shown: %s" % (what, text, out[-2:]))
    check(h.leftovers() == [] and h.runs() == [], "%s: no file left, nothing run: %s" %
          (what, h.leftovers()))
    sc.must("package", "override", "SIZE=%d" % size, "HASH=" + SHA1, "HASH_SHA256=" + sha256)

# A mirror without the package: the next server is asked and the update runs.
sc.must("ftp", "clear")
for address in ("127.0.0.1", "127.0.0.2"):
    sc.must("ftp", "add", address)
b_before = log_lines(log_b).count("RETR " + NAME)
h = Host()
code, out = h.probe()
check(code == 0 and texts(out, "END")[-1] == ["3", "1"] and
      log_lines(log_b).count("RETR " + NAME) == b_before + 1,
      "file missing on the first server: the second one gives it: %s" % out[-2:])
check(wait_for(lambda: h.runs() == [["/s", "/v/qn /norestart"]]), "and the installer ran")

# A daemon that sends no SHA-256 still updates.
sc.must("ftp", "clear")
sc.must("ftp", "add", "127.0.0.2")
sc.must("package", "override", "HASH_SHA256=")
h = Host()
code, out = h.probe()
check(texts(out, "END")[-1] == ["3", "1"], "no SHA-256 announced: the update runs: %s" % out)
sc.must("package", "override", "HASH_SHA256=" + sha256)

# ---- the package file: a planted wrong one is replaced, a right one is used as it is; names
# that leave the folder fail the check; the download folder --------------------------------
h = Host()
os.makedirs(h.path(*DL), mode=0o700)
with open(h.path(*DL, NAME), "wb") as f:
    f.write(b"#!/bin/sh\necho planted\n")
n = log_lines(log_b).count("RETR " + NAME)
code, out = h.probe()
check(texts(out, "END")[-1] == ["3", "1"] and open(h.path(*DL, NAME), "rb").read() == CONTENT,
      "a planted wrong file is replaced by the download: %s" % out)
check(log_lines(log_b).count("RETR " + NAME) == n + 1, "and it was downloaded")
h = Host()
os.makedirs(h.path(*DL), mode=0o700)
with open(h.path(*DL, NAME), "wb") as f:
    f.write(CONTENT)
code, out = h.probe()
check(texts(out, "END")[-1] == ["3", "1"] and log_lines(log_b).count("RETR " + NAME) == n + 1,
      "the right file present is installed without a transfer: %s" % out)
check(wait_for(lambda: h.runs() == [["/s", "/v/qn /norestart"]]), "and the installer ran")

for bad in ["../x", "a/b"]:
    sc.must("package", "override", "FILE=" + bad)
    h = Host()
    code, out = h.probe()
    check(out[-1] == ["INFO", "Failed to check package version"] and
          texts(out, "END") == [["1", "0"]], "FILE %r fails the check: %s" % (bad, out))
sc.must("package", "override", "FILE=" + NAME)

for tempdir, folder in [("dl", "dl"), ("../x", "temp/updates"), ("temp/x", "temp/x")]:
    h = Host(tempdir=tempdir)
    code, out = h.probe()
    check(texts(out, "END")[-1] == ["3", "1"] and h.leftovers(folder) == [NAME],
          "TRAYMON_TEMPDIR %r: the package in %s: %s" % (tempdir, folder, out))
    if folder == "dl":
        check(stat.S_IMODE(os.stat(h.path(folder)).st_mode) == 0o700, "dl is made 0700")
check(not os.path.exists(os.path.join(root, "x")), "nothing outside the application folder")

# A download folder others may write is refused, and so is one the group may write unless it is
# sticky (the group's folder of the layout, where only a file's owner may replace it).
for mode, good in ((0o777, False), (0o2770, False), (0o3770, True)):
    h = Host()
    os.makedirs(h.path(*DL))
    os.chmod(h.path(*DL), mode)
    code, out = h.probe()
    if good:
        check(texts(out, "END")[-1] == ["3", "1"], "a folder of mode %o is used: %s" % (mode, out))
    else:
        check(out[-1] == ["INFO", "Local file access failure"] and h.runs() == [],
              "a folder of mode %o is refused: %s" % (mode, out[-1:]))

# ---- an interrupted download: no package, the part file gone at the next start ----------
stop_servers()
slow_port = held_port(shared=True)
ftp_server("127.0.0.1", [NAME], rate=16384, port=slow_port)
sc.must("ftp", "clear")
sc.must("ftp", "add", "127.0.0.1")
h = Host(port=slow_port)
p = h.start()
check(wait_for(lambda: any(".part-" in n for n in h.leftovers()), 60), "the download begins")
os.kill(p.pid, signal.SIGKILL)
p.wait()
parts = h.leftovers()
check(parts and all(".part-%d" % p.pid in n for n in parts) and NAME not in parts,
      "killed: only its part file, no package: %s" % parts)
stop_servers()
ftp_server("127.0.0.1", [NAME], port=slow_port)
code, out = h.probe()
check(texts(out, "END")[-1] == ["3", "1"] and h.leftovers() == [NAME],
      "the next start removes the dead part file and installs: %s %s" % (h.leftovers(), out[-1:]))

# ---- mirrors that stall or want TLS: each costs at most the download's progress bound ------
# Three updaters at once, each on its own port of the three mirror addresses. A: a mirror that
# stops half way through the package, one that takes the connection and never answers, then a
# good one. B: the same two, then none. C (the program itself, whose log is a file): a mirror
# that requires TLS, none, then a good one.
stop_servers()
sc.must("ftp", "clear")
for address in ("127.0.0.1", "127.0.0.2", "127.0.0.3"):
    sc.must("ftp", "add", address)
# The updater's bound of a mirror without progress (its named wait), and the reply's.
STALL_BOUND, REPLY_WAIT = waits()["YB_WAIT_MIRROR_STALL"], 3
port_a, port_b, port_c = held_port(shared=True), held_port(shared=True), held_port(shared=True)
stalled_a = ftp_server("127.0.0.1", [NAME], port=port_a, mode="stall")
stalled_b = ftp_server("127.0.0.1", [NAME], port=port_b, mode="stall")
good_a = ftp_server("127.0.0.3", [NAME], port=port_a)
ftp_server("127.0.0.1", [NAME], port=port_c, mode="tls-required")
good_c = ftp_server("127.0.0.3", [NAME], port=port_c)
frozen = []
for port in (port_a, port_b):
    f = socket.socket()
    f.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    f.bind(("127.0.0.2", port))
    f.listen(4)  # never accepted: the connection is made and nothing ever comes
    frozen.append(f)
hosts = {k: Host(port=p) for k, p in (("a", port_a), ("b", port_b))}
host_c = Host(port=port_c)
updater_c = host_c.start()
results = {}


def run_probe(key):
    start = time.monotonic()
    results[key] = hosts[key].probe() + (time.monotonic() - start,)


runners = [threading.Thread(target=run_probe, args=(k,)) for k in hosts]
for t in runners:
    t.start()
for t in runners:
    t.join()
most = 2 * (STALL_BOUND + REPLY_WAIT) + 20
code, out, took = results["a"]
check(texts(out, "END")[-1:] == [["3", "1"]] and took < most,
      "stalled and frozen mirrors, then a good one: updated in %.0f s (at most %d): %s"
      % (took, most, out[-2:]))
check(log_lines(stalled_a).count("RETR " + NAME) == 1 and
      log_lines(good_a).count("RETR " + NAME) == 1 and
      select.select([frozen[0]], [], [], 0)[0] == [frozen[0]],
      "each mirror was tried in turn: %s %s" % (log_lines(stalled_a), log_lines(good_a)))
check(open(hosts["a"].path(*DL, NAME), "rb").read() == CONTENT and
      hosts["a"].leftovers() == [NAME], "the package is whole, no stalled bytes kept: %s"
      % hosts["a"].leftovers())
code, out, took = results["b"]
check(out[-1:] == [["INFO", FAIL_TRANSFER]] and took < most,
      "stalled and frozen mirrors only: failed in %.0f s (at most %d): %s" % (took, most, out[-2:]))
check(log_lines(stalled_b).count("RETR " + NAME) == 1 and hosts["b"].leftovers() == [],
      "the stalled mirror's partial file is removed: %s" % hosts["b"].leftovers())
check(wait_for(lambda: host_c.runs() == [["/s", "/v/qn /norestart"]], 60) and
      log_lines(good_c).count("RETR " + NAME) == 1,
      "a mirror that requires TLS is passed over: %s" % host_c.runs())
check("The server requires TLS, which this client does not speak: USER answered 550 SSL/TLS "
      "required on the control channel." in host_c.log() and "bad user" not in host_c.log(),
      "and logged as such")
updater_c.send_signal(signal.SIGTERM)
ended(updater_c)
for f in frozen:
    f.close()

# ---- placement in the work area ----------------------------------------------------------
env = dict(os.environ, QT_QPA_PLATFORM="offscreen:configfile=" + screen)
for xy, moved in [((2000, 2000), (949, 823)), ((-50, -50), (1, 1)), ((300, 300), (300, 300)),
                  ((1200, 10), (949, 10))]:
    r = subprocess.run([PROBE, "place", *map(str, xy)], env=env, capture_output=True, text=True,
                       timeout=60)
    check(r.stdout.splitlines() == ["MOVED\t%d\t%d" % moved], "place %s: %r" % (xy, r.stdout))

stop_servers()
sys.exit(verdict())
