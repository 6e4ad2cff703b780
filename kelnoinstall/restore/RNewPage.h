// The page "newrst" of the backup window: the new-restore wizard. Panel 1 collects the
// components to restore, which the restore browser window ("restore") hands over as USER
// events; a file's stored versions come from the group daemon (DORV_NAV_FILEID) and one may
// be chosen on the version panel. Panel 2 names the job and chooses between the original
// paths and a folder of the user's; "Start restore" sends DORV_RST_START; the done panel
// confirms the job. Every way out leads back to the restore page page_path::restore.
// The construction, panels and components are in RNewPage.cpp; the version panel, the two
// requests and the event table in RNewPage_event.cpp.
#pragma once
#include <QString>

#include <initializer_list>

#include "yb_gPage.h"

class QFileDialog;
class QMenu;
class yb_gAction;
class yb_gBold;
class yb_gDrawnFrame;
class yb_gInfoZone;
class yb_gLabel;
class yb_gLineEdit;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gPushButton;
class yb_gRadioButton;
class yb_gRestoreWBrowser;
class yb_gSelBox;
class yb_gServiceBar;
class yb_gToolButton;
class yb_gTra;
class yb_gVector;
class yb_gViewList;
struct yb_list;

class RNewPage : public yb_gPage {
    Q_OBJECT
public:
    RNewPage(QWidget* parent, const QString& name, int buttons);
    ~RNewPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    bool build_rstlist_panel();
    bool create_new_panel();
    bool create_done_panel();
    bool create_version_panel();
    bool display_default_panel();
    bool display_new_panel();
    bool init_new_panel();
    bool display_done_panel();
    bool display_version_panel();
    // Stores the flag; "Next >" is enabled exactly when it is set.
    bool update_page(bool modified);
    // Every control's state from the page's: the component list while the page is not locked,
    // "Next >" once the list was changed, "Start restore" while no start awaits its reply.
    // Called wherever that state changes.
    void update_actions();
    bool init_page();
    bool first_init_page();
    // Empties the component list.
    bool load_server_info();
    bool remove_selected();
    // Completes the handed-over elements (CPNTNAME, HOSTID, GUI_ID, MODTIME_STR) and inserts
    // copies of all of them above the rows already there; nothing is inserted on a failure.
    // The list stays the caller's.
    bool add_files(yb_list* list);
    bool update_browser_info(yb_list* list);
    bool restore_use_defaultpath(bool use_default);
    bool open_browser();
    bool open_pathselection_dialog();
    bool unlock_screen();
    // Asks for the stored versions of the current component (a file).
    bool load_version();
    // Takes list over as the version list and shows the version panel.
    bool update_version(yb_list* list);
    bool save_version();
    bool start_restore();

    // No request awaits its reply.
    Q_INVOKABLE bool is_idle() const { return !nav_request && !rst_request; }

    bool modified = false;
    yb_gServiceBar* psb_info = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    yb_gSelBox* psb_selbox = nullptr;
    yb_gToolButton* ptb_browse = nullptr;
    yb_gViewList* pvl_cpnts = nullptr;
    QMenu* cpnt_menu = nullptr;  // owned
    yb_gAction* pac_remove = nullptr;
    yb_gAction* pac_version = nullptr;
    yb_gToolButton* ptb_save = nullptr;
    yb_gToolButton* ptb_cancel = nullptr;
    yb_gPanel* pp_new = nullptr;
    yb_gDrawnFrame* pdf_n_new = nullptr;
    yb_gLineEdit* ple_n_name = nullptr;
    yb_gRadioButton* prb_n_no = nullptr;
    yb_gRadioButton* prb_n_yes = nullptr;
    yb_gLineEdit* ple_n_path = nullptr;
    yb_gPushButton* ppb_n_browse = nullptr;
    yb_gToolButton* ptb_n_start = nullptr;
    yb_gToolButton* ptb_n_cancel = nullptr;
    QFileDialog* path_dialog = nullptr;  // owned
    yb_gPanel* pp_version = nullptr;
    yb_gDrawnFrame* pdf_v_version = nullptr;
    yb_gBold* pl_v_name = nullptr;
    yb_gLabel* pl_v_nb = nullptr;
    yb_gLabel* pl_v_last = nullptr;
    yb_gViewList* pvl_v_version = nullptr;
    yb_gToolButton* ptb_v_cancel = nullptr;
    yb_gToolButton* ptb_v_dave = nullptr;
    yb_gPanel* pp_done = nullptr;
    yb_gMultiLabel* ptb_done = nullptr;
    yb_gToolButton* ptb_d_finish = nullptr;
    yb_gRestoreWBrowser* browser_window = nullptr;  // owned
    yb_list* version_list = nullptr;                // owned
    yb_gTra* nav_request = nullptr;  // not owned: compared by identity only
    yb_gTra* rst_request = nullptr;
    bool locked = false;

protected:
    // Escape that no panel of the page's own rule takes leaves by the panel's way out: the
    // list panel's Cancel, the done panel's Close (the page has no Close button of its own).
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool on_reply(QObject* from, QObject* arg);
    bool on_version_reply(yb_gVector* row, QObject* arg);
    bool on_start_reply(yb_gVector* row, QObject* arg);
    // Shows panel with its buttons in the bar, the tool bar as asked, the window dimmed but
    // for the selection box.
    void show_panel(QWidget* panel, std::initializer_list<QWidget*> panel_buttons, bool toolbar);
    // A DORV request of the three ids and one more value, posted to the group daemon; null
    // (nothing sent) without a group daemon.
    yb_gTra* send(const char* trans, void* value, int type);
    bool built = false;  // the constructor is done
};
