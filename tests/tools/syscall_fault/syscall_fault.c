/* A fault of a system call that the file layer's own hook does not reach: loaded into a program
 * with LD_PRELOAD, it makes one call fail with a chosen errno. The fault is read once per process
 * from KELNO_FAULT, the fault seams' one format (the file layer's hook reads the same variable
 * for write, fsync, rename and syncfs), or from the older KELNO_SYSCALL_FAULT:
 * "op:n:ERRNAME:fragment[:program]":
 *   op        "read" (a read of a descriptor whose file's path holds fragment) or "open" (an
 *             open or openat of a path that holds fragment);
 *   n         the n-th such call fails (from 1), once;
 *   ERRNAME   EIO, EMFILE, ENFILE, ENOSPC, EDQUOT or EACCES;
 *   program   when given, only the program of that name (its short name) is touched.
 * Unset or malformed, every call goes through untouched. A test tool: never on a user's road.
 * What it does is said in KELNODIR's log/syscall_fault.log (when KELNODIR is set), one line per
 * event: "armed", "not understood" (a malformed spec) or "fired", with the program and its
 * pid, so that a scene can ask whether its fault was loaded, armed and matched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { OP_NONE, OP_READ, OP_OPEN };

static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_op = OP_NONE;
static int g_n = 0;
static int g_err = 0;
static char g_fragment[512];
static atomic_int g_armed = 0;
static atomic_int g_seen = 0;

/* One line in KELNODIR/log/syscall_fault.log, opened by the system call itself so that this
 * library's own open is not entered again. */
static void say(const char* what, const char* spec) {
    const char* dir = getenv("KELNODIR");
    if (!dir || !*dir) return;
    char path[4096], line[1024];
    if (snprintf(path, sizeof path, "%s/log/syscall_fault.log", dir) >= (int)sizeof path) return;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path,
                                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const int n = snprintf(line, sizeof line, "%s %s %s pid %d\n", what, spec,
                           program_invocation_short_name, (int)getpid());
    if (n > 0) {
        ssize_t w = write(fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
        (void)w;
    }
    close(fd);
}

static int errno_of(const char* name) {
    static const struct {
        const char* name;
        int value;
    } table[] = {{"EIO", EIO}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENOSPC", ENOSPC},
                 {"EACCES", EACCES}, {"EDQUOT", EDQUOT}};
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (strcmp(table[i].name, name) == 0) return table[i].value;
    return 0;
}

static char g_spec[512];

static void setup(void) {
    const char* spec = getenv("KELNO_FAULT");
    /* The file layer's own calls are its hook's. */
    if (spec && *spec && strncmp(spec, "read:", 5) != 0 && strncmp(spec, "open:", 5) != 0) return;
    if (!spec || !*spec) spec = getenv("KELNO_SYSCALL_FAULT");
    if (!spec || strlen(spec) >= sizeof g_fragment) return;
    strcpy(g_spec, spec);
    char copy[sizeof g_fragment];
    strcpy(copy, spec);
    char* save = NULL;
    const char* op = strtok_r(copy, ":", &save);
    const char* n = strtok_r(NULL, ":", &save);
    const char* err = strtok_r(NULL, ":", &save);
    const char* fragment = strtok_r(NULL, ":", &save);
    const char* program = strtok_r(NULL, ":", &save);
    if (!op || !n || !err || !fragment || !*fragment) {
        say("not understood", spec);
        return;
    }
    if (program && strcmp(program, program_invocation_short_name) != 0) return;
    g_op = strcmp(op, "read") == 0 ? OP_READ : strcmp(op, "open") == 0 ? OP_OPEN : OP_NONE;
    g_n = atoi(n);
    g_err = errno_of(err);
    if (g_op == OP_NONE || g_n <= 0 || !g_err) {
        say("not understood", spec);
        return;
    }
    strcpy(g_fragment, fragment);
    atomic_store(&g_armed, 1);
    say("armed", spec);
}

/* True when this call is the one to fail (the hook then disarms itself). */
static int fire(int op, const char* path) {
    pthread_once(&g_once, setup);
    if (!atomic_load(&g_armed) || g_op != op || !path || !strstr(path, g_fragment)) return 0;
    if (atomic_fetch_add(&g_seen, 1) + 1 != g_n) return 0;
    /* Not on descriptor 2: a worker's is a session, not a terminal. */
    atomic_store(&g_armed, 0);
    say("fired", g_spec);
    return 1;
}

static int read_fires(int fd) {
    pthread_once(&g_once, setup);
    if (!atomic_load(&g_armed) || g_op != OP_READ) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0) return 0;
    path[len] = '\0';
    return fire(OP_READ, path);
}

ssize_t read(int fd, void* buf, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (read_fires(fd)) {
        errno = g_err;
        return -1;
    }
    return real(fd, buf, count);
}

#define OPEN_MODE(flags, mode)                          \
    do {                                                \
        if ((flags) & (O_CREAT | O_TMPFILE)) {          \
            va_list ap;                                 \
            va_start(ap, flags);                        \
            mode = (mode_t)va_arg(ap, int);             \
            va_end(ap);                                 \
        }                                               \
    } while (0)

#define OPEN_FAULT(path)         \
    do {                         \
        if (fire(OP_OPEN, path)) { \
            errno = g_err;       \
            return -1;           \
        }                        \
    } while (0)

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    OPEN_FAULT(path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    OPEN_FAULT(path);
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    OPEN_FAULT(path);
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64");
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    OPEN_FAULT(path);
    return real(dir, path, flags, mode);
}
