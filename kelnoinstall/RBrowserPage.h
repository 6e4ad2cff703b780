// The page "browser" of the restore browser window (560 x 580): a tool bar with "ptb_add" and
// the backup-index browser "pgb_browser" over three roots of this machine ("My machine", "All
// users", "My account"), rebuilt at every opening. Whatever the user adds ("ptb_add", the menu's
// "pac_add", or a click on a row's check box) goes to the new-restore page
// "backup_backupmain_newrst" as a posted USER event whose typed value (kind 10) holds a new list
// of copies of the chosen rows; the receiver owns the list and the typed value. Close hides the
// window and keeps the rows until the next opening.
#pragma once
#include <QString>

#include "yb_gPage.h"

struct yb_elem;
class yb_gAction;
class yb_gGBdb;
class yb_gToolBar;
class yb_gToolButton;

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
    // Hands elem (one row), or without it the selected rows (an empty list when none), to
    // "backup_backupmain_newrst". False only when the list cannot be built.
    bool save_info(yb_elem* elem = nullptr);
    bool gui_event(QObject* from, int code, QObject* arg) override;
    // The browser awaits no folder listing.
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
};
