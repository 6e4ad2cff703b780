// taskwright's process frame: the command line, the start-up sequence, the paced main loop,
// the stop request and the clean-up.
#include "taskwright.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "clientcommon.h"
#include "dv_common.h"
#include "dv_net.h"
#include "natcheck.h"
#include "yb_cmdopt.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_process.h"
#include "yb_sig.h"
#include "yb_ssl.h"
#include "yb_waits.h"
#include "yb_xerror.h"

const char* usage[] = {"usage: taskwright <groupid> <portnumber>\n", ""};

tw_state tw;

namespace {

constexpr int kDefaultCycle2 = 300;

// A preference read as a decimal number; false when absent.
bool pref_number(const char* name, int32_t* out) {
    const char* v = getpref(name);
    if (!v) return false;
    *out = static_cast<int32_t>(strtol(v, nullptr, 10));
    return true;
}

void load_prefs() {
    YB_LOG(8, "_load_prefs");
    if (!load_kelnopref_info()) YB_LOG(1, "Can't load kenlopref info");
    if (!pref_number("TASKWRIGHT_CHECK_FREQUENCY", &tw.cycle)) {
        tw.cycle = kTwDefaultCycle;
        YB_LOG(5, "Failed to load TASKWRIGHT_CHECK_FREQUENCY, default=%d", tw.cycle);
    }
    if (!pref_number("TASKWRIGHT_TASKLIST_FREQUENCY", &tw.cycle2)) {
        tw.cycle2 = kDefaultCycle2;
        YB_LOG(5, "Failed to load TASKWRIGHT_TASKLIST_FREQUENCY, default=%d", tw.cycle2);
    }
    YB_LOG(5, "Frequency: tasktoexec: %d, tasklist: %d", tw.cycle, tw.cycle2);
}

// Step 2 of a pass: a changed storage marker pushes the local storage records. The stamp is
// taken before the records are read, so a change made while they are pushed is seen next pass.
void check_storage_marker() {
    client_marker_stamp now;
    client_storage_marker_stamp(tw.ep.groupid, &now);
    if (!client_marker_stamp_equal(&now, &tw.storage_stamp)) {
        _update_storage_info(&tw.ep);
        tw.storage_stamp = now;
    }
}

[[noreturn]] void fatal_end() {
    YB_LOG(1, "Bad end");
    taskwright_cleanall();
    myexit(0);
}

}  // namespace

std::recursive_mutex& tw_task_mutex(void) {
    static std::recursive_mutex m;
    return m;
}

void taskwright_state_reset(void) {
    std::lock_guard<std::recursive_mutex> g(tw_task_mutex());
    if (tw.ep.grpd_host) yb_free(tw.ep.grpd_host);
    if (tw.ep.rdvs_ip) yb_free(tw.ep.rdvs_ip);
    if (tw.pnewtasklist) yb_list_del(tw.pnewtasklist);
    if (tw.ptasklist) yb_list_del(tw.ptasklist);
    tw.groupid = 0;
    tw.localport = 0;
    tw.ep = tw_endpoint{};
    tw.profile = 0;
    tw.np = 0xFFFF;
    tw.lp1 = tw.lp2 = 0;
    tw.nbtask = tw.relay_nbtask = 0;
    tw.cycle = kTwDefaultCycle;
    tw.cycle2 = kDefaultCycle2;
    tw.load_tasklist = 0;
    tw.taskwright_quit = 0;
    tw.sleeping = 0;
    tw.pnewtasklist = tw.ptasklist = nullptr;
    tw.already_logged = tw.already_logged_out = 0;
    tw.storage4reading = tw.storage4writing = 0;
    tw.storage_stamp = client_marker_stamp{};
    tw.profile_loaded = 0;
    tw.kelnopref_time = tw.kelnopref_temp_time = 0;
}

// Set by the NAT test's thread when it measured another profile than the one it started from:
// the main loop makes it the host's profile and registers it with the rendezvous server at
// once rather than at the next registration. The profile is handed over rather than written
// into tw.np by the test's thread: a task list that the main loop reads meanwhile carries the
// profile from before the test and would overwrite it.
static std::atomic<bool> g_profile_measured{false};
static std::atomic<uint16_t> g_measured_np{0xFFFF};

// The main loop's pause between two passes, which a stop request or a measured profile ends.
// Whoever sets one of those flags calls wake_main_loop() after.
static std::mutex g_pause_mutex;
static std::condition_variable g_pause;

static void wake_main_loop() {
    // Taken so that the loop is either before its look at the flags or in its wait.
    { std::lock_guard<std::mutex> lock(g_pause_mutex); }
    g_pause.notify_all();
}

// The NAT test on a thread of its own, with its own copy of the endpoint (the main loop
// reloads the group daemon's address).
static std::atomic<bool> g_nat_test_running{false};

static void run_nat_test(tw_endpoint* ep, uint16_t before, bool again) {
    const uint16_t measured = taskwright_check_nat(ep, before, again);
    if (measured != before) {
        g_measured_np = measured;
        g_profile_measured = true;
        wake_main_loop();
    }
}

static std::thread start_nat_test(const tw_endpoint& from, bool again = false) {
    g_nat_test_running = true;
    tw_endpoint ep = from;
    const uint16_t np = tw.np;  // read here, on the main loop's thread, which owns it
    ep.grpd_host = from.grpd_host ? yb_mem_copy(from.grpd_host) : nullptr;
    ep.rdvs_ip = from.rdvs_ip ? yb_mem_copy(from.rdvs_ip) : nullptr;
    try {
        return std::thread([ep, np, again]() mutable {
            yb_log_thread_init();
            yb_conn_thread_init();
            run_nat_test(&ep, np, again);
            g_nat_test_running = false;
            if (ep.grpd_host) yb_free(ep.grpd_host);
            if (ep.rdvs_ip) yb_free(ep.rdvs_ip);
            yb_conn_thread_close();
            yb_ssl_thread_close();
            yb_log_thread_close();
        });
    } catch (const std::system_error&) {
        YB_LOG(1, "Can't start the NAT test's thread: it runs first");
        run_nat_test(&ep, np, again);
        g_nat_test_running = false;
        if (ep.grpd_host) yb_free(ep.grpd_host);
        if (ep.rdvs_ip) yb_free(ep.rdvs_ip);
        return std::thread();
    }
}

// Whether a connector asked for the NAT type to be measured again; the request is taken.
static bool take_nat_recheck() {
    char* path = dorv_nat_recheck_file();
    if (!path) return false;
    const bool asked = unlink(path) == 0;
    yb_free(path);
    return asked;
}

void taskwright_alarm_handler(int) {
    tw.load_tasklist = 1;
    start_timeout(taskwright_alarm_handler, tw.cycle2, 0);
}

void myhandler(int) {
    if (tw.sleeping) {
        YB_LOG(1, "Was sleeping");
        yb_log_thread_init();
        yb_conn_thread_init();
    }
    tw.taskwright_quit = 1;
    wake_main_loop();
}

void taskwright_wait_for_stop(void) {
    std::unique_lock<std::mutex> lock(g_pause_mutex);
    g_pause.wait(lock, [] { return tw.taskwright_quit != 0; });
}

// A console event is the same clean stop as signal 15: handled here, so the loop ends and
// cleans up.
int taskwright_console_handler(int event) {
    myhandler(event);
    return 1;
}

void taskwright_cleanall(void) {
    // A NAT test still running (an end without its join) leaves no mapping on the gateway.
    taskwright_nat_unmap_on_stop(YB_WAIT_UNMAP_ON_STOP);
    std::unique_lock<std::recursive_mutex> children(tw_task_mutex());
    while (pidunit* unit = pidunit_pull_first()) {
        if (unit->pid) {
            YB_LOG(5, "Sending SIGTERM to child (pid=%d) before to exit", unit->pid);
            NTkill(unit->pid, 15);
        } else {
            YB_LOG(5, "Warning: got a wrong pidunit with an empty pid(=%d)", unit->pid);
        }
        yb_free(unit);
    }
    children.unlock();
    taskwright_logout(&tw.ep);
    if (tw.pnewtasklist) yb_list_del(tw.pnewtasklist);
    if (tw.ptasklist) yb_list_del(tw.ptasklist);
    tw.pnewtasklist = tw.ptasklist = nullptr;
    yb_trans_freeall();
    free_env();
    free_xerror();
}

void myexit(int status) {
    int st = 0;
    errno = 0;
    int pid = NTwaitpid(-1, &st, 1);
    // Without waiting, a child that has not ended yet reads as -1 without ECHILD.
    if (pid >= 0 || errno != ECHILD)
        YB_LOG(5, "There are still childs attached to this process");
    else
        YB_LOG(3, "No more child");
    yb_close_log();
    exit(status);
}

void taskwright_pass(int* host_available) {
    if (!load_kelnopref_info()) YB_LOG(3, "Failed to load kelno.pref info");
    check_storage_marker();

    if (!tw.load_tasklist && !*host_available) {
        YB_LOG(5, "Host is still not available");
        return;
    }
    if (tw.load_tasklist) {
        if (taskwright_load_tasklist(host_available)) {
            YB_LOG(5, "Got a new task list from main server");
            tw.load_tasklist = 0;
            if (!*host_available) {
                YB_LOG(5, "Host not available");
                return;
            }
            taskwright_exec_localtask();
        } else {
            YB_LOG(3, "Failed to get task list from main server");
        }
    }

    if (!tw.taskwright_quit && tw.ptasklist && tw.ptasklist->phead) {
        if (!taskwright_rdvs_task_register(&tw.ep, tw.ptasklist)) {
            YB_LOG(3, "Failed to connect to the RDV server to register task list");
            if (taskwright_last_error() != YB_CODE_TRANS_EXEC_FAILED) return;
            if (!_load_rdvsinfo(&tw.ep, tw.profile)) return;
            if (!taskwright_rdvs_task_register(&tw.ep, tw.ptasklist)) return;
        }
    }
    if (!tw.taskwright_quit && !taskwright_rdvs_tasktoexec(&tw.ep)) {
        YB_LOG(3, "Failed to connect to the RDV server");
        if (taskwright_last_error() == YB_CODE_TRANS_EXEC_FAILED &&
            _load_rdvsinfo(&tw.ep, tw.profile))
            taskwright_rdvs_tasktoexec(&tw.ep);
    }
}

int taskwright_main(int argc, char** argv) {
    int status = 0;
    int host_available = 1;
    const char* app = dorv_app_dir();
    if (!yb_log_init(app ? app : ".", "taskwright", 1, 1)) {
        taskwright_cleanall();
        myexit(status);
    }
    taskwright_state_reset();
    if (!init_cmdopt(argc, argv, 3)) fatal_end();
    tw.groupid = static_cast<uint32_t>(strtoul(argv[1], nullptr, 10));
    tw.localport = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    if (!init_xerror()) fatal_end();
    if (!init_pref(app, "dorv", "client")) YB_LOG(3, "Failed to load Pref File");
    if (!init_myenviron() || !init_loglevel("TASKWRIGHT") || !init_sig()) fatal_end();

    NTsignal(15, myhandler);
    NTsignal(17, mywait);
    yb_sig_console_handler(taskwright_console_handler);
    YB_LOG(5, "The port number is %d", static_cast<int>(tw.localport));
    YB_LOG(5, "Groupid is %u", tw.groupid);

    load_prefs();

    if (!init_network_with_ssl(dorv_get_hostid(), tw.groupid, nullptr, dorv_get_hostkey(),
                               dorv_get_authkey(), dorv_get_dhkey())) {
        YB_LOG(3, "Failed to initialize network");
        fatal_end();
    }
    if (!_load_grpdinfo(&tw.ep)) YB_LOG(3, "Failed to load grpd info");
    // The NAT test runs beside the main loop: tasks are listed and served at once, and the
    // measured profile applies from the test's end on.
    std::thread nat_test;
    if (tw.groupid == dorv_get_groupid_default()) nat_test = start_nat_test(tw.ep);

    taskwright_alarm_handler(0);
    if (tw.pnewtasklist) yb_list_del(tw.pnewtasklist);
    tw.pnewtasklist = nullptr;

    while (!tw.taskwright_quit) {
        if (g_profile_measured.exchange(false)) {
            tw.np = g_measured_np.load();
            if (tw.ep.rdvs_ip) {
                YB_LOG(5, "Registering the measured NAT profile 0x%04X",
                       static_cast<unsigned>(tw.np));
                if (!taskwright_rdvs_peer_register(&tw.ep, tw.profile))
                    YB_LOG(3, "Failed to register peer");
            }
        }
        taskwright_pass(&host_available);
        // A connector whose rung carried nothing behind the measured type asked for a new
        // measure: the NAT test runs again once the one before it has ended.
        if (tw.groupid == dorv_get_groupid_default() && !g_nat_test_running &&
            take_nat_recheck()) {
            if (nat_test.joinable()) nat_test.join();
            nat_test = start_nat_test(tw.ep, true);
        }
        YB_LOG(5, "sleeping for %d seconds", tw.cycle);
        tw.sleeping = 1;
        // The sleep ends early for a measured profile, so that it is registered at once.
        if (tw.cycle > 0) {
            const auto wake = std::chrono::steady_clock::now() + std::chrono::seconds(tw.cycle);
            std::unique_lock<std::mutex> lock(g_pause_mutex);
            g_pause.wait_until(lock, wake, [] { return tw.taskwright_quit || g_profile_measured; });
        }
        tw.sleeping = 0;
    }
    // A WAIT of the NAT test behind a mapping is not waited out for its removal: it is removed
    // now (bounded, as the connectors do), and the test ends after its command in progress.
    taskwright_nat_unmap_on_stop(YB_WAIT_UNMAP_ON_STOP);
    if (nat_test.joinable()) nat_test.join();
    YB_LOG(5, "Normal end");
    taskwright_cleanall();
    myexit(status);
}
