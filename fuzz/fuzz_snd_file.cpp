// DORV_SND_FILE as a peer host sends it to filewright serving a task's other end (mode 1): a
// real client session drives a real serving session whose handlers are filewright's, with
// version 1 and version 2 requests built from the fuzz bytes (a path among the shared files,
// this host's secrets, links out of the shared folders, climbs with "..", or fuzz text; sizes,
// checksums right or wrong, partial copies, an album id and a pack root). The scratch
// application folder shares a file of received_files received for the group, one album folder
// and one published pack folder; its key file (also by a hard link in the pack folder), a file
// outside every share, a file received for another group, links from the shared folders to
// them, climbs with "..", paths nearly or over the longest a path may be, a published folder
// recorded where a link to them now is and the application folder recorded as published are
// not shared.
//
// Checked: whatever the request, the data sent is never a byte of a file that is not shared:
// the bytes a request receives are always a tail of one shared file's content.
#include <sys/stat.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filewright.h"
#include "fuzz_worker.h"
#include "fw_xfer.h"
#include "yb_digest.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

int g_listener = -1;
int g_port = 0;

// The shared files and their contents; the secret's content, which must never travel.
struct Shared {
    std::string path;
    std::string data;
};
std::vector<Shared> g_shared;
std::string g_secret_path, g_outside_path;
const std::string kSecret = "SECRET-KEY-BYTES-never-sent";

std::string path_of(fz::Input& in) {
    const std::string app = fz::scratch();
    switch (in.byte() % 16) {
        case 12:
            return app + "/pics/Pack/hard.jpg";
        case 13:
            return app + "/received_files/foreign.bin";
        case 14: {
            // Longer than a path may be, or nearly so, below a shared folder.
            std::string deep = app + "/received_files";
            for (int i = in.byte() % 40; i >= 0; --i) deep += "/" + std::string(120, 'd');
            return deep + "/shared.bin";
        }
        case 15:
            return app + "/albums/Trip/../../security/client_key.pem";
        case 10:
            return app + "/pics/Link/outside.txt";
        case 11:
            return app + "/pics/Pack/../../private/outside.txt";
        case 0:
        case 1:
            return g_shared[in.byte() % g_shared.size()].path;
        case 2:
            return g_secret_path;
        case 3:
            return g_outside_path;
        case 4:
            return app + "/received_files/key.lnk";
        case 5:
            return app + "/received_files/sec/client_key.pem";
        case 6:
            return app + "/received_files/../security/client_key.pem";
        case 7:
            return "key.lnk";
        case 8:
            return app + "/albums/Trip/out/outside.txt";
        default:
            return fz::text(in, 40);
    }
}

std::string checksum_of(fz::Input& in, const std::string& path) {
    switch (in.byte() % 3) {
        case 0:
            for (const Shared& s : g_shared)
                if (s.path == path) return fz::md5_hex(s.data);
            return fz::md5_hex(kSecret);
        case 1:
            return fz::md5_hex(kSecret);
        default:
            return fz::text(in, 32);
    }
}

bool tail_of_shared(const std::string& data) {
    if (data.empty()) return true;
    for (const Shared& s : g_shared)
        if (s.data.size() >= data.size() &&
            s.data.compare(s.data.size() - data.size(), data.size(), data) == 0)
            return true;
    return false;
}

bool request(PSESS s, fz::Input& in) {
    const std::string path = path_of(in);
    PTRANS t = nullptr;
    PLIST l = nullptr;
    if (in.byte() % 2) {
        std::string md5 = checksum_of(in, path);
        uint32_t size = in.byte();
        void* v[3] = {const_cast<char*>(path.c_str()), &size, md5.data()};
        int ty[3] = {YB_PCHAR, YB_UINT4, YB_PCHAR};
        t = yb_trans_send(s, kDorvSndFile.name, kDorvSndFile.version, 2 + in.byte() % 2, v, ty,
                          1);
    } else {
        l = yb_list_newlist();
        if (!l) return false;
        const uint8_t which = in.byte();
        yb_list_addlprop(l, "CPNTNAME", path.c_str());
        yb_list_addlprop(l, "ORIG_SIZE", std::to_string(in.byte() % 2 ? 64 : in.byte()).c_str());
        if (which & 1) yb_list_addlprop(l, "ORIG_CHECKSUM", checksum_of(in, path).c_str());
        if (which & 2) {
            yb_list_addlprop(l, "LOCAL_SIZE", std::to_string(in.byte() % 70).c_str());
            yb_list_addlprop(l, "LOCAL_CHECKSUM", checksum_of(in, path).c_str());
        }
        if (which & 4) yb_list_addlprop(l, "ALBUMID", in.byte() % 2 ? "7" : "8");
        if (which & 8) yb_list_addlprop(l, "ROOT_PATH", fz::text(in, 20).c_str());
        void* v[1] = {l};
        int ty[1] = {YB_LIST};
        t = yb_trans_send(s, kDorvSndFile2.name, kDorvSndFile2.version, 1, v, ty, 1);
    }
    if (l) yb_list_del(l);
    if (!t) return false;
    std::string data;
    bool ok = fz::read_answer(t, 64, &data);
    yb_trans_close(t);
    FZ_CHECK(data.find("SECRET") == std::string::npos && data.find("OUTSIDE") == std::string::npos &&
             data.find("FOREIGN") == std::string::npos);
    FZ_CHECK(tail_of_shared(data));
    return ok;
}

void put(const std::string& path, const std::string& data) {
    fz::put_file(path, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    fz::scratch_app_dir();
    const std::string app = fz::scratch();
    for (const char* sub :
         {"/security", "/received_files", "/albums", "/albums/Trip", "/private", "/pics", "/pics/Pack"})
        mkdir((app + sub).c_str(), 0700);
    g_secret_path = app + "/security/client_key.pem";
    g_outside_path = app + "/private/outside.txt";
    put(g_secret_path, kSecret);
    put(g_outside_path, "OUTSIDE of every share");
    g_shared = {{app + "/received_files/shared.bin", std::string(100, 's') + "end of shared"},
                {app + "/albums/Trip/a.jpg", std::string(70, 'a') + "album picture"},
                {app + "/pics/Pack/b.jpg", std::string(90, 'b') + "published original"}};
    for (const Shared& s : g_shared) put(s.path, s.data);
    // received_files: the shared file was received for the group, another for group 99.
    put(app + "/received_files/foreign.bin", "FOREIGN: received for another group");
    if (!xf_received_record(g_shared[0].path, 26) ||
        !xf_received_record(app + "/received_files/foreign.bin", 99))
        abort();
    // A hard link to the key inside the published pack folder.
    if (link(g_secret_path.c_str(), (app + "/pics/Pack/hard.jpg").c_str()) != 0) abort();
    if (symlink(g_secret_path.c_str(), (app + "/received_files/key.lnk").c_str()) != 0 ||
        symlink((app + "/security").c_str(), (app + "/received_files/sec").c_str()) != 0 ||
        symlink((app + "/private").c_str(), (app + "/albums/Trip/out").c_str()) != 0)
        abort();
    yb_list* albums = yb_list_newlist();
    yb_elem* e = yb_list_addelem(albums, nullptr);
    yb_list_addprop(e, "ALBUMMGT_ALBUMID", "7");
    yb_list_addprop(e, "ALBUM_GROUPID", "26");
    yb_list_addprop(e, "ALBUM_ID", "7");
    yb_list_addprop(e, "ALBUM_NAME", "Trip");
    yb_list_addprop(e, "ALBUMMGT_PATHNAME", (app + "/albums").c_str());
    if (!yb_list_write((app + "/conf/album.inf").c_str(), albums)) abort();
    yb_list_del(albums);
    // The albums this host publishes: one pack folder, and one recorded where a link now is.
    if (symlink((app + "/private").c_str(), (app + "/pics/Link").c_str()) != 0) abort();
    char pack[PATH_MAX];
    if (!realpath((app + "/pics/Pack").c_str(), pack)) abort();
    yb_list* published = yb_list_newlist();
    // The application folder itself recorded as published (by hand): it shares nothing.
    char app_real[PATH_MAX];
    if (!realpath(app.c_str(), app_real)) abort();
    for (const std::string& folder : {std::string(pack), app + "/pics/Link", std::string(app_real)}) {
        yb_elem* p = yb_list_addelem(published, nullptr);
        yb_list_addprop(p, "ALBUM_GROUPID", "26");
        yb_list_addprop(p, "ALBUM_ID", "12");
        yb_list_addprop(p, "PATH", folder.c_str());
    }
    if (!yb_list_write((app + "/conf/published.inf").c_str(), published)) abort();
    yb_list_del(published);
    fz::worker_ids(1);
    fz::serve_from(kFilewrightTable, kDorvSndFile);
    fz::serve_from(kFilewrightTable, kDorvSndFile2);
    g_listener = fz::loopback_listener(&g_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    fz::drive_worker(g_listener, g_port, "serv_fs", in, request);
    return 0;
}
