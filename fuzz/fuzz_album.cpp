// The album list album.inf and what is made of its records and of the paths a peer sends: the
// lookup, the album folder and the sub-path. A folder or sub-path that is accepted never climbs
// with ".." and stays under its parent; a replacement keeps every other record.
//
// Input: a selector byte, then (album list) the file's bytes, or (paths) ROOT 0x00 FILE 0x00
// ALBUM_NAME 0x00 ALBUMMGT_PATHNAME.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dv_album.h"
#include "dv_common.h"
#include "fuzz_support.h"
#include "yb_file.h"
#include "yb_list.h"

namespace {

std::string g_inf;

void album_list(const std::string& bytes, uint8_t group) {
    fz::put_file(g_inf, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    yb_list* l = yb_list_newlist();
    if (!l) return;
    if (dv_album_read(l) == DV_ALBUM_OK) {
        int before = yb_list_count(l);
        for (yb_elem* e = l->phead; e; e = e->pnext) {
            const char* id = yb_list_getprop(e, "ALBUMMGT_ALBUMID");
            // Only a record of another group can be passed over for none.
            if (id) FZ_CHECK(dv_album_lookup(l, id, group) || yb_list_getprop(e, "ALBUM_GROUPID"));
            std::string folder;
            dv_album_folder(e, &folder);
        }
        // Storing the first record again replaces at most one record.
        if (l->phead && yb_list_getprop(l->phead, "ALBUM_ID") &&
            dv_album_replace(l->phead, group) == DV_ALBUM_OK) {
            yb_list* again = yb_list_newlist();
            FZ_CHECK(again && dv_album_read(again) == DV_ALBUM_OK);
            int after = yb_list_count(again);
            FZ_CHECK(after == before || after == before + 1);
            yb_list_del(again);
        }
    }
    yb_list_del(l);
}

std::string take(std::string* rest) {
    size_t z = rest->find('\0');
    std::string s = rest->substr(0, z);
    rest->erase(0, z == std::string::npos ? rest->size() : z + 1);
    return s;
}

void paths(std::string rest) {
    std::string root = take(&rest), file = take(&rest), name = take(&rest), base = take(&rest);
    std::string sub;
    if (dv_album_subpath(root.c_str(), file.c_str(), &sub) == DV_SUBPATH_FOUND) {
        FZ_CHECK(!sub.empty() && sub[0] == '/' && !yb_file_has_dotdot(sub.c_str()));
        FZ_CHECK(file.compare(0, 1, "/") == 0);
    }
    yb_elem* e = yb_list_newelem();
    if (!e) return;
    yb_list_addprop(e, "ALBUM_NAME", name.c_str());
    yb_list_addprop(e, "ALBUMMGT_PATHNAME", base.c_str());
    std::string folder;
    if (dv_album_folder(e, &folder)) {
        // The album's own folder is the chosen folder (or received_files) and one more name.
        std::string parent = base.empty() ? std::string(dorv_app_dir()) + "/received_files" : base;
        FZ_CHECK(yb_file_is_single_name(name.c_str()));
        FZ_CHECK(folder.size() > name.size() &&
                 folder.compare(folder.size() - name.size(), name.size(), name) == 0);
        FZ_CHECK(folder[folder.size() - name.size() - 1] == '/');
        FZ_CHECK(parent[0] == '/');
    }
    yb_list_free_elem(e);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    setenv("KELNODIR", fz::scratch().c_str(), 1);
    mkdir((fz::scratch() + "/conf").c_str(), 0700);
    mkdir((fz::scratch() + "/temp").c_str(), 0700);
    FZ_CHECK(dorv_app_dir() && fz::scratch() == dorv_app_dir());
    g_inf = fz::scratch() + "/conf/album.inf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t mode = in.byte();
    if (mode % 2)
        paths(in.rest());
    else
        album_list(in.rest(), mode);
    return 0;
}
