"""Restore faults that must never destroy an existing file.

Full disk: filewright restores into a 256 KiB tmpfs mounted in a mount namespace that the test
makes (unshare --mount, with --user --map-root-user unless root). A 300 KiB file over an older
local copy fails with ERR_CODE 7, the old copy stays and no temporary file is left; the next
element is restored. Skipped (77 from the whole program) where no namespace can be made.

Killed process: filewright, slowed by KELNO_DOWNLOAD_SPEED, restoring a big file over an older
copy, gets signal 9 mid-file: the old copy is intact."""
import os
import signal
import sys
import time

from kelnotest import check, verdict  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain, make_file, write_list  # noqa: E402

SKIPPED = 77
PAST = 1500000000
# Mounts the tmpfs on the redirect folder, puts the old copy there, runs the command, lists
# the files left ("SIZE PATH" lines), ends with its status.
SCRIPT = ('redir=$1; old=$2; list=$3; shift 3; mount -t tmpfs -o size=256k tmpfs "$redir" '
          '|| exit 90; mkdir -p "$(dirname "$old")" && printf "old copy" > "$old" && '
          'touch -d @1400000000 "$old" || exit 91; '
          '"$@"; rc=$?; find "$redir" -type f -printf "%s %p\\n" > "$list"; exit $rc')


def scene_disk_full(scene, hosts):
    root = scene.root
    src = os.path.join(root, "df-src")
    make_file(os.path.join(src, "big"), os.urandom(300 * 1024), PAST)
    make_file(os.path.join(src, "small"), b"small file", PAST)
    redir = os.path.join(root, "df-redir")
    os.mkdir(redir)
    listing = os.path.join(root, "df-left")
    old = redir + os.path.join(src, "big")
    prefix = ws.UNSHARE + ["sh", "-c", SCRIPT, "sh", redir, old, listing]
    chain = Chain(scene, hosts, prefix=prefix)
    chain.put_block(10, os.path.join(src, "big"), 3)
    chain.put_block(11, os.path.join(src, "small"), 3)
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTTYPE": 1, "REDIR_PATH": redir}
    v = chain.restore([dict(base, CPNTNAME=os.path.join(src, "big"), CONTENT_SNID=10),
                       dict(base, CPNTNAME=os.path.join(src, "small"), CONTENT_SNID=11)])
    outcome = [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] if v[0] == 0 else v
    check(outcome == [("0", "7"), ("1", "0")], "full disk, then the next element: %r" % v)
    chain.end()
    with open(listing) as f:
        left = sorted(line.split(" ", 1) for line in f.read().splitlines())
    check(left == sorted([["8", old], ["10", redir + os.path.join(src, "small")]]),
          "the old copy stays, no partial file: %r" % left)


def scene_killed(scene, hosts):
    root = scene.root
    src = os.path.join(root, "k-src", "big")
    make_file(src, os.urandom(2 * 1024 * 1024), PAST)
    redir = os.path.join(root, "k-redir")
    target = redir + src
    make_file(target, b"the old copy", PAST - 100)
    chain = Chain(scene, hosts, prefs={"KELNO_DOWNLOAD_SPEED": 1000})
    chain.put_block(20, src, 3)
    pid = chain.fw.worker_pid()
    list_file = os.path.join(root, "k-list")
    write_list(list_file, [{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src,
                            "CPNTTYPE": 1, "CONTENT_SNID": 20, "REDIR_PATH": redir}])
    chain.gd.cmd("send", "DORV_RST_EXEC", 1, 1, "L:" + list_file)
    temp = os.path.join(os.path.dirname(target), ".big.kelno-%d" % pid)
    end = time.time() + 30
    while time.time() < end and not (os.path.exists(temp) and os.path.getsize(temp) > 65536):
        time.sleep(0.05)
    check(os.path.exists(temp), "the content goes to a temporary file first")
    os.kill(pid, signal.SIGKILL)
    chain.fw.finish()
    check(open(target, "rb").read() == b"the old copy", "killed mid-file: the old copy intact")


def main():
    scene = ws.Scene()
    try:
        hosts = {"fw": scene.host(101), "sn": scene.host(202), "gd": scene.host(9)}
        hosts["sn"].storage_set(STORAGE, GROUP, 1 << 34, 0, os.path.join(scene.root, "store"))
        scene_killed(scene, hosts)
        reason = ws.mount_namespace_problem()
        if reason:
            print("skipped: full disk: %s" % reason)
            return verdict() or SKIPPED
        scene_disk_full(scene, hosts)
    finally:
        scene.stop()
        scene.tmp.cleanup()
    return verdict()


sys.exit(main())
