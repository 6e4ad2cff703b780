#include "ybp_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "ybp_file.h"
#include "ybp_lockfile.h"

extern char** environ;

namespace {

struct SpawnAttr {
    posix_spawnattr_t a;
    bool ok;
    SpawnAttr() { ok = posix_spawnattr_init(&a) == 0; }
    ~SpawnAttr() {
        if (ok) posix_spawnattr_destroy(&a);
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t f;
    bool ok;
    SpawnActions() { ok = posix_spawn_file_actions_init(&f) == 0; }
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&f);
    }
};

int clamp_nice(int n) {
    return std::clamp(n, -20, 19);
}

}  // namespace

int ybp_spawn(const char* path, char* const argv[], int stdin_fd, int stderr_fd,
              char* const extra_env[], int* pid, int* pidfd, int keep_fd) {
    if (!path || !*path || !pid || !pidfd || (keep_fd >= 0 && keep_fd <= 2)) return EINVAL;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (char* const* x = extra_env; x && *x; ++x) {
        std::string entry = *x;
        size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) return EINVAL;
        std::string prefix = entry.substr(0, eq + 1);
        auto it = std::find_if(env.begin(), env.end(),
                               [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
        if (it != env.end())
            *it = entry;
        else
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* default_argv[] = {const_cast<char*>(path), nullptr};

    SpawnAttr attr;
    SpawnActions actions;
    if (!attr.ok || !actions.ok) return ENOMEM;
    // Our threads keep the terminate and console signals blocked for their sigwait thread and
    // may ignore SIGPIPE: a new program starts clean.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr.a, &none);
    posix_spawnattr_setsigdefault(&attr.a, &defaults);
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // dup2 onto 0 and 2 clears close-on-exec on the copies; the originals stay private.
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions.f, stdin_fd, 0);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions.f, stderr_fd, 2);
    // dup2 of a descriptor onto itself clears close-on-exec in the child only.
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions.f, keep_fd, keep_fd);

    pid_t child = 0;
    int err =
        posix_spawn(&child, path, &actions.f, &attr.a, argv ? argv : default_argv, envp.data());
    if (err) return err;
    // The child is ours and unreaped, so its pid cannot be reused before this open.
    int fd = ybp_child_handle(child);
    if (fd < 0) {
        err = errno;
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return err;
    }
    *pid = child;
    *pidfd = fd;
    return 0;
}

int ybp_child_handle(int pid) {
    return ybp_process_handle(pid);
}

int ybp_process_handle(int pid) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return -1;
    // Process descriptors are born close-on-exec; keep them out of children regardless.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

int ybp_wait_readable(const int* fds, int count, int timeout_ms) {
    if (count < 0 || (!fds && count > 0)) {
        errno = EINVAL;
        return -1;
    }
    std::vector<pollfd> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) p[static_cast<size_t>(i)] = {fds[i], POLLIN, 0};
    for (;;) {
        int r = poll(p.data(), p.size(), timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return -2;
        for (int i = 0; i < count; ++i) {
            short re = p[static_cast<size_t>(i)].revents;
            if (re & POLLNVAL) {
                errno = EBADF;
                return -1;
            }
            if (re & (POLLIN | POLLHUP | POLLERR)) return i;
        }
    }
}

int ybp_reap(int pid, int nohang) {
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, nohang ? WNOHANG : 0);
        if (r == pid) return 1;
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        return -1;
    }
}

int ybp_wake_new(void) {
    return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void ybp_wake_set(int fd) {
    uint64_t one = 1;
    // A full counter already reads as set.
    ssize_t r = write(fd, &one, sizeof one);
    (void)r;
}

void ybp_wake_drain(int fd) {
    uint64_t v;
    ssize_t r = read(fd, &v, sizeof v);
    (void)r;
}

int ybp_parent_pid(void) {
    return static_cast<int>(getppid());
}

int ybp_signal_on_parent_death(int sig, int parent) {
    if (prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(sig)) != 0) return -1;
    // A parent that died before the request leaves no one to signal its death.
    if (static_cast<int>(getppid()) != parent) return 1;
    return 0;
}

int ybp_set_process_nice(int nice) {
    nice = clamp_nice(nice);
    // A nice value belongs to one thread on Linux: set it on each of them.
    DIR* d = opendir("/proc/self/task");
    if (!d) return setpriority(PRIO_PROCESS, 0, nice) == 0 ? 0 : errno;
    int first_err = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int tid = atoi(e->d_name);
        if (tid <= 0) continue;
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH &&
            !first_err)
            first_err = errno;
    }
    closedir(d);
    return first_err;
}

int ybp_set_thread_nice(int nice) {
    return setpriority(PRIO_PROCESS, 0, clamp_nice(nice)) == 0 ? 0 : errno;
}

int ybp_open_document(const char* target, int* pid, int* pidfd) {
    if (!target || !*target) return EINVAL;
    // "--" is not understood by xdg-open; a target that starts with '-' is made a path.
    std::string arg = target[0] == '-' ? std::string("./") + target : std::string(target);
    char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
    static const char* const kDirs[] = {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open",
                                        "/bin/xdg-open"};
    for (const char* p : kDirs) {
        if (access(p, X_OK) == 0) return ybp_spawn(p, argv, -1, -1, nullptr, pid, pidfd);
    }
    return ENOENT;
}

int ybp_machine_lock(const char* dir, const char* name) {
    if (!dir || !name || !*name || strchr(name, '/') || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0) {
        errno = EINVAL;
        return -1;
    }
    std::string path = std::string(dir) + "/" + name + ".lock";
    // Read access is enough for the lock: the service and the desktop user's windows (members of
    // the group of the temp folder, which gives the file its group) share these files.
    int fd = ybp_file_open_regular(path.c_str(), O_RDONLY | O_CREAT, 0640, 1, nullptr);
    if (fd < 0) return -1;
    ybp_lockfile_share(fd, path.c_str());
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int ybp_machine_unlock(int fd) {
    return flock(fd, LOCK_UN);
}
