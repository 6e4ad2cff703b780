#include "ybp_pipe.h"

#include "ybp_access.h"
#include "ybp_net.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace {

std::atomic<gid_t> g_admitted_group{static_cast<gid_t>(-1)};

bool valid_name(const char* name) {
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    return strchr(name, '/') == nullptr;
}

// The socket address of <dir>/<name>, and the folder opened as a path: the *at calls work on
// the folder whatever its length, and a path that does not fit sun_path goes through the
// folder's descriptor instead.
class PipeAddr {
public:
    ~PipeAddr() {
        if (dirfd_ >= 0) close(dirfd_);
    }
    bool make(const char* dir, const char* name) {
        if (!dir || !valid_name(name)) {
            errno = EINVAL;
            return false;
        }
        if (strlen(name) > NAME_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        dirfd_ = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirfd_ < 0) return false;
        name_ = name;
        std::string path = std::string(dir) + "/" + name;
        if (path.size() >= sizeof(sa_.sun_path))
            path = "/proc/self/fd/" + std::to_string(dirfd_) + "/" + name;
        if (path.size() >= sizeof(sa_.sun_path)) {
            errno = ENAMETOOLONG;
            return false;
        }
        memset(&sa_, 0, sizeof sa_);
        sa_.sun_family = AF_UNIX;
        memcpy(sa_.sun_path, path.c_str(), path.size() + 1);
        return true;
    }
    const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&sa_); }
    socklen_t len() const { return sizeof sa_; }
    int dirfd() const { return dirfd_; }
    const char* name() const { return name_.c_str(); }

private:
    sockaddr_un sa_{};
    int dirfd_ = -1;
    std::string name_;
};

void close_keep_errno(int fd) {
    int e = errno;
    close(fd);
    errno = e;
}

bool is_socket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int connect_retrying(int s, const PipeAddr& a) {
    int r;
    do r = connect(s, a.addr(), a.len());
    while (r < 0 && errno == EINTR);
    return r;
}

// True when a server listens on the socket file: a connection attempt is accepted or queued.
// The attempt, when it succeeds, reaches that server as a client that closes at once.
bool someone_listens(const PipeAddr& a, int* err) {
    int c = ybp_net_socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (c < 0) {
        *err = errno;
        return true;
    }
    int r = connect_retrying(c, a);
    *err = r == 0 ? 0 : errno;
    close(c);
    return r == 0 || *err == EAGAIN || *err == EINPROGRESS;
}

}  // namespace

int ybp_pipe_anon(int fds[2]) {
    return pipe2(fds, 0) == 0 ? 1 : 0;
}

int ybp_pipe_listen(const char* dir, const char* name, int backlog, int* fd) {
    if (fd) *fd = -1;
    PipeAddr a;
    if (!fd || !a.make(dir, name)) {
        if (!fd) errno = EINVAL;
        return 0;
    }
    // The socket is bound, given its mode and set listening under a name of its own, then
    // linked to its name: a client that finds the file finds a server that takes it, never a
    // refusal, and another server that finds it never takes it for one left behind.
    static std::atomic<unsigned> serial{0};
    const std::string own = ".ybp-pipe-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    PipeAddr t;
    if (!t.make(dir, own.c_str())) return 0;
    int s = ybp_net_socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (s < 0) return 0;
    auto fail = [&](bool bound) {
        int e = errno;
        if (bound) unlinkat(t.dirfd(), t.name(), 0);
        close(s);
        errno = e;
        return 0;
    };
    if (bind(s, t.addr(), t.len()) != 0) {
        // A file of that name left by an earlier process of the same number: not ours to keep.
        if (errno != EADDRINUSE || unlinkat(t.dirfd(), t.name(), 0) != 0 ||
            bind(s, t.addr(), t.len()) != 0)
            return fail(false);
    }
    if (fchmodat(t.dirfd(), t.name(), 0660, 0) != 0 || listen(s, backlog) != 0) return fail(true);
    for (int attempt = 0;; ++attempt) {
        if (linkat(t.dirfd(), t.name(), a.dirfd(), a.name(), 0) == 0) {
            unlinkat(t.dirfd(), t.name(), 0);
            *fd = s;
            return 1;
        }
        if (errno != EEXIST || attempt >= 2) return fail(true);
        struct stat st;
        if (fstatat(a.dirfd(), a.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return fail(true);
        }
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return fail(true);
        }
        int err = 0;
        if (someone_listens(a, &err)) {
            errno = err == 0 || err == EAGAIN || err == EINPROGRESS ? EADDRINUSE : err;
            return fail(true);
        }
        if (err != ECONNREFUSED) {
            errno = err;
            return fail(true);
        }
        if (unlinkat(a.dirfd(), a.name(), 0) != 0 && errno != ENOENT) return fail(true);
    }
}

void ybp_pipe_admit_group(gid_t gid) {
    g_admitted_group = gid;
}

int ybp_pipe_accept(int listen_fd, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        int c = ybp_net_calls.accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Whoever else reached the socket file (through a descriptor of the folder passed on,
        // or a mode changed by hand) is not heard: closed at once, the wait goes on.
        // A stream of them never holds the caller past its time.
        if (c >= 0 && !ybp_peer_admitted(c, g_admitted_group)) {
            close(c);
            if (clock::now() >= end) {
                errno = ETIMEDOUT;
                return -1;
            }
            continue;
        }
        if (c >= 0) return c;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        int r = ybp_pipe_wait(listen_fd, 0, static_cast<int>(left.count()));
        if (r < 0) return -1;
        if (r == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

int ybp_pipe_connect(const char* dir, const char* name, int* fd) {
    if (fd) *fd = -1;
    PipeAddr a;
    if (!fd || !a.make(dir, name)) {
        if (!fd) errno = EINVAL;
        return 0;
    }
    // Non-blocking while connecting: a full queue is reported (EAGAIN) instead of waited for.
    int s = ybp_net_socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (s < 0) return 0;
    if (connect_retrying(s, a) != 0) {
        close_keep_errno(s);
        return 0;
    }
    // Whoever can create a socket file in the folder could pose as the server: only root or
    // this user is trusted with what clients write.
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        close_keep_errno(s);
        return 0;
    }
    if (cred.uid != 0 && cred.uid != geteuid()) {
        close(s);
        errno = EACCES;
        return 0;
    }
    int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close_keep_errno(s);
        return 0;
    }
    *fd = s;
    return 1;
}

int ybp_pipe_unlink(const char* dir, const char* name) {
    PipeAddr a;
    if (!a.make(dir, name)) return 0;
    return unlinkat(a.dirfd(), a.name(), 0) == 0 ? 1 : 0;
}

int ybp_pipe_wait(int fd, int for_write, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
        int r = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (r > 0) {
            if (p.revents & POLLNVAL) {
                errno = EBADF;
                return -1;
            }
            return 1;
        }
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

ssize_t ybp_pipe_read_some(int fd, void* buf, size_t len) {
    ssize_t n;
    if (is_socket(fd)) {
        do n = ybp_net_calls.recv(fd, buf, len, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        return n;
    }
    // A pipe may be blocking: read only what is there.
    int r = ybp_pipe_wait(fd, 0, 0);
    if (r <= 0) {
        if (r == 0) errno = EAGAIN;
        return -1;
    }
    do n = read(fd, buf, len);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t ybp_pipe_write_some(int fd, const void* buf, size_t len) {
    ssize_t n;
    if (is_socket(fd)) {
        do n = ybp_net_calls.send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    // A pipe may be blocking: once it reports room, a write of at most PIPE_BUF bytes fits
    // without waiting.
    int r = ybp_pipe_wait(fd, 1, 0);
    if (r <= 0) {
        if (r == 0) errno = EAGAIN;
        return -1;
    }
    if (len > PIPE_BUF) len = PIPE_BUF;
    // A pipe without a reader raises SIGPIPE, which would end the process: it is held back
    // for this thread and taken off again when this write raised it.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    do n = write(fd, buf, len);
    while (n < 0 && errno == EINTR);
    int e = errno;
    if (n < 0 && e == EPIPE && !was_pending) {
        const timespec zero{};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return n;
}
