// DORV_GET_FILE against a lying group daemon: the request goes over a real session to
// filewright's handler, its list (FILENAME, SIZE, CHECKSUM, or some of them, or values of other
// kinds) and the contents rows that follow it (binary pieces of any length, rows of other
// types, rows that end early) made from the fuzz bytes. The name is a plain one, a path, a climb
// with "..", an empty or a very long one, or bytes of the input.
//
// Checked: a file under the received files has a single plain name, exactly the announced size
// and, when a CHECKSUM was announced, that MD5; nothing is written anywhere else.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "filewright.h"
#include "fuzz_worker.h"
#include "fw_xfer.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

int g_fw_listener = -1, g_fw_port = 0;

const std::string kContent = std::string(300, 'x') + "tail";

std::string file_name(fz::Input& in) {
    switch (in.byte() % 7) {
        case 0:
            return "photo.jpg";
        case 1:
            return "/publisher/album/photo.jpg";
        case 2:
            return "../outside.jpg";
        case 3:
            return "";
        case 4:
            return std::string(300, 'n');
        case 5:
            return "a/..";
        default:
            return fz::text(in, 24);
    }
}

bool request(PSESS s, fz::Input& in) {
    const std::string received = fz::scratch() + "/received_files";
    std::filesystem::remove_all(received);
    const uint8_t shape = in.byte();
    PLIST l = yb_list_newlist();
    if (!l) return false;
    const std::string name = file_name(in);
    const size_t length = in.byte() % 2 ? kContent.size() : in.byte() % 400;
    const std::string content = kContent.substr(0, std::min(length, kContent.size())) +
                                std::string(length > kContent.size() ? length - kContent.size() : 0,
                                            'y');
    const uint64_t announced = in.byte() % 4 ? content.size() : in.byte() % 500;
    const std::string md5 = in.byte() % 3 ? fz::md5_hex(content) : "";
    if (shape % 5) yb_list_addlprop(l, "FILENAME", name.c_str());
    if (shape % 7) yb_list_addlprop(l, "SIZE", std::to_string(announced).c_str());
    if (!md5.empty()) yb_list_addlprop(l, "CHECKSUM", md5.c_str());
    // The request itself: the list, or a value of another kind; alone when it comes last.
    const bool request_last = shape % 11 == 0;
    PTRANS t;
    if (shape % 13 == 0) {
        uint32_t n = 7;
        void* v[1] = {&n};
        int ty[1] = {YB_UINT4};
        t = yb_trans_send(s, kDorvGetFile.name, kDorvGetFile.version, 1, v, ty, request_last);
    } else {
        void* v[1] = {l};
        int ty[1] = {YB_LIST};
        t = yb_trans_send(s, kDorvGetFile.name, kDorvGetFile.version, 1, v, ty, request_last);
    }
    yb_list_del(l);
    if (!t) return false;
    bool ok = true;
    if (!request_last) {
        // The contents: pieces cut where the input says, a row of another kind now and then.
        size_t at = 0;
        for (int rows = 0; ok && rows < 8; ++rows) {
            const size_t piece = std::min(content.size() - at, size_t{in.byte()} * 2);
            const bool last = at + piece >= content.size() || rows == 7 || in.byte() % 9 == 0;
            if (in.byte() % 10 == 0) {
                uint32_t n = 1;
                void* v[1] = {&n};
                int ty[1] = {YB_UINT4};
                ok = yb_trans_write(t, 1, v, ty, last) != 0;
            } else {
                ok = yb_trans_write_values(t, last, yb_bin{content.data() + at, piece}) != 0;
                at += piece;
            }
            if (last) break;
        }
    }
    ok = ok && fz::read_answer(t, 8);
    yb_trans_close(t);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(received, ec)) {
        const std::string got_name = entry.path().filename().string();
        if (got_name[0] == '.' || got_name == "received.lck" || got_name.find(".lck") != std::string::npos)
            continue;  // a temporary file or the lock of the received files
        if (entry.is_directory(ec)) continue;
        FZ_CHECK(!entry.is_symlink(ec));
        FZ_CHECK(got_name.find('/') == std::string::npos && got_name != "..");
        std::ifstream f(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << f.rdbuf();
        FZ_CHECK(bytes.str() == content && bytes.str().size() == announced);
        FZ_CHECK(md5.empty() || fz::md5_hex(bytes.str()) == md5);
    }
    // Nothing beside the application's own folders.
    fz::check_only_entries({"conf", "temp", "log", "received_files"});
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    fz::scratch_app_dir();
    fz::worker_ids(0);
    fz::serve_from(kFilewrightTable, kDorvGetFile);
    g_fw_listener = fz::loopback_listener(&g_fw_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    fz::drive_worker(g_fw_listener, g_fw_port, "serv_fs", in, request);
    return 0;
}
