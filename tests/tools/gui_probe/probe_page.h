// gui_probe page PATH --app DIR [--hostid N] [--userid N] [--groupid N] [--nbusers N]
//                    [--grpd HOST:PORT:HOSTID] [--login EMAIL --password-stdin] [--grab FILE]
//                    [STEP...]
// Builds the window that owns the page PATH as the main program builds it (the application
// folder DIR, its preferences and network start-up, the application object and the
// translators), sets the session with the application object's setters, opens PATH before the
// first step unless a step "open" comes later, and runs the steps of the drive hook
// (yb_gDriver: waitpage, waittext, type, click, call, open, waitfor ...) and those of
// gui_probe show, names "~NAME" meaning the page's one descendant ending with "_NAME". Lines
// as they come: STATUS, WINDOW, URL, USER, EXIT (the program ended itself), then DONE, and
// with --grab SHOT\t<file>\t<w>x<h> of the page's window. Exit 0; 1 when a step fails
// (an unknown object, a wait out of time) or the start fails; 2 usage.
//
// A window is found by the prefix of the page path; windows register themselves with
// PROBE_PAGE_WINDOW.
#pragma once
#include <QWidget>

struct PageWindow {
    const char* prefix;  // "install_" ...
    // The window, parentless, built as the program builds it.
    QWidget* (*build)();
    // Options of the window's own at argv[i]: the count of arguments taken, 0 when argv[i] is
    // none of them, -1 when malformed.
    int (*option)(int argc, char** argv, int i) = nullptr;
    // After the window is built and before the page opens (what a requester sets up): false
    // fails the start.
    bool (*setup)(QWidget* window, const char* path) = nullptr;
    // After the steps, before the window goes.
    void (*finish)() = nullptr;
    // Whether the page opens hidden (the window not shown); shown when null.
    bool (*hidden)() = nullptr;
};

bool probe_page_add_window(const PageWindow& window);

#define PROBE_PAGE_CAT2(a, b) a##b
#define PROBE_PAGE_CAT(a, b) PROBE_PAGE_CAT2(a, b)
#define PROBE_PAGE_WINDOW(...)                                    \
    static const bool PROBE_PAGE_CAT(page_window_, __COUNTER__) = \
        probe_page_add_window(PageWindow{__VA_ARGS__})

// A step of a page of the program (its verb ahead of the shared steps and the show steps):
// fields is the step's text after "verb:" ("~NAME" already a full name), empty for a bare
// verb; page is the page PATH. Answers SHOW_DONE, SHOW_FAILED or SHOW_USAGE (malformed).
struct PageStep {
    const char* verb;
    int (*run)(QWidget* page, const QString& fields, bool bare);
};

bool probe_page_add_step(const PageStep& step);

struct yb_elem;
// The first element of the record-list file, taken out of the list (the caller owns it, as the
// pages that are handed one do); null when the file can't be read or holds none.
yb_elem* probe_page_first_record(const QString& file);

#define PROBE_PAGE_STEP(...)                                    \
    static const bool PROBE_PAGE_CAT(page_step_, __COUNTER__) = \
        probe_page_add_step(PageStep{__VA_ARGS__})

int probe_page(int argc, char** argv);
