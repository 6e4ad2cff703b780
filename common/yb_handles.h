// Owning handles for code that keeps a record list, an element, an allocated text or a file
// descriptor for a scope: released by the handle on every way out.
#pragma once
#include <unistd.h>

#include <memory>

#include "yb_list.h"
#include "yb_mem.h"

struct yb_list_deleter {
    void operator()(yb_list* l) const {
        if (l) yb_list_del(l);
    }
};
struct yb_elem_deleter {
    void operator()(yb_elem* e) const {
        if (e) yb_list_free_elem(e);
    }
};
struct yb_text_deleter {
    void operator()(char* p) const {
        if (p) yb_free(p);
    }
};
using yb_list_ptr = std::unique_ptr<yb_list, yb_list_deleter>;
using yb_elem_ptr = std::unique_ptr<yb_elem, yb_elem_deleter>;
using yb_text_ptr = std::unique_ptr<char, yb_text_deleter>;

// A file descriptor closed at the end of its scope (-1: none).
struct yb_fd {
    int fd = -1;
    yb_fd() = default;
    explicit yb_fd(int f) : fd(f) {}
    ~yb_fd() {
        if (fd >= 0) close(fd);
    }
    yb_fd(const yb_fd&) = delete;
    yb_fd& operator=(const yb_fd&) = delete;
};
