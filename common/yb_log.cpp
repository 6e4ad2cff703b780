#include "yb_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "yb_fault.h"
#include "yb_file.h"
#include "yb_log_internal.h"
#include "yb_thread.h"
#include "ybp_file.h"
#include "ybp_sys.h"

namespace yb_log_detail {
std::atomic<int> g_threshold{0};
}  // namespace yb_log_detail

namespace {

// Process-wide log state; changed only under the log mutex.
struct LogState {
    int level = 1;
    bool initialised = false;
    std::string appname;
    std::string tag;  // with its trailing blank, empty when none
    std::string folder;
    std::string base;      // empty: lines go to standard error
    std::string procfile;  // set: lines go to files, each file closed after its line
    long long maxsize = 100000;
    int linear = 0;
};

LogState& state() {
    // Never destroyed: other modules' thread-exit and static clean-up may still log.
    static auto* s = new LogState;
    return *s;
}

YB_MUTEX g_log_mutex = nullptr;
std::once_flag g_setup_once;

struct ContextHolder {
    gv_log* ctx = nullptr;
    ~ContextHolder() { delete ctx; }
};
thread_local ContextHolder t_ctx;

void publish_threshold() {
    auto& s = state();
    yb_log_detail::g_threshold.store(s.initialised ? s.level : 0, std::memory_order_relaxed);
}

void setup_process() {
    std::call_once(g_setup_once, [] {
        state();
        if (!yb_mutex_init(&g_log_mutex, "MUTEX-LOG"))
            YB_LOG_AS("yb_log_gv_key_create", 1, "Failed to initialize mutex");
    });
}

// Copies the format cut at 1024 characters; a trailing line feed is dropped and the other
// line feeds become blanks. A conversion left incomplete by the cut is dropped too, so the
// formatter never reads an argument for half a conversion.
std::string prepare_format(const char* fmt) {
    std::string f(fmt, strnlen(fmt, 1024));
    if (!f.empty() && f.back() == '\n') f.pop_back();
    for (char& c : f)
        if (c == '\n') c = ' ';
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        size_t j = i + 1;
        if (j < f.size() && f[j] == '%') {
            i = j;
            continue;
        }
        while (j < f.size() && strchr("-+ #0123456789.*'hlLqjzt", f[j])) ++j;
        if (j >= f.size()) {
            f.resize(i);
            break;
        }
        i = j;
    }
    return f;
}

bool newer(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

constexpr unsigned kAnyOwner = static_cast<unsigned>(-1);

// The log folder (a member of the administering group may write there): the folder's
// descriptor, or -1.
int open_log_folder(const std::string& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the log file name of the log folder dirfd for appending. Log files hold host names,
// addresses and the environment: a new one is private to its owner (0600). The file is never
// reached through a link, never waited on (a FIFO), and must be a regular file of one link of
// this process's user when it is root: whatever a member put at its name instead is removed
// and the file made anew, so that the service never appends to a file of root's elsewhere.
// With fresh (the turn-over) an empty file is made beside it and renamed onto the name within
// the folder, so that nothing that was at the name is ever truncated. A program that a member
// of the administering group runs (not root) writes into the group's set-group-id log folder a
// file that the group's other members append to and turn over in their turn: its own file
// there is the group's, 0660, from its start (what the service's layout gives the windows'
// logs); root's logs stay 0600.
FILE* open_or_report(int dirfd, const std::string& folder, const std::string& name, bool fresh) {
    const unsigned uid = geteuid() == 0 ? 0 : kAnyOwner;
    int fd = -1;
    if (dirfd >= 0 && !fresh) {
        fd = ybp_file_open_checked(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600, uid,
                                   kAnyOwner, YBP_CHECKED_REMAKE);
    } else if (dirfd >= 0) {
        const std::string temp = "." + name + "." + std::to_string(ybp_process_id());
        fd = ybp_file_open_checked(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND,
                                   0600, uid, kAnyOwner, YBP_CHECKED_REMAKE);
        if (fd >= 0 && renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
            const int e = errno;
            unlinkat(dirfd, temp.c_str(), 0);
            close(fd);
            fd = -1;
            errno = e;
        }
    }
    if (fd >= 0 && uid != 0) ybp_file_group_bits(fd, (folder + "/" + name).c_str(), 0060);
    FILE* f = fd >= 0 ? fdopen(fd, "ab") : nullptr;
    if (!f) {
        const int e = errno;
        if (fd >= 0) close(fd);
        printf("Error initializing log file %s/%s (%s)\n", folder.c_str(), name.c_str(),
               strerror(e));
        fflush(stdout);
    }
    return f;
}

void vlog(const char* fmt, va_list ap) {
    yb_mutex_lock(g_log_mutex);
    gv_log* ctx = yb_log_gv();
    if (!ctx || !fmt) {
        yb_mutex_unlock(g_log_mutex);
        return;
    }
    auto& s = state();
    FILE* out = stderr;
    if (!s.base.empty()) {
        out = yb_log_open();
        if (!out) out = stderr;
    }
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char when[64];
    snprintf(when, sizeof when, "%d/%d/%d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const char* name = ctx->yb_log_funcname ? ctx->yb_log_funcname : "";
    if (ctx->yb_log_line_error)
        fprintf(out, "%s %s %d (%lu) %s%s [L%d,F%d]: ", when, s.appname.c_str(),
                ybp_process_id(), ybp_thread_id(), s.tag.c_str(), name, ctx->yb_log_line,
                ctx->yb_log_line_error);
    else
        fprintf(out, "%s %s %d (%lu) %s%s [L%d]: ", when, s.appname.c_str(), ybp_process_id(),
                ybp_thread_id(), s.tag.c_str(), name, ctx->yb_log_line);
    ctx->yb_log_line_error = 0;
    std::string f = prepare_format(fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vfprintf(out, f.c_str(), ap);
#pragma GCC diagnostic pop
    fputc('\n', out);
    if (out != stderr && !s.procfile.empty())
        fclose(out);
    else
        fflush(out);
    yb_mutex_unlock(g_log_mutex);
}

}  // namespace

int yb_log_thread_init(void) {
    setup_process();
    if (!t_ctx.ctx) t_ctx.ctx = new (std::nothrow) gv_log{};
    return t_ctx.ctx != nullptr;
}

int yb_log_thread_close(void) {
    yb_mutex_lock(g_log_mutex);
    delete t_ctx.ctx;
    t_ctx.ctx = nullptr;
    yb_mutex_unlock(g_log_mutex);
    return 1;
}

gv_log* yb_log_gv(void) {
    if (!t_ctx.ctx) yb_log_thread_init();
    return t_ctx.ctx;
}

int yb_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog(fmt, ap);
    va_end(ap);
    return 1;
}

int yb_log_at(const char* name, int level, int line, const char* fmt, ...) {
    // A trace line never changes what its caller reports through errno.
    struct ErrnoKeeper {
        int saved = errno;
        ~ErrnoKeeper() { errno = saved; }
    } keep;
    gv_log* ctx = yb_log_gv();
    if (!ctx) return 0;
    ctx->yb_log_funcname = name;
    ctx->yb_level = level;
    ctx->yb_log_line = line;
    va_list ap;
    va_start(ap, fmt);
    vlog(fmt, ap);
    va_end(ap);
    return 1;
}

void yb_log_mark_failure(int line) {
    if (!state().initialised) return;
    gv_log* ctx = yb_log_gv();
    if (ctx) ctx->yb_log_line_error = line;
}

FILE* yb_log_open(void) {
    auto& s = state();
    if (s.base.empty()) return nullptr;
    const size_t slash = s.base.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : s.base.substr(0, slash);
    const std::string stem = slash == std::string::npos ? s.base : s.base.substr(slash + 1);
    const int dirfd = open_log_folder(folder);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) close(fd);
        }
    } closer{dirfd};
    if (s.linear) {
        return open_or_report(dirfd, folder, stem + "_" + std::to_string(ybp_process_id()) + ".log",
                              false);
    }
    const std::string lg1 = stem + YB_LOG_EXT "1";
    const std::string lg2 = stem + YB_LOG_EXT "2";
    // What is at each name is looked at without following a link.
    struct stat st1, st2;
    bool has1 = dirfd >= 0 && fstatat(dirfd, lg1.c_str(), &st1, AT_SYMLINK_NOFOLLOW) == 0;
    bool has2 = dirfd >= 0 && fstatat(dirfd, lg2.c_str(), &st2, AT_SYMLINK_NOFOLLOW) == 0;
    if (!has1) return open_or_report(dirfd, folder, lg1, false);
    bool full1 = st1.st_size >= s.maxsize;
    if (!has2) return open_or_report(dirfd, folder, full1 ? lg2 : lg1, false);
    bool full2 = st2.st_size >= s.maxsize;
    if (full1) {
        if (!full2) return open_or_report(dirfd, folder, lg2, false);
        // Both full: start the older one again; .lg2 when the times are equal.
        return open_or_report(dirfd, folder, newer(st2, st1) ? lg1 : lg2, true);
    }
    if (full2 || newer(st1, st2)) return open_or_report(dirfd, folder, lg1, false);
    return open_or_report(dirfd, folder, lg2, false);
}

int yb_log_setlevel(int level) {
    setup_process();
    yb_mutex_lock(g_log_mutex);
    auto& s = state();
    int previous = s.level;
    s.level = level;
    publish_threshold();
    if (!s.procfile.empty()) {
        gv_log* ctx = yb_log_gv();
        if (ctx) {
            ctx->yb_log_funcname = "yb_log_setlevel";
            ctx->yb_level = 1;
            ctx->yb_log_line = __LINE__;
            yb_log("***** raise log level to (%d) *****", level);
        }
    }
    yb_mutex_unlock(g_log_mutex);
    return previous;
}

int yb_log_getlevel(void) {
    setup_process();
    yb_mutex_lock(g_log_mutex);
    int level = state().level;
    yb_mutex_unlock(g_log_mutex);
    return level;
}

int yb_log_setdebug(void) {
    setup_process();
    yb_mutex_lock(g_log_mutex);
    state().base.clear();
    state().procfile.clear();
    yb_mutex_unlock(g_log_mutex);
    return 1;
}

void yb_close_log(void) {
    setup_process();
    yb_mutex_lock(g_log_mutex);
    state().appname.clear();
    state().base.clear();
    state().procfile.clear();
    yb_mutex_unlock(g_log_mutex);
}

bool yb_log_secret_name(const char* name) {
    if (!name) return false;
    static const char* const words[] = {"PASS",   "KEY", "TICKET",     "TOKEN", "SECRET",
                                        "PWD",    "AUTH", "CREDENTIAL", "COOKIE"};
    for (const char* w : words)
        if (strcasestr(name, w)) return true;
    return false;
}

std::string yb_log_shown_value(const char* name, const char* value) {
    if (!value) return "";
    if (yb_log_secret_name(name)) return "****";
    // Every "://" starts an authority, which ends at a '/', '?', '#' or blank; its user
    // information ends at its last '@', and a ':' in it starts the password.
    std::string out(value);
    size_t from = 0;
    for (;;) {
        size_t scheme = out.find("://", from);
        if (scheme == std::string::npos) break;
        size_t user = scheme + 3;
        size_t end = out.find_first_of("/?# \t", user);
        size_t at = out.rfind('@', end);
        from = user;
        if (at == std::string::npos || at < user) continue;
        size_t colon = out.find(':', user);
        if (colon == std::string::npos || colon > at) continue;
        out.replace(colon + 1, at - colon - 1, "****");
        from = colon + 5;
    }
    return out;
}

void yb_log_set_tag(const char* tag) {
    setup_process();
    yb_mutex_lock(g_log_mutex);
    state().tag = tag && *tag ? std::string(tag) + " " : std::string();
    yb_mutex_unlock(g_log_mutex);
}

const char* yb_log_appname(void) {
    auto& s = state();
    return s.appname.empty() ? nullptr : s.appname.c_str();
}

int yb_log_init(const char* dir, const char* name, int level, int to_file) {
    setup_process();
    yb_mutex_lock(g_log_mutex);
    auto& s = state();
    if (s.initialised) {
        yb_mutex_unlock(g_log_mutex);
        return 1;
    }
    s.level = level;
    s.appname = name ? name : "";
    s.maxsize = 100000;
    if (to_file) {
        s.folder = std::string(dir ? dir : ".") + "/" YB_LOG_DIR;
        yb_create_path(s.folder.c_str(), 0700);
        s.procfile = s.folder + "/" + s.appname + "_" + std::to_string(ybp_process_id()) + ".log";
        s.base = s.folder + "/" + s.appname;
        FILE* f = yb_log_open();
        if (!f) {
            s.base.clear();
            s.procfile.clear();
            yb_mutex_unlock(g_log_mutex);
            return 0;
        }
        fprintf(f, "*************************Initialise log (level=%d)*****************\n", level);
        fclose(f);
    }
    s.initialised = true;
    publish_threshold();
    yb_mutex_unlock(g_log_mutex);
    // A socket call that a test armed by name is armed once the log can say so.
    static std::once_flag fault_once;
    std::call_once(fault_once, yb_fault_from_env);
    return 1;
}

void yb_log_lock(void) {
    setup_process();
    yb_mutex_lock(g_log_mutex);
}

void yb_log_unlock(void) {
    yb_mutex_unlock(g_log_mutex);
}

void yb_log_set_maxsize(long long size) {
    state().maxsize = size;
}

void yb_log_set_linear(int linear) {
    state().linear = linear;
}
