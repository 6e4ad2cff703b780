// The album page's notification panel: tells the whole group, or members chosen in a checkable
// tree, about the current album, by e-mail, by a message on their web account or both, with an
// optional text of the user's own. The tree holds a "Your group" row over the members to whom
// the album is open (ALBUM_LIST_USERS); "Notify" sends the choice with ALBUM_NOTIFY and leaves.
#include <QGridLayout>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "SMPage.h"
#include "SMPage_trace.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gModelAE.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gTextEdit.h"
#include "yb_gToolButton.h"
#include "yb_gViewTree.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

using List = yb_list_ptr;

// The current album's id ("%u" of ALBUM_ID); false without one.
bool notify_album_id(yb_elem* album, uint32_t* id) {
    const char* text = album ? yb_list_getprop(album, "ALBUM_ID") : nullptr;
    // "%u" stores an unsigned int, so the number is read into one and converted afterwards. *id
    // changes only on success.
    unsigned value = 0;
    if (!text || sscanf(text, "%u", &value) != 1) return false;
    *id = value;
    return true;
}

}  // namespace

// Builds the panel hidden; display_notify_panel calls this only while pp_notify is null. The two
// buttons are created with the page, and show_panel receives them together with the panel.
bool SMPage::create_notify_panel() {
    SMPAGE_TRACE("create_notify_panel");
    pp_notify = new yb_gPanel(this, QStringLiteral("pp_notify"), false);
    pp_notify->hide();
    ptb_nt_notify = new yb_gToolButton(this, QStringLiteral("ptb_nt_notify"), QString(), tr("Notify"));
    ptb_nt_notify->hide();
    ptb_nt_cancel = new yb_gToolButton(this, QStringLiteral("ptb_nt_cancel"), QString(), tr("Cancel"));
    ptb_nt_cancel->hide();

    auto* intro = new yb_gItalic(
        pp_notify, QStringLiteral("intro"),
        tr("You're going to inform your friends already registered in this group about this album. A "
           "default message is sent by email, but you can also write your own. To notify all the group "
           "check the 'group' checkbox. To inform only some users check their associated checkbox."));
    intro->setWordWrap(true);

    // The view and its model get the same property list, so a row needs a PSEUDO to show a text.
    // init_notify_panel therefore gives one to the group row.
    const QStringList props{QStringLiteral("PSEUDO")}, headers{tr("Authorized users")};
    pvt_cpnts = new yb_gViewTree(pp_notify, QStringLiteral("pvt_cpnts"), props, headers, 0);
    pvt_cpnts->set_default_message(tr("There is no item !"));
    auto* model = new yb_gModelAE(pvt_cpnts, nullptr, props, headers);
    pvt_cpnts->set_model(model);
    model->set_display_image(false);
    model->set_image_size(0, 0);
    model->set_icon_size(20, 20, false);

    auto* caption = new yb_gLabel(pp_notify, QString(), tr("Your message:"));
    pte_nt_message = new yb_gTextEdit(pp_notify, QStringLiteral("pte_nt_message"), tr(" Insert your message here "));
    pte_nt_message->setMinimumHeight(150);
    // Checked at creation by the program: the channels then keep the user's choice.
    pcb_nt_type_email = new yb_gCheckBox(pp_notify, QStringLiteral("pcb_nt_type_email"), tr("by email"));
    pcb_nt_type_email->enable(true);
    pcb_nt_type_message =
        new yb_gCheckBox(pp_notify, QStringLiteral("pcb_nt_type_message"), tr("by a message on their Kelno account"));
    pcb_nt_type_message->enable(true);
    // The address is escaped because it goes inside an href attribute of rich text, where a quote
    // or an ampersand from a translation could break the tag.
    const QString link = tr("https://kelno.example/en/Kelno/account/invite?sendto=");
    pl_invite = new yb_gLabel(pp_notify, QStringLiteral("pl_invite"),
                              tr("Feel free ") + QStringLiteral("<a href=\"%1\">").arg(link.toHtmlEscaped()) +
                                  tr("to invite a friend") + QStringLiteral("</a>") +
                                  tr(" to join you in this group."));
    pl_invite->setTextFormat(Qt::RichText);
    route_links(pl_invite);

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(caption);
    right->addWidget(pte_nt_message);
    auto* channels = new QVBoxLayout;
    channels->setSpacing(1);
    channels->addWidget(pcb_nt_type_email);
    channels->addWidget(pcb_nt_type_message);
    right->addLayout(channels);
    right->addStretch(1);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(15);
    grid->addWidget(intro, 0, 0, 1, -1);
    grid->setRowMinimumHeight(1, 10);
    // The tree and the column on the right both span rows 2 and 3. Row 3 carries the stretch, so
    // extra height goes to them and not to the texts above and below.
    grid->addWidget(pvt_cpnts, 2, 0, 2, 1);
    grid->addLayout(right, 2, 1, 2, 1);
    grid->addWidget(pl_invite, 4, 0, 1, -1);
    grid->setRowStretch(3, 10);
    pp_notify->add_layout(grid);
    return true;
}

// Each opening empties the tree and asks for the members again, so ticks on members do not carry
// over, while the two channel boxes keep theirs.
bool SMPage::display_notify_panel() {
    SMPAGE_TRACE("display_notify_panel");
    // Replaced in init_notify_panel by a title with the album's name; it stays if that method
    // stops early.
    set_window_title(tr("Notifying friends"));
    if (!pp_notify) create_notify_panel();
    psb_selbox->show_panel(pp_notify, {ptb_nt_cancel, ptb_nt_notify});
    set_window_mask(psb_selbox);
    if (!init_notify_panel()) SMPAGE_FAIL("display_notify_panel");
    return true;
}

// Fills the tree in two steps: the group row is put in at once, and the members are only requested
// here. update_group_users later hangs them under that row.
bool SMPage::init_notify_panel() {
    SMPAGE_TRACE("init_notify_panel");
    const char* name = current_elem ? yb_list_getprop(current_elem, "ALBUM_NAME") : nullptr;
    if (!name) SMPAGE_FAIL("init_notify_panel");
    set_window_title(tr("Notifying friends: '") + QString::fromUtf8(name) + QLatin1Char('\''));
    // The name and the id are both checked before anything is cleared, so an album lacking one of
    // them leaves the message and the tree as they were.
    uint32_t id = 0;
    if (!notify_album_id(current_elem, &id)) SMPAGE_FAIL("init_notify_panel");
    pte_nt_message->clear();
    pvt_cpnts->clear();
    List group(yb_list_newlist());
    yb_elem* row = group ? yb_list_addelem(group.get(), nullptr) : nullptr;
    // This row must stay the first one at the top level: update_group_users and save_notify_info
    // find it by its position, row 0 and column 0.
    if (!row || !yb_list_addprop(row, "CPNT_TYPE", "GROUP") ||
        !yb_list_addprop(row, "PSEUDO", tr("Your group").toUtf8().constData()) ||
        !pvt_cpnts->update(0, group.get(), row, nullptr))
        SMPAGE_FAIL("init_notify_panel");
    uint32_t groupid = yb_gDorv::get_groupid();
    // values and types go together by position: each type tells how the pointer at the same index
    // is to be read.
    void* values[2] = {&groupid, &id};
    int types[2] = {YB_UINT4, YB_UINT4};
    if (!post_group_request("ALBUM_LIST_USERS", 2, values, types, &pending_list_users))
        SMPAGE_FAIL("init_notify_panel");
    return true;
}

// Reduces the received list, in place, to the members who can be notified, then sets it under the
// group row. It needs the tree and the group row to be there already.
bool SMPage::update_group_users(yb_list* users) {
    SMPAGE_TRACE("update_group_users");
    if (!users || !pvt_cpnts) SMPAGE_FAIL("update_group_users");
    const unsigned me = yb_gDorv::get_userid();
    // The loop has no step of its own, because yb_list_delelem returns the element to go on with;
    // stepping from a deleted element would use freed memory.
    for (yb_elem* e = users->phead; e;) {
        const char* user = yb_list_getprop(e, "USERID");
        unsigned id = 0;
        // Only the presence of ALLOWED counts, not its value. The user himself is dropped too: for
        // user 7, the element with USERID "7" goes, and "12" stays if it has ALLOWED.
        if (!yb_list_getprop(e, "ALLOWED") || (user && sscanf(user, "%u", &id) == 1 && id == me)) {
            e = yb_list_delelem(users, e);
            continue;
        }
        // An element without USERID stays in the tree but gets no type; save_notify_info skips it
        // even when it is ticked.
        if (user && !yb_list_modprop(e, "CPNT_TYPE", "USER")) SMPAGE_FAIL("update_group_users");
        e = e->pnext;
    }
    const QModelIndex group = pvt_cpnts->get_child_index(QModelIndex(), 0, 0);
    if (!pvt_cpnts->set_child_list(group, users)) SMPAGE_FAIL("update_group_users");
    pvt_cpnts->expand(group);
    return true;
}

// Collects the channels, the text and the recipients in one list and posts it. Options are
// properties of the list itself, while each chosen member is an element of it.
bool SMPage::save_notify_info() {
    SMPAGE_TRACE("save_notify_info");
    uint32_t id = 0;
    if (!notify_album_id(current_elem, &id) || !pp_notify) SMPAGE_FAIL("save_notify_info");
    List notice(yb_list_newlist());
    if (!notice) SMPAGE_FAIL("save_notify_info");
    // An unticked channel is left out and not written as "off"; the "or" makes that case count as
    // success.
    bool ok = (!pcb_nt_type_email->isChecked() || yb_list_addlprop(notice.get(), "TYPE_EMAIL", "1")) &&
              (!pcb_nt_type_message->isChecked() || yb_list_addlprop(notice.get(), "TYPE_MESSAGE", "1"));
    // Without a text, MESSAGE_CONTENT is left out. The buffer is freed here even when an earlier
    // step failed and nothing is added.
    if (char* text = pte_nt_message->get_text()) {
        ok = ok && yb_list_addlprop(notice.get(), "MESSAGE_CONTENT", text);
        yb_free(text);
    }
    // The index is invalid while the tree has no group row, and there is then nothing to read the
    // choice from.
    const QModelIndex group = pvt_cpnts->get_child_index(QModelIndex(), 0, 0);
    if (!ok || !group.isValid()) SMPAGE_FAIL("save_notify_info");
    // A ticked group row stands for everybody, so no member is named. A partly ticked one is not
    // Qt::Checked and goes to the loop over the members.
    if (pvt_cpnts->get_index_state(group) == Qt::Checked) {
        ok = yb_list_addlprop(notice.get(), "NOTIFY_GROUP", "1");
    } else {
        // The tick is asked from the view by index, so the rows are walked through the model under
        // the group row.
        QAbstractItemModel* model = pvt_cpnts->model();
        for (int r = 0; ok && r < model->rowCount(group); ++r) {
            const QModelIndex child = model->index(r, 0, group);
            if (pvt_cpnts->get_index_state(child) != Qt::Checked) continue;
            yb_elem* member = pvt_cpnts->elem_from_index(child);
            const char* user = member ? yb_list_getprop(member, "USERID") : nullptr;
            // A row without a user id names nobody: no empty element goes out for it.
            if (!user) {
                YB_LOG_AS("SMPage::save_notify_info", 3, "Checked row without USERID skipped");
                continue;
            }
            YB_LOG_AS("SMPage::save_notify_info", 5, "Checked");
            // One element for each member: with users 12 and 15 ticked, the list gets two
            // elements, with NOTIFY_USERID "12" and "15".
            yb_elem* e = yb_list_addelem(notice.get(), nullptr);
            ok = e && yb_list_addprop(e, "NOTIFY_USERID", user);
        }
    }
    if (!ok) SMPAGE_FAIL("save_notify_info");
    void* values[2] = {&id, notice.get()};
    int types[2] = {YB_UINT4, YB_LIST};
    // The request copies the list.
    if (!post_group_request("ALBUM_NOTIFY", 2, values, types, &pending_notify)) SMPAGE_FAIL("save_notify_info");
    return true;
}
