// bridgewright: the relay of one task. It reaches the first peer of the task (TLS client role),
// reports the task running, reaches the second peer (TLS server role) and passes the data of
// each connection on to the other until one side closes. Each leg keeps its own TLS: the relay
// sees the bytes, which stay under the data key of the backup blocks. Exit status 1 after a
// normal end, 0 after a failure. Told to stop (signal 15, the service stopping), it ends both
// legs and removes the gateway mappings it made, as the connectors do (stop_now).
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "clientcommon.h"
#include "dv_common.h"
#include "dv_net.h"
#include "peerconn.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_process.h"
#include "yb_sig.h"
#include "yb_trans.h"
#include "yb_waits.h"
#include "yb_xerror.h"

const char* usage[] = {
    "usage: bridgewright <localport> <groupid> <hostid> <taskid> <ticket> <mode> <grpd_host> "
    "<grpd_port> <grpd_hostid> [<rdvs_host> <rdvs_port> <rdvs_hostid>]\n",
    ""};

namespace {

pc_args g_args;
PSESS rdvs_psess = nullptr;
PCONN provider_pconn = nullptr;
PCONN owner_pconn = nullptr;
yb_list* g_peer_list = nullptr;
pc_mapping nat;            // the attempt in progress
pc_mapping provider_nat;   // the first leg's
pc_mapping owner_nat;      // the second leg's
// The legs' sockets, for the stop (stop_now), which runs on a thread of its own: a socket is
// taken out of here before its connection is closed.
std::mutex g_legs_lock;
int g_leg_fds[2] = {-1, -1};

void watch_leg(int i, PCONN c) {
    std::lock_guard<std::mutex> lock(g_legs_lock);
    g_leg_fds[i] = c ? c->sockfd : -1;
}

void drop_conn(PCONN* c) {
    if (!*c) return;
    {
        std::lock_guard<std::mutex> lock(g_legs_lock);
        for (int& fd : g_leg_fds)
            if (fd == (*c)->sockfd) fd = -1;
    }
    yb_conn_close(*c);
    yb_conn_free(*c);
    *c = nullptr;
}

void bridgewright_cleanall() {
    drop_conn(&owner_pconn);
    drop_conn(&provider_pconn);
    free_env();
    yb_trans_freeall();
}

[[noreturn]] void myexit(int status) {
    int st = 0;
    errno = 0;
    if (NTwaitpid(-1, &st, 0) == -1 && errno == ECHILD) YB_LOG(3, "No more child");
    peerconn_unmap(&provider_nat);
    peerconn_unmap(&owner_nat);
    peerconn_unmap(&nat);
    yb_close_log();
    exit(status);
}

[[noreturn]] void finish(int status) {
    YB_LOG(1, status ? "Normal end" : "Bad end");
    peerconn_drop(&rdvs_psess);
    bridgewright_cleanall();
    if (g_peer_list) yb_list_del(g_peer_list);
    g_peer_list = nullptr;
    myexit(status);
}

// The stop (signal 15, or the rendezvous server ending the pairing while a leg is being
// opened): both legs are shut down at once, so that each peer learns of the end without waiting
// for the relay's idle bound; the mappings of the legs are removed (their gateways waited for
// at most YB_WAIT_UNMAP_ON_STOP in all; past that they stay recorded and are removed at the
// next visit to the gateway), and the process ends with status 0. The calling thread is not the
// main one, which may be inside any call, so nothing else it uses is released here: the system
// closes the sockets.
[[noreturn]] void stop_now(const char* why) {
    YB_LOG(1, "Stopping: %s", why);
    {
        std::lock_guard<std::mutex> lock(g_legs_lock);
        for (int fd : g_leg_fds)
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    pc_mapping* mappings[] = {&nat, &provider_nat, &owner_nat};
    peerconn_unmap_on_stop(mappings, 3, YB_WAIT_UNMAP_ON_STOP);
    yb_close_log();
    _exit(0);
}

// One leg: the lookup (mode value 2 for the first peer, 1 for the second), the properties and
// the connection; null after the failure's message.
PCONN leg(bool first) {
    peerconn_drop(&rdvs_psess);
    if (g_peer_list) yb_list_del(g_peer_list);
    g_peer_list = nullptr;
    if (!g_args.has_rdvs) {
        YB_LOG(1, "No rendezvous server address");
        YB_LOG(1, "Can't send peer info to the rdvs");
        return nullptr;
    }
    int port = g_args.local_port;
    rdvs_psess = get_peer_info(&port, g_args.rdvs_hostid, g_args.rdvs_host.c_str(),
                               g_args.rdvs_port, g_args.groupid, g_args.hostid, g_args.taskid,
                               first ? 2 : 1, &g_peer_list);
    if (!rdvs_psess) {
        YB_LOG(1, "Can't send peer info to the rdvs");
        return nullptr;
    }
    pc_peer peer;
    if (!peerconn_read_peer(g_peer_list, first ? pc_leg::bridge_first : pc_leg::bridge_second,
                            port, &peer))
        return nullptr;
    // The first leg pairs with the task's server, the second with its initiator; the role rule
    // has the relay open toward the server, which waits, and wait for the initiator, which
    // opens.
    pc_target t = peerconn_target(peer, first ? pc_end::relay_to_server : pc_end::relay_to_initiator,
                                  port, first ? PEERCONN_INITIATOR_OPTIONS : PEERCONN_SERVER_OPTIONS,
                                  &nat);
    t.rendezvous = rdvs_psess;
    const pc_rdvs rdvs{g_args.rdvs_hostid, g_args.rdvs_host, g_args.rdvs_port, g_args.groupid,
                       g_args.hostid,      g_args.taskid,    first ? 2 : 1};
    t.rdvs = &rdvs;
    return peerconn_connect(t, peer, !first);
}

// How long the relayed task may stay without a packet from either peer before both legs are
// closed: the preference RELAY_IDLE_WAIT in seconds (1 to 3600), else the connection layer's
// default.
int relay_idle_wait() {
    const char* text = getpref("RELAY_IDLE_WAIT");
    if (!text || !*text) return YB_CONN_RELAY_IDLE_WAIT;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || *end || v < 1 || v > 3600) {
        YB_LOG(1, "RELAY_IDLE_WAIT %s is not a number of seconds from 1 to 3600: %d s kept", text,
               static_cast<int>(YB_CONN_RELAY_IDLE_WAIT));
        return YB_CONN_RELAY_IDLE_WAIT;
    }
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    const char* app = dorv_app_dir();
    if (!yb_log_init(app ? app : ".", "bridgewright", 1, 1)) return 0;
    peerconn_log_task(argc, argv);
    if (!peerconn_read_args(argc, argv, false, &g_args)) {
        yb_close_log();
        return 1;
    }
    init_xerror();
    if (!init_pref(app, "dorv", nullptr)) YB_LOG(1, "Failed to load Pref File");
    init_myenviron();
    init_loglevel("BRIDGEWRIGHT");
    init_sig();
    peerconn_set_stop(stop_now);
    if (!init_network_with_ssl(g_args.hostid, g_args.groupid, nullptr, dorv_get_hostkey(),
                               dorv_get_authkey(), dorv_get_dhkey())) {
        YB_LOG(1, "Failed to initialize the network");
        finish(0);
    }
    provider_pconn = leg(true);
    if (!provider_pconn) finish(0);
    watch_leg(0, provider_pconn);
    peerconn_move_mapping(&nat, &provider_nat);
    YB_LOG(1, "Connection opened with peer for taskid=%u", g_args.taskid);
    if (!notify_rdvs(&rdvs_psess, g_args.rdvs_hostid, g_args.rdvs_host.c_str(), g_args.rdvs_port,
                     g_args.groupid, g_args.hostid, g_args.taskid)) {
        YB_LOG(1, "Failed to notify RDVS for peer connection");
        finish(0);
    }
    owner_pconn = leg(false);
    if (!owner_pconn) finish(0);
    watch_leg(1, owner_pconn);
    peerconn_move_mapping(&nat, &owner_nat);
    peerconn_drop(&rdvs_psess);
    YB_LOG(1, "Relaying task %u", g_args.taskid);
    YB_LOG(1, YB_RUNG_LOG, yb_rung_name(yb_rung::relay));
    // Both legs are up: taskwright may start its next connector.
    yb_fork_say_running();
    yb_conn_conn2conn2(owner_pconn, provider_pconn, relay_idle_wait());
    finish(1);
}
