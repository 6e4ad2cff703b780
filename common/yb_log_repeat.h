// Conditions that repeat: a state a program meets on every pass (a storage it cannot write, a
// server that refuses it) is logged when it starts, when its text changes, at most once per
// interval while it lasts (with the count of the passes that met it since the last line), and
// once when it ends, so that the line that explains a failure is still in the rotating log
// files when someone looks.
#pragma once
#include <cstdint>
#include <string>

#include "yb_log.h"

// The interval between two lines of one unchanged condition, in seconds.
constexpr int64_t kYbLogRepeatInterval = 300;

// The condition `key` met again with this text (now: seconds of a monotonic clock; -1 takes
// the process's). Writes its line at the level when it is new, changed, or its interval is
// over. true when a line was written.
bool yb_log_repeat_at(const char* func, int line, int level, const std::string& key,
                      const std::string& text, int64_t now = -1);
// The condition `key` is over: one line saying so when it had been logged. true when written.
bool yb_log_repeat_end_at(const char* func, int line, int level, const std::string& key,
                          const std::string& text);

// YB_LOG's form for a line met at every pass, keyed by its site (function and line).
#define YB_LOG_REPEAT_SITE(level, ...)                                      \
    do {                                                                    \
        if (yb_log_wants(level))                                            \
            yb_log_repeat_site_at(__func__, (level), __LINE__, __VA_ARGS__); \
    } while (0)

#define YB_LOG_REPEAT(level, key, text) yb_log_repeat_at(__func__, __LINE__, (level), (key), (text))
#define YB_LOG_REPEAT_END(level, key, text) \
    yb_log_repeat_end_at(__func__, __LINE__, (level), (key), (text))
