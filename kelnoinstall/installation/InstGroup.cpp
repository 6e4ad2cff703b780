/*
 * Lists the user's groups and opens the subscription page once the chosen group's daemon has
 * answered. PAGE_INIT builds the widgets and requests the list, whose reply fills the view and
 * refreshes the local copy. Next puts the daemon's cached address into yb_gDorv and posts a
 * HOST_NOP as a test. The first failure starts a lookup of newer values on a thread, whose end
 * leads to a second test. Replies are told apart by comparing their sender with ptra_groups and
 * ptra_nop, and the static flag retry bars a second lookup.
 */
#include "InstGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>

#include "GrpdAddress.h"
#include "current_group.h"
#include "grpd_lookup.h"
#include "ReplyRow.h"
#include "dv_net.h"
#include "main_request.h"
#include "page_reply.h"
#include "yb_conn.h"
#include "yb_gBackupWPages.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gGenericObject.h"
#include "yb_gInfoFrame.h"
#include "yb_gLabel.h"
#include "yb_gMultiLabel.h"
#include "yb_gPushButton.h"
#include "yb_gThreadRun.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_trans.h"
#include "page_paths.h"

namespace {

using ListPtr = yb_list_ptr;
using ElemPtr = yb_elem_ptr;

// A decimal id read with "%u"; *out is left as it was when the text is none.
void read_u32(const char* text, unsigned* out) {
    unsigned v = 0;
    if (text && sscanf(text, "%u", &v) == 1) *out = v;
}

// Whether the local list matches the remote one element for element (any order); the reason of
// the first mismatch is traced.
bool same_groups(yb_list* local, yb_list* remote) {
    static const char* const kName = "reload_group";
    // The loop below goes from local to remote only, so a group added remotely shows up through
    // the count: local 1, 2 against remote 1, 2, 3 would otherwise pass.
    if (yb_list_count(local) != yb_list_count(remote)) {
        YB_LOG_AS(kName, 5, "Group lists differ in count");
        return false;
    }
    unsigned id = 0;
    for (yb_elem* e = local->phead; e; e = e->pnext) {
        const char* gid = yb_list_getprop(e, "GROUPID");
        if (!gid) {
            YB_LOG_AS(kName, 3, "Local group without GROUPID");
            return false;
        }
        // An unreadable id keeps the previous element's number, as the list was always read.
        read_u32(gid, &id);
        char printed[16];
        // The number is printed again before the search, so a local "007" is looked for as "7".
        snprintf(printed, sizeof printed, "%u", id);
        yb_elem* match = yb_list_finditem(remote, nullptr, "GROUPID", printed);
        if (!match) {
            YB_LOG_AS(kName, 3, "Local group %s not in remote list", printed);
            return false;
        }
        const char* lname = yb_list_getprop(e, "GROUP_NAME");
        const char* rname = yb_list_getprop(match, "GROUP_NAME");
        if (!lname || !rname || strcmp(lname, rname) != 0) {
            YB_LOG_AS(kName, 3, "Name of group %s changed", printed);
            return false;
        }
        // DEFAULT counts by its presence; its value is not compared.
        const bool ldef = yb_list_getprop(e, "DEFAULT") != nullptr;
        const bool rdef = yb_list_getprop(match, "DEFAULT") != nullptr;
        if (ldef != rdef) {
            YB_LOG_AS(kName, 3, "Default group changed (group %s)", printed);
            return false;
        }
    }
    return true;
}

}  // namespace

// Brings the local group list in line with the remote one and writes only when they differ. The
// result is 1 when the local list was already equal or has been saved, 0 for a null list or a
// failed save.
int reload_group(yb_list* remote) {
    static const char* const kName = "reload_group";
    if (!remote) {
        YB_BADEND_AS(kName, 3);
        return 0;
    }
    yb_list_display_with_level(remote, "Remote group list:", 0, 5);
    ListPtr local(dorv_get_groupid_list());
    // A local list that cannot be read is treated as a changed one, so it is written anew from the
    // remote list.
    if (!local) {
        YB_LOG_AS(kName, 3, "Local group list not readable");
    } else {
        yb_list_display_with_level(local.get(), "Local group list", 0, 5);
        if (same_groups(local.get(), remote)) {
            YB_LOG_AS(kName, 5, "Nothing has changed in group list. Keeping local list");
            return 1;
        }
    }
    YB_LOG_AS(kName, 5, "Something has changed in group list. Saving remote list");
    if (!dorv_set_groupid(remote)) {
        YB_LOG_AS(kName, 3, "Failed to update group list");
        return 0;
    }
    return 1;
}

// Static, so shared by the pages of this class. True means that no test has failed yet;
// connection_failed clears it. Once false it both forbids another lookup and tells
// connection_established to save the values in use.
bool InstGroup::retry = true;

// Only the empty frame is built here. The content comes with PAGE_INIT, which is why gui_event
// checks pvl_group for null before using it.
InstGroup::InstGroup(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("InstGroup::InstGroup", 8, "Entering");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pf_main = new yb_gFrame(this, QStringLiteral("pf_main"));
    layout->addWidget(pf_main);
    setButtons();
    YB_LOG_AS("InstGroup::InstGroup", 8, "Normal end");
}

InstGroup::~InstGroup() {
    // The backup window was created without a parent, so Qt does not free it; deleting a null
    // pointer does nothing.
    delete backup;
}

int InstGroup::first_init_page() {
    display_default_content();
    return 1;
}

int InstGroup::display_default_content() {
    static const char* const kName = "InstGroup::display_default_content";
    if (!create_default_content()) {
        YB_BADEND_AS(kName, 3);
        return 0;
    }
    // The list and Next stay disabled until update_group_list receives a list with at least one
    // group.
    pvl_group->enable(false);
    nextEnabled(false);
    return refresh_group_list();
}

int InstGroup::create_default_content() {
    static const char* const kName = "InstGroup::create_default_content";
    if (!pf_main) {
        YB_BADEND_AS(kName, 3);
        return 0;
    }
    // pif_group marks the content as built, so a second call keeps the existing widgets and does
    // not add another layout to the frame.
    if (pif_group) return 1;
    auto* column = new QVBoxLayout(pf_main);
    pif_group = new yb_gInfoFrame(this, QStringLiteral("pif_group"));
    auto* intro = new QHBoxLayout(pif_group);
    pml_group = new yb_gMultiLabel(this, QStringLiteral("pml_group"), QString());
    route_links(pml_group);
    // Capped by the page's width once the page has one (a page never laid out has none).
    if (width() > 100) pml_group->setMaximumWidth(width());
    pml_group->set_text(
        tr("Congratulation! Your machine is now configured and declared. You can now share your "
           "photos, videos and other multimedia files. The protection service will protect your "
           "data into your group(s) host's members. In the list below, you see all the groups "
           "you've been invited to or you have created yourself. You need at least one group to "
           "start using Kelno."));
    intro->addWidget(pml_group);
    column->addWidget(pif_group);

    pvl_group = new yb_gViewList(this, QStringLiteral("pvl_group"), {QStringLiteral("GROUP_NAME")},
                                 {QStringLiteral("Group name")}, 1);
    pvl_group->set_default_message(
        tr("To start using Kelno you must be registered to, at least, one group or you have "
           "created your own group yourself. It seems that it is not the case, so connect to "
           "your Kelno web account, create a group and invite your friends and family."));
    column->addWidget(pvl_group);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel);
    refresh = new yb_gPushButton(this, QStringLiteral("refresh"), tr("Refresh group list"));
    row->addWidget(refresh);
    row->addWidget(new QLabel, 10);
    column->addLayout(row);
    column->addWidget(new QLabel, 10);

    pl_link = new yb_gLabel(this, QStringLiteral("pl_link"), QString());
    route_links(pl_link);
    const QString site = tr("https://kelno.example") + QStringLiteral("/en/Kelno/account/group");
    pl_link->set_text(tr("It seems that you need ") +
                      QStringLiteral("<a href=\"%1\">%2</a>").arg(site, tr("to create a group")));
    // Hidden at first; update_group_list shows it when the user turns out to have no group.
    pl_link->hide();
    auto* link_row = new QHBoxLayout;
    link_row->addWidget(pl_link);
    column->addLayout(link_row);
    column->addWidget(new QLabel, 10);
    return 1;
}

int InstGroup::refresh_group_list() {
    static const char* const kName = "InstGroup::refresh_group_list";
    YB_LOG_AS(kName, 8, "Entering");
    // The answer comes later as a PAGE_REPLY from this transaction. Refreshing again replaces the
    // pointer, so the reply to the earlier request no longer matches and is ignored.
    ptra_groups = main_request_post(this, "CORE_GROUP_LIST", 0, nullptr, nullptr);
    return 1;
}

int InstGroup::update_group_list(yb_list* list) {
    if (!list) {
        YB_BADEND_AS("InstGroup::update_group_list", 3);
        return 0;
    }
    // An empty list is a valid answer: the view is updated with it, Next is turned off and the
    // link for creating a group appears. The local copy is left as it is, since reload_group is
    // not reached.
    if (!list->phead) {
        nextEnabled(false);
        pvl_group->update(list, nullptr, nullptr);
        pvl_group->enable(false);
        pl_link->show();
        return 1;
    }
    nextEnabled(true);
    pvl_group->enable(true);
    yb_list_display_with_level(list, "Group list", 0, 5);
    yb_elem* target = yb_list_finditem(list, nullptr, "DEFAULT", nullptr);
    QModelIndex current;
    pvl_group->update(list, target, &current);
    // An index still invalid means that the view placed no default group. It is then told to set a
    // current row itself, because load_group_connection refuses a null element.
    if (!current.isValid()) pvl_group->set_current(true);
    // The result is not used: the list on screen serves even if its local copy could not be saved.
    reload_group(list);
    return 1;
}

// Prepares the session for the selected group, then tests the connection. The result is 0 only
// when there is no usable element; 1 says that the test was launched, not that it succeeded.
int InstGroup::load_group_connection(yb_elem* elem) {
    static const char* const kName = "InstGroup::load_group_connection";
    if (!elem) {
        message(tr("Please select a group in the list"));
        return 0;
    }
    const char* gid = yb_list_getprop(elem, "GROUPID");
    if (!gid) {
        yb_list_displayelem_with_level(elem, 0, 3);
        message(tr("Invalid group"));
        return 0;
    }
    unsigned groupid = 0;
    read_u32(gid, &groupid);
    current_group_set(groupid);
    ElemPtr grpd(dorv_get_grpd(groupid));
    if (!grpd) {
        YB_LOG_AS(kName, 3, "No cached daemon for group %u", groupid);
        message(tr("Unknown group"));
    } else {
        bool missing = false;
        const char* host = yb_list_getprop(grpd.get(), "GRPDAEMON_HOSTNAME");
        yb_gDorv::set_grpd_hostname(host);
        missing |= !host;
        unsigned value = 0;
        const char* hostid = yb_list_getprop(grpd.get(), "GRPDAEMON_HOSTID");
        read_u32(hostid, &value);
        // A missing host id is stored as 0. test_group_connection then sends nothing and goes
        // straight to connection_failed, which may look up newer values.
        yb_gDorv::set_grpd_hostid(hostid ? value : 0);
        missing |= !hostid;
        // Reset because read_u32 leaves its target alone on unreadable text: after a host id of
        // 4711, a bad port would otherwise become 4711 too.
        value = 0;
        const char* port = yb_list_getprop(grpd.get(), "GRPDAEMON_PORT");
        read_u32(port, &value);
        yb_gDorv::set_grpd_port(port ? value : 0);
        missing |= !port;
        if (missing) message(tr("Unknown group"));
    }
    test_group_connection();
    return 1;
}

int InstGroup::test_group_connection() {
    static const char* const kName = "InstGroup::test_group_connection";
    YB_LOG_AS(kName, 8, "Entering");
    // Credentials go only to a daemon whose certificate the TLS layer can check by its id:
    // without one the test fails as an unreachable daemon does.
    if (!yb_gDorv::get_grpd_hostid()) {
        YB_LOG_AS(kName, 3, "Connection error");
        // Clearing the pointer keeps a late reply to an earlier test from being taken for this
        // one.
        ptra_nop = nullptr;
        connection_failed();
        return 1;
    }
    ptra_nop =
        new yb_gTra(this, yb_gDorv::get_grpd_hostid(), yb_gDorv::get_grpd_hostname(),
                    int(yb_gDorv::get_grpd_port()), yb_gDorv::get_login(), yb_gDorv::get_password(),
                    "serv_transmaster", "HOST_NOP", 1, 0, nullptr, nullptr, 1, 25);
    // Posted after ptra_nop is set, since gui_event recognises the reply by that pointer. The
    // outcome is handled in on_nop_reply.
    post(2, this, this, 0, ptra_nop);
    return 1;
}

int InstGroup::save_group_connection() {
    // The session's values stay as they are; the group's cache file receives them.
    grpd_adopt(yb_gDorv::get_grpd_hostid(), yb_gDorv::get_grpd_hostname(),
               yb_gDorv::get_grpd_port(), true, "InstGroup::save_group_connection");
    return 1;
}

bool InstGroup::on_groups_reply(QObject* arg) {
    yb_list* groups = main_reply_list(this, arg, "CORE_GROUP_LIST", "InstGroup::gui_event");
    if (!groups || !update_group_list(groups)) return false;
    message(tr("Group list available"));
    return true;
}

bool InstGroup::connection_established() {
    message(tr("Group connection established"));
    // With retry still true the values came without a lookup and need no saving. Once it is false
    // they may be newer than the cache, and they are written only now that a test has proved them.
    if (!retry) save_group_connection();
    // Created on the first success and reused afterwards; the destructor deletes it.
    if (!backup) backup = new yb_gBackupWPages(nullptr, QString::fromLatin1(page_window::backup), false);
    backup->set_window_pseudo(window_pseudo());
    hide_window();
    open_page(page_path::subscription, nullptr, 1);
    return true;
}

bool InstGroup::on_nop_reply(QObject* arg) {
    static const char* const kName = "InstGroup::gui_event";
    const yb_gVector* row = page_reply_row(arg);
    // No row means that the daemon gave no answer, the one case here that leads to the lookup. A
    // malformed or refused answer proves that the daemon was reached, so newer connection values
    // are not sought.
    if (!row) return connection_failed();
    if (row->argc != 2) {
        YB_LOG_AS(kName, 3, "Bad number of argument returned by HOST_NOP transac");
        message(tr("Internal error"));
        return false;
    }
    // The types are checked before the values are read, because the second one is cast to text
    // below.
    if (!is_int4(row, 0) || !is_text(row, 1)) {
        YB_LOG_AS(kName, 3, "Bad type of argument returned by HOST_NOP transac");
        message(tr("Internal error"));
        return false;
    }
    // Zero is success. With any other number the second value is the server's message for the
    // user.
    if (row_int4(row, 0) != 0) {
        message(page_server_text(static_cast<const char*>(row->values[1])));
        return false;
    }
    return connection_established();
}

bool InstGroup::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "InstGroup::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_REPLY: {
            // A reply row belongs to the page, whatever it answers.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            // A reply without a sender cannot be matched; its row is still freed on leaving.
            if (!from) return true;
            // The row is freed when this case ends, so the two handlers may read the reply but
            // must not keep pointers into it.
            if (from == ptra_groups) return on_groups_reply(arg);
            if (from == ptra_nop) return on_nop_reply(arg);
            return true;
        }
        case PAGE_INIT:
            first_init_page();
            return true;
        case PAGE_BEFORE_OPENED:
            if (pvl_group) pvl_group->setFocus(Qt::OtherFocusReason);
            return true;
        case PAGE_BT_NEXT:
            load_group_connection(pvl_group ? pvl_group->get_current_elem() : nullptr);
            // False although the test may be running: connection_established opens the next page
            // itself, once the daemon has answered.
            return false;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            return true;
        case THREAD_ET: {
            // The end of any thread but the current lookup is ignored.
            if (!lookup || from != lookup) return true;
            // Deletion is deferred because the event being handled comes from this very object.
            lookup->deleteLater();
            lookup = nullptr;
            // Next was disabled when the lookup began and comes back whatever the lookup found, so
            // the user can try again.
            nextEnabled(true);
            // The answer is owned here and lives until lookup_ended has read it; it is null when
            // nothing was found.
            ElemPtr answer(grpd_lookup_take());
            return lookup_ended(answer.get());
        }
        case PUSHBUTTON_CK:
            if (from == refresh) refresh_group_list();
            return true;
        case VIEWLIST_2C:
        case VIEWLIST_VC: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // These events of the list only trace the element. The group is chosen when Next is
            // pressed.
            if (from == pvl_group && value && value->kind == 9)
                yb_list_displayelem_with_level(value->elem, 0, 5);
            return true;
        }
        default:
            return true;
    }
}

// Handles a test that got no answer. The first time, it starts the lookup and returns true if that
// is under way; after that it just reports the error and returns false.
bool InstGroup::connection_failed() {
    message(tr("Connection error"));
    if (!retry) {
        message(tr("Connection error"));
        return false;
    }
    // Cleared before the lookup starts, so a lookup that cannot be started uses up the attempt as
    // well.
    retry = false;
    message(tr("Retreiving newer connection values...wait"));
    // The lookup runs on its own thread; its end (THREAD_ET) carries on. Next waits meanwhile.
    lookup = grpd_lookup_start(this, yb_gDorv::get_groupid(), yb_gDorv::get_login(),
                               yb_gDorv::get_password());
    if (!lookup) {
        message(tr("Connection error"));
        return false;
    }
    // Keeps a second press of Next from starting another test while the lookup runs.
    nextEnabled(false);
    return true;
}

// Takes the daemon's values found by the lookup into the session. All three are required, and the
// new test is launched only when each is present.
bool InstGroup::lookup_ended(yb_elem* grpd_elem) {
    if (!grpd_elem) {
        message(tr("Connection error"));
        return false;
    }
    unsigned value = 0;
    const char* hostid = yb_list_getprop(grpd_elem, "GRPDAEMON_HOSTID");
    if (!hostid) return false;
    read_u32(hostid, &value);
    yb_gDorv::set_grpd_hostid(value);
    const char* port = yb_list_getprop(grpd_elem, "GRPDAEMON_PORT");
    if (!port) return false;
    // Back to 0 so that an unreadable port does not inherit the host id.
    value = 0;
    read_u32(port, &value);
    yb_gDorv::set_grpd_port(value);
    const char* host = yb_list_getprop(grpd_elem, "GRPDAEMON_HOSTNAME");
    if (!host) return false;
    yb_gDorv::set_grpd_hostname(host);
    // retry is false by now: if this test succeeds, connection_established saves the new values;
    // if it gets no answer, connection_failed stops there without another lookup.
    test_group_connection();
    return true;
}
