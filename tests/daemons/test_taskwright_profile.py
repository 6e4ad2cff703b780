"""taskwright's offered-services profile and storage accounting against the stand-ins: the
profile word from conf/kelno.pref and temp/kelno.pref (a table checked in RDVS_PEER_REGISTER,
the temporary profile in RDVS_TASK_TOEXEC), the storage marker that pushes STORAGE_MODIFY, a
block folder replaced while taskwright runs (counted again), and
the reconciliation with the group daemon's records at login (the 5 % rule, records in creation,
unavailable storages)."""

import os
import struct
import sys
import time

from twscene import TwScene, check, profile_of, verdict, wait_for, write_list  # noqa: E402

sc = TwScene()
H = 501
sc.must("host", "add", H)
sc.must("group", "add", 7, "NAME=Seven", "MEMBERS=501", "DEFAULT=501")
sc.must("storage", "add", 300, 7, H, "PATH=" + os.path.join(sc.root, "store300"), "TOTALSPACE=950")
sc.must("storage", "add", 301, 7, H, "PATH=" + os.path.join(sc.root, "store301"), "TOTALSPACE=950")
sc.roles()
app = sc.install(H)
conf_pref = os.path.join(app, "conf", "kelno.pref")
temp_pref = os.path.join(app, "temp", "kelno.pref")


def start(since):
    p = sc.run(H, 7)
    check(wait_for(lambda: len(sc.sent("RDVS_TASK_TOEXEC", H, since)) >= 1, 40),
          "taskwright reaches the rendezvous server")
    return p


def local_storages():
    """storage.inf: {storage id: (total, used, available, status)}."""
    out = {}
    try:
        data = open(os.path.join(app, "conf", "storage.inf"), "rb").read()
    except FileNotFoundError:
        return out
    for off in range(0, len(data) - 2087, 2088):
        _, _, sid, _, _, total, used, avail, status = struct.unpack_from("<HHIIIQQHH", data, off)
        out[sid] = (total, used, avail, status)
    return out


# ---- the profile word, first registration -------------------------------------------------------
cases = [
    ("no file", None, 0x0101003E),
    ("PROVIDE_BKP 0, SERVER_PARALLELISM 3", ({"PROVIDE_BKP": 0, "SERVER_PARALLELISM": 3}, []),
     0x0103003C),
    ("group-7 element RELAY 0, RELAY_PARALLELISM 4",
     ({}, [{"GROUPID": 7, "RELAY": 0, "RELAY_PARALLELISM": 4},
           {"GROUPID": 8, "RELAY_PARALLELISM": 9, "PROVIDE_RST": 0}]), 0x0401003E),
    ("SERVER_PARALLELISM -1", ({"SERVER_PARALLELISM": -1}, []), 0x01FF003E),
]
for label, content, want in cases:
    if content is None:
        if os.path.exists(conf_pref):
            os.unlink(conf_pref)
    else:
        write_list(conf_pref, *content)
    m = sc.mark()
    p = start(m)
    sc.stop_tw(p)
    got = sc.sent("RDVS_PEER_REGISTER", H, m)
    check(got and profile_of(got[0]) == want,
          "%s: profile 0x%08X (%s)" % (label, want, ["0x%08X" % profile_of(g) for g in got]))

# ---- the temporary profile: older than the start ignored, newer applied over the main file --------
write_list(conf_pref, {"SERVER_PARALLELISM": 3})
write_list(temp_pref, {"PROVIDE_RST": 0, "SERVER_PARALLELISM": 9})
# File times count in whole seconds: the temporary profile is dated well before the start and
# the next one well after it, rather than waiting for the clock to pass a second.
before = time.time() - 5
os.utime(temp_pref, (before, before))
m = sc.mark()
p = start(m)
got = sc.sent("RDVS_PEER_REGISTER", H, m)
check(got and profile_of(got[0]) == 0x0103003E,
      "an older temporary profile is ignored: %s" % ["0x%08X" % profile_of(g) for g in got])
write_list(temp_pref, {"SERVER_PARALLELISM": 5, "PROVIDE_MIG": 0})
after = time.time() + 5
os.utime(temp_pref, (after, after))
m2 = sc.mark()
check(wait_for(lambda: any(profile_of(a) == 0x0105002E
                           for a in sc.sent("RDVS_TASK_TOEXEC", H, m2)), 20),
      "a newer temporary profile applies over the main file: %s" %
      ["0x%08X" % profile_of(a) for a in sc.sent("RDVS_TASK_TOEXEC", H, m2)])
sc.stop_tw(p)
os.unlink(temp_pref)
os.unlink(conf_pref)

# ---- the storage marker -----------------------------------------------------------------------
m = sc.mark()
p = start(m)
check(wait_for(lambda: len(sc.sent("RDVS_TASK_TOEXEC", H, m)) >= 3, 20), "three passes")
check(sc.sent("STORAGE_MODIFY", H, m) == [], "an untouched marker: no STORAGE_MODIFY")
marker = os.path.join(app, "temp", "storage.7")
m2 = sc.mark()
open(marker, "a").close()
os.utime(marker)
check(wait_for(lambda: len(sc.sent("RDVS_TASK_TOEXEC", H, m2)) >= 3, 20), "three more passes")
mods = sc.sent("STORAGE_MODIFY", H, m2)
check(sorted(a[0] for a in mods) == ["u4:300", "u4:301"],
      "a touched marker: one STORAGE_MODIFY per local storage: %s" % mods)
check(all("USEDSPACE=0" in a[1] and "TOTALSPACE=950" in a[1] for a in mods),
      "STORAGE_MODIFY carries the record: %s" % mods)
sc.stop_tw(p)

# ---- reconciliation at login: the 5 % rule, a record in creation, an unavailable storage ----------
sc.must("storage", "set", 300, "USEDSPACE=45")
sc.must("storage", "add", 302, 7, H, "PATH=" + os.path.join(sc.root, "store302"), "TOTALSPACE=100")
sc.must("storage", "set", 302, "STATUS=1")
sc.must("storage", "add", 303, 7, H, "PATH=" + os.path.join(sc.root, "store303"), "TOTALSPACE=100")
sc.must("storage", "set", 303, "AVAILABLE=0", "USEDSPACE=70")
m = sc.mark()
p = start(m)
sc.stop_tw(p)
log = sc.log(H)
check("THE DIFF IS NOT BIG 45" in log, "used spaces 45 apart: no recount")
check(sc.runs(H, "vaultwright") == [], "no vaultwright: %s" % sc.runs(H, "vaultwright"))
st = local_storages()
check(302 not in st, "a record in creation is not stored: %s" % st)
check(st.get(303) == (100, 70, 0, 2), "an unavailable record is stored: %s" % (st.get(303),))

sc.must("storage", "set", 300, "USEDSPACE=46")
m = sc.mark()
p = start(m)
check(wait_for(lambda: len(sc.runs(H, "vaultwright")) >= 1), "used spaces 46 apart: a recount")
sc.stop_tw(p)
check([r[1:] for r in sc.runs(H, "vaultwright")] == [["vaultwright", "7", "0", "300"]],
      "vaultwright 7 0 300: %s" % sc.runs(H, "vaultwright"))
check("THE DIFF IS BIG: 46" in sc.log(H), "THE DIFF IS BIG: 46")

# ---- a block folder replaced while taskwright runs: its used space counted again -------------
sc.must("storage", "set", 300, "USEDSPACE=0")
m = sc.mark()
p = start(m)
check(wait_for(lambda: len(sc.sent("RDVS_TASK_TOEXEC", H, m)) >= 2, 20), "two passes")
recounts = len(sc.runs(H, "vaultwright"))
block = os.path.join(sc.root, "store300", "backup", "7", "12c")
os.rename(block, block + ".old")
os.mkdir(block)
check(wait_for(lambda: len(sc.runs(H, "vaultwright")) > recounts, 20) and
      sc.runs(H, "vaultwright")[-1][1:] == ["vaultwright", "7", "0", "300"],
      "a replaced block folder is counted again: %s" % sc.runs(H, "vaultwright"))
check("The folder of storage 300 is not the one counted" in sc.log(H), "and the log says why")
sc.stop_tw(p)

sys.exit(verdict())
