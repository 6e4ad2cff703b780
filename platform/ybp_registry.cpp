/*
 * Looks up one value in a sectioned text file. Each lookup finds the path, reads the whole file
 * into memory and scans it line by line, remembering the latest section header. Nothing is cached,
 * so an edit to the file shows at the next call.
 */
#include "ybp_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "ybp_file.h"

const char* ybp_registry_file() {
    const char* env = getenv("KELNO_REGISTRY");
    return (env && *env) ? env : "/etc/kelno/registry";
}

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    // Blank text must leave here: substr with npos as its start would throw.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The registry file's text; false when it is missing, unreadable or not a regular file.
bool read_registry(std::string* text) {
    int fd = ybp_file_open_regular(ybp_registry_file(), O_RDONLY, 0, 0, nullptr);
    if (fd < 0) return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}
}  // namespace

int ybp_registry_readable() {
    std::string text;
    return read_registry(&text) ? 1 : 0;
}

int ybp_registry_get(const char* key, const char* name, char* buf, size_t size) {
    if (!key || !name || !buf || size == 0) return 0;
    std::string text;
    if (!read_registry(&text)) return 0;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // A match has at least two characters, so size() - 2 cannot wrap; "[]" names the empty
        // section.
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (section != key) continue;
        // The first '=' splits the line: "A=b=c" gives name "A" and value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != name) continue;
        std::string value = trim(line.substr(eq + 1));
        // The first match decides, even when too long: "/opt" needs size 5, and buf stays
        // untouched otherwise.
        if (value.size() + 1 > size) return 0;
        memcpy(buf, value.c_str(), value.size() + 1);
        return 1;
    }
    return 0;
}
