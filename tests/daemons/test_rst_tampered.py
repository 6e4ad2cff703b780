"""A restore from a storage node whose blocks were changed (a failing disk or a dishonest node),
and into a tree where a folder was replaced by a link: filewright (mode 0, with its data key)
restores from the real vaultwright (mode 1), whose block file the test rewrites.

Checked: the element's CHECKSUM restores a good block; a clear stream of other content and a
clear stream cut in half are refused (18), a flipped ciphertext byte, a cipher block taken out,
two blocks appended and an encrypted stream of other content fail (13 or 26, each with its own
text); every failure leaves the older local copy as it was and no temporary file; a block of
another key with no local copy answers the reader's error (13), not "Can't open file" (9). A
folder of the redirect tree that is a link to elsewhere (or the redirect folder's own
sub-folder) makes the element fail and nothing is written through it. An element without
CHECKSUM, restored from the good block or from another file's, is answered as not verified.
Files of a few MB, decrypted piece by piece on several threads, restore the same bytes, and a
byte changed in a middle piece or the final block's padding broken is still refused."""
import os

from kelnotest import check  # noqa: E402
import workerscene as ws  # noqa: E402
from rstscene import GROUP, STORAGE, Chain, make_file  # noqa: E402
from xferscene import md5  # noqa: E402

FW_ID, SN_ID, GD_ID = 111, 212, 9
PAST = 1500000000
# Over two of the reader's chunks, so that the checksum is also taken beside the decryption.
GOOD = bytes((i * 13 + i // 251) % 256 for i in range(150000))
HEADER = len(b'"t_blockt" 10 ')  # the clear pair that starts an encrypted stream


def temporaries(folder):
    return [n for _, _, files in os.walk(folder) for n in files if ".kelno-" in n]


def outcome(v):
    return (v[1][0].get("RESULT"), v[1][0].get("ERR_CODE"), v[1][0].get("COMMENT")) \
        if v and v[0] == 0 else v


def scene_tampered(chain, root):
    src = os.path.join(root, "t-src", "photo.jpg")
    make_file(src, GOOD, PAST)
    other = os.path.join(root, "t-src", "other.jpg")
    make_file(other, bytes(reversed(GOOD)), PAST)
    chain.put_block(700, src, 2)
    good = open(chain.block_path(700), "rb").read()
    chain.put_block(701, other, 2)
    other_encrypted = open(chain.block_path(701), "rb").read()
    chain.put_block(702, other, 2, key=None)
    clear_other = open(chain.block_path(702), "rb").read()
    chain.put_block(703, src, 2, key=None)
    clear_good = open(chain.block_path(703), "rb").read()
    middle = HEADER + ((len(good) - HEADER) // 2 // 8) * 8
    flipped = bytearray(good)
    flipped[middle + 3] ^= 0x40
    cases = [  # name, block bytes, codes accepted
        ("good", good, ("0",)),
        ("clear stream of other content", clear_other, ("18",)),
        ("clear stream cut in half", clear_good[:len(clear_good) // 2], ("18",)),
        ("a ciphertext byte flipped", bytes(flipped), ("13", "26")),
        ("a middle cipher block removed", good[:middle] + good[middle + 8:], ("13", "26")),
        ("two cipher blocks appended", good + good[HEADER:HEADER + 16], ("13", "26")),
        ("encrypted stream of other content", other_encrypted, ("26",)),
    ]
    texts = {"13": "cannot be decrypted", "18": "is not encrypted",
             "26": "differs from the backed-up file"}
    block = chain.block_path(700)
    for i, (name, data, codes) in enumerate(cases):
        folder = os.path.join(root, "t%d" % i)
        make_file(folder + src, b"the older copy", PAST - 50)
        with open(block, "wb") as f:
            f.write(data)
        v = chain.restore([{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src,
                            "CPNTTYPE": 1, "CONTENT_SNID": 700, "CHECKSUM": md5(GOOD),
                            "REDIR_PATH": folder}])
        got = outcome(v)
        if codes == ("0",):
            check(got[:2] == ("1", "0") and open(folder + src, "rb").read() == GOOD,
                  "%s: restored %r" % (name, got))
            continue
        check(got[0] == "0" and got[1] in codes and texts[got[1]] in (got[2] or ""),
              "%s: refused %r" % (name, got))
        check(open(folder + src, "rb").read() == b"the older copy", "%s: local copy kept" % name)
        check(temporaries(folder) == [], "%s: no temporary file" % name)

    # Another key, nothing here before: the reader's own error, not a missing file.
    chain.put_block(704, src, 2, key=bytes(range(50, 66)))
    folder = os.path.join(root, "t-wk")
    v = chain.restore([{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src, "CPNTTYPE": 1,
                        "CONTENT_SNID": 704, "REDIR_PATH": folder}])
    got = outcome(v)
    check(got[:2] == ("0", "13") and "cannot be decrypted" in got[2]
          and not os.path.exists(folder + src), "another key: %r" % (got,))


def scene_large(chain, root):
    """Files over many of the pieces that the restore decrypts on several threads, of a size
    that ends within a cipher block and of one that ends on a block (a whole block of padding),
    restore the same bytes; a byte flipped in a middle piece is refused by the MD5, a broken final
    padding by the reader, and either leaves the older copy as it was."""
    piece = 256 * 1024
    sizes = (5 * piece + 13, 4 * piece + 8)
    files = []
    for i, size in enumerate(sizes):
        src = os.path.join(root, "g-src", "large%d.bin" % i)
        data = bytes((j * 7 + j // 4099) % 256 for j in range(size))
        make_file(src, data, PAST)
        chain.put_block(1000 + i, src, 2)
        files.append((src, data))
    folder = os.path.join(root, "g-all")
    v = chain.restore([{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src,
                        "CPNTTYPE": 1, "CONTENT_SNID": 1000 + i, "CHECKSUM": md5(data),
                        "REDIR_PATH": folder} for i, (src, data) in enumerate(files)])
    check(v and v[0] == 0 and [e.get("RESULT") for e in v[1]] == ["1", "1"],
          "large files restored: %r" % (v,))
    for src, data in files:
        check(open(folder + src, "rb").read() == data, "%s restored the same" % src)

    src, data = files[0]
    good = open(chain.block_path(1000), "rb").read()
    # The padding count (1-8) is the final clear block's last byte: the final cipher block
    # deciphered, XORed with the block before, whose last byte's top bit flipped makes it 129-136.
    # (A byte of the final block itself changed gives a random clear block, a valid padding 1 time
    # in 256, then refused by the MD5 instead.)
    cases = [("a byte flipped in a middle piece", 3 * piece + 101, 0x10, "26"),
             ("the final block's padding broken", len(good) - 1 - 8, 0x80, "13")]
    for i, (name, at, bit, code) in enumerate(cases):
        tampered = bytearray(good)
        tampered[at] ^= bit
        with open(chain.block_path(1000), "wb") as f:
            f.write(bytes(tampered))
        folder = os.path.join(root, "g%d" % i)
        make_file(folder + src, b"the older copy", PAST - 50)
        got = outcome(chain.restore([{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src,
                                      "CPNTTYPE": 1, "CONTENT_SNID": 1000, "CHECKSUM": md5(data),
                                      "REDIR_PATH": folder}]))
        check(got[:2] == ("0", code), "%s: refused %r" % (name, got))
        check(open(folder + src, "rb").read() == b"the older copy", "%s: local copy kept" % name)
        check(temporaries(folder) == [], "%s: no temporary file" % name)


def scene_links(chain, root):
    src = os.path.join(root, "l-src", "deep", "f.txt")
    make_file(src, b"backed up", PAST)
    chain.put_block(800, src, 2)
    chain.put_block(801, src, 1)
    outside = os.path.join(root, "outside")
    os.makedirs(outside)
    cases = [("the file's folder", os.path.join("l-src", "deep")),
             ("a folder above it", "l-src")]
    for i, (what, linked) in enumerate(cases):
        folder = os.path.join(root, "l%d" % i)
        tree = folder + root
        os.makedirs(os.path.dirname(os.path.join(tree, linked)))
        os.symlink(outside, os.path.join(tree, linked))
        v = chain.restore([{"STORAGEID": STORAGE, "MODE_TIME": PAST, "CPNTNAME": src,
                            "CPNTTYPE": 1, "CONTENT_SNID": 800, "STAT_SNID": 801,
                            "REDIR_PATH": folder}])
        got = outcome(v)
        check(got[0] == "0", "%s a link: the element fails %r" % (what, got))
        check(os.listdir(outside) == [], "%s a link: nothing written through it: %r"
              % (what, os.listdir(outside)))


def scene_unverified(chain, root):
    """Without the element's CHECKSUM a swapped block cannot be told from the good one: the
    answer says the file was not verified; with it, nothing is said."""
    src = os.path.join(root, "u-src", "photo.jpg")
    make_file(src, GOOD, PAST)
    other = os.path.join(root, "u-src", "other.jpg")
    make_file(other, bytes(reversed(GOOD)), PAST)
    chain.put_block(900, src, 2)
    chain.put_block(901, other, 2)
    cases = [("no checksum, the good block", 900, {}, True),
             ("no checksum, another file's block swapped in", 901, {}, True),
             ("the checksum, the good block", 900, {"CHECKSUM": md5(GOOD)}, False)]
    for i, (what, snid, extra, unverified) in enumerate(cases):
        folder = os.path.join(root, "u%d" % i)
        got = outcome(chain.restore([dict({"STORAGEID": STORAGE, "MODE_TIME": PAST,
                                           "CPNTNAME": src, "CPNTTYPE": 1, "CONTENT_SNID": snid,
                                           "REDIR_PATH": folder}, **extra)]))
        said = "was not verified" in (got[2] or "")
        check(got[0] == "1" and said == unverified, "%s: %r" % (what, got))


def main(scene):
    root = scene.root
    hosts = {"fw": scene.host(FW_ID), "sn": scene.host(SN_ID), "gd": scene.host(GD_ID)}
    hosts["sn"].storage_set(STORAGE, GROUP, 1024 * 1024 * 1024, 0, os.path.join(root, "store"))
    chain = Chain(scene, hosts)
    scene_tampered(chain, root)
    scene_large(chain, root)
    scene_links(chain, root)
    scene_unverified(chain, root)
    chain.end()


ws.run(main)
