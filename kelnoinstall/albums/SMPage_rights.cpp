// The album page's rights panel: who of the group may see the album, subscribe to it and, for
// a collaborative album, add files to it. One default record for the whole group (user 0) and
// one record per user with rights of his own; the edits stay in the page's rights list until
// "Save modification" sends the whole list with ALBUM_MODIFY_RIGHTS.
//
// The page's group user list (GROUP_USER_LIST, asked at every opening) feeds the combo box of
// the members who may still get rights of their own; each rights record carries a GUI_ID (the
// program's counter) that ties the row of "pvl_users" to its record in the rights list.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "SMPage.h"
#include "SMPage_trace.h"
#include "gui_id.h"
#include "yb_gAction.h"
#include "yb_gBold.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gDorv.h"
#include "yb_gGenericObject.h"
#include "yb_gGroupBox.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gModelAS.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gViewList.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_netio.h"

namespace {

// Each right is stored as "1" for granted or "2" for not granted. update_album_rights uses this
// table to build a missing default record.
constexpr const char* kRightProps[] = {"ALBUMRS_VISIBLE", "ALBUMRS_READABLE", "ALBUMRS_WRITABLE"};

using List = yb_list_ptr;

// A refused right is "2", not "0", as for the album flags. The result is a string literal and may
// be kept without freeing.
const char* yes_no(bool on) {
    return on ? "1" : "2";
}

// A missing property gives false just like a text without a number, so callers can pass the result
// of yb_list_getprop directly. *out changes only on success.
bool read_u32(const char* text, unsigned* out) {
    return text && sscanf(text, "%u", out) == 1;
}

}  // namespace

// ---- Requests to the group daemon --------------------------------------------------------------

bool SMPage::post_group_request(const char* trans, int argc, void** values, int* types, yb_gTra** slot) {
    SMPAGE_TRACE("post_group_request");
    // Common way out for the requests to the group daemon. argc must match the length of both
    // values and types, which go together by position. Each caller gives the address of its own
    // pending pointer as slot, so that requests of different kinds do not share one.
    auto* request = new yb_gTra(this, yb_gDorv::get_grpd_hostid(), yb_gDorv::get_grpd_hostname(),
                                int(yb_gDorv::get_grpd_port()), yb_gDorv::get_login(), yb_gDorv::get_password(),
                                "serv_transmaster", trans, 1, argc, values, types, 1, 25);
    return post_request(request, slot);
}

// Tells which album the rights belong to. With no current element, as during a creation, it is the
// page's album_id; otherwise the id is read from the element, and one that cannot be read gives
// false instead of falling back on album_id.
bool SMPage::rights_album_id(uint32_t* id) const {
    if (!current_elem) {
        *id = album_id;
        return true;
    }
    unsigned value = 0;
    if (!read_u32(yb_list_getprop(current_elem, "ALBUM_ID"), &value)) return false;
    *id = value;
    return true;
}

// ---- Widgets -----------------------------------------------------------------------------------

bool SMPage::create_crights_panel() {
    SMPAGE_TRACE("create_crights_panel");
    // Built once, while pp_crights is null. The panel has two groups of four boxes, one for the
    // rights of the selected row and one for a user about to be added; crights_treat_checkbox
    // serves both.
    pp_crights = new yb_gPanel(this, QStringLiteral("pp_crights"), false);
    pp_crights->hide();
    ptb_cr_save = new yb_gToolButton(this, QStringLiteral("ptb_cr_save"), QString(), tr("Save modification"));
    ptb_cr_save->hide();
    ptb_cr_cancel = new yb_gToolButton(this, QStringLiteral("ptb_cr_cancel"), QString(), tr("Cancel"));
    ptb_cr_cancel->hide();

    auto* mainintro = new yb_gItalic(
        pp_crights, QStringLiteral("mainintro"),
        tr("You grant access to this abum to other users of the group. Rights defined for the whole "
           "group are applied to everyone in this group. However, if you set specific rights to a "
           "user, those rights have priority over default rights."));
    mainintro->setWordWrap(true);

    // The list shows the LOGIN property, so each rights record needs one. update_album_rights
    // writes it for the group, and add_album_rights takes it from the member's PSEUDO.
    const QStringList props{QStringLiteral("LOGIN")}, headers{tr("Users")};
    pvl_users = new yb_gViewList(pp_crights, QStringLiteral("pvl_users"), props, headers, 2);
    pvl_users->setMinimumSize(150, 120);
    pvl_users->set_default_message(tr("Please wait while loading rights"));
    auto* model = new yb_gModelAS(pvl_users, nullptr, props, headers);
    pvl_users->set_model(model);
    model->set_display_image(false);
    model->set_image_size(0, 0);
    model->set_icon_size(20, 20, false);
    pac_cr_remove = new yb_gAction(this, QStringLiteral("pac_cr_remove"), tr("Remove"), QIcon());
    pac_cr_remove->setStatusTip(tr("Remove"));
    // The menu is a child of the list and goes with it, while the action is created with the page.
    auto* context_menu = new QMenu(pvl_users);
    context_menu->addAction(pac_cr_remove);
    pvl_users->set_menu(context_menu);

    pp_cr_modification = new yb_gGroupBox(pp_crights, QStringLiteral("pp_cr_modification"));
    // These two texts are only initial ones; show_album_rights replaces them for the row it
    // displays.
    pl_cr_rights = new yb_gLabel(pp_cr_modification, QStringLiteral("pl_cr_rights"), tr("Rights granted to user "));
    // The user's login comes from the daemon: shown as it is, never as markup.
    pl_cr_user = new yb_gBold(pp_cr_modification, QStringLiteral("pl_cr_user"), tr("Default rights :"));
    pl_cr_user->setTextFormat(Qt::PlainText);
    pcb_cr_all = new yb_gCheckBox(pp_cr_modification, QStringLiteral("pcb_cr_all"), tr("All"));
    pcb_cr_v = new yb_gCheckBox(pp_cr_modification, QStringLiteral("pcb_cr_v"), tr("Visible"));
    pcb_cr_r = new yb_gCheckBox(pp_cr_modification, QStringLiteral("pcb_cr_r"), tr("Readable"));
    pcb_cr_w = new yb_gCheckBox(pp_cr_modification, QStringLiteral("pcb_cr_w"), tr("Writable"));
    pl_cr_remove = new yb_gLabel(pp_cr_modification, QStringLiteral("pl_cr_remove"), QString());
    // This label holds a link, so it needs rich text, unlike the user's name. It stays hidden
    // until the rights of a single user are shown.
    pl_cr_remove->setTextFormat(Qt::RichText);
    pl_cr_remove->hide();
    auto* modification = new QVBoxLayout(pp_cr_modification);
    modification->setContentsMargins(10, 10, 10, 10);
    auto* who = new QHBoxLayout;
    who->addWidget(pl_cr_rights);
    who->addWidget(pl_cr_user);
    who->addStretch(1);
    modification->addLayout(who);
    auto* boxes = new QHBoxLayout;
    for (QWidget* box : {pcb_cr_all, pcb_cr_v, pcb_cr_r, pcb_cr_w}) boxes->addWidget(box);
    boxes->addStretch(1);
    modification->addLayout(boxes);
    modification->addWidget(pl_cr_remove);
    modification->addStretch(1);

    auto* creation = new yb_gGroupBox(pp_crights, QStringLiteral("pgb_creation"), tr("Add specific rights"));
    creation->setStyleSheet(QStringLiteral(
        "QGroupBox::title {subcontrol-origin: margin; subcontrol-position: top center; padding: 0px 10px; "
        "color: black}"));
    auto* intro = new yb_gItalic(creation, QStringLiteral("intro"),
                                 tr("Add specific rights to a user. Readable rights allow your friend to "
                                    "subscribe to your album, while visible rights allow to see the album but "
                                    "not to subscribe."));
    intro->setWordWrap(true);
    // The box starts without a list. add_remaining_users fills it with members, who are shown by
    // their PSEUDO.
    pco_cr_a = new yb_gComboBox(creation, QStringLiteral("pco_cr_a"), nullptr, {QStringLiteral("PSEUDO")},
                                {QString()});
    pco_cr_a->setMinimumWidth(150);
    ppb_cr_a = new yb_gPushButton(creation, QStringLiteral("ppb_cr_a"), tr("Add"));
    pcb_cr_a_all = new yb_gCheckBox(creation, QStringLiteral("pcb_cr_a_all"), tr("All"));
    pcb_cr_a_v = new yb_gCheckBox(creation, QStringLiteral("pcb_cr_a_v"), tr("Visible"));
    pcb_cr_a_r = new yb_gCheckBox(creation, QStringLiteral("pcb_cr_a_r"), tr("Readable"));
    pcb_cr_a_w = new yb_gCheckBox(creation, QStringLiteral("pcb_cr_a_w"), tr("Writable"));
    auto* adding = new QVBoxLayout(creation);
    adding->setContentsMargins(10, 10, 10, 10);
    adding->addWidget(intro);
    auto* pick = new QHBoxLayout;
    pick->addWidget(pco_cr_a);
    pick->addWidget(ppb_cr_a);
    pick->addStretch(1);
    adding->addLayout(pick);
    auto* add_boxes = new QHBoxLayout;
    for (QWidget* box : {pcb_cr_a_all, pcb_cr_a_v, pcb_cr_a_r, pcb_cr_a_w}) add_boxes->addWidget(box);
    add_boxes->addStretch(1);
    adding->addLayout(add_boxes);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(20);
    grid->addWidget(mainintro, 0, 0, 1, -1);
    grid->setRowMinimumHeight(1, 10);
    grid->addWidget(pvl_users, 2, 0);
    // The frame spans rows 2 and 3, so it may be higher than the user list beside it without
    // pushing that list down.
    grid->addWidget(pp_cr_modification, 2, 1, 2, 2);
    grid->setRowMinimumHeight(3, 5);
    grid->addWidget(creation, 4, 0, 1, -1);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(5, 10);
    pp_crights->add_layout(grid);
    return true;
}

// ---- Display and loading -------------------------------------------------------------------------

bool SMPage::display_crights_panel() {
    SMPAGE_TRACE("display_crights_panel");
    if (!pp_crights) create_crights_panel();
    psb_selbox->show_panel(pp_crights, {ptb_cr_cancel, ptb_cr_save});
    if (!init_crights_panel()) SMPAGE_FAIL("display_crights_panel");
    return true;
}

// Sets the boxes for the kind of album, then asks for the rights. The rows are not there yet when
// this method returns; they come with the reply, through update_album_rights.
bool SMPage::init_crights_panel() {
    SMPAGE_TRACE("init_crights_panel");
    // The writable right has a meaning only for a collaborative album, so both writable boxes
    // depend on the group box of the information frame.
    const bool group = pcb_group->isChecked();
    ptb_cr_cancel->setEnabled(true);
    pcb_cr_w->setEnabled(group);
    pcb_cr_a_all->enable(true);
    pcb_cr_a_v->enable(true);
    pcb_cr_a_r->enable(true);
    pcb_cr_a_w->enable(group);
    // "All" has just been ticked, so the three single boxes are locked. crights_treat_checkbox
    // opens them when the user removes that tick.
    for (yb_gCheckBox* box : {pcb_cr_a_v, pcb_cr_a_r, pcb_cr_a_w}) box->setEnabled(false);
    update_crights_panel(false);
    if (!load_album_rights()) SMPAGE_FAIL("init_crights_panel");
    return true;
}

bool SMPage::load_album_rights() {
    SMPAGE_TRACE("load_album_rights");
    // The rows go before the request is sent, so the rights of an earlier album are not displayed
    // during the wait.
    pvl_users->clear();
    uint32_t id = 0;
    if (!rights_album_id(&id)) SMPAGE_FAIL("load_album_rights");
    uint32_t group = yb_gDorv::get_groupid();
    void* values[2] = {&group, &id};
    int types[2] = {YB_UINT4, YB_UINT4};
    if (!post_group_request("ALBUM_GET_RIGHTS", 2, values, types, &pending_get_rights))
        SMPAGE_FAIL("load_album_rights");
    return true;
}

// The reply to this request has to be taken by update_users_list before the rights can be used:
// update_album_rights refuses to work without the member list.
bool SMPage::load_users_list() {
    SMPAGE_TRACE("load_users_list");
    uint32_t group = yb_gDorv::get_groupid();
    void* values[1] = {&group};
    int types[1] = {YB_UINT4};
    if (!post_group_request("GROUP_USER_LIST", 1, values, types, &pending_users)) SMPAGE_FAIL("load_users_list");
    return true;
}

// Takes the list: the page frees it.
bool SMPage::update_users_list(yb_list* users) {
    SMPAGE_TRACE("update_users_list");
    // The previous list is freed here, so the caller must not pass the list the page already
    // holds: it would be freed and then kept. A null list is accepted, and rights are then refused
    // until another one comes.
    if (group_users_lst) yb_list_del(group_users_lst);
    group_users_lst = users;
    return true;
}

// ---- The rights list and its rows ----------------------------------------------------------------

bool SMPage::update_album_rights(yb_list* rights) {
    SMPAGE_TRACE("update_album_rights");
    // A reply before the member list has nothing to offer in the combo box: ignored.
    if (!group_users_lst || !rights) SMPAGE_FAIL("update_album_rights");
    // The list is reset and reused, or created the first time. Edits from an earlier opening that
    // were not saved are lost here.
    if (rights_lst ? !yb_list_raz(rights_lst) : !(rights_lst = yb_list_newlist())) SMPAGE_FAIL("update_album_rights");
    // The default rights for the whole group are the record of user "0".
    yb_elem* group = yb_list_finditem(rights, nullptr, "ALBUMRS_USERID", "0");
    if (!group) {
        YB_LOG_AS("SMPage::update_album_rights", 3, "Can't find default rights, building one");
        group = yb_list_addelem(rights, nullptr);
        if (!group || !yb_list_addprop(group, "ALBUMRS_USERID", "0")) SMPAGE_FAIL("update_album_rights");
        // A default record built here grants the three rights. It has no ALBUMRS_ID, so
        // save_album_rights treats it as new and gives it the album's id.
        for (const char* prop : kRightProps)
            if (!yb_list_addprop(group, prop, "1")) SMPAGE_FAIL("update_album_rights");
    }
    // Done for a received record as well as for a built one, because the list shows LOGIN, and the
    // type tells the group row from the users' rows.
    if (!yb_list_modprop(group, "LOGIN", "Group") || !yb_list_modprop(group, "CPNT_TYPE", "GROUP"))
        SMPAGE_FAIL("update_album_rights");
    // The records are all checked before the first one is taken over, so an unreadable user id
    // stops the method while no row has been added.
    for (yb_elem* e = rights->phead; e; e = e->pnext) {
        unsigned user = 0;
        if (!read_u32(yb_list_getprop(e, "ALBUMRS_USERID"), &user)) SMPAGE_FAIL("update_album_rights");
        if (user == 0) continue;
        YB_LOG_AS("SMPage::update_album_rights", 5, "Treating userid=%u", user);
        if (!yb_list_modprop(e, "CPNT_TYPE", "USER")) SMPAGE_FAIL("update_album_rights");
    }
    // The order matters: add_rights fills rights_lst, and add_remaining_users reads it to find out
    // who already has a record.
    if (!add_rights(rights, nullptr) || !add_remaining_users(rights_lst)) SMPAGE_FAIL("update_album_rights");
    return true;
}

// Takes over the records of a list twice, as copies in rights_lst and as rows of pvl_users. The
// first loading passes no target; add_album_rights passes its new record.
bool SMPage::add_rights(yb_list* list, yb_elem* target) {
    SMPAGE_TRACE("add_rights");
    if (!list || !rights_lst) SMPAGE_FAIL("add_rights");
    yb_elem* previous = nullptr;
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        // The id is written before the copy is made, so that the row and its record carry the same
        // one. Drawn after the copy, it would be missing from the record, and
        // crights_treat_checkbox could not find it.
        if (!yb_list_modprop(e, "GUI_ID", gui_id_next_text().c_str())) SMPAGE_FAIL("add_rights");
        yb_elem* copy = yb_list_addelem2(rights_lst, previous);
        if (!copy || !yb_list_copy_elem2elem(copy, e)) SMPAGE_FAIL("add_rights");
        previous = copy;
    }
    // The rows come after the loop, when each record has its copy: a row without one could be
    // displayed but not edited.
    if (!pvl_users->insert_list(0, list, target, nullptr)) SMPAGE_FAIL("add_rights");
    return true;
}

// Refills the combo box with the members who have no record yet, the user himself left out. With
// members 3, 7 and 12, user 7 at the program and records for 0 and 12, only member 3 is offered.
bool SMPage::add_remaining_users(yb_list* rights) {
    SMPAGE_TRACE("add_remaining_users");
    if (!rights || !group_users_lst) SMPAGE_FAIL("add_remaining_users");
    // The removals are made on a copy, since group_users_lst must stay complete for the next
    // refill.
    List remaining(yb_list_copylist(group_users_lst));
    if (!remaining) SMPAGE_FAIL("add_remaining_users");
    char me[16];
    snprintf(me, sizeof me, "%u", yb_gDorv::get_userid());
    if (yb_elem* self = yb_list_finditem(remaining.get(), nullptr, "USERID", me))
        yb_list_delelem(remaining.get(), self);
    for (yb_elem* r = rights->phead; r; r = r->pnext) {
        const char* user = yb_list_getprop(r, "ALBUMRS_USERID");
        if (!user) SMPAGE_FAIL("add_remaining_users");
        // A record without a matching member, such as the default one in the usual case, simply
        // removes nobody.
        if (yb_elem* member = yb_list_finditem(remaining.get(), nullptr, "USERID", user))
            yb_list_delelem(remaining.get(), member);
    }
    // The box cannot select a first row in an empty list: emptied instead.
    const bool ok = remaining->phead ? pco_cr_a->update(remaining.get(), nullptr) : pco_cr_a->clear();
    if (!ok) SMPAGE_FAIL("add_remaining_users");
    return true;
}

// Shows the rights of one row in the modification frame. It reads the row, not the record in
// rights_lst, which is why edits have to be written to both.
bool SMPage::show_album_rights(yb_elem* row) {
    SMPAGE_TRACE("show_album_rights");
    const char* login = row ? yb_list_getprop(row, "LOGIN") : nullptr;
    if (!login) SMPAGE_FAIL("show_album_rights");
    pl_cr_user->set_text_pchar(login);
    unsigned user = 0;
    const char* userid = yb_list_getprop(row, "ALBUMRS_USERID");
    // A missing user id is logged but does not stop the display: the row is then shown like that
    // of a single user.
    if (!userid) {
        YB_LOG_AS("SMPage::show_album_rights", 3, "property ALBUMRS_USERID not available");
        yb_list_displayelem_with_level(row, 0, 3);
    }
    // The default record cannot be removed, so the link is hidden for it; remove_album_rights
    // likewise leaves user 0 alone.
    if (userid && read_u32(userid, &user) && user == 0) {
        pl_cr_rights->set_text(tr("Default rights granted to the "));
        pl_cr_remove->hide();
    } else {
        pl_cr_rights->set_text(tr("Rights granted to user "));
        pl_cr_remove->set_text(QStringLiteral("<a href=\"remove\">") + tr("Remove specific rights for this user") +
                               QStringLiteral("</a></p>"));
        pl_cr_remove->show();
    }
    int visible = 0, readable = 0, writable = 2;
    const char* v = yb_list_getprop(row, "ALBUMRS_VISIBLE");
    const char* r = yb_list_getprop(row, "ALBUMRS_READABLE");
    const char* w = yb_list_getprop(row, "ALBUMRS_WRITABLE");
    // A user added with "All" to an album that is not collaborative has no writable right at
    // all: read as not granted, so that his row is shown like any other.
    if (!v || !r || sscanf(v, "%d", &visible) != 1 || sscanf(r, "%d", &readable) != 1 ||
        (w && sscanf(w, "%d", &writable) != 1))
        SMPAGE_FAIL("show_album_rights");
    // These ticks are set by the program, and crights_treat_checkbox leaves the records alone for
    // such changes. Displaying a row therefore does not modify it.
    pcb_cr_v->enable(visible == 1);
    pcb_cr_r->enable(readable == 1);
    pcb_cr_w->enable(writable == 1);
    // "All" does not require the writable right on an album that is not collaborative. Visible 1
    // and readable 1 without a writable right tick it there, but not on a collaborative album.
    pcb_cr_all->enable(visible == 1 && readable == 1 && (!pcb_group->isChecked() || writable == 1));
    return true;
}

// Reacts to a change of any of the eight boxes. It first adjusts the locks, then the boxes that
// depend on the changed one, and for the modification frame it finally writes the result to the
// selected row and its record.
bool SMPage::crights_treat_checkbox(QObject* sender, QObject* arg) {
    SMPAGE_TRACE("crights_treat_checkbox");
    if (!rights_lst || !sender) SMPAGE_FAIL("crights_treat_checkbox");
    // Both arrays must keep the order all, visible, readable, writable, because the rest of the
    // method works on positions 0 to 3 of whichever group holds the sender.
    yb_gCheckBox* const modification[] = {pcb_cr_all, pcb_cr_v, pcb_cr_r, pcb_cr_w};
    yb_gCheckBox* const adding[] = {pcb_cr_a_all, pcb_cr_a_v, pcb_cr_a_r, pcb_cr_a_w};
    yb_gCheckBox* const* boxes = nullptr;
    for (yb_gCheckBox* const* set : {modification, adding})
        for (int i = 0; i < 4; ++i)
            if (set[i] && set[i] == sender) boxes = set;
    if (!boxes) SMPAGE_FAIL("crights_treat_checkbox");
    // A missing argument, or one of another class, counts as a change made by the program.
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    const bool by_user = value && value->by_user;
    const bool group = pcb_group->isChecked();
    yb_gCheckBox *all = boxes[0], *v = boxes[1], *r = boxes[2], *w = boxes[3];
    if (boxes == modification && by_user && !crights_modified_) update_crights_panel(true);
    const bool everything = all->isChecked();
    // "All" locks the single boxes, and the writable one also needs a collaborative album. This
    // part runs for changes made by the program too, so the locks are right after
    // show_album_rights.
    v->setEnabled(!everything);
    r->setEnabled(!everything);
    w->setEnabled(!everything && group);
    // Changes made by the program end here. Going on would write the rights while a row is merely
    // being displayed.
    if (!by_user) return true;
    // Writable needs readable, readable needs visible; the boxes set here report as the program's.
    if (sender == w && w->isChecked()) {
        r->enable(true);
        v->enable(true);
    } else if (sender == r) {
        if (r->isChecked())
            v->enable(true);
        else
            w->enable(false);
    } else if (sender == v && !v->isChecked()) {
        w->enable(false);
        r->enable(false);
    }
    // The boxes for adding have no record behind them; add_album_rights reads them when the user
    // presses the button.
    if (boxes == adding) return true;

    yb_elem* row = pvl_users->get_current_elem();
    const char* gui_id = row ? yb_list_getprop(row, "GUI_ID") : nullptr;
    yb_elem* record = gui_id ? yb_list_finditem(rights_lst, nullptr, "GUI_ID", gui_id) : nullptr;
    if (!record) SMPAGE_FAIL("crights_treat_checkbox");
    // The row feeds the display and the record is what save_album_rights sends. Both get the same
    // values, or the panel would show something other than what is saved.
    for (yb_elem* e : {row, record}) {
        bool ok;
        // With "All", the rights are written without looking at the single boxes, which may still
        // lack a tick. On an album that is not collaborative, the writable property is left as it
        // is.
        if (everything) {
            ok = yb_list_modprop(e, "ALBUMRS_VISIBLE", "1") && yb_list_modprop(e, "ALBUMRS_READABLE", "1") &&
                 (!group || yb_list_modprop(e, "ALBUMRS_WRITABLE", "1"));
        } else {
            ok = yb_list_modprop(e, "ALBUMRS_VISIBLE", yes_no(v->isChecked())) &&
                 yb_list_modprop(e, "ALBUMRS_READABLE", yes_no(r->isChecked())) &&
                 yb_list_modprop(e, "ALBUMRS_WRITABLE", yes_no(w->isChecked()));
        }
        if (!ok) SMPAGE_FAIL("crights_treat_checkbox");
    }
    return true;
}

// Turns the member chosen in the combo box into a rights record, using the boxes for adding. The
// record gets no ALBUMRS_ID, which is how the saving and the removal recognise one the daemon has
// not stored.
bool SMPage::add_album_rights() {
    SMPAGE_TRACE("add_album_rights");
    yb_elem* member = pco_cr_a->get_current_elem();
    const char* user = member ? yb_list_getprop(member, "USERID") : nullptr;
    const char* pseudo = member ? yb_list_getprop(member, "PSEUDO") : nullptr;
    if (!user || !pseudo) SMPAGE_FAIL("add_album_rights");
    // A list with a single element, because add_rights takes lists; the copy it makes in
    // rights_lst is what remains for the saving.
    List list(yb_list_newlist());
    yb_elem* record = list ? yb_list_addelem(list.get(), nullptr) : nullptr;
    // The member's element goes with the next refill of the box: its texts are written first.
    bool ok = record && yb_list_addprop(record, "ALBUMRS_USERID", user) &&
              yb_list_addprop(record, "CPNT_TYPE", "USER") && yb_list_addprop(record, "LOGIN", pseudo);
    if (ok && pcb_cr_a_all->isChecked()) {
        ok = yb_list_addprop(record, "ALBUMRS_VISIBLE", "1") && yb_list_addprop(record, "ALBUMRS_READABLE", "1") &&
             (!pcb_group->isChecked() || yb_list_addprop(record, "ALBUMRS_WRITABLE", "1"));
    } else if (ok) {
        ok = yb_list_addprop(record, "ALBUMRS_VISIBLE", yes_no(pcb_cr_a_v->isChecked())) &&
             yb_list_addprop(record, "ALBUMRS_READABLE", yes_no(pcb_cr_a_r->isChecked())) &&
             yb_list_addprop(record, "ALBUMRS_WRITABLE", yes_no(pcb_cr_a_w->isChecked()));
    }
    // Refilling the box takes the new member out of it, so he cannot be picked a second time.
    if (!ok || !add_rights(list.get(), record) || !add_remaining_users(rights_lst)) SMPAGE_FAIL("add_album_rights");
    if (!crights_modified_) update_crights_panel(true);
    return true;
}

// Withdraws the selected user's own rights, in the page only; the daemon learns of it when the
// list is saved.
bool SMPage::remove_album_rights() {
    SMPAGE_TRACE("remove_album_rights");
    yb_elem* row = rights_lst ? pvl_users->get_current_elem() : nullptr;
    unsigned user = 0;
    if (!row || !read_u32(yb_list_getprop(row, "ALBUMRS_USERID"), &user)) SMPAGE_FAIL("remove_album_rights");
    // The group row stays.
    if (user == 0) return true;
    char id[16];
    snprintf(id, sizeof id, "%u", user);
    // The record is looked up by user id here, and not by GUI_ID as in crights_treat_checkbox.
    yb_elem* record = yb_list_finditem(rights_lst, nullptr, "ALBUMRS_USERID", yb_list_getprop(row, "ALBUMRS_USERID"));
    const char* login = yb_list_getprop(row, "LOGIN");
    if (!record || !login) SMPAGE_FAIL("remove_album_rights");
    // The member goes back to the combo box: built before the row (and its texts) goes.
    List back(yb_list_newlist());
    // The reverse of add_album_rights: the LOGIN of the row becomes the PSEUDO that the combo box
    // displays.
    yb_elem* member = back ? yb_list_addelem(back.get(), nullptr) : nullptr;
    if (!member || !yb_list_addprop(member, "PSEUDO", login) || !yb_list_addprop(member, "USERID", id))
        SMPAGE_FAIL("remove_album_rights");
    // A record the daemon never stored simply goes; a stored one is sent back marked.
    if (!yb_list_getprop(record, "ALBUMRS_ID"))
        yb_list_delelem(rights_lst, record);
    else if (!yb_list_modprop(record, "REMOVE", "1"))
        SMPAGE_FAIL("remove_album_rights");
    // The row disappears in both cases, even when its record stays in rights_lst with REMOVE set
    // so that the next saving can report it.
    if (!pvl_users->remove_current_elem()) SMPAGE_FAIL("remove_album_rights");
    if (!crights_modified_) update_crights_panel(true);
    if (!pco_cr_a->insert(-1, back.get())) SMPAGE_FAIL("remove_album_rights");
    return true;
}

// Sends the whole rights list, unchanged records included. Records marked REMOVE are part of it,
// which is how removals reach the daemon.
bool SMPage::save_album_rights() {
    SMPAGE_TRACE("save_album_rights");
    uint32_t id = 0;
    if (!rights_lst || !rights_album_id(&id)) SMPAGE_FAIL("save_album_rights");
    char album[16];
    snprintf(album, sizeof album, "%u", id);
    // Only records without an ALBUMRS_ID, thus new ones, are given the album they belong to: for
    // album 42 they get ALBUMRS_ALBUMID "42". The stored ones are sent as they are.
    for (yb_elem* e = rights_lst->phead; e; e = e->pnext)
        if (!yb_list_getprop(e, "ALBUMRS_ID") && !yb_list_modprop(e, "ALBUMRS_ALBUMID", album))
            SMPAGE_FAIL("save_album_rights");
    yb_list_display_with_level(rights_lst, "SAVE ALBUM RIGHTS:", 0, 5);
    uint32_t group = yb_gDorv::get_groupid();
    void* values[3] = {&group, &id, rights_lst};
    int types[3] = {YB_UINT4, YB_UINT4, YB_LIST};
    // The request copies the list: the page goes on with its own.
    if (!post_group_request("ALBUM_MODIFY_RIGHTS", 3, values, types, &pending_modify_rights))
        SMPAGE_FAIL("save_album_rights");
    return true;
}
