// The friends' albums page: the default panel with the tree of the group's members and their
// albums, the album list request and its rebuild, the Subscribe button and the context menus,
// the album and member panes, the album content viewer and the member card.
#include <QDesktopServices>
#include <QFont>
#include <QGridLayout>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "SSPage.h"
#include "SVPage.h"
#include "yb_env.h"
#include "yb_gAction.h"
#include "yb_gBold.h"
#include "yb_gDateTime.h"
#include "yb_gDorv.h"
#include "yb_gFile.h"
#include "yb_gImage.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gMaskedFrame.h"
#include "yb_gMaskedPanel.h"
#include "yb_gModelAS.h"
#include "yb_gModelRules.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gShareViewer.h"
#include "yb_gToolButton.h"
#include "yb_gToolTipSS.h"
#include "yb_gViewTree.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "page_paths.h"
#include "gui_states.h"

namespace {

// Builds and feeds the page's main view, a tree of group members with their albums, and what
// follows its current row: the Subscribe button, the context menu, the information pane and the
// album viewer. An album list is requested for the whole group or for one member; its reply
// arrives through on_reply in update_album_list, which groups the flat rows by member, derives the
// displayed columns and selects a row again. Rows are sets of named properties: CPNT_TYPE tells a
// member from an album, and ALBUMMGT_ID marks a subscribed album. The widgets are built once, on
// first need, so a method that may run early tests the tree pointer first.
constexpr int kService = SERVICE_SHARING;

// The card that test_tooltip fills: the page's one card, null once it is gone.
QPointer<yb_gToolTipSS> g_card;

using ListPtr = yb_list_ptr;

// A null element or a missing type gives false, so callers can pass the current row without
// testing it.
bool is_type(yb_elem* e, const char* type) {
    const char* t = e ? yb_list_getprop(e, "CPNT_TYPE") : nullptr;
    return t && strcmp(t, type) == 0;
}

// A text that is not a number is shown as the date of second 0 instead of failing the whole pane.
QString date_text(const char* seconds) {
    long t = 0;
    if (!model_number(seconds, &t)) t = 0;
    return yb_gDateTime::interface_date(qint64(t));
}

// Works on its own copy of the font; the widget changes only when the result is set back on it.
QFont sized(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

// A member met in the reply: his user id and his own rows.
struct Member {
    // Kept as a copy, used to recognise this member's further rows.
    std::string userid;
    // The list's own properties describe the member and its elements are his albums. The list is
    // owned here, so an early return from the update frees it.
    ListPtr rows;
};

// The member row of the tree from a member's list (its properties those of his first row).
bool member_row(yb_list* member, yb_elem* row, int albums, bool self, const QString& own_text) {
    // These are read from the list itself, not from its elements, so they are there for a member
    // without albums too. The four are required: without one of them the row is refused.
    const char* userid = yb_list_getlprop(member, "USERID");
    const char* login = yb_list_getlprop(member, "LOGIN");
    const char* first = yb_list_getlprop(member, "FIRSTNAME");
    const char* last = yb_list_getlprop(member, "LASTNAME");
    if (!userid || !login || !first || !last) return false;
    bool ok = yb_list_addprop(row, "USERID", userid) && yb_list_addprop(row, "LOGIN", login) &&
              yb_list_addprop(row, "CPNT_TYPE", "USER") && yb_list_addprop(row, "FIRSTNAME", first) &&
              yb_list_addprop(row, "LASTNAME", last);
    // Copied only when present, because their absence has a meaning later: no OWNER_PHOTO gives
    // the default picture, and no USER_PRIVACY leaves the personal details visible.
    for (const char* name : {"EMAIL", "USER_PRIVACY", "OWNER_PHOTO"})
        if (const char* v = yb_list_getlprop(member, name)) ok = ok && yb_list_addprop(row, name, v);
    QString shown;
    if (self) {
        // The user's own row carries a text in place of the count, and it is not disabled even
        // when he has no album.
        shown = QStringLiteral("%1  (%2)").arg(QString::fromUtf8(login), own_text);
    } else {
        // One pass: a login holding "%2" stays as it is.
        shown = QStringLiteral("%1  (%2)").arg(QString::fromUtf8(login), QString::number(albums));
        // A member "ann" with 3 albums reads "ann  (3)". With 0 the row also gets DISABLE, which
        // show_user_info reads to say that he has not created an album for the user.
        if (albums == 0) ok = ok && yb_list_addprop(row, "DISABLE", "1");
    }
    QByteArray bytes = shown.toUtf8();
    if (bytes.size() > 1023) bytes.truncate(1023);
    return ok && yb_list_addprop(row, "CPNT_NAME", bytes.constData());
}

}  // namespace

// Fills the member card and tells the tree whether to display it. Album rows, other columns and a
// card already destroyed end in the first return, which is an ordinary outcome rather than an
// error. The card pointer clears itself when the card is deleted, so a late call finds null.
bool test_tooltip(const QModelIndex& index, yb_elem* elem) {
    static const char* const kName = "test_tooltip";
    if (!elem || !g_card || index.column() != 0 || !is_type(elem, "USER")) {
        YB_BADEND_AS(kName, 9);
        return false;
    }
    if (const char* login = yb_list_getprop(elem, "LOGIN"))
        g_card->pl_pseudo->setText(QString::fromUtf8(login));
    const char* first = yb_list_getprop(elem, "FIRSTNAME");
    const char* last = yb_list_getprop(elem, "LASTNAME");
    if (first && last) {
        g_card->pl_fistname->setText(QString::fromUtf8(first));
        g_card->pl_lastname->setText(QString::fromUtf8(last));
    }
    QImage picture;
    // Only a missing photo gives the default picture; a photo that cannot be decoded keeps the
    // card from being displayed.
    if (const char* photo = yb_list_getprop(elem, "OWNER_PHOTO")) {
        if (!model_photo_image(photo, &picture, kName)) return false;
    } else {
        picture = QImage(QStringLiteral(":/images/kelno_user.png"));
    }
    return g_card->set_image(picture);
}

// Must run once only, as a second run would build a second set of widgets; callers test pvt_cpnts
// before calling. It makes the tree, its three menus, the member card and the two information
// panes, but asks for no data.
bool SSPage::create_default_panel() {
    static const char* const kName = "SSPage::create_default_panel";
    YB_LOG_AS(kName, 8, "Entering");
    ptb_save = new yb_gToolButton(this, QStringLiteral("ptb_save"), QString(), tr("Save"));
    ptb_cancel = new yb_gToolButton(this, QStringLiteral("ptb_cancel"), QString(), tr("Cancel"));
    ptb_save->hide();
    ptb_cancel->hide();
    // These names are the row properties shown in the columns; update_album_list writes CPNT_NAME,
    // FILES and SIZE. Properties, headers and the resize modes further down go by position, so a
    // new column needs an entry in each of the three.
    const QStringList props{QStringLiteral("CPNT_NAME"), QStringLiteral("ACTIVE"),
                            QStringLiteral("FILES"), QStringLiteral("SIZE")};
    const QStringList headers{tr("Component"), tr("active"), tr("nb files"), tr("total size")};
    pvt_cpnts = new yb_gViewTree(this, QStringLiteral("pvt_cpnts"), props, headers, 2);

    auto action = [this](const char* name, const QString& text, const char* icon) {
        auto* a = new yb_gAction(this, QString::fromLatin1(name), text, QIcon());
        if (icon) a->setIcon(QIcon(QString::fromLatin1(icon)));
        a->setStatusTip(text);
        return a;
    };
    // One menu for each state of an album row: not subscribed, subscribed on this computer,
    // subscribed on another. The actions are shared between them, so enabling or disabling one
    // acts in each menu that holds it. update_menu makes the choice.
    menu_notsubscribed = new QMenu(this);
    pac_subscribe = action("pac_subscribe", tr("Subscribe"), ":images/toolbar/kelno_subscribe.png");
    pac_online = action("pac_online", tr("Album content"), ":images/toolbar/kelno_sharing2.png");
    menu_subscribed = new QMenu(this);
    pac_unsubscribe = action("pac_subscribe", tr("Unsubscribe"), nullptr);
    pac_manage = action("pac_manage", tr("Manage subscription"), ":images/toolbar/kelno_options.png");
    // Stays null without the preference, so code that uses the action must allow for that.
    if (getpref("USE_DEVICES")) pac_synchro = action("pac_synchro", tr("Synchronize with devices"), nullptr);
    menu_subscribed_elsewhere = new QMenu(this);
    menu_notsubscribed->addAction(pac_online);
    menu_notsubscribed->addAction(pac_subscribe);
    menu_subscribed->addAction(pac_online);
    menu_subscribed->addAction(pac_manage);
    menu_subscribed->addAction(pac_unsubscribe);
    if (pac_synchro) menu_subscribed->addAction(pac_synchro);
    menu_subscribed_elsewhere->addAction(pac_online);
    menu_subscribed_elsewhere->addAction(pac_unsubscribe);

    pvt_cpnts->set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents,
                                QHeaderView::Interactive, QHeaderView::Interactive});
    pvt_cpnts->menu_event = true;
    // Stands until a list arrives; on_reply replaces it with the error when a list request fails.
    pvt_cpnts->set_default_message(tr("Please wait while loading albums"));
    auto* model = new yb_gModelAS(pvt_cpnts, nullptr, props, headers);
    pvt_cpnts->set_model(model);
    model->set_display_image(false);
    model->set_image_size(0, 0);
    model->set_icon_size(20, 20, false);

    // The member card over member rows.
    card = new yb_gToolTipSS(QStringLiteral("ptt_member"));
    // The function given to the tree captures nothing and so has no access to the page; it reaches
    // the card through this global.
    g_card = card;
    pvt_cpnts->set_tooltip_obj(card);
    pvt_cpnts->set_tooltip_func([](const QModelIndex& index, yb_elem* elem) -> int {
        return test_tooltip(index, elem) ? 1 : 0;
    });

    masked_frame = new yb_gMaskedFrame(this, QStringLiteral("maskedFrame"), false);
    pvt_cpnts->set_maskedFrame(masked_frame);
    // Both panes live in one stack inside the masked frame, and show_cpnt_info brings forward the
    // one that fits the current row.
    info_stack = new QStackedWidget(masked_frame);
    masked_frame->set_panel(info_stack);
    album_pane = new yb_gMaskedPanel(info_stack, QStringLiteral("maskedPanel"));
    user_pane = new yb_gMaskedPanel(info_stack, QStringLiteral("maskedPanel"));
    info_stack->addWidget(album_pane);
    info_stack->addWidget(user_pane);

    // The album pane. Texts of other members are plain text.
    pl_mf_a_image = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_image"), QString());
    pl_mf_a_name = new yb_gBold(album_pane, QStringLiteral("pl_mf_a_name"), QString());
    pl_mf_a_files = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_files"), QString());
    pl_mf_a_volume = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_volume"), QString());
    pl_mf_a_status = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_status"), QString());
    pl_mf_a_creation = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_creation"), QString());
    pl_mf_a_modif = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_modif"), QString());
    pl_mf_a_subscribed = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_subscribed"), QString());
    pl_mf_a_comment = new yb_gLabel(album_pane, QStringLiteral("pl_mf_a_comment"), QString());
    // Hidden from the start because it shares its place in the grid with the subscription date.
    pl_mf_a_comment->hide();
    pl_a_volume = new yb_gLabel(album_pane, QStringLiteral("pl_a_volume"), tr("Album size:"));
    pl_a_status = new yb_gLabel(album_pane, QStringLiteral("pl_a_status"), tr("Status:"));
    pl_a_creation = new yb_gLabel(album_pane, QStringLiteral("pl_a_creation"), tr("Creation date:"));
    pl_a_modif = new yb_gLabel(album_pane, QStringLiteral("pl_a_modif"), tr("Last modification:"));
    pl_a_subscribed = new yb_gLabel(album_pane, QStringLiteral("pl_a_subscribed"), tr("Subscribtion date:"));
    // Without this a label may detect markup in an album name or comment and render it. The cast
    // gives the list a single element type, as the name is a yb_gBold.
    for (yb_gLabel* l : {static_cast<yb_gLabel*>(pl_mf_a_name), pl_mf_a_files, pl_mf_a_volume,
                         pl_mf_a_status, pl_mf_a_creation, pl_mf_a_modif, pl_mf_a_subscribed,
                         pl_mf_a_comment})
        l->setTextFormat(Qt::PlainText);
    const QFont caption = sized(pl_a_volume->font(), 8);
    // The captions are disabled to look dimmer than the values beside them, and share one 8 point
    // font derived from the first.
    for (yb_gLabel* l : {pl_a_volume, pl_a_status, pl_a_creation, pl_a_modif, pl_a_subscribed}) {
        l->setEnabled(false);
        l->setFont(caption);
    }
    auto* grid = new QGridLayout(album_pane);
    // A row span of -1 runs to the bottom of the grid, so the picture stays centred beside the
    // text lines.
    grid->addWidget(pl_mf_a_image, 0, 0, -1, 1, Qt::AlignCenter);
    grid->addWidget(pl_mf_a_name, 0, 1, 1, -1);
    grid->addWidget(pl_mf_a_files, 1, 1, 1, 2);
    grid->addWidget(pl_a_volume, 2, 1, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_a_volume, 2, 2, 1, 1);
    grid->addWidget(pl_a_status, 3, 1, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_a_status, 3, 2, 1, 1);
    grid->addWidget(pl_a_creation, 1, 4, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_a_creation, 1, 5, 1, 1);
    grid->addWidget(pl_a_modif, 2, 4, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_a_modif, 2, 5, 1, 1);
    // Lies over the two cells used next by the subscription caption and date. show_album_info
    // shows the date for a subscribed album and the comment for another, never both.
    grid->addWidget(pl_mf_a_comment, 3, 4, 1, 2);
    grid->addWidget(pl_a_subscribed, 3, 4, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_a_subscribed, 3, 5, 1, 1);
    grid->setColumnMinimumWidth(0, 100);
    grid->setColumnMinimumWidth(4, 2);

    // The member pane.
    pl_mf_u_image = new yb_gLabel(user_pane, QStringLiteral("pl_mf_u_image"), QString());
    pl_mf_u_pseudo = new yb_gBold(user_pane, QStringLiteral("pl_mf_u_pseudo"), QString());
    pl_mf_u_name = new yb_gLabel(user_pane, QStringLiteral("pl_mf_u_name"), QString());
    pl_mf_u_email = new yb_gLabel(user_pane, QStringLiteral("pl_mf_u_email"), QString());
    pl_mf_u_pseudo->setTextFormat(Qt::PlainText);
    pl_mf_u_name->setTextFormat(Qt::PlainText);
    // Rich text because show_user_info writes a link here; whatever is put in this label must
    // therefore be escaped first.
    pl_mf_u_email->setTextFormat(Qt::RichText);
    auto* ugrid = new QGridLayout(user_pane);
    ugrid->addWidget(pl_mf_u_image, 0, 0, -1, 1, Qt::AlignCenter);
    ugrid->addWidget(pl_mf_u_pseudo, 0, 1);
    ugrid->addWidget(pl_mf_u_name, 1, 1);
    ugrid->addWidget(pl_mf_u_email, 2, 1);
    // The empty fourth row takes the spare height and keeps the three lines together at the top.
    ugrid->setRowStretch(3, 10);
    ugrid->setColumnMinimumWidth(0, 100);

    for (yb_gLabel* name : {static_cast<yb_gLabel*>(pl_mf_a_name), static_cast<yb_gLabel*>(pl_mf_u_pseudo)}) {
        name->setFont(sized(name->font(), 11));
        // The highlight colour is read from the label's own palette, so the names follow the
        // desktop's colours.
        QPalette palette = name->palette();
        palette.setColor(QPalette::All, QPalette::WindowText, palette.color(QPalette::Highlight));
        name->setPalette(palette);
    }
    for (yb_gLabel* image : {pl_mf_a_image, pl_mf_u_image})
        image->setStyleSheet(QStringLiteral(
            ".yb_gLabel {border-radius: 4px; border: 2px solid palette(highlight); "
            "background-color: transparent;}"));
    YB_LOG_AS(kName, 8, "Normal end");
    return true;
}

bool SSPage::display_default_panel() {
    unset_window_mask();
    set_window_title(tr("Albums of the group"));
    if (!pvt_cpnts) create_default_panel();
    psb_selbox->show_panel(pvt_cpnts, {ptb_cancel, ptb_save}, modified, true);
    // No row has been checked yet for this display; update_toolbar enables the button again when a
    // suitable album becomes current.
    ptb_subscribe->setEnabled(false);
    pvt_cpnts->setFocus();
    return true;
}

// The load builds the tree if needed and puts it in its waiting state before the panel is
// displayed.
void SSPage::reload_default_panel() {
    load_album_list(0);
    display_default_panel();
}

// A tree that has not been built counts as idle. The reload of one member's albums sets no loading
// state, so it does not make the page busy; the whole group's list does.
bool SSPage::is_idle() const {
    return (!pvt_cpnts || !pvt_cpnts->is_loading()) &&
           (!pvt_sy_devices || !pvt_sy_devices->is_loading());
}

// Only displays the panel; the data are asked for in init_page.
void SSPage::first_init_page() {
    display_default_panel();
}

// Brings the page back to a fresh state: an empty album list, a new request for the whole group,
// reset options and information zone. The list is replaced before the request goes out, so nothing
// from an earlier run is left when the reply comes.
bool SSPage::init_page() {
    if (album_list) yb_list_del(album_list);
    album_list = yb_list_newlist();
    if (!pvt_cpnts) create_default_panel();
    update_page(false);
    load_album_list(0);
    init_options_panel();
    synchro_from_albums = false;
    // A synchronization asked for before the page was ready is resumed here. The flag is cleared
    // first so that it is tried once only, and the default panel takes over if the synchronization
    // panel cannot be displayed.
    if (synchro_pending && synchro_album) {
        synchro_pending = false;
        if (!display_synchro_panel(true)) display_default_panel();
    } else {
        display_default_panel();
    }
    piz_info->reset();
    psb_info->select_service(kService);
    return true;
}

// Returns a separate copy of the current row, which the caller must free or hand on, so that it
// stays usable when the tree is cleared and filled again. Returns null when no row is current or
// when the copy fails; a half-made copy is freed here.
yb_elem* SSPage::current_copy() {
    yb_elem* current = pvt_cpnts ? pvt_cpnts->get_current_elem() : nullptr;
    if (!current) return nullptr;
    yb_elem* copy = yb_list_newelem();
    if (!copy) {
        YB_LOG_AS("SSPage::current_copy", 1, "Memory error");
        return nullptr;
    }
    if (!yb_list_copy_elem2elem(copy, current)) {
        YB_LOG_AS("SSPage::current_copy", 1, "Copy to currentitem failed");
        yb_list_free_elem(copy);
        return nullptr;
    }
    return copy;
}

// With user 0 the whole group is asked for and the tree is emptied meanwhile; with another id only
// that member's albums are asked for and the tree keeps its rows. The method returns at once: the
// answer comes later as an event and is matched by the request pointer stored here.
void SSPage::load_album_list(uint32_t user) {
    static const char* const kName = "SSPage::load_album_list";
    if (!pvt_cpnts) create_default_panel();
    if (pvt_cpnts->get_current_elem()) {
        // Remembers the selection before the tree is cleared, for update_album_list to restore.
        // With no current row, or a failed copy, the earlier memory is kept, so two loads in a row
        // do not lose it.
        if (yb_elem* copy = current_copy()) {
            if (current_item) yb_list_free_elem(current_item);
            current_item = copy;
        }
    }
    if (album_list) yb_list_raz(album_list);
    uint32_t self = yb_gDorv::get_userid(), group = yb_gDorv::get_groupid();
    if (user) {
        void* values[3] = {&self, &group, &user};
        int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
        // The same request word as for the group, with the member as a third value. Keeping it in
        // its own pointer lets on_reply know that the answer covers one member only.
        tra_user_albums = post_request("ALBUM_LIST_PER_USER", 2, 3, values, types);
        YB_LOG_AS(kName, 7, "Albums of user %u asked", user);
        return;
    }
    pvt_cpnts->clear();
    // From here is_idle is false until on_reply gets the answer, good or bad.
    pvt_cpnts->set_loading(tr("Loading albums of the group"));
    void* values[2] = {&self, &group};
    int types[2] = {YB_UINT4, YB_UINT4};
    tra_group_albums = post_request("ALBUM_LIST_PER_USER", 2, 2, values, types);
}

// Takes ownership of the list, which becomes album_list and stays with the page even when a later
// step returns false. For the whole group it builds a row for each member; for one member it only
// replaces the albums under his existing row. The reply is flat, one row per album with the
// member's details repeated, so the rows are grouped first.
bool SSPage::update_album_list(yb_list* list, bool whole_group) {
    static const char* const kName = "SSPage::update_album_list";
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    for (yb_elem* e = list->phead; e; e = e->pnext)
        if (const char* pseudo = yb_list_getprop(e, "PSEUDO")) {
            // The pseudo replaces LOGIN, which the tree, the card and the pane display. The text
            // is copied first because the change is made to the very element that holds it. It
            // must come before the grouping, where each member takes his LOGIN from his first row.
            const std::string copy = pseudo;
            yb_list_modprop(e, "LOGIN", copy.c_str());
        }
    yb_list_sort(list, compare_login);
    if (album_list) yb_list_del(album_list);
    album_list = list;

    // Hidden first, so that the invitation disappears as soon as a reply holds members again.
    if (invite_action) invite_action->setVisible(false);
    if (!list->phead) {
        if (invite_action) invite_action->setVisible(true);
        pvt_cpnts->set_default_message(
            tr("Hey! You are the only group member. To share your photos or your videos with your "
               "friends you should invite them to join you in your group. So, invite them right "
               "now by clicking on the shortcut above."));
    }

    // The members in the order of the sorted rows, each with his album rows.
    std::vector<Member> members;
    // A member is entered at his first row, even one without an album. Rows for ann with two
    // albums and bob with none give two members, with 2 and 0 albums.
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        const char* userid = yb_list_getprop(e, "USERID");
        if (!userid) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // Looked up again for each row, since adding a member can move the others in the vector
        // and leave an older pointer invalid.
        Member* member = nullptr;
        for (Member& m : members)
            if (m.userid == userid) member = &m;
        if (!member) {
            ListPtr rows(yb_list_newlist());
            // The row's properties become those of the member's list, where member_row reads them
            // back.
            if (!rows || !yb_list_copy_elem2list(rows.get(), e)) {
                YB_BADEND_AS(kName, 1);
                return false;
            }
            members.push_back(Member{userid, std::move(rows)});
            member = &members.back();
        }
        const char* name = yb_list_getprop(e, "ALBUM_NAME");
        // A row without an album name serves only to make its member known.
        if (!name) continue;
        long files = 0, size = 0;
        // An unreadable total ends the update, because both columns are built from these numbers;
        // the pending count below only falls back to 0.
        if (!model_number(yb_list_getprop(e, "ALBUM_NBFILES"), &files) ||
            !model_number(yb_list_getprop(e, "ALBUM_SIZE"), &size)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        QString shown;
        if (!yb_list_getprop(e, "ALBUMMGT_ID")) {
            shown = QStringLiteral("%1 %2").arg(files).arg(tr("Files"));
        } else {
            // A subscribed album shows received over total: 12 files with 5 still to download give
            // "7/12". A pending count of 20 for 12 files makes no sense and counts as 0, giving
            // "12/12".
            long pending = 0;
            if (!model_number(yb_list_getprop(e, "NB_FILE_TO_DOWNLOAD"), &pending) || pending > files ||
                pending < 0)
                pending = 0;
            shown = QStringLiteral("%1/%2").arg(files - pending).arg(files);
        }
        // Copied for the same reason as the pseudo: the source text belongs to the element being
        // modified.
        const std::string album_name = name;
        // The display properties are set before the row is copied into the member's list, so the
        // copy shown in the tree carries them.
        if (!yb_list_modprop(e, "CPNT_NAME", album_name.c_str()) ||
            !yb_list_modprop(e, "CPNT_TYPE", "ALBUM") ||
            !yb_list_modprop(e, "FILES", shown.toUtf8().constData()) ||
            !yb_list_modprop(e, "SIZE", yb_gFile::size2string(size).toUtf8().constData()) ||
            !yb_list_copy_elem(member->rows.get(), e)) {
            YB_BADEND_AS(kName, 1);
            return false;
        }
    }

    QModelIndex select;
    if (whole_group) {
        int at = 0;
        for (Member& m : members) {
            // Each member goes into the tree through a list of his own holding a single row,
            // placed at position at.
            ListPtr top(yb_list_newlist());
            yb_elem* row = top ? yb_list_addelem(top.get(), nullptr) : nullptr;
            uint32_t id = 0;
            // An id that cannot be read counts as another member's, so the row then shows a number
            // of albums.
            const bool self = read_id(m.userid.c_str(), &id) && id == yb_gDorv::get_userid();
            if (!row || !member_row(m.rows.get(), row, yb_list_count(m.rows.get()), self,
                                    tr("Only collaborative albums"))) {
                YB_BADEND_AS(kName, 3);
                return false;
            }
            QModelIndex index;
            if (!pvt_cpnts->update(at, top.get(), row, &index) || !index.isValid()) {
                YB_BADEND_AS(kName, 3);
                return false;
            }
            // A member without albums gets no child list. The albums are sorted apart from the
            // members, which keep the order of the sorted reply.
            if (m.rows->phead) {
                yb_list_sort(m.rows.get(), compare_cpnt_name);
                pvt_cpnts->set_child_list(index, m.rows.get());
            }
            // The first member is the default selection; the remembered row takes precedence
            // further down.
            if (at == 0) select = index;
            ++at;
        }
    } else {
        if (members.empty()) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // A reply for one member needs his row to be in the tree already. That row, with the count
        // in its text, is left as it is and only its children are replaced.
        Member& m = members.front();
        const QModelIndex index =
            pvt_cpnts->index_from_elem_property(QModelIndex(), "USERID", m.userid.c_str());
        if (!index.isValid()) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        yb_list_sort(m.rows.get(), compare_cpnt_name);
        pvt_cpnts->set_child_list(index, m.rows.get());
        select = index;
    }

    // Finds the remembered row again by its ids, as the indexes of the former tree no longer
    // apply. An album names its owner in ALBUM_USERID, a member row only has USERID. If the album
    // has gone, its owner is selected; if the owner has gone too, the default chosen above stands.
    if (current_item) {
        const char* owner = yb_list_getprop(current_item, "ALBUM_USERID");
        const char* user = owner ? owner : yb_list_getprop(current_item, "USERID");
        if (user) {
            const QModelIndex member = pvt_cpnts->index_from_elem_property(QModelIndex(), "USERID", user);
            if (member.isValid()) {
                select = member;
                const char* album = owner ? yb_list_getprop(current_item, "ALBUM_ID") : nullptr;
                if (album) {
                    const QModelIndex child = pvt_cpnts->index_from_elem_property(member, "ALBUM_ID", album);
                    if (child.isValid()) select = child;
                }
            }
        }
    }
    if (select.isValid()) pvt_cpnts->set_current_index(select);
    return true;
}

// Subscribe is enabled only for an album that is not yet subscribed and whose ALBUMRS_READABLE is
// 1. The button is set before the element is checked, so a missing element disables it as well as
// returning false.
bool SSPage::update_toolbar(yb_elem* elem) {
    static const char* const kName = "SSPage::update_toolbar";
    long readable = 0;
    const bool on = is_type(elem, "ALBUM") && !yb_list_getprop(elem, "ALBUMMGT_ID") &&
                    model_number(yb_list_getprop(elem, "ALBUMRS_READABLE"), &readable) && readable == 1;
    ptb_subscribe->setEnabled(on);
    if (!elem || !yb_list_getprop(elem, "CPNT_TYPE")) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    return true;
}

// Chooses the context menu for the current row and must run before the menu is displayed. A false
// return means that the row could not be classified and that no menu should appear.
bool SSPage::update_menu() {
    static const char* const kName = "SSPage::update_menu";
    yb_elem* row = pvt_cpnts ? pvt_cpnts->get_current_elem() : nullptr;
    if (!row || !yb_list_getprop(row, "CPNT_TYPE")) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (is_type(row, "USER")) {
        // A null menu takes away the one left by an album row visited before.
        pvt_cpnts->set_menu(nullptr);
        return true;
    }
    if (!is_type(row, "ALBUM")) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (!yb_list_getprop(row, "ALBUMMGT_ID")) {
        long readable = 0;
        // For an album that is not readable only this action is greyed, so the album content
        // action of the same menu stays available.
        pac_subscribe->setEnabled(model_number(yb_list_getprop(row, "ALBUMRS_READABLE"), &readable) &&
                                  readable == 1);
        pvt_cpnts->set_menu(menu_notsubscribed);
        return true;
    }
    // The host tells where the subscription was made. Managing and synchronizing are offered only
    // on that same host; elsewhere the menu is limited to the content and to unsubscribing.
    // Without a host the choice cannot be made, so the row is refused.
    const char* host = yb_list_getprop(row, "ALBUMMGT_HOSTID");
    if (!host) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pvt_cpnts->set_menu(model_same_id(host, yb_gDorv::get_hostid()) ? menu_subscribed
                                                                     : menu_subscribed_elsewhere);
    return true;
}

// The pane is filled before it is brought forward, so that it does not appear first with the
// previous row's details.
bool SSPage::show_cpnt_info(yb_elem* elem) {
    static const char* const kName = "SSPage::show_cpnt_info";
    if (is_type(elem, "USER")) {
        show_user_info(elem);
        info_stack->setCurrentWidget(user_pane);
        return true;
    }
    if (is_type(elem, "ALBUM")) {
        show_album_info(elem);
        info_stack->setCurrentWidget(album_pane);
        return true;
    }
    // With neither a member nor an album there is nothing to describe, so the frame is masked.
    masked_frame->set_mask(true);
    YB_BADEND_AS(kName, 3);
    return false;
}

// Puts a photo given as text, or the fallback image when there is none, on the label. A photo that
// is present but cannot be decoded fails instead of using the fallback. The caller passes its own
// name in where, so the log tells which pane had the trouble.
bool SSPage::set_picture(yb_gLabel* label, const char* hex, const char* fallback, const char* where) {
    QImage picture;
    if (hex) {
        if (!model_photo_image(hex, &picture, where)) return false;
    } else {
        picture = QImage(QString::fromLatin1(fallback));
    }
    // The width of 100 matches the minimum width of the picture column in both panes.
    const QImage reduced = yb_gImage::reduced_image(picture, 100, 70);
    if (reduced.isNull()) {
        YB_LOG_AS(where, 7, "Can't reduce an image");
        return false;
    }
    label->setPixmap(QPixmap::fromImage(reduced));
    return true;
}

// Fills the album pane from a tree row. ALBUMMGT_ID decides between the two layouts: download
// progress and subscription date, or plain file count and comment.
bool SSPage::show_album_info(yb_elem* album) {
    static const char* const kName = "SSPage::show_album_info";
    const char* name = album ? yb_list_getprop(album, "ALBUM_NAME") : nullptr;
    if (!name) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_mf_a_name->setText(QString::fromUtf8(name));
    const char* nbfiles = yb_list_getprop(album, "ALBUM_NBFILES");
    if (yb_list_getprop(album, "ALBUMMGT_ID")) {
        long files = 0, pending = 0;
        const char* sdate = yb_list_getprop(album, "ALBUMMGT_SDATE");
        if (!model_number(nbfiles, &files) ||
            !model_number(yb_list_getprop(album, "NB_FILE_TO_DOWNLOAD"), &pending)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // As in the tree: more files to receive than the album holds counts as none.
        if (pending > files || pending < 0) pending = 0;
        // With 12 files and 5 pending this reads "7 files downloaded on 12".
        pl_mf_a_files->setText(QString::number(files - pending) + tr(" files downloaded on ") +
                               QString::fromUtf8(nbfiles));
        pl_mf_a_status->setText(tr("subscribed"));
        pl_mf_a_comment->hide();
        pl_a_subscribed->show();
        pl_mf_a_subscribed->show();
        if (!sdate) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        pl_mf_a_subscribed->setText(date_text(sdate));
    } else {
        if (!nbfiles) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        pl_mf_a_files->setText(QString::fromUtf8(nbfiles) + QLatin1Char(' ') + tr("files"));
        pl_mf_a_status->setText(tr("not subscribed"));
        pl_a_subscribed->hide();
        pl_mf_a_subscribed->hide();
        const char* comment = yb_list_getprop(album, "ALBUM_COMMENT");
        pl_mf_a_comment->setText(comment ? QString::fromUtf8(comment) : QString());
        // The line appears only for an album that has a comment, so an earlier album's text does
        // not remain.
        pl_mf_a_comment->setVisible(comment != nullptr);
    }
    // SIZE is the ready-made text written by update_album_list, not the raw ALBUM_SIZE, so the
    // element must come from the tree or be a copy of such a row.
    const char* size = yb_list_getprop(album, "SIZE");
    const char* created = yb_list_getprop(album, "ALBUM_CREATE_DATE");
    if (!size || !created) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_mf_a_volume->setText(QString::fromUtf8(size));
    pl_mf_a_creation->setText(date_text(created));
    const char* updated = yb_list_getprop(album, "ALBUM_UPDATE_DATE");
    // An album without an update date shows its creation date as its last modification.
    pl_mf_a_modif->setText(date_text(updated ? updated : created));
    return set_picture(pl_mf_a_image, yb_list_getprop(album, "PHOTO"), ":/images/kelno_sharing.png", kName);
}

// Fills the member pane. The login and picture are shown in each case, while the name and address
// depend on the member's privacy setting.
bool SSPage::show_user_info(yb_elem* user) {
    static const char* const kName = "SSPage::show_user_info";
    const char* login = user ? yb_list_getprop(user, "LOGIN") : nullptr;
    if (!login) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_mf_u_pseudo->setText(QString::fromUtf8(login));
    if (!set_picture(pl_mf_u_image, yb_list_getprop(user, "OWNER_PHOTO"), ":/images/kelno_user.png", kName))
        return false;
    long privacy = 0;
    // Only the value 1 withholds the details. The return comes before the names are read, so a
    // private member's row may lack them.
    if (model_number(yb_list_getprop(user, "USER_PRIVACY"), &privacy) && privacy == 1) {
        pl_mf_u_name->setText(tr("This user does not grant access to his personal information in this group"));
        pl_mf_u_email->hide();
        return true;
    }
    // Undoes the hiding left by a private member shown before.
    pl_mf_u_email->show();
    const char* first = yb_list_getprop(user, "FIRSTNAME");
    const char* last = yb_list_getprop(user, "LASTNAME");
    if (!first || !last) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_mf_u_name->setText(QString::fromUtf8(first) + QLatin1Char(' ') + QString::fromUtf8(last));
    const char* email = yb_list_getprop(user, "EMAIL");
    // The address is the link's text only: the link itself carries no part of it, so that no
    // address can make the label open anything but the page's own mail link.
    const QString address = email ? QString::fromUtf8(email).toHtmlEscaped() : QString();
    // A fixed word: a click on it reaches gui_event, which calls mail_member for the current row.
    const QString link = QStringLiteral("mail");
    // DISABLE comes from member_row and marks another member who has no album to show.
    if (!yb_list_getprop(user, "DISABLE")) {
        // Without an address the line is emptied (the previous member's would stay).
        pl_mf_u_email->setText(email ? QStringLiteral("<a href=\"%1\">%2</a>").arg(link, address) : QString());
    } else if (email) {
        // Link and address are filled in by one call, so an address that holds "%1" is not
        // substituted a second time.
        pl_mf_u_email->setText(tr("This user (%1) has not created an album for you")
                                   .arg(QStringLiteral("<a href=\"%1\">%2</a>").arg(link, address)));
    } else {
        pl_mf_u_email->setText(tr("This user has not created an album for you"));
    }
    return true;
}

// Opens the mail program for the current member. The address is read from the tree row and not
// from the label, and mail_url must accept it as a plain address before anything is opened.
bool SSPage::mail_member() {
    static const char* const kName = "SSPage::mail_member";
    yb_elem* row = pvt_cpnts ? pvt_cpnts->get_current_elem() : nullptr;
    const char* email = row ? yb_list_getprop(row, "EMAIL") : nullptr;
    if (!email) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const QUrl url = mail_url(QString::fromUtf8(email), tr("Kelno album"));
    if (!url.isValid()) {
        YB_LOG_AS(kName, 3, "An address that is no plain address is not opened");
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

// Acts on the current row by its type: a member's albums are asked for again, an album is shown in
// the viewer window. Both the tree's own event and the menu action come through here.
bool SSPage::open_viewer() {
    static const char* const kName = "SSPage::open_viewer";
    yb_elem* row = pvt_cpnts ? pvt_cpnts->get_current_elem() : nullptr;
    if (!row || !yb_list_getprop(row, "CPNT_TYPE")) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (is_type(row, "USER")) {
        uint32_t user = 0;
        if (!read_id(yb_list_getprop(row, "USERID"), &user)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // Returning true means only that the request was posted; the albums change when the reply
        // arrives.
        load_album_list(user);
        return true;
    }
    if (!is_type(row, "ALBUM")) return true;
    // The window is reused while it exists. It is positioned only when created, so a later opening
    // does not move it.
    if (!viewer_window) {
        viewer_window = new yb_gShareViewer(nullptr, QString::fromLatin1(page_window::album_viewer), false);
        move_rightdown_window(viewer_window);
        viewer_window->show();
    }
    viewer_window->set_window_pseudo(window_pseudo());
    auto* viewer =
        qobject_cast<SVPage*>(nameToObject(QString::fromLatin1(page_path::album_viewer)));
    // The copy is made only once the viewer's page has been found, so this one test covers a
    // missing page and a failed copy, with nothing to free in either case.
    yb_elem* copy = viewer ? current_copy() : nullptr;
    if (!copy) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The group daemon's album rows name no group: the viewer shows the group this page lists.
    if (!yb_list_getprop(copy, "GROUPNAME")) {
        const char* group = nullptr;
        if (yb_elem* shown = piz_info ? piz_info->combobox_get_current() : nullptr) {
            uint32_t id = 0;
            // The name is taken only when the group shown in the information zone is the active
            // one. If the two ids differ, the name is left empty instead of naming the wrong
            // group.
            if (read_id(yb_list_getprop(shown, "GROUPID"), &id) && id == yb_gDorv::get_groupid())
                group = yb_list_getprop(shown, "GROUP_NAME");
        }
        if (!yb_list_addprop(copy, "GROUPNAME", group ? group : "")) {
            // The copy still belongs to this method until it is given to the viewer, so a failure
            // must free it.
            yb_list_free_elem(copy);
            YB_BADEND_AS(kName, 3);
            return false;
        }
    }
    // Hands the copy over; it must not be freed here after this call.
    viewer->set_current_album(copy);
    viewer_window->show();
    return true;
}

bool SSPage::online() {
    return open_viewer();
}

// Leaves the synchronization panel. The flag tells whether it was opened from the albums page: if
// not, the user goes back to this page's tree; if so, that other page is opened again.
bool SSPage::open_previous_page() {
    static const char* const kName = "SSPage::open_previous_page";
    if (!synchro_from_albums) return display_default_panel();
    if (!qobject_cast<SSPage*>(nameToObject(QString::fromLatin1(page_path::subscription)))) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    open_page(page_path::creation, nullptr, 1);
    return true;
}
