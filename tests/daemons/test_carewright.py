"""carewright through the connector's hand-over (serv_mt, local mode), the group daemon played by
trans-session: storage folders created and recorded, a storage emptied (the host's own record
decides which folder), the log files removed, the group list replaced only when it changed, the
refusals, signal 15 while it waits (the next transaction is still served, then it exits), and
an album record stored in the album list."""

import os
import signal
import sys

from workerscene import Scene, Session, Worker, values  # noqa: E402
from kelnotest import check, verdict, wait_for  # noqa: E402
from twscene import list_bytes  # noqa: E402

G = 26
scene = Scene()
node = scene.host(20)
client = scene.host(10)
node.conf("carewright", CAREWRIGHT_LOGLEVEL=5)


def item_file(name, **props):
    """A record-list file holding one storage item (the fields a storage record needs)."""
    item = dict(GROUPID=G, TOTALSPACE=1 << 30, USEDSPACE=0, AVAILABLE=1, FULL=0, STATUS=1)
    item.update(props)
    path = os.path.join(scene.root, name + ".lst")
    with open(path, "wb") as f:
        f.write(list_bytes({}, [item]))
    return "E:" + path


def touch(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").close()


def files_below(d):
    return sorted(os.path.relpath(os.path.join(r, f), d) for r, _, fs in os.walk(d) for f in fs)


def dirs_below(d):
    return sorted(os.path.relpath(os.path.join(r, x), d) for r, ds, _ in os.walk(d) for x in ds)


try:
    share = os.path.join(scene.root, "share")
    other = os.path.join(scene.root, "other")
    os.makedirs(share)
    marker = os.path.join(node.app, "temp", "storage.%d" % G)
    w = Worker(scene, node, "carewright", G, 3)
    s = Session(scene, client, w, "serv_mt")
    check(s.ready, "carewright acknowledged its service")

    ok_create = [[0, "Got correctly created storage path"]]
    failed_create = "You DON'T have correctly created storage path"
    failed_remove = "You DON'T have correctly remove storage"
    cases = [
        ("create in a folder", s.call("DORV_STORAGEPATH_CREATE", item_file("a", STORAGEID=300,
                                                                            PATH=share)),
         ok_create),
        ("create, empty path", s.call("DORV_STORAGEPATH_CREATE", item_file("b", STORAGEID=301,
                                                                            PATH="")), ok_create),
        ("create, relative path", s.call("DORV_STORAGEPATH_CREATE",
                                         item_file("c", STORAGEID=302, PATH="share")),
         [[5, 36, failed_create]]),
        ("create, path with ..", s.call("DORV_STORAGEPATH_CREATE",
                                        item_file("d", STORAGEID=302, PATH=share + "/../x")),
         [[5, 36, failed_create]]),
        ("create, no STORAGEID", s.call("DORV_STORAGEPATH_CREATE", item_file("e", PATH=share)),
         [[5, 36, failed_create]]),
        ("create, not an element", s.call("DORV_STORAGEPATH_CREATE", "u4:1"),
         [[2, "Bad type of arguments"]]),
        ("remove, two values", s.call("DORV_REMOVE_STORAGE", "u4:1", "u4:2"),
         [[1, "Bad number of arguments"]]),
        ("remove, no STORAGEID", s.call("DORV_REMOVE_STORAGE", item_file("f", PATH=share)),
         [[5, 3, failed_remove]]),
        # No local record of 303: the request's path counts; its block folder is missing.
        ("remove a missing store", s.call("DORV_REMOVE_STORAGE",
                                          item_file("g", STORAGEID=303, PATH=other, STATUS=3)),
         [[5, 33, failed_remove]]),
        ("remove log, a value", s.call("DORV_REMOVE_LOG", "u4:1"), [[1, "Bad number of arguments"]]),
        ("reload group, not a list", s.call("DORV_RELOAD_GROUP", "u4:1"),
         [[2, "Bad type of arguments"]]),
    ]
    for name, got, want in cases:
        got = [values(r) if isinstance(r, dict) else r for r in got]
        check(got == want, "%s: %s" % (name, got))
    rec = node.storage(300)
    check(os.path.isdir(os.path.join(share, "backup", "1a", "12c")) and rec["STATUS"] == "2" and
          rec["PATH"] == share and os.path.exists(marker), "storage 300 created: %s" % rec)
    default = os.path.join(node.app, "storage")
    check(os.path.isdir(os.path.join(default, "backup", "1a", "12d")) and
          node.storage(301)["PATH"] == default and oct(os.stat(default).st_mode & 0o777) == "0o700",
          "storage 301 in the default path: %s" % node.storage(301))
    check(node.probe("storage-get", 302, check=False).returncode == 1, "302 never stored")
    check(node.storage(303)["STATUS"] == "3", "the missing store's item is stored as sent")

    # Removal of a full store, the request naming another folder: the host's own record (share)
    # is the one emptied; the folders stay.
    for base in (share, other):
        for snid in ("00/00/00/00/01", "00/00/00/01/02"):
            touch(os.path.join(base, "backup", "1a", "12c", snid))
    dirs = dirs_below(share)
    got = [values(r) for r in s.call("DORV_REMOVE_STORAGE", item_file("h", STORAGEID=300,
                                                                       PATH=other, STATUS=3))]
    check(got == [[0, "You have successfully remode the storage"]], "remove: %s" % got)
    check(files_below(share) == [] and dirs_below(share) == dirs and len(files_below(other)) == 2,
          "the local store emptied, its folders kept, the other folder untouched")
    check(node.storage(300)["PATH"] == other and node.storage(300)["STATUS"] == "3",
          "the item stored as sent")

    # Log files: every file directly in log goes, the worker's own included; subfolders stay.
    logdir = os.path.join(node.app, "log")
    for n in ("a.lg1", "b.lg1", "c.txt"):
        touch(os.path.join(logdir, n))
    touch(os.path.join(logdir, "sub", "kept.lg1"))
    count = len([n for n in os.listdir(logdir) if os.path.isfile(os.path.join(logdir, n))])
    got = [values(r) for r in s.call("DORV_REMOVE_LOG")]
    check(got == [[0, "Got correctly remove %d log file" % count]] and count >= 4,
          "remove log: %s (%d files)" % (got, count))
    check(not any(os.path.exists(os.path.join(logdir, n)) for n in ("a.lg1", "b.lg1", "c.txt")) and
          os.path.exists(os.path.join(logdir, "sub", "kept.lg1")), "files gone, subfolder kept")

    # The group list: written when it changed, left alone when only the order differs.
    groupfile = os.path.join(node.app, "security", "groupid")
    g26 = "GROUPID=26,GROUP_NAME=g26,DEFAULT=1"
    g27 = "GROUPID=27,GROUP_NAME=g27"
    got = [values(r) for r in s.call("DORV_RELOAD_GROUP", "l:;%s;%s" % (g26, g27))]
    check(got == [[0, "Got correctly updated group list"]] and b"g27" in open(groupfile, "rb").read(),
          "group list written: %s" % got)
    before = os.stat(groupfile)
    got = [values(r) for r in s.call("DORV_RELOAD_GROUP", "l:;%s;%s" % (g27, g26))]
    after = os.stat(groupfile)
    check(got == [[0, "Got correctly updated group list"]] and
          (before.st_ino, before.st_mtime_ns) == (after.st_ino, after.st_mtime_ns) and
          "Nothing has changed in group list" in node.log("carewright"),
          "the same groups in another order: nothing written")
    got = [values(r) for r in s.call("DORV_RELOAD_GROUP",
                                     "l:;%s;GROUPID=27,GROUP_NAME=g27,DEFAULT=1" % g26)]
    check(got == [[0, "Got correctly updated group list"]] and os.stat(groupfile).st_ino !=
          after.st_ino, "a default that moved: written")

    # Signal 15 while the worker waits: the next transaction is served, then it exits.
    os.kill(w.worker_pid(), signal.SIGTERM)
    check(wait_for(lambda: "loop_handler" in node.log("carewright"), 20), "signal 15 received")
    got = [values(r) for r in s.call("DORV_REMOVE_LOG")]
    check(got and got[0][0] == 0, "the next transaction is served: %s" % got)
    # The loop ends with the session still open; the worker then closes it and exits.
    check(wait_for(lambda: "Normal end of service trans" in node.log("carewright"), 20),
          "the serving loop ended after that transaction")
    s.close()
    check(w.finish() == 0, "carewright exits with status 0")

    # Album updates in a worker of group 27: album.inf holds album 12 for groups 26 and 27; the
    # group-27 record is replaced by the one received, appended at the end; 26's stays.
    albums = os.path.join(node.app, "conf", "album.inf")
    with open(albums, "wb") as f:
        f.write(list_bytes({}, [
            {"ALBUMMGT_ALBUMID": 12, "ALBUM_GROUPID": 27, "ALBUM_ID": 12, "ALBUM_NAME": "old27"},
            {"ALBUMMGT_ALBUMID": 12, "ALBUM_GROUPID": 26, "ALBUM_ID": 12, "ALBUM_NAME": "kept26"},
            {"ALBUMMGT_ALBUMID": 13, "ALBUM_GROUPID": 27, "ALBUM_ID": 13, "ALBUM_NAME": "other"}]))
    w = Worker(scene, node, "carewright", 27, 3)
    s = Session(scene, client, w, "serv_mt")
    record = os.path.join(scene.root, "album.lst")
    with open(record, "wb") as f:
        f.write(list_bytes({}, [{"ALBUMMGT_ALBUMID": 12, "ALBUM_GROUPID": 27, "ALBUM_ID": 12,
                                 "ALBUM_NAME": "new27"}]))
    got = [values(r) for r in s.call("DORV_ALBUM_UPDATE", "E:" + record)]
    check(got == [[0, "Got correctly update album info"]], "album update: %s" % got)
    names = [line.split("=", 1)[1] for line in
             node.probe("album-lookup", 12, 27).stdout.splitlines() +
             node.probe("album-lookup", 12, 26).stdout.splitlines() if line.startswith("ALBUM_NAME=")]
    data = open(albums, "rb").read()
    check(names == ["new27", "kept26"] and b"old27" not in data and
          data.index(b"kept26") < data.index(b"other") < data.index(b"new27"),
          "the group-27 record replaced at the end: %s" % names)
    got = [values(r) for r in s.call("DORV_ALBUM_UPDATE", "l:")]
    check(got == [[2, "Bad type of arguments"]], "album update of a list: %s" % got)
    # A record without ALBUM_ID: the session ends without an answer, nothing written.
    with open(record, "wb") as f:
        f.write(list_bytes({}, [{"ALBUMMGT_ALBUMID": 12, "ALBUM_NAME": "none"}]))
    check(s.call("DORV_ALBUM_UPDATE", "E:" + record) == ["error read failed"] and
          open(albums, "rb").read() == data, "no ALBUM_ID: no answer, album.inf unchanged")
    s.close()
    check(w.finish() == 0, "that worker ended with status 0")
finally:
    scene.stop()

sys.exit(verdict())
