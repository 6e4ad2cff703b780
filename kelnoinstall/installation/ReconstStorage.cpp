/*
 * Recreates the storage folders that the server lists for this host, then shows the closing page
 * of the reconstruction. Opening ReconstStorage posts a STORAGE_LIST request, and its reply is
 * shown in the view and worked through record by record: the folder is derived from the path and
 * ids, created and checked, and the record is saved locally as created. The host id file is
 * written last, after a pass in which no rebuild failed, and only then is Next enabled. The user
 * and host ids come from the yb_gDorv session state, so they must be set before the page opens.
 * ReconstDone sends no request and only displays its text until the program is closed.
 */
#include "ReconstStorage.h"

#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "ReplyRow.h"
#include "clientcommon.h"
#include "dv_common.h"
#include "main_request.h"
#include "page_reply.h"
#include "yb_file.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGroupBox.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_trans.h"

namespace {

// Storage state of a record whose folder exists.
constexpr short kStorageCreated = 2;

}  // namespace

// Builds the folder name from the server's path and the two ids. The C string is copied into a
// QString and freed here, so the caller has nothing to release; a refused path comes back as an
// empty string, which rebuild_storage tests for.
QString reconst_storage_folder(const char* path, unsigned groupid, unsigned storageid) {
    // A server's path may only name an absolute folder, never climb out of one.
    char* folder = dorv_storage_block_dir(path, groupid, storageid);
    if (!folder) return QString();
    QString out = QString::fromUtf8(folder);
    yb_free(folder);
    return out;
}

ReconstStorage::ReconstStorage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("ReconstStorage::ReconstStorage", 8, "Entering");
    pp_main = page_panel(this, 0);
    setButtons();
    YB_LOG_AS("ReconstStorage::ReconstStorage", 8, "Normal end");
}

ReconstStorage::~ReconstStorage() = default;

bool ReconstStorage::first_init_page() {
    YB_LOG_AS("ReconstStorage::first_init_page", 8, "Entering");
    if (!display_default_content()) return false;
    // Next stays disabled until on_storage_row reports a complete rebuild.
    update_page(false);
    return true;
}

bool ReconstStorage::display_default_content() {
    return create_default_content();
}

bool ReconstStorage::create_default_content() {
    static const char* const kName = "ReconstStorage::create_default_content";
    YB_LOG_AS(kName, 8, "Entering");
    if (!pp_main) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The intro label marks the contents as built, so a repeated PAGE_INIT adds nothing.
    if (ptb_intro) return true;
    // The column sits in a widget of its own because a maximum width can be set on a widget but
    // not on a bare layout. A panel 600 wide caps it at 580; at 100 or less no cap is set.
    auto* holder = new QWidget;
    // Capped by the panel's width once the panel has one (a panel never laid out has none).
    if (pp_main->width() > 100) holder->setMaximumWidth(pp_main->width() - 20);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(10, 10, 10, 10);
    ptb_intro = page_intro(
        this,
        tr("Kelno check storage nodes availability and it rebuilds those missing. In that later "
           "case, only the configuration is rebuilt, data itself can't be restored. However, "
           "thanks to copy features copy of the data should be on the group machine network. "
           "Remember that your local storage nodes host friends data and not yours therefore you "
           "can restore personal data after this rebuilding process is completed."));
    column->addWidget(ptb_intro);
    pgb_status = new yb_gGroupBox(this, QStringLiteral("pgb_status"), tr("Storage status"));
    auto* status = new QVBoxLayout(pgb_status);
    // Names and folders come from the server: plain text.
    ptb_status = new yb_gMultiLabel(this, QStringLiteral("ptb_status"), QString());
    // The format is set while the label is still empty, so no text is ever shown with markup
    // interpreted. The text set next remains on the page when the list turns out to be empty.
    ptb_status->setTextFormat(Qt::PlainText);
    ptb_status->set_text(tr("No existing storage found"));
    status->addWidget(ptb_status);
    column->addWidget(pgb_status);
    auto* grid = new QGridLayout;
    // The first list names the record properties to show and the second their headings, so the two
    // must keep the same order and length.
    pvl_storage = new yb_gViewList(this, QStringLiteral("pvl_storage"),
                                   {QStringLiteral("NAME"), QStringLiteral("PATH")},
                                   {tr("Storage"), tr("Path")}, 1);
    grid->addWidget(pvl_storage, 0, 0, 2, 2);
    grid->addWidget(new QLabel, 0, 3);
    ppb_storage = new yb_gPushButton(this, QStringLiteral("ppb_storage"), tr("Rebuild"));
    grid->addWidget(ppb_storage, 1, 3);
    // Row 1 takes the spare height. The view spans rows 0 and 1 and grows with it, while the
    // button stays beside it in row 1.
    grid->setRowStretch(1, 10);
    column->addLayout(grid);
    column->addWidget(new QLabel, 10);
    pp_main->add_widget(holder, 0, nullptr);
    return true;
}

// Runs at each opening, so coming back to the page disables Next again and asks the server for a
// fresh list.
bool ReconstStorage::init_page() {
    update_page(false);
    return load_storage_list();
}

// Moves the focus only when the work is done. Unlike the first page, Back is left as it is.
void ReconstStorage::update_page(bool done) {
    nextEnabled(done);
    if (done) setNextFocus();
}

bool ReconstStorage::change_title() {
    set_window_title(tr("Reconstructing storage nodes"));
    return true;
}

bool ReconstStorage::load_storage_list() {
    YB_LOG_AS("ReconstStorage::load_storage_list", 8, "Entering");
    // The values array points into args, so both must stay in scope until the request has been
    // posted. The entries of types match them one for one.
    uint32_t args[3] = {yb_gDorv::get_userid(), yb_gDorv::get_hostid(), 0};
    void* values[3] = {&args[0], &args[1], &args[2]};
    int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    ptra_storage = main_request_post(this, "STORAGE_LIST", 3, values, types);
    return true;
}

// Shows the list, rebuilds its storages and then writes the host id file. The order matters: any
// failure returns before the file is written. The list must not be null, which on_storage_row has
// already checked.
bool ReconstStorage::update_storage_list(yb_list* list) {
    static const char* const kName = "ReconstStorage::update_storage_list";
    yb_list_display_with_level(list, "STORAGE:", 0, 5);
    if (!pvl_storage->update(list, nullptr, nullptr)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // An empty list is not an error: the view and button are disabled, the rebuild loop has
    // nothing to do, and the host id file is still written.
    if (!list->phead) {
        pvl_storage->enable(false);
        ppb_storage->enable(false);
    }
    if (!rebuild_storage_list(list)) return false;
    // The id itself does not change; the session's own value is passed back with true to have it
    // written to the file, where the first page passed false.
    if (!yb_gDorv::set_hostid(yb_gDorv::get_hostid(), true)) {
        YB_LOG_AS(kName, 3, "Failed to write the host id file");
        return false;
    }
    return true;
}

bool ReconstStorage::rebuild_storage_list(yb_list* list) {
    static const char* const kName = "ReconstStorage::rebuild_storage_list";
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // Once set, this flag stays set for the rest of the loop. A failure does not end the loop, so
    // the storages after it are still attempted, but the method then returns false.
    bool failed = false;
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        const char* group = yb_list_getprop(e, "GROUPNAME");
        if (!group) {
            YB_LOG_AS(kName, 1, "Failed to rebuild storage");
            yb_list_displayelem_with_level(e, 0, 1);
            continue;
        }
        if (!rebuild_storage(e)) {
            failed = true;
            YB_LOG_AS(kName, 1, "Failed to rebuild storage");
            yb_list_displayelem_with_level(e, 0, 1);
            continue;
        }
        // A success is reported only while nothing has failed, so that it cannot replace a failure
        // text. If A succeeds, B's folder cannot be created and C succeeds, the label ends with
        // the message about B.
        if (!failed)
            ptb_status->set_text(tr("Storage node for the group '") + QString::fromUtf8(group) +
                                 tr("' has been rebuilt."));
    }
    return !failed;
}

// Checks the record, then creates the folder, then saves the record. The early returns leave
// STATUS as received and save nothing; most also put their reason in the status label, which the
// caller takes care not to overwrite.
bool ReconstStorage::rebuild_storage(yb_elem* elem) {
    static const char* const kName = "ReconstStorage::rebuild_storage";
    if (!elem) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_list_displayelem_with_level(elem, 0, 5);
    unsigned groupid = 0, storageid = 0;
    short status = 0;
    const char* gid = yb_list_getprop(elem, "GROUPID");
    const char* sid = yb_list_getprop(elem, "STORAGEID");
    const char* st = yb_list_getprop(elem, "STATUS");
    const char* name = yb_list_getprop(elem, "NAME");
    const char* group = yb_list_getprop(elem, "GROUPNAME");
    const char* path = yb_list_getprop(elem, "PATH");
    // The tests run from left to right, so the null checks protect the sscanf calls behind them.
    // STATUS must be numeric to be accepted, although its old value is replaced further down.
    if (!gid || !sid || !st || !name || !group || !path || sscanf(gid, "%u", &groupid) != 1 ||
        sscanf(sid, "%u", &storageid) != 1 || sscanf(st, "%hd", &status) != 1) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const QString node = QString::fromUtf8(name);
    const QString folder = reconst_storage_folder(path, groupid, storageid);
    if (folder.isEmpty()) {
        YB_LOG_AS(kName, 3, "Storage path '%s' is not accessible", path);
        ptb_status->set_text(tr("Storage node '") + node +
                             tr("' could not be rebuilt. Storage path ") + QString::fromUtf8(path) +
                             tr(" is not accessible"));
        return false;
    }
    // Keeps the UTF-8 bytes alive for the calls below: constData() points into this array and
    // would dangle if taken from a temporary and stored.
    const QByteArray full = folder.toUtf8();
    YB_LOG_AS(kName, 5, "Got fullpath '%s'", full.constData());
    // Mode 0700 gives access to the owner alone.
    if (!yb_create_path(full.constData(), 0700)) {
        YB_LOG_AS(kName, 3, "Failed to create directory '%s'", full.constData());
        ptb_status->set_text(tr("Storage node '") + node +
                             tr("' could not be rebuilt. Failed to create folder ") + folder);
        return false;
    }
    // The result is checked separately, so that the record is saved as created only if a directory
    // really stands at that path.
    if (!yb_file_is_dir(full.constData())) {
        YB_LOG_AS(kName, 3, "Storage path '%s' is not accessible", full.constData());
        ptb_status->set_text(tr("Storage node '") + node +
                             tr("' could not be rebuilt. Storage path ") + folder +
                             tr(" is not accessible"));
        return false;
    }
    // Eight bytes hold any 16-bit value: the longest, "-32768", needs seven with its terminator.
    // Here the text is "2".
    char created[8];
    snprintf(created, sizeof created, "%d", kStorageCreated);
    // Changes the element inside the reply list itself, and has to happen before the save so that
    // the stored record carries the new status.
    yb_list_modprop(elem, "STATUS", created);
    // If this save fails the folder stays on disk, but the storage counts as failed, which keeps
    // the host id file from being written.
    if (!client_save_storage_elem(elem, 1)) {
        YB_LOG_AS(kName, 3, "Failed to update storage.inf file");
        ptb_status->set_text(
            tr("Storage node '") + node +
            tr("' could is rebuilt. Failed to update storage configuration file."));
        return false;
    }
    return true;
}

// Finishes the page. Next is enabled only if the whole update succeeded, including the host id
// file; otherwise the page shows the failure message and Next stays off.
bool ReconstStorage::on_storage_row(QObject* arg) {
    static const char* const kName = "ReconstStorage::gui_event";
    yb_list* list = main_reply_list(this, arg, "STORAGE_LIST", kName);
    if (!list) return false;
    YB_LOG_AS(kName, 5, "Got storage list for hostid %u", yb_gDorv::get_hostid());
    if (!update_storage_list(list)) {
        message(tr("Failed to update rebuild storage nodes"));
        return false;
    }
    message(tr("Storage nodes rebuilt"));
    update_page(true);
    return true;
}

bool ReconstStorage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "ReconstStorage::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_REPLY: {
            // Takes ownership before the sender is checked, so a row from another request is freed
            // too. The list is read while this pointer still holds the row, since on_storage_row
            // returns before it is released.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            if (!from || from != ptra_storage) return false;
            return on_storage_row(arg);
        }
        case PAGE_INIT:
            return first_init_page();
        case PAGE_BEFORE_OPENED:
            return init_page();
        case PAGE_OPENED:
            return change_title();
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            return true;
        case PUSHBUTTON_CK:
            // The page offers no retry: Rebuild does nothing.
            return from == ppb_storage;
        default:
            return true;
    }
}

ReconstDone::ReconstDone(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    pp_main = page_panel(this, 0);
    setButtons();
}

ReconstDone::~ReconstDone() = default;

// Called on PAGE_INIT; ptb_crypt marks the text as already built, so a repeated call succeeds
// without adding a second column.
bool ReconstDone::display_default_content() {
    if (!pp_main) {
        YB_BADEND_AS("ReconstDone::display_default_content", 3);
        return false;
    }
    if (ptb_crypt) return true;
    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 10, 10, 10);
    ptb_crypt = new yb_gMultiLabel(this, QStringLiteral("ptb_crypt"),
                                   tr("Your machine is now declared and available to store your "
                                      "group members data."));
    column->addWidget(ptb_crypt);
    column->addWidget(new QLabel, 10);
    pp_main->add_layout(column);
    return true;
}

bool ReconstDone::gui_event(QObject*, int code, QObject* arg) {
    YB_LOG_AS("ReconstDone::gui_event", 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_REPLY:
            // This page posts no request of its own, but a row delivered to it still belongs to it
            // and would leak if it were not deleted.
            delete page_reply_row(arg);
            return true;
        case PAGE_INIT:
            return display_default_content();
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            // A reconstruction ends the program: no backup window follows.
            close_application();
            return true;
        default:
            return true;
    }
}
