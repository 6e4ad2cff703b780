// The friends' albums page: construction, the panels that subscribe to an album, end or change a
// subscription and the options panel, with the operations behind them.
#include "SSPage.h"

#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>

#include "dv_common.h"
#include "page_head.h"
#include "page_request.h"
#include "yb_file.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gDrawnFrame.h"
#include "yb_gInfoZone.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gModelRules.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gShareViewer.h"
#include "yb_gToolButton.h"
#include "yb_gToolTipSS.h"
#include "yb_gTra.h"
#include "yb_gViewTree.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_netio.h"

namespace {

// Folder paths are handled in 2048-byte buffers: at most 2047 bytes of UTF-8.
constexpr int kPathMax = 2047;

using ListPtr = yb_list_ptr;

// Whether a yes/no property of the record reads 1 (a missing one does not).
bool is_yes(yb_elem* e, const char* name) {
    // The value has to parse as a number and equal 1, so the "2" that yes_no writes for an
    // unchecked box reads as no.
    long v = 0;
    return e && model_number(yb_list_getprop(e, name), &v) && v == 1;
}

// Counterpart of is_yes when a panel is sent: an unchecked box gives "2", not "0" or an empty
// string. The results are string literals, so nobody has to free them.
const char* yes_no(yb_gCheckBox* box) {
    return box->isChecked() ? "1" : "2";
}

// All of these texts carry the object name "intro", so they cannot be told apart by name. Word
// wrap keeps a long sentence from forcing the panel to its full width.
yb_gItalic* italic(QWidget* parent, const QString& text) {
    auto* label = new yb_gItalic(parent, QStringLiteral("intro"), text);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Scanning skips leading white space and stops at the first character that is not a digit, so "12
// x" gives 12. On failure the target is left untouched and keeps the caller's starting value.
bool SSPage::read_id(const char* text, uint32_t* out) {
    unsigned int n = 0;
    if (!text || sscanf(text, "%u", &n) != 1) return false;
    *out = n;
    return true;
}

// Only composes the text with forward slashes; the folder is neither created nor checked here.
QString SSPage::default_path() {
    return QString::fromUtf8(dorv_app_dir()) + QLatin1Char('/') + QStringLiteral("received_files");
}

QUrl SSPage::mail_url(const QString& address, const QString& subject) {
    // An invalid QUrl is the failure result throughout, so callers test isValid() instead of a
    // separate flag.
    if (address.isEmpty()) return QUrl();
    // The address becomes the path of the link, and these characters would end or alter that path.
    // With "a@b?cc=c", for example, everything after the '?' would turn into a mail field of its
    // own; '%' could introduce an escape sequence and '#' a fragment.
    for (QChar c : address)
        if (c == QLatin1Char('?') || c == QLatin1Char('&') || c == QLatin1Char('/') ||
            c == QLatin1Char('%') || c == QLatin1Char('#') || c.category() == QChar::Other_Control)
            return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // Decoded mode takes the address literally, so Qt escapes what needs it instead of looking for
    // escapes already present.
    url.setPath(address, QUrl::DecodedMode);
    // QUrlQuery encodes a '&' or '#' inside the subject, which therefore remains a single query
    // item.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    url.setQuery(query);
    return url.isValid() ? url : QUrl();
}

// Builds the page head and the tool bar with its actions. The subscribe, manage, unsubscribe, done
// and options panels are left null and made by their display methods, so code that touches their
// widgets must allow for a panel that does not exist yet.
SSPage::SSPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const kName = "SSPage::SSPage";
    YB_LOG_AS(kName, 8, "Entering");
    // The head helper returns the selection box and fills the service bar and information zone
    // through the two addresses, so all three can be used from here on.
    psb_selbox = page_head(this, &psb_info, &piz_info, {tr("Friend's albums"), tr("My albums"), 1}, {});
    ptb_refresh = new yb_gToolButton(psb_selbox, QStringLiteral("ptb_refresh"),
                                     QStringLiteral(":images/toolbar/kelno_refresh.png"), tr("Refresh"));
    ptb_subscribe = new yb_gToolButton(psb_selbox, QStringLiteral("ptb_subscribe"),
                                       QStringLiteral(":images/toolbar/kelno_subscribe.png"),
                                       tr("Subscribe"));
    pl_invite = new yb_gLabel(psb_selbox, QStringLiteral("pl_invite"), tr("Invite a friend"));
    route_links(pl_invite);
    // The address goes through tr() as well, so a translation can point to the page in its own
    // language.
    const QString link = tr("https://kelno.example/en/Kelno/account/invite?sendto=");
    // Both parts are placed inside HTML, so quotes, '&' and '<' from a translation must be escaped
    // or they would break the anchor.
    pl_invite->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(link.toHtmlEscaped(), tr("Invite a friend").toHtmlEscaped()));
    pl_invite->hide();
    // User 0 asks for the albums of the whole group, not those of one member.
    ptb_refresh->on_click(this, [this] { load_album_list(0); });
    // The copy passes into the ownership of subscribe(), which refuses a null one when no row is
    // current.
    ptb_subscribe->on_click(this, [this] { subscribe(current_copy()); });
    psb_selbox->toolbar_add_widget(ptb_refresh);
    psb_selbox->toolbar_add_widget(ptb_subscribe);
    // A widget in a Qt tool bar is shown and hidden through its action, not by its own hide() or
    // show(). The action is therefore kept in a member, and it is tested because the call may give
    // none.
    invite_action = psb_selbox->toolbar_add_widget(pl_invite);
    if (invite_action) invite_action->setVisible(false);

    lay_out_head(psb_info, piz_info, psb_selbox);
    setButtons();
    YB_LOG_AS(kName, 8, "Normal end");
}

// Releases what Qt's parent and child ownership does not cover. The body runs before the base
// class destroys the child widgets, so the tree and the selection box still exist during these
// steps.
SSPage::~SSPage() {
    release_focus();
    // The tooltip hook is taken off the tree before the card is deleted below; otherwise a tooltip
    // requested in between would reach a card that is gone.
    if (pvt_cpnts) {
        pvt_cpnts->set_tooltip_func(nullptr);
        pvt_cpnts->set_tooltip_obj(nullptr);
    }
    release_menus(pvt_cpnts, {&menu_notsubscribed, &menu_subscribed, &menu_subscribed_elsewhere});
    delete viewer_window;
    viewer_window = nullptr;
    // The folder dialog is created without a parent, so no widget deletes it and it has to go
    // here.
    delete path_dialog;
    path_dialog = nullptr;
    delete card;
    card = nullptr;
    // The records of the panels are copies separate from the rows of album_list, so they are
    // released in addition to the lists. A new owned record member must be added to this call, or
    // it would leak.
    release_lists({&album_list, &device_list}, {&current_item, &subscribe_album,
                                                &unsubscribe_album, &manage_album, &synchro_album});
}

// ---- panels ----------------------------------------------------------------------------------

bool SSPage::create_options_panel() {
    pp_options = new yb_gPanel(this, QStringLiteral("pp_options"), true);
    pp_options->hide();
    // The two buttons are children of the page, not of the panel, because show_panel hands them to
    // the selection box separately. They stay hidden until then.
    ptb_o_cancel = new yb_gToolButton(this, QStringLiteral("ptb_o_cancel"), QString(), tr("Cancel"));
    ptb_o_save = new yb_gToolButton(this, QStringLiteral("ptb_o_save"), QString(), tr("Save"));
    ptb_o_cancel->hide();
    ptb_o_save->hide();
    ptb_o_cancel->on_click(this, &SSPage::display_default_panel);
    // The default panel is shown only after save_options succeeds. A failure of either step is
    // logged under the name of the event handler.
    ptb_o_save->on_click(this, [this] {
        if (!save_options() || !display_default_panel()) YB_BADEND_AS("SSPage::gui_event", 5);
    });
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 5);
    column->setSpacing(1);
    column->addWidget(italic(this, tr("When you subscribes to an album, files are stored in the default path.")));
    auto* path_frame = new yb_gDrawnFrame(this, QStringLiteral("pdf_path"));
    path_frame->setEnabled(false);
    auto* path_row = new QHBoxLayout(path_frame);
    path_row->addWidget(new yb_gLabel(path_frame, QString(), tr("Default location:")));
    ple_path = new yb_gLineEdit(path_frame, QStringLiteral("ple_path"), 1);
    path_row->addWidget(ple_path, 10);
    ppb_browse = new yb_gPushButton(path_frame, QStringLiteral("ppb_browse"), tr("Browse..."));
    path_row->addWidget(ppb_browse);
    ppb_browse->on_click(this, [this] { open_pathselection_dialog(ple_path); });
    column->addWidget(path_frame);
    column->addWidget(italic(this, tr("To limit downloaded volume when subscribing to group albums.")));
    auto* filter = new yb_gDrawnFrame(this, QStringLiteral("pdf_filter"));
    filter->setEnabled(false);
    auto* grid = new QGridLayout(filter);
    grid->setSpacing(1);
    grid->addWidget(new yb_gLabel(filter, QString(), tr("Maximum of files per album:")), 0, 0);
    ple_maxfile = new yb_gLineEdit(filter, QStringLiteral("ple_maxfile"), 1);
    // In a Qt input mask '0' is an optional digit, so the field takes up to five digits, at most
    // 99999.
    ple_maxfile->setInputMask(QStringLiteral("00000;"));
    grid->addWidget(ple_maxfile, 0, 1);
    grid->addWidget(new yb_gLabel(filter, QString(), tr("Size allowed for all albums:")), 1, 0);
    ple_maxsize = new yb_gLineEdit(filter, QStringLiteral("ple_maxsize"), 1);
    // Up to four optional digits, a space and two required letters. The '>' turns the letters to
    // upper case, so typing "mb" gives "MB".
    ple_maxsize->setInputMask(QStringLiteral("0000 >A>A;"));
    grid->addWidget(ple_maxsize, 1, 1);
    grid->addWidget(new yb_gLabel(filter, QString(), tr("(ie: 300 MB)")), 1, 2, Qt::AlignLeft);
    column->addWidget(filter);
    pp_options->add_layout(column);
    return true;
}

// Makes the widgets once for both panels and hands them back through the pointer arguments, which
// the callers aim at their own members. Cancel and Browse are connected here because they act
// alike in both; the confirm button is left to the caller, since checking and sending differ.
yb_gPanel* SSPage::build_subscription_panel(const char* name, const QString& intro,
                                            const char* save_name, const QString& save_text,
                                            const char* prefix, yb_gToolButton** save,
                                            yb_gToolButton** cancel, yb_gCheckBox** active,
                                            yb_gCheckBox** autosync, yb_gCheckBox** group,
                                            yb_gCheckBox** path, yb_gLineEdit** field,
                                            yb_gPushButton** browse) {
    // Joins kind, prefix and role into an object name: "ptb_" and "cancel" with the prefix "m_"
    // give "ptb_m_cancel". Anything that looks widgets up by name depends on this pattern.
    auto named = [prefix](const char* kind, const char* what) {
        return QString::fromLatin1(kind) + QString::fromLatin1(prefix) + QString::fromLatin1(what);
    };
    auto* panel = new yb_gPanel(this, QString::fromLatin1(name), true);
    panel->hide();
    *cancel = new yb_gToolButton(this, named("ptb_", "cancel"), QString(), tr("Cancel"));
    *save = new yb_gToolButton(this, QString::fromLatin1(save_name), QString(), save_text);
    (*cancel)->hide();
    (*save)->hide();
    auto* column = new QVBoxLayout();
    column->setContentsMargins(10, 10, 10, 10);
    column->addWidget(italic(this, intro));
    column->addSpacing(10);
    auto* grid = new QGridLayout();
    // The subscribe panel's boxes carry no "s_" in their names.
    const QString box = QStringLiteral("pcb_") + QString::fromLatin1(strcmp(prefix, "s_") == 0 ? "" : prefix);
    *active = new yb_gCheckBox(panel, box + QStringLiteral("active"), tr("Activate subscription"));
    *autosync = new yb_gCheckBox(panel, box + QStringLiteral("autosync"),
                                 tr("Receive changes automatically"));
    *group = new yb_gCheckBox(panel, box + QStringLiteral("group"),
                              tr("I want to add files to this album"));
    grid->addWidget(*active, 0, 0);
    grid->addWidget(*autosync, 1, 0);
    grid->addWidget(*group, 2, 0);
    // Row 3 holds no widget; its minimum height is the gap between the check boxes and the folder
    // part.
    grid->setRowMinimumHeight(3, 10);
    auto* rule_row = new QHBoxLayout();
    rule_row->addWidget(new yb_gLabel(panel, QStringLiteral("intro2"),
                                      tr("Specify album destination folder on your machine")));
    auto* rule = new QFrame(panel);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Raised);
    rule_row->addWidget(rule, 10);
    rule_row->addSpacing(20);
    // A column span of -1 stretches the row to the right edge of the grid.
    grid->addLayout(rule_row, 4, 0, 1, -1);
    // The label text contains markup, so the path is escaped; a folder name with '&' or '<' would
    // otherwise be shown wrongly.
    grid->addWidget(italic(this, tr("Your default destination path is <b>") +
                                     default_path().toHtmlEscaped() +
                                     tr("</b>.To specify an other path uncheck 'use default path' checkbox.")),
                    5, 0, 1, -1);
    auto* path_row = new QHBoxLayout();
    *path = new yb_gCheckBox(panel, named("pcb_", "path"), tr("Use default path"));
    *field = new yb_gLineEdit(panel, named("ple_", "path"), 1);
    *browse = new yb_gPushButton(panel, named("ppb_", "browse"), tr("Browse..."));
    path_row->addWidget(*path);
    path_row->addWidget(*field, 10);
    path_row->addWidget(*browse);
    path_row->addStretch(2);
    grid->addLayout(path_row, 6, 0, 1, -1);
    (*cancel)->on_click(this, &SSPage::display_default_panel);
    // The handler keeps the line edit itself, not the output argument, so it does not depend on
    // what the caller's variable holds later.
    yb_gLineEdit* path_field = *field;
    (*browse)->on_click(this, [this, path_field] { open_pathselection_dialog(path_field); });
    column->addLayout(grid);
    column->addStretch(2);
    panel->add_layout(column);
    return panel;
}

// Building does not fill anything in: the boxes get their starting state from init_subscribe_panel
// at every display.
bool SSPage::create_subscribe_panel() {
    pp_subscribe = build_subscription_panel(
        "pp_subscribe",
        tr("You're going to subscribe to an album. Uploaded files will be received into the "
           "default folder. Otherwise, specify a path below."),
        "ptb_s_save", tr("Subscribe"), "s_", &ptb_s_save, &ptb_s_cancel, &pcb_active,
        &pcb_autosync, &pcb_group, &pcb_s_path, &ple_s_path, &ppb_s_browse);
    // There are three outcomes. A bad folder leaves the panel open for correction, a request that
    // could not be prepared goes back to a freshly loaded default panel, and a request sent
    // changes nothing here, so the panel stays up.
    ptb_s_save->on_click(this, [this] {
        if (!subscribe_validate_path())
            YB_BADEND_AS("SSPage::gui_event", 5);
        else if (!subscribe_start())
            reload_default_panel();
    });
    return true;
}

// Same layout as the subscribe panel under the prefix "m_", with its own member pointers, so both
// panels can exist side by side.
bool SSPage::create_manage_panel() {
    pp_manage = build_subscription_panel(
        "pp_manage", tr("You're going to modify album subscription."), "ptb_m_save", tr("Save"),
        "m_", &ptb_m_save, &ptb_m_cancel, &pcb_m_active, &pcb_m_autosync, &pcb_m_group,
        &pcb_m_path, &ple_m_path, &ppb_m_browse);
    // Follows the same three outcomes as the subscribe button, with the folder check and the
    // request of the manage panel.
    ptb_m_save->on_click(this, [this] {
        if (!manage_validate_path())
            YB_BADEND_AS("SSPage::gui_event", 5);
        else if (!save_album_options())
            reload_default_panel();
    });
    return true;
}

bool SSPage::create_subscribedone_panel() {
    pp_subscribedone = new yb_gPanel(this, QStringLiteral("pp_subscribedone"), true);
    pp_subscribedone->hide();
    ptb_sd_close = new yb_gToolButton(this, QStringLiteral("ptb_sd_close"), QString(), tr("Terminate"));
    ptb_sd_close->hide();
    // Closing reloads the album list instead of merely switching panels, because the subscription
    // just made alters what the tree has to show.
    ptb_sd_close->on_click(this, &SSPage::reload_default_panel);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(10, 10, 10, 10);
    // This wording without a name is the starting text; display_subscribedone_panel replaces it
    // when the album's name is known.
    pl_sd_intro = italic(this, tr("You have successfully subscribed to an album. Kelno will retrieve "
                                  "album content as soon as owner's machine is online.  A "
                                  "notification email will be sent to you."));
    column->addWidget(pl_sd_intro);
    column->addStretch(10);
    pp_subscribedone->add_layout(column);
    return true;
}

bool SSPage::create_unsubscribe_panel() {
    pp_unsubscribe = new yb_gPanel(this, QStringLiteral("pp_unsubscribe"), true);
    pp_unsubscribe->hide();
    ptb_u_cancel = new yb_gToolButton(this, QStringLiteral("ptb_u_cancel"), QString(), tr("Cancel"));
    ptb_u_save = new yb_gToolButton(this, QStringLiteral("ptb_u_save"), QString(), tr("Unsubscribe"));
    ptb_u_cancel->hide();
    ptb_u_save->hide();
    ptb_u_cancel->on_click(this, &SSPage::display_default_panel);
    // There is no input to check, so the request is sent straight away; only a failure to prepare
    // it leaves the panel from here.
    ptb_u_save->on_click(this, [this] {
        if (!unsubscribe_start()) reload_default_panel();
    });
    auto* column = new QVBoxLayout();
    column->setContentsMargins(10, 10, 10, 10);
    pl_u_intro = italic(this, tr("You're going to unsubscribe from the album. "));
    column->addWidget(pl_u_intro);
    column->addStretch(10);
    pp_unsubscribe->add_layout(column);
    return true;
}

// Works before the panel is built too: the flag is recorded and the absent button skipped. Save
// can be pressed only while there are changes.
bool SSPage::update_options_panel(bool on) {
    options_modified = on;
    if (ptb_o_save) ptb_o_save->setEnabled(on);
    return true;
}

// Keeps the flag and the Save button in step; set manage_modified through this method, as writing
// the flag alone would leave the button stale.
bool SSPage::update_manage_panel(bool on) {
    manage_modified = on;
    if (ptb_m_save) ptb_m_save->setEnabled(on);
    return true;
}

void SSPage::show_panel(QWidget* panel, QWidget* cancel, QWidget* confirm) {
    psb_selbox->show_panel(panel, {cancel, confirm});
}

// ---- subscribing -----------------------------------------------------------------------------

bool SSPage::subscribe(yb_elem* album) {
    static const char* const kName = "SSPage::subscribe";
    if (!album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The record already held may be handed in again. Freeing it then would leave subscribe_album
    // pointing at released memory, so only a different one is freed.
    if (subscribe_album && subscribe_album != album) yb_list_free_elem(subscribe_album);
    subscribe_album = album;
    return display_subscribe_panel();
}

// Order matters: the panel is created first because filling it uses its widgets, and the window is
// masked only once filling has succeeded.
bool SSPage::display_subscribe_panel() {
    static const char* const kName = "SSPage::display_subscribe_panel";
    if (!subscribe_album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // A missing name is tolerated here and replaced in the title, whereas the unsubscribe and
    // manage panels refuse a record without one.
    const char* name = yb_list_getprop(subscribe_album, "ALBUM_NAME");
    set_window_title(tr("Subscription to album '") +
                     (name ? QString::fromUtf8(name) : tr("Unknown name")) + QStringLiteral("'"));
    if (!pp_subscribe) create_subscribe_panel();
    show_panel(pp_subscribe, ptb_s_cancel, ptb_s_save);
    if (!init_subscribe_panel()) return false;
    set_window_mask(psb_selbox);
    return true;
}

// Resets the panel to its defaults at each opening, so choices made for the previous album do not
// carry over: active, automatic changes on, no adding of files, default folder.
bool SSPage::init_subscribe_panel() {
    static const char* const kName = "SSPage::init_subscribe_panel";
    if (!subscribe_album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    ple_s_path->clear();
    pcb_active->enable(true);
    pcb_autosync->enable(true);
    pcb_group->enable(false);
    // Adding files is offered only when the album is a group album and is also writable. Hiding
    // the box has a second effect: add_subscription_settings then leaves the property out of the
    // request.
    pcb_group->setVisible(is_yes(subscribe_album, "ALBUM_AGROUP") &&
                          is_yes(subscribe_album, "ALBUMRS_WRITABLE"));
    // Its change event disables the path field and Browse (subscribe_use_defaultpath).
    pcb_s_path->enable(true);
    return true;
}

// The field and its Browse button are created together, so testing the field covers both.
bool SSPage::subscribe_use_defaultpath(bool use) {
    if (!ple_s_path) return false;
    ple_s_path->setEnabled(!use);
    ppb_s_browse->setEnabled(!use);
    return true;
}

// The manage panel's counterpart, with the same single test for an unbuilt panel.
bool SSPage::manage_use_defaultpath(bool use) {
    if (!ple_m_path) return false;
    ple_m_path->setEnabled(!use);
    ppb_m_browse->setEnabled(!use);
    return true;
}

bool SSPage::validate_path(yb_gCheckBox* use_default, yb_gLineEdit* field, bool native_form) {
    // With the default folder chosen, whatever is left in the field is irrelevant and is not
    // checked.
    if (use_default->isChecked()) return true;
    // The length limit counts UTF-8 bytes, not characters: a letter such as 'é' takes two of them.
    const QByteArray text = field->text().toUtf8();
    if (text.isEmpty()) {
        message(tr("Please provide a valid path or select default path"));
        field->setFocus();
        return false;
    }
    // A folder beyond the 2047 bytes that paths are handled in is no folder.
    bool valid = text.size() <= kPathMax;
    // The size test comes first so that an overlong path does not reach the path functions: 2047
    // bytes still pass, 2048 are refused.
    if (valid) {
        QByteArray copy = text;
        if (native_form) todosdir(copy.data());
        valid = yb_file_is_dir(copy.constData()) == 1;
    }
    if (!valid) {
        message(tr("Selected folder is invalid"));
        // The focus returns to the field so the user can correct the path at once; the failed
        // check keeps the panel open.
        field->setFocus();
        return false;
    }
    return true;
}

bool SSPage::subscribe_validate_path() {
    if (!pp_subscribe) return false;
    return validate_path(pcb_s_path, ple_s_path, true);
}

bool SSPage::manage_validate_path() {
    if (!pp_manage) return false;
    return validate_path(pcb_m_path, ple_m_path, false);
}

// Shared by the subscribe and manage requests, so both send the same property names. The && chain
// stops at the first property that cannot be added, and the caller then drops the whole list.
bool SSPage::add_subscription_settings(yb_list* list, yb_gCheckBox* path, yb_gLineEdit* field,
                                       yb_gCheckBox* active, yb_gCheckBox* autosync,
                                       yb_gCheckBox* group) {
    // An empty path stands for the default folder. init_manage_panel reads it back the same way,
    // so the two must change together.
    QByteArray folder;
    if (!path->isChecked()) {
        folder = field->text().toUtf8();
        tounixdir(folder.data());
        // The conversion works on the raw characters and may shorten the text, while the byte
        // array keeps its old length. Cutting at the terminating zero brings the two into line.
        folder.truncate(qsizetype(strlen(folder.constData())));
    }
    bool ok = yb_list_addlprop(list, "ALBUMMGT_PATHNAME", folder.constData()) &&
              yb_list_addlprop(list, "ALBUMMGT_ACTIVE", yes_no(active)) &&
              yb_list_addlprop(list, "ALBUMMGT_AUTOSYNC", yes_no(autosync));
    // isHidden() reflects the setVisible() call made for this album. isVisible() would also be
    // false whenever a parent is not on screen, and would drop the setting wrongly.
    if (ok && !group->isHidden()) ok = yb_list_addlprop(list, "ALBUMMGT_AGROUP", yes_no(group));
    return ok;
}

bool SSPage::subscribe_start() {
    static const char* const kName = "SSPage::subscribe_start";
    if (!subscribe_album || !pp_subscribe) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The smart pointer frees the list on every return, including the failures below.
    ListPtr list(yb_list_newlist());
    const char* album = yb_list_getprop(subscribe_album, "ALBUM_ID");
    if (!list || !album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // A 32-bit number has at most ten digits, as in 4294967295, so with the terminator 11 of the
    // 16 bytes are used.
    char host[16];
    snprintf(host, sizeof host, "%u", yb_gDorv::get_hostid());
    if (!yb_list_addlprop(list.get(), "ALBUMMGT_ALBUMID", album) ||
        !add_subscription_settings(list.get(), pcb_s_path, ple_s_path, pcb_active, pcb_autosync,
                                   pcb_group) ||
        !yb_list_addlprop(list.get(), "ALBUMMGT_HOSTID", host)) {
        YB_BADEND_AS(kName, 1);
        return false;
    }
    uint32_t group = yb_gDorv::get_groupid();
    // Each value is paired with the type at the same index. Numbers are passed by address, while
    // the list is passed as its own pointer.
    void* values[2] = {&group, list.get()};
    int types[2] = {YB_UINT4, YB_LIST};
    // The request copies its arguments: the list is freed here.
    tra_subscribe = post_request("ALBUM_SUBSCRIBE", 1, 2, values, types);
    return true;
}

bool SSPage::display_subscribedone_panel() {
    if (!pp_subscribedone) create_subscribedone_panel();
    if (const char* name = subscribe_album ? yb_list_getprop(subscribe_album, "ALBUM_NAME") : nullptr)
        pl_sd_intro->setText(tr("You have successfully subscribed to the album '<b>") +
                             QString::fromUtf8(name).toHtmlEscaped() +
                             tr("</b>'. Kelno will retrieve album content as soon as owner's machine "
                                "is online.  A notification email will be sent to you."));
    // This panel has no cancel button; its single closing button takes the confirm place.
    show_panel(pp_subscribedone, nullptr, ptb_sd_close);
    set_window_mask(psb_selbox);
    return true;
}

// ---- unsubscribing ---------------------------------------------------------------------------

bool SSPage::unsubscribe() {
    static const char* const kName = "SSPage::unsubscribe";
    yb_elem* album = current_copy();
    if (!album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // current_copy makes a new record, so it cannot be the one held and needs no comparison as in
    // subscribe(). The old record is freed only after the copy succeeded, so a failure leaves it
    // intact.
    if (unsubscribe_album) yb_list_free_elem(unsubscribe_album);
    unsubscribe_album = album;
    return display_unsubscribe_panel();
}

bool SSPage::display_unsubscribe_panel() {
    static const char* const kName = "SSPage::display_unsubscribe_panel";
    const char* name = unsubscribe_album ? yb_list_getprop(unsubscribe_album, "ALBUM_NAME") : nullptr;
    // A record without ALBUMMGT_ID is refused before anything on screen changes.
    if (!name || !yb_list_getprop(unsubscribe_album, "ALBUMMGT_ID")) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const QString shown = QString::fromUtf8(name);
    // The window title takes the name as it is, while the label below is markup and needs the
    // escaped form.
    set_window_title(tr("Unsubscription from album '") + shown + QStringLiteral("'"));
    if (!pp_unsubscribe) create_unsubscribe_panel();
    pl_u_intro->setText(tr("You're going to unsubscribe from the album '<b>") + shown.toHtmlEscaped() +
                        QStringLiteral("</b>'."));
    show_panel(pp_unsubscribe, ptb_u_cancel, ptb_u_save);
    set_window_mask(psb_selbox);
    return true;
}

bool SSPage::unsubscribe_start() {
    static const char* const kName = "SSPage::unsubscribe_start";
    uint32_t album = 0, host = 0;
    // The request names the subscription by album and host, both read from the record. The host is
    // thus the one subscribed, which need not be this machine.
    if (!unsubscribe_album || !read_id(yb_list_getprop(unsubscribe_album, "ALBUMMGT_ALBUMID"), &album) ||
        !read_id(yb_list_getprop(unsubscribe_album, "ALBUMMGT_HOSTID"), &host)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    uint32_t group = yb_gDorv::get_groupid();
    void* values[3] = {&group, &album, &host};
    int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    tra_unsubscribe = post_request("ALBUM_UNSUBSCRIBE", 1, 3, values, types);
    return true;
}

// ---- managing --------------------------------------------------------------------------------

bool SSPage::manage() {
    static const char* const kName = "SSPage::manage";
    yb_elem* album = current_copy();
    if (!album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // As in unsubscribe(), the copy is new, so the previous record can be freed without a
    // comparison.
    if (manage_album) yb_list_free_elem(manage_album);
    manage_album = album;
    return display_manage_panel();
}

bool SSPage::display_manage_panel() {
    static const char* const kName = "SSPage::display_manage_panel";
    const char* name = manage_album ? yb_list_getprop(manage_album, "ALBUM_NAME") : nullptr;
    if (!name) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    set_window_title(tr("Manage album subscription '") + QString::fromUtf8(name) + QStringLiteral("'"));
    if (!pp_manage) create_manage_panel();
    // Clears the change flag after creation, when the Save button exists and can be disabled with
    // it.
    update_manage_panel(false);
    show_panel(pp_manage, ptb_m_cancel, ptb_m_save);
    if (!init_manage_panel()) return false;
    set_window_mask(psb_selbox);
    return true;
}

// Fills the panel from the stored subscription, in contrast to the fixed defaults of the subscribe
// panel. Any property it needs but does not find stops the display instead of being guessed.
bool SSPage::init_manage_panel() {
    static const char* const kName = "SSPage::init_manage_panel";
    if (!manage_album || !pp_manage) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    update_manage_panel(false);
    const bool group = is_yes(manage_album, "ALBUM_AGROUP") && is_yes(manage_album, "ALBUMRS_WRITABLE");
    pcb_m_group->setVisible(group);
    const char* path = yb_list_getprop(manage_album, "ALBUMMGT_PATHNAME");
    if (!path) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (*path) {
        // Copies at most 2047 bytes, so a longer stored path is cut. The private copy also keeps
        // the in-place conversion away from the album record.
        QByteArray copy(path, qsizetype(strnlen(path, kPathMax)));
        todosdir(copy.data());
        pcb_m_path->enable(false);
        ple_m_path->set_text(copy.constData());
    } else {
        ple_m_path->clear();
        pcb_m_path->enable(true);
    }
    for (auto [prop, box] : {std::pair<const char*, yb_gCheckBox*>{"ALBUMMGT_ACTIVE", pcb_m_active},
                             {"ALBUMMGT_AUTOSYNC", pcb_m_autosync}}) {
        // is_yes cannot tell a missing property from a "no". Without this test an incomplete
        // record would show an unchecked box, and saving would then store that as the user's
        // choice.
        if (!yb_list_getprop(manage_album, prop)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        box->enable(is_yes(manage_album, prop));
    }
    // The group setting is required only where its box is shown; for other albums its absence is
    // normal.
    if (group) {
        if (!yb_list_getprop(manage_album, "ALBUMMGT_AGROUP")) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        pcb_m_group->enable(is_yes(manage_album, "ALBUMMGT_AGROUP"));
    }
    return true;
}

bool SSPage::save_album_options() {
    static const char* const kName = "SSPage::save_album_options";
    ListPtr list(yb_list_newlist());
    uint32_t id = 0;
    const char* host = manage_album ? yb_list_getprop(manage_album, "ALBUMMGT_HOSTID") : nullptr;
    const char* album = manage_album ? yb_list_getprop(manage_album, "ALBUMMGT_ALBUMID") : nullptr;
    // All identifiers are checked before the list is filled, so an incomplete record sends
    // nothing.
    if (!list || !pp_manage || !host || !album ||
        !read_id(yb_list_getprop(manage_album, "ALBUMMGT_ID"), &id)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // Host and album go back as the record holds them. subscribe_start, by contrast, puts in this
    // machine's host number, which here could move the change to another subscription.
    if (!yb_list_addlprop(list.get(), "ALBUMMGT_HOSTID", host) ||
        !yb_list_addlprop(list.get(), "ALBUMMGT_ALBUMID", album) ||
        !add_subscription_settings(list.get(), pcb_m_path, ple_m_path, pcb_m_active, pcb_m_autosync,
                                   pcb_m_group)) {
        YB_BADEND_AS(kName, 1);
        return false;
    }
    uint32_t group = yb_gDorv::get_groupid();
    // The subscription's id travels as an argument of its own; the list carries only the new
    // settings with host and album.
    void* values[3] = {&group, &id, list.get()};
    int types[3] = {YB_UINT4, YB_UINT4, YB_LIST};
    tra_modify_subscription = post_request("ALBUM_MODIFY_SUBSCRIPTION", 1, 3, values, types);
    return true;
}

// ---- folder dialog, options, page switches ----------------------------------------------------

bool SSPage::open_pathselection_dialog(yb_gLineEdit* field) {
    if (!field) return false;
    // One dialog serves every path field. It is made at first use and kept until the page is
    // destroyed.
    if (!path_dialog) path_dialog = new QFileDialog(nullptr, QString(), QString(), QString());
    path_dialog->setFileMode(QFileDialog::Directory);
    // A read-only dialog lets the user pick an existing folder but not create or rename one.
    path_dialog->setOption(QFileDialog::ReadOnly, true);
    path_dialog->setDirectory(field->text());
    // exec() runs its own event loop, so other events of the page may be handled before it
    // returns. On cancel the field keeps its text.
    if (path_dialog->exec() != QDialog::Accepted) return false;
    const QStringList chosen = path_dialog->selectedFiles();
    if (chosen.isEmpty()) return false;
    field->set_text(chosen.first());
    return true;
}

bool SSPage::display_options_panel() {
    set_window_title(tr("Change global sharing options"));
    if (!pp_options) create_options_panel();
    // Runs after creation so that the Save button exists and starts out disabled.
    update_options_panel(false);
    show_panel(pp_options, ptb_o_cancel, ptb_o_save);
    init_options_panel();
    set_window_mask(psb_selbox);
    return true;
}

bool SSPage::init_options_panel() {
    return true;
}

bool SSPage::save_options() {
    return update_options_panel(false);
}

// Ties the flag, the Save button and the button bar together: the bar appears only while there are
// changes. The button is tested because it may not have been made yet.
bool SSPage::update_page(bool on) {
    modified = on;
    if (ptb_save) ptb_save->setEnabled(on);
    psb_selbox->buttonbar_show(on);
    return true;
}

bool SSPage::cancel_all() {
    // Every pending request belongs to the group left: none of their replies is taken.
    tra_group_albums = tra_user_albums = tra_subscribe = tra_unsubscribe = nullptr;
    // The pointers are only cleared; the requests themselves are neither stopped nor deleted here.
    // A new pending-request member has to be added to these assignments.
    tra_modify_subscription = tra_synchro_list = tra_synchro_modify = nullptr;
    // No device list will come for the tree waiting for one.
    if (pvt_sy_devices) pvt_sy_devices->unset_loading();
    return true;
}

// The one way out for the requests of this file, which fixes the service name. argc must equal the
// length of both arrays. The result is kept in the matching tra_ member, by which the reply is
// recognised.
yb_gTra* SSPage::post_request(const char* trans, int version, int argc, void** values, int* types) {
    return page_group_request(this, "serv_transmaster", trans, version, argc, values, types);
}
