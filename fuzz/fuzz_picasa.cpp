// The photo application's album files (the album reader and the photo list of an album, with
// its stored photo paths) and the settings text that carries the Picasa folders between
// processes. The settings stay pointed at this process's scratch folder between inputs.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_picasa.h"

namespace {

std::string g_base_settings, g_album;

void album(const std::string& bytes, bool photos) {
    fz::put_file(g_album, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    yb_list* l = yb_list_newlist();
    if (!l) return;
    if (picasa_get_album_info(g_album.c_str(), l) && photos) {
        const char* name = l->phead ? yb_list_getprop(l->phead, "DIRNAME") : nullptr;
        if (name) {
            yb_list* files = yb_list_newlist();
            if (files) {
                picasa_get_album_file(name, files);
                yb_list_del(files);
            }
        }
    }
    yb_list_del(l);
}

void settings(const std::string& text) {
    picasa_set_param(text.c_str());
    if (char* p = picasa_get_param()) {
        // The text the settings give reads back to the same text.
        std::string first = p;
        yb_free(p);
        picasa_set_param(first.c_str());
        char* again = picasa_get_param();
        FZ_CHECK(again && first == again);
        yb_free(again);
    }
    picasa_get_root_path();
    picasa_set_param(g_base_settings.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    const std::string& s = fz::scratch();
    for (const char* d : {"/db", "/db/a", "/home", "/pics"}) mkdir((s + d).c_str(), 0700);
    g_base_settings = "PICASA_HOME=" + s + "/db;PICASA_USER=fuzz;PICASA_HOME_USER=" + s +
                      "/home;My Pictures=" + s + "/pics";
    picasa_set_param(g_base_settings.c_str());
    g_album = s + "/db/a/album.pal";
    fz::put_file(s + "/pics/a.jpg", reinterpret_cast<const uint8_t*>("jpg"), 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t mode = in.byte();
    std::string bytes = in.rest();
    switch (mode % 3) {
    case 0: album(bytes, false); break;
    case 1: album(bytes, true); break;
    default: settings(std::string(bytes.c_str())); break;
    }
    return 0;
}
