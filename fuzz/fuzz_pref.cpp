// Preference files (the line readers, the "name value" splitter and the whole loader) and the
// registry file. Buffers are allocated at exactly the size the reader is told, so that a byte
// written past them is caught.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ybp_registry.h"
#include "yb_env.h"
#include "yb_file.h"

namespace {

const char* kSection = "SOFTWARE\\Dorv Software\\Kelno";

std::string g_registry;

void line_readers(const std::string& path, uint8_t seed) {
    int size = 1 + seed % 64;
    int fd = nt_fopen(path.c_str(), YB_GENERIC_READ, YB_FILE_SHARE_READ, 0);
    FZ_CHECK(fd >= 0);
    std::vector<char> buf(static_cast<size_t>(size));
    bool all = seed & 0x80;
    for (int i = 0; i < 100000; ++i) {
        int n = all ? yb_getallline(buf.data(), size, fd) : yb_getline(buf.data(), size, fd);
        if (n < 0) break;
        FZ_CHECK(n < size && buf[static_cast<size_t>(n)] == '\0');
        // A line may hold zero bytes: the length counts them, the text ends at the first.
        FZ_CHECK(strlen(buf.data()) <= static_cast<size_t>(n));
    }
    close(fd);
}

void split(const std::string& line, uint8_t seed) {
    int namesize = 1 + seed % 16, valuesize = 1 + (seed / 16) % 16;
    if (seed & 1) namesize = valuesize = 1024;
    std::vector<char> name(static_cast<size_t>(namesize)), value(static_cast<size_t>(valuesize));
    getwords(line.c_str(), name.data(), namesize, value.data(), valuesize);
    FZ_CHECK(memchr(name.data(), 0, name.size()) && memchr(value.data(), 0, value.size()));
}

void load(const std::string& path) {
    if (load_file_pref(path.c_str())) displaypref();
    free_env();
}

void registry(const std::string& bytes, uint8_t seed) {
    fz::put_file(g_registry, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    size_t size = 1 + seed % 40;
    std::vector<char> buf(size);
    const char* names[] = {"PATH", "VERSION", ""};
    if (ybp_registry_get(kSection, names[seed % 3], buf.data(), size))
        FZ_CHECK(memchr(buf.data(), 0, size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    g_registry = fz::scratch() + "/registry";
    setenv("KELNO_REGISTRY", g_registry.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t mode = in.byte();
    uint8_t seed = in.byte();
    std::string bytes = in.rest();
    std::string path = fz::scratch() + "/pref.conf";
    switch (mode % 4) {
    case 0:
        fz::put_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        load(path);
        break;
    case 1:
        fz::put_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        line_readers(path, seed);
        break;
    case 2: split(std::string(bytes.c_str()), seed); break;
    default: registry(bytes, seed); break;
    }
    return 0;
}
