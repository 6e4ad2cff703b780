#include "ybp_registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

const char* ybp_registry_file() {
    const char* env = getenv("KELNO_REGISTRY");
    return (env && *env) ? env : "/etc/kelno/registry";
}

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}
}  // namespace

int ybp_registry_get(const char* key, const char* name, char* buf, size_t size) {
    if (!key || !name || !buf || size == 0) return 0;
    std::ifstream in(ybp_registry_file());
    if (!in) return 0;
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (section != key) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != name) continue;
        std::string value = trim(line.substr(eq + 1));
        if (value.size() + 1 > size) return 0;
        memcpy(buf, value.c_str(), value.size() + 1);
        return 1;
    }
    return 0;
}
