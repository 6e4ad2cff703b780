// Target processes for the process, signal and shared-memory tests.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "probe.h"
#include "yb_process.h"
#include "yb_shm.h"
#include "yb_sig.h"

namespace {

long main_tid = 0;
std::atomic<int> g_terminations{0};

long tid() {
    return static_cast<long>(syscall(SYS_gettid));
}

void on_terminate(int sig) {
    ++g_terminations;
    printf("handler %d %s\n", sig, tid() == main_tid ? "main-thread" : "other-thread");
    fflush(stdout);
}

}  // namespace

// handler: the signal-15 handler prints and returns; the process then reports how many
// terminate requests reached it and exits 7. none: no handler, waits; exits 9 if nothing
// ends it within 30 s.
PROBE_COMMAND_NAMED(sigtarget, "sig-target", "handler|none") {
    if (argc != 2) return probe_usage(argv[0]);
    bool with_handler = strcmp(argv[1], "handler") == 0;
    if (!with_handler && strcmp(argv[1], "none") != 0) return probe_usage(argv[0]);
    main_tid = tid();
    if (!init_sig()) return PROBE_FAILED;
    if (with_handler) NTsignal(15, on_terminate);
    printf("ready\n");
    fflush(stdout);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && g_terminations.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_terminations.load() == 0) return 9;
    // Room for a second terminate request, which must have no effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    printf("count=%d\n", g_terminations.load());
    fflush(stdout);
    return 7;
}

// Opens the block of KEY, prints its text, detaches and removes it.
PROBE_COMMAND_NAMED(shmread, "shm-read", "KEY") {
    if (argc != 2) return probe_usage(argv[0]);
    int id = yb_shmget(atoi(argv[1]), 0, 0666);
    if (id < 0) return PROBE_FAILED;
    void* p = yb_shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) return PROBE_FAILED;
    printf("%s\n", static_cast<const char*>(p));
    if (yb_shmdt(p) != 0 || yb_shmctl(id, YB_IPC_RMID, nullptr) != 0) return PROBE_FAILED;
    return PROBE_OK;
}

// Creates the block of KEY holding TEXT and exits without removing it.
PROBE_COMMAND_NAMED(shmleave, "shm-leave", "KEY TEXT") {
    if (argc != 3) return probe_usage(argv[0]);
    int id = yb_shmget(atoi(argv[1]), strlen(argv[2]) + 1, 01666);
    if (id < 0) return PROBE_FAILED;
    void* p = yb_shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) return PROBE_FAILED;
    memcpy(p, argv[2], strlen(argv[2]) + 1);
    yb_shmdt(p);
    return PROBE_OK;
}

// yb_setpriority on the main thread while a second thread exists; prints both nice values.
PROBE_COMMAND(priority, "CLASS LEVEL") {
    if (argc != 3) return probe_usage(argv[0]);
    std::atomic<int> other_nice{100};
    std::atomic<bool> go{false};
    std::thread t([&] {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        errno = 0;
        other_nice = getpriority(PRIO_PROCESS, 0);
    });
    int r = yb_setpriority(atoi(argv[1]), atoi(argv[2]));
    go = true;
    t.join();
    printf("result=%d\nthread=%d\nother=%d\n", r, getpriority(PRIO_PROCESS, 0), other_nice.load());
    return PROBE_OK;
}

// Takes the semaphore NAME, prints "got", holds it HOLD_MS, releases it, prints "released".
PROBE_COMMAND(semaphore, "NAME HOLD_MS") {
    if (argc != 3) return probe_usage(argv[0]);
    int h = yb_process_wait_semaphore(argv[1]);
    if (h < 0) return PROBE_FAILED;
    printf("got\n");
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(atoi(argv[2])));
    int r = yb_process_release_semaphore(h);
    printf("released\n");
    fflush(stdout);
    return r ? PROBE_OK : PROBE_FAILED;
}
