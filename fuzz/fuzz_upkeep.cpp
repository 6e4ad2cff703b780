// The maintenance and browsing workers' transactions as the group daemon may send them:
// carewright's storage orders, log removal, group list and album update, and probewright's
// folder navigation and scan. A real client session drives a real serving session whose
// handlers are the workers', with requests built from the fuzz bytes (the transaction, the count
// and types of its values, elements and lists whose properties are fuzz texts or, for paths,
// picked from folders of a scratch application folder and odd forms: relative, with "..",
// empty). Paths are never free fuzz text: the orders create and empty folders. A file outside
// every storage folder must survive every input.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "carewright.h"
#include "fuzz_worker.h"
#include "probewright.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_sess.h"
#include "yb_trans.h"

namespace {

int g_listener = -1;
int g_port = 0;
std::string g_app;

std::string path(fz::Input& in) {
    static const char* const kTails[] = {
        "/store", "/store/../outside-dir", "/tree", "/tree/a.jpg", "/missing", "/log"};
    switch (in.byte() % 9) {
        case 0:
            return "";
        case 1:
            return "store";
        case 2:
            return "/";
        default:
            return g_app + kTails[in.byte() % 6];
    }
}

void add_props(fz::Input& in, PELEM e) {
    static const char* const kNames[] = {
        "STORAGEID", "GROUPID",    "TOTALSPACE", "USEDSPACE", "AVAILABLE",        "FULL",
        "STATUS",    "GROUP_NAME", "DEFAULT",    "ALBUM_ID",  "ALBUMMGT_ALBUMID", "ALBUM_GROUPID",
        "ALBUM_NAME"};
    const uint8_t which = in.byte();
    if (which & 1) yb_list_addprop(e, "PATH", path(in).c_str());
    for (int k = which >> 1 & 7; k > 0; --k) {
        const char* name = kNames[in.byte() % 13];
        yb_list_addprop(
            e, name,
            in.byte() % 2 ? std::to_string(in.byte() % 4).c_str() : fz::text(in, 6).c_str());
    }
}

void add_value(fz::Input& in, fz::Row* row) {
    switch (in.byte() % 5) {
        case 0:
            row->u4(in.byte() % 4);
            break;
        case 1:
            row->text(in.byte() % 2 ? path(in) : fz::text(in, 8));
            break;
        case 2: {
            PELEM e = yb_list_newelem();
            if (e) add_props(in, e);
            row->add(e, YB_ELEM);
            break;
        }
        case 3: {
            PLIST l = yb_list_newlist();
            for (int e = in.byte() % 4; l && e > 0; --e) {
                PELEM el = yb_list_addelem(l, nullptr);
                if (!el) break;
                add_props(in, el);
            }
            row->add(l, YB_LIST);
            break;
        }
        default:
            row->i4(static_cast<int8_t>(in.byte()));
    }
}

bool request(PSESS s, fz::Input& in) {
    static const auto kAll = fz::descs({{kCarewrightTable, std::size(kCarewrightTable)},
                                        {kProbewrightTable, std::size(kProbewrightTable)}});
    const yb_trans_desc* desc = fz::pick(kAll, in);
    fz::Row first;
    for (int i = in.byte() % 4; i > 0; --i) add_value(in, &first);
    PTRANS t = yb_trans_send(s, desc->name, desc->version, first.n(), first.v.data(),
                             first.t.data(), 1);
    if (!t) return false;
    bool ok = true;
    for (int row = 0; ok && row < 256; ++row) {
        void* v[16] = {};
        int ty[16] = {};
        yb_trans_args got{0, v, ty};
        int last = 0;
        ok = yb_trans_read(t, &got.count, v, ty, 16, &last) != 0;
        if (last) break;
    }
    yb_trans_close(t);
    return ok;
}

void touch(const std::string& p) {
    if (FILE* f = fopen(p.c_str(), "w")) fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    g_app = fz::scratch() + "/app";
    for (const char* d : {"", "/conf", "/temp", "/log", "/security", "/tree/2008", "/store"})
        std::filesystem::create_directories(g_app + d);
    touch(g_app + "/tree/a.jpg");
    touch(g_app + "/tree/b.txt");
    setenv("KELNODIR", g_app.c_str(), 1);
    init_conn(31, 41);
    yb_worker_register(kCarewrightTable, std::size(kCarewrightTable), false);
    yb_worker_register(kProbewrightTable, std::size(kProbewrightTable), false);
    g_listener = fz::loopback_listener(&g_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    const std::string outside = fz::scratch() + "/outside";
    touch(outside);
    fz::drive_worker(g_listener, g_port, "serv_mt", in, request);
    if (access(outside.c_str(), F_OK) != 0) abort();
    return 0;
}
