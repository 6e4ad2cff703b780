// A state file that the programs share (a list, an identity file, a port file) together with
// the lock its readers and writers take, both named by the product's path builders.
#pragma once
#include "yb_file.h"
#include "yb_handles.h"

// Builds the file's path and its lock name, then takes the lock (with wait, blocking until it
// is had; without, only when free). The lock is held for the life of the object.
class dorv_locked_file {
public:
    dorv_locked_file(char* (*file)(void), char* (*lockfile)(void), bool wait = true)
        : path_(file()), lockname_(lockfile()) {
        if (named()) lock_.take(lockname_.get(), wait);
    }
    // Builds both names only; take() takes the lock, for callers that look at the file first
    // or build what they write before they lock.
    enum later_t { later };
    dorv_locked_file(char* (*file)(void), char* (*lockfile)(void), later_t)
        : path_(file()), lockname_(lockfile()) {}
    dorv_locked_file(const dorv_locked_file&) = delete;
    dorv_locked_file& operator=(const dorv_locked_file&) = delete;

    // Both names were built (false only when out of memory).
    bool named() const { return path_ && lockname_; }
    bool held() const { return lock_.held(); }
    // The file's path; NULL when not named.
    const char* path() const { return named() ? path_.get() : nullptr; }
    // The lock's name; NULL when not named.
    const char* lock_name() const { return named() ? lockname_.get() : nullptr; }

    // Takes the lock when it is not held (wait as in the constructor); true when it is held.
    bool take(bool wait = true) { return named() && lock_.take(lockname_.get(), wait); }
    // Releases the lock before the end of the object; true when it was held and is released.
    bool release() { return lock_.release(); }

private:
    yb_text_ptr path_;
    yb_text_ptr lockname_;
    yb_lock_guard lock_;
};
