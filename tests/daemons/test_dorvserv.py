"""dorvserv as the console and as the service: command words, install and remove with the record
and the unit, start, interrogate and stop of a real detached service that runs the stub
launchwright, the debug program folder, and a service whose launchwright cannot start.

Each scene is a temporary application folder (KELNODIR) with its own service folder
(KELNO_SERVICE_DIR); every process a scene starts is stopped by its pid at the end."""
import fcntl
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile

import kelnotest  # noqa: E402
from kelnotest import check, verdict  # noqa: E402
from kelnolog import Log  # noqa: E402
import desktopuser  # noqa: E402

BIN = os.environ["KELNO_BIN"]
DORVSERV = os.path.join(BIN, "dorvserv")
STUB = os.path.join(BIN, "stubwright")
USAGE = ("dorvserv usage:\n"
         "%s -start            to start the service\n"
         "%s -stop             to stop the service\n"
         "%s -install          to install the service\n"
         "%s -remove           to remove the service\n"
         "%s -version          to display the version\n"
         "%s -debug <params>   to run as a console app for debugging\n")
EVENT = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Kelno (information|error) (\d+) (.*)$")
SCENES = []


class Scene:
    def __init__(self, root, name, launchwright=("bin", "bin_debug")):
        self.app = os.path.join(root, name, "app")
        self.svc = os.path.join(root, name, "service")
        for folder in ("bin", "bin_debug"):
            os.makedirs(os.path.join(self.app, folder))
        for folder in launchwright:
            os.symlink(STUB, os.path.join(self.app, folder, "launchwright"))
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("KELNO_DEBUG", "KELNO_STUB", "TASKWRIGHT_"))}
        self.env.update(KELNODIR=self.app, KELNO_SERVICE_DIR=self.svc)
        SCENES.append(self)

    def run(self, *args, **extra):
        env = dict(self.env, **extra)
        return subprocess.run([DORVSERV, *args], env=env, capture_output=True, text=True,
                              timeout=120)

    def path(self, *parts):
        return os.path.join(self.app, *parts)

    def read(self, *parts):
        try:
            with open(self.path(*parts)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def status(self):
        values = {}
        for line in self.read("temp", "dorvserv.status").splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values

    def events(self):
        return [EVENT.match(line).groups() for line in self.read("log", "Kelno.events").splitlines()
                if EVENT.match(line)]

    def lines(self, name):
        return [line.split("\t") for line in self.read("temp", name).splitlines()]

    def stop_all(self):
        """Stops what this scene started, by pid: the service, then the stub."""
        service = self.status().get("PID", 0)
        if service > 0 and alive_program(service, DORVSERV):
            os.kill(service, signal.SIGKILL)
        for line in self.lines("launchwright.runs"):
            pid = int(line[0])
            if alive_program(pid, STUB):
                os.kill(pid, signal.SIGKILL)


def alive_program(pid, program):
    try:
        return os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(program)
    except OSError:
        return False


def wait_for(cond, seconds=30):
    return kelnotest.wait_for(cond, seconds)


def record(scene):
    """The properties of the record list Kelno.inf: 'L' {'P' name 0 value 0} 'l'."""
    with open(os.path.join(scene.svc, "Kelno.inf"), "rb") as f:
        data = f.read()
    props = {}
    if data[:1] != b"L" or data[-1:] != b"l":
        return None
    body = data[1:-1]
    while body:
        if body[:1] != b"P":
            return None
        name, value, body = body[1:].split(b"\0", 2)
        props[name.decode()] = value.decode()
    return props


def command_words(root):
    for i, word in enumerate(["-install", "/INSTALL", "-Install"]):
        scene = Scene(root, "word%d" % i)
        r = scene.run(word)
        check(r.returncode == 0 and "Kelno service is correctly installed" in r.stdout,
              "%s installs: %r" % (word, r.stdout))
        check(os.path.exists(os.path.join(scene.svc, "Kelno.inf")), "%s writes the record" % word)
    scene = Scene(root, "usage")
    for word in ["-version", "-debug", "-foo", "/x", "-", "-installs"]:
        r = scene.run(word)
        check(r.returncode == 1 and r.stdout == USAGE, "%s prints the usage: %r" % (word, r.stdout))
    check(not os.path.exists(scene.svc), "usage touches no service folder")


def install_and_remove(root):
    scene = Scene(root, "install")
    r = scene.run("-install")
    check(r.returncode == 0 and r.stdout ==
          "\nInstalling Service Kelno.\nKelno service is correctly installed\n",
          "install output: %r" % r.stdout)
    props = record(scene)
    check(props is not None, "record is a record list")
    props = props or {}
    want = {"NAME": "Kelno", "DISPLAY_NAME": "Kelno", "TYPE": "0x110", "START": "2", "ERROR": "1",
            "PROGRAM": os.path.realpath(DORVSERV), "ACCOUNT": "root"}
    check({k: props.get(k) for k in want} == want, "record contents: %r" % props)
    check(props.get("DESCRIPTION", "") != "", "record has a description")
    unit_path = os.path.join(scene.svc, "kelno.service")
    unit = open(unit_path).read().splitlines()
    for line in ["[Service]", "Type=simple", 'ExecStart="%s"' % os.path.realpath(DORVSERV),
                 'Environment="KELNODIR=%s"' % scene.app, "KillMode=process", "Restart=no",
                 "[Install]", "WantedBy=multi-user.target"]:
        check(line in unit, "unit holds %s: %r" % (line, unit))
    check(any(line.startswith("Description=") for line in unit), "unit has a description")
    files = [os.path.join(scene.svc, n) for n in ("Kelno.inf", "kelno.service")]
    for f in files:
        check(stat.S_IMODE(os.stat(f).st_mode) == 0o644, "%s is 0644" % f)
    check(sorted(os.listdir(scene.svc)) == ["Kelno.inf", "kelno.service"], "no temporary file left")

    before = [(os.stat(f).st_ino, os.stat(f).st_mtime_ns, open(f, "rb").read()) for f in files]
    r = scene.run("/install")
    check(r.returncode == 0 and r.stdout ==
          "\nInstalling Service Kelno.\nKelno service is correctly installed\n",
          "second install output: %r" % r.stdout)
    after = [(os.stat(f).st_ino, os.stat(f).st_mtime_ns, open(f, "rb").read()) for f in files]
    check(before == after, "second install changes no file")

    r = scene.run("-remove")
    check(r.returncode == 0 and r.stdout.startswith("\nRemoving Service Kelno.\n")
          and r.stdout.endswith("Kelno remove service OK\n") and "Stopping" not in r.stdout,
          "remove output: %r" % r.stdout)
    check(os.listdir(scene.svc) == [], "remove deletes the record and the unit")
    r = scene.run("-remove")
    text = "%s (0x%x)" % (os.strerror(2), 2)
    check(r.returncode == 1 and "OpenService failed - %s\n" % text in r.stdout
          and "Kelno remove failed : %s" % text in r.stdout,
          "remove when not installed: %r" % r.stdout)

    # A text the unit cannot carry is refused, and nothing is written.
    odd = Scene(root, 'quote"d')
    r = odd.run("-install")
    check(r.returncode == 1 and "Kelno install failed : %s (0x16)" % os.strerror(22) in r.stdout,
          "application folder with a quote refused: %r" % r.stdout)
    check(not os.path.exists(os.path.join(odd.svc, "Kelno.inf")), "refused install writes no record")


def start_interrogate_stop(root):
    scene = Scene(root, "run")
    r = scene.run("-start")
    check(r.returncode == 1 and "OpenService failed - %s (0x2)" % os.strerror(2) in r.stdout
          and "Kelno service is not correctly started" in r.stdout,
          "start when not installed: %r" % r.stdout)
    scene.run("-install")
    r = scene.run("-start")
    check(r.returncode == 0 and r.stdout ==
          "\nStarting Service Kelno.\nThis may take several seconds. Please wait.\n"
          "Service start pending.\nStartService SUCCESS.\nDorv service correctly started\n",
          "start output: %r" % r.stdout)
    status = scene.status()
    service = status.get("PID", 0)
    check(status.get("STATE") == 4 and status.get("CHECK_POINT") == 0
          and status.get("CONTROLS") == 1, "running status: %r" % status)
    check(alive_program(service, DORVSERV), "the service runs detached")
    check(open("/proc/%d/stat" % service).read().rsplit(")", 1)[1].split()[3] == str(service)
          if service else False, "the service leads a session of its own")
    check(wait_for(lambda: scene.lines("launchwright.runs") != []), "launchwright started")
    runs = scene.lines("launchwright.runs")
    check([line[1:] for line in runs] == [["launchwright"]], "launchwright vector: %r" % runs)
    check(wait_for(lambda: ("information", "1", "Kelno") in scene.events()), "event 1 written")
    check(stat.S_IMODE(os.stat(scene.path("log", "Kelno.events")).st_mode) == 0o600,
          "events file is 0600")
    if desktopuser.usable():
        # The service's start gave the application folder the administering group's layout.
        gid = desktopuser.group_id()
        for sub, mode in (("", 0o750), ("conf", 0o2770), ("log", 0o2770), ("temp", 0o2770),
                          ("security", 0o2770), ("temp/updates", 0o3770)):
            st = os.stat(scene.path(sub) if sub else scene.app)
            check(st.st_uid == 0 and st.st_gid == gid and stat.S_IMODE(st.st_mode) == mode,
                  "the service's start lays out %r: %o" % (sub, st.st_mode))

    r = scene.run("-START")
    check(r.returncode == 0 and "StartService SUCCESS." in r.stdout
          and "Dorv service correctly started" in r.stdout, "second start succeeds: %r" % r.stdout)
    # A start returns only once a process it started has reported its status or has ended (a
    # second service ends at once with event 7): what it did is in place when it returns.
    check(scene.status().get("PID") == service and scene.status().get("STATE") == 4
          and ("error", "7", "") not in scene.events(),
          "second start keeps the one service and starts no other: %r" % scene.events())

    # The pid file's lock lets one service run: a second one ends at once with event 7.
    r = scene.run()
    check(r.returncode == 1 and ("error", "7", "") in scene.events(),
          "second service refused: %r" % scene.events())
    check(scene.status().get("PID") == service, "the first service keeps its status")

    os.kill(service, signal.SIGUSR1)
    check(wait_for(lambda: "SERVICE_CONTROL_INTERROGATE" in Log(scene.app, "dorvserv").text()),
          "interrogation logged")
    status = scene.status()
    check(status.get("STATE") == 4 and status.get("CHECK_POINT") == 0,
          "interrogation answers RUNNING, check point 0: %r" % status)

    first_stub = int(runs[0][0]) if runs else 0
    r = scene.run("-stop")
    check(r.returncode == 0 and r.stdout.startswith("\nStoping Service.\n")
          and "StopService SUCCESS.\n" in r.stdout
          and r.stdout.endswith("Dorv service correctly stopped\n"), "stop output: %r" % r.stdout)
    check(wait_for(lambda: ["launchwright", "stop"] in [l[1:] for l in scene.lines("launchwright.runs")]),
          "launchwright stop started")
    # The one service started both, the stop one last: no other launchwright ran between.
    runs = [line[1:] for line in scene.lines("launchwright.runs")]
    check(runs == [["launchwright"], ["launchwright", "stop"]],
          "second start starts no second launchwright: %r" % runs)
    check(wait_for(lambda: [str(first_stub), "15"] in scene.lines("launchwright.signals")),
          "the first launchwright got signal 15: %r" % scene.lines("launchwright.signals"))
    check(("information", "2", "Kelno") in scene.events(), "event 2 written: %r" % scene.events())
    check(wait_for(lambda: not alive_program(service, DORVSERV)), "the service process ends")
    check(scene.status().get("STATE") == 1, "stopped status")

    r = scene.run("-stop")
    check(r.returncode == 0 and r.stdout == "\nStoping Service.\nDorv service correctly stopped\n",
          "stop when not running: %r" % r.stdout)
    # remove stops a running service first, then deletes the record and the unit.
    scene.run("-start")
    service = scene.status().get("PID", 0)
    r = scene.run("-remove")
    check(r.returncode == 0 and "Stopping Kelno." in r.stdout and "\nKelno stopped.\n" in r.stdout
          and "Kelno removed.\n" in r.stdout and r.stdout.endswith("Kelno remove service OK\n"),
          "remove of a running service: %r" % r.stdout)
    check(wait_for(lambda: not alive_program(service, DORVSERV)), "removed service ends")
    check(os.listdir(scene.svc) == [], "record and unit deleted")
    scene.run("-install")
    # A recorded pid that is no longer a dorvserv is never signalled.
    # Here the pid file's lock is held by this test and the status names another process.
    sleeper = subprocess.Popen(["sleep", "30"])
    holder = open(scene.path("temp", "dorvserv.pid"), "r+")
    try:
        fcntl.lockf(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with open(scene.path("temp", "dorvserv.status"), "w") as f:
            f.write("PID=%d\nSTATE=4\nCONTROLS=1\n" % sleeper.pid)
        r = scene.run("-stop")
        check(r.returncode == 0 and "Stopping" not in r.stdout and sleeper.poll() is None,
              "a foreign pid is not signalled: %r" % r.stdout)
    finally:
        holder.close()
        sleeper.kill()
        sleeper.wait()


def debug_folder(root):
    scene = Scene(root, "debug", launchwright=("bin_debug",))
    # The normal folder holds a launchwright that only marks its use.
    marker = scene.path("temp", "bin-used")
    wrong = scene.path("bin", "launchwright")
    with open(wrong, "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> '%s'\nexit 1\n" % marker)
    os.chmod(wrong, 0o755)
    scene.run("-install")
    r = scene.run("-start", KELNO_DEBUG="1")
    check(r.returncode == 0, "debug start: %r" % r.stdout)
    check(wait_for(lambda: scene.lines("launchwright.runs") != []), "debug launchwright started")
    status = scene.status()
    check(status.get("STATE") == 4, "debug service runs: %r" % status)
    r = scene.run("-stop", KELNO_DEBUG="1")
    check(r.returncode == 0 and "StopService SUCCESS." in r.stdout, "debug stop: %r" % r.stdout)
    check(wait_for(lambda: len(scene.lines("launchwright.signals")) == 1),
          "debug launchwright stopped")
    runs = [line[1:] for line in scene.lines("launchwright.runs")]
    check(runs == [["launchwright"], ["launchwright", "stop"]], "both from bin_debug: %r" % runs)
    check(not os.path.exists(marker), "bin is not used with KELNO_DEBUG")


def no_launchwright(root):
    scene = Scene(root, "nolaunch", launchwright=())
    scene.run("-install")
    r = scene.run("-start")
    check(r.returncode == 0 and "StartService SUCCESS." in r.stdout, "start: %r" % r.stdout)
    check(wait_for(lambda: ("error", "5", "Kelno") in scene.events()), "event 5 written")
    status = scene.status()
    check(status.get("STATE") == 1 and status.get("SERVICE_EXIT_CODE") == 1,
          "a failed start is reported STOPPED with exit code 1: %r" % status)
    service = status.get("PID", 0)
    check(wait_for(lambda: not alive_program(service, DORVSERV)), "the failed service ends")
    check(("information", "2", "Kelno") not in scene.events(), "no stop event")


with tempfile.TemporaryDirectory() as root:
    try:
        command_words(root)
        install_and_remove(root)
        start_interrogate_stop(root)
        debug_folder(root)
        no_launchwright(root)
    finally:
        for s in SCENES:
            s.stop_all()

sys.exit(verdict())
