// The task list from the group daemon, the local tasks started from it, and the exchanges with
// the rendezvous server: task and peer registration, and the tasks to run now.
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "clientcommon.h"
#include "dv_common.h"
#include "taskwright.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_log_repeat.h"
#include "yb_mem.h"
#include "yb_trans.h"
#include "yb_xerror.h"
#include "ybp_file.h"

namespace {

// This constant and the next share a value but belong to different answers: this one is the second
// argument of a failed TASK_LIST, the other the second argument of a three-argument
// RDVS_TASK_TOEXEC answer.
constexpr int32_t kNotAvailable = 101;
constexpr int32_t kRegisterPeer = 101;

using TaskList = yb_list_ptr;

// The recorded code matters beyond the log: taskwright_load_tasklist looks at the last error to
// choose between a second try and giving up.
void push_code(int code) {
    xerror_set_error(code, code, __LINE__);
}

// A registration at the rendezvous server, answered (code, text); 1 for code 0.
int registration(tw_endpoint* ep, const char* name, bool by_name, int count, void** values,
                 const int* types, int send_level, const char* count_message) {
    tw_reply r;
    PTRANS t = nullptr;
    // On failure the call has already recorded its error and left no transaction to close.
    if (!taskwright_rdvs_call(ep, name, by_name, count, values, types, &r, &t, send_level))
        return 0;
    // The transaction is finished with here, before the checks, so no return below has to close
    // it. The checks use only what r has read.
    yb_trans_close(t);
    if (r.count != 2) {
        YB_LOG(1, "%s", count_message);
        push_code(YB_CODE_KO);
        return 0;
    }
    if (!r.typed({YB_INT4, YB_PCHAR})) {
        YB_LOG(1, "Bad type of argument need a list");
        push_code(YB_CODE_KO);
        return 0;
    }
    if (r.i4(0) != 0) {
        YB_LOG(3, "Transaction %s failed", name);
        push_code(YB_CODE_KO);
        return 0;
    }
    // Every poll: a trace, not an event.
    YB_LOG(7, "Transaction %s succeed", name);
    return 1;
}

// Types of which one task at a time may run: taskwright_exec_localtask first asks whether a task
// of the same type is running.
bool is_limited_local(unsigned type) {
    switch (type) {
        case 82:
        case 85:
        case 88:
        case 89:
        case 112:
        case 120:
        case 121:
        case 122:
        case 123:
            return true;
        default:
            return false;
    }
}

// Local types that start at once, however many of them are running.
bool is_free_local(unsigned type) {
    return type == 101 || type == 103 || type == 111;
}

// The identity of each local storage's block folder as last seen by this process, and the
// storages whose folder went missing since: a folder replaced (a disk swapped and mounted
// again, a folder removed and made again) holds other blocks than those its record counts.
std::map<uint64_t, std::pair<dev_t, ino_t>> g_block_folders;
// Holds only storages that are also in g_block_folders. A storage leaves it when its folder is
// seen again.
std::set<uint64_t> g_folders_gone;

// The block folder of storage sid (its element e) seen at this pass: a folder that is not the
// one seen before, or back after it was gone, has its used space counted again.
void note_block_folder(uint64_t sid, const char* folder, yb_elem* e) {
    // Reached from / without following a link, as the storage's worker reaches it.
    const int dir = ybp_dir_open_nofollow(folder, -1);
    // If the folder can't be opened, both records stay as they are, so a later pass can still
    // notice the change.
    if (dir < 0) return;
    struct stat st {};
    // Taken from the open descriptor, so the identity is that of the folder just opened even if
    // the path changes meanwhile.
    const bool seen_now = fstat(dir, &st) == 0;
    close(dir);
    if (!seen_now) return;
    // The device is part of the identity because inode numbers are unique only within one file
    // system.
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    auto seen = g_block_folders.find(sid);
    // A first sighting is not a replacement, so a restart of the process does not by itself set
    // off a recount of each storage.
    const bool replaced = seen != g_block_folders.end() && seen->second != id;
    // Having been gone is enough even with an unchanged identity: a folder removed and made again
    // can be given the same inode number.
    if (replaced || g_folders_gone.count(sid)) {
        YB_LOG(1, "The folder of storage %u is not the one counted: its used space is counted "
                  "again",
               static_cast<unsigned>(sid));
        if (!taskwright_fork_vaultwright(e))
            YB_LOG(1, "Can't start the recount of storage %u", static_cast<unsigned>(sid));
    }
    // From here on the folder counts as known, so one change asks for one recount and not for
    // another at each pass.
    g_block_folders[sid] = id;
    g_folders_gone.erase(sid);
}

// Storage availability of the local storages of the group: the first available one whose file
// system has room is examined for writing; one whose file system filled up still serves
// reads (restores), and takes blocks again once its file system has room.
void check_storages() {
    // Sets tw.storage4reading and tw.storage4writing, which taskwright_rdvs_tasktoexec reads right
    // after the call to decide what to offer.
    TaskList local(yb_list_newlist());
    if (!local || !client_load_storage_list(tw.groupid, local.get())) {
        YB_LOG(3, "Warning could not access storage info file");
        return;
    }
    // Reset only once the list is loaded, so when the storage file can't be read the answers of
    // the previous pass stand.
    tw.storage4reading = tw.storage4writing = 0;
    // Set at the first readable storage with room on its disk. Later ones are then not tried for
    // writing, even if that storage turns out to be full.
    bool examined = false;
    for (yb_elem* e = local->phead; e; e = e->pnext) {
        // With both answers found the rest of the list is not visited, so the folders of the later
        // storages are not looked at in this pass.
        if (tw.storage4reading && tw.storage4writing) break;
        uint64_t sid = 0;
        if (!taskwright_decimal(yb_list_getprop(e, "STORAGEID"), UINT32_MAX, &sid)) {
            YB_LOG(1, "Can't get storage id");
            continue;
        }
        yb_text_ptr folder(dorv_storage_block_dir(yb_list_getprop(e, "PATH"), tw.groupid,
                                                  static_cast<unsigned>(sid)));
        // A condition met at every pass is logged when it starts, changes and ends, and
        // with its count every few minutes while it lasts.
        const std::string key = "storage " + std::to_string(sid);
        if (!folder || !yb_file_is_dir(folder.get())) {
            YB_LOG_REPEAT(1, key + " folder",
                          "Can't access the folder of storage " + std::to_string(sid));
            // Only a folder seen before can be gone. A storage whose folder was missing from the
            // start is not recounted when it first appears.
            if (g_block_folders.count(sid)) g_folders_gone.insert(sid);
            continue;
        }
        note_block_folder(sid, folder.get(), e);
        YB_LOG_REPEAT_END(1, key + " folder",
                          "The folder of storage " + std::to_string(sid) + " is there again");
        const char* fs_full_text = yb_list_getprop(e, "FS_FULL");
        if (!fs_full_text) {
            YB_LOG(1, "Can't get fs_full");
            continue;
        }
        bool fs_full = strtol(fs_full_text, nullptr, 10) == 1;
        // The element still carries the old FS_FULL text after the mark is cleared, so the local
        // variable is what the rest of this pass goes by.
        if (fs_full && client_storage_fs_clear_if_room(static_cast<uint32_t>(sid))) fs_full = false;
        const char* available = yb_list_getprop(e, "AVAILABLE");
        const bool readable = available && strtol(available, nullptr, 10) == 1;
        if (!fs_full)
            YB_LOG_REPEAT_END(1, key + " fs_full",
                              "The disk of storage " + std::to_string(sid) + " has room again");
        if (fs_full) {
            YB_LOG_REPEAT(1, key + " fs_full",
                          "Local filesystem is full: storage " + std::to_string(sid) +
                              " serves reads only");
            if (readable && !tw.storage4reading) {
                YB_LOG(4, "Got a storage for reading");
                tw.storage4reading = 1;
            }
            // examined stays false here, so a storage further down the list can still be chosen
            // for writing.
            continue;
        }
        // The loop goes on after the examined storage so that folders and disk states further down
        // are still followed.
        if (examined || !readable) continue;
        examined = true;
        if (!tw.storage4reading) {
            YB_LOG(4, "Got a storage for reading");
            tw.storage4reading = 1;
        }
        const char* full = yb_list_getprop(e, "FULL");
        // A missing FULL counts as full: without that figure the storage is not offered for
        // blocks. Reading was already granted above.
        if (!full || strtol(full, nullptr, 10) != 0) {
            YB_LOG_REPEAT(1, key + " full",
                          "Storage " + std::to_string(sid) +
                              " is full: it takes no blocks until its total is raised");
            continue;
        }
        YB_LOG_REPEAT_END(1, key + " full",
                          "Storage " + std::to_string(sid) + " takes blocks again");
        YB_LOG(4, "Got a storage for writing");
        tw.storage4writing = 1;
    }
}

}  // namespace

// Sends one transaction and reads its answer into reply. On 1 the caller owns *out and must close
// or free it. On 0 the error is recorded, *out is not set and nothing is left to release. by_name
// picks yb_trans_exec_h instead of yb_trans_exec, with the same arguments.
int taskwright_rdvs_call(tw_endpoint* ep, const char* name, bool by_name, int count, void** values,
                         const int* types, tw_reply* reply, PTRANS* out, int send_level) {
    PTRANS t = by_name ? yb_trans_exec_h(ep->rdvs_hostid, ep->rdvs_ip,
                                         static_cast<int>(ep->rdvs_port), "serv_rdvs_connected",
                                         "unused", "unused", name, 1, count, values, types, 1)
                       : yb_trans_exec(ep->rdvs_hostid, ep->rdvs_ip,
                                       static_cast<int>(ep->rdvs_port), "serv_rdvs_connected",
                                       "unused", "unused", name, 1, count, values, types, 1);
    if (!t) {
        YB_LOG_AS(__func__, send_level, "Error sending transaction %s", name);
        xerror_set_error(YB_CODE_TRANS_EXEC_FAILED, YB_CODE_TRANS_EXEC_FAILED, __LINE__);
        return 0;
    }
    // Set between sending and reading, so that it applies to the wait for the answer. Both
    // pointers are tested because a session or connection may be absent.
    if (t->psess && t->psess->pconn) t->psess->pconn->timer = YB_WAIT_SERVER;
    int last = 0;
    if (!reply->read(t, &last)) {
        YB_LOG(3, "Error reading transaction %s", name);
        xerror_set_error(YB_CODE_KO, YB_CODE_KO, __LINE__);
        yb_trans_free(t);
        return 0;
    }
    *out = t;
    return 1;
}

// Bits 16 to 23 of the profile less the running tasks. The result is negative when the limit was
// lowered under the running count. The lock keeps the count steady while it is read.
int16_t free_server_slots(void) {
    std::lock_guard<std::recursive_mutex> g(tw_task_mutex());
    return static_cast<int16_t>(((tw.profile >> 16) & 0xFF) - tw.nbtask);
}

// The same for relay tasks, with the limit in bits 24 to 31.
int16_t free_relay_slots(void) {
    std::lock_guard<std::recursive_mutex> g(tw_task_mutex());
    return static_cast<int16_t>(((tw.profile >> 24) & 0xFF) - tw.relay_nbtask);
}

// Returns the profile with free slots in place of the limits, flags unchanged. With a profile of
// 0x0203003E, one server task and three relay tasks, the server field becomes 3 - 1 = 2 and the
// relay field 2 - 3, held at 0, which gives 0x0002003E.
uint32_t taskwright_toexec_profile(void) {
    int16_t server = free_server_slots();
    int16_t relay = free_relay_slots();
    // A limit lowered under the running count leaves no free slot, not a wrapped-around one.
    uint32_t s = server < 0 ? 0 : static_cast<uint32_t>(server) & 0xFF;
    uint32_t r = relay < 0 ? 0 : static_cast<uint32_t>(relay) & 0xFF;
    return (tw.profile & 0x0000FFFFu) | (s << 16) | (r << 24);
}

// Asks the group daemon for this host's tasks and merges them into list. A return of 1 covers two
// cases: the tasks were received, or the host is not available, with *available at 0 and list
// untouched. On 0 *available is not written.
int taskwright_grpd_tasklist(tw_endpoint* ep, yb_list* list, int* available) {
    if (!ep->grpd_host) {
        // The same code as a failed connection, so that taskwright_load_tasklist fetches the
        // connection data and tries again.
        push_code(YB_CODE_TRANS_EXEC_FAILED);
        return 0;
    }
    uint32_t hostid = ep->hostid;
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    tw_reply r;
    if (!taskwright_grpd_exchange(ep, "TASK_LIST", 1, values, types, &r, true,
                                  "transaction TASK_LIST"))
        return 0;
    if (r.count != 3) {
        YB_LOG(1, "Bad number of arg (%d)", r.count);
        push_code(YB_CODE_KO);
        return 0;
    }
    // The type of the second argument is not tested yet, because it depends on the code: a number
    // with a failure, a list with a success.
    if (r.types[0] != YB_INT4 || !r.values[0] || r.types[2] != YB_PCHAR) {
        YB_LOG(1, "Bad type of arguments (%d)", r.count);
        push_code(YB_CODE_KO);
        return 0;
    }
    if (r.i4(0) != 0) {
        if (r.types[1] != YB_INT4 || !r.values[1]) {
            YB_LOG(1, "Bad type of argument need a INT4");
            push_code(YB_CODE_KO);
            return 0;
        }
        if (r.i4(1) == kNotAvailable) {
            *available = 0;
            YB_LOG(3, "Host is not available");
            return 1;
        }
        YB_LOG(3, "Transaction TASK_LIST failed");
        push_code(YB_CODE_KO);
        return 0;
    }
    if (r.types[1] != YB_LIST || !r.values[1]) {
        YB_LOG(1, "Bad type of argument need a list");
        push_code(YB_CODE_KO);
        return 0;
    }
    yb_list* got = r.list(1);
    // The three settings travel as properties of the task list. One that is absent keeps its
    // earlier value.
    if (const char* v = yb_list_getlprop(got, "LP1"))
        tw.lp1 = static_cast<int32_t>(strtol(v, nullptr, 10));
    if (const char* v = yb_list_getlprop(got, "LP2"))
        tw.lp2 = static_cast<int32_t>(strtol(v, nullptr, 10));
    // The low 16 bits are kept as an unsigned value: "-1" is stored as 65535, and
    // taskwright_rdvs_peer_register turns it back into -1 for its two-byte argument.
    if (const char* v = yb_list_getlprop(got, "NP"))
        tw.np = static_cast<uint16_t>(static_cast<int16_t>(strtol(v, nullptr, 10)));
    // The received list belongs to the reply, which ends with this function, so the caller gets
    // the content in its own list.
    if (!yb_list_merge(list, got)) {
        push_code(YB_CODE_KO);
        return 0;
    }
    *available = 1;
    YB_LOG(7, "Got task list from daemon group");
    return 1;
}

// Replaces tw.pnewtasklist on success and leaves it alone on failure. It asks twice at most, the
// second time with fresh connection data.
int taskwright_load_tasklist(int* available) {
    TaskList list(yb_list_newlist());
    if (!list) return 0;
    if (!taskwright_grpd_tasklist(&tw.ep, list.get(), available)) {
        YB_LOG(5, "Failed to get task list group daemon");
        // New connection data can only help when the daemon was not reached. A refusal or a
        // malformed answer ends here.
        if (taskwright_last_error() != YB_CODE_TRANS_EXEC_FAILED) return 0;
        YB_LOG(5, "Try to get new connection info about grpdaemon");
        if (!_load_grpdinfo(&tw.ep)) return 0;
        yb_list_raz(list.get());
        if (!taskwright_grpd_tasklist(&tw.ep, list.get(), available)) return 0;
    }
    YB_LOG(5, "Got a new tasklist");
    // The old list goes only once the new one is in hand. When the host is not available the new
    // list is empty, so the tasks of the previous list are dropped as well.
    if (tw.pnewtasklist) yb_list_del(tw.pnewtasklist);
    tw.pnewtasklist = list.release();
    YB_LOG(5, "New task list");
    return 1;
}

// Works on a copy, so tw.pnewtasklist stays whole. Tasks handed to taskwright_fork_mgr are taken
// out of tw.ptasklist. What remains there are tasks of other types and local ones that must wait.
void taskwright_exec_localtask(void) {
    if (tw.ptasklist) yb_list_del(tw.ptasklist);
    tw.ptasklist = tw.pnewtasklist ? yb_list_copylist(tw.pnewtasklist) : nullptr;
    if (!tw.ptasklist) return;
    uint64_t group = 0;
    const char* g = yb_list_getlprop(tw.ptasklist, "GROUPID");
    bool ok = false;
    if (!g)
        YB_LOG(3, "Failed to find a groupid for task list");
    else if (!taskwright_decimal(g, UINT32_MAX, &group) || group != tw.groupid)
        YB_LOG(3, "Got received task lsit with WRONG groupid %u!=%u",
               static_cast<unsigned>(strtoul(g, nullptr, 10)), tw.groupid);
    else
        ok = true;
    if (!ok) {
        YB_LOG(1, "Bad end");
        yb_list_del(tw.ptasklist);
        tw.ptasklist = nullptr;
        return;
    }
    char group_text[16];
    snprintf(group_text, sizeof group_text, "%u", tw.groupid);
    yb_elem* e = tw.ptasklist->phead;
    while (e) {
        const char* taskid = yb_list_getprop(e, "TASKID");
        const char* type_text = yb_list_getprop(e, "TYPE");
        if (!taskid) {
            YB_LOG(3, "Failed to find a taskid");
            // yb_list_delelem gives the element to go on with, since e can't be used after its
            // removal.
            e = yb_list_delelem(tw.ptasklist, e);
            continue;
        }
        if (!type_text) {
            YB_LOG(3, "Failed to find task type");
            e = yb_list_delelem(tw.ptasklist, e);
            continue;
        }
        // Only the low eight bits count, so 338 is treated as type 82.
        unsigned type = static_cast<unsigned>(strtoul(type_text, nullptr, 10)) & 0xFF;
        YB_LOG(5, "Treating taskid (%s) with type (%u)", taskid, type);
        bool start = false;
        if (is_limited_local(type)) {
            // The test is by exact type: a running task of type 82 holds back another 82 but not
            // an 85.
            if (pidunit_get_bytype(static_cast<int>(type)))
                YB_LOG(1, "A scan task is already running wait %s", taskid);
            else
                start = true;
        } else if (is_free_local(type)) {
            start = true;
        } else {
            YB_LOG(1, "taskid=(%s) is NOT a local task ", taskid);
        }
        if (!start) {
            e = e->pnext;
            continue;
        }
        // The group and mode are added before the start because the element itself is what
        // taskwright_fork_mgr receives.
        yb_list_addprop(e, "GROUPID", group_text);
        yb_list_addprop(e, "MODE_SERVER", "3");
        if (!taskwright_fork_mgr(&tw.ep, e))
            YB_LOG(1, "Failed to fork a linkwright process for taskid=(%s)",
                   yb_list_getprop(e, "TASKID"));
        // Removed whether or not the start worked, so this copy does not offer the task a second
        // time.
        e = yb_list_delelem(tw.ptasklist, e);
    }
    YB_LOG(8, "Normal end");
}

// Sends the caller's list to the rendezvous server and does not free it. Unlike a peer
// registration, a missing server address is recorded here as a failed connection.
int taskwright_rdvs_task_register(tw_endpoint* ep, yb_list* list) {
    if (!ep->rdvs_ip) {
        push_code(YB_CODE_TRANS_EXEC_FAILED);
        return 0;
    }
    uint32_t groupid = ep->groupid, hostid = ep->hostid;
    void* values[3] = {&groupid, &hostid, list};
    int types[3] = {YB_UINT4, YB_UINT4, YB_LIST};
    return registration(ep, "RDVS_TASK_REGISTER", false, 3, values, types, 1,
                        "Bad number of argument");
}

// Announces this host with the profile the caller passes, along with the lp1 and np values last
// received with a task list. Without a server address it returns 0 and records no error.
int taskwright_rdvs_peer_register(tw_endpoint* ep, uint32_t profile) {
    if (!ep->rdvs_ip) return 0;
    uint32_t groupid = ep->groupid, hostid = ep->hostid;
    // The profile word goes out as a signed argument with the same 32 bits, so a relay field of
    // 128 or more simply makes it negative.
    int32_t word = static_cast<int32_t>(profile), lp1 = tw.lp1;
    int16_t np = static_cast<int16_t>(tw.np);
    void* values[5] = {&groupid, &hostid, &word, &lp1, &np};
    int types[5] = {YB_UINT4, YB_UINT4, YB_INT4, YB_INT4, YB_INT2};
    return registration(ep, "RDVS_PEER_REGISTER", true, 5, values, types, 3,
                        "Bad number of argument need 2");
}

// One poll of the rendezvous server: offers the free slots and the services the storages allow,
// then handles the answer. Four arguments bring a code, the next cycle and tasks, while three can
// ask for a registration. A return of 1 also covers a poll with nothing to run.
int taskwright_rdvs_tasktoexec(tw_endpoint* ep) {
    if (!ep->rdvs_ip) {
        push_code(YB_CODE_TRANS_EXEC_FAILED);
        return 0;
    }
    uint32_t p = taskwright_toexec_profile();
    // Must come before the two tests below, which read the flags it sets.
    check_storages();
    if (!tw.storage4writing) {
        YB_LOG_REPEAT(5, "writing", "No storage for writing");
        // 0x1A is the sum of the PROVIDE_BKP, PROVIDE_CPY and PROVIDE_MIG bits, 0x2, 0x8 and 0x10.
        // Without a storage to write to, 0x3E becomes 0x24, which leaves restore and relay on
        // offer. Only the local p changes, not tw.profile.
        p &= ~0x1Au;
    } else {
        YB_LOG_REPEAT_END(5, "writing", "A storage for writing again");
    }
    if (!tw.storage4reading) {
        YB_LOG_REPEAT(5, "reading", "No storage for reading");
        // Takes away PROVIDE_RST. After the mask above, 0x24 becomes 0x20, so a host with no
        // usable storage still offers relay.
        p &= ~0x4u;
    } else {
        YB_LOG_REPEAT_END(5, "reading", "A storage for reading again");
    }
    // These are the raw differences, so the trace can show a negative number where the word sent
    // holds 0.
    YB_LOG(5, "Sending server parallelism=%d and relay parallelism=%d", free_server_slots(),
           free_relay_slots());
    uint32_t groupid = ep->groupid, hostid = ep->hostid;
    int32_t word = static_cast<int32_t>(p);
    void* values[3] = {&groupid, &hostid, &word};
    int types[3] = {YB_UINT4, YB_UINT4, YB_INT4};
    tw_reply r;
    PTRANS t = nullptr;
    if (!taskwright_rdvs_call(ep, "RDVS_TASK_TOEXEC", true, 3, values, types, &r, &t, 3)) return 0;
    // The list's value is not tested here, since a missing list is handled below as having no
    // task.
    if (r.count == 4 && r.types[0] == YB_INT4 && r.values[0] && r.types[1] == YB_INT4 &&
        r.values[1] && r.types[2] == YB_LIST && r.types[3] == YB_PCHAR) {
        yb_trans_close(t);
        if (r.i4(0) != 0) {
            YB_LOG(3, "Transaction RDVS_TASK_TOEXEC failed");
            push_code(YB_CODE_KO);
            return 0;
        }
        YB_LOG(7, "Transaction RDVS_TASK_TOEXEC succeed");
        tw.cycle = r.i4(1);
        // A negative cycle leaves the choice to this host: its own preference if there is one,
        // else the built-in default.
        if (tw.cycle < 0) {
            const char* pref = getpref("TASKWRIGHT_CHECK_FREQUENCY");
            tw.cycle = pref ? static_cast<int32_t>(strtol(pref, nullptr, 10)) : kTwDefaultCycle;
        }
        yb_list* tasks = r.list(2);
        if (!tasks || !tasks->phead) {
            // Every poll of an idle host: a trace, not an event.
            YB_LOG(7, "No task to execute");
            return 1;
        }
        // The tasks still belong to r, which lives until this function returns, although the
        // transaction is already closed.
        if (!taskwright_exec_task(ep, tasks)) {
            YB_LOG(3, "Tasks execution failed");
            return 0;
        }
        return 1;
    }
    // In this form the second value decides, and the first is not looked at.
    if (r.count == 3 && r.typed({YB_INT4, YB_INT4, YB_PCHAR})) {
        yb_trans_free(t);
        if (r.i4(1) == kRegisterPeer) {
            YB_LOG(5, "Got a REGISTER_PEER request");
            // Registers with the full tw.profile and not the reduced p, so the server learns the
            // host's limits and not just what is free now. A failed registration is logged, and
            // the poll still returns 1.
            if (!taskwright_rdvs_peer_register(ep, tw.profile))
                YB_LOG(3, "Failed to register peer");
            return 1;
        }
        YB_LOG(3, "Transaction RDVS_TASK_TOEXEC failed ");
        push_code(YB_CODE_KO);
        return 0;
    }
    // Answers of any other shape end here, where the transaction is still open and must be closed.
    yb_trans_close(t);
    if (r.count != 3 && r.count != 4)
        YB_LOG(3, "Bad number of argument");
    else
        YB_LOG(3, "Bad type of argument");
    push_code(YB_CODE_KO);
    return 0;
}
