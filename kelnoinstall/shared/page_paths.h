// The names of the program's windows, main pages and pages, and the page paths built from them
// ("<window>_<main page>_<page>"): the names that open_page, close_page and nameToObject look
// up, and that a page gives a browser or scan window as the requester of its results. The
// windows and main pages register themselves under the names below, so that each name is
// written once and a path cannot drift from what it names; page_path::all lists every path,
// and a test opens each one. The Python tests and scripts read the paths by their names from
// `gui_probe paths` (tests/support/pages.py).
#pragma once

#include <cstddef>

// The top-level windows, as their creators name them.
namespace page_window {
inline constexpr char backup[] = "backup";
inline constexpr char install[] = "install";
inline constexpr char album_viewer[] = "shareviewer";
inline constexpr char album_file_viewer[] = "vfs";
inline constexpr char backup_file_viewer[] = "vfb";
inline constexpr char scan[] = "scan";
inline constexpr char restore_browser[] = "restore";
inline constexpr char backup_file_browser[] = "bfb";
inline constexpr char album_file_browser[] = "bfs";
}  // namespace page_window

// The main page of each kind of window.
namespace page_main {
inline constexpr char backup[] = "backupmain";
inline constexpr char install[] = "instmain";
inline constexpr char viewer[] = "viewermain";
inline constexpr char scan[] = "scanmain";
inline constexpr char browser[] = "browsermain";
inline constexpr char file_browser[] = "mainpage";
}  // namespace page_main

// The pages, as their main pages register them.
namespace page_leaf {
inline constexpr char account[] = "account";
inline constexpr char browse[] = "browse";
inline constexpr char done[] = "done";
inline constexpr char creation[] = "creation";
inline constexpr char device[] = "device";
inline constexpr char modification[] = "modification";
inline constexpr char newrst[] = "newrst";
inline constexpr char restore[] = "restore";
inline constexpr char subscription[] = "subscription";
inline constexpr char inst_group[] = "group";
inline constexpr char inst_intro[] = "intro";
inline constexpr char inst_new[] = "new";
inline constexpr char inst_reconst[] = "reconst";
inline constexpr char inst_wrong[] = "wrong";
inline constexpr char inst_done[] = "done";
inline constexpr char inst_key[] = "key";
inline constexpr char inst_storage[] = "storage";
inline constexpr char inst_reconstdone[] = "reconstdone";
inline constexpr char album_viewer[] = "viewer";
inline constexpr char file_viewer[] = "mypage";
inline constexpr char file_browser[] = "mypage";
inline constexpr char scan[] = "scan";
inline constexpr char restore_browser[] = "browser";
}  // namespace page_leaf

namespace page_path {

namespace detail {
template <std::size_t N>
struct Path {
    char text[N];
};
// "<window>_<main>_<page>", built while compiling.
template <std::size_t W, std::size_t M, std::size_t P>
consteval Path<W + M + P> join(const char (&window)[W], const char (&main)[M],
                                   const char (&page)[P]) {
    Path<W + M + P> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < W; ++i) out.text[at++] = window[i];
    out.text[at++] = '_';
    for (std::size_t i = 0; i + 1 < M; ++i) out.text[at++] = main[i];
    out.text[at++] = '_';
    for (std::size_t i = 0; i + 1 < P; ++i) out.text[at++] = page[i];
    out.text[at] = '\0';
    return out;
}
}  // namespace detail

// Every page path, once: its name in page_path::, its window, main page and page. The
// constants below, page_path::all and page_path::named (which `gui_probe paths` lists for the
// Python tests and scripts) are all built from these lines.
#define KELNO_PAGE_PATHS(X)                                           \
    /* The backup window. */                                          \
    X(account, backup, backup, account)                               \
    X(browse, backup, backup, browse)                                 \
    X(done, backup, backup, done)                                     \
    X(creation, backup, backup, creation)                             \
    X(device, backup, backup, device)                                 \
    X(modification, backup, backup, modification)                     \
    X(newrst, backup, backup, newrst)                                 \
    X(restore, backup, backup, restore)                               \
    X(subscription, backup, backup, subscription)                     \
    /* The installation wizard. */                                    \
    X(inst_group, install, install, inst_group)                       \
    X(inst_intro, install, install, inst_intro)                       \
    X(inst_new, install, install, inst_new)                           \
    X(inst_reconst, install, install, inst_reconst)                   \
    X(inst_wrong, install, install, inst_wrong)                       \
    X(inst_done, install, install, inst_done)                         \
    X(inst_key, install, install, inst_key)                           \
    X(inst_storage, install, install, inst_storage)                   \
    X(inst_reconstdone, install, install, inst_reconstdone)           \
    /* The windows that pages open beside the backup window. */       \
    X(album_viewer, album_viewer, viewer, album_viewer)               \
    X(album_file_viewer, album_file_viewer, viewer, file_viewer)      \
    X(backup_file_viewer, backup_file_viewer, viewer, file_viewer)    \
    X(scan, scan, scan, scan)                                         \
    X(restore_browser, restore_browser, browser, restore_browser)     \
    X(backup_file_browser, backup_file_browser, file_browser, file_browser) \
    X(album_file_browser, album_file_browser, file_browser, file_browser)

#define KELNO_PAGE_PATH(name, window, main, leaf)                                         \
    inline constexpr auto name##_path_ = detail::join(page_window::window, page_main::main, \
                                                      page_leaf::leaf);                     \
    inline constexpr const char* name = name##_path_.text;
KELNO_PAGE_PATHS(KELNO_PAGE_PATH)
#undef KELNO_PAGE_PATH

// Every path, in the order of the lines above.
#define KELNO_PAGE_PATH(name, window, main, leaf) name,
inline constexpr const char* all[] = {KELNO_PAGE_PATHS(KELNO_PAGE_PATH)};
#undef KELNO_PAGE_PATH

// Every path with its name in page_path::.
struct named_path {
    const char* name;
    const char* path;
};
#define KELNO_PAGE_PATH(name, window, main, leaf) {#name, name},
inline constexpr named_path named[] = {KELNO_PAGE_PATHS(KELNO_PAGE_PATH)};
#undef KELNO_PAGE_PATH

}  // namespace page_path
