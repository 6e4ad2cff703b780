// The album page's file browser and viewer windows: the selection criteria, the lists they
// need and their opening in album mode, the page's path as the requester of their results.
#include <cstring>

#include "BrowserPage.h"
#include "SMPage.h"
#include "SMPage_trace.h"
#include "ViewerPage.h"
#include "dv_scan.h"
#include "yb_gBackupWBrowser.h"
#include "yb_gBackupWViewer.h"
#include "yb_gViewList.h"
#include "page_paths.h"

// Builds the criteria both windows start from. The caller owns the element and frees it after
// handing it to the window; if one property can't be added, the partial element is freed and null
// returned.
yb_elem* SMPage::new_criteria() {
    yb_elem* criteria = yb_list_newelem();
    if (!criteria) return nullptr;
    const char* const props[][2] = {
        {"MAX_FILE_SIZE", "0"}, {"MIN_FILE_SIZE", "0"}, {"FILTER", "7"}, {"CATEGORYID", "4"}};
    for (const auto& p : props) {
        if (!yb_list_addprop(criteria, p[0], p[1])) {
            yb_list_free_elem(criteria);
            return nullptr;
        }
    }
    return criteria;
}

// The page pointers are lookups cached from these windows: they are cleared along with them, so
// that the next opening searches again and doesn't use a page of a deleted window.
void SMPage::delete_windows() {
    delete pbw_browser;
    pbw_browser = nullptr;
    pbp_browser = nullptr;
    delete pbw_viewer;
    pbw_viewer = nullptr;
    pvp_viewer = nullptr;
}

bool SMPage::open_browser() {
    SMPAGE_TRACE("open_browser");
    if (!filetype_lst || !extension_lst) SMPAGE_FAIL("open_browser");
    yb_elem* criteria = new_criteria();
    if (!criteria) SMPAGE_FAIL("open_browser");
    // The window is created once and kept; later calls only renew its criteria, lists and
    // requester and show it again.
    if (!pbw_browser) {
        pbw_browser = new yb_gBackupWBrowser(nullptr, QString::fromLatin1(page_window::album_file_browser), false);
        move_rightdown_window(pbw_browser);
        pbw_browser->show();
    }
    pbw_browser->set_window_pseudo(window_pseudo());
    pbw_browser->set_criteria(criteria);
    yb_list_free_elem(criteria);
    if (!pbp_browser) {
        // Looked up by path once the window exists. A missing object, or one of another class,
        // gives null and fails the call; the window stays, and the next call repeats the search.
        pbp_browser = qobject_cast<BrowserPage*>(nameToObject(QString::fromLatin1(page_path::album_file_browser)));
        if (!pbp_browser) SMPAGE_FAIL("open_browser");
    }
    pbp_browser->set_filetype_list(filetype_lst);
    pbp_browser->set_extension_list(extension_lst);
    pbp_browser->set_backupmode(false);
    pbp_browser->set_requester(kPath);
    pbw_browser->show();
    return true;
}

bool SMPage::open_viewer(yb_gViewList* view) {
    SMPAGE_TRACE("open_viewer");
    // Tested before anything is built: without a current row no window is created.
    yb_elem* current = view ? view->get_current_elem() : nullptr;
    if (!current) SMPAGE_FAIL("open_viewer");
    yb_elem* criteria = new_criteria();
    if (!criteria) SMPAGE_FAIL("open_viewer");
    if (!pbw_viewer) {
        pbw_viewer = new yb_gBackupWViewer(nullptr, QString::fromLatin1(page_window::album_file_viewer), false);
        move_rightdown_window(pbw_viewer);
    }
    pbw_viewer->set_window_pseudo(window_pseudo());
    pbw_viewer->set_criteria(criteria);
    yb_list_free_elem(criteria);
    if (!pvp_viewer) {
        pvp_viewer = qobject_cast<ViewerPage*>(
            nameToObject(QString::fromLatin1(page_path::album_file_viewer)));
        if (!pvp_viewer) SMPAGE_FAIL("open_viewer");
    }
    pvp_viewer->set_filetype_list(filetype_lst);
    pvp_viewer->set_extension_list(extension_lst);
    pvp_viewer->set_backupmode(false);
    pvp_viewer->set_requester(kPath);

    // The viewer gets copies of the view's rows; the copy of the current row is shown.
    // The list links the model's own elements: they are unlinked before it goes.
    yb_list* rows = view->get_current_list();
    if (!rows) SMPAGE_FAIL("open_viewer");
    yb_list* copies = yb_list_newlist();
    yb_elem* shown = nullptr;
    bool copied = copies != nullptr;
    for (yb_elem* e = rows->phead; e && copied; e = e->pnext) {
        yb_elem* copy = yb_list_addelem(copies, nullptr);
        copied = copy && yb_list_copy_elem2elem(copy, e);
        // Rows are matched by address, since the list links the very elements of the model; shown
        // is thus the copy standing for the current row.
        if (e == current) shown = copy;
    }
    while (rows->phead) yb_list_removelem(rows, rows->phead);
    yb_list_del(rows);
    if (!copied) {
        if (copies) yb_list_del(copies);
        SMPAGE_FAIL("open_viewer");
    }
    // If the current element wasn't among the rows, shown is still null and the call fails just as
    // for a row without a type.
    const char* type = shown ? yb_list_getprop(shown, "CPNT_TYPE") : nullptr;
    if (!type) {
        yb_list_del(copies);
        SMPAGE_FAIL("open_viewer");
    }
    if (!strcmp(type, "PLUGIN_PICASA")) {
        const char* album = yb_list_getprop(shown, "CPNTNAME");
        yb_list* found = nullptr;
        if (album) {
            // The scan runs here, on the GUI thread.
            int stop = 0, code = 0;
            char text[YB_SCAN_MSG_SIZE] = "";
            found = scan_plugin_picasa(nullptr, album, nullptr, &stop, &code, text);
        }
        // Freed only after the scan, because album points into the copied row. The viewer then
        // gets the scan's result in place of the copies.
        yb_list_del(copies);
        if (!found) SMPAGE_FAIL("open_viewer");
        pvp_viewer->set_root_folders(found, nullptr);
    } else if (!strcmp(type, "D") || !strcmp(type, "F")) {
        // The viewer takes the copies over (and may free them): the type is read first.
        const bool folder = type[0] == 'D';
        pvp_viewer->set_root_folders(copies, shown);
        if (folder)
            pvp_viewer->display_current_folder();
        else
            pvp_viewer->display_current_image();
    } else if (!strcmp(type, "U")) {
        yb_list_del(copies);
        message_error(tr("This component does not exist or it is not accessible"), 5);
        SMPAGE_FAIL("open_viewer");
    } else {
        // Another type leaves the viewer's folders as they were; the window is still shown.
        yb_list_del(copies);
    }
    // Reached only when no step failed, so a viewer window created by a failing call has not been
    // shown by it.
    pbw_viewer->show();
    return true;
}
