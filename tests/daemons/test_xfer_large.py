"""A file over 4 GiB (sparse, with data around the 4 GiB boundary and at its end) resumed from a
partial copy 1000 bytes short: sizes travel as 64-bit decimals, B confirms the partial copy and sends
the rest from the 64-bit offset (status 29), and A ends with the right size and MD5."""
import os

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from xferscene import Pair, hosts, md5_file, outcomes, partial_of, pattern  # noqa: E402

SIZE = (4 << 30) + 70000
# Non-zero pieces (offset, bytes): the start, across the 4 GiB boundary, and the last 1500.
PIECES = [(0, pattern(1024, 1)), ((4 << 30) - 500, pattern(1024, 2)),
          (SIZE - 1500, pattern(1500, 3))]


def sparse(path, size):
    """A sparse file of size bytes holding the pieces that lie within it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, data in PIECES:
            if offset < size:
                f.seek(offset)
                f.write(data[:size - offset])


def main(scene):
    h = hosts(scene)
    src = os.path.join(scene.root, "b-files", "large.bin")
    local = os.path.join(h["a"].app, "received_files", "large.bin")
    sparse(src, SIZE)
    sparse(partial_of(local), SIZE - 1000)
    checksum = md5_file(src)
    pair = Pair(scene, h, b_level=3)
    v = pair.rcv([{"SRC_PATH": src, "SIZE": SIZE, "CHECKSUM": checksum}], seconds=600)
    check(outcomes(v) == [("1", "0")], "large file: %r" % v)
    check("Seek of %d bytes" % (SIZE - 1000) in pair.b_log(), "resumed at size - 1000 (29)")
    check(os.path.getsize(local) == SIZE, "size %d" % os.path.getsize(local))
    check(md5_file(local) == checksum, "MD5 of the received file")
    pair.end()


ws.run(main)
