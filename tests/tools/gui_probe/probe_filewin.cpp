// gui_probe page bfb_mainpage_mypage | bfs_mainpage_mypage | vfb_viewermain_mypage |
//                vfs_viewermain_mypage --app DIR [options] [STEP...]
// The file browser and file viewer windows, built as their requesting page builds them: no
// parent, hidden, placed 50 pixels right of and below the requester's window, then set up in
// the requester's order (criteria, file-type list, extension list, mode, requester name and,
// for the viewer, its root rows and current row) before the page opens.
//   --criteria MAX:MIN:FILTER:CAT  the criteria record (an empty field leaves its property
//                                  out); default 0:0:7:4
//   --types FILE, --exts FILE      record-list files of the two lists; default Audio (POWER 0,
//                                  FILETYPEID 1) {mp3, wav}, Video (1, 2) {avi, mpg}, Photo
//                                  (2, 3) {jpg, jpeg, png}
//   --album                        album mode
//   --row PATH ...                 the viewer's root rows as get_dir_content gives them
//                                  (scan:PATH: in scan form, DIRNAME, FILENAME, CPNT_TYPE 2 or
//                                  3); without --row the viewer gets no root list
//   --current I                    the viewer's current row (0-based), opened by its type
//   --requester PATH               the recording requester page (default
//                                  backup_backupmain_browse)
// Every USER event the requester gets prints RESULT\t<kind>\t<list-level NAME=VALUE;...>, then
// ELEM\t<CPNT_DIR>\t<CPNT_NAME>\t<CPNT_TYPE> per element; the requester frees the list.
// Further steps: "reopen" (the requester's set-up again, then the window shown), "criteria"
// (CRITERIA\t<max>\t<min>\t<filter>\t<category> of the page and LISTING\t<extensions>\t<min>\t<max>
// of the listing filter), "shown:VIEW[:PROP]" (SHOWN\t<view>\t<the CPNT_NAMEs, or PROPs, of
// the rows under the view's root>),
// "clearsel:VIEW" (no row selected).
#include <QAbstractItemView>
#include <QApplication>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "BrowserPage.h"
#include "ListingFilter.h"
#include "ViewerPage.h"
#include "probe_page.h"
#include "probe_requester.h"
#include "probe_show.h"
#include "yb_file.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWViewer.h"
#include "yb_gPage.h"
#include "yb_gTreeModel.h"
#include "yb_list.h"

namespace {

struct FilewinOptions {
    std::string criteria = "0:0:7:4";
    std::string types, exts;
    bool album = false;
    std::vector<std::string> rows;
    int current = -1;
    std::string requester = page_path::browse;
};

FilewinOptions& filewin_opts() {
    static FilewinOptions o;
    return o;
}

struct FilewinState {
    QWidget* window = nullptr;  // the probe's own
    std::string path;
    std::unique_ptr<QWidget> requester;
};

FilewinState& filewin_state() {
    static FilewinState s;
    return s;
}

using List = ProbeList;

List filewin_read_list(const std::string& file) {
    List l(yb_list_newlist());
    if (!l || yb_list_read(file.c_str(), l.get()) <= 0) {
        fprintf(stderr, "cannot read %s\n", file.c_str());
        return nullptr;
    }
    return l;
}

void add_type(yb_list* types, yb_list* exts, const char* name, const char* power, const char* id,
              std::initializer_list<const char*> list) {
    yb_elem* t = yb_list_addelem(types, nullptr);
    yb_list_addprop(t, "TYPENAME", name);
    yb_list_addprop(t, "POWER", power);
    yb_list_addprop(t, "FILETYPEID", id);
    yb_elem* x = yb_list_addelem(exts, nullptr);
    for (const char* ext : list) yb_list_addprop(x, "EXT", ext);
    yb_list_addprop(x, "FILETYPEID", id);
}

bool filewin_lists(List* types, List* exts) {
    types->reset(yb_list_newlist());
    exts->reset(yb_list_newlist());
    add_type(types->get(), exts->get(), "Audio", "0", "1", {"mp3", "wav"});
    add_type(types->get(), exts->get(), "Video", "1", "2", {"avi", "mpg"});
    add_type(types->get(), exts->get(), "Photo", "2", "3", {"jpg", "jpeg", "png"});
    if (!filewin_opts().types.empty()) *types = filewin_read_list(filewin_opts().types);
    if (!filewin_opts().exts.empty()) *exts = filewin_read_list(filewin_opts().exts);
    return *types && *exts;
}

// The viewer's rows: component rows or scan elements of the paths.
List viewer_rows() {
    List l(yb_list_newlist());
    for (const std::string& given : filewin_opts().rows) {
        const bool scan = given.rfind("scan:", 0) == 0;
        const std::string path = scan ? given.substr(5) : given;
        std::vector<char> dir(path.size() + 2), name(path.size() + 2);
        if (!yb_file_get_directory(path.c_str(), dir.data()) ||
            !yb_file_get_name(path.c_str(), name.data()))
            return nullptr;
        struct stat st {};
        const bool folder = NTstat(path.c_str(), &st, 1) == 0 && S_ISDIR(st.st_mode);
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        if (scan) {
            yb_list_addprop(e, "DIRNAME", dir.data());
            yb_list_addprop(e, "FILENAME", name.data());
            yb_list_addprop(e, "CPNT_TYPE", folder ? "2" : "3");
        } else {
            yb_list_addprop(e, "CPNT_DIR", dir.data());
            yb_list_addprop(e, "CPNT_NAME", name.data());
            yb_list_addprop(e, "CPNT_DISP", name.data());
            yb_list_addprop(e, "CPNT_TYPE", folder ? "D" : "F");
        }
    }
    return l;
}

// The requester's set-up sequence; false when a step the requester relies on fails.
bool set_up() {
    FilewinState& s = filewin_state();
    List record = probe_criteria_record(filewin_opts().criteria);
    List types, exts;
    if (!filewin_lists(&types, &exts)) return false;
    const std::string requester = filewin_opts().requester;
    if (auto* browser = qobject_cast<yb_gBackupWBrowser*>(s.window)) {
        browser->set_criteria(record->phead);
        auto* page = browser->findChild<BrowserPage*>(QString::fromStdString(s.path));
        if (!page) return false;
        page->set_filetype_list(types.get());
        page->set_extension_list(exts.get());
        if (filewin_opts().album) page->set_backupmode(false);
        page->set_requester(requester.c_str());
        return true;
    }
    auto* viewer = qobject_cast<yb_gBackupWViewer*>(s.window);
    auto* page = viewer ? viewer->findChild<ViewerPage*>(QString::fromStdString(s.path)) : nullptr;
    if (!page) return false;
    viewer->set_criteria(record->phead);
    page->set_filetype_list(types.get());
    page->set_extension_list(exts.get());
    page->set_backupmode(!filewin_opts().album);
    page->set_requester(requester.c_str());
    if (filewin_opts().rows.empty()) return true;
    List rows = viewer_rows();
    if (!rows) return false;
    yb_elem* current =
        filewin_opts().current >= 0 ? yb_list_elem_at(rows.get(), filewin_opts().current) : nullptr;
    const char* t = current ? yb_list_getprop(current, "CPNT_TYPE") : nullptr;
    const std::string type = t ? t : "";
    page->set_root_folders(rows.release(), current);
    if (type == "D") page->display_current_folder();
    if (type == "F") page->display_current_image();
    return true;
}

int filewin_option(int argc, char** argv, int i) {
    const std::string a = argv[i];
    const bool has = i + 1 < argc;
    FilewinOptions& o = filewin_opts();
    if (a == "--album") {
        o.album = true;
        return 1;
    }
    std::string* text = a == "--criteria"    ? &o.criteria
                        : a == "--types"     ? &o.types
                        : a == "--exts"      ? &o.exts
                        : a == "--requester" ? &o.requester
                                             : nullptr;
    if (text) {
        if (!has) return -1;
        *text = argv[i + 1];
        return 2;
    }
    if (a == "--row") {
        if (!has) return -1;
        o.rows.push_back(argv[i + 1]);
        return 2;
    }
    if (a == "--current") {
        if (!has || !*argv[i + 1] || strspn(argv[i + 1], "0123456789") != strlen(argv[i + 1]) ||
            strlen(argv[i + 1]) > 6)
            return -1;
        o.current = atoi(argv[i + 1]);
        return 2;
    }
    return 0;
}

bool filewin_setup(QWidget* window, const char* path) {
    FilewinState& s = filewin_state();
    s.window = window;
    s.path = path;
    s.requester.reset(probe_requester_build(filewin_opts().requester));
    if (!s.requester) return false;
    // The requester's window is on screen (closing the file window does not end the program)
    // and places the file window once, 50 pixels right of and below itself.
    s.requester->show();
    if (yb_gPage* page = probe_requester_page(s.requester.get())) page->move_rightdown_window(window);
    return set_up();
}

void filewin_finish() {
    filewin_state().requester.reset();
    filewin_state().window = nullptr;
}

QWidget* build_browser(const char* name) {
    return new yb_gBackupWBrowser(nullptr, QString::fromLatin1(name), false);
}

QWidget* build_viewer(const char* name) {
    return new yb_gBackupWViewer(nullptr, QString::fromLatin1(name), false);
}

PROBE_PAGE_WINDOW(
    "bfb_", [] { return build_browser("bfb"); }, filewin_option, filewin_setup, filewin_finish);
PROBE_PAGE_WINDOW(
    "bfs_", [] { return build_browser("bfs"); }, filewin_option, filewin_setup, filewin_finish);
PROBE_PAGE_WINDOW(
    "vfb_", [] { return build_viewer("vfb"); }, filewin_option, filewin_setup, filewin_finish);
PROBE_PAGE_WINDOW(
    "vfs_", [] { return build_viewer("vfs"); }, filewin_option, filewin_setup, filewin_finish);

int reopen(ShowHost&, const std::vector<std::string>&) {
    FilewinState& s = filewin_state();
    if (!s.window || !set_up()) return SHOW_FAILED;
    s.window->show();
    return SHOW_DONE;
}

int criteria(ShowHost&, const std::vector<std::string>&) {
    FilewinState& s = filewin_state();
    FileCriteria* c = nullptr;
    if (auto* b = s.window ? s.window->findChild<BrowserPage*>() : nullptr) c = &b->criteria;
    if (auto* v = s.window ? s.window->findChild<ViewerPage*>() : nullptr) c = &v->criteria;
    if (!c) return SHOW_FAILED;
    printf("CRITERIA\t%lld\t%lld\t%u\t%u\n", static_cast<long long>(c->max_size),
           static_cast<long long>(c->min_size), c->filter, c->category);
    const listing_filter::Values f = listing_filter::get();
    printf("LISTING\t%s\t%lld\t%lld\n", f.extensions.c_str(), static_cast<long long>(f.min_kb),
           static_cast<long long>(f.max_kb));
    fflush(stdout);
    return SHOW_DONE;
}

int shown(ShowHost& host, const std::vector<std::string>& f) {
    auto* view = qobject_cast<QAbstractItemView*>(probe_show_find(host, f[0]));
    if (!view || !view->model()) return SHOW_FAILED;
    std::string names;
    QAbstractItemModel* m = view->model();
    auto* tree = qobject_cast<yb_gTreeModel*>(m);
    for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
        const QModelIndex i = m->index(r, 0, view->rootIndex());
        yb_elem* e = tree ? tree->elem_from_index(i) : nullptr;
        const char* n = e ? yb_list_getprop(e, f.size() > 1 ? f[1].c_str() : "CPNT_NAME") : nullptr;
        if (r) names += ",";
        names += n ? n : probe_show_escape(i.data().toString());
    }
    printf("SHOWN\t%s\t%s\n", f[0].c_str(), names.c_str());
    fflush(stdout);
    return SHOW_DONE;
}

// No row selected, as after a click on the view's empty space.
int clearsel(ShowHost& host, const std::vector<std::string>& f) {
    auto* view = qobject_cast<QAbstractItemView*>(probe_show_find(host, f[0]));
    if (!view || !view->selectionModel()) return SHOW_FAILED;
    view->clearSelection();
    return SHOW_DONE;
}

}  // namespace

PROBE_SHOW_STEP("reopen", 0, 0, reopen);
PROBE_SHOW_STEP("criteria", 0, 0, criteria);
PROBE_SHOW_STEP("shown", 1, 2, shown);
PROBE_SHOW_STEP("clearsel", 1, 1, clearsel);
