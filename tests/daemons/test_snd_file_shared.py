"""A peer host asks filewright (mode 1) for files with DORV_SND_FILE: it is sent only what this
host shares, the files of received_files received for its group, of the album folders of
album.inf and of the pack folders of the albums it publishes (conf/published.inf), reached
without following a link. Its data key, its certificate, a system file, a file reached through
a link (a folder or the file itself) are all "missing" (4), and version 2 answers the same
status for an existing file it does not share as for a path that exists nowhere. The group
daemon's local task (mode 3) still reads any file. A FIFO in the data key's place does not hold
filewright up."""
import os

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import (GROUP, Served, data_of, md5, put, received_for,  # noqa: E402
                       refused_v1, write_list)

B_ID, PEER_ID, GD_ID = 502, 503, 9


def scene_peer(scene, b, peer):
    app, root = b.app, scene.root
    key = os.path.join(b.sec, "client_key.pem")
    with open(key, "wb") as f:
        f.write(b"K" * 128)
    shared = b"a shared picture"
    put(os.path.join(app, "received_files", "out.jpg"), shared)
    received_for(b, "out.jpg")
    album = os.path.join(root, "albums", "Trip")
    put(os.path.join(album, "Day1", "a.jpg"), shared + b"!")
    write_list(os.path.join(app, "conf", "album.inf"),
               [{"ALBUMMGT_ALBUMID": "7", "ALBUM_GROUPID": GROUP, "ALBUM_ID": "7",
                 "ALBUM_NAME": "Trip", "ALBUMMGT_PATHNAME": os.path.join(root, "albums")}])
    os.symlink(b.sec, os.path.join(app, "received_files", "sec"))
    os.symlink(key, os.path.join(app, "received_files", "key.jpg"))
    os.symlink(b.sec, os.path.join(album, "Day2"))
    put(os.path.join(root, "private", "notes.txt"), b"not shared")
    # Published pack folders: one as recorded, one since replaced by a link to the keys, one
    # recorded through a link (not canonical), one that does not exist.
    pack = os.path.join(root, "pics", "Summer")
    put(os.path.join(pack, "beach", "b.jpg"), b"an original")
    moved = os.path.join(root, "pics", "Moved")
    put(os.path.join(root, "pics", "elsewhere", "m.jpg"), b"moved")
    os.symlink(os.path.join(root, "pics", "elsewhere"), moved)
    os.symlink(b.sec, os.path.join(root, "pics", "Keys"))
    published = os.path.join(app, "conf", "published.inf")
    write_list(published, [{"ALBUM_GROUPID": GROUP, "ALBUM_ID": "12", "PATH": p}
                           for p in (pack, moved, os.path.join(root, "pics", "Keys"),
                                     os.path.join(root, "pics", "Gone"))])

    s = Served(scene, b, peer, 1)
    check(data_of(s.v1(os.path.join(app, "received_files", "out.jpg"))) == shared,
          "a file of received_files is sent")
    check(data_of(s.v1("out.jpg")) == shared, "and by its name under received_files")
    check(data_of(s.v1(os.path.join(album, "Day1", "a.jpg"))) == shared + b"!",
          "a file of an album folder is sent")
    check(data_of(s.v1(os.path.join(pack, "beach", "b.jpg"))) == b"an original",
          "a file of a published pack folder is sent")
    rows = s.v2({"CPNTNAME": os.path.join(pack, "beach", "b.jpg"), "ORIG_SIZE": 11,
                 "ORIG_CHECKSUM": md5(b"an original")})
    check(rows and rows[0]["v"] == [["u4", 28]] and data_of(rows[1:]) == b"an original",
          "v2 sends the published original")
    for what, path in [("a published folder now a link", os.path.join(moved, "m.jpg")),
                       ("a published folder that is a link to the keys",
                        os.path.join(root, "pics", "Keys", "client_key.pem")),
                       ("the published folder's neighbour",
                        os.path.join(root, "pics", "elsewhere", "m.jpg")),
                       ("a climb out of a published folder",
                        os.path.join(pack, "..", "elsewhere", "m.jpg"))]:
        rows = s.v1(path)
        check(refused_v1(rows), "v1 %s refused as missing: %r" % (what, rows[:1]))
    # Without the list nothing of the published albums is shared.
    os.rename(published, published + ".away")
    check(refused_v1(s.v1(os.path.join(pack, "beach", "b.jpg"))),
          "no published list: the original is missing")
    os.rename(published + ".away", published)
    for what, path in [("the data key", key),
                       ("the certificate", os.path.join(b.sec, "client.pem")),
                       ("a system file", "/etc/passwd"),
                       ("a file of no share", os.path.join(root, "private", "notes.txt")),
                       ("a folder link in received_files",
                        os.path.join(app, "received_files", "sec", "client_key.pem")),
                       ("the same by name", "sec/client_key.pem"),
                       ("a file link in received_files", "key.jpg"),
                       ("a folder link in an album folder",
                        os.path.join(album, "Day2", "client_key.pem")),
                       ("a climb out of an album folder",
                        os.path.join(album, "..", "..", "private", "notes.txt"))]:
        rows = s.v1(path)
        check(refused_v1(rows), "v1 %s refused as missing: %r" % (what, rows[:1]))
    # Version 2 with the expected MD5: the same final status whether the path exists or not.
    for what, path in [("the data key", key), ("a system file", "/etc/passwd"),
                       ("nothing at all", os.path.join(root, "none", "none", "x")),
                       ("a relative path", "none/x")]:
        rows = s.v2({"CPNTNAME": path, "ORIG_SIZE": 128, "ORIG_CHECKSUM": md5(b"K" * 128)})
        check(len(rows) == 1 and rows[0]["v"] == [["u4", 4]] and rows[0]["last"] == 1,
              "v2 %s: status 4 alone: %r" % (what, rows[:1]))
    rows = s.v2({"CPNTNAME": os.path.join(album, "Day1", "a.jpg"), "ORIG_SIZE": len(shared) + 1,
                 "ORIG_CHECKSUM": md5(shared + b"!")})
    check(rows and rows[0]["v"] == [["u4", 28]] and data_of(rows[1:]) == shared + b"!",
          "v2 album file sent")
    s.end()
    log = b.log("filewright")
    check(b"K" * 16 not in log.encode() and "Not a shared file" in log, "refusals logged")

    # The group daemon's local task keeps its rights.
    local = Served(scene, b, peer, 3)
    check(data_of(local.v1(os.path.join(root, "private", "notes.txt"))) == b"not shared",
          "mode 3 reads any file")
    local.end()


def scene_key_fifo(scene, host, peer):
    key = os.path.join(host.sec, "client_key.pem")
    if os.path.exists(key):
        os.unlink(key)
    os.mkfifo(key, 0o600)
    put(os.path.join(host.app, "received_files", "f.bin"), b"fifo")
    received_for(host, "f.bin")
    s = Served(scene, host, peer, 1)
    check(data_of(s.v1("f.bin")) == b"fifo", "a FIFO as the data key: filewright serves")
    s.end()
    check("Can't read the key file" in host.log("filewright"), "the key is refused")


def main(scene):
    b = scene.host(B_ID)
    b.conf("client", FILEWRIGHT_LOGLEVEL=3)
    peer = scene.host(PEER_ID)
    scene_peer(scene, b, peer)
    c = scene.host(PEER_ID + 10)
    c.conf("client", FILEWRIGHT_LOGLEVEL=3)
    scene_key_fifo(scene, c, peer)


ws.run(main)
