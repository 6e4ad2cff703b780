#include "RBrowserPage.h"

#include <QDir>
#include <QGridLayout>
#include <QPointer>
#include <QThread>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include "FileCriteria.h"
#include "RootFolders.h"
#include "file_browser_panel.h"
#include "yb_gAction.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGBdb.h"
#include "yb_gGenericObject.h"
#include "yb_gLifeStep.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_file.h"
#include "ybp_file.h"
#include "yb_gFile.h"
#include "yb_gTreeModel.h"
#include "yb_gViewTree.h"
#include "yb_log.h"
#include "page_paths.h"


#include <algorithm>
#include <cstring>

namespace {

// The page that receives what the user adds.
constexpr const char* kRequester = page_path::newrst;

// The browser's columns, one row each: the property shown, its header (translated in the
// page's context), how its width follows the view, and the property and kind it sorts by.
// The index model draws the status picture in its column 1; no row carries CPNT_STATUS.
struct Column {
    const char* property;
    const char* header;
    QHeaderView::ResizeMode width;
    const char* sort_key;
    yb_gSort::Kind sort;
};
constexpr Column kColumns[] = {
    {"CPNT_DISP", QT_TRANSLATE_NOOP("RBrowserPage", "Name"), QHeaderView::Stretch, "CPNT_DISP",
     yb_gSort::type_first},
    {"CPNT_STATUS", QT_TRANSLATE_NOOP("RBrowserPage", "Status"), QHeaderView::ResizeToContents,
     "CPNT_STATUS", yb_gSort::text},
    {"SIZE_STR", QT_TRANSLATE_NOOP("RBrowserPage", "Size"), QHeaderView::ResizeToContents,
     "FILESIZE", yb_gSort::number},
    {"TYPE_STR", QT_TRANSLATE_NOOP("RBrowserPage", "Type"), QHeaderView::Stretch, "TYPE_STR",
     yb_gSort::text},
};

// The browser's requests: the current group daemon and session. The credentials go only to
// a group daemon whose certificate the TLS layer can check by its id.
bool restore_session(yb_gGBdbSession* s) {
    if (!yb_gDorv::get_grpd_hostid()) return false;
    s->grpd_hostid = yb_gDorv::get_grpd_hostid();
    s->grpd_host = yb_gDorv::get_grpd_hostname();
    s->grpd_port = int(yb_gDorv::get_grpd_port());
    s->login = yb_gDorv::get_login();
    s->password = yb_gDorv::get_password();
    s->groupid = yb_gDorv::get_groupid();
    s->userid = yb_gDorv::get_userid();
    s->hostid = yb_gDorv::get_hostid();
    return true;
}

// The index paths of the browser's top-level rows (the roots shown).
QList<QByteArray> root_paths(const yb_gTreeModel* model) {
    QList<QByteArray> paths;
    for (int r = 0; r < model->rowCount(QModelIndex()); ++r) {
        char path[YB_CPNT_PATH_MAX];
        yb_elem* e = model->elem_from_index(model->index(r, 0, QModelIndex()));
        if (e && yb_gGBdb::folder_path(e, path)) paths.append(QByteArray(path));
    }
    return paths;
}

}  // namespace

RBrowserPage::LostSearch::~LostSearch() {
    if (rows) yb_list_del(rows);
}

RBrowserPage::RBrowserPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const L = "RBrowserPage::RBrowserPage";
    YB_LOG_AS(L, 8, "Entering");
    home = QDir::toNativeSeparators(QDir::homePath());
    set_window_size(560, 580);

    ptb_toolbar = new yb_gToolBar(this, QStringLiteral("ptb_toolbar"));
    ptb_add = new yb_gToolButton(ptb_toolbar, QStringLiteral("ptb_add"),
                                 QStringLiteral(":images/toolbar/kelno_add.png"),
                                 tr("Add selected items to your restore"));
    ptb_add->setToolTip(tr("Add selected items to your restore"));
    // The two views: saved files that are no longer on this machine, and all saved files.
    ptb_lost = new yb_gToolButton(this, QStringLiteral("ptb_lost"),
                                  QStringLiteral(":images/toolbar/kelno_options.png"),
                                  tr("Show lost files"));
    ptb_lost->setToolTip(tr("Show only saved files which have been removed from your machine"));
    ptb_all = new yb_gToolButton(this, QStringLiteral("ptb_all"),
                                 QStringLiteral(":images/kelno_tools.png"), tr("Show all"));
    ptb_all->setToolTip(tr("Show saved files"));
    const std::vector<QAction*> actions = ptb_toolbar->add_tools({ptb_add, ptb_lost, ptb_all});
    lost_action = actions[1];
    all_action = actions[2];
    set_view_buttons(false);

    build_rstlist_panel();

    ptb_toolbar->lay_out_page(this, {pgb_browser}, 0);
    setButtons();
    connect_clicks();
    display_default_panel();
    YB_LOG_AS(L, 8, "Normal end");
}

RBrowserPage::~RBrowserPage() {
    YB_LOG_AS("RBrowserPage::~RBrowserPage", 8, "Entering");
    if (search) search->stop = true;
    // Each worker holds its own share of its search; they are waited for so that no thread
    // outlives the program's objects.
    for (const QPointer<QThread>& w : searchers)
        if (w) w->wait();
}

bool RBrowserPage::build_rstlist_panel() {
    YB_LOG_AS("RBrowserPage::build_rstlist_panel", 8, "Entering");
    QStringList properties, headers, sort_keys;
    QList<QHeaderView::ResizeMode> widths;
    QList<int> sorts;
    for (const Column& c : kColumns) {
        properties << QString::fromLatin1(c.property);
        headers << tr(c.header);
        widths << c.width;
        sort_keys << QString::fromLatin1(c.sort_key);
        sorts << c.sort;
    }
    pgb_browser = new yb_gGBdb(this, QStringLiteral("pgb_browser"), properties, headers);
    pgb_browser->session_function = restore_session;
    auto* context_menu = new QMenu(this);
    pac_add = new yb_gAction(this, QStringLiteral("pac_add"), tr("Add"), QIcon());
    pac_add->setStatusTip(tr("Add current component"));
    pac_select = new yb_gAction(this, QStringLiteral("pac_select"), tr("Select all"), QIcon());
    pac_select->setStatusTip(tr("Select all components"));
    pac_deselect = new yb_gAction(this, QStringLiteral("pac_deselect"), tr("Unselect all"), QIcon());
    pac_deselect->setStatusTip(tr("Unselect all components"));
    context_menu->addAction(pac_add);
    context_menu->addAction(pac_select);
    context_menu->addAction(pac_deselect);
    pgb_browser->set_menu(context_menu);
    pgb_browser->set_resize_mode(widths);
    pgb_browser->set_default_message(tr("There is no file available for this folder."));
    pgb_browser->set_sort_tags(sort_keys, sorts);
    pgb_browser->checkable = 1;
    pgb_browser->update_view(pgb_browser->pvt_gb);
    return true;
}

bool RBrowserPage::display_default_panel() {
    if (!pgb_browser) build_rstlist_panel();
    pgb_browser->show();
    set_focus(pgb_browser);
    return true;
}

bool RBrowserPage::init_page() {
    return init_default_panel();
}

bool RBrowserPage::init_default_panel() {
    static const char* const L = "RBrowserPage::init_default_panel";
    YB_LOG_AS(L, 5, "Entering");
    stop_search();
    set_view_buttons(false);
    pgb_browser->set_default_message(tr("There is no file available for this folder."));
    yb_list* list = make_root_folders("RBrowserPage");
    const bool ok = list && pgb_browser->set_root_folders(list, nullptr);
    if (list) yb_list_del(list);
    if (!ok) {
        pgb_browser->yb_gGenericBrowser::clear();
        pgb_browser->enable(false);
        YB_BADEND_AS(L, 5);
        return false;
    }
    pgb_browser->enable(true);
    set_focus(pgb_browser);
    return true;
}

void RBrowserPage::searching(const QString& text) {
    pgb_browser->background_loading = text;
    if (text.isEmpty())
        pgb_browser->unset_loading();
    else
        pgb_browser->set_loading(text);
}

void RBrowserPage::stop_search() {
    if (!search) return;
    search->stop = true;
    search.reset();
    pgb_browser->walk_stop();
    searching(QString());
    ptb_lost->setEnabled(true);
}

bool RBrowserPage::is_idle() const {
    return (!pgb_browser || !pgb_browser->pending) && !search;
}

void RBrowserPage::set_view_buttons(bool lost) {
    lost_view = lost;
    lost_action->setVisible(!lost);
    all_action->setVisible(lost);
    ptb_lost->setEnabled(true);
}

bool RBrowserPage::show_lost_files() {
    static const char* const L = "RBrowserPage::show_lost_files";
    YB_LOG_AS(L, 5, "Entering");
    if (search || lost_view) return false;
    auto next = std::make_shared<LostSearch>();
    // The whole saved tree of the roots shown, not only the folders opened so far.
    search = next;
    ptb_lost->setEnabled(false);
    searching(tr("Looking for lost files"));
    pgb_browser->walk_progress = [this](int read) {
        searching(tr("Looking for lost files: %1 saved files read").arg(read));
    };
    pgb_browser->walk_done = [this, next](yb_list* files, bool whole) {
        index_read(next, files, whole);
    };
    if (!pgb_browser->walk_start(root_paths(pgb_browser->get_model()))) {
        search.reset();
        searching(QString());
        ptb_lost->setEnabled(true);
        message_error(tr("The backup index could not be read"), 5);
        YB_BADEND_AS(L, 3);
        return false;
    }
    return true;
}

void RBrowserPage::index_read(const std::shared_ptr<LostSearch>& next, yb_list* files, bool whole) {
    static const char* const L = "RBrowserPage::index_read";
    if (!files || search != next || !whole) {
        if (files) yb_list_del(files);
        if (search != next) return;
        search.reset();
        searching(QString());
        ptb_lost->setEnabled(true);
        message_error(tr("The backup index could not be read"), 5);
        YB_BADEND_AS(L, 3);
        return;
    }
    next->rows = files;
    for (yb_elem* e = files->phead; e; e = e->pnext) {
        const char* path = yb_list_getprop(e, "CPNT_DISP");
        next->paths.emplace_back(path ? path : "");
    }
    next->missing.assign(next->paths.size(), 0);
    YB_LOG_AS(L, 5, "%zu saved files to look for", next->paths.size());
    searching(tr("Looking for lost files: %1 saved files to look for").arg(next->paths.size()));
    // The lookups touch only the search's own texts; the rows stay with this thread.
    QThread* worker = QThread::create([next] {
        // Asked quietly: a missing path is the expected answer here, not an error to log
        // for each of thousands of files.
        for (size_t i = 0; i < next->paths.size() && !next->stop; ++i) {
            ybp_file_info info{};
            next->missing[i] = ybp_file_lstat(next->paths[i].c_str(), &info) != 0;
        }
    });
    worker->setObjectName(QStringLiteral("lost_files"));
    worker->setParent(this);
    searchers.erase(std::remove(searchers.begin(), searchers.end(), nullptr), searchers.end());
    searchers.emplace_back(worker);
    // Queued to this thread; the search it carries tells a current answer from a late one.
    connect(worker, &QThread::finished, this, [this, next] { lost_files_found(next); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void RBrowserPage::lost_files_found(const std::shared_ptr<LostSearch>& found) {
    static const char* const L = "RBrowserPage::lost_files_found";
    // Only the search still awaited is shown; a search left by "Show all", Close or a reopening
    // ends unheard.
    if (!found || search != found) return;
    search.reset();
    searching(QString());
    yb_list* lost = yb_list_newlist();
    size_t i = 0;
    for (yb_elem* e = found->rows->phead; e && lost; e = e->pnext, ++i)
        if (i < found->missing.size() && found->missing[i]) yb_list_copy_elem(lost, e);
    YB_LOG_AS(L, 5, "%d lost files of %zu saved", lost ? yb_list_count(lost) : -1,
              found->paths.size());
    pgb_browser->set_default_message(tr("No saved file is missing from this machine."));
    const bool ok = lost && pgb_browser->set_root_folders(lost, nullptr);
    if (lost) yb_list_del(lost);
    set_view_buttons(true);
    if (!ok) {
        pgb_browser->yb_gGenericBrowser::clear();
        YB_BADEND_AS(L, 3);
        return;
    }
    pgb_browser->enable(true);
    set_focus(pgb_browser);
}

bool RBrowserPage::show_all_files() {
    return init_default_panel();
}

bool RBrowserPage::select_all() {
    return pgb_browser->set_selection_all();
}

bool RBrowserPage::deselect_all() {
    return pgb_browser->set_selection_clear();
}

bool RBrowserPage::save_info(yb_elem* elem) {
    // The hand-over is the selection result of the file windows, without criteria.
    const FileCriteria handover("RBrowserPage");
    return handover.send_result(this, pgb_browser, elem, false, kRequester);
}

void RBrowserPage::connect_clicks() {
    ptb_add->on_click(this, [this] { save_info(); });
    ptb_lost->on_click(this, &RBrowserPage::show_lost_files);
    ptb_all->on_click(this, &RBrowserPage::show_all_files);
    pac_select->on_click(this, &RBrowserPage::select_all);
    pac_deselect->on_click(this, &RBrowserPage::deselect_all);
    pac_add->on_click(this, [this] { save_info(); });
}

bool RBrowserPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const L = "RBrowserPage::gui_event";
    bool ok = true;
    // Close drops the rows with the search: a folder of thousands of files, or the lost files
    // of a large backup, would stay in memory while the window is hidden, and the next
    // opening rebuilds the roots anyway.
    auto closing = [this] {
        stop_search();
        set_view_buttons(false);
        pgb_browser->clear_buffer(true, true);
        pgb_browser->folder_path_clear();
        close_window();
    };
    if (yb_gLife_step(code, &ok, [] { YB_LOG_AS(L, 5, "PAGE_INIT"); }, [this] { init_page(); },
                      closing))
        return ok;
    if (yb_elem* row = ticked_row(pgb_browser, from, code, arg)) {
        save_info(row);
        return true;
    }
    // A click the page does not name is refused: its own buttons and actions run their slots
    // (connect_clicks).
    ok = code != PUSHBUTTON_CK && code != ACTION_CK;
    if (!ok) YB_BADEND_AS(L, 3);
    return ok;
}
