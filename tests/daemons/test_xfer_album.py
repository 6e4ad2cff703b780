"""DORV_RCV_ALBUM_FILE through two filewrights: A (mode 0, group 26) stores the album's record in
album.inf and fetches its files from B (mode 1) into the album folder.

Checked: DORV_RCV_FILE then DORV_RCV_ALBUM_FILE in one process (the peer's service started
once); the record replaced by the lookup rule (group-matched, group-less, another group's kept,
"07" is not "7"), read back with yb_probe album-lookup and album-folder, and the sub-paths of
album-subpath; files placed in the album folder and their sub-path, and under
received_files/<name> for an empty ALBUMMGT_PATHNAME; a flat copy moved into its sub-folder and
then found present (21), a flat copy of other content replaced; refused names (ALBUM_NAME "../x",
a sub-path or a name with "..", a relative folder) writing nothing outside; an album file that B
itself received, located by B through its own album.inf."""
import os

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import (GROUP, Pair, hosts, md5, outcomes, pattern, put, read_list, share,  # noqa: E402
                       write_list)


def inf(host):
    return os.path.join(host.app, "conf", "album.inf")


def file_element(src, data, pack=None):
    e = {"SRC_PATH": src, "SIZE": len(data), "CHECKSUM": md5(data)}
    if pack:
        e["ALBUMPACK_PATHNAME"] = pack
    return e


def content(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def scene_replace(pair, root):
    # A file first, so that the album request finds the peer's service already started.
    data = b"before the album"
    src = os.path.join(root, "b-files", "first.bin")
    put(src, data)
    check(outcomes(pair.rcv([file_element(src, data)])) == [("1", "0")], "DORV_RCV_FILE first")

    def rec(albumid, n, group=None):
        r = {"ALBUMMGT_ALBUMID": albumid, "N": n}
        if group is not None:
            r["ALBUM_GROUPID"] = group
        return r

    write_list(inf(pair.a), [rec("12", "12 without group"), rec("12", "12 of 26", GROUP),
                             rec("12", "12 of 27", 27), rec("7", "7 without group"),
                             rec("8", "8 of 27", 27), rec("8", "8 without group"),
                             rec("9", "9 of 27", 27)])
    cases = [("12", "12 of 26", "the group's record before a group-less one"),
             ("8", "8 without group", "a group-less record, another group's kept"),
             ("07", None, "07 is not 7"),
             ("9", None, "another group's record is kept")]
    for albumid, removed, what in cases:
        before = [r["N"] for r in read_list(inf(pair.a))]
        props = {"ALBUM_ID": albumid, "ALBUMMGT_ALBUMID": albumid, "ALBUM_GROUPID": GROUP,
                 "ALBUM_NAME": "Album" + albumid, "ALBUMMGT_PATHNAME": "",
                 "N": "new " + albumid + " " + what}
        v = pair.album(props, [])
        check(v == [0, [], "The transaction succeded"], "%s: %r" % (what, v))
        after = [r["N"] for r in read_list(inf(pair.a))]
        want = [n for n in before if n != removed] + [props["N"]]
        check(after == want, "%s: album.inf %r, expected %r" % (what, after, want))
    r = pair.a.probe("album-lookup", "12", GROUP)
    lines = dict(line.split("=", 1) for line in r.stdout.splitlines())
    check(lines.get("N", "").startswith("new 12 "), "album-lookup: %r" % r.stdout)
    for group, n in ((27, "12 of 27"), (28, "12 without group")):
        r = pair.a.probe("album-lookup", "12", group)
        check("N=%s\n" % n in r.stdout, "album-lookup 12 %d: %r" % (group, r.stdout))
    check(pair.a.probe("album-lookup", "13", GROUP, check=False).returncode == 1, "none: exit 1")
    for root_path, f, want, status in [
            ("/photos/Holiday", "/photos/Holiday/Day1/a.jpg", "/Holiday/Day1", 0),
            ("/photos", "/photos/a.jpg", "/photos", 0), ("/", "/photos/a.jpg", "/photos", 0),
            ("PICASA:Holiday", "/photos/Holiday/a.jpg", "none", 0),
            ("/photos", "/photos/../a/b.jpg", "refused", 1)]:
        r = pair.a.probe("album-subpath", root_path, f, check=False)
        check((r.stdout.strip(), r.returncode) == (want, status),
              "album-subpath %s %s: %r" % (root_path, f, r.stdout))
    r = pair.a.probe("album-folder", "12", GROUP)
    check(r.stdout.strip() == os.path.join(pair.a.app, "received_files", "Album12"),
          "album-folder: %r" % r.stdout)


def scene_files(pair, root):
    pack = os.path.join(root, "b-photos", "Holiday")
    pics = {"Day1/a.jpg": pattern(70000, 1), "b.jpg": pattern(100, 2), "Day2/d.jpg": pattern(500, 3),
            "Day2/e.jpg": pattern(600, 4)}
    for rel, data in pics.items():
        put(os.path.join(pack, rel), data)
    albums = os.path.join(root, "albums")
    folder = os.path.join(albums, "Holiday")
    # Flat copies from before the album had sub-folders: d.jpg as sent, e.jpg of other content.
    put(os.path.join(folder, "d.jpg"), pics["Day2/d.jpg"])
    put(os.path.join(folder, "e.jpg"), b"an older picture")
    props = {"ALBUM_ID": "30", "ALBUMMGT_ALBUMID": "30", "ALBUM_GROUPID": GROUP,
             "ALBUM_NAME": "Holiday", "ALBUMMGT_PATHNAME": albums}
    asked = pair.snd_requests()
    elements = [file_element(os.path.join(pack, rel), data, pack) for rel, data in pics.items()]
    elements.append(file_element(os.path.join(root, "b-photos", "flat.jpg"), b"flat"))
    put(os.path.join(root, "b-photos", "flat.jpg"), b"flat")
    v = pair.album(props, elements)
    check(outcomes(v) == [("1", "0"), ("1", "0"), ("1", "21"), ("1", "0"), ("1", "0")],
          "album files: %r" % v)
    for rel, data in pics.items():
        check(content(os.path.join(folder, "Holiday", rel)) == data, "%s in its sub-folder" % rel)
    check(content(os.path.join(folder, "flat.jpg")) == b"flat", "no pack root: flat")
    check(not os.path.exists(os.path.join(folder, "d.jpg"))
          and not os.path.exists(os.path.join(folder, "e.jpg")), "flat copies moved or removed")
    if v and v[0] == 0:
        check([e.get("DST_PATH") for e in v[1]] ==
              [os.path.join(folder, "Holiday", "Day1"), os.path.join(folder, "Holiday"),
               os.path.join(folder, "Holiday", "Day2"), os.path.join(folder, "Holiday", "Day2"),
               folder], "DST_PATH: %r" % [e.get("DST_PATH") for e in v[1]])
        check(v[1][2].get("ALREADY_EXIST") == "1" and v[1][2].get("COMMENT") == "",
              "moved copy present: %r" % v[1][2])
    check(pair.snd_requests() == asked + 4, "the moved copy was not asked of B")

    # A file in the root of a pack "/": its sub-path is "/", the album folder itself, where its
    # copy already lies; it is found there, not moved onto itself.
    here = pattern(300, 7)
    put(os.path.join(folder, "in-root.jpg"), here)
    v = pair.album(props, [file_element("/in-root.jpg", here, "/")])
    check(outcomes(v) == [("1", "21")] and content(os.path.join(folder, "in-root.jpg")) == here,
          "a copy in the album folder itself: %r" % v)

    # An empty folder: received_files/<name>.
    v = pair.album(dict(props, ALBUM_ID="31", ALBUMMGT_PATHNAME="", ALBUM_NAME="Holiday2"),
                   [file_element(os.path.join(pack, "Day1", "a.jpg"), pics["Day1/a.jpg"], pack)])
    check(outcomes(v) == [("1", "0")] and content(
        os.path.join(pair.a.app, "received_files", "Holiday2", "Holiday", "Day1", "a.jpg"))
          == pics["Day1/a.jpg"], "empty ALBUMMGT_PATHNAME: %r" % v)


def scene_refused(pair, root):
    pack = os.path.join(root, "b-photos", "Holiday")
    data = pattern(100, 2)
    good = file_element(os.path.join(pack, "b.jpg"), data, pack)
    base = {"ALBUM_ID": "40", "ALBUMMGT_ALBUMID": "40", "ALBUM_GROUPID": GROUP,
            "ALBUMMGT_PATHNAME": os.path.join(root, "albums2"), "ALBUM_NAME": "Safe"}
    stored = read_list(inf(pair.a))
    for what, props in [("ALBUM_NAME ../x", dict(base, ALBUM_NAME="../x")),
                        ("ALBUM_NAME ..", dict(base, ALBUM_NAME="..")),
                        ("relative folder", dict(base, ALBUMMGT_PATHNAME="albums2"))]:
        v = pair.album(props, [good])
        check(v == [5, 9, "Bad album folder"], "%s: %r" % (what, v))
    check(read_list(inf(pair.a)) == stored, "no record stored for a refused folder")
    v = pair.album({k: x for k, x in base.items() if k != "ALBUM_NAME"}, [good])
    check(v == [5, 3, "Can't find the album info (path or name)"], "no ALBUM_NAME: %r" % v)
    v = pair.album({k: x for k, x in base.items() if k != "ALBUM_ID"}, [good])
    check(v == [5, 3, "Can't get ALBUMID"], "no ALBUM_ID: %r" % v)

    climbing = os.path.join(pack, "..", "..", "escape")
    put(os.path.join(climbing, "f.jpg"), data)
    v = pair.album(base, [file_element(os.path.join(climbing, "f.jpg"), data, pack),
                          file_element(os.path.join(pack, ".."), data, pack), good])
    check(outcomes(v) == [("0", "9"), ("0", "4"), ("1", "0")], "climbing sub-path and name: %r" % v)
    if v and v[0] == 0:
        check(v[1][0].get("COMMENT") == "The copy of file '%s' has failed"
              % os.path.join(climbing, "f.jpg"), "comment: %r" % v[1][0])
    written = sorted(os.path.relpath(os.path.join(d, n), root)
                     for d, _, files in os.walk(root) for n in files if n == "f.jpg")
    check(written == [os.path.relpath(os.path.join(climbing, "f.jpg"), root)],
          "f.jpg nowhere but on B: %r" % written)


def scene_album_of_b(pair, root):
    """B received album 55 itself; A's album is fed from it by the path on the publisher."""
    share(pair.b, root, [{"ALBUMMGT_ALBUMID": "55", "ALBUM_GROUPID": GROUP,
                          "ALBUM_NAME": "Shared", "ALBUMMGT_PATHNAME": ""}])
    data = pattern(66000, 21)
    put(os.path.join(pair.b.app, "received_files", "Shared", "Trip", "Day3", "x.jpg"), data)
    pack = "/publisher/pics/Trip"
    v = pair.album({"ALBUM_ID": "55", "ALBUMMGT_ALBUMID": "55", "ALBUM_GROUPID": GROUP,
                    "ALBUM_NAME": "Fwd", "ALBUMMGT_PATHNAME": ""},
                   [file_element(pack + "/Day3/x.jpg", data, pack)])
    check(outcomes(v) == [("1", "0")] and content(
        os.path.join(pair.a.app, "received_files", "Fwd", "Trip", "Day3", "x.jpg")) == data,
          "album file sent on from B's received_files: %r" % v)


def main(scene):
    pair = Pair(scene, hosts(scene))
    scene_replace(pair, scene.root)
    scene_files(pair, scene.root)
    scene_refused(pair, scene.root)
    scene_album_of_b(pair, scene.root)
    pair.end()


ws.run(main)
