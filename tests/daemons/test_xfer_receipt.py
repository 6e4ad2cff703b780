"""Where A's filewright (mode 0, as root) writes what it fetches from B, when a local user (nobody)
owns the folder it writes into and swaps a folder of the way for a link to a folder the system
runs files from (played by root/system).

Checked, as a table: DORV_RCV_FILE with the last or a middle folder of DST_PATH a link, and
DORV_RCV_ALBUM_FILE with the album folder or its sub-folder a link, each fail with code 9 and
write nothing through the link (the file lands nowhere but on B); a moved flat copy does not
follow a link either. The same requests into plain folders receive the file. A file received
into received_files is recorded for the task's group: a peer of that group is sent it again by
A, a peer of another group is told it is missing."""
import os
import pwd

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import (GROUP, Pair, Served, data_of, hosts, md5, outcomes, put,  # noqa: E402
                       refused_v1)

PEER_ID = 309


def element(src, data, pack=None):
    e = {"SRC_PATH": src, "SIZE": len(data), "CHECKSUM": md5(data)}
    if pack:
        e["ALBUMPACK_PATHNAME"] = pack
    return e


def scene_links(pair, root):
    nobody = pwd.getpwnam("nobody")
    os.chmod(root, 0o755)
    system = os.path.join(root, "system")
    os.makedirs(system)
    home = os.path.join(root, "home", "user")
    os.makedirs(home)
    os.chown(home, nobody.pw_uid, nobody.pw_gid)
    data = b"a file a publisher named"
    pack = os.path.join(root, "b-photos", "Pack")
    src = os.path.join(pack, "Sub", "run.sh")
    put(src, data)
    plain = os.path.join(root, "b-files", "run.sh")
    put(plain, data)

    def as_user(path, target):
        """The user puts a link at path (their folder) to target."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(target, path)
        os.lchown(path, nobody.pw_uid, nobody.pw_gid)

    def rcv(i, linked):
        dst = os.path.join(home, "r%d" % i, "in", "here")
        if linked:
            as_user(os.path.join(home, "r%d" % i, linked), system)
        return outcomes(pair.rcv([dict(element(plain, data), DST_PATH=dst)]))

    def album(i, linked, base=None):
        base = base or os.path.join(home, "a%d" % i)
        if linked:
            as_user(os.path.join(base, linked), system)
        os.makedirs(base, exist_ok=True)
        return outcomes(pair.album({"ALBUM_ID": str(70 + i), "ALBUMMGT_ALBUMID": str(70 + i),
                                    "ALBUM_GROUPID": GROUP, "ALBUM_NAME": "Trip",
                                    "ALBUMMGT_PATHNAME": base},
                                   [element(src, data, pack)]))

    cases = [("DORV_RCV_FILE into plain folders", rcv, None, ("1", "0")),
             ("DORV_RCV_FILE, the last folder a link", rcv, "in/here", ("0", "9")),
             ("DORV_RCV_FILE, a middle folder a link", rcv, "in", ("0", "9")),
             ("album into plain folders", album, None, ("1", "0")),
             ("album, the album folder a link", album, "Trip", ("0", "9")),
             ("album, its sub-folder a link", album, "Trip/Pack", ("0", "9"))]
    for i, (what, send, linked, want) in enumerate(cases):
        got = send(i, linked)
        check(got == [want], "%s: %r" % (what, got))
        check(os.listdir(system) == [], "%s: nothing written through the link: %r"
              % (what, os.listdir(system)))
    # A flat copy received before the album had sub-folders is moved, never through a link.
    base = os.path.join(home, "flat")
    put(os.path.join(base, "Trip", "run.sh"), data)
    got = album(len(cases), "Trip/Pack", base)
    check(got == [("0", "9")] and os.listdir(system) == [],
          "a flat copy not moved through a link: %r %r" % (got, os.listdir(system)))
    written = sorted(os.path.relpath(os.path.join(d, n), root)
                     for d, _, files in os.walk(root) for n in files if n.endswith("run.sh"))
    check(all(not w.startswith("system") for w in written), "run.sh never in system: %r" % written)


def scene_recorded(scene, pair, root):
    """A file received into received_files for group 26 is A's to send to a peer of 26 only."""
    data = b"received for the group"
    src = os.path.join(root, "b-files", "kept.jpg")
    put(src, data)
    check(outcomes(pair.rcv([element(src, data)])) == [("1", "0")], "received into received_files")
    peer = scene.host(PEER_ID)
    for gid, sent in [(GROUP, True), (99, False)]:
        s = Served(scene, pair.a, peer, 1, group=gid)
        for asked in (os.path.join(pair.a.app, "received_files", "kept.jpg"), "kept.jpg"):
            rows = s.v1(asked)
            check(data_of(rows) == data if sent else refused_v1(rows),
                  "group %d asks %s: %r" % (gid, asked, rows[:1]))
        s.end()


def main(scene):
    pair = Pair(scene, hosts(scene))
    scene_links(pair, scene.root)
    scene_recorded(scene, pair, scene.root)
    pair.end()


ws.run(main)
