// What filewright's handlers share for the process: the data key loaded at start-up, and the
// storage node's service started once on the peer session.
#include <cstring>

#include "filewright.h"
#include "yb_log.h"

namespace {

int g_key_state = BK_KEY_UNUSABLE;
BkKey g_key;
bool g_sn_started = false;

}  // namespace

void filewright_load_key(void) {
    g_key_state = bk_key_load(&g_key);
}

int filewright_key_state(void) {
    return g_key_state;
}

const BkKey* filewright_key(void) {
    return g_key_state == BK_KEY_READY ? &g_key : nullptr;
}

std::string filewright_quoted(const char* format, const std::string& path) {
    std::string s(format);
    size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, path);
    return s;
}

int filewright_start_sn(void) {
    if (g_sn_started) return 1;
    if (!ppeer_sess || !yb_session_start_service(ppeer_sess, "serv_sn")) {
        YB_LOG(1, "Can't start service %s", "serv_sn");
        return 0;
    }
    g_sn_started = true;
    return 1;
}
