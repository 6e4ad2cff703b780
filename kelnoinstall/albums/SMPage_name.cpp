// The album page's name panel (first step of the creation wizard), its default panel (the
// components of an existing album), the information frame and the album picture.
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

#include <climits>
#include <cstdio>
#include <cstring>

#include "SMPage.h"
#include "SMPage_trace.h"
#include "yb_convert.h"
#include "yb_gAction.h"
#include "yb_gBlockFrame.h"
#include "yb_gBold.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gFile.h"
#include "yb_gImage.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gTextEdit.h"
#include "yb_gToolButton.h"
#include "yb_gViewListFS.h"
#include "yb_mem.h"

namespace {

// A flag property of the album record read with "%d"; false when absent or not a number.
bool flag_value(yb_elem* album, const char* name, int* value) {
    // A null album is treated like one without the property, so callers may pass on a null
    // current_elem.
    const char* text = album ? yb_list_getprop(album, name) : nullptr;
    // sscanf returns 1 only when it stored a number. Otherwise *value keeps what the caller put in
    // it, so callers set it beforehand. Text after the number is ignored: "1x" reads as 1.
    return text && sscanf(text, "%d", value) == 1;
}

// Album flags are written as 1 for on and 2 for off (see write_album_fields), so only 1 gives
// true. A plain non-zero test would take 2, the "off" value, for on.
bool flag_is_one(yb_elem* album, const char* name) {
    int v = 0;
    return flag_value(album, name, &v) && v == 1;
}

// A tool button of a panel's button bar: no icon, hidden until a bar shows it.
yb_gToolButton* bar_button(QWidget* page, const char* name, const QString& text) {
    // The button is created with the page, not with the panel it serves; show_panel receives it
    // later along with that panel.
    auto* b = new yb_gToolButton(page, QString::fromLatin1(name), QString(), text);
    b->hide();
    return b;
}

}  // namespace

// ---- Name panel ----------------------------------------------------------------------------

bool SMPage::create_cname_panel() {
    SMPAGE_TRACE("create_cname_panel");
    // A non-null pp_cname also means "already built": display_cname_panel and fill_cname_panel
    // call this method only while it is null, and later openings reuse the same widgets.
    pp_cname = new yb_gPanel(this, QStringLiteral("pp_cname"), false);
    pp_cname->hide();
    ptb_cn_save = bar_button(this, "ptb_cn_save", tr("Next >"));
    ptb_cn_cancel = bar_button(this, "ptb_cn_cancel", tr("Cancel"));

    auto* intro = new yb_gItalic(pp_cname, QStringLiteral("intro"),
                                 tr("You're going to create a new album available for the other "
                                    "group members. By default, this album is activated when the "
                                    "creation is completed."));
    intro->setWordWrap(true);
    auto* caption = new yb_gBold(pp_cname, QString(), tr("Album name:"));
    ple_cn_name = new yb_gLineEdit(pp_cname, QStringLiteral("ple_cn_name"), 1);
    ple_cn_name->setFixedWidth(250);
    ple_cn_comment = new yb_gTextEdit(pp_cname, QStringLiteral("ple_cn_comment"), tr("Add comment"));
    auto* options = new yb_gItalic(pp_cname, QStringLiteral("options"),
                                   tr("If you unchecked the <b>activate</b> checkbox, this album "
                                      "remains unavailable for the others until you turn on this "
                                      "option. "));
    options->setWordWrap(true);
    auto* options2 = new yb_gItalic(pp_cname, QStringLiteral("options2"), QString());
    options2->setWordWrap(true);
    options2->setText(tr("If you select <b>automatic update</b>, then Kelno updates album content "
                         "for all changes occuring to selected files or folders (file "
                         "modification or new files)."));
    auto* block = new yb_gBlockFrame(pp_cname, QStringLiteral("block"));
    pcb_cn_active = new yb_gCheckBox(block, QStringLiteral("pcb_cn_active"), tr("Activate this album"));
    pcb_cn_autosync = new yb_gCheckBox(block, QStringLiteral("pcb_cn_autosync"), tr("Automatic update"));
    pcb_cn_group = new yb_gCheckBox(block, QStringLiteral("pcb_cn_group"), tr("Collaborative album"));

    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    column->addWidget(intro);
    column->addSpacing(20);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(caption, 0, 0);
    // A column span of -1 reaches the right edge of the grid. Qt::AlignLeft keeps the 250 pixel
    // field next to its caption instead of centring it in that width.
    grid->addWidget(ple_cn_name, 0, 1, 1, -1, Qt::AlignLeft);
    grid->addWidget(ple_cn_comment, 1, 0, 1, -1);
    // No widget starts in column 2; it takes the spare width, so the caption column stays narrow.
    grid->setColumnStretch(2, 2);
    column->addLayout(grid);
    column->addSpacing(15);
    auto* line = new QFrame(pp_cname);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(options);
    texts->addWidget(options2);
    column->addLayout(texts);
    // Created on the block itself, since the three boxes are children of the block and must be
    // laid out inside it. The layouts without a parent get theirs when they are added to the
    // column.
    auto* boxes = new QGridLayout(block);
    boxes->setSpacing(0);
    boxes->addWidget(pcb_cn_active, 0, 0);
    boxes->addWidget(pcb_cn_autosync, 1, 0);
    boxes->addWidget(pcb_cn_group, 2, 0);
    column->addWidget(block);
    // The last stretch takes the spare height and keeps the content at the top of the panel.
    column->addStretch(10);
    pp_cname->add_layout(column);
    return true;
}

// Opens the first step of the wizard: builds the panel on first use, shows it with its two
// buttons, then resets it. The mask and the focus come after the reset, so a reset that fails
// leaves both as they were.
bool SMPage::display_cname_panel() {
    SMPAGE_TRACE("display_cname_panel");
    return_default_ = false;
    set_window_title(tr("Album creation wizard"));
    if (!pp_cname) create_cname_panel();
    psb_selbox->show_panel(pp_cname, {ptb_cn_cancel, ptb_cn_save});
    if (!init_cname_panel()) SMPAGE_FAIL("display_cname_panel");
    set_window_mask(psb_selbox);
    set_focus(ple_cn_name);
    return true;
}

// Runs at each opening of the panel. As the widgets and the list outlive one creation, whatever
// the previous album left in them has to be reset here.
bool SMPage::init_cname_panel() {
    SMPAGE_TRACE("init_cname_panel");
    update_cname_panel(false);
    // An existing list is reset and reused, a missing one is created. Old properties must not
    // stay: write_album_fields writes ALBUM_COMMENT only when the comment was changed, so the
    // comment of an earlier album could otherwise go out with the new one.
    if (new_album_list ? !yb_list_raz(new_album_list) : !(new_album_list = yb_list_newlist()))
        SMPAGE_FAIL("init_cname_panel");
    // While there is no current element, rights_album_id gives out this id, so the number of an
    // earlier album must not remain in it.
    album_id = 0;
    if (import_mode_) {
        // The imported album's name and description stay as fill_cname_panel put them.
        pcb_cn_autosync->enable(true);
        // enable() sets the tick, setEnabled() decides whether the user may change it. Locked
        // boxes are still read on saving, so an import is written with ALBUM_AUTOSYNC 1 and
        // ALBUM_AGROUP 2.
        pcb_cn_autosync->setEnabled(false);
        pcb_cn_group->enable(false);
        pcb_cn_group->setEnabled(false);
        update_cname_panel(true);
    } else {
        ple_cn_name->clear();
        pcb_cn_active->enable(true);
        pcb_cn_autosync->enable(false);
        // An earlier import may have locked this box and the group box; an ordinary creation has
        // to open them again.
        pcb_cn_autosync->setEnabled(true);
        pcb_cn_group->enable(false);
        pcb_cn_group->setEnabled(true);
        // Without this reset, the mark left by an earlier album would make the blank comment count
        // as changed, and ALBUM_COMMENT would be written for it.
        cn_comment_changed_ = false;
        ple_cn_comment->clear();
    }
    return true;
}

// Prepares an import by copying the selected row of pvl_albums into the name panel. It has to run
// before init_cname_panel, and import_mode_ must be set by then, or that method clears the name
// and the comment again.
bool SMPage::fill_cname_panel() {
    SMPAGE_TRACE("fill_cname_panel");
    yb_elem* row = pvl_albums ? pvl_albums->get_current_elem() : nullptr;
    const char* name = row ? yb_list_getprop(row, "DIRNAME") : nullptr;
    // Checked before the panel is built or touched: without a selected row or its DIRNAME the
    // fields keep their content.
    if (!name) SMPAGE_FAIL("fill_cname_panel");
    if (!pp_cname) create_cname_panel();
    ple_cn_name->set_text(name);
    ple_cn_comment->clear();
    if (const char* description = yb_list_getprop(row, "DESCRIPTION")) {
        ple_cn_comment->set_text(description);
        // A description put in by the program must count as changed. write_album_fields skips an
        // unchanged comment, so the text would be displayed but not stored.
        cn_comment_changed_ = true;
    }
    return true;
}

// Writes the widgets named in f to the list as album properties. Once a step fails, ok stays false
// and no further property is written, but those already written remain in the list, so the caller
// must not send it after a false result.
bool SMPage::write_album_fields(yb_list* list, const AlbumFields& f, const std::function<bool()>& picture) {
    const char* name = f.name->get_text();
    // An empty name is the user's to correct: he gets a message and the focus on the field.
    // Nothing has been written at this point, so the list is unchanged.
    if (!name || !*name) {
        message(tr("Please, give a name to your album"));
        set_focus(f.name);
        return false;
    }
    bool ok = yb_list_modlprop(list, "ALBUM_NAME", name);
    // An untouched comment is left out of the list altogether, while a comment the user emptied is
    // written as an empty text. The two cases must stay distinct.
    if (ok && f.comment_changed) {
        // The text belongs to this method, which releases it with yb_free once it has been
        // written, whether or not the writing succeeded.
        char* comment = f.comment->get_text();
        ok = yb_list_modlprop(list, "ALBUM_COMMENT", comment ? comment : "");
        if (comment) yb_free(comment);
    }
    // No callback counts as success. A given one runs only if the name and the comment were
    // written.
    ok = ok && (!picture || picture());
    // Pairs each property with its box, so that the loop below treats the three flags alike.
    const struct {
        const char* prop;
        yb_gCheckBox* box;
    } flags[] = {{"ALBUM_ACTIVE", f.active}, {"ALBUM_AUTOSYNC", f.autosync}, {"ALBUM_AGROUP", f.group}};
    // Sixteen bytes are enough for the flags and for the largest 32-bit host id, 4294967295, which
    // takes ten digits and the final zero.
    char text[16];
    for (const auto& flag : flags) {
        // Off is written as 2, not 0. With only the first box ticked, the three properties become
        // "1", "2" and "2"; update_general_info refuses any value other than 1 or 2.
        snprintf(text, sizeof text, "%d", flag.box->isChecked() ? 1 : 2);
        ok = ok && yb_list_modlprop(list, flag.prop, text);
    }
    snprintf(text, sizeof text, "%u", yb_gDorv::get_hostid());
    return ok && yb_list_modlprop(list, "ALBUMMGT_HOSTID", text);
}

// Stores the first step of the wizard in new_album_list without sending anything. It relies on
// init_cname_panel having prepared the list.
bool SMPage::save_cname_info() {
    SMPAGE_TRACE("save_cname_info");
    if (!new_album_list || !ple_cn_name) SMPAGE_FAIL("save_cname_info");
    const AlbumFields fields{ple_cn_name, ple_cn_comment, cn_comment_changed_, pcb_cn_active, pcb_cn_autosync,
                             pcb_cn_group};
    // No picture callback is passed at this step. An empty name also ends here, after
    // write_album_fields has told the user about it.
    if (!write_album_fields(new_album_list, fields, nullptr)) SMPAGE_FAIL("save_cname_info");
    return true;
}

// ---- Default panel ---------------------------------------------------------------------------

bool SMPage::create_default_panel() {
    SMPAGE_TRACE("create_default_panel");
    // Called by display_default_panel only while pvl_cpnts is null, so the buttons, actions and
    // menus below are created once.
    ptb_df_save = bar_button(this, "ptb_df_save", tr("Visualize >"));
    ptb_df_cancel = bar_button(this, "ptb_df_cancel", tr("Cancel"));
    pvl_cpnts = new yb_gViewListFS(this, QStringLiteral("pvl_cpnts"), {QStringLiteral("CPNT_DISP")},
                                   {tr("Components")}, 2);
    pac_remove = new yb_gAction(this, QStringLiteral("pac_remove"), tr("Delete"),
                                QIcon(QStringLiteral(":images/kelno_trash.png")));
    pac_remove->setStatusTip(tr("Delete this component"));
    pac_photo = new yb_gAction(this, QStringLiteral("pac_photo"), tr("Set as default image"), QIcon());
    pac_photo->setStatusTip(tr("Set as default image for this album"));
    pac_show = new yb_gAction(this, QStringLiteral("pac_show"), tr("Show content"), QIcon());
    pac_show->setStatusTip(tr("Show content"));
    // The three menus share the same action objects, so a change to one action shows in each menu
    // that holds it. Only the file menu offers the default image, as set_album_photo refuses
    // components whose CPNT_TYPE is not "F".
    file_menu = new QMenu(this);
    file_menu->addAction(pac_show);
    file_menu->addAction(pac_remove);
    file_menu->addAction(pac_photo);
    folder_menu = new QMenu(this);
    folder_menu->addAction(pac_show);
    folder_menu->addAction(pac_remove);
    other_menu = new QMenu(this);
    other_menu->addAction(pac_remove);
    pvl_cpnts->hide();
    pvl_cpnts->set_resize_mode({QHeaderView::Stretch});
    pvl_cpnts->menu_event = true;
    pvl_cpnts->set_default_message(
        tr("You need to build this album by adding files you want to share ('Add files or "
           "folder' button above). You can whatever select folders containing multimedia files "
           "(photos, videos,..), select files directly or both."));
    return true;
}

bool SMPage::display_default_panel() {
    SMPAGE_TRACE("display_default_panel");
    // Without a current album there are no components to list, so the creation wizard takes the
    // place of this panel.
    if (!current_elem) {
        display_cname_panel();
        return true;
    }
    // Removes the mask that display_cname_panel and display_notify_panel put on the window;
    // otherwise it would still be there after coming back from them.
    unset_window_mask();
    // General title, replaced by one with the album's name at the end of init_default_panel. It
    // remains when that method fails.
    set_window_title(tr("My albums"));
    if (!pvl_cpnts) create_default_panel();
    psb_selbox->show_panel(pvl_cpnts, {ptb_df_cancel, ptb_df_save}, false, true);
    if (!init_default_panel()) SMPAGE_FAIL("display_default_panel");
    set_focus(pvl_cpnts);
    return true;
}

// Adapts the information frame to the user's relation to the album. The same widgets serve one
// album after another, so each branch sets again what the other one may have changed.
bool SMPage::init_default_panel() {
    SMPAGE_TRACE("init_default_panel");
    if (!current_elem) SMPAGE_FAIL("init_default_panel");
    // Ownership is assumed and withdrawn only for a collaborative album with a readable
    // ALBUM_USERID that differs from the user's own. For user 7, an album of user 12 with
    // ALBUM_AGROUP 1 gives false; with ALBUM_AGROUP 2 it stays true.
    owner_ = true;
    unsigned owner_id = 0;
    const char* userid = yb_list_getprop(current_elem, "ALBUM_USERID");
    if (flag_is_one(current_elem, "ALBUM_AGROUP") && userid && sscanf(userid, "%u", &owner_id) == 1 &&
        owner_id != yb_gDorv::get_userid())
        owner_ = false;
    pcb_group->setEnabled(true);
    const bool active = flag_is_one(current_elem, "ALBUM_ACTIVE");
    if (owner_) {
        pcb_active->show();
        pcb_autosync->show();
        pcb_group->show();
        pl_active->hide();
        pl_autosync->hide();
        // The casts give the braced list a single element type, which the range loop needs, as the
        // widgets are of different classes.
        for (QWidget* w : {static_cast<QWidget*>(pl_name), static_cast<QWidget*>(ple_name),
                           static_cast<QWidget*>(ple_comment), static_cast<QWidget*>(ptb_righs),
                           static_cast<QWidget*>(ptb_notify), static_cast<QWidget*>(ptb_synchronize)})
            w->setEnabled(true);
    } else {
        // Another member's album shows its state as text in place of the boxes, and its name,
        // comment and rights cannot be changed.
        pcb_active->hide();
        pcb_autosync->hide();
        pcb_group->hide();
        pl_active->set_text(active ? tr("Album is active") : tr("Album is not active"));
        pl_active->show();
        pl_autosync->set_text(flag_is_one(current_elem, "ALBUM_AUTOSYNC") ? tr("Autosync is enabled")
                                                                          : tr("Autosync is disabled"));
        pl_autosync->show();
        for (QWidget* w : {static_cast<QWidget*>(pl_name), static_cast<QWidget*>(ple_name),
                           static_cast<QWidget*>(ple_comment), static_cast<QWidget*>(ptb_righs)})
            w->setEnabled(false);
    }
    // Placed after both branches because it holds for owner and member alike: only an active album
    // can be announced. It replaces the state the owner branch has just given this button.
    ptb_notify->setEnabled(active);
    // The comment of the album now displayed has not been edited yet; an edit made on the previous
    // album must not count for this one.
    comment_changed_ = false;
    update_default_panel(false);
    ptb_new->setEnabled(true);
    const char* name = yb_list_getprop(current_elem, "ALBUM_NAME");
    if (!name) SMPAGE_FAIL("init_default_panel");
    set_window_title((owner_ ? tr("My album '") : tr("Collaborative album '")) + QString::fromUtf8(name) +
                     QLatin1Char('\''));
    return true;
}

// ---- Information frame -----------------------------------------------------------------------

bool SMPage::update_general_info() {
    SMPAGE_TRACE("update_general_info");
    // No selection is a normal state and not a failure: the texts and the picture of the previous
    // album are removed.
    if (!current_elem) {
        ple_name->clear();
        ple_comment->clear();
        pl_photo->setPixmap(QPixmap());
        return true;
    }
    // Server texts: the fields are plain-text widgets, nothing is read as markup.
    const char* name = yb_list_getprop(current_elem, "ALBUM_NAME");
    // The field is cleared when the name is missing, otherwise the name of the previous album
    // would stay beside the new album's data.
    if (name)
        ple_name->set_text(name);
    else
        ple_name->clear();
    ple_comment->clear();
    const char* comment = yb_list_getprop(current_elem, "ALBUM_COMMENT");
    if (comment && *comment) ple_comment->set_text(comment);
    const struct {
        const char* prop;
        yb_gCheckBox* box;
    } flags[] = {{"ALBUM_ACTIVE", pcb_active}, {"ALBUM_AUTOSYNC", pcb_autosync}, {"ALBUM_AGROUP", pcb_group}};
    // An absent flag leaves its box as it is. A present one must read as 1 or 2: "2" removes the
    // tick, while "0" or "abc" ends the method before the picture is updated.
    for (const auto& f : flags) {
        if (!yb_list_getprop(current_elem, f.prop)) continue;
        int v = 0;
        if (!flag_value(current_elem, f.prop, &v) || (v != 1 && v != 2))
            SMPAGE_FAIL("update_general_info");
        f.box->enable(v == 1);
    }
    // The argument is null for an album without a PHOTO property.
    show_album_photo(yb_list_getprop(current_elem, "PHOTO"));
    return true;
}

// ---- Album picture ---------------------------------------------------------------------------

bool SMPage::set_album_photo(yb_elem* elem) {
    SMPAGE_TRACE("set_album_photo");
    // A null element stands for the row selected in the component list, which may not have been
    // built yet.
    if (!elem) elem = pvl_cpnts ? pvl_cpnts->get_current_elem() : nullptr;
    if (!elem) SMPAGE_FAIL("set_album_photo");
    const char* type = yb_list_getprop(elem, "CPNT_TYPE");
    if (!type || strcmp(type, "F") != 0) SMPAGE_FAIL("set_album_photo");
    // Declared outside the block below because path may point into it until the end of the method.
    char joined[YB_CPNT_PATH_MAX];
    const char* path = yb_list_getprop(elem, "CPNTNAME");
    // A CPNTNAME property is used as the whole path; without one, the path is put together from
    // CPNT_DIR and CPNT_NAME.
    if (!path) {
        if (!yb_gFile::join_cpnt(yb_list_getprop(elem, "CPNT_DIR"), yb_list_getprop(elem, "CPNT_NAME"),
                                 joined))
            SMPAGE_FAIL("set_album_photo");
        path = joined;
    }
    // strnlen stops at PATH_MAX, and the length is tested first, so the file type is asked only
    // for a path shorter than that.
    if (strnlen(path, PATH_MAX) >= PATH_MAX || yb_gFile::filetype_utf8(path) != 4)
        SMPAGE_FAIL("set_album_photo");
    const QImage image =
        yb_gImage::reduced_image(QString::fromUtf8(path), photo_size.width(), photo_size.height());
    pl_photo->setPixmap(QPixmap::fromImage(yb_gImage::data_disp_image(image, photo_size, true)));
    // path points into the component or into the local buffer, so the page keeps a copy of its
    // own. The copy is made before the old one is freed: if it fails, album_photo still holds the
    // earlier path.
    char* copy = yb_mem_copy(path);
    if (!copy) SMPAGE_FAIL("set_album_photo");
    if (album_photo) yb_free(album_photo);
    album_photo = copy;
    return true;
}
