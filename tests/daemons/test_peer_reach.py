"""What a peer of a task of group 26 reaches through filewright's DORV_SND_FILE (mode 1), and what
a local user who owns a shared folder can turn against it.

- groups: only the albums received and published in group 26 and the files of received_files
  received for 26 are sent; another group's albums, a record without a group and a file
  received for another group are "missing" (4), by path and by name. A worker of group 99 is
  sent the group 99 files and none of group 26.
- links: a receipt folder owned by a local user (nobody) whose album folder becomes a link to
  security/, or an album path through a link, sends nothing by version 1 or 2; a thread of that
  user swapping a published folder with a link to security/ (RENAME_EXCHANGE) in a loop never
  gets a byte of the data key in hundreds of requests.
- secrets: a published record of the application folder or of "/", and a hard link to the data
  key or a settings file inside a published folder, send nothing; the other files still go.
- probe: version 2 with an album id answers an existing unshared path exactly as a missing one
  (the album's file is sent for both), so nothing tells which paths exist."""
import ctypes
import os
import pwd
import time

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import GROUP, Served, data_of, md5, put, received_for, refused_v1, write_list  # noqa: E402

B_ID, PEER_ID = 602, 603
OTHER = 99
KEY = b"K" * 128


def refused_v2(rows):
    return len(rows) == 1 and rows[0]["v"] == [["u4", 4]] and rows[0]["last"] == 1


def v2_of(s, path, data):
    return s.v2({"CPNTNAME": path, "ORIG_SIZE": len(data), "ORIG_CHECKSUM": md5(data)})


def sent(rows, data):
    return bool(rows) and rows[0]["v"] == [["u4", 28]] and data_of(rows[1:]) == data


def album(gid, aid, name, base):
    rec = {"ALBUMMGT_ALBUMID": str(aid), "ALBUM_ID": str(aid), "ALBUM_NAME": name,
           "ALBUMMGT_PATHNAME": base}
    if gid is not None:
        rec["ALBUM_GROUPID"] = str(gid)
    return rec


def key_of(b):
    key = os.path.join(b.sec, "client_key.pem")
    with open(key, "wb") as f:
        f.write(KEY)
    return key


def scene_groups(scene, b, peer):
    root, app = os.path.join(scene.root, "groups"), b.app
    files = {}  # what -> (path, content, group that may be sent it)
    for what, gid, name in [("album of 26", GROUP, "Mine"), ("album of 99", OTHER, "Theirs"),
                            ("album without a group", None, "Old")]:
        path = os.path.join(root, "albums", name, "a.jpg")
        put(path, name.encode() * 5)
        files[what] = (path, name.encode() * 5, gid)
    write_list(os.path.join(app, "conf", "album.inf"),
               [album(GROUP, 7, "Mine", os.path.join(root, "albums")),
                album(OTHER, 8, "Theirs", os.path.join(root, "albums")),
                album(None, 9, "Old", os.path.join(root, "albums"))])
    records = []
    for what, gid, name in [("published in 26", GROUP, "p26"), ("published in 99", OTHER, "p99")]:
        folder = os.path.join(root, "pics", name)
        put(os.path.join(folder, "o.jpg"), name.encode() * 3)
        files[what] = (os.path.join(folder, "o.jpg"), name.encode() * 3, gid)
        records.append({"ALBUM_GROUPID": gid, "ALBUM_ID": 12, "PATH": folder})
    write_list(os.path.join(app, "conf", "published.inf"), records)
    rf = os.path.join(app, "received_files")
    for what, gid, name in [("received for 26", GROUP, "r26.bin"),
                            ("received for 99", OTHER, "r99.bin"),
                            ("received with no record", None, "none.bin")]:
        put(os.path.join(rf, name), name.encode())
        if gid is not None:
            received_for(b, name, gid)
        files[what] = (os.path.join(rf, name), name.encode(), gid)

    for gid in (GROUP, OTHER):
        s = Served(scene, b, peer, 1, group=gid)
        for what, (path, data, owner) in files.items():
            by_name = [os.path.basename(path)] if path.startswith(rf) else []
            for asked in [path] + by_name:
                rows = s.v1(asked)
                if owner == gid:
                    check(data_of(rows) == data, "group %d: %s sent (%s)" % (gid, what, asked))
                else:
                    check(refused_v1(rows), "group %d: %s missing (%s): %r"
                          % (gid, what, asked, rows[:1]))
            rows = v2_of(s, path, data)
            check(sent(rows, data) if owner == gid else refused_v2(rows),
                  "group %d: v2 %s: %r" % (gid, what, rows[:1]))
        s.end()


def scene_links(scene, b, peer):
    """A local user owns the receipt folder of an album of the group and a published folder's
    parent; every link they put in place is refused."""
    root = os.path.join(scene.root, "links")
    nobody = pwd.getpwnam("nobody")
    os.chmod(scene.root, 0o755)  # the user reaches their own folders
    key = key_of(b)
    receipt = os.path.join(root, "home", "user", "Received")
    os.makedirs(os.path.join(receipt, "Trip"))
    put(os.path.join(receipt, "Trip", "client_key.pem"), b"an album file")
    put(os.path.join(receipt, "Kept", "k.jpg"), b"kept")
    os.makedirs(os.path.join(root, "home", "bend"))
    os.symlink(os.path.join(root, "home", "user"), os.path.join(root, "home", "bend", "user"))
    pics = os.path.join(root, "pics")
    pack = os.path.join(pics, "Pack")
    put(os.path.join(pack, "client_key.pem"), b"a published file of the same name")
    for d in (receipt, pics):
        os.chown(d, nobody.pw_uid, nobody.pw_gid)
    write_list(os.path.join(b.app, "conf", "album.inf"),
               [album(GROUP, 7, "Trip", receipt),
                album(GROUP, 8, "Kept", os.path.join(root, "home", "bend", "user", "Received"))])
    write_list(os.path.join(b.app, "conf", "published.inf"),
               [{"ALBUM_GROUPID": GROUP, "ALBUM_ID": 12, "PATH": pack}])

    s = Served(scene, b, peer, 1)
    check(data_of(s.v1(os.path.join(receipt, "Trip", "client_key.pem"))) == b"an album file",
          "the album file is sent while its folder is a folder")
    # The user swaps the album folder for a link to the host's keys.
    os.rename(os.path.join(receipt, "Trip"), os.path.join(receipt, "Trip.away"))
    os.symlink(b.sec, os.path.join(receipt, "Trip"))
    cases = [("v1 through the album folder now a link",
              lambda: s.v1(os.path.join(receipt, "Trip", "client_key.pem")), refused_v1),
             ("v2 by album id through it",
              lambda: s.v2({"CPNTNAME": "/elsewhere/client_key.pem", "ORIG_SIZE": 128,
                            "ORIG_CHECKSUM": md5(KEY), "ALBUMID": "7"}), refused_v2),
             ("v2 without a checksum through it",
              lambda: s.v2({"CPNTNAME": "/elsewhere/client_key.pem", "ORIG_SIZE": 128,
                            "ALBUMID": "7"}), refused_v2),
             ("an album recorded through a link above its folder",
              lambda: s.v1(os.path.join(root, "home", "bend", "user", "Received", "Kept",
                                        "k.jpg")), refused_v1)]
    for what, ask, refused in cases:
        rows = ask()
        check(refused(rows), "%s: %r" % (what, rows[:1]))
        check(KEY not in (data_of(rows) or b""), "%s: no key byte" % what)

    # The user's own process swaps the published folder with a link to the keys, as fast as it
    # can, while the peer asks for the file (bounded: 400 requests or 20 s).
    os.symlink(b.sec, os.path.join(pics, "Swap"))
    os.lchown(os.path.join(pics, "Swap"), nobody.pw_uid, nobody.pw_gid)
    os.chown(pack, nobody.pw_uid, nobody.pw_gid)
    child = os.fork()
    if child == 0:
        try:
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)
            libc = ctypes.CDLL(None, use_errno=True)
            end = time.time() + 25
            while time.time() < end:
                libc.renameat2(-100, pack.encode(), -100, os.path.join(pics, "Swap").encode(), 2)
        finally:
            os._exit(0)
    got = {"file": 0, "key": 0, "missing": 0, "other": 0}
    try:
        end = time.time() + 20
        for _ in range(400):
            if time.time() > end:
                break
            rows = s.v1(os.path.join(pack, "client_key.pem"))
            data = data_of(rows)
            key = "key" if data == KEY else "file" if data is not None else \
                "missing" if refused_v1(rows) else "other"
            got[key] += 1
    finally:
        os.kill(child, 9)
        os.waitpid(child, 0)
    check(got["key"] == 0 and got["other"] == 0 and got["file"] > 0 and got["missing"] > 0,
          "published folder swapped with a link in a loop: %r" % got)
    s.end()


def scene_secrets(scene, b, peer):
    root = os.path.join(scene.root, "secrets")
    key = key_of(b)
    pack = os.path.join(root, "pics", "Pack")
    put(os.path.join(pack, "fine.jpg"), b"fine")
    os.link(key, os.path.join(pack, "key.jpg"))
    os.link(os.path.join(b.app, "conf", "client.conf"), os.path.join(pack, "conf.jpg"))
    write_list(os.path.join(b.app, "conf", "album.inf"), [])
    write_list(os.path.join(b.app, "conf", "published.inf"),
               [{"ALBUM_GROUPID": GROUP, "ALBUM_ID": 12, "PATH": p}
                for p in (pack, os.path.realpath(b.app), "/")])
    s = Served(scene, b, peer, 1)
    check(data_of(s.v1(os.path.join(pack, "fine.jpg"))) == b"fine", "a published file is sent")
    for what, path in [("a hard link to the data key", os.path.join(pack, "key.jpg")),
                       ("a hard link to a settings file", os.path.join(pack, "conf.jpg")),
                       ("the data key in the published application folder", key),
                       ("the shadow file under a published /", "/etc/shadow"),
                       ("the data key under a published /", os.path.realpath(key))]:
        rows = s.v1(path)
        check(refused_v1(rows), "%s: %r" % (what, rows[:1]))
    s.end()
    check("never sent" in b.log("filewright"), "a secret's refusal is logged")


def scene_probe(scene, b, peer):
    """Version 2 with an album id: a path that exists but is not shared and a path that exists
    nowhere get the same answer, the album's file."""
    root = os.path.join(scene.root, "probe")
    pic = b"the album's picture"
    put(os.path.join(root, "albums", "Trip", "Day1", "photo.jpg"), pic)
    write_list(os.path.join(b.app, "conf", "album.inf"),
               [album(GROUP, 7, "Trip", os.path.join(root, "albums"))])
    write_list(os.path.join(b.app, "conf", "published.inf"), [])
    secret = os.path.join(root, "private", "Day1", "photo.jpg")
    put(secret, b"a private file of the same name")
    s = Served(scene, b, peer, 1)
    answers = []
    for what, path in [("an existing unshared path", secret),
                       ("a missing path", os.path.join(root, "none", "Day1", "photo.jpg"))]:
        rows = s.v2({"CPNTNAME": path, "ORIG_SIZE": len(pic), "ORIG_CHECKSUM": md5(pic),
                     "ALBUMID": "7", "ROOT_PATH": os.path.dirname(path)})
        check(sent(rows, pic), "%s: the album's file is sent: %r" % (what, rows[:1]))
        answers.append([r["v"] for r in rows])
    check(answers[0] == answers[1], "both answers alike")
    s.end()


def main(scene):
    peer = scene.host(PEER_ID)
    for i, run in enumerate((scene_groups, scene_links, scene_secrets, scene_probe)):
        b = scene.host(B_ID + 10 * i)
        b.conf("client", FILEWRIGHT_LOGLEVEL=3)
        run(scene, b, peer)


ws.run(main)
