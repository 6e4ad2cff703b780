// The page "mypage" of the file browser window: a tool bar, a checkable file-system browser
// from three roots (the machine "/", all users, the user's own folder) that shows only the
// files passing the listing filter, and an options panel with the selection criteria. The
// user's choice goes back to the requester as a selection result: a posted USER event whose
// typed value (kind 10) points to a new list of copies of the chosen rows, with the criteria as
// list-level properties when "pcb_use" is ticked; the receiver owns and frees the list and the
// typed value.
//
// Set-up by a requester, in this order: the window's set_criteria, then set_filetype_list,
// set_extension_list, set_backupmode (false for an album), set_requester; then the window is
// shown. The page's life-cycle events come only at the window's first show.
#pragma once
#include <QString>
#include <QStringList>

#include <string>

#include "FileCriteria.h"
#include "yb_gPage.h"

class yb_gAction;
class yb_gButtonBar;
class yb_gCheckBox;
class yb_gGBfs;
class yb_gItalic;
class yb_gLineEdit;
class yb_gPanel;
class yb_gToolBar;
class yb_gToolButton;

class BrowserPage : public yb_gPage {
    Q_OBJECT
public:
    BrowserPage(QWidget* parent, const QString& name, int buttons);
    ~BrowserPage() override;

    // Criteria and lists (the lists are copied; the caller keeps its own).
    bool set_criteria(yb_elem* criteria);
    bool set_filetype_list(yb_list* list);
    bool set_extension_list(yb_list* list);
    // The texts of backup mode (true) or album mode (false: "pcb_use" unticked and hidden).
    // true.
    bool set_backupmode(bool backup);
    // The full object name of the page that receives the selection result, copied; null
    // refused.
    bool set_requester(const char* name);
    // The paths of the requester's list: their rows, and what lies under them, show ticked.
    // A tick adds its row to the list; in backup mode an untick of a listed row leaves it out
    // (a result whose list has the property UNTICKED), and an untick of a row listed through
    // its folder is refused with the reason.
    bool set_listed(const QStringList& paths);
    bool display_options_panel();
    bool display_default_panel();
    // Sends the selection (without element) or the one row elem as a selection result.
    bool save_info(yb_elem* elem = nullptr);
    // The folder shown listed again, so that criteria just saved rule what it shows; true
    // at the top level (the roots are folders).
    bool list_again();
    bool gui_event(QObject* from, int code, QObject* arg) override;

    FileCriteria criteria{"BrowserPage"};
    std::string requester;
    bool backup_mode = true;
    yb_gAction* pac_select = nullptr;
    yb_gAction* pac_deselect = nullptr;
    yb_gToolButton* ptb_add = nullptr;
    yb_gToolButton* ptb_advanced = nullptr;
    yb_gGBfs* pgb_browser = nullptr;
    yb_gItalic* ptb_criteria = nullptr;
    yb_gItalic* pl_intro2 = nullptr;
    yb_gLineEdit* ple_max = nullptr;
    yb_gLineEdit* ple_min = nullptr;
    yb_gCheckBox* pcb_video = nullptr;
    yb_gCheckBox* pcb_audio = nullptr;
    yb_gCheckBox* pcb_image = nullptr;
    yb_gCheckBox* pcb_use = nullptr;
    yb_gToolButton* ptb_o_cancel = nullptr;
    yb_gToolButton* ptb_o_save = nullptr;
    yb_gButtonBar* pbb_o_toolbar = nullptr;
    yb_gToolBar* ptb_toolbar = nullptr;
    yb_gPanel* pp_options = nullptr;

private:
    // The buttons' and actions' clicks, each to its own slot.
    void connect_clicks();
    bool on_untick(yb_elem* elem);
    bool create_default_panel();
    bool create_options_panel();
    bool init_page();
    bool init_default_panel();
};
