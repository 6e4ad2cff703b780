// Task acceptance within the parallelism limits, the start of one connector per task and the
// slot given back when a connector ends.
//
// The slot counters and the child list are shared with mywait, which runs on the child-watch
// thread: tw_task_mutex() is held across the start of a connector and the entry of its record,
// and mywait takes it before its lookup, so a connector that ends at once still frees its slot.
// Starts are paced by the connector's word that it runs, waited for without the lock.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clientcommon.h"
#include "dv_common.h"
#include "taskwright.h"
#include "yb_fork.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_process.h"
#include "yb_xerror.h"

namespace {

// A checked decimal property of a task element; false when it is missing or out of range.
bool task_number(yb_elem* e, const char* name, uint64_t max, uint64_t* out) {
    return taskwright_decimal(yb_list_getprop(e, name), max, out);
}

}  // namespace

char* taskwright_program_path(const char* name) {
    const char* app = dorv_app_dir();
    const char* bin = dorv_bin_dir();
    if (!app || !bin) return nullptr;
    std::string path = std::string(app) + '/' + bin + '/' + name;
    return yb_mem_copy(path.c_str());
}

void taskwright_task_release(uint8_t mode) {
    std::lock_guard<std::recursive_mutex> g(tw_task_mutex());
    if (mode == YB_TASK_SERVER && tw.nbtask > 0) --tw.nbtask;
    if (mode == YB_TASK_RELAY && tw.relay_nbtask > 0) --tw.relay_nbtask;
}

int taskwright_task_accept(uint32_t taskid, uint8_t mode) {
    std::lock_guard<std::recursive_mutex> g(tw_task_mutex());
    YB_LOG(5, "Entering with taskid = %u for mode = %u", taskid, mode);
    YB_LOG(5, "current task number is %d", tw.nbtask);
    if (mode == YB_TASK_SERVER) {
        if (tw.nbtask >= static_cast<int>((tw.profile >> 16) & 0xFF)) {
            YB_LOG(5, "Maximum parallelism as server exceeded");
            return 0;
        }
        ++tw.nbtask;
        YB_LOG(5, "Incrementing _nbtask to %d", tw.nbtask);
    } else if (mode == YB_TASK_RELAY) {
        if (tw.relay_nbtask >= static_cast<int>((tw.profile >> 24) & 0xFF)) {
            YB_LOG(5, "Maximum parallelism as relay exceeded");
            return 0;
        }
        ++tw.relay_nbtask;
        YB_LOG(1, "Incrementing _nb_relay_task to %d", tw.relay_nbtask);
    }
    return 1;
}

int taskwright_task_reject(tw_endpoint* ep, uint32_t taskid, uint32_t mode) {
    YB_LOG(5, "Entering with taskid %u", taskid);
    if (!ep->rdvs_ip) {
        YB_LOG(1, "Bad end");
        return 0;
    }
    uint32_t groupid = ep->groupid, hostid = ep->hostid;
    void* values[4] = {&groupid, &hostid, &taskid, &mode};
    int types[4] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_UINT4};
    tw_reply r;
    PTRANS t = nullptr;
    if (!taskwright_rdvs_call(ep, "RDVS_TASK_REJECT", false, 4, values, types, &r, &t, 3)) return 0;
    yb_trans_close(t);
    if (r.count != 2) {
        YB_LOG(3, "Bad number of argument");
        xerror_set_error(YB_CODE_KO, YB_CODE_KO, __LINE__);
        return 0;
    }
    if (!r.typed({YB_INT4, YB_PCHAR})) {
        YB_LOG(3, "Bad type of argument, need a list");
        xerror_set_error(YB_CODE_KO, YB_CODE_KO, __LINE__);
        return 0;
    }
    if (r.i4(0) != 0) {
        YB_LOG(3, "Transaction RDVS_REJECT_TASK failed");
        return 0;
    }
    YB_LOG(5, "Transaction RDVS_REJECT_TASK succeed");
    return 1;
}

int taskwright_fork_mgr(tw_endpoint* ep, yb_elem* task) {
    uint64_t taskid = 0, mode = 0, type = 0, ticket = 0, group = 0;
    // Every text that reaches the connector's command line or a number is a plain decimal in
    // range; anything else counts as missing.
    if (!task_number(task, "GROUPID", UINT32_MAX, &group) ||
        !task_number(task, "TASKID", UINT32_MAX, &taskid) ||
        !task_number(task, "MODE_SERVER", UINT16_MAX, &mode) ||
        !task_number(task, "TYPE", UINT16_MAX, &type) ||
        !task_number(task, "TICKET", INT32_MAX, &ticket))
        return 0;
    const char* program = nullptr;
    if (mode == YB_TASK_RELAY)
        program = "bridgewright";
    else if (mode == YB_TASK_INITIATOR || mode == YB_TASK_SERVER || mode == YB_TASK_LOCAL)
        program = "linkwright";
    else {
        YB_LOG(3, "Bad end");
        return 0;
    }
    char* path = taskwright_program_path(program);
    if (!path) return 0;
    std::vector<std::string> args = {program,
                                     std::to_string(tw.localport + 1),
                                     std::to_string(ep->groupid),
                                     std::to_string(ep->hostid),
                                     std::to_string(taskid),
                                     // The ticket goes through the environment: the command
                                     // line is readable by every local user.
                                     "0",
                                     std::to_string(mode),
                                     ep->grpd_host ? ep->grpd_host : "",
                                     std::to_string(ep->grpd_port),
                                     std::to_string(ep->grpd_hostid)};
    if (mode < 3) {
        args.push_back(ep->rdvs_ip ? ep->rdvs_ip : "");
        args.push_back(std::to_string(ep->rdvs_port));
        args.push_back(std::to_string(ep->rdvs_hostid));
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::unique_lock<std::recursive_mutex> g(tw_task_mutex());
    std::string ticket_env = std::string(CLIENT_TICKET_ENV) + "=" + std::to_string(ticket);
    const char* const env[] = {ticket_env.c_str(), nullptr};
    yb_fork_running running;
    int pid = forkserv_env_paced(path, argv.data(), static_cast<int>(argv.size()), env, &running);
    yb_free(path);
    if (pid <= 0) {
        YB_LOG(1, "forkserv return an error");
        return 0;
    }
    YB_LOG(3, "forkserv successfull call");
    pidunit* unit = pidunit_new();
    if (unit) {
        unit->pid = pid;
        unit->type = static_cast<int>(type);
        unit->mode = static_cast<int>(mode);
    }
    if (!unit || !pidunit_push(unit)) {
        YB_LOG(1, "Failed to register pidunit");
        yb_free(unit);
    }
    // One connector sets itself up at a time: the next start waits until this one says that
    // it runs (it has its session and waits for its service request), ends, or the start
    // bound passes, so a long task list never opens a burst of sessions at the group daemon
    // or the rendezvous server. Its end may free its slot meanwhile.
    g.unlock();
    int said = forkserv_await_running(&running, YB_FORK_WAIT_MS);
    YB_LOG(5, "Connector %d %s", pid,
           said == 1 ? "runs" : said == 0 ? "ended at once" : "said nothing within the bound");
    return 1;
}

int taskwright_exec_task(tw_endpoint* ep, yb_list* tasks) {
    if (!tasks || !tasks->phead) {
        YB_LOG(1, "Bad end");
        return 0;
    }
    for (yb_elem* e = tasks->phead; e; e = e->pnext) {
        uint64_t taskid = 0, mode = 0, type = 0, group = 0;
        if (!task_number(e, "TASKID", UINT32_MAX, &taskid) ||
            !task_number(e, "MODE_SERVER", UINT16_MAX, &mode) ||
            !task_number(e, "TYPE", UINT16_MAX, &type) ||
            !task_number(e, "GROUPID", UINT32_MAX, &group)) {
            YB_LOG(1, "some parameters missong in the list");
            YB_LOG(1, "Bad end");
            return 0;
        }
        const uint32_t id = static_cast<uint32_t>(taskid);
        const uint8_t m = static_cast<uint8_t>(mode & 0xFF);
        if (!taskwright_task_accept(id, m)) {
            YB_LOG(5, "Rejected task = (%u)", id);
            taskwright_task_reject(ep, id, m);
            continue;
        }
        if (!taskwright_fork_mgr(ep, e)) {
            YB_LOG(3, "Failed to fork a linkwright process for taskid=(%u)", id);
            // No connector runs for it, so nothing else would ever free its slot.
            taskwright_task_release(m);
        }
    }
    return 1;
}

void mywait(int) {
    int status = 0;
    errno = 0;
    int pid = NTwaitpid(-1, &status, 0);
    if (pid == -1) {
        if (errno == ECHILD) YB_LOG(3, "No more child");
        return;
    }
    YB_LOG(5, "Child with pid %d is gone away", pid);
    std::lock_guard<std::recursive_mutex> g(tw_task_mutex());
    pidunit* unit = pidunit_get_bypid(pid);
    if (!unit) {
        YB_LOG(5, "Can't retreive pidunit from pid %d", pid);
        return;
    }
    if (unit->mode == YB_TASK_RELAY && tw.relay_nbtask > 0) --tw.relay_nbtask;
    if (unit->mode == YB_TASK_SERVER && tw.nbtask > 0) --tw.nbtask;
    if (!pidunit_pull(unit)) {
        YB_LOG(5, "Failed to remove pidunit with %d", pid);
        return;
    }
    yb_free(unit);
}
