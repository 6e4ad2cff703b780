// The page "new" of the installation window: installs this machine. On its one-shot face the
// installation starts as soon as the page opens; on its expert face the user may set the
// storage folder, its capacity and a pass phrase first ("Start install"). The installation
// is a chain of requests to the main daemon, each posted by the reply to the one before:
// CORE_HOST_DECLARE (or HOST_GETINFO for a machine that has a host id), CORE_CERT_GETINFO,
// CORE_GROUP_LIST (GROUP_CREATE once per run when the user has no group), CORE_GRPDAEMON_GETINFO,
// HOST_MODIFY (the content key's reference), one STORAGE_CREATE per group. Next then tests the
// default group's daemon with HOST_NOP and hands over to the backup window.
#pragma once
#include <QList>
#include <QString>

#include <cstdint>
#include <string>

#include "yb_gPage.h"

class QFileDialog;
class yb_gBackupWPages;
class yb_gCheckBox;
class yb_gFrame;
class yb_gIconButton;
class yb_gInfoFrame;
class yb_gLabel;
class yb_gLineEdit;
class yb_gLoading;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gProgressBar;
class yb_gPushButton;
class yb_gStackedWidget;
class yb_gTextBrowser;
class yb_gThreadRun;
class yb_gToolBox;
class yb_gTra;
class yb_gVector;
struct yb_list;

class InstNew : public yb_gPage {
    Q_OBJECT
public:
    InstNew(QWidget* parent, const QString& name, int buttons);
    ~InstNew() override;

    // The form: its three faces (default, one-shot, expert), the side panel and the checks of
    // the pass phrase and the storage folder.
    int create_default_content();
    int create_oneshot_content();
    int create_expert_content();
    int prepare_dockwidget();
    int display_default_content();
    int init_page();
    int init_storage();
    void update_page(bool finished);
    int open_key_window();
    int open_storage_window();
    int open_dialog();
    int check_key();
    int check_storage();
    // The checks of the safe form: a pass phrase of at most 1023 bytes, an absolute storage
    // folder. 1 or 0 (message shown).
    int check_limits();

    // The installation chain, one step per request to the main daemon: declare and validate
    // the host, fetch its certificate, find or create its group, save the key reference, create
    // the storage.
    int declare_host();
    // Runs the installation chain again from its first step.
    void restart_chain();
    int validate_host();
    int certificate_getinfo();
    int group_list();
    int group_getinfo(yb_list* list);
    int group_create_default();
    int save_key_info();
    int storage_create();

    // The end of the installation: the default group becomes the current one, its daemon's
    // address is read and a no-op request tries it.
    int load_default_group();
    int test_group_connection();

    bool gui_event(QObject* from, int code, QObject* arg) override;

    // Process-wide: a default group is asked for at most once per run; the fresh group-daemon
    // address is asked for at most once per run.
    static bool default_group_flag;
    static bool retry_flag;

    bool finished = false;
    int64_t capacity = 1073741824;
    yb_gTra* ptra_declare = nullptr;
    yb_gTra* ptra_getinfo = nullptr;
    yb_gTra* ptra_cert = nullptr;
    yb_gTra* ptra_nop = nullptr;
    yb_gTra* ptra_grouplist = nullptr;
    yb_gTra* ptra_grpd = nullptr;
    yb_gTra* ptra_groupcreate = nullptr;
    yb_gTra* ptra_modify = nullptr;
    QList<yb_gTra*> storage_pending;
    yb_gThreadRun* lookup = nullptr;

    yb_gStackedWidget* psw_stack = nullptr;
    yb_gPanel* pp_main = nullptr;
    yb_gLabel* pl_steps[5] = {};
    yb_gTextBrowser* ptb_intro = nullptr;
    yb_gIconButton* ppb_start = nullptr;
    yb_gPushButton* ppb_retry = nullptr;
    int busy_step = 0;  // the step of the chain under way (1..5), 0 when none
    yb_gInfoFrame* pdf_block[5] = {};
    yb_gMultiLabel* pml_block[5] = {};
    yb_gLoading* pl_block[5] = {};
    yb_gFrame* pf_oneshot = nullptr;
    yb_gInfoFrame* pdf_oneshot = nullptr;
    yb_gMultiLabel* pml_oneshot = nullptr;
    // Why the installation failed, under "Installation failed" until the next run.
    yb_gMultiLabel* pml_reason = nullptr;
    yb_gProgressBar* ppr_oneshot = nullptr;
    yb_gPushButton* ppb_storage = nullptr;
    yb_gLineEdit* ple_storage = nullptr;
    yb_gLineEdit* ple_capacity = nullptr;
    QFileDialog* dialog = nullptr;
    yb_gTextBrowser* ptb_crypt = nullptr;
    yb_gTextBrowser* ptb_key = nullptr;
    yb_gTextBrowser* ptb_help = nullptr;
    yb_gLineEdit* ple_crypt = nullptr;
    yb_gLineEdit* ple_conf = nullptr;
    yb_gCheckBox* pcb_key = nullptr;
    yb_gPanel* pp_storage = nullptr;
    yb_gPanel* pp_key = nullptr;
    yb_gToolBox* pt_toolbox = nullptr;
    yb_gBackupWPages* backup = nullptr;

private:
    bool oneshot_face() const;
    // Step n (1-5) shown done: label enabled; on the one-shot face block done and progress.
    void step_done(int n, bool label = true);
    void block_busy(int n);
    yb_gTra* post_core(const char* trans, int count, void** values, int* types);
    bool stop(const char* why);
    // A failed step with the reason the user is shown (the status bar, then the page): stop.
    bool refuse(const QString& reason, const char* why = nullptr);
    QString chain_reason;
    // A refused or failed step of the installation chain: the step is shown as failed, the
    // running text says so and Start (Retry on the one-shot face) is offered again.
    void install_failed();
    // The chain's end: the running text says the installation is finished.
    void install_finished();
    bool on_reply(QObject* from, yb_gVector* row);
    bool on_declare(yb_gVector* row);
    bool on_getinfo(yb_gVector* row);
    bool on_cert(yb_gVector* row);
    bool on_group_create(yb_gVector* row);
    bool on_group_list(yb_gVector* row);
    bool on_grpd(yb_gVector* row);
    bool on_modify(yb_gVector* row);
    bool on_storage(yb_gVector* row);
    bool on_nop(yb_gVector* row);
    bool on_lookup_done();
    void to_group_page();
    // The key that HOST_MODIFY registers, written to the key file once that succeeds.
    unsigned char pending_key[16] = {};
    bool key_pending = false;
    // ENCRYPTREF of the host's record (HOST_GETINFO), empty when none.
    std::string host_ref;
    QString completion;
    // A storage request of this run failed: the sequence does not finish.
    bool storage_failed = false;
};
