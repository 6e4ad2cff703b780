// The "My backup" page's event handler: its widgets, the selection windows' results, the
// replies of its requests, the information zone and the service bar.
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <string>

#include "BWBrowsePage.h"
#include "page_reply.h"
#include "yb_gLifeStep.h"
#include "yb_gAction.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWScan.h"
#include "yb_gBackupWViewer.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gImageViewer.h"
#include "yb_gInfoZone.h"
#include "yb_gLineEdit.h"
#include "yb_gListButton.h"
#include "yb_gPanel.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewListFS.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "page_paths.h"
#include "gui_states.h"

// Turns what the user, the requests and the selection windows report into changes of the page.
// Events enter through gui_event, which lets yb_gLife_own_steps answer first, then dispatches on
// the event code and mostly on the widget that sent it. A request's answer goes on to on_reply,
// which recognises it by comparing its sender with the tra_ members, so a request whose member has
// been overwritten or cleared is ignored. A list of chosen or scanned components goes to
// on_result, which frees it after use. Unsaved changes, told by the modified flag, make leave_to
// ask before another page opens.
bool BWBrowsePage::on_result(yb_list* list) {
    pvl_cpnts->unset_loading();
    update_browser_info(list);
    yb_list_del(list);
    if (scan_window && !scan_window->isVisible()) {
        message(tr("Scanning process complete !"), 5);
        unlock_screen();
    }
    return true;
}

// Handles the answer of one request: finds which one it is, checks the shape of the row, then
// hands its list or text to the matching update method. Returns false for an unknown sender, a
// missing row or a badly formed one. A refusal by the server counts as handled and returns true
// once its text is shown.
bool BWBrowsePage::on_reply(QObject* from, yb_gVector* row) {
    static const char* const kName = "BWBrowsePage::on_reply";
    enum class Reply {
        ServerInfo,
        FileTypes,
        BackupInfo,
        BackupOptions,
        Extensions,
        Storage,
        Journal,
        Status
    };
    // What a valid answer looks like for one request: the sender, the word and the value type that
    // page_reply_check is given, and the branch to run. A new kind of request needs a row in the
    // table below, a Reply value and a case in the switch.
    struct Slot {
        yb_gTra* tra;
        const char* word;
        int success_type;
        Reply reply;
    };
    // The table is built at each call because it copies the current tra_ pointers. Two rows may
    // share a word, as the two BKP_FULL_MODIFY ones do: the sender alone tells them apart.
    const Slot slots[] = {
        {tra_server_info, "BKP_GET_INFO", YB_LIST, Reply::ServerInfo},
        {tra_filetypes, "FILETYPE_LIST_ALL", YB_LIST, Reply::FileTypes},
        {tra_backup_info, "BKP_FULL_MODIFY", YB_UINT4, Reply::BackupInfo},
        {tra_backup_options, "BKP_FULL_MODIFY", YB_UINT4, Reply::BackupOptions},
        {tra_extensions, "EXTTYPE", YB_LIST, Reply::Extensions},
        {tra_storage_group, "STORAGE_GROUP_GETINFO", YB_LIST, Reply::Storage},
        {tra_journal, "JRNL_JOBID", YB_LIST, Reply::Journal},
        {tra_status, "BKP_GET_INFO", YB_LIST, Reply::Status},
    };
    const Slot* slot = nullptr;
    // Unused tra_ members may be null, so a null sender must be ruled out before comparing or it
    // would match the first of them.
    for (const Slot& s : slots)
        if (from && from == s.tra) {
            slot = &s;
            break;
        }
    if (!slot) {
        YB_LOG_AS(kName, 5, "Reply to a replaced or cancelled request dropped");
        return false;
    }
    // Done before the row is checked, so that a refused or broken answer does not leave the
    // component list in its loading state.
    if (slot->reply == Reply::ServerInfo) pvl_cpnts->unset_loading();
    // ask_status sends nothing while tra_status is set. Clearing it here, before the early returns
    // below, lets the next poll go out even when this answer turns out to be bad.
    if (slot->reply == Reply::Status) tra_status = nullptr;
    QString refusal;
    int check = page_reply_check(row, slot->word, kName, slot->success_type, &refusal);
    // A refusal is a code and its text: one that carries a result too is of no known shape.
    if (check == PAGE_REPLY_REFUSED && row->argc != 2) {
        YB_LOG_AS(kName, 3, "Bad type of argument returned by %s transac", slot->word);
        check = PAGE_REPLY_BAD;
    }
    if (check == PAGE_REPLY_NULL) {
        message(tr("Connection error"), 5);
        return false;
    }
    if (check == PAGE_REPLY_BAD) return false;
    if (check == PAGE_REPLY_REFUSED) {
        message(refusal, 5);
        return true;
    }
    // Takes the list out of the row for the update methods that keep it. The slot is set to null
    // so that the row no longer refers to a list that has a new owner. The other branches only
    // read the list and leave it in the row.
    auto take_list = [row]() {
        auto* list = static_cast<yb_list*>(row->values[1]);
        row->values[1] = nullptr;
        return list;
    };
    auto* list = static_cast<yb_list*>(row->values[1]);
    switch (slot->reply) {
        case Reply::ServerInfo:
            update_server_info(list);
            break;
        case Reply::FileTypes:
            update_filetype_list(take_list());
            break;
        case Reply::BackupInfo:
            message(page_server_text(static_cast<const char*>(row->values[2])), 5);
            // A status asked before the save would stop the poll of the task it queued.
            tra_status = nullptr;
            // The saved backup is read back from the server. The new request replaces
            // tra_server_info, so the answer to an earlier load still on its way is dropped.
            load_server_info();
            if (first_configuration) display_done_panel();
            break;
        case Reply::BackupOptions:
            message(page_server_text(static_cast<const char*>(row->values[2])), 5);
            display_default_panel();
            // The save may have queued a backup: the page follows it as after a selection.
            restart_status();
            break;
        case Reply::Extensions:
            update_filter(take_list());
            break;
        case Reply::Storage:
            update_storagegroup_info(list);
            break;
        case Reply::Journal:
            update_backup_journal(list);
            break;
        case Reply::Status:
            update_status(list);
            break;
    }
    return true;
}

// Answers each event with a bool. Events that are known but come from another widget mostly return
// true, while an unknown button or action returns false.
bool BWBrowsePage::gui_event(QObject* from, int code, QObject* arg) {
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    yb_elem* item = value ? value->elem : nullptr;
    bool answer = true;
    if (yb_gLife_own_steps(this, code, &answer, yb_gLifeClose::application)) return answer;
    switch (code) {
        case PAGE_REPLY:
            // The temporary returned by page_reply_owned lives until the end of this whole
            // statement, so the row stays valid during on_reply and not after it.
            return on_reply(from, page_reply_owned(arg).get());
        case PAGE_CLOSED:
            for (QWidget* w : {static_cast<QWidget*>(browser_window),
                               static_cast<QWidget*>(viewer_window),
                               static_cast<QWidget*>(scan_window)})
                if (w) w->hide();
            status_timer->stop();
            return true;
        case PUSHBUTTON_CK:
            if (from == ptb_browse) return open_browser();
            if (from == ptb_scan) {
                // When the scan window can't be opened, the page stays locked and loading if a
                // first scan had locked it.
                if (!open_scan(true)) return false;
                // The lock comes from the automatic scan started in update_server_info, which runs
                // without showing its window. Once the user brings the window up, on_result no
                // longer unlocks the page, since it does so only for a hidden window; hence the
                // unlocking here.
                if (screen_locked) {
                    pvl_cpnts->unset_loading();
                    unlock_screen();
                }
                return true;
            }
            if (from == ptb_advanced) return display_options_panel();
            if (from == ptb_save) return save_selection();
            if (from == ptb_cancel) {
                // Cancelling drops the local changes by loading the server's content again.
                update_page(false);
                load_server_info();
                return true;
            }
            if (from == ptb_o_save) return save_backup_options();
            if (from == ptb_o_cancel) return display_default_panel();
            // The second test covers a panel that has not been built: with both pointers null the
            // first comparison would be true.
            if (from == ptb_d_finish && ptb_d_finish) {
                first_configuration = false;
                ptb_save->set_text(tr("Save"));
                update_page(false);
                return display_default_panel();
            }
            if (from == plb_choice) return choose_pane(item);
            return false;
        case ACTION_CK:
            if (from == pac_remove) {
                // The page goes into its changed state before the selection is touched, and only
                // on the first change. The same guard stands before each action that alters the
                // list.
                if (!modified) update_page(true);
                return remove_selected();
            }
            if (from == pac_select) {
                if (!modified) update_page(true);
                return select_all();
            }
            if (from == pac_deselect) {
                if (!modified) update_page(true);
                return deselect_all();
            }
            if (from == pac_show) return open_viewer();
            return false;
        case VIEWLIST_2C:
            if (from == pvl_cpnts) return open_viewer();
            return true;
        case USER:
            // The typed value of a result is the receiver's: freed once the event is handled.
            if (value) value->deleteLater();
            if (value && value->list) {
                yb_list* list = value->list;
                // on_result frees the list, so the value must not keep a pointer to it until its
                // own deletion.
                value->list = nullptr;
                return on_result(list);
            }
            return true;
        case CHECKBOX_CS:
        case LINEEDIT_TC:
        case LINEEDIT_EF:
            // Only the user's edits: the page's own ticks and texts report events too.
            if (value && value->by_user && !options_modified &&
                (from == pcb_video || from == pcb_audio || from == pcb_image || from == ple_max ||
                 from == ple_min))
                update_options_panel(true);
            return true;
        case PANEL_CLOSE:
            if (from == options_panel || (viewer_panel && from == viewer_panel))
                return display_default_panel();
            return true;
        case MENU_CK:
            if (from != pvl_cpnts) return true;
            // No menu is shown when update_menu reports that it could not prepare one.
            if (!update_menu()) return false;
            pvl_cpnts->display_menu(QCursor::pos());
            return true;
        case IMAGEVIEWER_RCK:
            // Without an open viewer panel the event is accepted and nothing moves. The null test
            // comes first so that a null sender is not taken for the viewer.
            return viewer_panel && from == viewer_panel ? viewer_next_image() : true;
        case IMAGEVIEWER_LCK:
            return viewer_panel && from == viewer_panel ? viewer_prev_image() : true;
        case IMAGEVIEWER_FCK:
            return viewer_panel && from == viewer_panel ? viewer_first_image() : true;
        case IMAGEVIEWER_ECK:
            return viewer_panel && from == viewer_panel ? viewer_last_image() : true;
        case KEY_DELETE:
            if (from != pvl_cpnts) return true;
            if (!modified) update_page(true);
            return remove_selected();
        case YB_GINFOZONE_SISTER:
            leave_to(page_path::restore);
            return true;
        case YB_GINFOZONE_GROUP_CHANGED:
            return cancel_all();
        case YB_GSERVICEBAR_SERVICE:
            if (value && value->intValue == SERVICE_SHARING)
                leave_to(page_path::subscription);
            else if (value && value->intValue == SERVICE_ACCOUNT)
                leave_to(page_path::account);
            return true;
        default:
            return true;
    }
}

// Shared by the Save button and the leave question. During the first configuration the page is not
// put back to its unchanged state here: that happens when the user presses the finish button.
bool BWBrowsePage::save_selection() {
    if (!first_configuration) update_page(false);
    return save_backup_info();
}

// Opens another page, at once when nothing has changed, otherwise after the user's answer. It
// returns without waiting for that answer, so a caller can't assume that the page has been left.
void BWBrowsePage::leave_to(const char* path) {
    if (!modified) {
        open_page(path, nullptr, 1);
        return;
    }
    // One question at a time: a second click while it is shown changes nothing.
    if (leave_question) return;
    // Window-modal and answered in a slot, so that the page's events go on while it is shown.
    auto* box = new QMessageBox(QMessageBox::Question, tr("My backup"),
                                tr("Your backup's selection has changed and is not saved."),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("leave_question"));
    box->setInformativeText(tr("Save it before leaving this page?"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* save = box->addButton(tr("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = box->addButton(tr("Leave without saving"), QMessageBox::DestructiveRole);
    QPushButton* stay = box->addButton(tr("Stay"), QMessageBox::RejectRole);
    save->setObjectName(QStringLiteral("leave_save"));
    discard->setObjectName(QStringLiteral("leave_discard"));
    stay->setObjectName(QStringLiteral("leave_stay"));
    // Stay is both the default and the escape button, so pressing Enter or Escape at once loses no
    // change.
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    // The slot runs after this method has returned, so it holds its own copy of the path and not
    // the caller's pointer.
    const std::string to = path;
    // With this page as the context object, Qt drops the connection if the page is destroyed
    // before the answer.
    connect(box, &QMessageBox::finished, this, [this, box, save, discard, to] {
        QAbstractButton* clicked = box->clickedButton();
        if (clicked == save) {
            // If the save reports failure, the user stays on the page with the selection still
            // there.
            if (!save_selection()) return;
        } else if (clicked == discard) {
            // The saved selection comes back: the page shows what the server holds.
            update_page(false);
            load_server_info();
        } else {
            // Staying: the service bar shows this page's tab again.
            psb_info->select_service(SERVICE_BACKUP);
            return;
        }
        open_page(to.c_str(), nullptr, 1);
    });
    leave_question = box;
    box->open();
}
