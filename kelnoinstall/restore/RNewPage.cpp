// The new-restore page's construction, its panels, the components handed over by the restore
// browser and the choices of step 2; the version panel, the requests and the event table are
// in RNewPage_event.cpp.
#include "RNewPage.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <utility>

#include "gui_id.h"
#include "yb_file.h"
#include "yb_gAction.h"
#include "yb_gBold.h"
#include "yb_gDateTime.h"
#include "yb_gDorv.h"
#include "yb_gDrawnFrame.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gRadioButton.h"
#include "yb_gRestoreWBrowser.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"
#include "page_head.h"
#include "page_paths.h"
#include "nested_paths.h"
#include "gui_states.h"

namespace {

// Size in bytes, terminator included, of the stack buffer in which add_files joins a folder and a
// name.
constexpr size_t kPathMax = 2048;

// The button starts hidden because it is made as a child of the page before any panel needs it;
// show_panel later puts the buttons of the current panel in the bar.
yb_gToolButton* bar_button(QWidget* page, const char* name, const QString& text) {
    auto* button = new yb_gToolButton(page, QString::fromLatin1(name), QString(), text);
    button->hide();
    return button;
}

}  // namespace

// The selection box comes first because show_panel puts every panel into it. built stays false
// until the end, so display_default_panel can run here without changing the window's title or
// mask. The step 2 panel is not built here: display_new_panel creates it on first use, so its
// widgets are null until then.
RNewPage::RNewPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const kName = "RNewPage::RNewPage";
    YB_LOG_AS(kName, 8, "Entering");
    psb_selbox = page_head(this, &psb_info, &piz_info, {tr("My backup"), tr("Restore my data"), 2},
                           {{&ptb_browse, "ptb_browse", ":images/toolbar/kelno_add.png",
                             tr("Add files or folders to restore")}});
    ptb_browse->on_click(this, &RNewPage::open_browser);

    lay_out_head(psb_info, piz_info, psb_selbox);
    setButtons();

    build_rstlist_panel();
    create_version_panel();
    create_done_panel();
    display_default_panel();
    built = true;
    YB_LOG_AS(kName, 8, "Normal end");
}

RNewPage::~RNewPage() {
    YB_LOG_AS("RNewPage::~RNewPage", 8, "Entering");
    release_focus();
    release_menus(pvl_cpnts, {&cpnt_menu});
    delete psb_selbox;
    psb_selbox = nullptr;
    // The browser window and the folder dialog are created with a null parent, so no Qt parent
    // deletes them and the page must. Either is still null when it was never opened, which delete
    // accepts.
    delete browser_window;
    browser_window = nullptr;
    delete path_dialog;
    path_dialog = nullptr;
    release_lists({&version_list});
}

// Properties, headers and sort tags match by position. The third column shows MODTIME_STR, which
// add_files derives from MODTIME, while sorting reads MODTIME itself; a row needs both.
bool RNewPage::build_rstlist_panel() {
    const QStringList props{QStringLiteral("CPNTNAME"), QStringLiteral("NBVERSION"),
                            QStringLiteral("MODTIME_STR")};
    const QStringList headers{tr("Components to restore"), tr("Versions"), tr("Modification")};
    // Three columns: the header names them (a bare column of version counts reads as nothing).
    pvl_cpnts = new yb_gViewList(this, QStringLiteral("pvl_cpnts"), props, headers, 0);
    pvl_cpnts->set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents});
    // The modification column sorts by the time, not by its text.
    pvl_cpnts->set_sort_tags({QStringLiteral("CPNTNAME"), QStringLiteral("NBVERSION"),
                              QStringLiteral("MODTIME")},
                             {yb_gSort::type_first, yb_gSort::number, yb_gSort::number});
    pvl_cpnts->set_default_message(
        tr("Select items to restore with 'Add files or folders to restore' button above."));
    pvl_cpnts->menu_event = true;
    cpnt_menu = new QMenu(this);
    pac_remove = new yb_gAction(this, QStringLiteral("pac_remove"), tr("Remove"), QIcon());
    pac_remove->setStatusTip(tr("Remove selected files"));
    cpnt_menu->addAction(pac_remove);
    pac_version = new yb_gAction(this, QStringLiteral("pac_version"), tr("Version"), QIcon());
    pac_version->setStatusTip(tr("Version"));
    cpnt_menu->addAction(pac_version);
    // Despite its name ptb_save stores nothing: it opens step 2. Cancel leaves for the restore
    // page, unlike the Cancel of step 2, which only goes back one panel.
    ptb_save = bar_button(this, "ptb_save", tr("Next >"));
    ptb_cancel = bar_button(this, "ptb_cancel", tr("Cancel"));
    ptb_save->on_click(this, &RNewPage::display_new_panel);
    ptb_cancel->on_click(this, [this] { open_page(page_path::restore, nullptr, 1); });
    return true;
}

// Must run before anything that uses the name field, the folder field or the two choices. The
// radio buttons get no slot here: their change arrives as an event, and the event table then
// enables or disables the folder field and Browse.
bool RNewPage::create_new_panel() {
    pp_new = new yb_gPanel(this, QStringLiteral("pp_new"), true);
    pp_new->hide();
    pdf_n_new = new yb_gDrawnFrame(this, QStringLiteral("pdf_n_new"));
    QWidget* f = pdf_n_new;
    auto* intro = new yb_gLabel(
        f, QStringLiteral("intro"),
        tr("The restore name will identify this job. Be sure to set a significant name."));
    intro->setWordWrap(true);
    intro->setMaximumWidth(width());
    auto* name = new yb_gLabel(f, QStringLiteral("name"), tr("Restore name:"));
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ple_n_name = new yb_gLineEdit(f, QStringLiteral("ple_n_name"), 1);
    ple_n_name->setAlignment(Qt::AlignLeft);
    ple_n_name->setMinimumWidth(200);
    prb_n_no = new yb_gRadioButton(f, QStringLiteral("prb_n_no"), tr("Restore to the original path"));
    prb_n_yes = new yb_gRadioButton(f, QStringLiteral("prb_n_yes"),
                                    tr("Restore to the following folder"));
    ple_n_path = new yb_gLineEdit(f, QStringLiteral("ple_n_path"), 1);
    ppb_n_browse = new yb_gPushButton(f, QStringLiteral("ppb_n_browse"), tr("Browse"));

    auto* grid = new QGridLayout(f);
    grid->setSpacing(10);
    // A column span of -1 extends the item to the last column of the grid, so these rows keep the
    // full width whatever columns the grid has.
    grid->addWidget(intro, 0, 0, 1, -1);
    auto* name_row = new QHBoxLayout;
    name_row->setSpacing(20);
    name_row->addWidget(name, 0);
    name_row->addWidget(ple_n_name, 2);
    name_row->addSpacing(20);
    grid->addLayout(name_row, 1, 0, 1, -1);
    auto* where = new QGridLayout;
    where->setSpacing(1);
    // The folder field and Browse go under their choice, indented, so that the row fits the
    // window's width in every language.
    where->addWidget(prb_n_no, 0, 0, 1, -1);
    where->addWidget(prb_n_yes, 1, 0, 1, -1);
    where->addWidget(ple_n_path, 2, 1);
    where->addWidget(ppb_n_browse, 2, 2);
    where->setColumnMinimumWidth(0, 20);
    where->setHorizontalSpacing(6);
    where->setColumnStretch(1, 10);
    grid->addLayout(where, 2, 0, 1, -1);

    pp_new->add_widget(pdf_n_new, 0, nullptr);
    pp_new->add_widget(new yb_gLabel(pp_new, QString(), QString()), 10, nullptr);
    ptb_n_start = bar_button(this, "ptb_n_start", tr("Start restore"));
    ptb_n_cancel = bar_button(this, "ptb_n_cancel", tr("Cancel"));
    ppb_n_browse->on_click(this, &RNewPage::open_pathselection_dialog);
    ptb_n_start->on_click(this, &RNewPage::start_restore);
    // Goes back to the panel shown before without calling display_default_panel, so modified is
    // not reset on this way back.
    ptb_n_cancel->on_click(this, [this] { psb_selbox->set_previous_widget(); });
    return true;
}

bool RNewPage::create_done_panel() {
    pp_done = new yb_gPanel(this, QStringLiteral("pp_done"), false);
    pp_done->hide();
    ptb_done = new yb_gMultiLabel(this, QStringLiteral("ptb_done"), QString());
    ptb_done->setWordWrap(true);
    // Rich text makes the anchor below a link instead of visible markup; route_links must be given
    // the label for its clicks to be handled. The address joins a translatable base with a fixed
    // path, so a translation can change the first part only.
    ptb_done->setTextFormat(Qt::RichText);
    route_links(ptb_done);
    ptb_done->setText(
        tr("Your restore is now started. Files will be restored as soon as the server hosting "
           "data is online. If you want more information about the running job ") +
        QStringLiteral("<a href=\"%1\">").arg(tr("https://kelno.example") +
                                              QStringLiteral("/en/Kelno/account/activity")) +
        tr("click here") + QStringLiteral("</a>.</p>"));
    auto* box = new QVBoxLayout;
    box->setContentsMargins(10, 10, 10, 10);
    box->addWidget(ptb_done, 0);
    box->addStretch(10);
    pp_done->add_layout(box);
    ptb_d_finish = bar_button(this, "ptb_d_finish", tr("Close"));
    // modified is cleared before leaving, so Next is already disabled when the restore page opens.
    ptb_d_finish->on_click(this, [this] {
        update_page(false);
        open_page(page_path::restore, nullptr, 1);
    });
    return true;
}

// Swaps the central widget and refills the button bar. The spacer goes in first, so the buttons
// follow it in the order of the list given. The bar is cleared on each call because the same
// button objects are passed again whenever their panel returns.
void RNewPage::show_panel(QWidget* panel, std::initializer_list<QWidget*> panel_buttons,
                          bool toolbar) {
    psb_selbox->set_central_widget(panel);
    psb_selbox->buttonbar_clear();
    psb_selbox->buttonbar_add_spacer();
    for (QWidget* b : panel_buttons) psb_selbox->buttonbar_add_widget(b, true);
    psb_selbox->buttonbar_show(true);
    psb_selbox->toolbar_enable(toolbar);
    // Built with the window, the page dims nothing until it is opened.
    if (built) set_window_mask(psb_selbox);
}

// Shows step 1 for the constructor and for init_page. It ends with modified false, so Next is
// disabled each time the panel is shown this way.
bool RNewPage::display_default_panel() {
    // Built with the window, the page leaves its title alone until it is opened.
    if (built) set_window_title(tr("Restore creation wizard 1/2"));
    if (!pvl_cpnts) build_rstlist_panel();
    show_panel(pvl_cpnts, {ptb_cancel, ptb_save}, true);
    set_focus(pvl_cpnts);
    return update_page(false);
}

// The order matters: create_new_panel makes the widgets that init_new_panel fills, and show_panel
// enables the tool bar that init_new_panel then disables. Initialising before showing would leave
// the tool bar usable in step 2.
bool RNewPage::display_new_panel() {
    set_window_title(tr("Restore creation wizard 2/2"));
    if (!pp_new) create_new_panel();
    show_panel(pp_new, {ptb_n_cancel, ptb_n_start}, true);
    init_new_panel();
    set_window_mask(psb_selbox);
    set_focus(pp_new);
    return true;
}

bool RNewPage::init_new_panel() {
    // Reported as RADIO_CS: the path field and Browse are disabled by the event table.
    prb_n_no->enable(true);
    // A new name with the current date is proposed each time step 2 is shown through
    // display_new_panel; it replaces whatever was typed there before.
    ple_n_name->set_text(tr("Restore ") +
                         yb_gDateTime::interface_date(QDateTime::currentDateTime()));
    update_actions();
    psb_selbox->toolbar_enable(false);
    return true;
}

bool RNewPage::display_done_panel() {
    if (!pp_done) create_done_panel();
    show_panel(pp_done, {ptb_d_finish}, false);
    return true;
}

// Records whether there is something to go on with, and refreshes the buttons at once so that Next
// follows modified.
bool RNewPage::update_page(bool flag) {
    modified = flag;
    update_actions();
    return true;
}

// Three independent states drive three widgets: locked disables the component list, modified
// enables Next, and a set rst_request keeps Start restore disabled so that a second request is not
// started meanwhile. The null checks are needed because the constructor gets here before the step
// 2 panel exists. Code that changes one of these states must call this method for the screen to
// follow.
void RNewPage::update_actions() {
    if (pvl_cpnts) pvl_cpnts->enable(!locked);
    if (ptb_save) ptb_save->enable(modified);
    if (ptb_n_start) ptb_n_start->enable(!rst_request);
}

bool RNewPage::first_init_page() {
    YB_LOG_AS("RNewPage::first_init_page", 8, "Entering");
    return true;
}

// Brings the page back to an empty step 1. By now built is true, so display_default_panel also
// sets the window's title and mask, which the constructor left alone.
bool RNewPage::init_page() {
    YB_LOG_AS("RNewPage::init_page", 8, "Entering");
    // A version reply asked for a component of the list emptied here is no longer waited for.
    nav_request = nullptr;
    update_page(false);
    load_server_info();
    display_default_panel();
    piz_info->reset();
    psb_info->select_service(SERVICE_BACKUP);
    return true;
}

// Nothing is asked of a server here: the component list is only emptied, so that an earlier
// selection does not carry over.
bool RNewPage::load_server_info() {
    return pvl_cpnts->clear();
}

bool RNewPage::remove_selected() {
    if (!pvl_cpnts->remove_selected_index()) {
        YB_BADEND_AS("RNewPage::remove_selected", 3);
        return false;
    }
    return true;
}

// Completes the rows of list in place, deletes those it refuses, and hands the rest to the view in
// one insertion at the end. A failure returns false before that insertion, so the view keeps its
// rows, but list may already have lost or changed some of its own. Dropped rows are not a failure:
// a list whose rows are all duplicates ends empty and answers true.
bool RNewPage::add_files(yb_list* list) {
    static const char* const kName = "RNewPage::add_files";
    if (!list) {
        YB_LOG_AS(kName, 3, "Bad End");
        return false;
    }
    // A file is in the list once (by its path and host): what is there already and a second
    // copy in the list itself are dropped.
    listed_paths_t listed;
    // The set starts with the path and host of each row in the view. Rows lacking either cannot be
    // compared and are left out.
    if (yb_gTreeModel* model = pvl_cpnts->get_model())
        for (int r = 0; r < model->rowCount(); ++r)
            if (yb_elem* row = model->elem_from_index(model->index(r, 0))) {
                const char* n = yb_list_getprop(row, "CPNTNAME");
                const char* h = yb_list_getprop(row, "HOSTID");
                if (n && h) listed.emplace(n, h);
            }
    // The successor is read before the body runs, because the body may delete e and its link with
    // it.
    for (yb_elem* e = list->phead, *next = nullptr; e; e = next) {
        next = e->pnext;
        // A row that already names its full path keeps it; otherwise the path is joined from
        // CPNT_DIR and CPNT_NAME and stored, since the duplicate check, the view and its sorting
        // all read CPNTNAME.
        if (!yb_list_getprop(e, "CPNTNAME")) {
            const char* dir = yb_list_getprop(e, "CPNT_DIR");
            const char* name = yb_list_getprop(e, "CPNT_NAME");
            if (!dir || !name) continue;
            char path[kPathMax];
            if (!yb_file_get_fullname(dir, name, path, sizeof path)) {
                YB_LOG_AS(kName, 3, "Bad End");
                return false;
            }
            todosdir(path);
            if (!yb_list_modprop(e, "CPNTNAME", path)) {
                YB_LOG_AS(kName, 3, "Bad End");
                return false;
            }
        }
        // A row without a host is taken to belong to this session's host. The default must be set
        // before the lookup below, as the same path on two hosts counts as two components.
        if (!yb_list_getprop(e, "HOSTID") &&
            !yb_list_modprop(e, "HOSTID", std::to_string(yb_gDorv::get_hostid()).c_str())) {
            YB_LOG_AS(kName, 3, "Bad End");
            return false;
        }
        // Both properties are present from here on, which std::string needs, since it cannot be
        // built from a null pointer.
        const std::string path = yb_list_getprop(e, "CPNTNAME");
        const std::string host = yb_list_getprop(e, "HOSTID");
        if (listed.count({path, host})) {
            YB_LOG_AS(kName, 5, "%s is in the list already", path.c_str());
            yb_list_delelem2(list, e);
            continue;
        }
        // A folder and what lies under it are never both restored: the second one is refused.
        const std::string other = nested_with(listed, path, host);
        if (!other.empty()) {
            YB_LOG_AS(kName, 5, "%s nests with %s in the list", path.c_str(), other.c_str());
            const QString p = QString::fromUtf8(path.c_str()), o = QString::fromUtf8(other.c_str());
            // Both paths go into a single arg call, which substitutes in one pass, so a path that
            // itself contains %1 or %2 is shown unchanged.
            message(other.size() < path.size()
                        ? tr("%1 is already restored with the folder %2").arg(p, o)
                        : tr("%1 is already in the list: remove it first to restore the folder %2")
                              .arg(o, p),
                    10);
            yb_list_delelem2(list, e);
            continue;
        }
        // Added at once, so that later rows of the same list are checked against this one as well
        // as against the view.
        listed.emplace(path, host);
        if (!yb_list_modprop(e, "GUI_ID", gui_id_next_text().c_str())) {
            YB_LOG_AS(kName, 3, "Bad End");
            return false;
        }
        // A root of the browser carries no modification time: the whole selection is refused.
        const char* modtime = yb_list_getprop(e, "MODTIME");
        // strtoll reports overflow only through errno, which is therefore cleared first. The test
        // below accepts a whole number and nothing after it: "1700000000" passes, "12x" stops at
        // the x, an empty text leaves end at its start, and a value too large sets errno. Without
        // MODTIME, end stays null and is not dereferenced.
        char* end = nullptr;
        errno = 0;
        const long long seconds = modtime ? strtoll(modtime, &end, 10) : 0;
        if (!modtime || end == modtime || *end || errno) {
            YB_LOG_AS(kName, 3, "Bad End");
            return false;
        }
        const QString when = yb_gDateTime::interface_date(qint64(seconds));
        if (!yb_list_modprop(e, "MODTIME_STR", when.toUtf8().constData())) {
            YB_LOG_AS(kName, 3, "Bad End");
            return false;
        }
    }
    // Reached only when no row has failed, so the view receives the complete remainder or nothing.
    // The insertion is skipped when every row was dropped.
    if (list->phead && !pvl_cpnts->insert_list(0, list, nullptr, nullptr)) {
        YB_LOG_AS(kName, 3, "Bad End");
        return false;
    }
    return true;
}

bool RNewPage::update_browser_info(yb_list* list) {
    return add_files(list);
}

// Needs the step 2 panel to exist, as both widgets are null before it. Only their enabled state
// changes; the choice itself is held by the radio buttons.
bool RNewPage::restore_use_defaultpath(bool use_default) {
    ple_n_path->enable(!use_default);
    ppb_n_browse->enable(!use_default);
    return true;
}

// The window is created, placed and shown once, then kept for later openings, so a position the
// user gave it is not reset here. The pseudo is passed on each time because this window's may have
// changed since.
bool RNewPage::open_browser() {
    if (!browser_window) {
        browser_window = new yb_gRestoreWBrowser(nullptr, QString::fromLatin1(page_window::restore_browser), false);
        move_rightdown_window(browser_window);
        browser_window->show();
    }
    browser_window->set_window_pseudo(window_pseudo());
    open_page(page_path::restore_browser, nullptr, 1);
    return true;
}

// Runs modally and answers false, with the folder field untouched, when the user cancels or
// selects nothing. The dialog object is kept between calls, but starts from the field's current
// text each time.
bool RNewPage::open_pathselection_dialog() {
    if (!path_dialog) path_dialog = new QFileDialog(nullptr, QString(), QString(), QString());
    path_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    path_dialog->setFileMode(QFileDialog::Directory);
    path_dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // With this option Qt's own dialog lets the user choose a folder but not create, rename or
    // delete one.
    path_dialog->setOption(QFileDialog::ReadOnly, true);
    path_dialog->setDirectory(ple_n_path->text());
    if (path_dialog->exec() != QDialog::Accepted || path_dialog->selectedFiles().isEmpty()) {
        YB_LOG_AS("RNewPage::open_pathselection_dialog", 5, "No folder chosen");
        return false;
    }
    ple_n_path->set_text(path_dialog->selectedFiles().first());
    return true;
}

// Ends the locked state and refreshes at once, since the component list stays disabled until
// update_actions runs again.
bool RNewPage::unlock_screen() {
    locked = false;
    update_actions();
    return true;
}
