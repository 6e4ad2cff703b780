"""The backup stream through yb_probe stream-write and stream-read: the exact stored bytes and
their cut into values for a folder, a small file in clear and encrypted, an empty file, a file of
one whole chunk, a link; each stream read back (also in 20-byte values), and a wrong key. The
stream is of minor version 3: st_mode holds the type and the permission bits."""
import hashlib
import os
import subprocess
import sys
import tempfile

from kelnotest import check, verdict  # noqa: E402

PROBE = os.path.join(os.environ["KELNO_BIN"], "yb_probe")
TIMES = ["--times", "1200000000", "1199999000", "1190000000"]


def probe(*args):
    r = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout.splitlines()


def pair(key, value):
    return b'"%s" %s ' % (key.encode(), str(value).encode())


def cosmetic(flag, mode, size):
    return (pair("t_blockt", flag) + pair("t_vmaj", 1) + pair("t_vmin", 3) + pair("st_mode", mode)
            + pair("st_atime", 1200000000) + pair("st_mtime", 1199999000)
            + pair("st_ctime", 1190000000) + pair("st_uid", 0) + pair("st_gid", 0)
            + pair("st_size", size) + pair("t_cend", 1))


def write(root, path, flag, name, key=None):
    out = os.path.join(root, name)
    args = ["stream-write", path, str(flag), out, *TIMES] + (["--key", key] if key else [])
    code, lines = probe(*args)
    with open(out, "rb") as f:
        return code, lines, f.read(), out


def read_back(stream, key=None, piece=None, out=None):
    args = ["stream-read", stream] + (["--key", key] if key else [])
    args += (["--piece", str(piece)] if piece else []) + (["--out", out] if out else [])
    return probe(*args)


def main(root):
    folder = os.path.join(root, "folder")
    os.mkdir(folder)
    os.chmod(folder, 0o750)
    hello = os.path.join(root, "hello")
    with open(hello, "wb") as f:
        f.write(b"hello")
    os.chmod(hello, 0o644)
    empty = os.path.join(root, "empty")
    open(empty, "wb").close()
    os.chmod(empty, 0o600)
    chunk = os.path.join(root, "chunk")
    chunk_bytes = bytes((i * 7) & 0xFF for i in range(65408))
    with open(chunk, "wb") as f:
        f.write(chunk_bytes)
    link = os.path.join(root, "link")
    os.symlink(hello, link)
    key = os.path.join(root, "key")
    with open(key, "wb") as f:
        f.write(bytes(range(16)))
    other = os.path.join(root, "other")
    with open(other, "wb") as f:
        f.write(bytes(range(1, 17)))

    # Clear folder, flag 1: the eleven pairs in one value.
    code, lines, data, s_folder = write(root, folder, 1, "s_folder")
    check(code == 0 and data == cosmetic(1, 0o40750, 0) and len(data) == 162,
          "clear folder stream: %r" % data)
    check(lines == ["value 162 last", "datasize 162"], "clear folder values: %r" % lines)

    # Clear "hello", flag 3: the header up to t_fend, the content, an empty last value.
    code, lines, data, s_hello = write(root, hello, 3, "s_hello")
    header = cosmetic(3, 0o100644, 5) + pair("t_fend", 1)
    check(len(header) == 173 and data == header + b"hello", "clear hello stream: %r" % data)
    check(lines == ["value 173", "value 5", "value 0 last", "datasize 178",
                    "checksum 5d41402abc4b2a76b9719d911017c592"], "clear hello values: %r" % lines)

    # Encrypted "hello", flag 2.
    code, lines, data, e_hello = write(root, hello, 2, "e_hello", key)
    check(data[:14] == b'"t_blockt" 10 ', "encrypted stream starts with its clear pair")
    check(data[14:46].hex() == "d0597a550c3208abc135f6250b25e58ed54691b4a21c0c450c4028941f9cff48"
          and data[46:].hex() == "6f1cc90adce4dbd6" and len(data) == 54,
          "encrypted hello stream: %s" % data.hex())
    check(lines == ["value 14", "value 32", "value 8 last", "datasize 54",
                    "checksum 5d41402abc4b2a76b9719d911017c592"],
          "encrypted hello values: %r" % lines)

    # Empty file: four pairs in clear then an empty closing value; encrypted, one final block.
    code, lines, data, c_empty = write(root, empty, 2, "c_empty")
    check(data == pair("t_blockt", 2) + pair("t_vmaj", 1) + pair("t_vmin", 3) + pair("t_fend", 1)
          and lines[:2] == ["value %d" % len(data), "value 0 last"],
          "clear empty file: %r %r" % (data, lines))
    code, lines, data, e_empty = write(root, empty, 2, "e_empty", key)
    check(data[-8:].hex() == "64bed65f6b5ca855" and len(data) == 14 + 32 + 8,
          "encrypted empty file: %s" % data.hex())
    check(lines[:3] == ["value 14", "value 32", "value 8 last"],
          "encrypted empty file values: %r" % lines)

    # A folder with flag 2 keeps its whole cosmetic block and its flag; encrypted, the rest is
    # one ciphertext whose length is a multiple of 8.
    code, lines, data, _ = write(root, folder, 2, "s_folder2")
    check(data == cosmetic(2, 0o40750, 0), "clear folder flag 2: %r" % data)
    code, lines, data, e_folder = write(root, folder, 2, "e_folder2", key)
    check(data[:14] == b'"t_blockt" 10 ' and (len(data) - 14) % 8 == 0
          and len(data) - 14 == (148 // 8 + 1) * 8, "encrypted folder flag 2: %d" % len(data))
    check(lines == ["value 14", "value 144", "value 8 last", "datasize 166"],
          "encrypted folder values: %r" % lines)

    # A file of exactly one chunk: its chunk, then no empty chunk, only the closing value.
    code, lines, data, c_chunk = write(root, chunk, 2, "c_chunk")
    head = pair("t_blockt", 2) + pair("t_vmaj", 1) + pair("t_vmin", 3) + pair("t_fend", 1)
    check(data == head + chunk_bytes and lines == [
        "value %d" % len(head), "value 65408", "value 0 last", "datasize %d" % len(data),
        "checksum " + hashlib.md5(chunk_bytes).hexdigest()], "one-chunk file: %r" % lines)
    code, lines, data, e_chunk = write(root, chunk, 3, "e_chunk", key)
    plain = len(cosmetic(3, 0o100644, 65408)) - 14 + 11 + 65408
    check(len(data) == 14 + (plain // 8 + 1) * 8 and lines[-3].endswith("last")
          and all(not line.startswith("value 0") for line in lines), "encrypted chunk: %r" % lines)

    # A link has no part: an empty closing value in clear, the final block alone encrypted.
    code, lines, data, c_link = write(root, link, 3, "c_link")
    check(code == 0 and data == b"" and lines == ["value 0 last", "datasize 0"],
          "clear link: %r %r" % (data, lines))
    code, lines, data, e_link = write(root, link, 3, "e_link", key)
    check(code == 0 and len(data) == 8 and lines == ["value 8 last", "datasize 8"],
          "encrypted link: %r" % lines)

    code, lines = probe("stream-write", os.path.join(root, "missing"), "3",
                        os.path.join(root, "m"))
    check(code == 1 and lines == ["error 4"], "missing component: %r" % lines)
    code, _ = probe("stream-write", hello, "4", os.path.join(root, "m"))
    check(code == 2, "flag 4 is a usage error")

    # Every stream reads back the same in one value and in 20-byte values.
    cosm = ["t_vmaj 1", "t_vmin 3", "st_mode %d", "st_atime 1200000000",
            "st_mtime 1199999000", "st_ctime 1190000000", "st_uid 0", "st_gid 0", "st_size %d",
            "t_cend 1"]
    expect = {
        s_folder: (None, ["t_blockt 1"] + cosm[:2] + ["st_mode %d" % 0o40750] + cosm[3:8]
                   + ["st_size 0", "t_cend 1", "content 0"], b""),
        s_hello: (None, ["t_blockt 3"] + cosm[:2] + ["st_mode %d" % 0o100644] + cosm[3:8]
                  + ["st_size 5", "t_cend 1", "t_fend 1", "content 5"], b"hello"),
        e_hello: (key, ["t_blockt 10", "t_vmaj 1", "t_vmin 3", "t_fend 1", "content 5"],
                  b"hello"),
        c_empty: (None, ["t_blockt 2", "t_vmaj 1", "t_vmin 3", "t_fend 1", "content 0"], b""),
        e_empty: (key, ["t_blockt 10", "t_vmaj 1", "t_vmin 3", "t_fend 1", "content 0"], b""),
        e_folder: (key, ["t_blockt 10"] + cosm[:2] + ["st_mode %d" % 0o40750] + cosm[3:8]
                   + ["st_size 0", "t_cend 1", "content 0"], b""),
        c_chunk: (None, ["t_blockt 2", "t_vmaj 1", "t_vmin 3", "t_fend 1", "content 65408"],
                  chunk_bytes),
        e_chunk: (key, ["t_blockt 11"] + cosm[:2] + ["st_mode %d" % 0o100644] + cosm[3:8]
                  + ["st_size 65408", "t_cend 1", "t_fend 1", "content 65408"], chunk_bytes),
        c_link: (None, ["content 0"], b""),
        e_link: (key, ["content 0"], b""),
    }
    for stream, (k, want, content) in expect.items():
        for piece in (None, 20, 1):
            if piece == 1 and os.path.getsize(stream) > 1000:
                continue
            out = os.path.join(root, "restored")
            code, lines = read_back(stream, k, piece, out)
            with open(out, "rb") as f:
                got = f.read()
            check(code == 0 and lines == want and got == content,
                  "read back %s piece %s: %r" % (os.path.basename(stream), piece, lines))

    # Another key, or none, fails at the final step with 13; so does a cut stream.
    for k in (other, None):
        code, lines = read_back(e_hello, k)
        check(code == 1 and lines == ["error 13"], "wrong key %s: %r" % (k, lines))
    cut = os.path.join(root, "cut")
    with open(e_chunk, "rb") as f, open(cut, "wb") as g:
        g.write(f.read()[:-3])
    code, lines = read_back(cut, key)
    check(code == 1 and lines == ["error 13"], "cut stream: %r" % lines)


with tempfile.TemporaryDirectory() as tmp:
    main(tmp)
sys.exit(verdict())
