// The album page: construction, destruction, the mode and list setters, the change setters,
// the page's initialisation and the context menu choice of the components list.
#include "SMPage.h"

#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QVBoxLayout>

#include "SMPage_trace.h"
#include "yb_gAction.h"
#include "yb_gCheckBox.h"
#include "yb_gDrawnFrame.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gPushButton.h"
#include "yb_gSMSThread.h"
#include "yb_gSMUPThread.h"
#include "yb_gSMUThread.h"
#include "yb_gSelBox.h"
#include "yb_gTextEdit.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gViewListFS.h"
#include "yb_mem.h"

// Builds the information frame and the selection box, then lets create_default_panel make the
// components list that fills that box. This needs neither an album nor a mode: set_current_elem,
// the mode setters and init_page supply those before each opening, so one page object serves one
// album after another.
SMPage::SMPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    SMPAGE_TRACE("SMPage");
    ppc_info = new yb_gDrawnFrame(this, QStringLiteral("ppc_info"));
    ptb_new = new yb_gToolButton(this, QStringLiteral("ptb_new"),
                                 QStringLiteral(":images/toolbar/kelno_add.png"),
                                 tr("Add files or folders"));
    ptb_righs = new yb_gToolButton(this, QStringLiteral("ptb_righs"),
                                   QStringLiteral(":images/toolbar/kelno_rights.png"),
                                   tr("Modify rights access"));
    ptb_notify = new yb_gToolButton(this, QStringLiteral("ptb_notify"),
                                    QStringLiteral(":images/toolbar/kelno_notify.png"),
                                    tr("Tell your friends"));
    ptb_synchronize = new yb_gToolButton(this, QStringLiteral("ptb_synchronize"),
                                         QStringLiteral(":images/toolbar/kelno_update.png"),
                                         tr("Update your album"));
    pl_name = new yb_gLabel(ppc_info, QStringLiteral("pl_name"), tr("Album :"));
    pl_active = new yb_gLabel(ppc_info, QStringLiteral("pl_active"), QString());
    // pl_active shares its grid cell with pcb_active, as pl_autosync does with pcb_autosync, so
    // one of each pair has to be hidden or they would be drawn over each other. The page starts
    // with the check boxes showing.
    pl_active->hide();
    pl_autosync = new yb_gLabel(ppc_info, QStringLiteral("pl_autosync"), QString());
    pl_autosync->hide();
    pl_photo = new yb_gLabel(ppc_info, QStringLiteral("pl_photo"), QString());
    pl_photo->setMaximumWidth(100);
    ple_name = new yb_gLineEdit(ppc_info, QStringLiteral("ple_name"), 1);
    ple_comment = new yb_gTextEdit(ppc_info, QStringLiteral("ple_comment"), tr("Add comment"));
    pcb_active = new yb_gCheckBox(ppc_info, QStringLiteral("pcb_active"), tr("Activate this album"));
    pcb_autosync = new yb_gCheckBox(ppc_info, QStringLiteral("pcb_autosync"), tr("Automatic update"));
    pcb_group = new yb_gCheckBox(ppc_info, QStringLiteral("pcb_group"), tr("Collaborative album"));

    auto* grid = new QGridLayout(ppc_info);
    grid->setSpacing(1);
    grid->setHorizontalSpacing(5);
    // The caption spans the whole of row 0, while the name field lies over columns 1 and 2 and the
    // photo takes column 3 from the top row down to the last.
    grid->addWidget(pl_name, 0, 0, 1, -1);
    grid->addWidget(ple_name, 0, 1, 1, 2);
    grid->addWidget(pl_active, 1, 0, 1, 2);
    grid->addWidget(pcb_active, 1, 0, 1, 2);
    grid->addWidget(pl_autosync, 2, 0, 1, 2);
    grid->addWidget(pcb_autosync, 2, 0, 1, 2);
    grid->addWidget(pcb_group, 3, 0, 1, 2);
    grid->addWidget(ple_comment, 1, 2, -1, 1);
    grid->addWidget(pl_photo, 0, 3, -1, 1);
    // Spare height goes to the last row and spare width to column 2, which holds the comment, so
    // the check boxes stay packed at the top left when the window grows.
    grid->setRowStretch(3, 10);
    grid->setColumnStretch(2, 10);

    auto* info = new QVBoxLayout;
    info->setContentsMargins(0, 2, 0, 0);
    info->addWidget(ppc_info);

    psb_selbox = new yb_gSelBox(this, QStringLiteral("psb_selbox"));
    psb_selbox->toolbar_add_widget(ptb_new);
    psb_selbox->toolbar_add_widget(ptb_righs);
    psb_selbox->toolbar_add_widget(ptb_synchronize);
    psb_selbox->toolbar_add_widget(ptb_notify);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    layout->addLayout(info, 0);
    layout->addWidget(psb_selbox, 10);

    setButtons();
    if (closeButton) closeButton->setText(tr("Save"));
    // The panels come with the page's opening (init_page): built hidden, the window's title
    // and dimming are left to the page that is shown.
    create_default_panel();
    // Has to follow create_default_panel, because pvl_cpnts is null until the panels are built.
    psb_selbox->set_central_widget(pvl_cpnts);
    // The button bar stays hidden until update_default_panel2 finds new sources that call for the
    // "Next >" step.
    psb_selbox->buttonbar_show(false);
}

// Tears down in dependency order: the menus while the list they belong to still exists, then the
// selection box, then the workers, and the record lists last.
SMPage::~SMPage() {
    SMPAGE_TRACE("~SMPage");
    // Comes before the deletion of psb_selbox, because the call is handed pvl_cpnts, the central
    // widget of that box.
    release_menus(pvl_cpnts, {&file_menu, &folder_menu, &other_menu});
    delete psb_selbox;
    psb_selbox = nullptr;
    // A worker waits for its run to end when deleted.
    delete scan_thread;
    scan_thread = nullptr;
    delete upload_thread;
    upload_thread = nullptr;
    delete miniature_thread;
    miniature_thread = nullptr;
    // The lists are freed after the three workers, so no run is still under way when the page's
    // records go.
    release_lists({&group_users_lst, &rights_lst, &new_album_list, &cpntpack_lst, &sfentry_lst,
                   &filetype_lst, &extension_lst});
    delete_windows();
    release_lists({}, {&current_elem});
    if (album_photo) yb_free(album_photo);
    album_photo = nullptr;
}

// ---- Set up by the "My albums" page --------------------------------------------------------

bool SMPage::set_current_elem(yb_elem* album) {
    // Clears the three modes, so a mode setter must be called after this method; called before,
    // its choice would be lost and init_page would show the default panel. return_default_ is left
    // as it was.
    SMPAGE_TRACE("set_current_elem");
    synchronize_mode_ = import_mode_ = notify_mode_ = false;
    // The "My albums" page reloads and frees its rows while this page still works on the
    // album: the page keeps its own copy.
    yb_elem* copy = nullptr;
    // A null album leaves copy null and still counts as success: the page then works on a new
    // album.
    if (album) {
        copy = yb_list_newelem();
        // A copy that fails part way is freed and dropped, so the page ends up with no current
        // album rather than a half-filled record.
        if (copy && !yb_list_copy_elem2elem(copy, album)) {
            yb_list_free_elem(copy);
            copy = nullptr;
        }
    }
    // The old record is freed only once the new copy exists, so the caller may even pass the
    // page's own record, as returned by current_album().
    if (current_elem) yb_list_free_elem(current_elem);
    current_elem = copy;
    if (album && !copy) SMPAGE_FAIL("set_current_elem");
    return true;
}

// Sets one mode and clears the other two, as its two sister setters do, so init_page finds at most
// one flag set. Here and in notify mode the return-to-default flag is cleared as well.
void SMPage::set_synchronize_mode() {
    SMPAGE_TRACE("set_synchronize_mode");
    return_default_ = false;
    synchronize_mode_ = true;
    import_mode_ = notify_mode_ = false;
}

void SMPage::set_import_mode() {
    SMPAGE_TRACE("set_import_mode");
    import_mode_ = true;
    synchronize_mode_ = notify_mode_ = false;
}

void SMPage::set_notify_mode() {
    SMPAGE_TRACE("set_notify_mode");
    return_default_ = false;
    notify_mode_ = true;
    synchronize_mode_ = import_mode_ = false;
}

namespace {

void keep_copy(yb_list** held, yb_list* list) {
    if (!list) return;
    // The held list is released before the new copy is made, so list must be a different list from
    // *held.
    if (*held) yb_list_del(*held);
    *held = yb_list_copylist(list);
}

}  // namespace

void SMPage::set_filetype_list(yb_list* list) {
    SMPAGE_TRACE("set_filetype_list");
    keep_copy(&filetype_lst, list);
}

void SMPage::set_extension_list(yb_list* list) {
    SMPAGE_TRACE("set_extension_list");
    keep_copy(&extension_lst, list);
}

// ---- Change setters --------------------------------------------------------------------------

bool SMPage::update_default_panel(bool on) {
    SMPAGE_TRACE("update_default_panel");
    default_modified_ = on;
    // Switching the change flag off also forgets the added sources. Switching it on leaves
    // sources_added_ alone, so a caller that has added packs sets that flag before it reports the
    // change.
    if (!on) sources_added_ = false;
    closeEnabled(on);
    backEnabled(true);
    return true;
}

bool SMPage::update_default_panel2(bool on) {
    SMPAGE_TRACE("update_default_panel2");
    // Runs first because it may clear sources_added_, which the test below reads, and because it
    // sets the close and back buttons that the first branch then overrides. With on true, packs
    // added and automatic update unchecked, the bar appears and both page buttons go off; with
    // automatic update checked, "Save" stays enabled.
    update_default_panel(on);
    if (on && !pcb_autosync->isChecked() && sources_added_) {
        // The new packs must be scanned and sent: the user goes on with "Next >".
        psb_selbox->buttonbar_show(true);
        closeEnabled(false);
        backEnabled(false);
        if (ptb_df_save) ptb_df_save->set_text(tr("Next >"));
    } else {
        psb_selbox->buttonbar_show(false);
        closeEnabled(on);
        backEnabled(true);
    }
    return true;
}

namespace {

// The panel buttons start as null pointers, so this check lets the change setters run before the
// panel that owns a button has been built.
void enable_button(QWidget* button, bool on) {
    if (button) button->setEnabled(on);
}

}  // namespace

bool SMPage::update_cname_panel(bool on) {
    SMPAGE_TRACE("update_cname_panel");
    cname_modified_ = on;
    enable_button(ptb_cn_save, on);
    return true;
}

bool SMPage::update_ccpnt_panel(bool on) {
    SMPAGE_TRACE("update_ccpnt_panel");
    ccpnt_modified_ = on;
    enable_button(ptb_cc_save, on);
    return true;
}

bool SMPage::update_cscan_panel(bool on) {
    SMPAGE_TRACE("update_cscan_panel");
    // on means that the album is up to date. Save and synchronise are enabled in opposition, so
    // exactly one of them can be used, while cancel stays available in both states.
    uptodate_ = on;
    enable_button(ptb_cs_cancel, true);
    enable_button(ptb_cs_save, on);
    enable_button(ptb_cs_synchronize, !on);
    return true;
}

bool SMPage::update_cdone_panel(bool) {
    SMPAGE_TRACE("update_cdone_panel");
    return true;
}

bool SMPage::update_crights_panel(bool on) {
    SMPAGE_TRACE("update_crights_panel");
    crights_modified_ = on;
    enable_button(ptb_cr_save, on);
    return true;
}

bool SMPage::update_import_panel(bool on) {
    SMPAGE_TRACE("update_import_panel");
    import_ready_ = on;
    enable_button(ptb_ci_import, on);
    return true;
}

// ---- Page life ---------------------------------------------------------------------------------

bool SMPage::first_init_page() {
    SMPAGE_TRACE("first_init_page");
    return true;
}

bool SMPage::init_page() {
    SMPAGE_TRACE("init_page");
    // Drops the picture path kept from the previous opening, so that it is not carried over to the
    // album opened now.
    if (album_photo) yb_free(album_photo);
    album_photo = nullptr;
    update_general_info();
    load_users_list();
    load_cpntpack_list();
    if (synchronize_mode_) {
        // Gives the scan panel a fresh list: an existing one is reset, a missing one is created,
        // and failure of either ends the opening. Otherwise packs left from the previous album
        // could be scanned before those of this album arrive.
        if (cpntpack_lst ? !yb_list_raz(cpntpack_lst) : !(cpntpack_lst = yb_list_newlist()))
            SMPAGE_FAIL("init_page");
        display_cscan_panel();
    } else if (import_mode_) {
        display_import_panel();
    } else if (notify_mode_) {
        display_notify_panel();
    } else {
        display_default_panel();
    }
    return true;
}

bool SMPage::update_menu() {
    SMPAGE_TRACE("update_menu");
    yb_elem* row = pvl_cpnts ? pvl_cpnts->get_current_elem() : nullptr;
    if (!row) SMPAGE_FAIL("update_menu");
    const char* type = yb_list_getprop(row, "CPNT_TYPE");
    // A row without a CPNT_TYPE is not an error: the list keeps the menu it had.
    if (!type) return true;
    QMenu* context_menu = other_menu;
    // Folders ("D") and Picasa albums get the folder menu and files ("F") the file menu. Other
    // types keep other_menu and leave the text of pac_show as it was. The text is rewritten for
    // each row because the one action serves both kinds: a folder chosen after a file turns "View
    // file" back into "View content".
    if (!strcmp(type, "D") || !strcmp(type, "PLUGIN_PICASA")) {
        pac_show->setText(tr("View content"));
        pac_show->setStatusTip(tr("View content"));
        context_menu = folder_menu;
    } else if (!strcmp(type, "F")) {
        pac_show->setText(tr("View file"));
        pac_show->setStatusTip(tr("View file"));
        context_menu = file_menu;
    }
    pvl_cpnts->set_menu(context_menu);
    return true;
}

bool SMPage::is_idle() const {
    // A worker counts as busy for as long as its pointer is set, even if its run has ended, so the
    // page becomes idle only after the worker has been deleted and its pointer cleared.
    return awaiting_.isEmpty() && !scan_thread && !upload_thread && !miniature_thread;
}

bool SMPage::back_to_albums() {
    SMPAGE_TRACE("back_to_albums");
    // The wizard's dimming goes with it.
    unset_window_mask();
    open_page(kAlbumsPath, nullptr, 1);
    return true;
}

// Takes over the request: one that cannot be queued is deleted here and *slot keeps its earlier
// value, so the caller must not use the pointer after a false return.
bool SMPage::post_request(yb_gTra* request, yb_gTra** slot) {
    SMPAGE_TRACE("post_request");
    if (!request) SMPAGE_FAIL("post_request");
    if (!post(2, this, this, 0, request)) {
        delete request;
        SMPAGE_FAIL("post_request");
    }
    *slot = request;
    // *slot remembers just the latest request of its kind, whereas awaiting_ also keeps earlier
    // ones that are still unanswered, which is what is_idle relies on.
    awaiting_.append(request);
    return true;
}
