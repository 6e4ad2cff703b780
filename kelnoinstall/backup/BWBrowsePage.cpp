// The "My backup" page: construction, the default panel with its overlay, the selection and
// the done panel.
#include "BWBrowsePage.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <string>

#include "gui_id.h"
#include "page_head.h"
#include "page_request.h"
#include "yb_file.h"
#include "yb_gAction.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWScan.h"
#include "yb_gBackupWViewer.h"
#include "yb_gDorv.h"
#include "yb_gTreeModel.h"
#include "yb_gImageViewer.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gListButton.h"
#include "yb_gMaskedFrame.h"
#include "yb_gMaskedPanel.h"
#include "yb_gPanel.h"
#include "yb_gProgressBar.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gTextBrowser.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gViewListFS.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "gui_states.h"

namespace {

using ListPtr = yb_list_ptr;

// The font comes in by value, so only the copy changes size and the widget keeps its own font
// until setFont is given the result.
QFont sized(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

// A caption of the panes: greyed, 8 points.
yb_gLabel* caption(QWidget* parent, const char* name, const QString& text) {
    auto* l = new yb_gLabel(parent, QString::fromLatin1(name), text);
    l->setEnabled(false);
    l->setFont(sized(l->font(), 8));
    return l;
}

// Starts empty and gets its text later. Plain text format is set so that a value holding
// characters such as < or & is shown literally and never read as markup.
yb_gLabel* value_label(QWidget* parent, const char* name) {
    auto* l = new yb_gLabel(parent, QString::fromLatin1(name), QString());
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The width is fixed so that the bars of a pane line up whatever their value; the text on the bar
// is switched on explicitly.
yb_gProgressBar* pane_bar(QWidget* parent, const char* name) {
    auto* bar = new yb_gProgressBar(parent, QString::fromLatin1(name), 0, 100);
    bar->setFixedWidth(100);
    bar->setMaximumHeight(15);
    bar->setTextVisible(true);
    return bar;
}

}  // namespace

// The order matters: page_head must fill the service bar, the information zone and the selection
// box before they are laid out and before display_default_panel uses them. Constructing also
// builds the default panel, which update_actions and init_page rely on without testing for null.
BWBrowsePage::BWBrowsePage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("BWBrowsePage::BWBrowsePage", 8, "Entering");
    // Sizes are in KB: 307200 / 1024 gives an upper bound of 300 MB, and the lower bound is 100
    // KB. first_init_page sets the same pair again, so a change here has to be made there too.
    criteria.max_size = 307200;
    criteria.min_size = 100;
    // The head writes through the addresses it is given, so psb_info, piz_info and the three tool
    // button members are valid only from here on. The selection box itself is the return value.
    psb_selbox = page_head(this, &psb_info, &piz_info, {tr("My backup"), tr("Restore my data"), 1},
                           {{&ptb_browse, "ptb_browse", ":images/toolbar/kelno_add.png",
                             tr("Add files or folders")},
                            {&ptb_scan, "ptb_scan", ":images/toolbar/kelno_scan.png", tr("Scan my disks")},
                            {&ptb_advanced, "ptb_advanced", ":images/toolbar/kelno_options.png",
                             tr("Change backup options")}});
    lay_out_head(psb_info, piz_info, psb_selbox);
    create_options_panel();
    display_default_panel();
    // From now on display_default_panel may also set the window title; during construction it
    // leaves the title alone.
    building_ = false;
    YB_LOG_AS("BWBrowsePage::BWBrowsePage", 8, "Normal end");
}

// The page deletes here what it holds by plain pointer. Each window pointer is cleared right after
// its delete, so code still run during the teardown finds null instead of a dead window.
BWBrowsePage::~BWBrowsePage() {
    release_focus();
    release_menus(pvl_cpnts, {&file_menu, &folder_menu, &other_menu});
    delete browser_window;
    browser_window = nullptr;
    delete scan_window;
    scan_window = nullptr;
    delete viewer_window;
    viewer_window = nullptr;
    // backup_info is owned by the page, so it is released here; the address is passed rather than
    // the pointer.
    release_lists({&backup_info});
}

// Builds the component list, its actions and menus, and the overlay with its three panes. It has
// no guard of its own: display_default_panel calls it only while pvl_cpnts is null, and a second
// call would create a second set of widgets and overwrite the members.
bool BWBrowsePage::create_default_panel() {
    ptb_save = new yb_gToolButton(this, QStringLiteral("ptb_save"), QString(), tr("Save"));
    ptb_cancel = new yb_gToolButton(this, QStringLiteral("ptb_cancel"), QString(), tr("Cancel"));
    // As children of the page, both buttons would appear with it at once; they stay hidden until
    // the selection box is given them.
    ptb_save->hide();
    ptb_cancel->hide();
    pvl_cpnts = new yb_gViewListFS(this, QStringLiteral("pvl_cpnts"), {QStringLiteral("CPNTNAME")},
                                   {QStringLiteral("File")}, 2);
    auto action = [this](const char* name, const QString& text, const QString& tip) {
        auto* a = new yb_gAction(this, QString::fromLatin1(name), text, QIcon());
        a->setStatusTip(tip);
        return a;
    };
    pac_select = action("pac_select", tr("Select all"), tr("Select all files"));
    pac_deselect = action("pac_deselect", tr("Deselect all"), tr("Deselect all files"));
    pac_remove = action("pac_remove", tr("Remove"), tr("Remove selected files"));
    pac_show = action("pac_show", tr("Show content"), tr("Show content"));
    // The file and folder menus hold the same two actions but stay separate objects. update_menu
    // picks one from the type of the current row and rewrites the text of the shared pac_show to
    // suit it; the third menu offers removal only, for types that cannot be shown.
    file_menu = new QMenu(this);
    file_menu->addAction(pac_show);
    file_menu->addAction(pac_remove);
    folder_menu = new QMenu(this);
    folder_menu->addAction(pac_show);
    folder_menu->addAction(pac_remove);
    other_menu = new QMenu(this);
    other_menu->addAction(pac_remove);
    pvl_cpnts->set_resize_mode({QHeaderView::Stretch});
    pvl_cpnts->menu_event = true;
    pvl_cpnts->set_default_message(
        tr("To back up your data in this group, add files or folders. To detect main folders "
           "which contain your multimedia files use the scanning tool."));

    auto* masked = new yb_gMaskedFrame(this, QStringLiteral("maskedFrame"), false);
    pvl_cpnts->set_maskedFrame(masked);
    // The last argument names the property that carries the text of a choice; the rows added below
    // fill it.
    plb_choice = new yb_gListButton(this, QStringLiteral("plb_choice"), nullptr,
                                    QStringLiteral("CPNT_NAME"));
    // ListPtr frees the list at the end of this block. If the list cannot be allocated, the button
    // simply stays without choices and the rest of the panel is still built.
    if (ListPtr choices{yb_list_newlist()}) {
        const std::pair<QString, const char*> rows[] = {
            {tr("General information"), "1"},
            {tr("Storage space in the group"), "2"},
            {tr("Backup journal"), "3"}};
        // One failed addition keeps ok false for good, so a partly filled list never reaches the
        // button. The rows follow the order in which the panes join info_stack: general, storage,
        // journal.
        bool ok = true;
        for (const auto& [text, choice] : rows) {
            yb_elem* e = yb_list_addelem(choices.get(), nullptr);
            ok = ok && e && yb_list_addprop(e, "CPNT_NAME", text.toUtf8().constData()) &&
                 yb_list_addprop(e, "CHOICE", choice);
        }
        if (ok) plb_choice->myupdate(choices.get(), nullptr);
    }
    auto* bar = new QFrame(this);
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(0, 0, 0, 0);
    bar_layout->addWidget(plb_choice, 0);
    bar_layout->addStretch(10);
    plb_choice->setStyleSheet(QStringLiteral(
        "yb_gListButton {color: white; margin-right: 10px; border : 0px solid white; "
        "background-color: transparent;} yb_gListButton::menu-indicator { subcontrol-position: "
        "bottom right ;subcontrol-origin: padding; right: -10px; bottom: 5px}; "));
    info_stack = new QStackedWidget(masked);
    masked->set_panel(info_stack);
    masked->set_toolbar(bar);
    general_pane = new yb_gMaskedPanel(info_stack, QStringLiteral("maskedPanel"));
    storage_pane = new yb_gMaskedPanel(info_stack, QStringLiteral("maskedPanel"));
    info_stack->addWidget(general_pane);
    info_stack->addWidget(storage_pane);

    // The general pane.
    auto* grid = new QGridLayout(general_pane);
    // Columns 0 and 1 hold captions and values, column 2 is a gap, and columns 3 to 5 hold the
    // caption, bar and figure of what is already backed up. Rows 2 and 3 use both halves.
    grid->setHorizontalSpacing(10);
    const auto right = Qt::AlignRight;
    grid->addWidget(caption(general_pane, "pl_g_volume", tr("Starting time:")), 0, 0, right);
    pl_mf_g_frequency = value_label(general_pane, "pl_mf_g_frequency");
    // A column span of -1 stretches the cell to the right edge of the grid, so a long schedule
    // text may run across the columns used by the volume and file rows.
    grid->addWidget(pl_mf_g_frequency, 0, 1, 1, -1);
    grid->addWidget(caption(general_pane, "pl_g_retention", tr("Retention:")), 1, 0, right);
    pl_mf_g_retention = value_label(general_pane, "pl_mf_g_retention");
    grid->addWidget(pl_mf_g_retention, 1, 1, 1, -1);
    grid->addWidget(caption(general_pane, "pl_g_volume", tr("Total volume:")), 2, 0, right);
    pl_mf_g_volume = value_label(general_pane, "pl_mf_g_volume");
    grid->addWidget(pl_mf_g_volume, 2, 1);
    grid->addWidget(caption(general_pane, "pl_g_volume_done", tr("Volume backed up:")), 2, 3,
                    right);
    ppr_g_volume = pane_bar(general_pane, "ppr_mf_g_volume");
    grid->addWidget(ppr_g_volume, 2, 4);
    pl_mf_g_volume_done = value_label(general_pane, "pl_mf_g_volume_done");
    grid->addWidget(pl_mf_g_volume_done, 2, 5);
    grid->addWidget(caption(general_pane, "pl_g_files", tr("Total files:")), 3, 0, right);
    pl_mf_g_files = value_label(general_pane, "pl_mf_g_files");
    grid->addWidget(pl_mf_g_files, 3, 1);
    grid->addWidget(caption(general_pane, "pl_g_files_done", tr("Files backed up:")), 3, 3,
                    right);
    ppr_mf_g_files = pane_bar(general_pane, "ppr_mf_g_files");
    grid->addWidget(ppr_mf_g_files, 3, 4);
    pl_mf_g_files_done = value_label(general_pane, "pl_mf_g_files_done");
    grid->addWidget(pl_mf_g_files_done, 3, 5);
    grid->addWidget(caption(general_pane, "pl_g_state", tr("Last backup:")), 4, 0, right);
    pl_mf_g_state = value_label(general_pane, "pl_mf_g_state");
    // The state text can be long; wrapping it keeps it from forcing the pane, and with it the
    // window, to grow wider.
    pl_mf_g_state->setWordWrap(true);
    grid->addWidget(pl_mf_g_state, 4, 1, 1, -1);
    status_timer = new QTimer(this);
    // Single shot means that one timeout sends one request and nothing more follows until the
    // timer is started again, so a slow answer cannot make requests pile up.
    status_timer->setSingleShot(true);
    status_timer->setInterval(2000);
    // Passing the page as context ends the connection with the page, so the lambda never runs on a
    // destroyed one.
    connect(status_timer, &QTimer::timeout, this, [this] { ask_status(); });
    grid->setColumnMinimumWidth(2, 20);

    // The storage pane.
    auto* sgrid = new QGridLayout(storage_pane);
    sgrid->setHorizontalSpacing(10);
    sgrid->addWidget(caption(storage_pane, "pl_s_volume_available",
                             tr("Remaining space I can use in this group:")),
                     0, 0, right);
    pl_mf_s_volume_available = value_label(storage_pane, "pl_mf_s_volume_available");
    sgrid->addWidget(pl_mf_s_volume_available, 0, 1, Qt::AlignLeft);
    sgrid->addWidget(
        caption(storage_pane, "pl_s_volume_used", tr("Space already used in this group:")), 1,
        0, right);
    ppr_s_volume = pane_bar(storage_pane, "ppr_mf_g_volume");
    sgrid->addWidget(ppr_s_volume, 1, 1);
    pl_mf_s_volume_used = value_label(storage_pane, "pl_mf_s_volume_used");
    sgrid->addWidget(pl_mf_s_volume_used, 1, 2, Qt::AlignLeft);
    // The unused third row and the last column take the spare room, which keeps the captions and
    // figures together at the top left.
    sgrid->setRowStretch(2, 10);
    sgrid->setColumnStretch(2, 10);

    // The journal.
    pvl_j_msg = new yb_gViewListFS(this, QStringLiteral("pvl_j_msg"), {QStringLiteral("CPNT_MSG")},
                                   {QStringLiteral("message")}, 2);
    pvl_j_msg->setMinimumHeight(30);
    // Adding the journal view moves it from the page into the stack, as its third entry: general
    // is index 0, storage 1 and the journal 2.
    info_stack->addWidget(pvl_j_msg);
    info_stack->setCurrentWidget(general_pane);
    return true;
}

// Returns the page to its component list from whatever panel was shown. The list and its two
// buttons are created on the first call, which must happen before their pointers are passed to
// show_panel.
bool BWBrowsePage::display_default_panel() {
    unset_window_mask();
    if (!building_) set_window_title(tr("Configure my backups"));
    if (!pvl_cpnts) create_default_panel();
    // The current modified and screen_locked states go along, so coming back from another panel
    // neither hides Save and Cancel while changes are pending nor lifts a lock.
    psb_selbox->show_panel(pvl_cpnts, {ptb_cancel, ptb_save}, modified, !screen_locked);
    pvl_cpnts->setFocus();
    return true;
}

// Starts each visit from an empty selection: changes not yet saved are dropped with the old list,
// and the content has to come again from the server.
bool BWBrowsePage::init_page() {
    // The old list is deleted before its replacement is made. Should the allocation fail,
    // backup_info is null, which add_files, remove_files and remove_selected answer with false and
    // listed_paths with an empty result.
    if (backup_info) yb_list_del(backup_info);
    backup_info = yb_list_newlist();
    // The flag is cleared before display_default_panel runs, because that call reads modified to
    // set up the button bar.
    update_page(false);
    action_id = 0;
    // The file types are asked for once, when the page is first opened (the window shows this
    // page, the first of its stack, for a moment when it opens on another page).
    if (!criteria.filetype_list && !tra_filetypes)
        tra_filetypes = post_request("FILETYPE_LIST_ALL", 0, nullptr, nullptr);
    load_server_info();
    init_options_panel();
    display_default_panel();
    piz_info->reset();
    psb_info->select_service(SERVICE_BACKUP);
    pvl_cpnts->setFocus();
    return true;
}

// Puts the options back to their starting values. Both server lists are freed and nulled, so the
// next init_page asks for the file types again unless such a request is still held in
// tra_filetypes.
void BWBrowsePage::first_init_page() {
    for (yb_list** list : {&criteria.filetype_list, &criteria.extension_list}) {
        if (*list) yb_list_del(*list);
        *list = nullptr;
    }
    // The toolbar stays off until it is enabled again, as unlock_screen does.
    psb_selbox->toolbar_enable(false);
    criteria.max_size = 307200;
    criteria.min_size = 100;
    load_autoscan_state();
}

yb_gTra* BWBrowsePage::post_request(const char* trans, int argc, void** values, int* types) {
    return page_group_request(this, "serv_transmaster", trans, 1, argc, values, types);
}

// Adds the components of list to the selection and to the view. The caller's list is altered on
// the way: nameless and already selected elements are deleted from it, so that what remains at the
// end is exactly what the view must gain. A list with nothing new is still a success.
bool BWBrowsePage::add_files(yb_list* list, bool mark_modified) {
    static const char* const kName = "BWBrowsePage::add_files";
    if (!list || !backup_info) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // HOSTID is stored as text, so the number is converted once and compared as a string.
    const std::string host = std::to_string(yb_gDorv::get_hostid());
    // Elements without a name are dropped before any row is made.
    for (yb_elem* e = list->phead; e;) {
        // The successor is read first, because the element may be deleted before the loop moves
        // on.
        yb_elem* next = e->pnext;
        const char* name = yb_list_getprop(e, "CPNTNAME");
        const char* dir = yb_list_getprop(e, "CPNT_DIR");
        const char* base = yb_list_getprop(e, "CPNT_NAME");
        // A full name is enough, and so are a directory and a base name together; one of those two
        // alone is not. After this pass the path building below can count on having both parts.
        if (!name && (!dir || !base)) {
            YB_LOG_AS(kName, 5, "Component without a name dropped");
            yb_list_delelem2(list, e);
        }
        e = next;
    }
    yb_elem* previous = nullptr;
    for (yb_elem* e = list->phead; e;) {
        yb_elem* next = e->pnext;
        std::string name;
        if (const char* n = yb_list_getprop(e, "CPNTNAME")) {
            name = n;
        } else {
            char full[2048];
            if (!yb_file_get_fullname(yb_list_getprop(e, "CPNT_DIR"),
                                      yb_list_getprop(e, "CPNT_NAME"), full, sizeof full)) {
                YB_BADEND_AS(kName, 3);
                return false;
            }
            // remove_files applies the same conversion to names built from the two parts. Both
            // must stay alike, or a component added here would not be found there by its name.
            todosdir(full);
            if (!yb_list_modprop(e, "CPNTNAME", full)) {
                YB_BADEND_AS(kName, 3);
                return false;
            }
            name = full;
        }
        // Every element of this host with that name counts, not only the first; a folder of
        // the list holds what lies under it, which is never listed twice.
        bool selected = false;
        std::string holder;
        // Copies made earlier in this call are already in backup_info, so a name that occurs twice
        // in the incoming list is caught here too.
        for (yb_elem* s = backup_info->phead; s && !selected; s = s->pnext) {
            const char* sn = yb_list_getprop(s, "CPNTNAME");
            const char* sh = yb_list_getprop(s, "HOSTID");
            // Elements marked REMOVE are passed over: a component taken out but not yet saved can
            // therefore be added again, as a new element.
            if (!sn || !sh || host != sh || yb_list_getprop(s, "REMOVE")) continue;
            // The closing slash keeps the prefix test on whole folder names: for /data the prefix
            // is /data/, which covers /data/a.txt but not /database/a.txt. A name that already
            // ends in a slash, such as /, is used as it is.
            const std::string folder = std::string(sn) + (std::string(sn).ends_with('/') ? "" : "/");
            selected = name == sn;
            if (!selected && name.starts_with(folder)) {
                selected = true;
                holder = sn;
            }
        }
        if (selected) {
            YB_LOG_AS(kName, 5, "Component %s already selected", name.c_str());
            // Only a component covered by a folder gets a message; an exact duplicate is just
            // logged. The two-argument arg fills both places in one pass, so a path that itself
            // contains %2 is not altered.
            if (!holder.empty())
                message(tr("%1 is already backed up with the folder %2")
                            .arg(QString::fromUtf8(name.c_str()), QString::fromUtf8(holder.c_str())),
                        10);
            yb_list_delelem2(list, e);
            e = next;
            continue;
        }
        // An element that already names its host keeps it; only one without HOSTID is taken as
        // belonging to this machine.
        if (!yb_list_getprop(e, "HOSTID") && !yb_list_modprop(e, "HOSTID", host.c_str())) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // The identifier is set before the element is copied, so the row in the view and the copy
        // in backup_info share it. remove_files and remove_selected depend on this to get from one
        // to the other.
        if (!yb_list_modprop(e, "GUI_ID", gui_id_next_text().c_str())) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        yb_elem* copy = yb_list_addelem2(backup_info, previous);
        if (!copy || !yb_list_copy_elem2elem(copy, e)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        previous = copy;
        e = next;
    }
    // When every element was dropped, neither the modified flag nor the view is touched. With
    // mark_modified false the rows are added without making the page count as changed.
    if (list->phead) {
        if (mark_modified && !modified) update_page(true);
        pvl_cpnts->insert_list(0, list, nullptr, nullptr);
    }
    return true;
}

// Applies the same conditions as the duplicate test of add_files: this host, a name present and no
// REMOVE mark. Without a list the result is empty.
QStringList BWBrowsePage::listed_paths() const {
    QStringList out;
    if (!backup_info) return out;
    const std::string host = std::to_string(yb_gDorv::get_hostid());
    for (yb_elem* e = backup_info->phead; e; e = e->pnext) {
        const char* name = yb_list_getprop(e, "CPNTNAME");
        const char* h = yb_list_getprop(e, "HOSTID");
        if (name && h && host == h && !yb_list_getprop(e, "REMOVE"))
            out << QString::fromUtf8(name);
    }
    return out;
}

// One name that cannot be built or found does not stop the work: the other components are still
// removed and the result is false at the end.
bool BWBrowsePage::remove_files(yb_list* list) {
    static const char* const kName = "BWBrowsePage::remove_files";
    if (!list || !backup_info) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const std::string host = std::to_string(yb_gDorv::get_hostid());
    bool all = true;
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        std::string name;
        if (const char* n = yb_list_getprop(e, "CPNTNAME")) {
            name = n;
        } else {
            char full[2048];
            if (!yb_file_get_fullname(yb_list_getprop(e, "CPNT_DIR"), yb_list_getprop(e, "CPNT_NAME"),
                                      full, sizeof full)) {
                all = false;
                continue;
            }
            todosdir(full);
            name = full;
        }
        bool found = false;
        // The walk goes on after a match, so every element of this host with that name is removed,
        // not just the first.
        for (yb_elem* s = backup_info->phead; s;) {
            yb_elem* next = s->pnext;
            const char* sn = yb_list_getprop(s, "CPNTNAME");
            const char* sh = yb_list_getprop(s, "HOSTID");
            if (!sn || !sh || name != sn || host != sh || yb_list_getprop(s, "REMOVE")) {
                s = next;
                continue;
            }
            found = true;
            // The page becomes modified only once a match exists; names that are not listed leave
            // Save and Cancel as they were.
            if (!modified) update_page(true);
            // The row is taken out of the view first, while the element and its GUI_ID still
            // exist, since the step after it may delete the element.
            if (const char* id = yb_list_getprop(s, "GUI_ID")) {
                yb_gTreeModel* model = pvl_cpnts->get_model();
                const QModelIndex row =
                    model ? model->index_from_elem_property(QModelIndex(), "GUI_ID", id) : QModelIndex();
                if (row.isValid()) pvl_cpnts->remove_index(row);
            }
            // A component the server knows goes with the next save; a new one at once.
            if (!yb_list_getprop(s, "CPNTPACKID"))
                yb_list_delelem(backup_info, s);
            else
                yb_list_modprop(s, "REMOVE", "1");
            s = next;
        }
        if (!found) {
            YB_LOG_AS(kName, 5, "Component %s is not in the list", name.c_str());
            all = false;
        }
    }
    return all;
}

// Works from the rows selected in the view and treats an empty selection as a failure. Unlike
// remove_files it leaves the modified flag alone, so Save appears only if update_page(true) is
// called as well.
bool BWBrowsePage::remove_selected() {
    static const char* const kName = "BWBrowsePage::remove_selected";
    ListPtr selected{pvl_cpnts->get_selected_list()};
    if (!selected || !selected->phead || !backup_info) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    for (yb_elem* e = selected->phead; e; e = e->pnext) {
        const char* id = yb_list_getprop(e, "GUI_ID");
        yb_elem* found = id ? yb_list_finditem(backup_info, nullptr, "GUI_ID", id) : nullptr;
        if (!found) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // Without CPNTPACKID the element is deleted outright. Otherwise it stays in backup_info,
        // marked REMOVE, so that the next save can still report its removal.
        if (!yb_list_getprop(found, "CPNTPACKID")) {
            yb_list_delelem(backup_info, found);
        } else if (!yb_list_modprop(found, "REMOVE", "1")) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
    }
    // The rows leave the view last, once each selected element has been found in backup_info and
    // handled.
    if (!pvl_cpnts->remove_selected_index()) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    return true;
}

bool BWBrowsePage::select_all() {
    pvl_cpnts->set_selection_all();
    return true;
}

bool BWBrowsePage::deselect_all() {
    pvl_cpnts->set_selection_clear();
    return true;
}

void BWBrowsePage::update_page(bool on) {
    YB_LOG_AS("BWBrowsePage::update_page", 5, "Entering (modified=%d)", int(on));
    modified = on;
    update_actions();
}

void BWBrowsePage::update_actions() {
    // While the first scan runs the list and the ways to change it wait; Save and Cancel show
    // while the list holds changes not saved.
    const bool free = !screen_locked;
    ptb_browse->setEnabled(free);
    ptb_advanced->setEnabled(free);
    pvl_cpnts->enable(free);
    cancelEnabled(free);
    ptb_save->setEnabled(modified);
    psb_selbox->buttonbar_show(modified);
}

// Prepares the context menu for the current row. Without a current row it fails; a row without
// CPNT_TYPE counts as success and keeps whichever menu was set before.
bool BWBrowsePage::update_menu() {
    yb_elem* current = pvl_cpnts->get_current_elem();
    if (!current) {
        YB_BADEND_AS("BWBrowsePage::update_menu", 3);
        return false;
    }
    const char* type = yb_list_getprop(current, "CPNT_TYPE");
    if (!type) return true;
    if (!strcmp(type, "D") || !strcmp(type, "PLUGIN_PICASA")) {
        // pac_show sits in both the folder and the file menu, so its text has to be set again each
        // time one of them is chosen.
        pac_show->setText(tr("View content"));
        pac_show->setStatusTip(tr("View content"));
        pvl_cpnts->set_menu(folder_menu);
    } else if (!strcmp(type, "F")) {
        pac_show->setText(tr("View file"));
        pac_show->setStatusTip(tr("View file"));
        pvl_cpnts->set_menu(file_menu);
    } else {
        pvl_cpnts->set_menu(other_menu);
    }
    return true;
}

bool BWBrowsePage::lock_screen() {
    screen_locked = true;
    update_actions();
    return true;
}

// Besides undoing lock_screen this enables the toolbar, which lock_screen does not switch off but
// first_init_page does.
bool BWBrowsePage::unlock_screen() {
    screen_locked = false;
    update_actions();
    psb_selbox->toolbar_enable(true);
    return true;
}

// Has no guard against a second call; display_done_panel calls it only while done_panel is null.
bool BWBrowsePage::create_done_panel() {
    ptb_d_finish = new yb_gToolButton(this, QStringLiteral("ptb_d_finish"), QString(),
                                      tr("Next >"));
    ptb_d_finish->hide();
    ptb_done = new yb_gTextBrowser(this, QStringLiteral("ptb_done"), 5, true);
    route_links(ptb_done);
    // The sentences are translated in pieces and the link tags are added between them, so a
    // translation cannot damage an address.
    ptb_done->setHtml(
        tr("Your backup is now configured and it will be launched periodically to save changes "
           "applied to selected folders or files. If you want more information ") +
        QStringLiteral("<a href=\"https://kelno.example/\">") + tr("here") +
        QStringLiteral("</a><br>") + tr("You can configure your ") +
        QStringLiteral("<a href=\"https://kelno.example/en/Kelno/account/host\">") +
        tr("backup policy") + QStringLiteral("</a>"));
    done_panel = new yb_gPanel(this, QStringLiteral("pp_done"), true);
    done_panel->hide();
    done_panel->add_widget(ptb_done, 0, nullptr);
    done_panel->add_widget(new yb_gLabel(done_panel, QString(), QString()), 10, nullptr);
    return true;
}

bool BWBrowsePage::display_done_panel() {
    if (!done_panel) create_done_panel();
    psb_selbox->show_panel(done_panel, {ptb_d_finish});
    return true;
}

// Creates the viewer hidden, so it does not appear over the page before it is asked for.
bool BWBrowsePage::create_viewer_panel() {
    viewer_panel = new yb_gImageViewer(this, QStringLiteral("piv_viewer2"), 0);
    viewer_panel->hide();
    return true;
}
