"""DORV_RCV_FILE through two filewrights: A (mode 0) fetches from B (mode 1) with DORV_SND_FILE,
the group daemon's list coming from yb_probe trans-session.

Checked: sizes around the chunk length (0, 65407, 65408, 65409, 130816 bytes), each call bounded
in time, with and without CHECKSUM; the default folder received_files written back as DST_PATH;
an identical local copy (21, ALREADY_EXIST, nothing asked of B, an empty COMMENT after a failed
element); a partial copy completed from its end (29), a different one and one without CHECKSUM
received again from the start (28); files B does not share (4 alike, whether the folder is there,
missing or the path relative); refused names and folders (nothing written); a received file
whose checksum cannot be read back (a preloaded fault) kept for the next receipt, not removed."""
import os

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import GROUP, Pair, hosts, md5, outcomes, partial_of, pattern, put  # noqa: E402

SIZES = [0, 65407, 65408, 65409, 130816]


def received(pair, name):
    return os.path.join(pair.a.app, "received_files", name)


def scene_sizes(pair, root):
    folder = os.path.join(pair.a.app, "received_files")
    for n in SIZES:
        data = pattern(n, n % 251)
        src = os.path.join(root, "b-files", "s%d.bin" % n)
        put(src, data)
        for with_md5 in (True, False):
            what = "%d bytes %s checksum" % (n, "with" if with_md5 else "without")
            e = {"SRC_PATH": src, "SIZE": n}
            if with_md5:
                e["CHECKSUM"] = md5(data)
            v = pair.rcv([e])
            check(outcomes(v) == [("1", "0")], "%s: %r" % (what, v))
            if outcomes(v) != [("1", "0")]:
                return
            check(v[1][0].get("DST_PATH") == folder and v[1][0].get("COMMENT") == ""
                  and v[2] == "The transaction succeded", "%s: element %r" % (what, v))
            with open(received(pair, "s%d.bin" % n), "rb") as f:
                check(f.read() == data, "%s: content" % what)


def scene_present(pair, root):
    data = pattern(3000, 5)
    src = os.path.join(root, "b-files", "present.bin")
    put(src, data)
    put(received(pair, "present.bin"), data)
    before = pair.snd_requests()
    missing = os.path.join(root, "b-files", "absent.bin")
    v = pair.rcv([{"SRC_PATH": missing, "SIZE": 1, "CHECKSUM": md5(b"x")},
                  {"SRC_PATH": src, "SIZE": 3000, "CHECKSUM": md5(data)}])
    check(outcomes(v) == [("0", "4"), ("1", "21")], "identical copy: %r" % v)
    if outcomes(v) == [("0", "4"), ("1", "21")]:
        e = v[1][1]
        check(e.get("ALREADY_EXIST") == "1" and e.get("COMMENT") == "",
              "identical copy: ALREADY_EXIST and an empty comment: %r" % e)
    check(pair.snd_requests() == before + 1, "only the missing file was asked of B")


def scene_resume(pair, root):
    data = pattern(5000, 9)
    src = os.path.join(root, "b-files", "part.bin")
    put(src, data)
    local = received(pair, "part.bin")
    cases = [("the start of the file", data[:1000], True, "Seek of 1000 bytes"),
             ("another start", b"z" * 1000, True, "Partial checksum are differents"),
             ("no checksum", data[:1000], False, "Seek of 0 bytes")]
    for what, held, with_md5, logged in cases:
        if os.path.exists(local):
            os.unlink(local)
        put(partial_of(local), held)
        log_before = pair.b_mark()
        e = {"SRC_PATH": src, "SIZE": 5000}
        if with_md5:
            e["CHECKSUM"] = md5(data)
        v = pair.rcv([e])
        check(outcomes(v) == [("1", "0")], "%s: %r" % (what, v))
        with open(local, "rb") as f:
            check(f.read() == data, "%s: the file is whole" % what)
        check(logged in pair.b_since(log_before), "%s: B logged %r" % (what, logged))


def scene_missing(pair, root):
    there = os.path.join(root, "b-files")
    # A peer learns nothing of this host's folders: every file it is not shared is missing alike.
    gone = ("4", "File don't exist on the remote host", "Not a shared file")
    cases = [(os.path.join(there, "none.bin"),) + gone,
             (os.path.join(root, "no-folder", "none.bin"),) + gone,
             ("relative/none.bin",) + gone]
    log_before = pair.b_mark()
    v = pair.rcv([{"SRC_PATH": src, "SIZE": 10, "CHECKSUM": md5(b"0123456789")}
                  for src, _, _, _ in cases])
    check(v and v[0] == 0 and len(v[1]) == 3, "missing files: %r" % v)
    log = pair.b_since(log_before)
    for (src, code, comment, logged), e in zip(cases, v[1] if v and v[0] == 0 else []):
        check((e.get("RESULT"), e.get("ERR_CODE"), e.get("COMMENT")) == ("0", code, comment),
              "%s: %r" % (src, e))
        check(logged in log, "%s: B logged %r" % (src, logged))
    check(not os.path.exists(received(pair, "none.bin")), "nothing received")


def scene_refused(pair, root):
    data = b"refused"
    src = os.path.join(root, "b-files", "r.bin")
    put(src, data)
    cases = [({"SRC_PATH": src, "DST_PATH": "relative-folder"}, "9"),
             ({"SRC_PATH": os.path.join(root, "b-files", "..")}, "4"),
             ({"SRC_PATH": src, "DST_PATH": "/" + "d" * 5000}, "9")]
    v = pair.rcv([dict(e, SIZE=len(data), CHECKSUM=md5(data)) for e, _ in cases])
    check(outcomes(v) == [("0", code) for _, code in cases], "refused: %r" % v)
    check(not os.path.exists("relative-folder") and not os.path.exists(received(pair, "r.bin")),
          "nothing written")
    v = pair.rcv([{"SRC_PATH": src}])
    check(v == [5, 3, "Can't get SIZE"], "no SIZE: %r" % v)
    v = pair.rcv([{"SIZE": 1}])
    check(v == [5, 3, "Can't get SRC_STOTRAGEID"], "no SRC_PATH: %r" % v)


def scene_unreadable_partial(scene):
    """A received file whose checksum cannot be read back (EIO, once, through the test tools'
    preloaded fault) is not taken for a different file: the element fails and the received
    bytes stay for the next receipt, which completes it."""
    env = ws.syscall_fault("read:1:EIO:.kept.bin.%d.kelno-part:filewright" % GROUP)
    if not env:
        print("skipped the unreadable partial copy: no preloaded library under the sanitizers")
        return
    pair = Pair(scene, hosts(scene), a_env=env)
    data = pattern(70000, 21)
    src = os.path.join(scene.root, "b-files", "kept.bin")
    put(src, data)
    local = received(pair, "kept.bin")
    e = {"SRC_PATH": src, "SIZE": len(data), "CHECKSUM": md5(data)}
    v = pair.rcv([e])
    check(outcomes(v) == [("0", "10")] and not os.path.exists(local), "not read back: %r" % v)
    with open(partial_of(local), "rb") as f:
        check(f.read() == data, "the received bytes stay")
    v = pair.rcv([e])
    check(outcomes(v) == [("1", "0")], "the next receipt: %r" % v)
    with open(local, "rb") as f:
        check(f.read() == data, "the file is whole")
    pair.end()


def main(scene):
    scene_unreadable_partial(scene)
    pair = Pair(scene, hosts(scene))
    scene_sizes(pair, scene.root)
    scene_present(pair, scene.root)
    scene_resume(pair, scene.root)
    scene_missing(pair, scene.root)
    scene_refused(pair, scene.root)
    pair.end()


ws.run(main)
