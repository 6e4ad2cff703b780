// The album page's event handler: the replies of its requests, the page events, its fields,
// buttons, actions and views, the ends of its worker threads and the results of the browser
// and viewer windows.
#include <cstring>
#include <utility>

#include "BrowserPage.h"
#include "ReplyRow.h"
#include "SMPage.h"
#include "SMPage_trace.h"
#include "ViewerPage.h"
#include "page_reply.h"
#include "yb_gLifeStep.h"
#include "yb_gAction.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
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
#include "yb_gTreeModelFS.h"
#include "yb_gVector.h"
#include "yb_gViewIcon.h"
#include "yb_gViewListFS.h"
#include "yb_netio.h"
#include "page_paths.h"

#include <QCursor>

namespace {

// Name under which the checks and log lines of the replies are written, so that they read as the
// event handler's whichever helper found the fault.
constexpr const char* kWhere = "SMPage::gui_event";

// The value types a three-value reply may carry second, as bits.
enum { SECOND_INT4 = 1, SECOND_UINT4 = 2, SECOND_LIST = 4 };

// Judges three-value rows only; a row of another size, such as a two-value refusal, passes
// untouched. ENTRIES allows SECOND_LIST | SECOND_INT4, that is 4 | 1 = 5: a list or an int4 at
// index 1 passes, a uint4 does not. The row must not be null.
bool second_allowed(const yb_gVector* row, int allowed) {
    if (row->argc != 3) return true;
    return ((allowed & SECOND_INT4) && is_int4(row, 1)) || ((allowed & SECOND_UINT4) && is_uint4(row, 1)) ||
           ((allowed & SECOND_LIST) && is_list(row, 1));
}

// The list is lent: it still belongs to the row and goes with it, so a caller that keeps it must
// first clear values[1], as the USERS case does. Any other shape of row gives null, which lets
// callers test one pointer.
yb_list* second_list(const yb_gVector* row) {
    return row->argc == 3 && is_list(row, 1) ? static_cast<yb_list*>(row->values[1]) : nullptr;
}

// An argument that is null or of another type counts as a change made by the program, so it marks
// nothing as modified.
bool by_user(QObject* arg) {
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    return value && value->by_user;
}

}  // namespace

// Dispatches on the event code and leaves the work to the handle_ methods. The sender is compared
// with the page's own widgets before it is used, and a code the switch does not know is answered
// true.
bool SMPage::gui_event(QObject* from, int code, QObject* arg) {
    SMPAGE_TRACE("gui_event");
    bool answer = true;
    // An event taken here ends with the answer written into the variable; the switch below does
    // not see it.
    if (yb_gLife_own_steps(this, code, &answer)) return answer;
    switch (code) {
        case PAGE_REPLY:
            return handle_reply(from, arg);
        case PAGE_CLOSED:
            close_page(page_path::album_file_viewer);
            close_page(page_path::album_file_browser);
            return true;
        case PAGE_BT_BACK:
        case WINDOW_CLOSE:
            // The back button and the window's close share this path: loading is stopped and the
            // mask lifted before updatePage asks for the page to go back to.
            if (pvl_cpnts) pvl_cpnts->stop_loading();
            unset_window_mask();
            Q_EMIT updatePage(backPage);
            return false;
        case PAGE_BT_CLOSE:
            // "Save": the reply decides what follows; the page never switches here.
            save_album();
            return false;
        case CHECKBOX_CS:
        case LINEEDIT_TC:
        case LINEEDIT_EF:
            return handle_field(from, arg);
        case PUSHBUTTON_CK:
            return handle_button(from);
        case ACTION_CK:
            return handle_action(from);
        case VIEWLIST_2C:
            // The comparison comes before the static_cast, so the cast is applied to these two
            // views and to no other sender.
            if (from && (from == pvl_cpnts || from == pvl_scan) &&
                !open_viewer(static_cast<yb_gViewList*>(from)))
                SMPAGE_FAIL("gui_event");
            return true;
        case VIEWLIST_VC: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // The row is null when the event carries no typed value. It is passed on as it is:
            // import_load_album_content refuses a null album, and that refusal becomes the failure
            // below.
            yb_elem* row = value ? value->elem : nullptr;
            bool ok = true;
            if (from && from == pvl_users)
                ok = show_album_rights(row);
            else if (from && from == pvl_albums)
                ok = import_load_album_content(row);
            if (!ok) SMPAGE_FAIL("gui_event");
            return true;
        }
        case MENU_CK:
            if (from && from == pvl_cpnts) {
                // The menu's entries are brought up to date before it opens; if that fails the
                // menu is not shown.
                if (!update_menu()) SMPAGE_FAIL("gui_event");
                pvl_cpnts->display_menu(QCursor::pos());
            }
            return true;
        case KEY_DELETE:
            // Goes through handle_action rather than straight to cpntpack_remove, so that the key
            // marks the panel as modified just as the menu entry does.
            if (from && from == pvl_cpnts) return handle_action(pac_remove);
            if (from && from == pvl_users) remove_album_rights();
            return true;
        case LABEL_LCK: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // The label must report the string "remove"; a click that carries anything else is
            // answered true and changes nothing.
            if (from && from == pl_cr_remove && value && value->string == QLatin1String("remove"))
                remove_album_rights();
            return true;
        }
        case THREAD_ET:
            return handle_thread_end(from);
        case USER:
            return handle_user(from, arg);
        default:
            return true;
    }
}

// Finds which pending request the sender is, checks the reply's form, and passes a success or a
// refusal on to apply_reply. Replies that are null, malformed or carry a wrong second type end
// here.
bool SMPage::handle_reply(QObject* from, QObject* arg) {
    SMPAGE_TRACE("handle_reply");
    // Built at each call so that it holds the pending pointers of this moment. The log name does
    // not identify a request: SAVE, PACK and ACTIVATE share ALBUM_MODIFY, so it is the kind that
    // selects the treatment.
    const struct {
        yb_gTra* pending;
        ReplyKind kind;
        const char* log;
        int second;
    } table[] = {
        {pending_users, USERS, "GROUP_USER_LIST", SECOND_LIST},
        {pending_list_users, LIST_USERS, "ALBUM_LIST_USERS", SECOND_LIST},
        {pending_save, SAVE, "ALBUM_MODIFY", SECOND_INT4},
        {pending_create, CREATE, "ALBUM_CREATE", SECOND_INT4 | SECOND_UINT4},
        {pending_pack, PACK, "ALBUM_MODIFY", SECOND_INT4},
        {pending_entries, ENTRIES, "ALBUM_GETINFO", SECOND_LIST | SECOND_INT4},
        {pending_content, CONTENT, "ALBUM_GETINFO", SECOND_LIST | SECOND_INT4},
        {pending_get_rights, GET_RIGHTS, "ALBUM_GET_RIGHTS", SECOND_LIST | SECOND_INT4},
        {pending_modify_rights, MODIFY_RIGHTS, "MODIFY_ALBUM_RIGHTS", SECOND_UINT4},
        {pending_activate, ACTIVATE, "ALBUM_MODIFY", SECOND_INT4},
        {pending_notify, NOTIFY, "ALBUM_NOTIFY", SECOND_INT4},
        {pending_undo, UNDO, "ALBUM_REMOVE", SECOND_INT4},
    };
    // A delivered row is the page's: it is deleted however the reply is judged.
    yb_gVector* row = page_reply_row(arg);
    // Set up before the first failure exit, so every return below frees the row; deleting a null
    // row does nothing.
    struct RowGuard {
        yb_gVector* row;
        ~RowGuard() { delete row; }
    } guard{row};
    // Stays at -1 when nothing matches. A request that was cancelled has a null pointer in the
    // table, and since a null sender is excluded it cannot match by accident.
    int match = -1;
    for (int i = 0; i < int(sizeof table / sizeof table[0]) && match < 0; ++i)
        if (from && table[i].pending == from) match = i;
    // Done before the match is judged, so that the reply of a superseded request also leaves the
    // waiting list. The cast relies on replies being sent by yb_gTra objects.
    if (from) awaiting_.removeAll(static_cast<yb_gTra*>(from));
    // Only the last request of each kind is known: an older one's reply matches nothing.
    if (match < 0) SMPAGE_FAIL("handle_reply");
    const auto& entry = table[match];

    QString refusal;
    // The one line the log readers know without its blank.
    const char* suffix = entry.kind == GET_RIGHTS ? "transac" : " transac";
    // Besides OK, NULL and BAD the check can report a refusal; that one continues to apply_reply
    // with ok false and its text in refusal.
    const int check = page_reply_check(arg, entry.log, kWhere, 0, &refusal, suffix);
    // Rights that will not come end the list's waiting text with the error.
    if (entry.kind == GET_RIGHTS && pvl_users &&
        (check != PAGE_REPLY_OK || !second_allowed(row, entry.second) || !second_list(row)))
        pvl_users->set_default_message(check == PAGE_REPLY_NULL ? tr("Connection error")
                                                                : tr("failed to retreive album rights"));
    // A lost connection is told to the user; a malformed reply, on the next test, fails without a
    // page message of its own.
    if (check == PAGE_REPLY_NULL) {
        message(tr("Connection error"));
        SMPAGE_FAIL("handle_reply");
    }
    if (check == PAGE_REPLY_BAD) SMPAGE_FAIL("handle_reply");
    // The row can be read from here on, the null and bad cases having left. A three-value SAVE
    // reply with a uint4 second, for example, is logged and dropped here, since SAVE allows int4
    // alone.
    if (!second_allowed(row, entry.second)) {
        YB_LOG_AS(kWhere, 3, "Bad type of argument returned by %s%s", entry.log, suffix);
        SMPAGE_FAIL("handle_reply");
    }
    return apply_reply(entry.kind, check == PAGE_REPLY_OK, row, refusal);
}

// Carries out what a judged reply means for the page. An album's creation runs as a chain through
// CREATE, PACK and ENTRIES: each success starts the next synchronize step, and a step that fails
// after the album exists calls undo_creation. Failures carry handle_reply's name.
bool SMPage::apply_reply(ReplyKind kind, bool ok, yb_gVector* row, const QString& refusal) {
    switch (kind) {
        case USERS:
        case LIST_USERS: {
            // A refusal is given no list even if its row holds one, so both kinds of user list
            // fall through to the same message.
            yb_list* list = ok ? second_list(row) : nullptr;
            if (list) {
                if (kind == USERS) {
                    // The page takes the list: the row must not free it.
                    row->values[1] = nullptr;
                    update_users_list(list);
                } else {
                    // Here the list stays in the row and is freed with it when handle_reply
                    // returns, unlike the USERS list above.
                    update_group_users(list);
                }
                return true;
            }
            // A refusal of three values (or a success without its list) carries no text.
            message(row->argc == 2 && !ok ? refusal : tr("The group daemon refused the request"));
            return true;
        }
        case SAVE:
            if (!ok) {
                message(tr("Album modification failed"));
                SMPAGE_FAIL("handle_reply");
            }
            message(tr("Album modification succeed"));
            // What the daemon took is published now, also if its packs cannot be read again.
            if (uint32_t id = 0; current_elem && rights_album_id(&id))
                record_published(cpntpack_lst, id);
            // Takes back the mark that the auto-sync box sets in handle_field.
            update_default_panel2(false);
            // The daemon numbered the new packs and dropped the removed ones: the page takes
            // its packs again, so that a later save sends none of them twice.
            load_cpntpack_list();
            return true;
        case CREATE: {
            // The album's id travels as the second of three values, so a success of another size
            // is as useless as a refusal. No id has been read yet, hence no undo_creation on this
            // path.
            if (!ok || row->argc != 3) {
                message(tr("Album creation failed"));
                update_cscan_panel(false);
                SMPAGE_FAIL("handle_reply");
            }
            // second_allowed has let through only uint4 and int4, so a second value that is not
            // the one is the other. An int4 of 5 becomes id 5.
            const uint32_t id = is_uint4(row, 1) ? *static_cast<uint32_t*>(row->values[1])
                                                 : uint32_t(row_int4(row, 1));
            // Set before the first step of the chain and cleared when the ENTRIES step has
            // succeeded: in between, the album exists but is not complete.
            created_here_ = true;
            if (synchronize_create_cpntpack(id)) return true;
            undo_creation();
            return false;
        }
        case PACK:
            // The next step is tried only after a success; a refusal goes straight to the undo.
            if (!ok || !synchronize_before_create_sfentries()) {
                message(tr("Album creation failed"));
                undo_creation();
                SMPAGE_FAIL("handle_reply");
            }
            return true;
        case ENTRIES:
            // The new album's packs as the daemon holds them: published from now on.
            if (ok && second_list(row)) record_published(second_list(row), album_id);
            // An int4 in place of the list passes the type check, so the step can be handed a null
            // list here.
            if (!ok || !synchronize_create_sfentries(second_list(row))) {
                message(tr("Album creation failed"));
                undo_creation();
                SMPAGE_FAIL("handle_reply");
            }
            created_here_ = false;
            return true;
        case UNDO:
            // The user has already been told that the creation failed, so a failed removal is only
            // logged.
            if (!ok) YB_LOG_AS(kWhere, 3, "The half-made album could not be removed");
            return true;
        case CONTENT: {
            // A success must carry the album's description as a list.
            yb_list* list = ok ? second_list(row) : nullptr;
            if (!list) {
                message(tr("failed to retreive album content"));
                SMPAGE_FAIL("handle_reply");
            }
            // The list is lent for the length of this call; the row frees it afterwards.
            return update_cpntpack_list(list);
        }
        case GET_RIGHTS: {
            yb_list* list = ok ? second_list(row) : nullptr;
            // handle_reply has already replaced the list's waiting text in this case; what is
            // added here is the page message.
            if (!list) {
                message(tr("failed to retreive album rights"));
                SMPAGE_FAIL("handle_reply");
            }
            return update_album_rights(list);
        }
        case MODIFY_RIGHTS:
            // A refusal leaves the rights panel open with the user's choices, and counts as
            // handled; only a success goes back to the previous widget.
            if (!ok) {
                message(tr("Failed to modify album rights"));
                return true;
            }
            message(tr("You have successfuly modified album rights"));
            psb_selbox->set_previous_widget();
            return true;
        case ACTIVATE:
            if (!ok) {
                message(tr("Album activation failed"));
                SMPAGE_FAIL("handle_reply");
            }
            // return_default_ was set when the user came from the default panel, by the notify,
            // synchronize or save button; otherwise the page returns to the albums.
            if (return_default_)
                display_default_panel();
            else
                back_to_albums();
            return true;
        case NOTIFY:
            // The notify panel has been left by the time this reply arrives, so a success needs no
            // sign.
            if (!ok) {
                message(tr("Album notification failed"));
                SMPAGE_FAIL("handle_reply");
            }
            return true;
    }
    return true;
}

// Marks a panel as modified when the user edits one of its fields. Values that the program fills
// in raise the same events but carry no by_user, and so leave the marks alone.
bool SMPage::handle_field(QObject* from, QObject* arg) {
    SMPAGE_TRACE("handle_field");
    if (!from) return true;
    const bool user = by_user(arg);
    if (from == ple_name || from == ple_comment || from == pcb_group || from == pcb_active) {
        // Noted apart from the panel's own mark: a comment edited after the name must still be
        // recorded although default_modified_ already stands.
        if (from == ple_comment && user) comment_changed_ = true;
        if (user && !default_modified_) update_default_panel(true);
        // Notification is offered only while the album is ticked active; unticking the box
        // disables the button at once.
        if (from == pcb_active && user) ptb_notify->setEnabled(pcb_active->isChecked());
        return true;
    }
    if (from == pcb_autosync) {
        if (user) update_default_panel2(true);
        return true;
    }
    // The name panel follows the same rule with its own two flags, so edits there do not touch
    // those of the default panel.
    if (from == ple_cn_name || from == ple_cn_comment || from == pcb_cn_group || from == pcb_cn_autosync ||
        from == pcb_cn_active) {
        if (from == ple_cn_comment && user) cn_comment_changed_ = true;
        if (user && !cname_modified_) update_cname_panel(true);
        return true;
    }
    // Any sender not named above is taken for a field of the rights panel. It gets the raw
    // argument, having to judge for itself who made the change.
    if (!crights_treat_checkbox(from, arg)) SMPAGE_FAIL("handle_field");
    return true;
}

bool SMPage::handle_button(QObject* from) {
    SMPAGE_TRACE("handle_button");
    if (!from) return true;
    // The shared way out of the creation panels. Reloading the packs before the default panel is
    // shown discards the changes the user has not saved.
    auto cancel_to_default_or_albums = [this]() {
        if (return_default_) {
            load_cpntpack_list();
            display_default_panel();
        } else {
            back_to_albums();
        }
        return true;
    };
    // Empties the model itself, and only if it is of the type that create_import_panel installs.
    // Both callers switch panel first, then clear.
    auto clear_import_preview = [this]() {
        if (!pvi_cpnts) return;
        if (auto* model = qobject_cast<yb_gTreeModelFS*>(pvi_cpnts->get_model())) model->clear();
    };
    if (from == ptb_new) return open_browser();
    if (from == ptb_righs) return display_crights_panel();
    if (from == ptb_notify) {
        // Remembered for later events: the notify and cancel buttons of the next panel read it to
        // choose where to return.
        return_default_ = true;
        return display_notify_panel();
    }
    if (from == ptb_synchronize || from == ptb_df_save) {
        return_default_ = true;
        // The component choices are saved before the scan panel opens; if that fails, the current
        // panel stays.
        if (!save_ccpnt_info()) SMPAGE_FAIL("handle_button");
        return display_cscan_panel();
    }
    if (from == ptb_df_cancel) {
        load_cpntpack_list();
        return display_default_panel();
    }
    if (from == ptb_cn_save) {
        if (!save_cname_info()) SMPAGE_FAIL("handle_button");
        // An import needs no component panel: its fields are filled and saved in the background
        // and the page goes from the name panel directly to the scan.
        if (!import_mode_) return display_ccpnt_panel();
        if (!fill_ccpnt_panel() || !save_ccpnt_info()) SMPAGE_FAIL("handle_button");
        return display_cscan_panel();
    }
    if (from == ptb_cn_cancel) return back_to_albums();
    if (from == ptb_cc_save) {
        if (!save_ccpnt_info()) SMPAGE_FAIL("handle_button");
        return display_cscan_panel();
    }
    if (from == ptb_cc_cancel) return cancel_to_default_or_albums();
    if (from == ptb_cs_synchronize) {
        // Disabled before the work starts, so that a second click cannot launch the
        // synchronization again.
        ptb_cs_synchronize->setEnabled(false);
        return cpntpack_synchronize();
    }
    if (from == ptb_cs_save) return display_cdone_panel();
    if (from == ptb_cs_cancel) {
        // The workers and the pending creation replies are dropped before the panel changes, so
        // that nothing of them reaches the panel shown next.
        stop_threads();
        return cancel_to_default_or_albums();
    }
    if (from == ptb_cd_done) {
        // A posted activation: its reply decides where the page goes.
        if (activate_album()) return true;
        return cancel_to_default_or_albums();
    }
    if (from == ptb_cr_save) {
        // The panel stays open while the request is under way; the MODIFY_RIGHTS reply closes it.
        if (!save_album_rights()) SMPAGE_FAIL("handle_button");
        return true;
    }
    // The result of the switch is discarded: a cancel is answered true in either case.
    if (from == ptb_cr_cancel) return psb_selbox->set_previous_widget() || true;
    if (from == ppb_cr_a) return add_album_rights();
    // The outcome of the analysis is itself the argument, so the panel is updated after a failure
    // as well.
    if (from == ppb_ci_analyze) return update_import_panel(load_import_album());
    if (from == ptb_ci_cancel) {
        back_to_albums();
        clear_import_preview();
        return true;
    }
    if (from == ptb_ci_import) {
        // Filled while the import panel still holds its selection; a failure leaves that panel and
        // its preview as they were.
        if (!fill_cname_panel()) SMPAGE_FAIL("handle_button");
        display_cname_panel();
        clear_import_preview();
        return true;
    }
    if (from == ptb_nt_notify) {
        // When the notification cannot be saved the user stays on the panel, and the event still
        // counts as handled.
        if (!save_notify_info()) return true;
        if (return_default_) return display_default_panel();
        return back_to_albums();
    }
    if (from == ptb_nt_cancel) {
        if (return_default_) return display_default_panel();
        return back_to_albums();
    }
    return true;
}

// Serves the menu actions and, through gui_event, the delete key. An action it does not know is a
// failure, whereas handle_button answers true to an unknown button.
bool SMPage::handle_action(QObject* from) {
    SMPAGE_TRACE("handle_action");
    if (from && from == pac_remove) {
        // Without a current element the mark goes to the component panel, with one to the default
        // panel; it is set before the removal is tried.
        if (!current_elem) {
            if (!ccpnt_modified_) update_ccpnt_panel(true);
        } else if (!default_modified_) {
            update_default_panel(true);
        }
        return cpntpack_remove();
    }
    if (from && from == pac_photo) {
        // The album is marked only if the photo was really set, the rule handle_user also follows
        // for the viewer's choice.
        if (set_album_photo(nullptr) && !default_modified_) update_default_panel(true);
        return true;
    }
    if (from && from == pac_show) return cpntpack_show();
    if (from && from == pac_cr_remove) return remove_album_rights();
    SMPAGE_FAIL("handle_action");
}

// Ends the three workers and forgets the creation chain. Each member is nulled by std::exchange
// before its worker is deleted, so an end event arriving late finds no match in handle_thread_end.
void SMPage::stop_threads() {
    SMPAGE_TRACE("stop_threads");
    if (pvl_scan) pvl_scan->stop_loading();
    delete_worker(std::exchange(scan_thread, nullptr));
    // An end event the upload or miniature thread posted before it goes is dropped, as the
    // scan thread's.
    delete_worker(std::exchange(upload_thread, nullptr));
    // Cuts the page's own signals to the worker before it is deleted.
    if (miniature_thread) disconnect(this, nullptr, miniature_thread, nullptr);
    delete_worker(std::exchange(miniature_thread, nullptr));
    // Released after the thread is gone, the order handle_thread_end keeps too.
    release_miniature_rows();
    // The chain's replies still on their way must start nothing on a page the user has left.
    pending_create = pending_pack = pending_entries = nullptr;
}

// Recognises the worker by its pointer, uses its result, then deletes it and nulls the member. An
// end event of a worker already stopped matches nothing and is answered true.
bool SMPage::handle_thread_end(QObject* from) {
    SMPAGE_TRACE("handle_thread_end");
    if (!from) return true;
    if (from == scan_thread) {
        if (scan_thread->success) {
            yb_list* found = scan_thread->get_flatfile_list();
            if (!found) SMPAGE_FAIL("handle_thread_end");
            // The list found belongs to the thread, which is deleted below, hence the copy. It is
            // made before the old list is freed, so a failed copy leaves sfentry_lst intact.
            yb_list* copy = yb_list_copylist(found);
            if (!copy) SMPAGE_FAIL("handle_thread_end");
            if (sfentry_lst) yb_list_del(sfentry_lst);
            sfentry_lst = copy;
            if (pvl_scan) {
                pvl_scan->update(sfentry_lst, nullptr, nullptr);
                pvl_scan->unset_loading();
            }
            update_cscan_panel(false);
            message(tr("You have successfully scanned album content"));
        } else {
            if (pvl_scan) pvl_scan->unset_loading();
            message(tr("Kelno failed to scan album content"));
        }
        delete scan_thread;
        scan_thread = nullptr;
        return true;
    }
    if (from == upload_thread) {
        if (upload_thread->success) {
            yb_list* info = upload_thread->get_getinfolist();
            // A success is not announced yet: the album counts as created when the miniature
            // thread has ended.
            if (!synchronize_update_sfentries(info)) message(tr("Kelno failed to create the album"));
            // This list is the page's to free, unlike the scan's, and it is freed whether or not
            // the step succeeded.
            if (info) yb_list_del(info);
        } else {
            message(tr("Kelno failed to create the album"));
        }
        delete upload_thread;
        upload_thread = nullptr;
        return true;
    }
    if (from == miniature_thread) {
        // Two conditions must hold: the thread's own success and no failure noted by the page
        // while the miniatures were walked.
        if (miniature_thread->success && !miniature_walk_failed_) {
            message(tr("You have successfully created the album"));
            update_cscan_panel(true);
            // The album is complete now, so there is nothing left to cancel.
            if (ptb_cs_cancel) ptb_cs_cancel->setEnabled(false);
        } else {
            message(tr("Kelno failed to create the album"));
        }
        delete miniature_thread;
        miniature_thread = nullptr;
        // The rows go after a failure as well as after a success.
        release_miniature_rows();
        return true;
    }
    return true;
}

bool SMPage::handle_user(QObject* from, QObject* arg) {
    SMPAGE_TRACE("handle_user");
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    // The typed value of a result is the receiver's: freed once the event is handled.
    if (value) value->deleteLater();
    // deleteLater waits for the event loop, so the value can still be read in the rest of this
    // method.
    if (!value || !from) return true;
    if (pbp_browser && from == pbp_browser) {
        yb_list* list = value->list;
        if (!list) return true;
        // add_cpntpack copies what it keeps: the list is the page's to free.
        add_cpntpack(list, true);
        yb_list_del(list);
        // Cleared because the value outlives this call and must not keep a pointer to the freed
        // list.
        value->list = nullptr;
        return true;
    }
    if (pvp_viewer && from == pvp_viewer) {
        // An event without an element changes nothing, and the mark follows only a photo that was
        // set.
        if (value->elem && set_album_photo(value->elem) && !default_modified_) update_default_panel(true);
        return true;
    }
    return true;
}
