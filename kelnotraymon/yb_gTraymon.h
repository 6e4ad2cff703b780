// The tray manager's window. It owns the system's icon in the desktop's notification area and
// its menu: "Kelno" (and a double click on the icon) starts the main program, Stop and Start
// write "STOP ALL" and "START ALL" on the boot manager's control pipe (only the one that
// changes something is offered, and the icon tells when they are stopped), and with the preference
// KELNO_TRAYMON_EXTENDED present, Configuration shows this window with the offered-services
// page and Quit ends the program. A while after start-up (TRAYMON_CHECK_DELAY milliseconds,
// 10000 by default) it starts the updater on an installed host, or the main program on a host
// that is not installed; while the icon has no place on the screen yet it checks again, up to
// 60 times.
//
// It reads the host's certificate at start-up and once a minute: while it has ended (or is not
// valid yet) the icon's tip says so and what to do, in the service log's words, and the user is
// told once each time that text changes (a message from the icon, or a box without one).
//
// Without a notification area (the offscreen platform, desktops without one) the menu is built
// and the icon is not shown; its position then reads (0, 0).
#pragma once
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

#include "yb_gWizardWindow.h"

class QMenu;
class QTimer;
class GMMainPage;
class yb_gAction;

// Largest number of checks of the icon's position before the program is started anyway.
constexpr int TRAYMON_MAX_CHECKS = 60;
constexpr int TRAYMON_CHECK_DELAY_MS = 10000;
// The period of the host certificate's check.
constexpr int TRAYMON_CERT_CHECK_MS = 60000;

class yb_gTraymon : public yb_gWizardWindow {
    Q_OBJECT
public:
    yb_gTraymon(QWidget* parent, const QString& name);
    ~yb_gTraymon() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    // The left and top edges of the icon on the screen; (0, 0) without a notification area.
    virtual QPoint icon_position();

    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayIconMenu = nullptr;
    yb_gAction* launchAction = nullptr;  // "pac_launch", only with KELNO_TRAYMON_EXTENDED
    yb_gAction* quitAction = nullptr;    // "pac_quit", only with KELNO_TRAYMON_EXTENDED
    yb_gAction* installAction = nullptr;
    yb_gAction* stopAction = nullptr;
    yb_gAction* startAction = nullptr;
    int pipe = -1;  // the boot manager's control pipe, -1 when not connected
    // The main program started from here while it runs (0: none); a double click brings it
    // forward in place of a second one.
    int install_pid = 0;
    QTimer* reapTimer = nullptr;  // collects the ended children
    GMMainPage* page = nullptr;
    QTimer* checkTimer = nullptr;  // the pending check of the icon's position
    int checks = 0;                // checks that found no place for the icon
    // The services as the last delivered Stop or Start left them (running at start-up).
    bool services_stopped = false;
    QTimer* certTimer = nullptr;  // the host certificate's check
    // What the host's certificate asks of the user (dorv_hostcert_text); empty while valid.
    QString certText;

    // Every control's state from the services' one: Stop while they run, Start once stopped;
    // the icon's tip says when they are stopped, and what the host's certificate asks.
    void update_actions();

public Q_SLOTS:
    void check_upgrade_or_install();
    void trayicon_activated(QSystemTrayIcon::ActivationReason reason);

    // Writes the control word on the boot manager's pipe, connected (again) when needed: a
    // boot manager started after this program, or started again, is reached. False, and the
    // user told, when the word could not be delivered.
    bool send_command(const char* word);
    // Starts the main program, or brings the one running forward.
    void open_main_program();
    // Collects every ended child (no zombie is left), forgets the main program once ended.
    void reap_children();
    // Reads the host's certificate; a changed text goes to the icon's tip and, when not empty,
    // to the user.
    void check_certificate();

protected:
    // Escape closes the window as its title bar's button and the window manager do.
    void keyPressEvent(QKeyEvent* e) override;

private:
    // A message from the icon when it is shown, else a box named box_name (non-modal, one per
    // name, shown again when hidden).
    void tell(const QString& text, QSystemTrayIcon::MessageIcon icon, const char* box_name);
    void createTrayIcon();
    void arm_check();
    bool connect_pipe();
};

// Start the updater (with the position for its window) or the main program from the
// application's program folder, never through a shell; the child's pid, or 0.
int start_gui_upgrade(int x, int y);
int start_gui_install();

// Called after each program started, with its path and argument vector (tests print them).
typedef void (*traymon_start_observer)(const char* path, char* const argv[], int pid);
void traymon_set_start_observer(traymon_start_observer observer);

// Registers the tray manager's compiled-in images (once; later calls do nothing).
void traymon_init_resources();
