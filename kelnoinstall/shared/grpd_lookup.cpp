// The group-daemon lookup on its own thread.
#include "grpd_lookup.h"

#include <QString>

#include <algorithm>
#include <mutex>
#include <string>

#include "dv_net.h"
#include "yb_gThreadRun.h"

namespace {

// One lookup at a time: its inputs and answer.
struct Lookup {
    // Guards the fields below, which the starting thread and the lookup thread both use.
    std::mutex mutex;
    // Cleared by grpd_lookup_take and not by the end of the run, so a finished lookup whose answer
    // has not been taken still makes grpd_lookup_start return null.
    bool running = false;
    uint32_t groupid = 0;
    std::string email, passwd;
    PELEM answer = nullptr;
};
Lookup g_lookup;

int run_lookup() {
    uint32_t group = 0;
    std::string email, passwd;
    {
        // The inputs are copied out and the lock dropped before the network call; held across it,
        // the lock would block grpd_lookup_start and grpd_lookup_take for as long as the daemon
        // takes to answer.
        std::lock_guard<std::mutex> lock(g_lookup.mutex);
        group = g_lookup.groupid;
        email = g_lookup.email;
        passwd = g_lookup.passwd;
    }
    PELEM e = dorv_get_grpd_from_daemon(group, email.c_str(), passwd.c_str());
    std::fill(passwd.begin(), passwd.end(), '\0');
    std::lock_guard<std::mutex> lock(g_lookup.mutex);
    g_lookup.answer = e;
    return e ? 1 : 0;
}

}  // namespace

yb_gThreadRun* grpd_lookup_start(QObject* owner, uint32_t groupid, const char* email,
                                 const char* passwd) {
    {
        std::lock_guard<std::mutex> lock(g_lookup.mutex);
        if (g_lookup.running) return nullptr;
        g_lookup.running = true;
        g_lookup.groupid = groupid;
        g_lookup.email = email ? email : "";
        g_lookup.passwd = passwd ? passwd : "";
        // An answer stored after its take has no owner, so the next start frees it.
        if (g_lookup.answer) yb_list_free_elem(g_lookup.answer);
        g_lookup.answer = nullptr;
    }
    return new yb_gThreadRun(owner, QStringLiteral("grpd_lookup"), 0, run_lookup);
}

PELEM grpd_lookup_take() {
    std::lock_guard<std::mutex> lock(g_lookup.mutex);
    PELEM e = g_lookup.answer;
    g_lookup.answer = nullptr;
    g_lookup.running = false;
    std::fill(g_lookup.passwd.begin(), g_lookup.passwd.end(), '\0');
    g_lookup.passwd.clear();
    return e;
}
