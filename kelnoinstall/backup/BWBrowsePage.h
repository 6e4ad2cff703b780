// The page "browse" of the backup window ("My backup", page_path::browse):
// the files and folders of this machine that the user's backup in the current group takes,
// with the backup's options (file types, size bounds), its general information (schedule,
// retention, volumes and files done), the group's storage space and the backup's journal in
// an overlay over the list. Components come from the file browser window "bfb", the scan
// window "scan" or the group daemon; the selection and the options are saved whole with
// BKP_FULL_MODIFY. The first time an empty backup is shown the page scans the machine with
// the scan window hidden and remembers in gui.inf (PREFERENCES / AUTOSCAN "0") not to do it
// again.
//
// Requests (all to "serv_transmaster" of the current group daemon) and their reply slots:
// BKP_INT_GETINFO (tra_server_info), FILETYPE_LIST_ALL (tra_filetypes), BKP_FULL_MODIFY of the
// selection (tra_backup_info) and of the options (tra_backup_options), EXTTYPE_PER_CATEGORYID
// (tra_extensions), STORAGE_GROUP_GETINFO (tra_storage_group) and BKP_JOURNAL_GETINFO
// (tra_journal, sent after each BKP_INT_GETINFO reply that names the backup). A reply is taken
// only from the request its slot holds. While the backup's last task waits or runs and the
// page is shown, BKP_INT_GETINFO is asked again every two seconds (tra_status): its answer
// refreshes the general pane only (the state of the last task, its figures), and the storage
// space and the journal once the task has ended.
#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QString>

#include <cstdint>

#include "FileCriteria.h"
#include "yb_gPage.h"

class QImage;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QTimer;
class yb_gAction;
class yb_gBackupWBrowser;
class yb_gBackupWScan;
class yb_gBackupWViewer;
class yb_gCheckBox;
class yb_gImageViewer;
class yb_gInfoZone;
class yb_gLabel;
class yb_gLineEdit;
class yb_gListButton;
class yb_gMaskedPanel;
class yb_gPanel;
class yb_gProgressBar;
class yb_gSelBox;
class yb_gServiceBar;
class yb_gTextBrowser;
class yb_gToolButton;
class yb_gTra;
class yb_gVector;
class yb_gViewListFS;
struct yb_elem;
struct yb_list;

class BWBrowsePage : public yb_gPage {
    Q_OBJECT
public:
    BWBrowsePage(QWidget* parent, const QString& name, int buttons);
    ~BWBrowsePage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    // Construction and the default panel.
    bool create_default_panel();
    bool display_default_panel();
    bool init_page();
    void first_init_page();

    // The selection.
    bool add_files(yb_list* list, bool mark_modified);
    // Leaves out of the list the components of this host named by list's elements (CPNTNAME,
    // or CPNT_DIR and CPNT_NAME): the browser's unticks. False when one is not listed.
    bool remove_files(yb_list* list);
    // The paths of this host's listed components, as the browser shows them ticked.
    QStringList listed_paths() const;
    bool remove_selected();
    bool select_all();
    bool deselect_all();
    void update_page(bool modified);
    bool update_menu();
    bool lock_screen();
    bool unlock_screen();
    // Every control's state from the page's (screen_locked, modified); lock_screen,
    // unlock_screen and update_page change the state and call it.
    void update_actions();
    bool create_done_panel();
    bool display_done_panel();
    bool create_viewer_panel();

    // The options.
    bool create_options_panel();
    bool display_options_panel();
    bool init_options_panel();
    bool update_options_panel(bool changed);
    bool retreive_options_info();
    bool open_scan(bool show);
    bool update_browser_info(yb_list* list);
    bool save_backup_options();
    bool save_backup_info();
    // The Save button: the selection and the options sent, the page no longer modified.
    bool save_selection();
    // Opens the page path; with an unsaved selection, only once the user has answered the
    // question (save and leave, leave without saving, or stay).
    void leave_to(const char* path);
    bool update_filetype_list(yb_list* list);
    bool update_filter(yb_list* list);
    bool load_autoscan_state();
    bool save_autoscan_state(bool on);

    // The server information, the storage space, the progress and the journal.
    void load_server_info();
    bool load_storagegroup_info();
    bool load_backup_journal();
    bool update_server_info(yb_list* list);
    bool update_backup_info(yb_list* list);
    bool update_storagegroup_info(yb_list* list);
    bool update_storagegroup_progressbar(yb_list* list);
    bool update_backup_progressbar(yb_list* list);
    bool update_backup_journal(yb_list* list);
    // The last task's state (LASTSTATE, LASTREASON) shown in the general pane; the next status
    // request planned while the task waits or runs.
    void update_task_state(yb_list* list);
    // The size criteria of the backup's list (MINSIZE, MAXSIZE in bytes) in words; empty when
    // none limits the files.
    static QString criteria_words(yb_list* list);
    // Asks the backup's state at once, whatever status request was on its way: the poll
    // follows a task that a save has just queued.
    void restart_status();
    // The answer of a status request: the general pane, and the storage space and the journal
    // when the task has just ended.
    void update_status(yb_list* list);
    void ask_status();

    // The file selection windows and the viewer panel.
    bool open_browser();
    bool open_viewer();
    bool cancel_all();
    // The viewer panel in place of the page's panel, showing the list's current row (offered
    // by no action of the page); its player buttons walk the list's rows.
    bool display_viewer_panel();
    bool viewer_next_image();
    bool viewer_prev_image();
    bool viewer_first_image();
    bool viewer_last_image();

    bool modified = false;
    QPointer<QMessageBox> leave_question;  // shown while the user decides whether to leave
    bool options_modified = false;
    bool first_configuration = false;
    bool autoscan = true;
    bool screen_locked = false;
    yb_list* backup_info = nullptr;  // owned
    uint32_t action_id = 0;
    // The sizes (KB), the filter, the category and the two server lists of the options.
    FileCriteria criteria{"BWBrowsePage"};

    QMenu* file_menu = nullptr;
    QMenu* folder_menu = nullptr;
    QMenu* other_menu = nullptr;
    yb_gToolButton* ptb_browse = nullptr;
    yb_gToolButton* ptb_scan = nullptr;
    yb_gToolButton* ptb_advanced = nullptr;
    yb_gBackupWViewer* viewer_window = nullptr;
    yb_gBackupWBrowser* browser_window = nullptr;
    yb_gBackupWScan* scan_window = nullptr;
    yb_gTra* tra_server_info = nullptr;
    yb_gTra* tra_backup_info = nullptr;
    yb_gTra* tra_filetypes = nullptr;
    yb_gTra* tra_extensions = nullptr;
    yb_gTra* tra_backup_options = nullptr;
    yb_gTra* tra_journal = nullptr;
    yb_gTra* tra_storage_group = nullptr;
    yb_gTra* tra_status = nullptr;
    QTimer* status_timer = nullptr;
    // LASTSTATE of the last answer ("" when none).
    QString task_state;
    bool figures_shown = false;  // the figures of a backup's run are on the page
    yb_gViewListFS* pvl_cpnts = nullptr;
    yb_gAction* pac_select = nullptr;
    yb_gAction* pac_deselect = nullptr;
    yb_gAction* pac_remove = nullptr;
    yb_gAction* pac_show = nullptr;
    yb_gToolButton* ptb_save = nullptr;
    yb_gToolButton* ptb_cancel = nullptr;
    yb_gPanel* options_panel = nullptr;
    yb_gPanel* done_panel = nullptr;
    yb_gImageViewer* viewer_panel = nullptr;
    yb_gServiceBar* psb_info = nullptr;
    yb_gSelBox* psb_selbox = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    QStackedWidget* info_stack = nullptr;
    yb_gMaskedPanel* general_pane = nullptr;
    yb_gMaskedPanel* storage_pane = nullptr;
    yb_gListButton* plb_choice = nullptr;
    yb_gLabel* pl_mf_g_frequency = nullptr;
    yb_gLabel* pl_mf_g_retention = nullptr;
    yb_gLabel* pl_mf_g_volume = nullptr;
    yb_gLabel* pl_mf_g_volume_done = nullptr;
    yb_gLabel* pl_mf_g_files = nullptr;
    yb_gLabel* pl_mf_g_files_done = nullptr;
    yb_gLabel* pl_mf_g_state = nullptr;  // the last backup task's state
    yb_gProgressBar* ppr_g_volume = nullptr;  // general pane's "ppr_mf_g_volume"
    yb_gProgressBar* ppr_mf_g_files = nullptr;
    yb_gLabel* pl_mf_s_volume_available = nullptr;
    yb_gLabel* pl_mf_s_volume_used = nullptr;
    yb_gProgressBar* ppr_s_volume = nullptr;  // storage pane's "ppr_mf_g_volume"
    yb_gViewListFS* pvl_j_msg = nullptr;
    // The options panel.
    yb_gToolButton* ptb_o_save = nullptr;
    yb_gToolButton* ptb_o_cancel = nullptr;
    yb_gCheckBox* pcb_video = nullptr;
    yb_gCheckBox* pcb_audio = nullptr;
    yb_gCheckBox* pcb_image = nullptr;
    yb_gLineEdit* ple_max = nullptr;
    yb_gLineEdit* ple_min = nullptr;
    // The done panel.
    yb_gToolButton* ptb_d_finish = nullptr;
    yb_gTextBrowser* ptb_done = nullptr;

private:
    yb_gTra* post_request(const char* trans, int argc, void** values, int* types);
    // BKP_INT_GETINFO of this machine's backup in the current group, posted.
    yb_gTra* post_backup_getinfo();
    bool on_reply(QObject* from, yb_gVector* row);
    bool on_result(yb_list* list);
    bool choose_pane(yb_elem* item);
    // The panel's walk: the neighbouring picture row in a direction (Next, Prev), the farthest
    // one (First, Last), the row made current and shown.
    bool viewer_step(int direction);
    bool viewer_end(int direction);
    bool viewer_take(const QModelIndex& row, const QImage& image);
    bool building_ = true;
};

// The schedule, retention, volume and file texts of the general pane from a backup's texts,
// as the page writes them; shared with the tests. A retention without a day, week, month or
// year count gives false.
QString bwbrowse_schedule_text(const char* periodicity);
bool bwbrowse_retention_text(const char* retention, QString* out);
// The default schedule at the local time when: "H" hh:mm "D" today "," today + 2.
QString bwbrowse_default_schedule(const class QDateTime& when);
