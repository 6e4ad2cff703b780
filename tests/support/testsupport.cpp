#include "testsupport.h"

#include "ybp_net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kt {

namespace {

// Every live temporary folder of this process, so that an interrupted run (Ctrl-C, a kill by
// the test driver) and a folder that a test keeps for the whole process (a fixture never
// destroyed on purpose) are removed too. Entries carry the pid that made them: a forked child
// that exits must not remove its parent's folders.
struct LiveDirs {
    std::mutex mutex;
    std::vector<std::pair<pid_t, std::string>> dirs;
};

LiveDirs& live_dirs() {
    static auto* l = new LiveDirs;  // used by the exit and signal handlers: never destroyed
    return *l;
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    // Make everything removable first (tests may have dropped permissions).
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path, ec);
}

void remove_live_dirs() {
    LiveDirs& l = live_dirs();
    // From a signal handler the lock may be held by the interrupted thread: then leave it.
    std::unique_lock<std::mutex> lock(l.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    pid_t self = getpid();
    for (auto& [pid, path] : l.dirs)
        if (pid == self) remove_tree(path);
    l.dirs.clear();
}

// The signal handler's form of remove_live_dirs: the signal may have interrupted malloc or a
// lock of the library, so only async-signal-safe calls run here: each folder of this process
// is removed by a forked `rm -rf`, waited for.
void remove_live_dirs_from_signal() {
    LiveDirs& l = live_dirs();
    std::unique_lock<std::mutex> lock(l.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    pid_t self = getpid();
    for (const auto& [pid, path] : l.dirs) {
        if (pid != self) continue;
        pid_t child = fork();
        if (child == 0) {
            const char* argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
            execve("/bin/rm", const_cast<char* const*>(argv), environ);
            _exit(127);
        }
        int status;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void on_stop_signal(int sig) {
    int saved = errno;
    remove_live_dirs_from_signal();
    errno = saved;
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        atexit(remove_live_dirs);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            struct sigaction old {};
            // A program that handles the signal itself keeps its handler.
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
                signal(sig, on_stop_signal);
        }
    });
}

// Holds the stop signals back on this thread for its scope. A folder is made and listed, or
// unlisted and removed, with the list's lock held: a stop signal taken meanwhile would find the
// lock busy (or the folder not yet listed) and leave the folder behind. Held back, the signal
// comes once the folder is listed or gone.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stop;
        sigemptyset(&stop);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, sig);
        pthread_sigmask(SIG_BLOCK, &stop, &old_);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace

TempDir::TempDir() {
    install_cleanup();
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kelno-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    StopSignalsHeld held;
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    LiveDirs& l = live_dirs();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.dirs.emplace_back(getpid(), path_);
}

TempDir::~TempDir() {
    StopSignalsHeld held;
    {
        LiveDirs& l = live_dirs();
        std::lock_guard<std::mutex> lock(l.mutex);
        std::erase_if(l.dirs, [&](const auto& d) { return d.second == path_; });
    }
    remove_tree(path_);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool file_exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void mkdirs(const std::string& path) {
    ASSERT_EQ(0, system(("mkdir -p '" + path + "'").c_str()));
}

std::string bin_dir() {
    const char* b = getenv("KELNO_BIN");
    return b ? b : "./bin";
}

std::string program(const std::string& name) {
    // The sanitizer build may name an uninstrumented stand-in (a test tool, not the system).
    if (name == "standin") {
        if (const char* s = getenv("KELNO_STANDIN"); s && *s) return s;
    }
    return bin_dir() + "/" + name;
}

namespace {
std::vector<char*> make_argv(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (auto& x : extra)
            if (x.substr(0, x.find('=')) == name) overridden = true;
        if (!overridden) env.push_back(entry);
    }
    for (auto& x : extra) env.push_back(x);
    return env;
}

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
          int err_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    auto a = make_argv(argv);
    auto envs = merged_env(env);
    auto e = make_argv(envs);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(rc));
    return pid;
}

int decode_status(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}
}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    RunResult r;
    int pid = spawn(argv, env, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = decode_status(st);
    return r;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn(argv, env, out[1], -1);
    close(out[1]);
    out_fd_ = out[0];
}

Child::~Child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
}

int Child::wait() {
    int st = 0;
    if (pid_ <= 0) return -1;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return decode_status(st);
}

std::string Child::read_line() {
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        char buf[512];
        ssize_t n = read(out_fd_, buf, sizeof buf);
        if (n <= 0) {
            std::string rest = pending_;
            pending_.clear();
            return rest;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string run_unprivileged(const std::string& tree_root, const std::function<std::string()>& fn,
                             TreeRoot root) {
    if (geteuid() != 0) return fn();
    if (root == TreeRoot::kOpen) chmod(tree_root.c_str(), 0755);
    int p[2];
    if (pipe(p) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        std::string out = fn();
        ssize_t n = write(p[1], out.data(), out.size());
        _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 4);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return out;
}

int bench_args(int argc, char** argv, const char* what, const char* parts) {
    if (argc <= 1) return -1;
    bool help = argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0);
    if (!help && argc == 2 && *parts) {
        // parts is "[a|b|c]": the argument must be one of its words.
        std::string words = std::string("|") + parts + "|";
        for (char& c : words)
            if (c == '[' || c == ']') c = '|';
        if (words.find(std::string("|") + argv[1] + "|") != std::string::npos) return -1;
    }
    const char* slash = strrchr(argv[0], '/');
    const char* name = slash ? slash + 1 : argv[0];
    FILE* out = help ? stdout : stderr;
    fprintf(out,
            "usage: %s%s%s\n%s\nIt sends traffic only on loopback, keeps its data in a temporary "
            "folder that it removes, and asserts nothing.\n",
            name, *parts ? " " : "", parts, what);
    return help ? 0 : 2;
}

HeldPort::HeldPort(int port, bool shared) : port_(port) {
    fd_ = ybp_net_hold_loopback(&port_, shared ? 1 : 0);
    // A chosen port may be taken (the caller tries another); a picked one may not.
    if (port == 0) {
        EXPECT_GE(fd_, 0) << "cannot bind a loopback port: " << strerror(errno);
    }
}

HeldPort::~HeldPort() {
    if (fd_ >= 0) close(fd_);
}

int ready_port(const std::string& line) {
    if (line.rfind("ready ", 0) != 0) return -1;
    const std::string digits = line.substr(6);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 5)
        return -1;
    return std::stoi(digits);
}

int proc_entries(int pid, const std::string& folder) {
    std::string dir = "/proc/" + std::to_string(pid) + "/" + folder;
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

}  // namespace kt
