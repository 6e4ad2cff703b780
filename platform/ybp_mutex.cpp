/*
 * Builds recursive named mutexes from a std::mutex, a condition variable and an owner with a
 * depth. The inner std::mutex is held only while that state is read or changed, never for as long
 * as a caller holds the ybp_mutex.
 */
#include "ybp_mutex.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct ybp_mutex {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    unsigned depth = 0;
};

namespace {
std::mutex g_table_lock;
std::map<std::string, std::unique_ptr<ybp_mutex>>& table() {
    // Never destroyed: modules may still lock their mutex from static destructors.
    static auto* t = new std::map<std::string, std::unique_ptr<ybp_mutex>>;
    return *t;
}
}  // namespace

ybp_mutex* ybp_mutex_named(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> g(g_table_lock);
    auto& slot = table()[name];
    if (!slot) slot = std::make_unique<ybp_mutex>();
    return slot.get();
}

void ybp_mutex_lock(ybp_mutex* m) {
    auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(m->m);
    if (m->depth > 0 && m->owner == self) {
        ++m->depth;
        return;
    }
    // The wait gives up m->m while it sleeps. A newcomer may take the mutex before a woken thread
    // does, so depth is tested again.
    m->cv.wait(g, [m] { return m->depth == 0; });
    m->owner = self;
    m->depth = 1;
}

int ybp_mutex_unlock(ybp_mutex* m) {
    std::unique_lock<std::mutex> g(m->m);
    if (m->depth == 0 || m->owner != std::this_thread::get_id()) return 0;
    if (--m->depth == 0) {
        m->owner = std::thread::id();
        g.unlock();
        // One waiter is enough to wake, since only one can take the mutex.
        m->cv.notify_one();
    }
    return 1;
}
