// The updater's reading of the main daemon's PACKAGE_GETINFO answer: a record list stream from
// the input, read into a package. A package read has every required text equal to the list's
// own, every number equal to its decimal text, and a file name that the updater accepts only
// when it stays a plain name inside the download folder (no separator, no leading dot, no
// more than 255 bytes); a refused answer leaves the package empty.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "update_engine.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

void check_number(yb_list* l, const char* name, uint64_t value) {
    const char* text = yb_list_getlprop(l, name);
    FZ_CHECK(text && *text && strspn(text, "0123456789") == strlen(text));
    FZ_CHECK(strtoull(text, nullptr, 10) == value);
}

void check_text(yb_list* l, const char* name, const char* value) {
    const char* text = yb_list_getlprop(l, name);
    FZ_CHECK(text && value && strcmp(text, value) == 0);
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    yb_list_from_stream(l, reinterpret_cast<const char*>(data), size);
    yb_package p{};
    if (upgrade_package_from_list(l, &p)) {
        check_number(l, "RELEAS", p.release);
        check_number(l, "MAJOR", p.major);
        check_number(l, "MINOR", p.minor);
        check_number(l, "SIZE", p.size);
        check_number(l, "LEVEL", p.level);
        check_text(l, "FILE", p.file);
        check_text(l, "HASH", p.hash);
        check_text(l, "INFO", p.info);
        if (yb_list_getlprop(l, "HASH_SHA256")) check_text(l, "HASH_SHA256", p.hash_sha256);
        else FZ_CHECK(!p.hash_sha256);
        if (upgrade_plain_name(p.file)) {
            const std::string name = p.file;
            FZ_CHECK(!name.empty() && name.size() <= 255 && name[0] != '.');
            FZ_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
        }
    } else {
        FZ_CHECK(!p.file && !p.hash && !p.info && !p.hash_sha256);
    }
    for (char* t : {p.file, p.hash, p.info, p.hash_sha256})
        if (t) yb_free(t);
    yb_list_del(l);
    return 0;
}
