"""A file sent to a friend's host on the road: `standin admin task receive` has host 501 fetch a
file that host 502 put out for sending to group 7 (its received_files folder); 501's linkwright hands both sessions to the real filewright, which starts
"serv_fs" on the peer session, handed by 502's linkwright to the real filewright there
(DORV_RCV_FILE from the stand-in's driver, DORV_SND_FILE between the workers). The task ends
done with the element's RESULT=1, and the received file has the sent bytes."""

import os
import sys

from kelnolog import Log, wait_logged  # noqa: E402
from roadscene import A, B, HANDED, RoadScene, check, verdict  # noqa: E402
from xferscene import received_for  # noqa: E402

sc = RoadScene()
sc.setup((A, B))
for h in (A, B):
    sc.install(h)
# A peer is sent only what its host shares: the files put out for sending in received_files.
sent = os.path.join(sc.app(B), "received_files", "photo.raw")
os.makedirs(os.path.dirname(sent))
data = os.urandom(200000)
with open(sent, "wb") as f:
    f.write(data)
# Put out for group 7, as DORV_GET_FILE of that group's daemon records it: a peer of another
# group would not be sent it.
received_for(sc.app(B), "photo.raw", 7)
dst = os.path.join(sc.app(A), "data", "from502")
os.makedirs(dst)
tid = sc.task("receive", 7, A, "%d:%s" % (B, sent), "DST=" + dst)
for h in (B, A):
    sc.start_tw(h)

check(sc.wait_state(tid) == "done", "the transfer ends done: %s" % (sc.show(tid),))
answers = sc.show(tid)[1]
check(len(answers) == 1 and "DORV_RCV_FILE i4:0\t" in answers[0] and "RESULT=1" in answers[0],
      "one DORV_RCV_FILE answer, the file received: %s" % answers)
got = os.path.join(dst, "photo.raw")
with open(got, "rb") as f:
    check(f.read() == data, "the received file has the sent bytes")
check("starting the worker %s" % os.path.join(sc.app(B), "bin", "filewright")
      in sc.text(B, "linkwright"), "502's linkwright handed the peer's session to filewright")
# 501 hands both sessions.
wait_logged(sc, [Log(sc.app(A), "linkwright")], "forkserv2 successfull call", HANDED)

# A file that is not there: the task fails, nothing is written.
tid2 = sc.task("receive", 7, A, "%d:%s" % (B, sent + ".missing"), "DST=" + dst)
check(sc.wait_state(tid2) == "failed", "a missing file: the task fails: %s" % (sc.show(tid2),))
check(os.listdir(dst) == ["photo.raw"], "nothing else written: %s" % os.listdir(dst))
sc.stop_all()
sc.stop()
sys.exit(verdict())
