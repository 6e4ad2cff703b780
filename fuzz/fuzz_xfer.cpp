// The file transfers' reading of what a peer or the group daemon names: the local path of a
// received file, the stored path of a fetched one, the file a version 1 sender reads, and the
// version 2 sender's request list (sizes, checksums, root and album id, with the album list of
// this host). Whatever is accepted keeps its name a single name under its folder and never
// climbs with "..".
//
// Input: a selector byte; paths: TEXT_A 0x00 TEXT_B; request: two bytes giving the length of
// the album.inf bytes, those bytes, then the request's list stream.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dv_common.h"
#include "fuzz_support.h"
#include "fw_xfer.h"
#include "yb_file.h"
#include "yb_list.h"

namespace {

std::string g_inf;

bool under(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

void paths(const std::string& rest) {
    size_t z = rest.find('\0');
    const std::string a = rest.substr(0, z);
    const std::string b = z == std::string::npos ? std::string() : rest.substr(z + 1);
    const std::string received = xf_received_files();
    std::string out;
    if (xf_local_path(a, std::string(b.c_str()), &out) == XF_OK) {
        FZ_CHECK(yb_file_is_single_name(xf_last_name(out).c_str()));
        FZ_CHECK(xf_last_name(out) == xf_last_name(a));
    }
    if (xf_received_path(a, &out)) {
        FZ_CHECK(under(out, received) && out.find('/', received.size() + 1) == std::string::npos);
    }
    if (xf_snd1_path(a, &out) && out != a) {
        FZ_CHECK(under(out, received) && !yb_file_has_dotdot(out.c_str() + received.size()));
    }
}

void request(fz::Input in) {
    size_t n = in.byte();
    n = n << 8 | in.byte();
    std::string rest = in.rest();
    std::string inf = rest.substr(0, n);
    std::string stream = rest.size() > n ? rest.substr(n) : std::string();
    fz::put_file(g_inf, reinterpret_cast<const uint8_t*>(inf.data()), inf.size());
    yb_list* l = yb_list_newlist();
    if (!l) return;
    if (yb_list_from_stream(l, stream.data(), stream.size())) {
        XfSnd2 req;
        int32_t code = 0;
        std::string message;
        int r = xf_snd2_request(l, 26, &req, &code, &message);
        if (r == 0) FZ_CHECK(code != 0 && !message.empty());
        if (r == 1 && !req.refused && req.path != req.cpntname) {
            // A place in a received album: the file's own name, no ".." unless the album's
            // chosen folder has one.
            FZ_CHECK(xf_last_name(req.path) == xf_last_name(req.cpntname));
            FZ_CHECK(yb_file_is_single_name(xf_last_name(req.path).c_str()));
            FZ_CHECK(!yb_file_has_dotdot(req.path.c_str()) || inf.find("..") != std::string::npos);
        }
    }
    yb_list_del(l);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    fz::scratch_app_dir();
    FZ_CHECK(dorv_app_dir() && fz::scratch() == dorv_app_dir());
    g_inf = fz::scratch() + "/conf/album.inf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    if (in.byte() % 2)
        request(in);
    else
        paths(in.rest());
    return 0;
}
