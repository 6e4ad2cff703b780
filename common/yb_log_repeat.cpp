// Conditions that repeat, logged when they start, change, every interval with a count, and
// end (yb_log_repeat.h).
#include "yb_log_repeat.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include <map>
#include <mutex>

#include "yb_log.h"

namespace {

struct RepeatSeen {
    std::string text;
    int64_t logged = 0;   // when its last line was written
    int64_t repeats = 0;  // passes met since that line
};

// Never destroyed: a thread may still log (a failure's trace) while the process exits, after
// the static objects are gone.
std::mutex& repeat_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<std::string, RepeatSeen>& repeat_seen() {
    static auto* seen = new std::map<std::string, RepeatSeen>;
    return *seen;
}

int64_t repeat_clock_seconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

}  // namespace

bool yb_log_repeat_at(const char* func, int line, int level, const std::string& key,
                      const std::string& text, int64_t now) {
    if (now < 0) now = repeat_clock_seconds();
    int64_t repeats = 0;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(repeat_mutex());
        auto& seen = repeat_seen();
        auto found = seen.find(key);
        if (found == seen.end() || found->second.text != text) {
            fresh = true;
            seen[key] = RepeatSeen{text, now, 0};
        } else if (now - found->second.logged >= kYbLogRepeatInterval) {
            repeats = found->second.repeats + 1;
            found->second.logged = now;
            found->second.repeats = 0;
        } else {
            ++found->second.repeats;
            return false;
        }
    }
    if (!yb_log_wants(level)) return true;
    if (fresh)
        yb_log_at(func, level, line, "%s", text.c_str());
    else
        yb_log_at(func, level, line, "%s (still so: %lld times since its last line)",
                  text.c_str(), static_cast<long long>(repeats));
    return true;
}

bool yb_log_repeat_end_at(const char* func, int line, int level, const std::string& key,
                          const std::string& text) {
    int64_t repeats = 0;
    {
        std::lock_guard<std::mutex> lock(repeat_mutex());
        auto& seen = repeat_seen();
        auto found = seen.find(key);
        if (found == seen.end()) return false;
        repeats = found->second.repeats;
        seen.erase(found);
    }
    if (yb_log_wants(level))
        yb_log_at(func, level, line, "%s (after %lld more times)", text.c_str(),
                  static_cast<long long>(repeats));
    return true;
}

bool yb_log_repeat_site_at(const char* name, int level, int line, const char* fmt, ...) {
    // A trace line never changes what its caller reports through errno.
    const int saved = errno;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(text, sizeof text, fmt, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    const bool written = yb_log_repeat_at(
        name, line, level, std::string(name ? name : "") + ":" + std::to_string(line), text);
    errno = saved;
    return written;
}
