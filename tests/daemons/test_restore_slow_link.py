"""A large file restores over a slow link: a 64 MiB file stored on the storage node comes back
whole through vaultwright and filewright when every byte between them crosses a 10 Mbit/s link
(MTU 1500), a transfer that takes far longer than the peers' no-progress bound of a value
(YB_WAIT_VALUE).

The workers run in a network namespace made for the test, its loopback limited by netem (or a token bucket
where the kernel has no netem).
Needs root and the `ip` and `tc` commands; exits 77 (skipped) with the reason otherwise."""
import os
import shutil
import subprocess
import sys
import time

from kelnotest import check, verdict  # noqa: E402

SKIPPED = 77
SIZE = 64 * 1024 * 1024
FW_ID, SN_ID, GD_ID = 111, 212, 19


def inside():
    import workerscene as ws
    from rstscene import STORAGE, GROUP, Chain, make_file
    scene = ws.Scene()
    try:
        root = scene.root
        hosts = {"fw": scene.host(FW_ID), "sn": scene.host(SN_ID), "gd": scene.host(GD_ID)}
        hosts["sn"].storage_set(STORAGE, GROUP, 100 * 1024 * 1024 * 1024, 0,
                                os.path.join(root, "store"))
        chain = Chain(scene, hosts)
        src = os.path.join(root, "src", "big.bin")
        make_file(src, os.urandom(SIZE), 1500000000)
        chain.put_block(10, src, 2)
        chain.put_block(11, src, 1)
        redir = os.path.join(root, "restored")
        os.mkdir(redir)
        e = {"STORAGEID": STORAGE, "MODE_TIME": 1500000000, "CPNTNAME": src, "CPNTTYPE": 1,
             "CONTENT_SNID": 10, "STAT_SNID": 11, "REDIR_PATH": redir}
        start = time.time()
        v = chain.restore([e])
        took = time.time() - start
        check(v[0] == 0, "the restore succeeds after %.1f s: %r" % (took, v))
        check(took > 40, "the link was slow: %.1f s for 64 MiB" % took)
        if v[0] == 0:
            got = v[1][0]
            check(got.get("RESULT") == "1" and got.get("FILESIZE") == str(SIZE),
                  "outcome %r" % got)
            r = subprocess.run(["cmp", src, redir + src], capture_output=True, text=True)
            check(r.returncode == 0, "the restored file is the original: %r" % r.stdout)
        chain.end()
    finally:
        scene.stop()
    return verdict()


def main():
    if os.geteuid() != 0:
        print("skipped: needs root for a network namespace")
        return SKIPPED
    for tool in ("ip", "tc"):
        if not shutil.which(tool):
            print("skipped: no `%s` command" % tool)
            return SKIPPED
    ns = "kelno-slow-%d" % os.getpid()
    if subprocess.run(["ip", "netns", "add", ns], capture_output=True).returncode != 0:
        print("skipped: network namespaces cannot be made here")
        return SKIPPED
    try:
        in_ns = ["ip", "netns", "exec", ns]
        for cmd in (["ip", "link", "set", "dev", "lo", "mtu", "1500"],
                    ["ip", "link", "set", "dev", "lo", "up"]):
            r = subprocess.run(in_ns + cmd, capture_output=True, text=True)
            if r.returncode != 0:
                print("skipped: %s: %s" % (" ".join(cmd), r.stderr.strip()))
                return SKIPPED
        # netem's rate where the kernel has it, else a token bucket of the same rate.
        limit = ["tc", "qdisc", "add", "dev", "lo", "root"]
        for how in (["netem", "rate", "10mbit", "limit", "10000"],
                    ["tbf", "rate", "10mbit", "burst", "16kb", "latency", "2s"]):
            r = subprocess.run(in_ns + limit + how, capture_output=True, text=True)
            if r.returncode == 0:
                print("link: %s" % " ".join(how))
                break
        else:
            print("skipped: no rate-limiting queue: %s" % r.stderr.strip())
            return SKIPPED
        r = subprocess.run(in_ns + [sys.executable, os.path.abspath(__file__), "--inside"],
                           timeout=600)
        return r.returncode
    finally:
        subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=30)


if __name__ == "__main__":
    if sys.argv[1:] == ["--inside"]:
        sys.exit(inside())
    sys.exit(main())
