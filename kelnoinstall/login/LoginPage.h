// The login form: e-mail address, password, the group choice on a machine that already belongs
// to groups, "Keep connection information" and Connect. It prepares itself from the machine's
// state each time it is shown (which daemon the login goes through, which group, which
// address) and keeps the saved login, the USERINFO element of the GUI list file gui.inf.
//
// The saved login never holds the password: a save writes USERINFO, KEEPINFO and LOGIN, and
// removes a PASSWORD that an older version left there; the password field is never filled.
//
// The login road: Connect (or Return in the password field) posts VALIDATE_PASSWORD to the
// main daemon (mode 1) or the chosen group's daemon (mode 2), then HOST_VALIDATE on a declared
// machine, then USER_GETINFO, and opens the page that fits the machine in the installation or
// the backup window. Each reply row is checked against its code's shape before any value is
// read. Credentials go only to a daemon whose host id is known, so that the TLS layer checks
// that the peer's certificate names it.
#pragma once
#include <QString>

#include <cstdint>

#include "yb_gPage.h"

class yb_gBackupWPages;
class yb_gCheckBox;
class yb_gComboBox;
class yb_gInstPages;
class yb_gLabel;
class yb_gLineEdit;
class yb_gMultiLabel;
class yb_gPushButton;
class yb_gTra;
struct yb_list;

class LoginPage : public yb_gPage {
    Q_OBJECT
public:
    LoginPage(QWidget* parent, const QString& name, int buttons);
    ~LoginPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    // Once, on the first opening: title, the machine's state (whatelse, login_mode), the group
    // box and the saved login. 1, or 0 when the saved login cannot be opened.
    int first_init_page();
    // Each time the page is about to be shown: the main daemon's address, Connect and the
    // focus, the login target. 1.
    int init_page();
    // Stores connect_enabled and enables or disables Connect.
    void update_page(bool enable);
    // Puts the login target for the group (the main daemon in mode 1, the group's cached
    // daemon in mode 2) into the hidden server field. 1.
    int update_server_field(uint32_t groupid);
    // Writes the saved login; 1, or 0 on failure.
    int save_user_info();

    // Posts VALIDATE_PASSWORD with the form's e-mail and password; 1 when posted, 0 on an
    // input error (a message says which).
    int validate_password();
    // Posts HOST_VALIDATE on a declared machine (whatelse 3 or 4) and gives 0; else 1: the
    // caller goes on with before_next_screen at once.
    int next_screen();
    // Posts USER_GETINFO. 1.
    int before_next_screen();
    // Shows the list's LOGIN as the window's pseudonym and opens the next screen; 0 when the
    // list has no LOGIN (the next screen opens all the same).
    int update_pseudo(yb_list* info);
    // Opens the page of whatelse in the installation or the backup window, made on first use,
    // and hides the login window. 1.
    int open_next_screen();

    // One refresh of the group daemon's address from the main daemon per run.
    static bool grpd_refresh_allowed;

    uint32_t daemon_hostid = 0;
    char* daemon_hostname = nullptr;
    uint32_t daemon_port = 0;
    uint32_t grpd_hostid = 0;
    char* grpd_hostname = nullptr;
    uint32_t grpd_port = 0;
    yb_gTra* ptra_validate = nullptr;
    yb_gTra* ptra_validate_grpd = nullptr;
    yb_gTra* ptra_host_validate = nullptr;
    yb_gTra* ptra_user_getinfo = nullptr;
    bool connect_enabled = false;
    // 1: the login goes through the main daemon; 2: through the chosen group's daemon.
    int login_mode = 1;
    yb_gLabel* pl_group = nullptr;
    yb_gLabel* pl_message = nullptr;
    yb_gMultiLabel* pl_server = nullptr;
    yb_gMultiLabel* ptb_login = nullptr;
    yb_gMultiLabel* ptb_password = nullptr;
    yb_gLineEdit* ple_login = nullptr;
    yb_gLineEdit* ple_password = nullptr;
    yb_gLineEdit* ple_server = nullptr;
    yb_gComboBox* pco_group = nullptr;
    yb_gCheckBox* pcb_info = nullptr;
    yb_gPushButton* ppb_connect = nullptr;
    // Next screen: 1 introduction of the installation window, 3 its group choice, 4 the backup
    // window (the login road also sets 2).
    int whatelse = 1;
    yb_gInstPages* install_window = nullptr;
    yb_gBackupWPages* backup_window = nullptr;

private:
    // Fills the form from the saved login; 0 when gui.inf cannot be opened.
    int load_user_info();
    // A request of the road to the daemon of the login mode, posted; the page keeps it.
    yb_gTra* post_request(const char* trans, int argc, void** values, int* types);
    bool on_validate(class yb_gVector* row, bool group);
    // Empty for a row of HOST_VALIDATE or USER_GETINFO with two or three values; else the
    // failure to show: "Connection error" for a null row, "Internal error" (logged) for
    // another count.
    QString answer_uncounted(class yb_gVector* row, const char* where, const char* trans);
    bool on_host_validate(class yb_gVector* row);
    bool on_user_getinfo(class yb_gVector* row);
    // After a failed connection to the group daemon: its address asked from the main daemon
    // on the lookup thread (the window goes on meanwhile) and, at its end (on_lookup_done), a
    // new attempt (at most once a run).
    bool refresh_grpd();
    bool on_lookup_done();
    class yb_gThreadRun* lookup_ = nullptr;
    // Stops the busy display with the text, also shown in pl_message.
    void stop_display(const QString& text);
    // Ends a failed attempt: busy display stopped, the reason shown, Connect enabled; false.
    bool fail_reenable(const QString& why);
    // An attempt starts: the former reason goes, the busy display turns.
    void start_attempt();
};
