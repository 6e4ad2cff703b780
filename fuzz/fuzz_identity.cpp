// This machine's identity files under the security folder: the group list ("groupid", a
// record-list file or the old line format) and a group daemon's cache ("groupid.<gid>"). What
// reads is written back with the module's own writers and must read the same again.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dv_common.h"
#include "dv_net.h"
#include "fuzz_support.h"
#include "yb_list.h"

namespace {

constexpr uint32_t kGroup = 7;
std::string g_security;


void group_list(const std::string& bytes) {
    fz::put_file(g_security + "/groupid", reinterpret_cast<const uint8_t*>(bytes.data()),
                 bytes.size());
    yb_list* l = dorv_get_groupid_list();
    if (!l) return;
    dorv_get_groupid_default();
    // Written as a record-list file, the list reads back with its chains reversed: a second
    // round trip gives the first stream again.
    std::string s1 = fz::stream_of(l);
    if (dorv_set_groupid(l)) {
        yb_list* l2 = dorv_get_groupid_list();
        FZ_CHECK(l2);
        FZ_CHECK(dorv_set_groupid(l2));
        yb_list* l3 = dorv_get_groupid_list();
        FZ_CHECK(l3 && fz::stream_of(l3) == s1);
        yb_list_del(l2);
        yb_list_del(l3);
    }
    yb_list_del(l);
}

void group_daemon(const std::string& bytes) {
    fz::put_file(g_security + "/groupid." + std::to_string(kGroup),
                 reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    yb_elem* e = dorv_get_grpd(kGroup);
    if (!e) return;
    if (dorv_set_grpd(kGroup, e)) {
        yb_elem* back = dorv_get_grpd(kGroup);
        FZ_CHECK(back);
        for (const char* name : {"GRPDAEMON_HOSTNAME", "GRPDAEMON_PORT", "GRPDAEMON_HOSTID"}) {
            const char* a = yb_list_getprop(e, name);
            const char* b = yb_list_getprop(back, name);
            FZ_CHECK(a && b && strcmp(a, b) == 0);
        }
        yb_list_free_elem(back);
    }
    yb_list_free_elem(e);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    setenv("KELNODIR", fz::scratch().c_str(), 1);
    g_security = fz::scratch() + "/security";
    mkdir(g_security.c_str(), 0700);
    mkdir((fz::scratch() + "/temp").c_str(), 0700);
    init_dvnet();
    FZ_CHECK(dorv_app_dir() && fz::scratch() == dorv_app_dir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t mode = in.byte();
    std::string bytes = in.rest();
    if (mode % 2)
        group_daemon(bytes);
    else
        group_list(bytes);
    return 0;
}
