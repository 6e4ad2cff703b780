// The friends' albums page's events: page and application events, buttons, menu actions, field
// changes, the tree's events, panels and links, and the replies to the page's requests.
#include <QCursor>

#include <memory>

#include "SSPage.h"
#include "ReplyRow.h"
#include "page_reply.h"
#include "yb_gLifeStep.h"
#include "yb_gAction.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewTree.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "page_paths.h"
#include "gui_states.h"

// Receives what happens on the page and turns it into calls to the page's other methods. The event
// handler first offers the code to the common life steps, then chooses by event code and by the
// object that sent it. A request's answer passes from there to the reply handler, which matches
// the sender with a pending request, checks the row and then refreshes the tree, the device list
// or the panel. The event handler owns the reply row; the reply handler may only take the result
// list out of it. A false result means a refused event and is logged at the end.
bool SSPage::on_reply(QObject* from, yb_gVector* row) {
    static const char* const kName = "SSPage::on_reply";
    enum class Reply { GroupAlbums, UserAlbums, Subscribe, Unsubscribe, Modify, Devices, Synchro };
    // Ties a pending request to the word its reply must carry, the type its result must have and
    // the action that follows a success.
    struct Kind {
        yb_gTra* tra;
        const char* word;
        int success_type;  // the second value of a success; 0: a text, or any value and a text
        Reply reply;
    };
    // The table is rebuilt at each call because the request pointers change with each new request.
    // The two album lists share one word, so only the sender tells a whole group's reply from one
    // member's.
    const Kind kinds[] = {
        {tra_group_albums, "ALBUM_LIST_PER_USER", YB_LIST, Reply::GroupAlbums},
        {tra_user_albums, "ALBUM_LIST_PER_USER", YB_LIST, Reply::UserAlbums},
        {tra_subscribe, "ALBUM_SUBSCRIBE", 0, Reply::Subscribe},
        {tra_unsubscribe, "ALBUM_UNSUBSCRIBE", 0, Reply::Unsubscribe},
        {tra_modify_subscription, "ALBUM_MODIFY_SUBSCRIPTION", 0, Reply::Modify},
        {tra_synchro_list, "DEV_ALBUM_SYNCHRO_LIST", YB_LIST, Reply::Devices},
        {tra_synchro_modify, "DEV_ALBUM_SYNCHRO_MODIFY", 0, Reply::Synchro},
    };
    const Kind* found = nullptr;
    // Requests that were not posted may be null here, so a null sender is kept from matching one
    // of them.
    for (const Kind& k : kinds)
        if (from && static_cast<QObject*>(k.tra) == from) {
            found = &k;
            break;
        }
    // Posting a request again replaces its pointer, so a late answer to the earlier one ends here
    // and cannot overwrite newer data.
    if (!found) {
        YB_LOG_AS(kName, 5, "Reply to a replaced or cancelled request dropped");
        return false;
    }
    const Reply reply = found->reply;
    const bool albums = reply == Reply::GroupAlbums || reply == Reply::UserAlbums;
    // Waiting ends before the check, so a failed reply also lets is_idle become true again.
    if (albums && pvt_cpnts) pvt_cpnts->unset_loading();
    if (reply == Reply::Devices && pvt_sy_devices) pvt_sy_devices->unset_loading();

    QString refusal;
    const int check = page_reply_check(row, found->word, kName, found->success_type, &refusal);
    if (check != PAGE_REPLY_OK) {
        // A list that will not come ends its waiting text with the error.
        const QString error = check == PAGE_REPLY_REFUSED ? refusal : tr("Connection error");
        if (albums && pvt_cpnts) pvt_cpnts->set_default_message(error);
        if (reply == Reply::Devices && pvt_sy_devices) pvt_sy_devices->set_default_message(error);
        // A bad reply is not announced to the user. A refusal shows its own text and still counts
        // as handled, while the remaining failures show the connection error and return false.
        if (check == PAGE_REPLY_BAD) return false;
        message(error);
        return check == PAGE_REPLY_REFUSED;
    }
    // Takes the result list out of the row, which then no longer frees it.
    auto take_list = [row]() {
        // The cast relies on the YB_LIST type checked above, so this is for the list replies only.
        auto* list = static_cast<yb_list*>(row->values[1]);
        row->values[1] = nullptr;
        return list;
    };
    switch (reply) {
        case Reply::GroupAlbums:
        case Reply::UserAlbums:
            update_album_list(take_list(), reply == Reply::GroupAlbums);
            return true;
        case Reply::Subscribe:
            message(tr("You have been correctly subscribed to the album"));
            display_subscribedone_panel();
            return true;
        case Reply::Unsubscribe:
            message(tr("You have been correctly unsubscribed from the album"));
            // The list is asked again because subscription marks such as ALBUMMGT_ID come with the
            // album rows.
            load_album_list(0);
            display_default_panel();
            return true;
        case Reply::Modify:
            message(tr("You have correctly modified the album"));
            load_album_list(0);
            display_default_panel();
            return true;
        case Reply::Devices:
            update_devices_list(take_list());
            return true;
        case Reply::Synchro:
            message(tr("You have been correctly modify album synchro"));
            return true;
    }
    return false;
}

// Returns true for codes it has no case for, so unknown events pass without a log line.
bool SSPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "SSPage::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    // Null when the argument is of another class, hence the tests on value below. The by_user flag
    // separates the user's own changes from values set by the program.
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    const bool by_user = value && value->by_user;
    bool ok = true;
    if (yb_gLife_own_steps(this, code, &ok)) return ok;
    switch (code) {
        case PAGE_REPLY: {
            // The page deletes every reply row once handled.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            ok = on_reply(from, row.get());
            break;
        }
        case PAGE_CLOSED:
            if (viewer_window) close_page(page_path::album_viewer);
            break;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            break;
        case YB_GINFOZONE_SISTER:
            open_page(page_path::creation, nullptr, 1);
            break;
        case YB_GINFOZONE_GROUP_CHANGED:
            cancel_all();
            break;
        case YB_GSERVICEBAR_SERVICE:
            if (value && value->intValue == SERVICE_BACKUP)
                open_page(page_path::browse, nullptr, 1);
            else if (value && value->intValue == SERVICE_ACCOUNT)
                open_page(page_path::account, nullptr, 1);
            break;
        // The sender is tested for null first, since pac_synchro stays null without the
        // USE_DEVICES preference and would match it. The subscription gets its own copy of the
        // current row, or null when no row is current.
        case ACTION_CK:
            if (!from) ok = false;
            else if (from == pac_subscribe) subscribe(current_copy());
            else if (from == pac_unsubscribe) unsubscribe();
            else if (from == pac_online) online();
            else if (from == pac_manage) manage();
            else if (from == pac_synchro) synchro();
            else ok = false;
            break;
        case PUSHBUTTON_CK:
            // The page's buttons run their own slots (connected where each panel is built).
            ok = false;
            break;
        case CHECKBOX_CS:
        case LINEEDIT_TC:
        case LINEEDIT_EF:
            if (!from) break;
            if (from == ple_path || from == ple_maxsize || from == ple_maxfile) {
                // Only a change by the user marks the panel as modified, and once the flag is set
                // later changes skip the call.
                if (by_user && !options_modified) update_options_panel(true);
            } else if (from == ple_m_path || from == pcb_m_active || from == pcb_m_autosync ||
                       from == pcb_m_group || from == pcb_m_path) {
                if (by_user && !manage_modified) update_manage_panel(true);
                // The default path choice is applied even when the program sets the box, unlike
                // the modified mark above.
                if (from == pcb_m_path && code == CHECKBOX_CS && value) manage_use_defaultpath(value->boolValue);
            } else if (from == pcb_s_path && code == CHECKBOX_CS && value) {
                subscribe_use_defaultpath(value->boolValue);
            }
            break;
        case VIEWLIST_VC:
            if (from && from == pvt_cpnts) {
                // The toolbar comes first: with no element it disables Subscribe and returns
                // false, and the information pane is then left alone.
                ok = update_toolbar(value ? value->elem : nullptr) &&
                     show_cpnt_info(value ? value->elem : nullptr);
            } else if (from && from == pvt_sy_devices) {
                ok = update_device_info(value ? value->elem : nullptr);
            }
            break;
        case VIEWLIST_2C:
            if (from && from == pvt_cpnts) ok = open_viewer();
            break;
        case MENU_CK:
            if (from && from == pvt_cpnts) {
                // The menu depends on the current row, so it is chosen before it is displayed; a
                // failure displays none.
                ok = update_menu();
                if (ok) pvt_cpnts->display_menu(QCursor::pos());
            }
            break;
        case KEY_DELETE:
            if (from && from == pvt_cpnts) unsubscribe();
            break;
        case PANEL_CLOSE:
            if (!from) break;
            // These panels fall back to the albums tree. The synchronization panel may have been
            // opened from another page, so its closing goes through open_previous_page.
            if (from == pp_options || from == pp_subscribe || from == pp_unsubscribe || from == pp_manage)
                display_default_panel();
            else if (from == pp_synchro)
                open_previous_page();
            break;
        case LABEL_LCK:
            // The link's content is not used here; mail_member reads the address from the current
            // row.
            if (from && from == pl_mf_u_email) ok = mail_member();
            else if (from && from == pl_sy_intro && value && value->string == QLatin1String("devices"))
                open_page(page_path::device, nullptr, 1);
            break;
        default:
            break;
    }
    if (!ok) YB_BADEND_AS(kName, 5);
    return ok;
}
