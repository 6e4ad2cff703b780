/*
 * Answers independent queries about the thread, process, processors, clock and error numbers,
 * keeping no state but a thread id cached per thread.
 */
#include "ybp_sys.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

unsigned long ybp_thread_id() {
    static thread_local unsigned long tid = static_cast<unsigned long>(syscall(SYS_gettid));
    return tid;
}

int ybp_process_id() {
    return static_cast<int>(getpid());
}

unsigned ybp_usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call can fail when the kernel's processor mask is larger than cpu_set_t; the online
    // count then serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

uint64_t ybp_monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12000 + 345 = 12345; the fraction is cut, not rounded.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void ybp_error_text(int err, char* buf, size_t len) {
    if (!buf || len == 0) return;
    // GNU strerror_r returns the text, which may or may not live in buf.
    char tmp[256];
    const char* s = strerror_r(err, tmp, sizeof tmp);
    if (!s) s = "Unknown error";
    snprintf(buf, len, "%s", s);
}
