// The lock of the GUI's list file gui.inf (shared by the login page and the "My backup" page):
// taken without waiting and released when the holder goes.
#pragma once
#include "yb_file.h"

class GuiLock {
public:
    explicit GuiLock(const char* name) : name_(name) {
        if (name_) yb_lock_file(name_, 0, &handle_);
    }
    ~GuiLock() {
        if (handle_ >= 0) yb_unlock_file(name_, handle_);
    }
    GuiLock(const GuiLock&) = delete;
    GuiLock& operator=(const GuiLock&) = delete;
    bool held() const { return handle_ >= 0; }

private:
    const char* name_;
    int handle_ = -1;
};
