// The storage list file (conf/storage.inf, records of 2088 bytes): the list reader of a group,
// the single-record reader, and the list writer, whose file must read back to the same items.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "clientcommon.h"
#include "dv_common.h"
#include "fuzz_support.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

std::string g_file;


uint32_t get32(const std::string& b, size_t at) {
    if (b.size() < at + 4) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + at;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    setenv("KELNODIR", fz::scratch().c_str(), 1);
    mkdir((fz::scratch() + "/conf").c_str(), 0700);
    mkdir((fz::scratch() + "/temp").c_str(), 0700);
    char* path = dorv_storage_listfile();
    FZ_CHECK(path);
    g_file = path;
    yb_free(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    fz::put_file(g_file, data, size);
    // The group and storage of the first record, so that the readers find something.
    uint32_t group = get32(bytes, 8), storage = get32(bytes, 4);
    if (CLIENT_STORAGE_INFO* info = client_load_storage_info(storage)) {
        FZ_CHECK(memchr(info->path, 0, sizeof info->path));
        yb_free(info);
    }
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    if (client_load_storage_list(group, l) && yb_list_count(l) > 0) {
        std::string s1 = fz::stream_of(l);
        if (client_save_storage_list(l)) {
            yb_list* back = yb_list_newlist();
            FZ_CHECK(back && client_load_storage_list(group, back));
            FZ_CHECK(fz::stream_of(back) == s1);
            yb_list_del(back);
        }
    }
    yb_list_del(l);
    return 0;
}
