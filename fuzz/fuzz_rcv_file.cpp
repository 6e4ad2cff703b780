// DORV_RCV_FILE and DORV_RCV_ALBUM_FILE against a lying sender: the group daemon's request
// goes over a real session to filewright's handlers, and filewright's peer session leads to a
// fake sender whose DORV_SND_FILE answers (status, binary chunks of any length, error rows,
// values of other types) come from the fuzz bytes. The request names a file or two with a SIZE
// and, or not, the MD5 of a candidate content; the destination is a folder of the scratch
// application folder (a fresh one for each request), or that folder or one in it swapped for a
// link to a folder beside it, a climb into that folder with "..", or a very long path.
//
// Checked: a file that has its final name has exactly the announced size and, when a CHECKSUM
// was announced, that MD5; nothing is written outside the destination folder, and nothing at
// all through a link or a climb.
#include <dirent.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "filewright.h"
#include "fuzz_worker.h"
#include "fw_xfer.h"
#include "yb_digest.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

int g_fw_listener = -1, g_fw_port = 0;
int g_peer_listener = -1, g_peer_port = 0;

// The fake sender's own bytes.
fz::PeerBytes g_sender;

uint8_t sender_byte() {
    return g_sender.byte();
}

const std::string kContents[] = {"", "short", std::string(300, 'x') + "tail"};

// The fake sender's answer to either version: rows made of the fuzz bytes, the last one always
// flagged so that the receiver never waits beyond it.
int fake_snd_file(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    const int rows = 1 + sender_byte() % 5;
    for (int r = 0; r < rows; ++r) {
        const int last = r == rows - 1;
        const uint8_t kind = sender_byte() % 8;
        int ok = 1;
        if (kind < 2) {
            uint32_t status = kind == 0 ? 28 : (sender_byte() % 2 ? 29 : sender_byte() % 40);
            void* v[1] = {&status};
            int ty[1] = {YB_UINT4};
            ok = yb_trans_write(t, 1, v, ty, last);
        } else if (kind == 2) {
            int32_t result = 5, code = sender_byte() % 30;
            void* v[3] = {&result, &code, const_cast<char*>("refused")};
            int ty[3] = {YB_INT4, YB_INT4, YB_PCHAR};
            ok = yb_trans_write(t, 3, v, ty, last);
        } else {
            const size_t len = sender_byte() % 2 ? kContents[2].size() : sender_byte() % 400;
            std::string bytes;
            for (size_t i = 0; i < len; ++i)
                bytes += sender_byte() % 4 ? kContents[2][i % kContents[2].size()] : 'z';
            ok = yb_trans_write_values(t, last, yb_bin{bytes.data(), bytes.size()});
        }
        if (!ok) return 0;
    }
    return 1;
}

struct Announced {
    uint64_t size;
    std::string md5;
};

std::string dest_folder() {
    return fz::scratch() + "/recv";
}

std::string outside_folder() {
    return fz::scratch() + "/outside";
}

// Where the files are asked to go: the destination folder, or through a link in it (a folder of
// a local user swapped for a link to outside), a climb out of it with "..", or a path nearly or
// over the longest a path may be.
std::string destination(int where, fz::Input& in, bool album) {
    const std::string dest = dest_folder();
    switch (where) {
        case 1:
            if (album) {
                if (symlink(outside_folder().c_str(), dest.c_str()) != 0) abort();
                return dest;
            }
            std::filesystem::create_directories(dest);
            if (symlink(outside_folder().c_str(), (dest + "/ln").c_str()) != 0) abort();
            return dest + "/ln/" + (in.byte() % 2 ? "in" : "");
        case 2:
            return album ? dest : dest + "/../outside";
        case 3: {
            std::string deep = dest;
            for (int i = in.byte() % 40; i >= 0; --i) deep += "/" + std::string(120, 'd');
            return deep;
        }
        default:
            return dest;
    }
}

bool request(PSESS s, fz::Input& in) {
    std::filesystem::remove_all(dest_folder());
    std::filesystem::remove_all(outside_folder());
    std::filesystem::create_directories(outside_folder());
    // One byte chooses the kind of request and where its files go.
    const uint8_t kind = in.byte();
    const bool album = kind % 3 == 0;
    const std::string dst = destination(kind / 3 % 4, in, album);
    PLIST l = yb_list_newlist();
    if (!l) return false;
    std::map<std::string, Announced> announced;
    if (album) {
        yb_list_addlprop(l, "ALBUM_ID", "7");
        yb_list_addlprop(l, "ALBUMMGT_ALBUMID", "7");
        yb_list_addlprop(l, "ALBUM_GROUPID", "26");
        yb_list_addlprop(l, "ALBUM_NAME", "recv");
        yb_list_addlprop(l, "ALBUMMGT_PATHNAME", fz::scratch().c_str());
    }
    for (int i = 1 + in.byte() % 2; i > 0; --i) {
        PELEM e = yb_list_addelem(l, nullptr);
        if (!e) break;
        const std::string name = "f" + std::to_string(i) + ".bin";
        const std::string& content = kContents[in.byte() % 3];
        Announced a{in.byte() % 2 ? content.size() : in.byte() % 400, std::string()};
        if (in.byte() % 2) a.md5 = fz::md5_hex(content);
        yb_list_addprop(e, "SRC_PATH", ("/publisher/" + name).c_str());
        yb_list_addprop(e, "SIZE", std::to_string(a.size).c_str());
        if (!a.md5.empty()) yb_list_addprop(e, "CHECKSUM", a.md5.c_str());
        if (!album) yb_list_addprop(e, "DST_PATH", dst.c_str());
        announced[name] = a;
    }
    void* v[1] = {l};
    int ty[1] = {YB_LIST};
    const yb_trans_desc& d = album ? kDorvRcvAlbumFile : kDorvRcvFile;
    PTRANS t = yb_trans_send(s, d.name, d.version, 1, v, ty, 1);
    yb_list_del(l);
    if (!t) return false;
    const bool ok = fz::read_answer(t, 8);
    yb_trans_close(t);
    // Nothing is ever written through a link or a climb.
    std::error_code ec;
    FZ_CHECK(std::filesystem::is_empty(outside_folder(), ec));
    for (const auto& entry : std::filesystem::directory_iterator(dest_folder(), ec)) {
        const std::string name = entry.path().filename().string();
        // A partial file, the test's link, a folder of a long destination.
        if (name[0] == '.' || entry.is_symlink(ec) || entry.is_directory(ec)) continue;
        auto it = announced.find(name);
        FZ_CHECK(it != announced.end());
        std::ifstream f(entry.path(), std::ios::binary);
        std::stringstream got;
        got << f.rdbuf();
        FZ_CHECK(got.str().size() == it->second.size);
        FZ_CHECK(it->second.md5.empty() || fz::md5_hex(got.str()) == it->second.md5);
    }
    // Nothing beside the destination folder.
    fz::check_only_entries({"conf", "temp", "recv", "log", "received_files", "outside"});
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    fz::scratch_app_dir();
    fz::worker_ids(0);
    fz::serve_from(kFilewrightTable, kDorvRcvFile);
    fz::serve_from(kFilewrightTable, kDorvRcvAlbumFile);
    // The peer's filewright is a fake that answers from the input.
    yb_trans_add(kDorvSndFile.name, kDorvSndFile.version, fake_snd_file);
    yb_trans_add(kDorvSndFile2.name, kDorvSndFile2.version, fake_snd_file);
    g_fw_listener = fz::loopback_listener(&g_fw_port);
    g_peer_listener = fz::loopback_listener(&g_peer_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::drive_with_peer(g_fw_listener, g_fw_port, g_peer_listener, g_peer_port, g_sender, data, size,
                        request);
    return 0;
}
