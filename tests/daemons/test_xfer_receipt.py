"""Where A's filewright (mode 0, as root) writes what it fetches from B, when a local user (nobody)
owns the folder it writes into and swaps a folder of the way for a link to a folder the system
runs files from (played by root/system).

Checked, as a table: DORV_RCV_FILE with the last or a middle folder of DST_PATH a link, and
DORV_RCV_ALBUM_FILE with the album folder or its sub-folder a link, each fail with code 9 and
write nothing through the link (the file lands nowhere but on B); a moved flat copy does not
follow a link either. The same requests into plain folders receive the file, and what A makes
in the user's folder is the user's (the folders made on the way 0700, the file 0600, an album's
folder and sub-folders). A file received into received_files is recorded for the task's group: a
peer of that group is sent it again by A, a peer of another group is told it is missing.

Two groups on A: a name received for group 26 is not replaced by a receipt for group 99 (code 9,
the file and its record kept), a partial file of group 26 is neither offered to group 99's sender
nor touched, and albums of one name in both groups get a folder each, whose files only a peer of
the album's own group is sent."""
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

    # What the root worker makes in the user's folder is the user's, as the folder it is made in.
    user = (nobody.pw_uid, nobody.pw_gid)
    got = outcomes(pair.rcv([dict(element(plain, data), DST_PATH=os.path.join(home, "mine", "in"))]))
    check(got == [("1", "0")], "received into the user's folder: %r" % got)
    got = album(len(cases) + 1, None, home)
    check(got == [("1", "0")], "album received into the user's folder: %r" % got)
    made = [(os.path.join(home, "mine"), 0o700), (os.path.join(home, "mine", "in"), 0o700),
            (os.path.join(home, "mine", "in", "run.sh"), 0o600), (os.path.join(home, "Trip"), 0o700),
            (os.path.join(home, "Trip", "Pack"), 0o700),
            (os.path.join(home, "Trip", "Pack", "Sub"), 0o700),
            (os.path.join(home, "Trip", "Pack", "Sub", "run.sh"), 0o600)]
    for path, mode in made:
        st = os.lstat(path)
        check((st.st_uid, st.st_gid) == user and st.st_mode & 0o7777 == mode,
              "%s: owner %d:%d mode %o, not the user's %r, %o"
              % (path, st.st_uid, st.st_gid, st.st_mode & 0o7777, user, mode))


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


def scene_groups(scene, pair, root):
    """A receives for group 26 (pair), then for group 99: one file name, a partial file, and an
    album of the same name. pair is ended here."""
    received = os.path.join(pair.a.app, "received_files")
    d26, d99 = b"photo.jpg of group 26", b"photo.jpg of group 99, not the same"
    put(os.path.join(root, "b-files", "g26", "photo.jpg"), d26)
    put(os.path.join(root, "b-files", "g99", "photo.jpg"), d99)
    check(outcomes(pair.rcv([element(os.path.join(root, "b-files", "g26", "photo.jpg"), d26)]))
          == [("1", "0")], "photo.jpg received for group 26")
    # A receipt of group 26 that the sender ends early leaves its partial file.
    full = bytes(range(256)) * 64
    grow = os.path.join(root, "b-files", "grow.bin")
    put(grow, full[:4096])
    check(outcomes(pair.rcv([{"SRC_PATH": grow, "SIZE": len(full)}])) == [("0", "26")],
          "group 26's receipt ended early")
    partials = [n for n in os.listdir(received) if "grow.bin" in n]
    check(len(partials) == 1, "group 26's partial file: %r" % partials)
    put(grow, full)
    album = {"ALBUMMGT_PATHNAME": "", "ALBUM_NAME": "Summer"}
    a26, a99 = b"group 26's album photo", b"group 99's album photo, another"
    put(os.path.join(root, "b-files", "s26", "x.jpg"), a26)
    put(os.path.join(root, "b-files", "s99", "x.jpg"), a99)
    got = outcomes(pair.album(dict(album, ALBUM_ID="80", ALBUMMGT_ALBUMID="80", ALBUM_GROUPID=GROUP),
                              [element(os.path.join(root, "b-files", "s26", "x.jpg"), a26)]))
    check(got == [("1", "0")], "group 26's album Summer: %r" % got)
    pair.end()

    p99 = Pair(scene, hosts(scene), group=99)
    got = outcomes(p99.rcv([element(os.path.join(root, "b-files", "g99", "photo.jpg"), d99)]))
    with open(os.path.join(received, "photo.jpg"), "rb") as f:
        kept = f.read()
    check(got == [("0", "9")] and kept == d26,
          "group 99's photo.jpg does not replace group 26's: %r %r" % (got, kept))
    log_before = p99.b_mark()
    got = outcomes(p99.rcv([{"SRC_PATH": grow, "SIZE": len(full), "CHECKSUM": md5(full)}]))
    with open(os.path.join(received, "grow.bin"), "rb") as f:
        whole = f.read() == full
    check(got == [("1", "0")] and whole, "grow.bin received whole for group 99: %r" % got)
    check("The partial checksum is" not in p99.b_since(log_before),
          "group 26's partial file is not offered to group 99's sender")
    part = os.path.join(received, partials[0]) if partials else ""
    check(os.path.isfile(part) and open(part, "rb").read() == full[:4096],
          "group 26's partial file untouched")
    got = outcomes(p99.album(dict(album, ALBUM_ID="81", ALBUMMGT_ALBUMID="81", ALBUM_GROUPID=99),
                             [element(os.path.join(root, "b-files", "s99", "x.jpg"), a99)]))
    check(got == [("1", "0")], "group 99's album Summer: %r" % got)
    p99.end()
    with open(os.path.join(received, "Summer", "x.jpg"), "rb") as f:
        check(f.read() == a26, "group 26's album folder holds its own photo")
    folders = sorted(n for n in os.listdir(received) if n.startswith("Summer"))
    check(folders == ["Summer", "Summer (2)"], "a folder per album: %r" % folders)
    # A peer is sent the file of group 26's album only in group 26; and group 26's photo.jpg.
    peer = scene.host(PEER_ID)
    for gid, sent in [(GROUP, True), (99, False)]:
        s = Served(scene, pair.a, peer, 1, group=gid)
        for asked, data in ((os.path.join(received, "Summer", "x.jpg"), a26),
                            (os.path.join(received, "photo.jpg"), d26)):
            rows = s.v1(asked)
            check(data_of(rows) == data if sent else refused_v1(rows),
                  "group %d asks %s: %r" % (gid, asked, rows[:1]))
        s.end()


def main(scene):
    pair = Pair(scene, hosts(scene))
    scene_links(pair, scene.root)
    scene_recorded(scene, pair, scene.root)
    scene_groups(scene, pair, scene.root)


ws.run(main)
