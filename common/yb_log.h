// The log: one line format for every program, per-thread log context, rotating files.
//
// Trace convention used by every library function:
//   YB_LOG(8, "Entering");            entry
//   YB_LOG(8, "Normal end");          success
//   YB_BADEND(1);                     failure: records the failure line, writes "Bad end"
//                                     (once per interval for one site, with a count)
//   YB_FAILLINE();                    records the failure line only
// A line of level L is formatted only when the log is initialised and L is at most the
// process level: the test is one comparison against a single atomic. The failure line stays
// pending in the thread's context until that thread's next line prints it as [L..,F..].
#pragma once
#include <atomic>
#include <cstdio>
#include <string>

// Per-thread log context.
struct gv_log {
    const char* yb_log_funcname;  // name the next line is written under (not owned)
    int yb_level;                 // level of the line about to be written
    int yb_log_line;              // source line of the site writing the next line
    int yb_log_line_error;        // pending failure line, 0 when none
};

int yb_log_thread_init(void);
int yb_log_thread_close(void);
gv_log* yb_log_gv(void);

// Writes one line with the calling thread's context (function name and lines).
int yb_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
FILE* yb_log_open(void);
int yb_log_setlevel(int level);
int yb_log_getlevel(void);
int yb_log_setdebug(void);
void yb_close_log(void);

// The log folder under DIR and the end of a log file's name (NAME.lg1, NAME.lg2): the application
// folder's layout names the windows' logs with them.
#define YB_LOG_DIR "log"
#define YB_LOG_EXT ".lg"

// Start-up: once per process; with to_file the lines go to DIR/log/NAME.lg1|.lg2.
int yb_log_init(const char* dir, const char* name, int level, int to_file);
// Applies NAME_LOGLEVEL, NAME_LOG_DEBUG, NAME_LOG_LINEAR, YB_LOG_DEBUG, YB_LOG_MAXSIZE,
// YB_LOG_LINEAR from the calling thread's preferences.
int init_loglevel(const char* name);

// Secrets never reach a log line in the clear. A value is shown as "****" when its name holds
// PASS, KEY, TICKET, TOKEN, SECRET, PWD, AUTH, CREDENTIAL or COOKIE (in any case); any other
// value that holds a URL with a password ("scheme://user:password@") is shown with "****" in
// place of the password, the user kept. A NULL value is shown as "".
bool yb_log_secret_name(const char* name);
std::string yb_log_shown_value(const char* name, const char* value);

// A word written in every later line of the process, before the function's name (empty: none):
// the connectors of a host share one log, and each names its task ("task=123") so that the
// lines of one task can be told from another's.
void yb_log_set_tag(const char* tag);

// The application (log) name given to yb_log_init, NULL before it.
const char* yb_log_appname(void);

namespace yb_log_detail {
// 0 while the log is not initialised, else the process level: a line of level L is written
// when 0 < L <= threshold.
extern std::atomic<int> g_threshold;
}  // namespace yb_log_detail

inline bool yb_log_wants(int level) {
    return level <= yb_log_detail::g_threshold.load(std::memory_order_relaxed);
}

// Sets the context (name, level, line) and writes the line. Used through the macros.
int yb_log_at(const char* name, int level, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Records a failure line in the calling thread's context when the log is initialised.
void yb_log_mark_failure(int line);

#define YB_LOG_AS(name, level, ...)                                                 \
    do {                                                                            \
        if (yb_log_wants(level)) yb_log_at((name), (level), __LINE__, __VA_ARGS__); \
    } while (0)
#define YB_LOG(level, ...) YB_LOG_AS(__func__, level, __VA_ARGS__)
#define YB_FAILLINE() yb_log_mark_failure(__LINE__)
// A line of a site met again and again (a failure at every pass of a loop): through the repeat
// limiter of yb_log_repeat.h, keyed by the site (name and line), so that it is written when it
// starts or changes and with a count once per interval. Called when the level is wanted.
bool yb_log_repeat_site_at(const char* name, int level, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// "Bad end" is a failure's trace: the same failure met at every pass writes it once, then with
// a count.
#define YB_BADEND_AS(name, level)                                           \
    do {                                                                    \
        YB_FAILLINE();                                                      \
        if (yb_log_wants(level))                                            \
            yb_log_repeat_site_at((name), (level), __LINE__, "Bad end");    \
    } while (0)
#define YB_BADEND(level) YB_BADEND_AS(__func__, level)
