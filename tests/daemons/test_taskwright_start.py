"""taskwright's start-up, group-daemon login and stop against the stand-ins: the command line,
the group daemon's address from the cache or the main daemon (one refresh, two, none after a
refusal), the login and its refusal, the reload after a task-list failure with code 15, and the
stop by signal 15 or SIGINT (children told, one HOST_LOGOUT, exit 0)."""

import os
import signal
import sys
import time

from twscene import (GD, MAIN, TwScene, check, held_port, grpd_cache, verdict,  # noqa: E402
                     wait_for, write_list)

sc = TwScene()
sc.must("host", "add", 501, "NP=264", "LP1=3", "LP2=4")
sc.must("host", "add", 502)
sc.must("host", "add", 503, "STATE=removed")
sc.must("host", "add", 504)
sc.must("group", "add", 7, "NAME=Seven", "MEMBERS=501,502,503,504", "DEFAULT=501")
sc.roles()
for h in (501, 503, 504):
    sc.install(h)
cache7 = os.path.join(sc.app(501), "security", "groupid.7")


def passes(host, count, since):
    """Waits until the host has sent `count` RDVS_TASK_TOEXEC since the mark."""
    return wait_for(lambda: len(sc.sent("RDVS_TASK_TOEXEC", host, since)) >= count, 40)


# ---- the command line ----------------------------------------------------------------------
m = sc.mark()
p = sc.run(501, None, None, "7")
p.wait(timeout=30)
out = sc.output(501)
check("Not enough parameters in the command line got (2) need (3)" in sc.log(501),
      "one argument: the parser's message in the log")
check(out.startswith("usage: taskwright"), "one argument: the usage: %r" % out)
check(p.returncode == 0, "one argument: exit 0 (%s)" % p.returncode)
check(sc.names(since=m) == [], "one argument: nothing sent: %s" % sc.names(since=m))

# ---- no cache: one refresh from the main daemon ---------------------------------------------
os.unlink(cache7)
m = sc.mark()
p = sc.run(501, 7)
check(passes(501, 2, m), "no cache: the loop runs")
names = sc.names(since=m)
first = names[:4]
check(first == ["CORE_GRPDAEMON_GETINFO", "HOST_NOP", "HOST_LOGIN", "STORAGE_LIST"],
      "no cache: nothing sent before the refresh, then HOST_NOP and HOST_LOGIN: %s" % names)
check(sc.sent("HOST_LOGIN", since=m) == [["u4:501", "s:1.2.4"]], "HOST_LOGIN u4:501 s:1.2.4")
cache = open(cache7).read() if os.path.exists(cache7) else ""
check(sorted(cache.split()) == sorted(grpd_cache(sc.ports["group"]).split()),
      "cache written with the three properties: %r" % cache)
peer = sc.sent("RDVS_PEER_REGISTER", 501, m)
check(peer and peer[0][4] == "i2:264" and peer[0][3] == "i4:3",
      "LP1 and NP of the login in RDVS_PEER_REGISTER: %s" % peer)

# A task-list failure with code 15 reloads the address, without a second HOST_LOGIN.
m2 = sc.mark()
old = sc.procs.pop(1)
old.kill()
old.wait()
sc.ports["group"] = sc.start("group", GD)


def reloaded():
    """A TASK_LIST after the address was asked again: one that the old daemon recorded before
    it was killed does not count."""
    names = sc.names(501, m2)
    return ("CORE_GRPDAEMON_GETINFO" in names
            and "TASK_LIST" in names[names.index("CORE_GRPDAEMON_GETINFO"):])


check(wait_for(reloaded, 40), "TASK_LIST reaches the restarted group daemon after a reload: %s"
      % sc.names(501, m2))
names = sc.names(501, m2)
check("CORE_GRPDAEMON_GETINFO" in names and "HOST_LOGIN" not in names,
      "code 15: address reloaded, no second HOST_LOGIN: %s" % names)
check(wait_for(lambda: ("GRPDAEMON_PORT=%d" % sc.ports["group"]) in open(cache7).read()),
      "the cache follows the new address")
check(sc.stop_tw(p) == 0, "stopped with exit 0")
check(len(sc.sent("HOST_LOGOUT", 501, m)) == 1, "one HOST_LOGOUT")

# ---- a dead cached address, the main daemon gives a working one ---------------------------------
with open(cache7, "w") as f:
    f.write(grpd_cache(held_port()))
m = sc.mark()
p = sc.run(501, 7)
check(passes(501, 1, m), "dead cache: the loop runs")
names = sc.names(501, m)
check(names[:3] == ["CORE_GRPDAEMON_GETINFO", "HOST_NOP", "HOST_LOGIN"],
      "dead cache: one refresh: %s" % names)
check(("GRPDAEMON_PORT=%d" % sc.ports["group"]) in open(cache7).read(), "dead cache: cache updated")
sc.stop_tw(p)

# ---- the main daemon also gives a dead address: two refreshes, no cache update ---------------------
dead = held_port()
write_list(os.path.join(sc.app(MAIN), "groups"), {},
           [{"GROUPID": 9, "GRPDAEMON_HOSTID": GD, "GRPDAEMON_HOSTNAME": "127.0.0.1",
             "GRPDAEMON_PORT": dead}])
cache9 = os.path.join(sc.app(501), "security", "groupid.9")
with open(cache9, "w") as f:
    f.write(grpd_cache(held_port()))
before = open(cache9).read()
m = sc.mark()
p = sc.run(501, 9)
check(sc.wait_log(501, "Failed to load grpd info"), "dead everywhere: start-up goes on")
log = sc.log(501)
startup = log[log.rfind("Groupid is 9"):log.rfind("Failed to load grpd info")]
check(startup.count("Retreived new group daemon connection info") == 2,
      "two refreshes: %d" % startup.count("Retreived new group daemon connection info"))
check(len(sc.sent("CORE_GRPDAEMON_GETINFO", since=m)) >= 2, "two main-daemon requests")
check(open(cache9).read() == before, "no cache update")
check(sc.stop_tw(p) == 0, "dead everywhere: stops with exit 0")
check(sc.sent("HOST_LOGOUT", since=m) == [], "never logged in: no HOST_LOGOUT")

# ---- HOST_NOP refused: no refresh -------------------------------------------------------------
sc.must("fail", "HOST_NOP", 5, "HOST=501")
m = sc.mark()
p = sc.run(501, 7)
check(passes(501, 1, m), "HOST_NOP refused: the loop runs")
check(sc.wait_log(501, "Failed to update login information"), "HOST_NOP refused: logged")
check(sc.sent("CORE_GRPDAEMON_GETINFO", since=m) == [], "HOST_NOP refused: no refresh")
sc.stop_tw(p)

# ---- HOST_LOGIN refused with 103: logged at level 0, the host stops asking and waits, asleep, for
# its stop; no logout -------------------------------------------------------------------------------
sc.write(503, "conf/client.conf",
         "TASKWRIGHT_CHECK_FREQUENCY 1\nTASKWRIGHT_TASKLIST_FREQUENCY 1\nTASKWRIGHT_LOGLEVEL 1\n")
m = sc.mark()
p = sc.run(503, 7)
check(sc.wait_log(503, "Host removed: pause"), "HOST_LOGIN 103: logged at log level 1")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


# Three passes' worth of its one-second cycle: a loop that went on (or spun) would ask again and
# burn its processor meanwhile.
ticks = cpu_ticks(p.pid)
logins = len(sc.sent("HOST_LOGIN", 503, m))
time.sleep(3)
check(len(sc.sent("HOST_LOGIN", 503, m)) == logins and sc.sent("TASK_LIST", 503, m) == [],
      "HOST_LOGIN 103: the group daemon is not asked again: %s" % sc.sent("TASK_LIST", 503, m))
spent = cpu_ticks(p.pid) - ticks
check(spent < 30, "HOST_LOGIN 103: the wait sleeps (%d ticks of processor in 3 s)" % spent)
check(sc.stop_tw(p) == 0, "HOST_LOGIN 103: the stop request ends it, exit 0")
check(sc.sent("HOST_LOGOUT", 503, m) == [], "no HOST_LOGOUT without a login")

# ---- the stop: signal 15 during the sleep, SIGINT ------------------------------------------------
for sig, name in ((signal.SIGTERM, "signal 15"), (signal.SIGINT, "SIGINT")):
    sc.must("task", "local", 7, 504, 101, "serv_scan")
    m = sc.mark()
    before = len(sc.runs(504, "linkwright"))
    p = sc.run(504, 7)
    check(wait_for(lambda: len(sc.runs(504, "linkwright")) > before, 40), name + ": a child runs")
    sleeps = sc.log_count(504, "sleeping for")
    check(sc.wait_log(504, "sleeping for", sleeps + 1), name + ": the loop sleeps")
    kids = [r[0] for r in sc.runs(504, "linkwright")[before:]]
    p.send_signal(sig)
    rc = sc.stop_tw(p)
    check(rc == 0, "%s: exit 0 (%s)" % (name, rc))
    check("Was sleeping" in sc.log(504), name + ": Was sleeping")
    check(wait_for(lambda: set(kids) <= {r[0] for r in sc.signals(504, "linkwright")}),
          "%s: every child got signal 15: %s / %s" % (name, kids, sc.signals(504, "linkwright")))
    check(len(sc.sent("HOST_LOGOUT", 504, m)) == 1, name + ": one HOST_LOGOUT")
    os.unlink(os.path.join(sc.app(504), "log", "taskwright.lg1"))

# ---- no pause: a hundred passes leak no descriptor -------------------------------------------------
sc.install(501, {"TASKWRIGHT_CHECK_FREQUENCY": "0"})


def fds(pid):
    """The fewest descriptors seen over a second (a pass holds a session for a moment)."""
    counts = []
    for _ in range(30):
        try:
            counts.append(len(os.listdir("/proc/%d/fd" % pid)))
        except FileNotFoundError:
            return -1
        time.sleep(0.03)
    return min(counts)


m = sc.mark()
p = sc.run(501, 7)
check(passes(501, 20, m), "no pause: twenty passes")
early = fds(p.pid)
n = len(sc.sent("RDVS_TASK_TOEXEC", 501, m))
check(passes(501, n + 100, m), "a hundred passes more")
late = fds(p.pid)
check(early > 0 and late == early, "descriptors stable over 100 passes: %d then %d" % (early, late))
check(sc.stop_tw(p) == 0, "no pause: stops with exit 0")

sys.exit(verdict())
