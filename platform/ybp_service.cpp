#include "ybp_service.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ybp_file.h"

extern char** environ;

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

int write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

constexpr unsigned kAnyOwner = static_cast<unsigned>(-1);

// The owner this process's files are checked against: root's own when it runs as root (its
// folders, temp/ and log/, are the administering group's to write too), else anyone's.
unsigned own_uid() {
    return geteuid() == 0 ? 0 : kAnyOwner;
}

// Writes path through path.tmp renamed into place, so a reader sees the old or the new file.
// path.tmp is always made anew (whatever another user put at its name is removed, never
// written through) and its mode set on its descriptor.
int replace_file(const std::string& path, const std::string& text, mode_t mode) {
    std::string tmp = path + ".tmp";
    int fd = ybp_file_open_checked_path(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode, own_uid(),
                                        kAnyOwner, YBP_CHECKED_REMAKE);
    if (fd < 0) return errno;
    int err = write_all(fd, text);
    if (!err && fchmod(fd, mode) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) unlink(tmp.c_str());
    return err;
}

// Reads a file of this process's (a regular file of one link, never a FIFO waited on).
int read_file(const std::string& path, std::string* out, size_t cap) {
    int fd = ybp_file_open_checked_path(path.c_str(), O_RDONLY, 0, kAnyOwner, kAnyOwner, 0);
    if (fd < 0) return errno;
    Fd guard(fd);
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (out->size() + static_cast<size_t>(n) > cap) return EFBIG;
        out->append(buf, static_cast<size_t>(n));
    }
}

int make_dirs(const std::string& dir) {
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        part = dir.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// A text that a unit line can carry: no line break, double quote or backslash.
bool unit_safe(const char* text) {
    return text && !strpbrk(text, "\n\r\"\\");
}

// Percent signs start specifiers in every unit setting and dollar signs variables in
// ExecStart: doubled, they stand for themselves.
std::string unit_escape(const char* text, bool command) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '%') out += '%';
        if (command && *p == '$') out += '$';
        out += *p;
    }
    return out;
}

std::string unit_text(const ybp_service_unit& unit) {
    std::string text = "[Unit]\n";
    text += "Description=" + unit_escape(unit.description, false) + "\n\n";
    text += "[Service]\nType=simple\n";
    text += "ExecStart=\"" + unit_escape(unit.program, true) + "\"\n";
    text += "Environment=\"KELNODIR=" + unit_escape(unit.app_dir, false) + "\"\n";
    // On stop, systemd signals the service alone: its "launchwright stop" ends the boot manager.
    text += "KillMode=process\nRestart=no\n\n";
    text += "[Install]\nWantedBy=multi-user.target\n";
    return text;
}

std::string exe_of(int pid) {
    std::string link = pid ? "/proc/" + std::to_string(pid) + "/exe" : "/proc/self/exe";
    char buf[PATH_MAX];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    // A program file replaced while running (a rebuild, an upgrade) still names its process.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

}  // namespace

int ybp_service_self_program(std::string* path) {
    std::string self = exe_of(0);
    if (self.empty()) return errno ? errno : ENOENT;
    *path = self;
    return 0;
}

int ybp_service_runs_program(int pid, const char* program) {
    if (pid <= 0 || !program || !*program) return 0;
    std::string exe = exe_of(pid);
    return !exe.empty() && exe == program ? 1 : 0;
}

int ybp_service_install(const char* dir, const char* record_name, const std::string& record,
                        const char* unit_name, const ybp_service_unit& unit) {
    if (!dir || !record_name || !unit_name) return EINVAL;
    if (!unit_safe(unit.description) || !unit_safe(unit.program) || !unit_safe(unit.app_dir))
        return EINVAL;
    if (int err = make_dirs(dir)) return err;
    std::string record_path = std::string(dir) + "/" + record_name;
    struct stat st;
    if (lstat(record_path.c_str(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    std::string unit_path = std::string(dir) + "/" + unit_name;
    // The unit first: a record is only ever there with its unit.
    if (int err = replace_file(unit_path, unit_text(unit), 0644)) return err;
    if (int err = replace_file(record_path, record, 0644)) {
        unlink(unit_path.c_str());
        return err;
    }
    return 0;
}

int ybp_service_read_record(const char* dir, const char* record_name, std::string* record) {
    if (!dir || !record_name || !record) return EINVAL;
    return read_file(std::string(dir) + "/" + record_name, record, 1 << 20);
}

int ybp_service_delete(const char* dir, const char* record_name, const char* unit_name) {
    if (!dir || !record_name || !unit_name) return EINVAL;
    std::string record_path = std::string(dir) + "/" + record_name;
    std::string unit_path = std::string(dir) + "/" + unit_name;
    if (unlink(record_path.c_str()) != 0) return errno;
    if (unlink(unit_path.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

// The pid file carries a POSIX record lock: F_GETLK names the holder without taking the lock,
// so a reader never disturbs a service that is taking it.
int ybp_service_pid_lock(const char* pid_path) {
    if (!pid_path) {
        errno = EINVAL;
        return -1;
    }
    // Whatever another user put at its name (a link, a hard link to a file of root's, a FIFO)
    // is removed and the file made anew: the truncation below only ever meets the service's own.
    int fd = ybp_file_open_checked_path(pid_path, O_RDWR | O_CREAT, 0644, own_uid(), kAnyOwner,
                                        YBP_CHECKED_REMAKE);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &fl) != 0) {
        int err = (errno == EACCES || errno == EAGAIN) ? EWOULDBLOCK : errno;
        close(fd);
        errno = err;
        return -1;
    }
    std::string text = std::to_string(getpid()) + "\n";
    int err = ftruncate(fd, 0) != 0 ? errno : 0;
    if (!err) err = write_all(fd, text);
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int ybp_service_running_pid(const char* pid_path, const char* program) {
    if (!pid_path) return 0;
    int fd = ybp_file_open_checked_path(pid_path, O_RDONLY, 0, kAnyOwner, kAnyOwner, 0);
    if (fd < 0) return 0;
    Fd guard(fd);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
    int pid = static_cast<int>(fl.l_pid);
    return ybp_service_runs_program(pid, program) ? pid : 0;
}

int ybp_service_status_write(const char* path, const ybp_service_status& s) {
    if (!path) return EINVAL;
    char text[512];
    snprintf(text, sizeof text,
             "PID=%d\nTYPE=%u\nSTATE=%u\nCONTROLS=%u\nWIN32_EXIT_CODE=%u\n"
             "SERVICE_EXIT_CODE=%u\nCHECK_POINT=%u\nWAIT_HINT=%u\n",
             static_cast<int>(getpid()), s.type, s.state, s.controls, s.win32_exit, s.specific_exit,
             s.check_point, s.wait_hint);
    return replace_file(path, text, 0644);
}

int ybp_service_status_read(const char* path, const char* program, ybp_service_status* status,
                            int* pid_out) {
    if (!path || !status) return EINVAL;
    *status = ybp_service_status{};
    status->state = YBP_SERVICE_STOPPED;
    if (pid_out) *pid_out = 0;
    std::string text;
    int err = read_file(path, &text, 4096);
    if (err == ENOENT) return 0;
    if (err) return err;
    ybp_service_status read{};
    long pid = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        unsigned long v = strtoul(line.c_str() + eq + 1, nullptr, 10);
        unsigned u = static_cast<unsigned>(v);
        if (key == "PID")
            pid = static_cast<long>(v);
        else if (key == "TYPE")
            read.type = u;
        else if (key == "STATE")
            read.state = u;
        else if (key == "CONTROLS")
            read.controls = u;
        else if (key == "WIN32_EXIT_CODE")
            read.win32_exit = u;
        else if (key == "SERVICE_EXIT_CODE")
            read.specific_exit = u;
        else if (key == "CHECK_POINT")
            read.check_point = u;
        else if (key == "WAIT_HINT")
            read.wait_hint = u;
    }
    if (pid <= 0 || pid > INT_MAX || !ybp_service_runs_program(static_cast<int>(pid), program))
        return 0;
    *status = read;
    if (pid_out) *pid_out = static_cast<int>(pid);
    return 0;
}

int ybp_service_spawn_detached(const char* program, int* pid) {
    if (!program || !pid) return EINVAL;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    if (int err = posix_spawnattr_init(&attr)) return err;
    if (int err = posix_spawn_file_actions_init(&actions)) {
        posix_spawnattr_destroy(&attr);
        return err;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGUSR1, SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, sig);
    int err = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (!err) err = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!err) err = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!err) err = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    if (!err) err = posix_spawn(&child, program, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err) return err;
    *pid = static_cast<int>(child);
    return 0;
}

namespace {
sigset_t control_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

int control_of(int sig) {
    if (sig == SIGTERM) return YBP_CONTROL_STOP;
    if (sig == SIGUSR1) return YBP_CONTROL_INTERROGATE;
    return 0;
}
}  // namespace

int ybp_service_controls_block(void) {
    sigset_t set = control_set();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int ybp_service_control_wait(int timeout_ms, int wake_fd) {
    sigset_t set = control_set();
    // A signal that interrupts the wait (one of another kind) does not end it: it goes on for
    // the time that is left.
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    auto left_ms = [&]() -> int {
        if (timeout_ms < 0) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    if (wake_fd < 0 && timeout_ms >= 0) {
        for (;;) {
            const int left = left_ms();
            struct timespec ts {};
            ts.tv_sec = left / 1000;
            ts.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
            int sig = sigtimedwait(&set, nullptr, &ts);
            if (sig < 0 && errno == EINTR) continue;
            if (sig < 0) return errno == EAGAIN ? 0 : -1;
            return control_of(sig);
        }
    }
    // The controls (blocked in every thread) arrive on a signal descriptor, polled beside the
    // wake descriptor.
    Fd controls(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (controls.fd < 0) return -1;
    pollfd p[2] = {{controls.fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int r;
    do r = poll(p, wake_fd < 0 ? 1 : 2, left_ms());
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (!(p[0].revents & POLLIN)) return 0;
    signalfd_siginfo info{};
    if (read(controls.fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    return control_of(static_cast<int>(info.ssi_signo));
}

int ybp_service_control_stop(int pid) {
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    return kill(static_cast<pid_t>(pid), SIGTERM);
}

int ybp_service_event(const char* log_path, const char* source, int is_error, unsigned id,
                      const char* text) {
    if (!log_path || !source) return EINVAL;
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string body = std::string(source) + " " + (is_error ? "error" : "information") + " " +
                       std::to_string(id) + " " + (text ? text : "");
    int err = 0;
    // The log folder is the administering group's to write too: see ybp_file_open_checked.
    int fd = ybp_file_open_checked_path(log_path, O_WRONLY | O_CREAT | O_APPEND, 0600, own_uid(),
                                        kAnyOwner, YBP_CHECKED_REMAKE);
    if (fd < 0) {
        err = errno;
    } else {
        // One write per line, so that lines of concurrent writers never interleave.
        err = write_all(fd, std::string(stamp) + " " + body + "\n");
        if (close(fd) != 0 && !err) err = errno;
    }
    openlog(source, LOG_PID, LOG_DAEMON);
    syslog(is_error ? LOG_ERR : LOG_INFO, "%s", body.c_str());
    closelog();
    return err;
}
