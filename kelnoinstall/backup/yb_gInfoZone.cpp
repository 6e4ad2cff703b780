/*
 * Shows two tabs and a frame with the current group, its user count and its privacy, and carries
 * out a change of group. A choice in the selector sets the new group at once and asks its daemon
 * for the group information; a good answer makes the change final, a failure restores the former
 * group. When a cached address brings no answer, a newer one is looked up and the request is
 * repeated. Child widgets, requests and the lookup all report through event(), which recognises
 * them by comparing the sender with stored pointers. The group information is a static list shared
 * by all zones.
 */
#include "yb_gInfoZone.h"

#include <QBoxLayout>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QPalette>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GrpdAddress.h"
#include "ReplyRow.h"
#include "current_group.h"
#include "dv_net.h"
#include "grpd_lookup.h"
#include "yb_gThreadRun.h"
#include "yb_conn.h"
#include "yb_gApplication.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gLabelButton.h"
#include "yb_gListButton.h"
#include "yb_gPage.h"
#include "yb_gTLFrame.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_trans.h"

namespace {

// %1 takes the name of the light highlight colour. The leading dot limits the rule to this exact
// class, so the child widgets do not inherit the gradient.
const char* const kZoneStyle =
    ".yb_gInfoZone {background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1,  stop : 0 %1, "
    "stop: 0.3 palette(highlight), stop: 1 palette(highlight)) ;}";

// %1 takes the accent colour for the top edge. There is no bottom border, unlike on the other tab,
// so the page's own tab looks joined to what lies below it.
const char* const kOwnTabStyle =
    "yb_gLabelButton {padding-left: 10px; padding-right: 10px; border-top-left-radius: 5px; "
    "border-top-right-radius: 5px; background-color: palette(window); border-top: 3px solid %1 "
    "; border-left: 1px outset palette(dark); border-right: 1px outset palette(dark);}";

const char* const kOtherTabStyle =
    "yb_gLabelButton {padding-left:10px; padding-right:10px; padding-top: 4px; margin-top: 2px; "
    "border-top-left-radius: 5px; border-top-right-radius: 5px; background-color: "
    "qlineargradient(x1:0, y1:0, x2:0, y2:1,  stop : 0.5 palette(window), stop: 0.9 "
    "palette(dark), stop: 1 palette(shadow)); border-top: 1px outset palette(dark); "
    "border-left: 1px outset palette(dark); border-right: 1px outset palette(dark); "
    "border-bottom: 1px outset  palette(dark); }";

const char* const kSelectorStyle =
    "yb_gListButton {color: white; margin-right: 10px; border : 0px solid white; "
    "background-color: transparent;} yb_gListButton::menu-indicator { subcontrol-position: "
    "bottom right ;subcontrol-origin: padding; right: -10px; bottom: 5px} ";

// On failure *out keeps its value, so a caller can test the result and leave its own data alone.
// Null and text without a leading number fail; "12ab" reads as 12, because sscanf stops at the
// first non-digit.
bool read_u32(const char* text, uint32_t* out) {
    unsigned int v = 0;
    if (!text || sscanf(text, "%u", &v) != 1) return false;
    *out = v;
    return true;
}

// The judgement of a GROUP_GETINFO row: the group's information, a refusal with or without
// the server's text, or a malformed row.
enum class Reply { Info, Refused, RefusedText, Malformed };

// Checks the shape before the code, as the row comes from a server. With three values, TRANS_OK
// and a list in the middle give Info, while TRANS_OK and a number there give Malformed. Another
// code with a text as last value gives RefusedText. A lone int4 is Refused whatever its code.
// Callers may read values[1] as a list only after Info.
Reply judge(const yb_gVector* row) {
    const int n = row->argc;
    if (n < 1 || n > 3 || !is_int4(row, 0)) return Reply::Malformed;
    if (n == 2 && !is_text(row, 1)) return Reply::Malformed;
    if (n == 3 && !is_uint4(row, 1) && !is_list(row, 1)) return Reply::Malformed;
    const int32_t code = row_int4(row, 0);
    if (n == 1) return Reply::Refused;
    if (code == TRANS_OK) return n == 3 && is_list(row, 1) ? Reply::Info : Reply::Malformed;
    return is_text(row, n - 1) ? Reply::RefusedText : Reply::Malformed;
}

}  // namespace

// Owned by the class and not by one zone: a zone built later finds it filled and needs no request.
// It stays null until a first good reply; whoever replaces it deletes the old list first.
PLIST yb_gInfoZone::pgroupinfo = nullptr;

yb_gInfoZone::yb_gInfoZone(QWidget* parent, const QString& name, const QString& tab1_text,
                           const QString& tab2_text, int current_tab_)
    : yb_gFrame(parent, name), current_tab(current_tab_) {
    yb_gWidgetTrace trace("yb_gInfoZone::yb_gInfoZone", 3);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setMinimumSize(0, 70);
    setStyleSheet(QString::fromLatin1(kZoneStyle).arg(yb_gApplication::highlightLightColor.name()));

    plb_bt1 = new yb_gLabelButton(this, QStringLiteral("plb_bt1"), tab1_text);
    plb_bt2 = new yb_gLabelButton(this, QStringLiteral("plb_bt2"), tab2_text);
    QFont tab_font = plb_bt1->font();
    tab_font.setPointSize(11);
    for (yb_gLabelButton* tab : {plb_bt1, plb_bt2}) {
        tab->setMinimumWidth(100);
        tab->setFont(tab_font);
    }
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    tabs->addSpacing(20);
    tabs->addWidget(plb_bt1);
    tabs->addSpacing(2);
    tabs->addWidget(plb_bt2);

    // Tab 1 is the own tab only for the value 1; any other value styles the second tab as the own
    // one.
    yb_gLabelButton* own = current_tab_ == 1 ? plb_bt1 : plb_bt2;
    yb_gLabelButton* other = own == plb_bt1 ? plb_bt2 : plb_bt1;
    for (yb_gLabelButton* tab : {plb_bt1, plb_bt2}) tab->setFixedHeight(38);
    own->setStyleSheet(QString::fromLatin1(kOwnTabStyle).arg(yb_gApplication::accentColor.name()));
    other->setStyleSheet(QString::fromLatin1(kOtherTabStyle));

    ptlframe = new yb_gTLFrame(this, QStringLiteral("tlframe"));
    QPalette pal = ptlframe->palette();
    const QColor white(QStringLiteral("White"));
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
          QPalette::HighlightedText, QPalette::ToolTipText})
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, role, white);
    // Must follow the loop, which has just set this same role and group to white.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QStringLiteral("#eaeaea")));
    ptlframe->setPalette(pal);

    pco_default = new yb_gListButton(ptlframe, QStringLiteral("pco_default"), nullptr,
                                     QStringLiteral("GROUP_NAME"));
    pco_default->setMinimumWidth(150);
    pco_default->setMaximumWidth(150);
    pco_default->setStyleSheet(QString::fromLatin1(kSelectorStyle));
    QFont bold = pco_default->font();
    bold.setWeight(QFont::Bold);
    pco_default->setFont(bold);

    auto* users = pl_users_word = new yb_gLabel(ptlframe, QStringLiteral("nbusers"), tr("users"));
    pl_nbusers = new yb_gLabel(ptlframe, QStringLiteral("pl_nbusers"), QString());
    pl_privacy = new yb_gLabel(ptlframe, QStringLiteral("pl_privacy"), QString());
    // The count comes from a server: never read as rich text.
    pl_nbusers->setTextFormat(Qt::PlainText);

    auto* frame_grid = new QGridLayout(ptlframe);
    frame_grid->setContentsMargins(10, 2, 10, 2);
    frame_grid->setSpacing(2);
    // The column span of -1 stretches the selector to the right edge of the grid, over the count,
    // its word and the privacy icon.
    frame_grid->addWidget(pco_default, 0, 0, 1, -1);
    frame_grid->addWidget(pl_nbusers, 1, 1, Qt::AlignHCenter);
    frame_grid->addWidget(users, 1, 2);
    frame_grid->addWidget(pl_privacy, 1, 3);
    frame_grid->setColumnMinimumWidth(0, 20);
    frame_grid->setColumnStretch(2, 2);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 0);
    grid->addWidget(ptlframe, 1, 2, 2, 1);
    grid->addLayout(tabs, 2, 0, 2, 1, Qt::AlignLeft | Qt::AlignBottom);
    grid->setColumnStretch(1, 2);
    grid->setColumnMinimumWidth(3, 10);
    grid->setRowStretch(1, 2);
    grid->setRowStretch(2, 2);
    grid->setRowMinimumHeight(0, 3);
    grid->setRowMinimumHeight(3, 3);

    // Focus given to the zone goes to the group selector, which must exist by now.
    setFocusProxy(pco_default);

    // The zone's messages and its running display reach the user only through these connections;
    // under a parent page of another type the signals go nowhere.
    if (auto* page = qobject_cast<yb_gPage*>(getParentPage())) {
        connect(this, qOverload<const QString&>(&yb_gInfoZone::message), page,
                qOverload<const QString&>(&yb_gPage::message));
        // The page's timed message has a level after the duration; the zone leaves it default.
        connect(this, qOverload<const QString&, int>(&yb_gInfoZone::message), page,
                [page](const QString& msg, int duration) { page->message(msg, duration); });
        connect(this, &yb_gInfoZone::clear_dispzone, page, &yb_gPage::clear_dispzone);
        connect(this, &yb_gInfoZone::clear_statusbar, page, &yb_gPage::clear_statusbar);
        connect(this, &yb_gInfoZone::display_running_start, page, &yb_gPage::display_running_start);
        connect(this, &yb_gInfoZone::display_running_stop, page, &yb_gPage::display_running_stop);
    }
}

yb_gInfoZone::~yb_gInfoZone() {
    yb_gWidgetTrace trace("yb_gInfoZone::~yb_gInfoZone", 3);
    if (lookup_) {
        // Waits for the lookup's end; its answer is nobody's then.
        delete lookup_;
        lookup_ = nullptr;
        // The lookup leaves its answer in a shared place, to be collected with grpd_lookup_take.
        // It is taken here only after the delete has waited, so that an answer arriving at the
        // last moment is freed too.
        if (PELEM left = grpd_lookup_take()) yb_list_free_elem(left);
    }
    free(grpd_hostname);
}

// Refills the selector from the known groups and selects the current one. False means that there
// is no list or that the selector refused it.
bool yb_gInfoZone::show_group_list() {
    static const char* const kName = "yb_gInfoZone::show_group_list";
    PLIST list = dorv_get_groupid_list();
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // Stays null when the current group id is 0 or no row carries it; the selector is then filled
    // without a given current row. With duplicate ids the first row wins.
    PELEM current = nullptr;
    const uint32_t groupid = yb_gDorv::get_groupid();
    for (PELEM e = list->phead; e; e = e->pnext) {
        yb_list_modprop(e, "CPNT_ICON", ":/images/kelno_group.png");
        uint32_t id = 0;
        if (!current && groupid != 0 && read_u32(yb_list_getprop(e, "GROUPID"), &id) &&
            id == groupid)
            current = e;
    }
    yb_list_display_with_level(list, "Group list", 0, 8);
    const bool filled = combobox_update(list, current);
    // The list belongs to this method and is released only after the selector has been filled from
    // it.
    yb_list_del(list);
    return filled;
}

// The list comes first: without it nothing is shown or asked for. The information is then drawn
// from the shared list or requested.
bool yb_gInfoZone::reset() {
    yb_gWidgetTrace trace("yb_gInfoZone::reset", 3);
    if (!show_group_list()) return false;
    return update_group_info();
}

bool yb_gInfoZone::combobox_update(PLIST list, PELEM current) {
    if (!list || !pco_default) return false;
    return pco_default->myupdate(list, current);
}

PELEM yb_gInfoZone::combobox_get_current() {
    return pco_default ? pco_default->get_current_elem() : nullptr;
}

// With no shared information yet, this only sends the request; on_info_reply stores the answer and
// calls this method again, which then finds the list and fills the labels.
bool yb_gInfoZone::update_group_info() {
    yb_gWidgetTrace trace("yb_gInfoZone::update_group_info", 3);
    if (!pgroupinfo) {
        search_group_info();
        return true;
    }
    if (const char* nbusers = yb_list_getlprop(pgroupinfo, "NBUSERS")) {
        pl_nbusers->set_text_pchar(nbusers);
        int n = 0;
        // A count that is no number is shown as it came and leaves the stored count alone.
        if (sscanf(nbusers, "%d", &n) == 1) yb_gDorv::set_nbusers(n);
        // One user is a user, not "1 users".
        pl_users_word->set_text(strcmp(nbusers, "1") == 0 ? tr("user") : tr("users"));
    }
    // Only 1 (lock) and 2 (unlock) change the icon; a missing or other value leaves the icon as it
    // was.
    short privacy = 0;
    const char* value = yb_list_getlprop(pgroupinfo, "PRIVACY");
    if (value && sscanf(value, "%hd", &privacy) == 1 && (privacy == 1 || privacy == 2)) {
        const QString path = privacy == 1 ? QStringLiteral(":/images/kelno_lock.png")
                                          : QStringLiteral(":/images/kelno_unlock.png");
        pl_privacy->setPixmap(QPixmap::fromImage(yb_gImage::reduced_image(path, 20, 20)));
    }
    return true;
}

// The caller must have checked that the parent page is a yb_gPage, because page is used here
// without a test. The zone becomes the request's parent, which is how event() later recognises
// replies to its replaced requests.
yb_gTra* yb_gInfoZone::post_getinfo(uint32_t hostid, const char* host, uint32_t port,
                                    uint32_t groupid) {
    auto* page = qobject_cast<yb_gPage*>(getParentPage());
    uint32_t id = groupid;
    void* values[1] = {&id};
    int types[1] = {YB_UINT4};
    auto* tra =
        new yb_gTra(this, hostid, host, int(port), yb_gDorv::get_login(), yb_gDorv::get_password(),
                    "serv_transmaster", "GROUP_GETINFO", 1, 1, values, types, 1, 25);
    page->post(2, this, this, 0, tra);
    return tra;
}

bool yb_gInfoZone::search_group_info() {
    static const char* const kName = "yb_gInfoZone::search_group_info";
    yb_gWidgetTrace trace(kName, 3);
    if (!qobject_cast<yb_gPage*>(getParentPage())) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // Without the daemon's id the TLS layer would take any certificate of the service: the
    // credentials are not sent.
    if (yb_gDorv::get_grpd_hostid() == 0) {
        YB_LOG_AS(kName, 3, "No group daemon known: nothing asked");
        return false;
    }
    // Overwriting ptra_info is enough to retire an earlier request: its reply no longer matches
    // the pointer and event() drops it.
    ptra_info = post_getinfo(yb_gDorv::get_grpd_hostid(), yb_gDorv::get_grpd_hostname(),
                             yb_gDorv::get_grpd_port(), yb_gDorv::get_groupid());
    return true;
}

// Runs once for the user's choice and possibly a second time from on_lookup_done with a newer
// address. True means that the change is under way, not that it succeeded; the outcome comes
// through on_change_reply.
bool yb_gInfoZone::change_group(uint32_t groupid) {
    static const char* const kName = "yb_gInfoZone::change_group";
    yb_gWidgetTrace trace(kName, 3);
    if (!qobject_cast<yb_gPage*>(getParentPage())) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // A reply to a request of an earlier choice no longer decides anything.
    ptra_change = nullptr;
    // The group to return to is recorded only at the start of a change. Going from 5 to 7 and,
    // before any answer, on to 9 keeps 5, so a failure of 9 leads back to 5 and not to the
    // unconfirmed 7. The second run after a lookup keeps it as well.
    if (!change_pending_) {
        previous_groupid_ = yb_gDorv::get_groupid();
        change_pending_ = true;
    }
    current_group_set(groupid);

    // A fresh choice reads the daemon's address from the cache. After a lookup the members already
    // hold the newer address and must not be overwritten with the cached one.
    if (grpd_from_cache) {
        PELEM grpd = dorv_get_grpd(groupid);
        if (!grpd) {
            YB_LOG_AS(kName, 3, "No daemon address cached for group %u", groupid);
            // The empty text is deliberate in both early failures: the running display has not
            // been started yet, so there is nothing to stop.
            return change_failed(QString());
        }
        uint32_t v = 0;
        if (read_u32(yb_list_getprop(grpd, "GRPDAEMON_HOSTID"), &v))
            grpd_hostid = v;
        else
            YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_HOSTID");
        if (const char* host = yb_list_getprop(grpd, "GRPDAEMON_HOSTNAME")) {
            free(grpd_hostname);
            // The zone owns its copy of the host name, since the row it came from is freed below.
            grpd_hostname = strdup(host);
        } else {
            YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_HOSTNAME");
        }
        if (read_u32(yb_list_getprop(grpd, "GRPDAEMON_PORT"), &v))
            grpd_port = v;
        else
            YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_PORT");
        yb_list_free_elem(grpd);
    } else if (!grpd_hostname) {
        YB_BADEND_AS(kName, 3);
        return change_failed(QString());
    }

    Q_EMIT display_running_start(tr("Connecting to the group"));
    // With a cached address this leads on to the lookup; with an address that was already looked
    // up it ends the change with an error.
    if (grpd_hostid == 0 || !grpd_hostname) {
        // Credentials go only to a daemon whose id is known: taken as an unanswered request.
        on_change_reply(nullptr);
        return true;
    }
    ptra_change = post_getinfo(grpd_hostid, grpd_hostname, grpd_port, groupid);
    return true;
}

// Ends a change that did not succeed and returns false every time, so that callers can return its
// result directly. Outside a pending change it touches neither the current group nor the selector.
bool yb_gInfoZone::change_failed(const QString& text) {
    if (!text.isEmpty()) Q_EMIT display_running_stop(text, 10);
    ptra_change = nullptr;
    if (change_pending_) {
        change_pending_ = false;
        current_group_set(previous_groupid_);
        // The selector still shows the refused choice; refilling it selects the restored group
        // again.
        show_group_list();
    }
    return false;
}

// Starts a search for a newer daemon address, whose end arrives in event() as THREAD_ET. If it
// cannot start, the group change is undone.
bool yb_gInfoZone::refresh_grpd() {
    static const char* const kName = "yb_gInfoZone::refresh_grpd";
    // The lookup authenticates the main daemon by its id: none known, no lookup.
    if (yb_gDorv::get_daemon_hostid() == 0) return change_failed(tr("Connection error"));
    // One lookup per zone: while it runs, a further call counts as started and its end serves
    // both.
    if (lookup_) return true;
    lookup_ = grpd_lookup_start(this, yb_gDorv::get_groupid(), yb_gDorv::get_login(),
                                yb_gDorv::get_password());
    if (!lookup_) {
        YB_LOG_AS(kName, 3, "Another lookup is running");
        return change_failed(tr("Connection error"));
    }
    Q_EMIT display_running_start(tr("Retreiving newer connection values...wait"));
    return true;
}

// Called only from event() when the sender is lookup_, so the pointer is not null here.
bool yb_gInfoZone::on_lookup_done() {
    static const char* const kName = "yb_gInfoZone::on_lookup_done";
    // The lookup is the sender of the event being handled, so it must outlive this call;
    // deleteLater postpones its deletion to the event loop.
    lookup_->deleteLater();
    lookup_ = nullptr;
    PELEM grpd = grpd_lookup_take();
    if (!grpd) return change_failed(tr("Connection error"));
    // This flag makes the repeated change_group use the address stored below, and makes a second
    // silence final in on_change_reply. Left true, an unreachable group would be looked up again
    // and again.
    grpd_from_cache = false;
    uint32_t hostid = 0, port = 0;
    const char* host = nullptr;
    // The values go into locals first, so an unreadable row leaves the zone's stored address as it
    // was.
    if (!grpd_read(grpd, &hostid, &host, &port)) {
        yb_list_free_elem(grpd);
        YB_BADEND_AS(kName, 3);
        return change_failed(tr("Connection error"));
    }
    grpd_hostid = hostid;
    grpd_port = port;
    free(grpd_hostname);
    // Copied before the row is freed, because host may point into it.
    grpd_hostname = strdup(host);
    yb_list_free_elem(grpd);
    change_group(yb_gDorv::get_groupid());
    return true;
}

// Decides the outcome of a change and takes over the row: each path with a row deletes it. A null
// row means that no answer came.
bool yb_gInfoZone::on_change_reply(yb_gVector* row) {
    static const char* const kName = "yb_gInfoZone::on_change_reply";
    if (!row) {
        // Two stages: silence at a cached address leads to the lookup, silence at a looked-up one
        // undoes the change. A refusal or a malformed answer undoes it at once in either stage,
        // since the daemon did answer.
        if (!grpd_from_cache) return change_failed(tr("Connection error"));
        Q_EMIT display_running_stop(tr("Connection error"), 10);
        return refresh_grpd();
    }
    row->display();
    switch (judge(row)) {
        case Reply::Malformed:
            YB_LOG_AS(kName, 3, "Bad reply to GROUP_GETINFO");
            delete row;
            return change_failed(tr("Internal error"));
        case Reply::Refused: {
            // Read before the row is deleted; the text of the next case is taken out first for the
            // same reason.
            const bool bad_login = row_int4(row, 0) == TRANS_BAD_LOGIN;
            delete row;
            return change_failed(bad_login ? tr("Bad login") : tr("Internal error"));
        }
        case Reply::RefusedText: {
            const QString msg = row_text(row, row->argc - 1);
            delete row;
            return change_failed(msg);
        }
        case Reply::Info:
            break;
    }
    // The list belongs to the row, so a copy is made before the row goes. update_group then takes
    // over that copy.
    PLIST info = yb_list_copylist(static_cast<PLIST>(row->values[1]));
    delete row;
    if (!info) {
        YB_BADEND_AS(kName, 1);
        return change_failed(tr("Internal error"));
    }
    update_group(info);
    return true;
}

// Handles the answer to a plain information request and deletes the row. Any failure leaves the
// shared information as it is, and nothing is shown to the user.
bool yb_gInfoZone::on_info_reply(yb_gVector* row) {
    static const char* const kName = "yb_gInfoZone::on_info_reply";
    if (!row) return false;
    row->display();
    PLIST info =
        judge(row) == Reply::Info ? yb_list_copylist(static_cast<PLIST>(row->values[1])) : nullptr;
    delete row;
    if (!info) {
        YB_BADEND_AS(kName, 5);
        return false;
    }
    if (pgroupinfo) yb_list_del(pgroupinfo);
    pgroupinfo = info;
    update_group_info();
    return true;
}

// Makes a change final and takes ownership of info, which ends up either freed or in pgroupinfo.
bool yb_gInfoZone::update_group(PLIST info) {
    static const char* const kName = "yb_gInfoZone::update_group";
    yb_gWidgetTrace trace(kName, 3);
    if (!info) return false;
    yb_list_display_with_level(info, "Group information", 0, 8);
    // From here on change_failed no longer goes back to the previous group, and the next choice
    // records a new one to return to.
    change_pending_ = false;
    ptra_change = nullptr;
    // An older information request asked about the previous group.
    ptra_info = nullptr;
    Q_EMIT display_running_stop(tr("You have successfully changed group"), 10);
    // The cache file is rewritten only when the address came from the main daemon.
    if (!grpd_adopt(grpd_hostid, grpd_hostname, grpd_port, !grpd_from_cache, kName)) {
        yb_list_del(info);
        return false;
    }
    if (pgroupinfo) yb_list_del(pgroupinfo);
    pgroupinfo = info;
    // pgroupinfo is set by now, so this fills the labels without sending another request.
    update_group_info();
    auto* page = qobject_cast<yb_gPage*>(getParentPage());
    if (!page) return false;
    // The page is told of the new group before it reloads, so it can react to the change first.
    send_to_page(YB_GINFOZONE_GROUP_CHANGED);
    page->reload();
    return true;
}

// Sends the page an event with this zone as sender; by_user is set because both codes result from
// a user's action. Without a parent page nothing is sent.
void yb_gInfoZone::send_to_page(int code) {
    QWidget* page = getParentPage();
    if (!page) return;
    // The delivery is synchronous: the value lives until the page has handled it.
    yb_gGenericObject value(false);
    value.by_user = 1;
    yb_gEvent ev(YB_GEVENT_GUI, this, &value, code);
    if (code == YB_GINFOZONE_SISTER)
        yb_gApplication::sendEvent(page, &ev);
    else
        QCoreApplication::sendEvent(page, &ev);
}

// Receives all reports of the zone's children, requests and lookup. What it recognises is handled
// here, other program events are passed on to the page, and ordinary Qt events go to QFrame.
bool yb_gInfoZone::event(QEvent* e) {
    static const char* const kName = "yb_gInfoZone::event";
    if (!e) {
        YB_FAILLINE();
        return false;
    }
    if (e->type() != YB_GEVENT_TYPE) return QFrame::event(e);
    YB_LOG_AS(kName, 3, "Entering '%s'", objectName().toUtf8().constData());
    auto* ev = static_cast<yb_gEvent*>(e);
    QObject* from = ev->sender;

    if (from && (from == plb_bt1 || from == plb_bt2) && ev->kind == YB_GEVENT_GUI &&
        ev->code == PUSHBUTTON_CK) {
        const bool own =
            (from == plb_bt1 && current_tab == 1) || (from == plb_bt2 && current_tab == 2);
        // A click on the page's own tab is consumed without effect; only the other tab asks the
        // page to switch to its sister.
        if (!own) send_to_page(YB_GINFOZONE_SISTER);
        return true;
    }
    if (from && from == pco_default && ev->kind == YB_GEVENT_GUI && ev->code == PUSHBUTTON_CK) {
        auto* value = qobject_cast<yb_gGenericObject*>(ev->argument);
        if (!value) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // Only a choice made by the user starts a change; one reported without by_user is consumed
        // here, with no request sent.
        if (!value->by_user) return true;
        uint32_t groupid = 0;
        if (!value->elem || !read_u32(yb_list_getprop(value->elem, "GROUPID"), &groupid)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // Each new choice starts from the cached address again, even if the last change ended with
        // a looked-up one.
        grpd_from_cache = true;
        return change_group(groupid);
    }
    if (from && from == lookup_ && ev->kind == YB_GEVENT_GUI && ev->code == THREAD_ET)
        return on_lookup_done();
    if (ev->kind == YB_GEVENT_TRA) {
        auto* row = qobject_cast<yb_gVector*>(ev->argument);
        // The test of from matters: both request pointers may be null, and an event without a
        // sender would otherwise match them.
        if (from && from == ptra_change) return on_change_reply(row);
        if (from && from == ptra_info) return on_info_reply(row);
        if (from && from->parent() == this && qobject_cast<yb_gTra*>(from)) {
            // A reply to a request of this zone that a later one replaced.
            YB_LOG_AS(kName, 5, "Reply to a replaced request dropped");
            // No handler will see this row, so it is freed here; deleting null does no harm if the
            // replaced request got no answer.
            delete row;
            return true;
        }
    }
    // The test against this keeps the zone from sending the event to itself without end. The copy
    // may live on the stack because sendEvent returns only after delivery.
    if (QWidget* page = getParentPage(); page && page != this) {
        yb_gEvent copy(*ev);
        QCoreApplication::sendEvent(page, &copy);
    }
    return true;
}

// Only logs: QFrame's own paintEvent is not called, so it draws no frame here.
void yb_gInfoZone::paintEvent(QPaintEvent*) {
    YB_LOG_AS("yb_gInfoZone::paintEvent", 8, "%s", objectName().toUtf8().constData());
}
