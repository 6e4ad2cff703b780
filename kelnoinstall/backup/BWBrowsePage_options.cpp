// The "My backup" page: the options panel, the two saves, the autoscan preference and the file
// selection windows.
#include <sys/stat.h>

#include <QGridLayout>
#include <QVBoxLayout>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BWBrowsePage.h"
#include "BrowserPage.h"
#include "ScanPage.h"
#include "ViewerPage.h"
#include "dv_common.h"
#include "yb_file.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWScan.h"
#include "yb_gBackupWViewer.h"
#include "yb_gBlockFrame.h"
#include "yb_gCheckBox.h"
#include "yb_gImageViewer.h"
#include "yb_gItalic.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gViewListFS.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "dv_state_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "page_paths.h"

namespace {

// The path this page gives as requester: hand_lists stores it in the browser and viewer pages, and
// BrowserPage hands its results to the page of that name.
constexpr const char* kPath = page_path::browse;

using ListPtr = yb_list_ptr;

// Matches on the presence of the property, whatever its value, and returns the first hit. The list
// also holds the login page's item, so null means that there is no preferences item, not that the
// list is empty.
yb_elem* find_preferences(yb_list* list) {
    for (yb_elem* e = list->phead; e; e = e->pnext)
        if (yb_list_getprop(e, "PREFERENCES")) return e;
    return nullptr;
}

// A new criteria record of the page's options (sizes in KB as the record's 32-bit texts); null
// when memory runs out.
yb_elem* criteria_elem(const FileCriteria& c) {
    yb_elem* elem = yb_list_newelem();
    char text[4][32];
    // A 32-bit value takes at most 11 characters, sign included, so a 32-byte buffer holds its
    // text and terminator; a max_size of 2048 KB goes out as "2048".
    snprintf(text[0], 32, "%d", int32_t(c.max_size));
    snprintf(text[1], 32, "%d", int32_t(c.min_size));
    snprintf(text[2], 32, "%u", c.filter);
    snprintf(text[3], 32, "%u", c.category);
    // The null test comes first, so no property is added to a missing element. If one property
    // cannot be added the half-filled record is thrown away, and callers get either all four
    // values or null.
    if (!elem || !yb_list_addprop(elem, "MAX_FILE_SIZE", text[0]) ||
        !yb_list_addprop(elem, "MIN_FILE_SIZE", text[1]) ||
        !yb_list_addprop(elem, "FILTER", text[2]) || !yb_list_addprop(elem, "CATEGORYID", text[3])) {
        if (elem) yb_list_free_elem(elem);
        return nullptr;
    }
    return elem;
}

// Makes the selection window on first use (placed 50 pixels right of and below the page's
// window, shown at once when show_new), then hands it the page's pseudonym and criteria.
template <class Window>
bool hand_criteria(BWBrowsePage* page, Window** window, const char* name, bool show_new) {
    // The record is built before the window, so running out of memory leaves no new window behind.
    // It stays this function's own and is freed after set_criteria.
    yb_elem* elem = criteria_elem(page->criteria);
    if (!elem) return false;
    // The window made here is stored through the caller's pointer, so the next call finds it and
    // neither makes nor places it again. Pseudonym and criteria are handed over on each call,
    // since they may have changed in between.
    if (!*window) {
        *window = new Window(nullptr, QString::fromLatin1(name), false);
        page->move_rightdown_window(*window);
        if (show_new) (*window)->show();
    }
    (*window)->set_window_pseudo(page->window_pseudo());
    (*window)->set_criteria(elem);
    yb_list_free_elem(elem);
    return true;
}

// hand_criteria, then hands the window's page of that full name the page's two server lists,
// the backup mode and the page as the requester of its selection results; null when a step
// fails.
template <class Page, class Window>
Page* hand_lists(BWBrowsePage* page, Window** window, const char* name, bool show_new,
                 const char* page_name) {
    // Has to come first: it makes the window on first use, and the lookup below needs that
    // window's page.
    if (!hand_criteria(page, window, name, show_new)) return nullptr;
    // The cast also gives null when the object found under that name is not a Page, so the one
    // test below covers a wrong type as well as a missing page.
    auto* p = qobject_cast<Page*>(page->nameToObject(QString::fromLatin1(page_name)));
    if (!p) return nullptr;
    p->set_filetype_list(page->criteria.filetype_list);
    p->set_extension_list(page->criteria.extension_list);
    p->set_backupmode(true);
    p->set_requester(kPath);
    return p;
}

}  // namespace

// Builds the panel and leaves it hidden; display_options_panel calls this when there is none yet.
// The makers of criteria create the type boxes and size fields and store them in the pointers
// passed in, and bind then gives criteria the same widgets to work on.
bool BWBrowsePage::create_options_panel() {
    options_panel = new yb_gPanel(this, QStringLiteral("pp_options"), true);
    options_panel->hide();
    // The two buttons are children of the page, not of the panel, so they are hidden separately
    // until show_panel receives them along with the panel.
    ptb_o_save = new yb_gToolButton(this, QStringLiteral("ptb_o_save"), QString(), tr("Save"));
    ptb_o_cancel = new yb_gToolButton(this, QStringLiteral("ptb_o_cancel"), QString(), tr("Cancel"));
    ptb_o_save->hide();
    ptb_o_cancel->hide();
    auto* intro = new yb_gItalic(this, QStringLiteral("intro"),
                                 tr("Backup criterias are used during backup process to define "
                                    "eligible files through selected folders."));
    intro->setWordWrap(true);
    auto* files = new yb_gBlockFrame(this, QStringLiteral("pgb_file"));
    auto* fgrid = new QGridLayout(files);
    fgrid->setSpacing(2);
    criteria.make_type_boxes(this, files, fgrid, &pcb_video, &pcb_audio, &pcb_image);
    fgrid->setRowStretch(4, 10);
    auto* intro2 = new yb_gItalic(
        this, QStringLiteral("intro"),
        tr("You specify files size limits to prevent very small files or big files to be backed "
           "up (allowed units are <b>KB</b>, <b>MB</b> and <b>GB</b>). To select an unlimited "
           "maximum file size you set the value '0 KB' (zero) into the maximum size edition "
           "field below."));
    intro2->setWordWrap(true);
    auto* sizes = new yb_gBlockFrame(this, QStringLiteral("pgb_filter"));
    auto* sgrid = new QGridLayout(sizes);
    criteria.make_size_fields(this, sizes, sgrid, &ple_max, &ple_min);
    sgrid->setRowStretch(3, 2);
    sgrid->setColumnStretch(4, 2);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(15);
    content->addWidget(intro);
    content->addWidget(files);
    content->addWidget(intro2);
    content->addWidget(sizes);
    // The stretch takes the spare height, which keeps the four blocks together at the top.
    content->addStretch(10);
    options_panel->add_layout(content);
    // Must follow make_type_boxes and make_size_fields, which set the five widget pointers passed
    // here.
    criteria.bind(this, ple_max, ple_min, pcb_audio, pcb_video, pcb_image);
    return true;
}

bool BWBrowsePage::display_options_panel() {
    set_window_title(tr("Change backup options"));
    // The panel has to exist before the next two calls: init_options_panel uses its Save button
    // and the fields bound to criteria.
    if (!options_panel) create_options_panel();
    psb_selbox->show_panel(options_panel, {ptb_o_save, ptb_o_cancel});
    init_options_panel();
    set_window_mask(psb_selbox);
    return true;
}

// Starts from an unmodified state: Save is disabled and criteria sets up the fields.
// update_browser_info calls this too, so options that arrive with a browser result reach the
// panel.
bool BWBrowsePage::init_options_panel() {
    update_options_panel(false);
    criteria.init_options_panel();
    // As long as there is no file type list this step is skipped. A failure with the list present
    // is logged and does not make the panel fail.
    if (criteria.filetype_list && !criteria.update_filetype_info())
        YB_LOG_AS("BWBrowsePage::init_options_panel", 5, "File types not shown");
    return true;
}

// Keeps the flag and the Save button in step, so the button is enabled exactly when
// options_modified was last set to true here.
bool BWBrowsePage::update_options_panel(bool changed) {
    options_modified = changed;
    ptb_o_save->setEnabled(changed);
    return true;
}

// The gate in front of both saves, the scan and the browser: each of them stops when criteria
// cannot be brought up to date. open_viewer goes without it.
bool BWBrowsePage::retreive_options_info() {
    return criteria.update_criteria_info();
}

bool BWBrowsePage::open_scan(bool show) {
    static const char* const kName = "BWBrowsePage::open_scan";
    if (!retreive_options_info()) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // A new window is made hidden here (show_new is false); whether it appears is left to
    // open_page, which gets show as 1 or 0.
    if (!hand_criteria(this, &scan_window, page_window::scan, false)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    open_page(page_path::scan, nullptr, show ? 1 : 0);
    return true;
}

bool BWBrowsePage::update_browser_info(yb_list* list) {
    if (!list) return false;
    // A result without the criteria (the window's box unticked) keeps the options.
    int v = 0;
    unsigned int u = 0;
    const char* max = yb_list_getlprop(list, "MAX_FILE_SIZE");
    const char* min = yb_list_getlprop(list, "MIN_FILE_SIZE");
    const char* filter = yb_list_getlprop(list, "FILTER");
    // A value is taken only when its text parses, so a missing or malformed property leaves that
    // option as it was. With a MAX_FILE_SIZE of "500" and no other property, max_size becomes 500
    // while min_size and filter stay.
    if (max && sscanf(max, "%d", &v) == 1) criteria.max_size = v;
    if (min && sscanf(min, "%d", &v) == 1) criteria.min_size = v;
    if (filter && sscanf(filter, "%u", &u) == 1) criteria.filter = u;
    init_options_panel();
    // An untick in the browser leaves its component out; a tick or a choice adds it.
    if (yb_list_getlprop(list, "UNTICKED")) return remove_files(list);
    return add_files(list, true);
}

namespace {

// Sets the options of the info list (FILTER, MAXSIZE and MINSIZE in bytes) from the page's;
// false with the message when the minimum is above a non-zero maximum.
bool options_into(BWBrowsePage* page, yb_list* info, const FileCriteria& c) {
    char text[32];
    snprintf(text, sizeof text, "%u", c.filter);
    yb_list_modlprop(info, "FILTER", text);
    // Criteria count in kilobytes, the info list in bytes: a max_size of 100 is written as 102400
    // and a min_size of 200 as 204800.
    const int64_t max = c.max_size * 1024, min = c.min_size * 1024;
    snprintf(text, sizeof text, "%" PRId64, max);
    yb_list_modlprop(info, "MAXSIZE", text);
    snprintf(text, sizeof text, "%" PRId64, min);
    yb_list_modlprop(info, "MINSIZE", text);
    // Zero stands for no maximum and is exempt from the test. A maximum of 100 KB with a minimum
    // of 200 KB is refused, 0 KB with 200 KB passes, and so do equal limits.
    if (min > max && max != 0) {
        page->message(BWBrowsePage::tr("File mininum size is bigger than maximum size !"), 5);
        page->ple_min->setFocus();
        return false;
    }
    return true;
}

}  // namespace

// Sends the options alone: the info list's own properties and its schedule element. The components
// are left out; save_backup_info is the one that sends them.
bool BWBrowsePage::save_backup_options() {
    static const char* const kName = "BWBrowsePage::save_backup_options";
    if (!backup_info) return false;
    yb_list_display_with_level(backup_info, "INFOLIST:", 0, 8);
    // options_into runs before the properties are copied below, so the new FILTER, MAXSIZE and
    // MINSIZE are among them. If either call fails, no request goes out.
    if (!retreive_options_info() || !options_into(this, backup_info, criteria)) return false;
    ListPtr options{yb_list_newlist()};
    // The schedule is the element that carries PERIODICITY; without it nothing is sent.
    yb_elem* schedule = yb_list_finditem(backup_info, nullptr, "PERIODICITY", nullptr);
    if (!options || !schedule) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    for (yb_prop* p = backup_info->pprop; p; p = p->pnext)
        if (!yb_list_addlprop(options.get(), p->propnom, p->propval)) return false;
    if (!yb_list_copy_elem(options.get(), schedule)) return false;
    yb_list_display_with_level(options.get(), "OPTIONS LIST:", 0, 8);
    // The two arrays run in parallel with one entry each: the type says what the untyped pointer
    // refers to.
    void* values[1] = {options.get()};
    int types[1] = {YB_LIST};
    // Both saves post the same request name; a handle of its own keeps this one apart from
    // tra_backup_info.
    tra_backup_options = post_request("BKP_FULL_MODIFY", 1, values, types);
    return true;
}

// Sends the whole info list, components and schedule included, once the current options have been
// written into it.
bool BWBrowsePage::save_backup_info() {
    if (!backup_info) return false;
    yb_list_display_with_level(backup_info, "INFOLIST:", 0, 8);
    if (!retreive_options_info() || !options_into(this, backup_info, criteria)) return false;
    // The copy sent carries the names in slash form; the page's list keeps its own.
    ListPtr sent{yb_list_copylist(backup_info)};
    if (!sent) return false;
    for (yb_elem* e = sent->phead; e; e = e->pnext) {
        const char* name = yb_list_getprop(e, "CPNTNAME");
        if (!name) {
            // The schedule element carries no component name and is passed over silently. Another
            // element without a name is logged, and it still goes out unchanged.
            if (!yb_list_getprop(e, "PERIODICITY"))
                YB_LOG_AS("BWBrowsePage::save_backup_info", 1, "Failed to retreive component name");
            continue;
        }
        std::string path = name;
        // tounixdir works in place on the string's buffer, so the length is set again from the
        // terminator in case the text became shorter.
        tounixdir(path.data());
        path.resize(strlen(path.c_str()));
        yb_list_modprop(e, "CPNTNAME", path.c_str());
    }
    void* values[1] = {sent.get()};
    int types[1] = {YB_LIST};
    tra_backup_info = post_request("BKP_FULL_MODIFY", 1, values, types);
    return true;
}

// Frees a non-null list whether or not criteria accepted it, so the caller must not use it
// afterwards.
bool BWBrowsePage::update_filetype_list(yb_list* list) {
    if (!list) return false;
    const bool ok = criteria.set_filetype_list(list);
    yb_list_del(list);
    return ok;
}

// Unlike update_filetype_list this keeps the list: criteria holds it from here on, and the one it
// held before is freed first. The argument must therefore not be the list already held.
bool BWBrowsePage::update_filter(yb_list* list) {
    if (!list) return false;
    if (criteria.extension_list) yb_list_del(criteria.extension_list);
    criteria.extension_list = list;
    // While the screen is locked, the toolbar and the focus are left alone.
    if (!screen_locked) {
        psb_selbox->toolbar_enable(true);
        ptb_scan->setFocus();
    }
    return true;
}

// autoscan keeps its value when the lock cannot be had or when no preferences item is found;
// neither counts as a failure.
bool BWBrowsePage::load_autoscan_state() {
    ListPtr list{yb_list_newlist()};
    if (!list) return false;
    // The list file is shared with the login page; its lock is taken without waiting.
    dorv_locked_file file(dorv_gui_listfile, dorv_gui_lockfile, false);
    if (!file.held()) return true;
    yb_list_read(file.path(), list.get());
    if (yb_elem* e = find_preferences(list.get())) {
        autoscan = true;
        const char* v = yb_list_getprop(e, "AUTOSCAN");
        // Only a value that reads as 0 switches autoscan off. "0" gives false, while "1", a
        // missing property or text that is no number leaves it true.
        int n = 1;
        if (v && sscanf(v, "%d", &n) == 1 && n == 0) {
            YB_LOG_AS("BWBrowsePage::load_autoscan_state", 5, "Disabling autoscan");
            autoscan = false;
        }
    }
    return true;
}

bool BWBrowsePage::save_autoscan_state(bool on) {
    static const char* const kName = "BWBrowsePage::save_autoscan_state";
    ListPtr list{yb_list_newlist()};
    if (!list) return false;
    // The lock object lives until the function returns, so the read, the change and the write all
    // happen while it is held.
    dorv_locked_file file(dorv_gui_listfile, dorv_gui_lockfile, false);
    if (!file.held()) {
        YB_LOG_AS(kName, 1, "Can't open configuration file");
        return false;
    }
    const char* path = file.path();
    // A file that exists but cannot be read is left alone: writing what was read would lose
    // the login page's item.
    struct stat st {};
    // When stat fails, as it does for a file that is not there yet, reading is skipped and the
    // empty list becomes the start of a new file.
    if (stat(path, &st) == 0 && !yb_list_read(path, list.get())) {
        YB_LOG_AS(kName, 1, "Can't open configuration file");
        return false;
    }
    // An item already present is updated in place, and the other items read from the file are
    // written back with it.
    yb_elem* e = find_preferences(list.get());
    if (!e) {
        YB_LOG_AS(kName, 5, "Create preferences info item");
        e = yb_list_addelem(list.get(), nullptr);
        if (!e || !yb_list_modprop(e, "PREFERENCES", "1")) return false;
    }
    if (!yb_list_modprop(e, "AUTOSCAN", on ? "1" : "0")) return false;
    return yb_list_write(path, list.get()) != 0;
}

bool BWBrowsePage::open_browser() {
    static const char* const kName = "BWBrowsePage::open_browser";
    // The browser page is handed both server lists, so they must have arrived; the options are
    // looked at only after that test.
    if (!criteria.filetype_list || !criteria.extension_list || !retreive_options_info()) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    auto* page = hand_lists<BrowserPage>(this, &browser_window, page_window::backup_file_browser,
                                         true, page_path::backup_file_browser);
    if (!page) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The list's components show ticked, and what lies under them.
    page->set_listed(listed_paths());
    browser_window->show();
    return true;
}

bool BWBrowsePage::open_viewer() {
    static const char* const kName = "BWBrowsePage::open_viewer";
    yb_elem* current = pvl_cpnts->get_current_elem();
    if (!current || !criteria.filetype_list || !criteria.extension_list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    auto* page =
        hand_lists<ViewerPage>(this, &viewer_window, page_window::backup_file_viewer, false, page_path::backup_file_viewer);
    if (!page) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The viewer gets copies of the view's rows; the copy of the current row is shown. The
    // list links the model's own elements: they are unlinked before it goes.
    yb_list* rows = pvl_cpnts->get_current_list();
    if (!rows) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_list* copies = yb_list_newlist();
    yb_elem* shown = nullptr;
    // The first failed copy turns this false and ends the loop. The copy to show is found by
    // comparing addresses, which works because rows links the model's own elements.
    bool copied = copies != nullptr;
    for (yb_elem* e = rows->phead; e && copied; e = e->pnext) {
        yb_elem* copy = yb_list_addelem(copies, nullptr);
        copied = copy && yb_list_copy_elem2elem(copy, e);
        if (e == current) shown = copy;
    }
    while (rows->phead) yb_list_removelem(rows, rows->phead);
    yb_list_del(rows);
    const char* type = shown ? yb_list_getprop(shown, "CPNT_TYPE") : nullptr;
    // Folders (D) and files (F) can be shown. A failed copy, or a current element that was not
    // among the rows, leaves nothing to show and ends here too.
    if (!copied || !type || (strcmp(type, "D") != 0 && strcmp(type, "F") != 0)) {
        if (copies) yb_list_del(copies);
        if (type && !strcmp(type, "U"))
            message(tr("This component does not exist or it is not accessible"), 5);
        YB_BADEND_AS(kName, 3);
        return false;
    }
    const bool folder = type[0] == 'D';
    page->set_root_folders(copies, shown);
    if (folder)
        page->display_current_folder();
    else
        page->display_current_image();
    // Shown last, so a window that has just been made appears with its content in place.
    viewer_window->show();
    return true;
}

// Brings the page back to rest: the stored request handles are dropped, the status timer stops,
// and a running scan is cancelled through its page. That page is looked up only if open_scan has
// made its window.
bool BWBrowsePage::cancel_all() {
    tra_server_info = tra_backup_info = tra_filetypes = tra_extensions = tra_backup_options =
        tra_journal = tra_storage_group = tra_status = nullptr;
    status_timer->stop();
    pvl_cpnts->unset_loading();
    if (scan_window) {
        if (auto* scan =
                qobject_cast<ScanPage*>(nameToObject(QString::fromLatin1(page_path::scan))))
            scan->cancel_all();
    }
    if (screen_locked) unlock_screen();
    return true;
}
