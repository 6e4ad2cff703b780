"""Restore faults that must never destroy an existing file.

Full disk: filewright restores with the file layer's fault hook set to fail a write under
the redirect folder with ENOSPC (no root, no mount namespace). A 300 KiB file over an older
local copy fails with ERR_CODE 7, the old copy stays and no temporary file is left; the next
element is restored.

Killed process: filewright, slowed by KELNO_DOWNLOAD_SPEED, restoring a big file over an older
copy, gets signal 9 mid-file: the old copy is intact.

Syncs: a file that replaces an existing one is synced before its rename (an fsync that fails
gives ERR_CODE 9 and leaves the old copy); new files are synced with their file system before
the answer (a syncfs that fails reports each of them failed, while the replaced file, synced on
its own, stays restored).

A folder replaced by a link between two elements of one restore (while the first streams,
slowed): nothing is written through the link."""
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


def outcome(v):
    return [(e.get("RESULT"), e.get("ERR_CODE")) for e in v[1]] if v[0] == 0 else v


def temporaries(folder):
    return [n for _, _, names in os.walk(folder) for n in names if ".kelno-" in n]


def scene_syncs(scene, hosts):
    root = scene.root
    src = os.path.join(root, "s-src")
    for name in ("new1", "new2", "old"):
        make_file(os.path.join(src, name), name.encode() * 1000, PAST)
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTTYPE": 1}

    # The replacing file's own fsync fails: the old copy stays; the new file after it is
    # restored (the fault fires once).
    redir = os.path.join(root, "s-redir1")
    make_file(redir + os.path.join(src, "old"), b"old copy", PAST - 100)
    chain = Chain(scene, hosts, env=ws.file_fault("fsync", 1, "EIO", redir))
    chain.put_block(30, os.path.join(src, "old"), 3)
    chain.put_block(31, os.path.join(src, "new1"), 3)
    v = chain.restore([dict(base, CPNTNAME=os.path.join(src, "old"), CONTENT_SNID=30,
                            REDIR_PATH=redir),
                       dict(base, CPNTNAME=os.path.join(src, "new1"), CONTENT_SNID=31,
                            REDIR_PATH=redir)])
    check(outcome(v) == [("0", "9"), ("1", "0")], "the replacing file is synced first: %r" % v)
    check(open(redir + os.path.join(src, "old"), "rb").read() == b"old copy",
          "its failed sync leaves the old copy")
    check(open(redir + os.path.join(src, "new1"), "rb").read() == b"new1" * 1000,
          "the new file is restored")
    check(temporaries(redir) == [], "no temporary file left: %r" % temporaries(redir))
    chain.end()

    # The file system's sync before the answer fails: every new file is reported failed; the
    # file that replaced another was synced on its own and stays restored.
    redir = os.path.join(root, "s-redir2")
    make_file(redir + os.path.join(src, "old"), b"old copy", PAST - 100)
    chain = Chain(scene, hosts, env=ws.file_fault("syncfs", 1, "EIO", redir))
    for snid, name in ((32, "new1"), (33, "old"), (34, "new2")):
        chain.put_block(snid, os.path.join(src, name), 3)
    v = chain.restore([dict(base, CPNTNAME=os.path.join(src, name), CONTENT_SNID=snid,
                            REDIR_PATH=redir)
                       for snid, name in ((32, "new1"), (33, "old"), (34, "new2"))])
    check(outcome(v) == [("0", "9"), ("1", "0"), ("0", "9")],
          "a failed sync of the new files fails them alone: %r" % v)
    check(v[0] != 0 or all("disk" in (e.get("COMMENT") or "") for e in (v[1][0], v[1][2])),
          "the new files' comment tells why: %r" % v)
    chain.end()

    # Without a fault every file is restored and synced; the answer comes after the sync.
    redir = os.path.join(root, "s-redir3")
    chain = Chain(scene, hosts)
    for snid, name in ((35, "new1"), (36, "new2")):
        chain.put_block(snid, os.path.join(src, name), 3)
    v = chain.restore([dict(base, CPNTNAME=os.path.join(src, name), CONTENT_SNID=snid,
                            REDIR_PATH=redir) for snid, name in ((35, "new1"), (36, "new2"))])
    check(outcome(v) == [("1", "0"), ("1", "0")], "new files restored: %r" % v)
    chain.end()


def scene_link_swap(scene, hosts):
    root = scene.root
    src = os.path.join(root, "l-src")
    make_file(os.path.join(src, "sub", "big"), os.urandom(512 * 1024), PAST)
    make_file(os.path.join(src, "sub", "small"), b"small file", PAST)
    redir = os.path.join(root, "l-redir")
    outside = os.path.join(root, "l-outside")
    os.makedirs(outside)
    sub = redir + os.path.join(src, "sub")
    chain = Chain(scene, hosts, prefs={"KELNO_DOWNLOAD_SPEED": 1000})
    limit_set = int(time.time())  # see scene_killed
    chain.put_block(40, os.path.join(src, "sub", "big"), 3)
    chain.put_block(41, os.path.join(src, "sub", "small"), 3)
    pid = chain.fw.worker_pid()
    list_file = os.path.join(root, "l-list")
    base = {"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTTYPE": 1, "REDIR_PATH": redir}
    write_list(list_file, [dict(base, CPNTNAME=os.path.join(src, "sub", "big"), CONTENT_SNID=40),
                           dict(base, CPNTNAME=os.path.join(src, "sub", "small"),
                                CONTENT_SNID=41)])
    check(wait_for(lambda: int(time.time()) > limit_set, 2), "the download limit is in force")
    chain.gd.cmd("send", "DORV_RST_EXEC", 1, 1, "L:" + list_file)
    chain.gd.line()
    temp = os.path.join(sub, ".big.kelno-%d" % pid)
    check(wait_for(lambda: os.path.exists(temp) and os.path.getsize(temp) > 65536, 30),
          "the first element streams into its folder")
    # Its folder is moved away and a link to a folder outside the restore takes its place.
    os.rename(sub, sub + ".moved")
    os.symlink(outside, sub)
    chain.gd.cmd("readall")
    rows = chain.gd.rows()
    v = ws.values(rows[-1]) if rows and isinstance(rows[-1], dict) else [None]
    chain.end()
    check(os.listdir(outside) == [], "nothing written through the link: %r" % os.listdir(outside))
    check(v[0] == 0, "the restore answers: %r" % v)
    # The folder's descriptor is kept from one element to the next: both land in the folder
    # that was opened, wherever it went.
    for e, name in zip(v[1] if v[0] == 0 else [], ("big", "small")):
        check(e.get("RESULT") == "1" and
              os.path.getsize(os.path.join(sub + ".moved", name)) ==
              os.path.getsize(os.path.join(src, "sub", name)),
              "%s restored in the folder that was opened: %r" % (name, e))


def main():
    scene = ws.Scene()
    try:
        hosts = {"fw": scene.host(101), "sn": scene.host(202), "gd": scene.host(9)}
        hosts["sn"].storage_set(STORAGE, GROUP, 1 << 34, 0, os.path.join(scene.root, "store"))
        scene_killed(scene, hosts)
        scene_disk_full(scene, hosts)
        scene_syncs(scene, hosts)
        scene_link_swap(scene, hosts)
    finally:
        scene.stop()
    return verdict()


sys.exit(main())
