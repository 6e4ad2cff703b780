// linkwright: the connector of one task. It reaches the peer host (modes 0 and 1), reports the
// task running and asks the group daemon to start it (modes 0 and 3), serves exactly one service
// request by starting the worker of that service with the session or sessions, waits for the
// worker and exits: status 1 after a normal end, 0 after a failure.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clientcommon.h"
#include "dv_common.h"
#include "dv_net.h"
#include "peerconn.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_process.h"
#include "yb_sig.h"
#include "yb_trans.h"
#include "yb_waits.h"
#include "yb_xerror.h"

const char* usage[] = {
    "usage: linkwright <localport> <groupid> <hostid> <taskid> <ticket> <mode> <grpd_host> "
    "<grpd_port> <grpd_hostid> [<rdvs_host> <rdvs_port> <rdvs_hostid>]\n",
    ""};

namespace {

constexpr int kInvalidTask = 101;

pc_args g_args;
PSESS rdvs_psess = nullptr;
PSESS p2p_psess = nullptr;
pc_mapping nat;  // the mapping of the last UPnP attempt
yb_list* g_peer_list = nullptr;
pc_peer g_peer;
// The worker; shared with the signal handlers, which run on their own threads.
std::atomic<int> childpid{0};

struct Service {
    const char* name;
    const char* program;
    bool debug_dir;     // from dorv_bin_dir (bin_debug with KELNO_DEBUG), else from bin
    bool with_mode;     // the mode follows the group id
    bool two_sessions;  // mode 0 hands the peer session and the requesting one
    bool from_peer;     // a peer may ask for it
};

const Service kServices[] = {
    {"serv_scan", "probewright", false, false, false, false},
    {"serv_fs", "filewright", false, true, true, true},
    {"serv_sn", "vaultwright", true, true, true, true},
    {"serv_mt", "carewright", true, false, false, false},
    {"serv_dev", "gadgetwright", false, false, false, false},
};

void linkwright_cleanall() {
    peerconn_drop(&p2p_psess);
    yb_trans_freeall();
    if (g_peer_list) yb_list_del(g_peer_list);
    g_peer_list = nullptr;
}

void mywait(int) {
    int status = 0;
    errno = 0;
    int pid = NTwait(&status);
    if (pid == -1) {
        if (errno == ECHILD) YB_LOG(3, "No more child");
        return;
    }
    int expected = pid;
    if (childpid.compare_exchange_strong(expected, 0)) {
        YB_LOG(3, "Child with pid (%d) is gone", pid);
    } else {
        YB_LOG(3, "Unknown child with pid %d is gone", pid);
    }
}

[[noreturn]] void myexit(int status) {
    mywait(0);
    peerconn_unmap(&nat);
    yb_close_log();
    exit(status);
}

// The stop (signal 15, or the rendezvous server ending the pairing while the connection is
// being opened): the worker gets signal 15, the UPnP mapping of the ladder is removed (its
// gateway waited for at most YB_WAIT_UNMAP_ON_STOP; past that the mapping stays recorded and is
// removed at the next visit to the gateway), and the process ends with status 0. The calling
// thread is not the main one, which may be inside any call, so nothing else it uses is released
// here: the system closes the sockets.
[[noreturn]] void stop_now(const char* why) {
    YB_LOG(1, "Stopping: %s", why);
    int pid = childpid.load();
    if (pid > 0) {
        YB_LOG(1, "Sending SIGTERM to child (pid=%d)", pid);
        NTkill(pid, 15);
    } else {
        YB_LOG(1, "Getting termination before forking a child");
    }
    pc_mapping* mappings[] = {&nat};
    peerconn_unmap_on_stop(mappings, 1, YB_WAIT_UNMAP_ON_STOP);
    yb_close_log();
    _exit(0);
}

[[noreturn]] void normal_end() {
    YB_LOG(1, "Normal end");
    linkwright_cleanall();
    myexit(1);
}

[[noreturn]] void bad_end() {
    YB_LOG(1, "Bad end");
    peerconn_drop(&rdvs_psess);
    linkwright_cleanall();
    myexit(0);
}

// The service dispatch: the worker of the requested service gets the session(s). 0 for a
// service that is not served here.
int treat_services(PSESS psess) {
    const char* name = psess->service ? psess->service : "";
    const Service* svc = nullptr;
    for (const Service& s : kServices)
        if (strcmp(s.name, name) == 0) svc = &s;
    if (!svc) {
        YB_LOG(1, "Unknown service %s", name);
        return 0;
    }
    // A peer may only ask for the data services; the others are started for the group daemon.
    if (g_args.mode == YB_TASK_SERVER && !svc->from_peer) {
        YB_LOG(1, "Service %s refused from a peer", name);
        return 0;
    }
    const char* app = dorv_app_dir();
    const char* dir = svc->debug_dir ? dorv_bin_dir() : "bin";
    if (!app || !dir) {
        YB_LOG(1, "forkserv return an error");
        return 1;
    }
    std::string path = std::string(app) + "/" + dir + "/" + svc->program;
    std::vector<std::string> args = {svc->program, std::to_string(g_args.groupid)};
    if (svc->with_mode) args.push_back(std::to_string(static_cast<unsigned>(g_args.mode)));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int n = static_cast<int>(argv.size());
    YB_LOG(3, "Service %s: starting the worker %s", name, path.c_str());
    if (svc->two_sessions && g_args.mode == YB_TASK_INITIATOR) {
        int pid = forkserv2(p2p_psess, psess, path.c_str(), argv.data(), n, 0, 0);
        childpid = pid;
        if (pid > 0)
            YB_LOG(3, "forkserv2 successfull call (childpid=%d)", pid);
        else
            YB_LOG(1, "forkserv2 return an error");
    } else {
        int pid = forkserv(psess, path.c_str(), argv.data(), n, 0, 0);
        childpid = pid;
        if (pid > 0)
            YB_LOG(3, "forkserv successfull call (childpid=%d)", pid);
        else
            YB_LOG(1, "forkserv return an error");
    }
    return 1;
}

void notify_taskwright() {
    // The emulated signals carry 0 and 15 only: this fails and the parent learns nothing.
    errno = 0;
    if (NTkill(NTgetppid(), 2) != 0)
        YB_LOG(1, "Sending sig:%d, got errno:%d (%s)", 2, errno, strerror(errno));
}

int cancel_task(uint32_t groupid, uint32_t hostid, uint32_t taskid, uint32_t /*ticket*/) {
    PSESS s = nullptr;
    pc_reply r = peerconn_rdvs_call(&s, g_args.rdvs_hostid, g_args.rdvs_host.c_str(),
                                    g_args.rdvs_port, "RDVS_TASK_CANCEL", groupid, hostid, taskid);
    peerconn_drop(&s);
    if (!r.answered) return 0;
    if (r.count != 2) {
        YB_LOG(1, "Got wrong number of argument");
        return 0;
    }
    if (!r.shaped) {
        YB_LOG(1, "Got bad type of argument");
        return 0;
    }
    if (r.status != 0) {
        YB_LOG(1, "Transaction RDVS_TASK_CANCEL failed. msg:%s", r.message.c_str());
        return 0;
    }
    return 1;
}

// START_TASK on a session to the group daemon and, when it is accepted, the one service
// request on the same session.
void start_task(int mode, uint32_t groupid, uint32_t taskid, uint32_t ticket,
                uint32_t final_hostid, uint32_t hostid) {
    PSESS s = yb_session_open(0, g_args.grpd_hostid, g_args.grpd_host.c_str(), nullptr,
                              g_args.grpd_port, nullptr, nullptr, YB_CONN_SSL | YB_CONN_SSL_CLIENT);
    if (s && !yb_session_start_service(s, "serv_task")) peerconn_drop(&s);
    if (!s) {
        YB_LOG(1, "Error openning a connection with the grpdaemon");
        return;
    }
    int32_t iticket = static_cast<int32_t>(ticket);
    void* values[3] = {&taskid, &iticket, &final_hostid};
    int types[3] = {YB_UINT4, YB_INT4, YB_UINT4};
    pc_reply r = peerconn_trans(&s, "START_TASK", mode == YB_TASK_LOCAL ? 2 : 3, values,
                                types);
    if (!r.answered) return;
    if (!r.shaped) {
        YB_LOG(1, r.count != 2 && r.count != 3 ? "Got bad argument number" : "Got bad argument type");
        peerconn_drop(&s);
        return;
    }
    if (r.status == 0) {
        yb_session_close_service(s);
        // Set up: taskwright may start its next connector.
        yb_fork_say_running();
        yb_session_wait_service(s, treat_services, 0);
        peerconn_drop(&s);
        YB_LOG(5, "End of treat_services");
        return;
    }
    peerconn_drop(&s);
    if (r.count == 3 && r.code == kInvalidTask) {
        YB_LOG(1, "Got INVALID_TASK error ");
        notify_taskwright();
        if (mode != YB_TASK_LOCAL) cancel_task(groupid, hostid, taskid, ticket);
    } else {
        YB_LOG(1, "Transaction START_TASK failed");
    }
}

// The peer lookup and the connection of modes 0 and 1; false after the failure's message.
PCONN reach_peer(bool server) {
    const char* lookup_failed =
        server ? "Can't send peer info to the rdvs" : "Can't get peer info from the rdvs";
    if (!g_args.has_rdvs) {
        YB_LOG(1, "No rendezvous server address");
        YB_LOG(1, "%s", lookup_failed);
        return nullptr;
    }
    int port = g_args.local_port;
    rdvs_psess = get_peer_info(&port, g_args.rdvs_hostid, g_args.rdvs_host.c_str(),
                               g_args.rdvs_port, g_args.groupid, g_args.hostid, g_args.taskid, 0,
                               &g_peer_list);
    if (!rdvs_psess) {
        YB_LOG(1, "%s", lookup_failed);
        return nullptr;
    }
    g_args.local_port = port;
    if (server) {
        YB_LOG(5, "Peer info list");
        for (const yb_prop* p = g_peer_list->pprop; p; p = p->pnext)
            YB_LOG(5, "  %s=%s", p->propnom, p->propval);
    }
    if (!peerconn_read_peer(g_peer_list, server ? pc_leg::link_server : pc_leg::link_initiator,
                            port, &g_peer))
        return nullptr;
    pc_target t = peerconn_target(g_peer, server ? pc_end::server : pc_end::initiator, port,
                                  server ? PEERCONN_SERVER_OPTIONS : PEERCONN_INITIATOR_OPTIONS,
                                  &nat);
    t.rendezvous = rdvs_psess;
    const pc_rdvs rdvs{g_args.rdvs_hostid, g_args.rdvs_host, g_args.rdvs_port, g_args.groupid,
                       g_args.hostid,      g_args.taskid,    0};
    t.rdvs = &rdvs;
    return peerconn_connect(t, g_peer, server);
}

[[noreturn]] void run_server() {
    PCONN c = reach_peer(true);
    if (!c) bad_end();
    peerconn_drop(&rdvs_psess);
    p2p_psess = yb_session_open_from_conn(c, YB_CONN_SSL);
    if (!p2p_psess) {
        YB_LOG(1, "Can't send nop options");
        bad_end();
    }
    // Set up: taskwright may start its next connector.
    yb_fork_say_running();
    yb_session_wait_service(p2p_psess, treat_services, 0);
    peerconn_drop(&p2p_psess);
    normal_end();
}

[[noreturn]] void run_initiator() {
    PCONN c = reach_peer(false);
    if (!c) bad_end();
    p2p_psess = yb_session_open_from_conn(c, YB_CONN_SSL);
    if (!p2p_psess) {
        YB_LOG(1, "Can't open a new session");
        bad_end();
    }
    YB_LOG(1, "Connection opened with peer for taskid=%u", g_args.taskid);
    peerconn_drop(&rdvs_psess);
    if (!notify_rdvs(&rdvs_psess, g_args.rdvs_hostid, g_args.rdvs_host.c_str(), g_args.rdvs_port,
                     g_args.groupid, g_args.hostid, g_args.taskid)) {
        YB_LOG(1, "Failed to notify RDVS for peer connection");
        bad_end();
    }
    peerconn_drop(&rdvs_psess);
    start_task(YB_TASK_INITIATOR, g_args.groupid, g_args.taskid, g_args.ticket,
               g_peer.final_hostid, g_args.hostid);
    normal_end();
}

}  // namespace

int main(int argc, char** argv) {
    const char* app = dorv_app_dir();
    // What explains a task (its start, rungs, workers, refusals, reasons, end), not the
    // library's traces nor every packet: a storage host runs a connector per task, all of them
    // in one log.
    if (!yb_log_init(app ? app : ".", "linkwright", 3, 1)) return 0;
    peerconn_log_task(argc, argv);
    init_xerror();
    if (!init_pref(app, "dorv", nullptr)) YB_LOG(1, "Failed to load Pref File");
    init_myenviron();
    init_loglevel("LINKWRIGHT");
    init_sig();
    if (!peerconn_read_args(argc, argv, true, &g_args)) {
        yb_close_log();
        return 1;
    }
    if (!init_network_with_ssl(g_args.hostid, g_args.groupid, nullptr, dorv_get_hostkey(),
                               dorv_get_authkey(), dorv_get_dhkey())) {
        YB_LOG(1, "Failed to initialize network");
        bad_end();
    }
    peerconn_set_stop(stop_now);
    NTsignal(17, mywait);
    switch (g_args.mode) {
        case YB_TASK_SERVER:
            run_server();
        case YB_TASK_INITIATOR:
            run_initiator();
        case YB_TASK_LOCAL:
            start_task(YB_TASK_LOCAL, g_args.groupid, g_args.taskid, g_args.ticket, 0,
                       g_args.hostid);
            normal_end();
        default:
            YB_LOG(1, "Unknown mode (%d)", g_args.mode);
            bad_end();
    }
}
