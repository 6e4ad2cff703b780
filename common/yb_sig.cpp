#include "yb_sig.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <thread>

#include "ybp_signal.h"
#include "ybp_sys.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_thread.h"
#include "yb_xerror.h"
#include "yb_waits.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<pfn_handler> g_handler0{nullptr};
std::atomic<pfn_handler> g_handler15{nullptr};
std::atomic<pfn_handler> g_handler17{nullptr};

std::atomic<pfn_handler>* slot(int sig) {
    switch (sig) {
        case 0:
            return &g_handler0;
        case 15:
            return &g_handler15;
        case 17:
            return &g_handler17;
        default:
            return nullptr;
    }
}

// Module state guarded by "MUTEX-YBSIG".
std::once_flag g_init_once;
YB_MUTEX g_sig_mutex = nullptr;
bool g_init_sig_done = false;
yb_sig_alarm* g_alarm_head = nullptr;

struct SigLock {
    SigLock() {
        if (g_sig_mutex) yb_mutex_lock(g_sig_mutex);
    }
    ~SigLock() {
        if (g_sig_mutex) yb_mutex_unlock(g_sig_mutex);
    }
    SigLock(const SigLock&) = delete;
    SigLock& operator=(const SigLock&) = delete;
};

// Wake-up events of the timeout threads, named by a number that the timeout record keeps.
// Setting an event that its thread has already closed does nothing.
struct WakeEvent {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
};
std::mutex g_events_lock;
std::map<int64_t, std::shared_ptr<WakeEvent>>& events() {
    static auto* m = new std::map<int64_t, std::shared_ptr<WakeEvent>>;
    return *m;
}
int64_t g_next_event = 1;

int64_t event_create(std::shared_ptr<WakeEvent>* out) {
    auto ev = std::make_shared<WakeEvent>();
    std::lock_guard<std::mutex> g(g_events_lock);
    int64_t id = g_next_event++;
    events()[id] = ev;
    *out = ev;
    return id;
}

void event_set(int64_t id) {
    std::shared_ptr<WakeEvent> ev;
    {
        std::lock_guard<std::mutex> g(g_events_lock);
        auto it = events().find(id);
        if (it == events().end()) return;
        ev = it->second;
    }
    std::lock_guard<std::mutex> g(ev->m);
    ev->set = true;
    ev->cv.notify_all();
}

void event_close(int64_t id) {
    std::lock_guard<std::mutex> g(g_events_lock);
    events().erase(id);
}

bool listed(const yb_sig_alarm* rec) {
    for (yb_sig_alarm* p = g_alarm_head; p; p = p->prev)
        if (p == rec) return true;
    return false;
}

// The alarm of NTalarm: one thread that sleeps until the armed deadline.
struct AlarmState {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Clock::time_point> deadline;
    bool thread_started = false;
    bool pause_created = false;
    bool pause_set = false;  // auto-reset: one pause consumes it
    std::condition_variable pause_cv;
    uint64_t period_ms = 0;
    unsigned timer_id = 0;
    unsigned next_timer_id = 1;
};
AlarmState& alarm_state() {
    static auto* s = new AlarmState;
    return *s;
}

void alarm_thread() {
    yb_thread_contexts ctx;
    AlarmState& s = alarm_state();
    std::unique_lock<std::mutex> g(s.m);
    for (;;) {
        if (!s.deadline) {
            s.cv.wait(g);
            continue;
        }
        if (Clock::now() < *s.deadline) {
            s.cv.wait_until(g, *s.deadline);
            continue;
        }
        s.deadline.reset();
        g.unlock();
        if (pfn_handler h = g_handler0.load()) h(0);
        g.lock();
        s.pause_set = true;
        s.pause_cv.notify_one();
        s.timer_id = 0;
    }
}

std::atomic<console_handler> g_console{nullptr};

void terminate_thread() {
    yb_thread_contexts ctx;
    const char* fn = "KillThread";
    char name[64];
    snprintf(name, sizeof name, "Event_15_%d", ybp_process_id());
    YB_LOG_AS(fn, 8, "Event %s created", name);
    bool terminate_handled = false;
    for (;;) {
        int sig = ybp_signal_wait();
        if (sig < 0) {
            YB_LOG_AS(fn, 1, "Can't wait for the event %s (%d)", name, errno);
            YB_BADEND_AS(fn, 1);
            return;
        }
        if (sig != YBP_SIG_TERMINATE) {
            console_handler own = g_console.load();
            if (!own || own(sig) != 1) default_handler(sig);
            continue;
        }
        if (terminate_handled) {
            YB_LOG_AS(fn, 3, "Terminate request already handled");
            continue;
        }
        YB_LOG_AS(fn, 1, "Got received SIGTERM => End process");
        pfn_handler h = g_handler15.load();
        if (!h) {
            YB_LOG_AS(fn, 1, "End thread");
            ybp_process_exit_now(0);
        }
        YB_LOG_AS(fn, 1, "Signal is trapped");
        h(15);
        terminate_handled = true;
        YB_LOG_AS(fn, 8, "Normal end");
    }
}

// The timeout threads, each joined once it has ended: by the next start_timeout, or by the
// shutdown that the process's exit runs (yb_sig_stop_timeouts), which cancels every pending
// timeout first. So no timeout thread, nor what it holds (its error stack, environment and log
// contexts), outlives the work of its process. Never destroyed: a thread still running a handler
// when the exit's wait gives up stays joinable, which a destructor would not allow.
struct TimeoutThreads {
    std::mutex m;
    std::condition_variable ended_cv;
    std::map<uint64_t, std::thread> running;
    std::vector<std::thread> ended;
    uint64_t next = 1;
    bool stopped = false;  // the exit's shutdown has run: no timeout starts any more
    int owner = 0;         // the process whose threads these are (a forked child has none)
};
TimeoutThreads& timeout_threads() {
    static auto* t = new TimeoutThreads;
    return *t;
}

// The exit's shutdown waits this long for the handlers that run at that moment: a handler that
// blocks longer must not hold the process's end.
constexpr auto kExitHandlerWait = std::chrono::seconds(YB_WAIT_EXIT_HANDLERS);

thread_local bool t_timeout_thread = false;

// Called with the lock of the list: makes the list this process's. A forked child inherits
// the records of threads that it does not have; they are let go without waiting on them.
void own_timeout_threads(TimeoutThreads& t) {
    const int me = ybp_process_id();
    if (t.owner == me) return;
    for (auto& entry : t.running) entry.second.detach();
    for (std::thread& th : t.ended) th.detach();
    t.running.clear();
    t.ended.clear();
    t.stopped = false;
    t.owner = me;
}

// Joins the timeout threads that have ended.
void join_ended_timeouts() {
    TimeoutThreads& t = timeout_threads();
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> g(t.m);
        own_timeout_threads(t);
        done.swap(t.ended);
    }
    for (std::thread& th : done) th.join();
}

// The thread of one timeout. It owns rec and frees it when it ends.
void timeout_body(yb_sig_alarm* rec, const std::shared_ptr<WakeEvent>& ev, int64_t event_id,
                  int seconds) {
    yb_thread_contexts ctx;
    const char* fn = "thread_alarm";
    YB_LOG_AS(fn, 8, "Event created");
    auto deadline = Clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
    {
        std::unique_lock<std::mutex> g(ev->m);
        ev->cv.wait_until(g, deadline, [&] { return ev->set; });
    }
    YB_LOG_AS(fn, 5, "Event raised");
    YB_LOG_AS(fn, 8, "Closing event");
    event_close(event_id);
    // The timeout leaves the list before its handler runs: a stop_timeout that still finds it
    // has cancelled it for sure, and the handler may start the same timeout again.
    pfn_handler h = nullptr;
    {
        SigLock lock;
        if (listed(rec)) {
            h = rec->pfn_func;
            ybsigalarm_remove(rec);
        }
    }
    if (h) h(0);
    yb_free(rec);
    YB_LOG_AS(fn, 8, "Normal end");
}

// Runs one timeout, then hands its own thread to the joiners: the thread's contexts are gone
// by then, what is left of it is its return.
void timeout_thread(uint64_t number, yb_sig_alarm* rec, std::shared_ptr<WakeEvent> ev,
                    int64_t event_id, int seconds) {
    t_timeout_thread = true;
    timeout_body(rec, ev, event_id, seconds);
    ev.reset();
    TimeoutThreads& t = timeout_threads();
    std::lock_guard<std::mutex> g(t.m);
    auto it = t.running.find(number);
    if (it != t.running.end()) {
        t.ended.push_back(std::move(it->second));
        t.running.erase(it);
    }
    t.ended_cv.notify_all();
}

const char* const kSignalNames[33] = {
    "",        "SIGHUP",   "SIGINT",  "SIGQUIT",   "SIGILL",  "SIGTRAP", "SIGABRT",
    "SIGIOT",  "SIGBUS",   "SIGFPE",  "SIGKILL",   "SIGUSR1", "SIGSEGV", "SIGUSR2",
    "SIGPIPE", "SIGALRM",  "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT", "SIGSTOP",
    "SIGTSTP", "SIGTTIN",  "SIGTTOU", "SIGURG",    "SIGXCPU", "SIGXFSZ", "SIGVTALRM",
    "SIGPROF", "SIGWINCH", "SIGIO",   "SIGPOLL",   "SIGLOST"};

}  // namespace

int yb_sig_init(void) {
    std::call_once(g_init_once, [] {
        if (!yb_mutex_init(&g_sig_mutex, "MUTEX-YBSIG")) {
            g_sig_mutex = nullptr;
            YB_LOG(1, "Failed to initialize mutex");
        }
    });
    return 1;
}

int init_sig(void) {
    yb_sig_init();
    SigLock lock;
    YB_LOG(8, "Enterring");
    if (g_init_sig_done) return 1;
    g_init_sig_done = true;
    g_alarm_head = nullptr;
    // The terminate and console signals are taken by the terminate thread only: blocked here
    // (the main thread, before it starts others) and inherited by every later thread.
    int err = ybp_signal_block();
    if (err) {
        YB_LOG(1, "Can't block the signals (%d)", err);
        YB_BADEND(1);
        return 0;
    }
    try {
        std::thread(terminate_thread).detach();
    } catch (const std::exception&) {
        YB_LOG(8, "Can't create KillThread");
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "KillThread is created");
    YB_LOG(8, "Normal end");
    return 1;
}

pfn_handler NTsignal(int sig, pfn_handler handler) {
    std::atomic<pfn_handler>* s = slot(sig);
    if (!s) {
        YB_LOG(3, "Not yet implemented with %d", sig);
        return nullptr;
    }
    return s->exchange(handler);
}

pfn_handler yb_sig_handler(int sig) {
    std::atomic<pfn_handler>* s = slot(sig);
    return s ? s->load() : nullptr;
}

console_handler yb_sig_console_handler(console_handler handler) {
    return g_console.exchange(handler);
}

void default_handler(int event) {
    YB_LOG(8, "Enterring got signum: %d", event);
    ybp_process_exit_now(0);
}

int NTalarm(unsigned int seconds) {
    YB_LOG(8, "Entering");
    AlarmState& s = alarm_state();
    std::unique_lock<std::mutex> g(s.m);
    uint64_t previous = s.period_ms;
    s.period_ms = static_cast<uint64_t>(seconds) * 1000u;
    if (!s.pause_created) {
        s.pause_created = true;
        YB_LOG(5, "Got created alarm event");
    }
    s.deadline.reset();
    s.timer_id = 0;
    int result = static_cast<int>(previous / 1000u);
    if (seconds == 0) {
        s.cv.notify_all();
        YB_LOG(8, "Normal end");
        return result;
    }
    if (!s.thread_started) {
        try {
            std::thread(alarm_thread).detach();
        } catch (const std::exception&) {
            errno = EAGAIN;
            YB_LOG(1, "timeSetEvent: errno %d", errno);
            YB_BADEND(1);
            return -1;
        }
        s.thread_started = true;
    }
    s.deadline = Clock::now() + std::chrono::milliseconds(s.period_ms);
    s.timer_id = s.next_timer_id++;
    s.cv.notify_all();
    YB_LOG(8, "Normal end");
    return result;
}

int NTpause(void) {
    AlarmState& s = alarm_state();
    std::unique_lock<std::mutex> g(s.m);
    if (s.pause_created) {
        s.pause_cv.wait(g, [&] { return s.pause_set; });
        s.pause_set = false;
    }
    errno = EINTR;
    return -1;
}

yb_sig_alarm* ybsigalarm_new(pfn_handler handler, int seconds, int flag) {
    YB_LOG(9, "Entering");
    if (!handler && !flag) {
        YB_BADEND(3);
        return nullptr;
    }
    auto* rec = static_cast<yb_sig_alarm*>(yb_malloc(sizeof(yb_sig_alarm)));
    if (!rec) {
        YB_BADEND(1);
        return nullptr;
    }
    memset(rec, 0, sizeof *rec);
    rec->thread = ybp_thread_id();
    rec->pfn_func = handler;
    rec->event = -1;
    rec->timer = seconds;
    return rec;
}

int ybsigalarm_add(yb_sig_alarm* rec) {
    if (!rec) return 0;
    yb_sig_init();
    SigLock lock;
    rec->prev = g_alarm_head;
    rec->next = g_alarm_head ? g_alarm_head->next : nullptr;
    if (g_alarm_head) {
        if (g_alarm_head->next) g_alarm_head->next->prev = rec;
        g_alarm_head->next = rec;
    }
    g_alarm_head = rec;
    return 1;
}

int ybsigalarm_remove(yb_sig_alarm* rec) {
    if (!rec) return 0;
    yb_sig_init();
    SigLock lock;
    // A record that is not listed has stale neighbours: leave them alone.
    if (!listed(rec)) {
        YB_BADEND(3);
        return 0;
    }
    if (rec->prev) rec->prev->next = rec->next;
    if (rec->next) rec->next->prev = rec->prev;
    bool was_head = rec == g_alarm_head;
    if (was_head) g_alarm_head = rec->prev;
    rec->next = rec->prev = nullptr;
    if (!was_head) {
        YB_BADEND(3);
        return 0;
    }
    return 1;
}

yb_sig_alarm* ybsigalarm_find(pfn_handler handler) {
    yb_sig_init();
    SigLock lock;
    for (yb_sig_alarm* p = g_alarm_head; p; p = p->prev)
        if (p->pfn_func == handler) return p;
    return nullptr;
}

int ybsigalarm_reset(yb_sig_alarm* rec) {
    if (!rec) return 0;
    yb_sig_init();
    SigLock lock;
    if (!listed(rec)) return 0;
    ybsigalarm_remove(rec);
    return ybsigalarm_add(rec);
}

void ybsigalarm_display(void) {
    if (!yb_log_wants(8)) return;
    for (yb_sig_alarm* p = g_alarm_head; p; p = p->prev) {
        YB_LOG(8, "func=%p", reinterpret_cast<void*>(p->pfn_func));
        YB_LOG(8, "threadid=%lu", p->thread);
    }
}

// Takes a listed timeout out of the list and wakes its thread without its handler.
static void cancel_listed(yb_sig_alarm* rec) {
    int64_t ev = rec->event;
    if (ybsigalarm_remove(rec)) ybsigalarm_display();
    memset(rec, 0, sizeof *rec);
    if (ev > 0) event_set(ev);
}

int start_timeout(pfn_handler handler, int seconds, int flag) {
    yb_sig_init();
    YB_LOG(8, "Entering timer: %d", seconds);
    SigLock lock;
    ybsigalarm_display();
    if (handler) {
        if (yb_sig_alarm* old = ybsigalarm_find(handler)) cancel_listed(old);
    }
    join_ended_timeouts();
    TimeoutThreads& threads = timeout_threads();
    {
        std::lock_guard<std::mutex> g(threads.m);
        if (threads.stopped) {
            YB_LOG(8, "The process is ending: no timeout starts");
            return 0;
        }
    }
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] { atexit(yb_sig_stop_timeouts); });
    yb_sig_alarm* rec = ybsigalarm_new(handler, seconds, flag);
    if (!rec) {
        YB_BADEND(1);
        return 0;
    }
    // The wake-up event exists before the thread starts, so a cancel that comes before the
    // thread waits is not lost, and start_timeout knows at once whether it could be made.
    std::shared_ptr<WakeEvent> ev;
    int64_t id = 0;
    try {
        id = event_create(&ev);
    } catch (const std::exception&) {
        YB_LOG(8, "Can't create event %d", -1);
        yb_free(rec);
        YB_BADEND(1);
        return 0;
    }
    rec->event = id;
    YB_LOG(8, "Setting an alarm: timer=%d", seconds);
    ybsigalarm_add(rec);
    ybsigalarm_display();
    try {
        // Listed before the thread can end: its end looks itself up under the same lock.
        std::lock_guard<std::mutex> g(threads.m);
        own_timeout_threads(threads);
        const uint64_t number = threads.next++;
        std::thread t(timeout_thread, number, rec, ev, id, seconds);
        YB_LOG(8, "Thread thread_alarm created (pid = %lu)",
               static_cast<unsigned long>(t.native_handle()));
        threads.running.emplace(number, std::move(t));
    } catch (const std::exception&) {
        YB_LOG(8, "Can't create thread_alarm %d", errno);
        ybsigalarm_remove(rec);
        event_close(id);
        yb_free(rec);
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int stop_timeout(pfn_handler handler) {
    yb_sig_init();
    YB_LOG(3, "Entering");
    SigLock lock;
    ybsigalarm_display();
    yb_sig_alarm* rec = handler ? ybsigalarm_find(handler) : nullptr;
    if (!rec) {
        YB_LOG(8, "alarm not found");
        YB_BADEND(8);
        return 0;
    }
    cancel_listed(rec);
    YB_LOG(8, "Normal end");
    return 1;
}

char* get_strsignal(int signum) {
    static thread_local char buf[16];
    YB_LOG(8, "Enterring for signum %d", signum);
    if (signum < 0 || signum > 32) {
        YB_BADEND(8);
        return nullptr;
    }
    snprintf(buf, sizeof buf, "%s", kSignalNames[signum]);
    return buf;
}

namespace {

// Cancels every pending timeout without its handler, gives a handler that runs at that moment a
// short while to end, and joins the timeouts' threads. False when this process has none (a
// forked child's records are not its own).
bool end_timeouts(bool stop) {
    TimeoutThreads& threads = timeout_threads();
    {
        std::lock_guard<std::mutex> g(threads.m);
        if (threads.owner != ybp_process_id()) return false;  // none of ours (a forked child)
        if (stop) threads.stopped = true;
    }
    {
        SigLock lock;
        while (g_alarm_head) cancel_listed(g_alarm_head);
    }
    // A timeout that fired already runs its handler: it gets a short while to end. The calling
    // thread may be a timeout's own (a handler that ends the process): it does not wait for
    // itself.
    const size_t self = t_timeout_thread ? 1 : 0;
    {
        std::unique_lock<std::mutex> g(threads.m);
        threads.ended_cv.wait_for(g, kExitHandlerWait,
                                  [&] { return threads.running.size() <= self; });
        if (threads.running.size() > self)
            YB_LOG(3, "%zu timeout handlers still run at the end of the timeouts",
                   threads.running.size() - self);
    }
    join_ended_timeouts();
    return true;
}

}  // namespace

void yb_sig_stop_timeouts(void) {
    end_timeouts(true);
}

void yb_sig_end_timeouts(void) {
    end_timeouts(false);
}
