// The restore page's event table, the checks of its three replies and the abort of a job.

#include <cstdint>
#include <memory>

#include "RWBrowsePage.h"
#include "page_reply.h"
#include "yb_gLifeStep.h"
#include "yb_gAction.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gInfoZone.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "page_paths.h"
#include "gui_states.h"

// Recognises the reply by the address of the request that sent it, then checks it and passes its
// data on. For the list and the abort, a refusal by the server counts as a handled answer and
// returns true; for the information it returns false.
bool RWBrowsePage::on_reply(QObject* from, QObject* arg) {
    static const char* const kName = "RWBrowsePage::gui_event";
    // The row belongs to the page on every path, rejected ones included.
    std::unique_ptr<yb_gVector> row(page_reply_row(arg));
    // The null test comes first because the request pointers are null when nothing is pending, and
    // a null sender would match one of them.
    if (!from || (from != list_request && from != cancel_request && from != info_request)) {
        // A request that a newer one of its kind replaced, or one forgotten with its group.
        YB_BADEND_AS(kName, 3);
        return false;
    }
    QString refusal;
    if (from == list_request) {
        // Done before the check, so that a failed reply also ends the loading state.
        pvl_cpnts->unset_loading();
        switch (page_reply_check(arg, "JOB_LIST", kName, YB_LIST, &refusal)) {
            case PAGE_REPLY_NULL:
                message(tr("Connection error"));
                return false;
            case PAGE_REPLY_BAD:
                message(tr("Failed to retreive job list"));
                return false;
            case PAGE_REPLY_REFUSED:
                YB_LOG_AS(kName, 1, "%s", refusal.toUtf8().constData());
                message(tr("Failed to retreive restoration job list"));
                return true;
            default:
                break;
        }
        auto* list = static_cast<yb_list*>(row->values[1]);
        // The list changes owner here: update_restore_list keeps or frees it, so it must no longer
        // be reachable from the row, which is destroyed on return.
        row->values[1] = nullptr;
        update_restore_list(list);
        return true;
    }
    if (from == cancel_request) {
        switch (page_reply_check(arg, "RESTORE_CANCEL", kName, 0, &refusal)) {
            case PAGE_REPLY_NULL:
                message(tr("Connection error"));
                return false;
            case PAGE_REPLY_BAD:
                return false;
            case PAGE_REPLY_REFUSED:
                message(tr("Canceling restoration job failed"));
                return true;
            default:
                break;
        }
        // The server's text is optional in this reply, so values[1] is read only when the row has
        // two values.
        if (row->argc == 2)
            YB_LOG_AS(kName, 5, "%s",
                      page_server_text(static_cast<const char*>(row->values[1])).toUtf8().constData());
        message(tr("You have correctly canceled the restoration job"));
        // The reload started by the confirming click did not wait for this answer and may still
        // show the job as pending; this one is sent after the abort was accepted.
        load_restore_list();
        display_default_panel();
        return true;
    }
    // Cleared before the check, so that a failed reply does not leave the request looking pending,
    // which would make the timer's tick skip. The refresh flag is likewise read once and reset, so
    // it cannot pass to the next request.
    info_request = nullptr;
    const bool refresh = info_refreshing;
    info_refreshing = false;
    switch (page_reply_check(arg, "JOB_GETINFO", kName, YB_LIST, &refusal)) {
        case PAGE_REPLY_NULL:
            message(tr("Connection error"));
            return false;
        case PAGE_REPLY_BAD:
        case PAGE_REPLY_REFUSED:
            message(tr("Failed to retrieve restoration info"));
            return false;
        default:
            break;
    }
    YB_LOG_AS(kName, 5, "%s",
              page_server_text(static_cast<const char*>(row->values[2])).toUtf8().constData());
    // A refresh of the panel shown says nothing more.
    if (!refresh) message(tr("You have correctly loaded the restoration info"));
    else if (psb_selbox->central != pp_info) return true;
    // Past this point the information is displayed: either the user asked for it or the panel is
    // still open. On the early return above the list stays in the row and job_info is unchanged.
    auto* list = static_cast<yb_list*>(row->values[1]);
    row->values[1] = nullptr;
    update_restore_info(list);
    return true;
}

void RWBrowsePage::connect_clicks() {
    ptb_refresh->on_click(this, &RWBrowsePage::load_restore_list);
    ptb_new->on_click(this, [this] { open_page(page_path::newrst, nullptr, 1); });
    ptb_r_save->on_click(this, [this] {
        // If the request could not be sent the panel stays open with current_job intact, so the
        // user can try again or cancel.
        if (!remove_start()) return;
        load_restore_list();
        display_default_panel();
    });
    // Both buttons only go back to the list. A job copied for an abort stays in current_job until
    // the next remove() or the destructor.
    for (yb_gToolButton* close : {ptb_r_cancel, ptb_i_close})
        close->on_click(this, &RWBrowsePage::display_default_panel);
}

// Entry point of the page's events. The life steps (first opening, opening, closing) are tried
// first and return their own answer; the switch handles the rest, and codes it does not know
// return true.
bool RWBrowsePage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "RWBrowsePage::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    bool answer = true;
    if (yb_gLife_step(code, &answer, [this] { return first_init_page(); },
                      [this] { return init_page(); }, [this] { close_application(); }))
        return answer;
    switch (code) {
        case PAGE_REPLY:
            return on_reply(from, arg);
        case PUSHBUTTON_CK:
            // The page's buttons run their own slots (connect_clicks).
            YB_BADEND_AS(kName, 3);
            return false;
        case ACTION_CK:
            if (from && from == pac_remove) {
                remove();
                return true;
            }
            if (from && from == pac_info) {
                info(pvl_cpnts->get_current_elem());
                return true;
            }
            YB_BADEND_AS(kName, 3);
            return false;
        case VIEWLIST_2C:
            if (from && from == pvl_cpnts) {
                // The argument carries an element only when its kind is 9; otherwise null is
                // passed on and info refuses it.
                auto* value = qobject_cast<yb_gGenericObject*>(arg);
                info(value && value->kind == 9 ? value->elem : nullptr);
            }
            return true;
        case PANEL_CLOSE:
            if (from && from == pp_info) display_default_panel();
            return true;
        case MENU_CK:
            if (from && from == pvl_cpnts) pvl_cpnts->display_row_menu(job_menu);
            return true;
        case KEY_DELETE:
            // The same path as the Abort entry of the menu: it only opens the confirmation panel,
            // and nothing is sent before the user confirms there.
            if (from && from == pvl_cpnts) remove();
            return true;
        case YB_GINFOZONE_SISTER:
            open_page(page_path::browse, nullptr, 1);
            return true;
        case YB_GINFOZONE_GROUP_CHANGED:
            // The old group's replies are refused and its jobs never aborted through the new
            // group's daemon: the page starts again on the new group.
            list_request = nullptr;
            // init_page forgets the two other requests and sends the new list request. It also
            // returns to the list, which closes a confirmation still open for a job of the old
            // group.
            return init_page();
        case YB_GSERVICEBAR_SERVICE: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            const int service = value && value->kind == 1 ? value->intValue : 0;
            if (service == SERVICE_SHARING) open_page(page_path::subscription, nullptr, 1);
            if (service == SERVICE_ACCOUNT) open_page(page_path::account, nullptr, 1);
            return true;
        }
        default:
            return true;
    }
}

// First half of an abort: it keeps the chosen job and asks for confirmation. remove_start does the
// sending, from the panel's button.
bool RWBrowsePage::remove() {
    yb_elem* current = pvl_cpnts->get_current_elem();
    if (!current) {
        YB_BADEND_AS("RWBrowsePage::remove", 3);
        return false;
    }
    // A copy: a job-list reply may rebuild the view's rows before "Abort the restore".
    yb_elem* copy = yb_list_newelem();
    if (!copy || !yb_list_copy_elem2elem(copy, current)) {
        if (copy) yb_list_free_elem(copy);
        YB_LOG_AS("RWBrowsePage::remove", 1, "Memory error");
        return false;
    }
    // The old copy is released only once the new one is complete, so a memory error leaves
    // current_job valid.
    if (current_job) yb_list_free_elem(current_job);
    current_job = copy;
    display_remove_panel();
    return true;
}

// Needs current_job, set by remove(). A job without a name is not offered for abort, since the
// title could not say which one is meant.
bool RWBrowsePage::display_remove_panel() {
    static const char* const kName = "RWBrowsePage::display_remove_panel";
    const char* name = current_job ? yb_list_getprop(current_job, "JOBNAME") : nullptr;
    if (!name) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    set_window_title(tr("Remove the job '") + QString::fromUtf8(name) + QStringLiteral("'"));
    if (!pp_remove) create_remove_panel();
    psb_selbox->show_panel(pp_remove, {ptb_r_cancel, ptb_r_save});
    // The mask stays until display_default_panel removes it, so every way out of this panel has to
    // go through that method.
    set_window_mask(psb_selbox);
    return true;
}

// True means only that the request was sent; the outcome arrives later in on_reply. The id comes
// from the copied job, so a list reloaded in the meantime cannot change which job is aborted.
bool RWBrowsePage::remove_start() {
    static const char* const kName = "RWBrowsePage::remove_start";
    if (!current_job) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    uint32_t id = 0;
    if (!job_id(current_job, &id)) {
        yb_list_displayelem_with_level(current_job, 0, 3);
        YB_BADEND_AS(kName, 3);
        return false;
    }
    cancel_request = send("serv_rstmaster", "DORV_RST_CANCEL", &id, YB_UINT4);
    return cancel_request != nullptr;
}
