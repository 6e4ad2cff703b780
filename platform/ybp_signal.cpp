#include "ybp_signal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

sigset_t process_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

int ybp_signal_block(void) {
    sigset_t set = process_signals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int ybp_signal_wait(void) {
    sigset_t set = process_signals();
    for (;;) {
        int sig = 0;
        int err = sigwait(&set, &sig);
        if (err == EINTR) continue;
        if (err != 0) {
            errno = err;
            return -1;
        }
        switch (sig) {
            case SIGTERM:
                return YBP_SIG_TERMINATE;
            case SIGINT:
                return YBP_SIG_CONSOLE_INTERRUPT;
            case SIGQUIT:
                return YBP_SIG_CONSOLE_BREAK;
            case SIGHUP:
                return YBP_SIG_CONSOLE_CLOSE;
            default:
                break;
        }
    }
}

int ybp_signal_terminate(int pid) {
    if (pid <= 0) {
        // kill() would address a process group: never what a caller of this means.
        errno = ESRCH;
        return -1;
    }
    return kill(pid, SIGTERM);
}

int ybp_process_exists(int pid) {
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    if (kill(pid, 0) == 0 || errno == EPERM) return 0;
    errno = ESRCH;
    return -1;
}

void ybp_process_exit_now(int code) {
    // Log lines are written with the file opened and closed per line; only the program's own
    // output may be pending. Not fflush(NULL): a thread blocked reading stdin holds its lock.
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
