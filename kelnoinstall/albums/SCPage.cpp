/*
 * Runs the page of the user's own albums: a sortable list, a frame with details of the chosen
 * album, and a removal panel. Actions post requests to the server and store the returned yb_gTra
 * pointer; gui_event hands each reply to on_reply, which recognises it by that pointer and drops
 * the ones it no longer awaits. Opening the page asks for the album list, whose reply fills the
 * view and restores the chosen album. The file type list must arrive before the extension list is
 * asked for. Editing, importing and notifying are passed to the album page, device synchronisation
 * to the subscription page.
 */
#include "SCPage.h"

#include <QCursor>
#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "ReplyRow.h"
#include "dv_published.h"
#include "SMPage.h"
#include "SSPage.h"
#include "number_text.h"
#include "page_head.h"
#include "page_reply.h"
#include "page_request.h"
#include "remove_panel.h"
#include "yb_env.h"
#include "yb_gLifeStep.h"
#include "yb_gDateTime.h"
#include "yb_gAction.h"
#include "yb_gBold.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gFrame.h"
#include "yb_gGenericObject.h"
#include "yb_gImage.h"
#include "yb_gInfoZone.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gListButton.h"
#include "yb_gMaskedFrame.h"
#include "yb_gMaskedPanel.h"
#include "yb_gModelAC.h"
#include "yb_gModelACS.h"
#include "yb_gModelRules.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "page_paths.h"
#include "gui_states.h"

namespace {

// The page's own service in the service bar (Sharing).
constexpr int kService = SERVICE_SHARING;

// A record list of entries made of (name, value) pairs, freed by its deleter.
using ListPtr = yb_list_ptr;

// Builds one element per row, with its values stored as UTF-8. When an allocation fails the result
// is null and the smart pointer frees what was built so far, so callers test the list before using
// it.
ListPtr choice_list(std::initializer_list<std::initializer_list<std::pair<const char*, QString>>> rows) {
    ListPtr list(yb_list_newlist());
    if (!list) return list;
    for (const auto& row : rows) {
        yb_elem* e = yb_list_addelem(list.get(), nullptr);
        if (!e) return nullptr;
        for (const auto& [name, value] : row) yb_list_addprop(e, name, value.toUtf8().constData());
    }
    return list;
}

// Reads the leading number of a text: "12" and "12 files" both give 12. A null text or one without
// a number gives false and leaves *out untouched, so a caller's initial value survives.
bool read_u32(const char* text, uint32_t* out) {
    unsigned int n = 0;
    if (!text || sscanf(text, "%u", &n) != 1) return false;
    *out = n;
    return true;
}

// Seconds since 1970 in local time, in the interface's language.
QString date_text(const char* seconds) {
    int64_t t = 0;
    // A text without a readable number counts as 0, which shows the start of 1970 instead of an
    // undefined date.
    if (!text_prefix_i64(seconds, &t)) t = 0;
    return yb_gDateTime::interface_date(qint64(t));
}

// The font is taken by value, so the widget it came from keeps its size until setFont is called
// with the result.
QFont sized(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

// A copy of an element, null when memory runs out.
yb_elem* copy_elem(yb_elem* source) {
    yb_elem* copy = yb_list_newelem();
    if (copy && !yb_list_copy_elem2elem(copy, source)) {
        YB_LOG_AS("SCPage", 1, "Copy to currentitem failed");
    }
    return copy;
}

}  // namespace

SCPage::SCPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const kName = "SCPage::SCPage";
    YB_LOG_AS(kName, 8, "Entering");
    // page_head fills the members whose addresses it is given, the bar, the zone and the three
    // tool buttons, so it must run before the on_click calls below use them.
    psb_selbox = page_head(this, &psb_info, &piz_info, {tr("Friend's albums"), tr("My albums"), 2},
                           {{&ptb_new, "ptb_new", ":images/toolbar/kelno_album2.png", tr("New album")},
                            {&ptb_modify, "ptb_modify", ":images/toolbar/kelno_album_modify.png",
                             tr("Modify the album")},
                            {&ptb_import, "ptb_import", ":images/toolbar/kelno_import.png",
                             tr("Import an album")}});
    ptb_new->on_click(this, &SCPage::newalbum);
    ptb_modify->on_click(this, &SCPage::modify);
    ptb_import->on_click(this, &SCPage::import);
    plb_sort = new yb_gListButton(this, QStringLiteral("plb_sort"), nullptr,
                                  QStringLiteral("CPNT_NAME"));
    // COLUMN is read back by sort_by as a column number of pvl_cpnts, so these values must follow
    // the order of the property names in create_default_panel: 0 name, 1 status, 2 number of
    // files, 3 size. The smart pointer still owns the list and frees it after the if statement.
    if (ListPtr sorts = choice_list({
            {{"CPNT_NAME", tr("Sort by name")}, {"COLUMN", "0"},
             {"CPNT_ICON", ":/images/toolbar/kelno_sort_ascii.png"}},
            {{"CPNT_NAME", tr("Sort by status")}, {"COLUMN", "1"},
             {"CPNT_ICON", ":/images/toolbar/kelno_sort_ascii.png"}},
            {{"CPNT_NAME", tr("Sort by files number")}, {"COLUMN", "2"},
             {"CPNT_ICON", ":/images/toolbar/kelno_sort_number.png"}},
            {{"CPNT_NAME", tr("Sort by size")}, {"COLUMN", "3"},
             {"CPNT_ICON", ":/images/toolbar/kelno_sort_number.png"}},
        }))
        plb_sort->myupdate(sorts.get(), nullptr);
    psb_selbox->toolbar_add_widget(plb_sort);

    lay_out_head(psb_info, piz_info, psb_selbox);

    create_default_panel();
    create_remove_panel();
    display_default_panel();
    // Must come after display_default_panel above: from here on, that method also sets the window
    // title.
    building_ = false;
    YB_LOG_AS(kName, 8, "Normal end");
}

// The page owns three lists and two album copies. The elements shown in the two views belong to
// their models and are not freed here.
SCPage::~SCPage() {
    release_focus();
    release_menus(pvl_cpnts, {&menu_inactive, &menu_active});
    // The selection box and the panels it holds go with the page's children.
    release_lists({&album_list, &filetype_list, &extension_list},
                  {&current_album, &album_to_remove});
}

bool SCPage::create_default_panel() {
    static const char* const kName = "SCPage::create_default_panel";
    YB_LOG_AS(kName, 8, "Entering");
    // NBFILES and SIZE are display texts that update_album_list writes into each record before the
    // view is filled; the raw figures stay in ALBUM_NBFILES and ALBUM_SIZE.
    const QStringList props{QStringLiteral("ALBUM_NAME"), QStringLiteral("ACTIVE"),
                            QStringLiteral("NBFILES"), QStringLiteral("SIZE")};
    const QStringList headers{tr("Components"), tr("Active"), tr("Total files"), tr("Album size")};
    pvl_cpnts = new yb_gViewList(this, QStringLiteral("pvl_cpnts"), props, headers, 2);
    menu_inactive = new QMenu(this);
    menu_active = new QMenu(this);

    // Makes one menu action with its status tip. A null icon leaves the empty QIcon in place, as
    // for Activate and Inactivate.
    auto action = [this](const char* name, const QString& text, const char* icon, const QString& tip) {
        auto* a = new yb_gAction(this, QString::fromLatin1(name), text, QIcon());
        if (icon) a->setIcon(QIcon(QString::fromLatin1(icon)));
        a->setStatusTip(tip);
        return a;
    };
    pac_show = action("pac_show", tr("Modify this album"), ":images/toolbar/kelno_album_modify.png",
                      tr("Modify this album"));
    pac_active = action("pac_active", tr("Activate"), nullptr, tr("Activate this album"));
    pac_remove = action("pac_remove", tr("Delete"), ":images/kelno_trash.png", tr("Delete this album"));
    pac_synchronize = action("pac_synchronize", tr("Update this album"),
                             ":images/toolbar/kelno_update.png", tr("Update this album"));
    pac_notify = action("pac_notify", tr("Tell your friends"), ":images/toolbar/kelno_notify.png",
                        tr("Tell your friends"));
    // Without this preference pac_synchro stays null, which is why both menus and gui_event test
    // it before use.
    if (getpref("USE_DEVICES"))
        pac_synchro = action("pac_synchro", tr("Synchronize with devices"), ":images/devices/df.png",
                             tr("Synchronize with devices"));
    // Both menus share their action objects, so enabling or disabling one in update_menu shows in
    // either menu. They differ in offering Activate or Inactivate, and in that only the menu of an
    // active album has the notification.
    menu_inactive->addAction(pac_show);
    menu_inactive->addAction(pac_active);
    menu_inactive->addAction(pac_remove);
    menu_inactive->addAction(pac_synchronize);
    if (pac_synchro) menu_inactive->addAction(pac_synchro);
    pac_inactive = action("pac_inactive", tr("Inactivate"), nullptr, tr("Inactivate this album"));
    menu_active->addAction(pac_show);
    menu_active->addAction(pac_inactive);
    menu_active->addAction(pac_remove);
    menu_active->addAction(pac_synchronize);
    menu_active->addAction(pac_notify);
    if (pac_synchro) menu_active->addAction(pac_synchro);

    pvl_cpnts->set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents,
                                QHeaderView::ResizeToContents, QHeaderView::ResizeToContents});
    pvl_cpnts->menu_event = true;
    pvl_cpnts->set_default_message(tr("Please wait while loading album list"));
    auto* model = new yb_gModelAC(pvl_cpnts, nullptr, props, headers);
    pvl_cpnts->set_model(model);
    model->set_display_image(false);
    model->set_image_size(0, 0);
    model->set_icon_size(20, 20, false);
    // Sorting uses the raw properties, not the texts on display. With number as the type, 9 files
    // come before 10; compared as text, "10" would come before "9".
    pvl_cpnts->set_sort_tags({QStringLiteral("ALBUM_NAME"), QStringLiteral("ALBUM_ACTIVE"),
                              QStringLiteral("ALBUM_NBFILES"), QStringLiteral("ALBUM_SIZE")},
                             {yb_gSort::text, yb_gSort::text, yb_gSort::number, yb_gSort::number});

    // The frame attached to the album list holds a stack of three panels and a bar whose list
    // button chooses the one to show. gui_event passes the pick to choose_panel, which changes the
    // stack.
    auto* masked = new yb_gMaskedFrame(this, QStringLiteral("maskedFrame"), false);
    pvl_cpnts->set_maskedFrame(masked);
    auto* choice_bar = new QFrame(this);
    auto* bar_layout = new QHBoxLayout(choice_bar);
    bar_layout->setContentsMargins(0, 0, 0, 0);
    plb_choice = new yb_gListButton(this, QStringLiteral("plb_choice"), nullptr,
                                    QStringLiteral("CPNT_NAME"));
    // CHOICE counts from 1 and the button's actions from 0: the help entry has CHOICE 3 and is
    // get_action(2) in update_album_list. Reordering these rows means changing both that method
    // and choose_panel.
    if (ListPtr choices = choice_list({
            {{"CPNT_NAME", tr("Album's information")}, {"CHOICE", "1"}},
            {{"CPNT_NAME", tr("Users who subscribed to this album")}, {"CHOICE", "2"}},
            {{"CPNT_NAME", tr("What's next !")}, {"CHOICE", "3"}},
        }))
        plb_choice->myupdate(choices.get(), nullptr);
    bar_layout->addWidget(plb_choice, 0);
    bar_layout->addStretch(10);
    plb_choice->setStyleSheet(QStringLiteral(
        "yb_gListButton {color: white; margin-right: 10px; border : 0px solid white; "
        "background-color: transparent;} yb_gListButton::menu-indicator { subcontrol-position: "
        "bottom right ;subcontrol-origin: padding; right: -10px; bottom: 5px}; "));

    choice_stack = new QStackedWidget(masked);
    masked->set_panel(choice_stack);
    masked->set_toolbar(choice_bar);
    panel_info = new yb_gMaskedPanel(choice_stack, QStringLiteral("maskedPanel"));
    panel_subscribers = new yb_gMaskedPanel(choice_stack, QStringLiteral("maskedPanel"));
    panel_help = new yb_gMaskedPanel(choice_stack, QStringLiteral("maskedPanel"));
    choice_stack->addWidget(panel_info);
    choice_stack->addWidget(panel_subscribers);
    choice_stack->addWidget(panel_help);
    choice_stack->setCurrentWidget(panel_info);

    // The help panel: its links go to the desktop's browser, not to the page.
    auto* help_layout = new QVBoxLayout(panel_help);
    help_layout->setContentsMargins(5, 0, 5, 0);
    pl_mf_help = new yb_gMultiLabel(panel_help, QStringLiteral("pl_mf_help"), QString());
    pl_mf_help->setMargin(0);
    pl_mf_help->setIndent(0);
    pl_mf_help->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    pl_mf_help->setMinimumHeight(20);
    route_links(pl_mf_help);
    pl_mf_help->setFont(sized(pl_mf_help->font(), 10));
    help_layout->addWidget(pl_mf_help);

    create_info_panel();
    create_subscribers_panel();
    YB_LOG_AS(kName, 8, "Normal end");
    return true;
}

// The information panel of the chosen album. Server texts are shown as plain text.
void SCPage::create_info_panel() {
    pl_mf_image = new yb_gLabel(panel_info, QStringLiteral("pl_mf_image"), QString());
    pl_mf_name = new yb_gBold(panel_info, QStringLiteral("pl_mf_name"), QString());
    pl_mf_files = new yb_gLabel(panel_info, QStringLiteral("pl_mf_files"), QString());
    pl_mf_volume = new yb_gLabel(panel_info, QStringLiteral("pl_mf_volume"), QString());
    pl_mf_users = new yb_gLabel(panel_info, QStringLiteral("pl_mf_users"), QString());
    pl_mf_creation = new yb_gLabel(panel_info, QStringLiteral("pl_mf_creation"), QString());
    pl_mf_modif = new yb_gLabel(panel_info, QStringLiteral("pl_mf_modif"), QString());
    pl_volume = new yb_gLabel(panel_info, QStringLiteral("pl_volume"), tr("Album size:"));
    pl_creation = new yb_gLabel(panel_info, QStringLiteral("pl_creation"), tr("Creation date:"));
    pl_modif = new yb_gLabel(panel_info, QStringLiteral("pl_modif"), tr("Last modification:"));
    // QLabel guesses the text format by default, so an album name holding HTML tags would be
    // rendered as rich text without this. The cast gives the initialiser list a single element
    // type; with a yb_gBold pointer among the others it could not be deduced.
    for (yb_gLabel* l : {static_cast<yb_gLabel*>(pl_mf_name), pl_mf_files, pl_mf_volume, pl_mf_creation, pl_mf_modif})
        l->setTextFormat(Qt::PlainText);
    const QFont caption = sized(pl_creation->font(), 8);
    for (yb_gLabel* l : {pl_volume, pl_creation, pl_modif}) {
        // Disabling a caption draws it in the palette's disabled colour, which sets it apart from
        // the value beside it.
        l->setEnabled(false);
        l->setFont(caption);
    }
    pl_mf_name->setFont(sized(pl_mf_name->font(), 11));
    QPalette name_palette = pl_mf_name->palette();
    // The name takes the palette's highlight colour, the same one the style sheet below uses for
    // the border of the picture.
    name_palette.setColor(QPalette::All, QPalette::WindowText, name_palette.color(QPalette::Highlight));
    pl_mf_name->setPalette(name_palette);
    pl_mf_image->setStyleSheet(QStringLiteral(
        ".yb_gLabel {border-radius: 4px; border: 2px solid palette(highlight); "
        "background-color: transparent;}"));
    auto* grid = new QGridLayout(panel_info);
    // A row span of -1 reaches the bottom edge of the grid, so the picture stands beside all the
    // rows of text. The name's column span of -1 likewise reaches the right edge.
    grid->addWidget(pl_mf_image, 0, 0, -1, 1, Qt::AlignCenter);
    grid->addWidget(pl_mf_name, 0, 1, 1, -1);
    grid->addWidget(pl_mf_files, 1, 1, 1, 2);
    grid->addWidget(pl_volume, 2, 1, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_volume, 2, 2, 1, 1);
    grid->addWidget(pl_mf_users, 3, 1, 1, 2);
    grid->addWidget(pl_creation, 1, 4, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_creation, 1, 5, 1, 1);
    grid->addWidget(pl_modif, 2, 4, 1, 1, Qt::AlignRight);
    grid->addWidget(pl_mf_modif, 2, 5, 1, 1);
    grid->setColumnMinimumWidth(0, 100);
    // No widget sits in column 3: it is the gap between the figures in columns 1 and 2 and the
    // dates in columns 4 and 5.
    grid->setColumnMinimumWidth(3, 50);
}

// The subscribers panel of the chosen album.
void SCPage::create_subscribers_panel() {
    // NAME and SDATE are built by show_album_subscribers from the reply's own properties; PSEUDO
    // is shown as it arrives.
    const QStringList sprops{QStringLiteral("PSEUDO"), QStringLiteral("NAME"), QStringLiteral("SDATE")};
    const QStringList sheaders{tr("Pseudo"), tr("Name"), tr("Subscribtion date")};
    pvl_subscribers = new yb_gViewList(this, QStringLiteral("pvl_subscribers"), sprops, sheaders, 2);
    pvl_subscribers->setMinimumHeight(20);
    // The subscribers are there to be read only; no request of this page depends on a chosen row.
    pvl_subscribers->setSelectionMode(QAbstractItemView::NoSelection);
    pvl_subscribers->set_resize_mode({QHeaderView::Stretch, QHeaderView::Stretch, QHeaderView::Stretch});
    pvl_subscribers->set_default_message(tr("No one has subscribed to this album"));
    auto* smodel = new yb_gModelACS(pvl_subscribers, nullptr, sprops, sheaders);
    pvl_subscribers->set_model(smodel);
    smodel->set_display_image(false);
    smodel->set_image_size(0, 0);
    smodel->set_icon_size(20, 20, false);
    pvl_subscribers->setStyleSheet(QStringLiteral("yb_gViewList {background-color: transparent;}"));
    auto* sgrid = new QGridLayout(panel_subscribers);
    sgrid->addWidget(pvl_subscribers, 0, 0);
}

bool SCPage::create_remove_panel() {
    static const char* const kName = "SCPage::create_remove_panel";
    YB_LOG_AS(kName, 8, "Entering");
    // The album's name goes into the label between the two halves of the sentence;
    // display_remove_panel fills it each time the panel is shown.
    const RemovePanel p =
        make_remove_panel(this, tr("Delete"), tr("Cancel"), QString(),
                          tr("You're going to remove the album '"),
                          QStringLiteral("pl_ra_albumname"), tr("'."));
    pp_remove = p.panel;
    ptb_r_save = p.save;
    ptb_r_cancel = p.cancel;
    pl_ra_albumname = p.name;
    // When remove_start cannot send the request the panel stays open. Otherwise the list is asked
    // for at once, and on_reply asks for it again after the removal succeeds; if the first list
    // reply is still outstanding then, it is dropped because tra_album_list has moved on.
    ptb_r_save->on_click(this, [this] {
        if (!remove_start()) return;
        load_album_list();
        display_default_panel();
    });
    ptb_r_cancel->on_click(this, &SCPage::display_default_panel);
    YB_LOG_AS(kName, 8, "Normal end");
    return true;
}

bool SCPage::display_default_panel() {
    static const char* const kName = "SCPage::display_default_panel";
    YB_LOG_AS(kName, 8, "Entering");
    // Undoes the mask set by display_remove_panel. Every way out of the removal panel passes
    // through here, by Cancel, by confirmation or by a new opening of the page.
    unset_window_mask();
    // Built with the window, the page leaves its title alone until it is opened.
    if (!building_) set_window_title(tr("My albums"));
    if (!pvl_cpnts) create_default_panel();
    psb_selbox->set_central_widget(pvl_cpnts);
    psb_selbox->buttonbar_show(false);
    psb_selbox->toolbar_enable(true);
    pvl_cpnts->setFocus();
    YB_LOG_AS(kName, 8, "Normal end");
    return true;
}

// Needs album_to_remove, which remove() sets first. The name is tested before anything changes, so
// a failure leaves the title, the panel and the mask as they were.
bool SCPage::display_remove_panel() {
    static const char* const kName = "SCPage::display_remove_panel";
    YB_LOG_AS(kName, 8, "Entering");
    const char* name = album_to_remove ? yb_list_getprop(album_to_remove, "ALBUM_NAME") : nullptr;
    if (!name) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const QString shown = QString::fromUtf8(name);
    set_window_title(tr("Remove the album '") + shown + QStringLiteral("'"));
    if (!pp_remove) create_remove_panel();
    pl_ra_albumname->setText(shown);
    psb_selbox->show_panel(pp_remove, {ptb_r_cancel, ptb_r_save});
    // Masks the window for the time of the question; display_default_panel lifts the mask again.
    set_window_mask(psb_selbox);
    YB_LOG_AS(kName, 8, "Normal end");
    return true;
}

// Starts the chain that ends in update_filter: the file type reply makes update_filetype_list ask
// for the extensions, and their reply enables the import button. Modify can be enabled earlier, by
// an album list that is not empty.
void SCPage::first_init_page() {
    static const char* const kName = "SCPage::first_init_page";
    YB_LOG_AS(kName, 8, "Entering");
    ptb_modify->setEnabled(false);
    ptb_import->setEnabled(false);
    tra_filetype_list = post_request("FILETYPE_LIST_ALL", 0, nullptr, nullptr);
    YB_LOG_AS(kName, 8, "Normal end");
}

// Gives the page a fresh album list, asks the server for its content and returns to the list
// panel. The view is filled later, when the reply reaches update_album_list.
bool SCPage::init_page() {
    static const char* const kName = "SCPage::init_page";
    YB_LOG_AS(kName, 8, "Entering");
    if (album_list) yb_list_del(album_list);
    album_list = yb_list_newlist();
    load_album_list();
    display_default_panel();
    // The detail frame is hidden at each opening, since it would still describe the album chosen
    // last time.
    pvl_cpnts->show_maskedFrame(false);
    piz_info->reset();
    psb_info->select_service(kService);
    YB_LOG_AS(kName, 8, "Normal end");
    return true;
}

// The returned pointer is the identity of the request: callers store it in a tra_ member, against
// which on_reply compares the sender. values and types are parallel arrays of argc entries, each
// value being a pointer to the argument. The arguments can be local variables, because the request
// copies them.
yb_gTra* SCPage::post_request(const char* trans, int argc, void** values, int* types) {
    return page_group_request(this, "serv_transmaster", trans, 1, argc, values, types);
}

void SCPage::load_album_list() {
    static const char* const kName = "SCPage::load_album_list";
    YB_LOG_AS(kName, 8, "Entering");
    // The current element belongs to the view's model and goes with the rows, so it is copied
    // before clear() below. Without a current row the earlier copy is kept, so a second reload
    // started while the view is still empty does not lose the user's choice.
    if (yb_elem* current = pvl_cpnts->get_current_elem()) {
        if (current_album) yb_list_free_elem(current_album);
        current_album = copy_elem(current);
        if (!current_album) YB_LOG_AS(kName, 1, "Memory error");
    }
    pvl_cpnts->clear();
    pvl_cpnts->set_loading(tr("Loading your albums..."));
    if (album_list) yb_list_raz(album_list);
    uint32_t group = yb_gDorv::get_groupid(), user = yb_gDorv::get_userid();
    void* values[2] = {&group, &user};
    int types[2] = {YB_UINT4, YB_UINT4};
    // Replacing the pointer also retires any list request still under way: its reply no longer
    // matches and is dropped.
    tra_album_list = post_request("ALBUM_LIST", 2, values, types);
    YB_LOG_AS(kName, 8, "Normal end");
}

// Collects the ids of the albums the server still lists and passes them on as the ones to keep:
// albums 4 and 9 give the set {4, 9}, and an empty list gives an empty set. It reads album_list,
// so on_reply calls it after update_album_list has replaced that list.
void SCPage::forget_unlisted_albums() {
    if (!album_list) return;
    std::set<uint32_t> ids;
    for (yb_elem* e = album_list->phead; e; e = e->pnext) {
        uint32_t id = 0;
        // An album without a readable id could be any: nothing is dropped then.
        if (!read_u32(yb_list_getprop(e, "ALBUM_ID"), &id)) return;
        ids.insert(id);
    }
    dv_published_keep(yb_gDorv::get_groupid(), ids);
}

// Takes over the list of a reply, prepares the display texts, fills the view and looks for the
// album that was current before. A null list changes nothing. The answer is also false when the
// former album is no longer listed, although the view is then filled correctly.
bool SCPage::update_album_list(yb_list* list) {
    static const char* const kName = "SCPage::update_album_list";
    YB_LOG_AS(kName, 8, "Entering");
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (album_list) yb_list_del(album_list);
    // Stored before the steps that can fail, so the page owns the new list whatever the answer is,
    // and no caller has to free it.
    album_list = list;

    // A member alone in the group has nobody to share with, so the help text invites them to bring
    // others in and the help entry becomes the button's default action.
    if (yb_gDorv::get_nbusers() == 1) {
        const QString link = tr("https://kelno.example/en/Kelno/account/invite?sendto=");
        pl_mf_help->setText(
            tr("Hey! You are the only group member. To share your photos or your videos with your "
               "friends you should <b>invite them to join you in your group</b>. So, invite them "
               "right now ") +
            QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), tr("by clicking on this link.")));
        // Position 2 is the third entry, the one whose CHOICE is 3.
        if (QAction* help = plb_choice->get_action(2)) plb_choice->set_default_action(help);
    } else {
        pl_mf_help->setText(
            tr("Drop a message to <b>your friends</b> to let them know they are welcome <b>to "
               "subscribe to your albums</b>. Select the album, open the contextual menu (right "
               "button click) and select 'tell to your friends'."));
        // Only a user who is looking at the help is moved back to the album's information; one who
        // is reading the subscribers stays there.
        if (choice_stack->currentWidget() == panel_help)
            if (QAction* info = plb_choice->get_action(0)) plb_choice->set_default_action(info);
    }

    const bool empty = !list->phead;
    if (empty)
        pvl_cpnts->set_default_message(
            tr("You have not created an album in this group yet. To share with your friends, you "
               "should create an album and insert your photos and videos. Feel free to create "
               "several albums organizing them by topic."));
    // Modifying and sorting both need at least one album.
    ptb_modify->setEnabled(!empty);
    plb_sort->setEnabled(!empty);

    // A record with ALBUM_NBFILES "12" gets NBFILES "12 Files", in the interface's language. The
    // raw properties stay unchanged, because sorting and show_album_info read them. A record
    // lacking either figure ends the update before the view is filled.
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        int64_t files = 0, size = 0;
        const char* nbfiles = yb_list_getprop(e, "ALBUM_NBFILES");
        const char* bytes = yb_list_getprop(e, "ALBUM_SIZE");
        if (!nbfiles || !bytes) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        text_prefix_i64(nbfiles, &files);
        text_prefix_i64(bytes, &size);
        yb_list_modprop(e, "NBFILES",
                        QStringLiteral("%1 %2").arg(files).arg(tr("Files")).toUtf8().constData());
        yb_list_modprop(e, "SIZE", yb_gFile::size2string(size).toUtf8().constData());
        yb_list_modprop(e, "CPNT_TYPE", "ALBUM");
    }
    // The model copies each element into its rows, so album_list remains the page's own and the
    // two can be freed independently.
    if (!pvl_cpnts->update(list, nullptr, nullptr)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }

    QModelIndex found;
    bool ok = true;
    // The rows hold new copies, so the former album cannot be found by pointer and is looked up by
    // ALBUM_ID, compared as text. If album 7 was current and has just been removed, no row
    // matches: found stays invalid and ok ends false. With no former album, or one without an id,
    // ok stays true.
    if (current_album) {
        if (const char* id = yb_list_getprop(current_album, "ALBUM_ID")) {
            ok = false;
            const QAbstractItemModel* model = pvl_cpnts->get_model();
            for (int row = 0; model && row < model->rowCount(); ++row) {
                const QModelIndex at = pvl_cpnts->get_child_index(QModelIndex(), row, 0);
                yb_elem* e = pvl_cpnts->get_model()->elem_from_index(at);
                const char* other = e ? yb_list_getprop(e, "ALBUM_ID") : nullptr;
                if (other && strcmp(other, id) == 0) {
                    found = at;
                    ok = true;
                    YB_LOG_AS(kName, 5, "Got selected album");
                    break;
                }
            }
        } else {
            YB_LOG_AS(kName, 5, "Can't find property ALBUM_ID");
        }
    }
    pvl_cpnts->set_current_index(found);
    if (!ok) YB_BADEND_AS(kName, 5);
    YB_LOG_AS(kName, 8, "Normal end");
    return ok;
}

// Keeps the file types and asks for the extensions, the next link of the chain started by
// first_init_page. A null list stops the chain, and the lists held so far stay as they are.
bool SCPage::update_filetype_list(yb_list* list) {
    if (!list) return false;
    if (filetype_list) yb_list_del(filetype_list);
    filetype_list = list;
    // The variable is one byte wide to agree with the YB_UINT1 tag below; the two must be changed
    // together.
    uint8_t category = 4;
    void* values[1] = {&category};
    int types[1] = {YB_UINT1};
    tra_extension_list = post_request("EXTTYPE_PER_CATEGORYID", 1, values, types);
    return true;
}

// Last link of the chain: the file types are already stored when this list arrives, so
// to_album_page now has both lists to hand over and importing can be allowed.
bool SCPage::update_filter(yb_list* list) {
    if (!list) return false;
    if (extension_list) yb_list_del(extension_list);
    extension_list = list;
    // Modify needs an album: an empty list keeps it disabled whichever reply came first.
    ptb_modify->setEnabled(album_list && album_list->phead);
    ptb_import->setEnabled(true);
    return true;
}

// Withdraws nothing from the server; it only forgets which replies are awaited. Those that still
// arrive match no entry in on_reply and are dropped there.
bool SCPage::cancel_all() {
    tra_album_list = tra_album_remove = tra_album_active = tra_album_inactive = nullptr;
    tra_filetype_list = tra_extension_list = tra_subscribers = nullptr;
    return true;
}

// Fills the information panel from the chosen row. The name, the number of files, the size and
// both dates are required, and the first one missing ends the method with false; a missing PHOTO
// is replaced by the default picture.
bool SCPage::show_album_info(yb_elem* album) {
    static const char* const kName = "SCPage::show_album_info";
    YB_LOG_AS(kName, 8, "Entering");
    if (!album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const char* name = yb_list_getprop(album, "ALBUM_NAME");
    if (!name) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_mf_name->setText(QString::fromUtf8(name));
    const char* nbfiles = yb_list_getprop(album, "ALBUM_NBFILES");
    if (!nbfiles) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    int64_t files = 0;
    text_prefix_i64(nbfiles, &files);
    // 0 and 1 take the singular, 2 and above the plural. The figure is shown as the server sent
    // it, while the parsed number only decides the word.
    pl_mf_files->setText(QStringLiteral("   ") + QString::fromUtf8(nbfiles) +
                         (files <= 1 ? tr(" file") : tr(" files")));
    const char* size = yb_list_getprop(album, "ALBUM_SIZE");
    if (!size) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    int64_t bytes = 0;
    text_prefix_i64(size, &bytes);
    pl_mf_volume->setText(yb_gFile::size2string(bytes));
    const char* created = yb_list_getprop(album, "ALBUM_CREATE_DATE");
    if (!created) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_mf_creation->setText(date_text(created));
    const char* updated = yb_list_getprop(album, "ALBUM_UPDATE_DATE");
    if (!updated) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_mf_modif->setText(date_text(updated));

    QImage picture;
    if (const char* photo = yb_list_getprop(album, "PHOTO")) {
        if (!model_photo_image(photo, &picture, kName)) return false;
    } else {
        picture = QImage(QStringLiteral(":/images/kelno_sharing.png"));
        if (picture.isNull()) {
            YB_LOG_AS(kName, 5, "Failed to load default image");
            return false;
        }
    }
    // The width of 100 equals the minimum width given to the picture's column in
    // create_info_panel, so the texts keep their place when the picture is narrower.
    const QImage reduced = yb_gImage::reduced_image(picture, 100, 70);
    if (reduced.isNull()) {
        YB_LOG_AS(kName, 7, "Can't reduce an image");
        return false;
    }
    pl_mf_image->setPixmap(QPixmap::fromImage(reduced));
    YB_LOG_AS(kName, 8, "Normal end");
    return true;
}

// The id is read before the view is touched, so an album without one leaves the subscribers on
// show as they are.
bool SCPage::load_album_subscribers(yb_elem* album) {
    static const char* const kName = "SCPage::load_album_subscribers";
    uint32_t id = 0;
    if (!album || !read_u32(yb_list_getprop(album, "ALBUM_ID"), &id)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pvl_subscribers->clear();
    pvl_subscribers->set_loading(tr("Loading subscribers list..."));
    uint32_t group = yb_gDorv::get_groupid();
    void* values[2] = {&group, &id};
    int types[2] = {YB_UINT4, YB_UINT4};
    // When a second album is chosen before the first reply is in, the pointer of the second
    // request replaces the first. The late reply is then dropped by on_reply, and the subscribers
    // of one album are not shown under another.
    tra_subscribers = post_request("ALBUM_LIST_OF_SUBSCRIBERS", 2, values, types);
    return true;
}

bool SCPage::show_album_subscribers(yb_list* list) {
    // Takes the list over at once, so it is freed on every way out. That includes the normal one,
    // since the view's rows hold copies.
    ListPtr owned(list);
    if (!list) return false;
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        // Either half of the name may be missing and then counts as empty; the space between them
        // is added in any case. SDATE is set only when the record has a subscription date.
        const char* first = yb_list_getprop(e, "FIRSTNAME");
        const char* last = yb_list_getprop(e, "LASTNAME");
        const QString name = QString::fromUtf8(first ? first : "") + QLatin1Char(' ') +
                             QString::fromUtf8(last ? last : "");
        yb_list_modprop(e, "NAME", name.toUtf8().constData());
        if (const char* sdate = yb_list_getprop(e, "ALBUMMGT_SDATE"))
            yb_list_modprop(e, "SDATE", date_text(sdate).toUtf8().constData());
    }
    return pvl_subscribers->update(list, nullptr, nullptr);
}

bool SCPage::update_menu() {
    static const char* const kName = "SCPage::update_menu";
    yb_elem* album = pvl_cpnts->get_current_elem();
    if (!album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const char* agroup = yb_list_getprop(album, "ALBUM_AGROUP");
    const char* owner = yb_list_getprop(album, "ALBUM_USERID");
    // True for an album of the group that belongs to another user. When the owner is missing the
    // album does not count as a friend's, and the actions stay enabled.
    const bool friends = agroup && strcmp(agroup, "1") == 0 && owner &&
                         !model_same_id(owner, yb_gDorv::get_userid());
    // Set in both directions on each call, because the actions are shared by all albums and would
    // otherwise keep the state left by the last one.
    for (yb_gAction* a : {pac_inactive, pac_active, pac_remove}) a->setEnabled(!friends);
    const char* state = yb_list_getprop(album, "ALBUM_ACTIVE");
    if (!state) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The states "1" and "2" are the ones active() and inactive() send. For any other value the
    // view's menu is taken away, so that the menu of an earlier album is not offered.
    if (strcmp(state, "1") == 0) {
        YB_LOG_AS(kName, 7, "active album");
        pvl_cpnts->set_menu(menu_active);
    } else if (strcmp(state, "2") == 0) {
        YB_LOG_AS(kName, 7, "inactive album");
        pvl_cpnts->set_menu(menu_inactive);
    } else {
        pvl_cpnts->set_menu(nullptr);
        YB_BADEND_AS(kName, 3);
        return false;
    }
    return true;
}

// Only opens the question; the request leaves when the user confirms in the removal panel.
bool SCPage::remove() {
    static const char* const kName = "SCPage::remove";
    yb_elem* album = pvl_cpnts->get_current_elem();
    if (!album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // A copy is needed because a reload of the list can delete the row while the question is open.
    // It is made before the former one is freed, so a failure leaves album_to_remove valid.
    yb_elem* kept = copy_elem(album);
    if (!kept) {
        YB_LOG_AS(kName, 1, "Memory error");
        return false;
    }
    if (album_to_remove) yb_list_free_elem(album_to_remove);
    album_to_remove = kept;
    return display_remove_panel();
}

// album_to_remove is kept after the request is sent: on_reply still needs its id to clear what was
// published of the album.
bool SCPage::remove_start() {
    static const char* const kName = "SCPage::remove_start";
    uint32_t id = 0;
    if (!album_to_remove || !read_u32(yb_list_getprop(album_to_remove, "ALBUM_ID"), &id)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    uint32_t group = yb_gDorv::get_groupid();
    void* values[2] = {&group, &id};
    int types[2] = {YB_UINT4, YB_UINT4};
    tra_album_remove = post_request("ALBUM_REMOVE", 2, values, types);
    return true;
}

// Sends a change of the current album that carries a single property, ALBUM_ACTIVE. Null means
// that nothing was posted, for want of a current album, a readable id or memory.
yb_gTra* SCPage::send_activation(const char* state) {
    static const char* const kName = "SCPage::send_activation";
    yb_elem* album = pvl_cpnts->get_current_elem();
    uint32_t id = 0;
    if (!album || !read_u32(yb_list_getprop(album, "ALBUM_ID"), &id)) {
        YB_BADEND_AS(kName, 3);
        return nullptr;
    }
    ListPtr change(yb_list_newlist());
    if (!change || !yb_list_addlprop(change.get(), "ALBUM_ACTIVE", state)) {
        YB_BADEND_AS(kName, 1);
        return nullptr;
    }
    uint32_t group = yb_gDorv::get_groupid(), user = yb_gDorv::get_userid();
    void* values[4] = {&group, &id, &user, change.get()};
    int types[4] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_LIST};
    // The request copies its arguments: the list is freed here.
    return post_request("ALBUM_MODIFY", 4, values, types);
}

// The stored pointer is replaced only when a request really left, so a failed attempt does not
// make on_reply drop the answer to an earlier one.
bool SCPage::active() {
    yb_gTra* tra = send_activation("1");
    if (!tra) return false;
    tra_album_active = tra;
    return true;
}

bool SCPage::inactive() {
    yb_gTra* tra = send_activation("2");
    if (!tra) return false;
    tra_album_inactive = tra;
    return true;
}

// Prepares the album page and then opens it; the element, the mode and the two lists are set
// before open_page so that they are in place when it shows. If the page is not found, nothing is
// set and nothing opens.
bool SCPage::to_album_page(bool with_album, AlbumMode mode) {
    static const char* const kName = "SCPage::to_album_page";
    auto* page = qobject_cast<SMPage*>(nameToObject(QString::fromLatin1(page_path::modification)));
    if (!page) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // Null stands for no album at all: that is how creating and importing differ from the calls
    // that work on the current row.
    page->set_current_elem(with_album ? pvl_cpnts->get_current_elem() : nullptr);
    switch (mode) {
        case kImport:
            page->set_import_mode();
            break;
        case kSynchronize:
            page->set_synchronize_mode();
            break;
        case kNotify:
            page->set_notify_mode();
            break;
        case kNoMode:
            break;
    }
    // This page still owns both lists: it frees them in its destructor and whenever a newer reply
    // replaces them.
    page->set_filetype_list(filetype_list);
    page->set_extension_list(extension_list);
    open_page(page_path::modification, nullptr, 1);
    return true;
}

bool SCPage::newalbum() { return to_album_page(false, kNoMode); }
bool SCPage::import() { return to_album_page(false, kImport); }
bool SCPage::modify() { return to_album_page(true, kNoMode); }
bool SCPage::synchronize() { return to_album_page(true, kSynchronize); }
bool SCPage::notify() { return to_album_page(true, kNotify); }

bool SCPage::synchro() {
    static const char* const kName = "SCPage::synchro";
    // The result is null both when there is no object of that name and when it is of another
    // class.
    auto* page = qobject_cast<SSPage*>(nameToObject(QString::fromLatin1(page_path::subscription)));
    if (!page) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The friends' albums page keeps what it is handed: it gets its own copy.
    yb_elem* album = pvl_cpnts->get_current_elem();
    // Without a current album the call passes null, which set_synchro_album refuses without
    // changing anything; the page is opened all the same.
    page->set_synchro_album(album ? copy_elem(album) : nullptr);
    open_page(page_path::subscription, nullptr, 1);
    return true;
}

bool SCPage::sort_by(yb_elem* item) {
    static const char* const kName = "SCPage::sort_by";
    short column = 0;
    const char* text = item ? yb_list_getprop(item, "COLUMN") : nullptr;
    // The format %hd writes a short, so column must keep that type.
    if (!text || sscanf(text, "%hd", &column) != 1) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    YB_LOG_AS(kName, 3, "Column is %d", column);
    // The model's do_sort takes order 0 as decreasing and 1 as increasing, and Qt's AscendingOrder
    // is 0. Names, sorted with DescendingOrder (1), therefore run from A to Z, while status,
    // number of files and size start with the highest value.
    pvl_cpnts->sort(column, column == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    return true;
}

bool SCPage::choose_panel(yb_elem* item) {
    static const char* const kName = "SCPage::choose_panel";
    int choice = 0;
    const char* text = item ? yb_list_getprop(item, "CHOICE") : nullptr;
    // The range is checked before the number is used as an index: 1 to 3 become panels[0] to
    // panels[2], in the order of the entries made in create_default_panel.
    if (!text || sscanf(text, "%d", &choice) != 1 || choice < 1 || choice > 3) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_gMaskedPanel* panels[] = {panel_info, panel_subscribers, panel_help};
    choice_stack->setCurrentWidget(panels[choice - 1]);
    return true;
}

// Handles the reply to any request of the page: finds which request it answers, checks its shape,
// then hands the result on. False means that the reply was dropped, malformed or a failure; a
// refused list that the user is told about still answers true.
bool SCPage::on_reply(QObject* from, yb_gVector* row) {
    static const char* const kName = "SCPage::on_reply";
    enum class Reply { FileTypes, Extensions, Albums, Removal, Subscribers, Change };
    struct Kind {
        yb_gTra* tra;
        const char* word;
        int success_type;
        Reply reply;
    };
    // Rebuilt on each call from the current pointers, so that a request replaced or cancelled
    // since then is no longer in the table. The third value is the result type a success must
    // carry.
    const Kind kinds[] = {
        {tra_filetype_list, "FILETYPE_LIST_ALL", YB_LIST, Reply::FileTypes},
        {tra_extension_list, "EXTTYPE", YB_LIST, Reply::Extensions},
        {tra_album_list, "ALBUM_LIST", YB_LIST, Reply::Albums},
        // The page reads nothing of a removal's or a change's success: (code, text) will do.
        {tra_album_remove, "ALBUM_REMOVE", 0, Reply::Removal},
        {tra_subscribers, "ALBUM_LIST_OF_SUBSCRIBERS", YB_LIST, Reply::Subscribers},
        {tra_album_active, "ALBUM_MODIFY", 0, Reply::Change},
        {tra_album_inactive, "ALBUM_MODIFY", 0, Reply::Change},
    };
    const Kind* found = nullptr;
    for (const Kind& k : kinds)
        if (from && from == k.tra) {
            found = &k;
            break;
        }
    if (!found) {
        YB_LOG_AS(kName, 5, "Reply to a replaced or cancelled request dropped");
        return false;
    }
    const Kind& kind = *found;
    // The waiting text ends as soon as the awaited reply is in, whatever it says, before its
    // content is checked.
    if (from == tra_album_list) pvl_cpnts->unset_loading();
    if (from == tra_subscribers) pvl_subscribers->unset_loading();

    QString refusal;
    int check = page_reply_check(row, kind.word, kName, kind.success_type, &refusal);
    // A refusal is a code and its text: a refusal that carries a result too is of no known
    // shape and is not used.
    if (check == PAGE_REPLY_REFUSED && row->argc != 2) {
        YB_LOG_AS(kName, 3, "Bad type of argument returned by %s transac", kind.word);
        check = PAGE_REPLY_BAD;
    }
    // A list that will not come ends its waiting text with the error.
    if (check != PAGE_REPLY_OK &&
        (kind.reply == Reply::Albums || kind.reply == Reply::Subscribers)) {
        yb_gViewList* view = kind.reply == Reply::Albums ? pvl_cpnts : pvl_subscribers;
        view->set_default_message(check == PAGE_REPLY_REFUSED ? refusal : tr("Connection error"));
    }
    if (check == PAGE_REPLY_NULL) {
        message(tr("Connection error"));
        return false;
    }
    // A malformed reply opens no message; for the two lists, the error text has already been put
    // in the view above.
    if (check == PAGE_REPLY_BAD) return false;
    const bool ok = check == PAGE_REPLY_OK;
    // Takes the result list out of the row, which then no longer frees it.
    auto take_list = [row]() {
        auto* list = static_cast<yb_list*>(row->values[1]);
        row->values[1] = nullptr;
        return list;
    };
    switch (kind.reply) {
        case Reply::FileTypes:
        case Reply::Extensions:
        case Reply::Albums:
            if (!ok) {
                message(refusal);
                return true;
            }
            if (kind.reply == Reply::FileTypes)
                update_filetype_list(take_list());
            else if (kind.reply == Reply::Extensions)
                update_filter(take_list());
            else
                update_album_list(take_list());
            if (kind.reply == Reply::Albums) forget_unlisted_albums();
            return true;
        case Reply::Removal:
            if (!ok) {
                message(tr("Supression of the album failed"));
                return false;
            }
            message(tr("You have correctly removed the album"));
            // Nothing of a removed album is published any more.
            if (uint32_t id = 0; album_to_remove && read_u32(yb_list_getprop(album_to_remove, "ALBUM_ID"), &id))
                dv_published_set(yb_gDorv::get_groupid(), id, {});
            // Asks for the list again, now that the server has dropped the album; the list
            // requested at confirmation may still have held it.
            load_album_list();
            display_default_panel();
            return true;
        case Reply::Subscribers:
            if (!ok) {
                YB_LOG_AS(kName, 3, "Failed ALBUM_LIST_OF_SUBSCRIBERS transac");
                return false;
            }
            show_album_subscribers(take_list());
            return true;
        // Activation and inactivation end alike: the new state is not patched into the row but
        // read from a fresh list.
        case Reply::Change:
            if (!ok) {
                message(tr("Album creation failed"));
                return false;
            }
            load_album_list();
            display_default_panel();
            return true;
    }
    // Each case above returns; this line only gives the function an end the compiler accepts.
    return false;
}

bool SCPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "SCPage::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    bool answer = true;
    // The shared page steps come first; a code they handle ends here, with the answer they wrote.
    if (yb_gLife_own_steps(this, code, &answer, yb_gLifeClose::application)) return answer;
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    // Stays null for events that carry no generic object. The methods that receive it test for
    // that, so no check is needed here.
    yb_elem* item = value ? value->elem : nullptr;
    switch (code) {
        case PAGE_REPLY:
            // The temporary owns the reply and lives until the end of this statement, so the row
            // is valid during on_reply and freed right after it.
            return on_reply(from, page_reply_owned(arg).get());
        case PUSHBUTTON_CK:
            // A pick from a list button, with its row; the other buttons run their own slots.
            if (from == plb_sort) sort_by(item);
            else if (from == plb_choice) choose_panel(item);
            else return false;
            return true;
        case ACTION_CK:
            if (from == pac_remove) remove();
            else if (from == pac_active) active();
            else if (from == pac_inactive) inactive();
            else if (from == pac_show) modify();
            else if (from == pac_synchronize) synchronize();
            else if (from == pac_notify) notify();
            else if (from == pac_synchro && pac_synchro) synchro();
            else return false;
            return true;
        case VIEWLIST_2C:
            if (from == pvl_cpnts) modify();
            return true;
        case VIEWLIST_VC:
            if (from != pvl_cpnts) return true;
            // The subscribers are asked for only when the album's own details could be shown.
            if (!show_album_info(item)) return false;
            return load_album_subscribers(item);
        case MENU_CK:
            if (from != pvl_cpnts) return true;
            // The menu is chosen for the current album just before it is displayed. If none fits,
            // nothing pops up.
            if (!update_menu()) return false;
            pvl_cpnts->display_menu(QCursor::pos());
            return true;
        case KEY_DELETE:
            if (from == pvl_cpnts) remove();
            return true;
        case YB_GINFOZONE_SISTER:
            open_page(page_path::subscription, nullptr, 1);
            return true;
        case YB_GINFOZONE_GROUP_CHANGED:
            // Replies still under way concern the former group, so they must not fill the page any
            // more.
            return cancel_all();
        case YB_GSERVICEBAR_SERVICE:
            // Only the two other services lead to a page; a click on the page's own service falls
            // through and changes nothing.
            if (value && value->intValue == SERVICE_BACKUP)
                open_page(page_path::browse, nullptr, 1);
            else if (value && value->intValue == SERVICE_ACCOUNT)
                open_page(page_path::account, nullptr, 1);
            return true;
        default:
            return true;
    }
}
