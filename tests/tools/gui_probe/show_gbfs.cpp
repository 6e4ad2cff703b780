// The file browser set of gui_probe show: "gbfs" (with --root DIR) holds the file browser "gb"
// (columns CPNT_DISP, TYPE_STR, SIZE_STR). Its top level is the row "/" and its browsing
// function is the local listing of the backup selection, kept to DIR: DIR and the folders
// below it are listed whole, each folder above DIR lists only the next folder on the way to
// DIR, anything else lists nothing. At start the browser opens DIR as a page opens a known
// folder (index_from_cpnt, then set_current_folder with load and remember), so the views show
// DIR's entries. URLs handed to the desktop are caught, never opened.
//
// Steps:
//   open:NAME:PATH   the component NAME in the folder PATH (a folder when PATH/NAME is one,
//                    else a file) opened as a page does: index_from_cpnt, then
//                    set_current_folder with load and remember on the row found (for a file,
//                    its folder's row), then for a file its row made current and display_image.
// The row steps of the view sets reach the views (probe_gb_pvl_gb ...), "pick" the folder
// combo box probe_gb_pco_folders, "click" the up button probe_gb_ppb_up, "view" the view menu.
//
// After the events: FOLDER\t<folder shown by the view in use, - at the top level>,
// HISTORY\t<row>\t<GUI_FOLDER_PATH> per combo row, PANEL\t<name>\t<size>\t<date> (- for a
// hidden line), BUFFER\t<entries>, BROWSE\t<path> per browsing call, URL\t<url> per URL caught.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dv_scan.h"
#include "probe_show.h"
#include "yb_gBold.h"
#include "yb_gComboBox.h"
#include "yb_gFile.h"
#include "yb_gGBfs.h"
#include "yb_gLabel.h"
#include "yb_gTreeModel.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

std::string g_root;
std::vector<std::string> g_browsed;
std::vector<std::string> g_urls;

// Catches the URLs the browser hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
public Q_SLOTS:
    void open(const QUrl& url) { g_urls.push_back(url.toString().toStdString()); }
};

yb_elem* add(yb_list* l, const std::string& dir, const std::string& name, const char* type) {
    yb_elem* e = yb_list_addelem(l, nullptr);
    yb_list_addprop(e, "CPNT_NAME", name.c_str());
    yb_list_addprop(e, "CPNT_DISP", name.c_str());
    yb_list_addprop(e, "CPNT_DIR", dir.c_str());
    yb_list_addprop(e, "CPNT_TYPE", type);
    return e;
}

bool under(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            (folder == "/" || path[folder.size()] == '/'));
}

yb_list* browse(const char* path) {
    const std::string p = path;
    g_browsed.push_back(p);
    if (under(p, g_root)) return get_dir_content(path, nullptr, 0, 0);
    if (!under(g_root, p)) return nullptr;
    // A folder above the root: only the next folder on the way down.
    const size_t from = p == "/" ? 1 : p.size() + 1;
    const std::string next = g_root.substr(from, g_root.find('/', from) - from);
    yb_list* l = yb_list_newlist();
    add(l, p, next, "D");
    return l;
}

std::string text_of(const QLabel* l) {
    return l->isHidden() ? "-" : probe_show_escape(l->text());
}

void gbfs_summary(ShowHost& host) {
    auto* gb = host.findChild<yb_gGBfs*>();
    if (!gb) return;
    auto* view = qobject_cast<QAbstractItemView*>(gb->get_current_view());
    std::string folder = "-";
    if (yb_elem* e = view ? gb->get_model()->elem_from_index(view->rootIndex()) : nullptr) {
        char path[YB_CPNT_PATH_MAX];
        const char* dir = yb_list_getprop(e, "CPNT_DIR");
        const char* name = yb_list_getprop(e, "CPNT_NAME");
        if (dir && name && yb_gFile::join_cpnt(dir, name, path)) folder = path;
    }
    printf("FOLDER\t%s\n", probe_show_escape(QString::fromUtf8(folder.c_str())).c_str());
    for (int r = 0; r < gb->pco_folders->count(); ++r) {
        const char* p = yb_list_getprop(gb->pco_folders->elem_from_row(r), "GUI_FOLDER_PATH");
        printf("HISTORY\t%d\t%s\n", r, probe_show_escape(QString::fromUtf8(p ? p : "")).c_str());
    }
    printf("PANEL\t%s\t%s\t%s\n", text_of(gb->filename_label).c_str(),
           text_of(gb->size_label).c_str(), text_of(gb->modtime_label).c_str());
    printf("BUFFER\t%d\n", int(gb->buffer_paths->size()));
    for (const std::string& b : g_browsed)
        printf("BROWSE\t%s\n", probe_show_escape(QString::fromUtf8(b.c_str())).c_str());
    for (const std::string& u : g_urls)
        printf("URL\t%s\n", probe_show_escape(QString::fromUtf8(u.c_str())).c_str());
}

// Opens the component name in folder dir as a page does; false when it cannot be found.
bool open_cpnt(yb_gGBfs* gb, const std::string& dir, const std::string& name) {
    const bool folder =
        QFileInfo(QString::fromStdString(dir + "/" + name)).isDir() || (dir.empty() && name == "/");
    List l(yb_list_newlist());
    yb_elem* cpnt = add(l.get(), dir, name, folder ? "D" : "F");
    const QModelIndex row = gb->index_from_cpnt(QModelIndex(), cpnt);
    if (!row.isValid()) return false;
    const QPersistentModelIndex at(row);
    yb_elem* opened = folder ? cpnt : gb->get_model()->elem_from_index(row);
    if (!gb->set_current_folder(at, opened, 1, 1)) return false;
    if (folder) return true;
    const QModelIndex file = gb->index_from_elem_property(at, "CPNT_NAME", name.c_str());
    if (!file.isValid()) return false;
    gb->set_current_index(file);
    return gb->display_image(gb->get_model()->elem_from_index(file)) != 0;
}

void gbfs_build(ShowHost& host) {
    auto* catcher = new UrlCatcher();
    catcher->setParent(QCoreApplication::instance());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), catcher, "open");
    const QString root =
        probe_show_root().empty()
            ? QString()
            : QDir::cleanPath(
                  QDir(QString::fromLocal8Bit(probe_show_root().c_str())).absolutePath());
    g_root = root.toUtf8().toStdString();
    // Built on a stand-in parent named as the host: names as in the host, and the events of
    // the start (the root folders, DIR opened) stay out of the record.
    QWidget builder;
    builder.setObjectName(host.objectName());
    auto* gb = new yb_gGBfs(
        &builder, QStringLiteral("gb"),
        {QStringLiteral("CPNT_DISP"), QStringLiteral("TYPE_STR"), QStringLiteral("SIZE_STR")},
        {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Size")}, browse, true);
    List top(yb_list_newlist());
    add(top.get(), "", "/", "D");
    gb->set_root_folders(top.get(), nullptr);
    if (!g_root.empty()) {
        const size_t slash = g_root.rfind('/');
        if (g_root == "/")
            open_cpnt(gb, "", "/");
        else
            open_cpnt(gb, slash == 0 ? "/" : g_root.substr(0, slash), g_root.substr(slash + 1));
        // The list view reports no new current row when it keeps the same row number, as
        // on the way down here: the panel is filled as the page would on opening.
        gb->mf_display_image(gb->get_current_elem());
    }
    host.add(gb);
    host.on_finish = [&host] { gbfs_summary(host); };
}

int open_step(ShowHost& host, const std::vector<std::string>& f) {
    auto* gb = host.findChild<yb_gGBfs*>();
    if (!gb) return SHOW_FAILED;
    if (f[0].empty()) return SHOW_USAGE;
    open_cpnt(gb, f[1], f[0]);
    return SHOW_DONE;
}

}  // namespace

PROBE_SHOW_SET("gbfs", gbfs_build);
PROBE_SHOW_STEP("open", 2, 2, open_step);

#include "show_gbfs.moc"
