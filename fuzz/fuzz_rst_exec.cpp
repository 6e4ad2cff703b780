// DORV_RST_EXEC against a dishonest storage node: the group daemon's restore list goes over a
// real session to filewright's handler (with its data key), and filewright's peer session leads
// to a fake node whose DORV_RST_FILE answers come from the fuzz bytes: the encrypted stream of
// the backed-up file, of another file, or a clear one, cut into values anywhere, with bytes
// flipped, dropped or appended, then a success or error row. The list restores one file into a
// fresh redirect folder, with or without the backup's CHECKSUM, and part of the redirect tree
// may be a link to a folder outside it.
//
// Checked: a restored file under its target name with a CHECKSUM has that MD5; nothing is ever
// written outside the redirect folder (through the link or otherwise); no temporary file stays.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bk_stream.h"
#include "filewright.h"
#include "vault_trans.h"
#include "fuzz_worker.h"
#include "yb_digest.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

namespace fs = std::filesystem;

int g_fw_listener = -1, g_fw_port = 0;
int g_node_listener = -1, g_node_port = 0;

// The fake node's own bytes.
fz::PeerBytes g_node;

uint8_t node_byte() {
    return g_node.byte();
}

const std::string kGood = std::string(200, 'g') + "the backed-up photo";
const std::string kOther = std::string(150, 'o') + "another file";
std::string g_good_stream, g_other_stream, g_clear_stream;

// The stream of content written with key (null: clear).
std::string stream_of(const std::string& content, const BkKey* key) {
    const std::string path = fz::scratch() + "/stream-source";
    fz::put_file(path, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) abort();
    BkStat st;
    if (!bk_stat(path.c_str(), &st, nullptr)) abort();
    std::string out;
    BkWriteResult result;
    auto sink = [](void* ctx, const unsigned char* b, size_t n, int) {
        static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(b), n);
        return 1;
    };
    if (!bk_stream_write(key, BK_FLAG_CONTENT, st, fd, sink, &out, &result)) abort();
    close(fd);
    unlink(path.c_str());
    return out;
}

// The fake node's answer: a stream (possibly damaged) cut into values, then the closing row.
int fake_rst_file(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    const uint8_t pick = node_byte() % 3;
    std::string s = pick == 0 ? g_good_stream : pick == 1 ? g_other_stream : g_clear_stream;
    for (int edits = node_byte() % 3; edits > 0 && !s.empty(); --edits) {
        const size_t at = (static_cast<size_t>(node_byte()) << 8 | node_byte()) % s.size();
        switch (node_byte() % 4) {
            case 0:
                s[at] = static_cast<char>(s[at] ^ (1 + node_byte() % 255));
                break;
            case 1:
                s.erase(at, 1 + node_byte() % 16);
                break;
            case 2:
                s.resize(at);
                break;
            default:
                s += s.substr(at, 8);
        }
    }
    size_t at = 0;
    while (at < s.size()) {
        size_t len = std::min<size_t>(s.size() - at, 1 + node_byte() % 200);
        if (!yb_trans_write_values(t, 0, yb_bin{s.data() + at, len}))
            return 0;
        at += len;
    }
    int32_t result = node_byte() % 5 == 4 ? 5 : 0;
    if (result == 0) {
        void* v[2] = {&result, const_cast<char*>("ok")};
        int ty[2] = {YB_INT4, YB_PCHAR};
        return yb_trans_write(t, 2, v, ty, 1);
    }
    int32_t code = node_byte() % 20;
    void* v[3] = {&result, &code, const_cast<char*>("no block")};
    int ty[3] = {YB_INT4, YB_INT4, YB_PCHAR};
    return yb_trans_write(t, 3, v, ty, 1);
}

std::string redir() {
    return fz::scratch() + "/restore";
}

std::string outside() {
    return fz::scratch() + "/outside";
}

bool request(PSESS s, fz::Input& in) {
    fs::remove_all(redir());
    fs::remove_all(outside());
    fs::create_directories(outside());
    const std::string cpnt = "/home/user/photos/a.jpg";
    const uint8_t link = in.byte() % 4;
    if (link) {
        // One folder of the tree, or the target's own name, is a link out of it.
        const char* const at[] = {"", "/home", "/home/user/photos", "/home/user/photos/a.jpg"};
        const fs::path p = redir() + at[link];
        fs::create_directories(p.parent_path());
        fs::create_symlink(link == 3 ? outside() + "/a.jpg" : outside(), p);
    }
    PLIST l = yb_list_newlist();
    PELEM e = l ? yb_list_addelem(l, nullptr) : nullptr;
    if (!e) {
        if (l) yb_list_del(l);
        return false;
    }
    const bool with_sum = in.byte() % 4 != 0;
    yb_list_addprop(e, "STORAGEID", "1");
    yb_list_addprop(e, "MODE_TIME", "1500000000");
    yb_list_addprop(e, "CPNTNAME", cpnt.c_str());
    yb_list_addprop(e, "CPNTTYPE", "1");
    yb_list_addprop(e, "CONTENT_SNID", "5");
    if (in.byte() % 2) yb_list_addprop(e, "STAT_SNID", "6");
    yb_list_addprop(e, "REDIR_PATH", redir().c_str());
    if (with_sum) yb_list_addprop(e, "CHECKSUM", fz::md5_hex(kGood).c_str());
    if (in.byte() % 8 == 0) yb_list_addprop(e, "CLIENT_NOCRYPT", "1");
    void* v[1] = {l};
    int ty[1] = {YB_LIST};
    PTRANS t = yb_trans_send(s, kDorvRstExec.name, kDorvRstExec.version, 1, v, ty, 1);
    yb_list_del(l);
    if (!t) return false;
    const bool ok = fz::read_answer(t, 8);
    yb_trans_close(t);
    std::error_code ec;
    FZ_CHECK(fs::is_empty(outside(), ec));
    for (auto it = fs::recursive_directory_iterator(fz::scratch(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        FZ_CHECK(it->path().filename().string().find(".kelno-") == std::string::npos);
    }
    const std::string target = redir() + cpnt;
    struct stat st {};
    if (with_sum && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::ifstream f(target, std::ios::binary);
        std::stringstream got;
        got << f.rdbuf();
        FZ_CHECK(fz::md5_hex(got.str()) == fz::md5_hex(kGood));
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    fz::scratch_app_dir();
    const std::string sec = fz::scratch() + "/security";
    mkdir(sec.c_str(), 0700);
    BkKey key;
    for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<unsigned char>(i + 1);
    fz::put_file(sec + "/client_key.pem", key.bytes, sizeof key.bytes);
    filewright_load_key();
    if (filewright_key_state() != BK_KEY_READY) abort();
    g_good_stream = stream_of(kGood, &key);
    g_other_stream = stream_of(kOther, &key);
    g_clear_stream = stream_of(kGood + "!", nullptr);
    fz::worker_ids(0);
    fz::serve_from(kFilewrightTable, kDorvRstExec);
    // The storage node is a fake that answers from the input.
    yb_trans_add(kDorvRstFile.name, kDorvRstFile.version, fake_rst_file);
    g_fw_listener = fz::loopback_listener(&g_fw_port);
    g_node_listener = fz::loopback_listener(&g_node_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::drive_with_peer(g_fw_listener, g_fw_port, g_node_listener, g_node_port, g_node, data, size,
                        request);
    return 0;
}
