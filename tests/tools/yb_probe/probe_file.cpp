// Lock files as separate processes see them.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "probe.h"
#include "yb_file.h"
#include "yb_log.h"

namespace {

bool parse_seconds(const char* text, double* out) {
    char* end = nullptr;
    double v = strtod(text, &end);
    if (!end || *end || v < 0 || v > 3600) return false;
    *out = v;
    return true;
}

// Ends the process with PROBE_FAILED unless disarmed in time: a waiting lock call has no time
// limit of its own, and exiting is the one way to give up a blocked wait.
class Watchdog {
public:
    explicit Watchdog(double seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> lk(m_);
              auto limit = std::chrono::duration<double>(seconds);
              if (!cv_.wait_for(lk, limit, [this] { return disarmed_; })) {
                  fprintf(stderr, "lock not granted within %g s\n", seconds);
                  fflush(stdout);
                  _exit(PROBE_FAILED);
              }
          }) {}
    ~Watchdog() {
        disarm();
        thread_.join();
    }
    void disarm() {
        std::lock_guard<std::mutex> lk(m_);
        disarmed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool disarmed_ = false;
    std::thread thread_;
};

}  // namespace

// SECONDS 0 tries once without waiting; otherwise the call waits and the probe gives up after
// SECONDS. YB_PROBE_LEVEL sets the log level (lines go to standard error).
PROBE_COMMAND(lock, "FILE SECONDS HOLD") {
    double seconds, hold;
    if (argc != 4 || !parse_seconds(argv[2], &seconds) || !parse_seconds(argv[3], &hold))
        return probe_usage("lock");
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(nullptr, "yb_probe", level ? atoi(level) : 1, 0);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    int handle = YB_INVALID_HANDLE;
    int locked;
    if (seconds == 0) {
        locked = yb_lock_file(argv[1], 0, &handle);
    } else {
        Watchdog watchdog(seconds);
        locked = yb_lock_file(argv[1], 1, &handle);
    }
    if (!locked) return PROBE_FAILED;
    printf("locked\n");
    std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    yb_unlock_file(argv[1], handle);
    printf("released\n");
    return PROBE_OK;
}
