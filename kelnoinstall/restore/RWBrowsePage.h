// The page "restore" of the backup window ("Restore my data"): the restore jobs of the current
// group as a list, the details and progress of one job in an information panel, and the abort
// of a job that has not started yet. The job list and the details come from the group daemon
// (JOB_LIST, JOB_GETINFO_MORE on "serv_transmaster"), the abort goes to its restore service
// (DORV_RST_CANCEL on "serv_rstmaster"); their reply rows come back to gui_event.
#pragma once
#include <QString>

#include <cstdint>

#include "yb_gPage.h"

class QMenu;
class yb_gAction;
class yb_gBlockFrame;
class yb_gBold;
class yb_gInfoZone;
class yb_gLabel;
class yb_gPanel;
class yb_gProgressBar;
class yb_gSelBox;
class yb_gServiceBar;
class yb_gToolButton;
class yb_gTra;
class yb_gViewList;
struct yb_elem;
struct yb_list;

class RWBrowsePage : public yb_gPage {
    Q_OBJECT
public:
    RWBrowsePage(QWidget* parent, const QString& name, int buttons);
    ~RWBrowsePage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    bool create_default_panel();
    bool create_info_panel();
    bool create_remove_panel();
    bool display_default_panel();
    // Shows the information panel, filled from job_info.
    bool display_done_panel();
    bool display_remove_panel();
    bool init_page();
    bool first_init_page();
    bool load_restore_list();
    bool update_restore_list(yb_list* list);
    bool info(yb_elem* job);
    bool update_restore_info(yb_list* list);
    bool init_info_panel();
    // The job shown has ended (done, or with an end time).
    bool job_ended() const;
    bool update_progressbar_files();
    bool update_progressbar_volume();
    // Lock and unlock change the state; update_actions sets every control from it (New restore
    // and the job list while the page is not locked).
    bool lock_screen();
    bool unlock_screen();
    void update_actions();
    // Takes a copy of the job view's current row as the job to abort and shows the remove panel.
    bool remove();
    bool remove_start();

    int locked = 0;
    yb_gTra* list_request = nullptr;    // not owned: compared by identity only
    yb_gTra* info_request = nullptr;
    yb_gTra* cancel_request = nullptr;
    yb_list* job_list = nullptr;  // owned
    yb_list* job_info = nullptr;  // owned
    // While the information panel shows a job that has not ended, its information is asked
    // again at each tick, so that the progress follows the job.
    class QTimer* info_timer = nullptr;
    uint32_t info_jobid = 0;
    bool info_refreshing = false;
    yb_gServiceBar* psb_info = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    yb_gSelBox* psb_selbox = nullptr;
    yb_gViewList* pvl_cpnts = nullptr;
    yb_gAction* pac_remove = nullptr;
    yb_gAction* pac_info = nullptr;
    yb_gToolButton* ptb_new = nullptr;
    yb_gToolButton* ptb_refresh = nullptr;
    QMenu* job_menu = nullptr;  // owned
    yb_gPanel* pp_remove = nullptr;
    yb_gToolButton* ptb_r_save = nullptr;
    yb_gToolButton* ptb_r_cancel = nullptr;
    // An owned copy: a job-list reply rebuilds the view's rows while the remove panel shows.
    yb_elem* current_job = nullptr;
    yb_gPanel* pp_info = nullptr;
    yb_gBlockFrame* pdf_i_info = nullptr;
    yb_gBold* pl_i_name = nullptr;
    yb_gBold* pl_i_status = nullptr;
    yb_gLabel* pl_i_start = nullptr;
    yb_gLabel* pl_i_completed = nullptr;
    yb_gLabel* pl_i_errors = nullptr;
    yb_gLabel* pl_i_speed = nullptr;
    yb_gLabel* pl_i_files = nullptr;
    yb_gLabel* pl_i_volume = nullptr;
    yb_gProgressBar* ppr_files = nullptr;
    yb_gProgressBar* ppr_volume = nullptr;
    yb_gToolButton* ptb_i_close = nullptr;

private:
    bool on_reply(QObject* from, QObject* arg);
    // The buttons' clicks, each to its own slot.
    void connect_clicks();
    yb_gTra* send(const char* service, const char* trans, void* value, int type);
    // The job's JOBID, an unsigned 32-bit decimal; false when missing or malformed.
    static bool job_id(yb_elem* job, uint32_t* id);
    bool built = false;  // the constructor is done
};
