"""An album's original on the road: host 502 publishes album "Trip" (one pack folder, which its
conf/published.inf lists as the album page records it); `standin admin task receive ... ALBUM=`
has subscriber 501 fetch a file of that pack. The stand-in's driver sends DORV_RCV_ALBUM_FILE to
501's real filewright, which asks 502's real filewright with DORV_SND_FILE on the peer session.
The task ends done, the file is in the album's folder on 501 under its place in the pack, and
the album's record is in 501's album list. A file of the pack folder that 502 does not publish
(its list gone) is never sent: that task fails and writes nothing."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from roadscene import A, B, RoadScene, check, verdict  # noqa: E402
import workerscene as ws  # noqa: E402

sc = RoadScene()
sc.setup((A, B))
for h in (A, B):
    sc.install(h)
sc.must("user", "add", "pub@example.org", "ID=4242", stdin="pw\n")
album = sc.must("album", "add", 7, 4242, "NAME=Trip")[0].strip()
pack = os.path.realpath(os.path.join(sc.root, "pics", "Trip"))
os.makedirs(os.path.join(pack, "day1"))
sc.must("album", "pack", album, B, pack)
original = os.path.join(pack, "day1", "a.jpg")
data = os.urandom(150000)
with open(original, "wb") as f:
    f.write(data)
published = os.path.join(sc.app(B), "conf", "published.inf")
ws.write_list(published, [{"ALBUM_GROUPID": 7, "ALBUM_ID": album, "PATH": pack}])

tid = sc.task("receive", 7, A, "%d:%s" % (B, original), "ALBUM=" + album)
for h in (B, A):
    sc.start_tw(h)
check(sc.wait_state(tid) == "done", "the album file's task ends done: %s" % (sc.show(tid),))
answers = sc.show(tid)[1]
check(len(answers) == 1 and "DORV_RCV_ALBUM_FILE i4:0\t" in answers[0] and "RESULT=1" in answers[0],
      "one DORV_RCV_ALBUM_FILE answer, the file received: %s" % answers)
folder = os.path.join(sc.app(A), "received_files", "Trip")
got = os.path.join(folder, "Trip", "day1", "a.jpg")
check(os.path.isfile(got), "the file is in the album's folder under its pack's place: %s"
      % [os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs])
if os.path.isfile(got):
    with open(got, "rb") as f:
        check(f.read() == data, "the received file has the original's bytes")
with open(os.path.join(sc.app(A), "conf", "album.inf"), "rb") as f:
    check(b"Trip" in f.read(), "the album's record is in 501's album list")
check("starting the worker %s" % os.path.join(sc.app(B), "bin", "filewright")
      in sc.text(B, "linkwright"), "502's linkwright handed the peer's session to filewright")

# Not published any more: the same pack's other file is refused as missing.
other = os.path.join(pack, "day1", "b.jpg")
with open(other, "wb") as f:
    f.write(b"not published")
os.unlink(published)
tid2 = sc.task("receive", 7, A, "%d:%s" % (B, other), "ALBUM=" + album)
check(sc.wait_state(tid2) == "failed", "an unpublished file: the task fails: %s" % (sc.show(tid2),))
check(not any(n.startswith("b.jpg") or "b.jpg" in n
              for _, _, fs in os.walk(folder) for n in fs),
      "nothing of it written on 501")
check("Not a shared file" in sc.text(B, "filewright"), "502's filewright refused it")
sc.stop_all()
sc.stop()
sys.exit(verdict())
