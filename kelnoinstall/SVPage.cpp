/*
 * Owns a loader and the current album record, and frees both when the page is destroyed. The event
 * and panel calls answer true without doing anything.
 */
#include "SVPage.h"

#include "yb_gSVThread.h"
#include "yb_log.h"

SVPage::SVPage(QWidget* parent, const QString& name, int buttons)
    : yb_gPage(parent, name, buttons) {}

SVPage::~SVPage() {
    delete loader;
    if (current_album) yb_list_free_elem(current_album);
}

bool SVPage::set_current_album(yb_elem* album) {
    if (current_album) yb_list_free_elem(current_album);
    current_album = album;
    return album == nullptr;
}

bool SVPage::update_info_content() { return false; }
bool SVPage::download_file(yb_elem*) { return false; }
bool SVPage::gui_event(QObject*, int, QObject*) { return true; }
bool SVPage::create_default_panel() { return true; }
bool SVPage::display_default_panel() { return true; }
bool SVPage::init_page() { return true; }
bool SVPage::first_init_page() { return true; }

// The batch's list is taken over and freed here even though the answer is false; the caller must
// not use it afterwards.
bool SVPage::update_viewer_content(const ybgobj&, const ybgobj& batch) {
    if (batch.list) yb_list_del(batch.list);
    return false;
}
