/*
 * Starts child processes and turns the end of each recorded child into emulated signal 17 and a
 * wait result, next to priority, semaphore and pid file helpers. A started child becomes a record
 * on g_head or, when nobody will wait for it, an entry of g_detached; both are guarded by g_lock.
 * The watch thread sleeps on duplicates of all their descriptors plus g_wake, so a change to
 * either list must be followed by setting g_wake. NTwait and NTwaitpid sleep on duplicates of
 * their own without the lock, then find the record again by serial, since another thread may have
 * released it meanwhile.
 */
#include "yb_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ybp_file.h"
#include "ybp_process.h"
#include "ybp_signal.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_sig.h"
#include "yb_xerror.h"

namespace {

// A child record with what the list needs besides the public fields. The public record comes
// first, so a shpidlist* is also the address of its ChildRec.
struct ChildRec {
    // Must stay the first member, because rec_of casts the public pointer straight back. The
    // struct is allocated with yb_malloc and zeroed with memset, so members that need a
    // constructor cannot be added.
    shpidlist pub;
    // Taken from ++g_serial, so numbering starts at 1 and 0 never matches a record. A running
    // child that is released keeps its number when it moves to g_detached.
    uint64_t serial;  // identifies the record across pid reuse
    // Set together with status 0 by the watch thread. release_locked reads it to decide whether
    // the signal is still owed, which keeps it at one signal per recorded child.
    bool reported;    // signal 17 raised for it
};

ChildRec* rec_of(shpidlist* p) {
    return reinterpret_cast<ChildRec*>(p);
}

// A child that is no longer recorded but still running: reaped silently when it ends.
struct Detached {
    int pid;
    // Taken over from the released record and closed by the watch thread after it has reaped the
    // child.
    int fd;
    uint64_t serial;
};

// The child list and everything the watch thread shares, guarded by g_lock. Children are
// recorded on one thread and reaped on another.
std::mutex g_lock;
// New records are put at the front, so walking next goes from the youngest child to the oldest.
shpidlist* g_head = nullptr;
bool g_watch_started = false;  // false: no child has been forked yet
// Created once and kept even when starting the thread fails, so a later attempt uses the same
// descriptor again.
int g_wake = -1;               // the child event: makes the watch thread rebuild its wait set
uint64_t g_serial = 0;
// Never destroyed: the watch thread runs on while static destructors run at exit.
std::vector<Detached>& g_detached = *new std::vector<Detached>;
// Ended children removed before the watch thread reported them.
std::vector<int>& g_pending = *new std::vector<int>;

// Parent pid cached by NTgetppid; 0 means not looked up yet.
std::atomic<int> g_ppid{0};

// One entry of a wait set: a duplicate of the record's descriptor, so that a record removed
// meanwhile (its descriptor closed, maybe reused) cannot disturb the wait.
struct Waited {
    int pid;
    uint64_t serial;
    int fd;
    // Tells the watch thread which list to search for the serial: g_detached when true, g_head
    // when false.
    bool detached;
};

// Closes only the duplicates, never the descriptors owned by records or detached entries. The set
// is empty afterwards, so the loops that call this can refill it without keeping old entries.
void close_all(std::vector<Waited>& set) {
    for (auto& w : set)
        if (w.fd >= 0) close(w.fd);
    set.clear();
}

// The duplicate is numbered 3 or higher, so it cannot land on a standard stream, and it is
// close-on-exec, so programs started later do not inherit it. The result is -1 when duplication
// fails, which close_all allows for.
int dup_fd(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// Call with g_lock held, and use the result only while it is held: once the lock is dropped,
// another thread can free the record. NULL means that the record was released in the meantime.
ChildRec* find_serial(uint64_t serial) {
    for (shpidlist* p = g_head; p; p = p->next)
        if (rec_of(p)->serial == serial) return rec_of(p);
    return nullptr;
}

// Unlinks and releases a record; called with g_lock held. Releasing the handle reaps an ended
// child; a running one is handed to the watch thread, which reaps it when it ends.
bool release_locked(shpidlist* rec) {
    // The search compares addresses only and does not read through rec until it is found in the
    // list, so a pointer to a record already released ends in false instead of a read of freed
    // memory.
    shpidlist** link = &g_head;
    while (*link && *link != rec) link = &(*link)->next;
    if (!*link) return false;
    *link = rec->next;
    ChildRec* c = rec_of(rec);
    YB_LOG_AS("remove_child_process", 4, "Removing child process %lu",
              static_cast<unsigned long>(rec->pid));
    int r = ybp_reap(rec->pid, 1);
    if (r == 0) {
        // The descriptor moves to the detached entry and stays open, whereas the other branch
        // closes it. Without the wake-up the watch thread would go on sleeping on a set built from
        // the old list.
        g_detached.push_back({rec->pid, rec->handle, c->serial});
        ybp_wake_set(g_wake);
    } else {
        close(rec->handle);
        if (r == 1 && !c->reported) {
            // Its end was not signalled yet: the watch thread still owes signal 17.
            g_pending.push_back(rec->pid);
            ybp_wake_set(g_wake);
        }
    }
    // c and rec are the same memory, so this has to come after the last use of rec->pid and
    // rec->handle.
    yb_free(c);
    return true;
}

// Call without g_lock: the handler runs right here, and if it calls NTwait, NTwaitpid or
// remove_child_process, these lock the same non-recursive mutex and would deadlock.
void raise_sig17(int pid) {
    const char* fn = "KillThread";
    if (pfn_handler h = yb_sig_handler(17)) {
        YB_LOG_AS(fn, 1, "Signal is trapped");
        h(pid);
    } else {
        YB_LOG_AS(fn, 1, "Signal is not trapped");
    }
}

// Each round takes over the owed signals, builds a fresh wait set from both lists, sleeps without
// a time limit and handles at most one event. Children that end together are handled in successive
// rounds, because their descriptors stay readable.
void watch_thread() {
    yb_log_thread_init();
    yb_xerror_thread_init();
    const char* fn = "KillThread";
    YB_LOG_AS(fn, 8, "Event Event_17_%d created", getpid());
    std::vector<Waited> set;
    std::vector<int> fds;
    for (;;) {
        std::vector<int> pending;
        {
            std::lock_guard<std::mutex> g(g_lock);
            // Swapping empties the shared list under the lock while the signals are raised later
            // without it; each owed pid is therefore raised once.
            pending.swap(g_pending);
            for (shpidlist* p = g_head; p; p = p->next) {
                // The descriptor of an ended child stays readable, so keeping a record with status
                // 0 in the set would end every wait at once and make this loop spin.
                if (p->status != 1) continue;
                YB_LOG_AS(fn, 5, "Waiting for pid %d", p->pid);
                set.push_back({p->pid, rec_of(p)->serial, dup_fd(p->handle), false});
            }
            for (auto& d : g_detached) set.push_back({d.pid, d.serial, dup_fd(d.fd), true});
        }
        for (int pid : pending) {
            YB_LOG_AS(fn, 3, "Process %d has finished", pid);
            raise_sig17(pid);
        }
        // The wake descriptor takes index 0, so set[i] belongs to fds[i + 1]. With recorded
        // children 300 and 200, fds holds wake, 300, 200; a result of 2 selects set[1], which is
        // pid 200.
        fds.assign(1, g_wake);
        for (auto& w : set) fds.push_back(w.fd);
        YB_LOG_AS(fn, 5, "Waiting %d process", static_cast<int>(set.size()));
        int idx = ybp_wait_readable(fds.data(), static_cast<int>(fds.size()), -1);
        if (idx == 0) {
            // Drained before the lists are read again: a change made after this point is either
            // seen by the next rebuild or sets the event anew, so none is lost.
            ybp_wake_drain(g_wake);
            YB_LOG_AS(fn, 5, "Refresh the list");
            close_all(set);
            continue;
        }
        if (idx < 0) {
            YB_LOG_AS(fn, 3, "WAitForMultipleObject return with unknown value %d", errno);
            close_all(set);
            // Do not spin while the failure lasts.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // Copied by value because close_all clears the set on the next line.
        Waited w = set[static_cast<size_t>(idx - 1)];
        close_all(set);
        bool raise = false;
        {
            std::lock_guard<std::mutex> g(g_lock);
            // Nobody waits for a detached child, so it is reaped here and no signal is raised for
            // it.
            if (w.detached) {
                for (auto it = g_detached.begin(); it != g_detached.end(); ++it) {
                    if (it->serial != w.serial) continue;
                    ybp_reap(it->pid, 0);
                    close(it->fd);
                    g_detached.erase(it);
                    YB_LOG_AS(fn, 3, "Process %d has finished (not recorded)", w.pid);
                    break;
                }
            } else if (ChildRec* c = find_serial(w.serial); c && !c->reported) {
                // The record is marked ended but stays in the list, and the child stays unreaped
                // until a wait or remove_child_process releases it. Marking comes before the
                // signal, so a handler that calls NTwaitpid for this pid finds status 0 and
                // returns without waiting.
                c->pub.status = 0;
                c->reported = true;
                raise = true;
                YB_LOG_AS(fn, 3, "Process %d has finished", w.pid);
            }
            // A record removed meanwhile was put on g_pending by its removal.
        }
        // Raised only after the block above has given up g_lock, as raise_sig17 requires.
        if (raise) raise_sig17(w.pid);
    }
}

// Starts the watch thread once; with g_lock held. false when it cannot be started.
bool start_watch_locked() {
    if (g_watch_started) return true;
    if (g_wake < 0) g_wake = ybp_wake_new();
    if (g_wake < 0) return false;
    try {
        // The new thread blocks on g_lock in its first round until the caller has finished its
        // change, so it starts with a complete list. The std::thread constructor throws when the
        // system refuses a thread, hence the catch.
        std::thread(watch_thread).detach();
    } catch (const std::exception&) {
        return false;
    }
    g_watch_started = true;
    return true;
}

// A child that nobody waits for: the watch thread reaps it when it ends.
void adopt_unrecorded(int pid, int fd) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!start_watch_locked()) {
        close(fd);
        return;
    }
    // Takes its serial from the same counter as the records, so a number is never shared between
    // the two lists.
    g_detached.push_back({pid, fd, ++g_serial});
    ybp_wake_set(g_wake);
}

// Splits parameters at blanks; double quotes group blanks into one argument.
std::vector<std::string> split_parameters(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string cur;
    bool quoted = false, have = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            // Marks an argument as begun even if no character follows, which is what lets ""
            // produce an empty argument.
            have = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (have) out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur.push_back(*p);
            have = true;
        }
    }
    if (have) out.push_back(cur);
    return out;
}

// Prefers the temp folder of the application directory if it exists, then a non-empty TMPDIR, then
// /tmp. The folder is looked up on every call and is not created here.
std::string semaphore_dir() {
    const char* app = get_app_dir();
    struct stat st;
    if (app && *app) {
        std::string temp = std::string(app) + "/temp";
        if (stat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return temp;
    }
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

// The handle belongs to this function from the call on: it is either stored in the new record or
// closed on a failure path, so the caller must not close it.
void insert_child_process(int pid, int handle) {
    YB_LOG(4, "Adding child process %lu", static_cast<unsigned long>(pid));
    // A caller that started the child itself may have no descriptor for it yet.
    if (handle < 0 && pid > 0) handle = ybp_child_handle(pid);
    std::lock_guard<std::mutex> g(g_lock);
    // The watch thread must be running before the record is linked, since it is the one that marks
    // the child ended and raises its signal.
    if (!start_watch_locked()) {
        YB_LOG(8, "Can't create KillThread");
        YB_FAILLINE();
        if (handle >= 0) close(handle);
        return;
    }
    auto* c = static_cast<ChildRec*>(yb_malloc(sizeof(ChildRec)));
    if (!c) {
        YB_BADEND(1);
        if (handle >= 0) close(handle);
        return;
    }
    memset(c, 0, sizeof *c);
    c->pub.status = 1;
    c->pub.pid = pid;
    c->pub.handle = handle;
    c->pub.next = g_head;
    c->serial = ++g_serial;
    g_head = &c->pub;
    // The watch thread may be asleep without a time limit on a set that lacks this child; the
    // wake-up makes it rebuild the set.
    ybp_wake_set(g_wake);
}

void remove_child_process(shpidlist* rec) {
    if (!rec) return;
    std::lock_guard<std::mutex> g(g_lock);
    release_locked(rec);
}

// NTwait and NTwaitpid do not see this child, and no signal 17 follows its end, until the caller
// passes pid and handle to insert_child_process.
int yb_process_spawn(const char* path, char* const argv[], int stdin_fd, int stderr_fd,
                     char* const extra_env[], int* handle, int keep_fd) {
    YB_LOG(3, "Entering with cmd: %s", path ? path : "(null)");
    if (!path || !handle) {
        errno = EINVAL;
        YB_BADEND(1);
        return 0;
    }
    int pid = 0;
    int err = ybp_spawn(path, argv, stdin_fd, stderr_fd, extra_env, &pid, handle, keep_fd);
    if (err) {
        YB_LOG(1, "Bad end %d %s", err, strerror(err));
        YB_FAILLINE();
        // Set after the log calls, which could otherwise change the value the caller reads.
        errno = err;
        return 0;
    }
    YB_LOG(3, "Normal end: pid is %d", pid);
    return pid;
}

// Converts the result of ybp_wait_readable: index 0, the only descriptor passed, becomes 1, and
// -2, the timeout, becomes 0. The child is not reaped here.
int yb_process_wait_handle(int handle, int timeout_ms) {
    int r = ybp_wait_readable(&handle, 1, timeout_ms);
    if (r == 0) return 1;
    if (r == -2) return 0;
    return -1;
}

int start_child_process(int fd, const char* executable, char* const argv[]) {
    YB_LOG(3, "Entering with cmd: %s with fd = %d", executable ? executable : "(null)", fd);
    if (!executable) {
        YB_BADEND(1);
        return 0;
    }
    // Without a given handle the child's standard error goes nowhere, but descriptor 2 stays
    // taken: a file it opens later must not become its standard error.
    int err_fd = fd;
    int devnull = -1;
    if (fd < 0) {
        devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        err_fd = devnull;
    } else {
        YB_LOG(3, "duplicate success new(%d)", fd);
    }
    int handle = -1;
    int pid = 0;
    int err = ybp_spawn(executable, argv, -1, err_fd, nullptr, &pid, &handle);
    // The child has its own copy by now, so the parent's can go. A descriptor passed in by the
    // caller is not closed here.
    if (devnull >= 0) close(devnull);
    if (err) {
        YB_LOG(1, "Bad end %d %s", err, strerror(err));
        YB_FAILLINE();
        errno = err;
        return 0;
    }
    // The child may already have ended by now; its descriptor is then readable at once, so the
    // watch thread still notices the end.
    insert_child_process(pid, handle);
    YB_LOG(3, "Normal end: pid is %d", pid);
    return pid;
}

int exec_child_process(const char* command, const char* parameters) {
    YB_LOG(3, "Entering");
    if (!command || !*command) {
        YB_LOG(1, "Bad end ret = %d", EINVAL);
        YB_FAILLINE();
        return 0;
    }
    int pid = 0, fd = -1, err = 0;
    struct stat st;
    // Only a regular file this account may execute is run directly; everything else, folders
    // included, goes to ybp_open_document.
    if (stat(command, &st) == 0 && S_ISREG(st.st_mode) && access(command, X_OK) == 0) {
        std::vector<std::string> args = split_parameters(parameters);
        args.insert(args.begin(), command);
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not be changed between this loop and
        // the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        err = ybp_spawn(command, argv.data(), -1, -1, nullptr, &pid, &fd);
    } else {
        if (parameters && *parameters)
            YB_LOG(3, "Parameters ignored for a document: %s", parameters);
        err = ybp_open_document(command, &pid, &fd);
    }
    if (err) {
        YB_LOG(1, "Bad end ret = %d", err);
        YB_FAILLINE();
        return 0;
    }
    // Passes the descriptor on, so the child is reaped in the background and its pid never comes
    // back from NTwait or NTwaitpid.
    adopt_unrecorded(pid, fd);
    YB_LOG(3, "Normal end");
    return 1;
}

// Signal 0 only asks whether the process exists, and 15 requests termination. errno is assigned
// after logging on each failure path, because callers such as yb_chkproc decide by it.
int NTkill(int pid, int sig) {
    YB_LOG(8, "Entering");
    if (sig == 0) {
        if (ybp_process_exists(pid) == 0) {
            YB_LOG(4, "Process %d exist", pid);
            return 0;
        }
        YB_LOG(4, "Process %d doesn't exist", pid);
        errno = ESRCH;
        return -1;
    }
    if (sig == 15) {
        if (ybp_signal_terminate(pid) == 0) return 0;
        int err = errno;
        YB_LOG(4, "Can't Open event Event_15_%d", pid);
        errno = err;
        return -1;
    }
    YB_LOG(1, "Function not yet implemented on NT for signal number %d", sig);
    errno = EINVAL;
    return -1;
}

// Blocks until a recorded child ends. It starts over with a new set when another thread has
// released the chosen record during the wait, and gives up with ECHILD once no running record is
// left.
int NTwait(int* status) {
    YB_LOG(8, "Entering");
    std::vector<Waited> set;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(g_lock);
            if (!g_watch_started) {
                YB_LOG(3, "No child has been forked yet");
                errno = ECHILD;
                YB_LOG(3, "Returning -1 ECHILD");
                return -1;
            }
            for (shpidlist* p = g_head; p;) {
                // Read before release_locked, which may free p.
                shpidlist* next = p->next;
                if (p->status == 0) {
                    release_locked(p);
                } else {
                    YB_LOG(3, "Waiting for pid %d", p->pid);
                    set.push_back({p->pid, rec_of(p)->serial, dup_fd(p->handle), false});
                }
                p = next;
            }
        }
        if (set.empty()) {
            errno = ECHILD;
            YB_LOG(3, "Returning -1 ECHILD");
            return -1;
        }
        std::vector<int> fds;
        for (auto& w : set) fds.push_back(w.fd);
        // Waits without g_lock, so children can still be recorded, reaped and signalled meanwhile.
        // The duplicates keep this wait valid even if a record's own descriptor is closed.
        int idx = ybp_wait_readable(fds.data(), static_cast<int>(fds.size()), -1);
        if (idx < 0) {
            int err = errno;
            close_all(set);
            errno = err;
            YB_LOG(1, "Wait failed return -1");
            YB_FAILLINE();
            return -1;
        }
        Waited w = set[static_cast<size_t>(idx)];
        close_all(set);
        if (status) *status = 255;
        std::lock_guard<std::mutex> g(g_lock);
        if (ChildRec* c = find_serial(w.serial)) {
            YB_LOG(3, "Process %d has finished", w.pid);
            // If the watch thread has not reported this child yet, the release queues its pid on
            // g_pending, so signal 17 is still raised although the wait was faster.
            release_locked(&c->pub);
            YB_LOG(1, "Returning pid number: %d", w.pid);
            return w.pid;
        }
        YB_LOG(3, "pid %d is gone while waiting", w.pid);
    }
}

// Handles one given pid or, with -1, any recorded child; 0 and other negative values give EINVAL.
// With option bit 1 set, a result of -1 can also mean that the child was still running after 20
// ms.
int NTwaitpid(int pid, int* status, int options) {
    YB_LOG(8, "Entering");
    int timeout = (options & 1) ? 20 : -1;
    int result = -1;
    if (pid > 0) {
        // Serial 0 and descriptor -1 are placeholders, filled in under the lock once the record is
        // found.
        Waited w{pid, 0, -1, false};
        {
            std::lock_guard<std::mutex> g(g_lock);
            if (!g_watch_started) {
                YB_LOG(3, "No child has been forked yet");
                errno = ECHILD;
                YB_LOG(3, "Returning -1 ECHILD");
                return -1;
            }
            shpidlist* p = g_head;
            while (p && p->pid != pid) p = p->next;
            if (!p) {
                errno = ECHILD;
                YB_LOG(3, "return %d", -1);
                return -1;
            }
            // The watch thread has already seen the end, so the record can be released without
            // waiting.
            if (p->status == 0) {
                release_locked(p);
                YB_LOG(3, "return %d", pid);
                return pid;
            }
            w.serial = rec_of(p)->serial;
            w.fd = dup_fd(p->handle);
        }
        int r = ybp_wait_readable(&w.fd, 1, timeout);
        close(w.fd);
        if (r == 0) {
            std::lock_guard<std::mutex> g(g_lock);
            // Searched by serial rather than pid: if another thread released the record during the
            // wait, a newer child with the same pid is left alone. The pid is returned in either
            // case.
            if (ChildRec* c = find_serial(w.serial)) release_locked(&c->pub);
            if (status) *status = 255;
            result = pid;
        } else if (r == -1) {
            errno = ECHILD;
        }
        YB_LOG(3, "return %d", result);
        return result;
    }
    if (pid != -1) {
        YB_LOG(1, "Not yet implemented with pid %d", pid);
        errno = EINVAL;
        return -1;
    }
    std::vector<Waited> set;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!g_watch_started) {
            YB_LOG(3, "No child has been forked yet");
            errno = ECHILD;
            YB_LOG(3, "Returning -1 ECHILD");
            return -1;
        }
        for (shpidlist* p = g_head; p; p = p->next) {
            if (p->status == 0) {
                int found = p->pid;
                release_locked(p);
                // Closes the duplicates made for the running children passed before this one;
                // returning without it would leak them.
                close_all(set);
                YB_LOG(3, "return %d", found);
                return found;
            }
            set.push_back({p->pid, rec_of(p)->serial, dup_fd(p->handle), false});
        }
    }
    if (set.empty()) {
        YB_LOG(3, "No child to wait");
        errno = ECHILD;
        YB_LOG(3, "return %d", -1);
        return -1;
    }
    std::vector<int> fds;
    for (auto& w : set) fds.push_back(w.fd);
    int idx = ybp_wait_readable(fds.data(), static_cast<int>(fds.size()), timeout);
    if (idx >= 0) {
        // The record stays: the watch thread marks it ended, a later wait reaps it.
        result = set[static_cast<size_t>(idx)].pid;
        if (status) *status = 255;
        YB_LOG(3, "Process %d has finished", result);
    }
    close_all(set);
    YB_LOG(3, "return %d", result);
    return result;
}

// The first answer is kept for good, so after the parent has ended this still returns its old pid
// instead of that of the process that adopted this one. Two threads calling first at the same time
// merely both look it up.
int NTgetppid(void) {
    int p = g_ppid.load();
    if (p == 0) {
        p = ybp_parent_pid();
        g_ppid.store(p);
    }
    return p;
}

int SetProcessPrivileges(const char* privilege) {
    YB_LOG(6, "Entering with %s", privilege ? privilege : "(null)");
    // File access here is governed by the account's own rights: there is no token privilege
    // to enable, and callers ignore the result anyway.
    YB_LOG(6, "Normal end");
    return 1;
}

// Maps the class to a nice value, where lower means more favoured, and shifts the thread from
// there. Class 6 with level 50 gives the process -5; 50 / 15 is step 3, so the thread gets -6.
// Failures to set either value are only logged.
int NTPriority(short pclass, short level) {
    YB_LOG(8, "Entering");
    int nice = 0;
    if (pclass < 2) {
        nice = 19;
        YB_LOG(9, "\t(IDLE_PRIORITY_CLASS)");
    } else if (pclass <= 4) {
        nice = 10;
        YB_LOG(9, "\t(BELOW_NORMAL_PRIORITY_CLASS)");
    } else if (pclass == 5) {
        nice = 0;
        YB_LOG(9, "\t(NORMAL_PRIORITY_CLASS)");
    } else if (pclass <= 7) {
        nice = -5;
        YB_LOG(9, "\t(ABOVE_NORMAL_PRIORITY_CLASS)");
    } else {
        nice = -10;
        YB_LOG(9, "\t(HIGH_PRIORITY_CLASS)");
    }
    if (int err = ybp_set_process_nice(nice))
        YB_LOG(1, "Can't reset priority for current process to %d (%d)", nice, err);

    // The thread's level is relative to its process class, except time-critical.
    int step = level < 0 ? 0 : level / 15;
    int thread_nice = nice;
    const char* name = "";
    switch (step) {
        case 0:
            thread_nice = nice + 2;
            name = "THREAD_PRIORITY_LOWEST";
            break;
        case 1:
            thread_nice = nice + 1;
            name = "THREAD_PRIORITY_BELOW_NORMAL";
            break;
        case 2:
            name = "THREAD_PRIORITY_NORMAL";
            break;
        case 3:
            thread_nice = nice - 1;
            name = "THREAD_PRIORITY_ABOVE_NORMAL";
            break;
        case 4:
            thread_nice = nice - 2;
            name = "THREAD_PRIORITY_HIGHEST";
            break;
        // Reached from level 75 upwards, since 75 / 15 is 5. The thread value is then fixed at -20
        // whatever the process class.
        default:
            thread_nice = -20;
            name = "THREAD_PRIORITY_TIME_CRITICAL";
            break;
    }
    YB_LOG(4, "Setting thread priority to %s", name);
    if (int err = ybp_set_thread_nice(thread_nice))
        YB_LOG(1, "Warning: Can't reset priority for cur thread to %d (%d)", thread_nice, err);
    YB_LOG(8, "Exiting");
    return 1;
}

// The caps are applied before narrowing to short: 65541 becomes class 10, where a bare cast would
// turn it into 5. Values outside the accepted range change nothing and return 0.
int yb_setpriority(int pclass, int level) {
    if (pclass > 0 && level >= 0)
        return NTPriority(static_cast<short>(pclass > 10 ? 10 : pclass),
                          static_cast<short>(level > 100 ? 100 : level));
    return 0;
}

// Blocks until the semaphore is obtained. The returned handle stands for holding it and has to be
// given to yb_process_release_semaphore; a NULL name gives -1 at once.
int yb_process_wait_semaphore(const char* name) {
    YB_LOG(3, "Semaphore name: %s", name ? name : "(null)");
    int fd = name ? ybp_machine_lock(semaphore_dir().c_str(), name) : -1;
    if (fd < 0) {
        YB_LOG(1, "Can't open/create semaphore %s", name ? name : "(null)");
        YB_FAILLINE();
        return -1;
    }
    YB_LOG(3, "Got the hand");
    return fd;
}

int yb_process_release_semaphore(int handle) {
    YB_LOG(8, "Entering");
    if (handle < 0 || ybp_machine_unlock(handle) != 0) {
        YB_LOG(1, "Can't release semaphore %d", handle);
        YB_FAILLINE();
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Relies on errno as left by NTkill, so nothing may be called between that call and the switch. A
// process that is not running also has its error pushed and displayed.
int yb_chkproc(int pid) {
    YB_LOG(8, "Entering");
    if (NTkill(pid, 0) == 0) return 1;
    switch (errno) {
        case EINVAL:
        case EPERM:
            YB_LOG(1, "Invalid signal");
            YB_XERROR(YB_CODE_INVALID_SIGNAL);
            xerror_display_default();
            return 0;
        case ESRCH:
            YB_LOG(7, "Process not running");
            YB_XERROR(YB_CODE_OK);
            xerror_display_default();
            return 0;
        default:
            return 1;
    }
}

// A result of 0 covers several cases: no pid file, an empty or unreadable one, text that does not
// start with a positive number, or a pid that is no longer running.
int yb_locked_process(const char* base) {
    YB_LOG(8, "Entering");
    if (!base) {
        YB_BADEND(3);
        return 0;
    }
    std::string path = std::string(base) + ".pid";
    int fd = ybp_file_open_regular(path.c_str(), O_RDONLY, 0, 0, nullptr);
    if (fd >= 0) {
        YB_LOG(5, "Found lock file `%s`", path.c_str());
        // One byte more than the 64 that are read leaves room for the terminator. An empty file
        // gives n = 0, so atoi sees an empty text and returns 0.
        char buf[65];
        ssize_t n;
        do {
            n = read(fd, buf, 64);
        } while (n < 0 && errno == EINTR);
        close(fd);
        if (n < 0) {
            YB_LOG(1, "Failed to read pid file");
            YB_FAILLINE();
            return 0;
        }
        buf[n] = '\0';
        int pid = atoi(buf);
        if (pid > 0 && yb_chkproc(pid)) return pid;
        YB_BADEND(5);
        return 0;
    }
    // Only a missing file leads to creating one; any other failure to open leaves the path
    // untouched.
    if (errno != ENOENT) {
        YB_LOG(1, "Can't read the pid file %s: %s", path.c_str(), strerror(errno));
        YB_FAILLINE();
        return 0;
    }
    YB_LOG(5, "No lock file found (%s)", path.c_str());
    fd = ybp_file_open_regular(path.c_str(), O_WRONLY | O_CREAT, 0644, 0, nullptr);
    if (fd < 0) {
        YB_LOG(1, "Failed to create lock file (%s)", path.c_str());
        YB_FAILLINE();
        return 0;
    }
    close(fd);
    return 0;
}

// Overwrites whatever pid the file holds without checking whether that process is alive;
// yb_locked_process is the call that checks.
int yb_locking_process(const char* base, int pid) {
    YB_LOG(8, "Entering");
    if (!base) {
        YB_BADEND(3);
        return 0;
    }
    std::string path = std::string(base) + ".pid";
    int fd = ybp_file_open_regular(path.c_str(), O_RDWR | O_CREAT, 0644, 0, nullptr);
    if (fd < 0) {
        YB_LOG(1, "No lock file found (%s)", path.c_str());
        YB_FAILLINE();
        return 0;
    }
    YB_LOG(5, "Found lock file (%s)", path.c_str());
    std::string text = std::to_string(pid);
    size_t done = 0;
    while (done < text.size()) {
        // Each write goes to an explicit offset, so a partial write continues where it stopped:
        // after 2 of 5 digits the next one starts at offset 2.
        ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Cuts off the rest of a longer old number. Writing 1234 over 56789 first leaves 12349, and
    // truncating to 4 bytes makes it 1234.
    if (done < text.size() || ftruncate(fd, static_cast<off_t>(done)) != 0) {
        int err = errno;
        close(fd);
        YB_LOG(1, "Failed to write pid file (%s)", strerror(err));
        YB_FAILLINE();
        return 0;
    }
    close(fd);
    YB_LOG(5, "Normal end");
    return pid;
}
