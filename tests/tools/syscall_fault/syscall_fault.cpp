// A fault of a system call that the file layer's own hook does not reach: loaded into a program
// with LD_PRELOAD, it makes one call fail with a chosen errno. The fault is read once per process
// from KELNO_FAULT, in the fault seams' one format, by the seam's own parser
// (common/yb_fault_format): "op:n:ERRNAME:fragment[:program]":
//   op        "read" (a read of a descriptor whose file's path holds fragment) or "open" (an
//             open or openat of a path that holds fragment);
//   n         the n-th such call fails (from 1), once;
//   ERRNAME   an error name the format knows (EIO, EMFILE, ENFILE, ENOSPC, EDQUOT, EACCES ...);
//   program   when given, only the program of that name (its short name) is touched.
// Another layer's call (write, send ...) is left to that layer; unset, every call goes through
// untouched. A test tool: never on a user's road. What it does is said in KELNODIR's
// log/syscall_fault.log (when KELNODIR is set), one line per event: "armed", "not understood"
// (a malformed fault) or "fired", with the program and its pid, so that a scene can ask whether
// its fault was loaded, armed and matched.
//
// Everything here may run inside an intercepted call: the parser allocates its strings and
// nothing else, and the log is written with the system calls themselves, so that this
// library's own open is never entered again.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yb_fault_format.h"

namespace {

enum Op { OP_NONE, OP_READ, OP_OPEN };

pthread_once_t g_once = PTHREAD_ONCE_INIT;
Op g_op = OP_NONE;
int g_n = 0;
int g_err = 0;
char g_fragment[512];
char g_text[512];
std::atomic<int> g_armed{0};
std::atomic<int> g_seen{0};

// One line in KELNODIR/log/syscall_fault.log.
void say(const char* what, const char* fault) {
    const char* dir = getenv("KELNODIR");
    if (!dir || !*dir) return;
    char path[4096], line[1024];
    if (snprintf(path, sizeof path, "%s/log/syscall_fault.log", dir) >= int(sizeof path)) return;
    const int fd = int(syscall(SYS_openat, AT_FDCWD, path,
                               O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd < 0) return;
    const int n = snprintf(line, sizeof line, "%s %s %s pid %d\n", what, fault,
                           program_invocation_short_name, int(getpid()));
    if (n > 0) {
        const ssize_t w = write(fd, line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
        (void)w;
    }
    close(fd);
}

void setup() {
    const char* text = getenv("KELNO_FAULT");
    // The file layer's and the socket table's calls are theirs.
    if (!text || yb_fault_layer_of_text(text) != YB_FAULT_PRELOAD) return;
    if (strlen(text) >= sizeof g_text) return;
    strcpy(g_text, text);
    yb_fault_case fault;
    if (!yb_fault_parse(text, true, &fault) || fault.where.empty() ||
        fault.where.size() >= sizeof g_fragment || fault.n <= 0 || fault.err <= 0) {
        say("not understood", g_text);
        return;
    }
    if (!fault.program.empty() && fault.program != program_invocation_short_name) return;
    g_op = fault.call == "read" ? OP_READ : OP_OPEN;
    g_n = fault.n;
    g_err = fault.err;
    strcpy(g_fragment, fault.where.c_str());
    g_armed.store(1);
    say("armed", g_text);
}

// True when this call is the one to fail (the hook then disarms itself).
bool fire(Op op, const char* path) {
    pthread_once(&g_once, setup);
    if (!g_armed.load() || g_op != op || !path || !strstr(path, g_fragment)) return false;
    if (g_seen.fetch_add(1) + 1 != g_n) return false;
    // Not on descriptor 2: a worker's is a session, not a terminal.
    g_armed.store(0);
    say("fired", g_text);
    return true;
}

bool read_fires(int fd) {
    pthread_once(&g_once, setup);
    if (!g_armed.load() || g_op != OP_READ) return false;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0) return false;
    path[len] = '\0';
    return fire(OP_READ, path);
}

// The next definition of a call (the C library's). Looked up on first use without a guard, as
// a guard's lock may itself be entered from inside the call; a race only looks it up twice.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// An open of path through the next definition of the call name (kept in real once looked
// up), unless this is the open whose fault fires. dir is openat's folder, none for open.
template <typename Real, typename... Dir>
int open_through(Real& real, const char* name, const char* path, int flags, mode_t mode,
                 Dir... dir) {
    if (!real) real = next<Real>(name);
    if (fire(OP_OPEN, path)) {
        errno = g_err;
        return -1;
    }
    return real(dir..., path, flags, mode);
}

}  // namespace

// The mode argument of an open, which only an open that creates a file is given.
#define OPEN_MODE(flags, mode)                 \
    do {                                       \
        if ((flags) & (O_CREAT | O_TMPFILE)) { \
            va_list ap;                        \
            va_start(ap, flags);               \
            mode = mode_t(va_arg(ap, int));    \
            va_end(ap);                        \
        }                                      \
    } while (0)

// The calls it stands in for are all that it exports: the parser's own functions stay inside
// it, whatever a program defines under the same names.
#define INTERPOSE extern "C" __attribute__((visibility("default")))

INTERPOSE ssize_t read(int fd, void* buf, size_t count) {
    using real_t = ssize_t (*)(int, void*, size_t);
    static real_t real;
    if (!real) real = next<real_t>("read");
    if (read_fires(fd)) {
        errno = g_err;
        return -1;
    }
    return real(fd, buf, count);
}

using open_t = int (*)(const char*, int, ...);
using openat_t = int (*)(int, const char*, int, ...);

INTERPOSE int open(const char* path, int flags, ...) {
    static open_t real;
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    return open_through(real, "open", path, flags, mode);
}

INTERPOSE int open64(const char* path, int flags, ...) {
    static open_t real;
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    return open_through(real, "open64", path, flags, mode);
}

INTERPOSE int openat(int dir, const char* path, int flags, ...) {
    static openat_t real;
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    return open_through(real, "openat", path, flags, mode, dir);
}

INTERPOSE int openat64(int dir, const char* path, int flags, ...) {
    static openat_t real;
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    return open_through(real, "openat64", path, flags, mode, dir);
}
