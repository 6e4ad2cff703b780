// The page "scan" of the scan window: a tool bar ("Add", "Start scan", "Options"), a checkable
// file-system browser whose root rows are the main folders that the last scan found, and an
// options panel with the root of the scan (the entire machine, all users' folders, the user's
// own folder or a chosen folder) and the selection criteria.
//
// On its first opening (shown or hidden) the page asks the group daemon for the file-type list
// (FILETYPE_LIST_ALL), then for the extension list of its category (EXTTYPE_PER_CATEGORYID)
// and starts a first scan as soon as both have arrived. A scan walks the tree on the worker
// thread "scan_thread" with its own copy of the root, the extension text, the size bounds and
// the share in percent, taken when it starts, so that nothing the GUI thread writes later
// reaches the walk. A scan that ends while the window is hidden hands every row over at once.
//
// Rows go to the requester page_path::browse as a selection result: a posted USER
// event whose typed value (kind 10) points to a new list of copies of the rows, with the
// criteria as list-level properties when "pcb_use" is ticked; the receiver owns and frees the
// list and the typed value.
//
// Set-up by the "My backup" page: the window's set_criteria, then open_page of
// page_path::scan shown or hidden. cancel_all stops a running scan.
#pragma once
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "FileCriteria.h"
#include "yb_gPage.h"

class QFileDialog;
class yb_gAction;
class yb_gButtonBar;
class yb_gCheckBox;
class yb_gGBfs;
class yb_gItalic;
class yb_gLineEdit;
class yb_gPanel;
class yb_gPushButton;
class yb_gRadioButton;
class yb_gThreadRun;
class yb_gToolBar;
class yb_gToolButton;
class yb_gTra;
struct ScanJob;

class ScanPage : public yb_gPage {
    Q_OBJECT
public:
    // Where a scan starts.
    enum Root { ROOT_MACHINE = 1, ROOT_USERS = 2, ROOT_HOME = 3, ROOT_PATH = 4 };
    // The longest search path, in bytes without the terminating zero.
    static constexpr size_t kPathMax = 2047;

    ScanPage(QWidget* parent, const QString& name, int buttons);
    // Stops a running scan and waits for its thread.
    ~ScanPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    // PAGE_INIT: the focus on Close and FILETYPE_LIST_ALL sent.
    bool first_init_page();
    // PAGE_BEFORE_OPENED: nothing. true.
    bool init_page();
    // Installs a criteria record; the listing filter is not touched.
    bool set_criteria(yb_elem* criteria);
    // Take the reply lists (the page owns them from then on); null fails. The file-type list
    // asks for the extension list; the extension list starts a scan.
    bool update_filetype_list(yb_list* list);
    bool update_extension_list(yb_list* list);

    // Starts a scan; true when its worker thread started.
    bool start_scan();
    // Asks the running scan to stop; false when no scan runs.
    bool stop_scan();
    // stop_scan, same result (a change of group in the "My backup" page).
    bool cancel_all();
    // Completes the rows of a scan result (taken as they are, not freed here) and shows
    // copies of them as the list's root rows.
    bool update_cpnt_list(yb_list* result);
    // Hands the one row elem, or the selected rows, to the requester.
    bool save_info(yb_elem* elem = nullptr);

    bool display_default_panel();
    bool display_options_panel();
    bool init_options_panel();
    bool open_rootpath_dialog();
    // Save of the options panel: root choice, sizes, filter and the listing filter.
    bool save_criteria_info();
    // The path field into the search path (an empty field fails), then the sizes and filter.
    bool update_criteria_info();
    bool update_filetype_info();
    bool extensions_from_filter(char* buf, size_t size);

    // Whether a scan runs (from start_scan until its end event has been handled).
    bool scanning() const { return scan_thread != nullptr; }
    // The page has started (PAGE_INIT), no list request waits for its reply and no scan runs
    // (the drive hook's waitfor:idle).
    Q_INVOKABLE bool is_idle() const;
    int root_choice() const { return root_choice_; }
    const std::string& search_path() const { return search_path_; }

    FileCriteria criteria{"ScanPage"};

    yb_gToolBar* ptb_toolbar = nullptr;
    yb_gToolButton* ptb_add = nullptr;
    yb_gToolButton* ptb_scan = nullptr;
    yb_gToolButton* ptb_advanced = nullptr;
    yb_gGBfs* pgb_browser = nullptr;
    yb_gAction* pac_select = nullptr;
    yb_gAction* pac_deselect = nullptr;
    yb_gPanel* pp_options = nullptr;
    yb_gItalic* ptb_criteria = nullptr;
    yb_gRadioButton* prb_all = nullptr;
    yb_gRadioButton* prb_users = nullptr;
    yb_gRadioButton* prb_cur = nullptr;
    yb_gRadioButton* prb_path = nullptr;
    yb_gLineEdit* ple_path = nullptr;
    yb_gPushButton* ppb_browse = nullptr;
    yb_gItalic* intro = nullptr;
    yb_gLineEdit* ple_max = nullptr;
    yb_gLineEdit* ple_min = nullptr;
    yb_gCheckBox* pcb_video = nullptr;
    yb_gCheckBox* pcb_audio = nullptr;
    yb_gCheckBox* pcb_image = nullptr;
    yb_gCheckBox* pcb_use = nullptr;
    yb_gButtonBar* pbb_o_toolbar = nullptr;
    yb_gToolButton* ptb_o_cancel = nullptr;
    yb_gToolButton* ptb_o_save = nullptr;

    // The running scan's worker, a child of the page until the page goes; null when idle.
    yb_gThreadRun* scan_thread = nullptr;

Q_SIGNALS:
    // A scan's worker started; a scan ended (result 1 with a list, 0 failed or stopped) and
    // rows root rows are shown.
    void scanStarted();
    void scanEnded(int result, int rows);

private:
    bool create_default_panel();
    bool create_options_panel();
    // The buttons' and actions' clicks, each to its own slot.
    void connect_clicks();
    yb_gTra* post_request(const char* trans, int argc, void** values, int* types);
    bool reply_event(QObject* from, QObject* arg);
    bool size_field_event(QObject* from);
    bool radio_event(QObject* from);
    bool thread_end(QObject* from);
    void scan_display(bool running);

    bool first_init_done_ = false;
    int root_choice_ = ROOT_MACHINE;
    std::string search_path_;
    QFileDialog* dialog_ = nullptr;
    yb_gTra* filetype_request_ = nullptr;
    yb_gTra* extension_request_ = nullptr;
    // The running scan (shared with its worker until the end event), the last result.
    std::shared_ptr<ScanJob> job_;
    yb_list* scan_result_ = nullptr;
    // A stop was asked for the running scan: whatever the walk returns, it ends as stopped.
    bool stop_requested_ = false;
};
