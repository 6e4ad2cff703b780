"""The crash table: each program of the road killed with signal 9 at each phase of a task, on
the road of faultroad.py (host 501's tree backed up onto storage 302 of host 502, which serves
one task at a time). The programs: the taskwright and the linkwright of both hosts, filewright
(501), vaultwright (502), bridgewright on a task relayed through host 503, the group server (with
its task drivers). The phases, each found from the programs' own logs or state:
- start: the task handed out, its first connector running, nothing met yet;
- ladder: both connectors climbing their ladder: for a connector killed, their private ports
  announced wrong, so that no attempt meets (its logs tell the attempts began); for another
  program, both ends paired by the rendezvous server (its state), their first attempt at hand;
- block: the big file's block arriving at the storage (the source's worker sending slowly);
- restore: the big file arriving on 501 in a restore (the storage's worker sending slowly);
- answer: the big file's block just renamed into place on the storage, its answer on its way
  back to the group server.
At the point, what would carry the road past it is paused (SIGSTOP: the block's sender, or
the group server's task drivers holding the block's answer), then the program itself; only a
live program of an open task whose point still holds (the block or the restored file partial,
or the block in place with its answer not recorded) is killed. A cell whose point does not
come, or is gone once all is paused (a loaded machine), kills nothing, checks that its task
still ends by itself, says so and runs again (three runs at most).
After each kill: the task ends, done or failed with a reason that names what was killed or
what failed, within a bound; no worker nor connector of it is left; every block file has a
record; then the next backup ends done (the reception folder empty after it) and a restore
gives the tree back (bytes, times, modes), the storage's used space equals its block files
and every block file is recorded stored or gone. A killed taskwright or group server is
started again, as the service starts it. The bounds come from the programs' named waits.

Cells that share no host run side by side: each lane below is a scene of its own (stand-ins,
hosts) run in a process of its own, its cells one after the other. `test_road_crash.py LANE`
runs one lane in this process."""

import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

from faultroad import (A, B, BIG, GONE_BOUND, SLOW, FaultRoad, RoadScene, check,  # noqa
                       group_server, wait_for)
from kelnolog import Log  # noqa: E402
from kelnoproc import signal_all  # noqa: E402
from kelnotest import held_port, verdict, waits  # noqa: E402
from roadscene import R, block_bytes  # noqa: E402

# Cells: (program, phase). A lane is run on one scene; a relayed lane has host 503 relay.
ALL = ("start", "ladder", "block", "restore", "answer")
LANES = {
    "link-a": [("linkwright 501", p) for p in ALL],
    "link-b": [("linkwright 502", p) for p in ALL],
    "task-a": [("taskwright 501", p) for p in ALL],
    "task-b": [("taskwright 502", p) for p in ALL],
    # The workers run from the task's start on.
    "file": [("filewright", p) for p in ("block", "restore", "answer")],
    "vault": [("vaultwright", p) for p in ("block", "restore", "answer")],
    "group": [("group server", p) for p in ALL],
    "relay": [("bridgewright", p) for p in ALL],
}
# Lanes run at once: they mostly wait on their phases and their slow blocks.
SIDE_BY_SIDE = len(LANES)
W = waits()
# The bound of a task's end after its kill: a connector told its peer is gone gives up before
# its next attempt (a long connection wait apart), and the stand-in fails the task moments
# after.
END_BOUND = W["YB_WAIT_CONN_LONG"]
# The bound of a phase's point: the task's connection opened (a bounded open), then the slow
# block on its way (the sender's limit), the servers' answers between.
POINT_BOUND = W["YB_WAIT_OPEN"] + W["YB_WAIT_SERVER"] + BIG * 8 // (SLOW * 1000)


class Cell:
    def __init__(self, road, program, phase):
        self.road, self.sc = road, road.sc
        self.program, self.phase = program, phase
        self.name = "%s at %s" % (program, phase)

    def host_of(self):
        words = self.program.split()
        if len(words) == 2 and words[1].isdigit():
            return int(words[1])
        return {"filewright": A, "vaultwright": B, "bridgewright": R}.get(self.program)

    def pids(self):
        sc = self.sc
        if self.program == "group server":
            return group_server(sc)[1]
        if self.program.startswith("taskwright"):
            p = sc.tws[self.host_of()]
            return [p.pid] if p.poll() is None else []
        return sc.pids(self.host_of(), self.program.split()[0])

    def ends(self):
        """The hosts whose connectors meet in the task."""
        return (A, R) if self.road.relay else (A, B)

    def paired(self, tid):
        """Both ends of the task's first pairing asked for their peer."""
        db = sqlite3.connect("file:%s?mode=ro" % self.sc.db, uri=True, timeout=30)
        try:
            names = {r[0] for r in db.execute("SELECT end_name FROM pair_ends WHERE task = ?",
                                              (int(tid),))}
        finally:
            db.close()
        return {"I", "R1"} <= names if self.road.relay else {"I", "S"} <= names

    def ports(self, wrong):
        """Each host's private port as the rendezvous server announces it: wrong (a port that
        refuses) or its connectors' own."""
        sc = self.sc
        for h in self.road.hosts:
            sc.must("host", "set", h, "PRIVATE_PORT=%d" % (self.nowhere if wrong
                                                          else sc.tw_ports[h] + 1))

    def arm(self):
        """Sets the phase up; the task and what tells that its point has come."""
        road, sc = self.road, self.sc
        if self.phase == "ladder" and self.program.split()[0] in ("linkwright", "bridgewright"):
            self.nowhere = held_port()
            self.ports(True)
            # A relay's ladder toward the server host tells it climbs: its first attempt (the
            # initiator's end gives up after the pairing wait, and the relay's legs are told).
            text = "Attempt 1:" if road.relay else "Same public address"
            hosts = (R,) if road.relay else self.ends()
            logs = [Log(sc.app(h), "bridgewright" if h == R else "linkwright") for h in hosts]
            marks = [log.mark() for log in logs]
            tid = road.backup()
            return tid, lambda: all(text in log.since(m) for log, m in zip(logs, marks))
        if self.phase == "ladder":
            tid = road.backup()
            return tid, lambda: self.paired(tid)
        if self.phase == "start":
            tid = road.backup()
            first = "bridgewright" if road.relay and self.program == "bridgewright" else None
            # A connector killed at the start is the one of its own host: the other host's may
            # run first, and the killed one not yet.
            own = self.host_of() if self.program.startswith("linkwright") else None
            return tid, lambda: (sc.pids(R, first) if first else
                                 sc.pids(own, "linkwright") if own else
                                 any(sc.pids(h, "linkwright") for h in (A, B)))
        if self.phase == "block":
            road.slow(True)
            return road.backup(fresh=True), lambda: any(
                size > 1 << 20 for size in road.incoming().values())
        if self.phase == "answer":
            # The whole block arrived: the worker syncs it, gives it its name and answers.
            road.slow(True)
            stored = block_bytes(road.store)[0]
            return road.backup(fresh=True), lambda: (
                any(size >= BIG for size in road.incoming().values()) or
                block_bytes(road.store)[0] >= stored + BIG)
        # restore: the big file arriving on 501 under its temporary name, not yet whole (a
        # whole content stays under that name until its times and mode are applied: not the
        # point). The storage's sender and 501's receiver are paused as soon as it is seen, so
        # a restore faster than the slow sender still holds its point.
        road.slow(True, host=B)
        self.redir = tempfile.mkdtemp(prefix="crash-restore", dir=sc.root)
        tid = road.restore(self.redir)
        return tid, lambda: any(size < BIG for size in self.partial_sizes())

    def reasons(self):
        """Words of which the failed task's reason or answers must hold one: what was killed
        or what its loss made fail. A program of a host is named by its host (the connector
        or the worker of host N); the storage's end, by the initiator's worker's answer
        (its connection with the storage node); the group server, by its driver's end or a
        task that was never started."""
        return {A: ["host %d" % A], B: ["host %d" % B, "Connection error with the sn"],
                R: ["host %d" % R, "Connection error with the sn"]}.get(
                    self.host_of(), ["driver", "never started it"])

    def revive(self):
        """What the service does after the kill: a taskwright or group server starts again."""
        sc = self.sc
        if self.program.startswith("taskwright"):
            sc.tws[self.host_of()].wait()
            sc.start_tw(self.host_of())
        elif self.program == "group server":
            role = [p for p in sc.procs if "group" in p.args][-1]
            try:
                role.wait(timeout=GONE_BOUND)
            except subprocess.TimeoutExpired:
                check(False, "%s: the group server outlived its kill" % self.name)
                role.kill()
                role.wait()
            sc.ports["group"] = sc.start("group", 901, "--lifetime", 900)

    def held(self):
        """What is paused at the point, so that the road cannot go past it before the kill:
        the sender of the block (the source's filewright, or the storage's vaultwright in a
        restore) in the middle of the block, and its receiver; at the answer, the group
        server's task drivers, so that the block's answer stays on its way. Their pids."""
        sc = self.sc
        # The receiver is paused with the sender: what the sender had already written to its
        # socket would otherwise still reach it and complete the partial block or file.
        if self.phase == "block":
            return sc.pids(A, "filewright") + sc.pids(B, "vaultwright")
        if self.phase == "restore":
            return sc.pids(B, "vaultwright") + sc.pids(A, "filewright")
        if self.phase == "answer":
            return group_server(sc)[2]
        return []

    def still(self, tid):
        """Whether the point still holds, every program paused: the task open and, for the data
        path, the block or the restored file still partial, or the block whole in its place
        with its answer not recorded. Why not, else None."""
        sc, road = self.sc, self.road
        if sc.state(tid) != "open":
            return "the task is %s" % sc.state(tid)
        if self.phase == "block":
            sizes = road.incoming().values()
            if not any(1 << 20 < size < BIG for size in sizes):
                return "no partial block under way: %s" % road.incoming()
        if self.phase == "restore":
            parts = self.partial_sizes()
            if not any(size < BIG for size in parts):
                return "no partial file under way: %s" % parts
        if self.phase == "answer":
            if not road.unanswered(tid):
                return "no block of the task waits for its answer"
        return None

    def partial_sizes(self):
        """The sizes of the big file's temporary copies under the restore's folder."""
        sizes = []
        for d, _, files in os.walk(self.redir):
            for name in files:
                if name.startswith(".big.raw."):
                    try:
                        sizes.append(os.path.getsize(os.path.join(d, name)))
                    except FileNotFoundError:
                        pass
        return sizes

    def hold_answer(self, tid):
        """At the answer: the drivers paused once the block arrives, then the block whole in its
        place (the sender slow, its answer held with the drivers)."""
        road = self.road
        if not road.mid_block(POINT_BOUND):
            return None
        drivers = pause(group_server(self.sc)[2])
        if wait_for(lambda: road.unanswered(tid) and not road.incoming(), POINT_BOUND):
            return drivers
        signal_all(drivers, signal.SIGCONT)
        return None

    def run(self, tries=3):
        road, sc = self.road, self.sc
        if self.phase == "restore" and not road.backed_up:
            road.after("before " + self.name)
        tid, point = self.arm()
        held = []
        if self.phase == "answer":
            held = self.hold_answer(tid)
            came = held is not None
            held = held or []
        else:
            came = wait_for(point, POINT_BOUND)
            if came:
                held = pause(self.held())
        why = None
        if came:
            # The program (and what would carry the road past the point) paused: the kill
            # lands on a live program of a running task at its point, or not at all.
            target = pause(self.pids())
            why = ("%s does not run" % self.program if not target else self.still(tid))
            if why:
                signal_all(target, signal.SIGCONT)
        else:
            why = "the point did not come within %d s" % POINT_BOUND
        if why:
            # Nothing killed: what each end logged, the task must still end by itself, and
            # the cell is run again.
            signal_all(held, signal.SIGCONT)
            print("[%s] not killed (%s): %s" % (self.name, why, sc.show(tid)), flush=True)
            for h in self.ends():
                print("--- %d\n%s" % (h, Log(sc.app(h), "bridgewright" if h == R else
                                              "linkwright").tail(30)), flush=True)
            state = sc.wait_state(tid, END_BOUND)
            check(state in ("done", "failed"), "%s: a task left alone ends: %s"
                  % (self.name, (sc.show(tid),)))
            self.release()
            road.workers_gone(GONE_BOUND)
            if check(tries > 1, "%s: the kill lands at the point in 3 runs" % self.name):
                print("[%s] run again" % self.name, flush=True)
                return self.run(tries - 1)
            return
        for pid in target:
            os.kill(pid, signal.SIGKILL)
        print("[%s] killed %s at the point, the task open" % (self.name, target), flush=True)
        start = time.monotonic()
        signal_all(held, signal.SIGCONT)
        self.revive()
        self.release()
        state = sc.wait_state(tid, END_BOUND)
        ended = time.monotonic()
        kv, answers = sc.show(tid)
        print("[%s] task %s after %.1f s: %s %s" % (self.name, state, time.monotonic() - start,
                                                    kv.get("REASON", ""), answers), flush=True)
        check(state in ("done", "failed"), "%s: the task ends: %s" % (self.name, (kv, answers)))
        if state == "failed":
            said = " ".join([kv.get("REASON", "")] + answers)
            check(any(word in said for word in self.reasons()),
                  "%s: the failed task names what failed (%s): %s"
                  % (self.name, " or ".join(self.reasons()), said))
        road.workers_gone(GONE_BOUND)
        # A worker killed with signal 9 leaves the storage's record short by what it had not
        # saved yet: the next worker to use the storage mends it, so the used space is judged
        # after the next backup and restore (in after). Every block file has its record now
        # (stored, or sent and not answered); after the next backup each is recorded stored
        # or gone (in after).
        road.judge_left(self.name, used=False)
        gone = time.monotonic()
        road.after(self.name)
        print("[%s] ended %.1f s, nothing left %.1f s, next backup and restore %.1f s"
              % (self.name, ended - start, gone - ended, time.monotonic() - gone), flush=True)

    def release(self):
        """The phase's settings undone: the ports announced right, the senders at full
        speed."""
        if getattr(self, "nowhere", None):
            self.ports(False)
        self.road.slow(False)
        self.road.slow(False, host=B)


def pause(pids):
    """Stops the processes (SIGSTOP) and waits until each is stopped; the pids of those that
    live. One still in an uninterruptible wait (a busy disk) when the wait ends stops as it
    leaves it, and counts: a program left out of a kill would outlive it."""
    out = []
    for pid in pids:
        try:
            os.kill(pid, signal.SIGSTOP)
        except ProcessLookupError:
            continue
        wait_for(lambda: proc_state(pid) in ("T", "t", None, "Z", "X"), 10)
        if proc_state(pid) not in (None, "Z", "X"):
            out.append(pid)
    return out


def proc_state(pid):
    """The state letter of a process (R, S, T, Z...), None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            st = f.read()
    except OSError:
        return None
    return st[st.rindex(b")") + 2:st.rindex(b")") + 3].decode()


def run_lane(name):
    relay = name == "relay"
    settings = ({A: ["PUBLIC_IP=127.0.0.2", "NP=1"], B: ["PUBLIC_IP=127.0.0.3", "NP=1"],
                 R: ["PUBLIC_IP=127.0.0.4", "NP=1"]} if relay else None)
    sc = RoadScene()
    try:
        road = FaultRoad(sc, settings=settings, relay=R if relay else None)
        road.start()
        for program, phase in LANES[name]:
            start = time.monotonic()
            Cell(road, program, phase).run()
            print("[%s: %s at %s] %.1f s" % (name, program, phase, time.monotonic() - start),
                  flush=True)
        sc.stop_all()
    finally:
        sc.stop()
    return verdict()


def main():
    if len(sys.argv) > 1:
        return run_lane(sys.argv[1])
    waiting = list(LANES)
    running = {}
    failed = []
    while waiting or running:
        while waiting and len(running) < SIDE_BY_SIDE:
            lane = waiting.pop(0)
            running[lane] = subprocess.Popen([sys.executable, __file__, lane],
                                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                             text=True)
        for lane, p in list(running.items()):
            if p.poll() is None:
                continue
            out = p.stdout.read()
            print("--- lane %s (exit %d)\n%s" % (lane, p.returncode, out), flush=True)
            if p.returncode != 0:
                failed.append(lane)
            del running[lane]
        time.sleep(0.2)
    check(not failed, "every lane holds: %s failed" % failed)
    return verdict()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
