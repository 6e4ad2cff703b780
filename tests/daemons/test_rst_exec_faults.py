"""Restore faults that must never destroy an existing file.

Full disk: filewright restores with the file layer's fault hook set to fail a write under
the redirect folder with ENOSPC (no root, no mount namespace). A 300 KiB file over an older
local copy fails with ERR_CODE 7, the old copy stays and no temporary file is left; the next
element is restored.

Killed process: filewright, slowed by KELNO_DOWNLOAD_SPEED, restoring a big file over an older
copy, gets signal 9 mid-file: the old copy is intact."""
import os
import signal
import sys
import time

from kelnotest import check, verdict, wait_for  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain, make_file, write_list  # noqa: E402

PAST = 1500000000


def scene_disk_full(scene, hosts):
    root = scene.root
    src = os.path.join(root, "df-src")
    make_file(os.path.join(src, "big"), os.urandom(300 * 1024), PAST)
    make_file(os.path.join(src, "small"), b"small file", PAST)
    redir = os.path.join(root, "df-redir")
    old = redir + os.path.join(src, "big")
    make_file(old, b"old copy", 1400000000)
    chain = Chain(scene, hosts, env=ws.file_fault("write", 2, "ENOSPC", redir))
    chain.put_block(10, os.path.join(src, "big"), 3)
    chain.put_block(11, os.path.join(src, "small"), 3)
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTTYPE": 1, "REDIR_PATH": redir}
    v = chain.restore([dict(base, CPNTNAME=os.path.join(src, "big"), CONTENT_SNID=10),
                       dict(base, CPNTNAME=os.path.join(src, "small"), CONTENT_SNID=11)])
    outcome = [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] if v[0] == 0 else v
    check(outcome == [("0", "7"), ("1", "0")], "full disk, then the next element: %r" % v)
    chain.end()
    left = sorted([str(os.path.getsize(os.path.join(d, n))), os.path.join(d, n)]
                  for d, _, names in os.walk(redir) for n in names)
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
    # The download limit counts whole seconds from the moment filewright set it, before it
    # acknowledged its service: in that first second it lets everything through, and the whole
    # file would arrive at once. The restore starts once the next second has begun.
    limit_set = int(time.time())
    chain.put_block(20, src, 3)
    pid = chain.fw.worker_pid()
    list_file = os.path.join(root, "k-list")
    write_list(list_file, [{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src,
                            "CPNTTYPE": 1, "CONTENT_SNID": 20, "REDIR_PATH": redir}])
    check(wait_for(lambda: int(time.time()) > limit_set, 2), "the download limit is in force")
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
        scene_disk_full(scene, hosts)
    finally:
        scene.stop()
        scene.tmp.cleanup()
    return verdict()


sys.exit(main())
