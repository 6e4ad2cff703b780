// taskwright: the per-group task daemon of a host. It logs the host in to its group daemon,
// keeps the host's offered-services profile and storage figures current at the group daemon,
// reloads the task list, registers the tasks and the host with the rendezvous server, asks it
// which tasks to run now and starts one connector (linkwright, bridgewright for a relay task)
// per task within the host's parallelism limits.
//
// The daemon's state is process-wide (tw below). The main thread owns it, except the stop and
// reload flags (atomics, set by the signal and timer threads) and the slot counters with the
// child list, which the child-watch thread changes too: those share tw_task_mutex().
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "clientcommon.h"
#include "yb_list.h"
#include "yb_task_mode.h"
#include "yb_trans.h"

// Addresses of the group daemon and the rendezvous server, this host's id and the group id.
// Seconds between two task cycles when the preferences name none.
constexpr int kTwDefaultCycle = 60;

struct tw_endpoint {
    uint32_t grpd_hostid;
    char* grpd_host;  // owned (yb_malloc)
    uint32_t grpd_port;
    uint32_t rdvs_hostid;
    char* rdvs_ip;  // owned (yb_malloc)
    uint32_t rdvs_port;
    uint32_t hostid;
    uint32_t groupid;
};

struct tw_state {
    uint32_t groupid;
    uint32_t localport;
    tw_endpoint ep;
    uint32_t profile;
    std::atomic<uint16_t> np;  // the main loop's; the NAT test hands its result to it
    int32_t lp1, lp2;
    int16_t nbtask, relay_nbtask;  // guarded by tw_task_mutex()
    int32_t cycle, cycle2;
    std::atomic<int> load_tasklist;
    std::atomic<int> taskwright_quit;
    std::atomic<int> sleeping;
    yb_list* pnewtasklist;
    yb_list* ptasklist;
    int already_logged, already_logged_out;
    int storage4reading, storage4writing;
    client_marker_stamp storage_stamp;  // the storage marker as last acted on
    // Profile files: whether the first load ran, and the modification times last applied.
    int profile_loaded;
    time_t kelnopref_time;
    time_t kelnopref_temp_time;
};

extern tw_state tw;

// Guards tw.nbtask, tw.relay_nbtask and the child list between the main thread and mywait.
std::recursive_mutex& tw_task_mutex(void);

// Frees what the state owns and sets it back to its start values (tests, and the start-up).
void taskwright_state_reset(void);

// ---- start-up, loop and stop ----------------------------------------------------------------
int taskwright_main(int argc, char** argv);
void taskwright_alarm_handler(int);
void myhandler(int);
// Blocks, asleep, until the stop request (signal 15 or a console event): for a host that the
// group daemon no longer knows, which has nothing left to do but end when told.
void taskwright_wait_for_stop(void);
int taskwright_console_handler(int event);
void taskwright_cleanall(void);
[[noreturn]] void myexit(int status);
// One pass of the main loop without its sleep (steps 1 to 5); host_available is the loop's flag.
void taskwright_pass(int* host_available);

// ---- group daemon -----------------------------------------------------------------------------

// One answer row read from a server (read), its values released with the record.
struct tw_reply : yb_trans_args {
    // The answer has exactly these types (YB_INT4 ...), none of the values missing.
    bool typed(std::initializer_list<int> want) const;
    int32_t i4(int i) const { return *static_cast<int32_t*>(values[i]); }
    uint32_t u4(int i) const { return *static_cast<uint32_t*>(values[i]); }
    int16_t i2(int i) const { return *static_cast<int16_t*>(values[i]); }
    const char* text(int i) const { return static_cast<const char*>(values[i]); }
    yb_list* list(int i) const { return static_cast<yb_list*>(values[i]); }
};

// The group-daemon exchange: a session of its own to grpd_host (expected peer grpd_hostid),
// service "serv_transmaster", one request and one answer row. 1 when an answer was read. With
// push, open, service and send failures push YB_CODE_TRANS_EXEC_FAILED and a read failure
// YB_CODE_KO; read_what names the transaction in "Error reading ..." messages.
int taskwright_grpd_exchange(tw_endpoint* ep, const char* name, int count, void** values,
                             const int* types, tw_reply* reply, bool push, const char* read_what);

int _load_grpdinfo(tw_endpoint* ep);
int load_grpdinfo_from_daemon(tw_endpoint* ep);
int taskwright_login(tw_endpoint* ep);
int taskwright_logout(tw_endpoint* ep);
int taskwright_testgrpd(tw_endpoint* ep);
int taskwright_grpd_rdvsinfo(tw_endpoint* ep);
int _load_rdvsinfo(tw_endpoint* ep, uint32_t profile);

// The newest error code of the calling thread's error stack, -1 when the stack is empty.
int taskwright_last_error(void);

// Checked server texts: a plain decimal no larger than max, and a host name or dotted IPv4
// address (letters, digits, '.', '-', not starting with '-').
bool taskwright_decimal(const char* text, uint64_t max, uint64_t* out);
bool taskwright_host_ok(const char* text);
// Replaces an owned text of the endpoint with a copy (null clears it).
void taskwright_set_text(char** field, const char* value);

// ---- profile and storages ---------------------------------------------------------------------
int kelnopref_info(yb_list* list, uint32_t groupid, uint32_t* profile);
int load_kelnopref_info(void);
int _update_storage_info(tw_endpoint* ep);
int _load_storage_info(tw_endpoint* ep);
int taskwright_fork_vaultwright(yb_elem* storage);

// ---- task list and rendezvous server -----------------------------------------------------------
int taskwright_load_tasklist(int* available);
int taskwright_grpd_tasklist(tw_endpoint* ep, yb_list* list, int* available);
void taskwright_exec_localtask(void);
// One transaction at the rendezvous server of ep ("serv_rdvs_connected"; an open session to it
// is reused; by_name: the address used as host name), its answer in reply. 1 with *out holding
// the transaction (the caller ends it with yb_trans_close, or yb_trans_free to release the
// session too); 0 after a send failure (error 15 pushed, the message at send_level) or a read
// failure (code 0 pushed, the session released).
int taskwright_rdvs_call(tw_endpoint* ep, const char* name, bool by_name, int count, void** values,
                         const int* types, tw_reply* reply, PTRANS* out, int send_level);
int taskwright_rdvs_task_register(tw_endpoint* ep, yb_list* list);
int taskwright_rdvs_peer_register(tw_endpoint* ep, uint32_t profile);
int taskwright_rdvs_tasktoexec(tw_endpoint* ep);
int16_t free_server_slots(void);
int16_t free_relay_slots(void);
// The profile sent with RDVS_TASK_TOEXEC before the storage bits: the parallelism fields
// replaced by the free slots (a negative count is sent as 0).
uint32_t taskwright_toexec_profile(void);

// ---- acceptance and child programs --------------------------------------------------------------
int taskwright_exec_task(tw_endpoint* ep, yb_list* tasks);
int taskwright_task_accept(uint32_t taskid, uint8_t mode);
int taskwright_task_reject(tw_endpoint* ep, uint32_t taskid, uint32_t mode);
int taskwright_fork_mgr(tw_endpoint* ep, yb_elem* task);
void mywait(int);
// Gives back the slot that taskwright_task_accept took for a mode (YB_TASK_SERVER,
// YB_TASK_RELAY); others: nothing.
void taskwright_task_release(uint8_t mode);

// <app>/<bin>/<name>: the path of a program of the installation; a new text (yb_free) or null.
char* taskwright_program_path(const char* name);
