"""DORV_SND_FILE served by filewright in mode 1 (B) to yb_probe trans-session, and DORV_GET_FILE
served by filewright in mode 3 (a group daemon's local task).

Checked: version 1 sends the whole file as full chunks and one short last chunk (empty after a
multiple of the chunk length, the empty file included), takes a name under received_files,
ignores a third value that is not a text, refuses a wrong MD5 (26), a name climbing out of
received_files (4) and bad arguments (3); version 2 answers a final status 4 when the partial
copy is as long as the file, 26 when the size differs, the error answer 26 when the MD5 differs,
and reads an album file from received_files/<album>/<sub-path>/<name> through album.inf when it
is not at CPNTNAME. DORV_GET_FILE stores FILENAME's last name under received_files (DST_PATH),
records it for the worker's group, keeps the earlier copy when the contents end with an error row (RESULT 0, ERR_CODE 26),
refuses "..", drains the contents after an argument error, and is unknown in mode 1. A file whose
read fails (a preloaded fault) is answered with the system's reason (version 1) or the status 4,
never 26 (version 2)."""
import os

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import (GROUP, bounded_call, md5, pattern, put, received_for, share,  # noqa: E402
                       write_list)

B_ID, C_ID, GD_ID = 402, 403, 9
CHUNK = 65408
SIZES = [0, 65407, 65408, 65409, 130816]


def data_of(rows):
    """The bytes of data rows, or None when a row is not one binary value or the last flag is
    not on the last row only."""
    out = b""
    for i, r in enumerate(rows):
        if not isinstance(r, dict) or len(r["v"]) != 1 or r["v"][0][0] != "b":
            return None
        if r["last"] != (1 if i == len(rows) - 1 else 0):
            return None
        out += bytes.fromhex(r["v"][0][1])
    return out


def chunks_ok(rows, n):
    """Full chunks, then one short chunk with the last flag."""
    lens = [len(r["v"][0][1]) // 2 for r in rows]
    return lens == [CHUNK] * (n // CHUNK) + [n % CHUNK]


class B:
    def __init__(self, scene, host, client, mode, env=None):
        self.host = host
        share(host, scene.root)
        self.worker = ws.Worker(scene, host, "filewright", GROUP, mode, env=env)
        self.s = ws.Session(scene, client, self.worker, "serv_fs")
        check(self.s.ready, "session to filewright in mode %d ready" % mode)
        self.root = scene.root
        self.lists = 0

    def call(self, name, *args, version=1):
        return bounded_call(self.s, name, *args, version=version)

    def list_arg(self, props, elements=()):
        self.lists += 1
        path = os.path.join(self.root, "snd-list%d" % self.lists)
        write_list(path, elements, props)
        return "L:" + path

    def end(self):
        check(self.s.close() == 0, "session ends cleanly")
        check(self.worker.finish() == 0, "filewright ends: %r" % self.worker.lines)


def scene_v1(b, root):
    files = os.path.join(root, "b-files")
    for n in SIZES:
        data = pattern(n, 3)
        path = os.path.join(files, "v1-%d" % n)
        put(path, data)
        rows = b.call("DORV_SND_FILE", "s:" + path, "u4:%d" % n, "s:" + md5(data))
        check(data_of(rows) == data and chunks_ok(rows, n), "v1 %d bytes: %d rows" % (n, len(rows)))
    data = b"from received_files"
    put(os.path.join(b.host.app, "received_files", "rf.bin"), data)
    put(os.path.join(b.host.app, "received_files", "photos", "rf.bin"), data + b"!")
    for rel in ("rf.bin", "photos/rf.bin"):
        received_for(b.host, rel)
    cases = [("name under received_files", ["s:rf.bin", "u4:1"], data),
             ("missing path under received_files", ["s:/photos/rf.bin", "u4:1"], data + b"!"),
             ("third value not a text", ["s:rf.bin", "u4:1", "u4:7"], data)]
    for what, args, want in cases:
        check(data_of(b.call("DORV_SND_FILE", *args)) == want, what)
    path = os.path.join(files, "v1-65407")
    refusals = [("wrong MD5", ["s:" + path, "u4:1", "s:" + md5(b"other")], 26,
                 "The copy of file '%s' has failed" % path),
                ("climbing name", ["s:../conf/client.conf", "u4:1"], 4,
                 "The copy of file '../conf/client.conf' has failed"),
                ("missing file", ["s:" + path + ".none", "u4:1"], 4, None),
                ("empty name: not the received_files folder", ["s:", "u4:1"], 4,
                 "The copy of file '' has failed"),
                ("one value", ["s:" + path], 3, "Bad number of arguments"),
                ("size as text", ["s:" + path, "s:1"], 3, "Bad type of arguments")]
    for what, args, code, text in refusals:
        rows = b.call("DORV_SND_FILE", *args)
        a = ws.answer(rows[0] if len(rows) == 1 else rows)
        check(a["RESULT"] == 5 and a.get("CODE") == code and
              (text is None or a.get("MESSAGE") == text), "v1 %s: %r" % (what, rows))


def scene_v2(b, root):
    data = pattern(5000, 11)
    path = os.path.join(root, "b-files", "v2.bin")
    put(path, data)
    base = {"CPNTNAME": path, "ORIG_SIZE": 5000}
    cases = [("partial copy as long as the file",
              dict(base, LOCAL_SIZE=5000, LOCAL_CHECKSUM=md5(data)), [["u4", 4]]),
             ("size differs", dict(base, ORIG_SIZE=4999, ORIG_CHECKSUM=md5(data)), [["u4", 26]]),
             ("MD5 differs", dict(base, ORIG_CHECKSUM=md5(b"x")),
              [["i4", 5], ["i4", 26], ["s", "The copy of file '%s' has failed" % path]]),
             ("no ORIG_SIZE", {"CPNTNAME": path},
              [["i4", 5], ["i4", 3], ["s", "Can't find ORIG_SIZE info"]])]
    for what, props, want in cases:
        rows = b.call("DORV_SND_FILE", b.list_arg(props), version=2)
        check(len(rows) == 1 and isinstance(rows[0], dict) and rows[0]["last"] == 1
              and rows[0]["v"] == want, "v2 %s: %r" % (what, rows))
    rows = b.call("DORV_SND_FILE", b.list_arg(dict(base, LOCAL_SIZE=1000,
                                                   LOCAL_CHECKSUM=md5(data[:1000]))), version=2)
    check(rows and rows[0]["v"] == [["u4", 29]] and rows[0]["last"] == 0
          and data_of(rows[1:]) == data[1000:], "v2 resumed at 1000")

    # An album file received earlier, asked for by its path on the publishing host.
    album = {"ALBUMMGT_ALBUMID": "44", "ALBUM_GROUPID": str(GROUP), "ALBUM_NAME": "Trip",
             "ALBUMMGT_PATHNAME": "", "ALBUM_ID": "44"}
    share(b.host, root, [album])
    pic = pattern(70000, 13)
    put(os.path.join(b.host.app, "received_files", "Trip", "Holiday", "Day1", "c.jpg"), pic)
    props = {"CPNTNAME": "/photos/Holiday/Day1/c.jpg", "ROOT_PATH": "/photos/Holiday",
             "ORIG_SIZE": len(pic), "ORIG_CHECKSUM": md5(pic), "ALBUMID": "44"}
    rows = b.call("DORV_SND_FILE", b.list_arg(props), version=2)
    check(rows and rows[0]["v"] == [["u4", 28]] and data_of(rows[1:]) == pic,
          "v2 album file from received_files/Trip/Holiday/Day1")
    rows = b.call("DORV_SND_FILE", b.list_arg(dict(props, ALBUMID="044")), version=2)
    check(rows and rows[0]["v"] == [["u4", 4]] and rows[0]["last"] == 1,
          "v2 album id 044 is not 44: the file is missing: %r" % rows[:1])


def scene_read_error(scene, host, client, root):
    """A file whose read fails (EIO, once per worker, through the preloaded library of the
    test tools) is neither sent nor taken for another file: version 1 answers the failure with
    the system's reason; version 2 answers the final status 4 (missing or unreadable), not 26
    (differs), after which a receiver would drop its partial copy."""
    env = ws.syscall_fault("read:1:EIO:unreadable.bin:filewright")
    if not env:
        print("skipped the unreadable file: no preloaded library under the sanitizers")
        return
    data = pattern(70000, 19)
    path = os.path.join(root, "b-files", "unreadable.bin")
    put(path, data)
    b = B(scene, host, client, 1, env)
    rows = b.call("DORV_SND_FILE", "s:" + path, "u4:%d" % len(data), "s:" + md5(data))
    check(len(rows) == 1 and rows[0]["v"] == [
        ["i4", 5], ["i4", 4], ["s", "The copy of file '%s' has failed: Input/output error" % path]],
        "v1, the file unreadable: %r" % rows)
    b.end()
    b = B(scene, host, client, 1, env)
    rows = b.call("DORV_SND_FILE", b.list_arg({"CPNTNAME": path, "ORIG_SIZE": len(data),
                                               "ORIG_CHECKSUM": md5(data)}), version=2)
    check(len(rows) == 1 and rows[0]["v"] == [["u4", 4]] and rows[0]["last"] == 1,
          "v2, the file unreadable: %r" % rows)
    b.end()


def get_rows(s, props_path, contents):
    """DORV_GET_FILE sent with its contents rows (args lists), the answer rows."""
    s.cmd("send", "DORV_GET_FILE", 1, 0, props_path)
    s.line()
    for i, args in enumerate(contents):
        s.cmd("write", 1 if i == len(contents) - 1 else 0, *args)
        s.line()
    s.cmd("readall")
    rows = s.rows()
    s.cmd("close")
    s.line()
    return rows


def record(rows):
    """The answer's list-level properties and text, or None."""
    if len(rows) != 1 or not isinstance(rows[0], dict) or rows[0]["v"][0] != ["i4", 0]:
        return None
    return dict(rows[0]["v"][1][1]["p"]), rows[0]["v"][2][1]


def scene_get_file(c, root):
    rf = os.path.join(c.host.app, "received_files")
    data = pattern(CHUNK + 100, 17)
    props = c.list_arg({"FILENAME": "/photos/a.jpg", "SIZE": len(data), "KEEP": "me"})
    rows = get_rows(c.s, props, [["b:" + data[:CHUNK].hex()], ["b:" + data[CHUNK:].hex()]])
    got = record(rows)
    check(got and got[0].get("RESULT") == "1" and got[0].get("DST_PATH") == rf + "/a.jpg"
          and got[0].get("KEEP") == "me" and got[1] == "The transaction succeded",
          "stored: %r" % rows)
    with open(os.path.join(rf, "a.jpg"), "rb") as f:
        check(f.read() == data, "a.jpg content")
    # Put out for the group daemon's group: only a peer of that group may fetch it.
    kept = os.path.join(c.host.app, "conf", "received", md5(b"a.jpg"))
    check(os.path.isfile(kept) and open(kept).read() == "%d\na.jpg\n" % GROUP,
          "a.jpg recorded for group %d" % GROUP)
    rows = get_rows(c.s, props, [["b:" + b"new".hex()], ["i4:5", "i4:26", "s:changed"]])
    got = record(rows)
    check(got and (got[0].get("RESULT"), got[0].get("ERR_CODE"), got[0].get("COMMENT")) ==
          ("0", "26", "The copy of file '/photos/a.jpg' has failed"), "error row: %r" % rows)
    with open(os.path.join(rf, "a.jpg"), "rb") as f:
        check(f.read() == data, "the earlier a.jpg is intact")
    check([n for n in os.listdir(rf) if n != "a.jpg"] == [], "no temporary file left")
    rows = get_rows(c.s, c.list_arg({"FILENAME": "..", "SIZE": 1}), [["b:00"]])
    got = record(rows)
    check(got and (got[0].get("RESULT"), got[0].get("ERR_CODE")) == ("0", "9")
          and "DST_PATH" not in got[0], "'..' refused: %r" % rows)
    rows = get_rows(c.s, "u4:1", [["b:00"], ["b:01"]])
    check(len(rows) == 1 and rows[0]["v"] == [["i4", 5], ["i4", 3], ["s", "Bad type of arguments"]],
          "argument error: %r" % rows)
    rows = get_rows(c.s, c.list_arg({"FILENAME": "b.txt", "SIZE": 2}), [["b:6869"]])
    got = record(rows)
    check(got and got[0].get("RESULT") == "1", "in step after the refusals: %r" % rows)
    # The fetch ends as a peer's receipt does: a name received for another group is neither
    # replaced nor its record taken over, and contents of another size than SIZE are no file.
    b_txt = os.path.join(rf, "b.txt")
    received_for(c.host, "b.txt", 99)
    for props, contents, code in [({"FILENAME": "b.txt", "SIZE": 2}, [["b:6a6b"]], "9"),
                                  ({"FILENAME": "c.txt", "SIZE": 5}, [["b:6869"]], "26"),
                                  ({"FILENAME": "c.txt", "SIZE": 1}, [["b:6869"]], "26")]:
        got = record(get_rows(c.s, c.list_arg(props), contents))
        check(got and (got[0].get("RESULT"), got[0].get("ERR_CODE")) == ("0", code),
              "%r: refused with %s: %r" % (props, code, got))
    kept = os.path.join(c.host.app, "conf", "received", md5(b"b.txt"))
    check(open(b_txt, "rb").read() == b"hi" and open(kept).read() == "99\nb.txt\n" and
          not os.path.exists(os.path.join(rf, "c.txt")) and
          [n for n in os.listdir(rf) if n.startswith(".")] == [],
          "another group's file and record kept, no file of a wrong size, no temporary file")


def main(scene):
    client = scene.host(GD_ID)
    b = B(scene, scene.host(B_ID), client, 1)
    scene_v1(b, scene.root)
    scene_v2(b, scene.root)
    rows = b.call("DORV_GET_FILE", b.list_arg({"FILENAME": "x", "SIZE": 0}))
    check(len(rows) == 1 and rows[0]["v"][0] == ["i4", 3], "mode 1: DORV_GET_FILE unknown: %r" % rows)
    b.end()
    scene_read_error(scene, scene.host(B_ID), client, scene.root)
    c = B(scene, scene.host(C_ID), client, 3)
    scene_get_file(c, scene.root)
    c.end()


ws.run(main)
