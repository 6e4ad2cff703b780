/*
 * Puts a file-system browser and a criteria panel into one grid cell and shows one of the two at a
 * time. The browser's top level comes either from a list that a requester hands over, filtered
 * into fresh component rows, or from default roots; whether root_list is null decides between
 * them. Edits in the options panel travel through gui_event to the FileCriteria member, which is
 * bound to the widgets when the panel is built. A chosen album photo is copied into a list of the
 * page's own before the requester receives a pointer to it.
 */
#include "ViewerPage.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ListingFilter.h"
#include "RootFolders.h"
#include "yb_file.h"
#include "yb_gLifeStep.h"
#include "yb_gAction.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gGBfs.h"
#include "yb_gGenericObject.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gPanelClose.h"
#include "yb_gTextBrowser.h"
#include "yb_gViewIcon.h"
#include "yb_gTreeModel.h"
#include "yb_log.h"

namespace {

// Up to four digits, a space and two letters, which the mask turns to upper case: "560 kb" is held
// as "560 KB".
constexpr const char* kSizeMask = "0000 >A>A;";
// Full paths of the rows: longer ones fail their row.
constexpr size_t kPathMax = 2048;

// A property set whether it exists or not.
bool set_prop(yb_elem* e, const char* name, const char* value) {
    // The present value decides, so a second pass over the same row changes its property instead
    // of adding another of that name.
    return yb_list_getprop(e, name) ? yb_list_modprop(e, name, value) != 0
                                    : yb_list_addprop(e, name, value) != 0;
}

// CPNT_MTIME (the later of the modification and change times) and CPNT_SIZE of a row.
void add_times(yb_elem* e, const struct stat& st) {
    char number[32];
    // With a modification time of 100 and a change time of 250 the row gets "250". The 32 bytes
    // are enough for any signed 64-bit decimal and its end byte.
    snprintf(number, sizeof number, "%lld",
             static_cast<long long>(st.st_mtime > st.st_ctime ? st.st_mtime : st.st_ctime));
    set_prop(e, "CPNT_MTIME", number);
    snprintf(number, sizeof number, "%lld", static_cast<long long>(st.st_size));
    set_prop(e, "CPNT_SIZE", number);
}

}  // namespace

// Both panels must exist before the grid takes them. display_default_panel comes last, since it
// settles which of them is visible.
ViewerPage::ViewerPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const L = "ViewerPage::ViewerPage";
    YB_LOG_AS(L, 8, "Entering");
    set_window_title(tr("File viewer"));
    set_window_size(560, 580);
    create_default_panel();
    create_options_panel();
    auto* grid = new QGridLayout(this);
    grid->addWidget(pgb_browser, 0, 0);
    grid->addWidget(pp_options, 0, 0);
    grid->setRowStretch(0, 10);
    grid->setContentsMargins(0, 0, 0, 10);
    display_default_panel();
    YB_LOG_AS(L, 8, "Normal end");
}

void ViewerPage::keyPressEvent(QKeyEvent* e) {
    // The key is tested first, so press_panel_key is called for a bare Escape only. When a panel
    // takes it, and for every other key, the event goes on to the base class.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && !press_panel_key(Qt::Key_Escape)) {
        gui_event(this, WINDOW_CLOSE, nullptr);
        e->accept();
        return;
    }
    yb_gPage::keyPressEvent(e);
}

// The photo goes with the page, so a requester must not use the element it was sent once the page
// is gone.
ViewerPage::~ViewerPage() {
    YB_LOG_AS("ViewerPage::~ViewerPage", 8, "Entering");
    if (root_list) yb_list_del(root_list);
    if (photo) yb_list_del(photo);
}

// Builds both context menus but attaches neither; the choice waits for set_backupmode.
bool ViewerPage::create_default_panel() {
    static const char* const L = "ViewerPage::create_default_panel";
    YB_LOG_AS(L, 8, "Entering");
    pgb_browser = new yb_gGBfs(this, QStringLiteral("pgb_browser"),
                               {QStringLiteral("CPNT_DISP"), QStringLiteral("SIZE_STR"),
                                QStringLiteral("TYPE_STR")},
                               {tr("Name"), tr("Size"), tr("Type")}, my_get_dir_content, true);
    backup_menu = new QMenu(this);
    pac_advanced = new yb_gAction(this, QStringLiteral("pac_advanced"), tr("Advanced option"), QIcon());
    pac_advanced->setStatusTip(tr("Configure scanning options"));
    backup_menu->addAction(pac_advanced);
    album_menu = new QMenu(this);
    pac_photo = new yb_gAction(this, QStringLiteral("pac_photo"), tr("Set as default photo"), QIcon());
    pac_photo->setStatusTip(tr("Set as default phot for this album"));
    album_menu->addAction(pac_photo);
    pac_advanced->on_click(this, &ViewerPage::display_options_panel);
    pac_photo->on_click(this, &ViewerPage::set_album_photo);
    pgb_browser->set_resize_mode(
        {QHeaderView::Stretch, QHeaderView::Interactive, QHeaderView::Interactive});
    // The size column shows SIZE_STR but sorts on the number in CPNT_SIZE: as text, "10 MB" would
    // come before "9 KB". Tags, sort kinds, titles and resize modes all follow the column order,
    // so a new column needs an entry in each list.
    pgb_browser->set_sort_tags(
        {QStringLiteral("CPNT_DISP"), QStringLiteral("CPNT_SIZE"), QStringLiteral("TYPE_STR")},
        {yb_gSort::type_first, yb_gSort::number, yb_gSort::text});
    pgb_browser->set_default_message(tr("There is no file in this foder. You can fine tune "
                                        "research criterias by opening criteria screen."));
    return true;
}

bool ViewerPage::create_options_panel() {
    static const char* const L = "ViewerPage::create_options_panel";
    YB_LOG_AS(L, 8, "Entering");
    pp_options = new yb_gPanelClose(this, QStringLiteral("pp_options"), true);
    ptb_criteria = new yb_gTextBrowser(this, QStringLiteral("ptb_criteria"), 9, true);
    ptb_criteria->set_html(tr("The integrated scanning tool starts at the folder set in Root "
                              "folder section. To tune selection filter of files to backup, go "
                              "to the file section."));
    auto* intro = new yb_gTextBrowser(this, QStringLiteral("intro"), 2, true);
    intro->set_html(tr("The integrated scanning tool searchs file with following criterias."));
    ple_max = new yb_gLineEdit(this, QStringLiteral("ple_max"), 1);
    ple_min = new yb_gLineEdit(this, QStringLiteral("ple_min"), 1);
    for (yb_gLineEdit* e : {ple_max, ple_min}) e->setInputMask(QString::fromLatin1(kSizeMask));
    pcb_video = new yb_gCheckBox(this, QStringLiteral("pcb_video"), tr("Video"));
    pcb_audio = new yb_gCheckBox(this, QStringLiteral("pcb_audio"), tr("Music"));
    pcb_image = new yb_gCheckBox(this, QStringLiteral("pcb_image"), tr("Photos"));
    pcb_use = new yb_gCheckBox(this, QStringLiteral("pcb_use"),
                               tr("Use file selection criteria as default backup options"));
    pcb_use->setChecked(true);

    auto label = [this](const QString& text) { return new yb_gLabel(this, QString(), text); };
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 5);
    // A column span of -1 stretches the text to the grid's last column.
    grid->addWidget(intro, 0, 0, 1, -1);
    grid->addWidget(label(QString()), 1, 0);
    grid->addWidget(label(tr("Max files size:")), 2, 0);
    grid->addWidget(ple_max, 2, 1);
    grid->addWidget(label(tr("(ie: 1 GB)")), 3, 1);
    grid->addWidget(label(tr("Min files size:")), 4, 0);
    grid->addWidget(ple_min, 4, 1);
    grid->addWidget(label(tr("(ie: 560 kB)")), 5, 1);
    grid->addWidget(label(QString()), 6, 0);
    grid->addWidget(label(tr("File types:")), 7, 0, Qt::AlignTop);
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(pcb_video);
    boxes->addWidget(pcb_audio);
    boxes->addWidget(pcb_image);
    grid->addLayout(boxes, 7, 1);

    pp_options->add_widget(ptb_criteria, 0, nullptr);
    pp_options->add_layout(grid);
    pp_options->add_widget(pcb_use, 0, nullptr);
    pp_options->add_widget(label(QString()), 10, nullptr);
    pp_options->hide();
    // Comes after the widgets are made, because it takes their pointers. The audio box is passed
    // before the video box, unlike in the layout above; both have the same type, so the compiler
    // would not notice a swap.
    criteria.bind(this, ple_max, ple_min, pcb_audio, pcb_video, pcb_image);
    return true;
}

int ViewerPage::set_criteria(yb_elem* elem) {
    return criteria.set_criteria(elem) ? 1 : 0;
}

int ViewerPage::set_filetype_list(yb_list* list) {
    return criteria.set_filetype_list(list) ? 1 : 0;
}

int ViewerPage::set_extension_list(yb_list* list) {
    return criteria.set_extension_list(list) ? 1 : 0;
}

// Both menus are children of the page and live as long as it does, so the mode can be switched
// again without rebuilding anything.
int ViewerPage::set_backupmode(bool backup) {
    YB_LOG_AS("ViewerPage::set_backupmode", 5, "Entering (%d)", backup ? 1 : 0);
    pgb_browser->set_menu(backup ? backup_menu : album_menu);
    return 1;
}

// The name is the address that set_album_photo gives to hand_to. A refused null leaves the earlier
// requester in place.
int ViewerPage::set_requester(const char* name) {
    YB_LOG_AS("ViewerPage::set_requester", 5, "Entering (%s)", name ? name : "null");
    if (!name) {
        YB_BADEND_AS("ViewerPage::set_requester", 5);
        return 0;
    }
    requester = name;
    return 1;
}

// Completes the handed list in place, copies each row whose path still exists into rows, and lets
// rows replace the list on success. The caller must not use list or current afterwards, as those
// elements are freed with the list.
int ViewerPage::set_root_folders(yb_list* list, yb_elem* current) {
    static const char* const L = "ViewerPage::set_root_folders";
    YB_LOG_AS(L, 5, "Entering");
    yb_list* taken = list;
    // Handing in the list already held must not free it, because the loop below still reads it.
    if (root_list && root_list != list) yb_list_del(root_list);
    root_list = taken;
    if (!taken) return 1;
    // The target only serves the default roots, to which init_default_panel applies it, so it is
    // dropped when handed rows take over.
    target = nullptr;
    yb_list* rows = yb_list_newlist();
    yb_elem* new_current = nullptr;
    bool ok = rows != nullptr;
    for (yb_elem* e = taken->phead; ok && e; e = e->pnext) {
        const char* name = yb_list_getprop(e, "CPNT_NAME");
        if (!name) {
            name = yb_list_getprop(e, "FILENAME");
            if (name) {
                yb_list_addprop(e, "CPNT_NAME", name);
                name = yb_list_getprop(e, "CPNT_NAME");
            }
        }
        const char* dir = yb_list_getprop(e, "CPNT_DIR");
        if (!dir) {
            dir = yb_list_getprop(e, "DIRNAME");
            if (dir) {
                yb_list_addprop(e, "CPNT_DIR", dir);
                dir = yb_list_getprop(e, "CPNT_DIR");
                // A scan element: its numeric type as component type.
                const char* t = yb_list_getprop(e, "CPNT_TYPE");
                // "2" becomes "D", "3" becomes "F" and any other value "U"; a missing type stays
                // missing and is rejected below. This runs only while CPNT_DIR is absent: on a row
                // already converted, atoi("D") would give 0 and turn the folder into "U".
                const int type = t ? atoi(t) : 0;
                if (type == 2) {
                    set_prop(e, "CPNT_TYPE", "D");
                    set_prop(e, "TYPE_STR", tr("File folder").toLocal8Bit().constData());
                } else if (type == 3) {
                    set_prop(e, "CPNT_TYPE", "F");
                    set_prop(e, "TYPE_STR",
                             (QStringLiteral(" ") + tr("File")).toLocal8Bit().constData());
                } else if (t) {
                    set_prop(e, "CPNT_TYPE", "U");
                }
            }
        }
        // A row without a name, folder or type fails the whole list, whereas a path that is too
        // long or gone costs only its own row.
        if (!name || !dir || !yb_list_getprop(e, "CPNT_TYPE")) {
            ok = false;
            break;
        }
        char full[kPathMax];
        if (!yb_file_get_fullname(dir, name, full, sizeof full)) {
            // Longer than the row's path buffer: this row fails, the list goes on.
            YB_LOG_AS(L, 3, "Path too long, row skipped");
            continue;
        }
        todosdir(full);
        struct stat st {};
        if (NTstat(full, &st, 1) != 0) {
            YB_LOG_AS(L, 5, "Missing path skipped");
            continue;
        }
        set_prop(e, "CPNTNAME", full);
        set_prop(e, "CPNT_DISP", name);
        add_times(e, st);
        const QString size = yb_gFile::size2string(static_cast<int64_t>(st.st_size));
        set_prop(e, "SIZE_STR", size.toUtf8().constData());
        // Copied only now, so that the copy carries the properties set above.
        if (!yb_list_copy_elem(rows, e)) {
            ok = false;
            break;
        }
        // current is matched by its address in the old list and translated to its copy, the tail
        // just appended. If its row was skipped, new_current stays null.
        if (e == current) new_current = rows->ptail;
    }
    if (ok) {
        // The old list can go only now that the loop has finished with it; root_list then owns the
        // copies. Five handed rows with one missing path leave four here.
        yb_list_del(taken);
        root_list = rows;
        yb_list_display_with_level(root_list, "ROOT", 0, 8);
        ok = pgb_browser->set_root_folders(root_list, new_current);
    } else if (rows) {
        // Only the unfinished copy is dropped. The handed list is still in root_list, so the page
        // goes on owning it and frees it later.
        yb_list_del(rows);
    }
    if (!ok) {
        pgb_browser->yb_gGenericBrowser::clear();
        pgb_browser->enable(false);
        YB_BADEND_AS(L, 5);
        return 0;
    }
    pgb_browser->update_view(pgb_browser->pvi_gb);
    pgb_browser->enable(true);
    return 1;
}

int ViewerPage::init_default_panel() {
    static const char* const L = "ViewerPage::init_default_panel";
    YB_LOG_AS(L, 5, "Entering");
    // Handed rows win: init_page also comes through here at the first show, after the requester's
    // set-up, and must not replace them.
    if (root_list) return 1;
    yb_list* list = make_root_folders("ViewerPage");
    const bool ok = list && pgb_browser->set_root_folders(list, target);
    // Freed on success and failure alike and never stored in root_list, so that a null root_list
    // keeps meaning that the default roots apply.
    if (list) yb_list_del(list);
    if (!ok) {
        pgb_browser->yb_gGenericBrowser::clear();
        pgb_browser->enable(false);
        YB_BADEND_AS(L, 5);
        return 0;
    }
    pgb_browser->update_view(pgb_browser->pvi_gb);
    pgb_browser->enable(true);
    return 1;
}

// An element that is not a folder, such as one of type "F", answers 1 and leaves the browser as it
// is. 0 is kept for an invalid index, a null element or a missing type.
int ViewerPage::open_folder(const QModelIndex& index, yb_elem* folder) {
    const char* type = folder ? yb_list_getprop(folder, "CPNT_TYPE") : nullptr;
    if (!index.isValid() || !type) {
        YB_BADEND_AS("ViewerPage::display_current_folder", 5);
        return 0;
    }
    if (strcmp(type, "D") != 0) return 1;
    return pgb_browser->set_current_folder(index, folder, 1, 1) ? 1 : 0;
}

int ViewerPage::display_current_folder() {
    return open_folder(pgb_browser->get_current_index(), pgb_browser->get_current_elem());
}

// The row's name alone decides whether it counts as a picture. Any other row answers 1 and shows
// nothing; no current row, or one without a name, answers 0.
int ViewerPage::display_current_image() {
    yb_elem* e = pgb_browser->get_current_elem();
    const char* name = e ? yb_list_getprop(e, "CPNT_NAME") : nullptr;
    if (!name) {
        YB_BADEND_AS("ViewerPage::display_current_image", 5);
        return 0;
    }
    if (!yb_gFile::is_image(QString::fromUtf8(name))) return 1;
    return pgb_browser->display_image(e) ? 1 : 0;
}

int ViewerPage::set_current_folder(yb_elem* folder) {
    // Set before init_default_panel runs, which hands target to the browser. Only the pointer is
    // kept, so the caller must keep the element alive.
    target = folder;
    if (!folder) return 1;
    // The handed list has to go first, or init_default_panel would return at once and the default
    // roots would not come back. folder is still read afterwards, so it must not be an element of
    // that list.
    if (root_list) {
        yb_list_del(root_list);
        root_list = nullptr;
        init_default_panel();
    }
    // If the lookup finds no valid index, open_folder answers 0.
    return open_folder(pgb_browser->index_from_cpnt(QModelIndex(), folder), folder);
}

int ViewerPage::set_album_photo() {
    yb_elem* e = pgb_browser->get_current_elem();
    if (!e) {
        YB_BADEND_AS("ViewerPage::set_album_photo", 5);
        return 0;
    }
    // The requester gets a copy the page keeps until its next photo, never the model's row,
    // which a folder change frees.
    yb_list* copy = yb_list_newlist();
    // The new copy is complete before the old photo is touched, so a failure here leaves the
    // previous one intact.
    if (!copy || !yb_list_copy_elem(copy, e)) {
        if (copy) yb_list_del(copy);
        YB_BADEND_AS("ViewerPage::set_album_photo", 5);
        return 0;
    }
    // This ends the life of the element sent last time; a requester must have copied what it needs
    // from it by now.
    if (photo) yb_list_del(photo);
    photo = copy;
    // The receiver frees the value (not the row, which stays the page's).
    hand_to(requester.c_str(), USER, new yb_gGenericObject(photo->phead));
    return 1;
}

int ViewerPage::display_options_panel() {
    if (!pp_options) create_options_panel();
    pgb_browser->hide();
    pp_options->show();
    return 1;
}

// Used by the constructor for the first display and by gui_event for the way back from the
// options.
int ViewerPage::display_default_panel() {
    if (!pgb_browser) create_default_panel();
    if (pp_options) pp_options->hide();
    pgb_browser->show();
    set_focus(pgb_browser);
    return 1;
}

// The constructor has already built both panels, so the first-time step has nothing left to do.
int ViewerPage::first_init_page() {
    return 1;
}

// The browser's roots come first; if they fail, the options panel is not initialised and the
// answer is 0.
int ViewerPage::init_page() {
    if (!init_default_panel() || !criteria.init_options_panel()) return 0;
    set_focus(pgb_browser);
    return 1;
}

bool ViewerPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const L = "ViewerPage::gui_event";
    // Null when arg is null or of another class, hence the test before value is used below.
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    bool ok = true;
    bool handled = false;
    // Life-cycle codes end here, with the answer left in ok; the switch sees only the others, and
    // a code without a case there answers true.
    if (yb_gLife_step(code, &ok, [this] { first_init_page(); }, [this] { init_page(); }))
        return ok;
    switch (code) {
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            pgb_browser->clear_buffer(true, true);
            close_window();
            break;
        case CHECKBOX_CS:
        case LINEEDIT_EF:
            // Several edits and boxes share these codes, so the sender is passed along to tell
            // them apart.
            ok = criteria.editing_event(from, code, arg, &handled);
            break;
        case PUSHBUTTON_CK:
        case ACTION_CK:
            // The page's actions run their own slots (create_default_panel).
            ok = false;
            break;
        case VIEWLIST_2C:
        case VIEWLIST_VC:
            // The element is only written to the log; this case opens nothing itself.
            if (value && value->elem) yb_list_displayelem_with_level(value->elem, 0, 5);
            break;
        case PANEL_CLOSE:
            // The criteria are taken over first. If update_criteria_info refuses them, the &&
            // stops there, the browser is not brought back and the event answers false.
            if (from == pp_options) ok = criteria.update_criteria_info() && display_default_panel();
            break;
        default:
            break;
    }
    if (!ok) YB_BADEND_AS(L, 3);
    return ok;
}
