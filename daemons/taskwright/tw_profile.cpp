// The offered-services profile word from the profile files, and the storage figures kept in
// step with the group daemon (pushed when the storage marker changes, pulled at login, with a
// recount by vaultwright when the two views differ too much).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "clientcommon.h"
#include "dv_common.h"
#include "dv_state_file.h"
#include "taskwright.h"
#include "yb_file.h"
#include "yb_fork.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_xerror.h"

namespace {

using List = yb_list_ptr;
using Text = yb_text_ptr;

// Pairs a property name of the profile files with the bit it drives in the profile word.
struct FlagKey {
    const char* name;
    uint32_t bit;
};
// Together the five bits make 0x3E, the low part that load_kelnopref_info sets as the default.
// Bits 16 to 31 hold the two parallelism fields and are handled apart, by apply_parallelism.
constexpr FlagKey kFlags[] = {{"PROVIDE_BKP", 0x2},
                              {"PROVIDE_RST", 0x4},
                              {"PROVIDE_CPY", 0x8},
                              {"PROVIDE_MIG", 0x10},
                              {"RELAY", 0x20}};

// Keeps the low 16 bits of the number, and text that is no number gives 0. So "65536" reads as 0,
// which a flag test takes as off.
int16_t value16(const char* text) {
    return static_cast<int16_t>(strtol(text, nullptr, 10));
}

// The two parallelism fields take the low eight bits of their value, so a negative or large
// server value never spills into the relay field.
void apply_parallelism(const char* server, const char* relay, uint32_t* profile) {
    // The field is cleared before the new value is or'ed in, or old bits would survive. A null
    // text leaves the field as it was. "4" gives 0x00040000, "260" also gives 4, and "-1" gives
    // 255.
    if (server)
        *profile = (*profile & ~0x00FF0000u) |
                   ((static_cast<uint32_t>(static_cast<uint16_t>(value16(server))) & 0xFF) << 16);
    if (relay)
        *profile = (*profile & ~0xFF000000u) |
                   ((static_cast<uint32_t>(static_cast<uint16_t>(value16(relay))) & 0xFF) << 24);
}

// Local time in seconds since 1970, the clock of yb_file_getmtime.
time_t local_now() {
    time_t now = time(nullptr);
    struct tm local;
    // Adding the zone offset shifts the count to local time: two hours east of UTC adds 7200. If
    // the conversion fails, the plain UTC count is used.
    return localtime_r(&now, &local) ? now + local.tm_gmtoff : now;
}

// Reads a profile file under its lock into list. read_must: a failed read fails the load.
bool read_locked(dorv_locked_file& file, yb_list* list, bool read_must) {
    // Once the lock is taken it is released whether or not the read worked, and a failed release
    // fails the load too.
    if (!file.take()) return false;
    bool read = yb_list_read(file.path(), list) != 0;
    return file.release() && (read || !read_must);
}

uint64_t u64(const char* text) {
    return strtoull(text, nullptr, 10);
}

// The numbers of a storage record that the reconciliation compares.
struct StorageFigures {
    uint64_t used = 0, total = 0;
    int16_t full = 0, available = 0, status = 0;
};

// Fills f only once the needed properties are all present, so a 0 return leaves it at its
// defaults. with_status is for records from the group daemon. A local record may lack STATUS, and
// f->status then stays 0.
bool figures(yb_elem* e, StorageFigures* f, bool with_status) {
    const char* used = yb_list_getprop(e, "USEDSPACE");
    const char* total = yb_list_getprop(e, "TOTALSPACE");
    const char* full = yb_list_getprop(e, "FULL");
    const char* available = yb_list_getprop(e, "AVAILABLE");
    const char* status = yb_list_getprop(e, "STATUS");
    if (!used) {
        YB_LOG(3, "Can't get USEDSPACE info");
        return false;
    }
    if (!total) {
        YB_LOG(3, "Can't get TOTALSPACE info");
        return false;
    }
    if (!full) {
        YB_LOG(3, "Can't get FULL info");
        return false;
    }
    if (!available) {
        YB_LOG(3, "Can't get AVAILABLE info");
        return false;
    }
    if (with_status && !status) {
        YB_LOG(3, "Can't get STATUS info");
        return false;
    }
    f->used = u64(used);
    f->total = u64(total);
    f->full = value16(full);
    f->available = value16(available);
    if (with_status) f->status = value16(status);
    return true;
}

}  // namespace

// Applies the list in two layers: first the properties of the list itself, then those of the
// element whose GROUPID is groupid. Properties that are absent leave their part of the profile
// alone, and a list without such an element still returns 1.
int kelnopref_info(yb_list* list, uint32_t groupid, uint32_t* profile) {
    if (!list || !profile) return 0;
    YB_LOG(3, "Entering with profile = 0x%x", *profile);
    // At list level a flag works both ways: a non-zero value sets the bit, zero clears it.
    for (const FlagKey& k : kFlags) {
        const char* v = yb_list_getlprop(list, k.name);
        if (!v) continue;
        if (value16(v))
            *profile |= k.bit;
        else
            *profile &= ~k.bit;
    }
    apply_parallelism(yb_list_getlprop(list, "SERVER_PARALLELISM"),
                      yb_list_getlprop(list, "RELAY_PARALLELISM"), profile);
    char group[16];
    snprintf(group, sizeof group, "%u", groupid);
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        const char* g = yb_list_getprop(e, "GROUPID");
        // The ids are compared as text, so the file must write the group in plain decimal: "07"
        // does not match group 7.
        if (!g || strcmp(g, group) != 0) continue;
        // In the group element a flag can add its bit but not remove it. PROVIDE_BKP at 0 in the
        // list and 1 in the element ends with 0x2 set, while 1 in the list and 0 in the element
        // leaves it set.
        for (const FlagKey& k : kFlags) {
            const char* v = yb_list_getprop(e, k.name);
            if (v && value16(v)) *profile |= k.bit;
        }
        // Runs after the list level, so a parallelism given for the group replaces the general
        // one.
        apply_parallelism(yb_list_getprop(e, "SERVER_PARALLELISM"),
                          yb_list_getprop(e, "RELAY_PARALLELISM"), profile);
        break;
    }
    YB_LOG(3, "Normal end with profile = 0x%x", *profile);
    return 1;
}

// Sets the defaults once per process, then applies the permanent file and after it the temporary
// one. Each file is read only when its modification time calls for it, so a call with nothing
// changed leaves tw.profile alone.
int load_kelnopref_info(void) {
    if (!tw.profile_loaded) {
        // Sets all five flags and puts both parallelism fields at 1, keeping the other low bits:
        // 0x05030001 becomes 0x0101003F.
        tw.profile = (tw.profile & 0x0101FFFFu) | 0x0101003Eu;
        // Starting from the present time makes a temporary file older than this first load count
        // for nothing.
        tw.kelnopref_temp_time = local_now();
        tw.profile_loaded = 1;
    }
    List list(yb_list_newlist());
    dorv_locked_file pref(dorv_kelnopref_file, dorv_kelnopref_lockfile, dorv_locked_file::later);
    if (!list || !pref.named()) {
        YB_LOG(3, "Bad end");
        return 0;
    }
    if (yb_file_is_file(pref.path())) {
        time_t mtime = yb_file_getmtime(pref.path());
        // Compared for difference, not for newer, so a file put back with an older date is read
        // too.
        if (mtime != tw.kelnopref_time) {
            if (!read_locked(pref, list.get(), true) ||
                !kelnopref_info(list.get(), tw.groupid, &tw.profile)) {
                YB_LOG(3, "Bad end");
                return 0;
            }
            // Recorded only after a successful load, so a failed one is tried again at the next
            // call. The time was taken before the read, so a write in between shows up as a change
            // later.
            tw.kelnopref_time = mtime;
        }
    }
    // The same list serves the second file, and what the permanent file held must not be applied
    // again along with it.
    yb_list_raz(list.get());
    dorv_locked_file temp(dorv_kelnopref_tempfile, dorv_kelnopref_locktempfile,
                          dorv_locked_file::later);
    if (!temp.named()) {
        YB_LOG(3, "Bad end");
        return 0;
    }
    if (yb_file_is_file(temp.path())) {
        time_t mtime = yb_file_getmtime(temp.path());
        if (mtime > tw.kelnopref_temp_time) {
            // Here a failed read does not fail the load: whatever the list holds is applied, and
            // an empty list changes nothing. A lock that can't be taken or released still ends
            // with 0.
            if (!read_locked(temp, list.get(), false) ||
                !kelnopref_info(list.get(), tw.groupid, &tw.profile)) {
                YB_LOG(3, "Bad end");
                return 0;
            }
            tw.kelnopref_temp_time = mtime;
        }
    }
    return 1;
}

// Pushes the local storage records one by one, each in its own STORAGE_MODIFY. The first failed
// exchange or refusal ends the pass with 0, with the earlier records already sent. A record
// without a valid id is skipped and does not fail the pass.
int _update_storage_info(tw_endpoint* ep) {
    List local(yb_list_newlist());
    if (!local || !client_load_storage_list(tw.groupid, local.get())) return 0;
    for (yb_elem* e = local->phead; e; e = e->pnext) {
        uint64_t sid = 0;
        if (!taskwright_decimal(yb_list_getprop(e, "STORAGEID"), UINT32_MAX, &sid)) {
            YB_LOG(1, "Can't get storage id");
            continue;
        }
        List props(yb_list_newlist());
        if (!props || !yb_list_copy_elem2list(props.get(), e)) return 0;
        uint32_t id = static_cast<uint32_t>(sid);
        // The array holds addresses, so id and props must stay alive until the exchange returns.
        void* values[2] = {&id, props.get()};
        int types[2] = {YB_UINT4, YB_LIST};
        tw_reply r;
        if (!taskwright_grpd_exchange(ep, "STORAGE_MODIFY", 2, values, types, &r, true,
                                      "transaction STORAGE_MODIFY"))
            return 0;
        if (!r.typed({YB_INT4, YB_PCHAR})) {
            YB_LOG(1, "Bad type of argument");
            xerror_set_error(YB_CODE_KO, YB_CODE_KO, __LINE__);
            return 0;
        }
        if (r.i4(0) != 0) {
            YB_LOG(3, "Transaction STORAGE_MODIFY failed");
            xerror_set_error(YB_CODE_KO, YB_CODE_KO, __LINE__);
            return 0;
        }
    }
    return 1;
}

// Compares the group daemon's records with the local ones. A missing local record, or a different
// availability or total, makes the received record be saved. A different used space or full mark
// is settled by a recount instead.
int _load_storage_info(tw_endpoint* ep) {
    uint32_t zero = 0, hostid = ep->hostid, groupid = ep->groupid;
    void* values[3] = {&zero, &hostid, &groupid};
    int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    tw_reply r;
    if (!taskwright_grpd_exchange(ep, "STORAGE_LIST", 3, values, types, &r, true,
                                  "trans STORAGE_LIST"))
        return 0;
    if (r.count != 2 && r.count != 3) {
        YB_LOG(1, "Bad number of argument");
        return 0;
    }
    if (!r.typed({YB_INT4, YB_LIST, YB_PCHAR})) {
        YB_LOG(1, "Bad type of argument");
        return 0;
    }
    if (r.i4(0) != 0) {
        YB_LOG(3, "Transaction STORAGE_LIST failed");
        return 0;
    }
    List local(yb_list_newlist());
    if (!local || !client_load_storage_list(tw.groupid, local.get())) return 0;
    for (yb_elem* rec = r.list(1)->phead; rec; rec = rec->pnext) {
        StorageFigures rf, lf;
        if (!figures(rec, &rf, true)) continue;
        // A storage still being created is neither saved locally nor counted.
        if (rf.status == DORV_STORAGE_IN_CREATION) continue;
        const char* sid = yb_list_getprop(rec, "STORAGEID");
        if (!sid) {
            YB_LOG(3, "Can't get STORAGEID info");
            continue;
        }
        yb_elem* mine = yb_list_finditem(local.get(), nullptr, "STORAGEID", sid);
        uint64_t diff = 0;
        if (mine) {
            YB_LOG(3, "Got local info for %s", sid);
            // A local record that lacks a figure can't be compared, so this storage is left alone
            // altogether.
            if (!figures(mine, &lf, false)) continue;
            // The smaller is taken from the larger because the figures are unsigned and would wrap
            // below zero.
            diff = lf.used > rf.used ? lf.used - rf.used : rf.used - lf.used;
        }
        if (!mine || lf.available != rf.available || lf.total != rf.total)
            client_save_storage_elem(rec, 0);
        // Tested after the save, so an unavailable storage still has its local record refreshed
        // but gets no recount.
        if (rf.available == 0) continue;
        // The tolerance is five percent of the total. Dividing first keeps the product from
        // overflowing, and rounds down: a total of 1050 allows 50, and one under 100 allows no
        // difference. Without a local record the recount runs even though diff is 0.
        if (mine && lf.full == rf.full && lf.total == rf.total && diff <= 5 * (rf.total / 100)) {
            YB_LOG(3, "THE DIFF IS NOT BIG %" PRIu64, diff);
            continue;
        }
        YB_LOG(3, "THE DIFF IS BIG: %" PRIu64, diff);
        // A recount that can't start is only logged, and the other storages are still handled.
        if (taskwright_fork_vaultwright(rec))
            YB_LOG(3, "fork ok of vaultwright");
        else
            YB_LOG(3, "Bad for of vaultwright");
    }
    return 1;
}

// Starts vaultwright for one storage of this process's group. For group 7 and storage 12 the
// arguments are "7", "0" and "12". A return of 1 means that forkserv reported a start, not that
// the count succeeded.
int taskwright_fork_vaultwright(yb_elem* storage) {
    uint64_t sid = 0;
    // The storage id reaches a command line: only a plain decimal is taken.
    if (!taskwright_decimal(yb_list_getprop(storage, "STORAGEID"), UINT32_MAX, &sid)) return 0;
    Text path(taskwright_program_path("vaultwright"));
    if (!path) return 0;
    // Both ids fit in 32 bits, so ten digits and the terminator at most go into each buffer.
    char group[16], id[16];
    snprintf(group, sizeof group, "%u", tw.groupid);
    snprintf(id, sizeof id, "%" PRIu64, sid);
    char name[] = "vaultwright";
    char zero[] = "0";
    char* argv[5] = {name, group, zero, id, nullptr};
    // The count of 5 includes the closing null pointer.
    if (forkserv(nullptr, path.get(), argv, 5, 0, 0) <= 0) {
        YB_LOG(1, "forkserv return an error");
        return 0;
    }
    YB_LOG(3, "forkserv successfull call");
    return 1;
}
