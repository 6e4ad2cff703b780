"""kelnotraymon as a real process on the offscreen platform, in a temporary application folder
whose bin/ holds stubwright as launchwright (serving the control pipe), kelnoupdater and
kelnoinstall: the start of the updater or the main program, the lock and the pid file, a second
instance, the terminate signal, the common options and the failures of start-up, the tray's
window and menu under gui_probe tray; its Stop and Start reach the service through the pipe.

Where users can be switched (root with setpriv) the tray runs as the desktop user (a member of
the administering group, not root) on the folder the service laid out, beside launchwright run
as root, as a user's desktop starts it beside the root service."""

import os
import signal
import subprocess
import sys
import tempfile

from kelnolog import Log  # noqa: E402
from kelnotest import check, gui_env, tab_lines, verdict, wait_for  # noqa: E402
import desktopuser  # noqa: E402

BIN = os.environ["KELNO_BIN"]
TRAYMON = os.path.join(BIN, "kelnotraymon")
root = tempfile.TemporaryDirectory()
count = 0


class Scene:
    """An application folder of its own, with the stubs linked in bin/ and their records in
    stubs/."""

    def __init__(self, installed=False, launchwright=True, prefs=None):
        global count
        count += 1
        self.app = os.path.join(root.name, "app%d" % count)
        self.stubs = os.path.join(root.name, "stubs%d" % count)
        for d in ("bin", "temp", "log", "security"):
            os.makedirs(os.path.join(self.app, d))
        os.makedirs(self.stubs)
        for name in ("launchwright", "kelnoupdater", "kelnoinstall"):
            os.symlink(os.path.join(BIN, "stubwright"), os.path.join(self.app, "bin", name))
        if installed:
            with open(os.path.join(self.app, "security", "hostid"), "w") as f:
                f.write("CLIENT_HOSTID=4242\n")
            open(os.path.join(self.app, "security", "client.pem"), "w").close()
        if prefs is not None:
            os.makedirs(os.path.join(self.app, "conf"))
            with open(os.path.join(self.app, "conf", "gui.conf"), "w") as f:
                f.write("".join("%s=%s\n" % kv for kv in prefs.items()))
        self.user = desktopuser.USER if desktopuser.usable() else None
        if self.user is not None:
            # The service's layout, and the stubs' records writable by the desktop user's
            # programs.
            desktopuser.lay_out(self.app)
            os.chown(self.stubs, self.user, self.user)
        base = {k: v for k, v in os.environ.items()
                if not k.startswith(("KELNO_STUB", "PSESS", "TRAYMON", "KELNO_TRAYMON"))}
        self.env = gui_env(base, KELNODIR=self.app, KELNO_STUB_DIR=self.stubs,
                           KELNO_STUB_HOLD="2")
        if prefs is None:
            self.env["TRAYMON_CHECK_DELAY"] = "200"
        # The desktop user's programs: their home, run through setpriv.
        self.user_env = self.env
        self.prefix = []
        if self.user is not None:
            self.user_env = desktopuser.env_for(self.env, root.name, self.user)
            self.prefix = desktopuser.prefix(self.user)
        self.launchwright = None
        if launchwright:
            self.launchwright = subprocess.Popen([os.path.join(self.app, "bin", "launchwright")],
                                                 env=self.env)
            check(wait_for(lambda: os.path.exists(self.path("temp", "launchwright.pipe"))),
                  "launchwright serves its pipe")

    def path(self, *parts):
        return os.path.join(self.app, *parts)

    def start(self, *args, user=None, umask=-1):
        """The tray with args, as the scene's user or (user) another desktop user."""
        prefix, env = self.prefix, self.user_env
        if user is not None:
            prefix, env = desktopuser.prefix(user), desktopuser.env_for(self.env, root.name, user)
        return subprocess.Popen(prefix + [TRAYMON, *args], env=env, umask=umask,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def runs(self, name):
        return [r[1:] for r in tab_lines(os.path.join(self.stubs, name + ".runs"))]

    def log(self):
        return Log(self.app, "kelnotraymon").text()

    def close(self):
        if self.launchwright:
            self.launchwright.send_signal(signal.SIGTERM)
            self.launchwright.wait(timeout=10)


def ended(proc, seconds=20):
    try:
        out, _ = proc.communicate(timeout=seconds)
        return proc.returncode, out
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return None, ""


def terminate(s, proc):
    proc.send_signal(signal.SIGTERM)
    return ended(proc)


# An installed host: the updater once with the icon's place (0, 0 without a notification area);
# the lock and the pid file; a second instance; the terminate signal.
s = Scene(installed=True, prefs={"TRAYMON_CHECK_DELAY": "200"})
first = s.start()
check(wait_for(lambda: s.runs("kelnoupdater")), "the updater is started")
lock, pid = s.path("temp", "traymon.lck"), s.path("temp", "traymon.pid")
check(os.path.exists(lock), "the lock file is there while it runs")
check(open(pid).read() == str(first.pid), "the pid file holds the pid and nothing else")
if s.user is not None:
    check(os.stat(pid).st_uid == s.user, "the tray runs as the desktop user: its pid file is theirs")
second = s.start()
code, out = ended(second)
check(code == 1 and out == "traymon is already running\n",
      "a second instance says so and ends with 1: %s %r" % (code, out))
check(os.path.exists(lock) and open(pid).read() == str(first.pid),
      "the second instance leaves the first one's lock and pid files")
check(first.poll() is None, "the first instance runs on")
check(s.runs("kelnoupdater") == [["kelnoupdater", "0", "0"]] and s.runs("kelnoinstall") == [],
      "kelnoupdater 0 0 once, no kelnoinstall: %s" % s.runs("kelnoupdater"))
check("Connected to the named pipe launchwright.pipe" in s.log(), "connected to the control pipe")
code, _ = terminate(s, first)
check(code == 0, "signal 15 ends it with 0: %s" % code)
check(not os.path.exists(lock), "the lock file is gone")
check(open(pid).read() == str(first.pid), "the pid file stays")
check("Signal  trapped id:15" in s.log(), "the signal is logged")
if s.user is not None:
    # A second member's tray after the first one's ended without its clean-up (killed: its lock
    # file stays), the first one's files made under the strictest mask: it starts and runs.
    os.chmod(s.stubs, 0o777)
    first = s.start(umask=0o077)
    check(wait_for(lambda: os.path.exists(lock) and open(pid).read() == str(first.pid)),
          "the first member's tray runs")
    first.kill()
    first.communicate()
    other = s.start(user=desktopuser.SECOND)
    check(wait_for(lambda: open(pid).read() == str(other.pid) or other.poll() is not None) and
          other.poll() is None and os.stat(pid).st_uid == desktopuser.SECOND,
          "a second member's tray starts after the first one's was killed: %s" % (other.poll(),))
    code, out = terminate(s, other)
    check(code == 0, "and ends with 0 on signal 15: %s %r" % (code, out))
s.close()

# A host that is not installed, no preference file: the main program, without arguments.
s = Scene(installed=False)
p = s.start()
check(wait_for(lambda: s.runs("kelnoinstall")), "the main program is started")
check(s.runs("kelnoinstall") == [["kelnoinstall"]] and s.runs("kelnoupdater") == [],
      "kelnoinstall with no argument: %s" % s.runs("kelnoinstall"))
check(terminate(s, p)[0] == 0, "ends with 0 on signal 15")
s.close()

# -v prints the version, takes no lock, ends with 0.
s = Scene(launchwright=False)
code, out = ended(s.start("-v"))
check(code == 0 and "Dorv version: 1.2-4" in out, "-v: %s %r" % (code, out))
check(not os.path.exists(s.path("temp", "traymon.lck")) and
      not os.path.exists(s.path("temp", "traymon.pid")), "-v takes no lock, writes no pid file")

# A pid file that cannot be written: start-up fails with 1 and the lock file is removed.
s = Scene(launchwright=False)
os.makedirs(s.path("temp", "traymon.pid"))
code, _ = ended(s.start())
check(code == 1, "a folder as pid file ends start-up with 1: %s" % code)
check(not os.path.exists(s.path("temp", "traymon.lck")), "and the lock file is removed")
check("Can't set pid" in s.log(), "the failure is logged")

# No boot manager: the program runs without the pipe.
s = Scene(launchwright=False)
p = s.start()
check(wait_for(lambda: "Can't connect to the named pipe launchwright.pipe" in s.log()),
      "the missing pipe is logged")
check(wait_for(lambda: s.runs("kelnoinstall")) and p.poll() is None,
      "it runs on and starts the main program")
check(terminate(s, p)[0] == 0, "ends with 0 on signal 15")

# gui_probe tray: the window in the probe, with the real pipe and the real starts.
PROBE = os.path.join(BIN, "gui_probe")
s = Scene(installed=True)


def probe(*args):
    r = subprocess.run(s.prefix + [PROBE, "tray", "--app", s.app, *args], env=s.user_env,
                       capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout.splitlines()


code, out = probe("--icon", "950,700", "check")
check(code == 0 and out == ["MENU\tKelno\t-\tStop/Start:Stop\tStop/Start:Start",
                            "STARTED\t%s/bin/kelnoupdater\tkelnoupdater\t950\t700" % s.app],
      "probe: the updater started with the icon's place: %s %s" % (code, out))
page = "traymon_GMMainPage_selection_"
code, out = probe("--extended", "show", "click:%spcb_asc" % page, "click:%sapply" % page, "pref",
                  "action:pac_stopall", "dclick")
pref = b"L" + b"".join(b"P%s\0%s\0" % kv for kv in [
    (b"RELAY_PARALLELISM", b"1"), (b"SERVER_PARALLELISM", b"1"), (b"RELAY", b"1"),
    (b"PROVIDE_RST", b"0"), (b"PROVIDE_MIG", b"0"), (b"PROVIDE_CPY", b"0"),
    (b"PROVIDE_BKP", b"0")]) + b"l"
check(code == 0 and out == [
    "MENU\tKelno\t-\tStop/Start:Stop\tStop/Start:Start\t-\tConfiguration\t-\tQuit",
    "PREF\t" + pref.hex(), "STARTED\t%s/bin/kelnoinstall\tkelnoinstall" % s.app],
    "probe: the page writes the profile, a double click starts the main program: %s %s" % (code, out))
check(wait_for(lambda: tab_lines(os.path.join(s.stubs, "launchwright.pipe.log")) == [["TEXT", "STOP ALL"]]),
      "probe: Stop reaches the boot manager")
# Start is offered once the service is stopped.
check(probe("action:pac_stopall", "action:pac_startall")[0] == 0 and
      wait_for(lambda: tab_lines(os.path.join(s.stubs, "launchwright.pipe.log")) ==
               [["TEXT", "STOP ALL"], ["TEXT", "STOP ALL"], ["TEXT", "START ALL"]]),
      "probe: Stop then Start reach the boot manager: %s"
      % tab_lines(os.path.join(s.stubs, "launchwright.pipe.log")))
check(probe("action:pac_none")[0] == 1, "probe: an unknown entry fails the step")
check(probe("bogus")[0] == 2, "probe: an unknown step is a usage error")
s.close()

sys.exit(verdict())
