// The storage node's block transactions (store, return, remove, receive a copied block, copy
// and migration lists, the checks) as a peer or the group daemon may send them: a real client
// session drives a real serving session whose handlers are vaultwright's, with requests built
// from the fuzz bytes (the transaction, the count and types of its arguments, record lists of
// SNID, STORAGEID and copy properties, further request rows of binary and other values, the
// last flags, and the replies to the intermediate lists of a block check, whose PATH values
// name files of the store, files outside it or fuzz texts). Storage 1 exists with 100 bytes of
// room in a scratch application folder and holds a few blocks (made again for each input);
// other storage ids are unknown. There is no destination node: a copy list fails at its
// service start. Every request ends with a last row, so neither side waits for the other
// beyond what the handlers do.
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

#include "clientcommon.h"
#include "fuzz_worker.h"
#include "vaultwright.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_sess.h"
#include "yb_trans.h"

namespace {

int g_listener = -1;
int g_port = 0;

std::string g_store;

// A PATH for a check reply: a block of the store, a file outside it, or fuzz text.
std::string path_text(fz::Input& in) {
    switch (in.byte() % 4) {
        case 0:
            return g_store + "/backup/0/1/00/00/00/00/0" + std::to_string(in.byte() % 3);
        case 1:
            return fz::scratch() + "/outside";
        case 2:
            return g_store + "/backup/0/1/../../../outside";
        default:
            return fz::text(in, 24);
    }
}

void add_value(fz::Input& in, fz::Row* row, bool data_row) {
    switch (in.byte() % (data_row ? 3 : 5)) {
        case 0:
            fz::add_binary(in, row, 48);
            break;
        case 1:
            row->u4(in.byte() % 4);
            break;
        case 2:
            row->text(fz::text(in, 8));
            break;
        case 3: {
            PLIST l = yb_list_newlist();
            for (int e = in.byte() % 4; e > 0; --e) {
                PELEM el = yb_list_addelem(l, nullptr);
                if (!el) break;
                uint8_t which = in.byte();
                if (which & 1) yb_list_addprop(el, "SNID", fz::text(in, 11).c_str());
                if (which & 2) yb_list_addprop(el, "STORAGEID", fz::text(in, 3).c_str());
                if (which & 4) yb_list_addprop(el, "SRC_STORAGEID", fz::text(in, 3).c_str());
                if (which & 8) yb_list_addprop(el, "DST_STORAGEID", fz::text(in, 3).c_str());
                if (which & 16) yb_list_addprop(el, "SRC_SNID", fz::text(in, 11).c_str());
                if (which & 32) yb_list_addprop(el, "DST_SNID", fz::text(in, 11).c_str());
                if (which & 64) yb_list_addprop(el, "PATH", path_text(in).c_str());
            }
            row->add(l, YB_LIST);
            break;
        }
        default:
            row->i4(static_cast<int8_t>(in.byte()));
    }
}

// One request; false when the session can no longer be used.
bool request(PSESS s, fz::Input& in) {
    static const auto kAll = fz::descs({{kVaultwrightTable, std::size(kVaultwrightTable)}});
    const yb_trans_desc* desc = fz::pick(kAll, in);
    fz::Row first;
    for (int i = in.byte() % 4; i > 0; --i) add_value(in, &first, false);
    int first_last = in.byte() & 1;
    PTRANS t = yb_trans_send(s, desc->name, desc->version, first.n(), first.v.data(),
                             first.t.data(), first_last);
    if (!t) return false;
    bool ok = true;
    if (!first_last) {
        const int rows = in.byte() % 4;
        for (int i = 0; ok && i <= rows; ++i) {
            fz::Row r;
            for (int k = in.byte() % 3; k > 0; --k) add_value(in, &r, true);
            ok = yb_trans_write(t, r.n(), r.v.data(), r.t.data(), i == rows) != 0;
        }
    }
    for (int row = 0; ok && row < 64; ++row) {
        void* v[16] = {};
        int ty[16] = {};
        yb_trans_args got{0, v, ty};
        int last = 0;
        ok = yb_trans_read(t, &got.count, v, ty, 16, &last) != 0;
        got.free();
        if (last) break;
        if (ok && desc == &kDorvCheckBlock) {
            // The daemon's reply to an intermediate list: usually a list of paths to remove.
            fz::Row r;
            for (int k = in.byte() % 2 ? 1 : in.byte() % 3; k > 0; --k) add_value(in, &r, false);
            ok = yb_trans_write(t, r.n(), r.v.data(), r.t.data(), 0) != 0;
        }
    }
    yb_trans_close(t);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    const std::string app = fz::scratch() + "/app";
    mkdir(app.c_str(), 0700);
    mkdir((app + "/conf").c_str(), 0700);
    mkdir((app + "/temp").c_str(), 0700);
    setenv("KELNODIR", app.c_str(), 1);
    CLIENT_STORAGE_INFO info;
    memset(&info, 0, sizeof info);
    info.version = CLIENT_STORAGE_VERSION;
    info.storageid = 1;
    info.groupid = 26;
    info.totalspace = 100;
    info.available = DORV_STORAGE_AVAILABLE;
    info.status = DORV_STORAGE_CREATED;
    snprintf(info.path, sizeof info.path, "%s/store", app.c_str());
    g_store = info.path;
    if (!client_save_storage_info(&info, 0)) abort();
    init_conn(31, 41);
    yb_worker_register(kVaultwrightTable, std::size(kVaultwrightTable), false);
    g_listener = fz::loopback_listener(&g_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    // The blocks a check walks, and a file outside the store that it must never remove.
    for (int i = 0; i < 3; ++i) {
        std::string dir = g_store + "/backup/0/1/00/00/00/00";
        std::filesystem::create_directories(dir);
        FILE* f = fopen((dir + "/0" + std::to_string(i)).c_str(), "w");
        if (f) fclose(f);
    }
    if (FILE* f = fopen((fz::scratch() + "/outside").c_str(), "w")) fclose(f);
    fz::drive_worker(g_listener, g_port, "serv_sn", in, request);
    // Only files that a check reported may ever go.
    if (access((fz::scratch() + "/outside").c_str(), F_OK) != 0) abort();
    return 0;
}
