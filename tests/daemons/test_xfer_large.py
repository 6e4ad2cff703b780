"""A file over 4 GiB (sparse, with data around the 4 GiB boundary and at its end) resumed from a
partial copy 1000 bytes short: sizes travel as 64-bit decimals, B confirms the partial copy and sends
the rest from the 64-bit offset (status 29), and A ends with the right size and bytes.

The workers read the file whole for its MD5 (that is the behaviour); the test reads only what the
files hold: the source's MD5 is known, and the received file is compared with the source where
it holds data (a hole reads as zeros)."""
import os

from kelnotest import check  # noqa: E402
from kelnolog import Log  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import Pair, hosts, outcomes, partial_of, pattern  # noqa: E402

SIZE = (4 << 30) + 70000
# Non-zero pieces (offset, bytes): the start, across the 4 GiB boundary, and the last 1500.
PIECES = [(0, pattern(1024, 1)), ((4 << 30) - 500, pattern(1024, 2)),
          (SIZE - 1500, pattern(1500, 3))]
# The MD5 of the whole source (md5sum of the file sparse() makes).
SOURCE_MD5 = "9e35fdf03ebd39d9767904221a80f294"
# The call's bound: within the test's time limit, with room for the checks after it.
CALL_BOUND = 600


def sparse(path, size):
    """A sparse file of size bytes holding the pieces that lie within it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, data in PIECES:
            if offset < size:
                f.seek(offset)
                f.write(data[:size - offset])


def expected(offset, n):
    """The source's n bytes at offset: zeros but for PIECES."""
    out = bytearray(n)
    for start, data in PIECES:
        lo, hi = max(start, offset), min(start + len(data), offset + n)
        if lo < hi:
            out[lo - offset:hi - offset] = data[lo - start:hi - start]
    return bytes(out)


def same_as_source(path):
    """True when the file at path holds the source's bytes. Its data regions are read and
    compared; a hole reads as zeros, so none may cover a non-zero byte of a piece."""
    with open(path, "rb") as f:
        fd = f.fileno()
        end = os.fstat(fd).st_size
        at = 0
        while at < end:
            try:
                data = os.lseek(fd, at, os.SEEK_DATA)
            except OSError:  # ENXIO: a hole up to the end
                data = end
            for start, piece in PIECES:
                lo, hi = max(start, at), min(start + len(piece), data)
                if lo < hi and piece[lo - start:hi - start].count(0) != hi - lo:
                    return False
            if data >= end:
                break
            hole = os.lseek(fd, data, os.SEEK_HOLE)
            f.seek(data)
            for pos in range(data, hole, 1 << 22):
                n = min(1 << 22, hole - pos)
                if f.read(n) != expected(pos, n):
                    return False
            at = hole
    return True


def main(scene):
    h = hosts(scene)
    src = os.path.join(scene.root, "b-files", "large.bin")
    local = os.path.join(h["a"].app, "received_files", "large.bin")
    sparse(src, SIZE)
    sparse(partial_of(local), SIZE - 1000)
    checksum = SOURCE_MD5
    # A reads its 4 GiB partial copy whole for its checksum before its first request to B; on a
    # machine whose cores are shared that read can outlast B's wait for a silent peer (90 s, set
    # for a disk's speed, not a starved core's), so B waits as long as the call may last.
    pair = Pair(scene, h, b_level=3, b_prefs={"WORKER_PEER_IDLE_WAIT": CALL_BOUND})
    v = pair.rcv([{"SRC_PATH": src, "SIZE": SIZE, "CHECKSUM": checksum}], seconds=CALL_BOUND)
    if not check(outcomes(v) == [("1", "0")], "large file: %r" % v):
        print("--- A's filewright\n%s\n--- B's filewright\n%s" % (
            Log(h["a"].app, "filewright").tail(40), Log(h["b"].app, "filewright").tail(40)),
            flush=True)
    check("Seek of %d bytes" % (SIZE - 1000) in pair.b_log(), "resumed at size - 1000 (29)")
    if check(os.path.exists(local) and os.path.getsize(local) == SIZE,
             "size of the received file"):
        check(same_as_source(local), "the received file is the source byte for byte")
    pair.end()


ws.run(main)
