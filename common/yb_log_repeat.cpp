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

std::mutex g_repeat_mutex;
std::map<std::string, RepeatSeen> g_repeat_seen;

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
        std::lock_guard<std::mutex> lock(g_repeat_mutex);
        auto found = g_repeat_seen.find(key);
        if (found == g_repeat_seen.end() || found->second.text != text) {
            fresh = true;
            g_repeat_seen[key] = RepeatSeen{text, now, 0};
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
        std::lock_guard<std::mutex> lock(g_repeat_mutex);
        auto found = g_repeat_seen.find(key);
        if (found == g_repeat_seen.end()) return false;
        repeats = found->second.repeats;
        g_repeat_seen.erase(found);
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
