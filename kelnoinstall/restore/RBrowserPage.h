// The page "browser" of the restore browser window (560 x 580): a tool bar with "ptb_add" and
// the backup-index browser "pgb_browser" over three roots of this machine ("My machine", "All
// users", "My account"), rebuilt at every opening. Whatever the user adds ("ptb_add", the menu's
// "pac_add", or a click on a row's check box) goes to the new-restore page
// page_path::newrst as a posted USER event whose typed value (kind 10) holds a new list
// of copies of the chosen rows; the receiver owns the list and the typed value. Close hides the
// window and drops the rows (the next opening lists the roots again).
//
// "ptb_lost" switches to the view of lost files: every saved file of the backup index under
// the roots shown (the whole saved tree, asked for a few thousand files at a time, its
// progress in the browser's loading sign) whose path is missing from this machine, looked up
// on a worker thread and shown as top-level rows under its full path; "ptb_all" switches back
// to the three roots. Each button is shown in the view it leaves. The user may browse while
// the search runs: its loading sign stays, and its result is shown when it ends; "Show all",
// Close and a reopening drop it.
#pragma once
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "yb_gPage.h"

struct yb_elem;
struct yb_list;
class yb_gAction;
class yb_gGBdb;
class yb_gToolBar;
class yb_gToolButton;
class QAction;

class RBrowserPage : public yb_gPage {
    Q_OBJECT
public:
    RBrowserPage(QWidget* parent, const QString& name, int buttons);
    ~RBrowserPage() override;

    bool build_rstlist_panel();
    bool display_default_panel();
    // The three roots (on every PAGE_BEFORE_OPENED); false, with the browser emptied and
    // disabled, when one of them cannot be read on this machine.
    bool init_page();
    bool init_default_panel();
    // Selects every top-level row / clears the selection.
    bool select_all();
    bool deselect_all();
    // Hands elem (one row), or without it the chosen rows (the ticked ones, or with none ticked
    // the highlighted ones, never a row under another; an empty list when none), to
    // page_path::newrst. False only when the list cannot be built.
    bool save_info(yb_elem* elem = nullptr);
    bool gui_event(QObject* from, int code, QObject* arg) override;
    // Starts the search for lost files: the saved files under the roots shown are read from
    // the index, then looked for on this machine; false when a search runs or the index cannot
    // be asked for. The view changes when the search ends (lost_files_found).
    bool show_lost_files();
    // The three roots again, a running search left to end unheard.
    bool show_all_files();
    // The lost-files view is shown (not while its search runs).
    bool showing_lost() const { return lost_view; }
    // The browser awaits no folder listing and no search for lost files runs.
    Q_INVOKABLE bool is_idle() const;

    QString home;
    yb_gAction* pac_add = nullptr;
    yb_gAction* pac_select = nullptr;
    yb_gAction* pac_deselect = nullptr;
    yb_gToolButton* ptb_add = nullptr;
    yb_gToolButton* ptb_lost = nullptr;
    yb_gToolButton* ptb_all = nullptr;
    yb_gGBdb* pgb_browser = nullptr;
    yb_gToolBar* ptb_toolbar = nullptr;

private:
    // The buttons' and actions' clicks, each to its own slot.
    void connect_clicks();
    // One search for lost files: the candidates' paths go to the worker, which marks the
    // missing ones; the page keeps the rows' copies. Shared with the worker thread, which may
    // outlive a page that stops waiting for it only by its stop flag.
    struct LostSearch {
        std::vector<std::string> paths;
        std::vector<char> missing;
        std::atomic<bool> stop{false};
        yb_list* rows = nullptr;  // copies of the candidates, in the order of paths
        ~LostSearch();
    };
    void set_view_buttons(bool lost);
    // The search's loading sign: text shown, and shown again after a folder's listing; an
    // empty text ends it.
    void searching(const QString& text);
    // The running search dropped, its worker told to stop: nothing of it is shown.
    void stop_search();
    // The index read for the search next: its files looked for on the worker thread; a partial
    // read ends the search with an error and the view unchanged.
    void index_read(const std::shared_ptr<LostSearch>& next, yb_list* files, bool whole);
    // The end of a worker's search: when it is still the one awaited, its lost rows become the
    // browser's rows.
    void lost_files_found(const std::shared_ptr<LostSearch>& found);
    std::shared_ptr<LostSearch> search;  // the search awaited, null when none
    std::vector<QPointer<QThread>> searchers;
    bool lost_view = false;
    QAction* lost_action = nullptr;
    QAction* all_action = nullptr;
};
