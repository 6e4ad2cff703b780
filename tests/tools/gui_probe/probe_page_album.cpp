// The album page's steps of gui_probe page, set up as the "My albums" page sets it up and read
// as the tests read it:
//   elem:FILE|none       set_current_elem with the first element of the record-list file
//   mode:sync|import|notify   the mode setter
//   types:FILE  exts:FILE     the file-type and extension lists from record-list files
//   user:bfs|vfs:FILE    a USER event to the page from the browser page (the file's list) or
//                        the viewer page (the file's first element), sent as those pages send
//   list:new|packs|files|rights   LPROP\t<name>\t<value> per list property, then
//                        EPROP\t<n>\t<name>\t<value> per element property (n from 0), each
//                        chain in the order its properties were added
//   rows:VIEW            the CELL lines of the view's model (of a browser: of the view it shows)
#include <QAbstractItemView>
#include <QString>

#include <cstdio>
#include <memory>

#include "BrowserPage.h"
#include "SMPage.h"
#include "ViewerPage.h"
#include "probe_install_models.h"
#include "probe_page.h"
#include "probe_show.h"
#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_gGenericBrowser.h"
#include "yb_gGenericObject.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

List album_read_list(const QString& file) {
    List list(yb_list_newlist());
    if (!list || !yb_list_read(file.toLocal8Bit().constData(), list.get())) return nullptr;
    return list;
}

SMPage* album_page(QWidget* page) {
    return qobject_cast<SMPage*>(page);
}

// Oldest first: the chain keeps the newest in front.
void print_props(yb_prop* first, const QString& head) {
    yb_prop* last = first;
    while (last && last->pnext) last = last->pnext;
    for (yb_prop* p = last; p; p = p->pprev) {
        printf("%s\t%s\t%s\n", head.toUtf8().constData(), p->propnom ? p->propnom : "",
               p->propval ? p->propval : "");
        if (p == first) break;
    }
}

int elem(QWidget* w, const QString& fields, bool bare) {
    SMPage* page = album_page(w);
    if (!page) return SHOW_FAILED;
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    if (fields == QLatin1String("none")) return page->set_current_elem(nullptr) ? SHOW_DONE : SHOW_FAILED;
    List list = album_read_list(fields);
    if (!list || !list->phead) return SHOW_FAILED;
    return page->set_current_elem(list->phead) ? SHOW_DONE : SHOW_FAILED;
}

int mode(QWidget* w, const QString& fields, bool) {
    SMPage* page = album_page(w);
    if (!page) return SHOW_FAILED;
    if (fields == QLatin1String("sync"))
        page->set_synchronize_mode();
    else if (fields == QLatin1String("import"))
        page->set_import_mode();
    else if (fields == QLatin1String("notify"))
        page->set_notify_mode();
    else
        return SHOW_USAGE;
    return SHOW_DONE;
}

template <void (SMPage::*setter)(yb_list*)>
int album_lists(QWidget* w, const QString& fields, bool bare) {
    SMPage* page = album_page(w);
    if (!page) return SHOW_FAILED;
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    List list = album_read_list(fields);
    if (!list) return SHOW_FAILED;
    (page->*setter)(list.get());
    return SHOW_DONE;
}

int user(QWidget* w, const QString& fields, bool) {
    SMPage* page = album_page(w);
    if (!page) return SHOW_FAILED;
    const int colon = fields.indexOf(QLatin1Char(':'));
    const QString from = fields.left(colon);
    if (colon < 0 || (from != QLatin1String("bfs") && from != QLatin1String("vfs"))) return SHOW_USAGE;
    List list = album_read_list(fields.mid(colon + 1));
    if (!list) return SHOW_FAILED;
    const bool browser = from == QLatin1String("bfs");
    QObject* sender = browser ? static_cast<QObject*>(page->browser_page())
                              : static_cast<QObject*>(page->viewer_page());
    std::unique_ptr<yb_gGenericObject> value(browser ? new yb_gGenericObject(list.get())
                                                     : new yb_gGenericObject(list->phead));
    if (browser) {
        // The page frees the browser's list once it has added it (and clears the value).
        yb_list* handed = list.release();
        yb_gEvent event(YB_GEVENT_GUI, sender, value.get(), USER);
        yb_gApplication::sendEvent(page, &event);
        if (value->list) yb_list_del(handed);
    } else {
        yb_gEvent event(YB_GEVENT_GUI, sender, value.get(), USER);
        yb_gApplication::sendEvent(page, &event);
    }
    return SHOW_DONE;
}

int album_list(QWidget* w, const QString& fields, bool) {
    SMPage* page = album_page(w);
    if (!page) return SHOW_FAILED;
    yb_list* l = fields == QLatin1String("new")      ? page->new_album()
                 : fields == QLatin1String("packs")  ? page->cpntpack_list()
                 : fields == QLatin1String("files")  ? page->sfentry_list()
                 : fields == QLatin1String("rights") ? page->rights_list()
                                                     : reinterpret_cast<yb_list*>(-1);
    if (l == reinterpret_cast<yb_list*>(-1)) return SHOW_USAGE;
    if (!l) return SHOW_DONE;
    print_props(l->pprop, QStringLiteral("LPROP"));
    int n = 0;
    for (yb_elem* e = l->phead; e; e = e->pnext, ++n) print_props(e->pprop, QStringLiteral("EPROP\t%1").arg(n));
    fflush(stdout);
    return SHOW_DONE;
}

int album_rows(QWidget*, const QString& fields, bool bare) {
    if (bare) return SHOW_USAGE;
    QAbstractItemView* view = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!view) view = top->findChild<QAbstractItemView*>(fields);
    // A browser: the view it shows.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* b = view ? nullptr : top->findChild<yb_gGenericBrowser*>(fields))
            view = qobject_cast<QAbstractItemView*>(b->get_current_view());
    if (!view || !view->model()) return SHOW_FAILED;
    probe_print_cells(*view->model());
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_STEP("elem", elem);
PROBE_PAGE_STEP("mode", mode);
PROBE_PAGE_STEP("types", album_lists<&SMPage::set_filetype_list>);
PROBE_PAGE_STEP("exts", album_lists<&SMPage::set_extension_list>);
PROBE_PAGE_STEP("user", user);
PROBE_PAGE_STEP("list", album_list);
PROBE_PAGE_STEP("rows", album_rows);
