"""Host identity files through real processes: host id, group list and default group,
group-daemon cache, main daemon file and key file names (yb_probe ident-*)."""
import os
import stat
import subprocess
import tempfile

from kelnotest import check, verdict  # noqa: E402

PROBE = os.path.join(os.environ["KELNO_BIN"], "yb_probe")
ROOT = tempfile.TemporaryDirectory()


def probe(app, *args, env=None):
    e = {k: v for k, v in os.environ.items()
         if not k.startswith(("CLIENT_", "KELNO_KEY", "KELNO_CA", "KELNO_DH", "YB_LOG"))}
    e["KELNODIR"] = app
    e.update(env or {})
    r = subprocess.run([PROBE, *args], env=e, capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout.splitlines()


def new_app():
    app = tempfile.mkdtemp(dir=ROOT.name)
    os.mkdir(os.path.join(app, "security"), 0o700)
    return app


def sec(app, name):
    return os.path.join(app, "security", name)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


def log(app):
    return read(os.path.join(app, "log", "ident.lg1"))


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


# ---- host id ------------------------------------------------------------------------------
for label, content, env, want in [
    ("comment line then CLIENT_HOSTID=42", "# installed\nCLIENT_HOSTID=42\n", {}, "42"),
    ("blank-separated form", "CLIENT_HOSTID 43\n", {}, "43"),
    ("other name gives 0", "CLIENTHOSTID=42\n", {}, "0"),
    ("other name, preference set", "CLIENTHOSTID=42\n", {"CLIENT_HOSTID": "9"}, "9"),
    ("no file, preference set", None, {"CLIENT_HOSTID": "11"}, "11"),
    ("no file, nothing", None, {}, "0"),
]:
    app = new_app()
    if content is not None:
        write(sec(app, "hostid"), content)
    rc, out = probe(app, "ident-hostid", "get", env=env)
    check(rc == 0 and out == [want], "%s: %s" % (label, out))

# Where the number should be, something else: the id is 0 and the log says why (no waiting on
# a FIFO, no following a link to another file).
for label, make, said in [
    ("a folder", lambda p: os.mkdir(p), "is a folder, not a regular file"),
    ("an empty file", lambda p: write(p, ""), "is empty: no host id"),
    ("a binary file", lambda p: open(p, "wb").write(b"\x00\x01\x7fELF\x00\n"),
     "is not a text file: no host id"),
    ("a FIFO", lambda p: os.mkfifo(p), "is a FIFO, not a regular file"),
    ("a link", lambda p: (write(p + ".real", "CLIENT_HOSTID=42\n"), os.symlink(p + ".real", p)),
     "it is a symbolic link"),
]:
    app = new_app()
    make(sec(app, "hostid"))
    rc, out = probe(app, "ident-hostid", "get")
    check(rc == 0 and out == ["0"], "host id file is %s: %s" % (label, out))
    check(said in log(app), "host id file is %s: said in the log" % label)

app = new_app()
write(sec(app, "hostid"), "CLIENT_HOSTID=5\n")
rc, out = probe(app, "ident-hostid", "get", "set=7", "get", "set=0")
check(out == ["5", "1", "5", "0"], "set does not change the id kept by the process: %s" % out)
check(read(sec(app, "hostid")) == "CLIENT_HOSTID=7\n", "host id file content")
check(mode(sec(app, "hostid")) == 0o600, "host id file mode 0600")
rc, out = probe(app, "ident-hostid", "get")
check(out == ["7"], "next process reads the new id: %s" % out)
check(not [n for n in os.listdir(os.path.join(app, "security")) if ".tmp" in n],
      "no temporary file left")

app = tempfile.mkdtemp(dir=ROOT.name)  # no security folder yet
rc, out = probe(app, "ident-hostid", "set=3")
check(out == ["1"] and read(sec(app, "hostid")) == "CLIENT_HOSTID=3\n", "security folder made")
check(mode(os.path.join(app, "security")) == 0o700, "security folder mode 0700")

# ---- group list ---------------------------------------------------------------------------
app = new_app()
rc, out = probe(app, "ident-groups-set", "3", "12,DEFAULT=0", "15,DEFAULT=1")
check(rc == 0, "group list written")
check(mode(sec(app, "groupid")) == 0o600, "group file mode 0600")
check(read(sec(app, "groupid")).startswith("L"), "group file is a record-list file")
rc, out = probe(app, "ident-groups")
check(out == ["--", "GROUPID=3", "--", "DEFAULT=0", "GROUPID=12", "--", "DEFAULT=1",
              "GROUPID=15", "default=12"], "only the presence of DEFAULT counts: %s" % out)

app = new_app()
probe(app, "ident-groups-set", "3", "4")
rc, out = probe(app, "ident-groups")
check(out[-1] == "default=0", "no default group: %s" % out)
check("Could not find the default group" in log(app), "no default group logged")

app = new_app()
probe(app, "ident-groups-set", "3", "4,DEFAULT=1,GROUPNAME=x")
write(sec(app, "groupid"), "CLIENT_GROUPID=3\nCLIENT_GROUPID=9\n")
rc, out = probe(app, "ident-groups")
check(out == ["--", "CLIENT_GROUPID=3", "--", "CLIENT_GROUPID=9", "default=0"],
      "old format: one CLIENT_GROUPID element per line: %s" % out)
check("Could not find the default group" in log(app), "old format has no default")

app = new_app()
rc, out = probe(app, "ident-groups")
check(out == ["no list", "default=0"], "no group file: %s" % out)

# ---- group-daemon cache -------------------------------------------------------------------
app = new_app()
rc, _ = probe(app, "ident-grpd-set", "7", "GRPDAEMON_HOSTID=3007",
              "GRPDAEMON_HOSTNAME=gd7.example", "GRPDAEMON_PORT=4007", "OTHER=1")
check(rc == 0, "cache written")
check(read(sec(app, "groupid.7")) ==
      "GRPDAEMON_HOSTNAME=gd7.example\nGRPDAEMON_PORT=4007\nGRPDAEMON_HOSTID=3007\n",
      "cache file: three lines in order")
check(mode(sec(app, "groupid.7")) == 0o600, "cache mode 0600")
rc, out = probe(app, "ident-grpd", "7")
check(out == ["GRPDAEMON_HOSTID=3007", "GRPDAEMON_HOSTNAME=gd7.example", "GRPDAEMON_PORT=4007"],
      "cache read back: %s" % out)

rc, _ = probe(app, "ident-grpd-set", "7", "GRPDAEMON_HOSTNAME=other", "GRPDAEMON_PORT=1")
check(rc != 0, "element without GRPDAEMON_HOSTID refused")
check("Can't find GRPDAEMON_HOSTID" in log(app), "missing property logged")
check(read(sec(app, "groupid.7")).startswith("GRPDAEMON_HOSTNAME=gd7.example\n"),
      "a failed write keeps the previous cache")

rc, _ = probe(app, "ident-grpd-set", "7", "GRPDAEMON_HOSTID=1",
              "GRPDAEMON_HOSTNAME=evil\\nGRPDAEMON_PORT=1", "GRPDAEMON_PORT=2")
check(rc != 0, "a value with a line break is refused")
rc, _ = probe(app, "ident-grpd-set", "0", "GRPDAEMON_HOSTID=1", "GRPDAEMON_HOSTNAME=h",
              "GRPDAEMON_PORT=2")
check(rc != 0 and not os.path.exists(sec(app, "groupid.0")), "group 0 refused")

write(sec(app, "groupid.8"), "GRPDAEMON_HOSTNAME=h8\n# no more\n")
rc, out = probe(app, "ident-grpd", "8")
check(out == ["GRPDAEMON_HOSTNAME=h8"], "partial cache gives what it holds: %s" % out)
rc, out = probe(app, "ident-grpd", "9")
check(rc != 0, "no cache file")

# ---- main daemon --------------------------------------------------------------------------
app = new_app()
write(sec(app, "daemon"), "DAEMON_HOSTID=900\nDAEMON_HOSTNAME daemon.example\n"
      "DAEMON_PORT=1000\nOTHER=1\nDAEMON_PORT=2000\n")
rc, out = probe(app, "ident-daemon")
check(out == ["DAEMON_HOSTID=900", "DAEMON_HOSTNAME=daemon.example", "DAEMON_PORT=2000",
              "kept=1"], "daemon file, later line wins: %s" % out)
rc, out = probe(new_app(), "ident-daemon")
check(rc != 0, "no daemon file")

# ---- key file names -----------------------------------------------------------------------
app = new_app()
rc, out = probe(app, "ident-keys")
check(out == ["client.pem", "ca_list.pem", "dhparam.pem", sec(os.path.realpath(app), "client.pem")]
      or out == ["client.pem", "ca_list.pem", "dhparam.pem", sec(app, "client.pem")],
      "default key names: %s" % out)
rc, out = probe(app, "ident-keys", env={"KELNO_KEY_FILE": "host.pem", "KELNO_CA_FILE": "ca.pem",
                                         "KELNO_DH_FILE": "dh.pem"})
check(out[:3] == ["host.pem", "ca.pem", "dh.pem"] and out[3].endswith("/security/host.pem"),
      "key names from preferences: %s" % out)
check("Got a specific KELNO_KEY_FILE host.pem" in log(app), "specific key file logged")

raise SystemExit(verdict())
