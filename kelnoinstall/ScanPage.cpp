/*
 * Sets up the window of the scanning tool and leaves the selection criteria to the criteria
 * member, to which three methods pass their arguments and from which they return the answer. The
 * other calls give fixed answers, and the lists and elements handed to them are neither kept nor
 * freed.
 */
#include "ScanPage.h"

#include "yb_log.h"

// Title and size are set as soon as the page is built, not when it is opened.
ScanPage::ScanPage(QWidget* parent, const QString& name, int buttons)
    : yb_gPage(parent, name, buttons) {
    YB_LOG_AS("ScanPage::ScanPage", 8, "Entering");
    set_window_title(tr("Automatic scanning tool"));
    set_window_size(550, 670);
}

ScanPage::~ScanPage() = default;

bool ScanPage::gui_event(QObject*, int, QObject*) { return true; }
bool ScanPage::first_init_page() { return false; }
bool ScanPage::init_page() { return true; }
bool ScanPage::set_criteria(yb_elem* c) { return criteria.set_criteria(c); }
bool ScanPage::update_filetype_list(yb_list*) { return false; }
bool ScanPage::update_extension_list(yb_list*) { return false; }
bool ScanPage::start_scan() { return false; }
bool ScanPage::stop_scan() { return false; }
// Cancelling is the same as stopping the scan, so the answer is the one of stop_scan.
bool ScanPage::cancel_all() { return stop_scan(); }
bool ScanPage::update_cpnt_list(yb_list*) { return false; }
bool ScanPage::save_info(yb_elem*) { return false; }
bool ScanPage::display_default_panel() { return false; }
bool ScanPage::display_options_panel() { return false; }
bool ScanPage::init_options_panel() { return false; }
bool ScanPage::open_rootpath_dialog() { return false; }
bool ScanPage::save_criteria_info() { return false; }
bool ScanPage::update_criteria_info() { return false; }
bool ScanPage::update_filetype_info() { return criteria.update_filetype_info(); }
// The caller supplies the buffer and its size; both go unchanged to criteria, whose answer is
// returned.
bool ScanPage::extensions_from_filter(char* buf, size_t size) {
    return criteria.extensions_from_filter(buf, size);
}
bool ScanPage::create_default_panel() { return false; }
bool ScanPage::create_options_panel() { return false; }
bool ScanPage::reply_event(QObject*, QObject*) { return false; }
bool ScanPage::size_field_event(QObject*) { return false; }
bool ScanPage::radio_event(QObject*) { return false; }
bool ScanPage::thread_end(QObject*) { return false; }
void ScanPage::scan_display(bool) {}
